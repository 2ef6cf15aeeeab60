#include "shell/ConfigErrorUnit.h"
#include "shell/IniFileUnit.h"
#include "shell/SysOptionUnit.h"
#include "support/Immutable.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

TSysOption LoadFrom(const TTempDir& dir, const std::string& text) {
    WriteFile(dir.File("Option.ini"), text);
    TSysOption options(dir.File("Option.ini"));
    options.Load();
    return options;
}

} // namespace

TEST(SysOption, MissingFileGivesEveryDefaultAndCreatesNothing) {
    TTempDir dir;
    TSysOption options(dir.File("Option.ini"));
    options.Load();
    EXPECT_EQ(options.DoorlockPortNo, 8886);
    EXPECT_EQ(options.PolicePortNo, 8885);
    EXPECT_EQ(options.MemberPortNo, 8883);
    EXPECT_EQ(options.ScanPortNo, 8881);
    EXPECT_EQ(options.Password, "wexoti");
    EXPECT_EQ(options.DelayMinutes, 0);
    EXPECT_EQ(options.DelayMinutes2, 0);
    EXPECT_FALSE(options.UseNativeDoorlockDb);
    EXPECT_FALSE(options.SaveDoorlockRecord);
    EXPECT_EQ(options.ReadTimeoutSeconds, 30);
    EXPECT_EQ(options.MaxConnections, 64);
    EXPECT_FALSE(std::filesystem::exists(dir.File("Option.ini")));
}

TEST(SysOption, IntegerForms) {
    struct {
        const char* Value;
        int Expected;
    } cases[] = {
        {"8886", 8886},
        {"0x22B6", 8886},
        {"0X22b6", 8886},
        {"$22B6", 8886},
        {"+8886", 8886},
        {"-5", -5},
        {" 8887 ", 8887},
        {"\"8888\"", 8888},
        {"abc", 0},
        {"", 0},
        {"0x", 0},
        {"$", 0},
        {"12abc", 0},
        {"1.5", 0},
        {"99999999999", 0},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"$FFFFFFFF", -1},
    };
    TTempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Value);
        WriteFile(dir.File("Option.ini"), std::string("[A]\nN=") + c.Value + "\n");
        EXPECT_EQ(TIniFile(dir.File("Option.ini")).ReadInteger("A", "N", 0), c.Expected);
    }
}

TEST(SysOption, BooleansAreReadAsIntegers) {
    struct {
        const char* Value;
        bool Expected;
    } cases[] = {{"1", true},  {"2", true},    {"-1", true},    {"0x10", true},
                 {"0", false}, {"yes", false}, {"true", false}, {"", false}};
    TTempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Value);
        auto options =
            LoadFrom(dir, std::string("[DoorlockOption]\nUseNativeDoorlockDb=") + c.Value + "\n");
        EXPECT_EQ(options.UseNativeDoorlockDb, c.Expected);
    }
}

TEST(SysOption, SectionsAndKeysIgnoreCaseAndTheFirstMatchWins) {
    TTempDir dir;
    auto options = LoadFrom(dir, "; settings\r\n[sysoption]\r\nDOORLOCKPORTNO = 9001\r\n"
                                 "doorlockportno=9002\r\n[DOORLOCKOPTION]\r\ndelayminutes=-15\r\n"
                                 "[SysOption]\r\nPolicePortNo=9003\r\n");
    EXPECT_EQ(options.DoorlockPortNo, 9001);
    EXPECT_EQ(options.DelayMinutes, -15);
    EXPECT_EQ(options.PolicePortNo, 8885); // a second section of the same name is not read
}

