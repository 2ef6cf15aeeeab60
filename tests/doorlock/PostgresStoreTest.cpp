// What only the PostgreSQL store has: reading DatabaseUrl, the tables' native types, stations
// starting at once, a connection lost or a server gone silent, and a password kept out of the
// log.
#include "doorlock/DatabaseUrlUnit.h"
#include "doorlock/DoorlockPostgresStoreUnit.h"
#include "doorlock/DoorlockStoreFactoryUnit.h"
#include "shell/LogFileUnit.h"
#include "support/PgQuery.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(DatabaseUrlTest, WhatLibpqReadsIsKeptAndShownWithoutItsPassword) {
    struct TCase {
        const char* Value;
        const char* Display; // nullptr: not valid
    } cases[] = {
        {"host=/run/pg dbname=halvane user=desk password=Pa55word",
         "host=/run/pg dbname=halvane user=desk"},
        {"postgresql://desk:Pa55word@db.hotel.lan:5433/halvane?connect_timeout=9",
         "host=db.hotel.lan port=5433 dbname=halvane user=desk connect_timeout=9"},
        {"  dbname='front desk'  ", "dbname='front desk'"},
        {"halvane", nullptr},                        // a name alone is no connection string
        {"host=/run/pg password Pa55word", nullptr}, // libpq would quote the password back
        {"postgresql://desk@host/db?pasword=Pa55word", nullptr},
        // What libpq takes apart but refuses when it connects: refused at once.
        {"postgresql://desk:Pa55word@db:54x2/halvane", nullptr},
        {"host=db port=0 password=Pa55word", nullptr},
        {"host=db port=65536", nullptr},
        {"host=a,b port=5432,5433,5434", nullptr},
        {"host=db sslmode=Require", nullptr},
        {"host=db gssencmode=yes", nullptr},
        {"host=db target_session_attrs=master", nullptr},
        {"host=a,b port=5432,", "host=a,b port=5432,"}, // an empty place: the default port
        {"host=db port=' 05433 '", "host=db port=' 05433 '"},
        // This system's libpq has TLS.
        {"host=db sslmode=verify-full", "host=db sslmode=verify-full"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Value);
        EXPECT_TRUE(IsDatabaseUrlSet(c.Value));
        if (c.Display) {
            const TDatabaseUrl url = ParseDatabaseUrl(c.Value);
            EXPECT_EQ(url.Display, c.Display);
            continue;
        }
        try {
            ParseDatabaseUrl(c.Value);
            ADD_FAILURE() << "accepted";
        } catch (const TDatabaseUrlError& e) {
            const std::string text = e.what();
            EXPECT_TRUE(text.starts_with("Option.ini [DoorlockOption] DatabaseUrl is not valid: "))
                << text;
            EXPECT_EQ(text.find("Pa55word"), std::string::npos) << text;
        }
    }
    EXPECT_FALSE(IsDatabaseUrlSet(""));
    EXPECT_FALSE(IsDatabaseUrlSet(" \t "));
}

class PostgresStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto url = TestDatabaseUrl();
        if (!url)
            GTEST_SKIP() << "the test cluster (fixture postgres) is not running";
        Url = *url;
        ResetTestDatabase(Url);
        Log = std::make_unique<TLogFile>(Dir.File("test.LOG"));
        LogFile = Log.get();
    }
    void TearDown() override {
        LogFile = nullptr;
        // A case that stopped the server leaves it running for the next one.
        PgCluster("start");
    }

    std::vector<std::string> Rows(const std::string& sql) const { return PgQuery(Url, sql); }
    std::string LogText() const { return ReadFile(Dir.File("test.LOG")); }
    long LogCount(const std::string& message) const {
        const std::string text = LogText();
        long count = 0;
        for (size_t at = text.find(message); at != std::string::npos;
             at = text.find(message, at + 1))
            ++count;
        return count;
    }
    // The server process behind each connection the program has open.
    std::vector<std::string> StationBackends() const {
        return Rows("select pid from pg_stat_activity where application_name = 'halvane'");
    }

    TTempDir Dir;
    std::string Url;
    std::unique_ptr<TLogFile> Log;
};

TEST_F(PostgresStoreTest, TablesAreCreatedWithTheirColumnsInNativeTypes) {
    auto store = OpenRecordStore(Url, Dir.Path().string());
    EXPECT_EQ(Rows("select table_name, column_name, data_type from information_schema.columns"
                   " where table_schema = 'public' order by table_name, ordinal_position"),
              (std::vector<std::string>{
                  "t_issuecardrecord|registerid|text",
                  "t_issuecardrecord|cardno|text",
                  "t_issuecardrecord|roomno|text",
                  "t_issuecardrecord|cardtype|integer",
                  "t_issuecardrecord|lastcheckintime|timestamp without time zone",
                  "t_issuecardrecord|checkintime|timestamp without time zone",
                  "t_issuecardrecord|checkouttime|timestamp without time zone",
                  "t_issuecardrecord|iscopy|boolean",
                  "t_issuecardrecord|guestname|text",
                  "t_issuecardrecord|opratingtime|timestamp without time zone",
                  "t_room|roomno|text",
                  "t_room|lastcheckintime|timestamp without time zone",
              }));
    EXPECT_EQ(LogText().find("记录库：PostgreSQL host="), 20u);
}

