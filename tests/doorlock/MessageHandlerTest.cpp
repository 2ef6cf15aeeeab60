// Door-lock requests over loopback TCP against the real listener, encoder stand-in and Client.db.
#include "DoorlockFixture.h"

#include <algorithm>
#include <ostream>
#include <sstream>

namespace {

std::string CardNoOf(const std::string& answer) {
    const size_t from = answer.find("<CardNo>") + 8;
    return answer.substr(from, answer.find("</CardNo>") - from);
}

// The card file's value of one key.
std::string CardValue(const std::string& card, const std::string& key) {
    const size_t from = card.find(key + "=");
    if (from == std::string::npos)
        return "";
    const size_t start = from + key.size() + 1;
    return card.substr(start, card.find('\n', start) - start);
}

using MessageHandlerTest = TDoorlockFixture;

TEST_F(MessageHandlerTest, IssueReadEraseAnswerByteForByteAndLogInOrder) {
    const std::string issue = TIssueFields{}.Xml();
    EXPECT_EQ(Exchange(issue), Answer("200", "发卡成功", "2008050614011"));
    EXPECT_EQ(Exchange("<DoorRequest type=\"ReadCard\"/>"),
              Answer("200", "读卡成功", "2008050614011"));
    EXPECT_EQ(Exchange("<DoorRequest type=\"EraseCard\"/>"), Answer("200", "注销卡成功 ", "0"));
    EXPECT_EQ(Exchange("<DoorRequest type=\"ReadCard\"/>"), Answer("500", "读卡失败", "0"));

    const std::vector<std::string> expected = {
        "收到消息: \r\n" + issue,
        "执行操作->",
        "发卡结束时间:2008",
        "发卡成功,卡号为:2008050614011",
        "房间(01)发卡成功",
        "完成一次操作",
        "收到消息: \r\n<DoorRequest type=\"ReadCard\"/>",
        "执行操作->",
        "读卡成功,卡号为:2008050614011",
        "读卡成功，卡号为：2008050614011",
        "完成一次操作",
        "收到消息: \r\n<DoorRequest type=\"EraseCard\"/>",
        "执行操作->",
        "销卡成功",
        "注销卡成功",
        "完成一次操作",
        "收到消息: \r\n<DoorRequest type=\"ReadCard\"/>",
        "执行操作->",
        "读卡失败：该IC卡不能在本系统使用！",
        "读卡失败",
        "完成一次操作",
    };
    EXPECT_EQ(LogMessages(), expected);
}

TEST_F(MessageHandlerTest, SecondCodeExampleAndRequestIdNeverEchoed) {
    TIssueFields f;
    f.Building = "1";
    f.Floor = "12";
    f.Room = "5";
    EXPECT_EQ(Exchange(f.Xml()), Answer("200", "发卡成功", "20080506141125"));
    EXPECT_EQ(Exchange("<r type=\"ReadCard\"><RequestID>abc</RequestID></r>"),
              Answer("200", "读卡成功", "20080506141125"));
}

class EncoderResultTest : public TDoorlockFixture, public ::testing::WithParamInterface<int> {};

TEST_P(EncoderResultTest, EveryFailureCodeAnswers500AndLogsItsText) {
    const int code = GetParam();
    ForceResult(code);
    EXPECT_EQ(Exchange(TIssueFields{}.Xml()), Answer("500", "发卡失败", "0"));
    EXPECT_EQ(Exchange("<x type=\"ReadCard\"/>"), Answer("500", "读卡失败", "0"));
    EXPECT_EQ(Exchange("<x type=\"EraseCard\"/>"), Answer("500", "注销卡失败 ", "0"));
    const std::vector<std::string> log = LogMessages();
    EXPECT_TRUE(Contains(log, "发卡失败：" + ErrorText(code)));
    EXPECT_TRUE(Contains(log, "房间(01)发卡失败"));
    EXPECT_TRUE(Contains(log, "读卡失败：" + ErrorText(code)));
    EXPECT_TRUE(Contains(log, "销卡失败：" + ErrorText(code)));
    EXPECT_TRUE(Contains(log, "注销卡失败"));
    EXPECT_EQ(Card(), "");
}

INSTANTIATE_TEST_SUITE_P(TableAndBeyond, EncoderResultTest,
                         ::testing::Values(-1, -2, -3, -4, -5, -6, -7, -8, -9, -10, -11, -12, -13,
                                           -14, -15, 3, 0, -16));

TEST_F(MessageHandlerTest, UnknownCodeIsLoggedAsUnknownError) {
    ForceResult(3);
    Exchange(TIssueFields{}.Xml());
    EXPECT_TRUE(Contains(LogMessages(), "发卡失败：未知错误"));
}

TEST_F(MessageHandlerTest, WithoutDeviceEveryRequestFailsAndTheRecordSaysCardZero) {
    Options->SaveDoorlockRecord = true;
    Doorlock = nullptr;
    EXPECT_EQ(Exchange(TIssueFields{}.Xml()), Answer("500", "发卡失败", "0"));
    EXPECT_EQ(Exchange("<x type=\"ReadCard\"/>"), Answer("500", "读卡失败", "0"));
    EXPECT_EQ(Exchange("<x type=\"EraseCard\"/>"), Answer("500", "注销卡失败 ", "0"));
    EXPECT_EQ(Journal(), "");
    EXPECT_EQ(Rows("select CardNo, RoomNo, GuestName from T_IssueCardRecord"),
              std::vector<std::string>{"0|000101|张三"});
}

TEST_F(MessageHandlerTest, FailedIssueIsRecordedWithCardZero) {
    Options->SaveDoorlockRecord = true;
    ForceResult(-1);
    Exchange(TIssueFields{}.Xml());
    EXPECT_EQ(Rows("select CardNo, CardType, IsCopy from T_IssueCardRecord"),
              std::vector<std::string>{"0|1|0"});
}

TEST_F(MessageHandlerTest, TypeIsTrimmedButCaseSensitive) {
    TIssueFields f;
    EXPECT_EQ(Exchange(f.Xml(" \tIssueCard \n")), Answer("200", "发卡成功", "2008050614011"));
    EXPECT_EQ(Exchange("<x type=\"  ReadCard\"/>"), Answer("200", "读卡成功", "2008050614011"));
    for (const std::string& request :
         {f.Xml("issuecard"), std::string("<x type=\"readcard\"/>"), std::string("<x/>"),
          std::string("<x type=\"Erase Card\"/>")}) {
        const size_t before = LogMessages().size();
        EXPECT_EQ(Exchange(request), "") << request;
        const std::vector<std::string> log = LogMessages();
        const std::vector<std::string> tail(log.begin() + static_cast<long>(before), log.end());
        EXPECT_EQ(tail, (std::vector<std::string>{"收到消息: \r\n" + request, "执行操作->",
                                                  "完成一次操作"}));
    }
    EXPECT_EQ(Journal(), "MakeGuestCard 1\nReadCard 1\n");
}

struct TDelayCase {
    int Delay, Delay2;
    const char *Start, *End, *CardNo;
};

// Names the case in test names and failure messages.
inline void PrintTo(const TDelayCase& c, std::ostream* out) {
    *out << c.Delay << "," << c.Delay2;
}

class DelayTest : public TDoorlockFixture, public ::testing::WithParamInterface<TDelayCase> {};

// Check-in 14:00 and check-out 12:00, shifted by the settings, on the card and in the record.
TEST_P(DelayTest, ShiftsReachTheCardAndTheRecord) {
    const TDelayCase& c = GetParam();
    Options->DelayMinutes = c.Delay;
    Options->DelayMinutes2 = c.Delay2;
    Options->SaveDoorlockRecord = true;
    TIssueFields f;
    f.InTime = "14:00:00";
    EXPECT_EQ(Exchange(f.Xml()), Answer("200", "发卡成功", c.CardNo));
    EXPECT_EQ(CardValue(Card(), "start"), c.Start);
    EXPECT_EQ(CardValue(Card(), "end"), c.End);
    EXPECT_EQ(
        Rows("select LastCheckInTime, CheckInTime, CheckOutTime from T_IssueCardRecord"),
        std::vector<std::string>{std::string(c.Start) + ":00|" + c.Start + ":00|" + c.End + ":00"});
}

INSTANTIATE_TEST_SUITE_P(
    Settings, DelayTest,
    ::testing::Values(TDelayCase{0, 0, "2008-05-06 14:00", "2008-05-08 12:00", "2008050614011"},
                      TDelayCase{10, 30, "2008-05-06 13:50", "2008-05-08 12:30", "2008050613011"},
                      TDelayCase{-15, -45, "2008-05-06 14:15", "2008-05-08 11:15", "2008050614011"},
                      // Shifts cross midnight like any other time.
                      TDelayCase{900, 720, "2008-05-05 23:00", "2008-05-09 00:00",
                                 "2008050523011"}));

struct TCopyCase {
    const char* Text;
    bool Copy;
};

// Names the case in test names and failure messages.
inline void PrintTo(const TCopyCase& c, std::ostream* out) {
    *out << '"' << c.Text << '"';
}

class CopyFlagTest : public TDoorlockFixture, public ::testing::WithParamInterface<TCopyCase> {};

TEST_P(CopyFlagTest, PositionTenDecidesTheCopyFlag) {
    TIssueFields f;
    f.IsCopy = GetParam().Text;
    ASSERT_EQ(Exchange(f.Xml()), Answer("200", "发卡成功", "2008050614011"));
    EXPECT_EQ(CardValue(Card(), "copy"), GetParam().Copy ? "1" : "0");
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CopyFlagTest,
    ::testing::Values(TCopyCase{"1", true}, TCopyCase{"True", true}, TCopyCase{"true", true},
                      TCopyCase{"TRUE", true}, TCopyCase{"-2", true}, TCopyCase{"0.5", true},
                      TCopyCase{"0", false}, TCopyCase{"False", false}, TCopyCase{"false", false},
                      TCopyCase{"", false}, TCopyCase{"yes", false}, TCopyCase{"0.0", false},
                      TCopyCase{" 1", true}, TCopyCase{"+1", true}, TCopyCase{"nan", false}));

class NativeDatabaseTest : public TDoorlockFixture {
protected:
    void SetUp() override {
        TDoorlockFixture::SetUp();
        Options->UseNativeDoorlockDb = true;
        Options->SaveDoorlockRecord = true;
        Options->DelayMinutes = 5;
    }
    // A request of a stay that starts now must end later, or no card is written.
    static TIssueFields Stay() {
        TIssueFields fields;
        fields.OutDate = "2099-05-08";
        return fields;
    }
    TDateTime RoomTime(const std::string& room) {
        const std::vector<std::string> rows =
            Rows("select LastCheckInTime from T_Room where RoomNo='" + room + "'");
        return rows.size() == 1 ? At(rows[0]) : TDateTime();
    }
};

// A new check-in starts the stay now (less DelayMinutes); the requested check-in only reaches
// the record.
TEST_F(NativeDatabaseTest, NewCheckInStartsTheStayNowAndStoresIt) {
    const TDateTime before = TDateTime::Now().IncMinute(-5).IncMilliseconds(-1000);
    const std::string answer = Exchange(Stay().Xml());
    const TDateTime after = TDateTime::Now().IncMinute(-5);
    ASSERT_EQ(answer.substr(0, 70), Answer("200", "发卡成功", "").substr(0, 70));

    const TDateTime stay = RoomTime("000101");
    EXPECT_GE(stay, before);
    EXPECT_LE(stay, after);
    EXPECT_EQ(CardValue(Card(), "start"), stay.Format().substr(0, 16));
    const TDateParts p = stay.Decode();
    char expected[32];
    std::snprintf(expected, sizeof expected, "%04d%02d%02d%02d011", p.Year, p.Month, p.Day, p.Hour);
    EXPECT_EQ(CardNoOf(answer), expected);
    EXPECT_EQ(Rows("select LastCheckInTime, CheckInTime, IsCopy from T_IssueCardRecord"),
              std::vector<std::string>{stay.Format() + "|2008-05-06 14:30:00|0"});
    EXPECT_TRUE(Contains(LogMessages(), "新建房间000101"));
}

TEST_F(NativeDatabaseTest, CopyReusesTheStoredStartAndLeavesTheRoomAlone) {
    AddRoom("000101", At("2008-05-06 14:35:27"));
    TIssueFields copy;
    copy.IsCopy = "1";
    copy.Guest = "李四";
    EXPECT_EQ(Exchange(copy.Xml()), Answer("200", "发卡成功", "2008050614011"));
    EXPECT_EQ(Exchange(copy.Xml()), Answer("200", "发卡成功", "2008050614011"));
    EXPECT_EQ(CardValue(Card(), "start"), "2008-05-06 14:35");
    EXPECT_EQ(Rows("select RoomNo, LastCheckInTime from T_Room"),
              std::vector<std::string>{"000101|2008-05-06 14:35:27"});
    EXPECT_EQ(Rows("select LastCheckInTime, IsCopy, GuestName from T_IssueCardRecord"),
              std::vector<std::string>(2, "2008-05-06 14:35:27|1|李四"));
}

TEST_F(NativeDatabaseTest, NewCheckInReplacesTheStayAndCopiesFollowIt) {
    AddRoom("000101", At("2008-05-01 08:00:00"));
    const std::string first = Exchange(Stay().Xml());
    TIssueFields copy = Stay();
    copy.IsCopy = "true";
    const std::string second = Exchange(copy.Xml());
    EXPECT_EQ(CardNoOf(first), CardNoOf(second));
    EXPECT_GT(RoomTime("000101"), At("2008-05-01 08:00:00"));
    EXPECT_EQ(Rows("select count(*) from T_Room"), std::vector<std::string>{"1"});
}

TEST_F(NativeDatabaseTest, CopyForUnknownRoomAddsItEvenWhenTheEncoderFails) {
    ForceResult(-2);
    TIssueFields copy = Stay();
    copy.IsCopy = "1";
    EXPECT_EQ(Exchange(copy.Xml()), Answer("500", "发卡失败", "0"));
    const TDateTime stay = RoomTime("000101");
    EXPECT_FALSE(stay.IsZero());
    EXPECT_EQ(Rows("select CardNo, LastCheckInTime from T_IssueCardRecord"),
              std::vector<std::string>{"0|" + stay.Format()});
    const std::vector<std::string> log = LogMessages();
    EXPECT_TRUE(Contains(log, "新建房间000101"));
    EXPECT_TRUE(Contains(log, "发卡失败：请检查发卡机是否正确连接！"));
}

TEST_F(NativeDatabaseTest, FailedNewCheckInLeavesTheStoredStay) {
    AddRoom("000101", At("2008-05-01 08:00:00"));
    ForceResult(-1);
    Exchange(TIssueFields{}.Xml());
    EXPECT_EQ(RoomTime("000101"), At("2008-05-01 08:00:00"));
}

// A card whose check-out is not later than its real start (now for a new check-in, the stored
// start for a copy, each after the delay) would open no door: 500, no card, the reason logged,
// the failed issue recorded with card 0, the room's stay neither set nor opened.
TEST_F(NativeDatabaseTest, ACardThatWouldOpenNoDoorIsNotWritten) {
    AddRoom("000101", At("2008-05-06 14:35:27"));
    struct TCase {
        const char* Name;
        bool Native, Copy;
        const char* Room;
        const char* OutDate;
        const char* OutTime;
        int Delay2;
    } cases[] = {
        {"new stay, check-out past", true, false, "01", "2026-01-01", "12:00:00", 0},
        {"copy of an unknown room, check-out past", true, true, "02", "2026-01-01", "12:00:00", 0},
        // The stored start 14:35:27 against a check-out of 14:35:27 and one a minute earlier.
        {"copy, check-out at the stored start", true, true, "01", "2008-05-06", "14:35:27", 0},
        {"copy, check-out moved before it", true, true, "01", "2008-05-06", "14:36:00", -1},
        // Without the native database the card starts at check-in 14:35 less 5 minutes.
        {"check-out at the shifted check-in", false, false, "01", "2008-05-06", "14:31:00", -1},
        {"check-out before check-in", false, false, "01", "2008-05-05", "12:00:00", 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Options->UseNativeDoorlockDb = c.Native;
        Options->DelayMinutes2 = c.Delay2;
        TIssueFields f;
        f.IsCopy = c.Copy ? "1" : "0";
        f.Room = c.Room;
        f.OutDate = c.OutDate;
        f.OutTime = c.OutTime;
        Query(Dir.File("Client.db"), "delete from T_IssueCardRecord");
        EXPECT_EQ(Exchange(f.Xml()), Answer("500", "发卡失败", "0"));
        EXPECT_EQ(Journal(), "");
        EXPECT_EQ(Rows("select CardNo, RoomNo from T_IssueCardRecord"),
                  std::vector<std::string>{std::string("0|0001") + c.Room});
        const std::vector<std::string> log = LogMessages();
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& m) {
            return m.starts_with(std::string("房间(") + c.Room + ")退房时间") &&
                   m.ends_with("，这张卡打不开门，未写卡");
        }));
        EXPECT_TRUE(Contains(log, std::string("房间(") + c.Room + ")发卡失败"));
    }
    EXPECT_EQ(Rows("select RoomNo, LastCheckInTime from T_Room"),
              std::vector<std::string>{"000101|2008-05-06 14:35:27"});
    EXPECT_TRUE(Contains(LogMessages(),
                         "房间(01)退房时间2008-05-06 14:35:27不晚于卡的开始时间2008-05-06 "
                         "14:35:27，这张卡打不开门，未写卡"));

    // A check-out a second after the start is a card, however short.
    Options->UseNativeDoorlockDb = true;
    Options->DelayMinutes2 = 0;
    TIssueFields copy;
    copy.IsCopy = "1";
    copy.OutDate = "2008-05-06";
    copy.OutTime = "14:35:28";
    EXPECT_EQ(Exchange(copy.Xml()), Answer("200", "发卡成功", "2008050614011"));
}

