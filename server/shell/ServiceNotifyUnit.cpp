/*
 * Wraps sd_notify messages for readiness, shutdown and watchdog pings, and reads the watchdog time
 * once at construction.
 */
#include "ServiceNotifyUnit.h"

#include <systemd/sd-daemon.h>

TServiceNotifier::TServiceNotifier() {
    uint64_t usec = 0;
    // A zero return or zero time leaves the interval zero.
    if (sd_watchdog_enabled(0, &usec) > 0 && usec > 0)
        WatchdogInterval_ = std::chrono::microseconds(usec / 2);
}

void TServiceNotifier::Ready(const std::string& status) const {
    sd_notify(0, ("READY=1\nSTATUS=" + status).c_str());
}

void TServiceNotifier::Stopping() const {
    sd_notify(0, "STOPPING=1");
}

void TServiceNotifier::Alive() const {
    sd_notify(0, "WATCHDOG=1");
}
