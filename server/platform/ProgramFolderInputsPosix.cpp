/*
 * Reports the POSIX program's location: its executable's folder via /proc/self/exe, an installed
 * copy marked by ../lib/halvane, encoder library paths and the home folder.
 */
#include "ProgramFolderInputsUnit.h"

#include <cstdlib>
#include <pwd.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

fs::path ExecutableFolder() {
    std::error_code error;
    fs::path folder = fs::read_symlink("/proc/self/exe", error).parent_path();
    // An unreadable link falls back to the current folder, which is itself empty on failure.
    if (error)
        folder = fs::current_path(error);
    return folder;
}

bool InstalledProgram(const fs::path& programFolder) {
    std::error_code error;
    // The .. is left unnormalized and resolved by the filesystem.
    return fs::is_directory(programFolder / "../lib/halvane", error);
}

std::vector<fs::path> EncoderLibraryFiles(const fs::path& programFolder) {
    if (InstalledProgram(programFolder))
        return {programFolder / "../lib/halvane/libtarnel.so",
                programFolder / "../lib/halvane/tarnel-sim/libtarnel.so"};
    return {programFolder / "libtarnel.so"};
}

fs::path InstalledDataFolder() {
    return {};
}

fs::path UserHomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir)
        return user->pw_dir;
    return {};
}
