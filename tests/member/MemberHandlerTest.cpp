/*
 * Drives the member-card request handler end to end through the MemberInterface fixture. Each test
 * sends an XML request over a loopback connection with Exchange, then checks the answer, the card
 * file the simulated device keeps and the log text. The device reads member-card.txt on a read and
 * fills the card file on a write. A member-result file holding 0 makes it report failure. Tests
 * that must see the exact arguments put TRecordingMember into the global MemberCard pointer, and
 * setting that pointer to null models having no device at all.
 */
#include "MemberFixture.h"

#include <vector>

namespace {

// A device that remembers how it was called and hands out what the test set, null included.
class TRecordingMember : public TBaseMember {
public:
    // The port, dialog and beep operations do nothing and WriteCard always reports failure, so
    // ReadCard is the only call this device lets a test observe.
    void ShowOptionDialog() override {}
    void OpenPort() override {}
    void ClosePort() override {}
    void Beep() override {}
    bool WriteCard(std::string, std::string, std::string, std::string, int) override {
        return false;
    }
    // Records the flag and channel of each call, then hands back the two preset strings for number
    // and password and null for the other three outputs, so the handler's treatment of null
    // outputs is exercised; the return value is whatever Result holds.
    bool ReadCard(bool Flag, const char*& CardNo, const char*& Password, const char*& ExpireDate,
                  const char*& GuestName, const char*& Score, int Channel) override {
        Calls.push_back({Flag, Channel});
        CardNo = CardNoOut;
        Password = PasswordOut;
        ExpireDate = nullptr;
        GuestName = nullptr;
        Score = nullptr;
        return Result;
    }

    struct TCall {
        bool Flag;
        int Channel;
    };
    std::vector<TCall> Calls;
    // Null by default, so a read made without setting these gives empty number and password
    // fields, as NullOutputsReadAsEmpty checks.
    const char* CardNoOut = nullptr;
    const char* PasswordOut = nullptr;
    bool Result = true;
};

// Key=value lines the simulated device reads as a card; every field FullReadAnswer expects comes
// from here, and MemberAnswer takes the password as its last argument even though the file lists
// it second.
const char* const ReadCardFile = "CardNo=8001\nPassword=pw9\nExpireDate=2027-12-31\n"
                                 "GuestName=张三丰\nScore=120\n";

std::string FullReadAnswer() {
    return MemberAnswer("200", "读卡成功", "8001", "2027-12-31", "张三丰", "120", "pw9");
}

} // namespace

// A successful write echoes the requested number, stores it with the three values WriteRequest
// supplies and the parsed channel, and logs the success line with the number.
TEST_F(MemberInterface, WriteSuccessAnswersAndStoresTheCard) {
    EXPECT_EQ(Exchange(WriteRequest("123", "<Channel>11</Channel>")),
              MemberAnswer("200", "写卡成功", "123"));
    EXPECT_EQ(CardFile(), "CardNo=123\nSecondValue=second\nThirdValue=third\nFourthValue=fourth\n"
                          "Channel=11\n");
    EXPECT_NE(LogText().find("写卡成功,卡号为:123\r\n"), std::string::npos);
}

