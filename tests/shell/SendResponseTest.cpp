// Every handler answers through the one SendResponse: the answer and its NUL in one write, and a
// client that has gone is dropped without a word while the handler finishes its request.
#include "doorlock/DoorlockMessageHandlerUnit.h"
#include "member/MemberMessageHandlerUnit.h"
#include "police/PoliceMessageHandlerUnit.h"
#include "shell/LogFileUnit.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace {

class TRecordingConnection : public TConnection {
public:
    explicit TRecordingConnection(bool gone) : Gone_(gone) {}
    void Write(std::string_view bytes) override {
        Writes.emplace_back(bytes);
        if (Gone_)
            throw std::system_error(EPIPE, std::generic_category(), "send");
    }
    std::vector<std::string> Writes;

private:
    bool Gone_;
};

struct THandlerCase {
    const char* Name;
    std::function<std::unique_ptr<TMessageHandler>()> Create;
    const char* Request;
    const char* Answer;
    const char* LastLogLine; // the door-lock handler's comes after its answer
};

// No device is installed, so each answer is the handler's own and needs no hardware.
const THandlerCase Cases[] = {
    {"door lock", [] { return std::make_unique<TDoorlockMessageHandler>(); },
     "<DoorRequest type=\"ReadCard\"/>",
     "<DoorResponse><RequestID></RequestID><ResultCode>500</ResultCode>"
     "<ResultMessage>读卡失败</ResultMessage><CardNo>0</CardNo></DoorResponse>",
     "完成一次操作"},
    {"member card", [] { return std::make_unique<TMemberMessageHandler>(); },
     "<MemberRequest type=\"ReadMemberCard\"><A/><Flag>1</Flag></MemberRequest>",
     "<DoorResponse><RequestID></RequestID><ResultCode>500</ResultCode>"
     "<ResultMessage>读卡失败</ResultMessage><CardNo></CardNo><ExpireDate></ExpireDate>"
     "<GuestName></GuestName><Score></Score><Password></Password></DoorResponse>",
     "读卡失败"},
    {"police", [] { return std::make_unique<TPoliceMessageHandler>(); },
     "<PoliceRequest type=\"GetGuest\"/>", "<PoliceResponse></PoliceResponse>",
     "返回结果: \r\n  <PoliceResponse></PoliceResponse>"},
};

class SendResponse : public testing::Test {
protected:
    void SetUp() override { LogFile = &Log; }
    void TearDown() override { LogFile = nullptr; }
    std::string LogText() const { return ReadFile(Dir.File("test.LOG")); }

    TTempDir Dir;
    TLogFile Log{Dir.File("test.LOG")};
};

} // namespace

TEST_F(SendResponse, AnswerAndItsNulGoOutInOneWrite) {
    for (const THandlerCase& c : Cases) {
        SCOPED_TRACE(c.Name);
        TRecordingConnection connection(false);
        c.Create()->HandleMessage(connection, c.Request);
        ASSERT_EQ(connection.Writes.size(), 1u);
        EXPECT_EQ(connection.Writes[0], std::string(c.Answer) + '\0');
    }
}

TEST_F(SendResponse, AClientThatHasGoneIsDroppedAndTheRequestStillFinishes) {
    for (const THandlerCase& c : Cases) {
        SCOPED_TRACE(c.Name);
        TRecordingConnection connection(true);
        EXPECT_NO_THROW(c.Create()->HandleMessage(connection, c.Request));
        EXPECT_EQ(connection.Writes.size(), 1u);
        // The handler carried on to its last line, and the lost answer left no line of its own.
        const std::string log = LogText();
        EXPECT_TRUE(log.ends_with(std::string(c.LastLogLine) + "\r\n")) << log;
        EXPECT_EQ(log.find("send"), std::string::npos) << log;
        EXPECT_EQ(log.find("Broken pipe"), std::string::npos) << log;
    }
}
