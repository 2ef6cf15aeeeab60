// Settings the program refuses to start with, through halvane-server as the service runs it: each
// would otherwise leave the port open to more clients than the hotel asked for, or serve without a
// log or a store. The process ends with exit status 78 before it listens, naming the file, the key
// and the problem.

#include "support/ChildProcess.h"
#include "support/FreePort.h"
#include "support/LoopbackClient.h"
#include "support/TempDir.h"
#include "support/WaitUntilAccepting.h"

#include <gtest/gtest.h>

namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string LogText(const std::filesystem::path& home) {
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(home))
        if (entry.path().extension() == ".LOG")
            text += ReadFile(entry.path().string());
    return text;
}

class Settings : public testing::Test {
protected:
    // Option.ini holds `settings` with every "PORT" replaced by a free port, readable by all as
    // an editor under the usual umask leaves it.
    std::unique_ptr<TChildProcess> Start(std::string settings, std::vector<std::string> args = {},
                                         std::map<std::string, std::string> env = {}) {
        Port = FreePort();
        for (size_t at; (at = settings.find("PORT")) != std::string::npos;)
            settings.replace(at, 4, std::to_string(Port));
        WriteFile(Home.File("Option.ini"), settings);
        std::filesystem::permissions(Home.File("Option.ini"), std::filesystem::perms(0644));
        env.try_emplace("HALVANE_HOME", Home.Path().string());
        env["TARNEL_SIM_DIR"] = Home.Path().string();
        return std::make_unique<TChildProcess>(HALVANE_SERVER_BIN, args, env);
    }

    // The start was refused: status 78, each of `named` on standard error and in the log, no
    // start line, nothing listening.
    void ExpectRefused(TChildProcess& process, const std::vector<std::string>& named,
                       bool logged = true) {
        EXPECT_EQ(process.Wait(), 78) << process.Output();
        for (const std::string& part : named) {
            EXPECT_TRUE(Contains(process.Output(), part)) << part << "\n" << process.Output();
            if (logged) {
                EXPECT_TRUE(Contains(LogText(Home.Path()), part)) << part;
            }
        }
        EXPECT_FALSE(Contains(process.Output(), "已经启动")) << process.Output();
        EXPECT_THROW(TLoopbackClient probe(Port), std::runtime_error);
    }

    void ExpectServes(TChildProcess& process) {
        ASSERT_TRUE(WaitUntilAccepting(Port, process)) << process.Output();
        process.Signal(SIGTERM);
        EXPECT_EQ(process.Wait(), 0) << process.Output();
    }

    TTempDir Home;
    uint16_t Port = 0;
};

} // namespace

TEST_F(Settings, RequireAllowedClientsRefusesAFileThatDoesNotSayWhoMayConnect) {
    for (const char* missing : {"", "AllowedClients=\n", "AllowedClients = \t\n"}) {
        SCOPED_TRACE(missing);
        auto process = Start(std::string("[SysOption]\nDoorlockPortNo=PORT\n") + missing,
                             {"--require-allowed-clients"});
        ExpectRefused(*process, {Home.File("Option.ini") + " [SysOption] AllowedClients is not set",
                                 "0.0.0.0/0"});
    }
    // Everyone, said explicitly; and without the option a missing list still serves everyone.
    auto everyone = Start("[SysOption]\nDoorlockPortNo=PORT\nAllowedClients=0.0.0.0/0\n",
                          {"--require-allowed-clients"});
    ExpectServes(*everyone);
    auto byHand = Start("[SysOption]\nDoorlockPortNo=PORT\n");
    ExpectServes(*byHand);
}

