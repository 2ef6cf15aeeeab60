#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

// The socket calls of one client exchange, over POSIX sockets (PmsSocketPosix.cpp) or Winsock 2
// (PmsSocketWin32.cpp). The socket is non-blocking: each wait is bounded by one deadline that
// covers the whole exchange.

class TDeadline {
public:
    // seconds 0 (or less) waits without limit.
    explicit TDeadline(double seconds)
        : Unlimited_(seconds <= 0),
          End_(TClock::now() + std::chrono::microseconds(static_cast<int64_t>(seconds * 1e6))) {}

    // Milliseconds left, rounded up: -1 without limit, 0 once the time is up.
    int LeftMs() const {
        if (Unlimited_)
            return -1;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(End_ - TClock::now());
        return static_cast<int>(std::clamp<int64_t>(left.count(), 0, 1'000'000));
    }

private:
    using TClock = std::chrono::steady_clock;
    bool Unlimited_;
    TClock::time_point End_;
};

enum class TSocketStatus { Ok, TimedOut, Failed };

class TClientSocket {
public:
    TClientSocket() = default;
    ~TClientSocket();
    TClientSocket(const TClientSocket&) = delete;
    TClientSocket& operator=(const TClientSocket&) = delete;

    // Resolves host and connects to the first of its addresses that accepts.
    TSocketStatus Connect(const std::string& host, uint16_t port, const TDeadline& deadline);

    // false when the time is up first; a fault on the socket counts as ready, so that the next
    // call reports it.
    bool WaitWritable(const TDeadline& deadline) const;
    bool WaitReadable(const TDeadline& deadline) const;

    // Bytes sent; 0 when none can go now; -1 when the connection is gone.
    long Send(const char* data, size_t size);
    // Bytes received; 0 when the peer closed; -1 when the connection is gone (reset); -2 when
    // nothing is there now.
    long Receive(char* buffer, size_t size);

    // After a failed Connect: why, in UTF-8, and whether the peer refused the connection.
    const std::string& ErrorText() const { return ErrorText_; }
    bool Refused() const { return Refused_; }

private:
    intptr_t Handle_ = -1;
    std::string ErrorText_;
    bool Refused_ = false;
};
