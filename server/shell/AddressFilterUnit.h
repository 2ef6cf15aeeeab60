#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// IPv4 addresses are held as 32-bit numbers in host byte order.

// A dotted-quad IPv4 address ("192.168.1.20"), surrounding blanks allowed; nothing for any other
// text, including the short forms ("10.1") that inet_aton would take.
std::optional<uint32_t> ParseIpv4Address(std::string_view text);
std::string FormatIpv4Address(uint32_t address);

// Which client addresses may connect: a list of addresses and CIDR ranges, or everyone.
class TAddressFilter {
public:
    // Everyone may connect.
    TAddressFilter() = default;

    // A comma-separated list of IPv4 addresses and ranges ("192.168.1.20, 10.0.0.0/24"); a range
    // written with host bits ("10.0.0.5/24") means its network. A blank list lets everyone
    // connect. Throws std::invalid_argument naming the first entry that is neither an address
    // nor a range, or a /0 range written with any other address than 0.0.0.0, or saying that an
    // entry is empty ("a,,b", "a,", ",").
    static TAddressFilter Parse(std::string_view list);

    bool AllowsEveryone() const { return Ranges_.empty(); }
    bool Allows(uint32_t address) const;

private:
    struct TRange {
        uint32_t Network;
        uint32_t Mask;
    };
    std::vector<TRange> Ranges_;
};
