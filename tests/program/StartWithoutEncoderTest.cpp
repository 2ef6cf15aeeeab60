// halvane-server where a hotel's PC may leave it: without the encoder library beside it, and on a
// port that another program holds. Neither may end the program before it says why.

#include "support/ChildProcess.h"
#include "support/FreePort.h"
#include "support/LoopbackClient.h"
#include "support/TempDir.h"
#include "support/WaitUntilAccepting.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Joins every file whose extension is exactly ".LOG" (upper case) in the home folder, in directory
// order, and gives an empty string if there are none.
std::string LogText(const TTempDir& home) {
    std::string text;
    for (const auto& entry : fs::directory_iterator(home.Path()))
        if (entry.path().extension() == ".LOG")
            text += ReadFile(entry.path().string());
    return text;
}

// Sets HALVANE_HOME and TARNEL_SIM_DIR to the same temp folder, so Option.ini, the logs and that
// directory all sit in one place.
std::map<std::string, std::string> Environment(const TTempDir& home) {
    return {{"HALVANE_HOME", home.Path().string()}, {"TARNEL_SIM_DIR", home.Path().string()}};
}

} // namespace

TEST(StartWithoutEncoder, ServesAndAnswersEveryCardRequestAsTheDevicesFailure) {
    TTempDir bin, home;
    const std::string program = bin.File("halvane-server");
    // The copy sits alone in a fresh folder with no libtarnel.so beside it, and the expected load
    // error below names that folder's path.
    fs::copy_file(HALVANE_SERVER_BIN, program);

    TChildProcess version(program, {"--version"});
    EXPECT_EQ(version.Wait(), 0);
    // rfind with position 0 matches only at the start, so the output must begin with
    // "halvane-server ".
    EXPECT_EQ(version.Output().rfind("halvane-server ", 0), 0u) << version.Output();

    const uint16_t port = FreePort();
    WriteFile(home.File("Option.ini"),
              "[SysOption]\nDoorlockPortNo=" + std::to_string(port) + "\n");
    TChildProcess server(program, {}, Environment(home));
    ASSERT_TRUE(WaitUntilAccepting(port, server)) << server.Output();
    for (const char* type : {"ReadCard", "EraseCard"}) {
        // Each request ends with a NUL byte. Both request types must get result 500 because the
        // library never loaded.
        const std::string answer =
            TLoopbackClient::Exchange(port, "<x type=\"" + std::string(type) + "\"/>" + '\0');
        EXPECT_NE(answer.find("<ResultCode>500</ResultCode>"), std::string::npos) << answer;
    }
    server.Signal(SIGTERM);
    // Exit code 0 after SIGTERM shows the missing library did not spoil an orderly stop.
    EXPECT_EQ(server.Wait(), 0);

    // The line ends in a full-width colon, and the loader's own reason follows it; the next check
    // looks for that reason.
    const std::string line =
        "端口初始化失败: 无法载入发卡器的库 " + bin.File("libtarnel.so") + "：";
    EXPECT_NE(server.Output().find(line), std::string::npos) << server.Output();
    EXPECT_NE(server.Output().find("No such file or directory"), std::string::npos);
    EXPECT_NE(LogText(home).find(line), std::string::npos) << LogText(home);
    EXPECT_NE(LogText(home).find("读卡失败：发卡器的库未能载入"), std::string::npos);
}

TEST(StartWithoutEncoder, PortHeldByAnotherProgramEndsWithAHintHowToFindIt) {
    TTempDir home;
    const uint16_t port = FreePort();
    const int blocker = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // The zeroed sin_addr binds any address, so the server's later bind on this port fails.
    ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(blocker, 1), 0);
    WriteFile(home.File("Option.ini"),
              "[SysOption]\nDoorlockPortNo=" + std::to_string(port) + "\n");

    TChildProcess server(HALVANE_SERVER_BIN, {}, Environment(home));
    // The blocker stays open until the server has exited with 1.
    EXPECT_EQ(server.Wait(), 1);
    ::close(blocker);
    // The reason first, then what to look at.
    const std::string output = server.Output();
    const size_t reason = output.find("Address already in use");
    const size_t hint = output.find("提示：端口 " + std::to_string(port) + " 可能已被占用");
    ASSERT_NE(reason, std::string::npos) << output;
    ASSERT_NE(hint, std::string::npos) << output;
    // The reason must come before the hint in the output.
    EXPECT_LT(reason, hint);
    // The hint includes an ss command filtered to this port.
    EXPECT_NE(output.find("ss -ltnp 'sport = :" + std::to_string(port) + "'"), std::string::npos);
    EXPECT_NE(LogText(home).find("提示：端口 " + std::to_string(port)), std::string::npos);
}
