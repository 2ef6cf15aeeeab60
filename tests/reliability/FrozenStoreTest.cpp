// A record store that stops answering under issues (Client.db held locked by another program, a
// PostgreSQL server frozen with SIGSTOP): reads and erases go on at the encoder's pace, the
// issue that timed out makes the next ones fail at once with no card instead of each waiting its
// 5 seconds, the log says so once each way, and issues are served again once the store answers.
#include "HalvaneProcess.h"
#include "OwnPgCluster.h"

#include <atomic>
#include <csignal>
#include <functional>
#include <mutex>
#include <thread>

namespace reliability {
namespace {

constexpr const char* IssueOk = "<DoorResponse><RequestID></RequestID><ResultCode>200";

double MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

long Occurrences(const std::string& text, const std::string& part) {
    long n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Four clients issue and one reads and erases while the store is frozen for `frozen`; then the
// store is thawed and an issue is sent until it is served.
void IssueAndReadWhileFrozen(THalvaneProcess& halvane, const std::string& what,
                             std::chrono::seconds frozen, const std::function<void()>& freeze,
                             const std::function<void()>& thaw) {
    ASSERT_TRUE(halvane.Exchange(IssueXml("before", "1", "1", false)).starts_with(IssueOk))
        << halvane.LogText();
    freeze();
    std::atomic<bool> stop{false};
    std::mutex lock;
    long issued = 0, refused = 0;
    double slowestRead = 0, slowestIssue = 0;
    std::vector<std::thread> threads;
    for (int c = 0; c < 4; ++c)
        threads.emplace_back([&, c] {
            for (int i = 0; !stop; ++i) {
                const auto start = std::chrono::steady_clock::now();
                const std::string answer =
                    halvane.Exchange(IssueXml(std::string("F")
                                                  .append(std::to_string(c))
                                                  .append("-")
                                                  .append(std::to_string(i)),
                                              std::to_string(c + 2), "1", i % 2 == 1));
                const double ms = MsSince(start);
                std::lock_guard guard(lock);
                (answer.starts_with(IssueOk) ? issued : refused) += 1;
                slowestIssue = std::max(slowestIssue, ms);
                std::this_thread::sleep_for(10ms);
            }
        });
    threads.emplace_back([&] {
        for (int i = 0; !stop; ++i) {
            const auto start = std::chrono::steady_clock::now();
            halvane.Exchange(i % 2 ? "<x type=\"EraseCard\"/>" : "<x type=\"ReadCard\"/>");
            const double ms = MsSince(start);
            std::lock_guard guard(lock);
            slowestRead = std::max(slowestRead, ms);
            std::this_thread::sleep_for(10ms);
        }
    });
    std::this_thread::sleep_for(frozen);
    thaw();
    stop = true;
    for (auto& thread : threads)
        thread.join();

    // The store answers again: an issue that was asking it when it thawed, or the next one, is
    // served.
    std::string after;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!after.starts_with(IssueOk) && std::chrono::steady_clock::now() < deadline)
        after = halvane.Exchange(IssueXml("after", "9", "1", false));
    EXPECT_TRUE(after.starts_with(IssueOk)) << after;

    // Each client would manage about one issue per 5 s if every issue waited for the store.
    EXPECT_GT(refused, 40) << "issues kept waiting for a store that had timed out";
    EXPECT_LT(slowestRead, 1000.0) << "a read or an erase waited for the store";
    // No card without its answer and its record.
    const std::string journal = ReadFile(halvane.EncoderDir() + "/tarnel-calls.log");
    EXPECT_EQ(Occurrences(journal, "MakeGuestCard 1"), issued + 2);
    const TLog log = halvane.Log();
    EXPECT_EQ(log.CountStarting("记录库未按时应答"), 1) << halvane.LogText();
    EXPECT_EQ(log.CountStarting("记录库已恢复应答"), 1) << halvane.LogText();
    std::printf("[ figures  ] %s frozen %lld s: slowest read or erase %.1f ms; issues %ld refused, "
                "%ld served, slowest %.0f ms\n",
                what.c_str(), static_cast<long long>(frozen.count()), slowestRead, refused, issued,
                slowestIssue);
}

TEST(FrozenStore, ClientDbHeldLockedByAnotherProgram) {
    TTempDir home;
    THalvaneProcess halvane(home);
    halvane.Configure("", "UseNativeDoorlockDb=1\nSaveDoorlockRecord=1");
    ASSERT_TRUE(halvane.Start()) << halvane.Output();
    sqlite3* other = nullptr;
    IssueAndReadWhileFrozen(
        halvane, "Client.db", 12s,
        [&] {
            ASSERT_EQ(sqlite3_open(halvane.Db().c_str(), &other), SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(other, "begin exclusive", nullptr, nullptr, nullptr), SQLITE_OK);
        },
        [&] {
            sqlite3_exec(other, "rollback", nullptr, nullptr, nullptr);
            sqlite3_close(other);
        });
    EXPECT_EQ(halvane.Stop(), 0);
    EXPECT_EQ(Query(halvane.Db(), "select count(*) from T_IssueCardRecord where"
                                  " RegisterId in ('before', 'after')"),
              std::vector<std::string>{"2"});
}

TEST(FrozenStore, PostgresServerStopped) {
    TOwnPgCluster cluster;
    ASSERT_TRUE(cluster.Ok()) << "no PostgreSQL cluster could be set up";
    TTempDir home;
    THalvaneProcess halvane(home);
    halvane.Configure("", "DatabaseUrl=" + cluster.Url() +
                              "\nUseNativeDoorlockDb=1\nSaveDoorlockRecord=1");
    ASSERT_TRUE(halvane.Start()) << halvane.Output();
    IssueAndReadWhileFrozen(
        halvane, "PostgreSQL", 15s, [&] { ASSERT_TRUE(cluster.Signal(SIGSTOP)); },
        [&] { cluster.Signal(SIGCONT); });
    EXPECT_EQ(halvane.Stop(), 0);
}

} // namespace
} // namespace reliability
