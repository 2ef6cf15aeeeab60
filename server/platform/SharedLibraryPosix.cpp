#include "SharedLibraryUnit.h"

#include <dlfcn.h>

TSharedLibrary::TSharedLibrary(const std::filesystem::path& file) {
    // A name with a slash is opened as that file alone; an ELF library's own RPATH decides
    // where what it needs is found.
    const std::filesystem::path absolute = std::filesystem::absolute(file);
    Handle_ = ::dlopen(absolute.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!Handle_) {
        const char* reason = ::dlerror();
        Error_ = reason ? reason : "unknown error";
        // The loader's text begins with the file's name, which the caller shows already.
        if (const std::string prefix = absolute.string() + ": "; Error_.starts_with(prefix))
            Error_.erase(0, prefix.size());
    }
}

TSharedLibrary::~TSharedLibrary() {
    if (Handle_)
        ::dlclose(Handle_);
}

TSharedLibrary::TProcedure TSharedLibrary::Procedure(const char* name) {
    if (!Handle_)
        return nullptr;
    ::dlerror();
    void* address = ::dlsym(Handle_, name);
    if (!address) {
        const char* reason = ::dlerror();
        Error_ = reason ? reason : std::string("undefined symbol: ") + name;
        return nullptr;
    }
    return reinterpret_cast<TProcedure>(address);
}
