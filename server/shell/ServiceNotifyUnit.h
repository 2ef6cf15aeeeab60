#pragma once

#include <chrono>
#include <string>

// Tells the service manager how the program stands (the notify protocol of a Type=notify
// systemd service). Without NOTIFY_SOCKET in the environment every call does nothing.
class TServiceNotifier {
public:
    // Reads the watchdog the manager asks for (WATCHDOG_USEC, for this process only).
    TServiceNotifier();

    // The port accepts connections; `status` is shown by the manager beside the state.
    void Ready(const std::string& status) const;
    // Shutdown has begun.
    void Stopping() const;
    // The program is alive; due every WatchdogInterval().
    void Alive() const;

    // Half the manager's watchdog time, so that a ping is never late; zero when the manager
    // watches nothing.
    std::chrono::microseconds WatchdogInterval() const { return WatchdogInterval_; }

private:
    std::chrono::microseconds WatchdogInterval_{0};
};
