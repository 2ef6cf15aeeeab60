#pragma once

// The test cluster of the fixture "postgres" (tests/support/postgres.cmake), seen with libpq.

#include "support/TempDir.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

// The connection string of the test database, or nothing when the fixture did not run.
inline std::optional<std::string> TestDatabaseUrl() {
    std::string text = ReadFile(HALVANE_PG_STATE);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    if (text.empty())
        return std::nullopt;
    return text;
}

// Runs `sql` (one or more statements) and answers the last one's rows, columns joined by '|',
// NULL as "NULL", booleans as 1 and 0 (as Client.db keeps them). An error comes back as the one
// row "error: <message>".
inline std::vector<std::string> PgQuery(const std::string& conninfo, const std::string& sql) {
    std::vector<std::string> rows;
    PGconn* conn = PQconnectdb(conninfo.c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
        rows.push_back(std::string("error: ") + PQerrorMessage(conn));
        PQfinish(conn);
        return rows;
    }
    PGresult* result = PQexec(conn, sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        std::string message = PQresultErrorMessage(result);
        while (!message.empty() && message.back() == '\n')
            message.pop_back();
        rows.push_back("error: " + message);
    } else {
        for (int r = 0; r < PQntuples(result); ++r) {
            std::string row;
            for (int c = 0; c < PQnfields(result); ++c) {
                if (c)
                    row += '|';
                const std::string value = PQgetvalue(result, r, c);
                if (PQgetisnull(result, r, c))
                    row += "NULL";
                else if (PQftype(result, c) == 16) // boolean
                    row += value == "t" ? "1" : "0";
                else
                    row += value;
            }
            rows.push_back(row);
        }
    }
    PQclear(result);
    PQfinish(conn);
    return rows;
}

// Stops or starts the test cluster's server ("stop" or "start"); answers whether it worked.
inline bool PgCluster(const std::string& command) {
    const std::string line = std::string("'") + HALVANE_PG_SCRIPT + "' " + command + " '" +
                             HALVANE_PG_STATE + "' >/dev/null 2>&1";
    return std::system(line.c_str()) == 0;
}

// A fresh database state: both tables gone, no other program connected.
inline void ResetTestDatabase(const std::string& conninfo) {
    PgQuery(conninfo, "select pg_terminate_backend(pid) from pg_stat_activity"
                      " where application_name = 'halvane' and pid <> pg_backend_pid();"
                      " drop table if exists t_room, t_issuecardrecord");
}