TEST(SysOption, StringsEmptyPresentLongAndUtf8) {
    TTempDir dir;
    EXPECT_EQ(LoadFrom(dir, "[SysOption]\nPassword=\n").Password, "");
    EXPECT_EQ(LoadFrom(dir, "[SysOption]\nPassword = 管理员 \n").Password, "管理员");
    EXPECT_EQ(LoadFrom(dir, "[SysOption]\nPassword=a=b\n").Password, "a=b");
    const std::string longValue(3000, 'x');
    EXPECT_EQ(LoadFrom(dir, "[SysOption]\nPassword=" + longValue + "\n").Password,
              std::string(2047, 'x'));
    // A cut never splits a character: 2046 ASCII bytes then a three-byte character.
    EXPECT_EQ(LoadFrom(dir, "[SysOption]\nPassword=" + std::string(2046, 'y') + "密\n").Password,
              std::string(2046, 'y'));
}

TEST(SysOption, GarbageFileGivesDefaults) {
    TTempDir dir;
    auto options = LoadFrom(dir, "\x01\x02garbage\x7F[[[=\n=8887\n");
    EXPECT_EQ(options.DoorlockPortNo, 8886);
    EXPECT_EQ(options.Password, "wexoti");
}

// Each of these would otherwise start the program on a silent default that may open the port to
// more clients than the hotel listed: the load stops, naming the file, the key and the problem.
TEST(SysOption, SettingsThatWouldSilentlyWidenAccessAreRefused) {
    const std::string cut = "10.0.0.1," + std::string(2036 - 9, ' ') + "127.0.0.1/32";
    std::string utf16;
    for (const char c : std::string("[SysOption]\r\nAllowedClients=10.0.0.1\r\n"))
        utf16 += std::string{c, '\0'};
    struct {
        std::string Text;
        std::string Named;
    } cases[] = {
        {"[SysOption]\nDoorlockPortNo=0\n", "[SysOption] DoorlockPortNo=0 is not valid"},
        {"[SysOption]\nPolicePortNo=0x10000\n", "[SysOption] PolicePortNo=0x10000 is not valid"},
        {"[SysOption]\nMemberPortNo=-1\n", "[SysOption] MemberPortNo=-1 is not valid"},
        {"[SysOption]\nAllowedClients=" + cut + "\n",
         "[SysOption] AllowedClients is 2048 characters long; at most 2047"},
        {"[DoorlockOption]\nDatabaseUrl=host=db password=" + std::string(2040, 'p') + "\n",
         "[DoorlockOption] DatabaseUrl is 2057 characters long"},
        {"[SysOption]\nAllowedClients=10.0.0.1\nallowedclients=10.0.0.2\n",
         "[SysOption] AllowedClients is given 2 times"},
        {"[SysOption]\nPassword=x\n[Other]\n[SYSOPTION]\nAllowedClients=10.0.0.1\n"
         "[SysOption]\nAllowedClients=\n",
         "[SysOption] AllowedClients is given 2 times"},
        {"[SysOption]\nListenAddress=127.0.0.1\n[SysOption]\nListenAddress=10.0.0.1\n",
         "[SysOption] ListenAddress is given 2 times"},
        {"[SysOption]\nPassword=x\n[sysoption]\nAllowedClients=10.0.0.1\n",
         "[SysOption] AllowedClients stands in a second [SysOption] section"},
        {"\xFF\xFE" + utf16, "is saved as UTF-16"},
        {utf16, "holds NUL bytes"},
    };
    TTempDir dir;
    auto expectRefused = [&](const std::string& named, auto load) {
        try {
            load();
            ADD_FAILURE() << "loaded";
        } catch (const TConfigError& error) {
            const std::string what = error.what();
            EXPECT_EQ(what.find(dir.File("Option.ini")), 0u) << what;
            EXPECT_NE(what.find(named), std::string::npos) << what;
        }
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Named);
        expectRefused(c.Named, [&] { LoadFrom(dir, c.Text); });
    }
    // A file that is there but cannot be read is no missing file (root reads any file, so a
    // folder stands in for one without read permission).
    std::filesystem::remove(dir.File("Option.ini"));
    std::filesystem::create_directory(dir.File("Option.ini"));
    TSysOption unreadable(dir.File("Option.ini"));
    expectRefused("Option.ini cannot be read: Is a directory", [&] { unreadable.Load(); });
    EXPECT_THROW(unreadable.Save(), TConfigError);
    std::filesystem::remove(dir.File("Option.ini"));
    // Keys that do not decide access keep the first-wins rule, and a value at the limit is whole.
    const auto options = LoadFrom(
        dir, "[SysOption]\nDoorlockPortNo=9001\nDoorlockPortNo=0\nAllowedClients=10.0.0.1," +
                 std::string(2029, ' ') +
                 "127.0.0.1\n[DoorlockOption]\nDatabaseUrl=a\nDatabaseUrl=b\n"
                 "[SysOption]\nDoorlockPortNo=9002\n[DoorlockOption]\nDatabaseUrl=c\n");
    EXPECT_EQ(options.DoorlockPortNo, 9001);
    EXPECT_EQ(options.DatabaseUrl, "a");
    EXPECT_EQ(options.AllowedClients.size(), 2047u);
}

