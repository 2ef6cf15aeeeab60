// IssueCard with both record settings on, the record store in Client.db beside each program and
// in one PostgreSQL database that the programs share, for one station and for three, in the same
// run. Each station is a Halvane process with its own folder and encoder stand-in; each of its
// clients issues new stays for a room of its own.
//
// Usage: shared_store_bench --database URL [--clients N] [--seconds S]

#include "BenchSupport.h"
#include "support/SqliteQuery.h"

#include <libpq-fe.h>

#include <atomic>
#include <iostream>
#include <optional>
#include <poll.h>

using namespace bench;

namespace {

// Clients counts the clients of one station, so a run with three stations drives three times as
// many.
struct TOptions {
    std::string Database;
    int Clients = 8; // per station
    double Seconds = 5;
};

// Runs `sql` on the database; its first value, or "" on failure.
std::string PgValue(const std::string& url, const char* sql) {
    PGconn* conn = PQconnectdb(url.c_str());
    std::string value;
    if (PQstatus(conn) == CONNECTION_OK) {
        PGresult* result = PQexec(conn, sql);
        if (PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) > 0)
            value = PQgetvalue(result, 0, 0);
        PQclear(result);
    }
    PQfinish(conn);
    return value;
}

// Rate is answered requests per second, P50 and P99 are in microseconds, and Stored is -1 when the
// shared count could not be read.
struct TResult {
    double Rate = 0;
    uint32_t P50 = 0, P99 = 0;
    size_t Answered = 0, Failed = 0;
    long Stored = 0;
};

// Starts one Halvane process per station, each with its own home folder and port, and drives them
// all from client threads for options.Seconds. It then stops the processes and counts the issue
// records they stored.
TResult Run(const TOptions& options, int stations, bool shared) {
    if (shared)
        PgValue(options.Database, "select 1; drop table if exists t_room, t_issuecardrecord");
    // Both record settings are on in every run. Only the shared run adds DatabaseUrl, so the other
    // runs keep records in each home's own Client.db.
    const std::string settings =
        "[DoorlockOption]\r\nUseNativeDoorlockDb=1\r\nSaveDoorlockRecord=1\r\n" +
        (shared ? "DatabaseUrl=" + options.Database + "\r\n" : "");
    std::vector<std::unique_ptr<THalvaneHome>> homes;
    std::vector<std::unique_ptr<TChildProcess>> programs;
    for (int s = 0; s < stations; ++s) {
        homes.push_back(std::make_unique<THalvaneHome>(settings));
        programs.push_back(homes.back()->Start());
        // A negative wait is taken as a start that failed, and the process output goes into the
        // exception.
        if (WaitUntilAccepting(homes.back()->Port(), Clock::now()).count() < 0)
            throw std::runtime_error("halvane did not start: " + programs.back()->Output());
    }
    const int clients = stations * options.Clients;
    // Each client has its own latency list and failure counter, so the threads write without
    // locks. The lists are merged only after every thread has joined.
    std::vector<std::vector<uint32_t>> latencies(static_cast<size_t>(clients));
    std::vector<size_t> failed(static_cast<size_t>(clients));
    // Threads spin until go is set, so they all start together. Because start is written before go
    // is stored, each thread reads the final start value.
    std::atomic<bool> go{false};
    const auto runFor = std::chrono::duration<double>(options.Seconds);
    Clock::time_point start;
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            // Clients are spread over the stations in turn. With 3 stations and 8 clients each (24
            // threads), client 4 uses station 4 % 3 = 1.
            const uint16_t port = homes[static_cast<size_t>(c % stations)]->Port();
            while (!go)
                std::this_thread::yield();
            for (long i = 0; Clock::now() - start < runFor; ++i) {
                const auto sent = Clock::now();
                // The first argument differs per client (100 + c) and the second per request, so
                // no two requests repeat.
                const auto answer = Exchange(port, IssueRequest(100 + c, i));
                // Only a reply carrying result code 200 counts as answered. A missing reply or any
                // other code counts as failed.
                if (answer && answer->find("<ResultCode>200</ResultCode>") != std::string::npos)
                    latencies[static_cast<size_t>(c)].push_back(static_cast<uint32_t>(
                        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - sent)
                            .count()));
                else
                    ++failed[static_cast<size_t>(c)];
            }
        });
    start = Clock::now();
    go = true;
    for (auto& thread : threads)
        thread.join();
    // The time is taken after the joins, so it includes requests that began just before the
    // deadline.
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (auto& program : programs)
        Stop(*program);

    TResult result;
    std::vector<uint32_t> all;
    for (int c = 0; c < clients; ++c) {
        all.insert(all.end(), latencies[static_cast<size_t>(c)].begin(),
                   latencies[static_cast<size_t>(c)].end());
        result.Failed += failed[static_cast<size_t>(c)];
    }
    result.Answered = all.size();
    // The rate counts only answered requests; failed ones add to the time but not to the rate.
    result.Rate = all.size() / seconds;
    result.P50 = Percentile(all, 0.5);
    result.P99 = Percentile(all, 0.99);
    if (shared) {
        const std::string count =
            PgValue(options.Database, "select count(*) from t_issuecardrecord");
        // -1 marks a count that could not be read, which makes the equality check in main fail.
        result.Stored = count.empty() ? -1 : std::stol(count);
    } else {
        // Each station's records are in its own Client.db, so the per-home counts are summed.
        for (auto& home : homes)
            result.Stored += CountIssueRecords(home->Dir().File("Client.db"));
    }
    std::cerr << (shared ? "PostgreSQL" : "SQLite") << ", " << stations
              << " station(s): " << result.Answered << " in " << seconds << " s, failed "
              << result.Failed << ", stored " << result.Stored << "\n";
    return result;
}

