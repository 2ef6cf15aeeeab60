/*
 * Moves rooms and card-issue records from an old Client.db (SQLite) or Client.mdb (Jet) into the
 * configured store: PostgreSQL when DatabaseUrl is set, the program folder's Client.db otherwise.
 * ImportClientDb caps SQLite's heap and runs a TImport, turning any exception into status 1.
 * TImport opens source and target, streams T_Room and then T_IssueCardRecord through the row rules
 * into the target, calls Merge once and reports the counts. Bad rows share one running total;
 * unless skipping is asked for, any bad row stops the run before Merge.
 */
#include "DoorlockImportUnit.h"

#include "doorlock/DatabaseUrlUnit.h"
#include "doorlock/ImportJetSourceUnit.h"
#include "doorlock/ImportPostgresTargetUnit.h"
#include "doorlock/ImportRowRulesUnit.h"
#include "doorlock/ImportSqliteSourceUnit.h"
#include "doorlock/ImportSqliteTargetUnit.h"
#include "jet/JetDatabaseUnit.h"
#include "platform/PathTextUnit.h"
#include "shell/LogFileUnit.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>

namespace {

// A progress line per this many rows of a table.
constexpr int64_t ProgressStep = 100000;
// SQLite's own memory in this process, whatever a hostile file asks of it: the rows themselves
// are never held, only streamed into the store's transaction.
constexpr sqlite3_int64 SqliteHeapLimit = 256ll << 20;

// Compares the first sizeof Magic bytes, the fifteen letters plus the terminating zero, with the
// file's head; a file shorter than that fails the read and counts as no SQLite file.
bool IsSqliteFile(const std::filesystem::path& path) {
    static const char Magic[] = "SQLite format 3";
    char head[sizeof Magic] = {};
    std::ifstream file(path, std::ios::binary);
    return file.read(head, sizeof head) && std::memcmp(head, Magic, sizeof Magic) == 0;
}

// The SQLite signature is tried before the Jet header. The error_code overload keeps a missing or
// unreadable path from throwing a filesystem error; it ends as the same "is no file" TImportError.
std::unique_ptr<TImportSource> OpenSource(const std::string& path) {
    const std::filesystem::path file = Utf8Path(path);
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error))
        throw TImportError(path + " is no file");
    if (IsSqliteFile(file))
        return std::make_unique<TImportSqliteSource>(path);
    if (HasJetHeader(file))
        return std::make_unique<TImportJetSource>(path);
    throw TImportError(path + " is neither a Client.db (SQLite) nor a Client.mdb (Jet 4 database)");
}

// Errors from parsing DatabaseUrl or opening the PostgreSQL target are rewrapped as TImportError
// with their text, while a TImportError passes through unchanged, so the caller sees one kind of
// error either way.
std::unique_ptr<TImportTarget> OpenTarget(const TImportRequest& request) {
    if (IsDatabaseUrlSet(request.DatabaseUrl)) {
        try {
            return std::make_unique<TImportPostgresTarget>(ParseDatabaseUrl(request.DatabaseUrl));
        } catch (const TImportError&) {
            throw;
        } catch (const std::exception& error) {
            throw TImportError(error.what());
        }
    }
    const std::string store = request.ProgramFolder + "/Client.db";
    std::error_code error;
    // With the error_code overload, a store that does not exist yet makes equivalent answer false
    // instead of throwing, so an import into a fresh program folder goes on.
    if (std::filesystem::equivalent(Utf8Path(request.Path), Utf8Path(store), error))
        throw TImportError(request.Path +
                           " is the store itself, the program folder's Client.db; a file is"
                           " never imported into itself (set DatabaseUrl to import it into"
                           " PostgreSQL, or name another program folder with --home)");
    return std::make_unique<TImportSqliteTarget>(store);
}

