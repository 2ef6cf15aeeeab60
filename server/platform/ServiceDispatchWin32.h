#pragma once

// The Windows service: what halvane-server.exe --service runs under the service control manager.
// Windows builds only; TServiceHost (ServiceHostUnit.h) reports through it.

#include <functional>

class TStopSource;

// The service's name in the service control manager; its account is NT SERVICE\<name>.
inline constexpr wchar_t WindowsServiceName[] = L"Halvane";

// What RunAsWindowsService answers when the process was not started by the service control
// manager (run from a console).
inline constexpr int NotStartedAsService = -1;

// Connects the process to the service control manager and runs `serve` on the service's thread
// with a stop source that the manager's stop, shutdown and pre-shutdown controls reach. The
// service reports running once TServiceHost::Ready is called, and stopped when `serve` returns:
// a status other than 0 ends it with that service-specific exit code, which the manager takes
// for a failure but not for a crash (so no restart). `running`, when given, is called on the
// service's thread once the service has reported running. Answers serve's status.
int RunAsWindowsService(const std::function<int(TStopSource&)>& serve,
                        const std::function<void()>& running = {});