TEST(SysOption, SaveWritesEveryKeyWithMemoryValuesAndLeavesForeignLinesAlone) {
    TTempDir dir;
    const std::string original = "; hotel settings\n[SysOption]\nDoorlockPortNo=0x22B7\n"
                                 "PolicePortNo=7001\nMemberPortNo=7002\nCustomKey=keep me\n"
                                 "MaxConnections=5\n\n[Other]\nx=1\n";
    auto options = LoadFrom(dir, original);
    options.Password = "新密码";
    options.Save();

    const std::string saved = ReadFile(dir.File("Option.ini"));
    EXPECT_NE(saved.find("; hotel settings\n"), std::string::npos);
    EXPECT_NE(saved.find("CustomKey=keep me\n"), std::string::npos);
    EXPECT_NE(saved.find("MaxConnections=5\n"), std::string::npos);
    EXPECT_NE(saved.find("[Other]\nx=1\n"), std::string::npos);
    EXPECT_NE(saved.find("DoorlockPortNo=8887\n"), std::string::npos);
    EXPECT_NE(saved.find("Password=新密码\n"), std::string::npos);
    EXPECT_NE(saved.find("[DoorlockOption]\n"), std::string::npos);

    TSysOption reloaded(dir.File("Option.ini"));
    reloaded.Load();
    EXPECT_EQ(reloaded.Password, "新密码");
    EXPECT_EQ(reloaded.DoorlockPortNo, 8887);
    EXPECT_EQ(reloaded.PolicePortNo, 7001);
    EXPECT_EQ(reloaded.MemberPortNo, 7002);
    EXPECT_EQ(reloaded.ScanPortNo, 8881);
    EXPECT_EQ(reloaded.MaxConnections, 5);
}

TEST(SysOption, SaveCreatesAMissingFileWithAllNineKeys) {
    TTempDir dir;
    TSysOption options(dir.File("Option.ini"));
    options.Load();
    options.Save();
    const std::string saved = ReadFile(dir.File("Option.ini"));
    for (const char* key : {"Password=wexoti", "DoorlockPortNo=8886", "PolicePortNo=8885",
                            "MemberPortNo=8883", "ScanPortNo=8881", "DelayMinutes=0",
                            "DelayMinutes2=0", "UseNativeDoorlockDb=0", "SaveDoorlockRecord=0"})
        EXPECT_NE(saved.find(key), std::string::npos) << key;
    EXPECT_EQ(saved.find("ReadTimeoutSeconds"), std::string::npos);
    EXPECT_EQ(saved.find("MaxConnections"), std::string::npos);
}

