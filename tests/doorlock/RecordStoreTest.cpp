// What one issue's transaction reads and writes, how it fails, how a store that was away comes
// back and how two stations share it: one table of cases, run against Client.db and against a
// PostgreSQL database of the test cluster.
#include "doorlock/DoorlockPostgresStoreUnit.h"
#include "doorlock/DoorlockSqliteStoreUnit.h"
#include "doorlock/DoorlockStoreFactoryUnit.h"
#include "shell/LogFileUnit.h"
#include "support/PgQuery.h"
#include "support/SqliteQuery.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace {

using namespace std::chrono_literals;

TDateTime At(const std::string& text) {
    return TDateTime::Parse(text).value();
}

enum class TBackendKind { Sqlite, Postgres };

// One back end as the cases see it: its DatabaseUrl, its rows and another writer on it.
class TBackend {
public:
    virtual ~TBackend() = default;
    // The DatabaseUrl that names this back end's database ("" for Client.db in the folder).
    virtual std::string Url() const = 0;
    virtual std::vector<std::string> Rows(const std::string& sql) const = 0;
    // Another station holds room 000101 (which must have a row) until Release.
    virtual void Hold() = 0;
    virtual void Release() = 0;
    // What a second row for one room and a wait for a held room answer.
    virtual std::string DuplicateRoomText() const = 0;
    virtual std::string BusyText() const = 0;
    // A database at a place that is not there yet, and making it appear.
    virtual std::string AwayUrl(const TTempDir& dir) const = 0;
    virtual std::string AwayFolder(const TTempDir& dir) const = 0;
    virtual void BringBack(const TTempDir& dir) const = 0;
    virtual std::string BackText(const TTempDir& dir) const = 0;
};

class TSqliteBackend : public TBackend {
public:
    explicit TSqliteBackend(const TTempDir& dir) : Dir_(dir) {}
    ~TSqliteBackend() override { Release(); }
    std::string Url() const override { return ""; }
    std::vector<std::string> Rows(const std::string& sql) const override {
        return Query(Dir_.File("Client.db"), sql);
    }
    void Hold() override {
        sqlite3_open(Dir_.File("Client.db").c_str(), &Other_);
        sqlite3_exec(Other_, "begin immediate", nullptr, nullptr, nullptr);
    }
    void Release() override {
        if (!Other_)
            return;
        sqlite3_exec(Other_, "rollback", nullptr, nullptr, nullptr);
        sqlite3_close(Other_);
        Other_ = nullptr;
    }
    std::string DuplicateRoomText() const override {
        return "UNIQUE constraint failed: T_Room.RoomNo";
    }
    std::string BusyText() const override { return "database is locked"; }
    std::string AwayUrl(const TTempDir&) const override { return ""; }
    std::string AwayFolder(const TTempDir& dir) const override { return dir.File("later"); }
    void BringBack(const TTempDir& dir) const override {
        std::filesystem::create_directory(dir.File("later"));
    }
    std::string BackText(const TTempDir& dir) const override {
        const std::string later = dir.File("later");
        return "数据库已重新打开：" + later + "/Client.db";
    }

private:
    const TTempDir& Dir_;
    sqlite3* Other_ = nullptr;
};

class TPostgresBackend : public TBackend {
public:
    explicit TPostgresBackend(std::string url) : Url_(std::move(url)) { ResetTestDatabase(Url_); }
    ~TPostgresBackend() override { Release(); }
    std::string Url() const override { return Url_; }
    std::vector<std::string> Rows(const std::string& sql) const override {
        return PgQuery(Url_, sql);
    }
    void Hold() override {
        Other_ = PQconnectdb(Url_.c_str());
        PQclear(PQexec(Other_, "begin; select * from t_room where roomno = '000101' for update"));
    }
    void Release() override {
        if (!Other_)
            return;
        PQclear(PQexec(Other_, "rollback"));
        PQfinish(Other_);
        Other_ = nullptr;
    }
    std::string DuplicateRoomText() const override {
        return "duplicate key value violates unique constraint \"t_room_pkey\"";
    }
    std::string BusyText() const override { return "canceling statement due to lock timeout"; }
    // The cluster's socket folder reached through a link that does not exist yet.
    std::string AwayUrl(const TTempDir& dir) const override {
        const std::string later = dir.File("later");
        return "host=" + later + " dbname=halvane user=halvane";
    }
    std::string AwayFolder(const TTempDir& dir) const override { return dir.Path().string(); }
    void BringBack(const TTempDir& dir) const override {
        const std::string host = Url_.substr(5, Url_.find(' ') - 5);
        std::filesystem::create_directory_symlink(host, dir.File("later"));
    }
    std::string BackText(const TTempDir& dir) const override {
        const std::string later = dir.File("later");
        return "数据库已重新连接：host=" + later + " dbname=halvane user=halvane";
    }

private:
    std::string Url_;
    PGconn* Other_ = nullptr;
};

