// One simulated device with its state file: every request reads the file anew, gets its
// answer from the device family and writes back what the request changed; a line of trace
// tells what happened.
#pragma once

#include "device_model.h"

#include <iosfwd>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>

namespace ostrel_sim {

class Simulator {
public:
    // trace may be null.
    Simulator(std::unique_ptr<DeviceModel> model, std::string statePath, std::ostream* trace);

    // Creates the state file with a blank card when it is missing; refuses a file that belongs
    // to another family or cannot be read or written. Throws std::runtime_error.
    void prepare();
    Answer respond(const Bytes& request);

    DeviceModel& model() { return *model_; }

private:
    void warn(const std::string& message);
    void reportProblems();

    std::unique_ptr<DeviceModel> model_;
    StateFile state_;
    std::ostream* trace_;
    // Problems are told once per version of the file.
    std::string warnedText_;
    std::set<std::string> warned_;
};

} // namespace ostrel_sim
