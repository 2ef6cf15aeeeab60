#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// TCP sockets as the listener and the PostgreSQL session use them: IPv4 only, blocking calls
// with deadlines, no signal raised by a peer that has gone. Every call may be made from any
// thread; one socket is used by one thread at a time except where a function says otherwise.
// The socket library of the system is started on first use and never needs a call of its own.

// A system socket: a descriptor on POSIX, a SOCKET on Windows. NoSocket is neither.
using TNativeSocket = std::intptr_t;
inline constexpr TNativeSocket NoSocket = -1;

// How a wait for a socket ended.
enum class TSocketWait { Ready, TimedOut, Failed };

// Waits until `socket` (which the caller owns, e.g. a library's connection) has bytes to read or
// is closed by its peer, for at most `timeout`; a negative timeout waits without bound.
TSocketWait WaitReadable(TNativeSocket socket, std::chrono::milliseconds timeout);

// One connected stream socket, closed with its object.
class TSocket {
public:
    TSocket() = default;
    explicit TSocket(TNativeSocket socket) : Socket_(socket) {}
    ~TSocket() { Close(); }
    TSocket(TSocket&& other) noexcept : Socket_(other.Release()) {}
    TSocket& operator=(TSocket&& other) noexcept {
        if (this != &other) {
            Close();
            Socket_ = other.Release();
        }
        return *this;
    }
    TSocket(const TSocket&) = delete;
    TSocket& operator=(const TSocket&) = delete;

    bool Valid() const { return Socket_ != NoSocket; }
    TNativeSocket Native() const { return Socket_; }
    TNativeSocket Release() {
        const TNativeSocket socket = Socket_;
        Socket_ = NoSocket;
        return socket;
    }
    void Close();

    // Sends small writes at once instead of gathering them (TCP_NODELAY). Best effort.
    void SetNoDelay();

    enum class TReceive { Data, Closed, TimedOut };
    // Takes up to buffer.size() bytes into `buffer` and sets `got`. Data arrived already is taken
    // at once; otherwise waits up to `timeout` (negative: without bound). Closed covers a peer
    // that closed, a failed socket and one that Shutdown() ended.
    TReceive Receive(char* buffer, size_t size, std::chrono::milliseconds timeout, size_t& got);

    // Sends every byte of `bytes`, waiting as long as that takes; a peer that has gone raises no
    // signal. Throws std::system_error when the socket fails.
    void SendAll(std::string_view bytes);

    // Reads and drops whatever has arrived, without waiting: closing then sends an orderly end
    // rather than a reset that could destroy an answer still on its way to the peer.
    void DiscardPending();

    // Ends both directions; a Receive waiting in another thread returns Closed at once. The one
    // call that may be made while another thread uses the socket; the socket stays open.
    void Shutdown();

private:
    TNativeSocket Socket_ = NoSocket;
};

// A client taken from the listen queue: its socket and its IPv4 address (host byte order).
struct TAcceptedClient {
    TSocket Socket;
    uint32_t Address = 0;
};

// Why opening a listen socket failed; what() is the system's text for the cause alone.
class TListenError : public std::runtime_error {
public:
    // Create: no socket could be had; Bind: the address or port could not be taken; Waker: the
    // waker could not be made.
    enum class TStep { Create, Bind, Waker };
    TListenError(TStep step, const std::string& reason) : std::runtime_error(reason), Step(step) {}
    TStep Step;
};

// A listening IPv4 TCP socket with a waker: Wake() ends the accept thread's wait from another
// thread. The port is bound so that a restart takes it again at once while old connections
// linger, and so that no other process can take it while it is held (SO_REUSEADDR on POSIX,
// SO_EXCLUSIVEADDRUSE on Windows).
class TListenSocket {
public:
    // Binds `address` (host byte order; 0 for every address) and `port` (0: a free one) and
    // listens with a queue of `backlog`. Throws TListenError.
    TListenSocket(uint32_t address, uint16_t port, int backlog);
    ~TListenSocket();
    TListenSocket(const TListenSocket&) = delete;
    TListenSocket& operator=(const TListenSocket&) = delete;

    // The port bound, the one picked when 0 was asked for.
    uint16_t Port() const { return Port_; }

    enum class TWait { Acceptable, Woken, TimedOut };
    // Waits until a client can be accepted or Wake() was called, for at most `timeout`
    // (negative: without bound). Once woken, every later wait answers Woken at once.
    TWait Wait(std::chrono::milliseconds timeout = std::chrono::milliseconds(-1));
    // Callable from any thread, also while another thread waits.
    void Wake();
    // Waits out `pause` unless Wake() comes first; answers whether it came. For backing off
    // after Accept ran out of resources.
    bool PauseUnlessWoken(std::chrono::milliseconds pause);

    enum class TAcceptFailure { None, ClientGone, OutOfResources };
    // Takes the next client without waiting. On failure answers nothing and says why in
    // `failure`: ClientGone (left before it was taken, or nothing pending) or OutOfResources
    // (the process or system is out of sockets or memory: the client stays queued).
    std::optional<TAcceptedClient> Accept(TAcceptFailure& failure);

private:
    TNativeSocket Socket_ = NoSocket;
    std::intptr_t Waker_ = -1; // an eventfd on Linux; a socket pair or event on Windows
    // The waker's other end where it has two (Windows); unused where it has one.
    [[maybe_unused]] std::intptr_t WakerPeer_ = -1;
    uint16_t Port_ = 0;
};
