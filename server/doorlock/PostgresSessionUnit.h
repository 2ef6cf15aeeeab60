#pragma once

#include "doorlock/DoorlockRecordManagerUnit.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct pg_conn;
struct pg_result;

// The rows of one statement; owns libpq's result.
class TPgResult {
public:
    TPgResult() = default;
    explicit TPgResult(pg_result* result);
    ~TPgResult();
    TPgResult(TPgResult&& other) noexcept;
    TPgResult& operator=(TPgResult&& other) noexcept;

    int Rows() const;
    bool IsNull(int row, int column) const;
    std::string Text(int row, int column) const;
    // The command tag, e.g. "COMMIT" or "ROLLBACK".
    std::string Command() const;
    // Rows an insert, update or delete touched.
    long Affected() const;

private:
    pg_result* Result_ = nullptr;
};

// The server did not answer within the statement time-out and its grace; the connection was
// closed.
class TPgSilentError : public TRecordStoreTimeout {
public:
    using TRecordStoreTimeout::TRecordStoreTimeout;
};

// One connection to the PostgreSQL database of the record store, with the store's time-outs:
// 5 s to connect, 5 s for each statement on the server, and a bounded wait for the server's
// answer so that a server that went silent cannot hold an issue. Statement errors throw
// TRecordStoreError with the server's message (TRecordStoreTimeout when the server gave up
// waiting for a lock or ended a statement at its time-out); a connection found gone is closed at
// once, so IsBroken tells the owner to connect again.
class TPgSession {
public:
    static constexpr std::chrono::seconds ConnectTimeout{5};
    static constexpr std::chrono::seconds StatementTimeout{5};

    // Connects; throws std::runtime_error with libpq's text when it cannot.
    explicit TPgSession(const std::string& connInfo);
    ~TPgSession();
    TPgSession(const TPgSession&) = delete;
    TPgSession& operator=(const TPgSession&) = delete;

    // One statement; parameters are bound as text, nothing as NULL.
    TPgResult Exec(const std::string& sql,
                   const std::vector<std::optional<std::string>>& params = {});
    // Several statements without parameters in one round trip; answers the last one's rows.
    TPgResult ExecScript(const std::string& sql);
    // Ends an open transaction, whatever state it is in; never throws.
    void RollbackQuietly();
    // Creates t_room and t_issuecardrecord when missing, safe when several stations start at
    // once.
    void EnsureTables();

    bool IsBroken() const;
    // For a caller that needs no time limit (an import of many rows): no statement time-out on
    // the server, no wait limit here.
    void RemoveTimeouts();
    pg_conn* Connection() const { return Connection_; }
    // libpq's text of the connection's last error, on one line.
    std::string ConnectionError() const;

private:
    TPgResult Run(bool script, const std::string& sql,
                  const std::vector<std::optional<std::string>>& params);
    void WaitForAnswer(std::chrono::steady_clock::time_point deadline);
    void Drop();

    pg_conn* Connection_ = nullptr;
    // How long an answer is waited for past the server's own statement time-out.
    std::chrono::milliseconds AnswerWait_;
};
