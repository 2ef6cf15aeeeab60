#include "shell/LogFileUnit.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <thread>
#include <vector>

namespace {
const std::regex Stamp(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} )");

std::vector<std::string> SplitCrLf(const std::string& text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find("\r\n", pos);
        if (end == std::string::npos) {
            lines.push_back(text.substr(pos)); // a torn last line shows up as such
            break;
        }
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 2;
    }
    return lines;
}
} // namespace

TEST(LogFile, FileNameIsTheStartDayInTheFolder) {
    std::tm day{};
    day.tm_year = 2008 - 1900;
    day.tm_mon = 4;
    day.tm_mday = 6;
    day.tm_hour = 23;
    day.tm_min = 59;
    day.tm_isdst = -1;
    const auto when = std::chrono::system_clock::from_time_t(mktime(&day));
    EXPECT_EQ(TLogFile::DailyFileName("/opt/halvane", when), "/opt/halvane/20080506.LOG");
}

TEST(LogFile, EntriesAreStampedAppendedAndEndInCrLf) {
    TTempDir dir;
    const std::string path = dir.File("20080506.LOG");
    {
        TLogFile log(path);
        EXPECT_FALSE(std::filesystem::exists(path)); // nothing is created before the first entry
        log.WriteLog("收到消息: \r\n<x type=\"ReadCard\"/>");
        log.WriteLog("");
    }
    TLogFile(path).WriteLog("第二次运行"); // a later run on the same day appends

    const auto lines = SplitCrLf(ReadFile(path));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(std::regex_match(lines[0],
                                 std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} 收到消息: )")));
    EXPECT_EQ(lines[1], "  <x type=\"ReadCard\"/>"); // only the first line is stamped
    EXPECT_TRUE(std::regex_match(lines[2], Stamp));  // an empty message leaves the stamp alone
    EXPECT_TRUE(std::regex_match(lines[3].substr(0, 20), Stamp));
    EXPECT_EQ(lines[3].substr(20), "第二次运行");
}

// What a client sent can neither start a line that passes for an entry nor reach a terminal as a
// control sequence; what is readable stays as it was.
TEST(LogFile, MessagesCannotForgeEntriesOrCarryControls) {
    const struct {
        std::string Message, Written;
    } cases[] = {
        {"房间(7)发卡成功\tok", "房间(7)发卡成功\tok"},
        {"a\r\n2026-12-12 09:00:02 fake", "a\r\n  2026-12-12 09:00:02 fake"},
        {"a\n\nb\rc\r\r\n", "a\r\n  \r\n  b\r\n  c\r\n  \r\n  "},
        {"\x1b[2J\x1b]0;t\x07", "\\x1B[2J\\x1B]0;t\\x07"},
        {std::string("a\0b\x7f", 4), "a\\x00b\\x7F"},
        {"\xc2\x85\xc2\x9b\xc2\xa0", "\\x85\\x9B\xc2\xa0"}, // C1 controls; U+00A0 stays
        {"x\xe2\x80\xa8y\xe2\x80\xa9", "x\\u2028y\\u2029"},
        // A right-to-left override would reverse the rest of the line as a viewer shows it.
        {"<x type=\"\u202EdraCeussI\">", "<x type=\"\\u202EdraCeussI\">"},
        {"\u2066\u200B\uFEFF\U000E0041\r\n\u2069", "\\u2066\\u200B\\uFEFF\\U000E0041\r\n  \\u2069"},
        {"\xff\xc3(\xe5\xbc", "\\xFF\\xC3(\\xE5\\xBC"}, // bytes that are no UTF-8
        {"\\x41 stays", "\\x41 stays"},
    };
    TTempDir dir;
    TLogFile log(dir.File("x.LOG"));
    std::string expected;
    for (const auto& c : cases) {
        EXPECT_EQ(LogText(c.Message), c.Written) << c.Message;
        log.WriteLog(c.Message);
        expected += c.Written + "\r\n";
    }
    std::string written;
    for (const std::string& line : SplitCrLf(ReadFile(dir.File("x.LOG")))) {
        if (std::regex_match(line.substr(0, 20), Stamp))
            written += line.substr(20) + "\r\n";
        else
            written += line + "\r\n";
    }
    EXPECT_EQ(written, expected);
    EXPECT_EQ(LogText("a\r\nb", "\n"), "a\n  b");
}

