// The RF reader's CRC-16 for TI transponders: CCITT polynomial, reflected, initial value 0.
// Its two bytes, low byte first, appended to the data make the CRC of the whole come out 0,
// which is how a transponder's ROM proves itself.
#pragma once

#include "frames.h"

namespace ostrel_sim {

uint16_t tiCrc16(const uint8_t* data, std::size_t n);

} // namespace ostrel_sim