TEST_F(MessageHandlerTest, OtherDateFormsAndLayoutsAreAccepted) {
    struct TCase {
        const char *InDate, *InTime, *Start;
    };
    for (const TCase& c : {TCase{"2008-05-06", "14:35", "2008-05-06 14:35"},
                           TCase{"2008-5-6", "9:05:00", "2008-05-06 09:05"},
                           TCase{"2008-05-06T14:35:00", "", "2008-05-06 14:35"}}) {
        TIssueFields f;
        f.InDate = c.InDate;
        f.InTime = c.InTime;
        EXPECT_NE(Exchange(f.Xml()), "") << c.InDate << " " << c.InTime;
        EXPECT_EQ(CardValue(Card(), "start"), c.Start);
    }
    // White space, comments and a declaration between the fields; fields beyond 10 ignored.
    const std::string pretty =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Req type=\"IssueCard\">\n  <a/>\n"
        "  <!-- id --><b>R</b>\n  <c>0</c>\n  <d>2</d>\n  <e>3</e>\n  <f>A &amp; B</f>\n"
        "  <g>2008-05-06</g>\n  <h>10:00:00</h>\n  <i>2008-05-07</i>\n  <j>12:00:00</j>\n"
        "  <k>0</k>\n  <l>ignored</l>\n</Req>";
    Options->SaveDoorlockRecord = true;
    EXPECT_EQ(Exchange(pretty), Answer("200", "发卡成功", "2008050610023"));
    EXPECT_EQ(Rows("select RoomNo, GuestName from T_IssueCardRecord"),
              std::vector<std::string>{"023|A & B"});
}

