#pragma once

#include <string>

// What an operator reads after the line saying the listener could not take its port: the usual
// causes (the port is held, perhaps by Halvane running already as a window or as the service, or
// the system keeps it) and how to check each on this system, in the program's language.
std::string PortTakenHint(int port);
