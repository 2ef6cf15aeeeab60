/*
 * Checks strict UTF-8 one sequence at a time: Utf8SequenceLength measures a sequence, IsValidUtf8
 * walks the bytes with it, and Utf8CodePoint decodes only a sequence it accepted. Request text
 * that fails the walk is replaced whole by empty text.
 */
#include "Utf8Unit.h"

#include <cstdint>

size_t Utf8SequenceLength(std::string_view bytes, size_t at) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data()) + at;
    const size_t left = bytes.size() - at;
    const uint8_t lead = p[0];
    if (lead < 0x80)
        return 1;
    size_t length;
    // The second byte's range excludes overlong forms, surrogates and code points past
    // U+10FFFF (RFC 3629, section 4).
    uint8_t low = 0x80, high = 0xBF;
    // C0 and C1 would give overlong forms and F5 and above would pass U+10FFFF, while continuation
    // bytes 80..BF fall to the final else.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // E0 80 80 would encode U+0000 in three bytes; a second byte of at least A0 rejects it.
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // This is tested before any continuation byte is read, so a sequence cut short at the end is
    // never read past.
    if (left < length)
        return 0;
    if (p[1] < low || p[1] > high)
        return 0;
    for (size_t i = 2; i < length; ++i)
        if ((p[i] & 0xC0) != 0x80)
            return 0;
    return length;
}

char32_t Utf8CodePoint(std::string_view sequence) {
    const auto* p = reinterpret_cast<const uint8_t*>(sequence.data());
    switch (sequence.size()) {
    case 1:
        return p[0];
    case 2:
        return char32_t(p[0] & 0x1F) << 6 | (p[1] & 0x3F);
    case 3:
        return char32_t(p[0] & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
    default:
        return char32_t(p[0] & 0x07) << 18 | char32_t(p[1] & 0x3F) << 12 |
               char32_t(p[2] & 0x3F) << 6 | (p[3] & 0x3F);
    }
}

bool IsValidUtf8(std::string_view bytes) {
    for (size_t at = 0; at < bytes.size();) {
        const size_t length = Utf8SequenceLength(bytes, at);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

std::string DecodeRequestText(std::string_view bytes) {
    return IsValidUtf8(bytes) ? std::string(bytes) : std::string();
}