TEST(LogFile, ConcurrentWritersLoseNoEntryAndTearNoLine) {
    TTempDir dir;
    TLogFile log(dir.File("x.LOG"));
    constexpr int Threads = 8, Entries = 500;
    std::vector<std::thread> writers;
    for (int t = 0; t < Threads; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < Entries; ++i)
                log.WriteLog("线程" + std::to_string(t) + " 条目" + std::to_string(i));
        });
    for (auto& w : writers)
        w.join();

    const auto lines = SplitCrLf(ReadFile(dir.File("x.LOG")));
    ASSERT_EQ(lines.size(), size_t(Threads * Entries));
    std::vector<int> next(Threads, 0);
    const std::regex entry(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} 线程(\d+) 条目(\d+))");
    for (const auto& line : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, entry)) << line;
        const int t = std::stoi(m[1]);
        EXPECT_EQ(std::stoi(m[2]), next[t]++); // each writer's entries in its own order
    }
}

// A log that cannot be written says so on standard error once per kind of failure, says so
// again once it is written again (in the file too, with the count lost), and anew after that.
TEST(LogFile, FailuresReachStandardErrorOncePerKindAndRecoveryIsNoted) {
    TTempDir dir;
    const std::string path = dir.File("later/x.LOG");
    TLogFile log(path);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(log.WriteLog("lost 1"));
    EXPECT_FALSE(log.WriteLog("lost 2"));
    const TLogFile::TFailure failing = log.Failure();
    std::filesystem::create_directory(dir.File("later"));
    EXPECT_TRUE(log.WriteLog("back"));
    const TLogFile::TFailure recovered = log.Failure();
    std::filesystem::remove(path);
    std::filesystem::create_directory(path); // a folder where the file should be
    EXPECT_FALSE(log.WriteLog("lost 3"));
    EXPECT_FALSE(log.WriteLog("lost 4"));
    const std::string said = testing::internal::GetCapturedStderr();

    EXPECT_EQ(said, "halvane: 日志无法写入 " + path +
                        "：打开失败：No such file or directory\n"
                        "halvane: 日志恢复写入 " +
                        path +
                        "，其间2条日志未能写入\n"
                        "halvane: 日志无法写入 " +
                        path + "：打开失败：Is a directory\n");
    EXPECT_EQ(failing.Count, 1u);
    EXPECT_EQ(failing.Text, "打开失败：No such file or directory");
    EXPECT_EQ(recovered.Count, 1u);
    EXPECT_EQ(recovered.Text, "");
    EXPECT_EQ(log.Failure().Count, 2u);
    EXPECT_EQ(log.Failure().Text, "打开失败：Is a directory");
}

TEST(LogFile, TheFirstEntryAfterAGapSaysWhatWasLost) {
    TTempDir dir;
    TLogFile log(dir.File("later/x.LOG"));
    testing::internal::CaptureStderr();
    log.WriteLog("lost");
    std::filesystem::create_directory(dir.File("later"));
    log.WriteLog("back");
    log.WriteLog("on");
    testing::internal::GetCapturedStderr();
    const auto lines = SplitCrLf(ReadFile(dir.File("later/x.LOG")));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].substr(20), "此前1条日志未能写入（打开失败：No such file or directory）");
    EXPECT_EQ(lines[1].substr(20), "back");
    EXPECT_EQ(lines[2].substr(20), "on");
}

// What must not be lost reaches standard error when the log cannot take it, and there, too, a
// request's text cannot start a line of its own.
TEST(LogFile, AnEntryThatMustNotBeLostFallsBackToStandardErrorMarkedAsInTheLog) {
    TTempDir dir;
    TLogFile log(dir.File("later/x.LOG"));
    TLogFile* saved = LogFile;
    LogFile = &log;
    testing::internal::CaptureStderr();
    WriteLogOrStandardError("请补录：GuestName=a\r\nhalvane: fake\x1b[2J");
    const std::string said = testing::internal::GetCapturedStderr();
    LogFile = saved;
    EXPECT_TRUE(said.ends_with("\nhalvane: 请补录：GuestName=a\n  halvane: fake\\x1B[2J\n"))
        << said;
}

TEST(LogFile, AFailedWriteIsReportedAsSuch) {
    TLogFile log("/dev/full");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(log.WriteLog("lost"));
    EXPECT_FALSE(log.WriteLog("lost"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "halvane: 日志无法写入 /dev/full：写入失败：No space left on device\n");
}

TEST(LogFile, WriteLogWithoutAProgramLogDoesNothing) {
    TLogFile* saved = LogFile;
    LogFile = nullptr;
    EXPECT_NO_THROW(WriteLog("nowhere"));
    LogFile = saved;
}

TEST(LogFile, NothingIsHeldOpenAndADeletedLogIsCreatedAnew) {
    TTempDir dir;
    const std::string path = dir.File("x.LOG");
    TLogFile log(path);
    log.WriteLog("first");
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        EXPECT_NE(std::filesystem::read_symlink(fd.path(), error).string(), path);
    }
    std::filesystem::remove(path);
    log.WriteLog("second");
    const auto lines = SplitCrLf(ReadFile(path));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(20), "second");
}
