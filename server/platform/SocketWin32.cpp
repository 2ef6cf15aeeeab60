#include "SocketUnit.h"

// Before windows.h, which the text helpers bring.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "Win32TextUnit.h"

#include <algorithm>
#include <system_error>

namespace {

// Winsock is started once, on the first socket call, and stays started for the process.
void StartWinsock() {
    static const int started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data);
    }();
    (void)started;
}

SOCKET Sock(TNativeSocket socket) {
    return static_cast<SOCKET>(socket);
}

// How long one wait of a receive or send lasts at most: a Shutdown() from another thread is
// seen when the next slice begins, as WSAPoll need not return for it.
constexpr std::chrono::milliseconds Slice(250);

using Clock = std::chrono::steady_clock;

// WSAPoll on one socket; `events` POLLRDNORM or POLLWRNORM. Answers > 0 ready, 0 timed out,
// < 0 failed.
int PollOne(SOCKET socket, short events, std::chrono::milliseconds timeout) {
    WSAPOLLFD p{socket, events, 0};
    const int ms =
        timeout.count() < 0
            ? -1
            : static_cast<int>(std::min<std::chrono::milliseconds::rep>(timeout.count(), 1 << 30));
    const int ready = WSAPoll(&p, 1, ms);
    return ready == SOCKET_ERROR ? -1 : ready;
}

std::chrono::milliseconds Left(Clock::time_point deadline) {
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
}

// A socket that nothing started by the process inherits, whose calls never block: waits are
// the poll's, with deadlines.
void PrepareSocket(SOCKET socket) {
    SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
    u_long nonBlocking = 1;
    ioctlsocket(socket, FIONBIO, &nonBlocking);
}

bool WouldBlock(int error) {
    return error == WSAEWOULDBLOCK || error == WSAEINTR || error == WSAEINPROGRESS;
}

} // namespace

TSocketWait WaitReadable(TNativeSocket socket, std::chrono::milliseconds timeout) {
    StartWinsock();
    const int ready = PollOne(Sock(socket), POLLRDNORM, timeout);
    return ready > 0    ? TSocketWait::Ready
           : ready == 0 ? TSocketWait::TimedOut
                        : TSocketWait::Failed;
}

void TSocket::Close() {
    if (Socket_ != NoSocket)
        closesocket(Sock(Socket_));
    Socket_ = NoSocket;
}

void TSocket::SetNoDelay() {
    const BOOL one = TRUE;
    setsockopt(Sock(Socket_), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one),
               sizeof one);
}

TSocket::TReceive TSocket::Receive(char* buffer, size_t size, std::chrono::milliseconds timeout,
                                   size_t& got) {
    const auto deadline = Clock::now() + timeout;
    got = 0;
    const int length = static_cast<int>(std::min<size_t>(size, 1 << 30));
    for (;;) {
        const int n = recv(Sock(Socket_), buffer, length, 0);
        if (n > 0) {
            got = static_cast<size_t>(n);
            return TReceive::Data;
        }
        if (n == 0 || !WouldBlock(WSAGetLastError()))
            return TReceive::Closed; // also WSAESHUTDOWN after Shutdown()
        std::chrono::milliseconds wait = Slice;
        if (timeout.count() >= 0) {
            const auto left = Left(deadline);
            if (left.count() <= 0)
                return TReceive::TimedOut;
            wait = std::min(wait, left);
        }
        if (PollOne(Sock(Socket_), POLLRDNORM, wait) < 0)
            return TReceive::Closed;
    }
}

