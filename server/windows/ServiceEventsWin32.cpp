/*
 * Writes the service's entries to the Application log, and creates or deletes the registry key
 * that names the event source's message file. Each report opens the source, writes one event with
 * its texts as insertion strings and closes it again, so no handle is kept between entries. The
 * register and remove functions are the installer's pair and write a registry refusal to err.
 */
#include "ServiceEventsUnit.h"

#include "HalvaneEvents.h"
#include "platform/Win32TextUnit.h"

#include <ostream>
#include <vector>

#include <windows.h>

namespace {

constexpr wchar_t SourceKey[] =
    L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Halvane";

void Report(WORD type, DWORD id, const std::vector<std::string>& texts) {
    const HANDLE source = RegisterEventSourceW(nullptr, L"Halvane");
    if (!source)
        return;
    // Every string is converted before any pointer is taken, because a later push_back may move
    // the strings and leave earlier pointers dangling.
    std::vector<std::wstring> wide;
    for (const std::string& text : texts)
        wide.push_back(WideFromUtf8(text));
    std::vector<const wchar_t*> strings;
    for (const std::wstring& text : wide)
        strings.push_back(text.c_str());
    // With no texts, a null array goes with a count of zero.
    ReportEventW(source, type, 0, id, nullptr, static_cast<WORD>(strings.size()), 0,
                 strings.empty() ? nullptr : strings.data(), nullptr);
    DeregisterEventSource(source);
}

} // namespace

bool RegisterHalvaneEventSource(const std::wstring& program, std::ostream& err) {
    HKEY key = nullptr;
    LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, SourceKey, 0, nullptr, 0, KEY_SET_VALUE,
                                     nullptr, &key, nullptr);
    if (status == ERROR_SUCCESS) {
        const DWORD types = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
        // The size is in bytes and counts the terminating null: a path of 20 characters is stored
        // as 42 bytes.
        status = RegSetValueExW(key, L"EventMessageFile", 0, REG_EXPAND_SZ,
                                reinterpret_cast<const BYTE*>(program.c_str()),
                                static_cast<DWORD>((program.size() + 1) * sizeof(wchar_t)));
        if (status == ERROR_SUCCESS)
            status = RegSetValueExW(key, L"TypesSupported", 0, REG_DWORD,
                                    reinterpret_cast<const BYTE*>(&types), sizeof types);
        RegCloseKey(key);
    }
    // status holds the first failure, whether it came from opening the key or from setting either
    // value; the key is closed whenever it was opened.
    if (status != ERROR_SUCCESS) {
        err << "halvane-server: cannot register the event source Halvane: "
            << SystemErrorText(static_cast<DWORD>(status)) << "\n";
        return false;
    }
    return true;
}

bool RemoveHalvaneEventSource(std::ostream& err) {
    const LSTATUS status = RegDeleteKeyW(HKEY_LOCAL_MACHINE, SourceKey);
    // A key that is already gone counts as removed, so removing twice still succeeds.
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
        err << "halvane-server: cannot remove the event source Halvane: "
            << SystemErrorText(static_cast<DWORD>(status)) << "\n";
        return false;
    }
    return true;
}

void ReportServiceStarted(const std::string& mode, int port, const std::string& folder) {
    Report(EVENTLOG_INFORMATION_TYPE, HALVANE_EVENT_STARTED, {mode, std::to_string(port), folder});
}

void ReportServiceStopped() {
    Report(EVENTLOG_INFORMATION_TYPE, HALVANE_EVENT_STOPPED, {});
}

void ReportServiceStartFailed(const std::string& reason, int exitStatus) {
    Report(EVENTLOG_ERROR_TYPE, HALVANE_EVENT_START_FAILED, {reason, std::to_string(exitStatus)});
}
