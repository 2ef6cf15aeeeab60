/*
 * Turns the tool's arguments into a TPmsCommand, or into a text to print for help and version.
 * Parsing takes two passes. First, options are collected into a map and the other arguments into a
 * list of words; each option may be written as --name value or --name=value, and only once. Then
 * the verb chooses the action, the map is checked against the options that action allows, and each
 * value is validated and copied into the command. Every mistake is thrown as TUsageError, so
 * values the server would drop without answering are refused here with a message.
 */
#include "PmsCommandLineUnit.h"

#include "shell/Utf8Unit.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <map>
#include <regex>
#include <set>
#include <system_error>

const char* const PmsUsage =
    "Usage: halvane-pms [--host H] [--port P] [--timeout S] [--xml] COMMAND ...\n"
    "\n"
    "Sends one request to Halvane as a hotel management system does and shows the answer.\n"
    "\n"
    "Commands:\n"
    "  issue --room B-F-R --guest NAME --in 'YYYY-MM-DD HH:MM:SS' --out 'YYYY-MM-DD HH:MM:SS'\n"
    "        [--copy] [--register ID]      write a guest key card (door-lock mode)\n"
    "  read                                read the card on the encoder (door-lock mode)\n"
    "  erase                               erase the card on the encoder (door-lock mode)\n"
    "  member read [--flag N] [--channel C]\n"
    "                                      read a member card (member-card mode)\n"
    "  member write --card NO [--second V] [--third V] [--fourth V] [--channel C]\n"
    "                                      write a member card (member-card mode)\n"
    "  police                              fetch the current guest record (police mode)\n"
    "  send [FILE|-]                       send a request as written (a file or standard\n"
    "                                      input), NUL added\n"
    "\n"
    "Options:\n"
    "  --host H      server name or address (default 127.0.0.1)\n"
    "  --port P      server port (default: 8886 for issue, read, erase and send, 8883 for\n"
    "                member, 8885 for police; Option.ini is not read)\n"
    "  --timeout S   give up when the answer has not come within S seconds (default 30;\n"
    "                fractions allowed; 0 waits without limit)\n"
    "  --xml         show the answer as the raw XML the server sent\n"
    "  --help        show this text;  --version  show the version\n"
    "\n"
    "  B-F-R are the building, floor and room codes, each a whole number from 0 to 32767.\n"
    "  --copy issues a further key for the same stay; --register gives the PMS's registration\n"
    "  number. --flag is passed to the member-card device (default 0); --channel chooses the\n"
    "  kind of member card (-1 the hotel's own card, 11 the alliance card; default: left out,\n"
    "  which the server takes as -1).\n"
    "\n"
    "Exit status: 0 for a \"200\" answer (police: a guest record), 1 for any other answer,\n"
    "2 when no answer came (connection refused, time-out, the server closed without\n"
    "answering), 64 for a usage error.\n"
    "\n"
    "Examples:\n"
    "  halvane-pms issue --room 1-12-5 --guest '张三' --in '2008-05-06 14:35:00' \\\n"
    "      --out '2008-05-08 12:00:00' --register R1\n"
    "      ResultCode:    200\n"
    "      ResultMessage: 发卡成功\n"
    "      CardNo:        20080506141125\n"
    "  halvane-pms issue --room 1-12-5 --guest '李四' --in '2008-05-06 18:00:00' \\\n"
    "      --out '2008-05-08 12:00:00' --copy\n"
    "  halvane-pms read            (the card number, or 500 读卡失败 for a blank card)\n"
    "  halvane-pms erase           (200 注销卡成功)\n"
    "  halvane-pms member read --flag 1 --channel 11\n"
    "      ResultCode:    200\n"
    "      ResultMessage: 读卡成功\n"
    "      CardNo:        8001\n"
    "      ExpireDate:    2027-12-31\n"
    "      GuestName:     王五\n"
    "      Score:         120\n"
    "      Password:      pw9\n"
    "  halvane-pms member write --card 8001 --second 200 --third 2027-12-31 --fourth x\n"
    "  halvane-pms police          (the guest record's twelve fields)\n"
    "  printf '<Request type=\"ReadCard\"/>' | halvane-pms --xml send -\n"
    "  halvane-pms --port 8883 send member-read.xml\n"
    "\n"
    "The requests and answers are described in docs/protocol.md; see also halvane-pms(1).\n";

