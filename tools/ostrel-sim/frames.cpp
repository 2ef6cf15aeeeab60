/*
 * Builds and checks the two frame shapes on the line and finds where one request ends in the bytes
 * received. An S frame carries its payload length and an 8-bit sum of the payload; an MG frame
 * brackets its text with STX and ETX and adds a BCC that starts from ETX and XORs in each text
 * byte.
 */
#include "frames.h"

#include <algorithm>

namespace ostrel_sim {

Bytes bytes(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values)
        out.push_back(static_cast<uint8_t>(v));
    return out;
}

Bytes text(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::string printable(const Bytes& b) {
    std::string s;
    for (uint8_t c : b)
        s += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '.';
    return s;
}

std::string hex(const Bytes& b) {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (uint8_t v : b) {
        if (!s.empty())
            s += ' ';
        s += digits[v >> 4];
        s += digits[v & 15];
    }
    return s;
}

Bytes sFrame(const Bytes& payload) {
    Bytes out{kS, static_cast<uint8_t>(payload.size())};
    // The sum wraps at 256: payload 0xFF 0x02 gives 0x01, so payload 0x34 makes the frame 53 01 34
    // 34.
    uint8_t sum = 0;
    for (uint8_t b : payload) {
        out.push_back(b);
        sum = static_cast<uint8_t>(sum + b);
    }
    out.push_back(sum);
    return out;
}

std::optional<Bytes> sPayload(const Bytes& frame) {
    // The frame must be exactly LEN+3 bytes ('S', LEN, payload, sum); LEN 2 needs five bytes, and
    // a trailing extra byte fails it.
    if (frame.size() < 3 || frame[0] != kS || frame.size() != frame[1] + 3u)
        return std::nullopt;
    Bytes payload(frame.begin() + 2, frame.end() - 1);
    uint8_t sum = 0;
    for (uint8_t b : payload)
        sum = static_cast<uint8_t>(sum + b);
    if (sum != frame.back())
        return std::nullopt;
    return payload;
}

Bytes mgFrame(const Bytes& textBytes) {
    Bytes out{kStx};
    // Seeded with ETX, so the BCC covers the ETX too; empty text gives a BCC of 0x03.
    uint8_t bcc = kEtx;
    for (uint8_t b : textBytes) {
        out.push_back(b);
        bcc ^= b;
    }
    out.push_back(kEtx);
    out.push_back(bcc);
    out.push_back(kCr);
    return out;
}

std::optional<Bytes> mgText(const Bytes& frame) {
    // The shortest frame is STX ETX BCC CR with empty text, and the ETX must sit third from the
    // end.
    if (frame.size() < 4 || frame[0] != kStx || frame[frame.size() - 3] != kEtx ||
        frame.back() != kCr)
        return std::nullopt;
    Bytes textBytes(frame.begin() + 1, frame.end() - 3);
    uint8_t bcc = kEtx;
    for (uint8_t b : textBytes)
        bcc ^= b;
    if (bcc != frame[frame.size() - 2])
        return std::nullopt;
    return textBytes;
}

std::size_t requestLength(const Bytes& p) {
    if (p.empty())
        return 0;
    switch (p[0]) {
    case kS:
        // Waits for LEN+3 bytes; any bytes after them start the next request.
        return p.size() >= 2 && p.size() >= p[1] + 3u ? p[1] + 3u : 0;
    case kStx:
        for (std::size_t i = 1; i < p.size(); ++i) {
            // The first ETX ends the text, then BCC and CR follow, so the request ends two bytes
            // after it.
            if (p[i] == kEtx)
                return p.size() >= i + 3 ? i + 3 : 0;
        }
        return 0;
    case kEnq:
        return p.size() >= 2 ? 2 : 0;
    case '/':
        // The write announcement /WR1/ is ten bytes long; any other slash command five.
        if (p.size() >= 5 && std::equal(p.begin(), p.begin() + 5, "/WR1/"))
            return p.size() >= 10 ? 10 : 0;
        return p.size() >= 5 ? 5 : 0;
    default:
        // A byte that starts no known request is a request by itself.
        return 1;
    }
}

} // namespace ostrel_sim
