/*
 * Wraps one libpq connection for the record store. TPgSession connects with fixed settings and
 * sets the server's statement and lock time-outs, then sends every statement asynchronously
 * through Run, which waits on the socket against a deadline instead of blocking inside libpq.
 * TPgResult owns each PGresult and frees it when it is destroyed or assigned over. Run collects
 * all results of a call, keeps the last successful one, and turns the first error into
 * TRecordStoreError or TRecordStoreTimeout. Whenever the connection is found gone it is closed, so
 * IsBroken reports it and the next Run refuses before sending.
 */
#include "PostgresSessionUnit.h"

#include "doorlock/DoorlockRecordManagerUnit.h"
#include "platform/SocketUnit.h"

#include <libpq-fe.h>

#include <algorithm>
#include <stdexcept>
#include <string_view>

namespace {

// Every station takes this lock while it creates the tables, so that two stations starting at
// once never both create them (create table if not exists can still collide in the catalog).
const std::string SchemaScript =
    std::string("begin;"
                "select pg_advisory_xact_lock(1212238934, 0);"
                "create table if not exists t_room(roomno text primary key,"
                " lastcheckintime timestamp(0) without time zone);"
                "create table if not exists t_issuecardrecord(")
        .append(JoinRecordColumns([](const TRecordColumn& c) {
            // Each record column becomes its lower-case name followed by its PostgreSQL type; the
            // joined list is the body of t_issuecardrecord.
            return LowerCaseName(c).append(" ").append(c.PostgresType);
        }))
        .append(");"
                "commit");

// libpq's messages span lines ("server closed the connection unexpectedly\n\tThis probably
// means..."); the log keeps one message to an entry.
std::string OneLine(const char* text) {
    std::string out;
    bool blank = false;
    // Any run of whitespace collapses to one space, and leading and trailing runs are dropped,
    // because a space is written only before a following character and only once out has text; for
    // example "a\n\tb \n" gives "a b", and null text gives "".
    for (const char* p = text ? text : ""; *p; ++p) {
        const char c = *p;
        if (c == '\n' || c == '\r' || c == '\t' || c == ' ') {
            blank = true;
            continue;
        }
        if (blank && !out.empty())
            out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

std::string ResultError(const PGresult* result, const std::string& connectionError) {
    // Prefers the server's primary message alone; without one it falls back to libpq's full result
    // text on one line, and if that is empty too, to the connection's error.
    if (const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY))
        return primary;
    std::string text = OneLine(PQresultErrorMessage(result));
    return text.empty() ? connectionError : text;
}

} // namespace

TPgResult::TPgResult(pg_result* result) : Result_(result) {}

TPgResult::~TPgResult() {
    PQclear(Result_);
}

TPgResult::TPgResult(TPgResult&& other) noexcept : Result_(other.Result_) {
    other.Result_ = nullptr;
}

TPgResult& TPgResult::operator=(TPgResult&& other) noexcept {
    if (this != &other) {
        PQclear(Result_);
        Result_ = other.Result_;
        other.Result_ = nullptr;
    }
    return *this;
}

int TPgResult::Rows() const {
    return Result_ ? PQntuples(Result_) : 0;
}

bool TPgResult::IsNull(int row, int column) const {
    return PQgetisnull(Result_, row, column) == 1;
}

std::string TPgResult::Text(int row, int column) const {
    return PQgetvalue(Result_, row, column);
}

std::string TPgResult::Command() const {
    return Result_ ? PQcmdStatus(Result_) : "";
}

long TPgResult::Affected() const {
    const char* text = Result_ ? PQcmdTuples(Result_) : "";
    return *text ? std::stol(text) : 0;
}

TPgSession::TPgSession(const std::string& connInfo)
    : AnswerWait_(StatementTimeout + std::chrono::seconds(2)) {
    const std::string connectTimeout = std::to_string(ConnectTimeout.count());
    // Settings before dbname may be overridden by the DatabaseUrl, those after it may not: the
    // time-out bounds every issue, and the program's text is UTF-8.
    const char* keys[] = {"application_name", "dbname", "connect_timeout", "client_encoding",
                          nullptr};
    const char* values[] = {"halvane", connInfo.c_str(), connectTimeout.c_str(), "UTF8", nullptr};
    // The dbname value is expanded, so connInfo may be a whole connection string or URL.
    Connection_ = PQconnectdbParams(keys, values, 1);
    if (!Connection_)
        throw std::runtime_error("out of memory");
    // A failed connection object still holds libpq's message, so the message is read before Drop
    // frees the object.
    if (PQstatus(Connection_) != CONNECTION_OK) {
        const std::string message = ConnectionError();
        Drop();
        throw std::runtime_error(message);
    }
    // Notices ("relation already exists, skipping") are no news to the desk.
    PQsetNoticeProcessor(
        Connection_, [](void*, const char*) {}, nullptr);
    // The server limits use the same span as StatementTimeout, in milliseconds, while AnswerWait_
    // runs 2 s beyond it, so the server's own cancel normally arrives before the local wait gives
    // up.
    const std::string ms = std::to_string(
        std::chrono::duration_cast<std::chrono::milliseconds>(StatementTimeout).count());
    try {
        // A connection that cannot take its settings is closed, and the error is rethrown as
        // runtime_error, the same type a failed connect throws.
        ExecScript("set statement_timeout = " + ms + "; set lock_timeout = " + ms);
    } catch (const std::exception& error) {
        const std::string message = error.what();
        Drop();
        throw std::runtime_error(message);
    }
}

TPgSession::~TPgSession() {
    Drop();
}

void TPgSession::Drop() {
    if (Connection_)
        PQfinish(Connection_);
    Connection_ = nullptr;
}

bool TPgSession::IsBroken() const {
    return !Connection_ || PQstatus(Connection_) != CONNECTION_OK;
}

std::string TPgSession::ConnectionError() const {
    const std::string text = OneLine(Connection_ ? PQerrorMessage(Connection_) : nullptr);
    return text.empty() ? "no connection to the server" : text;
}

void TPgSession::RemoveTimeouts() {
    ExecScript("set statement_timeout = 0; set lock_timeout = 0");
    // A zero AnswerWait_ makes WaitForAnswer wait with no deadline (waitMs stays -1).
    AnswerWait_ = std::chrono::milliseconds::zero();
}

TPgResult TPgSession::Exec(const std::string& sql,
                           const std::vector<std::optional<std::string>>& params) {
    return Run(false, sql, params);
}

TPgResult TPgSession::ExecScript(const std::string& sql) {
    return Run(true, sql, {});
}

void TPgSession::RollbackQuietly() {
    // There is nothing to end when the connection is gone or no transaction is open; an aborted
    // transaction still gets the rollback.
    if (IsBroken() || PQtransactionStatus(Connection_) == PQTRANS_IDLE)
        return;
    try {
        ExecScript("rollback");
    } catch (const std::exception&) {
        // A connection that cannot even roll back is closed by now and reopened at the next use.
    }
}

// Loops until libpq holds a whole result. Under a limit, each pass waits only the milliseconds
// left to the deadline, rounded up, so 1.2 ms left waits 2 ms; once nothing is left, the pass
// counts as late without waiting. Readable data is handed to libpq with PQconsumeInput, and a
// failed wait or read closes the connection.
void TPgSession::WaitForAnswer(std::chrono::steady_clock::time_point deadline) {
    while (PQisBusy(Connection_)) {
        int waitMs = -1;
        bool late = false;
        if (AnswerWait_ > std::chrono::milliseconds::zero()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            late = left.count() <= 0;
            waitMs = static_cast<int>(std::max<int64_t>(0, left.count()));
        }
        const TSocketWait wait =
            late ? TSocketWait::TimedOut
                 : WaitReadable(PQsocket(Connection_), std::chrono::milliseconds(waitMs));
        if (wait == TSocketWait::TimedOut && !late)
            continue; // the deadline is checked again at the top
        if (wait == TSocketWait::TimedOut) {
            // The server's own time-out would have answered by now: the server or the link is
            // gone, and the connection's state is unknown.
            Drop();
            // The message gives AnswerWait_ in whole seconds: 7 for the default 5 s plus 2 s.
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(AnswerWait_);
            throw TPgSilentError(std::string("数据库服务器 ")
                                     .append(std::to_string(seconds.count()))
                                     .append(" 秒内未应答，连接已断开"));
        }
        if (wait == TSocketWait::Failed || !PQconsumeInput(Connection_)) {
            const std::string message = ConnectionError();
            Drop();
            throw TRecordStoreError(message);
        }
    }
}

// A script is sent as a simple query and may hold several statements. Otherwise the statement goes
// by the extended protocol with text parameters, where a null pointer binds SQL NULL.
TPgResult TPgSession::Run(bool script, const std::string& sql,
                          const std::vector<std::optional<std::string>>& params) {
    if (IsBroken()) {
        Drop();
        throw TRecordStoreError(StoreNotOpenText);
    }
    std::vector<const char*> values;
    for (const auto& param : params)
        values.push_back(param ? param->c_str() : nullptr);
    const int sent =
        script ? PQsendQuery(Connection_, sql.c_str())
               : PQsendQueryParams(Connection_, sql.c_str(), static_cast<int>(values.size()),
                                   nullptr, values.data(), nullptr, nullptr, 0);
    // Only a connection that is really gone is closed; a refused send on a live connection just
    // throws.
    if (!sent) {
        const std::string message = ConnectionError();
        if (PQstatus(Connection_) != CONNECTION_OK)
            Drop();
        throw TRecordStoreError(message);
    }
    // One deadline covers every result of this call, not each result separately.
    const auto deadline = std::chrono::steady_clock::now() + AnswerWait_;
    TPgResult last;
    std::string error;
    bool timedOut = false;
    // PQgetResult must be called until it returns null before the connection takes another
    // command, so every result is drained, even after an error.
    for (;;) {
        WaitForAnswer(deadline);
        PGresult* result = PQgetResult(Connection_);
        if (!result)
            break;
        const ExecStatusType status = PQresultStatus(result);
        if (status == PGRES_FATAL_ERROR || status == PGRES_BAD_RESPONSE ||
            status == PGRES_NONFATAL_ERROR) {
            // Only the first error's message and SQLSTATE are kept; later error results are freed.
            if (error.empty()) {
                error = ResultError(result, ConnectionError());
                const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
                // lock_not_available (lock_timeout) and query_canceled (statement_timeout)
                timedOut = state && (std::string_view(state) == "55P03" ||
                                     std::string_view(state) == "57014");
            }
            PQclear(result);
        } else {
            // Each success replaces the one before, and the move assignment frees it, so a script
            // answers with its last statement's rows.
            last = TPgResult(result);
        }
    }
    // A connection that broke during the call is closed even when an error was already recorded,
    // so IsBroken reports it afterwards.
    if (PQstatus(Connection_) != CONNECTION_OK) {
        if (error.empty())
            error = ConnectionError();
        Drop();
    }
    // The time-out check comes before the general error, so a lock or statement time-out keeps its
    // own exception type.
    if (timedOut)
        throw TRecordStoreTimeout(error);
    if (!error.empty())
        throw TRecordStoreError(error);
    return last;
}

void TPgSession::EnsureTables() {
    // Both tables are checked first; the schema script runs only when either is missing.
    const TPgResult present = Exec("select to_regclass('t_room') is not null and"
                                   " to_regclass('t_issuecardrecord') is not null");
    // A role that may use the tables need not be allowed to create them.
    if (present.Rows() == 1 && present.Text(0, 0) == "t")
        return;
    try {
        ExecScript(SchemaScript.c_str());
    } catch (const std::exception&) {
        // A script that fails leaves its begin open in an aborted transaction, so it is rolled
        // back before the error is rethrown.
        RollbackQuietly();
        throw;
    }
}
