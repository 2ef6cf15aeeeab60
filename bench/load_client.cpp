// Load on Halvane and on the baseline server, side by side: N clients each loop connect →
// request → read to close, for a fixed time or count; the two servers take turns (A B A B) so
// that whatever else the machine does falls on both alike.
//
// Usage: load_client [--clients N] [--seconds S | --count C] [--rounds R]
//                    [--scenario readcard|issuecard|all]

#include "BenchSupport.h"
#include "support/SqliteQuery.h"

#include <tarnel.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <poll.h>

using namespace bench;

namespace {

// main replaces these defaults only for flags that are given, and it raises Clients and Rounds to
// at least 1.
struct TOptions {
    int Clients = 32;
    double Seconds = 3;
    long Count = 0; // requests per client; 0 runs for Seconds instead
    int Rounds = 3;
    std::string Scenario = "all";
};

// One of these is filled per client during a run, and the per-client results are then summed.
// RunScenario also uses it for totals across rounds.
struct TRunResult {
    double Seconds = 0;
    size_t Answered = 0;
    size_t Failed = 0;
    double ServerCpu = 0; // seconds of CPU the server used
    std::vector<uint32_t> LatencyUs;

    // Returns 0 when no time was measured, so an empty result is never divided by zero.
    double Rate() const { return Seconds > 0 ? Answered / Seconds : 0; }
};

// `request(client, i)` builds the i-th request of a client; `good` judges an answer.
template <typename Request, typename Good>
TRunResult RunLoad(uint16_t port, const TOptions& options, Request request, Good good) {
    // Each thread writes only its own slot, so no lock is needed; the slots are merged after every
    // thread has joined.
    std::vector<TRunResult> perClient(static_cast<size_t>(options.Clients));
    // start is written before go is set, and each thread reads start only after it sees go, so
    // through the atomic every client sees the same start.
    std::atomic<bool> go{false};
    const auto runFor = std::chrono::duration<double>(options.Seconds);
    Clock::time_point start;
    std::vector<std::thread> threads;
    for (int c = 0; c < options.Clients; ++c) {
        threads.emplace_back([&, c] {
            TRunResult& mine = perClient[static_cast<size_t>(c)];
            while (!go.load())
                std::this_thread::yield();
            for (long i = 0;; ++i) {
                // With Count set, a client stops after Count requests whatever the time. Otherwise
                // the check comes before each request, so the last exchange can run past Seconds;
                // all.Seconds records the real span.
                if (options.Count > 0 ? i >= options.Count : Clock::now() - start >= runFor)
                    break;
                // The request is built before the clock is read, so building it is not counted in
                // the latency.
                const std::string text = request(c, i);
                const auto sent = Clock::now();
                const std::optional<std::string> answer = Exchange(port, text);
                const auto took =
                    std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - sent);
                // A refused connection, an answer without the final NUL, and an answer that good
                // rejects all count as Failed and add no latency.
                if (answer && good(*answer)) {
                    ++mine.Answered;
                    mine.LatencyUs.push_back(static_cast<uint32_t>(took.count()));
                } else {
                    ++mine.Failed;
                }
            }
        });
    }
    start = Clock::now();
    go = true;
    for (std::thread& t : threads)
        t.join();
    TRunResult all;
    all.Seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (TRunResult& r : perClient) {
        all.Answered += r.Answered;
        all.Failed += r.Failed;
        all.LatencyUs.insert(all.LatencyUs.end(), r.LatencyUs.begin(), r.LatencyUs.end());
    }
    return all;
}

// The baseline as a child process, answering `size` bytes on the port it prints.
class TBaseline {
public:
    // The constructor polls the child's output up to 500 times at 10 ms, about 5 s in all. Once a
    // newline appears, stoi reads the leading number of the output as the port.
    explicit TBaseline(size_t size) : Process_(BASELINE_BIN, {std::to_string(size)}), Size_(size) {
        for (int i = 0; i < 500 && Port_ == 0; ++i) {
            const std::string& out = Process_.Output();
            if (out.find('\n') != std::string::npos)
                Port_ = static_cast<uint16_t>(std::stoi(out));
            else
                std::this_thread::sleep_for(10ms);
        }
        if (Port_ == 0)
            throw std::runtime_error("the baseline server did not start");
    }
    uint16_t Port() const { return Port_; }
    size_t Size() const { return Size_; }
    pid_t Pid() const { return Process_.Pid(); }

private:
    TChildProcess Process_;
    size_t Size_;
    uint16_t Port_ = 0;
};

struct TScenario {
    std::string Name;
    std::string Options; // extra Option.ini lines
    // Called with (client, i); RunScenario also calls it once with (0, -1) as a warm-up.
    std::function<std::string(int, long)> Request;
    // This is the lowest accepted ratio of the server's rate to the baseline's rate.
    double ThroughputGoal;
};

