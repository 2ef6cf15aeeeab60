#include "StopSourceUnit.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <windows.h>

namespace {

// One stop source per process: the console's handler thread reaches it through these.
std::atomic<TStopSource*> Current{nullptr};
std::atomic<bool> Pending{false};
// Set once the stop source is gone, i.e. the program has stopped in order.
HANDLE Finished = nullptr;

// How long a closing console or a shutting-down system waits for the orderly stop: Windows ends
// the process after its own time-out (5 s for a closed console) whatever is answered.
constexpr DWORD FinishWaitMs = 20000;

BOOL WINAPI OnConsoleControl(DWORD type) {
    TStopSource* source = Current.load();
    switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        if (source)
            source->Request();
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        // The process ends as soon as this returns: hold it until the log's last entry is
        // written.
        if (source) {
            source->Request();
            WaitForSingleObject(Finished, FinishWaitMs);
        }
        return TRUE;
    default:
        // A user logging off ends the programs of that session on its own; a service, which
        // gets this for every user, serves on.
        return FALSE;
    }
}

} // namespace

TStopSource::TStopSource() {
    // Manual reset: signalled while a request is pending, as an event loop needs it.
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!event)
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                "CreateEvent");
    if (!Finished)
        Finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    Waitable_ = reinterpret_cast<std::intptr_t>(event);
    Pending = false;
    Current = this;
    if (!SetConsoleCtrlHandler(OnConsoleControl, TRUE)) {
        const DWORD error = GetLastError();
        Current = nullptr;
        CloseHandle(event);
        throw std::system_error(static_cast<int>(error), std::system_category(),
                                "SetConsoleCtrlHandler");
    }
}

TStopSource::~TStopSource() {
    SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    Current = nullptr;
    if (Finished)
        SetEvent(Finished);
    CloseHandle(reinterpret_cast<HANDLE>(Waitable_));
}

bool TStopSource::TakeRequest() {
    // Reset before taking, so that a request arriving in between leaves the event signalled.
    ResetEvent(reinterpret_cast<HANDLE>(Waitable_));
    return Pending.exchange(false);
}

bool TStopSource::Wait(std::optional<std::chrono::milliseconds> timeout) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout.value_or(std::chrono::milliseconds(0));
    for (;;) {
        if (TakeRequest())
            return true;
        DWORD waitMs = INFINITE;
        if (timeout) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return false;
            waitMs = static_cast<DWORD>(std::min<decltype(left)>(left, 1 << 30));
        }
        if (WaitForSingleObject(reinterpret_cast<HANDLE>(Waitable_), waitMs) == WAIT_FAILED)
            return false;
    }
}

void TStopSource::Request() {
    Pending = true;
    SetEvent(reinterpret_cast<HANDLE>(Waitable_));
}
