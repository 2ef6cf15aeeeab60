#include "HeadlessInterfaceUnit.h"

#include "InterfaceUnit.h"
#include "doorlock/BaseDoorlockUnit.h"
#include "shell/ActivityPrinterUnit.h"
#include "shell/InterfaceModeUnit.h"
#include "shell/ListenerSettingsUnit.h"
#include "shell/LogFileUnit.h"
#include "shell/ServiceNotifyUnit.h"
#include "shell/SysOptionUnit.h"

#include <cerrno>
#include <csignal>
#include <iostream>

namespace {

// Waits for a stop signal; meanwhile tells the service manager's watchdog, as often as it asks,
// that the listener still runs.
void WaitForStopSignal(const sigset_t& stopSignals, const TServiceNotifier& notifier,
                       const TRequestListener& listener) {
    const auto interval = notifier.WatchdogInterval();
    if (interval.count() == 0) {
        int received = 0;
        while (sigwait(&stopSignals, &received) != 0) {
        }
        return;
    }
    const timespec wait{static_cast<time_t>(interval.count() / 1000000),
                        static_cast<long>(interval.count() % 1000000 * 1000)};
    for (;;) {
        if (sigtimedwait(&stopSignals, nullptr, &wait) >= 0)
            return;
        // A listener whose accept thread is gone no longer serves: let the watchdog see that.
        if (errno == EAGAIN && listener.Active())
            notifier.Alive();
    }
}

} // namespace

int RunHeadlessInterface(const sigset_t& stopSignals) {
    // Standard output may be a pipe whose reader has gone: its lines are then lost, and the
    // server goes on serving instead of being ended by SIGPIPE at the next request.
    std::signal(SIGPIPE, SIG_IGN);
    // Declared first so that it outlives the listener, whose last threads still report to it.
    TActivityPrinter activity(std::cout);
    TRequestListener listener(CreateMessageHandler, ListenerLimits(*SysOption),
                              ListenerAccess(*SysOption));
    listener.SetActivitySink(&activity);
    try {
        listener.Start(ListenerPort(InterfaceMode, *SysOption));
    } catch (const std::exception& error) {
        // Without a window nobody could act on a listener that never started: say why, where a
        // service manager and the day's log both keep it, and end.
        WriteLog(error.what());
        std::cerr << "halvane: " << error.what() << std::endl;
        return 1;
    }
    // Only now: whoever watches standard output, or the service manager, takes this to mean
    // the port accepts.
    const TServiceNotifier notifier;
    activity.WriteLine(ListenerStartLine(InterfaceMode));
    notifier.Ready(ListenerStartLine(InterfaceMode));
    WaitForStopSignal(stopSignals, notifier, listener);
    notifier.Stopping();
    if (listener.Stop(std::chrono::milliseconds(5000)))
        activity.WriteLine(ListenerStopLine);
    else
        std::cerr << "halvane: 仍有连接未结束，等待其完成后退出。" << std::endl;
    return 0; // the listener's destructor waits for the last connection threads
}

int THeadlessFrontEnd::Serve(int mode, TBaseDoorlock* doorlock) {
    InterfaceMode = mode;
    if (doorlock)
        Doorlock = doorlock;
    return RunHeadlessInterface(StopSignals_);
}
