/*
 * Drives the police interface end to end and in parts. A fixture starts the real request listener,
 * whose factory builds a TPoliceMessageHandler, and publishes a log and a simulated device through
 * the globals LogFile and Police. The tests then trade NUL-terminated messages with it over
 * loopback. Whatever text a request holds, the reply is the current guest read from
 * police-guest.txt in the temp folder and wrapped in PoliceResponse, unless a character XML
 * forbids gets in the way. Other tests call GuestToXml and TSimulatedPolice directly to pin down
 * escaping, derived fields, errors and file parsing.
 */
#include "police/BasePoliceUnit.h"
#include "police/PoliceMessageHandlerUnit.h"
#include "police/SimulatedPoliceUnit.h"
#include "shell/LogFileUnit.h"
#include "support/LoopbackClient.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace {

// The police interface as a PMS client meets it: the real listener on a free loopback port, the
// police handler and the simulated device on a temp folder.
class PoliceInterface : public testing::Test {
protected:
    // The handler reaches the log and the device only through the globals LogFile and Police, so
    // both are published here before the listener accepts anything.
    void SetUp() override {
        Log = std::make_unique<TLogFile>(Dir.File("test.LOG"));
        LogFile = Log.get();
        Device = std::make_unique<TSimulatedPolice>(Dir.Path().string());
        Police = Device.get();
        Listener = std::make_unique<TRequestListener>(
            [] { return std::make_unique<TPoliceMessageHandler>(); });
        // Port 0 lets the listener take any free port; Exchange and the tests read the chosen port
        // back from Port().
        Listener->Start(0);
    }
    // The listener is stopped first so that no request still being served reads Police or LogFile
    // after they are cleared and the owned objects are destroyed.
    void TearDown() override {
        Listener.reset();
        Police = nullptr;
        LogFile = nullptr;
    }

    std::string Exchange(const std::string& request) {
        return TLoopbackClient::Exchange(Listener->Port(), request + '\0');
    }
    std::string LogText() const { return ReadFile(Dir.File("test.LOG")); }
    void WriteGuest(const std::string& text) { WriteFile(Dir.File("police-guest.txt"), text); }

    TTempDir Dir;
    std::unique_ptr<TLogFile> Log;
    std::unique_ptr<TSimulatedPolice> Device;
    std::unique_ptr<TRequestListener> Listener;
};

// The explicit length 34 keeps the trailing NUL: the 33 characters of the empty element pair, plus
// the terminator that ends every reply.
const std::string NoGuestReply = std::string("<PoliceResponse></PoliceResponse>\0", 34);

const char* const GuestFile = "RoomNo=0808\n"
                              "EnterTime=2026-05-01 14:30:00\n"
                              "IdCardTypeID=99\n"
                              "IdCardNo=110101199001011234\n"
                              "Name=王小明\n"
                              "Nationality=CHN\n"
                              "GenderID=1\n"
                              "SalutationID=7\n"
                              "CountryCode=156\n"
                              "ProvinceCode=11\n"
                              "Address=北京市东城区\n"
                              "Birthday=1990-01-01\n";

// The record's own IdCardTypeID and SalutationID never show; "11" and GenderID + 1 do.
const std::string GuestText =
    "<Guest><RoomNo>0808</RoomNo><EnterTime>2026-05-01 14:30:00</EnterTime>"
    "<IdCardTypeID>11</IdCardTypeID><IdCardNo>110101199001011234</IdCardNo>"
    "<Name>王小明</Name><Nationality>CHN</Nationality><GenderID>1</GenderID>"
    "<SalutationID>2</SalutationID><CountryCode>156</CountryCode>"
    "<ProvinceCode>11</ProvinceCode><Address>北京市东城区</Address>"
    "<Birthday>1990-01-01</Birthday></Guest>";

} // namespace

