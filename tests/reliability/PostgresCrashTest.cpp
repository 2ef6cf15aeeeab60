// A PostgreSQL server that crashes (an immediate stop) right after the station answered: every
// answered record is there after the restart, although the server's own default leaves commits
// to a log writer that waits 10 s; and the first issue after the restart is stored with no
// false request to the desk to enter it again.
#include "HalvaneProcess.h"
#include "OwnPgCluster.h"
#include "support/PgQuery.h"

#include <mutex>
#include <set>
#include <thread>

namespace reliability {
namespace {

constexpr const char* IssueOk = "<DoorResponse><RequestID></RequestID><ResultCode>200";

TEST(PostgresCrash, EveryAnsweredRecordSurvivesAnImmediateStop) {
    TOwnPgCluster cluster("synchronous_commit = off\nwal_writer_delay = '10s'");
    ASSERT_TRUE(cluster.Ok()) << "no PostgreSQL cluster could be set up";
    TTempDir home;
    THalvaneProcess halvane(home);
    halvane.Configure("", "DatabaseUrl=" + cluster.Url() +
                              "\nUseNativeDoorlockDb=1\nSaveDoorlockRecord=1");
    ASSERT_TRUE(halvane.Start()) << halvane.Output();
    std::set<std::string> answered;

    // One at a time: the flushed end of the server's log has passed everything the issue wrote
    // before its answer came.
    for (int i = 0; i < 3; ++i) {
        const std::string id = std::string("P").append(std::to_string(i));
        const std::string before =
            PgQuery(cluster.AdminUrl(), "select pg_current_wal_insert_lsn()").at(0);
        const std::string answer =
            halvane.Exchange(IssueXml(id, "1", std::to_string(i + 1), false));
        ASSERT_TRUE(answer.starts_with(IssueOk)) << answer << halvane.LogText();
        answered.insert(id);
        EXPECT_EQ(PgQuery(cluster.AdminUrl(),
                          "select pg_current_wal_flush_lsn() > '" + before + "'::pg_lsn"),
                  std::vector<std::string>{"1"})
            << id << " was answered before its commit was flushed";
    }
    // A burst of 8 clients.
    std::mutex lock;
    std::vector<std::thread> threads;
    for (int c = 0; c < 8; ++c)
        threads.emplace_back([&, c] {
            for (int i = 0; i < 10; ++i) {
                const std::string id = std::string("B")
                                           .append(std::to_string(c))
                                           .append("-")
                                           .append(std::to_string(i));
                const std::string answer =
                    halvane.Exchange(IssueXml(id, std::to_string(c + 2), "1", i % 3 != 0));
                if (answer.starts_with(IssueOk)) {
                    std::lock_guard guard(lock);
                    answered.insert(id);
                }
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(answered.size(), 83u);

    ASSERT_TRUE(cluster.Crash());
    ASSERT_TRUE(cluster.Start());
    std::set<std::string> recorded;
    for (const std::string& id : PgQuery(cluster.Url(), "select registerid from t_issuecardrecord"))
        recorded.insert(id);
    long lost = 0;
    for (const std::string& id : answered)
        if (!recorded.contains(id)) {
            ++lost;
            ADD_FAILURE() << id << " was answered 200 and is gone after the crash";
        }

    // The station's connection died with the server: the first issue after the restart connects
    // again, is stored, and nothing asks the desk to enter a record.
    const std::string first = halvane.Exchange(IssueXml("first", "20", "1", false));
    EXPECT_TRUE(first.starts_with(IssueOk)) << first;
    EXPECT_EQ(
        PgQuery(cluster.Url(), "select count(*) from t_issuecardrecord where registerid = 'first'"),
        std::vector<std::string>{"1"});
    EXPECT_EQ(halvane.Stop(), 0);
    EXPECT_FALSE(halvane.Log().Contains("请补录")) << halvane.LogText();
    std::printf("[ figures  ] %zu issues answered before an immediate stop, %ld of them lost\n",
                answered.size(), lost);
}

} // namespace
} // namespace reliability
