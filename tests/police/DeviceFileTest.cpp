// The simulated police and member-card devices keep their state in files an integrator may
// replace by anything: a FIFO or a folder where a file should be. Through halvane-server in each
// mode, such a file fails the request as a device failure does, with a log line, at once; and the
// program still stops on SIGTERM.

#include "support/ChildProcess.h"
#include "support/FreePort.h"
#include "support/LoopbackClient.h"
#include "support/TempDir.h"
#include "support/WaitUntilAccepting.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>

namespace {

std::string LogText(const std::filesystem::path& home) {
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(home))
        if (entry.path().extension() == ".LOG")
            text += ReadFile(entry.path().string());
    return text;
}

std::string MemberAnswer(const std::string& code, const std::string& message,
                         const std::string& cardNo) {
    return "<DoorResponse><RequestID></RequestID><ResultCode>" + code +
           "</ResultCode><ResultMessage>" + message + "</ResultMessage><CardNo>" + cardNo +
           "</CardNo><ExpireDate></ExpireDate><GuestName></GuestName><Score></Score><Password>"
           "</Password></DoorResponse>" +
           std::string(1, '\0');
}

void MakeFifo(const std::string& path) {
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
}

void MakeFolder(const std::string& path) {
    std::filesystem::create_directory(path);
}

} // namespace

TEST(DeviceFile, AFileThatIsNotARegularFileFailsTheRequestAtOnce) {
    const std::string readMember = "<R type=\"ReadMemberCard\"><A/><F>0</F></R>";
    const std::string writeMember = "<R type=\"WriteMemberCard\"><A/><N>77</N><B/><C/><D/></R>";
    const struct {
        const char* Mode;
        const char* File;
        std::function<void(const std::string&)> Make;
        std::string Request, Answer, Logged;
    } cases[] = {
        {"police", "police-guest.txt", MakeFifo, "<PoliceRequest/>",
         std::string("<PoliceResponse></PoliceResponse>") + '\0', "模拟公安设备: 无法读取 "},
        {"police", "police-guest.txt", MakeFolder, "<PoliceRequest/>",
         std::string("<PoliceResponse></PoliceResponse>") + '\0', "模拟公安设备: 无法读取 "},
        {"member", "member-card.txt", MakeFifo, readMember, MemberAnswer("500", "读卡失败", ""),
         "模拟会员卡设备: 无法读取 "},
        {"member", "member-card.txt", MakeFifo, writeMember, MemberAnswer("500", "写卡失败", "77"),
         "模拟会员卡设备: 无法读取 "},
        {"member", "member-result", MakeFifo, writeMember, MemberAnswer("500", "写卡失败", "77"),
         "模拟会员卡设备: 无法读取 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Mode) + " " + c.File + " " + c.Request);
        TTempDir home;
        const uint16_t port = FreePort();
        WriteFile(home.File("Option.ini"), "[SysOption]\nPolicePortNo=" + std::to_string(port) +
                                               "\nMemberPortNo=" + std::to_string(port) + "\n");
        c.Make(home.File(c.File));
        TChildProcess process(HALVANE_SERVER_BIN, {"--mode", c.Mode},
                              {{"HALVANE_HOME", home.Path().string()}});
        ASSERT_TRUE(WaitUntilAccepting(port, process)) << process.Output();

        EXPECT_EQ(TLoopbackClient::Exchange(port, c.Request + '\0'), c.Answer);
        EXPECT_NE(LogText(home.Path()).find(c.Logged + home.File(c.File) + "：not a regular file"),
                  std::string::npos)
            << LogText(home.Path());

        // A FIFO nobody writes to holds no thread: the program stops in order.
        process.Signal(SIGTERM);
        EXPECT_EQ(process.Wait(std::chrono::seconds(30)), 0) << process.Output();
    }
}
