#include "LogFileUnit.h"
#include "platform/PathTextUnit.h"

#include "DateTimeUnit.h"
#include "Utf8Unit.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <system_error>

TLogFile* LogFile = nullptr;

namespace {

void AppendEscaped(std::string& out, unsigned value) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    out += "\\x";
    out += Digits[value >> 4 & 0xF];
    out += Digits[value & 0xF];
}

} // namespace

std::string LogText(std::string_view message, std::string_view lineEnd) {
    std::string out;
    out.reserve(message.size() + 16);
    for (size_t at = 0; at < message.size();) {
        const auto byte = static_cast<unsigned char>(message[at]);
        if (byte == '\r' || byte == '\n') {
            // CR LF is one break; a CR or LF alone is one too, so that none can return a
            // viewer's cursor to the start of a line the entry did not mark.
            at += byte == '\r' && at + 1 < message.size() && message[at + 1] == '\n' ? 2 : 1;
            out += lineEnd;
            out += LogContinuation;
            continue;
        }
        if (byte >= 0x20 && byte < 0x7F) {
            out += static_cast<char>(byte);
            ++at;
            continue;
        }
        if (byte < 0x80) {
            if (byte == '\t')
                out += '\t';
            else
                AppendEscaped(out, byte);
            ++at;
            continue;
        }
        const size_t length = Utf8SequenceLength(message, at);
        if (length == 0) {
            AppendEscaped(out, byte);
            ++at;
            continue;
        }
        const std::string_view sequence = message.substr(at, length);
        const char32_t point = Utf8CodePoint(sequence);
        if (point <= 0x9F)
            AppendEscaped(out, static_cast<unsigned>(point));
        else if (point == 0x2028 || point == 0x2029)
            out += point == 0x2028 ? "\\u2028" : "\\u2029";
        else
            out += sequence;
        at += length;
    }
    return out;
}

TLogFile::TLogFile(std::string fileName) : FileName_(std::move(fileName)) {}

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
        // The stamp is taken under the lock so that entries in the file are in time order.
        const std::string stamp = TDateTime::Now().Format();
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
