// The import into the local store through the real program: an old desk's Client.mdb (written by
// the tests' Jet 4 writer) carried over and then served from, the rows the store cannot hold,
// hostile Client.db files, and what stops an import.
#include "import/ImportSupport.h"

#include "doorlock/ImportRowRulesUnit.h"

#include <filesystem>

namespace import_test {
namespace {

using reliability::Answer;
using reliability::IssueXml;
using reliability::THalvaneProcess;
using V = TImportValue;
using K = TImportValue::TKind;

// Joins a fixture name onto the IMPORT_FIXTURES folder. The file's existence is not checked here,
// so a wrong name shows up as the import's own refusal.
std::string Fixture(const std::string& name) {
    return std::string(IMPORT_FIXTURES) + "/" + name;
}

// Builds a TImportValue as the row rules receive it. Kind picks which of Integer, Real or Text
// carries the value; Exact and Time values also travel as Text. TypeName is the source column's
// type as the messages name it, for example "a Double value 45000.5". inRange=false marks a time
// outside the years the store holds.
V Value(K kind, int64_t integer = 0, double real = 0, std::string text = "",
        std::string type = "TEXT", bool inRange = true) {
    V v;
    v.Kind = kind;
    v.Integer = integer;
    v.Real = real;
    v.Text = std::move(text);
    v.TypeName = std::move(type);
    v.TimeInRange = inRange;
    return v;
}
// Shorthand for plain text whose TypeName keeps the default "TEXT".
V Text(std::string text) {
    return Value(K::Text, 0, 0, std::move(text));
}

// A record whose CardNo, GuestName and IsCopy are as given, the rest plain.
std::vector<V> Record(V cardNo, V guestName, V isCopy = Value(K::Boolean, 1, 0, "", "Yes/No")) {
    // The ten values follow the store's column order: RegisterId, CardNo, RoomNo, CardType,
    // LastCheckInTime, CheckInTime, CheckOutTime, IsCopy, GuestName, OpratingTime. The "text card
    // number" case shows that the fixed values are taken, including an empty CheckOutTime and a
    // NULL OpratingTime. So a case is refused only for the column it varies.
    return {Text("R1"),
            cardNo,
            Text("1205"),
            Value(K::Integer, 1),
            Value(K::Time, 0, 0, "2024-03-01 14:35:00", "Date/Time"),
            Text("2024-03-01 14:35:00"),
            Text(""),
            isCopy,
            guestName,
            Value(K::Null)};
}

// Runs TImportRowRules directly, with no file or process, so each rule meets one value. A case is
// either taken, and its CardNo is compared as text, or refused with exactly one bad-row line
// naming the row and column.
TEST(ImportRowRulesTest, EachValueIsTakenAsTheStoreHoldsItOrNamedWithRowAndColumn) {
    struct TCase {
        const char* Name;
        std::vector<V> Values;
        const char* Bad;     // what the bad-row line holds; "" when the row is taken
        const char* Warning; // what the warning holds; "" when there is none
        const char* CardNo;  // as taken
    };
    // Seven bytes: 张 and 三 are three UTF-8 bytes each, with a NUL between them. The length is
    // passed explicitly because a C string would stop at the NUL.
    const std::string nul("张\0三", 7);
    // A right-to-left override would turn the rest of the line around on a terminal.
    const std::string hidden("\xE2\x80\xAE张\0三", 10);
    const TCase cases[] = {
        {"text card number", Record(Text("1234567"), Text("张三")), "", "", "1234567"},
        {"no card", Record(Text("0"), Text("")), "", "", "0"},
        {"card number with letters", Record(Text("12a"), Text("张三")),
         "row 7, CardNo: '12a' is neither 0 nor a whole decimal number", "", ""},
        {"NULL card number", Record(Value(K::Null), Text("x")),
         "row 7, CardNo: NULL is neither 0 nor a whole decimal number", "", ""},
        {"Long card number", Record(Value(K::Integer, 42, 0, "", "Long Integer"), Text("x")), "",
         "", "42"},
        {"whole Double", Record(Value(K::Real, 0, 1234567.0, "", "Double"), Text("x")), "", "",
         "1234567"},
        {"Double above 2^53",
         Record(Value(K::Real, 0, 9007199254740994.0, "", "Double"), Text("x")), "",
         "row 7, CardNo: 9007199254740994 is a floating-point number above 2^53, already inexact "
         "in the file; imported as stored, 9007199254740994",
         "9007199254740994"},
        {"Double with a fraction", Record(Value(K::Real, 0, 12.5, "", "Double"), Text("x")),
         "row 7, CardNo: 12.5 is not a whole number", "", ""},
        {"Currency", Record(Value(K::Exact, 0, 0, "1234.0000", "Currency"), Text("x")), "", "",
         "1234"},
        {"Decimal with a fraction", Record(Value(K::Exact, 0, 0, "12.50", "Decimal"), Text("x")),
         "row 7, CardNo: 12.50 is not a whole number", "", ""},
        {"NUL inside a name", Record(Text("1"), Text(nul)),
         "row 7, GuestName: '张\\x00三' holds a NUL character", "", ""},
        {"NUL behind a format character", Record(Text("1"), Text(hidden)),
         "row 7, GuestName: '\\u202E张\\x00三' holds a NUL character", "", ""},
        {"BLOB name", Record(Text("1"), Value(K::Binary, 0, 0, "", "BLOB")),
         "row 7, GuestName: a BLOB value (BLOB) where text belongs", "", ""},
        {"name that is not UTF-8", Record(Text("1"), Text("\xff\xfe")),
         "row 7, GuestName: '\\xFF\\xFE' is not UTF-8 text", "", ""},
        {"name past the limit", Record(Text("1"), Text(std::string(ImportTextLimit + 1, 'a'))),
         "is longer than 4096 bytes", "", ""},
        {"IsCopy as a number", Record(Text("1"), Text("x"), Value(K::Integer, -1)), "", "", "1"},
        {"IsCopy as text", Record(Text("1"), Text("x"), Text("yes")),
         "row 7, IsCopy: 'yes' is neither Yes/No nor a number", "", ""},
    };
    // Fresh rules for each case, so bad and warnings hold only that case's lines.
    for (const TCase& c : cases) {
        std::vector<std::string> bad, warnings;
        TImportRowRules rules([&](const std::string& line) { bad.push_back(line); },
                              [&](const std::string& line) { warnings.push_back(line); });
        // The row number passed here must reappear in each message as "row 7". The
        // "T_IssueCardRecord row 7, " prefix is checked separately, so the expectations hold only
        // the rest.
        const auto record = rules.Record(7, c.Values);
        // Any non-empty Bad means the row must be refused; "" means it must be taken.
        if (*c.Bad) {
            EXPECT_FALSE(record) << c.Name;
            ASSERT_EQ(bad.size(), 1u) << c.Name;
            EXPECT_TRUE(bad[0].starts_with("T_IssueCardRecord row 7, ")) << bad[0];
            EXPECT_NE(bad[0].find(c.Bad), std::string::npos) << c.Name << ": " << bad[0];
        } else {
            // On failure the first bad line is printed, so the refusal reason shows.
            ASSERT_TRUE(record) << c.Name << ": " << (bad.empty() ? "" : bad[0]);
            EXPECT_EQ(record->CardNo, c.CardNo) << c.Name;
        }
        // Warnings are counted for taken and refused rows alike; only the Double above 2^53
        // expects one.
        EXPECT_EQ(warnings.size(), *c.Warning ? 1u : 0u) << c.Name;
        if (*c.Warning && !warnings.empty()) {
            EXPECT_NE(warnings[0].find(c.Warning), std::string::npos) << warnings[0];
        }
    }

    // Times: an empty one is no time, Jet's rounding is kept, a time past the years the store
    // holds and a number where a time belongs are refused; each fault of a row is listed.
    std::vector<std::string> bad;
    // These rules drop warnings and keep bad lines in the order the calls produce them.
    TImportRowRules rules([&](const std::string& line) { bad.push_back(line); },
                          [](const std::string&) {});
    // Room takes RoomNo, then LastCheckInTime. A Long Integer 1205 becomes the text "1205", and a
    // blank " " time becomes no time rather than a fault.
    const auto room = rules.Room(3, {Value(K::Integer, 1205, 0, "", "Long Integer"), Text(" ")});
    ASSERT_TRUE(room);
    EXPECT_EQ(room->RoomNo, "1205");
    EXPECT_FALSE(room->LastCheckInTime);
    // Row 4 has two faults and both are listed, empty RoomNo first, so the rules keep checking
    // after the first bad column.
    EXPECT_FALSE(rules.Room(4, {Text(""), Value(K::Time, 0, 0, "3000000", "Date/Time", false)}));
    // A Double where a Date/Time column belongs is refused rather than read as days.
    EXPECT_FALSE(rules.Room(5, {Text("1"), Value(K::Real, 0, 45000.5, "", "Double")}));
    EXPECT_EQ(bad, (std::vector<std::string>{
                       "T_Room row 4, RoomNo: '' is empty; a room number is needed",
                       "T_Room row 4, LastCheckInTime: 3000000 lies outside the years 1 to 9999",
                       "T_Room row 5, LastCheckInTime: a Double value 45000.5 where a date and "
                       "time belongs"}));
}

// Each test gets its own temporary program folder; Db() is the Client.db store inside it, which
// the import writes.
class ImportTest : public ::testing::Test {
protected:
    TTempDir Home;
    std::string Db() const { return Home.File("Client.db"); }
};

TEST_F(ImportTest, AnOldDesksClientMdbMovesInAndACopyKeyTakesTheStartItStored) {
    // With no extra arguments, TStream::Both puts standard output and error into run.Text
    // together, so summary and warning lines are both searched there.
    TImportRun run = RunImport(Home, Fixture("old-desk.mdb"));
    ASSERT_EQ(run.Status, 0) << run.Text;
    // 24 rooms are read but 23 added, because one room appears twice and only its latest start is
    // kept.
    EXPECT_EQ(LinesStarting(run.Text, "T_"),
              (std::vector<std::string>{
                  "T_Room: 24 rows read, 23 added, 0 updated to the file's later start, 0 kept "
                  "with the store's start (as late or later); 1 room named more than once in the "
                  "file (the latest start taken)",
                  "T_IssueCardRecord: 24 rows read, 24 added, 0 already present"}))
        << run.Text;
    // Only the CardNo above 2^53 warns, and its row is still imported, as R2's CardNo below shows.
    EXPECT_EQ(LinesStarting(run.Text, "Warning: "),
              std::vector<std::string>{
                  "Warning: T_IssueCardRecord row 4, CardNo: 9007199254740994 is a floating-point "
                  "number above 2^53, already inexact in the file; imported as stored, "
                  "9007199254740994"})
        << run.Text;
    // The later start of a room found twice; Jet's 14:34:59.9999 is the second it stands for.
    EXPECT_EQ(Query(Db(), "select RoomNo, coalesce(LastCheckInTime, 'NULL') from T_Room"
                          " where RoomNo like '12%' order by RoomNo"),
              (std::vector<std::string>{"1205|2024-03-01 14:35:00", "1206|2024-03-03 09:00:00",
                                        "1207|NULL"}));
    // The record that really happened twice stays twice; Memo names whole.
    EXPECT_EQ(Query(Db(), "select count(*), CardNo, IsCopy, GuestName, OpratingTime"
                          " from T_IssueCardRecord where RegisterId = 'R1'"
                          " group by CardNo order by CardNo"),
              (std::vector<std::string>{"1|1234567|0|张伟|2024-03-01 14:35:10",
                                        "2|1234568|1|张伟|2024-03-01 15:00:00"}));
    // Thirty copies of a 14-character phrase make a 420-character Memo name, which must arrive
    // whole.
    std::string olga;
    for (int i = 0; i < 30; ++i)
        olga += "Ольга Петрова ";
    EXPECT_EQ(Query(Db(), "select CardNo, GuestName from T_IssueCardRecord"
                          " where RegisterId = 'R2'"),
              std::vector<std::string>{"9007199254740994|" + olga});
    EXPECT_EQ(Query(Db(), "select count(*) from T_IssueCardRecord where RegisterId = 'R3'"),
              std::vector<std::string>{"0"});
    // The summary also reaches the program's log, read through a THalvaneProcess on the same
    // folder without calling Start.
    EXPECT_TRUE(THalvaneProcess(Home).Log().Contains("T_IssueCardRecord: 24 rows read"));

    // Again, after the store has moved one room's stay on and another's back: only the room
    // whose stay the file has later changes, and no record is added.
    Query(Db(), "update T_Room set LastCheckInTime = '2030-01-01 00:00:00' where RoomNo = '1300'");
    Query(Db(), "update T_Room set LastCheckInTime = '2020-01-01 00:00:00' where RoomNo = '1301'");
    run = RunImport(Home, Fixture("old-desk.mdb"));
    ASSERT_EQ(run.Status, 0) << run.Text;
    // Of the 23 distinct rooms, 1 is updated (1301) and 22 are kept. Every record now counts as
    // already present, so nothing is duplicated.
    EXPECT_EQ(LinesStarting(run.Text, "T_"),
              (std::vector<std::string>{
                  "T_Room: 24 rows read, 0 added, 1 updated to the file's later start, 22 kept "
                  "with the store's start (as late or later); 1 room named more than once in the "
                  "file (the latest start taken)",
                  "T_IssueCardRecord: 24 rows read, 0 added, 24 already present"}))
        << run.Text;
    EXPECT_EQ(Query(Db(), "select LastCheckInTime from T_Room where RoomNo in ('1300', '1301')"
                          " order by RoomNo"),
              (std::vector<std::string>{"2030-01-01 00:00:00", "2024-02-02 12:00:00"}));

    // The desk now serves from the store: a further key for the guest who checked in under the
    // old program opens from the start the old program stored.
    THalvaneProcess desk(Home);
    // The same settings as a shared-store desk, minus DatabaseUrl, so this desk serves from Home's
    // Client.db.
    desk.Configure("", "UseNativeDoorlockDb=1\nSaveDoorlockRecord=1");
    ASSERT_TRUE(desk.Start());
    // The last argument true asks for a copy for R1. Answers are compared on their first 70
    // characters only.
    const std::string answer = desk.Exchange(IssueXml("R1", "2", "05", true));
    EXPECT_EQ(answer.substr(0, 70), Answer("200", "发卡成功", "").substr(0, 70)) << answer;
    // The encoder's card file must say copy=1 and carry R1's imported start, given to the minute.
    const std::string card = ReadFile(desk.EncoderDir() + "/tarnel-card.txt");
    EXPECT_NE(card.find("copy=1\n"), std::string::npos) << card;
    EXPECT_NE(card.find("start=2024-03-01 14:35\n"), std::string::npos) << card;

    // While it serves, the store is not the import's to write.
    run = RunImport(Home, Fixture("old-desk.mdb"));
    // Status 1 and no write: the count of 25 afterwards is the 24 imported records plus the one
    // copy the desk issued.
    EXPECT_EQ(run.Status, 1);
    EXPECT_NE(run.Text.find(Db() + " is open in a running Halvane server; stop it first"),
              std::string::npos)
        << run.Text;
    EXPECT_EQ(desk.Stop(), 0);
    EXPECT_EQ(Query(Db(), "select count(*) from T_IssueCardRecord"),
              std::vector<std::string>{"25"});
}

// Without --skip-bad-rows, any bad row stops the whole file. With it, the same lines are printed
// and only the good rows go in.
TEST_F(ImportTest, EveryBadRowIsListedAndNothingImportedUnlessTheyAreSkipped) {
    // Five lines for four rows: T_IssueCardRecord row 3 is wrong in two columns. Each fault gets
    // its own line, while the count is of rows.
    const std::vector<std::string> listed{
        "Bad row: T_Room row 1, RoomNo: '' is empty; a room number is needed",
        "Bad row: T_Room row 2, LastCheckInTime: 3000000 lies outside the years 1 to 9999",
        "Bad row: T_IssueCardRecord row 1, CardNo: '12a' is neither 0 nor a whole decimal number",
        "Bad row: T_IssueCardRecord row 3, CardNo: NULL is neither 0 nor a whole decimal number",
        "Bad row: T_IssueCardRecord row 3, RoomNo: '' is empty; a room number is needed"};
    TImportRun run = RunImport(Home, Fixture("bad-rows.mdb"));
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(LinesStarting(run.Text, "Bad row: "), listed) << run.Text;
    EXPECT_NE(run.Text.find("4 bad rows (listed above); nothing was imported"), std::string::npos)
        << run.Text;
    // Adds both tables' counts, so one query shows that neither table got a row.
    EXPECT_EQ(Query(Db(), "select (select count(*) from T_Room) +"
                          " (select count(*) from T_IssueCardRecord)"),
              std::vector<std::string>{"0"});

    run = RunImport(Home, Fixture("bad-rows.mdb"), {"--skip-bad-rows"});
    ASSERT_EQ(run.Status, 0) << run.Text;
    EXPECT_EQ(LinesStarting(run.Text, "Bad row: "), listed) << run.Text;
    // Per table, read = skipped + added + kept: 3 = 2 + 1 + 0 and 4 = 2 + 2 + 0.
    EXPECT_EQ(LinesStarting(run.Text, "T_"),
              (std::vector<std::string>{
                  "T_Room: 3 rows read, 2 bad rows skipped, 1 added, 0 updated to the file's "
                  "later start, 0 kept with the store's start (as late or later)",
                  "T_IssueCardRecord: 4 rows read, 2 bad rows skipped, 2 added, 0 already "
                  "present"}))
        << run.Text;
    EXPECT_EQ(Query(Db(), "select RegisterId, CardNo from T_IssueCardRecord order by RegisterId"),
              (std::vector<std::string>{"B2|0", "B4|555"}));
    // The log keeps the bad-row lines of both runs, five each, under its prefix for this file,
    // which gives 10.
    EXPECT_EQ(
        THalvaneProcess(Home).Log().CountStarting("导入 " + Fixture("bad-rows.mdb") + " 的坏行："),
        10);

    // The option means nothing without an import.
    TChildProcess alone(HALVANE_SERVER_BIN, {"--skip-bad-rows"},
                        {{"HALVANE_HOME", Home.Path().string()}});
    // A misused option exits with 2, apart from the import's 1.
    EXPECT_EQ(alone.Wait(), 2);
    EXPECT_NE(alone.Output().find("--skip-bad-rows goes with --import-db"), std::string::npos)
        << alone.Output();
}

TEST_F(ImportTest, TheTypesAnAccessUserMayHaveMadeAllImport) {
    // The reader's fixtures: room and card numbers as Text, Long, Double, Decimal or Currency,
    // CardType as Byte, Integer or Long, IsCopy as Yes/No or a number, names as Text or Memo.
    // Each holds a row of NULLs, which no store can take as a record. The counts are those of
    // tests/jet/jet_fixtures.py's client(): 33 rooms (105 twice), 42 records, one of each deleted.
    for (const auto& [file, room] :
         {std::pair{"client-as-made.mdb", "0105"}, std::pair{"client-long-double.mdb", "105"},
          std::pair{"client-decimal-currency.mdb", "105"},
          std::pair{"client-double-decimal.mdb", "105"}}) {
        // A new folder for each file, so one file's rows never meet another's.
        const TTempDir home;
        const TImportRun run = RunImport(home, Fixture(file), {"--skip-bad-rows"});
        ASSERT_EQ(run.Status, 0) << file << ": " << run.Text;
        // 33 rooms less the deleted one gives 32 read, and 31 added since 105 is named twice. 42
        // records less the deleted one gives 41, and the row of NULLs is the one row skipped.
        EXPECT_EQ(LinesStarting(run.Text, "T_"),
                  (std::vector<std::string>{
                      "T_Room: 32 rows read, 31 added, 0 updated to the file's later start, 0 "
                      "kept with the store's start (as late or later); 1 room named more than "
                      "once in the file (the latest start taken)",
                      "T_IssueCardRecord: 41 rows read, 1 bad row skipped, 40 added, 0 already "
                      "present"}))
            << file << ": " << run.Text;
        const std::string db = home.File("Client.db");
        // Room 105 is "0105" in the file whose room numbers are Text and "105" where they are
        // numbers; either way its later start is kept.
        EXPECT_EQ(Query(db, "select LastCheckInTime from T_Room where RoomNo = '" +
                                std::string(room) + "'"),
                  std::vector<std::string>{"2024-03-20 09:00:00"})
            << file;
        // Equal sums across all four files show each column type landing as the same stored
        // values: 11 copies, CardType from 1 to 3, and four Müller Jürgen names.
        EXPECT_EQ(Query(db, "select sum(IsCopy), min(CardType), max(CardType),"
                            " sum(GuestName like 'Müller Jürgen%')"
                            " from T_IssueCardRecord"),
                  std::vector<std::string>{"11|1|3|4"})
            << file;
        // R00001's card number reads as 1007919 whether the file holds it as Text, Double,
        // Currency or Decimal.
        EXPECT_EQ(Query(db, "select CardNo from T_IssueCardRecord where RegisterId = 'R00001'"),
                  std::vector<std::string>{"1007919"})
            << file;
    }
}

TEST_F(ImportTest, AHostileClientDbIsReadAsTablesOnlyAndEveryBadValueNamed) {
    const std::string hostile = Home.File("hostile.db");
    // sqlite3_open creates the missing file, and closing at once leaves an empty database for the
    // statements below.
    sqlite3* made = nullptr;
    ASSERT_EQ(sqlite3_open(hostile.c_str(), &made), SQLITE_OK);
    sqlite3_close(made);
    Query(hostile, "create table T_IssueCardRecord(RegisterId, CardNo, RoomNo, CardType,"
                   " LastCheckInTime, CheckInTime, CheckOutTime, IsCopy, GuestName,"
                   " OpratingTime)");
    // Row D alone is sound. E's name is replace(hex(zeroblob(1100000)), '00', 'x'), which is
    // 1,100,000 bytes, past 1048576. F's room is a 2,000,000-byte blob.
    Query(hostile, "insert into T_IssueCardRecord values"
                   " ('A', '1', '101', 1, NULL, NULL, NULL, 0, '张' || char(0) || '三', NULL),"
                   " ('B', '2', '101', 1, NULL, NULL, NULL, 0, x'e5bca0', NULL),"
                   " ('C', 'x', '101', 'one', 'soon', NULL, NULL, 2.5, 'ok', NULL),"
                   " ('D', '4', '101', 1, NULL, NULL, NULL, 1, 'ok', NULL),"
                   // Values past what the import reads into memory, and a bad row after each.
                   " ('E', '5', '101', 1, NULL, NULL, NULL, 0,"
                   "  replace(hex(zeroblob(1100000)), '00', 'x'), NULL),"
                   " ('F', 'y', zeroblob(2000000), 1, NULL, NULL, NULL, 0, 'ok', NULL)");
    // A T_Room that computes rows without end.
    Query(hostile, "create view T_Room(RoomNo, LastCheckInTime) as with recursive r(n) as"
                   " (select 1 union all select n + 1 from r) select n, NULL from r");
    // The view is refused by name with status 1, so the import ends instead of reading rows
    // without end.
    TImportRun run = RunImport(Home, hostile);
    EXPECT_EQ(run.Status, 1);
    EXPECT_NE(run.Text.find("T_Room is a view, not a table; only tables are read"),
              std::string::npos)
        << run.Text;

    Query(hostile, "drop view T_Room");
    // An empty plain table lets the record rows be checked.
    Query(hostile, "create table T_Room(RoomNo TEXT, LastCheckInTime TEXT)");
    run = RunImport(Home, hostile);
    EXPECT_EQ(run.Status, 1);
    // Every fault of a row is listed, but row D is not. F's bad CardNo is still found beside the
    // RoomNo too long to read.
    EXPECT_EQ(
        LinesStarting(run.Text, "Bad row: "),
        (std::vector<std::string>{
            "Bad row: T_IssueCardRecord row 1, GuestName: '张\\x00三' holds a NUL character, "
            "which the store cannot keep",
            "Bad row: T_IssueCardRecord row 2, GuestName: a BLOB value (BLOB) where text belongs",
            "Bad row: T_IssueCardRecord row 3, CardNo: 'x' is neither 0 nor a whole decimal "
            "number",
            "Bad row: T_IssueCardRecord row 3, CardType: 'one' is not a whole number of 32 bits",
            "Bad row: T_IssueCardRecord row 3, LastCheckInTime: 'soon' is not a date and time in "
            "the years 1 to 9999",
            "Bad row: T_IssueCardRecord row 3, IsCopy: a REAL value 2.5 where Yes/No or a number "
            "belongs",
            "Bad row: T_IssueCardRecord row 5, GuestName: a TEXT value (longer than 1048576 "
            "bytes, not read)",
            "Bad row: T_IssueCardRecord row 6, CardNo: 'y' is neither 0 nor a whole decimal number",
            "Bad row: T_IssueCardRecord row 6, RoomNo: a BLOB value (longer than 1048576 bytes, "
            "not read)"}))
        << run.Text;
    // Without the skip option no row goes in, sound row D included.
    EXPECT_EQ(Query(Db(), "select count(*) from T_IssueCardRecord"), std::vector<std::string>{"0"});
}

TEST_F(ImportTest, AFileInUseOrTheStoreItselfIsNotImported) {
    // A lock file beside the database: the old program still has it open.
    const TTempDir old;
    // A copy in a folder of its own, so a lock file can sit beside it without touching the fixture
    // folder.
    const std::string mdb = old.File("Client.mdb");
    std::filesystem::copy_file(Fixture("old-desk.mdb"), mdb);
    // An empty file is enough; only its presence beside the database counts.
    WriteFile(old.File("CLIENT.LDB"), "");
    TImportRun run = RunImport(Home, mdb);
    EXPECT_EQ(run.Status, 1);
    EXPECT_NE(run.Text.find("CLIENT.LDB lies beside " + mdb +
                            ": the old program (or Access) still has the file open"),
              std::string::npos)
        << run.Text;
    // Once the lock file is gone, the same file imports.
    std::filesystem::remove(old.File("CLIENT.LDB"));
    ASSERT_EQ(RunImport(Home, mdb).Status, 0);

    // The program folder's own Client.db, also by another name.
    std::filesystem::create_symlink(Db(), old.File("link.db"));
    // The direct path and a symlink to it are both refused, so the check does not rest on the name
    // alone.
    for (const std::string& path : {Db(), old.File("link.db")}) {
        run = RunImport(Home, path);
        EXPECT_EQ(run.Status, 1) << path;
        EXPECT_NE(run.Text.find(path + " is the store itself"), std::string::npos) << run.Text;
    }
    // A text file matches neither format and is refused before any reader runs on it.
    WriteFile(old.File("notes.txt"), "room 1205: late check-out\n");
    run = RunImport(Home, old.File("notes.txt"));
    EXPECT_EQ(run.Status, 1);
    EXPECT_NE(run.Text.find("is neither a Client.db (SQLite) nor a Client.mdb (Jet 4 database)"),
              std::string::npos)
        << run.Text;
    // 24 records from the one successful import; the refused attempts added nothing.
    EXPECT_EQ(Query(Db(), "select count(*) from T_IssueCardRecord"),
              std::vector<std::string>{"24"});
}

} // namespace
} // namespace import_test
