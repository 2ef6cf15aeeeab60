/*
 * Converts Jet text bytes to UTF-8 in two steps. JetTextToUtf8 turns the bytes into UTF-16 units,
 * expanding the compressed form that starts with FF FE. Utf16ToUtf8 then joins surrogate pairs and
 * writes each code point through AppendUtf8.
 */
#include "JetTextUnit.h"

#include <vector>

namespace {

// UTF-16 to UTF-8 written out: the core has no iconv on Windows, and std::codecvt is
// deprecated. An unpaired surrogate becomes U+FFFD.
void AppendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        // U+00E9 gives 0xC3 0xA9: its top bits, 3, go after the 0xC0 marker, and its low six bits,
        // 0x29, go after 0x80.
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

std::string Utf16ToUtf8(const std::vector<char16_t>& units) {
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char32_t unit = units[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            // A high surrogate followed by a low one is joined: D83D DE00 gives 0x10000 + 0xF400 +
            // 0x200 = U+1F600.
            AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            AppendUtf8(out, 0xFFFD);
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}

} // namespace

std::string JetTextToUtf8(JetBytes bytes) {
    std::vector<char16_t> units;
    units.reserve(bytes.size() / 2 + 1);
    // Each zero byte switches between one byte per character (high byte zero) and two
    // little-endian bytes per character, starting with one. So FF FE 41 42 00 43 01 gives 'A',
    // 'B', then U+0143.
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        bool narrow = true;
        std::size_t i = 2;
        while (i < bytes.size()) {
            if (bytes[i] == 0) {
                narrow = !narrow;
                ++i;
            } else if (narrow) {
                units.push_back(bytes[i]);
                ++i;
            } else if (i + 1 < bytes.size()) {
                units.push_back(static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8));
                i += 2;
            } else {
                break; // half a character at the end: dropped
            }
        }
    } else {
        // Plain UTF-16LE: an odd last byte is dropped.
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
            units.push_back(static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8));
    }
    return Utf16ToUtf8(units);
}