class RecordStoreTest : public ::testing::TestWithParam<TBackendKind> {
protected:
    void SetUp() override {
        if (GetParam() == TBackendKind::Postgres) {
            const auto url = TestDatabaseUrl();
            if (!url)
                GTEST_SKIP() << "the test cluster (fixture postgres) is not running";
            Backend = std::make_unique<TPostgresBackend>(*url);
        } else {
            Backend = std::make_unique<TSqliteBackend>(Dir);
        }
        Log = std::make_unique<TLogFile>(Dir.File("test.LOG"));
        LogFile = Log.get();
        Store = Station();
        Log->WriteLog("-"); // start-up lines end here
    }
    void TearDown() override {
        Store.reset();
        LogFile = nullptr;
    }

    // One more station on the same database, as start-up opens it.
    std::unique_ptr<TDoorlockRecordManager> Station() {
        return OpenRecordStore(Backend->Url(), Dir.Path().string());
    }
    std::unique_ptr<TRecordTransaction> Begin() { return Store->Begin(5s); }
    template <class F> void Commit(F work) {
        auto transaction = Begin();
        work(*transaction);
        transaction->Commit();
    }
    std::vector<std::string> Rows(const std::string& sql) const {
        std::vector<std::string> rows = Backend->Rows(sql);
        if (!rows.empty() && rows.back().starts_with("error: "))
            ADD_FAILURE() << rows.back();
        return rows;
    }
    // The log's messages since SetUp, without their time stamps.
    std::vector<std::string> LogMessages() const {
        std::vector<std::string> messages;
        const std::string text = ReadFile(Dir.File("test.LOG"));
        size_t pos = 0;
        bool started = false;
        while (pos < text.size()) {
            size_t end = text.find("\r\n", pos);
            if (end == std::string::npos)
                end = text.size();
            const std::string message = text.substr(pos + 20, end - pos - 20);
            if (started)
                messages.push_back(message);
            started = started || message == "-";
            pos = end + 2;
        }
        return messages;
    }

    TTempDir Dir;
    std::unique_ptr<TBackend> Backend;
    std::unique_ptr<TLogFile> Log;
    std::unique_ptr<TDoorlockRecordManager> Store;
};

TEST_P(RecordStoreTest, RoomsAreAddedOnceThenUpdatedAndAnnouncedWhenStored) {
    Commit([](TRecordTransaction& t) {
        EXPECT_FALSE(t.GetLastCheckInTime("000101").has_value());
        t.SetLastCheckInTime("000101", At("2008-05-06 14:35:10"));
        t.SetLastCheckInTime("000101", At("2008-05-07 09:00:00"));
        EXPECT_EQ(t.GetLastCheckInTime("000101"), At("2008-05-07 09:00:00"));
    });
    EXPECT_EQ(Rows("select RoomNo, LastCheckInTime from T_Room"),
              std::vector<std::string>{"000101|2008-05-07 09:00:00"});
    EXPECT_EQ(LogMessages(), std::vector<std::string>{"新建房间000101"});

    // Room texts are bound, never spliced into SQL: quotes and SQL fragments are just text.
    const std::string odd = "0'1\"; drop table T_Room; --";
    Commit([&](TRecordTransaction& t) { t.AddRoom(odd, At("2008-05-06 14:35:00")); });
    Commit([&](TRecordTransaction& t) {
        EXPECT_EQ(t.GetLastCheckInTime(odd), At("2008-05-06 14:35:00"));
        t.SetLastCheckInTime(odd, At("2008-05-08 08:00:00"));
    });
    EXPECT_EQ(Rows("select count(*) from T_Room"), std::vector<std::string>{"2"});
    EXPECT_EQ(LogMessages(), (std::vector<std::string>{"新建房间000101", "新建房间" + odd}));
}

