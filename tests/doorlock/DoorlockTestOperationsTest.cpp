// The door-lock test dialog's operations against the encoder stand-in and a real Client.db.
#include "DoorlockFixture.h"
#include "doorlock/DoorlockTestUnit.h"

#include <chrono>
#include <future>
#include <stdexcept>

namespace {

// An encoder whose every operation fails with an exception, as a broken driver does, after
// noting whether the door-lock lock was held for it.
class TThrowingDoorlock : public TBaseDoorlock {
public:
    // Every override ends in Fail, which never returns, so none needs a return value; each device
    // call adds one to Calls.
    bool OpenPort() override { Fail(); }
    void Beep() override { Fail(); }
    bool ClosePort() override { Fail(); }
    bool IssueCard(std::string, std::string, std::string, std::string, std::string, TDateTime,
                   TDateTime, TDateTime, TDateTime, bool, int64_t&) override {
        Fail();
    }
    bool ReadCard(int64_t&) override { Fail(); }
    bool EraseCard() override { Fail(); }

    // Calls counts every device call; CallsUnderLock counts those during which a second thread
    // could not take the door-lock lock within 50 ms.
    int Calls = 0;
    int CallsUnderLock = 0;
    // Holds each probe's future until the device object dies. A std::async future blocks in its
    // destructor, so dropping one inside Fail would wait on a lock the caller still holds.
    std::vector<std::future<void>> Others;

private:
    [[noreturn]] void Fail() {
        ++Calls;
        // Another thread cannot take the lock while this call holds it.
        // It is kept, not waited for here: it gets the lock only once this call has returned.
        Others.push_back(
            std::async(std::launch::async, [] { auto guard = LockDoorlockOperations(); }));
        // A ready future means the probe took and dropped the lock at once, so the call was not
        // guarded; a timeout means the lock was held.
        if (Others.back().wait_for(std::chrono::milliseconds(50)) == std::future_status::timeout)
            ++CallsUnderLock;
        throw std::runtime_error("编码器没有响应");
    }
};

using TOperation = TDialogOutcome (*)();

// Adapts the read to the TOperation shape. It is used only with the throwing device, where a
// failed read must leave the caller's string as it was.
TDialogOutcome ReadCard() {
    std::string cardNo = "kept";
    TDialogOutcome outcome = DoorlockTestReadCard(cardNo);
    EXPECT_EQ(cardNo, "kept");
    return outcome;
}

// Writes the dialog's opening card for a fixed time, so the expected card file and number stay the
// same between runs.
TDialogOutcome WriteCard() {
    return DoorlockTestWriteCard(DoorlockTestOpening(At("2008-05-06 10:00:00")));
}

} // namespace

class DoorlockTestOperations : public TDoorlockFixture {};

// From 10:00 the opening card spans 09:00 that day to 10:00 two days later, for building 00, floor
// 01, room 01, not a copy.
TEST_F(DoorlockTestOperations, OpeningFieldsAreAnHourBeforeAndTwoDaysAfter) {
    const TDoorlockTestCard card = DoorlockTestOpening(At("2008-05-06 10:00:00"));
    EXPECT_EQ(card.BuildingCode, "00");
    EXPECT_EQ(card.FloorCode, "01");
    EXPECT_EQ(card.RoomCode, "01");
    EXPECT_EQ(card.CheckIn, "2008-05-06 09:00:00");
    EXPECT_EQ(card.CheckOut, "2008-05-08 10:00:00");
    EXPECT_FALSE(card.IsCopy);
}

// The typed times go to the card as they stand: the delay settings are not applied.
TEST_F(DoorlockTestOperations, WriteReadEraseWithTheStandIn) {
    // The card file keeps only minutes (14:35:20 becomes 14:35), and the record keeps the typed
    // seconds. The card number is the start's yyyymmddhh followed by the three codes as integers:
    // 2008050614, then 0, 1, 1. RoomNo is the three typed codes run together: 00 01 01 gives
    // 000101.
    Options->SaveDoorlockRecord = true;
    Options->DelayMinutes = 10;
    Options->DelayMinutes2 = 30;
    TDoorlockTestCard card;
    card.CheckIn = "2008-05-06 14:35:20";
    card.CheckOut = "2008-05-08 12:00:00";
    EXPECT_EQ(DoorlockTestWriteCard(card).Notice, TDialogNotice::None);
    EXPECT_EQ(Card(), "building=0\nfloor=1\nroom=1\ncopy=0\nstart=2008-05-06 14:35\n"
                      "end=2008-05-08 12:00\n");
    EXPECT_EQ(Rows("select RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, CheckInTime,"
                   " CheckOutTime, IsCopy, GuestName from T_IssueCardRecord"),
              std::vector<std::string>{"|2008050614011|000101|1|2008-05-06 14:35:20|2008-05-06 "
                                       "14:35:20|2008-05-08 12:00:00|0|Test"});

    std::string cardNo;
    EXPECT_EQ(DoorlockTestReadCard(cardNo).Notice, TDialogNotice::None);
    EXPECT_EQ(cardNo, "2008050614011");
    EXPECT_EQ(DoorlockTestEraseCard().Notice, TDialogNotice::None);
    EXPECT_EQ(Card(), "");
    EXPECT_EQ(DoorlockTestReadCard(cardNo).Notice, TDialogNotice::None);
    EXPECT_EQ(cardNo, "0");
    // The last read hits a blank card: the encoder returns -3, yet the dialog's read still shows
    // no notice and reports "0".
    EXPECT_EQ(Journal(), "MakeGuestCard 1\nReadCard 1\nClearCardData 1\nReadCard -3\n");
}