// Requests that cannot be served end without an answer and without touching the encoder.
TEST_F(MessageHandlerTest, MalformedRequestsGetNoAnswerAndWriteNoCard) {
    std::vector<std::pair<std::string, std::string>> requests;
    requests.emplace_back("empty", "");
    requests.emplace_back("no XML", "IssueCard please");
    requests.emplace_back("cut off", "<DoorRequest type=\"IssueCard\"><a>");
    requests.emplace_back("invalid UTF-8", "<x type=\"ReadCard\">\xC3\x28</x>");
    std::string ten = TIssueFields{}.Xml();
    ten.replace(ten.find("<IsCopy>"), std::string("<IsCopy>0</IsCopy>").size(), "");
    requests.emplace_back("ten fields", ten);
    auto with = [](auto change) {
        TIssueFields f;
        change(f);
        return f.Xml();
    };
    requests.emplace_back("bad date", with([](TIssueFields& f) { f.InDate = "2008-02-30"; }));
    requests.emplace_back("bad time", with([](TIssueFields& f) { f.OutTime = "25:00:00"; }));
    requests.emplace_back("no date", with([](TIssueFields& f) { f.OutDate = ""; }));
    requests.emplace_back("text code", with([](TIssueFields& f) { f.Building = "A"; }));
    requests.emplace_back("negative code", with([](TIssueFields& f) { f.Floor = "-1"; }));
    requests.emplace_back("code beyond 16 bits", with([](TIssueFields& f) { f.Room = "70000"; }));
    requests.emplace_back("number beyond 64 bits", with([](TIssueFields& f) {
                              f.Building = "30000";
                              f.Floor = "30000";
                          }));
    // Characters XML forbids, whether written or referenced, and wherever they stand: the
    // parser would cut a field at a NUL and pass other controls on to the encoder.
    requests.emplace_back("NUL in a code", with([](TIssueFields& f) { f.Room = "5&#0;99999"; }));
    requests.emplace_back("control in a name", with([](TIssueFields& f) { f.Guest = "a&#x1;"; }));
    requests.emplace_back("written control", with([](TIssueFields& f) {
                              f.Guest = "a\x02"
                                        "b";
                          }));
    requests.emplace_back("U+FFFE", with([](TIssueFields& f) { f.RegisterId = "&#xFFFE;"; }));
    requests.emplace_back("surrogate", with([](TIssueFields& f) { f.IsCopy = "&#55296;"; }));
    requests.emplace_back("NUL in the type", TIssueFields{}.Xml("IssueCard&#0;"));
    for (const auto& [what, request] : requests) {
        TLoopbackClient client(Port());
        client.Send(request + std::string(1, '\0'));
        bool closed = false;
        EXPECT_EQ(client.ReadAll(std::chrono::seconds(10), &closed), "") << what;
        EXPECT_TRUE(closed) << what;
    }
    EXPECT_EQ(Journal(), "");
    EXPECT_EQ(Card(), "");
    const std::vector<std::string> log = LogMessages();
    EXPECT_FALSE(Contains(log, "完成一次操作"));
    // The request that is not UTF-8 was handled as empty text; its entry shows what came.
    EXPECT_TRUE(Contains(log, "收到消息: \r\n<x type=\"ReadCard\">\\xC3(</x>"));
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& m) { return m.starts_with("收到消息: \r\n"); }),
              static_cast<long>(requests.size()));
    // The refused codes say why.
    EXPECT_TRUE(Contains(log, "发卡失败：楼号\"A\"不是0到32767之间的整数"));
    EXPECT_TRUE(Contains(log, "发卡失败：卡号200805061430000300001超出64位整数的范围"));
    for (const char* why :
         {"请求含有XML不允许的字符U+0000，在RoomCode中",
          "请求含有XML不允许的字符U+0001，在GuestName中", "请求含有XML不允许的字符U+0002",
          "请求含有XML不允许的字符U+FFFE，在RegisterId中",
          "请求含有XML不允许的字符U+D800，在IsCopy中",
          "请求含有XML不允许的字符U+0000，在DoorRequest中"})
        EXPECT_TRUE(Contains(log, std::string("请求无法处理：") + why)) << why;
}