TEST_F(PoliceInterface, AnyRequestGetsTheCurrentGuest) {
    WriteGuest(GuestFile);
    const std::string expected = "<PoliceResponse>" + GuestText + "</PoliceResponse>" + '\0';
    // An empty request, one that is not XML and one that is not UTF-8 all get the same guest, so
    // the handler never looks at what was asked.
    for (const char* request :
         {"<Request type=\"GetGuest\"/>", "", "not xml at all", "not \xFFUTF-8\xC3("}) {
        SCOPED_TRACE(request);
        EXPECT_EQ(Exchange(request), expected);
    }
    // The name arrives as its UTF-8 bytes.
    EXPECT_NE(expected.find("<Name>\xE7\x8E\x8B\xE5\xB0\x8F\xE6\x98\x8E</Name>"),
              std::string::npos);
    const std::string log = LogText();
    // Each log entry is a heading, CRLF, the text indented by two spaces, and CRLF.
    const size_t received = log.find("收到消息: \r\n  not xml at all\r\n");
    ASSERT_NE(received, std::string::npos);
    // The search starts at the receipt entry, so it only matches a reply logged after that
    // request.
    EXPECT_NE(log.find("返回结果: \r\n  <PoliceResponse>" + GuestText + "</PoliceResponse>\r\n",
                       received),
              std::string::npos);
    // A request that is not UTF-8 is served as empty text; its entry shows the bytes that came.
    EXPECT_NE(log.find("收到消息: \r\n  not \\xFFUTF-8\\xC3(\r\n"), std::string::npos) << log;
}

TEST_F(PoliceInterface, WithoutAGuestTheReplyIsEmpty) {
    EXPECT_EQ(Exchange("<Request/>"), NoGuestReply);
    EXPECT_NE(LogText().find("返回结果: \r\n  <PoliceResponse></PoliceResponse>\r\n"),
              std::string::npos);
    // No device installed at all answers the same.
    WriteGuest(GuestFile);
    // The guest file still exists, so the empty reply here comes only from having no device
    // published.
    Police = nullptr;
    EXPECT_EQ(Exchange("<Request/>"), NoGuestReply);
}

TEST_F(PoliceInterface, SalutationFollowsGender) {
    const struct {
        const char* GenderID;
        const char* Salutation;
    } cases[] = {{"1", "2"}, {"0", "1"}, {"-1", "0"}, {"+4", "5"}, {"2147483647", "2147483648"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.GenderID);
        WriteGuest(std::string("GenderID=") + c.GenderID + "\n");
        EXPECT_NE(Exchange("").find(std::string("<GenderID>") + c.GenderID +
                                    "</GenderID><SalutationID>" + c.Salutation + "</SalutationID>"),
                  std::string::npos);
    }
}

TEST_F(PoliceInterface, GenderThatIsNoIntegerGetsNoAnswer) {
    // An empty value, surrounding space, a double sign, a fraction and a value beyond the accepted
    // range are all refused. The connection then closes with no bytes, and no reply is logged.
    for (const char* gender : {"", "abc", "1.5", " 1", "+-1", "99999999999"}) {
        SCOPED_TRACE(gender);
        WriteGuest(std::string("RoomNo=1\nGenderID=") + gender + "\n");
        TLoopbackClient client(Listener->Port());
        client.Send(std::string("<Request/>") + '\0');
        bool closed = false;
        EXPECT_EQ(client.ReadAll(std::chrono::seconds(10), &closed), "");
        EXPECT_TRUE(closed);
    }
    EXPECT_EQ(LogText().find("返回结果"), std::string::npos);
}

// A request holding a character XML forbids is malformed, not answered; neither is a guest whose
// record holds one. The log says why each time.
TEST_F(PoliceInterface, CharactersXmlForbidsGetNoAnswer) {
    WriteGuest(GuestFile);
    const auto unanswered = [&](const std::string& request) {
        TLoopbackClient client(Listener->Port());
        client.Send(request + '\0');
        bool closed = false;
        EXPECT_EQ(client.ReadAll(std::chrono::seconds(10), &closed), "") << request;
        EXPECT_TRUE(closed);
    };
    // The forbidden character arrives as a character reference, and it is still refused after
    // decoding; the log names the element it sat in.
    unanswered("<Request type=\"GetGuest&#0;\"/>");
    unanswered("text with a \x07 bell");
    // The vertical tab sits in the guest record, not the request, so the handler refuses its own
    // reply rather than the request.
    WriteGuest("GenderID=1\nAddress=a\x0b\n");
    unanswered("<Request/>");
    const std::string log = LogText();
    EXPECT_EQ(log.find("返回结果"), std::string::npos);
    EXPECT_NE(log.find("请求无法处理：请求含有XML不允许的字符U+0000，在Request中"),
              std::string::npos);
    EXPECT_NE(log.find("请求无法处理：请求含有XML不允许的字符U+0007"), std::string::npos);
    EXPECT_NE(log.find("住客记录无法应答：应答的值含有XML不允许的字符U+000B"), std::string::npos)
        << log;
}

