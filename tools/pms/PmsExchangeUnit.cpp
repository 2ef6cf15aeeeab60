#include "PmsExchangeUnit.h"

// Plain POSIX sockets, as the listener uses: one deadline over connect, send and receive needs
// no more than non-blocking calls and poll().
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using TClock = std::chrono::steady_clock;

class TSocket {
public:
    explicit TSocket(int fd) : Fd_(fd) {}
    ~TSocket() {
        if (Fd_ >= 0)
            ::close(Fd_);
    }
    TSocket(const TSocket&) = delete;
    TSocket& operator=(const TSocket&) = delete;
    int Fd() const { return Fd_; }

private:
    int Fd_;
};

class TDeadline {
public:
    explicit TDeadline(double seconds)
        : Unlimited_(seconds <= 0),
          End_(TClock::now() + std::chrono::microseconds(static_cast<int64_t>(seconds * 1e6))) {}

    // Waits for the event on fd; false when the time is up first.
    bool Wait(int fd, short events) const {
        for (;;) {
            int waitMs = -1;
            if (!Unlimited_) {
                const auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(End_ - TClock::now()).count();
                if (left <= 0)
                    return false;
                waitMs = static_cast<int>(std::min<int64_t>(left, 1'000'000));
            }
            pollfd p{fd, events, 0};
            const int ready = ::poll(&p, 1, waitMs);
            if (ready > 0)
                return true;
            if (ready < 0 && errno != EINTR)
                return true; // the next call on the socket reports the fault
        }
    }

private:
    bool Unlimited_;
    TClock::time_point End_;
};

std::string PeerName(const std::string& host, uint16_t port) {
    const bool ipv6 = host.find(':') != std::string::npos;
    return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

// Connects to one address; answers the socket, or -1 with errno set (ETIMEDOUT for the deadline).
int Connect(const addrinfo& address, const TDeadline& deadline) {
    const int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                            address.ai_protocol);
    if (fd < 0)
        return -1;
    if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0)
        return fd;
    if (errno != EINPROGRESS) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    if (!deadline.Wait(fd, POLLOUT)) {
        ::close(fd);
        errno = ETIMEDOUT;
        return -1;
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        error = errno;
    if (error != 0) {
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

} // namespace

TExchangeResult ExchangeRequest(const std::string& host, uint16_t port, const std::string& request,
                                double timeoutSeconds) {
    TExchangeResult result;
    result.Peer = PeerName(host, port);
    const TDeadline deadline(timeoutSeconds);

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* addresses = nullptr;
    const int resolved =
        ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &addresses);
    if (resolved != 0) {
        result.Detail = ::gai_strerror(resolved);
        return result;
    }
    int fd = -1;
    int lastError = ECONNREFUSED;
    for (const addrinfo* address = addresses; address && fd < 0; address = address->ai_next) {
        fd = Connect(*address, deadline);
        if (fd < 0)
            lastError = errno;
        if (fd < 0 && lastError == ETIMEDOUT)
            break;
    }
    ::freeaddrinfo(addresses);
    if (fd < 0) {
        if (lastError == ETIMEDOUT) {
            result.Outcome = TExchangeOutcome::TimedOut;
            result.Detail = "no connection to";
        } else {
            result.Error = lastError;
            result.Detail = std::strerror(lastError);
        }
        return result;
    }
    const TSocket socket(fd);

    std::string bytes = request;
    bytes += '\0';
    size_t sent = 0;
    while (sent < bytes.size()) {
        if (!deadline.Wait(fd, POLLOUT)) {
            result.Outcome = TExchangeOutcome::TimedOut;
            result.Detail = "the request could not all be sent to";
            return result;
        }
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0)
            sent += static_cast<size_t>(n);
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            break; // the server has gone; what it sent before going is read below
    }

    std::string answer;
    for (;;) {
        if (!deadline.Wait(fd, POLLIN)) {
            result.Outcome = TExchangeOutcome::TimedOut;
            result.Detail = answer.empty() ? "no answer from" : "only part of an answer from";
            return result;
        }
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0)
            break; // closed, or reset by a server that closed with our request unread
        const char* end = static_cast<const char*>(std::memchr(buffer, 0, static_cast<size_t>(n)));
        answer.append(buffer, end ? static_cast<size_t>(end - buffer) : static_cast<size_t>(n));
        if (end) {
            result.Outcome = TExchangeOutcome::Answered;
            result.Answer = std::move(answer);
            return result;
        }
    }
    result.Outcome =
        answer.empty() ? TExchangeOutcome::ClosedWithoutAnswer : TExchangeOutcome::CutOff;
    result.Answer = std::move(answer);
    return result;
}
