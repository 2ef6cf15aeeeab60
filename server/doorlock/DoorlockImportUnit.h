#pragma once

#include <iosfwd>
#include <string>

// Moves a station to the shared store: copies the rooms and issue records of an existing
// Client.db into the PostgreSQL database that databaseUrl names, in one transaction. A room
// present on both sides keeps the later start. Records are compared on all ten columns as a
// multiset, so a second import of the same file adds nothing while identical rows that really
// happened twice stay twice. Answers the exit status: 0 with one line of counts on out, 1 with
// the reason on err; both are logged.
int ImportClientDb(const std::string& clientDbPath, const std::string& databaseUrl,
                   std::ostream& out, std::ostream& err);
