/*
 * Turns SIGINT and SIGTERM into a readable descriptor: the constructor blocks both for the calling
 * thread and opens a non-blocking signalfd for them, Wait polls it, TakeRequest consumes one
 * pending signal, and Request sends SIGTERM to the whole process. Threads created after the
 * constructor inherit the blocked mask.
 */
#include "StopSourceUnit.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <system_error>
#include <unistd.h>

namespace {

sigset_t StopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

} // namespace

TStopSource::TStopSource() {
    const sigset_t signals = StopSignals();
    // pthread_sigmask answers its error rather than setting errno.
    if (const int error = ::pthread_sigmask(SIG_BLOCK, &signals, nullptr))
        throw std::system_error(error, std::generic_category(), "pthread_sigmask");
    const int fd = ::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "signalfd");
    Waitable_ = fd;
}

TStopSource::~TStopSource() {
    ::close(static_cast<int>(Waitable_));
}

bool TStopSource::TakeRequest() {
    signalfd_siginfo info{};
    for (;;) {
        // Each read takes one queued signal; with none pending it fails with EAGAIN and answers
        // false.
        const ssize_t n = ::read(static_cast<int>(Waitable_), &info, sizeof info);
        if (n < 0 && errno == EINTR)
            continue;
        return n == static_cast<ssize_t>(sizeof info);
    }
}

bool TStopSource::Wait(std::optional<std::chrono::milliseconds> timeout) {
    using Clock = std::chrono::steady_clock;
    // Without a timeout the deadline is never read.
    const auto deadline = Clock::now() + timeout.value_or(std::chrono::milliseconds(0));
    for (;;) {
        if (TakeRequest())
            return true;
        int waitMs = -1;
        if (timeout) {
            // Rounded up, so 0.4 ms left still waits 1 ms instead of giving up early.
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return false;
            waitMs = static_cast<int>(std::min<decltype(left)>(left, 1 << 30));
        }
        pollfd p{static_cast<int>(Waitable_), POLLIN, 0};
        // Any wake, including EINTR, loops back to TakeRequest; another poll failure answers
        // false.
        if (::poll(&p, 1, waitMs) < 0 && errno != EINTR)
            return false;
    }
}

void TStopSource::Request() {
    // Sent to the process rather than to a thread, so that the descriptor sees it whichever
    // thread reads it.
    ::kill(::getpid(), SIGTERM);
}
