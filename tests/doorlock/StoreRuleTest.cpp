// An issue that needs the record store (native database on, or records kept) asks the store
// first and writes no card when it does not answer; a store that fails once the card is written
// keeps the success and leaves what it lost in the log.
#include "DoorlockFixture.h"

#include <chrono>

namespace {

bool EncoderWasCalled(const std::string& journal) {
    return journal.find("MakeGuestCard") != std::string::npos;
}

class StoreRuleTest : public TDoorlockFixture {
protected:
    // The store as start-up leaves it when Client.db holds no database.
    void BreakTheStore() {
        Store.reset();
        WriteFile(Dir.File("Broken.db"), std::string(4096, 'x'));
        Store = std::make_unique<TDoorlockSqliteStore>(Dir.File("Broken.db"));
        try {
            Store->Open();
        } catch (const std::exception& e) {
            WriteLog(e.what());
        }
        DoorlockRecordManager = Store.get();
    }
    // Every insert into T_IssueCardRecord fails from now on, as a full disk would make it.
    void FailRecordInserts() {
        Query(Dir.File("Client.db"), "create trigger full before insert on T_IssueCardRecord "
                                     "begin select raise(abort, 'database or disk is full'); end");
    }
};

TEST_F(StoreRuleTest, NoCardIsWrittenWhenTheStoreDoesNotAnswer) {
    struct TCase {
        bool Native, Save, Copy;
    };
    for (const TCase c : {TCase{true, false, true}, TCase{true, false, false},
                          TCase{false, true, false}, TCase{true, true, true}}) {
        SCOPED_TRACE(testing::Message() << c.Native << c.Save << c.Copy);
        BreakTheStore();
        Options->UseNativeDoorlockDb = c.Native;
        Options->SaveDoorlockRecord = c.Save;
        TIssueFields fields;
        fields.IsCopy = c.Copy ? "1" : "0";
        EXPECT_EQ(Exchange(fields.Xml()), Answer("500", "发卡失败", "0"));
        EXPECT_FALSE(EncoderWasCalled(Journal()));
        EXPECT_TRUE(Contains(LogMessages(), "房间(01)记录库无法使用，未写卡"));
    }
    // The reason is logged once for the whole outage, not once per request.
    const std::vector<std::string> log = LogMessages();
    EXPECT_EQ(std::count(log.begin(), log.end(), "file is not a database"), 4); // one per store
    EXPECT_EQ(std::count(log.begin(), log.end(), "数据库未打开"), 4);

    // Without either setting the store is not asked and the card is written.
    Options->UseNativeDoorlockDb = Options->SaveDoorlockRecord = false;
    EXPECT_EQ(Exchange(TIssueFields{}.Xml()).substr(0, 70),
              Answer("200", "发卡成功", "").substr(0, 70));
}

TEST_F(StoreRuleTest, AStoreThatComesBackServesTheNextIssue) {
    Store.reset();
    const std::string folder = Dir.File("later");
    Store = std::make_unique<TDoorlockSqliteStore>(folder + "/Client.db");
    EXPECT_THROW(Store->Open(), std::runtime_error);
    DoorlockRecordManager = Store.get();
    Options->SaveDoorlockRecord = true;
    EXPECT_EQ(Exchange(TIssueFields{}.Xml()), Answer("500", "发卡失败", "0"));
    std::filesystem::create_directory(folder);
    EXPECT_EQ(Exchange(TIssueFields{}.Xml()).substr(0, 70),
              Answer("200", "发卡成功", "").substr(0, 70));
    EXPECT_EQ(Query(folder + "/Client.db", "select count(*) from T_IssueCardRecord"),
              std::vector<std::string>{"1"});
}

// A store held by another writer past the wait fails that issue only; the next request is
// served at once.
TEST_F(StoreRuleTest, ABusyStoreFailsTheIssueAfterFiveSecondsAndReleasesTheLock) {
    Options->SaveDoorlockRecord = true;
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(Dir.File("Client.db").c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "begin immediate", nullptr, nullptr, nullptr), SQLITE_OK);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(Exchange(TIssueFields{}.Xml()), Answer("500", "发卡失败", "0"));
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GE(waited, std::chrono::seconds(5));
    EXPECT_LT(waited, std::chrono::seconds(10));
    EXPECT_TRUE(Contains(LogMessages(), "database is locked"));
    EXPECT_FALSE(EncoderWasCalled(Journal()));
    EXPECT_EQ(Exchange("<x type=\"EraseCard\"/>"), Answer("200", "注销卡成功 ", "0"));
    sqlite3_exec(other, "rollback", nullptr, nullptr, nullptr);
    sqlite3_close(other);
}

