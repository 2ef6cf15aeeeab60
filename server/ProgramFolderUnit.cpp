#include "ProgramFolderUnit.h"

#include "platform/FileUnit.h"
#include "platform/PathTextUnit.h"
#include "platform/ProcessUnit.h"
#include "platform/ProgramFolderInputsUnit.h"
#include "shell/ConfigErrorUnit.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace {

std::string Absolute(const fs::path& folder) {
    std::error_code error;
    fs::path absolute = fs::absolute(folder, error);
    if (error)
        absolute = folder;
    fs::path normal = absolute.lexically_normal();
    // "dir/" names the folder "dir"; a root keeps its separator.
    if (!normal.has_filename() && normal.has_relative_path())
        normal = normal.parent_path();
    return PathUtf8(normal);
}

std::string Variable(const char* name) {
    return ProcessVariable(name);
}

} // namespace

TProgramFolder ChooseProgramFolder(const TProgramFolderInputs& inputs) {
    if (!inputs.Home.empty())
        return {Absolute(Utf8Path(inputs.Home)), TProgramFolderSource::HomeOption};
    if (!inputs.HomeVariable.empty())
        return {Absolute(Utf8Path(inputs.HomeVariable)), TProgramFolderSource::HomeVariable};
    if (inputs.ProgramDirWritable)
        return {Absolute(Utf8Path(inputs.ProgramDir)), TProgramFolderSource::BesideProgram};
    if (!inputs.DataFolder.empty())
        return {Absolute(Utf8Path(inputs.DataFolder)), TProgramFolderSource::StateFolder};
    // The XDG base directory rules ignore a relative $XDG_STATE_HOME.
    const fs::path state = Utf8Path(inputs.StateHome).is_absolute()
                               ? Utf8Path(inputs.StateHome)
                               : Utf8Path(inputs.UserHome) / ".local/state";
    return {Absolute(state / "halvane"), TProgramFolderSource::StateFolder};
}

TProgramFolder LocateProgramFolder(const std::string& home) {
    TProgramFolderInputs inputs;
    inputs.Home = home;
    inputs.HomeVariable = Variable("HALVANE_HOME");
    // Whether the variable is there at all, which ProcessVariable cannot tell from an empty one;
    // emptiness reads the same in every code page.
    inputs.HomeVariableSet = std::getenv("HALVANE_HOME") != nullptr;
    inputs.StateHome = Variable("XDG_STATE_HOME");
    inputs.UserHome = Variable("HOME");
    // Set to nothing, as a unit file's or a script's `HALVANE_HOME=$DIR` with DIR unset leaves
    // it: the program's own folder and its defaults would serve in place of the hotel's folder.
    if (inputs.Home.empty() && inputs.HomeVariableSet && inputs.HomeVariable.empty())
        throw TConfigError("HALVANE_HOME is set but empty: set it to the folder that holds "
                           "Option.ini, or unset it");
    if (inputs.Home.empty() && inputs.HomeVariable.empty()) {
        const fs::path programDir = ExecutableFolder();
        inputs.ProgramDir = PathUtf8(programDir);
        // An installed program never writes beside itself, not even when root runs it and could.
        inputs.ProgramDirWritable = !InstalledProgram(programDir) && MayWrite(programDir);
        inputs.DataFolder = PathUtf8(InstalledDataFolder());
        if (inputs.UserHome.empty())
            inputs.UserHome = PathUtf8(UserHomeFolder());
    }
    TProgramFolder folder = ChooseProgramFolder(inputs);
    if (folder.Source == TProgramFolderSource::HomeOption ||
        folder.Source == TProgramFolderSource::HomeVariable) {
        // A folder named by hand is never created: a typo would start on default settings, with
        // the log and the records in a folder nobody looks at.
        const std::string named = folder.Source == TProgramFolderSource::HomeOption
                                      ? "--home " + inputs.Home
                                      : "HALVANE_HOME=" + inputs.HomeVariable;
        std::error_code error;
        const fs::file_status status = fs::status(Utf8Path(folder.Path), error);
        if (!fs::exists(status))
            throw TConfigError(named + ": the program folder " + folder.Path +
                               " does not exist; create it or name the folder that holds "
                               "Option.ini");
        if (!fs::is_directory(status))
            throw TConfigError(named + ": " + folder.Path + " is not a folder");
    }
    if (folder.Source == TProgramFolderSource::StateFolder) {
        std::error_code error;
        const bool created = fs::create_directories(Utf8Path(folder.Path), error);
        if (error)
            throw std::runtime_error("Could not create the program folder " + folder.Path + ": " +
                                     error.message());
        // Logs and the record store hold guest names: a folder made here is the user's alone.
        if (created)
            fs::permissions(Utf8Path(folder.Path), fs::perms::owner_all, error);
    }
    return folder;
}

std::string ProgramFolder(const std::string& home) {
    return LocateProgramFolder(home).Path;
}
