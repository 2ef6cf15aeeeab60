#pragma once

#include <string>

// Where the program folder was found.
enum class TProgramFolderSource { HomeOption, HomeVariable, BesideProgram, StateFolder };

struct TProgramFolder {
    std::string Path; // absolute, without a trailing separator
    TProgramFolderSource Source = TProgramFolderSource::BesideProgram;
};

// What decides the program folder, gathered from the process so the choice can be tested.
struct TProgramFolderInputs {
    std::string Home;               // --home
    std::string HomeVariable;       // $HALVANE_HOME
    std::string ProgramDir;         // the folder of the running executable
    bool ProgramDirWritable = true; // false for an installed program, or a folder not writable
    std::string StateHome;          // $XDG_STATE_HOME
    std::string UserHome;           // $HOME, else the user's home from the password database
    std::string DataFolder;         // the system's folder for an installed copy, if it has one
    bool HomeVariableSet = false;   // $HALVANE_HOME is set, if only to nothing
};

// The folder that holds Option.ini, Client.db and the daily logs: `Home` when given (--home),
// else $HALVANE_HOME, else the folder of the running executable when the program may write
// there and is not installed, else `DataFolder` when the system has one, else
// $XDG_STATE_HOME/halvane (~/.local/state/halvane when that is unset or not absolute).
TProgramFolder ChooseProgramFolder(const TProgramFolderInputs& inputs);

// ChooseProgramFolder for this process; the state folder is created (private to the user) when
// missing. Throws std::runtime_error when it cannot be created, and TConfigError when the folder
// that --home or $HALVANE_HOME names does not exist or is no folder, or $HALVANE_HOME is set but
// empty.
TProgramFolder LocateProgramFolder(const std::string& home = {});

// The path of LocateProgramFolder.
std::string ProgramFolder(const std::string& home = {});