TEST_F(MemberInterface, WriteChannelFromTheSixthChild) {
    // The channel is taken only from a plain decimal value: a missing, empty, non-numeric or too
    // large value gives -1, and a leading plus sign is accepted, so +7 stores 7.
    const struct {
        const char* Extra;
        const char* Channel;
    } cases[] = {
        {"", "-1"},
        {"<Channel>11</Channel>", "11"},
        {"<Channel>abc</Channel>", "-1"},
        {"<Channel>-1</Channel>", "-1"},
        {"<Channel>+7</Channel>", "7"},
        {"<Channel></Channel>", "-1"},
        {"<Channel>99999999999</Channel>", "-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Extra);
        // Every case still writes successfully; the channel text changes only the stored Channel
        // line.
        ASSERT_EQ(Exchange(WriteRequest("5", c.Extra)), MemberAnswer("200", "写卡成功", "5"));
        EXPECT_NE(CardFile().find(std::string("\nChannel=") + c.Channel + "\n"), std::string::npos)
            << CardFile();
    }
}

// A member-result file holding 0 makes the device refuse the write, so the answer carries code
// 500, still echoes the requested number, and the card file stays empty.
TEST_F(MemberInterface, WriteFailureKeepsTheRequestCardNumber) {
    WriteFile(Dir.File("member-result"), "0\n");
    EXPECT_EQ(Exchange(WriteRequest("123")), MemberAnswer("500", "写卡失败", "123"));
    EXPECT_NE(LogText().find("写卡失败,卡号为:123\r\n"), std::string::npos);
    EXPECT_EQ(CardFile(), "");
}

TEST_F(MemberInterface, ReadSuccessAnswersEveryFieldWithPasswordLast) {
    WriteFile(Dir.File("member-card.txt"), ReadCardFile);
    const std::string answer = Exchange(ReadRequest("0"));
    EXPECT_EQ(answer, FullReadAnswer());
    // The guest name travels as its own UTF-8 bytes.
    EXPECT_NE(answer.find("<GuestName>\xE5\xBC\xA0\xE4\xB8\x89\xE4\xB8\xB0</GuestName>"),
              std::string::npos);
    const std::string log = LogText();
    // The raw CardNo1 line must come before the success line, so the second search starts at
    // cardLine.
    const size_t cardLine = log.find("CardNo1:8001\r\n");
    ASSERT_NE(cardLine, std::string::npos);
    EXPECT_NE(log.find("读卡成功，卡号为：8001\r\n", cardLine), std::string::npos);
}

TEST_F(MemberInterface, ReadFailureAnswersNothingButTheResult) {
    // No card file at all, then a card the device refuses to read.
    EXPECT_EQ(Exchange(ReadRequest("0")), MemberAnswer("500", "读卡失败", ""));
    WriteFile(Dir.File("member-card.txt"), ReadCardFile);
    WriteFile(Dir.File("member-result"), "0");
    EXPECT_EQ(Exchange(ReadRequest("1")), MemberAnswer("500", "读卡失败", ""));
    // A failed read still logs a CardNo1 line, which holds nothing here.
    EXPECT_NE(LogText().find("CardNo1:\r\n"), std::string::npos);
    EXPECT_NE(LogText().find("读卡失败\r\n"), std::string::npos);
    // Any other content of the result file lets the device work again.
    WriteFile(Dir.File("member-result"), "1");
    EXPECT_EQ(Exchange(ReadRequest("0")), FullReadAnswer());
}

TEST_F(MemberInterface, WithoutDeviceEveryCardOperationFails) {
    // A null MemberCard means no device: both operations answer failure, the write still echoes
    // its number and the read answers an empty one.
    MemberCard = nullptr;
    EXPECT_EQ(Exchange(WriteRequest("123")), MemberAnswer("500", "写卡失败", "123"));
    EXPECT_EQ(Exchange(ReadRequest("1", "<Channel>11</Channel>")),
              MemberAnswer("500", "读卡失败", ""));
    const std::string log = LogText();
    EXPECT_NE(log.find("写卡失败,卡号为:123\r\n"), std::string::npos);
    EXPECT_NE(log.find("CardNo1:\r\n"), std::string::npos);
}

TEST_F(MemberInterface, ReadFlagAndChannelReachTheDevice) {
    TRecordingMember recorder;
    recorder.CardNoOut = "77";
    MemberCard = &recorder;
    // Only the exact text 1 gives a true flag, so 0, 2 and -1 all give false; the channel comes
    // from the third child whatever its tag is named, and a non-numeric one gives -1.
    const struct {
        const char* Flag;
        const char* Extra;
        bool ExpectedFlag;
        int ExpectedChannel;
    } cases[] = {
        {"1", "", true, -1},   {"0", "", false, -1},         {"2", "", false, -1},
        {"-1", "", false, -1}, {"1", "<C>11</C>", true, 11}, {"0", "<C>abc</C>", false, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Flag) + c.Extra);
        // Calls is cleared for each case so that exactly one device call is counted per request.
        recorder.Calls.clear();
        EXPECT_EQ(Exchange(ReadRequest(c.Flag, c.Extra)), MemberAnswer("200", "读卡成功", "77"));
        ASSERT_EQ(recorder.Calls.size(), 1u);
        EXPECT_EQ(recorder.Calls[0].Flag, c.ExpectedFlag);
        EXPECT_EQ(recorder.Calls[0].Channel, c.ExpectedChannel);
    }
}

TEST_F(MemberInterface, NullOutputsReadAsEmpty) {
    TRecordingMember recorder;
    MemberCard = &recorder;
    // With both outputs left null, the read still succeeds and answers an empty number.
    EXPECT_EQ(Exchange(ReadRequest("0")), MemberAnswer("200", "读卡成功", ""));
    // A failed read logs the number the device set but does not answer it.
    recorder.CardNoOut = "55";
    recorder.PasswordOut = "secret";
    recorder.Result = false;
    EXPECT_EQ(Exchange(ReadRequest("0")), MemberAnswer("500", "读卡失败", ""));
    EXPECT_NE(LogText().find("CardNo1:55\r\n"), std::string::npos);
}

