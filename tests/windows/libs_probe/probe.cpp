// Uses each cross-built library once, as the server would: SQLite in memory, pugixml on a
// request, libpq's connection options (no TLS: sslmode require is refused, prefer is taken).
#include <cstdio>
#include <cstring>
#include <libpq-fe.h>
#include <pugixml.hpp>
#include <sqlite3.h>

// Count of failed checks; main exits with 1 when it is not zero.
static int failures = 0;

static void check(bool ok, const char* what) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what);
    failures += ok ? 0 : 1;
}

int main() {
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    // The && chain stops at the first failing step, so statement can stay null; finalizing and
    // closing below run either way.
    bool stored =
        sqlite3_open(":memory:", &db) == SQLITE_OK &&
        sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES('张三');", nullptr, nullptr,
                     nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT x FROM t", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW &&
        std::strcmp(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), "张三") == 0;
    sqlite3_finalize(statement);
    sqlite3_close(db);
    // sqlite3_threadsafe answers 0 when the library was built without thread support, so such a
    // build fails this check.
    check(stored && sqlite3_threadsafe() != 0, "SQLite stores and reads a row, thread-safe");

    pugi::xml_document document;
    check(document.load_string("<DoorRequest type=\"ReadCard\"><RequestID/></DoorRequest>") &&
              std::strcmp(document.first_child().attribute("type").value(), "ReadCard") == 0,
          "pugixml reads a request");

    // Nothing is expected to listen on port 1, so both connections fail. What tells the two cases
    // apart is whether libpq's error text names sslmode, which marks the option itself being
    // rejected.
    PGconn* refused = PQconnectdb("host=127.0.0.1 port=1 sslmode=require connect_timeout=5");
    check(PQstatus(refused) == CONNECTION_BAD && std::strstr(PQerrorMessage(refused), "sslmode"),
          "libpq refuses sslmode=require (built without TLS)");
    // Shows libpq's own message under the check line.
    std::printf("     %s", PQerrorMessage(refused));
    PQfinish(refused);
    PGconn* plain = PQconnectdb("host=127.0.0.1 port=1 sslmode=prefer connect_timeout=5");
    check(PQstatus(plain) == CONNECTION_BAD && !std::strstr(PQerrorMessage(plain), "sslmode"),
          "libpq takes sslmode=prefer and tries to connect");
    std::printf("     %s", PQerrorMessage(plain));
    PQfinish(plain);
    return failures ? 1 : 0;
}
