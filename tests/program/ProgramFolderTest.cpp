// Where the program keeps its files, from the option, the environment and the executable's
// folder; an installed program (folder not writable) falls back to the XDG state folder.

#include "ProgramFolderUnit.h"
#include "shell/ConfigErrorUnit.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(ProgramFolder, ChoiceByPrecedence) {
    using S = TProgramFolderSource;
    struct {
        TProgramFolderInputs Inputs;
        std::string Path;
        S Source;
    } cases[] = {
        {{"/srv/h/", "/env", "/opt/bin", false, "/state", "/home/u", ""}, "/srv/h", S::HomeOption},
        {{"", "/env/x/../y", "/opt/bin", false, "/state", "/home/u", ""},
         "/env/y",
         S::HomeVariable},
        {{"", "", "/opt/bin", true, "/state", "/home/u", "/data"}, "/opt/bin", S::BesideProgram},
        {{"", "", "/usr/bin", false, "/state", "/home/u", ""}, "/state/halvane", S::StateFolder},
        {{"", "", "/usr/bin", false, "", "/home/u", ""},
         "/home/u/.local/state/halvane",
         S::StateFolder},
        // A relative XDG_STATE_HOME is ignored, as the XDG rules say.
        {{"", "", "/usr/bin", false, "rel", "/home/u", ""},
         "/home/u/.local/state/halvane",
         S::StateFolder},
        // A system folder for installed copies (Windows: %ProgramData%\Halvane) comes before
        // the user's state folder.
        {{"", "", "/usr/bin", false, "/state", "/home/u", "/data/halvane/"},
         "/data/halvane",
         S::StateFolder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        const TProgramFolder folder = ChooseProgramFolder(c.Inputs);
        EXPECT_EQ(folder.Path, c.Path);
        EXPECT_EQ(folder.Source, c.Source);
    }
}

TEST(ProgramFolder, OptionAndVariableWinOverTheExecutableFolder) {
    TTempDir dir, other;
    ::setenv("HALVANE_HOME", dir.Path().c_str(), 1);
    EXPECT_EQ(LocateProgramFolder().Path, dir.Path().string());
    EXPECT_EQ(LocateProgramFolder(other.Path().string()).Path, other.Path().string());
    ::unsetenv("HALVANE_HOME");
}

// A folder named by hand is never made up: a typo must not start on defaults.
TEST(ProgramFolder, ANamedFolderThatDoesNotExistIsAConfigurationError) {
    TTempDir dir;
    const std::string missing = dir.File("no-such-folder");
    WriteFile(dir.File("a-file"), "");
    struct {
        std::string Home, Variable, Named;
    } cases[] = {
        {missing, "", "--home " + missing + ": the program folder " + missing + " does not exist"},
        {"", missing, "HALVANE_HOME=" + missing + ": the program folder"},
        {dir.File("a-file"), "", "is not a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Named);
        ::setenv("HALVANE_HOME", c.Variable.c_str(), 1);
        try {
            LocateProgramFolder(c.Home);
            ADD_FAILURE() << "located";
        } catch (const TConfigError& error) {
            EXPECT_NE(std::string(error.what()).find(c.Named), std::string::npos) << error.what();
        }
        EXPECT_FALSE(std::filesystem::exists(missing));
    }
    ::unsetenv("HALVANE_HOME");
}
