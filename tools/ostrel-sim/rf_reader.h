// The RF reader/writer with an AT88RF256-12 card, a TI transponder and an EM4100 tag in its
// field, its EEPROM, beeper, power switch and version.
#pragma once

#include "device_model.h"

namespace ostrel_sim {

// The statuses the simulated reader answers besides 1; the host sees -(status AND 0x7F).
namespace rf_status {
inline constexpr int Ok = 0x01;
inline constexpr int NoCard = 0x83;        // nothing in the field, field off, chip disabled
inline constexpr int WrongPassword = 0x84; // CheckPassword
inline constexpr int Locked = 0x85;        // page locked by the lock byte
inline constexpr int OutOfRange = 0x88;    // page 7 written, block above 7, CRC over 16
inline constexpr int BadCommand = 0x89;    // unknown command code or wrong length
inline constexpr int BadFrame = 0x8C;      // request sum wrong
} // namespace rf_status

inline constexpr std::size_t kDataCardSize = 2048;
inline constexpr std::size_t kDataCardLine = 64; // bytes per datacard.NN key

class RfReader final : public DeviceModel {
public:
    std::string_view name() const override { return "rf"; }
    Line line() const override { return Line{2400, 10}; }
    std::string blankState() const override;
    bool knowsKey(std::string_view key) const override;
    Reply respond(const Bytes& request, StateFile& state) override;

    // The answer to the data-card transfer: 'S', the 2048 bytes, their sum; no LEN.
    static Bytes dataCardAnswer(const Bytes& card);

private:
    Reply command(const Bytes& payload, StateFile& state, const Faults& faults);
    Reply ok(const Bytes& fields, std::string note) const;
    Reply status(int s, std::string note) const;
};

} // namespace ostrel_sim
