#include "crc16.h"

namespace ostrel_sim {

// Bitwise: at most 16 bytes per request, so a table would buy nothing.
uint16_t tiCrc16(const uint8_t* data, std::size_t n) {
    uint16_t crc = 0;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : crc >> 1;
    }
    return crc;
}

} // namespace ostrel_sim