// The shared store's address may hold a password: read at start-up, never written by Save.
TEST(SysOption, DatabaseUrlIsReadAndNeverWrittenBack) {
    TTempDir dir;
    const std::string url = "postgresql://desk:Pa55word@db.hotel.lan/halvane";
    WriteFile(dir.File("Option.ini"), "[DoorlockOption]\nDatabaseUrl=" + url + "\n");
    TSysOption options(dir.File("Option.ini"));
    options.Load();
    EXPECT_EQ(options.DatabaseUrl, url);
    options.DatabaseUrl = "changed";
    options.Save();
    const std::string saved = ReadFile(dir.File("Option.ini"));
    EXPECT_NE(saved.find("DatabaseUrl=" + url + "\n"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("changed"), std::string::npos) << saved;
}

TEST(SysOption, SaveKeepsTheFileLineEndings) {
    TTempDir dir;
    auto options = LoadFrom(dir, "[SysOption]\r\nPassword=old\r\n");
    options.Password = "new";
    options.Save();
    const std::string saved = ReadFile(dir.File("Option.ini"));
    EXPECT_NE(saved.find("[SysOption]\r\nPassword=new\r\n"), std::string::npos);
    EXPECT_EQ(saved.find("\n\n"), std::string::npos);
}

TEST(SysOption, SaveFailureNamesTheFullPath) {
    TTempDir dir;
    const std::string path = dir.File("no-such-folder/Option.ini");
    TSysOption options(path);
    options.Load();
    try {
        options.Save();
        FAIL() << "Save should fail";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "Unable to write to " + path);
    }
}

TEST(IniFile, UpdateAddsKeyAtTheEndOfItsSectionAndQuotesAreStripped) {
    EXPECT_EQ(TIniFile::Update("[A]\nx=1\n\n[B]\ny=2\n", "a", "z", "3"),
              "[A]\nx=1\nz=3\n\n[B]\ny=2\n");
    EXPECT_EQ(TIniFile::Update("[A]\nx=1", "A", "X", "5"), "[A]\nx=5\n");
    EXPECT_EQ(TIniFile::Update("", "A", "x", "1"), "[A]\nx=1\n");
    // A file cut after a CR: the CR ends that line, the new key stands on a line of its own.
    EXPECT_EQ(TIniFile::Update("[SysOption]\r\nA=1\r", "SysOption", "Password", "new"),
              "[SysOption]\r\nA=1\rPassword=new\r\n");
    EXPECT_EQ(TIniFile::Update("[B]\r\nA=1\r", "SysOption", "Password", "new"),
              "[B]\r\nA=1\r[SysOption]\r\nPassword=new\r\n");
    EXPECT_EQ(TIniFile::Lookup("[A]\nx='quoted'\n", "A", "x").value(), "quoted");
    EXPECT_EQ(TIniFile::Lookup("\xEF\xBB\xBF[A]\nx=1\n", "A", "x").value(), "1");
    EXPECT_FALSE(TIniFile::Lookup("[A]\nx=1\n", "B", "x").has_value());
}

// Two corners where the profile functions differ from a naive reader: a lone CR ends a line
// as LF and CR LF do, and a '[' with no ']' opens no section. Reading and writing agree.
TEST(IniFile, LoneCrEndsALineAndAnUnclosedBracketOpensNoSection) {
    const std::string crOnly = "[SysOption]\rPassword=cr\rDoorlockPortNo=7000\r";
    EXPECT_EQ(TIniFile::Lookup(crOnly, "SysOption", "Password").value(), "cr");
    EXPECT_EQ(TIniFile::Lookup(crOnly, "SysOption", "DoorlockPortNo").value(), "7000");
    EXPECT_EQ(TIniFile::Update(crOnly, "SysOption", "Password", "new"),
              "[SysOption]\rPassword=new\rDoorlockPortNo=7000\r");
    EXPECT_EQ(TIniFile::Update(crOnly, "SysOption", "ScanPortNo", "1"),
              "[SysOption]\rPassword=cr\rDoorlockPortNo=7000\rScanPortNo=1\r");
    EXPECT_EQ(TIniFile::Lookup("[A]\r\nx=1\ry=2\n", "A", "y").value(), "2");

    const std::string unclosed = "[SysOption]\nPassword=kept\n[Broken\nDoorlockPortNo=7001\n";
    EXPECT_EQ(TIniFile::Lookup(unclosed, "SysOption", "DoorlockPortNo").value(), "7001");
    EXPECT_FALSE(TIniFile::Lookup(unclosed, "Broken", "DoorlockPortNo").has_value());
    EXPECT_FALSE(TIniFile::Lookup("[Broken\nx=1\n", "Broken", "x").has_value());
    EXPECT_EQ(TIniFile::Update(unclosed, "SysOption", "DoorlockPortNo", "1"),
              "[SysOption]\nPassword=kept\n[Broken\nDoorlockPortNo=1\n");
    EXPECT_EQ(TIniFile::Update("[Broken\n", "Broken", "x", "1"), "[Broken\n[Broken]\nx=1\n");

    TTempDir dir;
    EXPECT_EQ(LoadFrom(dir, crOnly).DoorlockPortNo, 7000);
}

