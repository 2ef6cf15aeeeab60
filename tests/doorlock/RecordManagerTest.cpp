// The record store on a real Client.db: what one issue's transaction reads and writes, how it
// fails, and how a store that was away comes back.
#include "DoorlockFixture.h"

#include <thread>

namespace {

using namespace std::chrono_literals;

class RecordManagerTest : public TDoorlockFixture {
protected:
    std::unique_ptr<TRecordTransaction> Begin() { return Store->Begin(5s); }

    // Runs one transaction's work and commits it.
    template <class F> void Commit(F work) {
        auto transaction = Begin();
        work(*transaction);
        transaction->Commit();
    }
};

TEST_F(RecordManagerTest, OpenCreatesTheTablesInWalModeWithAFullSync) {
    EXPECT_TRUE(Store->IsOpen());
    EXPECT_EQ(Rows("pragma journal_mode"), std::vector<std::string>{"wal"});
    EXPECT_EQ(Rows("select name from sqlite_master where type='table' order by name"),
              (std::vector<std::string>{"T_IssueCardRecord", "T_Room"}));
    EXPECT_EQ(Rows("select group_concat(name, ',') from pragma_table_info('T_IssueCardRecord')"),
              std::vector<std::string>{"RegisterId,CardNo,RoomNo,CardType,LastCheckInTime,"
                                       "CheckInTime,CheckOutTime,IsCopy,GuestName,OpratingTime"});
}

TEST_F(RecordManagerTest, RoomsAreAddedOnceThenUpdatedAndAnnouncedWhenStored) {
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
    });
    EXPECT_EQ(Rows("select count(*) from T_Room"), std::vector<std::string>{"2"});
}

TEST_F(RecordManagerTest, IssueRecordKeepsEveryColumnAndEmptyTimesAsNull) {
    Commit([](TRecordTransaction& t) {
        t.AddIssueCardRecord({"R1", "2008050614011", "000101", 1, At("2008-05-06 14:35:00"),
                              At("2008-05-06 14:00:00"), At("2008-05-08 12:00:00"), true, "张三",
                              At("2008-05-06 14:36:01")});
        t.AddIssueCardRecord({"", "0", "000102", 1, At("2008-05-06 14:35:00"), TDateTime(),
                              At("2008-05-08 12:00:00"), false, "Test", At("2008-05-06 14:37:00")});
    });
    EXPECT_EQ(Rows("select * from T_IssueCardRecord order by rowid"),
              (std::vector<std::string>{
                  "R1|2008050614011|000101|1|2008-05-06 14:35:00|2008-05-06 14:00:00|"
                  "2008-05-08 12:00:00|1|张三|2008-05-06 14:36:01",
                  "|0|000102|1|2008-05-06 14:35:00|NULL|2008-05-08 12:00:00|0|Test|"
                  "2008-05-06 14:37:00"}));
    EXPECT_EQ(LogText(), ""); // nothing is logged on success
}

// The room row and the record of one issue reach the store together or not at all.
TEST_F(RecordManagerTest, WorkNotCommittedLeavesNothing) {
    {
        auto t = Begin();
        t->AddRoom("000101", At("2008-05-06 14:35:00"));
        t->AddIssueCardRecord({"R1", "1", "000101", 1, {}, {}, {}, false, "G", {}});
    }
    EXPECT_EQ(Rows("select count(*) from T_Room"), std::vector<std::string>{"0"});
    EXPECT_EQ(Rows("select count(*) from T_IssueCardRecord"), std::vector<std::string>{"0"});
    EXPECT_EQ(LogText(), "");
}

TEST_F(RecordManagerTest, StatementErrorsReachTheCallerWithTheDatabaseText) {
    Commit([](TRecordTransaction& t) { t.AddRoom("000101", At("2008-05-06 14:35:00")); });
    {
        auto t = Begin();
        try {
            t->AddRoom("000101", At("2008-05-07 14:35:00"));
            FAIL() << "a second row for one room";
        } catch (const TRecordStoreError& e) {
            EXPECT_STREQ(e.what(), "UNIQUE constraint failed: T_Room.RoomNo");
        }
    }
    Query(Dir.File("Client.db"), "update T_Room set LastCheckInTime='later'");
    auto t = Begin();
    try {
        t->GetLastCheckInTime("000101");
        FAIL() << "an unreadable time read as a time";
    } catch (const TRecordStoreError& e) {
        EXPECT_STREQ(e.what(), "'later' is not a valid date and time");
    }
}