TEST_F(DoorlockTestOperations, PortOperationsReachTheDevice) {
    EXPECT_EQ(DoorlockTestOpenPort().Notice, TDialogNotice::None);
    EXPECT_EQ(DoorlockTestBeep().Notice, TDialogNotice::None);
    EXPECT_EQ(DoorlockTestClosePort().Notice, TDialogNotice::None);
    EXPECT_EQ(Journal(), "MakeCardOpenPort 1\n");
    EXPECT_NE(LogText().find("系统初始化成功"), std::string::npos);
}

// ForceResult(-1) makes the encoder refuse the write. The dialog shows no notice, and the record
// is still saved, with CardNo 0.
TEST_F(DoorlockTestOperations, FailedWriteIsRecordedWithCardZero) {
    Options->SaveDoorlockRecord = true;
    ForceResult(-1);
    EXPECT_EQ(WriteCard().Notice, TDialogNotice::None);
    EXPECT_EQ(Rows("select CardNo from T_IssueCardRecord"), std::vector<std::string>{"0"});
}

// With the native database a ticked copy for an unknown room opens its stay now.
TEST_F(DoorlockTestOperations, CopyForUnknownRoomAddsTheRoom) {
    // The stay starts now, so the copy has a live stay to join. The new room's RoomNo is the codes
    // as typed, 00, 01 and 7, giving 00017.
    Options->UseNativeDoorlockDb = true;
    TDoorlockTestCard card = DoorlockTestOpening(TDateTime::Now());
    card.IsCopy = true;
    card.RoomCode = "7";
    EXPECT_EQ(DoorlockTestWriteCard(card).Notice, TDialogNotice::None);
    EXPECT_EQ(Rows("select RoomNo from T_Room"), std::vector<std::string>{"00017"});
    EXPECT_NE(Card().find("copy=1\n"), std::string::npos);
}

// Each case spoils one field of an otherwise valid card: a month of 13, an empty check-out, or a
// room code that is not an integer.
TEST_F(DoorlockTestOperations, TypingErrorsAreErrorOutcomesAndIssueNothing) {
    struct {
        void (*Type)(TDoorlockTestCard&);
        const char* Message;
    } const cases[] = {
        {[](TDoorlockTestCard& c) { c.CheckIn = "2008-13-01 00:00:00"; },
         "'2008-13-01 00:00:00' 不是有效的日期时间"},
        {[](TDoorlockTestCard& c) { c.CheckOut = ""; }, "'' 不是有效的日期时间"},
        {[](TDoorlockTestCard& c) { c.RoomCode = "x1"; },
         "发卡失败：房号\"x1\"不是0到32767之间的整数"},
    };
    // Every case must fail with its text and leave the dialog open, and the empty journal
    // afterwards shows that none of them reached the encoder.
    for (const auto& c : cases) {
        TDoorlockTestCard card = DoorlockTestOpening(TDateTime::Now());
        c.Type(card);
        const TDialogOutcome outcome = DoorlockTestWriteCard(card);
        EXPECT_EQ(outcome.Notice, TDialogNotice::Error);
        EXPECT_EQ(outcome.Text, c.Message);
        EXPECT_FALSE(outcome.Close);
    }
    EXPECT_EQ(Journal(), "");
}

// Each encoder call holds the door-lock lock, and gives it back when the device throws, so the
// dialog and the requests go on.
TEST_F(DoorlockTestOperations, DeviceErrorsAreErrorOutcomesUnderTheLockAndReleaseIt) {
    // The broken device replaces the global Doorlock for these calls. The real one is put back
    // further down, before TearDown clears it.
    TThrowingDoorlock broken;
    Doorlock = &broken;
    // Covers every operation the dialog offers, each adapted to the same signature.
    const TOperation operations[] = {
        DoorlockTestOpenPort, DoorlockTestBeep, DoorlockTestClosePort, WriteCard, ReadCard,
        DoorlockTestEraseCard};
    for (TOperation operation : operations) {
        const TDialogOutcome outcome = operation();
        EXPECT_EQ(outcome.Notice, TDialogNotice::Error);
        EXPECT_EQ(outcome.Text, "编码器没有响应");
    }
    // Six calls for six operations: each stops at its first device call, because that call throws.
    EXPECT_EQ(broken.Calls, 6);
    EXPECT_EQ(broken.CallsUnderLock, 6);
    // A write and a read that succeed on the real device show that the lock was released after
    // each throw.
    Doorlock = Device.get();
    EXPECT_EQ(WriteCard().Notice, TDialogNotice::None);
    std::string cardNo;
    EXPECT_EQ(DoorlockTestReadCard(cardNo).Notice, TDialogNotice::None);
    EXPECT_NE(cardNo, "0");
}

// With no device, each operation is a silent no-op. The read still reports "0", and nothing is
// journaled.
TEST_F(DoorlockTestOperations, WithoutADeviceNothingHappens) {
    Doorlock = nullptr;
    std::string cardNo = "kept";
    EXPECT_EQ(DoorlockTestOpenPort().Notice, TDialogNotice::None);
    EXPECT_EQ(DoorlockTestReadCard(cardNo).Notice, TDialogNotice::None);
    EXPECT_EQ(cardNo, "0");
    EXPECT_EQ(DoorlockTestEraseCard().Notice, TDialogNotice::None);
    EXPECT_EQ(Journal(), "");
}
