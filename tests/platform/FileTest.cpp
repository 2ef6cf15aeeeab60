#include "platform/FileUnit.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

unsigned Mode(const fs::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// Where ReplaceFileAtomically writes before the rename.
std::string Temporary(const fs::path& path) {
    return path.string() + ".tmp" + std::to_string(::getpid());
}

// The process's umask for the length of a test.
class TUmask {
public:
    explicit TUmask(mode_t mask) : Old_(::umask(mask)) {}
    ~TUmask() { ::umask(Old_); }

private:
    mode_t Old_;
};

} // namespace

TEST(ReplaceFileAtomically, NewFileTakesTheAccessAskedForAndAnExistingOneKeepsItsOwn) {
    TTempDir dir;
    const TUmask mask(022);
    const fs::path secret = dir.Path() / "Option.ini";
    ASSERT_TRUE(ReplaceFileAtomically(secret, "a=1\n", TNewFileAccess::OwnerOnly));
    EXPECT_EQ(Mode(secret), 0600u);
    EXPECT_EQ(ReadFile(secret), "a=1\n");

    // A mode the umask would narrow on creation carries over all the same.
    const fs::path shared = dir.Path() / "card";
    WriteFile(shared, "old");
    ::chmod(shared.c_str(), 0664);
    // A leftover of a crash, readable by all, must not lend its mode.
    WriteFile(Temporary(shared), "leftover");
    ::chmod(Temporary(shared).c_str(), 0666);
    ASSERT_TRUE(ReplaceFileAtomically(shared, "new", TNewFileAccess::OwnerOnly));
    EXPECT_EQ(Mode(shared), 0664u);
    EXPECT_EQ(ReadFile(shared), "new");
    EXPECT_FALSE(fs::exists(Temporary(shared)));
}

TEST(ReplaceFileAtomically, FailureLeavesTheOldFileAndNoTemporary) {
    TTempDir dir;
    // A folder where the file should be: the rename fails after the data was written.
    const fs::path taken = dir.Path() / "taken";
    fs::create_directory(taken);
    WriteFile((taken / "inside").string(), "x");
    const TFileOutcome renamed = ReplaceFileAtomically(taken, "data");
    EXPECT_EQ(renamed.Step, TFileStep::Write);
    EXPECT_TRUE(renamed.Error);
    EXPECT_TRUE(fs::is_directory(taken));
    EXPECT_FALSE(fs::exists(Temporary(taken)));

    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into a read-only folder";
    // A folder that refuses new files: the caller learns it could not even begin.
    const fs::path locked = dir.Path() / "locked";
    fs::create_directory(locked);
    WriteFile((locked / "f").string(), "old");
    ::chmod(locked.c_str(), 0555);
    const TFileOutcome refused = ReplaceFileAtomically(locked / "f", "new");
    EXPECT_EQ(refused.Step, TFileStep::Open);
    EXPECT_EQ(ReadFile((locked / "f").string()), "old");
    // Then rewriting in place is what is left, and cuts the file to the new text.
    EXPECT_TRUE(RewriteFileInPlace(locked / "f", "n"));
    EXPECT_EQ(ReadFile((locked / "f").string()), "n");
    ::chmod(locked.c_str(), 0755);
}

// A crash between writing and renaming leaves a temporary file, which may hold a password
// changed since: the next replace removes those of processes that have ended and the plain
// ".tmp" of earlier releases, and leaves a running writer's file and other names alone.
TEST(ReplaceFileAtomically, RemovesTheTemporariesOfEndedProcessesOnly) {
    TTempDir dir;
    const fs::path ini = dir.Path() / "Option.ini";
    WriteFile(ini, "[SysOption]\nPassword=old\n");
    const pid_t ended = ::fork();
    ASSERT_GE(ended, 0);
    if (ended == 0)
        ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    const struct {
        std::string Suffix;
        bool Stays;
    } leftovers[] = {
        {".tmp" + std::to_string(ended), false},      // a writer that has ended
        {".tmp", false},                              // an earlier release's
        {".tmp" + std::to_string(::getppid()), true}, // a writer still running
        {".tmp1x", true},                             // not a temporary file
        {".tmp99999999999", true},                    // no process id
        {".bak", true},
    };
    for (const auto& leftover : leftovers)
        WriteFile(ini.string() + leftover.Suffix, "Password=old\n");

    ASSERT_TRUE(ReplaceFileAtomically(ini, "[SysOption]\nPassword=new\n"));
    EXPECT_EQ(ReadFile(ini), "[SysOption]\nPassword=new\n");
    for (const auto& leftover : leftovers)
        EXPECT_EQ(fs::exists(ini.string() + leftover.Suffix), leftover.Stays) << leftover.Suffix;
}

