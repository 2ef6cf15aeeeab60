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
