// The program object in this process, with a front end that records what the program asks of
// it: the devices it publishes while the front end serves, the Options action through the front
// end, and a refused start.
#include "InterfaceUnit.h"
#include "ProgramUnit.h"
#include "doorlock/BaseDoorlockUnit.h"
#include "member/BaseMemberUnit.h"
#include "police/BasePoliceUnit.h"
#include "shell/InterfaceModeUnit.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Serve snapshots the globals the program publishes for the current mode, then returns 7 so that
// the tests can see Run pass Serve's result through.
class TRecordingFrontEnd : public TFrontEnd {
public:
    int Serve(int mode, TBaseDoorlock*) override {
        ++Served;
        {
            // Doorlock is read only while LockDoorlockOperations holds its guard.
            auto guard = LockDoorlockOperations();
            DoorlockDuringServe = Doorlock;
        }
        MemberDuringServe = MemberCard;
        PoliceDuringServe = Police;
        ServingDuringServe = ServingFrontEnd();
        InterfaceMode = mode;
        // This goes back through ShowDeviceOptions below, which counts the call and opens the
        // device's own dialog.
        ShowModeOptionDialog();
        return 7;
    }
    void ShowStartError(int mode, const std::string& message) override {
        StartErrors.push_back(std::to_string(mode) + ":" + message);
    }
    void ShowDeviceOptions(const std::function<void()>& showOptionDialog) override {
        ++DeviceOptions;
        showOptionDialog();
    }

    int Served = 0;
    int DeviceOptions = 0;
    TBaseDoorlock* DoorlockDuringServe = nullptr;
    TBaseMember* MemberDuringServe = nullptr;
    TBasePolice* PoliceDuringServe = nullptr;
    TFrontEnd* ServingDuringServe = nullptr;
    std::vector<std::string> StartErrors;
};

std::string LogText(const TTempDir& home) {
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(home.Path()))
        if (entry.path().extension() == ".LOG")
            text += ReadFile(entry.path().string());
    return text;
}

class ProgramObject : public testing::Test {
protected:
    // Serve sets the global InterfaceMode, so it is reset here to keep it from leaking into later
    // tests.
    void TearDown() override { InterfaceMode = 0; }

    int Run(TRecordingFrontEnd& frontEnd, int mode = MemberInterface) {
        TCommandLine line;
        line.Mode = mode;
        line.Home = Home.Path().string();
        THalvaneProgram program(line, "halvane-test");
        return program.Run(frontEnd);
    }

    TTempDir Home;
};

} // namespace

// The member device is published for exactly the time the front end serves, and the Options
// action reaches the device's dialog through the front end.
TEST_F(ProgramObject, PublishesTheModesDeviceWhileTheFrontEndServes) {
    TRecordingFrontEnd frontEnd;
    EXPECT_EQ(Run(frontEnd), 7);
    EXPECT_EQ(frontEnd.Served, 1);
    EXPECT_NE(frontEnd.MemberDuringServe, nullptr);
    EXPECT_EQ(frontEnd.PoliceDuringServe, nullptr);
    EXPECT_EQ(frontEnd.ServingDuringServe, &frontEnd);
    EXPECT_EQ(frontEnd.DeviceOptions, 1);
    EXPECT_NE(LogText(Home).find("模拟会员卡设备没有选项"), std::string::npos);
    EXPECT_TRUE(frontEnd.StartErrors.empty());
    // Once Run returns, the device and the serving front end are unpublished again.
    EXPECT_EQ(MemberCard, nullptr);
    EXPECT_EQ(ServingFrontEnd(), nullptr);

    TRecordingFrontEnd police;
    EXPECT_EQ(Run(police, PoliceInterface), 7);
    EXPECT_NE(police.PoliceDuringServe, nullptr);
    EXPECT_EQ(police.MemberDuringServe, nullptr);
    EXPECT_EQ(police.DeviceOptions, 1);
    EXPECT_EQ(Police, nullptr);

    ::setenv("TARNEL_SIM_DIR", Home.Path().c_str(), 1);
    TRecordingFrontEnd doorlock;
    // In doorlock mode the simulated device is given its folder through TARNEL_SIM_DIR, which is
    // unset right after the run.
    EXPECT_EQ(Run(doorlock, DoorlockInterface), 7);
    ::unsetenv("TARNEL_SIM_DIR");
    EXPECT_NE(doorlock.DoorlockDuringServe, nullptr);
    EXPECT_EQ(doorlock.MemberDuringServe, nullptr);
    EXPECT_EQ(Doorlock, nullptr);
}

TEST_F(ProgramObject, ARefusedStartIsShownByTheFrontEndAndServesNothing) {
    WriteFile(Home.File("Option.ini"), "[SysOption]\nMemberPortNo=0\n");
    TRecordingFrontEnd frontEnd;
    // A configuration that is refused makes Run return 78 without serving, and the error reaches
    // the front end prefixed by the mode number (3 here for the member interface).
    EXPECT_EQ(Run(frontEnd), 78);
    EXPECT_EQ(frontEnd.Served, 0);
    ASSERT_EQ(frontEnd.StartErrors.size(), 1u);
    EXPECT_TRUE(frontEnd.StartErrors[0].starts_with("3:")) << frontEnd.StartErrors[0];
    EXPECT_NE(frontEnd.StartErrors[0].find("MemberPortNo=0 is not valid"), std::string::npos)
        << frontEnd.StartErrors[0];

    // Also when the program folder itself is refused, before the log exists.
    TRecordingFrontEnd nowhere;
    TCommandLine line;
    line.Mode = PoliceInterface;
    line.Home = Home.File("missing");
    // A home that does not exist is refused before any log file exists, yet the error still
    // reaches the front end, with prefix 2 for the police mode.
    EXPECT_EQ(THalvaneProgram(line, "halvane-test").Run(nowhere), 78);
    ASSERT_EQ(nowhere.StartErrors.size(), 1u);
    EXPECT_TRUE(nowhere.StartErrors[0].starts_with("2:")) << nowhere.StartErrors[0];
}
