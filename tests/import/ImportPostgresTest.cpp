// The import into the shared store on the test cluster's PostgreSQL database: a desk's Client.db
// and an old desk's Client.mdb moved in, and desks served from it afterwards.
#include "import/ImportSupport.h"
#include "support/PgQuery.h"

#include <tuple>

namespace import_test {
namespace {

using reliability::Answer;
using reliability::IssueXml;
using reliability::THalvaneProcess;

class ImportPostgresTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto url = TestDatabaseUrl();
        if (!url)
            GTEST_SKIP() << "the test cluster (fixture postgres) is not running";
        Url = *url;
        ResetTestDatabase(Url);
    }

    std::vector<std::string> Rows(const std::string& sql) const {
        std::vector<std::string> rows = PgQuery(Url, sql);
        if (!rows.empty() && rows.back().starts_with("error: "))
            ADD_FAILURE() << rows.back();
        return rows;
    }

    // A desk of the shared store in a folder of its own.
    void Configure(THalvaneProcess& desk) const {
        desk.Configure("", "DatabaseUrl=" + Url + "\nUseNativeDoorlockDb=1\nSaveDoorlockRecord=1");
    }

    std::string Url;
};

TEST_F(ImportPostgresTest, AClientDbIsImportedOnceAndASecondImportAddsNothing) {
    // A desk on today's program with its own Client.db: two stays and a copy.
    TTempDir oldHome;
    THalvaneProcess old(oldHome);
    old.Configure("", "UseNativeDoorlockDb=1\nSaveDoorlockRecord=1");
    ASSERT_TRUE(old.Start());
    for (const auto& [id, room, copy] :
         {std::tuple{"A1", "0", false}, std::tuple{"A2", "0", true}, std::tuple{"A3", "1", false}})
        ASSERT_EQ(old.Exchange(IssueXml(id, "1", room, copy)).substr(0, 70),
                  Answer("200", "发卡成功", "").substr(0, 70));
    ASSERT_EQ(old.Stop(), 0);
    // A card issued twice in one second with the same fields really happened twice; a room
    // whose stay the shared store knows only from long ago.
    Query(old.Db(), "insert into T_IssueCardRecord select * from T_IssueCardRecord"
                    " where RegisterId = 'A3'");
    // A record with empty times (as the test dialog leaves them) compares equal to itself.
    Query(old.Db(), "insert into T_IssueCardRecord values ('', '0', '110', 1, NULL, NULL,"
                    " '2030-05-08 12:00:00', 0, 'Test', '2008-05-06 14:37:00')");
    Query(old.Db(), "insert into T_Room values ('112', '2010-01-01 00:00:00')");

    // The shared store already serves a desk, which opened a later stay in room 111.
    TTempDir sharedHome;
    THalvaneProcess shared(sharedHome);
    Configure(shared);
    ASSERT_TRUE(shared.Start());
    ASSERT_EQ(shared.Exchange(IssueXml("B1", "1", "1", false)).substr(0, 70),
              Answer("200", "发卡成功", "").substr(0, 70));
    ASSERT_EQ(shared.Stop(), 0);
    Rows("insert into t_room values ('112', '2000-01-01 00:00:00')");
    const std::vector<std::string> room111 =
        Rows("select lastcheckintime from t_room where roomno = '111'");
    const std::vector<std::string> oldRooms =
        Query(old.Db(), "select RoomNo, LastCheckInTime from T_Room order by RoomNo");

    TImportRun run = RunImport(sharedHome, old.Db(), {}, TStream::Output);
    EXPECT_EQ(run.Status, 0) << run.Text;
    EXPECT_EQ(LinesStarting(run.Text, "T_"),
              (std::vector<std::string>{
                  "T_Room: 3 rows read, 1 added, 1 updated to the file's later start, 1 kept "
                  "with the store's start (as late or later)",
                  "T_IssueCardRecord: 5 rows read, 5 added, 0 already present"}))
        << run.Text;
    // Desks are told what the import means for them.
    EXPECT_NE(run.Text.find("Desks that issue a card meanwhile wait for the import, and answer "
                            "500 with no card once they have waited 5 seconds"),
              std::string::npos)
        << run.Text;
    EXPECT_EQ(
        Rows("select roomno, lastcheckintime from t_room order by roomno"),
        (std::vector<std::string>{oldRooms[0], "111|" + room111[0], "112|2010-01-01 00:00:00"}));
    const std::string columns = "RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, "
                                "CheckInTime, CheckOutTime, IsCopy, GuestName, OpratingTime";
    std::vector<std::string> oldRecords =
        Query(old.Db(), "select " + columns + " from T_IssueCardRecord order by " + columns);
    EXPECT_EQ(Rows("select " + columns +
                   " from t_issuecardrecord where registerid <> 'B1'"
                   " order by " +
                   columns),
              oldRecords);
    EXPECT_TRUE(shared.Log().Contains("T_IssueCardRecord: 5 rows read, 5 added"));

    run = RunImport(sharedHome, old.Db(), {}, TStream::Output);
    EXPECT_EQ(run.Status, 0) << run.Text;
    EXPECT_EQ(LinesStarting(run.Text, "T_"),
              (std::vector<std::string>{
                  "T_Room: 3 rows read, 0 added, 0 updated to the file's later start, 3 kept "
                  "with the store's start (as late or later)",
                  "T_IssueCardRecord: 5 rows read, 0 added, 5 already present"}))
        << run.Text;
    EXPECT_EQ(Rows("select count(*) from t_issuecardrecord"), std::vector<std::string>{"6"});

    // Nothing to import: status 1 and the reason on standard error, the store unchanged.
    run = RunImport(sharedHome, oldHome.File("none.db"), {}, TStream::Error);
    EXPECT_EQ(run.Status, 1);
    EXPECT_NE(run.Text.find("none.db is no file"), std::string::npos) << run.Text;
    EXPECT_EQ(Rows("select count(*) from t_issuecardrecord"), std::vector<std::string>{"6"});
}

TEST_F(ImportPostgresTest, AnOldDesksClientMdbMovesInAndADeskIssuesACopyFromTheSharedStore) {
    TTempDir home;
    THalvaneProcess desk(home);
    Configure(desk);
    const TImportRun run =
        RunImport(home, std::string(IMPORT_FIXTURES) + "/old-desk.mdb", {}, TStream::Output);
    ASSERT_EQ(run.Status, 0) << run.Text;
    EXPECT_EQ(
        LinesStarting(run.Text, "T_IssueCardRecord: "),
        std::vector<std::string>{"T_IssueCardRecord: 24 rows read, 24 added, 0 already present"});
    EXPECT_EQ(Rows("select roomno, lastcheckintime from t_room where roomno like '12%'"
                   " order by roomno"),
              (std::vector<std::string>{"1205|2024-03-01 14:35:00", "1206|2024-03-03 09:00:00",
                                        "1207|NULL"}));
    EXPECT_EQ(Rows("select cardno from t_issuecardrecord where registerid = 'R2'"),
              std::vector<std::string>{"9007199254740994"});

    ASSERT_TRUE(desk.Start());
    EXPECT_EQ(desk.Exchange(IssueXml("R1", "2", "05", true)).substr(0, 70),
              Answer("200", "发卡成功", "").substr(0, 70));
    const std::string card = ReadFile(desk.EncoderDir() + "/tarnel-card.txt");
    EXPECT_NE(card.find("start=2024-03-01 14:35\n"), std::string::npos) << card;
    EXPECT_EQ(desk.Stop(), 0);
}

} // namespace
} // namespace import_test