// The stand-in encoder alone on the same disk: MakeGuestCard in a loop with the arguments of one
// issue. One encoder serialises every issue, so this rate is what IssueCard can approach.
double EncoderRate(const std::string& folder, double seconds) {
    std::filesystem::create_directories(folder);
    ::setenv("TARNEL_SIM_DIR", folder.c_str(), 1);
    // Stores a 16-bit value low byte first at word `index`; for example, 2024 = 0x07E8 becomes E8
    // 07.
    auto word = [](uint8_t* area, int index, int value) {
        area[2 * index] = static_cast<uint8_t>(value & 0xFF);
        area[2 * index + 1] = static_cast<uint8_t>(value >> 8);
    };
    long made = 0;
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        // All areas are zeroed on each pass, so only the words set below carry values.
        uint8_t area1[TARNEL_AREA1_SIZE] = {}, area2[TARNEL_AREA2_SIZE] = {},
                floor[TARNEL_AREA4_SIZE] = {}, area5[TARNEL_AREA5_SIZE] = {},
                room[TARNEL_AREA6_SIZE] = {}, area8[TARNEL_AREA8_SIZE] = {},
                area9[TARNEL_AREA9_SIZE] = {}, from[TARNEL_AREA10_SIZE] = {},
                to[TARNEL_AREA11_SIZE] = {};
        word(area1, 0, 11);
        word(area1, 1, 22);
        word(floor, 0, 2);
        // The room cycles through 32 numbers, 100..131.
        word(room, 0, 100 + static_cast<int>(made % 32));
        // Each stamp is year, month, day, hour and minute, written as five words into `from` and
        // `to`.
        const int stamps[2][5] = {{2024, 5, 1, 14, 0}, {2024, 5, 3, 12, 0}};
        for (int i = 0; i < 5; ++i) {
            word(from, i, stamps[0][i]);
            word(to, i, stamps[1][i]);
        }
        if (MakeGuestCard(area1, area2, 1, floor, area5, room, 0, area8, area9, from, to) !=
            TARNEL_SUCCESS)
            throw std::runtime_error("the encoder stand-in failed in " + folder);
        ++made;
    }
    ::unsetenv("TARNEL_SIM_DIR");
    // The rate is cards made divided by the measured span, which includes the last call that ran
    // past `end`.
    return made / std::chrono::duration<double>(Clock::now() - start).count();
}

std::string Ms(uint32_t us) {
    return Format("%.2f ms", us / 1000.0);
}

