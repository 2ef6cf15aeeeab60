#pragma once

#include <chrono>
#include <string>

class TStopSource;

// Tells the service manager how the program stands: systemd's notify protocol (Type=notify) on
// Linux, the service control manager's status on Windows. Outside a service every call does
// nothing, so the program calls them the same way in a console.
class TServiceHost {
public:
    // Reads what the manager asks for (the watchdog). A stop the manager asks for reaches
    // `stop` (on Linux it comes as SIGTERM, so `stop` learns of it anyway).
    explicit TServiceHost(TStopSource& stop);
    ~TServiceHost();
    TServiceHost(const TServiceHost&) = delete;
    TServiceHost& operator=(const TServiceHost&) = delete;

    // The port accepts connections; `status` is shown by the manager beside the state.
    void Ready(const std::string& status);
    // Shutdown has begun.
    void Stopping();
    // The program is alive; due every WatchdogInterval().
    void Alive();

    // Half the manager's watchdog time, so that a ping is never late; zero when the manager
    // watches nothing.
    std::chrono::microseconds WatchdogInterval() const { return WatchdogInterval_; }

private:
    std::chrono::microseconds WatchdogInterval_{0};
};