// The encoder stand-in and ostrel-sim replace their files from several processes at once (a
// server and a test program on one card): a reader sees one writer's text whole, every time.
TEST(ReplaceFileAtomically, ProcessesReplacingOneFileAtOnceNeverMixTheirTexts) {
    TTempDir dir;
    const fs::path card = dir.Path() / "tarnel-card.txt";
    const auto text = [](int writer) { return std::string(1000 + 700 * writer, 'a' + writer); };
    ASSERT_TRUE(ReplaceFileAtomically(card, text(0)));
    std::vector<pid_t> writers;
    for (int writer = 1; writer <= 3; ++writer) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            bool ok = true;
            for (int round = 0; round < 300; ++round)
                ok = ReplaceFileAtomically(card, text(writer)) && ok;
            ::_exit(ok ? 0 : 1);
        }
        writers.push_back(pid);
    }
    int mixed = 0;
    for (int read = 0; read < 2000; ++read) {
        const std::string seen = ReadFile(card);
        const int writer = seen.empty() ? -1 : seen.front() - 'a';
        if (writer < 0 || writer > 3 || seen != text(writer))
            ++mixed;
    }
    for (const pid_t pid : writers) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer's replace failed";
    }
    EXPECT_EQ(mixed, 0);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1)
        << "a temporary file was left";
}

TEST(AppendToFile, AppendsAndTellsWhichStepFailed) {
    TTempDir dir;
    const fs::path log = dir.Path() / "20260101.LOG";
    ASSERT_TRUE(AppendToFile(log, "one\r\n"));
    ASSERT_TRUE(AppendToFile(log, "two\r\n"));
    EXPECT_EQ(ReadFile(log), "one\r\ntwo\r\n");

    const TFileOutcome folder = AppendToFile(dir.Path(), "x");
    EXPECT_EQ(folder.Step, TFileStep::Open);
    EXPECT_EQ(folder.Error, std::errc::is_a_directory);

    // /dev/full takes the open and refuses the data.
    const TFileOutcome full = AppendToFile("/dev/full", "x");
    EXPECT_EQ(full.Step, TFileStep::Write);
    EXPECT_EQ(full.Error, std::errc::no_space_on_device);
}

TEST(ReadWholeFile, OnlyAMissingFileReadsAsMissing) {
    TTempDir dir;
    const fs::path file = dir.Path() / "f";
    WriteFile(file.string(), std::string("a\0b", 3));
    std::string text;
    EXPECT_FALSE(ReadWholeFile(file, text));
    EXPECT_EQ(text, std::string("a\0b", 3));

    EXPECT_EQ(ReadWholeFile(dir.Path() / "none", text), std::errc::no_such_file_or_directory);
    // A path through a file rather than a folder is as missing.
    EXPECT_EQ(ReadWholeFile(file / "below", text), std::errc::no_such_file_or_directory);
    const std::error_code folder = ReadWholeFile(dir.Path(), text);
    EXPECT_TRUE(folder);
    EXPECT_NE(folder, std::errc::no_such_file_or_directory);
}

TEST(FileIdentity, FollowsTheFileNotItsName) {
    TTempDir dir;
    const fs::path db = dir.Path() / "Client.db";
    WriteFile(db.string(), "1");
    const auto before = FileIdentity(db);
    ASSERT_TRUE(before);
    fs::create_hard_link(db, dir.Path() / "link");
    EXPECT_EQ(FileIdentity(dir.Path() / "link"), before);
    ASSERT_TRUE(ReplaceFileAtomically(db, "2"));
    EXPECT_NE(FileIdentity(db), before);
    fs::remove(db);
    EXPECT_FALSE(FileIdentity(db));
}

TEST(TFileAccessCheck, SeesWhoMayReadAndNarrowsIt) {
    TTempDir dir;
    const fs::path file = dir.Path() / "Option.ini";
    WriteFile(file.string(), "x");
    ::chmod(file.c_str(), 0644);
    auto check = TFileAccessCheck::Open(file);
    ASSERT_TRUE(check);
    EXPECT_TRUE(check->RegularFile());
    EXPECT_TRUE(check->ReadableByOthers());
    EXPECT_EQ(check->AccessText(), "0644");
    EXPECT_EQ(check->OwnerText(), "uid " + std::to_string(::getuid()));
    // Replaced under its name meanwhile: the file looked at is the one changed.
    fs::rename(file, dir.Path() / "old");
    WriteFile(file.string(), "y");
    ::chmod(file.c_str(), 0644);
    EXPECT_FALSE(check->MakeOwnerOnly());
    EXPECT_EQ(Mode(dir.Path() / "old"), 0600u);
    EXPECT_EQ(Mode(file), 0644u);

    EXPECT_FALSE(TFileAccessCheck::Open(dir.Path() / "none"));
    auto folder = TFileAccessCheck::Open(dir.Path());
    ASSERT_TRUE(folder);
    EXPECT_FALSE(folder->RegularFile());
}

TEST(TSyncedFile, FlushesAndReservesWithoutMovingTheEnd) {
    TTempDir dir;
    const fs::path wal = dir.Path() / "Client.db-wal";
    EXPECT_FALSE(TSyncedFile::Open(wal));
    WriteFile(wal.string(), "frames");
    auto file = TSyncedFile::Open(wal);
    ASSERT_TRUE(file);
    EXPECT_FALSE(file->SyncData());
    const auto reserved = file->ReserveBeyondEnd(1 << 20);
    EXPECT_NE(reserved, TSyncedFile::TReserve::Failed);
    EXPECT_EQ(fs::file_size(wal), 6u);
    EXPECT_FALSE(SyncFolder(dir.Path()));
    EXPECT_TRUE(SyncFolder(dir.Path() / "none"));
}
