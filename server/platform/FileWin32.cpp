#include "FileUnit.h"

#include "FileTemporaryUnit.h"

#include "Win32TextUnit.h"

#include <aclapi.h>
#include <algorithm>
#include <sddl.h>
#include <windows.h>

namespace fs = std::filesystem;

namespace {

std::error_code LastError() {
    return {static_cast<int>(GetLastError()), std::system_category()};
}

HANDLE Handle(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

// Others may read, write, rename and delete a file while the program has it open, as on POSIX.
constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool WriteAll(HANDLE file, std::string_view data) {
    while (!data.empty()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size(), 1u << 30));
        if (!WriteFile(file, data.data(), chunk, &written, nullptr))
            return false;
        if (written == 0) {
            SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        data.remove_prefix(written);
    }
    return true;
}

// Closes `file` without letting CloseHandle change the error being answered.
TFileOutcome Fail(TFileStep step, HANDLE file = INVALID_HANDLE_VALUE) {
    const std::error_code error = LastError();
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    return {step, error};
}

// A security descriptor from its SDDL text, freed with the object.
class TSecurity {
public:
    explicit TSecurity(const std::wstring& sddl) {
        ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                             &Descriptor_, nullptr);
    }
    ~TSecurity() { LocalFree(Descriptor_); }
    TSecurity(const TSecurity&) = delete;
    TSecurity& operator=(const TSecurity&) = delete;
    PSECURITY_DESCRIPTOR Get() const { return Descriptor_; }

private:
    PSECURITY_DESCRIPTOR Descriptor_ = nullptr;
};

std::string Utf8Sid(PSID sid) {
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text))
        return {};
    std::string result = Utf8FromWide(text);
    LocalFree(text);
    return result;
}

// The user of the process's token, in `buffer`.
PSID ProcessUser(std::string& buffer) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return nullptr;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    buffer.resize(size);
    const bool known = size && GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
    CloseHandle(token);
    return known ? reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid : nullptr;
}

// The owner alone (OWNER RIGHTS), not inherited from the folder; and the process's own user,
// which need not own the file (a service's account running with a file the installation made),
// so that the program does not lock itself out.
std::wstring OwnerOnlySddl() {
    std::string buffer;
    const PSID self = ProcessUser(buffer);
    const std::string sid = self ? Utf8Sid(self) : std::string();
    return L"D:P(A;;FA;;;OW)" +
           (sid.empty() ? std::wstring() : WideFromUtf8("(A;;FA;;;" + sid + ")"));
}

// The access of the file at `path` when it was set on the file itself rather than inherited
// (as the service's installation does for Option.ini), to be given to its replacement.
struct TExplicitAccess {
    PSECURITY_DESCRIPTOR Descriptor = nullptr;
    PACL Dacl = nullptr;
    ~TExplicitAccess() { LocalFree(Descriptor); }
};

bool ReadExplicitAccess(const fs::path& path, TExplicitAccess& access) {
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &access.Dacl, nullptr, &access.Descriptor) != ERROR_SUCCESS)
        return false;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    return GetSecurityDescriptorControl(access.Descriptor, &control, &revision) &&
           (control & SE_DACL_PROTECTED) != 0;
}

} // namespace

namespace {

std::error_code OpenForReading(const fs::path& path, HANDLE& file) {
    file = CreateFileW(path.c_str(), GENERIC_READ, ShareAll, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE)
        return {};
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
               ? std::make_error_code(std::errc::no_such_file_or_directory)
               : std::error_code(static_cast<int>(error), std::system_category());
}

// Reads to the end and closes file; more than maxBytes is an error that leaves text empty.
std::error_code ReadToEnd(HANDLE file, std::string& text, size_t maxBytes) {
    for (char buffer[8192];;) {
        DWORD got = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr))
            return Fail(TFileStep::Open, file).Error;
        if (got == 0)
            break;
        if (text.size() + got > maxBytes) {
            CloseHandle(file);
            text.clear();
            return std::make_error_code(std::errc::file_too_large);
        }
        text.append(buffer, got);
    }
    CloseHandle(file);
    return {};
}

} // namespace

std::error_code ReadWholeFile(const fs::path& path, std::string& text) {
    text.clear();
    HANDLE file = INVALID_HANDLE_VALUE;
    if (const std::error_code error = OpenForReading(path, file))
        return error;
    return ReadToEnd(file, text, text.max_size());
}

std::error_code ReadRegularFile(const fs::path& path, std::string& text, size_t maxBytes) {
    text.clear();
    // Opening a pipe's or a device's name does not wait; reading one could, so its kind is
    // looked at first.
    HANDLE file = INVALID_HANDLE_VALUE;
    if (const std::error_code error = OpenForReading(path, file))
        return error;
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        CloseHandle(file);
        return NotRegularFileError();
    }
    return ReadToEnd(file, text, maxBytes);
}