TEST_F(RecordManagerTest, RecordsSurviveReopening) {
    Commit(
        [](TRecordTransaction& t) { t.SetLastCheckInTime("000101", At("2008-05-06 14:35:00")); });
    TDoorlockSqliteStore again(Dir.File("Client.db"));
    again.Open();
    EXPECT_EQ(again.Begin(5s)->GetLastCheckInTime("000101"), At("2008-05-06 14:35:00"));
}

// A store that could not be opened says why once, answers "not open" to each issue, and is
// opened by the first issue after the cause has gone.
TEST_F(RecordManagerTest, AStoreThatWasAwayIsLoggedOnceAndReopened) {
    const std::string folder = Dir.File("later");
    TDoorlockSqliteStore store(folder + "/Client.db");
    try {
        store.Open();
        FAIL() << "Open succeeded";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "unable to open database file");
    }
    EXPECT_FALSE(store.IsOpen());
    for (int i = 0; i < 3; ++i) {
        try {
            store.Begin(5s);
            FAIL() << "a closed store began a transaction";
        } catch (const TRecordStoreError& e) {
            EXPECT_STREQ(e.what(), "数据库未打开");
        }
    }
    EXPECT_EQ(LogText(), ""); // start-up logs the first failure itself

    std::filesystem::create_directory(folder);
    auto t = store.Begin(5s);
    t->AddRoom("000101", At("2008-05-06 14:35:00"));
    t->Commit();
    EXPECT_TRUE(store.IsOpen());
    EXPECT_EQ(LogMessages(), (std::vector<std::string>{"数据库已重新打开：" + folder + "/Client.db",
                                                       "新建房间000101"}));
}

TEST_F(RecordManagerTest, AFileThatIsNoDatabaseFailsToOpenAndToBegin) {
    WriteFile(Dir.File("Broken.db"), std::string(4096, 'x'));
    TDoorlockSqliteStore store(Dir.File("Broken.db"));
    EXPECT_THROW(store.Open(), std::runtime_error);
    EXPECT_FALSE(store.IsOpen());
    EXPECT_THROW(store.Begin(5s), TRecordStoreError);
    EXPECT_THROW(store.Begin(5s), TRecordStoreError);
    EXPECT_EQ(LogText(), "");
}

// Another writer holding the file: the wait is bounded, and the store serves again afterwards.
TEST_F(RecordManagerTest, ABusyStoreIsWaitedForAtMostTheGivenTime) {
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(Dir.File("Client.db").c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "begin immediate", nullptr, nullptr, nullptr), SQLITE_OK);
    const auto started = std::chrono::steady_clock::now();
    try {
        Store->Begin(300ms);
        FAIL() << "began while another writer held the file";
    } catch (const TRecordStoreError& e) {
        EXPECT_STREQ(e.what(), "database is locked");
    }
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GE(waited, 300ms);
    EXPECT_LT(waited, 3s);
    sqlite3_exec(other, "rollback", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    Commit([](TRecordTransaction& t) { t.AddRoom("000101", At("2008-05-06 14:35:00")); });
}

// A Client.db deleted while the program runs: later records go to a new file, not to the
// unlinked one where nobody would ever find them.
TEST_F(RecordManagerTest, ADeletedFileIsReplacedNotWrittenUnseen) {
    Commit([](TRecordTransaction& t) { t.AddRoom("000101", At("2008-05-06 14:35:00")); });
    for (const char* suffix : {"", "-wal", "-shm"})
        std::filesystem::remove(Dir.File(std::string("Client.db") + suffix));
    Commit([](TRecordTransaction& t) { t.AddRoom("000102", At("2008-05-06 14:35:00")); });
    EXPECT_EQ(Rows("select RoomNo from T_Room"), std::vector<std::string>{"000102"});
    EXPECT_TRUE(
        Contains(LogMessages(), "数据库文件已被删除或替换，重新打开：" + Dir.File("Client.db")));
}

} // namespace
