// How the connection places are shared out among client addresses, over loopback: every
// address of 127.0.0.0/8 is local, so clients bound to 127.0.0.2 and 127.0.0.3 stand for two
// hosts.
#include "shell/LogFileUnit.h"
#include "shell/RequestListenerUnit.h"
#include "support/LoopbackClient.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <semaphore>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

const char* const Crowd = "127.0.0.2";
const char* const Pms = "127.0.0.3";

// Answers "[" + text + "]"; a request "hold" is first held until the test lets it go.
struct TGate {
    std::counting_semaphore<64> Release{0};
    std::atomic<int> Holding{0};
};

class THoldingHandler : public TMessageHandler {
public:
    explicit THoldingHandler(TGate& gate) : Gate_(gate) {}
    void HandleMessage(TConnection& connection, const std::string& text) override {
        if (text == "hold") {
            ++Gate_.Holding;
            Gate_.Release.acquire();
            --Gate_.Holding;
        }
        connection.Write("[" + text + "]" + std::string(1, '\0'));
    }

private:
    TGate& Gate_;
};

class TRecordingSink : public TActivitySink {
public:
    void Report(const TActivity& activity) override {
        std::lock_guard guard(Lock_);
        Rows_.push_back(activity);
    }
    std::vector<TActivity> Rows() {
        std::lock_guard guard(Lock_);
        return Rows_;
    }

private:
    std::mutex Lock_;
    std::vector<TActivity> Rows_;
};

