#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Little-endian numbers at an offset of a byte span, read only when the span holds them: every
// offset in a Jet file comes from the file, so no read may trust it.

using JetBytes = std::span<const std::uint8_t>;

inline bool JetHas(JetBytes bytes, std::size_t at, std::size_t count) {
    return at <= bytes.size() && count <= bytes.size() - at;
}

inline bool JetU8(JetBytes bytes, std::size_t at, std::uint32_t& out) {
    if (!JetHas(bytes, at, 1))
        return false;
    out = bytes[at];
    return true;
}

inline bool JetU16(JetBytes bytes, std::size_t at, std::uint32_t& out) {
    if (!JetHas(bytes, at, 2))
        return false;
    out = static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8;
    return true;
}

inline bool JetU32(JetBytes bytes, std::size_t at, std::uint32_t& out) {
    if (!JetHas(bytes, at, 4))
        return false;
    out = static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
          static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
          static_cast<std::uint32_t>(bytes[at + 3]) << 24;
    return true;
}

inline bool JetU64(JetBytes bytes, std::size_t at, std::uint64_t& out) {
    std::uint32_t low = 0, high = 0;
    if (!JetU32(bytes, at, low) || !JetU32(bytes, at + 4, high))
        return false;
    out = static_cast<std::uint64_t>(high) << 32 | low;
    return true;
}