TEST(IniFile, ReadsBackTellsWhichValuesSurviveAWrite) {
    for (const char* value : {"", "wexoti", "a b", "a\"b", "\"a", "'a\"", "新密码", "x=y", ";c"})
        EXPECT_TRUE(TIniFile::ReadsBack(value)) << value;
    for (const char* value : {"\"abc\"", "'abc'", " a", "a ", "a\nb", "a\rb", "\"\""})
        EXPECT_FALSE(TIniFile::ReadsBack(value)) << value;
    EXPECT_FALSE(TIniFile::ReadsBack(std::string("a\0b", 3)));
    EXPECT_FALSE(TIniFile::ReadsBack("\xB9\xDC")); // not UTF-8: the file would not read again
    EXPECT_TRUE(TIniFile::ReadsBack(std::string(2047, 'x')));
    EXPECT_FALSE(TIniFile::ReadsBack(std::string(2048, 'x')));
}

// Option.ini holds the administrator password.
TEST(IniFile, ACreatedFileIsTheOwnersAloneAndAnExistingOneKeepsItsMode) {
    TTempDir dir;
    const std::string path = dir.File("Option.ini");
    const mode_t previous = ::umask(0);
    TIniFile(path).WriteString("SysOption", "Password", "x");
    EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0600));
    std::filesystem::permissions(path, std::filesystem::perms(0640));
    TIniFile(path).WriteString("SysOption", "Password", "y");
    EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0640));
    ::umask(previous);
    EXPECT_EQ(ReadFile(path), "[SysOption]\nPassword=y\n");
}

// A folder that takes no new files: the file is rewritten in place, shorter or longer, and
// never left cut.
TEST(IniFile, InPlaceRewriteEndsWithTheWholeNewText) {
    TTempDir dir;
    const std::string folder = dir.File("ro");
    std::filesystem::create_directory(folder);
    const std::string path = folder + "/Option.ini";
    WriteFile(path, "[SysOption]\nPassword=" + std::string(100, 'a') + "\nX=1\n");
    // Root ignores the folder's mode; the immutable attribute stops it too.
    std::filesystem::permissions(folder, std::filesystem::perms(0500));
    if (::geteuid() == 0 && !SetImmutable(folder, true))
        GTEST_SKIP() << "the file system has no immutable attribute for root to respect";
    TIniFile(path).WriteString("SysOption", "Password", "short");
    EXPECT_EQ(ReadFile(path), "[SysOption]\nPassword=short\nX=1\n");
    TIniFile(path).WriteString("SysOption", "Password", std::string(200, 'b'));
    EXPECT_EQ(ReadFile(path), "[SysOption]\nPassword=" + std::string(200, 'b') + "\nX=1\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                            std::filesystem::directory_iterator()),
              1)
        << "a temporary file was left";
    SetImmutable(folder, false);
    std::filesystem::permissions(folder, std::filesystem::perms(0700));
}

