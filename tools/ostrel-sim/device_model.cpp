/*
 * Reads the fault keys every family shares, tells whether a key is one a family's blank state file
 * contains, and builds a family from its short name.
 */
#include "device_model.h"

#include "mag_encoder.h"
#include "rf_reader.h"
#include "zt2330.h"

namespace ostrel_sim {

Faults readFaults(StateFile& state) {
    Faults f;
    f.card = state.flag("card", true);
    f.status = state.number("status", 1, 0, 255);
    f.silent = state.flag("silent", false);
    return f;
}

bool DeviceModel::knowsKey(std::string_view key) const {
    StateFile blank;
    // Parsed again on each call, so the known keys are exactly those blankState() writes.
    blank.parse(blankState());
    for (const std::string& k : blank.keys()) {
        if (k == key)
            return true;
    }
    return false;
}

std::unique_ptr<DeviceModel> makeDevice(std::string_view name) {
    if (name == "rf")
        return std::make_unique<RfReader>();
    if (name == "mg")
        return std::make_unique<MagEncoder>();
    if (name == "zt2330")
        return std::make_unique<Zt2330>();
    return nullptr;
}

} // namespace ostrel_sim
