#include "pty_device.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

namespace ostrel_sim {
namespace {

int64_t nowNs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void sleepUntil(int64_t ns) {
    timespec t{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
    }
}

} // namespace

PtyDevice::PtyDevice(int comPort) : PtyDevice(Options{comPort, Line{}}) {}

PtyDevice::PtyDevice(const Options& options) : line_(options.line) {
    char name[256];
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    slavePath_ = name;
    // Raw from the start, as a serial port is to the device: a host that does not set the
    // line up itself still gets every byte untouched.
    termios tio{};
    if (::tcgetattr(slave_, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(slave_, TCSANOW, &tio);
    }
    // The slave stays open here too, so the master never sees a hang-up between the
    // host's opens and closes.
    if (options.comPort > 0)
        ::setenv(("OSTREL_COM" + std::to_string(options.comPort)).c_str(), slavePath_.c_str(), 1);
    thread_ = std::thread([this] { run(); });
}

PtyDevice::~PtyDevice() {
    hangUp();
    if (slave_ >= 0)
        ::close(slave_);
}

void PtyDevice::hangUp() {
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
}

void PtyDevice::inject(const Bytes& b) {
    play(Answer{Chunk{b, 0, 0}}, nowNs());
}

void PtyDevice::answer(Answer a) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(a));
}

void PtyDevice::answerAlways(Responder responder) {
    std::lock_guard lock(mutex_);
    responder_ = std::move(responder);
}

std::vector<Bytes> PtyDevice::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

Bytes PtyDevice::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

std::size_t PtyDevice::answersLeft() const {
    std::lock_guard lock(mutex_);
    return answers_.size();
}

WireCount PtyDevice::takeWireCount() {
    std::lock_guard lock(mutex_);
    WireCount c = count_;
    count_ = {};
    return c;
}

int64_t PtyDevice::play(const Answer& a, int64_t from) {
    const int64_t byteNs = line_.byteNs();
    int64_t t = from;
    for (const Chunk& c : a) {
        t += int64_t(c.delayMs) * 1000000;
        {
            std::lock_guard lock(mutex_);
            count_.pauseNs += int64_t(c.delayMs) * 1000000;
            count_.bytes += static_cast<int64_t>(c.bytes.size());
        }
        if (byteNs == 0)
            sleepUntil(t);
        for (uint8_t b : c.bytes) {
            if (stop_)
                return t;
            if (byteNs > 0) {
                t += byteNs;
                sleepUntil(t);
            }
            while (::write(master_, &b, 1) != 1 && errno == EINTR) {
            }
            if (c.gapUs > 0) {
                t += int64_t(c.gapUs) * 1000;
                sleepUntil(t);
            }
        }
    }
    return std::max(t, nowNs());
}

void PtyDevice::run() {
    const int64_t byteNs = line_.byteNs();
    if (byteNs > 0)
        ::prctl(PR_SET_TIMERSLACK, 1UL); // pacing needs sleeps accurate to microseconds
    Bytes pending;
    int64_t lineFree = 0;
    while (!stop_) {
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0 || (p.revents & POLLIN) == 0)
            continue;
        uint8_t buf[512];
        ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0)
            continue;
        const int64_t arrived = nowNs();
        for (ssize_t i = 0; i < n; ++i) {
            // Unpaced, a request counts as received when the pseudo-terminal delivered it.
            lineFree = byteNs > 0 ? std::max(arrived, lineFree) + byteNs : arrived;
            pending.push_back(buf[i]);
            Answer toPlay;
            Responder responder;
            Bytes request;
            {
                std::lock_guard lock(mutex_);
                received_.push_back(buf[i]);
                ++count_.bytes;
                const std::size_t len = requestLength(pending);
                if (len == 0)
                    continue;
                request.assign(pending.begin(), pending.begin() + len);
                pending.erase(pending.begin(), pending.begin() + len);
                requests_.push_back(request);
                if (!answers_.empty()) {
                    toPlay = std::move(answers_.front());
                    answers_.pop_front();
                } else {
                    responder = responder_;
                }
            }
            if (responder)
                toPlay = responder(request);
            lineFree = play(toPlay, lineFree);
        }
    }
}

} // namespace ostrel_sim
