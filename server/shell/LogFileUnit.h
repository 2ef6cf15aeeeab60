#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>

// The daily log beside the program. Every entry is opened, appended and closed on its own so that
// other programs can read the file at any moment and nothing is held open between requests.
class TLogFile {
public:
    explicit TLogFile(std::string fileName);

    // Appends "yyyy-mm-dd hh:nn:ss " + message + CR LF. Answers whether the whole entry reached
    // the file; it never throws.
    bool WriteLog(std::string_view message);

    const std::string& FileName() const { return FileName_; }

    // folder + "yyyymmdd.LOG" for the local date of `when`; folder ends without a separator.
    static std::string DailyFileName(const std::string& folder,
                                     std::chrono::system_clock::time_point when);

private:
    std::string FileName_;
    // Serialises writers of this process so that no entry is lost to a concurrent writer.
    std::mutex Lock_;
};

// The program-wide log; null until start-up creates it.
extern TLogFile* LogFile;

// Writes through LogFile when it exists; the one way the server's parts report.
void WriteLog(std::string_view message);

// For an entry that must not be lost (a record the desk has to enter again): when the log cannot
// take it, the message goes to standard error, which the service's journal keeps.
void WriteLogOrStandardError(std::string_view message);
