// ostrel-sim: one of Ostrel's card devices on a pseudo-terminal, for host programs without
// hardware. Prints the pty's path alone on the first line of standard output, then answers
// until SIGINT or SIGTERM; a line of trace per request goes to standard error.
#include "line_check.h"
#include "simulator.h"
#include "stale_lock.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <limits.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace ostrel_sim;

namespace {

constexpr const char* kUsage =
    "Usage: ostrel-sim --device rf|mg|zt2330 [--link PATH] [--state FILE] [--fast]\n"
    "\n"
    "Plays a card device of Ostrel on a pseudo-terminal and prints the terminal's path alone\n"
    "on the first line; runs until SIGINT or SIGTERM.\n"
    "\n"
    "  --device rf|mg|zt2330  the RF reader/writer, the magnetic-card encoder, or the ZT2330\n"
    "  --link PATH            also keep a symbolic link to the terminal at PATH\n"
    "  --state FILE           the card and the faults (default ostrel-sim-DEVICE.state)\n"
    "  --fast                 answer at once instead of at the line's byte time\n"
    "  --help, --version\n"
    "\n"
    "Point OSTREL_COM1 at the terminal (or the link) and open port 1. See ostrel-sim(1).\n";

struct Options {
    std::string device;
    std::string link;
    std::string state;
    bool fast = false;
};

[[noreturn]] void usageError(const std::string& message) {
    std::cerr << "ostrel-sim: " << message << "\n"
              << "Try 'ostrel-sim --help'.\n";
    std::exit(2);
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool inlineValue = false;
        if (arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
            value = arg.substr(arg.find('=') + 1);
            arg = arg.substr(0, arg.find('='));
            inlineValue = true;
        }
        auto takeValue = [&]() -> std::string {
            if (inlineValue)
                return value;
            if (i + 1 >= argc)
                usageError(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            std::exit(0);
        } else if (arg == "--version") {
            std::cout << "ostrel-sim " << OSTREL_SIM_VERSION << "\n";
            std::exit(0);
        } else if (arg == "--device") {
            o.device = takeValue();
        } else if (arg == "--link") {
            o.link = takeValue();
        } else if (arg == "--state") {
            o.state = takeValue();
        } else if (arg == "--fast" && !inlineValue) {
            o.fast = true;
        } else {
            usageError("unknown option " + std::string(argv[i]));
        }
    }
    if (o.device.empty())
        usageError("--device rf|mg|zt2330 is required");
    if (o.state.empty())
        o.state = "ostrel-sim-" + o.device + ".state";
    return o;
}

std::string readLink(const std::string& path) {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
    return n < 0 ? std::string() : std::string(buf, static_cast<std::size_t>(n));
}

// Puts a symbolic link to target at path; a link left there by an earlier run is replaced, any
// other file is left alone.
void makeLink(const std::string& path, const std::string& target) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode))
        throw std::runtime_error(path + " exists and is not a symbolic link");
    const std::string temp = path + ".tmp" + std::to_string(::getpid());
    ::unlink(temp.c_str());
    if (::symlink(target.c_str(), temp.c_str()) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
        const std::string why = std::strerror(errno);
        ::unlink(temp.c_str());
        throw std::runtime_error("cannot make the link " + path + ": " + why);
    }
}

} // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    std::unique_ptr<DeviceModel> model = makeDevice(options.device);
    if (!model)
        usageError("unknown device " + options.device + " (rf, mg or zt2330)");

    // Signals are taken by the main thread alone, in sigtimedwait below; the device's thread
    // inherits the blocked mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    const Line line = model->line();
    Simulator simulator(std::move(model), options.state, &std::cerr);
    std::string linked, ptyPath;
    // Only a link that still names this simulator's terminal is removed.
    auto removeLink = [&] {
        if (!linked.empty() && readLink(linked) == ptyPath)
            ::unlink(linked.c_str());
    };
    try {
        simulator.prepare();
        PtyDevice device(PtyDevice::Options{0, options.fast ? Line{} : line});
        // The responder holds what it uses, so nothing it needs goes before the device's thread.
        auto lineCheck =
            std::make_shared<LineCheck>(device.path(), line.baud, simulator.model().stopBits());
        device.answerAlways([&simulator, lineCheck,
                             lastMismatch = std::string()](const Bytes& request) mutable -> Answer {
            const std::string mismatch = lineCheck->mismatch();
            if (!mismatch.empty()) {
                if (mismatch != lastMismatch)
                    std::cerr << "ostrel-sim: " << mismatch << std::endl;
                lastMismatch = mismatch;
                std::cerr << simulator.model().name() << ": " << hex(request)
                          << "  line settings differ: ignored" << std::endl;
                return {};
            }
            lastMismatch.clear();
            return simulator.respond(request);
        });
        ptyPath = device.path();
        StaleLockClearer staleLock(ptyPath);
        if (!options.link.empty()) {
            makeLink(options.link, device.path());
            linked = options.link;
        }
        std::cerr << "ostrel-sim: " << simulator.model().name() << " on " << device.path()
                  << (linked.empty() ? "" : " (" + linked + ")") << ", state in " << options.state
                  << (options.fast ? ", fast" : "") << std::endl;
        // The path alone on the first line, once everything is ready to answer.
        std::cout << device.path() << std::endl;

        const timespec tick{0, 250 * 1000 * 1000};
        for (;;) {
            const int sig = sigtimedwait(&stopSignals, nullptr, &tick);
            if (sig > 0)
                break;
            if (staleLock.check())
                std::cerr << "ostrel-sim: a host left the port marked exclusive; cleared"
                          << std::endl;
        }
    } catch (const std::exception& e) {
        removeLink();
        std::cerr << "ostrel-sim: " << e.what() << std::endl;
        return 1;
    }
    removeLink();
    return 0;
}
