// The police interface's Test action: the guest as the operator reads it.
#include "police/BasePoliceUnit.h"
#include "police/PoliceTestUnit.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// A police device whose guest the test sets directly, and which throws a runtime_error while
// Broken is set, so PoliceTestGuest's error path can be reached.
class TFixedPolice : public TBasePolice {
public:
    void ShowOptionDialog() override {}
    std::optional<TGuest> GetGuest() override {
        if (Broken)
            throw std::runtime_error("住客数据无法读取");
        return Guest;
    }
    std::optional<TGuest> Guest;
    bool Broken = false;
};

TGuest SampleGuest() {
    // Each field built then moved in: GCC 12 warns falsely (-Wrestrict) when a literal is
    // assigned to a member of a fresh object.
    TGuest guest;
    guest.RoomNo = std::string("0101");
    guest.Name = std::string("李四");
    guest.GenderID = std::string("0");
    guest.Address = std::string("A & B");
    return guest;
}

class PoliceTestAction : public testing::Test {
protected:
    // PoliceTestGuest finds the device through the global Police; TearDown clears it so that no
    // later test sees a pointer to this fixture's member.
    void SetUp() override { Police = &Device; }
    void TearDown() override { Police = nullptr; }
    TFixedPolice Device;
};

} // namespace

TEST_F(PoliceTestAction, ShowsTheBareGuestText) {
    Device.Guest = SampleGuest();
    const TDialogOutcome outcome = PoliceTestGuest();
    EXPECT_EQ(outcome.Notice, TDialogNotice::Message);
    EXPECT_TRUE(outcome.Text.starts_with("<Guest><RoomNo>0101</RoomNo>")) << outcome.Text;
    EXPECT_NE(outcome.Text.find("<Name>李四</Name>"), std::string::npos);
    EXPECT_NE(outcome.Text.find("<SalutationID>1</SalutationID>"), std::string::npos);
    EXPECT_NE(outcome.Text.find("A &amp; B"), std::string::npos);
    // The action shows the bare Guest element, without the PoliceResponse wrapper the network
    // reply adds.
    EXPECT_EQ(outcome.Text.find("PoliceResponse"), std::string::npos);
}

TEST_F(PoliceTestAction, WithoutAGuestSaysSo) {
    const TDialogOutcome outcome = PoliceTestGuest();
    EXPECT_EQ(outcome.Notice, TDialogNotice::Message);
    EXPECT_EQ(outcome.Text, "当前没有客人信息。");
}

TEST_F(PoliceTestAction, WhatCannotBeShownIsAnError) {
    Device.Guest = SampleGuest();
    // A gender that is not an integer makes GuestToXml throw, and its message becomes the error
    // text.
    Device.Guest->GenderID = "男";
    TDialogOutcome outcome = PoliceTestGuest();
    EXPECT_EQ(outcome.Notice, TDialogNotice::Error);
    EXPECT_EQ(outcome.Text, "'男' is not a valid integer value");

    // An exception from the device itself is reported with its own message.
    Device.Broken = true;
    outcome = PoliceTestGuest();
    EXPECT_EQ(outcome.Notice, TDialogNotice::Error);
    EXPECT_EQ(outcome.Text, "住客数据无法读取");

    // Without a device there is nothing to show, so the outcome carries no notice at all.
    Police = nullptr;
    EXPECT_EQ(PoliceTestGuest().Notice, TDialogNotice::None);
}