namespace {

// Lists the options that take a value; a name in neither this set nor SwitchOptions is unknown.
// Membership here only decides how the argument is consumed; whether a command may use the option
// is checked later against CommandOptions and GlobalOptions.
const std::set<std::string> ValueOptions = {
    "--host",     "--port", "--timeout", "--room", "--guest",  "--in",    "--out",
    "--register", "--flag", "--channel", "--card", "--second", "--third", "--fourth",
};
// --help and --version are acted on as soon as they are met, before any command is checked.
const std::set<std::string> SwitchOptions = {"--xml", "--copy", "--help", "--version"};
// Allowed with every command; each command adds its own options through CommandOptions.
const std::set<std::string> GlobalOptions = {"--host", "--port", "--timeout", "--xml"};

// Read, erase, police and send fall to the default and so take only the global options.
std::set<std::string> CommandOptions(TPmsAction action) {
    switch (action) {
    case TPmsAction::Issue:
        return {"--room", "--guest", "--in", "--out", "--copy", "--register"};
    case TPmsAction::MemberRead:
        return {"--flag", "--channel"};
    case TPmsAction::MemberWrite:
        return {"--card", "--second", "--third", "--fourth", "--channel"};
    default:
        return {};
    }
}

// Gives the name used in messages; the member commands read as two words, as typed.
std::string CommandName(TPmsAction action) {
    switch (action) {
    case TPmsAction::Issue:
        return "issue";
    case TPmsAction::Read:
        return "read";
    case TPmsAction::Erase:
        return "erase";
    case TPmsAction::MemberRead:
        return "member read";
    case TPmsAction::MemberWrite:
        return "member write";
    case TPmsAction::Police:
        return "police";
    case TPmsAction::Send:
        return "send";
    }
    return "";
}

// from_chars accepts a leading minus but no plus sign or blanks, and the whole text must be
// consumed. Example: "12" gives 12, while "+12", " 12", "12x" and a number beyond long long give
// nothing.
std::optional<long long> WholeNumber(const std::string& text) {
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The range check keeps the cast exact: "-1" for --channel gives -1, and "3000000000" is refused.
int IntegerOption(const std::string& name, const std::string& text) {
    const auto value = WholeNumber(text);
    if (!value || *value < INT32_MIN || *value > INT32_MAX)
        throw TUsageError(name + " takes a whole number, not '" + text + "'");
    return static_cast<int>(*value);
}

// The server refuses any code outside 0..32767 without answering; saying so here is kinder.
void SplitRoom(const std::string& text, TPmsCommand& command) {
    // The pattern allows one to five digits per code. A value such as 99999 passes the pattern and
    // is refused by the loop below, so stoi never overflows here. Example: 1-12-5 sets building 1,
    // floor 12 and room 5; 01-12-5 keeps its leading zero, since the codes are stored as text.
    static const std::regex form(R"(([0-9]{1,5})-([0-9]{1,5})-([0-9]{1,5}))");
    std::smatch parts;
    if (!std::regex_match(text, parts, form))
        throw TUsageError("--room takes building, floor and room codes as B-F-R (e.g. 1-12-5), "
                          "not '" +
                          text + "'");
    for (int i = 1; i <= 3; ++i)
        if (std::stoi(parts[i].str()) > 32767)
            throw TUsageError("--room: the code " + parts[i].str() +
                              " is larger than 32767, the most a card can hold");
    command.BuildingCode = parts[1];
    command.FloorCode = parts[2];
    command.RoomCode = parts[3];
}

// Checked against the calendar, so that a mistyped day is told here and not by a server that
// closes the connection without answering. Answers the moment as a comparable count.
long long SplitDateTime(const std::string& name, const std::string& text, std::string& date,
                        std::string& time) {
    // Only the exact form with one blank between date and time matches. The pattern already rules
    // out signs, so the checks below need only the upper bounds.
    static const std::regex form(
        R"(([0-9]{4})-([0-9]{2})-([0-9]{2}) ([0-9]{2}):([0-9]{2}):([0-9]{2}))");
    std::smatch parts;
    if (!std::regex_match(text, parts, form))
        throw TUsageError(name + " takes 'YYYY-MM-DD HH:MM:SS', not '" + text + "'");
    const int year = std::stoi(parts[1]), month = std::stoi(parts[2]), day = std::stoi(parts[3]);
    const int hour = std::stoi(parts[4]), minute = std::stoi(parts[5]),
              second = std::stoi(parts[6]);
    const std::chrono::year_month_day calendarDay{std::chrono::year(year),
                                                  std::chrono::month(static_cast<unsigned>(month)),
                                                  std::chrono::day(static_cast<unsigned>(day))};
    // Months outside 1..12, or days beyond the month's length (for example February 30), make
    // year_month_day not ok; hour 24 or minute 60 is refused separately.
    if (!calendarDay.ok() || hour > 23 || minute > 59 || second > 59)
        throw TUsageError(name + ": '" + text + "' is no date and time of the calendar");
    // date and time are cut from the matched text, so they keep its zero padding, e.g. 2008-05-06
    // and 14:35:00.
    date = text.substr(0, 10);
    time = text.substr(11);
    // Gives seconds since 1970 in the calendar, used only to put --in and --out in order. Example:
    // 2008-05-06 is day 14005, so 14:35:00 that day gives ((14005*24+14)*60+35)*60 = 1210084500.
    const long long days = std::chrono::sys_days(calendarDay).time_since_epoch().count();
    return ((days * 24 + hour) * 60 + minute) * 60 + second;
}

// The server makes a request that is not UTF-8 an empty one and answers nothing; and XML reads
// a carriage return in element text as a line feed, so the server would get another value.
const std::string& TextOption(const std::string& name, const std::string& text) {
    // Returns its argument, so the check and the assignment fit in one expression. Line feeds and
    // tabs pass; only invalid UTF-8 and carriage returns are refused, and invalid UTF-8 is
    // reported first.
    if (!IsValidUtf8(text))
        throw TUsageError(name + " is not valid UTF-8 text");
    if (text.find('\r') != std::string::npos)
        throw TUsageError(name + " holds a carriage return, which XML turns into a line feed");
    return text;
}

} // namespace

TParsedCommandLine ParsePmsCommandLine(const std::vector<std::string>& args) {
    std::map<std::string, std::string> options;
    std::vector<std::string> words;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // An argument counts as a word when options have ended, when it is "-" (standard input for
        // send), or when it does not start with '-'. A negative number must therefore be written
        // as --flag=-1 or placed right after its option, where it is taken as the value.
        if (optionsEnded || arg == "-" || !arg.starts_with("-")) {
            words.push_back(arg);
            continue;
        }
        // After -- every argument is a word, so a send file whose name starts with '-' can be
        // given.
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // -h is the only short option; any other single-dash argument is reported as an unknown
        // option below.
        if (arg == "-h")
            return {std::nullopt, PmsUsage};
        // --name=value is split at the first '='. A value option written with '=' and nothing
        // after it gets an empty value, which the later checks then judge, for example refusing an
        // empty --host.
        const size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        std::string value;
        if (ValueOptions.contains(name)) {
            if (equals != std::string::npos)
                value = arg.substr(equals + 1);
            else if (i + 1 < args.size())
                value = args[++i];
            else
                throw TUsageError(name + " needs a value");
        } else if (SwitchOptions.contains(name)) {
            if (equals != std::string::npos)
                throw TUsageError(name + " takes no value");
            if (name == "--help")
                return {std::nullopt, PmsUsage};
            if (name == "--version")
                return {std::nullopt, "halvane-pms " HALVANE_VERSION "\n"};
        } else {
            throw TUsageError("unknown option '" + arg + "'");
        }
        // Switches are stored with an empty value, so has() and this duplicate check work the same
        // for both kinds of option; repeating an option in either form is an error.
        if (!options.emplace(name, value).second)
            throw TUsageError(name + " is given twice");
    }

