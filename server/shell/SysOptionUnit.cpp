#include "SysOptionUnit.h"

#include "ConfigErrorUnit.h"
#include "IniFileUnit.h"
#include "IntegerTextUnit.h"
#include "TextUnit.h"

#include <algorithm>

TSysOption* SysOption = nullptr;

const TSysOption& CurrentOptions() {
    static const TSysOption defaults{""};
    return SysOption ? *SysOption : defaults;
}

namespace {
constexpr const char* SysSection = "SysOption";
constexpr const char* DoorlockSection = "DoorlockOption";

std::string Where(const TIniFile& ini, std::string_view section, std::string_view key) {
    return ini.FileName() + " [" + std::string(section) + "] " + std::string(key);
}

// A setting that decides who may connect or where the records go, read whole: the profile
// functions would cut it at their value limit without a word, and "127.0.0.1/32" cut to
// "127.0.0.1/3" admits a whole range. With `once`, a second value, or one in a repeated section
// that the profile functions would skip, is refused rather than ignored: the hotel may have
// meant either, and skipping a list admits everyone.
std::string ReadWhole(const TIniFile& ini, std::string_view section, std::string_view key,
                      bool once) {
    const std::vector<TIniFile::TValue> values = ini.ReadEvery(section, key);
    if (values.empty())
        return {};
    if (once && values.size() == 1 && !values.front().InFirstSection)
        throw TConfigError(Where(ini, section, key) + " stands in a second [" +
                           std::string(section) +
                           "] section, which is not read: keep one section of that name");
    if (once && values.size() > 1)
        throw TConfigError(Where(ini, section, key) + " is given " + std::to_string(values.size()) +
                           " times (in one section, or in more than one [" + std::string(section) +
                           "] section): keep the one that is meant");
    // Otherwise the profile rule: the first value of the first section of that name.
    const auto read = std::find_if(values.begin(), values.end(), [](const TIniFile::TValue& value) {
        return value.InFirstSection;
    });
    if (read == values.end())
        return {};
    const std::string& value = read->Text;
    if (value.size() > TIniFile::MaxValueBytes)
        throw TConfigError(Where(ini, section, key) + " is " + std::to_string(value.size()) +
                           " characters long; at most " + std::to_string(TIniFile::MaxValueBytes) +
                           " are read");
    return value;
}

// An integer setting by the rules of the profile functions, which old settings files were
// written for: text that is no integer in their forms reads as the default. That reading is kept
// (the program starts as it always did), but a value written and not used is said.
int ReadNumber(const TIniFile& ini, std::string_view section, std::string_view key,
               int defaultValue, std::vector<std::string>& warnings, bool boolean = false) {
    const std::optional<std::string> text = ini.ReadValue(section, key);
    if (!text || text->empty())
        return defaultValue;
    if (const auto number = ParseInteger(*text, TIntegerForms::DecimalOrHex))
        return *number;
    const std::string used = std::to_string(defaultValue) +
                             (boolean ? (defaultValue ? " (on)" : " (off)") : std::string());
    warnings.push_back(Where(ini, section, key) + "=\"" + *text +
                       "\" is not an integer (decimal digits, or hex as 0x22B6 or $22B6): read "
                       "as the default, " +
                       used);
    return defaultValue;
}

// A listening port read as any integer, then held to the range a port has: 0 would listen on a
// port the system picks, and the start would be reported all the same.
int ReadPort(const TIniFile& ini, std::string_view key, int defaultValue,
             std::vector<std::string>& warnings) {
    const int port = ReadNumber(ini, SysSection, key, defaultValue, warnings);
    if (port < 1 || port > 65535)
        throw TConfigError(Where(ini, SysSection, key) + "=" + ini.ReadString(SysSection, key, "") +
                           " is not valid: a port is a number from 1 to 65535");
    return port;
}

// A card's start moves DelayMinutes earlier and its end DelayMinutes2 later. A day either way is
// more than a desk needs; the integer's own range would move a card into another millennium.
constexpr int MaxDelayMinutes = 1440;

int ReadDelay(const TIniFile& ini, std::string_view key, std::vector<std::string>& warnings) {
    const int minutes = ReadNumber(ini, DoorlockSection, key, 0, warnings);
    if (minutes < -MaxDelayMinutes || minutes > MaxDelayMinutes)
        throw TConfigError(
            Where(ini, DoorlockSection, key) + "=" + ini.ReadString(DoorlockSection, key, "") +
            " is not valid: a delay is a number of minutes from -" +
            std::to_string(MaxDelayMinutes) + " to " + std::to_string(MaxDelayMinutes));
    return minutes;
}

// The keys the program reads, by section. Those that decide who gets in or where the records go
// stop the start when they stand in another section, where they are not read: the hotel's
// list of clients ignored would serve everyone. The others are only warned about.
struct TKnownKey {
    const char* Key;
    const char* Section;
    bool Decisive;
};
constexpr TKnownKey KnownKeys[] = {
    {"Password", SysSection, false},
    {"DoorlockPortNo", SysSection, false},
    {"PolicePortNo", SysSection, false},
    {"MemberPortNo", SysSection, false},
    {"ScanPortNo", SysSection, false},
    {"ReadTimeoutSeconds", SysSection, false},
    {"MaxConnections", SysSection, true},
    {"ListenAddress", SysSection, true},
    {"AllowedClients", SysSection, true},
    {"DelayMinutes", DoorlockSection, false},
    {"DelayMinutes2", DoorlockSection, false},
    {"UseNativeDoorlockDb", DoorlockSection, false},
    {"SaveDoorlockRecord", DoorlockSection, false},
    {"DatabaseUrl", DoorlockSection, true},
};

// Keys of the program written where they are not read: below [DoorlockOption] when they belong
// in [SysOption] (a line appended at the end of the file), above the first section, in a
// section of another name. Unknown keys and sections are the hotel's own and stay allowed.
void CheckPlacement(const TIniFile& ini, std::vector<std::string>& warnings) {
    for (const TIniFile::TEntry& entry : ini.ReadEntries()) {
        for (const TKnownKey& known : KnownKeys) {
            if (!EqualsIgnoringCase(entry.Key, known.Key) ||
                (entry.Section && EqualsIgnoringCase(*entry.Section, known.Section)))
                continue;
            const std::string where = entry.Section ? "in [" + *entry.Section + "]"
                                                    : std::string("above the first section");
            const std::string text = ini.FileName() + ": " + entry.Key + " stands " + where +
                                     ", where it is not read; it belongs in [" + known.Section +
                                     "]";
            if (known.Decisive)
                throw TConfigError(text + ": move it there");
            warnings.push_back(text + ", so it has no effect");
        }
    }
}

} // namespace

