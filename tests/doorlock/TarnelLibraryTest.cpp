// The encoder library loaded at run time: a missing, incomplete or broken library is an encoder
// that failed to open, reported with the file and the system's reason, and every card request
// fails as the device's failure; the order in which the places are tried.
#include "DoorlockFixture.h"

#include <filesystem>
#include <ostream>

namespace {

namespace fs = std::filesystem;

struct TBrokenLibraryCase {
    const char* Name;
    // Puts the broken library at `file` (or nothing).
    void (*Make)(const fs::path& file);
    const char* Reason; // part of the system's reason in the log line
};

inline void PrintTo(const TBrokenLibraryCase& c, std::ostream* out) {
    *out << c.Name;
}

class BrokenLibraryTest : public TDoorlockFixture,
                          public ::testing::WithParamInterface<TBrokenLibraryCase> {};

TEST_P(BrokenLibraryTest, StartsAsAnEncoderThatFailedToOpenAndAnswersEveryRequestAsFailed) {
    const TBrokenLibraryCase& c = GetParam();
    const fs::path file = fs::path(Dir.Path()) / "lib" / "libtarnel.so";
    fs::create_directories(file.parent_path());
    c.Make(file);
    Device = std::make_unique<THalvane>(std::vector<fs::path>{file});
    Doorlock = Device.get();
    Options->SaveDoorlockRecord = true;

    EXPECT_FALSE(Device->OpenPort());
    const std::string line = "端口初始化失败: 无法载入发卡器的库 " + file.string() + "：";
    EXPECT_EQ(Device->LibraryFailure().rfind(line, 0), 0u) << Device->LibraryFailure();
    EXPECT_NE(Device->LibraryFailure().find(c.Reason), std::string::npos)
        << Device->LibraryFailure();
    EXPECT_TRUE(Device->ClosePort());

    EXPECT_EQ(Exchange(TIssueFields{}.Xml()), Answer("500", "发卡失败", "0"));
    EXPECT_EQ(Exchange("<x type=\"ReadCard\"/>"), Answer("500", "读卡失败", "0"));
    EXPECT_EQ(Exchange("<x type=\"EraseCard\"/>"), Answer("500", "注销卡失败 ", "0"));
    const std::vector<std::string> log = LogMessages();
    EXPECT_EQ(log.front(), Device->LibraryFailure());
    EXPECT_TRUE(Contains(log, "发卡失败：发卡器的库未能载入，见启动时的记录"));
    EXPECT_TRUE(Contains(log, "读卡失败：发卡器的库未能载入，见启动时的记录"));
    EXPECT_TRUE(Contains(log, "销卡失败：发卡器的库未能载入，见启动时的记录"));
    EXPECT_EQ(Rows("select CardNo from T_IssueCardRecord"), std::vector<std::string>{"0"});
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, BrokenLibraryTest,
    ::testing::Values(TBrokenLibraryCase{"Missing", [](const fs::path&) {},
                                         "No such file or directory"},
                      // Two of the four functions: the first missing one is named.
                      TBrokenLibraryCase{"Incomplete",
                                         [](const fs::path& file) {
                                             fs::copy_file(fs::path(TARNEL_INCOMPLETE), file);
                                         },
                                         "MakeGuestCard: "},
                      TBrokenLibraryCase{"NoLibraryAtAll",
                                         [](const fs::path& file) {
                                             WriteFile(file.string(), std::string(256, 'x'));
                                         },
                                         "invalid ELF header"}),
    [](const ::testing::TestParamInfo<TBrokenLibraryCase>& info) { return info.param.Name; });

// The places are tried in order, but a library that is there and broken is not passed over for
// the next one: a damaged vendor library must not quietly give way to the stand-in.
TEST(TarnelLibrary, TakesTheFirstFileThatExistsAndNeverFallsBackPastABrokenOne) {
    TTempDir dir;
    const fs::path none = fs::path(dir.Path()) / "none" / "libtarnel.so";
    const fs::path broken = fs::path(dir.Path()) / "libtarnel.so";
    WriteFile(broken.string(), "");

    const TTarnelLibrary second({none, fs::path(TARNEL_STAND_IN)});
    EXPECT_TRUE(second.Loaded()) << second.Failure();
    EXPECT_EQ(second.File(), fs::path(TARNEL_STAND_IN));
    EXPECT_NE(second.ReadCard, nullptr);

    const TTarnelLibrary first({broken, fs::path(TARNEL_STAND_IN)});
    EXPECT_FALSE(first.Loaded());
    EXPECT_EQ(first.File(), broken);
    EXPECT_EQ(first.MakeCardOpenPort, nullptr);

    const TTarnelLibrary neither({none, fs::path(dir.Path()) / "other.so"});
    EXPECT_FALSE(neither.Loaded());
    EXPECT_EQ(neither.File(), none);
}

} // namespace