// A key of the program where it is not read: one that decides who gets in or where the records
// go stops the load, naming the file, the key, the section it stands in and its own; any other
// is a warning. The hotel's own keys and sections pass without a word.
TEST(SysOption, KeysOutsideTheirSection) {
    struct {
        std::string Text;
        std::string Refused; // empty: loaded
        std::vector<std::string> Warned;
    } cases[] = {
        // Appended at the end of the file, the common mistake.
        {"[SysOption]\nPassword=x\n[DoorlockOption]\nDelayMinutes=5\nAllowedClients=10.0.0.1\n",
         ": AllowedClients stands in [DoorlockOption], where it is not read; it belongs in "
         "[SysOption]: move it there",
         {}},
        {"ListenAddress=127.0.0.1\n[SysOption]\nPassword=x\n",
         ": ListenAddress stands above the first section, where it is not read; it belongs in "
         "[SysOption]",
         {}},
        {"[SysOptions]\nmaxconnections=5\n",
         ": maxconnections stands in [SysOptions], where it is not read; it belongs in "
         "[SysOption]",
         {}},
        {"[SysOption]\nDatabaseUrl=host=db\n",
         ": DatabaseUrl stands in [SysOption], where it is not read; it belongs in "
         "[DoorlockOption]",
         {}},
        // Given in its own section too: which one was meant cannot be known.
        {"[SysOption]\nAllowedClients=10.0.0.1\n[DoorlockOption]\nAllowedClients=10.0.0.2\n",
         ": AllowedClients stands in [DoorlockOption]",
         {}},
        {"Password=x\n[DoorlockOption]\nDoorlockPortNo=9000\nUseNativeDoorlockDb=1\n",
         "",
         {": Password stands above the first section, where it is not read; it belongs in "
          "[SysOption], so it has no effect",
          ": DoorlockPortNo stands in [DoorlockOption], where it is not read; it belongs in "
          "[SysOption], so it has no effect"}},
        {"[Hotel]\nName=Seaview\n[SysOption]\nTheme=dark\nPassword=x\n[SYSOPTION]\n"
         "DoorlockPortNo=9000\n",
         "",
         {}},
    };
    TTempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        try {
            const TSysOption options = LoadFrom(dir, c.Text);
            EXPECT_EQ(c.Refused, "") << "loaded";
            ASSERT_EQ(options.Warnings.size(), c.Warned.size());
            for (size_t i = 0; i < c.Warned.size(); ++i)
                EXPECT_EQ(options.Warnings[i], dir.File("Option.ini") + c.Warned[i]);
        } catch (const TConfigError& error) {
            EXPECT_NE(c.Refused, "") << error.what();
            EXPECT_EQ(std::string(error.what()).find(dir.File("Option.ini") + c.Refused), 0u)
                << error.what();
        }
    }
}