TEST_F(PoliceInterface, ValuesAreEscaped) {
    // Only the markup characters are replaced; a plain request still gets the guest.
    WriteGuest("GenderID=0\nName=A&B\nAddress=Room <5> & more\n");
    const std::string reply = Exchange("");
    EXPECT_NE(reply.find("<Name>A&amp;B</Name>"), std::string::npos) << reply;
    EXPECT_NE(reply.find("<Address>Room &lt;5&gt; &amp; more</Address>"), std::string::npos);
}

TEST(GuestToXml, FieldsTheFileLeavesOutAreEmptyElements) {
    TGuest guest;
    guest.GenderID = "0";
    // IdCardTypeID is always 11, and SalutationID is derived from GenderID (0 gives 1) even when
    // every other field is empty.
    EXPECT_EQ(GuestToXml(guest),
              "<Guest><RoomNo></RoomNo><EnterTime></EnterTime><IdCardTypeID>11</IdCardTypeID>"
              "<IdCardNo></IdCardNo><Name></Name><Nationality></Nationality>"
              "<GenderID>0</GenderID><SalutationID>1</SalutationID><CountryCode></CountryCode>"
              "<ProvinceCode></ProvinceCode><Address></Address><Birthday></Birthday></Guest>");
}

TEST(GuestToXml, OnlyTheThreeMarkupCharactersAreReplacedAndWhatXmlForbidsIsRefused) {
    TGuest guest;
    guest.GenderID = "1";
    guest.Name = "\"O'Neil\"\t";
    guest.Address = "<a&b>";
    const std::string text = GuestToXml(guest);
    // Quotes, an apostrophe and a tab pass through unchanged, because element text only needs &, <
    // and > replaced.
    EXPECT_NE(text.find("<Name>\"O'Neil\"\t</Name>"), std::string::npos) << text;
    EXPECT_NE(text.find("<Address>&lt;a&amp;b&gt;</Address>"), std::string::npos) << text;
    // Each of these names is rejected with std::invalid_argument instead of being escaped or
    // passed through.
    for (const char* name : {"a\x01", "\xEF\xBF\xBF", "\xC3"}) {
        guest.Name = name;
        EXPECT_THROW(GuestToXml(guest), std::invalid_argument) << name;
    }
}

TEST(GuestToXml, GenderThatIsNoIntegerNamesItselfInTheError) {
    TGuest guest;
    guest.GenderID = "male";
    try {
        GuestToXml(guest);
        FAIL() << "no error";
    } catch (const std::invalid_argument& error) {
        // The message quotes the offending value, and PoliceTestGuest shows it unchanged to the
        // operator.
        EXPECT_STREQ(error.what(), "'male' is not a valid integer value");
    }
}

TEST(SimulatedPolice, ReadsAWindowsEditedFileAgainAtEveryCall) {
    TTempDir dir;
    TSimulatedPolice device(dir.Path().string());
    // A missing file means no guest, not an error.
    EXPECT_FALSE(device.GetGuest().has_value());
    // A byte-order mark and CRLF endings are stripped. A value is split at the first '=' only, so
    // "a=b" survives. Unknown keys and lines without '=' are skipped.
    WriteFile(dir.File("police-guest.txt"),
              "\xEF\xBB\xBFRoomNo=0101\r\nName=a=b\r\nUnknown=x\r\nno equals sign\r\n");
    std::optional<TGuest> guest = device.GetGuest();
    ASSERT_TRUE(guest.has_value());
    EXPECT_EQ(guest->RoomNo, "0101");
    EXPECT_EQ(guest->Name, "a=b");
    EXPECT_EQ(guest->GenderID, "");
    // Fields from the previous read do not carry over: Name is empty again because the new file
    // leaves it out.
    WriteFile(dir.File("police-guest.txt"), "RoomNo=0202\n");
    guest = device.GetGuest();
    ASSERT_TRUE(guest.has_value());
    EXPECT_EQ(guest->RoomNo, "0202");
    EXPECT_EQ(guest->Name, "");
}
