#pragma once

#include "CommandLineUnit.h"
#include "InterfaceUnit.h"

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

    // Serves `mode` with `doorlock` (null outside the door-lock mode) until asked to stop, then
    // answers the exit status. The program-wide objects stay alive until after it returns.
    virtual int Serve(int mode, TBaseDoorlock* doorlock) = 0;
};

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
