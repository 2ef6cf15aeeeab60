// --import-db of a desk's Client.db with many records into a shared PostgreSQL database: how long
// the import holds the store's tables (desks' issues wait that long, and answer 500 with no card
// past 5 s), beside the whole run. Twice: into a store without the rows, then again, when every
// record is found present.
//
// Usage: import_bench --database URL [--records N]

#include "BenchSupport.h"

#include <sqlite3.h>

#include <iostream>

using namespace bench;

namespace {

// A Client.db as a busy desk leaves it: one record per issue, a stay per ten records.
void MakeClientDb(const std::string& path, long records) {
    // Both tables and the opening "begin" run in one exec, so every insert below falls in a single
    // transaction that is committed at the end rather than once per row.
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db,
                 "create table T_Room(RoomNo TEXT PRIMARY KEY, LastCheckInTime TEXT);"
                 "create table T_IssueCardRecord(RegisterId TEXT, CardNo TEXT, RoomNo TEXT,"
                 " CardType INTEGER, LastCheckInTime TEXT, CheckInTime TEXT, CheckOutTime TEXT,"
                 " IsCopy INTEGER, GuestName TEXT, OpratingTime TEXT);"
                 "begin",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* room = nullptr;
    sqlite3_stmt* record = nullptr;
    // "insert or replace" keeps one T_Room row per room number, holding the start of the latest
    // stay written for it.
    sqlite3_prepare_v2(db, "insert or replace into T_Room values (?1, ?2)", -1, &room, nullptr);
    // CardType is always 1, ?4 fills both LastCheckInTime and CheckInTime with the stay's start,
    // and every check-out is the same fixed time.
    sqlite3_prepare_v2(db,
                       "insert into T_IssueCardRecord values"
                       " (?1, ?2, ?3, 1, ?4, ?4, '2030-01-01 12:00:00', ?5, '张三', ?6)",
                       -1, &record, nullptr);
    for (long i = 0; i < records; ++i) {
        char roomNo[16], start[32], at[32], id[32], card[32];
        // Ten consecutive records share a room: i = 0..9 go to 10000 and i = 10..19 go to 10001;
        // (i / 10) % 5000 makes room numbers repeat from i = 50000.
        std::snprintf(roomNo, sizeof roomNo, "1%04ld", (i / 10) % 5000);
        // The year is 2010 plus one per 100000 records, the month steps every ten records through
        // 1..12 and the day every 120 through 1..28. For example, i = 125 gives month 1 + 12 % 12
        // = 1 and day 1 + 1 = 2, so 2010-01-02.
        std::snprintf(start, sizeof start, "20%02ld-%02ld-%02ld 14:00:00", 10 + i / 100000,
                      1 + (i / 10) % 12, 1 + (i / 120) % 28);
        // The operating time has the stay's date, with minute and second taken from i, so it
        // differs within each run of 3600 records.
        std::snprintf(at, sizeof at, "20%02ld-%02ld-%02ld 14:%02ld:%02ld", 10 + i / 100000,
                      1 + (i / 10) % 12, 1 + (i / 120) % 28, i % 60, (i / 60) % 60);
        // RegisterId follows the stay, so the ten records of one stay share it.
        std::snprintf(id, sizeof id, "G%ld", i / 10);
        std::snprintf(card, sizeof card, "%ld", 1000000000 + i);
        sqlite3_bind_text(record, 1, id, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(record, 2, card, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(record, 3, roomNo, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(record, 4, start, -1, SQLITE_TRANSIENT);
        // IsCopy is 0 for the first record of a stay (i % 10 == 0) and 1 for the nine after it.
        sqlite3_bind_int(record, 5, i % 10 != 0);
        sqlite3_bind_text(record, 6, at, -1, SQLITE_TRANSIENT);
        sqlite3_step(record);
        // The reset lets the same statement be bound and stepped again for the next i, and each
        // bind replaces the value before it.
        sqlite3_reset(record);
        sqlite3_bind_text(room, 1, roomNo, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(room, 2, start, -1, SQLITE_TRANSIENT);
        sqlite3_step(room);
        sqlite3_reset(room);
    }
    sqlite3_finalize(room);
    sqlite3_finalize(record);
    sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// Held stays -1 when the import fails or prints no held time, and main then reports the goal
// missed.
struct TRun {
    double Held = -1;
    double Whole = 0;
};

TRun Import(const THalvaneHome& home, const std::string& path) {
    const auto started = Clock::now();
    // HALVANE_HOME points the child at the home folder, whose Option.ini names the database; Whole
    // therefore includes process start-up.
    TChildProcess process(HALVANE_BIN, {"--import-db", path},
                          {{"HALVANE_HOME", home.Dir().Path().string()}});
    const int status = process.Wait(std::chrono::minutes(10));
    TRun run;
    run.Whole = std::chrono::duration<double>(Clock::now() - started).count();
    const std::string& output = process.Output();
    // The text after the 16 characters of "Tables held for " is parsed; stod reads only the
    // leading number, so "Tables held for 1.37 s" gives 1.37.
    const size_t held = output.find("Tables held for ");
    if (status == 0 && held != std::string::npos)
        run.Held = std::stod(output.substr(held + 16));
    else
        std::cerr << "import_bench: the import failed (" << status << "):\n" << output;
    return run;
}

} // namespace

int main(int argc, char** argv) {
    std::string database;
    long records = 100000;
    // Arguments come in name and value pairs, and a last name with no value is ignored; --records
    // is raised to at least 1.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i], value = argv[i + 1];
        if (name == "--database")
            database = value;
        else if (name == "--records")
            records = std::max(1L, std::stol(value));
        else {
            std::cerr << "usage: import_bench --database URL [--records N]\n";
            return 2;
        }
    }
    if (database.empty()) {
        std::cerr << "import_bench: --database names the PostgreSQL database to import into\n";
        return 2;
    }
    // The DoorlockOption section is appended after the port line that THalvaneHome writes.
    const THalvaneHome home("[DoorlockOption]\r\nDatabaseUrl=" + database + "\r\n");
    const std::string path = home.Dir().File("old.db");
    // The Client.db is written once and imported by both passes.
    MakeClientDb(path, records);
    const std::string what = "--import-db of " + std::to_string(records) +
                             " records into PostgreSQL: tables held / whole run";
    for (const char* pass : {"new rows", "every row present"}) {
        const TRun run = Import(home, path);
        // The goal counts as met only when a held time was parsed (Held >= 0) and it is under 5 s.
        Row(what + " (" + pass + ")",
            Format("%.2f s", run.Held) + " / " + Format("%.2f s", run.Whole), "< 5 s",
            run.Held >= 0 && run.Held < 5);
    }
    return 0;
}
