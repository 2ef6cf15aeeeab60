// The program as a service manager runs it: the notify protocol on a test socket, who may
// connect, a setting that does not parse, and the modes of the files it creates.

#include "support/ChildProcess.h"
#include "support/FreePort.h"
#include "support/LoopbackClient.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// The service manager's end of the notify protocol: a datagram socket the program writes to.
class TNotifySocket {
public:
    explicit TNotifySocket(std::string path) : Path_(std::move(path)) {
        Fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        Path_.copy(address.sun_path, sizeof address.sun_path - 1);
        if (::bind(Fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot bind " + Path_);
    }
    ~TNotifySocket() { ::close(Fd_); }
    const std::string& Path() const { return Path_; }

    // The next message, or empty when none comes in time.
    std::string Receive(std::chrono::milliseconds timeout = 15s) {
        pollfd p{Fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0)
            return {};
        char buffer[4096];
        const ssize_t n = ::recv(Fd_, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    }

private:
    std::string Path_;
    int Fd_ = -1;
};

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A socket bound to `from` and connected to `to`:port, or -1.
int ConnectFrom(const char* from, const char* to, uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from, &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    inet_pton(AF_INET, to, &remote.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
        ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0)
        return fd;
    ::close(fd);
    return -1;
}

bool Connects(const char* from, const char* to, uint16_t port) {
    const int fd = ConnectFrom(from, to, port);
    if (fd >= 0)
        ::close(fd);
    return fd >= 0;
}

// One ReadCard exchange from `from`; what the server sent before closing.
std::string ReadCardFrom(const char* from, uint16_t port) {
    const int fd = ConnectFrom(from, "127.0.0.1", port);
    std::string answer;
    if (fd < 0)
        return answer;
    const std::string request = std::string("<x type=\"ReadCard\"/>") + '\0';
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char buffer[4096];
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, 10000) > 0) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        answer.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return answer;
}

class Service : public testing::Test {
protected:
    std::unique_ptr<TChildProcess> Start(const std::string& settings,
                                         std::map<std::string, std::string> env = {}) {
        Port = FreePort();
        WriteFile(Home.File("Option.ini"),
                  "[SysOption]\nDoorlockPortNo=" + std::to_string(Port) + "\n" + settings);
        env["HALVANE_HOME"] = Home.Path().string();
        env["TARNEL_SIM_DIR"] = Home.Path().string();
        return std::make_unique<TChildProcess>(HALVANE_SERVER_BIN, std::vector<std::string>{}, env);
    }
    bool WaitUntilAccepting(TChildProcess& process) {
        for (int i = 0; i < 500; ++i) {
            if (Connects("127.0.0.1", "127.0.0.1", Port))
                return true;
            if (process.Wait(20ms) != -1)
                return false;
        }
        return false;
    }
    std::string LogText() {
        std::string text;
        for (const auto& entry : std::filesystem::directory_iterator(Home.Path()))
            if (entry.path().extension() == ".LOG")
                text += ReadFile(entry.path().string());
        return text;
    }

