#include "ProgramUnit.h"

#include "OptionFileModeUnit.h"
#include "ProgramFolderUnit.h"
#include "doorlock/BaseDoorlockUnit.h"
#include "doorlock/DatabaseUrlUnit.h"
#include "doorlock/DoorlockImportUnit.h"
#include "doorlock/DoorlockRecordManagerUnit.h"
#include "doorlock/DoorlockStoreFactoryUnit.h"
#include "member/BaseMemberUnit.h"
#include "platform/ProcessUnit.h"
#include "police/BasePoliceUnit.h"
#include "shell/ConfigErrorUnit.h"
#include "shell/InterfaceModeUnit.h"
#include "shell/ListenerSettingsUnit.h"
#include "shell/LogFileUnit.h"
#include "shell/SysOptionUnit.h"

#include <cstdlib>
#include <iostream>

void TFrontEnd::ShowStartError(int, const std::string&) {}

void TFrontEnd::ShowDeviceOptions(const std::function<void()>& showOptionDialog) {
    showOptionDialog();
}

namespace {

TFrontEnd* Serving = nullptr;

// The mode's devices under their program-wide names for exactly the time the front end serves.
// The request handlers read MemberCard and Police without a lock; that is safe because they are
// set here before the front end starts its listener and cleared only after Serve has returned,
// which it does only once the listener's last connection thread has ended. The door-lock device
// is read under the door-lock lock instead, and published and withdrawn through it.
class TPublishedDevices {
public:
    explicit TPublishedDevices(const TModeDevices& devices) {
        if (devices.Doorlock) {
            auto guard = LockDoorlockOperations();
            Doorlock = devices.Doorlock.get();
        }
        MemberCard = devices.Member.get();
        Police = devices.Police.get();
    }
    ~TPublishedDevices() {
        ReleaseDoorlock();
        MemberCard = nullptr;
        Police = nullptr;
    }
    TPublishedDevices(const TPublishedDevices&) = delete;
    TPublishedDevices& operator=(const TPublishedDevices&) = delete;
};

} // namespace

TFrontEnd* ServingFrontEnd() {
    return Serving;
}

THalvaneProgram::THalvaneProgram(TCommandLine line, std::string programName)
    : Line_(std::move(line)), ProgramName_(std::move(programName)) {}

THalvaneProgram::~THalvaneProgram() {
    // Nothing may reach an object through its program-wide name once it is gone, also when
    // Run ended with an exception.
    Doorlock = nullptr;
    MemberCard = nullptr;
    Police = nullptr;
    DoorlockRecordManager = nullptr;
    SysOption = nullptr;
    LogFile = nullptr;
}

void THalvaneProgram::Report(const std::string& message) const {
    WriteLog(message);
    std::cerr << ProgramName_ << ": " << message << std::endl;
}

int THalvaneProgram::Run(TFrontEnd& frontEnd) {
    Serving = &frontEnd;
    struct TEndServing {
        ~TEndServing() { Serving = nullptr; }
    } endServing;
    // Logs, Client.db and Option.ini hold guest names and the administrator password: nothing
    // the program creates is readable by other users.
    KeepNewFilesPrivate();

    TProgramFolder located;
    try {
        located = LocateProgramFolder(Line_.Home);
    } catch (const TConfigError& error) {
        std::cerr << ProgramName_ << ": " << error.what() << std::endl;
        frontEnd.ShowStartError(Line_.Mode, error.what());
        return ConfigErrorExitStatus;
    } catch (const std::exception& error) {
        std::cerr << ProgramName_ << ": " << error.what() << std::endl;
        return 1;
    }
    Folder_ = located.Path;
    // An installed stand-in encoder cannot keep its card beside itself either; a vendor build
    // ignores the variable.
    if (const char* simDir = std::getenv("TARNEL_SIM_DIR");
        located.Source == TProgramFolderSource::StateFolder && (!simDir || !*simDir))
        SetProcessVariable("TARNEL_SIM_DIR", Folder_);

    try {
        return StartAndServe(frontEnd);
    } catch (const TConfigError& error) {
        Report(error.what());
        frontEnd.ShowStartError(Line_.Mode, error.what());
        return ConfigErrorExitStatus;
    }
}

int THalvaneProgram::StartAndServe(TFrontEnd& frontEnd) {
    // 1. The log, named after the start day.
    LogFile_ = std::make_unique<TLogFile>(
        TLogFile::DailyFileName(Folder_, std::chrono::system_clock::now()));
    LogFile = LogFile_.get();

    // 2. The settings, loaded at once and kept for the whole run.
    Options_ = std::make_unique<TSysOption>(Folder_ + "/Option.ini");
    Options_->Load();
    for (const std::string& warning : Options_->Warnings)
        Report(warning);
    if (const auto changed = ProtectOptionFile(Options_->FileName))
        Report(*changed);
    SysOption = Options_.get();
    if (!Line_.ImportDb.empty())
        // A move of an old desk's records: no interface, no device, no store opened for
        // serving.
        return ImportClientDb({Line_.ImportDb, Options_->DatabaseUrl, Folder_, Line_.SkipBadRows},
                              std::cout, std::cerr);
    // Who may connect is checked now, so that a typo stops the start instead of leaving the port
    // open to everyone.
    ListenerAccess(*Options_);
    if (Line_.RequireAllowedClients)
        RequireAllowedClients(*Options_);

    // 3. The card-issue record store that DatabaseUrl names; a store that cannot be opened now
    // is only logged, a DatabaseUrl that cannot be read stops the start.
    try {
        RecordManager_ = OpenRecordStore(Options_->DatabaseUrl, Folder_);
    } catch (const TDatabaseUrlError& error) {
        throw TConfigError(error.what());
    }
    DoorlockRecordManager = RecordManager_.get();

    const int status = Serve(frontEnd);

    // 10. The record store.
    DoorlockRecordManager = nullptr;
    RecordManager_.reset();
    // 11. The log, last of all. The settings are not saved; they go with the program object.
    LogFile = nullptr;
    LogFile_.reset();
    return status;
}

int THalvaneProgram::Serve(TFrontEnd& frontEnd) {
    // 4. What the front end needs before the device, the GUI application for a window.
    frontEnd.Prepare();

    // 5. The device of the mode, published under its program-wide name while the front end
    // serves.
    FindInterfaceMode(Line_.Mode)->CreateDevice(Devices_, Folder_);

    int status = 0;
    try {
        const TPublishedDevices published(Devices_);
        // 6. Open the device; the outcome is only logged by the device itself.
        if (Devices_.Doorlock)
            Devices_.Doorlock->OpenPort();
        if (Devices_.Member)
            Devices_.Member->OpenPort();
        // 7. Serve until the window closes or a stop is asked for.
        status = frontEnd.Serve(Line_.Mode, Devices_.Doorlock.get());
    } catch (const std::exception& error) {
        // The device, the store and the log are still released in order below.
        Report(error.what());
        status = 1;
    }

    // 8. Close the device once no request can reach it any more (the publication has ended).
    if (Devices_.Doorlock)
        Devices_.Doorlock->ClosePort();
    if (Devices_.Member)
        Devices_.Member->ClosePort();
    // 9. Free the device.
    Devices_.Doorlock.reset();
    Devices_.Member.reset();
    Devices_.Police.reset();
    return status;
}