// The issue's write lock is all its commit needs: another program reading Client.db in an open
// transaction neither stops the card nor, after it, the record.
TEST_F(StoreRuleTest, AReaderOfClientDbStopsNeitherTheCardNorItsRecord) {
    Options->UseNativeDoorlockDb = Options->SaveDoorlockRecord = true;
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open(Dir.File("Client.db").c_str(), &reader), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(reader, "begin; select count(*) from T_Room", nullptr, nullptr, nullptr),
              SQLITE_OK);
    TIssueFields fields;
    fields.OutDate = "2030-05-08";
    for (const char* copy : {"0", "1"}) {
        fields.IsCopy = copy;
        EXPECT_EQ(Exchange(fields.Xml()).substr(0, 70),
                  Answer("200", "发卡成功", "").substr(0, 70));
    }
    sqlite3_exec(reader, "rollback", nullptr, nullptr, nullptr);
    sqlite3_close(reader);
    EXPECT_EQ(Query(Dir.File("Client.db"), "select IsCopy from T_IssueCardRecord order by rowid"),
              (std::vector<std::string>{"0", "1"}));
    EXPECT_FALSE(Contains(LogMessages(), "database is locked"));
}

// The card is in the guest's hand: the answer stays a success, nothing of the issue is stored
// (the room row and the record go together), and the log holds every field to enter again.
TEST_F(StoreRuleTest, AFailureAfterTheCardKeepsTheSuccessAndLogsTheLostRecord) {
    Options->UseNativeDoorlockDb = true;
    Options->SaveDoorlockRecord = true;
    FailRecordInserts();
    TIssueFields fields;
    fields.OutDate = "2099-05-08"; // the stay starts now
    const std::string answer = Exchange(fields.Xml());
    ASSERT_EQ(answer.substr(0, 70), Answer("200", "发卡成功", "").substr(0, 70));
    EXPECT_TRUE(EncoderWasCalled(Journal()));
    EXPECT_EQ(Rows("select count(*) from T_Room"), std::vector<std::string>{"0"});

    const std::vector<std::string> log = LogMessages();
    EXPECT_TRUE(Contains(log, "database or disk is full"));
    EXPECT_FALSE(Contains(log, "新建房间000101"));
    const auto lost = std::find_if(log.begin(), log.end(), [](const std::string& line) {
        return line.starts_with("发卡记录未能保存，请补录：");
    });
    ASSERT_NE(lost, log.end());
    const std::string cardNo = answer.substr(answer.find("<CardNo>") + 8, 13);
    for (const std::string& field : std::vector<std::string>{
             "RegisterId=R001", "CardNo=" + cardNo, "RoomNo=000101", "CardType=1",
             "CheckInTime=2008-05-06 14:35:00", "CheckOutTime=2099-05-08 12:00:00", "IsCopy=0",
             "GuestName=张三", "LastCheckInTime=20", "OpratingTime=20"})
        EXPECT_NE(lost->find(field), std::string::npos) << field << " in " << *lost;
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
        return line.starts_with("房间入住时间未能保存，请补录：RoomNo=000101, LastCheckInTime=20");
    }));
}

// DelayMinutes at the ends of the 32-bit range (about 4083 years either way; Option.ini refuses
// them, the settings in memory need not): the shift is exact in 64 bits, a date it pushes out of
// the calendar ends the request cleanly, with a log line and no card, and a start it pushes past
// the check-out writes no card either.
TEST_F(StoreRuleTest, ExtremeDelaysShiftExactlyOrFailCleanly) {
    struct TCase {
        int Delay, Delay2;
        std::string Answer; // empty: no answer
    } cases[] = {
        // Check-in moved 2^31 minutes later: a card from the year 6091 to 2008 opens no door.
        {INT32_MIN, 0, Answer("500", "发卡失败", "0")},
        {INT32_MAX, 0, ""}, // ... and 2^31 - 1 earlier: before year 1
        {0, INT32_MAX, Answer("200", "发卡成功", "2008050614011")},
        {0, INT32_MIN, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Delay << " " << c.Delay2);
        Options->DelayMinutes = c.Delay;
        Options->DelayMinutes2 = c.Delay2;
        EXPECT_EQ(Exchange(TIssueFields{}.Xml()), c.Answer);
    }
    const std::vector<std::string> log = LogMessages();
    EXPECT_EQ(
        std::count_if(log.begin(), log.end(),
                      [](const std::string& line) { return line.ends_with("分钟后超出日期范围"); }),
        2);
    EXPECT_EQ(Journal(), "MakeGuestCard 1\n");
}

} // namespace
