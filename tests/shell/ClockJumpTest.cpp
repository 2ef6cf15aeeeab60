#include "shell/ClockJumpUnit.h"
#include "shell/DateTimeUnit.h"
#include "shell/LogFileUnit.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Clocks a test moves by hand: each step moves the monotonic clock and the wall clock by the
// amounts given, as an operator setting the PC's time would move the wall clock alone.
class TFakeClocks {
public:
    TFakeClocks()
        : Now_(std::make_shared<TClockReading>(TClockReading{
              std::chrono::system_clock::from_time_t(1797148800), // 2026-12-13 08:00:00 UTC
              std::chrono::steady_clock::time_point(1000h)})) {}
    void Step(std::chrono::milliseconds monotonic, std::chrono::milliseconds wall) {
        Now_->Monotonic += monotonic;
        Now_->Wall += wall;
    }
    TClockSource Source() const {
        return [now = Now_] { return *now; };
    }

private:
    std::shared_ptr<TClockReading> Now_;
};

} // namespace

TEST(ClockJump, AWallClockSetBackByMoreThanAMinuteIsToldOnce) {
    const struct {
        const char* Name;
        std::chrono::milliseconds Monotonic, Wall;
        std::chrono::milliseconds Back; // 0: no jump told
    } steps[] = {
        {"both run on", 10s, 10s, 0ms},
        {"a time service's small step back", 10s, 9s, 0ms},
        {"set back exactly a minute", 1s, -59s, 0ms},
        {"set back two minutes", 1s, -119s, 120000ms},
        {"the reading after the jump", 5s, 5s, 0ms},
        {"set forward an hour", 1s, 3601s, 0ms},
        {"back by a minute and a second, an hour later", 3600s, 3600s - 61s, 61000ms},
        {"idle for a day, both clocks alike", 24h, 24h, 0ms},
    };
    TFakeClocks clocks;
    TClockJumpDetector detector(clocks.Source());
    std::optional<TClockJump> jump;
    detector.Read(jump);
    EXPECT_FALSE(jump);
    for (const auto& step : steps) {
        SCOPED_TRACE(step.Name);
        clocks.Step(step.Monotonic, step.Wall);
        const TClockReading reading = detector.Read(jump);
        EXPECT_EQ(jump.has_value(), step.Back > 0ms);
        if (jump) {
            EXPECT_EQ(jump->Back(), step.Back);
            EXPECT_EQ(jump->Shown, reading.Wall);
        }
    }
}

// The log is where the stamps go backwards: the first entry after the clock was set back is
// preceded by one warning that says by how much, and the stamps follow the clock as set.
TEST(ClockJump, TheLogWarnsOnceWhereItsStampsGoBack) {
    TFakeClocks clocks;
    TTempDir dir;
    TLogFile log(dir.File("x.LOG"), clocks.Source());
    const auto stampAt = [&](std::chrono::seconds offset) {
        return TDateTime::FromTimePoint(std::chrono::system_clock::from_time_t(1797148800) + offset)
            .Format();
    };
    log.WriteLog("first");
    clocks.Step(30s, 30s);
    log.WriteLog("second");
    clocks.Step(5s, -600s); // an operator sets the clock back ten minutes and five seconds
    log.WriteLog("third");
    clocks.Step(5s, 5s);
    log.WriteLog("fourth");
    const std::string expected = stampAt(0s) + " first\r\n" + stampAt(30s) + " second\r\n" +
                                 stampAt(-570s) + " 警告：系统时间被调回了 605 秒（" +
                                 stampAt(35s) + " → " + stampAt(-570s) +
                                 "）：此后日志的时间早于此前的，新入住的卡从调回后的时间开始\r\n" +
                                 stampAt(-570s) + " third\r\n" + stampAt(-565s) + " fourth\r\n";
    EXPECT_EQ(ReadFile(dir.File("x.LOG")), expected);
}
