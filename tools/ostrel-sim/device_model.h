// What a simulated device family does with a request, given the state of its card.
#pragma once

#include "pty_device.h"
#include "state_file.h"

#include <memory>
#include <string>
#include <string_view>

namespace ostrel_sim {

struct Reply {
    Answer answer;    // empty: the device stays silent
    std::string note; // what happened, for the trace
};

// The faults a state file selects; every family reads them the same way.
struct Faults {
    bool card = true;    // a card on the reader
    int status = 1;      // the reader's status; 1 is success
    bool silent = false; // the device answers nothing
};
Faults readFaults(StateFile& state);

class DeviceModel {
public:
    virtual ~DeviceModel() = default;
    // "rf", "mg" or "zt2330".
    virtual std::string_view name() const = 0;
    // The family's line: its baud rate and bits per byte.
    virtual Line line() const = 0;
    virtual int stopBits() const { return 1; }
    // The state file of a blank card, with a comment over each group of keys.
    virtual std::string blankState() const = 0;
    // Keys that mean something to this device.
    virtual bool knowsKey(std::string_view key) const;
    // The answer to one request; may change the state.
    virtual Reply respond(const Bytes& request, StateFile& state) = 0;

    // The device's pause before each answer.
    int pauseMs = 25;
    // How long a card swipe or the writing of a magnetic card takes.
    int cardMs = 150;

protected:
    Chunk chunk(Bytes b) const { return Chunk{std::move(b), pauseMs, 0}; }
};

// The family by name; nothing for an unknown name.
std::unique_ptr<DeviceModel> makeDevice(std::string_view name);

} // namespace ostrel_sim
