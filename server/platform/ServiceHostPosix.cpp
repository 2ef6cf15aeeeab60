#include "ServiceHostUnit.h"

#include <systemd/sd-daemon.h>

// systemd stops a service with SIGTERM, which the stop source receives already.
TServiceHost::TServiceHost(TStopSource&) {
    uint64_t usec = 0;
    if (sd_watchdog_enabled(0, &usec) > 0 && usec > 0)
        WatchdogInterval_ = std::chrono::microseconds(usec / 2);
}

TServiceHost::~TServiceHost() = default;

void TServiceHost::Ready(const std::string& status) {
    sd_notify(0, ("READY=1\nSTATUS=" + status).c_str());
}

void TServiceHost::Stopping() {
    sd_notify(0, "STOPPING=1");
}

void TServiceHost::Alive() {
    sd_notify(0, "WATCHDOG=1");
}
