/*
 * Builds the usage text and turns argv into a TCommandLine for both programs. ParseCommandLine
 * walks the arguments left to right and fills `line` as it goes. It stops at the first --help,
 * --version or usage error with an exit status (0 or 2), and Usage writes the text those cases
 * print. When it answers nothing, the caller goes on with the options collected in `line`.
 */
#include "CommandLineUnit.h"

#include <cstring>

namespace {

// The text varies in two ways: `windowed` adds --headless, and `serviceCommands` adds the Windows
// service lines and switches the default-folder note to %VAR% spelling.
std::string Usage(const std::string& program, bool windowed, bool serviceCommands) {
    std::string text = "Usage: " + program;
    text += windowed ? " [--headless]" : "";
    // The continuation is indented by program.size() + 8 so it lines up under the first bracket:
    // "Usage: " is 7 characters, plus the name, plus a space. For "halvane" that is 15 spaces.
    text += " [--mode doorlock|police|member] [--home DIR]\n" +
            std::string(program.size() + 8, ' ') +
            "[--require-allowed-clients]\n"
            "       " +
            program + " [--home DIR] --import-db PATH [--skip-bad-rows]\n";
    if (serviceCommands)
        text += "       " + program + " --install-service [--mode MODE] [--home DIR]\n" +
                "       " + program + " --uninstall-service\n";
    text += "\n"
            "Serves the hotel management system's card requests on one TCP port.\n"
            "\n";
    if (windowed)
        text += "  --headless      run without a window until SIGINT or SIGTERM\n";
    text += "  --mode MODE     interface to serve: doorlock (default), police or member;\n"
            "                  police and member use simulated devices kept in files\n"
            "  --home DIR      folder of Option.ini, Client.db and the daily logs\n";
    // This choice rests on `serviceCommands` alone, not on the platform the program was built for.
    text +=
        serviceCommands
            ? "                  (default: %HALVANE_HOME%, else the program's folder when it is\n"
              "                  not installed, else %ProgramData%\\Halvane)\n"
            : "                  (default: $HALVANE_HOME, else the program's folder when it is\n"
              "                  writable and not installed, else $XDG_STATE_HOME/halvane)\n";
    text += "  --require-allowed-clients  refuse to start (exit status 78) while\n"
            "                  [SysOption] AllowedClients is not set; 0.0.0.0/0 admits everyone\n"
            "  --import-db PATH  copy the rooms and issue records of an old desk's Client.db or\n"
            "                  Client.mdb at PATH into the store: the PostgreSQL database that\n"
            "                  [DoorlockOption] DatabaseUrl names, else the program folder's\n"
            "                  Client.db (with no server running on it); print what was read\n"
            "                  and written and exit\n"
            "  --skip-bad-rows  with --import-db: import the other rows when some cannot be\n"
            "                  stored, and list those (without it nothing is imported)\n"
            "  --help          show this text and exit\n";
    if (serviceCommands)
        text += "  --install-service  register the Windows service Halvane (automatic start,\n"
                "                  account NT SERVICE\\Halvane) to serve MODE from the program\n"
                "                  folder, and give that account the folder\n"
                "  --uninstall-service  stop and remove the Windows service\n"
                "  --service       what the service control manager starts; not for a console\n";
    text += "  --version       show the version and exit\n";
    return text;
}

} // namespace

// Answers the HALVANE_VERSION macro's string, fixed when the program is compiled.
const char* HalvaneVersion() {
    return HALVANE_VERSION;
}

// Answers nothing when parsing succeeds and the caller should go on, 0 after --help or --version,
// and 2 on any usage error. A later option overwrites the value an earlier one set in `line`.
std::optional<int> ParseCommandLine(int argc, const char* const* argv, TCommandLine& line,
                                    const std::string& program, bool windowed, std::ostream& out,
                                    std::ostream& err, bool serviceCommands) {
    const std::string prefix = program + ": ";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes both "--name=value" and "--name value". In the second form it consumes the
        // following argument, whatever it is, by advancing `i`: "--home --mode" makes "--mode" the
        // folder. A bare option at the end of argv answers nothing and is reported as missing its
        // value.
        auto value = [&](const char* name) -> std::optional<std::string> {
            if (arg.starts_with(std::string(name) + "="))
                return arg.substr(std::strlen(name) + 1);
            if (arg == name && i + 1 < argc)
                return std::string(argv[++i]);
            return std::nullopt;
        };
        // Help and version act where they stand, so arguments before them are still checked:
        // "--bogus --help" exits 2 with the error, not 0.
        if (arg == "--help" || arg == "-h") {
            out << Usage(program, windowed, serviceCommands);
            return 0;
        }
        if (arg == "--version") {
            out << program << ' ' << HalvaneVersion() << '\n';
            return 0;
        }
        if (arg == "--headless") {
            // The server has no window to leave out; it takes the option so that a command
            // line written for the window program serves unchanged.
            line.Headless = true;
        } else if (serviceCommands && (arg == "--install-service" || arg == "--uninstall-service" ||
                                       arg == "--service")) {
            const TServiceCommand command = arg == "--install-service" ? TServiceCommand::Install
                                            : arg == "--uninstall-service"
                                                ? TServiceCommand::Uninstall
                                                : TServiceCommand::Run;
            // Repeating the same service option is accepted; two different ones exit 2.
            if (line.Service != TServiceCommand::None && line.Service != command) {
                err << prefix
                    << "--install-service, --uninstall-service and --service exclude "
                       "each other\n"
                    << Usage(program, windowed, serviceCommands);
                return 2;
            }
            line.Service = command;
        } else if (arg == "--require-allowed-clients") {
            line.RequireAllowedClients = true;
        } else if (arg.starts_with("--mode")) {
            const auto mode = value("--mode");
            // The name is matched exactly against the mode table, so "Police" is refused.
            const TInterfaceModeInfo* info = mode ? FindInterfaceMode(*mode) : nullptr;
            if (!info) {
                err << prefix << "--mode takes doorlock, police or member\n"
                    << Usage(program, windowed, serviceCommands);
                return 2;
            }
            line.Mode = info->Mode;
        } else if (arg.starts_with("--home")) {
            const auto home = value("--home");
            if (!home || home->empty()) {
                err << prefix << "--home needs a folder\n"
                    << Usage(program, windowed, serviceCommands);
                return 2;
            }
            line.Home = *home;
        } else if (arg.starts_with("--import-db")) {
            const auto path = value("--import-db");
            if (!path || path->empty()) {
                err << prefix << "--import-db needs the path of a Client.db or Client.mdb\n"
                    << Usage(program, windowed, serviceCommands);
                return 2;
            }
            line.ImportDb = *path;
        } else if (arg == "--skip-bad-rows") {
            line.SkipBadRows = true;
        } else {
            err << prefix << "unknown argument '" << arg << "'\n"
                << Usage(program, windowed, serviceCommands);
            return 2;
        }
    }
    // Checked after the loop, so the two options may come in either order.
    if (line.SkipBadRows && line.ImportDb.empty()) {
        err << prefix << "--skip-bad-rows goes with --import-db\n"
            << Usage(program, windowed, serviceCommands);
        return 2;
    }
    return std::nullopt;
}