template <typename Condition> bool WaitFor(Condition condition) {
    for (int i = 0; i < 500; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return condition();
}

// One idle connection from each of `addresses` hosts (127.0.0.10 and up), each opened again as
// soon as the server closes it, as a host on the LAN with many addresses would hold the places.
class TIdleFlood {
public:
    TIdleFlood(uint16_t port, int addresses) : Port_(port), Fds_(addresses, -1) {
        Thread_ = std::thread([this] { Run(); });
    }
    ~TIdleFlood() {
        Stop_ = true;
        Thread_.join();
        for (const int fd : Fds_)
            if (fd >= 0)
                ::close(fd);
    }
    // Connections the server closed, each opened again.
    int Reconnects() const { return Reconnects_; }
    // Whether every address has connected once.
    bool AllConnected() const { return Reached_ == Fds_.size(); }

private:
    int Connect(int index) const {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 9 + static_cast<uint32_t>(index));
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        remote.sin_port = htons(Port_);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    void Run() {
        std::vector<pollfd> polled(Fds_.size());
        while (!Stop_) {
            for (size_t i = 0; i < Fds_.size(); ++i)
                polled[i] = {Fds_[i], POLLIN, 0};
            if (::poll(polled.data(), polled.size(), 20) < 0)
                continue;
            for (size_t i = 0; i < Fds_.size(); ++i) {
                char byte;
                // A socket that could not connect (-1) is tried again at once, too.
                if (Fds_[i] >= 0 && !(polled[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                if (Fds_[i] >= 0 && ::recv(Fds_[i], &byte, 1, MSG_DONTWAIT) > 0)
                    continue;
                if (Fds_[i] >= 0) {
                    ::close(Fds_[i]); // closed by the server
                    ++Reconnects_;
                }
                Fds_[i] = Connect(static_cast<int>(i));
                if (i + 1 > Reached_)
                    Reached_ = i + 1;
            }
        }
    }

    uint16_t Port_;
    std::vector<int> Fds_;
    std::atomic<bool> Stop_{false};
    std::atomic<int> Reconnects_{0};
    std::atomic<size_t> Reached_{0};
    std::thread Thread_;
};

class ConnectionCap : public testing::Test {
protected:
    void Start(int maxConnections) {
        Listener = std::make_unique<TRequestListener>(
            [this] { return std::make_unique<THoldingHandler>(Gate); },
            TListenerLimits{.ReadTimeoutSeconds = 0, .MaxConnections = maxConnections});
        Listener->SetActivitySink(&Sink);
        Listener->Start(0);
    }
    void SetUp() override { LogFile = &Log; }
    void TearDown() override {
        Gate.Release.release(64);
        Listener.reset();
        LogFile = nullptr;
    }

    // A client from `source` that has connected and been counted by the listener.
    std::unique_ptr<TLoopbackClient> Open(const char* source) {
        const size_t before = Listener->OpenConnections();
        auto client = std::make_unique<TLoopbackClient>(Listener->Port(), source);
        EXPECT_TRUE(WaitFor([&] { return Listener->OpenConnections() > before; }));
        return client;
    }
    static std::string Exchange(TLoopbackClient& client, const std::string& text) {
        client.Send(text + std::string(1, '\0'));
        return client.ReadAll(5s);
    }
    static bool ClosedByServer(TLoopbackClient& client, std::chrono::milliseconds wait) {
        bool closed = false;
        client.ReadAll(wait, &closed);
        return closed;
    }
    // The accept thread logs a place given away while the newcomer is being served already.
    bool LogCountReaches(const std::string& part, size_t count) {
        return WaitFor([&] { return LogCount(part) >= count; }) && LogCount(part) == count;
    }
    size_t LogCount(const std::string& part) {
        const std::string text = ReadFile(Log.FileName());
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }

    TTempDir Dir;
    TLogFile Log{Dir.File("x.LOG")};
    TGate Gate;
    TRecordingSink Sink;
    std::unique_ptr<TRequestListener> Listener;
};

} // namespace

// Connections that send nothing hold every place: the newest of them gives way to another
// address, and the giving way is logged and listed once.
TEST_F(ConnectionCap, TheNewestWaitingConnectionOfTheCrowdingAddressGivesWay) {
    Start(4);
    std::vector<std::unique_ptr<TLoopbackClient>> idle;
    for (int i = 0; i < 4; ++i)
        idle.push_back(Open(Crowd));
    for (int i = 0; i < 3; ++i) {
        TLoopbackClient pms(Listener->Port(), Pms);
        EXPECT_EQ(Exchange(pms, "pms"), std::string("[pms]\0", 6));
    }
    EXPECT_TRUE(ClosedByServer(*idle[3], 5s));
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(ClosedByServer(*idle[i], 100ms)) << i;

    EXPECT_TRUE(LogCountReaches(
        "Turned away a connection from 127.0.0.2: MaxConnections (4) reached\r\n", 1));
    const auto refused = [&] {
        size_t rows = 0;
        for (const TActivity& row : Sink.Rows())
            rows += row.Outcome == TActivityOutcome::Refused;
        return rows;
    };
    EXPECT_TRUE(WaitFor([&] { return refused() >= 1; }));
    EXPECT_EQ(refused(), 1u);
    for (const TActivity& row : Sink.Rows())
        EXPECT_TRUE(row.Client == Pms || row.Outcome == TActivityOutcome::Refused);
}

// Connections being served are never cut. While another address is turned away, the one that
// holds the places keeps at most half of them, so the places its requests leave go round.
TEST_F(ConnectionCap, ServedConnectionsStayAndTheirAddressKeepsAtMostHalfWhileOthersWait) {
    Start(4);
    std::vector<std::unique_ptr<TLoopbackClient>> served;
    for (int i = 0; i < 4; ++i) {
        served.push_back(Open(Crowd));
        served.back()->Send(std::string("hold\0", 5));
    }
    ASSERT_TRUE(WaitFor([&] { return Gate.Holding == 4; }));
    {
        TLoopbackClient pms(Listener->Port(), Pms);
        EXPECT_EQ(Exchange(pms, "pms"), "");
    }
    EXPECT_EQ(LogCount("Turned away a connection from 127.0.0.3: MaxConnections (4) reached"), 1u);

    Gate.Release.release(2);
    ASSERT_TRUE(WaitFor([&] { return Listener->OpenConnections() == 2; }));
    {
        // Two places are free, but its address holds half already.
        TLoopbackClient more(Listener->Port(), Crowd);
        EXPECT_EQ(Exchange(more, "more"), "");
    }
    EXPECT_EQ(LogCount("Turned away a connection from 127.0.0.2: holds half of MaxConnections "
                       "(2 of 4) while others wait\r\n"),
              1u);
    TLoopbackClient pms(Listener->Port(), Pms);
    EXPECT_EQ(Exchange(pms, "pms"), std::string("[pms]\0", 6));
    Gate.Release.release(2);
    for (auto& client : served)
        EXPECT_EQ(client->ReadAll(5s), std::string("[hold]\0", 7));
}

TEST_F(ConnectionCap, WithoutACapNothingIsTurnedAway) {
    Start(0);
    std::vector<std::unique_ptr<TLoopbackClient>> idle;
    for (int i = 0; i < 10; ++i)
        idle.push_back(Open(Crowd));
    TLoopbackClient pms(Listener->Port(), Pms);
    EXPECT_EQ(Exchange(pms, "pms"), std::string("[pms]\0", 6));
    for (auto& client : idle)
        EXPECT_FALSE(ClosedByServer(*client, 10ms));
    EXPECT_EQ(LogCount("Turned away"), 0u);
}

// Several threads on one host connect and idle as fast as they can; every request of another
// host is answered all the same.
TEST_F(ConnectionCap, AFloodOfIdleConnectionsFromOneHostCannotShutOutAnother) {
    Start(8);
    std::atomic<bool> stop{false};
    std::atomic<int> opened{0};
    std::vector<std::thread> flood;
    for (int t = 0; t < 4; ++t)
        flood.emplace_back([&] {
            std::vector<std::unique_ptr<TLoopbackClient>> held;
            while (!stop) {
                try {
                    held.push_back(std::make_unique<TLoopbackClient>(Listener->Port(), Crowd));
                    ++opened;
                } catch (const std::exception&) {
                }
                if (held.size() > 16)
                    held.erase(held.begin());
                std::this_thread::sleep_for(1ms);
            }
        });
    ASSERT_TRUE(WaitFor([&] { return opened > 100; }));
    int answered = 0;
    constexpr int Requests = 40;
    for (int i = 0; i < Requests; ++i) {
        TLoopbackClient pms(Listener->Port(), Pms);
        answered += Exchange(pms, "pms") == std::string("[pms]\0", 6);
        std::this_thread::sleep_for(10ms);
    }
    stop = true;
    for (auto& thread : flood)
        thread.join();
    EXPECT_EQ(answered, Requests);
    // However many went, the log names the crowding address once a minute at most.
    EXPECT_EQ(LogCount("Turned away a connection from 127.0.0.2"), 1u);
    EXPECT_EQ(LogCount("127.0.0.3"), 0u);
}

// Many addresses, one idle connection each, fill the cap with none above its share, so the share
// rule finds nobody: the connection that has waited longest gives way all the same, and the
// connections cut, coming back at once, do not cut the others in turn.
TEST_F(ConnectionCap, IdleConnectionsFromManyAddressesGiveWayToAClientThatSendsAtOnce) {
    for (const int addresses : {64, 100}) {
        SCOPED_TRACE(addresses);
        Start(64);
        {
            TIdleFlood flood(Listener->Port(), addresses);
            // Connecting all may take seconds: the listen queue holds 15, and a connection
            // that finds it full is tried again by the system a second later or more.
            const auto deadline = std::chrono::steady_clock::now() + 120s;
            while ((!flood.AllConnected() || Listener->OpenConnections() < 64) &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(10ms);
            ASSERT_TRUE(flood.AllConnected());
            ASSERT_GE(Listener->OpenConnections(), 64u);
            // A place is given away only once its connection has had the listener's grace of a
            // second to send its request.
            std::this_thread::sleep_for(1200ms);
            int answered = 0;
            constexpr int Requests = 30;
            for (int i = 0; i < Requests; ++i) {
                TLoopbackClient pms(Listener->Port(), Pms);
                answered += Exchange(pms, "pms") == std::string("[pms]\0", 6);
                std::this_thread::sleep_for(10ms);
            }
            EXPECT_GE(answered, 27);
            EXPECT_GT(flood.Reconnects(), 0); // the flood did lose places to the PMS
        }
        Listener.reset();
    }
}