    if (words.empty())
        throw TUsageError("no command given");
    TPmsCommand command;
    // used counts the words the verb consumed; member takes its subcommand as a second word.
    size_t used = 1;
    const std::string& verb = words[0];
    if (verb == "issue") {
        command.Action = TPmsAction::Issue;
    } else if (verb == "read") {
        command.Action = TPmsAction::Read;
    } else if (verb == "erase") {
        command.Action = TPmsAction::Erase;
    } else if (verb == "police") {
        command.Action = TPmsAction::Police;
    } else if (verb == "send") {
        command.Action = TPmsAction::Send;
    } else if (verb == "member") {
        if (words.size() < 2 || (words[1] != "read" && words[1] != "write"))
            throw TUsageError("member takes read or write");
        command.Action = words[1] == "read" ? TPmsAction::MemberRead : TPmsAction::MemberWrite;
        used = 2;
    } else {
        throw TUsageError("unknown command '" + verb + "'");
    }
    const std::string name = CommandName(command.Action);

    // Only send takes one further word, the request file; without it, RequestFile stays as
    // TPmsCommand leaves it.
    if (command.Action == TPmsAction::Send && words.size() > used)
        command.RequestFile = words[used++];
    if (words.size() > used)
        throw TUsageError(name + " takes no argument '" + words[used] + "'");

