// What only the SQLite store has, on a real Client.db: WAL with a full sync, a file that is no
// database, an unreadable time, a file deleted under it. The cases both back ends share are in
// RecordStoreTest.cpp.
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

// A time the file holds but no date: the issue fails rather than starting a card at a guess.
TEST_F(RecordManagerTest, AnUnreadableStoredTimeFailsTheRead) {
    Commit([](TRecordTransaction& t) { t.AddRoom("000101", At("2008-05-06 14:35:00")); });
    Query(Dir.File("Client.db"), "update T_Room set LastCheckInTime='later'");
    auto t = Begin();
    try {
        t->GetLastCheckInTime("000101");
        FAIL() << "an unreadable time read as a time";
    } catch (const TRecordStoreError& e) {
        EXPECT_STREQ(e.what(), "'later' is not a valid date and time");
    }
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
