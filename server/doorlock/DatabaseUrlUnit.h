#pragma once

#include <stdexcept>
#include <string>

// [DoorlockOption] DatabaseUrl could not be read as a PostgreSQL connection string or URI. The
// text names the setting and libpq's reason, never the value (it may hold a password).
class TDatabaseUrlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A DatabaseUrl that libpq has read: the text itself to connect with, and the same connection
// without its password, for the log and the window.
struct TDatabaseUrl {
    std::string ConnInfo;
    std::string Display;
};

// Whether the setting names a PostgreSQL database at all: blank means Client.db.
bool IsDatabaseUrlSet(const std::string& value);

// Reads a libpq connection string ("host=... dbname=...") or URI ("postgresql://..."). Throws
// TDatabaseUrlError when libpq cannot parse it, or holds a value libpq would refuse when it
// connects: a port that is no number from 1 to 65535 (or more ports than hosts), an unknown
// sslmode, gssencmode, channel_binding or target_session_attrs, an sslmode that needs TLS from a
// libpq without it.
TDatabaseUrl ParseDatabaseUrl(const std::string& value);
