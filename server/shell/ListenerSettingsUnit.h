#pragma once

#include "RequestListenerUnit.h"

class TSysOption;

// The listener's limits and access rules as the settings give them.
TListenerLimits ListenerLimits(const TSysOption& options);

// Throws std::runtime_error naming the key and its value when ListenAddress or AllowedClients
// does not parse: a typo must stop the start-up rather than open the port to everyone.
TListenerAccess ListenerAccess(const TSysOption& options);
