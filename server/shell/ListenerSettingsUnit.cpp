/*
 * Turns the listener's [SysOption] settings into the limits and access rules the listener takes. A
 * value that does not parse becomes a TConfigError naming the file, the key and the value, with
 * Option.ini standing in when the settings carry no file name.
 */
#include "ListenerSettingsUnit.h"

#include "ConfigErrorUnit.h"
#include "SysOptionUnit.h"

namespace {

std::string Where(const TSysOption& options, const char* key) {
    return (options.FileName.empty() ? std::string("Option.ini") : options.FileName) +
           " [SysOption] " + key;
}

// Returns rather than throws, so each caller's throw shows where start-up stops.
TConfigError BadValue(const TSysOption& options, const char* key, const std::string& value,
                      const std::string& why) {
    return TConfigError(Where(options, key) + "=\"" + value + "\" is not valid: " + why);
}

// Only spaces and tabs count as blank, and an empty value is blank too.
bool Blank(const std::string& value) {
    return value.find_first_not_of(" \t") == std::string::npos;
}

} // namespace

TListenerLimits ListenerLimits(const TSysOption& options) {
    return {options.ReadTimeoutSeconds, options.MaxConnections};
}

TListenerAccess ListenerAccess(const TSysOption& options) {
    TListenerAccess access;
    // A blank ListenAddress leaves the address TListenerAccess starts with.
    if (!Blank(options.ListenAddress)) {
        const auto address = ParseIpv4Address(options.ListenAddress);
        if (!address)
            throw BadValue(options, "ListenAddress", options.ListenAddress,
                           "expected an IPv4 address such as 192.168.1.10");
        access.ListenAddress = *address;
    }
    try {
        // Parse runs even on a blank list and reports a bad one by throwing std::invalid_argument,
        // whose message becomes the reason given after the value.
        access.AllowedClients = TAddressFilter::Parse(options.AllowedClients);
    } catch (const std::invalid_argument& error) {
        throw BadValue(options, "AllowedClients", options.AllowedClients, error.what());
    }
    return access;
}

void RequireAllowedClients(const TSysOption& options) {
    if (Blank(options.AllowedClients))
        throw TConfigError(Where(options, "AllowedClients") +
                           " is not set, and --require-allowed-clients asks for it: set it to "
                           "the addresses of the hosts that may issue cards (for example "
                           "AllowedClients=192.168.1.20, 10.0.0.0/24), or to 0.0.0.0/0 to admit "
                           "every address");
}
