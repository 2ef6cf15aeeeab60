#pragma once

// The service's entries in Windows' Application log, under the event source Halvane, whose
// texts are the message table in halvane-server.exe (HalvaneEvents.mc). Windows builds only.

#include <iosfwd>
#include <string>

// Registers halvane-server.exe at `program` as the event source's message file, or removes the
// source; false with the system's reason on `err` when the registry refuses.
bool RegisterHalvaneEventSource(const std::wstring& program, std::ostream& err);
bool RemoveHalvaneEventSource(std::ostream& err);

// Entries of the running service; each is written where the source can be opened, and dropped
// silently where it cannot (the day's log has the same).
void ReportServiceStarted(const std::string& mode, int port, const std::string& folder);
void ReportServiceStopped();
void ReportServiceStartFailed(const std::string& reason, int exitStatus);
