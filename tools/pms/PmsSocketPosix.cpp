// The client socket over POSIX sockets, as the listener uses them.
#include "PmsSocketUnit.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Returns true on readiness and also on any poll failure other than EINTR, so that the following
// call reports the fault. After EINTR the loop asks LeftMs again, so the retry waits only for the
// time still left, and -1 there makes poll wait without limit.
bool Wait(int fd, short events, const TDeadline& deadline) {
    for (;;) {
        const int waitMs = deadline.LeftMs();
        // LeftMs rounds up, so 0 appears only once the deadline has passed; 0.3 ms left still
        // polls for 1 ms.
        if (waitMs == 0)
            return false;
        pollfd p{fd, events, 0};
        const int ready = ::poll(&p, 1, waitMs);
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return true;
    }
}

// Connects to one address; answers the socket, or -1 with errno set (ETIMEDOUT for the deadline).
int ConnectOne(const addrinfo& address, const TDeadline& deadline) {
    // Non-blocking, so connect returns EINPROGRESS at once instead of blocking past the deadline.
    const int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                            address.ai_protocol);
    if (fd < 0)
        return -1;
    if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0)
        return fd;
    if (errno != EINPROGRESS) {
        // Saved because close may change errno before the caller reads it.
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    if (!Wait(fd, POLLOUT, deadline)) {
        ::close(fd);
        errno = ETIMEDOUT;
        return -1;
    }
    // A finished connect and a refused one both make the socket writable; SO_ERROR tells them
    // apart.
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

TClientSocket::~TClientSocket() {
    if (Handle_ >= 0)
        ::close(static_cast<int>(Handle_));
}

TSocketStatus TClientSocket::Connect(const std::string& host, uint16_t port,
                                     const TDeadline& deadline) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* addresses = nullptr;
    const int resolved =
        ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &addresses);
    if (resolved != 0) {
        ErrorText_ = ::gai_strerror(resolved);
        return TSocketStatus::Failed;
    }
    int fd = -1;
    // Kept if the loop tries no address.
    int lastError = ECONNREFUSED;
    for (const addrinfo* address = addresses; address && fd < 0; address = address->ai_next) {
        fd = ConnectOne(*address, deadline);
        if (fd < 0)
            lastError = errno;
        // The deadline is shared, so once it has run out the remaining addresses are not tried.
        if (fd < 0 && lastError == ETIMEDOUT)
            break;
    }
    ::freeaddrinfo(addresses);
    if (fd >= 0) {
        Handle_ = fd;
        return TSocketStatus::Ok;
    }
    if (lastError == ETIMEDOUT)
        return TSocketStatus::TimedOut;
    // Refused reflects only the error of the last address tried.
    Refused_ = lastError == ECONNREFUSED;
    ErrorText_ = std::strerror(lastError);
    return TSocketStatus::Failed;
}

bool TClientSocket::WaitWritable(const TDeadline& deadline) const {
    return Wait(static_cast<int>(Handle_), POLLOUT, deadline);
}

bool TClientSocket::WaitReadable(const TDeadline& deadline) const {
    return Wait(static_cast<int>(Handle_), POLLIN, deadline);
}

long TClientSocket::Send(const char* data, size_t size) {
    // MSG_NOSIGNAL makes a write to a closed connection fail with EPIPE instead of raising
    // SIGPIPE.
    const ssize_t n = ::send(static_cast<int>(Handle_), data, size, MSG_NOSIGNAL);
    if (n >= 0)
        return static_cast<long>(n);
    // EAGAIN and EINTR give 0, which tells ExchangeRequest to wait and send again.
    return errno == EAGAIN || errno == EINTR ? 0 : -1;
}

long TClientSocket::Receive(char* buffer, size_t size) {
    const ssize_t n = ::recv(static_cast<int>(Handle_), buffer, size, 0);
    if (n >= 0)
        return static_cast<long>(n);
    // -2 is kept apart from 0, because 0 means the peer closed the connection.
    return errno == EAGAIN || errno == EINTR ? -2 : -1;
}
