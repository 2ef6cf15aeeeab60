// The simulated encoder's system calls on Windows. Paths take the wide (W) calls throughout:
// folder names may be Chinese, and the narrow calls go through the ANSI code page.
#include "tarnel.h"
#include "tarnel_platform.h"

#include <windows.h>

#include <shlobj.h>

namespace tarnel {

namespace {

std::filesystem::path LibraryFolder() {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&MakeCardOpenPort), &module))
        return {};
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(module, name.data(), static_cast<DWORD>(name.size()));
        if (n == 0)
            return {};
        if (n < name.size()) {
            name.resize(n);
            return std::filesystem::path(name).parent_path();
        }
        if (name.size() >= 32768)
            return {};
        name.resize(name.size() * 2);
    }
}

// Whether a file can be made there: the one test that holds for every way Windows may refuse
// (rights, a read-only medium, a folder of Program Files).
bool IsWritable(const std::filesystem::path& folder) {
    const std::filesystem::path probe =
        folder / (L"tarnel-probe-" + std::to_wstring(GetCurrentProcessId()) + L".tmp");
    const HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}

std::filesystem::path SharedFolder() {
    wchar_t base[MAX_PATH];
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA | CSIDL_FLAG_CREATE, nullptr,
                                SHGFP_TYPE_CURRENT, base)))
        return {};
    const std::filesystem::path folder = std::filesystem::path(base) / L"Halvane" / L"tarnel-sim";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return error ? std::filesystem::path() : folder;
}

} // namespace

std::filesystem::path FolderFromEnvironment() {
    const DWORD size = GetEnvironmentVariableW(L"TARNEL_SIM_DIR", nullptr, 0);
    if (size <= 1)
        return {};
    std::wstring value(size, L'\0');
    const DWORD n = GetEnvironmentVariableW(L"TARNEL_SIM_DIR", value.data(), size);
    if (n == 0 || n >= size)
        return {};
    value.resize(n);
    return value;
}

std::filesystem::path DefaultFolder() {
    // Found once per process: the probe writes, and the answer does not change while it runs.
    static const std::filesystem::path folder = [] {
        const std::filesystem::path library = LibraryFolder();
        if (!library.empty() && IsWritable(library))
            return library;
        const std::filesystem::path shared = SharedFolder();
        return shared.empty() ? library : shared;
    }();
    return folder;
}

} // namespace tarnel
