// The magnetic-card encoder: framed ASCII commands, each acknowledged, whose answer the host
// fetches with an ENQ poll. The card's data are the text of the read and write commands.
#pragma once

#include "device_model.h"

namespace ostrel_sim {

inline constexpr std::size_t kEncoderTrackMax = 57; // what fits "C73" and the answer frame

class MagEncoder final : public DeviceModel {
public:
    std::string_view name() const override { return "mg"; }
    Line line() const override { return Line{9600, 10}; }
    std::string blankState() const override;
    Reply respond(const Bytes& request, StateFile& state) override;

private:
    Bytes pending_; // the answer text the next poll fetches
    bool hasPending_ = false;
};

} // namespace ostrel_sim
