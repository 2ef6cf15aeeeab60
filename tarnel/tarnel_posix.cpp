// The simulated encoder's system calls on Linux.
#include "tarnel.h"
#include "tarnel_platform.h"

#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace tarnel {

std::filesystem::path FolderFromEnvironment() {
    const char* dir = std::getenv("TARNEL_SIM_DIR");
    return dir && *dir ? std::filesystem::path(dir) : std::filesystem::path();
}

std::filesystem::path DefaultFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&MakeCardOpenPort), &info) && info.dli_fname) {
        const std::filesystem::path library = info.dli_fname;
        return library.has_parent_path() ? library.parent_path() : ".";
    }
    return ".";
}

std::optional<std::string> ReadWholeFile(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string content;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        content.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    if (n < 0)
        return std::nullopt;
    return content;
}

bool AppendLine(const std::filesystem::path& file, std::string_view line) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const ssize_t n = ::write(fd, line.data(), line.size());
    ::close(fd);
    return n == static_cast<ssize_t>(line.size());
}

bool ReplaceWholeFile(const std::filesystem::path& file, std::string_view content) {
    std::filesystem::path temporary = file;
    temporary += ".tmp" + std::to_string(::getpid());
    // The card file's mode is what the umask leaves of 0666, as for any file a program writes.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    const ssize_t n = ::write(fd, content.data(), content.size());
    const bool closed = ::close(fd) == 0;
    if (n != static_cast<ssize_t>(content.size()) || !closed ||
        ::rename(temporary.c_str(), file.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace tarnel