TEST_P(RecordStoreTest, IssueRecordKeepsEveryColumnAndEmptyTimesAsNull) {
    Commit([](TRecordTransaction& t) {
        t.AddIssueCardRecord({"R1", "2008050614011", "000101", 1, At("2008-05-06 14:35:00"),
                              At("2008-05-06 14:00:00"), At("2008-05-08 12:00:00"), true, "张三",
                              At("2008-05-06 14:36:01")});
        t.AddIssueCardRecord({"", "0", "000102", 1, At("2008-05-06 14:35:00"), TDateTime(),
                              At("2008-05-08 12:00:00"), false, "Test", At("2008-05-06 14:37:00")});
    });
    EXPECT_EQ(Rows("select RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, CheckInTime,"
                   " CheckOutTime, IsCopy, GuestName, OpratingTime from T_IssueCardRecord"
                   " order by OpratingTime"),
              (std::vector<std::string>{
                  "R1|2008050614011|000101|1|2008-05-06 14:35:00|2008-05-06 14:00:00|"
                  "2008-05-08 12:00:00|1|张三|2008-05-06 14:36:01",
                  "|0|000102|1|2008-05-06 14:35:00|NULL|2008-05-08 12:00:00|0|Test|"
                  "2008-05-06 14:37:00"}));
    EXPECT_EQ(LogMessages(), std::vector<std::string>{}); // nothing is logged on success
}

// The room row and the record of one issue reach the store together or not at all.
TEST_P(RecordStoreTest, WorkNotCommittedLeavesNothing) {
    {
        auto t = Begin();
        t->AddRoom("000101", At("2008-05-06 14:35:00"));
        t->AddIssueCardRecord({"R1", "1", "000101", 1, {}, {}, {}, false, "G", {}});
    }
    EXPECT_EQ(Rows("select count(*) from T_Room"), std::vector<std::string>{"0"});
    EXPECT_EQ(Rows("select count(*) from T_IssueCardRecord"), std::vector<std::string>{"0"});
    EXPECT_EQ(LogMessages(), std::vector<std::string>{});
    // The store serves the next issue.
    Commit([](TRecordTransaction& t) { t.AddRoom("000101", At("2008-05-06 14:35:00")); });
}

TEST_P(RecordStoreTest, StatementErrorsReachTheCallerWithTheDatabaseText) {
    Commit([](TRecordTransaction& t) { t.AddRoom("000101", At("2008-05-06 14:35:00")); });
    {
        auto t = Begin();
        try {
            t->AddRoom("000101", At("2008-05-07 14:35:00"));
            FAIL() << "a second row for one room";
        } catch (const TRecordStoreError& e) {
            EXPECT_EQ(e.what(), Backend->DuplicateRoomText());
        }
    }
    Commit([](TRecordTransaction& t) {
        EXPECT_EQ(t.GetLastCheckInTime("000101"), At("2008-05-06 14:35:00"));
    });
}

TEST_P(RecordStoreTest, RecordsSurviveReopening) {
    Commit(
        [](TRecordTransaction& t) { t.SetLastCheckInTime("000101", At("2008-05-06 14:35:00")); });
    Store.reset();
    auto again = Station();
    EXPECT_EQ(again->Begin(5s)->GetLastCheckInTime("000101"), At("2008-05-06 14:35:00"));
}

