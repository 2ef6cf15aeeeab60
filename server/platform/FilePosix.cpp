#include "FileUnit.h"

#include "FileTemporaryUnit.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::error_code LastError() {
    return {errno, std::system_category()};
}

// Writes all of `data`; false with errno set when the file takes no more.
bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Closes `fd` without letting close() change errno, for the error being answered.
TFileOutcome Fail(TFileStep step, int fd = -1) {
    const std::error_code error = LastError();
    if (fd >= 0)
        ::close(fd);
    return {step, error};
}

int Fd(std::intptr_t handle) {
    return static_cast<int>(handle);
}

} // namespace

namespace {

std::error_code OpenForReading(const fs::path& path, int flags, int& fd) {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
    if (fd >= 0)
        return {};
    return errno == ENOTDIR ? std::make_error_code(std::errc::no_such_file_or_directory)
                            : LastError();
}

// Reads to the end and closes fd; more than maxBytes is an error that leaves text empty.
std::error_code ReadToEnd(int fd, std::string& text, size_t maxBytes) {
    for (char buffer[8192];;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Fail(TFileStep::Open, fd).Error;
        if (n == 0)
            break;
        if (text.size() + static_cast<size_t>(n) > maxBytes) {
            ::close(fd);
            text.clear();
            return std::make_error_code(std::errc::file_too_large);
        }
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return {};
}

} // namespace

std::error_code ReadWholeFile(const fs::path& path, std::string& text) {
    text.clear();
    int fd = -1;
    if (const std::error_code error = OpenForReading(path, 0, fd))
        return error;
    return ReadToEnd(fd, text, text.max_size());
}

std::error_code ReadRegularFile(const fs::path& path, std::string& text, size_t maxBytes) {
    text.clear();
    int fd = -1;
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    if (const std::error_code error = OpenForReading(path, O_NONBLOCK | O_NOCTTY, fd))
        return error;
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return Fail(TFileStep::Open, fd).Error;
    if (!S_ISREG(status.st_mode)) {
        ::close(fd);
        return NotRegularFileError();
    }
    return ReadToEnd(fd, text, maxBytes);
}

TFileOutcome AppendToFile(const fs::path& path, std::string_view data) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return Fail(TFileStep::Open);
    if (!WriteAll(fd, data))
        return Fail(TFileStep::Write, fd);
    ::close(fd);
    return {};
}

TFileOutcome ReplaceFileAtomically(const fs::path& path, std::string_view data,
                                   TNewFileAccess access) {
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    const mode_t mode = exists                                ? (st.st_mode & 07777)
                        : access == TNewFileAccess::OwnerOnly ? 0600
                                                              : 0666;
    // A leftover of a crash must not lend its mode, nor linger with what it held.
    RemoveLeftoverTemporaries(path);
    const fs::path temporary = TemporaryFileFor(path);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return Fail(TFileStep::Open);
    // The creation mode passes through the umask; an existing file's mode must not.
    const bool written =
        (!exists || ::fchmod(fd, mode) == 0) && WriteAll(fd, data) && ::fsync(fd) == 0;
    if (!written) {
        const TFileOutcome failed = Fail(TFileStep::Write, fd);
        ::unlink(temporary.c_str());
        return failed;
    }
    ::close(fd);
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const TFileOutcome failed = Fail(TFileStep::Write);
        ::unlink(temporary.c_str());
        return failed;
    }
    // The new name lasts a crash only once the folder's entry is on the disk as well. Where a
    // folder cannot be opened or its file system flushes no folders (EINVAL), nothing better is
    // left; a flush the disk refused is a failure, though the new data is in place.
    const fs::path folder = path.parent_path();
    const std::error_code synced = SyncFolder(folder.empty() ? fs::path(".") : folder);
    if (synced == std::errc::io_error || synced == std::errc::no_space_on_device ||
        synced.value() == EDQUOT)
        return {TFileStep::Write, synced};
    return {};
}

TFileOutcome RewriteFileInPlace(const fs::path& path, std::string_view data) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return Fail(TFileStep::Open);
    if (!WriteAll(fd, data) || ::ftruncate(fd, static_cast<off_t>(data.size())) != 0 ||
        ::fsync(fd) != 0)
        return Fail(TFileStep::Write, fd);
    ::close(fd);
    return {};
}

uint32_t CurrentProcessId() {
    return static_cast<uint32_t>(::getpid());
}

bool ProcessMayBeRunning(uint32_t pid) {
    // EPERM: it runs, as another user.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

bool MayWrite(const fs::path& path) {
    return ::access(path.c_str(), W_OK) == 0;
}

std::optional<TFileIdentity> FileIdentity(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return TFileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

std::error_code SyncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return LastError();
    const std::error_code error = ::fsync(fd) == 0 ? std::error_code() : LastError();
    ::close(fd);
    return error;
}

std::optional<TSyncedFile> TSyncedFile::Open(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    return TSyncedFile(fd);
}

TSyncedFile::~TSyncedFile() {
    if (Handle_ >= 0)
        ::close(Fd(Handle_));
}

TSyncedFile::TSyncedFile(TSyncedFile&& other) noexcept : Handle_(other.Handle_) {
    other.Handle_ = -1;
}

std::error_code TSyncedFile::SyncData() const {
    return ::fdatasync(Fd(Handle_)) == 0 ? std::error_code() : LastError();
}

TSyncedFile::TReserve TSyncedFile::ReserveBeyondEnd(uint64_t bytes) const {
    struct stat st {};
    if (::fstat(Fd(Handle_), &st) == 0 &&
        ::fallocate(Fd(Handle_), FALLOC_FL_KEEP_SIZE, st.st_size, static_cast<off_t>(bytes)) == 0)
        return TReserve::Reserved;
    return errno == EOPNOTSUPP ? TReserve::Unsupported : TReserve::Failed;
}

std::optional<TFileAccessCheck> TFileAccessCheck::Open(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    TFileAccessCheck check(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return check; // neither a regular file nor readable by others, as far as can be told
    check.RegularFile_ = S_ISREG(st.st_mode);
    check.ReadableByOthers_ = (st.st_mode & S_IROTH) != 0;
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    check.AccessText_ = text;
    check.OwnerText_ = "uid " + std::to_string(st.st_uid);
    return check;
}

TFileAccessCheck::~TFileAccessCheck() {
    if (Handle_ >= 0)
        ::close(Fd(Handle_));
}

std::error_code TFileAccessCheck::MakeOwnerOnly() {
    return ::fchmod(Fd(Handle_), 0600) == 0 ? std::error_code() : LastError();
}

std::string TFileAccessCheck::OwnerOnlyAccessText() {
    return "0600";
}

std::string TFileAccessCheck::OwnerOnlyCommand(const fs::path& path) {
    return "chmod 600 " + path.string();
}
