#pragma once

#include "support/ChildProcess.h"
#include "support/LoopbackClient.h"

#include <chrono>
#include <cstdint>
#include <stdexcept>

// Polls the port until the program accepts a connection; false when the program ends first or
// ten seconds pass.
inline bool WaitUntilAccepting(uint16_t port, TChildProcess& process) {
    for (int i = 0; i < 500; ++i) {
        try {
            TLoopbackClient probe(port);
            return true;
        } catch (const std::runtime_error&) {
            if (process.Wait(std::chrono::milliseconds(20)) != -1)
                return false;
        }
    }
    return false;
}
