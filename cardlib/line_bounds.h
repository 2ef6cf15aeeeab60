// How long a transfer on the serial line may last. The devices' protocols bound only the wait
// for each answer byte; a write that never drains, or a device that talks without end, would
// otherwise hold the caller for ever. Every serial backend and the link use these bounds.
#pragma once

#include "serial_port.h"

#include <cstddef>

namespace ostrel {

// Bits one character takes on the line: the start bit, data bits, parity bit, stop bits.
constexpr int bitsPerCharacter(const LineSettings& line) {
    return 1 + line.dataBits + (line.parity == Parity::None ? 0 : 1) + line.stopBits;
}

// Microseconds one character takes on the line, rounded up.
constexpr int characterTimeUs(const LineSettings& line) {
    return (bitsPerCharacter(line) * 1000000 + line.baud - 1) / line.baud;
}

// Milliseconds that count characters take on the line, rounded up.
constexpr int lineTimeMs(const LineSettings& line, std::size_t count) {
    return static_cast<int>((static_cast<long long>(characterTimeUs(line)) * count + 999) / 1000);
}

// The longest transfer any of the devices sends: the whole-card answer, 'S', 2048 data bytes
// and their sum. The driver queues are sized to hold it.
inline constexpr std::size_t kLongestTransfer = 2050;

// What a write may take beyond its bytes' own time on the line: the driver's and a USB
// adapter's latency. A line held by flow control or a dead adapter fails after it.
inline constexpr int kWriteSlackMs = 1000;

// A write of count bytes fails when its bytes have not left within this many milliseconds.
constexpr int writeBoundMs(const LineSettings& line, std::size_t count) {
    return lineTimeMs(line, count) + kWriteSlackMs;
}

// The hunt for a frame's start byte passes over at most one longest transfer of other bytes
// (the tail of an interrupted card transfer may still be arriving)...
inline constexpr std::size_t kStartByteSearchBytes = kLongestTransfer;

// ...and ends, start byte or not, once those bytes' time on the line and one byte's time-out
// have passed, however slowly the other bytes trickle in.
constexpr int startByteSearchMs(const LineSettings& line, int byteTimeoutMs) {
    return byteTimeoutMs + lineTimeMs(line, kStartByteSearchBytes);
}

} // namespace ostrel
