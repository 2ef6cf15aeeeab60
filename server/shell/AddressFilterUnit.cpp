#include "AddressFilterUnit.h"

#include "IntegerTextUnit.h"
#include "TextUnit.h"

#include <stdexcept>

namespace {

// A decimal number of at most `max` with no sign, no blank and no leading zero that could be
// taken for octal.
std::optional<uint32_t> ParseDecimal(std::string_view text, uint32_t max) {
    if (text.empty() || text.front() < '0' || text.front() > '9' ||
        (text.size() > 1 && text.front() == '0'))
        return std::nullopt;
    const std::optional<int32_t> value = ParseInteger(text);
    if (!value || static_cast<uint32_t>(*value) > max)
        return std::nullopt;
    return static_cast<uint32_t>(*value);
}

} // namespace

std::optional<uint32_t> ParseIpv4Address(std::string_view text) {
    text = TrimBlanks(text);
    uint32_t address = 0;
    for (int part = 0; part < 4; ++part) {
        const auto dot = text.find('.');
        if ((part < 3) == (dot == std::string_view::npos))
            return std::nullopt;
        const auto octet = ParseDecimal(text.substr(0, dot), 255);
        if (!octet)
            return std::nullopt;
        address = address << 8 | *octet;
        text = part < 3 ? text.substr(dot + 1) : std::string_view{};
    }
    return address;
}

std::string FormatIpv4Address(uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string(address >> 16 & 0xFF) + "." +
           std::to_string(address >> 8 & 0xFF) + "." + std::to_string(address & 0xFF);
}

TAddressFilter TAddressFilter::Parse(std::string_view list) {
    TAddressFilter filter;
    if (TrimBlanks(list).empty())
        return filter;
    for (bool more = true; more;) {
        const auto comma = list.find(',');
        const std::string_view entry = TrimBlanks(list.substr(0, comma));
        more = comma != std::string_view::npos;
        list = more ? list.substr(comma + 1) : std::string_view{};
        // Skipped, an empty entry could leave a list of nothing, which admits everyone.
        if (entry.empty())
            throw std::invalid_argument(
                "an entry is empty (a comma with no address before or after it)");
        const auto slash = entry.find('/');
        const auto address = ParseIpv4Address(entry.substr(0, slash));
        std::optional<uint32_t> bits = 32;
        if (slash != std::string_view::npos)
            bits = ParseDecimal(TrimBlanks(entry.substr(slash + 1)), 32);
        if (!address || !bits)
            throw std::invalid_argument("\"" + std::string(entry) +
                                        "\" is neither an IPv4 address nor a CIDR range");
        // Host bits under a prefix are dropped ("10.0.0.5/24" is 10.0.0.0/24), except under /0,
        // where they are all there is: "192.168.1.20/0" is one host written with a slip that
        // would admit every address.
        if (*bits == 0 && *address != 0)
            throw std::invalid_argument("\"" + std::string(entry) +
                                        "\" admits every address: write 0.0.0.0/0 to admit "
                                        "everyone, or the address alone for one host");
        const uint32_t mask = *bits == 0 ? 0 : ~uint32_t{0} << (32 - *bits);
        filter.Ranges_.push_back({*address & mask, mask});
    }
    return filter;
}

bool TAddressFilter::Allows(uint32_t address) const {
    if (Ranges_.empty())
        return true;
    for (const TRange& range : Ranges_)
        if ((address & range.Mask) == range.Network)
            return true;
    return false;
}
