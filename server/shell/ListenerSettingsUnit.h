#pragma once

#include "RequestListenerUnit.h"

class TSysOption;

// The listener's limits and access rules as the settings give them.
TListenerLimits ListenerLimits(const TSysOption& options);

// Throws TConfigError naming the file, the key and its value when ListenAddress or
// AllowedClients does not parse: a typo must stop the start-up rather than open the port to
// everyone.
TListenerAccess ListenerAccess(const TSysOption& options);

// Throws TConfigError saying what to set when AllowedClients is missing or blank. A service
// installed with no decision on who may connect must not listen; a hotel that wants everyone
// says so with 0.0.0.0/0.
void RequireAllowedClients(const TSysOption& options);