void TSocket::SendAll(std::string_view bytes) {
    while (!bytes.empty()) {
        const int n = send(Sock(Socket_), bytes.data(),
                           static_cast<int>(std::min<size_t>(bytes.size(), 1 << 30)), 0);
        if (n == SOCKET_ERROR) {
            const int error = WSAGetLastError();
            if (!WouldBlock(error))
                throw std::system_error(error, std::system_category(),
                                        "send: " + SystemErrorText(static_cast<DWORD>(error)));
            if (PollOne(Sock(Socket_), POLLWRNORM, Slice) < 0)
                throw std::system_error(WSAGetLastError(), std::system_category(), "send");
            continue;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

void TSocket::DiscardPending() {
    char buffer[4096];
    while (recv(Sock(Socket_), buffer, sizeof buffer, 0) > 0) {
    }
}

void TSocket::Shutdown() {
    shutdown(Sock(Socket_), SD_BOTH);
}

namespace {

// The waker: a UDP socket on the loopback address that is sent one datagram, never read, so
// that it stays readable for every later wait. WSAPoll watches sockets only.
void MakeWaker(SOCKET& waker, SOCKET& peer) {
    waker = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    peer = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (waker == INVALID_SOCKET || peer == INVALID_SOCKET ||
        bind(waker, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(waker, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        connect(peer, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        const int error = WSAGetLastError();
        if (waker != INVALID_SOCKET)
            closesocket(waker);
        if (peer != INVALID_SOCKET)
            closesocket(peer);
        throw TListenError(TListenError::TStep::Waker, SystemErrorText(static_cast<DWORD>(error)));
    }
    PrepareSocket(waker);
    PrepareSocket(peer);
}

} // namespace

TListenSocket::TListenSocket(uint32_t address, uint16_t port, int backlog) {
    StartWinsock();
    const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (listener == INVALID_SOCKET)
        throw TListenError(TListenError::TStep::Create,
                           SystemErrorText(static_cast<DWORD>(WSAGetLastError())));
    PrepareSocket(listener);
    // SO_REUSEADDR would let another process bind the same port; exclusive use still takes the
    // port again at once after a restart, connections of the old run lingering or not.
    const BOOL one = TRUE;
    setsockopt(listener, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one),
               sizeof one);
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_addr.s_addr = htonl(address);
    bound.sin_port = htons(port);
    if (bind(listener, reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0 ||
        listen(listener, backlog) != 0) {
        const int error = WSAGetLastError();
        closesocket(listener);
        throw TListenError(TListenError::TStep::Bind, SystemErrorText(static_cast<DWORD>(error)));
    }
    int length = sizeof bound;
    getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &length);
    SOCKET waker = INVALID_SOCKET;
    SOCKET peer = INVALID_SOCKET;
    try {
        MakeWaker(waker, peer);
    } catch (...) {
        closesocket(listener);
        throw;
    }
    Socket_ = static_cast<TNativeSocket>(listener);
    Waker_ = static_cast<std::intptr_t>(waker);
    WakerPeer_ = static_cast<std::intptr_t>(peer);
    Port_ = ntohs(bound.sin_port);
}

TListenSocket::~TListenSocket() {
    closesocket(Sock(Socket_));
    closesocket(static_cast<SOCKET>(Waker_));
    closesocket(static_cast<SOCKET>(WakerPeer_));
}

TListenSocket::TWait TListenSocket::Wait(std::chrono::milliseconds timeout) {
    WSAPOLLFD p[2] = {{Sock(Socket_), POLLRDNORM, 0}, {static_cast<SOCKET>(Waker_), POLLRDNORM, 0}};
    const int ms =
        timeout.count() < 0
            ? -1
            : static_cast<int>(std::min<std::chrono::milliseconds::rep>(timeout.count(), 1 << 30));
    const int ready = WSAPoll(p, 2, ms);
    // A listen socket that cannot be polled any more serves nobody: the loop ends as if woken.
    if (ready == SOCKET_ERROR || p[1].revents)
        return TWait::Woken;
    return ready == 0 ? TWait::TimedOut : TWait::Acceptable;
}

void TListenSocket::Wake() {
    const char one = 1;
    send(static_cast<SOCKET>(WakerPeer_), &one, 1, 0);
}

bool TListenSocket::PauseUnlessWoken(std::chrono::milliseconds pause) {
    return PollOne(static_cast<SOCKET>(Waker_), POLLRDNORM, pause) != 0;
}

std::optional<TAcceptedClient> TListenSocket::Accept(TAcceptFailure& failure) {
    sockaddr_in peer{};
    int length = sizeof peer;
    const SOCKET client = accept(Sock(Socket_), reinterpret_cast<sockaddr*>(&peer), &length);
    if (client == INVALID_SOCKET) {
        const int error = WSAGetLastError();
        failure = error == WSAEMFILE || error == WSAENOBUFS ? TAcceptFailure::OutOfResources
                                                            : TAcceptFailure::ClientGone;
        return std::nullopt;
    }
    PrepareSocket(client);
    failure = TAcceptFailure::None;
    return TAcceptedClient{TSocket(static_cast<TNativeSocket>(client)),
                           ntohl(peer.sin_addr.s_addr)};
}