TEST_F(MemberInterface, RequestsWithoutAnAnswer) {
    TRecordingMember recorder;
    MemberCard = &recorder;
    // Every request below is rejected: a type that differs only in case, is unknown or is missing;
    // a flag that is empty, non-numeric or absent; a write with only four children; text that is
    // not XML; an empty message; and fields holding characters XML forbids.
    const char* const requests[] = {
        "<Request type=\"readmembercard\"><A/><Flag>1</Flag></Request>",
        "<Request type=\"ReadCard\"><A/><Flag>1</Flag></Request>",
        "<Request><A/><Flag>1</Flag></Request>",
        "<Request type=\"ReadMemberCard\"><A/><Flag></Flag></Request>",
        "<Request type=\"ReadMemberCard\"><A/><Flag>yes</Flag></Request>",
        "<Request type=\"ReadMemberCard\"><A/></Request>",
        "<Request type=\"WriteMemberCard\"><A/><CardNo>1</CardNo><B/><C/></Request>",
        "not xml",
        "",
        // A character XML forbids in any field: the card number is not written cut short.
        "<Request type=\"WriteMemberCard\"><A/><CardNo>80&#0;04</CardNo><B/><C/><D/></Request>",
        "<Request type=\"WriteMemberCard\"><A/><N>8</N><B>\x1b</B><C/><D/></Request>",
    };
    for (const char* request : requests) {
        SCOPED_TRACE(request);
        TLoopbackClient client(Listener->Port());
        // The message goes out with a terminating NUL byte, and for each rejected request the
        // server closes the connection without sending anything, which ReadAll reports through
        // closed.
        client.Send(std::string(request) + '\0');
        bool closed = false;
        EXPECT_EQ(client.ReadAll(std::chrono::seconds(10), &closed), "");
        EXPECT_TRUE(closed);
    }
    // No rejected request reaches the device.
    EXPECT_TRUE(recorder.Calls.empty());
    // Only the received lines stand in the log.
    const std::string log = LogText();
    EXPECT_EQ(log.find("CardNo1:"), std::string::npos);
    EXPECT_EQ(log.find("卡号为"), std::string::npos);
    // The received text is logged on its own indented line even when the request is rejected.
    EXPECT_NE(log.find("收到消息: \r\n  not xml\r\n"), std::string::npos);
    EXPECT_NE(log.find("请求无法处理：请求含有XML不允许的字符U+0000，在CardNo中\r\n"),
              std::string::npos);
    EXPECT_NE(log.find("请求无法处理：请求含有XML不允许的字符U+001B\r\n"), std::string::npos);
}

// What XML cannot carry never reaches the client: such a card is a failed read.
TEST_F(MemberInterface, CardDataXmlCannotCarryIsAFailedRead) {
    // The literal is split after \x01 so that the hex escape ends there and does not swallow the b
    // that follows.
    WriteFile(Dir.File("member-card.txt"), "CardNo=8001\nGuestName=a\x01"
                                           "b\n");
    EXPECT_EQ(Exchange(ReadRequest("0")), MemberAnswer("500", "读卡失败", ""));
    EXPECT_NE(LogText().find("读卡失败：卡上的数据无法应答，应答的值含有XML不允许的字符U+0001"),
              std::string::npos)
        << LogText();
}

TEST_F(MemberInterface, TypeIsTrimmedOfBlanksAndControlCharacters) {
    WriteFile(Dir.File("member-card.txt"), ReadCardFile);
    // Spaces around the type, and the tab and line feed carried as references, are dropped before
    // the type is matched; the root tag's name plays no part.
    EXPECT_EQ(Exchange("<R type=\" ReadMemberCard \"><A/><F>0</F></R>"), FullReadAnswer());
    EXPECT_EQ(Exchange("<R type=\"&#9;WriteMemberCard&#10;\"><A/><N>9</N><B/><C/><D/></R>"),
              MemberAnswer("200", "写卡成功", "9"));
}

TEST_F(MemberInterface, ValuesAreEscapedInTheAnswer) {
    // The request carries the characters as references; the answer must stay well-formed XML.
    EXPECT_EQ(Exchange(WriteRequest("A&amp;B&lt;C&gt;")),
              MemberAnswer("200", "写卡成功", "A&amp;B&lt;C&gt;"));
    // The card file holds the unescaped characters, so escaping happens only when the answer is
    // built.
    EXPECT_NE(CardFile().find("CardNo=A&B<C>\n"), std::string::npos);
    WriteFile(Dir.File("member-card.txt"), "CardNo=1<2\nGuestName=Smith & Sons\n");
    // Values read from the card file are escaped as well, with < answered as &lt; and & as &amp;.
    EXPECT_EQ(Exchange(ReadRequest("0")),
              MemberAnswer("200", "读卡成功", "1&lt;2", "", "Smith &amp; Sons"));
    // A line break the request carried comes back as a reference: the answer stays one line.
    // The simulated device refuses to store it, so the write fails; the number is echoed all
    // the same.
    EXPECT_EQ(Exchange(WriteRequest("12&#10;34&#13;")),
              MemberAnswer("500", "写卡失败", "12&#10;34&#13;"));
}
