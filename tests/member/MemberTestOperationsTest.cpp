// The member test dialog's operations against the simulated device on a temp folder.
#include "member/MemberTestUnit.h"
#include "member/SimulatedMemberUnit.h"
#include "shell/LogFileUnit.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>

namespace {

// A device whose every operation fails with an exception, as a broken port or driver does.
class TThrowingMember : public TBaseMember {
public:
    // Chooses whether Fail throws a std::runtime_error carrying a message or a bare int, covering
    // both kinds of exception the operations must turn into an error outcome.
    bool ThrowNonStandard = false;
    void ShowOptionDialog() override { Fail(); }
    void OpenPort() override { Fail(); }
    void ClosePort() override { Fail(); }
    void Beep() override { Fail(); }
    // Like ReadCard below, this needs no return statement because Fail is noreturn.
    bool WriteCard(std::string, std::string, std::string, std::string, int) override { Fail(); }
    bool ReadCard(bool, const char*&, const char*&, const char*&, const char*&, const char*&,
                  int) override {
        Fail();
    }

private:
    [[noreturn]] void Fail() const {
        if (ThrowNonStandard)
            throw 42;
        throw std::runtime_error("串口 COM3 不存在");
    }
};

class MemberTestOperations : public testing::Test {
protected:
    // Points the global LogFile and MemberCard at objects this fixture owns; TearDown resets both
    // to null before those members are destroyed, so no global is left pointing at a freed object.
    void SetUp() override {
        Log = std::make_unique<TLogFile>(Dir.File("test.LOG"));
        LogFile = Log.get();
        Device = std::make_unique<TSimulatedMember>(Dir.Path().string());
        MemberCard = Device.get();
    }
    void TearDown() override {
        MemberCard = nullptr;
        LogFile = nullptr;
    }
    std::string CardFile() const { return ReadFile(Dir.File("member-card.txt")); }

    TTempDir Dir;
    std::unique_ptr<TLogFile> Log;
    std::unique_ptr<TSimulatedMember> Device;
};

} // namespace

TEST_F(MemberTestOperations, CardKindGivesTheChannelAndOnlyTheNumberIsWritten) {
    // The card kind alone sets the channel: the hotel member card kind gives -1 and the other
    // kinds tried, an empty one included, give 11, while the three middle values are always
    // written empty.
    const struct {
        const char* Kind;
        const char* ChannelLine;
    } cases[] = {{"酒店会员卡", "Channel=-1"},
                 {"Corvel联盟卡", "Channel=11"},
                 {"储值卡", "Channel=11"},
                 {"", "Channel=11"}};
    for (const auto& c : cases) {
        EXPECT_EQ(MemberTestWriteCard(c.Kind, "A100").Notice, TDialogNotice::None);
        EXPECT_EQ(CardFile(),
                  std::string("CardNo=A100\nSecondValue=\nThirdValue=\nFourthValue=\n") +
                      c.ChannelLine + "\n")
            << c.Kind;
    }
}

TEST_F(MemberTestOperations, ReadHandsOutNumberAndPasswordWhateverTheResult) {
    WriteFile(Dir.File("member-card.txt"), "CardNo=8001\nPassword=pw9\nScore=5\n");
    TMemberTestRead read;
    // MemberTestReadCard copies the device's number and password outputs into read.
    EXPECT_EQ(MemberTestReadCard(MemberTestHotelCard, read).Notice, TDialogNotice::None);
    EXPECT_EQ(read.CardNo, "8001");
    EXPECT_EQ(read.Password, "pw9");

    // A card without number or password, and a failed read, empty both.
    WriteFile(Dir.File("member-card.txt"), "Score=5\n");
    MemberTestReadCard(MemberTestHotelCard, read);
    EXPECT_EQ(read.CardNo, "");
    EXPECT_EQ(read.Password, "");
    // Stale values are seeded to show that a failed read, caused here by a missing card file,
    // clears the number and raises no notice.
    read = {"old", "old"};
    std::filesystem::remove(Dir.File("member-card.txt"));
    EXPECT_EQ(MemberTestReadCard(MemberTestHotelCard, read).Notice, TDialogNotice::None);
    EXPECT_EQ(read.CardNo, "");
}

TEST_F(MemberTestOperations, PortOperationsReachTheDevice) {
    // These calls are observed only through the log lines the simulated device writes.
    MemberTestOpenPort();
    MemberTestBeep();
    MemberTestClosePort();
    const std::string log = ReadFile(Dir.File("test.LOG"));
    EXPECT_NE(log.find("打开串口"), std::string::npos);
    EXPECT_NE(log.find("Beep"), std::string::npos);
    EXPECT_NE(log.find("关闭串口"), std::string::npos);
}

TEST_F(MemberTestOperations, DeviceErrorsAreErrorOutcomesAndLeaveTheReadAsItWas) {
    for (bool nonStandard : {false, true}) {
        TThrowingMember broken;
        broken.ThrowNonStandard = nonStandard;
        MemberCard = &broken;
        // A standard exception's message becomes the outcome text, and any other thrown value
        // gives a fixed unknown-error message.
        const std::string message = nonStandard ? "发生未知错误。" : "串口 COM3 不存在";
        TMemberTestRead read{"shown", "shown"};
        const TDialogOutcome outcomes[] = {
            MemberTestOpenPort(), MemberTestClosePort(), MemberTestBeep(),
            MemberTestReadCard(MemberTestHotelCard, read), MemberTestWriteCard("x", "1")};
        for (const TDialogOutcome& outcome : outcomes) {
            EXPECT_EQ(outcome.Notice, TDialogNotice::Error);
            EXPECT_EQ(outcome.Text, message);
        }
        // A read that threw leaves the fields as they were, while a read that merely failed
        // empties them.
        EXPECT_EQ(read.CardNo, "shown");
    }
}

TEST_F(MemberTestOperations, WithoutADeviceNothingHappens) {
    // With no device every operation raises no notice, leaves the read untouched and writes no
    // card file.
    MemberCard = nullptr;
    TMemberTestRead read{"shown", "shown"};
    EXPECT_EQ(MemberTestReadCard(MemberTestHotelCard, read).Notice, TDialogNotice::None);
    EXPECT_EQ(MemberTestWriteCard(MemberTestHotelCard, "1").Notice, TDialogNotice::None);
    EXPECT_EQ(read.CardNo, "shown");
    EXPECT_EQ(CardFile(), "");
}
