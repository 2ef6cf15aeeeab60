/*
 * Chooses and opens the record store from the database setting: when the setting is unset, a
 * SQLite file Client.db in `folder`; otherwise a PostgreSQL store built from the parsed setting.
 * Either store is opened at once, and an exception from Open is logged and swallowed, so the
 * caller still gets a store back.
 */
#include "DoorlockStoreFactoryUnit.h"

#include "doorlock/DatabaseUrlUnit.h"
#include "doorlock/DoorlockPostgresStoreUnit.h"
#include "doorlock/DoorlockSqliteStoreUnit.h"
#include "shell/LogFileUnit.h"

std::unique_ptr<TDoorlockRecordManager> OpenRecordStore(const std::string& databaseUrl,
                                                        const std::string& folder) {
    if (!IsDatabaseUrlSet(databaseUrl)) {
        auto store = std::make_unique<TDoorlockSqliteStore>(folder + "/Client.db");
        try {
            store->Open();
        } catch (const std::exception& error) {
            WriteLog(error.what());
        }
        return store;
    }
    // ParseDatabaseUrl runs before any store object exists, so a setting it throws on leaves
    // nothing constructed or opened.
    auto store = std::make_unique<TDoorlockPostgresStore>(ParseDatabaseUrl(databaseUrl));
    WriteLog("记录库：PostgreSQL " + store->Url().Display);
    try {
        store->Open();
    } catch (const std::exception& error) {
        WriteLog(error.what());
    }
    return store;
}