TEST_F(Settings, AFileThatWouldSilentlyWidenAccessStopsTheStart) {
    // The value limit would turn the last entry into 127.0.0.1/3: 127.0.0.2 and .3 admitted.
    const std::string cut = "10.0.0.1," + std::string(2027, ' ') + "127.0.0.1/32";
    std::string utf16 = "\xFF\xFE";
    for (const char c :
         std::string("[SysOption]\r\nDoorlockPortNo=PORT\r\nAllowedClients=10.0.0.1\r\n"))
        utf16 += std::string{c, '\0'};
    struct {
        std::string Text;
        std::string Named;
    } cases[] = {
        {"[SysOption]\nDoorlockPortNo=PORT\nAllowedClients=" + cut + "\n",
         "[SysOption] AllowedClients is 2048 characters long"},
        {"[SysOption]\nDoorlockPortNo=PORT\nAllowedClients=,\n",
         "[SysOption] AllowedClients=\",\" is not valid: an entry is empty"},
        {"[SysOption]\nDoorlockPortNo=PORT\n[DoorlockOption]\n[SysOption]\n"
         "AllowedClients=127.0.0.2\n",
         "[SysOption] AllowedClients stands in a second [SysOption] section"},
        {"[SysOption]\nDoorlockPortNo=PORT\nListenAddress=127.0.0.1\nListenAddress=127.0.0.2\n",
         "[SysOption] ListenAddress is given 2 times"},
        {utf16, "is saved as UTF-16"},
        {"[SysOption]\nDoorlockPortNo=0\n", "[SysOption] DoorlockPortNo=0 is not valid"},
        // Below [DoorlockOption], as a line appended at the end of the file stands, or above
        // the first section: never read, so everyone would be served.
        {"[SysOption]\nDoorlockPortNo=PORT\n[DoorlockOption]\nDelayMinutes=0\n"
         "AllowedClients=127.0.0.2\n",
         ": AllowedClients stands in [DoorlockOption], where it is not read; it belongs in "
         "[SysOption]"},
        {"AllowedClients=127.0.0.2\n[SysOption]\nDoorlockPortNo=PORT\n",
         ": AllowedClients stands above the first section"},
        // The other way round, the records would go to the local file instead of the server.
        {"[SysOption]\nDoorlockPortNo=PORT\nDatabaseUrl=host=db.hotel.lan\n",
         ": DatabaseUrl stands in [SysOption], where it is not read; it belongs in "
         "[DoorlockOption]"},
        // A section name mistyped holds nothing the program reads.
        {"[SysOption]\nDoorlockPortNo=PORT\n[SysOptoin]\nMaxConnections=4\n",
         ": MaxConnections stands in [SysOptoin]"},
        {"[SysOption]\nDoorlockPortNo=PORT\nAllowedClients=192.168.1.20/0\n",
         "\"192.168.1.20/0\" admits every address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Named);
        auto process = Start(c.Text);
        ExpectRefused(*process, {Home.File("Option.ini"), c.Named});
    }
}

// A folder named by hand that does not exist: no settings, no log, no store anywhere else.
TEST_F(Settings, AProgramFolderThatDoesNotExistStopsTheStart) {
    const std::string missing = Home.File("no-such-folder");
    auto byOption = Start("[SysOption]\nDoorlockPortNo=PORT\n", {"--home", missing});
    ExpectRefused(*byOption,
                  {"--home " + missing + ": the program folder " + missing + " does not exist"},
                  false);
    auto byVariable = Start("[SysOption]\nDoorlockPortNo=PORT\n", {}, {{"HALVANE_HOME", missing}});
    ExpectRefused(*byVariable, {"HALVANE_HOME=" + missing + ": the program folder"}, false);
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_EQ(LogText(Home.Path()), "");
}

TEST_F(Settings, AnOptionIniWithAPasswordThatOthersMayReadIsMadeTheOwnersAlone) {
    const std::string path = Home.File("Option.ini");
    auto process = Start("[SysOption]\nDoorlockPortNo=PORT\nPassword=secret\n");
    ExpectServes(*process);
    EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0600));
    const std::string line = path + " holds a password and every local user could read it (mode "
                                    "0644): its mode is now 0600";
    EXPECT_TRUE(Contains(LogText(Home.Path()), line)) << LogText(Home.Path());
}

// A delay near the integer's limit would move a card's start into another millennium.
TEST_F(Settings, ADelayOfMoreThanADayStopsTheStart) {
    for (const char* line : {"DelayMinutes=1441", "DelayMinutes=-2147483648", "DelayMinutes2=-1441",
                             "DelayMinutes2=2147483647"}) {
        SCOPED_TRACE(line);
        auto process = Start(std::string("[SysOption]\nDoorlockPortNo=PORT\n[DoorlockOption]\n") +
                             line + "\n");
        ExpectRefused(*process, {Home.File("Option.ini") + " [DoorlockOption] " + line +
                                 " is not valid: a delay is a number of minutes from -1440 to "
                                 "1440"});
    }
    auto edge = Start("[SysOption]\nDoorlockPortNo=PORT\n[DoorlockOption]\nDelayMinutes=1440\n"
                      "DelayMinutes2=-1440\n");
    ExpectServes(*edge);
}

