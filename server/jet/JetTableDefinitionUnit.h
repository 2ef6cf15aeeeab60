#pragma once

#include "JetDatabaseUnit.h"
#include "JetPageFileUnit.h"

#include <cstdint>
#include <string>
#include <vector>

// A table's definition: its columns with where a row keeps each, and its usage map. It starts
// on the table's definition page and may run on over further pages, each naming the next.

struct JetColumnLayout {
    JetColumn column;
    std::uint32_t number = 0;      // bit in a row's null mask (deleted columns count)
    bool fixed = false;            // kept in the fixed part of a row
    std::uint32_t fixedOffset = 0; // fixed: where, after the row's column count
    std::uint32_t fixedSize = 0;   // fixed: how many bytes
    std::uint32_t varIndex = 0;    // variable: entry of the row's offset table
};

struct JetTableDefinition {
    std::uint32_t page = 0;
    std::int64_t rowCount = 0;
    bool system = false;
    std::uint32_t varColumnCount = 0;
    std::uint32_t usedPages = 0; // row pointer to the usage map
    std::vector<JetColumnLayout> columns;
};

bool JetReadTableDefinition(JetPageFile& file, std::uint32_t page, JetTableDefinition& table,
                            std::string& error);
