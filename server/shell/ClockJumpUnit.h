#pragma once

#include <chrono>
#include <functional>
#include <optional>

// The two clocks read together: the wall clock, which an operator or a time service may set, and
// the monotonic clock, which only goes forward.
struct TClockReading {
    std::chrono::system_clock::time_point Wall;
    std::chrono::steady_clock::time_point Monotonic;
};

// Where the readings come from; tests give clocks of their own rather than set the system's.
using TClockSource = std::function<TClockReading()>;

TClockReading ReadSystemClocks();

// A wall clock set back between two readings: it moved less than the monotonic clock by more than
// BackwardJumpThreshold. Then every time the program writes down (a stay's start, a log stamp)
// lies before times it wrote earlier.
struct TClockJump {
    std::chrono::system_clock::time_point Expected; // the wall time had nobody set the clock
    std::chrono::system_clock::time_point Shown;    // the wall time now
    std::chrono::milliseconds Back() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Expected - Shown);
    }
};

// A time service slews the clock by well under a second a minute; setting it by hand moves it by
// minutes or hours.
inline constexpr std::chrono::minutes BackwardJumpThreshold{1};

// Follows the difference between the two clocks from one reading to the next, so that each jump
// back is told once, by the first reading after it. Forward jumps and the small steps of a time
// service are followed silently. Not thread-safe: its owner reads it under its own lock.
class TClockJumpDetector {
public:
    explicit TClockJumpDetector(TClockSource source = ReadSystemClocks);

    // Reads the clocks; `jump` is set when the wall clock went back since the last reading.
    TClockReading Read(std::optional<TClockJump>& jump);

private:
    TClockSource Source_;
    std::optional<TClockReading> Last_;
};
