#include "ServiceInstallUnit.h"

#include "ProgramFolderUnit.h"
#include "ServiceEventsUnit.h"
#include "platform/ServiceDispatchWin32.h"
#include "platform/Win32TextUnit.h"
#include "shell/ConfigErrorUnit.h"
#include "shell/InterfaceModeUnit.h"

#include <aclapi.h>
#include <filesystem>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

const std::wstring Account = std::wstring(L"NT SERVICE\\") + WindowsServiceName;

// Restarts after a crash: the first two after a minute, then after five; the count starts
// again after a day without one.
constexpr DWORD RestartDelayMs = 60000;
constexpr DWORD LaterRestartDelayMs = 300000;
constexpr DWORD FailureResetSeconds = 86400;
// What the pre-shutdown control gives the service before the system goes down.
constexpr DWORD PreshutdownTimeoutMs = 20000;

class TServiceHandle {
public:
    explicit TServiceHandle(SC_HANDLE handle) : Handle_(handle) {}
    ~TServiceHandle() {
        if (Handle_)
            CloseServiceHandle(Handle_);
    }
    TServiceHandle(const TServiceHandle&) = delete;
    TServiceHandle& operator=(const TServiceHandle&) = delete;
    SC_HANDLE Get() const { return Handle_; }
    explicit operator bool() const { return Handle_ != nullptr; }

private:
    SC_HANDLE Handle_;
};

// Takes the error as captured at once: writing the first words of a message to the console may
// reset GetLastError() before the text would be looked up.
std::string ErrorText(DWORD error) {
    std::string text = SystemErrorText(error);
    if (error == ERROR_ACCESS_DENIED)
        text += " (run it from a command prompt opened as administrator)";
    return text;
}

std::wstring ProgramPath() {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length < name.size()) {
            name.resize(length);
            return name;
        }
        name.resize(name.size() * 2);
    }
}

// A command-line argument as CommandLineToArgvW splits it again.
std::wstring Quoted(const std::wstring& argument) {
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

// Grants `account` `rights` on the object at `path`, kept with the entries it has; with
// `inherit`, files and folders in it get them too.
DWORD Grant(const fs::path& path, const std::wstring& account, DWORD rights, bool inherit) {
    PACL old = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD error = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                        nullptr, nullptr, &old, nullptr, &descriptor);
    if (error != ERROR_SUCCESS)
        return error;
    EXPLICIT_ACCESSW entry{};
    entry.grfAccessPermissions = rights;
    entry.grfAccessMode = GRANT_ACCESS;
    entry.grfInheritance = inherit ? SUB_CONTAINERS_AND_OBJECTS_INHERIT : NO_INHERITANCE;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_NAME;
    entry.Trustee.TrusteeType = TRUSTEE_IS_USER;
    entry.Trustee.ptstrName = const_cast<wchar_t*>(account.c_str());
    PACL updated = nullptr;
    error = SetEntriesInAclW(1, &entry, old, &updated);
    if (error == ERROR_SUCCESS)
        error =
            SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION, nullptr, nullptr, updated, nullptr);
    LocalFree(updated);
    LocalFree(descriptor);
    return error;
}

// Option.ini holds the administrator password: the administrators and the service's account
// alone, nothing inherited from the folder.
DWORD ProtectOptionFile(const fs::path& path) {
    EXPLICIT_ACCESSW entries[2]{};
    wchar_t administrators[] = L"BUILTIN\\Administrators";
    entries[0].grfAccessPermissions = GENERIC_ALL;
    entries[0].Trustee.ptstrName = administrators;
    entries[0].Trustee.TrusteeType = TRUSTEE_IS_GROUP;
    entries[1].grfAccessPermissions = FILE_GENERIC_READ | FILE_GENERIC_WRITE | DELETE;
    entries[1].Trustee.ptstrName = const_cast<wchar_t*>(Account.c_str());
    entries[1].Trustee.TrusteeType = TRUSTEE_IS_USER;
    for (auto& entry : entries) {
        entry.grfAccessMode = SET_ACCESS;
        entry.grfInheritance = NO_INHERITANCE;
        entry.Trustee.TrusteeForm = TRUSTEE_IS_NAME;
    }
    PACL acl = nullptr;
    DWORD error = SetEntriesInAclW(2, entries, nullptr, &acl);
    if (error == ERROR_SUCCESS)
        error =
            SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, acl, nullptr);
    LocalFree(acl);
    return error;
}

