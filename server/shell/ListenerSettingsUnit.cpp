#include "ListenerSettingsUnit.h"

#include "SysOptionUnit.h"

#include <stdexcept>

namespace {

std::runtime_error BadValue(const char* key, const std::string& value, const std::string& why) {
    return std::runtime_error("Option.ini [SysOption] " + std::string(key) + "=\"" + value +
                              "\" is not valid: " + why);
}

} // namespace

TListenerLimits ListenerLimits(const TSysOption& options) {
    return {options.ReadTimeoutSeconds, options.MaxConnections};
}

TListenerAccess ListenerAccess(const TSysOption& options) {
    TListenerAccess access;
    if (options.ListenAddress.find_first_not_of(" \t") != std::string::npos) {
        const auto address = ParseIpv4Address(options.ListenAddress);
        if (!address)
            throw BadValue("ListenAddress", options.ListenAddress,
                           "expected an IPv4 address such as 192.168.1.10");
        access.ListenAddress = *address;
    }
    try {
        access.AllowedClients = TAddressFilter::Parse(options.AllowedClients);
    } catch (const std::invalid_argument& error) {
        throw BadValue("AllowedClients", options.AllowedClients, error.what());
    }
    return access;
}
