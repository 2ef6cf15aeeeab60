// The bytes on the line between Ostrel and its devices: S frames of the RF reader/writer,
// STX/ETX frames of the magnetic-card devices, and where one request of either ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel_sim {

using Bytes = std::vector<uint8_t>;

inline constexpr uint8_t kStx = 0x02, kEtx = 0x03, kEot = 0x04, kEnq = 0x05, kAck = 0x06,
                         kCr = 0x0D, kNak = 0x15, kS = 0x53;

Bytes bytes(std::initializer_list<int> values);
Bytes text(std::string_view s);
Bytes concat(std::initializer_list<Bytes> parts);
// "53 02 02 34 36"
std::string hex(const Bytes& b);
// The bytes as text for a trace line, '.' for what does not print.
std::string printable(const Bytes& b);

// The magnetic-card devices' short answers.
inline const Bytes kAckCr = {kAck, kCr};
inline const Bytes kNakCr = {kNak, kCr};

// 'S', LEN, payload, SUM.
Bytes sFrame(const Bytes& payload);
// The payload of a whole S frame whose sum is right; nothing otherwise.
std::optional<Bytes> sPayload(const Bytes& frame);

// STX, text, ETX, BCC, CR.
Bytes mgFrame(const Bytes& textBytes);
// The text of a whole MG frame whose BCC is right; nothing otherwise.
std::optional<Bytes> mgText(const Bytes& frame);

// Length of the complete request at the start of pending, 0 while it is incomplete. Every
// family's requests tell their own length: an S frame by LEN, an MG frame by its ETX, the
// poll ENQ CR, a ZT2330 slash command by its five characters (the write announcement by ten).
std::size_t requestLength(const Bytes& pending);

} // namespace ostrel_sim