// Every station of a hotel may start at the same moment against an empty database.
TEST_F(PostgresStoreTest, StationsStartingAtOnceCreateTheTablesOnce) {
    constexpr int Stations = 6;
    std::vector<std::unique_ptr<TDoorlockRecordManager>> stores(Stations);
    std::vector<std::thread> threads;
    for (int i = 0; i < Stations; ++i)
        threads.emplace_back(
            [&, i] { stores[static_cast<size_t>(i)] = OpenRecordStore(Url, Dir.Path().string()); });
    for (auto& thread : threads)
        thread.join();
    for (auto& store : stores)
        EXPECT_TRUE(static_cast<TDoorlockPostgresStore&>(*store).IsOpen());
    EXPECT_EQ(LogCount("记录库：PostgreSQL"), Stations);
    // Nothing but the stores' names: no station failed.
    const std::string log = LogText();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), Stations) << log;
    EXPECT_EQ(Rows("select count(*) from pg_tables where schemaname = 'public'"),
              std::vector<std::string>{"2"});
}

// The server ended the connection between two issues (a restart, an administrator): the next
// issue connects again and is served; a connection lost inside an issue fails that issue only.
TEST_F(PostgresStoreTest, ALostConnectionIsMadeAgainAtTheNextIssue) {
    auto store = OpenRecordStore(Url, Dir.Path().string());
    Rows("select pg_terminate_backend(pid) from pg_stat_activity"
         " where application_name = 'halvane'");
    {
        auto t = store->Begin(5s);
        t->AddRoom("000101", TDateTime::Parse("2008-05-06 14:35:00").value());
        t->Commit();
    }
    EXPECT_EQ(LogCount("数据库已重新连接："), 1);

    auto t = store->Begin(5s);
    Rows("select pg_terminate_backend(pid) from pg_stat_activity"
         " where application_name = 'halvane'");
    EXPECT_THROW(t->GetLastCheckInTime("000101"), TRecordStoreError);
    t.reset();
    EXPECT_EQ(store->Begin(5s)->GetLastCheckInTime("000101"),
              TDateTime::Parse("2008-05-06 14:35:00"));
    EXPECT_EQ(LogCount("数据库已重新连接："), 2);
}

// A server that stops answering (frozen, or the link dropped without a word) holds an issue no
// longer than the statement time-out and a grace, and the connection is made again afterwards.
TEST_F(PostgresStoreTest, AServerThatGoesSilentIsGivenUpOnAfterSevenSeconds) {
    auto store = OpenRecordStore(Url, Dir.Path().string());
    const std::vector<std::string> backends = StationBackends();
    ASSERT_EQ(backends.size(), 1u);
    const pid_t backend = std::stoi(backends[0]);
    ASSERT_EQ(::kill(backend, SIGSTOP), 0);
    const auto started = std::chrono::steady_clock::now();
    try {
        store->Begin(5s);
        ADD_FAILURE() << "a silent server began a transaction";
    } catch (const TRecordStoreError& e) {
        EXPECT_STREQ(e.what(), "数据库服务器 7 秒内未应答，连接已断开");
    }
    const auto waited = std::chrono::steady_clock::now() - started;
    ::kill(backend, SIGCONT);
    EXPECT_GE(waited, 7s);
    EXPECT_LT(waited, 10s);
    EXPECT_FALSE(store->Begin(5s)->GetLastCheckInTime("000101").has_value());
}

// An issue is durable once WaitDurable has returned: the server's log holds it on disk, although
// the test server's own default leaves commits to its log writer (synchronous_commit off). The
// flushed position has passed everything written before the commit, for several threads at once.
TEST_F(PostgresStoreTest, EachCommitIsInTheServersFlushedLogWhenItReturns) {
    auto store = OpenRecordStore(Url, Dir.Path().string());
    ASSERT_EQ(Rows("show synchronous_commit"), std::vector<std::string>{"off"});
    std::vector<std::thread> threads;
    std::atomic<int> unflushed{0};
    for (int c = 0; c < 4; ++c)
        threads.emplace_back([&, c] {
            for (int i = 0; i < 10; ++i) {
                auto t = store->Begin(5s);
                // Appended: GCC 12 warns falsely (-Wrestrict) on "R" + std::string.
                std::string id = "R";
                id += std::to_string(c);
                t->AddIssueCardRecord(
                    {id, std::to_string(i), "000101", 1, {}, {}, {}, false, "G", {}});
                const std::string written = Rows("select pg_current_wal_insert_lsn()").at(0);
                t->Commit();
                t.reset();
                store->WaitDurable();
                if (Rows("select pg_current_wal_flush_lsn() > '" + written + "'::pg_lsn") !=
                    std::vector<std::string>{"1"})
                    ++unflushed;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(unflushed, 0);
    EXPECT_EQ(Rows("select count(*) from t_issuecardrecord"), std::vector<std::string>{"40"});
}

TEST_F(PostgresStoreTest, ThePasswordNeverReachesTheLog) {
    const std::string host = Url.substr(5, Url.find(' ') - 5);
    // The test server trusts its socket: the password is sent and ignored.
    auto store =
        OpenRecordStore("postgresql://halvane:Pa55word@/halvane?host=" + host, Dir.Path().string());
    const std::string none = Dir.File("none");
    auto away =
        OpenRecordStore("postgresql://halvane:Pa55word@/halvane?host=" + none, Dir.Path().string());
    EXPECT_TRUE(static_cast<TDoorlockPostgresStore&>(*store).IsOpen());
    EXPECT_FALSE(static_cast<TDoorlockPostgresStore&>(*away).IsOpen());
    EXPECT_THROW(away->Begin(1s), TRecordStoreError);
    const std::string log = LogText();
    EXPECT_NE(log.find("记录库：PostgreSQL host=" + host + " dbname=halvane user=halvane"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Pa55word"), std::string::npos) << log;
}

} // namespace
