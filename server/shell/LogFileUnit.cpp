#include "LogFileUnit.h"
#include "platform/PathTextUnit.h"

#include "DateTimeUnit.h"
#include "VisibleTextUnit.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <optional>
#include <system_error>

TLogFile* LogFile = nullptr;

std::string LogText(std::string_view message, std::string_view lineEnd) {
    std::string out;
    out.reserve(message.size() + 16);
    for (size_t at = 0; at <= message.size();) {
        const size_t lineBreak = message.find_first_of("\r\n", at);
        const size_t end = lineBreak == std::string_view::npos ? message.size() : lineBreak;
        out += VisibleText(message.substr(at, end - at));
        if (end == message.size())
            break;
        // CR LF is one break; a CR or LF alone is one too, so that none can return a viewer's
        // cursor to the start of a line the entry did not mark.
        at = end +
             (message[end] == '\r' && end + 1 < message.size() && message[end + 1] == '\n' ? 2 : 1);
        out += lineEnd;
        out += LogContinuation;
    }
    return out;
}

TLogFile::TLogFile(std::string fileName, TClockSource clocks)
    : FileName_(std::move(fileName)), Clocks_(std::move(clocks)) {}

namespace {

// "警告：系统时间被调回了 125 秒（2026-12-13 09:00:00 → 2026-12-13 08:57:55）…"
std::string ClockJumpWarning(const TClockJump& jump) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(jump.Back()).count();
    return "警告：系统时间被调回了 " + std::to_string(seconds) + " 秒（" +
           TDateTime::FromTimePoint(jump.Expected).Format() + " → " +
           TDateTime::FromTimePoint(jump.Shown).Format() +
           "）：此后日志的时间早于此前的，新入住的卡从调回后的时间开始";
}

} // namespace

std::string TLogFile::DailyFileName(const std::string& folder,
                                    std::chrono::system_clock::time_point when) {
    const TDateTime stamp = TDateTime::FromTimePoint(when);
    const TDateParts parts = stamp.Decode();
    char name[32];
    std::snprintf(name, sizeof name, "%04d%02d%02d.LOG", parts.Year, parts.Month, parts.Day);
    return folder + "/" + name;
}

bool TLogFile::WriteLog(std::string_view message) {
    const std::string text = LogText(message);
    std::string entry;
    entry.reserve(text.size() + 22);
    std::string report; // for standard error, written once the lock is released
    bool written = false;
    {
        std::lock_guard guard(Lock_);
        // The stamp is taken under the lock so that entries in the file are in time order, or,
        // when the clock was set back, the entry says so where the order breaks.
        std::optional<TClockJump> jump;
        const std::string stamp = TDateTime::FromTimePoint(Clocks_.Read(jump).Wall).Format();
        if (jump)
            entry += stamp + " " + ClockJumpWarning(*jump) + "\r\n";
        if (Failing_) {
            // The file holds where its gap is, in the same write as the entry that ends it.
            entry += stamp + " 此前" + std::to_string(Lost_) + "条日志未能写入（" + FailureText_ +
                     "）\r\n";
        }
        entry += stamp;
        entry += ' ';
        entry += text;
        entry += "\r\n";
        const TFileOutcome outcome = AppendToFile(Utf8Path(FileName_), entry);
        written = static_cast<bool>(outcome);
        if (written && Failing_) {
            report =
                "日志恢复写入 " + FileName_ + "，其间" + std::to_string(Lost_) + "条日志未能写入";
            Failing_ = false;
            Reported_.clear();
            FailureText_.clear();
            Lost_ = 0;
        } else if (!written) {
            Failing_ = true;
            ++Lost_;
            FailureText_ =
                std::string(outcome.Step == TFileStep::Open ? "打开失败：" : "写入失败：") +
                outcome.Error.message();
            const std::pair kind{outcome.Step, outcome.Error.value()};
            if (std::find(Reported_.begin(), Reported_.end(), kind) == Reported_.end()) {
                Reported_.push_back(kind);
                ++Failures_;
                LastFailureText_ = FailureText_;
                report = "日志无法写入 " + FileName_ + "：" + FailureText_;
            }
        }
        if (!written || !report.empty()) {
            std::lock_guard shown(ShownLock_);
            Shown_ = {Failures_, FailureText_, LastFailureText_};
        }
    }
    if (!report.empty())
        std::cerr << "halvane: " + LogText(report, "\n") + "\n" << std::flush;
    return written;
}

TLogFile::TFailure TLogFile::Failure() const {
    std::lock_guard guard(ShownLock_);
    return Shown_;
}

void WriteLog(std::string_view message) {
    if (LogFile)
        LogFile->WriteLog(message);
}

void WriteLogOrStandardError(std::string_view message) {
    if (LogFile && LogFile->WriteLog(message))
        return;
    // One journal line per line of the message, continuation lines marked as in the log.
    std::cerr << "halvane: " + LogText(message, "\n") + "\n" << std::flush;
}