void TSysOption::Load() {
    const TIniFile ini(FileName);
    Warnings.clear();
    CheckPlacement(ini, Warnings);
    Password = ini.ReadString(SysSection, "Password", "wexoti");
    DoorlockPortNo = ReadPort(ini, "DoorlockPortNo", 8886, Warnings);
    PolicePortNo = ReadPort(ini, "PolicePortNo", 8885, Warnings);
    MemberPortNo = ReadPort(ini, "MemberPortNo", 8883, Warnings);
    ScanPortNo = ReadNumber(ini, SysSection, "ScanPortNo", 8881, Warnings);
    DelayMinutes = ReadDelay(ini, "DelayMinutes", Warnings);
    DelayMinutes2 = ReadDelay(ini, "DelayMinutes2", Warnings);
    UseNativeDoorlockDb =
        ReadNumber(ini, DoorlockSection, "UseNativeDoorlockDb", 0, Warnings, true) != 0;
    SaveDoorlockRecord =
        ReadNumber(ini, DoorlockSection, "SaveDoorlockRecord", 0, Warnings, true) != 0;
    ReadTimeoutSeconds = ReadNumber(ini, SysSection, "ReadTimeoutSeconds", 30, Warnings);
    MaxConnections = ReadNumber(ini, SysSection, "MaxConnections", 64, Warnings);
    ListenAddress = ReadWhole(ini, SysSection, "ListenAddress", true);
    AllowedClients = ReadWhole(ini, SysSection, "AllowedClients", true);
    DatabaseUrl = ReadWhole(ini, DoorlockSection, "DatabaseUrl", false);
}

void TSysOption::Save() const {
    TIniFile ini(FileName);
    ini.WriteString(SysSection, "Password", Password);
    ini.WriteInteger(SysSection, "DoorlockPortNo", DoorlockPortNo);
    ini.WriteInteger(SysSection, "PolicePortNo", PolicePortNo);
    ini.WriteInteger(SysSection, "MemberPortNo", MemberPortNo);
    ini.WriteInteger(SysSection, "ScanPortNo", ScanPortNo);
    ini.WriteInteger(DoorlockSection, "DelayMinutes", DelayMinutes);
    ini.WriteInteger(DoorlockSection, "DelayMinutes2", DelayMinutes2);
    ini.WriteBool(DoorlockSection, "UseNativeDoorlockDb", UseNativeDoorlockDb);
    ini.WriteBool(DoorlockSection, "SaveDoorlockRecord", SaveDoorlockRecord);
}
