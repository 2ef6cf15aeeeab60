#pragma once

#include "JetBytesUnit.h"
#include "JetPageFileUnit.h"

#include <cstdint>
#include <string>
#include <vector>

// Rows of a data page (page type 1; long values and usage maps live on such pages too). The
// page's row table gives each row's start; a row ends where the row before it starts, the first
// at the end of the page.

inline constexpr std::uint8_t kJetDataPage = 0x01;
inline constexpr std::uint8_t kJetTableDefinitionPage = 0x02;
inline constexpr std::uint8_t kJetUsageMapPage = 0x05;

struct JetRowSlot {
    std::size_t start = 0, end = 0; // bytes of the page; empty for deleted rows
    bool deleted = false;           // removed; its bytes mean nothing
    bool moved = false;             // holds a pointer to where the row now lives
};

// The slots of a data page, every live one checked to lie within the page.
bool JetRowSlots(const JetPage& page, std::vector<JetRowSlot>& slots, std::string& error);

// The bytes of one row named by a pointer (page << 8 | row), as long values and usage maps are
// named. page receives the page the bytes live in; row points into it.
bool JetRowAt(JetPageFile& file, std::uint32_t pointer, JetPage& page, JetBytes& row,
              std::string& error);