// Plural(1, "row", "rows") gives "1 row"; 0 and 2 give "0 rows" and "2 rows".
std::string Plural(int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

class TImport {
public:
    // Rules_ reports through Bad and Warn, which write to Out_ and read Request_; both are
    // declared before Rules_, so they are set before its callbacks can run.
    TImport(const TImportRequest& request, std::ostream& out)
        : Request_(request), Out_(out), Rules_([this](const std::string& line) { Bad(line); },
                                               [this](const std::string& line) { Warn(line); }) {}

    int64_t BadRows() const { return BadRows_; }

    void Run() {
        const std::unique_ptr<TImportSource> source = OpenSource(Request_.Path);
        const std::unique_ptr<TImportTarget> target = OpenTarget(Request_);
        Out_ << "Importing " << Request_.Path << " (" << source->Kind() << ") into "
             << target->Describe() << std::endl;
        const int64_t roomsRead =
            Read(*source, "T_Room", ImportRoomColumns, [&](int64_t row, const auto& values) {
                if (auto room = Rules_.Room(row, values); !room)
                    ++BadRows_;
                else if (Keep())
                    target->AddRoom(*room);
            });
        // BadRows_ is one running total: the rooms' share is taken here, and the records' share
        // below is what the second table added on top of it.
        const int64_t roomsBad = BadRows_;
        const int64_t recordsRead = Read(*source, "T_IssueCardRecord", ImportRecordColumns,
                                         [&](int64_t row, const auto& values) {
                                             if (auto record = Rules_.Record(row, values); !record)
                                                 ++BadRows_;
                                             else if (Keep())
                                                 target->AddRecord(*record);
                                         });
        const int64_t recordsBad = BadRows_ - roomsBad;
        // Once a bad row is seen without --skip-bad-rows, Keep stops handing rows to the target,
        // reading still continues so every bad row gets listed, and this throw keeps Merge from
        // running.
        if (BadRows_ && !Request_.SkipBadRows)
            throw TImportError(Plural(BadRows_, "bad row", "bad rows") +
                               " (listed above); nothing was imported. Correct them in the"
                               " file, or run again with --skip-bad-rows to import the other"
                               " rows");

        Out_ << (target->Shared()
                     ? "Writing. Desks that issue a card meanwhile wait for the import, and"
                       " answer 500 with no card once they have waited 5 seconds"
                     : "Writing")
             << std::endl;
        // held is set when Merge invokes the callback, so heldFor spans from that invocation to
        // Merge's return and excludes the reading above.
        std::chrono::steady_clock::time_point held;
        const TImportCounts counts =
            target->Merge([&] { held = std::chrono::steady_clock::now(); });
        const auto heldFor = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - held);

        std::string rooms = "T_Room: " + Plural(roomsRead, "row", "rows") + " read, ";
        if (roomsBad)
            rooms += Plural(roomsBad, "bad row", "bad rows") + " skipped, ";
        rooms += std::to_string(counts.RoomsAdded) + " added, " +
                 std::to_string(counts.RoomsUpdated) + " updated to the file's later start, " +
                 std::to_string(counts.RoomsKept) +
                 " kept with the store's start (as late or later)";
        if (counts.RoomsRepeated)
            rooms += "; " + Plural(counts.RoomsRepeated, "room", "rooms") +
                     " named more than once in the file (the latest start taken)";
        std::string records =
            "T_IssueCardRecord: " + Plural(recordsRead, "row", "rows") + " read, ";
        if (recordsBad)
            records += Plural(recordsBad, "bad row", "bad rows") + " skipped, ";
        records += std::to_string(counts.RecordsAdded) + " added, " +
                   std::to_string(counts.RecordsPresent) + " already present";
        // A held time of 1234 ms prints as "1.23".
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.2f",
                      static_cast<double>(heldFor.count()) / 1000.0);
        const std::string heldLine =
            std::string(target->Shared() ? "Tables held for " : "Merged in ") + seconds + " s";
        Out_ << rooms << '\n' << records << '\n' << heldLine << std::endl;
        WriteLog("已将 " + Request_.Path + " 导入 " + target->Describe() + "：" + rooms + "；" +
                 records + "；" + heldLine);
    }

private:
    // Rows that are kept are handed on only while they can all be imported.
    bool Keep() const { return BadRows_ == 0 || Request_.SkipBadRows; }

    // A row with several faults has a line for each.
    void Bad(const std::string& line) {
        Out_ << "Bad row: " << line << std::endl;
        WriteLog("导入 " + Request_.Path + " 的坏行：" + line);
    }
    void Warn(const std::string& line) {
        Out_ << "Warning: " << line << std::endl;
        WriteLog("导入 " + Request_.Path + " 的警告：" + line);
    }

    // Counts rows itself and returns that count; RowCount only enriches the progress lines, shown
    // when positive, one per ProgressStep rows, so 250000 rows give lines at 100000 and 200000.
    template <typename F>
    int64_t Read(TImportSource& source, const std::string& table,
                 const std::vector<std::string>& columns, F each) {
        const int64_t total = source.RowCount(table);
        int64_t read = 0;
        source.ReadRows(table, columns, [&](int64_t row, const std::vector<TImportValue>& values) {
            each(row, values);
            if (++read % ProgressStep == 0) {
                Out_ << table << ": " << read;
                if (total > 0)
                    Out_ << " of " << total;
                Out_ << " rows read" << std::endl;
            }
        });
        return read;
    }

    const TImportRequest& Request_;
    std::ostream& Out_;
    TImportRowRules Rules_;
    int64_t BadRows_ = 0;
};

} // namespace

// The heap limit is set before any source or target opens. Every exception from the run ends as
// status 1: its text loses trailing newlines and spaces, then goes to the log and to err after the
// path.
int ImportClientDb(const TImportRequest& request, std::ostream& out, std::ostream& err) {
    sqlite3_hard_heap_limit64(SqliteHeapLimit);
    std::string failure;
    try {
        TImport(request, out).Run();
        return 0;
    } catch (const std::exception& error) {
        failure = error.what();
    }
    while (!failure.empty() && (failure.back() == '\n' || failure.back() == ' '))
        failure.pop_back();
    WriteLog("导入 " + request.Path + " 失败：" + failure);
    err << "halvane: --import-db " << request.Path << ": " << failure << std::endl;
    return 1;
}
