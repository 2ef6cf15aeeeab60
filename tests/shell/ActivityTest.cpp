// What the listener reports of each connection, through a sink that records the rows.

#include "shell/ActivityPrinterUnit.h"
#include "shell/ActivityQueueUnit.h"
#include "shell/RequestListenerUnit.h"
#include "support/LoopbackClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <sstream>
#include <thread>
#include <utility>

using namespace std::chrono_literals;

namespace {

class TRecordingSink final : public TActivitySink {
public:
    void Report(const TActivity& activity) override {
        std::lock_guard guard(Lock_);
        Rows_.push_back(activity);
        Changed_.notify_all();
    }
    // The rows once there are `count` of them; fails the test after five seconds.
    std::vector<TActivity> WaitFor(size_t count) {
        std::unique_lock guard(Lock_);
        EXPECT_TRUE(Changed_.wait_for(guard, 5s, [&] { return Rows_.size() >= count; }))
            << Rows_.size() << " rows";
        return Rows_;
    }
    size_t Count() {
        std::lock_guard guard(Lock_);
        return Rows_.size();
    }

private:
    std::mutex Lock_;
    std::condition_variable Changed_;
    std::vector<TActivity> Rows_;
};

// Acts by the request text: "ok ROOM", "fail ROOM", "silent", "throw", "unnoted".
class TScriptedHandler final : public TMessageHandler {
public:
    void HandleMessage(TConnection& connection, const std::string& text) override {
        const std::string verb = text.substr(0, text.find(' '));
        const std::string subject =
            text.find(' ') == std::string::npos ? std::string() : text.substr(text.find(' ') + 1);
        if (verb == "unnoted") {
            connection.Write(std::string("x\0", 2));
            return;
        }
        connection.NoteRequest("IssueCard", subject);
        if (verb == "throw")
            throw std::invalid_argument("IssueCard needs 11 fields");
        if (verb == "silent") {
            connection.NoteOutcome(TActivityOutcome::NoAnswer, "未知请求类型");
            return;
        }
        connection.NoteOutcome(verb == "ok" ? TActivityOutcome::Succeeded
                                            : TActivityOutcome::Failed);
        connection.Write(std::string("x\0", 2));
    }
};

struct TStarted {
    TRecordingSink Sink;
    TRequestListener Listener;
    explicit TStarted(TListenerLimits limits = {}, TListenerAccess access = {})
        : Listener([] { return std::make_unique<TScriptedHandler>(); }, limits, std::move(access)) {
        Listener.SetActivitySink(&Sink);
        Listener.Start(0);
    }
};

std::string Nul(const std::string& text) {
    return text + '\0';
}

} // namespace

TEST(Activity, EachConnectionIsReportedWithItsOutcome) {
    TStarted server;
    struct {
        const char* Name;
        std::string Sent;
        const char* Request;
        const char* Subject;
        TActivityOutcome Outcome;
        const char* Reason;
    } cases[] = {
        {"answered success", Nul("ok 1-2-3"), "IssueCard", "1-2-3", TActivityOutcome::Succeeded,
         ""},
        {"answered failure", Nul("fail 1-2-4"), "IssueCard", "1-2-4", TActivityOutcome::Failed, ""},
        {"closed without an answer", Nul("silent"), "IssueCard", "-", TActivityOutcome::NoAnswer,
         "未知请求类型"},
        {"handler failed", Nul("throw 9-9-9"), "IssueCard", "9-9-9", TActivityOutcome::NoAnswer,
         "IssueCard needs 11 fields"},
        {"answered, nothing noted", Nul("unnoted"), "-", "-", TActivityOutcome::Succeeded, ""},
        {"request cut off", "ok 1-2", "-", "-", TActivityOutcome::NoAnswer, "请求不完整"},
        {"request too long", std::string(TRequestListener::MaxRequestBytes + 1, 'a'), "-", "-",
         TActivityOutcome::NoAnswer, "请求过长"},
        {"control characters in the subject", Nul("ok 1\n2\t3"), "IssueCard", "1_2_3",
         TActivityOutcome::Succeeded, ""},
    };
    size_t count = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        {
            TLoopbackClient client(server.Listener.Port());
            client.Send(c.Sent);
            client.HalfClose();
            client.ReadAll(5s);
        }
        const TActivity row = server.Sink.WaitFor(++count).back();
        EXPECT_EQ(row.Client, "127.0.0.1");
        EXPECT_EQ(row.Request, c.Request);
        EXPECT_EQ(row.Subject, c.Subject);
        EXPECT_EQ(row.Outcome, c.Outcome);
        EXPECT_EQ(row.Reason, c.Reason);
        EXPECT_GE(row.DurationMs, 0);
        EXPECT_LT(std::abs(row.Time.Milliseconds() - TDateTime::Now().Milliseconds()), 10000);
    }
}

