#include "SharedLibraryUnit.h"

#include "Win32TextUnit.h"

TSharedLibrary::TSharedLibrary(const std::filesystem::path& file) {
    // A full path with LOAD_WITH_ALTERED_SEARCH_PATH: the DLLs the library needs are found in
    // its own folder first (a vendor's companion DLLs lie beside it), and Windows 7 without the
    // loader update that brings LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR takes it as well. No message
    // box of the loader's own stops a service or the window.
    std::error_code ignored;
    const std::filesystem::path absolute = std::filesystem::absolute(file, ignored);
    DWORD previous = 0;
    SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previous);
    const HMODULE module = LoadLibraryExW((absolute.empty() ? file : absolute).c_str(), nullptr,
                                          LOAD_WITH_ALTERED_SEARCH_PATH);
    const DWORD error = GetLastError();
    SetThreadErrorMode(previous, nullptr);
    if (!module) {
        Error_ = SystemErrorText(error);
        // "%1 is not a valid Win32 application." names the file once the insert is filled.
        if (const size_t insert = Error_.find("%1"); insert != std::string::npos)
            Error_.replace(insert, 2, "the file");
        Error_ += " (error " + std::to_string(error) + ")";
        return;
    }
    Handle_ = module;
}

TSharedLibrary::~TSharedLibrary() {
    if (Handle_)
        FreeLibrary(static_cast<HMODULE>(Handle_));
}

TSharedLibrary::TProcedure TSharedLibrary::Procedure(const char* name) {
    if (!Handle_)
        return nullptr;
    const FARPROC address = GetProcAddress(static_cast<HMODULE>(Handle_), name);
    if (!address) {
        Error_ = SystemErrorText(GetLastError());
        return nullptr;
    }
    return reinterpret_cast<TProcedure>(address);
}
