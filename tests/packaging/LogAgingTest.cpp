// The daily ageing of the logs (packaging/logs/halvane-age-logs) on a folder of dated logs, and
// while the program's log writer keeps writing.

#include "shell/LogFileUnit.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

void Age(const fs::path& file, std::chrono::hours age) {
    const auto when = std::chrono::system_clock::now() - age;
    fs::last_write_time(file, std::chrono::file_clock::from_sys(when));
}

int RunAgeing(const TTempDir& dir, std::map<std::string, std::string> env = {}) {
    TChildProcess process(HALVANE_AGE_LOGS, {dir.Path().string()}, env);
    const int status = process.Wait(std::chrono::seconds(30));
    EXPECT_EQ(process.Output(), "") << process.Output();
    return status;
}

// The names in the folder with the time stamp of a cut replaced by "<cut>".
std::set<std::string> Names(const TTempDir& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.Path())) {
        std::string name = entry.path().filename().string();
        if (const auto dash = name.find(".LOG-"); dash != std::string::npos)
            name.replace(dash + 5, 14, "<cut>");
        names.insert(name);
    }
    return names;
}

class LogAgeing : public testing::Test {
protected:
    void SetUp() override {
        struct {
            const char* Name;
            int Days;
        } files[] = {
            {"20261212.LOG", 0},                     // the log being written
            {"20261201.LOG", 3},                     // a log of an earlier run
            {"20260101.LOG", 100},                   // an old one never cut
            {"20261130.LOG-20261201000000", 2},      // cut at the last run
            {"20261001.LOG-20261002000000.gz", 70},  // compressed, kept
            {"20260801.LOG-20260802000000.gz", 120}, // compressed, past the age
            {"Client.db", 200},                      // not a log: never touched
            {"Option.ini", 200},
        };
        for (const auto& file : files) {
            WriteFile(Dir.File(file.Name), "2026-01-01 00:00:00 entry\r\n");
            Age(Dir.File(file.Name), std::chrono::hours(24 * file.Days + 1));
        }
    }
    TTempDir Dir;
};

TEST_F(LogAgeing, CutsCompressesAfterADayAndRemovesAfterNinetyDays) {
    EXPECT_EQ(RunAgeing(Dir), 0);
    EXPECT_EQ(Names(Dir), (std::set<std::string>{
                              "20261212.LOG-<cut>",    // cut, not yet compressed
                              "20261201.LOG-<cut>.gz", // cut and unchanged for a day
                              "20261130.LOG-<cut>.gz",
                              "20261001.LOG-<cut>.gz",
                              "Client.db",
                              "Option.ini",
                          }));
    // What this run compressed has lost nothing.
    for (const auto& entry : fs::directory_iterator(Dir.Path()))
        if (entry.path().extension() == ".gz" &&
            !entry.path().filename().string().starts_with("20261001")) { // made by the fixture
            TChildProcess zcat("/bin/gzip", {"-dc", entry.path().string()});
            EXPECT_EQ(zcat.Wait(), 0);
            EXPECT_EQ(zcat.Output(), "2026-01-01 00:00:00 entry\r\n");
        }
}

TEST_F(LogAgeing, BothAgesComeFromTheSettings) {
    EXPECT_EQ(RunAgeing(Dir, {{"COMPRESS_AFTER_DAYS", "5"}, {"REMOVE_AFTER_DAYS", "30"}}), 0);
    EXPECT_EQ(Names(Dir), (std::set<std::string>{
                              "20261212.LOG-<cut>",
                              "20261201.LOG-<cut>",
                              "20261130.LOG-<cut>",
                              "Client.db",
                              "Option.ini",
                          }));
}

TEST_F(LogAgeing, AgesThatAreNoWholeNumberOfDaysChangeNothing) {
    const auto before = Names(Dir);
    for (const char* value : {"x", "-1", "0", "1.5", "9 days"}) {
        SCOPED_TRACE(value);
        TChildProcess process(HALVANE_AGE_LOGS, {Dir.Path().string()},
                              {{"REMOVE_AFTER_DAYS", value}});
        EXPECT_EQ(process.Wait(std::chrono::seconds(30)), 2);
        EXPECT_NE(process.Output().find("halvane-age-logs:"), std::string::npos);
        EXPECT_EQ(Names(Dir), before);
    }
}

TEST(LogAgeingWhileWriting, NoEntryOfTheLogBeingWrittenIsLost) {
    TTempDir dir;
    TLogFile log(dir.File("20261212.LOG"));
    std::atomic<bool> stop{false};
    int written = 0;
    std::thread writer([&] {
        while (!stop)
            log.WriteLog("entry " + std::to_string(written++));
    });
    for (int cut = 0; cut < 3; ++cut) {
        // Cuts are named to the second: one a second.
        std::this_thread::sleep_for(1001ms);
        EXPECT_EQ(RunAgeing(dir), 0);
    }
    stop = true;
    writer.join();
    std::string all;
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir.Path())) {
        all += ReadFile(entry.path().string());
        ++files;
    }
    EXPECT_GE(files, 3u);
    int lines = 0;
    for (size_t at = all.find("\r\n"); at != std::string::npos; at = all.find("\r\n", at + 2))
        ++lines;
    EXPECT_EQ(lines, written);
}

} // namespace
