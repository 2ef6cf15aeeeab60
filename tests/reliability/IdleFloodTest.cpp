// Connections that never send a request must not lock the PMS out, nor leave threads or
// descriptors behind in the program once they have gone.
#include "HalvaneProcess.h"

#include <algorithm>
#include <thread>

namespace reliability {
namespace {

// Waits until `measure` settles at or below `limit`; answers the last value seen.
template <typename F> int SettlesAt(F measure, int limit, std::chrono::seconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    int value = measure();
    while (value > limit && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
        value = measure();
    }
    return value;
}

// Five hundred idle connections against the default cap of 64 and the default 30 s read
// time-out, while eight clients keep issuing cards.
TEST(IdleFlood, EightIssuingClientsAreServedAndNothingLeaks) {
    constexpr int Idle = 500, Clients = 8, RequestsEach = 40;
    TTempDir home;
    THalvaneProcess halvane(home);
    halvane.Configure("", "SaveDoorlockRecord=1");
    ASSERT_TRUE(halvane.Start()) << halvane.Output();
    // One request first, so that what a served request leaves for good (the encoder library,
    // the database) is part of the baseline.
    ASSERT_EQ(halvane.Exchange("<x type=\"EraseCard\"/>"), Answer("200", "注销卡成功 ", "0"));
    std::this_thread::sleep_for(200ms);
    const int threadsBefore = halvane.Threads();
    const int descriptorsBefore = halvane.Descriptors();

    // Connected one after another at a flood's pace; the listen backlog is short, so a
    // connection that finds it full waits for the kernel's retry.
    std::vector<int> idle;
    for (int i = 0; i < Idle; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(halvane.Port());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        idle.push_back(fd);
        std::this_thread::sleep_for(1ms);
    }
    // Long enough for the held connections to count as idle.
    std::this_thread::sleep_for(1500ms);
    const int threadsDuringFlood = halvane.Threads();

    std::vector<std::vector<double>> latencies(Clients);
    std::vector<int> wrong(Clients, 0);
    std::vector<std::thread> threads;
    for (int c = 0; c < Clients; ++c)
        threads.emplace_back([&, c] {
            for (int i = 0; i < RequestsEach; ++i) {
                // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "F" + std::string.
                std::string id = "F";
                id.append(std::to_string(c)).append("-").append(std::to_string(i));
                const auto start = std::chrono::steady_clock::now();
                const std::string answer =
                    halvane.Exchange(IssueXml(id, "2", std::to_string(c + 1), false));
                latencies[static_cast<size_t>(c)].push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                              start)
                        .count());
                if (!answer.starts_with(
                        "<DoorResponse><RequestID></RequestID><ResultCode>200</ResultCode>"))
                    ++wrong[static_cast<size_t>(c)];
            }
        });
    for (auto& thread : threads)
        thread.join();

    std::vector<double> all;
    for (const auto& l : latencies)
        all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    const double p50 = all[all.size() / 2];
    const double p99 = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    std::printf("[ figures  ] %d idle connections, %d clients x %d issues: p50 %.1f ms, "
                "p99 %.1f ms, max %.1f ms; threads %d before, %d during the flood\n",
                Idle, Clients, RequestsEach, p50, p99, all.back(), threadsBefore,
                threadsDuringFlood);
    for (int c = 0; c < Clients; ++c)
        EXPECT_EQ(wrong[static_cast<size_t>(c)], 0) << "client " << c;
    // Timing goals belong to benchmarks; this only catches clients left waiting for the idle
    // connections' 30 s time-out.
    EXPECT_LT(p99, 5000.0);
    // The cap holds the number of serving threads down whatever the flood.
    EXPECT_LE(threadsDuringFlood, threadsBefore + 64 + Clients + 1);

    int closedByServer = 0, stillOpen = 0;
    for (const int fd : idle) {
        pollfd p{fd, POLLIN, 0};
        char byte;
        if (::poll(&p, 1, 200) == 1 && ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0)
            ++closedByServer;
        else
            ++stillOpen;
        ::close(fd);
    }
    std::printf("[ figures  ] idle connections closed by the server: %d, still open: %d\n",
                closedByServer, stillOpen);
    // Those beyond the cap went at once, and as many more as newcomers needed places; the rest
    // would have waited for the read time-out and go now with their clients.
    EXPECT_GE(closedByServer, Idle - 64 + Clients);

    EXPECT_LE(SettlesAt([&] { return halvane.Threads(); }, threadsBefore, 40s), threadsBefore);
    EXPECT_LE(SettlesAt([&] { return halvane.Descriptors(); }, descriptorsBefore, 10s),
              descriptorsBefore);
    EXPECT_EQ(halvane.Exchange("<x type=\"EraseCard\"/>"), Answer("200", "注销卡成功 ", "0"));
    EXPECT_EQ(halvane.Stop(), 0);
    EXPECT_EQ(Query(halvane.Db(), "select count(*) from T_IssueCardRecord"),
              std::vector<std::string>{std::to_string(Clients * RequestsEach)});
}

} // namespace
} // namespace reliability
