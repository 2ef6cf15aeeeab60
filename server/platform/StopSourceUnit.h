#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

// Where the process learns that it is to stop in order: SIGINT and SIGTERM on POSIX; Ctrl+C,
// Ctrl+Break, closing the console and the service manager on Windows. One per process.
class TStopSource {
public:
    // Create it in main before any other thread exists: on POSIX it blocks the stop signals in
    // the calling thread, so that every later thread inherits the mask and the signals reach
    // nothing but this object. Throws std::system_error when it cannot be set up.
    TStopSource();
    ~TStopSource();
    TStopSource(const TStopSource&) = delete;
    TStopSource& operator=(const TStopSource&) = delete;

    // Waits until a stop is requested, for at most `timeout` (nothing: without bound). Answers
    // whether one was; the request is taken, so that the next wait waits again.
    bool Wait(std::optional<std::chrono::milliseconds> timeout = std::nullopt);

    // Takes a pending request without waiting; answers whether there was one. For an event
    // loop, once Waitable() is ready.
    bool TakeRequest();

    // Something an event loop can watch: ready while a request is pending (a descriptor that is
    // readable on POSIX, an event object that is signalled on Windows). Owned by this object.
    std::intptr_t Waitable() const { return Waitable_; }

    // Asks for a stop as the system would (the service manager on Windows; tests). Any thread.
    void Request();

private:
    std::intptr_t Waitable_ = -1;
};