// Turns microseconds into a millisecond text, for example 1500 into "1.50 ms".
std::string Ms(uint32_t us) {
    return Format("%.2f ms", us / 1000.0);
}

} // namespace

int main(int argc, char** argv) {
    TOptions options;
    // Arguments come in name/value pairs; a name left without a value is never read. Clients is
    // raised to at least 1.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i], value = argv[i + 1];
        if (name == "--database")
            options.Database = value;
        else if (name == "--clients")
            options.Clients = std::max(1, std::stoi(value));
        else if (name == "--seconds")
            options.Seconds = std::stod(value);
        else {
            std::cerr << "usage: shared_store_bench --database URL [--clients N] [--seconds S]\n";
            return 2;
        }
    }
    if (options.Database.empty()) {
        std::cerr << "shared_store_bench: --database names the PostgreSQL database to use\n";
        return 2;
    }
    try {
        // For 1 and then 3 stations, the SQLite run comes first and the PostgreSQL run second.
        // Each printed ratio is PostgreSQL over SQLite, for example 1200 / 800 req/s = 1.50×.
        for (const int stations : {1, 3}) {
            const TResult sqlite = Run(options, stations, false);
            const TResult pg = Run(options, stations, true);
            const std::string what = "IssueCard (native db, records saved), " +
                                     std::to_string(stations) +
                                     (stations == 1 ? " station" : " stations") + " × " +
                                     std::to_string(options.Clients) + " clients";
            std::printf("| %s: throughput PostgreSQL (shared) / SQLite (Client.db each) | %.0f / "
                        "%.0f req/s = %.2f× | | |\n",
                        what.c_str(), pg.Rate, sqlite.Rate, pg.Rate / sqlite.Rate);
            std::printf("| %s: p50 / p99 latency PostgreSQL (SQLite) | %s / %s (%s / %s) | | |\n",
                        what.c_str(), Ms(pg.P50).c_str(), Ms(pg.P99).c_str(),
                        Ms(sqlite.P50).c_str(), Ms(sqlite.P99).c_str());
            // The check is equal only when both stores hold exactly one record per answer that
            // returned 200.
            const bool equal = pg.Stored == static_cast<long>(pg.Answered) &&
                               sqlite.Stored == static_cast<long>(sqlite.Answered);
            Row(what + ": records stored / issues answered 200, PostgreSQL (SQLite)",
                std::to_string(pg.Stored) + " / " + std::to_string(pg.Answered) + " (" +
                    std::to_string(sqlite.Stored) + " / " + std::to_string(sqlite.Answered) + ")",
                "equal", equal);
            // Flushing here puts each station count's rows out before the next runs write their
            // progress to stderr.
            std::fflush(stdout);
        }
    } catch (const std::exception& error) {
        std::cerr << "shared_store_bench: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
