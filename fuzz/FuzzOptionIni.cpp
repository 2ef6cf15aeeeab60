// Option.ini text as an operator may leave it: through the settings loader and the INI rules
// the password change writes with.
#include "shell/ConfigErrorUnit.h"
#include "shell/IniFileUnit.h"
#include "shell/IntegerTextUnit.h"
#include "shell/SysOptionUnit.h"
#include "shell/Utf8Unit.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

const std::string& IniPath() {
    static const std::string path = [] {
        const std::filesystem::path base = std::filesystem::exists("/dev/shm")
                                               ? "/dev/shm"
                                               : std::filesystem::temp_directory_path();
        std::string pattern = (base / "halvane-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        // Kept for the exit handler, which may run after this function's static is gone.
        static const char* folder = strdup(pattern.c_str());
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        });
        return pattern + "/Option.ini";
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The file's text, then after the first NUL byte (if any) a value for the password change.
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t nul = input.find('\0');
    const std::string text = input.substr(0, nul);
    const std::string password = nul == std::string::npos ? "new" : input.substr(nul + 1);
    std::ofstream(IniPath(), std::ios::binary | std::ios::trunc) << text;

    // A file the program refuses (UTF-16, a port out of range, a repeated access setting) is a
    // start-up error, never a crash; reads and writes of such a file refuse it as well.
    try {
        TSysOption options(IniPath());
        options.Load();
    } catch (const TConfigError&) {
    }

    // The rules on the text itself: a lookup, an update, and the update read back.
    (void)ParseInteger(text, TIntegerForms::DecimalOrHex);
    (void)TIniFile::Lookup(text, "SysOption", "Password");
    const std::string updated = TIniFile::Update(text, "SysOption", "Password", "new");
    const auto value = TIniFile::Lookup(updated, "SysOption", "Password");
    if (!value || *value != "new")
        std::abort(); // a write that does not read back would lose the operator's password

    // A password the change dialog lets through must come back from the file as it was typed,
    // whatever else the file holds.
    if (TIniFile::ReadsBack(password)) {
        TIniFile ini(IniPath());
        try {
            ini.WriteString("SysOption", "Password", password);
            if (ini.ReadString("SysOption", "Password", "<default>") != password)
                std::abort();
        } catch (const TConfigError&) {
            // Only a file in UTF-16, or one that is not UTF-8 (there is no code page to read it
            // in here), is refused for a password change.
            if (!text.starts_with("\xFF\xFE") && !text.starts_with("\xFE\xFF") && IsValidUtf8(text))
                std::abort();
        }
    }

    return 0;
}
