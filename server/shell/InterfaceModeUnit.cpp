/*
 * Answers each mode's texts and port from the table entry that FindInterfaceMode finds, falling
 * back to an empty string or -1 when the value is no mode.
 */
#include "InterfaceModeUnit.h"

#include "SysOptionUnit.h"

int InterfaceMode = 0;

std::string InterfaceTitle(int mode) {
    const TInterfaceModeInfo* info = FindInterfaceMode(mode);
    return info ? info->Title : "";
}

std::string ListenerStartLine(int mode) {
    const TInterfaceModeInfo* info = FindInterfaceMode(mode);
    return info ? info->StartLine : "";
}

std::string ListenerFailureLine(int mode, const std::string& reason) {
    const TInterfaceModeInfo* info = FindInterfaceMode(mode);
    return info ? info->FailurePrefix + reason : "";
}

int ListenerPort(int mode, const TSysOption& options) {
    const TInterfaceModeInfo* info = FindInterfaceMode(mode);
    // Reads the settings member that the entry's Port points to.
    return info ? options.*(info->Port) : -1;
}
