// The ZT2330 magnetic-card reader/writer: unframed slash commands, a write announcement and a
// framed data transfer that ends with EOT once the card is written; card data after a read
// command arrive when the card is swiped.
#pragma once

#include "device_model.h"

namespace ostrel_sim {

inline constexpr std::size_t kZtTrackMax = 60; // what fits a data frame

class Zt2330 final : public DeviceModel {
public:
    std::string_view name() const override { return "zt2330"; }
    Line line() const override { return Line{9600, 11}; } // 7 data bits, even parity, 2 stop
    int stopBits() const override { return 2; }
    std::string blankState() const override;
    Reply respond(const Bytes& request, StateFile& state) override;

private:
    bool announced_ = false; // "/WR1/" came: the next data frame is written to the card
};

} // namespace ostrel_sim
