// Whether showing the activity costs the requests anything: the same load against a listener
// that reports to nobody and against the main window's listener, whose window never gets to
// process an event, so every row it is sent stays queued or is dropped. The two take turns
// (A B A B A B) so that whatever else the machine does falls on both alike.
//
// Usage: activity_bench [--clients N] [--seconds S] [--rounds R]   (QT_QPA_PLATFORM=offscreen)

#include "BenchSupport.h"

#include "qt/ActivityListUnit.h"
#include "qt/MainFormUnit.h"
#include "shell/InterfaceModeUnit.h"
#include "shell/LogFileUnit.h"
#include "shell/SysOptionUnit.h"

#include <QApplication>
#include <QTemporaryDir>

#include <atomic>
#include <cstring>

using namespace bench;

namespace {

// Answers at once with a door-lock answer's size, as a handler that has nothing to wait for.
class TQuickHandler final : public TMessageHandler {
public:
    void HandleMessage(TConnection& connection, const std::string&) override {
        connection.NoteRequest("ReadCard");
        connection.NoteOutcome(TActivityOutcome::Succeeded);
        static const std::string answer =
            std::string("<DoorResponse><RequestID></RequestID><ResultCode>200</ResultCode>"
                        "<ResultMessage>读卡成功</ResultMessage><CardNo>20080506141125</CardNo>"
                        "</DoorResponse>") +
            '\0';
        connection.Write(answer);
    }
};

std::unique_ptr<TMessageHandler> MakeHandler() {
    return std::make_unique<TQuickHandler>();
}

bool Answered(uint16_t port) {
    static const std::string request = std::string("<x type=\"ReadCard\"/>") + '\0';
    const std::optional<std::string> answer = Exchange(port, request);
    return answer && answer->find("<ResultCode>200</ResultCode>") != std::string::npos;
}

struct TResult {
    double Seconds = 0;
    size_t Answered = 0;
    std::vector<uint32_t> LatencyUs;
};

void RunLoad(uint16_t port, int clients, double seconds, TResult& result) {
    std::atomic<bool> stop{false};
    std::vector<std::vector<uint32_t>> latencies(clients);
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    for (int i = 0; i < clients; ++i)
        threads.emplace_back([&, i] {
            while (!stop) {
                const auto before = Clock::now();
                if (Answered(port))
                    latencies[i].push_back(static_cast<uint32_t>(
                        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - before)
                            .count()));
            }
        });
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (auto& thread : threads)
        thread.join();
    result.Seconds += std::chrono::duration<double>(Clock::now() - start).count();
    for (const auto& own : latencies) {
        result.Answered += own.size();
        result.LatencyUs.insert(result.LatencyUs.end(), own.begin(), own.end());
    }
}

} // namespace

int main(int argc, char** argv) {
    int clients = 32;
    double seconds = 3;
    int rounds = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--clients"))
            clients = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--seconds"))
            seconds = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--rounds"))
            rounds = std::atoi(argv[i + 1]);
    }
    QApplication application(argc, argv);
    QTemporaryDir home;
    TLogFile log(home.filePath("bench.LOG").toStdString());
    TSysOption options(home.filePath("Option.ini").toStdString());
    options.DoorlockPortNo = 0;
    options.MaxConnections = 0;
    LogFile = &log;
    SysOption = &options;
    InterfaceMode = DoorlockInterface;

    TRequestListener plain(MakeHandler,
                           TListenerLimits{.ReadTimeoutSeconds = 30, .MaxConnections = 0});
    plain.Start(0);
    // Made and never shown; the event loop never runs while the load is on.
    TMainForm window(MakeHandler);
    auto* list = window.findChild<TActivityList*>("ActivityList");

    TResult without, with;
    for (int round = 0; round < rounds; ++round) {
        RunLoad(plain.Port(), clients, seconds, without);
        RunLoad(window.Listener().Port(), clients, seconds, with);
    }
    const double rateWithout = without.Answered / without.Seconds;
    const double rateWith = with.Answered / with.Seconds;
    const double p99Without = Percentile(without.LatencyUs, 0.99) / 1000.0;
    const double p99With = Percentile(with.LatencyUs, 0.99) / 1000.0;
    const std::string clientsText = std::to_string(clients) + " clients";
    Row("Requests with a window that never processes its events / no window, throughput (" +
            clientsText + ")",
        Format("%.0f", rateWith) + " / " + Format("%.0f req/s", rateWithout) + " = " +
            Format("%.2f×", rateWith / rateWithout),
        "≥ 0.9×", rateWith >= 0.9 * rateWithout);
    Row("Requests with a window that never processes its events / no window, p99 latency",
        Format("%.2f", p99With) + " / " + Format("%.2f ms", p99Without) + " = " +
            Format("%.2f×", p99With / p99Without),
        "≤ 1.2×", p99With <= 1.2 * p99Without);
    std::printf("| Rows reported to that window: queued / dropped and counted | %zu / %zu | | |\n",
                static_cast<size_t>(with.Answered - list->Dropped()),
                static_cast<size_t>(list->Dropped()));
    window.RequestShutdown();
    LogFile = nullptr;
    SysOption = nullptr;
    InterfaceMode = 0;
    return 0;
}
