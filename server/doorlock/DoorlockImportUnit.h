#pragma once

#include <iosfwd>
#include <string>

struct TImportRequest {
    // The old desk's file: a Client.db (SQLite) or a Client.mdb (Jet 4), told apart by content.
    std::string Path;
    // The store to import into: the PostgreSQL database DatabaseUrl names when it is set,
    // otherwise the Client.db of the program folder.
    std::string DatabaseUrl;
    std::string ProgramFolder;
    // Rows the store cannot hold are left out and listed, instead of stopping the import.
    bool SkipBadRows = false;
};

// Moves an old desk's rooms and issue records into the store, in one transaction: rooms merged
// by RoomNo (the later start wins), records compared on all ten columns as a multiset, so a
// second import of the same file adds nothing while identical rows that really happened twice
// stay twice. Every row the store cannot hold is listed with table, row and column; unless
// SkipBadRows, any such row means nothing is imported. Answers the exit status: 0 with what was
// read and written per table on out, 1 with the reason on err; both are logged.
int ImportClientDb(const TImportRequest& request, std::ostream& out, std::ostream& err);
