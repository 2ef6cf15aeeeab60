// The simulated encoder's system calls on Linux.
#include "tarnel.h"
#include "tarnel_platform.h"

#include <cstdlib>
#include <dlfcn.h>

namespace tarnel {

// An empty value counts as unset, so the caller falls back to DefaultFolder.
std::filesystem::path FolderFromEnvironment() {
    const char* dir = std::getenv("TARNEL_SIM_DIR");
    return dir && *dir ? std::filesystem::path(dir) : std::filesystem::path();
}

// Asks dladdr which loaded object holds MakeCardOpenPort and returns that library's folder; a
// failed lookup or a bare file name gives the current directory.
std::filesystem::path DefaultFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&MakeCardOpenPort), &info) && info.dli_fname) {
        const std::filesystem::path library = info.dli_fname;
        return library.has_parent_path() ? library.parent_path() : ".";
    }
    return ".";
}

} // namespace tarnel
