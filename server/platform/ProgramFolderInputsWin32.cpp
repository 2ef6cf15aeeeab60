#include "ProgramFolderInputsUnit.h"

#include "Win32TextUnit.h"

#include <shlobj.h>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// SHGetFolderPathW rather than SHGetKnownFolderPath, whose result would bring in COM's
// allocator (ole32.dll) for nothing else.
fs::path KnownFolder(int csidl) {
    wchar_t path[MAX_PATH];
    if (SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_DONT_VERIFY, nullptr, SHGFP_TYPE_CURRENT,
                         path) != S_OK)
        return {};
    return path;
}

// Whether `inner` lies in `outer`, compared as Windows compares names (case-insensitively).
bool Within(const fs::path& inner, const fs::path& outer) {
    if (outer.empty())
        return false;
    std::wstring a = inner.lexically_normal().wstring();
    std::wstring b = outer.lexically_normal().wstring();
    if (b.empty() || a.size() < b.size())
        return false;
    if (b.back() != L'\\')
        b += L'\\';
    a += L'\\';
    return CompareStringOrdinal(a.c_str(), static_cast<int>(b.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

} // namespace

fs::path ExecutableFolder() {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) {
            std::error_code error;
            return fs::current_path(error);
        }
        if (length < name.size()) {
            name.resize(length);
            return fs::path(name).parent_path();
        }
        name.resize(name.size() * 2);
    }
}

// An installed copy is one the setup program put in place: it leaves the marker file
// `halvane-installed` beside the program, wherever the program went; a copy under either
// Program Files folder counts as installed even without it, since only administrators may
// write there.
bool InstalledProgram(const fs::path& programFolder) {
    std::error_code error;
    if (fs::is_regular_file(programFolder / L"halvane-installed", error))
        return true;
    return Within(programFolder, KnownFolder(CSIDL_PROGRAM_FILES)) ||
           Within(programFolder, KnownFolder(CSIDL_PROGRAM_FILESX86));
}

std::vector<fs::path> EncoderLibraryFiles(const fs::path& programFolder) {
    return {programFolder / L"Tarnel.dll"};
}

fs::path InstalledDataFolder() {
    const fs::path common = KnownFolder(CSIDL_COMMON_APPDATA);
    return common.empty() ? common : common / L"Halvane";
}

fs::path UserHomeFolder() {
    return KnownFolder(CSIDL_PROFILE);
}