// A store that could not be opened at start-up says why once, answers "not open" to each
// issue, and is opened by the first issue after the cause has gone.
TEST_P(RecordStoreTest, AStoreThatWasAwayIsLoggedOnceAndReopened) {
    auto store = OpenRecordStore(Backend->AwayUrl(Dir), Backend->AwayFolder(Dir));
    const std::vector<std::string> startUp = LogMessages();
    ASSERT_FALSE(startUp.empty());
    for (int i = 0; i < 3; ++i) {
        try {
            store->Begin(5s);
            FAIL() << "a closed store began a transaction";
        } catch (const TRecordStoreError& e) {
            EXPECT_STREQ(e.what(), "数据库未打开");
        }
    }
    EXPECT_EQ(LogMessages(), startUp); // start-up logged the failure; nothing more

    Backend->BringBack(Dir);
    auto t = store->Begin(5s);
    t->AddRoom("000101", At("2008-05-06 14:35:00"));
    t->Commit();
    std::vector<std::string> expected = startUp;
    expected.push_back(Backend->BackText(Dir));
    expected.push_back("新建房间000101");
    EXPECT_EQ(LogMessages(), expected);
}

// Another station holding the room: the wait is bounded, and the store serves again afterwards.
TEST_P(RecordStoreTest, ABusyStoreIsWaitedForAtMostTheGivenTime) {
    Commit([](TRecordTransaction& t) { t.AddRoom("000101", At("2008-05-06 14:35:00")); });
    Backend->Hold();
    const auto started = std::chrono::steady_clock::now();
    try {
        auto t = Store->Begin(300ms);
        t->GetLastCheckInTime("000101");
        FAIL() << "read a room another station held";
    } catch (const TRecordStoreError& e) {
        EXPECT_EQ(e.what(), Backend->BusyText());
    }
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GE(waited, 300ms);
    EXPECT_LT(waited, 3s);
    Backend->Release();
    Commit(
        [](TRecordTransaction& t) { t.SetLastCheckInTime("000101", At("2008-05-07 14:35:00")); });
}

// Stations making further keys for rooms nobody has a stay for, all at once: each room gets
// one row, and every key of a room gets the start that the first of them opened.
TEST_P(RecordStoreTest, StationsCopyingOneRoomAtOnceShareOneStay) {
    constexpr int Stations = 3, Rounds = 12, Rooms = 3;
    std::vector<std::unique_ptr<TDoorlockRecordManager>> stations;
    for (int s = 0; s < Stations; ++s)
        stations.push_back(Station());
    std::mutex lock;
    std::map<std::string, std::set<std::string>> startsSeen;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int s = 0; s < Stations; ++s)
        threads.emplace_back([&, s] {
            for (int i = 0; i < Rounds; ++i) {
                // Appended: GCC 12 warns falsely (-Wrestrict) on "R" + std::string.
                const std::string room = std::string("R").append(std::to_string(i % Rooms));
                // Each station would open the stay at its own time.
                const TDateTime mine = At("2008-05-06 14:00:00").IncMinute(s * 100 + i);
                try {
                    auto t = stations[static_cast<size_t>(s)]->Begin(5s);
                    TDateTime start = mine;
                    if (const auto stored = t->GetLastCheckInTime(room))
                        start = *stored;
                    else
                        t->AddRoom(room, mine);
                    t->Commit();
                    std::lock_guard guard(lock);
                    startsSeen[room].insert(start.Format());
                } catch (const std::exception& e) {
                    ++failures;
                    ADD_FAILURE() << e.what();
                }
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
    std::vector<std::string> expected;
    for (const auto& [room, starts] : startsSeen) {
        EXPECT_EQ(starts.size(), 1u) << room;
        expected.push_back(room + "|" + *starts.begin() + "|1");
    }
    EXPECT_EQ(Rows("select RoomNo, max(LastCheckInTime), count(*) from T_Room group by RoomNo"
                   " order by RoomNo"),
              expected);
}

INSTANTIATE_TEST_SUITE_P(Backends, RecordStoreTest,
                         ::testing::Values(TBackendKind::Sqlite, TBackendKind::Postgres),
                         [](const auto& info) {
                             return info.param == TBackendKind::Sqlite ? "Sqlite" : "Postgres";
                         });

} // namespace
