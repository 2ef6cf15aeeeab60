#include "SysOptionUnit.h"

#include "ConfigErrorUnit.h"
#include "IniFileUnit.h"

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

// A listening port read as any integer, then held to the range a port has: 0 would listen on a
// port the system picks, and the start would be reported all the same.
int ReadPort(const TIniFile& ini, std::string_view key, int defaultValue) {
    const int port = ini.ReadInteger(SysSection, key, defaultValue);
    if (port < 1 || port > 65535)
        throw TConfigError(Where(ini, SysSection, key) + "=" + ini.ReadString(SysSection, key, "") +
                           " is not valid: a port is a number from 1 to 65535");
    return port;
}

} // namespace

void TSysOption::Load() {
    const TIniFile ini(FileName);
    Password = ini.ReadString(SysSection, "Password", "wexoti");
    DoorlockPortNo = ReadPort(ini, "DoorlockPortNo", 8886);
    PolicePortNo = ReadPort(ini, "PolicePortNo", 8885);
    MemberPortNo = ReadPort(ini, "MemberPortNo", 8883);
    ScanPortNo = ini.ReadInteger(SysSection, "ScanPortNo", 8881);
    DelayMinutes = ini.ReadInteger(DoorlockSection, "DelayMinutes", 0);
    DelayMinutes2 = ini.ReadInteger(DoorlockSection, "DelayMinutes2", 0);
    UseNativeDoorlockDb = ini.ReadBool(DoorlockSection, "UseNativeDoorlockDb", false);
    SaveDoorlockRecord = ini.ReadBool(DoorlockSection, "SaveDoorlockRecord", false);
    ReadTimeoutSeconds = ini.ReadInteger(SysSection, "ReadTimeoutSeconds", 30);
    MaxConnections = ini.ReadInteger(SysSection, "MaxConnections", 64);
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
