// Client.db on a file system of 300 KB that fills up under issues, both record settings on: no
// card is written that the store cannot keep, at most the one issue that raced the disk filling
// is answered without its record (and then its fields reach the log or standard error), and
// issues go on by themselves once there is room again.
#include "HalvaneProcess.h"

#include <sys/mount.h>
#include <unistd.h>

#include <map>
#include <set>

namespace reliability {
namespace {

// A small tmpfs over a folder, taken away again whatever the test's outcome.
class TSmallFileSystem {
public:
    TSmallFileSystem(const std::filesystem::path& folder, const char* size) : Folder_(folder) {
        const std::string options = std::string("size=") + size + ",mode=0700";
        Mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~TSmallFileSystem() {
        if (Mounted_)
            ::umount2(Folder_.c_str(), MNT_DETACH);
    }
    TSmallFileSystem(const TSmallFileSystem&) = delete;
    TSmallFileSystem& operator=(const TSmallFileSystem&) = delete;
    bool Mounted() const { return Mounted_; }

private:
    std::filesystem::path Folder_;
    bool Mounted_ = false;
};

long Occurrences(const std::string& text, const std::string& part) {
    long n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST(FullDisk, NoCardWithoutItsRecordAndIssuesGoOnOnceThereIsRoom) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small file system needs root";
    TTempDir home;
    TTempDir encoder;
    TSmallFileSystem disk(home.Path(), "300k");
    if (!disk.Mounted())
        GTEST_SKIP() << "tmpfs cannot be mounted here";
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
    std::printf("[ figures  ] %d issues on 300 KB: %zu answered 200 (%zu of them stored), "
                "%ld refused with no card\n",
                Issues, answered.size(), answered.size() - lost.size(), refused);
}

} // namespace
} // namespace reliability