    TTempDir Home;
    uint16_t Port = 0;
};

TEST_F(Service, ReadyOnceThePortAcceptsWatchdogAtTheAskedRateStoppingOnSigterm) {
    TNotifySocket manager(Home.File("notify"));
    auto process = Start("", {{"NOTIFY_SOCKET", manager.Path()}, {"WATCHDOG_USEC", "1000000"}});

    const std::string ready = manager.Receive();
    ASSERT_TRUE(Contains(ready, "READY=1")) << ready << process->Output();
    // The manager starts dependent units now: the port must already take them.
    EXPECT_TRUE(Connects("127.0.0.1", "127.0.0.1", Port));
    EXPECT_TRUE(Contains(ready, "STATUS=门锁接口监听服务器已经启动...")) << ready;

    // Half the manager's watchdog time: every 500 ms, never a gap the manager would punish.
    std::vector<Clock::time_point> pings{Clock::now()};
    const auto until = Clock::now() + 2600ms;
    while (Clock::now() < until) {
        const std::string message = manager.Receive(1500ms);
        ASSERT_EQ(message, "WATCHDOG=1");
        pings.push_back(Clock::now());
    }
    EXPECT_GE(pings.size(), 4u);
    EXPECT_LE(pings.size(), 8u);
    for (size_t i = 1; i < pings.size(); ++i)
        EXPECT_LT(pings[i] - pings[i - 1], 1000ms);

    process->Signal(SIGTERM);
    std::string message;
    do
        message = manager.Receive(5s);
    while (message == "WATCHDOG=1");
    EXPECT_EQ(message, "STOPPING=1");
    EXPECT_EQ(process->Wait(), 0);
    EXPECT_TRUE(Contains(process->Output(), "接口监听服务器已经停止。")) << process->Output();
}

TEST_F(Service, WithoutAWatchdogOnlyReadyAndStopping) {
    TNotifySocket manager(Home.File("notify"));
    auto process = Start("", {{"NOTIFY_SOCKET", manager.Path()}});
    EXPECT_TRUE(Contains(manager.Receive(), "READY=1"));
    EXPECT_EQ(manager.Receive(700ms), "");
    process->Signal(SIGTERM);
    EXPECT_EQ(manager.Receive(5s), "STOPPING=1");
    EXPECT_EQ(process->Wait(), 0);
}

TEST_F(Service, OnlyAllowedClientsAreServedAndARefusalIsLogged) {
    auto process = Start("ListenAddress=127.0.0.1\nAllowedClients=10.1.2.3, 127.0.0.2/32\n");
    ASSERT_TRUE(WaitUntilAccepting(*process)) << process->Output();
    EXPECT_TRUE(Contains(ReadCardFrom("127.0.0.2", Port), "<ResultCode>"));
    EXPECT_EQ(ReadCardFrom("127.0.0.1", Port), "");
    EXPECT_FALSE(Connects("127.0.0.2", "127.0.0.2", Port)); // bound to 127.0.0.1 only
    process->Signal(SIGTERM);
    EXPECT_EQ(process->Wait(), 0);
    EXPECT_TRUE(
        Contains(LogText(), " Refused a connection from 127.0.0.1: not in AllowedClients\r\n"))
        << LogText();
    EXPECT_FALSE(Contains(LogText(), "from 127.0.0.2")) << LogText();
}

TEST_F(Service, ASettingOfWhoMayConnectThatDoesNotParseStopsTheStart) {
    for (const std::string setting :
         {"ListenAddress=127.0.0", "AllowedClients=127.0.0.1, 10.0/8"}) {
        SCOPED_TRACE(setting);
        std::filesystem::remove_all(Home.Path());
        std::filesystem::create_directory(Home.Path());
        auto process = Start(setting + "\n");
        EXPECT_EQ(process->Wait(), 78);
        const std::string key = setting.substr(0, setting.find('='));
        const std::string named = key + "=\"" + setting.substr(key.size() + 1) + "\"";
        EXPECT_TRUE(Contains(process->Output(), named)) << process->Output();
        EXPECT_FALSE(Contains(process->Output(), "已经启动")) << process->Output();
        EXPECT_TRUE(Contains(LogText(), named)) << LogText();
    }
}

TEST_F(Service, FilesTheProgramCreatesAreNotWorldReadable) {
    const mode_t before = ::umask(0); // the program must not rely on the caller's mask
    auto process = Start("[DoorlockOption]\nSaveDoorlockRecord=1\n");
    ::umask(before);
    ASSERT_TRUE(WaitUntilAccepting(*process)) << process->Output();
    const std::string issue =
        std::string("<Request type=\"IssueCard\"><RequestID/><RegisterId>R1</RegisterId>"
                    "<Building>1</Building><Floor>2</Floor><Room>3</Room><Guest>张三</Guest>"
                    "<InDate>2008-05-06</InDate><InTime>14:35:00</InTime>"
                    "<OutDate>2008-05-08</OutDate><OutTime>12:00:00</OutTime><Copy>0</Copy>"
                    "</Request>") +
        '\0';
    EXPECT_TRUE(Contains(TLoopbackClient::Exchange(Port, issue), "<ResultCode>200"));
    process->Signal(SIGTERM);
    EXPECT_EQ(process->Wait(), 0);
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(Home.Path())) {
        if (entry.path().filename() == "Option.ini")
            continue; // written by the test
        struct stat info {};
        ASSERT_EQ(::stat(entry.path().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0007, 0u) << entry.path();
        ++checked;
    }
    EXPECT_GE(checked, 3); // the log, Client.db and the encoder's card at least
}

} // namespace
