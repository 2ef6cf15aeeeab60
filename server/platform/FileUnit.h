#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

// Files as the programs of the project need them beyond what std::filesystem offers: the server,
// the encoder stand-in and ostrel-sim link this concern as a library of its own
// (file-library.cmake). Errors are answered as the system's error codes (std::system_category),
// whose message() is the system's own text.

// Where appending or replacing failed.
enum class TFileStep { Done, Open, Write };

struct TFileOutcome {
    TFileStep Step = TFileStep::Done;
    std::error_code Error;
    explicit operator bool() const { return Step == TFileStep::Done; }
};

// Reads the whole file at `path` into `text`. A file that is not there (nor the folder it would
// be in) answers std::errc::no_such_file_or_directory; one that cannot be read, another error.
std::error_code ReadWholeFile(const std::filesystem::path& path, std::string& text);

// What ReadRegularFile answers for a FIFO, a device, a socket or a folder: "not a regular file".
std::error_code NotRegularFileError();

// Reads the whole regular file at `path` into `text`, refusing anything else before a byte is
// read: the file is opened without waiting, so a FIFO or a device that nobody writes to cannot
// hold the caller (nor a program that wants to stop), and a file kind other than a regular file
// answers NotRegularFileError(). A file that is not there answers
// std::errc::no_such_file_or_directory; one of more than maxBytes std::errc::file_too_large.
std::error_code ReadRegularFile(const std::filesystem::path& path, std::string& text,
                                size_t maxBytes);

// Appends `data` to the file at `path` in one write at its end, creating the file when missing,
// and closes it again: nothing stays open between calls, and other programs may read, rename or
// delete the file meanwhile. `data` lands at the file's end even when another process appends
// too.
// Open: the file could not be opened or created; Write: not all of `data` was written.
TFileOutcome AppendToFile(const std::filesystem::path& path, std::string_view data);

// Who may read a file that ReplaceFileAtomically creates where none was.
enum class TNewFileAccess {
    Default,  // as the process creates files (see KeepNewFilesPrivate)
    OwnerOnly // its owner alone (the administrator password lives in such files)
};

// Replaces the file at `path` by one holding `data`, so that a reader or a crash sees the old
// file or the new one whole, never a mixture: `data` goes to path + ".tmp" + the process id
// (other processes replacing the same file at the same moment write files of their own, and
// the last rename wins; temporary files of processes that have ended are removed first), is
// flushed to the disk, and that file is renamed over `path`, whose folder is then flushed too
// (on Windows the rename is written through instead). An existing file's access carries over;
// a new one gets `access`. One call at a time per file within a process. Open: the temporary
// file could not be created (a folder that refuses new files); Write: writing, flushing or
// renaming failed, and `path` is unchanged, or the disk refused to flush the folder after the
// rename, and `path` holds the new data that a crash may still take back.
TFileOutcome ReplaceFileAtomically(const std::filesystem::path& path, std::string_view data,
                                   TNewFileAccess access = TNewFileAccess::Default);

// Writes `data` over the existing file at `path` in place, cuts it to the length of `data` only
// once all is written, and flushes it: a failure never leaves it shorter than either text. For
// a writable file in a folder that refuses new files.
TFileOutcome RewriteFileInPlace(const std::filesystem::path& path, std::string_view data);

// Whether this process may write to the existing file at `path`, or create files in the folder
// at `path`.
bool MayWrite(const std::filesystem::path& path);

// What tells one file from another on the same machine, however it is named: device and inode
// on POSIX, volume serial number and file index on Windows.
struct TFileIdentity {
    uint64_t Volume = 0;
    uint64_t Index = 0;
    friend bool operator==(const TFileIdentity&, const TFileIdentity&) = default;
};

// The identity of the file that `path` names now (links followed); nothing when there is none.
std::optional<TFileIdentity> FileIdentity(const std::filesystem::path& path);

// Flushes the folder's own entries (names created, renamed or removed in it) to the disk, where
// the system keeps them apart from the files' data. Where it does not, does nothing.
std::error_code SyncFolder(const std::filesystem::path& folder);

// An existing file held open for flushing it while another part of the program (a library)
// writes it through a handle of its own.
class TSyncedFile {
public:
    // Opens the file at `path` for writing without changing it; nothing when it cannot.
    static std::optional<TSyncedFile> Open(const std::filesystem::path& path);
    ~TSyncedFile();
    TSyncedFile(TSyncedFile&& other) noexcept;
    TSyncedFile& operator=(TSyncedFile&&) = delete;
    TSyncedFile(const TSyncedFile&) = delete;
    TSyncedFile& operator=(const TSyncedFile&) = delete;

    // Flushes the file's data written so far, by whichever handle, to the disk. Thread-safe.
    std::error_code SyncData() const;

    enum class TReserve { Reserved, Unsupported, Failed };
    // Has the disk set aside `bytes` beyond the file's end without moving the end, so that
    // writes there later cannot fail for want of room. Unsupported where the file system cannot
    // promise room ahead; Failed when the disk lacks it now.
    TReserve ReserveBeyondEnd(uint64_t bytes) const;

private:
    explicit TSyncedFile(std::intptr_t handle) : Handle_(handle) {}
    std::intptr_t Handle_ = -1;
};

// An existing file opened to look at and narrow who may read it: the file changed is the file
// looked at, even when its name is replaced meanwhile.
class TFileAccessCheck {
public:
    // Nothing when the file cannot be opened (missing, or not readable by this process).
    static std::optional<TFileAccessCheck> Open(const std::filesystem::path& path);
    ~TFileAccessCheck();
    TFileAccessCheck(TFileAccessCheck&& other) noexcept
        : Handle_(other.Handle_), RegularFile_(other.RegularFile_),
          ReadableByOthers_(other.ReadableByOthers_), AccessText_(std::move(other.AccessText_)),
          OwnerText_(std::move(other.OwnerText_)) {
        other.Handle_ = -1;
    }
    TFileAccessCheck& operator=(TFileAccessCheck&&) = delete;
    TFileAccessCheck(const TFileAccessCheck&) = delete;
    TFileAccessCheck& operator=(const TFileAccessCheck&) = delete;

    bool RegularFile() const { return RegularFile_; }
    // Users other than the owner (and, on POSIX, the owner's group) may read it.
    bool ReadableByOthers() const { return ReadableByOthers_; }
    // For messages: its access as the system shows it ("0644" on POSIX) and its owner ("uid 0").
    const std::string& AccessText() const { return AccessText_; }
    const std::string& OwnerText() const { return OwnerText_; }

    // Makes it readable and writable by its owner alone.
    std::error_code MakeOwnerOnly();
    // For messages: OwnerOnly's access as AccessText shows it, and the command a user would
    // give to make the file at `path` so.
    static std::string OwnerOnlyAccessText();
    static std::string OwnerOnlyCommand(const std::filesystem::path& path);

private:
    explicit TFileAccessCheck(std::intptr_t handle) : Handle_(handle) {}
    std::intptr_t Handle_ = -1;
    bool RegularFile_ = false;
    bool ReadableByOthers_ = false;
    std::string AccessText_;
    std::string OwnerText_;
};
