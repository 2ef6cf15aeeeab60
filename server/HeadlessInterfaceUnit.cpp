#include "HeadlessInterfaceUnit.h"

#include "InterfaceUnit.h"
#include "doorlock/BaseDoorlockUnit.h"
#include "doorlock/HalvaneUnit.h"
#include "platform/PortHintUnit.h"
#include "platform/ProcessUnit.h"
#include "platform/ServiceHostUnit.h"
#include "platform/StopSourceUnit.h"
#include "shell/ActivityPrinterUnit.h"
#include "shell/InterfaceModeUnit.h"
#include "shell/ListenerSettingsUnit.h"
#include "shell/LogFileUnit.h"
#include "shell/SysOptionUnit.h"

#include <iostream>

namespace {

// Waits for a stop request; meanwhile tells the service manager's watchdog, as often as it
// asks, that the listener still runs.
void WaitForStop(TStopSource& stop, TServiceHost& service, const TRequestListener& listener) {
    const auto interval = service.WatchdogInterval();
    if (interval.count() == 0) {
        stop.Wait();
        return;
    }
    const auto wait = std::max(std::chrono::milliseconds(1),
                               std::chrono::duration_cast<std::chrono::milliseconds>(interval));
    // A listener whose accept thread is gone no longer serves: let the watchdog see that.
    while (!stop.Wait(wait))
        if (listener.Active())
            service.Alive();
}

} // namespace

int RunHeadlessInterface(TStopSource& stop) {
    // Standard output may be a pipe whose reader has gone: its lines are then lost, and the
    // server goes on serving instead of being ended by SIGPIPE at the next request.
    SurviveClosedOutput();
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
        WriteLog(ListenerFailureLine(InterfaceMode, error.what()));
        std::cerr << "halvane: " << error.what() << std::endl;
        if (const auto* taken = dynamic_cast<const TListenerPortError*>(&error)) {
            WriteLog(PortTakenHint(taken->Port));
            std::cerr << "halvane: " << PortTakenHint(taken->Port) << std::endl;
        }
        return 1;
    }
    // Only now: whoever watches standard output, or the service manager, takes this to mean
    // the port accepts.
    TServiceHost service(stop);
    activity.WriteLine(ListenerStartLine(InterfaceMode));
    activity.WriteLine(listener.ListeningLine());
    service.Ready(ListenerStartLine(InterfaceMode));
    WaitForStop(stop, service, listener);
    service.Stopping();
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
    return RunHeadlessInterface(Stop_);
}