TEST(Activity, ARequestThatNeverArrivesWholeTimesOut) {
    TStarted server(TListenerLimits{.ReadTimeoutSeconds = 1});
    TLoopbackClient client(server.Listener.Port());
    client.Send("ok 1-2-3");
    const TActivity row = server.Sink.WaitFor(1).back();
    EXPECT_EQ(ResultText(row), "无应答:请求超时");
    EXPECT_GE(row.DurationMs, 900);
}

// Port checks and clients that send nothing would only bury the requests.
TEST(Activity, AConnectionWithoutOneByteIsNotReported) {
    TStarted server;
    { TLoopbackClient probe(server.Listener.Port()); }
    EXPECT_EQ(TLoopbackClient::Exchange(server.Listener.Port(), Nul("ok 5-5-5")),
              std::string("x\0", 2));
    const auto rows = server.Sink.WaitFor(1);
    EXPECT_TRUE(server.Listener.Stop());
    EXPECT_EQ(server.Sink.Count(), 1u);
    EXPECT_EQ(rows[0].Subject, "5-5-5");
}

// A refused client is reported as the log tells it, and as seldom: once a minute per address.
TEST(Activity, ARefusedClientIsReportedOnceAMinute) {
    TStarted server({}, TListenerAccess{.AllowedClients = TAddressFilter::Parse("10.0.0.0/8")});
    for (int i = 0; i < 3; ++i) {
        TLoopbackClient client(server.Listener.Port());
        client.Send(Nul("ok 1-2-3"));
        client.ReadAll(5s);
    }
    const auto rows = server.Sink.WaitFor(1);
    EXPECT_TRUE(server.Listener.Stop());
    ASSERT_EQ(server.Sink.Count(), 1u);
    EXPECT_EQ(rows[0].Client, "127.0.0.1");
    EXPECT_EQ(rows[0].Request, "-");
    EXPECT_EQ(ResultText(rows[0]), "拒绝:not in AllowedClients");
    EXPECT_EQ(rows[0].DurationMs, 0);
}

namespace {

// A row from a desk's client at a fixed moment; the tests fill in the rest.
TActivity DeskRow() {
    TActivity activity;
    activity.Time = TDateTime::Encode({2026, 12, 12, 14, 0, 1});
    activity.Client = "192.168.1.20";
    return activity;
}

} // namespace

TEST(Activity, LineHasOneBlankBetweenFieldsAndNoneInside) {
    TActivity activity = DeskRow();
    activity.Request = "IssueCard";
    activity.Subject = "1-2-3";
    activity.Outcome = TActivityOutcome::Succeeded;
    activity.DurationMs = 12;
    EXPECT_EQ(ActivityLine(activity), "2026-12-12 14:00:01 192.168.1.20 IssueCard 1-2-3 成功 12");

    activity.Request = "Issue Card";
    activity.Subject = "";
    activity.Outcome = TActivityOutcome::Refused;
    activity.Reason = "not in AllowedClients";
    EXPECT_EQ(ActivityLine(activity),
              "2026-12-12 14:00:01 192.168.1.20 Issue_Card - 拒绝:not_in_AllowedClients 12");

    // Every Unicode space splits a line as the blank does: no-break, ideographic, thin, narrow.
    activity.Request = "Issue\u00A0Card";
    activity.Subject = "1\u3000fake\u2009col\u202F";
    EXPECT_EQ(
        ActivityLine(activity),
        "2026-12-12 14:00:01 192.168.1.20 Issue_Card 1_fake_col_ 拒绝:not_in_AllowedClients 12");

    std::ostringstream out;
    {
        TActivityPrinter printer(out);
        printer.WriteLine("start");
        printer.Report(activity);
        printer.Report(activity);
        printer.WriteLine("stop");
        EXPECT_TRUE(printer.Flush(5s));
    }
    EXPECT_EQ(out.str(),
              "start\n" + ActivityLine(activity) + "\n" + ActivityLine(activity) + "\nstop\n");
}

namespace {

// A stream nobody reads: every write waits until the test lets it through.
class TStuckBuffer final : public std::stringbuf {
public:
    void Release() {
        std::lock_guard guard(Lock_);
        Released_ = true;
        Changed_.notify_all();
    }

protected:
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        std::unique_lock guard(Lock_);
        Changed_.wait(guard, [this] { return Released_; });
        return std::stringbuf::xsputn(text, count);
    }

private:
    std::mutex Lock_;
    std::condition_variable Changed_;
    bool Released_ = false;
};

} // namespace

