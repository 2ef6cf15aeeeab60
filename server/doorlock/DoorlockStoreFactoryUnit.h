#pragma once

#include "doorlock/DoorlockRecordManagerUnit.h"

#include <memory>
#include <string>

// The record store that [DoorlockOption] DatabaseUrl names: blank, Client.db in the program
// folder; otherwise the PostgreSQL database of that connection string or URI. The store is
// opened at once; a store that cannot be opened now is logged and tried again by each issue.
// Throws TDatabaseUrlError, before anything is opened, when libpq cannot read the setting.
std::unique_ptr<TDoorlockRecordManager> OpenRecordStore(const std::string& databaseUrl,
                                                        const std::string& folder);
