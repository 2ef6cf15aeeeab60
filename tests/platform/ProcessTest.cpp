#include "platform/LocalTimeUnit.h"
#include "platform/ProcessUnit.h"
#include "platform/StopSourceUnit.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <poll.h>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Made while the process still has one thread, as main does: every thread started later,
// gtest's and the tests', keeps the stop signals blocked.
TStopSource Stop;

} // namespace

TEST(TStopSource, SignalsAndRequestsStopTheWaitOnce) {
    EXPECT_FALSE(Stop.Wait(20ms));
    EXPECT_FALSE(Stop.TakeRequest());

    std::thread sender([] {
        std::this_thread::sleep_for(20ms);
        ::kill(::getpid(), SIGINT);
    });
    EXPECT_TRUE(Stop.Wait());
    sender.join();
    EXPECT_FALSE(Stop.Wait(10ms)) << "a request is taken by the wait that saw it";

    // What an event loop watches becomes ready, and TakeRequest clears it.
    Stop.Request();
    pollfd p{static_cast<int>(Stop.Waitable()), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 5000), 1);
    EXPECT_TRUE(Stop.TakeRequest());
    EXPECT_EQ(::poll(&p, 1, 0), 0);
}

TEST(LocalCalendarTime, FollowsTheTimeZone) {
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    ASSERT_TRUE(SetProcessVariable("TZ", "CST-8"));
    ::tzset();
    const std::tm epoch = LocalCalendarTime(0);
    EXPECT_EQ(epoch.tm_year, 70);
    EXPECT_EQ(epoch.tm_mday, 1);
    EXPECT_EQ(epoch.tm_hour, 8);
    const std::tm late = LocalCalendarTime(16 * 3600 + 59 * 60 + 59);
    EXPECT_EQ(late.tm_mday, 2);
    EXPECT_EQ(late.tm_hour, 0);
    EXPECT_EQ(late.tm_min, 59);
    if (old)
        SetProcessVariable("TZ", saved);
    else
        ::unsetenv("TZ");
    ::tzset();
}