// Under a service manager whose journal has stopped reading, requests go on being served.
TEST(Activity, PrinterNeverWaitsForItsStream) {
    TStuckBuffer buffer;
    std::ostream out(&buffer);
    TActivity activity;
    activity.Outcome = TActivityOutcome::Succeeded;
    {
        TActivityPrinter printer(out, 10);
        for (int i = 0; i < 100; ++i)
            printer.Report(activity); // returns although nothing can be written
        EXPECT_FALSE(printer.Flush(100ms));
        // The writer may have taken a batch of up to ten before the stream blocked it; ten
        // more wait, and the rest are dropped.
        EXPECT_GE(printer.Dropped(), 80u);
        EXPECT_LE(printer.Dropped(), 90u);
        buffer.Release();
        EXPECT_TRUE(printer.Flush(5s));
        const std::string written = buffer.str();
        EXPECT_EQ(std::count(written.begin(), written.end(), '\n') + printer.Dropped(), 100);
    }
}

TEST(Activity, FieldsAreCutOnACharacterAndKeepToOneLine) {
    EXPECT_EQ(ActivityField("房间房间", 7), "房间");
    EXPECT_EQ(ActivityField("a\r\nb\x7f", 64), "a__b_");
    EXPECT_EQ(ActivityField("x\u2028y\u0085z", 64), "x_y_z");
    // Format characters hide themselves or reorder the row: a right-to-left override, an
    // isolate, zero-width characters, a byte-order mark, a tag character.
    EXPECT_EQ(ActivityField("Issue\u202ECard\u2066\u200B\u200D\uFEFF\U000E0041", 64),
              "Issue_Card_____");
    // A byte that starts no character does not take the line feed after it along.
    EXPECT_EQ(ActivityField("\xE5\nx", 64), "\xE5_x");
    EXPECT_EQ(ActivityField(std::string(100, 'a')).size(), 64u);
    EXPECT_EQ(ActivityField(""), "");
}

TEST(Activity, QueueDropsWhenFullAndCountsTheDay) {
    TActivityQueue queue(2);
    TActivity ok;
    ok.Time = TDateTime::Encode({2026, 12, 12, 23, 59, 59});
    ok.Outcome = TActivityOutcome::Succeeded;
    TActivity failed = ok;
    failed.Outcome = TActivityOutcome::Failed;

    EXPECT_TRUE(queue.Push(ok));      // the reader must be woken
    EXPECT_FALSE(queue.Push(failed)); // it is already
    EXPECT_FALSE(queue.Push(failed)); // full: dropped, yet counted
    EXPECT_EQ(queue.Dropped(), 1u);
    EXPECT_EQ(queue.Counts("2026-12-12").Requests, 3u);
    EXPECT_EQ(queue.Counts("2026-12-12").Failures, 2u);
    EXPECT_EQ(queue.TakeAll().size(), 2u);
    EXPECT_TRUE(queue.TakeAll().empty());

    // A new day starts the counts again; a late row of the day before is shown, not counted.
    TActivity next = ok;
    next.Time = TDateTime::Encode({2026, 12, 13, 0, 0, 1});
    EXPECT_TRUE(queue.Push(next));
    EXPECT_FALSE(queue.Push(failed));
    EXPECT_EQ(queue.Counts("2026-12-13").Requests, 1u);
    EXPECT_EQ(queue.Counts("2026-12-13").Failures, 0u);
    EXPECT_EQ(queue.Counts("2026-12-12").Requests, 0u);
    EXPECT_EQ(queue.TakeAll().size(), 2u);
}

// Every window's request list shows these cells; unlike the printed line, a cell keeps its
// blanks and an empty subject stays empty.
TEST(Activity, CellsAreTheRowsFieldsAsEveryListShowsThem) {
    TActivity activity = DeskRow();
    activity.Request = "Issue Card";
    activity.Subject = "";
    activity.Outcome = TActivityOutcome::Failed;
    activity.Reason = "房间不存在";
    activity.DurationMs = 7;
    const std::pair<TActivityColumn, std::string> cells[] = {
        {TActivityColumn::Time, "2026-12-12 14:00:01"}, {TActivityColumn::Client, "192.168.1.20"},
        {TActivityColumn::Request, "Issue Card"},       {TActivityColumn::Subject, ""},
        {TActivityColumn::Result, "失败:房间不存在"},   {TActivityColumn::Duration, "7"},
    };
    ASSERT_EQ(std::size(cells), size_t{ActivityColumnCount});
    for (const auto& [column, text] : cells)
        EXPECT_EQ(ActivityCell(activity, column), text) << ActivityColumnTitle(column);
}