    // Options are checked only once the command is known, because they may come before or after
    // the verb. Example: "--room 1-1-1 read" is refused with "read takes no --room".
    const std::set<std::string> allowed = CommandOptions(command.Action);
    for (const auto& [option, value] : options)
        if (!GlobalOptions.contains(option) && !allowed.contains(option))
            throw TUsageError(name + " takes no " + option);
    const auto has = [&](const char* option) { return options.contains(option); };
    // Returns a reference into options. After this point options is only read, with operator[]
    // used only on keys that has() found, so the reference stays valid.
    const auto require = [&](const char* option) -> const std::string& {
        if (!has(option))
            throw TUsageError(name + " needs " + option);
        return options.at(option);
    };

    // The default port follows the action and is set before --port, so --port overrides it.
    switch (command.Action) {
    case TPmsAction::MemberRead:
    case TPmsAction::MemberWrite:
        command.Port = MemberDefaultPort;
        break;
    case TPmsAction::Police:
        command.Port = PoliceDefaultPort;
        break;
    default:
        command.Port = DoorlockDefaultPort;
    }
    if (has("--host")) {
        command.Host = options["--host"];
        if (command.Host.empty())
            throw TUsageError("--host needs a name or an address");
    }
    if (has("--port")) {
        const auto port = WholeNumber(options["--port"]);
        if (!port || *port < 1 || *port > 65535)
            throw TUsageError("--port takes a port number from 1 to 65535, not '" +
                              options["--port"] + "'");
        command.Port = static_cast<uint16_t>(*port);
    }
    if (has("--timeout")) {
        const std::string& text = options["--timeout"];
        double seconds = -1;
        // from_chars also accepts inf, nan and exponents such as 1e2; isfinite and the bounds keep
        // only 0 to 86400 seconds.
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
        if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
            !std::isfinite(seconds) || seconds < 0 || seconds > 86400)
            throw TUsageError("--timeout takes seconds from 0 to 86400, not '" + text + "'");
        command.TimeoutSeconds = seconds;
    }
    command.RawXml = has("--xml");

    // Both moments are validated before they are compared, and --out must be strictly later than
    // --in, so equal moments are refused.
    if (command.Action == TPmsAction::Issue) {
        SplitRoom(require("--room"), command);
        command.GuestName = TextOption("--guest", require("--guest"));
        const long long in =
            SplitDateTime("--in", require("--in"), command.CheckInDate, command.CheckInTime);
        const long long out =
            SplitDateTime("--out", require("--out"), command.CheckOutDate, command.CheckOutTime);
        if (out <= in)
            throw TUsageError("--out must come after --in");
        command.IsCopy = has("--copy");
        if (has("--register"))
            command.RegisterId = TextOption("--register", options["--register"]);
    }
    if (command.Action == TPmsAction::MemberRead && has("--flag"))
        command.Flag = IntegerOption("--flag", options["--flag"]);
    // The option check already limits --channel to the two member commands, so it needs no action
    // test here. Without it, Channel keeps TPmsCommand's default.
    if (has("--channel"))
        command.Channel = IntegerOption("--channel", options["--channel"]);
    if (command.Action == TPmsAction::MemberWrite) {
        command.CardNo = TextOption("--card", require("--card"));
        // Each optional field is reached through a pointer to its member, so all three share one
        // check; absent ones keep their defaults.
        for (auto [option, field] : {std::pair{"--second", &command.SecondValue},
                                     std::pair{"--third", &command.ThirdValue},
                                     std::pair{"--fourth", &command.FourthValue}})
            if (has(option))
                *field = TextOption(option, options[option]);
    }
    // An empty text alongside a command means the request is to be sent; help and version instead
    // return their text with no command.
    return {command, ""};
}