void Configure(SC_HANDLE service, std::ostream& err) {
    std::wstring text = L"Serves the hotel management system's card requests on one TCP port "
                        L"(Halvane interface server).";
    SERVICE_DESCRIPTIONW description{text.data()};
    SERVICE_SID_INFO sid{SERVICE_SID_TYPE_UNRESTRICTED};
    SC_ACTION actions[3] = {{SC_ACTION_RESTART, RestartDelayMs},
                            {SC_ACTION_RESTART, RestartDelayMs},
                            {SC_ACTION_RESTART, LaterRestartDelayMs}};
    SERVICE_FAILURE_ACTIONSW failure{};
    failure.dwResetPeriod = FailureResetSeconds;
    failure.cActions = 3;
    failure.lpsaActions = actions;
    // A stop with an exit code (a configuration error, a port that cannot be bound) is no crash:
    // restarting would only fail again.
    SERVICE_FAILURE_ACTIONS_FLAG crashesOnly{FALSE};
    SERVICE_PRESHUTDOWN_INFO preshutdown{PreshutdownTimeoutMs};
    const struct {
        DWORD Level;
        void* Info;
        const char* What;
    } settings[] = {{SERVICE_CONFIG_DESCRIPTION, &description, "description"},
                    {SERVICE_CONFIG_SERVICE_SID_INFO, &sid, "service SID"},
                    {SERVICE_CONFIG_FAILURE_ACTIONS, &failure, "restart after a crash"},
                    {SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &crashesOnly, "failure actions flag"},
                    {SERVICE_CONFIG_PRESHUTDOWN_INFO, &preshutdown, "pre-shutdown time"}};
    for (const auto& setting : settings)
        if (!ChangeServiceConfig2W(service, setting.Level, setting.Info)) {
            const DWORD error = GetLastError();
            err << "halvane-server: warning: could not set the service's " << setting.What << ": "
                << ErrorText(error) << "\n";
        }
}

} // namespace

int InstallService(const TCommandLine& line, std::ostream& out, std::ostream& err) {
    TProgramFolder folder;
    try {
        folder = LocateProgramFolder(line.Home);
    } catch (const TConfigError& error) {
        err << "halvane-server: " << error.what() << "\n";
        return ConfigErrorExitStatus;
    } catch (const std::exception& error) {
        err << "halvane-server: " << error.what() << "\n";
        return 1;
    }
    const fs::path home = fs::path(WideFromUtf8(folder.Path));
    const std::wstring mode = WideFromUtf8(FindInterfaceMode(line.Mode)->Name);
    // The folder is named in the service's command line: the service finds it without the
    // installing user's environment.
    const std::wstring command =
        Quoted(ProgramPath()) + L" --service --mode " + mode + L" --home " + Quoted(home.wstring());

    TServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE));
    if (!manager) {
        const DWORD error = GetLastError();
        err << "halvane-server: cannot open the service control manager: " << ErrorText(error)
            << "\n";
        return 1;
    }
    TServiceHandle service(CreateServiceW(
        manager.Get(), WindowsServiceName, L"Halvane interface server", SERVICE_ALL_ACCESS,
        SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, command.c_str(),
        nullptr, nullptr, L"Tcpip\0", Account.c_str(), nullptr));
    if (!service) {
        const DWORD error = GetLastError();
        err << "halvane-server: cannot install the service: " << ErrorText(error)
            << (error == ERROR_SERVICE_EXISTS ? "; remove it first with --uninstall-service" : "")
            << "\n";
        return 1;
    }
    Configure(service.Get(), err);
    // The Event Viewer shows the service's entries with the texts of this program's message table.
    RegisterHalvaneEventSource(ProgramPath(), err);

    // The account exists once the service does.
    if (const DWORD error =
            Grant(home, Account,
                  FILE_GENERIC_READ | FILE_GENERIC_WRITE | FILE_GENERIC_EXECUTE | DELETE, true)) {
        err << "halvane-server: warning: could not give " << Utf8FromWide(Account)
            << " modify rights on " << folder.Path << ": " << ErrorText(error) << "\n";
    }
    const fs::path options = home / L"Option.ini";
    std::error_code missing;
    if (!fs::exists(options, missing)) {
        // An empty file reads as the defaults; it exists now so that its access can be set.
        HANDLE file = CreateFileW(options.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
    }
    if (const DWORD error = ProtectOptionFile(options)) {
        err << "halvane-server: warning: could not limit who may read "
            << Utf8FromWide(options.wstring()) << ": " << ErrorText(error) << "\n";
    }
    out << "Installed the service " << Utf8FromWide(WindowsServiceName) << " (automatic start, "
        << Utf8FromWide(Account) << "), mode " << Utf8FromWide(mode) << ", program folder "
        << folder.Path << ".\nStart it with: sc start " << Utf8FromWide(WindowsServiceName) << "\n";
    return 0;
}

int UninstallService(std::ostream& out, std::ostream& err) {
    TServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager) {
        const DWORD error = GetLastError();
        err << "halvane-server: cannot open the service control manager: " << ErrorText(error)
            << "\n";
        return 1;
    }
    TServiceHandle service(OpenServiceW(manager.Get(), WindowsServiceName,
                                        SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE));
    if (!service) {
        const DWORD error = GetLastError();
        err << "halvane-server: cannot open the service " << Utf8FromWide(WindowsServiceName)
            << ": " << ErrorText(error) << "\n";
        return 1;
    }
    SERVICE_STATUS status{};
    if (ControlService(service.Get(), SERVICE_CONTROL_STOP, &status)) {
        // Waits out the stop it announced, so that the program file is free once this returns.
        for (int i = 0; i < 300 && QueryServiceStatus(service.Get(), &status) &&
                        status.dwCurrentState != SERVICE_STOPPED;
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!DeleteService(service.Get())) {
        const DWORD error = GetLastError();
        err << "halvane-server: cannot remove the service: " << ErrorText(error) << "\n";
        return 1;
    }
    RemoveHalvaneEventSource(err);
    out << "Removed the service " << Utf8FromWide(WindowsServiceName)
        << ". The program folder and its files are kept.\n";
    return 0;
}
