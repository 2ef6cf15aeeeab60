/*
 * POSIX side of the socket layer, where TNativeSocket holds a plain descriptor and every wait is a
 * poll() that, after a signal, restarts with the time still left. A receive tries a non-blocking
 * recv first and polls only when nothing is there, and a send loops until every byte has gone. The
 * listen socket pairs a non-blocking listener with an eventfd waker. Wake() raises the eventfd's
 * counter and nothing here reads it back, so Wait and PauseUnlessWoken find it readable from then
 * on.
 */
#include "SocketUnit.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace {

int Fd(TNativeSocket socket) {
    return static_cast<int>(socket);
}

// poll() takes an int: negative means wait without bound (-1), and longer counts are capped at
// 2^30 ms, so 5 s gives 5000 while 2^40 ms gives 1073741824.
int Milliseconds(std::chrono::milliseconds timeout) {
    if (timeout.count() < 0)
        return -1;
    return static_cast<int>(std::min<std::chrono::milliseconds::rep>(timeout.count(), 1 << 30));
}

// poll() on one descriptor, restarted after a signal with the time that is left.
int PollOne(int fd, std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // Answers > 0 ready, 0 timed out, -1 failed for any cause but EINTR.
        const int ready = ::poll(&p, 1, Milliseconds(timeout));
        if (ready >= 0 || errno != EINTR)
            return ready;
        // A negative timeout stays negative, so the restart still waits without bound; a passed
        // deadline becomes 0, one poll that does not wait.
        if (timeout.count() >= 0)
            timeout = std::max(
                std::chrono::milliseconds(0),
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
    }
}

} // namespace

TSocketWait WaitReadable(TNativeSocket socket, std::chrono::milliseconds timeout) {
    const int ready = PollOne(Fd(socket), timeout);
    // poll reports a hang-up even when it was not asked for, so a peer that closed also answers
    // Ready.
    return ready > 0    ? TSocketWait::Ready
           : ready == 0 ? TSocketWait::TimedOut
                        : TSocketWait::Failed;
}

void TSocket::Close() {
    if (Socket_ != NoSocket)
        ::close(Fd(Socket_));
    // Reset so a second Close or the destructor cannot close a descriptor number the system has
    // handed out again.
    Socket_ = NoSocket;
}

void TSocket::SetNoDelay() {
    const int one = 1;
    ::setsockopt(Fd(Socket_), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

TSocket::TReceive TSocket::Receive(char* buffer, size_t size, std::chrono::milliseconds timeout,
                                   size_t& got) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    got = 0;
    for (;;) {
        // The bytes have nearly always arrived by the time this runs: the wait is only entered
        // when nothing is there yet.
        const ssize_t n = ::recv(Fd(Socket_), buffer, size, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        // Only a bounded timeout is recomputed: for 1000 ms with 700 ms already spent, the poll
        // waits 300.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            std::chrono::milliseconds left = timeout;
            if (timeout.count() >= 0) {
                left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
                if (left.count() <= 0)
                    return TReceive::TimedOut;
            }
            const int ready = PollOne(Fd(Socket_), left);
            if (ready == 0)
                return TReceive::TimedOut;
            // A socket that cannot be polled is treated like one whose peer has gone.
            if (ready < 0)
                return TReceive::Closed;
            continue;
        }
        // 0 is the peer's orderly end; any other error, such as a reset or a Shutdown(), is Closed
        // as well.
        if (n <= 0)
            return TReceive::Closed;
        got = static_cast<size_t>(n);
        return TReceive::Data;
    }
}

void TSocket::SendAll(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(Fd(Socket_), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw std::system_error(errno, std::generic_category(), "send");
        }
        // A partial send only advances the view; the next send carries on with the rest.
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

void TSocket::DiscardPending() {
    char buffer[4096];
    // Ends on 0 (peer closed) or on -1 with EAGAIN once nothing is left.
    while (::recv(Fd(Socket_), buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
    }
}

void TSocket::Shutdown() {
    ::shutdown(Fd(Socket_), SHUT_RDWR);
}

TListenSocket::TListenSocket(uint32_t address, uint16_t port, int backlog) {
    // Non-blocking, so that a client that leaves between the wait and the accept cannot hold
    // the accept thread (and with it Stop) in accept().
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        throw TListenError(TListenError::TStep::Create, std::strerror(errno));
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_addr.s_addr = htonl(address);
    bound.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0 ||
        ::listen(fd, backlog) != 0) {
        // Kept before close(), which may overwrite errno.
        const int error = errno;
        ::close(fd);
        throw TListenError(TListenError::TStep::Bind, std::strerror(error));
    }
    socklen_t length = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    const int waker = ::eventfd(0, EFD_CLOEXEC);
    if (waker < 0) {
        const int error = errno;
        ::close(fd);
        throw TListenError(TListenError::TStep::Waker, std::strerror(error));
    }
    // Members are set only once every step has worked; a throwing constructor runs no destructor,
    // so each failure path closes what it opened itself.
    Socket_ = fd;
    Waker_ = waker;
    Port_ = ntohs(bound.sin_port);
}

TListenSocket::~TListenSocket() {
    ::close(Fd(Socket_));
    ::close(static_cast<int>(Waker_));
}

TListenSocket::TWait TListenSocket::Wait(std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        pollfd p[2] = {{Fd(Socket_), POLLIN, 0}, {static_cast<int>(Waker_), POLLIN, 0}};
        const int ready = ::poll(p, 2, Milliseconds(timeout));
        if (ready < 0 && errno == EINTR) {
            if (timeout.count() >= 0)
                timeout = std::max(
                    std::chrono::milliseconds(0),
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
            continue;
        }
        // A listen socket that cannot be polled any more serves nobody: the loop ends as if woken.
        if (ready < 0 || p[1].revents)
            return TWait::Woken;
        return ready == 0 ? TWait::TimedOut : TWait::Acceptable;
    }
}

void TListenSocket::Wake() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(static_cast<int>(Waker_), &one, sizeof one);
}

bool TListenSocket::PauseUnlessWoken(std::chrono::milliseconds pause) {
    // A failed poll (-1) also counts as woken, so the caller stops backing off.
    return PollOne(static_cast<int>(Waker_), pause) != 0;
}

std::optional<TAcceptedClient> TListenSocket::Accept(TAcceptFailure& failure) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int client =
        ::accept4(Fd(Socket_), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (client < 0) {
        // These mean the process or system is short of descriptors or memory and the client stays
        // queued; anything else, EAGAIN from the non-blocking listener included, is ClientGone.
        failure = errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM
                      ? TAcceptFailure::OutOfResources
                      : TAcceptFailure::ClientGone;
        return std::nullopt;
    }
    failure = TAcceptFailure::None;
    // accept4 is given no SOCK_NONBLOCK, so the client socket blocks; Receive passes MSG_DONTWAIT
    // on each call instead.
    return TAcceptedClient{TSocket(client), ntohl(peer.sin_addr.s_addr)};
}
