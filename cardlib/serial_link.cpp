/*
 * Keeps the single serial port that all exports use, along with two pieces of state, the read
 * time-out in force and the line settings of the last open. The backend is picked at first use:
 * the platform port, unless useSerialPort replaced it first. A call runs commOpen, then commWrite,
 * then commWaitData or commAwaitReply. These set the time-out that commReadByte, commHunt and
 * commReadUntil use for the reads that follow.
 */
#include "serial_link.h"

#include "line_bounds.h"
#include "result_codes.h"

#include <algorithm>
#include <chrono>

namespace ostrel {
namespace {

constexpr int kWaitDataMs = 3000;
constexpr int kFirstReplyByteMs = 1000;
constexpr int kPauseAfterFailedWaitMs = 10;

// Stays null until thePort first needs a backend.
SerialPort* port = nullptr;
// Each commReadByte, and each step of commHunt, waits up to this long. commOpen resets it to 1000.
int readTimeoutMs = 1000;
// commHunt uses this to size its deadline to the line speed.
LineSettings openLine = kRfLine;

SerialPort& thePort() {
    if (port == nullptr)
        port = &platformSerialPort();
    return *port;
}

void pauseAfterFailedWait() {
    thePort().pause(kPauseAfterFailedWaitMs);
}

} // namespace

void useSerialPort(SerialPort& replacement) {
    port = &replacement;
}

bool commIsOpen() {
    return thePort().isOpen();
}

int16_t commOpen(int16_t number, const LineSettings& line) {
    if (number < 1 || number > 4)
        return rc::OutOfRange;
    // One handle only: a second open replaces the first rather than leaking it.
    thePort().close();
    readTimeoutMs = 1000;
    openLine = line;
    switch (thePort().open(number, line)) {
    case OpenStatus::Opened:
        return rc::Ok;
    case OpenStatus::NotOpened:
    case OpenStatus::OpenedUnusable:
        break;
    }
    return rc::OpenFailed;
}

int16_t commClose() {
    thePort().close();
    return rc::Ok;
}

int16_t commWrite(const uint8_t* bytes, std::size_t count) {
    if (!thePort().isOpen())
        return rc::NotOpen;
    // Dropping pending input first keeps bytes left over from an earlier exchange from being read
    // as this request's reply.
    thePort().discardInput();
    return thePort().writeAll(bytes, count) ? rc::Ok : rc::IoFailed;
}

int16_t commWaitData() {
    if (!thePort().isOpen())
        return rc::NotOpen;
    thePort().discardInput();
    readTimeoutMs = kWaitDataMs;
    switch (thePort().waitForInput(kWaitDataMs)) {
    case IoStatus::Ok:
        return rc::Ok;
    case IoStatus::TimedOut:
        pauseAfterFailedWait();
        return rc::NoAnswer;
    case IoStatus::Failed:
        break;
    }
    pauseAfterFailedWait();
    return rc::WaitFailed;
}

int16_t commAwaitReply(int replyReadTimeoutMs) {
    if (!thePort().isOpen())
        return rc::NotOpen;
    thePort().discardInput();
    readTimeoutMs = replyReadTimeoutMs;
    // The first byte is always waited for 1000 ms, whatever the later per-byte time-out is. A
    // time-out and a failed wait both give -2.
    if (thePort().waitForInput(kFirstReplyByteMs) == IoStatus::Ok)
        return rc::Ok;
    pauseAfterFailedWait();
    return rc::WaitFailed;
}

void commSetReadTimeout(int ms) {
    readTimeoutMs = ms;
}

int16_t commReadByte(uint8_t& byte) {
    if (!thePort().isOpen())
        return rc::IoFailed;
    return thePort().readByte(byte, readTimeoutMs) == IoStatus::Ok ? rc::Ok : rc::IoFailed;
}

int16_t commHunt(uint8_t start) {
    if (!thePort().isOpen())
        return rc::IoFailed;
    using Clock = std::chrono::steady_clock;
    // On the 2400-baud 8N1 line a character takes (10 × 1000000 + 2399) / 2400 = 4167 µs. 2050
    // bytes then take 8543 ms, and with a 1000 ms read time-out the deadline is 9543 ms.
    const auto deadline =
        Clock::now() + std::chrono::milliseconds(startByteSearchMs(openLine, readTimeoutMs));
    // Allows up to kStartByteSearchBytes other bytes before the start byte, so at most one more
    // read than that.
    for (std::size_t skipped = 0; skipped <= kStartByteSearchBytes; ++skipped) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        uint8_t byte = 0;
        // Each read waits no longer than the smaller of the time left and the per-byte time-out.
        int waitMs = static_cast<int>(std::min<long long>(left, readTimeoutMs));
        if (thePort().readByte(byte, waitMs) != IoStatus::Ok)
            return rc::IoFailed;
        if (byte == start)
            return rc::Ok;
    }
    return rc::IoFailed;
}

std::size_t commReadUntil(uint8_t* dest, std::size_t max, uint8_t stop) {
    std::size_t count = 0;
    while (count < max) {
        uint8_t byte = 0;
        if (commReadByte(byte) != rc::Ok)
            break;
        // The stop byte is stored and counted too.
        dest[count++] = byte;
        if (byte == stop)
            break;
    }
    return count;
}

} // namespace ostrel
