#pragma once

#include <string>
#include <vector>

// The settings of Option.ini, read once at start-up. Only Password changes while the program
// runs, and only a password change writes the file back.
class TSysOption {
public:
    int DoorlockPortNo = 8886;
    bool UseNativeDoorlockDb = false;
    bool SaveDoorlockRecord = false;
    int PolicePortNo = 8885;
    int MemberPortNo = 8883;
    int ScanPortNo = 8881;
    std::string FileName;
    std::string Password = "wexoti";
    // Minutes a card starts before check-in and ends after check-out: -1440 to 1440, since Load
    // refuses the rest.
    int DelayMinutes = 0;
    int DelayMinutes2 = 0;
    // Listener limits: read at start-up, never written by Save.
    int ReadTimeoutSeconds = 30;
    int MaxConnections = 64;
    // Who may reach the listener, as written in the file (checked when the listener is set
    // up): read at start-up, never written by Save. Empty means all addresses, everyone.
    std::string ListenAddress;
    std::string AllowedClients;
    // The shared record store's PostgreSQL connection string or URI (it may hold a password);
    // blank means Client.db in the program folder. Read at start-up, never written by Save.
    std::string DatabaseUrl;

    // What Load read but could not take as written, one line each naming the file, the key and
    // what was used instead: an integer or Boolean value that is no integer (its default is
    // used), a key of the program in a section where it is not read. The program reports them
    // in the log and on standard error.
    std::vector<std::string> Warnings;

    explicit TSysOption(std::string fileName) : FileName(std::move(fileName)) {}

    // Throws TConfigError naming the file, the key and the problem for a file or a setting the
    // program must not start with (a file in UTF-16, a port outside 1..65535, ListenAddress or
    // AllowedClients given twice, a value of those or of DatabaseUrl too long to be read whole,
    // one of AllowedClients, ListenAddress, MaxConnections and DatabaseUrl outside its
    // section); any other missing or unreadable value takes its default, with a warning when it
    // was written but could not be read.
    void Load();
    // Writes the keys one at a time; throws std::runtime_error("Unable to write to <path>") at
    // the first key it cannot write, leaving the keys before it written.
    void Save() const;
};

// The program-wide settings; null until start-up creates them.
extern TSysOption* SysOption;

// SysOption, or the defaults while there is none (before start-up, and in tests that serve
// requests without it).
const TSysOption& CurrentOptions();