// What XML allows passes as before, a literal "&#0;" inside CDATA included.
TEST_F(MessageHandlerTest, CharactersXmlAllowsAreServed) {
    Options->SaveDoorlockRecord = true;
    TIssueFields f;
    f.RegisterId = "<![CDATA[&#0;]]>";
    f.Guest = "A&#9;B&#x4E2D;";
    EXPECT_EQ(Exchange(f.Xml()), Answer("200", "发卡成功", "2008050614011"));
    EXPECT_EQ(Rows("select RegisterId, GuestName from T_IssueCardRecord"),
              std::vector<std::string>{"&#0;|A\tB中"});
}

// Nothing a request carries can start a line that passes for an entry (one asking the desk to
// enter a card that never existed) or reach a terminal as a control sequence.
TEST_F(MessageHandlerTest, RequestTextCannotForgeLogEntries) {
    Options->SaveDoorlockRecord = true;
    const std::string fake = "2026-12-12 09:00:02 发卡记录未能保存，请补录：RegisterId=X";
    TIssueFields f;
    f.Guest = "张三\r\n" + fake;
    EXPECT_EQ(Exchange(f.Xml()), Answer("200", "发卡成功", "2008050614011"));
    EXPECT_EQ(Exchange("\x1b[2J\x1b]0;title\x07"), ""); // logged as received, then refused
    f.Room = "7&#13;&#10;" + fake + "&#13;" + fake;
    EXPECT_EQ(Exchange(f.Xml()), ""); // a room code that is no number, echoed in the log
    const std::string log = LogText();
    EXPECT_EQ(log.find('\x1b'), std::string::npos);
    size_t forged = 0;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        line.pop_back(); // the CR of CR LF
        EXPECT_EQ(line.find('\r'), std::string::npos) << line;
        // Every line opens with the stamp of its own entry or continues one, marked.
        EXPECT_TRUE(line.starts_with("20") || line.starts_with("  ")) << line;
        forged += line.find("请补录") != std::string::npos && !line.starts_with("  ");
    }
    EXPECT_EQ(forged, 0u) << log;
    EXPECT_TRUE(Contains(LogMessages(), "收到消息: \r\n" + f.Xml()));
}

// Whatever the store wrote before a request was refused stays.
TEST_F(MessageHandlerTest, RoomAddedForARefusedCopyStays) {
    Options->UseNativeDoorlockDb = true;
    TIssueFields f;
    f.IsCopy = "1";
    f.Room = "x1";
    f.OutDate = "2099-05-08"; // a stay that is still to end
    EXPECT_EQ(Exchange(f.Xml()), "");
    EXPECT_EQ(Rows("select RoomNo from T_Room"), std::vector<std::string>{"0001x1"});
    EXPECT_EQ(Journal(), "");
}

// The answer goes to a client that has already gone: the handler still finishes its work.
TEST_F(MessageHandlerTest, ClientGoneBeforeTheAnswerStillCompletes) {
    {
        TLoopbackClient client(Port());
        client.Send(TIssueFields{}.Xml() + std::string(1, '\0'));
    }
    // Polled with a bound a loaded machine under a sanitizer does not reach.
    for (int i = 0; i < 3000 && !Contains(LogMessages(), "完成一次操作"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(Contains(LogMessages(), "完成一次操作"));
    EXPECT_EQ(Journal(), "MakeGuestCard 1\n");
}

} // namespace