TFileOutcome AppendToFile(const fs::path& path, std::string_view data) {
    // FILE_APPEND_DATA alone: every write lands at the end of the file as it is then, even with
    // other writers.
    HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, ShareAll, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return Fail(TFileStep::Open);
    if (!WriteAll(file, data))
        return Fail(TFileStep::Write, file);
    CloseHandle(file);
    return {};
}

TFileOutcome ReplaceFileAtomically(const fs::path& path, std::string_view data,
                                   TNewFileAccess access) {
    // A leftover of a crash must not lend its access, nor linger with what it held.
    RemoveLeftoverTemporaries(path);
    const fs::path temporary = TemporaryFileFor(path);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    TExplicitAccess existing;
    const bool carryAccess = exists && ReadExplicitAccess(path, existing);
    TSecurity ownerOnly(OwnerOnlySddl());
    SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), ownerOnly.Get(), FALSE};
    const bool narrow = !exists && access == TNewFileAccess::OwnerOnly && ownerOnly.Get();
    HANDLE file =
        CreateFileW(temporary.c_str(), GENERIC_WRITE | WRITE_DAC, 0, narrow ? &security : nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return Fail(TFileStep::Open);
    const bool written =
        (!carryAccess ||
         SetSecurityInfo(file, SE_FILE_OBJECT,
                         DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                         nullptr, existing.Dacl, nullptr) == ERROR_SUCCESS) &&
        WriteAll(file, data) && FlushFileBuffers(file);
    if (!written) {
        const TFileOutcome failed = Fail(TFileStep::Write, file);
        DeleteFileW(temporary.c_str());
        return failed;
    }
    CloseHandle(file);
    // Write-through: the call returns once the new name is on the disk. A reader of another
    // program that opened the file without FILE_SHARE_DELETE holds the rename up for as long as
    // it keeps the file open (a sharing violation, or access denied while the file is being
    // deleted or replaced): give it half a second.
    const ULONGLONG giveUp = GetTickCount64() + 500;
    for (;;) {
        if (MoveFileExW(temporary.c_str(), path.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return {};
        const DWORD error = GetLastError();
        const DWORD target = GetFileAttributesW(path.c_str());
        const bool heldOpen =
            error == ERROR_SHARING_VIOLATION ||
            (error == ERROR_ACCESS_DENIED && target != INVALID_FILE_ATTRIBUTES &&
             (target & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) == 0);
        if (!heldOpen || GetTickCount64() >= giveUp) {
            DeleteFileW(temporary.c_str());
            return {TFileStep::Write, {static_cast<int>(error), std::system_category()}};
        }
        Sleep(10);
    }
}

uint32_t CurrentProcessId() {
    return GetCurrentProcessId();
}

bool ProcessMayBeRunning(uint32_t pid) {
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!process)
        return GetLastError() != ERROR_INVALID_PARAMETER; // denied: it runs, as someone else
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

TFileOutcome RewriteFileInPlace(const fs::path& path, std::string_view data) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, ShareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return Fail(TFileStep::Open);
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(data.size());
    if (!WriteAll(file, data) || !SetFilePointerEx(file, end, nullptr, FILE_BEGIN) ||
        !SetEndOfFile(file) || !FlushFileBuffers(file))
        return Fail(TFileStep::Write, file);
    CloseHandle(file);
    return {};
}

bool MayWrite(const fs::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return false;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        if (attributes & FILE_ATTRIBUTE_READONLY)
            return false;
        HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_DATA, ShareAll, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return false;
        CloseHandle(file);
        return true;
    }
    // Access lists decide, which no attribute shows: a file made and removed again tells.
    const fs::path probe =
        path / (L".halvane-write-check-" + std::to_wstring(GetCurrentProcessId()));
    HANDLE file = CreateFileW(
        probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
        FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_EXISTS;
    CloseHandle(file);
    return true;
}

std::optional<TFileIdentity> FileIdentity(const fs::path& path) {
    // No access asked for: the identity of a file open elsewhere can be read as well.
    HANDLE file = CreateFileW(path.c_str(), 0, ShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(file, &info);
    CloseHandle(file);
    if (!known)
        return std::nullopt;
    return TFileIdentity{info.dwVolumeSerialNumber,
                         (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// NTFS journals a folder's entries itself, and a write-through move waits for them.
std::error_code SyncFolder(const fs::path&) {
    return {};
}

std::optional<TSyncedFile> TSyncedFile::Open(const fs::path& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, ShareAll, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    return TSyncedFile(reinterpret_cast<std::intptr_t>(file));
}

TSyncedFile::~TSyncedFile() {
    if (Handle(Handle_) != INVALID_HANDLE_VALUE)
        CloseHandle(Handle(Handle_));
}

TSyncedFile::TSyncedFile(TSyncedFile&& other) noexcept : Handle_(other.Handle_) {
    other.Handle_ = -1;
}

std::error_code TSyncedFile::SyncData() const {
    return FlushFileBuffers(Handle(Handle_)) ? std::error_code() : LastError();
}

TSyncedFile::TReserve TSyncedFile::ReserveBeyondEnd(uint64_t bytes) const {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(Handle(Handle_), &size))
        return TReserve::Failed;
    // The allocation size may exceed the end of the file: the clusters are the file's until
    // the last handle to it closes, and the end stays where it is.
    FILE_ALLOCATION_INFO allocation{};
    allocation.AllocationSize.QuadPart = size.QuadPart + static_cast<LONGLONG>(bytes);
    if (SetFileInformationByHandle(Handle(Handle_), FileAllocationInfo, &allocation,
                                   sizeof allocation))
        return TReserve::Reserved;
    const DWORD error = GetLastError();
    return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ? TReserve::Failed
                                                                       : TReserve::Unsupported;
}

namespace {

// The SIDs a file may grant reading to without being readable by others: its owner, the
// process's own user (a service's account), the system and the administrators.
bool Trusted(PSID sid, PSID owner, PSID self) {
    if ((owner && EqualSid(sid, owner)) || (self && EqualSid(sid, self)))
        return true;
    return IsWellKnownSid(sid, WinLocalSystemSid) ||
           IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
           IsWellKnownSid(sid, WinCreatorOwnerSid) || IsWellKnownSid(sid, WinCreatorOwnerRightsSid);
}

constexpr DWORD ReadRights = FILE_READ_DATA | GENERIC_READ | GENERIC_ALL;

std::string AccountText(PSID sid) {
    wchar_t name[256];
    wchar_t domain[256];
    DWORD nameSize = 256;
    DWORD domainSize = 256;
    SID_NAME_USE use;
    if (LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use))
        return domainSize ? Utf8FromWide(domain) + "\\" + Utf8FromWide(name) : Utf8FromWide(name);
    return Utf8Sid(sid);
}

} // namespace

std::optional<TFileAccessCheck> TFileAccessCheck::Open(const fs::path& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | READ_CONTROL | WRITE_DAC, ShareAll,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        file = CreateFileW(path.c_str(), GENERIC_READ | READ_CONTROL, ShareAll, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    TFileAccessCheck check(reinterpret_cast<std::intptr_t>(file));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info))
        return check;
    check.RegularFile_ = !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(file, SE_FILE_OBJECT,
                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                        &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
        return check;
    std::string selfBuffer;
    PSID self = ProcessUser(selfBuffer);
    // No list at all lets everyone in.
    check.ReadableByOthers_ = dacl == nullptr;
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        ACE_HEADER* header = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&header)) ||
            header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE))
            continue;
        auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
        if ((ace->Mask & ReadRights) && !Trusted(&ace->SidStart, owner, self))
            check.ReadableByOthers_ = true;
    }
    wchar_t* sddl = nullptr;
    if (ConvertSecurityDescriptorToStringSecurityDescriptorW(
            descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &sddl, nullptr)) {
        check.AccessText_ = Utf8FromWide(sddl);
        LocalFree(sddl);
    }
    if (owner)
        check.OwnerText_ = AccountText(owner);
    LocalFree(descriptor);
    return check;
}

TFileAccessCheck::~TFileAccessCheck() {
    if (Handle(Handle_) != INVALID_HANDLE_VALUE)
        CloseHandle(Handle(Handle_));
}

std::error_code TFileAccessCheck::MakeOwnerOnly() {
    TSecurity ownerOnly(OwnerOnlySddl());
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    if (!ownerOnly.Get() ||
        !GetSecurityDescriptorDacl(ownerOnly.Get(), &present, &dacl, &defaulted))
        return LastError();
    const DWORD error =
        SetSecurityInfo(Handle(Handle_), SE_FILE_OBJECT,
                        DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                        nullptr, dacl, nullptr);
    return {static_cast<int>(error), std::system_category()};
}

std::string TFileAccessCheck::OwnerOnlyAccessText() {
    return Utf8FromWide(OwnerOnlySddl());
}

std::string TFileAccessCheck::OwnerOnlyCommand(const fs::path& path) {
    return "icacls \"" + Utf8FromWide(path.wstring()) + "\" /inheritance:r /grant:r *S-1-3-4:F";
}