// Values the integer rules read as the default keep that reading, and say so.
TEST(SysOption, AValueReadAsTheDefaultIsWarnedAbout) {
    struct {
        const char* Line;
        const char* Warned; // null: no warning
    } cases[] = {
        {"[SysOption]\nDoorlockPortNo=8886x", "[SysOption] DoorlockPortNo=\"8886x\" is not an "
                                              "integer (decimal digits, or hex as 0x22B6 or "
                                              "$22B6): read as the default, 8886"},
        {"[SysOption]\nDoorlockPortNo=88 86", "DoorlockPortNo=\"88 86\" is not an integer"},
        {"[SysOption]\nDoorlockPortNo=８８８６", "DoorlockPortNo=\"８８８６\" is not an integer"},
        {"[SysOption]\nMaxConnections=6.5", "MaxConnections=\"6.5\" is not an integer (decimal "
                                            "digits, or hex as 0x22B6 or $22B6): read as the "
                                            "default, 64"},
        {"[DoorlockOption]\nSaveDoorlockRecord=yes",
         "[DoorlockOption] SaveDoorlockRecord=\"yes\" is not an integer (decimal digits, or hex "
         "as 0x22B6 or $22B6): read as the default, 0 (off)"},
        {"[DoorlockOption]\nDelayMinutes=ten", "DelayMinutes=\"ten\" is not an integer"},
        {"[SysOption]\nDoorlockPortNo=0x22B6", nullptr},
        {"[SysOption]\nDoorlockPortNo=$22B6", nullptr},
        {"[SysOption]\nDoorlockPortNo=", nullptr},
        {"[DoorlockOption]\nUseNativeDoorlockDb=2", nullptr},
    };
    TTempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Line);
        const TSysOption options = LoadFrom(dir, std::string(c.Line) + "\n");
        if (!c.Warned) {
            EXPECT_TRUE(options.Warnings.empty()) << options.Warnings.front();
            continue;
        }
        ASSERT_EQ(options.Warnings.size(), 1u);
        EXPECT_EQ(options.Warnings[0].find(dir.File("Option.ini") + " ["), 0u);
        EXPECT_NE(options.Warnings[0].find(c.Warned), std::string::npos) << options.Warnings[0];
        EXPECT_EQ(options.DoorlockPortNo, 8886);
    }
}

// An Option.ini an older desk program wrote on a Chinese Windows: GBK, code page 936.
TEST(IniFile, AFileInTheSystemsCodePageIsReadAndWrittenBackInIt) {
    TTempDir dir;
    const std::string path = dir.File("Option.ini");
    // "[SysOption]\r\nPassword=管理员\r\n; 前台\r\n" in GBK.
    const std::string gbk = "[SysOption]\r\nPassword=\xB9\xDC\xC0\xED\xD4\xB1\r\n; "
                            "\xC7\xB0\xCC\xA8\r\n";
    WriteFile(path, gbk);

    // Where the system has no such code page, it is refused with the way to convert it.
    try {
        TIniFile(path, 0).ReadString("SysOption", "Password", "");
        ADD_FAILURE() << "read";
    } catch (const TConfigError& error) {
        EXPECT_EQ(std::string(error.what()).find(path + " is not UTF-8 text"), 0u) << error.what();
        EXPECT_NE(std::string(error.what()).find("iconv -f GBK -t UTF-8 Option.ini"),
                  std::string::npos)
            << error.what();
    }

    TIniFile ini(path, 936);
    EXPECT_EQ(ini.ReadString("SysOption", "Password", ""), "管理员");
    ini.WriteString("SysOption", "Password", "新密码");
    // "新密码" in GBK; the comment keeps its bytes.
    EXPECT_EQ(ReadFile(path), "[SysOption]\r\nPassword=\xD0\xC2\xC3\xDC\xC2\xEB\r\n; "
                              "\xC7\xB0\xCC\xA8\r\n");
    // A character GBK lacks is refused and the file left as it is, rather than saved as UTF-8.
    try {
        ini.WriteString("SysOption", "Password", "pass😀");
        ADD_FAILURE() << "written";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what())
                      .find("Unable to write to " + path +
                            ": Password holds "
                            "a character that the file's code page (936)"),
                  0u)
            << error.what();
    }
    EXPECT_EQ(ReadFile(path).find("pass"), std::string::npos);
    // A UTF-8 file stays UTF-8, whatever the code page; bytes the code page would not give back
    // as they were are refused.
    WriteFile(path, "[SysOption]\nPassword=管理员\n");
    TIniFile(path, 936).WriteString("SysOption", "Password", "前台");
    EXPECT_EQ(ReadFile(path), "[SysOption]\nPassword=前台\n");
    WriteFile(path, "[SysOption]\nPassword=\xFF\xFF\n");
    EXPECT_THROW(TIniFile(path, 936).ReadString("SysOption", "Password", ""), TConfigError);
}