// What libpq accepts as a connection string but refuses when it connects: refused at the start,
// not at the first issue that needs the store. A server that cannot be reached is no such
// fault (the shared-store tests hold that).
TEST_F(Settings, ADatabaseUrlLibpqWouldRefuseOnConnectingStopsTheStart) {
    struct {
        const char* Url;
        const char* Named;
    } cases[] = {
        {"postgresql://desk:Pa55word@db.hotel.lan:54x2/halvane", "port \"54x2\" is not a number"},
        {"host=db.hotel.lan port=70000 password=Pa55word", "port \"70000\" is not a number"},
        {"host=db.hotel.lan sslmode=requir password=Pa55word", "sslmode \"requir\" is none of"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Url);
        auto process =
            Start(std::string("[SysOption]\nDoorlockPortNo=PORT\n[DoorlockOption]\nDatabaseUrl=") +
                  c.Url + "\n");
        ExpectRefused(*process,
                      {"Option.ini [DoorlockOption] DatabaseUrl is not valid: ", c.Named});
        EXPECT_FALSE(Contains(process->Output(), "Pa55word")) << process->Output();
    }
}

TEST_F(Settings, AnEmptyHalvaneHomeStopsTheStart) {
    auto process = Start("[SysOption]\nDoorlockPortNo=PORT\n", {}, {{"HALVANE_HOME", ""}});
    ExpectRefused(*process, {"HALVANE_HOME is set but empty"}, false);
    EXPECT_EQ(LogText(Home.Path()), "");
}

// Settings the program reads as it always has, but not as written: it starts, and says so on
// standard error and in the log. After the start line, where it listens.
TEST_F(Settings, ValuesReadAsDefaultsAndKeysOutOfPlaceAreWarnedAbout) {
    auto process = Start("[SysOption]\nDoorlockPortNo=PORT\nListenAddress=127.0.0.1\n"
                         "ScanPortNo=88 81\n[DoorlockOption]\nUseNativeDoorlockDb=yes\n"
                         "PolicePortNo=9000\n");
    ASSERT_TRUE(WaitUntilAccepting(Port, *process)) << process->Output();
    const std::string file = Home.File("Option.ini");
    for (const std::string& warning :
         {file + " [SysOption] ScanPortNo=\"88 81\" is not an integer (decimal digits, or hex as "
                 "0x22B6 or $22B6): read as the default, 8881",
          file + " [DoorlockOption] UseNativeDoorlockDb=\"yes\" is not an integer",
          file + ": PolicePortNo stands in [DoorlockOption], where it is not read; it belongs in "
                 "[SysOption], so it has no effect"}) {
        EXPECT_TRUE(Contains(process->Output(), "halvane-server: " + warning)) << process->Output();
        EXPECT_TRUE(Contains(LogText(Home.Path()), warning)) << warning;
    }
    EXPECT_TRUE(Contains(process->Output(), "门锁接口监听服务器已经启动...\n监听地址 127.0.0.1:" +
                                                std::to_string(Port) + "\n"))
        << process->Output();
    process->Signal(SIGTERM);
    EXPECT_EQ(process->Wait(), 0) << process->Output();
}

// An Option.ini from an older Windows desk, in GBK: this system has no code page to read it in,
// so its password would never match what is typed. Refused, saying how to convert it.
TEST_F(Settings, AnOptionIniThatIsNotUtf8StopsTheStartWithHowToConvertIt) {
    auto process = Start("[SysOption]\r\nDoorlockPortNo=PORT\r\nPassword=\xB9\xDC\xC0\xED\r\n");
    ExpectRefused(*process, {Home.File("Option.ini") + " is not UTF-8 text",
                             "iconv -f GBK -t UTF-8 Option.ini > Option.ini.utf8"});
}
