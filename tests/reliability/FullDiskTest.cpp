// Client.db on a small file system that fills up under issues, both record settings on: no card
// is written that the store cannot keep, at most the one issue that raced the disk filling is
// answered without its record (and then its fields reach the log or standard error), and issues
// go on by themselves once there is room again. Once on a tmpfs, which can set room aside for a
// file (fallocate), and once on ext2, which cannot.
#include "HalvaneProcess.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <set>

namespace reliability {
namespace {

struct TFileSystemCase {
    const char* Name;
    // Mounts a file system of about 300 KB over `folder`, using `scratch` for anything else it
    // needs; answers why it could not, or nothing.
    std::string (*Mount)(const std::string& folder, const std::string& scratch);
};

inline void PrintTo(const TFileSystemCase& c, std::ostream* out) {
    *out << c.Name;
}

std::string MountTmpfs(const std::string& folder, const std::string&) {
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=300k,mode=0700") != 0)
        return "tmpfs cannot be mounted here";
    return {};
}

// An image of its own on a loop device: 1 KB blocks, few inodes and no blocks kept for root,
// so that about 300 KB are free.
std::string MountExt2(const std::string& folder, const std::string& scratch) {
    const std::string image = scratch + "/ext2.img";
    const std::string make = "truncate -s 320K '" + image +
                             "' && mke2fs -q -t ext2 -b 1024 -N 32 -m 0 -F '" + image +
                             "' >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0)
        return "mke2fs (e2fsprogs) cannot make an ext2 image here";
    const std::string mount = "mount -t ext2 -o loop '" + image + "' '" + folder + "' 2>/dev/null";
    if (std::system(mount.c_str()) != 0)
        return "an ext2 image cannot be loop-mounted here (no loop device?)";
    return {};
}

const TFileSystemCase FileSystems[] = {{"tmpfs", MountTmpfs}, {"ext2", MountExt2}};

// A small file system over a folder, taken away again whatever the test's outcome.
class TSmallFileSystem {
public:
    TSmallFileSystem(const TFileSystemCase& kind, const std::filesystem::path& folder,
                     const TTempDir& scratch)
        : Folder_(folder) {
        Failure_ = kind.Mount(folder.string(), scratch.Path().string());
    }
    ~TSmallFileSystem() {
        // A loop device mounted with -o loop goes with the mount.
        if (Failure_.empty())
            ::umount2(Folder_.c_str(), MNT_DETACH);
    }
    TSmallFileSystem(const TSmallFileSystem&) = delete;
    TSmallFileSystem& operator=(const TSmallFileSystem&) = delete;
    // Why it could not be mounted, or nothing.
    const std::string& Failure() const { return Failure_; }

private:
    std::filesystem::path Folder_;
    std::string Failure_;
};

long Occurrences(const std::string& text, const std::string& part) {
    long n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

class FullDisk : public ::testing::TestWithParam<TFileSystemCase> {};

TEST_P(FullDisk, NoCardWithoutItsRecordAndIssuesGoOnOnceThereIsRoom) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small file system needs root";
    TTempDir home;
    TTempDir encoder;
    TTempDir scratch;
    TSmallFileSystem disk(GetParam(), home.Path(), scratch);
    if (!disk.Failure().empty())
        GTEST_SKIP() << disk.Failure();
    THalvaneProcess halvane(home, encoder.File("encoder"));
    halvane.Configure("", "UseNativeDoorlockDb=1\nSaveDoorlockRecord=1");
    // Room that the test gives back once the disk is full.
    WriteFile(home.File("spare"), std::string(96 * 1024, 'x'));
    ASSERT_TRUE(halvane.Start()) << halvane.Output();

    constexpr int Issues = 400;
    std::map<std::string, std::string> codes; // RegisterId -> result code
    for (int i = 0; i < Issues; ++i) {
        const std::string id = std::string("D").append(std::to_string(i));
        const std::string answer =
            halvane.Exchange(IssueXml(id, std::to_string(i % 20 + 1), "1", i % 4 != 0));
        const size_t at = answer.find("<ResultCode>");
        codes[id] = at == std::string::npos ? "none" : answer.substr(at + 12, 3);
        // Lines the log could not take come on standard error; read them so the pipe never
        // fills up and holds the program.
        halvane.Output();
    }
    std::set<std::string> answered;
    long refused = 0;
    for (const auto& [id, code] : codes) {
        if (code == "200")
            answered.insert(id);
        else if (code == "500")
            ++refused;
        else
            ADD_FAILURE() << id << " answered " << code;
    }
    // 400 issues fill 300 KB many times over.
    EXPECT_GT(refused, 0) << "no issue was refused although the disk filled up";
    // Every card written was answered 200: a refused issue wrote none.
    const std::string journal = ReadFile(halvane.EncoderDir() + "/tarnel-calls.log");
    EXPECT_EQ(Occurrences(journal, "MakeGuestCard 1"), static_cast<long>(answered.size()));

    // Room again: the next issue is served and stored without a restart.
    std::filesystem::remove(home.File("spare"));
    const std::string after = halvane.Exchange(IssueXml("after", "30", "1", false));
    EXPECT_TRUE(after.starts_with("<DoorResponse><RequestID></RequestID><ResultCode>200")) << after;
    ASSERT_EQ(halvane.Stop(), 0);

    std::set<std::string> recorded;
    for (const std::string& id :
         Query(halvane.Db(), "select RegisterId from T_IssueCardRecord where CardNo<>'0'"))
        recorded.insert(id);
    EXPECT_TRUE(recorded.contains("after"));
    std::vector<std::string> lost;
    for (const std::string& id : answered)
        if (!recorded.contains(id))
            lost.push_back(id);
    EXPECT_LE(lost.size(), 1u);
    const std::string reported = halvane.LogText() + halvane.Output();
    for (const std::string& id : lost)
        EXPECT_NE(reported.find("发卡记录未能保存，请补录：RegisterId=" + id + ","),
                  std::string::npos)
            << id << " was answered 200 without its record, and nothing says so";
    std::printf("[ figures  ] %d issues on 300 KB of %s: %zu answered 200 (%zu of them stored), "
                "%ld refused with no card\n",
                Issues, GetParam().Name, answered.size(), answered.size() - lost.size(), refused);
}

INSTANTIATE_TEST_SUITE_P(FileSystems, FullDisk, testing::ValuesIn(FileSystems),
                         [](const testing::TestParamInfo<TFileSystemCase>& info) {
                             return std::string(info.param.Name);
                         });

} // namespace
} // namespace reliability
