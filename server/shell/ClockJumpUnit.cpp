/*
 * Reads both clocks together and compares each reading with the last one to find a wall clock set
 * back.
 */
#include "ClockJumpUnit.h"

#include <utility>

TClockReading ReadSystemClocks() {
    return {std::chrono::system_clock::now(), std::chrono::steady_clock::now()};
}

TClockJumpDetector::TClockJumpDetector(TClockSource source) : Source_(std::move(source)) {}

TClockReading TClockJumpDetector::Read(std::optional<TClockJump>& jump) {
    jump.reset();
    const TClockReading now = Source_();
    if (Last_) {
        // Where the wall clock would stand had it run on with the monotonic clock.
        const auto expected =
            Last_->Wall + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                              now.Monotonic - Last_->Monotonic);
        // If the wall clock was last at 12:00 and the monotonic clock has since moved 10 minutes,
        // expected is 12:10; a wall reading of 11:55 is 15 minutes behind, so it is a jump.
        if (expected - now.Wall > BackwardJumpThreshold)
            jump = TClockJump{expected, now.Wall};
    }
    // Kept even after a jump, so the next reading is measured from the new setting and does not
    // report the same jump again.
    Last_ = now;
    return now;
}
