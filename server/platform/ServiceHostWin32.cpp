#include "ServiceHostUnit.h"

#include "ServiceDispatchWin32.h"
#include "StopSourceUnit.h"

#include <mutex>
#include <windows.h>

namespace {

// How long a stop may take: the listener waits up to 5 s for open requests, then the store
// closes and the log's last entry is written.
constexpr DWORD StopWaitHintMs = 15000;
// How long the start may take before the port accepts (a PostgreSQL store that is slow to
// answer included).
constexpr DWORD StartWaitHintMs = 30000;

// The service as the manager sees it; one per process, its one lock guarding every field.
struct TServiceSession {
    std::mutex Lock;
    SERVICE_STATUS_HANDLE Handle = nullptr;
    SERVICE_STATUS Status{};
    TStopSource* Stop = nullptr;
    const std::function<int(TStopSource&)>* Serve = nullptr;
    const std::function<void()>* Running = nullptr;
    int ExitStatus = 0;

    // Under Lock.
    void Report(DWORD state, DWORD waitHint = 0) {
        if (!Handle)
            return;
        Status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
        Status.dwCurrentState = state;
        Status.dwControlsAccepted =
            state == SERVICE_RUNNING
                ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN | SERVICE_ACCEPT_PRESHUTDOWN
                : 0;
        Status.dwWaitHint = waitHint;
        Status.dwCheckPoint =
            state == SERVICE_RUNNING || state == SERVICE_STOPPED ? 0 : Status.dwCheckPoint + 1;
        SetServiceStatus(Handle, &Status);
    }
};

TServiceSession Session;

DWORD WINAPI OnControl(DWORD control, DWORD, void*, void*) {
    switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
    case SERVICE_CONTROL_PRESHUTDOWN: {
        const std::lock_guard lock(Session.Lock);
        if (Session.Status.dwCurrentState == SERVICE_STOPPED)
            return NO_ERROR;
        Session.Report(SERVICE_STOP_PENDING, StopWaitHintMs);
        if (Session.Stop)
            Session.Stop->Request();
        return NO_ERROR;
    }
    case SERVICE_CONTROL_INTERROGATE:
        return NO_ERROR;
    default:
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

void WINAPI ServiceMain(DWORD, wchar_t**) {
    SERVICE_STATUS_HANDLE handle =
        RegisterServiceCtrlHandlerExW(WindowsServiceName, OnControl, nullptr);
    if (!handle) {
        Session.ExitStatus = 1;
        return;
    }
    int status = 1;
    {
        const std::lock_guard lock(Session.Lock);
        Session.Handle = handle;
        Session.Report(SERVICE_START_PENDING, StartWaitHintMs);
    }
    try {
        TStopSource stop;
        {
            const std::lock_guard lock(Session.Lock);
            Session.Stop = &stop;
        }
        try {
            status = (*Session.Serve)(stop);
        } catch (...) {
            status = 1;
        }
        const std::lock_guard lock(Session.Lock);
        Session.Stop = nullptr;
    } catch (...) {
        status = 1; // no stop source could be made
    }
    const std::lock_guard lock(Session.Lock);
    Session.ExitStatus = status;
    if (status != 0) {
        Session.Status.dwWin32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
        Session.Status.dwServiceSpecificExitCode = static_cast<DWORD>(status);
    }
    Session.Report(SERVICE_STOPPED);
}

} // namespace

int RunAsWindowsService(const std::function<int(TStopSource&)>& serve,
                        const std::function<void()>& running) {
    Session.Serve = &serve;
    Session.Running = running ? &running : nullptr;
    wchar_t name[sizeof WindowsServiceName / sizeof(wchar_t)];
    lstrcpyW(name, WindowsServiceName);
    const SERVICE_TABLE_ENTRYW table[] = {{name, ServiceMain}, {nullptr, nullptr}};
    if (!StartServiceCtrlDispatcherW(table))
        return GetLastError() == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT ? NotStartedAsService : 1;
    return Session.ExitStatus;
}

// Under the service control manager a stop comes through OnControl to the session's stop
// source; in a console every call here does nothing.
TServiceHost::TServiceHost(TStopSource&) {}

TServiceHost::~TServiceHost() = default;

void TServiceHost::Ready(const std::string&) {
    const std::function<void()>* running = nullptr;
    {
        const std::lock_guard lock(Session.Lock);
        if (Session.Status.dwCurrentState != SERVICE_START_PENDING)
            return;
        Session.Report(SERVICE_RUNNING);
        running = Session.Running;
    }
    // Outside the lock: a stop control may come in meanwhile.
    if (running)
        (*running)();
}

void TServiceHost::Stopping() {
    const std::lock_guard lock(Session.Lock);
    if (Session.Status.dwCurrentState != SERVICE_STOPPED)
        Session.Report(SERVICE_STOP_PENDING, StopWaitHintMs);
}

// The service control manager keeps no watchdog.
void TServiceHost::Alive() {}
