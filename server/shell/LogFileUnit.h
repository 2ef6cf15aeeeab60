#pragma once

#include "ClockJumpUnit.h"
#include "platform/FileUnit.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The daily log beside the program. Every entry is opened, appended and closed on its own so that
// other programs can read the file at any moment and nothing is held open between requests.
class TLogFile {
public:
    // `clocks` gives the entries' stamps; tests pass clocks of their own.
    explicit TLogFile(std::string fileName, TClockSource clocks = ReadSystemClocks);

    // When the wall clock was set back by more than a minute since the entry before (an operator
    // correcting the PC's time), the entry is preceded by one warning that says by how much: the
    // stamps after it lie before those above it, and a new stay starts by the clock as set.
    //
    // Appends "yyyy-mm-dd hh:nn:ss " + LogText(message) + CR LF. Answers whether the whole entry
    // reached the file; it never throws. An entry that cannot be written is never lost unseen:
    // each kind of failure (opening or writing, and why) goes to standard error with the path,
    // once until the log takes entries again; the first entry written then is preceded in the
    // file by one that says how many were lost and why, and standard error says so too.
    bool WriteLog(std::string_view message);

    struct TFailure {
        uint64_t Count = 0; // failures reported since construction
        std::string Text; // the failure now, e.g. "打开失败：Is a directory"; empty when none
        std::string LastText; // the failure counted last, kept after the log is written again
    };
    // For the window, which shows a failure while it lasts.
    TFailure Failure() const;

    const std::string& FileName() const { return FileName_; }

    // folder + "yyyymmdd.LOG" for the local date of `when`; folder ends without a separator.
    static std::string DailyFileName(const std::string& folder,
                                     std::chrono::system_clock::time_point when);

private:
    std::string FileName_;
    // Serialises writers of this process so that no entry is lost to a concurrent writer.
    std::mutex Lock_;
    // Read under Lock_, once per entry.
    TClockJumpDetector Clocks_;
    // While entries are being lost: the kinds of failure (step and errno) reported so far.
    bool Failing_ = false;
    std::vector<std::pair<TFileStep, int>> Reported_;
    std::string FailureText_;
    std::string LastFailureText_;
    uint64_t Lost_ = 0;
    uint64_t Failures_ = 0;
    // What Failure() answers, apart from Lock_ so that the window never waits for a write.
    mutable std::mutex ShownLock_;
    TFailure Shown_;
};

// What the log writes for a message: every line break (CR LF, LF or CR alone) becomes lineEnd
// followed by LogContinuation, so that no text a client sent can start a line that passes for an
// entry; the rest as VisibleText writes it (controls, bytes that are not UTF-8, line separators
// and format characters such as a right-to-left override escaped), so that none can move a
// terminal's cursor, break a line in a viewer or reorder the line as a viewer shows it.
std::string LogText(std::string_view message, std::string_view lineEnd = "\r\n");

// What begins every line of an entry after its first.
inline constexpr std::string_view LogContinuation = "  ";

// The program-wide log; null until start-up creates it.
extern TLogFile* LogFile;

// Writes through LogFile when it exists; the one way the server's parts report.
void WriteLog(std::string_view message);

// For an entry that must not be lost (a record the desk has to enter again): when the log cannot
// take it, the message goes to standard error, which the service's journal keeps.
void WriteLogOrStandardError(std::string_view message);