void RunScenario(const TScenario& scenario, const TOptions& options) {
    THalvaneHome home(scenario.Options);
    auto halvane = home.Start();
    if (WaitUntilAccepting(home.Port(), Clock::now()).count() < 0)
        throw std::runtime_error("halvane did not start: " + halvane->Output());

    // The baseline answers as many bytes as Halvane does for this request.
    const std::optional<std::string> sample = Exchange(home.Port(), scenario.Request(0, -1));
    if (!sample || sample->find("<ResultCode>200</ResultCode>") == std::string::npos)
        throw std::runtime_error(scenario.Name + ": halvane did not answer 200");
    TBaseline baseline(sample->size());
    auto halvaneGood = [](const std::string& answer) {
        return answer.find("<ResultCode>200</ResultCode>") != std::string::npos;
    };
    const size_t size = baseline.Size();
    // Baseline answers are judged only by their length, which must equal the server's sample.
    auto baselineGood = [size](const std::string& answer) { return answer.size() == size; };

    TRunResult a, b;
    std::vector<double> aRates, bRates;
    for (int round = 0; round < options.Rounds; ++round) {
        for (int side = 0; side < 2; ++side) {
            const pid_t server = side == 0 ? halvane->Pid() : baseline.Pid();
            // CPU is read from /proc just before and after the run of whichever server this side
            // loads, so the difference is that run's share.
            const double cpuBefore = CpuSeconds(server);
            TRunResult r = side == 0
                               ? RunLoad(home.Port(), options, scenario.Request, halvaneGood)
                               : RunLoad(baseline.Port(), options, scenario.Request, baselineGood);
            r.ServerCpu = CpuSeconds(server) - cpuBefore;
            std::cerr << scenario.Name << " round " << round + 1 << " "
                      << (side == 0 ? "halvane " : "baseline") << ": " << r.Answered << " in "
                      << r.Seconds << " s = " << r.Rate() << " /s, failed " << r.Failed << ", p50 "
                      << Percentile(r.LatencyUs, 0.5) << " us, p99 "
                      << Percentile(r.LatencyUs, 0.99) << " us, server CPU "
                      << 1e6 * r.ServerCpu / std::max<size_t>(1, r.Answered) << " us/request\n";
            TRunResult& total = side == 0 ? a : b;
            (side == 0 ? aRates : bRates).push_back(r.Rate());
            // Totals add answered requests and seconds across rounds, so Rate() on them weights
            // each round by its length.
            total.Answered += r.Answered;
            total.Failed += r.Failed;
            total.Seconds += r.Seconds;
            total.ServerCpu += r.ServerCpu;
            total.LatencyUs.insert(total.LatencyUs.end(), r.LatencyUs.begin(), r.LatencyUs.end());
        }
    }
    // The server is ended before the encoder is timed and before Client.db is counted below.
    Stop(*halvane);

    const double ratio = a.Rate() / b.Rate();
    // Percentiles are taken over the pooled latencies of all rounds.
    const uint32_t aP99 = Percentile(a.LatencyUs, 0.99), bP99 = Percentile(b.LatencyUs, 0.99);
    const std::string clients = std::to_string(options.Clients) + " clients";
    Row(scenario.Name + " throughput, Halvane / baseline (" + clients + ")",
        Format("%.0f", a.Rate()) + " / " + Format("%.0f", b.Rate()) +
            " req/s = " + Format("%.2f×", ratio),
        Format("≥ %.1f×", scenario.ThroughputGoal), ratio >= scenario.ThroughputGoal);
    Row(scenario.Name + " p99 latency, Halvane / baseline",
        Ms(aP99) + " / " + Ms(bP99) + " = " + Format("%.2f×", double(aP99) / bP99), "≤ 3×",
        aP99 <= 3.0 * bP99);
    // Percentile with p = 1.0 clamps the index to size - 1, which is the largest latency.
    std::printf("| %s p50 / max latency, Halvane (baseline) | %s / %s (%s / %s) | | |\n",
                scenario.Name.c_str(), Ms(Percentile(a.LatencyUs, 0.5)).c_str(),
                Ms(Percentile(a.LatencyUs, 1.0)).c_str(), Ms(Percentile(b.LatencyUs, 0.5)).c_str(),
                Ms(Percentile(b.LatencyUs, 1.0)).c_str());
    std::printf("| %s server CPU per request, Halvane / baseline | %.0f / %.0f µs | | |\n",
                scenario.Name.c_str(), 1e6 * a.ServerCpu / std::max<size_t>(1, a.Answered),
                1e6 * b.ServerCpu / std::max<size_t>(1, b.Answered));
    if (a.Failed + b.Failed > 0)
        std::printf("| %s failed exchanges, Halvane / baseline | %zu / %zu | 0 | |\n",
                    scenario.Name.c_str(), a.Failed, b.Failed);
    // The encoder comparison and the record count apply only to scenarios whose options save
    // records.
    if (scenario.Options.find("SaveDoorlockRecord=1") != std::string::npos) {
        const double encoder =
            EncoderRate(home.Dir().File("encoder-alone"), options.Seconds * options.Rounds);
        Row(scenario.Name + " throughput, Halvane / encoder stand-in alone (same disk)",
            Format("%.0f", a.Rate()) + " / " + Format("%.0f", encoder) +
                " req/s = " + Format("%.2f×", a.Rate() / encoder),
            "≥ 0.9×", a.Rate() >= 0.9 * encoder);
        // The warm-up issue is stored too.
        const long stored = CountIssueRecords(home.Dir().File("Client.db"));
        // The expected record count is a.Answered + 1, because the warm-up issue is not part of
        // a.Answered.
        std::printf("| %s records in Client.db / issues answered 200 | %ld / %zu | equal | %s |\n",
                    scenario.Name.c_str(), stored, a.Answered + 1,
                    stored == static_cast<long>(a.Answered + 1) ? "met" : "**missed**");
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    TOptions options;
    // Flags are read in name and value pairs; an unknown name prints the usage and exits with 2,
    // and a lone final argument is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i], value = argv[i + 1];
        if (name == "--clients")
            options.Clients = std::max(1, std::stoi(value));
        else if (name == "--seconds")
            options.Seconds = std::stod(value);
        else if (name == "--count")
            options.Count = std::stol(value);
        else if (name == "--rounds")
            options.Rounds = std::max(1, std::stoi(value));
        else if (name == "--scenario")
            options.Scenario = value;
        else {
            std::cerr << "usage: load_client [--clients N] [--seconds S | --count C] [--rounds R]"
                         " [--scenario readcard|issuecard|all]\n";
            return 2;
        }
    }
    // The request ends in a NUL, just as each answer must end in one for Exchange to accept it.
    const std::string readCard = std::string("<DoorRequest type=\"ReadCard\"><RequestID>"
                                             "</RequestID></DoorRequest>") +
                                 '\0';
    // Each IssueCard client uses its own room, 100 + client, and each request i gives it a new
    // RegisterId.
    const std::vector<TScenario> scenarios = {
        {"ReadCard", "", [readCard](int, long) { return readCard; }, 0.8},
        {"IssueCard (native db, records saved)",
         "[DoorlockOption]\r\nUseNativeDoorlockDb=1\r\nSaveDoorlockRecord=1\r\n",
         [](int client, long i) { return IssueRequest(100 + client, i); }, 0.4},
    };
    try {
        for (const TScenario& s : scenarios)
            if (options.Scenario == "all" ||
                (options.Scenario == "readcard" && s.Name == "ReadCard") ||
                (options.Scenario == "issuecard" && s.Name != "ReadCard"))
                RunScenario(s, options);
    } catch (const std::exception& e) {
        // An exception from any scenario ends the program with 1, and later scenarios do not run.
        std::cerr << "load_client: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
