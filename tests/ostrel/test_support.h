// Shared helpers of the library's device tests.
#pragma once

#include "pty_device.h"

#include <chrono>
#include <gtest/gtest.h>
#include <ostream>

namespace ostrel_test {

// The devices are the simulator's own, so the tool is exercised on every test run.
using namespace ostrel_sim;

// Milliseconds a callable takes.
template <typename F> long long elapsedMs(F&& f) {
    auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
}

inline Bytes area(const uint8_t* p, std::size_t n) {
    return Bytes(p, p + n);
}

} // namespace ostrel_test
