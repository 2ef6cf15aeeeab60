// Option.ini readable by every local user while it holds a password: the program makes it its
// owner's alone, or refuses to start when it cannot.

#include "OptionFileModeUnit.h"
#include "shell/ConfigErrorUnit.h"
#include "support/Immutable.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

TEST(OptionFileMode, AFileHoldingAPasswordBecomesTheOwnersAlone) {
    struct {
        const char* Text;
        fs::perms Before;
        fs::perms After;
    } cases[] = {
        {"[SysOption]\nPassword=secret\n", fs::perms(0644), fs::perms(0600)},
        {"[SysOption]\nPassword=\n", fs::perms(0604), fs::perms(0600)},
        {"[DoorlockOption]\nDatabaseUrl=postgresql://desk:secret@db/halvane\n", fs::perms(0644),
         fs::perms(0600)},
        {"[DoorlockOption]\nDatabaseUrl=host=db password='a b'\n", fs::perms(0644),
         fs::perms(0600)},
        {"[DoorlockOption]\nDatabaseUrl=postgresql://db/halvane?password=secret\n", fs::perms(0644),
         fs::perms(0600)},
        // One libpq cannot read may hold a password all the same.
        {"[DoorlockOption]\nDatabaseUrl=postgresql://desk:secret@db/halvane?bogus=1\n",
         fs::perms(0644), fs::perms(0600)},
        // A password in a second section is as readable as one in the first.
        {"[SysOption]\nDoorlockPortNo=1\n[SysOption]\nPassword=secret\n", fs::perms(0644),
         fs::perms(0600)},
        // No password: left as the hotel set it.
        {"[SysOption]\nDoorlockPortNo=9000\n; Password=old\n", fs::perms(0644), fs::perms(0644)},
        {"[DoorlockOption]\nDatabaseUrl=host=db user=desk\n", fs::perms(0644), fs::perms(0644)},
        // Others may not read it: nothing to do.
        {"[SysOption]\nPassword=secret\n", fs::perms(0640), fs::perms(0640)},
    };
    TTempDir dir;
    const std::string path = dir.File("Option.ini");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        WriteFile(path, c.Text);
        fs::permissions(path, c.Before);
        const auto changed = ProtectOptionFile(path);
        EXPECT_EQ(fs::status(path).permissions(), c.After);
        EXPECT_EQ(changed.has_value(), c.Before != c.After);
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(c.Before));
        if (changed) {
            EXPECT_EQ(*changed, path +
                                    " holds a password and every local user could read it "
                                    "(mode " +
                                    mode + "): its mode is now 0600");
        }
    }
    EXPECT_FALSE(ProtectOptionFile(dir.File("missing.ini")));
}

TEST(OptionFileMode, AModeThatCannotBeChangedIsAConfigurationErrorNamingFileAndMode) {
    TTempDir dir;
    const std::string path = dir.File("Option.ini");
    WriteFile(path, "[SysOption]\nPassword=secret\n");
    fs::permissions(path, fs::perms(0644));
    // Root may change any file's mode; the immutable attribute stops root too.
    if (!SetImmutable(path, true))
        GTEST_SKIP() << "the file system has no immutable attribute";
    try {
        ProtectOptionFile(path);
        ADD_FAILURE() << "changed";
    } catch (const TConfigError& error) {
        EXPECT_NE(std::string(error.what())
                      .find(path + " holds a password and every local user "
                                   "may read it (mode 0644"),
                  std::string::npos)
            << error.what();
    }
    SetImmutable(path, false);
    EXPECT_EQ(fs::status(path).permissions(), fs::perms(0644));
}
