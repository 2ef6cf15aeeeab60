#pragma once

#include "DateTimeUnit.h"

#include <cstdint>
#include <string>
#include <string_view>

// How one connection ended, as the operator sees it.
enum class TActivityOutcome {
    Succeeded, // answered, and the handler did what was asked
    Failed,    // answered with a failure
    NoAnswer,  // the connection closed without an answer
    Refused,   // the allow-list turned the client away before anything was read
};

// "成功", "失败", "无应答" or "拒绝".
const char* OutcomeText(TActivityOutcome outcome);

// What a handler tells about its request; the listener adds the rest.
struct TActivityNote {
    std::string Request; // the request type; empty when it was never read
    std::string Subject; // rooms as building-floor-room, member cards by number; never a name
    bool HasOutcome = false;
    TActivityOutcome Outcome = TActivityOutcome::Succeeded;
    std::string Reason;
};

// One row of the activity list: one connection from accept to close, or a notice of the server.
struct TActivity {
    TDateTime Time; // local time of the accept
    std::string Client;
    std::string Request = "-";
    std::string Subject = "-";
    TActivityOutcome Outcome = TActivityOutcome::NoAnswer;
    std::string Reason; // empty, or why; shown after a colon
    int64_t DurationMs = 0;
    // False for a row about the server itself (its log cannot be written): shown, not counted
    // among the day's requests.
    bool IsRequest = true;

    bool IsFailure() const { return Outcome != TActivityOutcome::Succeeded; }
};

// The outcome with its reason after a colon: "拒绝:not in AllowedClients", or "成功" alone.
std::string ResultText(const TActivity& activity);

// The request list's columns, in the order every window shows them.
enum class TActivityColumn { Time, Client, Request, Subject, Result, Duration };
constexpr int ActivityColumnCount = static_cast<int>(TActivityColumn::Duration) + 1;

// "时间", "客户端", "请求", "房间/卡号", "结果" or "耗时(ms)".
const char* ActivityColumnTitle(TActivityColumn column);

// The text of the row's cell in that column.
std::string ActivityCell(const TActivity& activity, TActivityColumn column);

// Text a client chose, made fit for one cell and one line: control characters, line separators
// and format characters (general category Cf: bidirectional controls, zero-width characters)
// become '_', and it is cut, on a character boundary, to at most maxBytes bytes. Empty text stays
// empty.
std::string ActivityField(std::string_view text, size_t maxBytes = 64);

// The row as one line of standard output: the columns in order, separated by single blanks. A
// space inside a field (the blank, and every other space of general category Zs such as U+00A0
// and U+3000) becomes '_' so that the line splits into its fields again; the time keeps the one
// blank between its date and its time of day. No line end.
std::string ActivityLine(const TActivity& activity);

// Where the listener hands each finished connection. Called on the thread that served it (the
// accept thread for a refusal), possibly on several threads at once; it must not wait for
// anything slow, since the thread serves the next client after it.
class TActivitySink {
public:
    virtual ~TActivitySink() = default;
    virtual void Report(const TActivity& activity) = 0;
};
