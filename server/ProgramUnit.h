#pragma once

#include "CommandLineUnit.h"
#include "InterfaceUnit.h"

#include <functional>
#include <memory>
#include <string>

class TBaseDoorlock;
class TDoorlockRecordManager;
class TLogFile;
class TSysOption;

// What shows the interface to the operator: a window, or nothing but standard output.
class TFrontEnd {
public:
    virtual ~TFrontEnd() = default;

    // What the front end needs before the device exists (the GUI application object).
    virtual void Prepare() {}

    // Serves `mode` with `doorlock` (null outside the door-lock mode, and published under
    // Doorlock already) until asked to stop, then answers the exit status. The program-wide objects
    // stay alive until after it returns. It returns only once its listener has stopped and the
    // listener's last connection thread has ended: the program withdraws the devices the handlers
    // read right after it.
    virtual int Serve(int mode, TBaseDoorlock* doorlock) = 0;

    // The program refused to start with what the operator must correct (`message`, the line the
    // log and standard error also get; the process ends with status 78). A window tells the
    // operator, titled with the mode's title; without a window nothing more is shown. It may be
    // called before Prepare.
    virtual void ShowStartError(int mode, const std::string& message);

    // The Options action: shows the options dialog of the mode's device, which
    // `showOptionDialog` opens (the device interface's ShowOptionDialog), where the front end's
    // own dialogs run. Called on the thread of the front end's window, never with the door-lock
    // lock held; what the device throws reaches the caller. Asked by ShowModeOptionDialog.
    virtual void ShowDeviceOptions(const std::function<void()>& showOptionDialog);
};

// The front end of the running program, set by THalvaneProgram::Run for its whole run; null
// outside it. Read and changed on the main thread only.
TFrontEnd* ServingFrontEnd();

// The program: start-up in a fixed order, the front end, shutdown in reverse order. It owns the
// program-wide objects (LogFile, SysOption, DoorlockRecordManager and the mode's device) and
// publishes them through their program-wide names for exactly as long as they live.
class THalvaneProgram {
public:
    THalvaneProgram(TCommandLine line, std::string programName);
    ~THalvaneProgram();
    THalvaneProgram(const THalvaneProgram&) = delete;
    THalvaneProgram& operator=(const THalvaneProgram&) = delete;

    // Answers the process exit status: the front end's, 1 for a failed start, 78 for a
    // configuration the program must not start with.
    int Run(TFrontEnd& frontEnd);

private:
    int Refuse(TFrontEnd& frontEnd, const std::string& message);
    int StartAndServe(TFrontEnd& frontEnd);
    int Serve(TFrontEnd& frontEnd);
    void Report(const std::string& message) const;

    TCommandLine Line_;
    std::string ProgramName_;
    std::string Folder_;
    std::unique_ptr<TLogFile> LogFile_;
    std::unique_ptr<TSysOption> Options_;
    std::unique_ptr<TDoorlockRecordManager> RecordManager_;
    TModeDevices Devices_;
};
