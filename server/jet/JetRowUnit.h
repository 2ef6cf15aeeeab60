#pragma once

#include "JetBytesUnit.h"
#include "JetPageFileUnit.h"
#include "JetTableDefinitionUnit.h"

#include <string>
#include <vector>

// One row of a table to values, one per column of the definition. A row keeps its column
// count, the fixed-size values at the offsets the definition gives, the variable-size ones
// behind a table of offsets at the row's end, and a null mask (one bit per column, set when
// the value is present; a Yes/No value is its bit). Memo and OLE values point to where their
// bytes are: in the row, on a page of their own, or over a chain of pages, which is read here.
bool JetDecodeRow(JetPageFile& file, const JetTableDefinition& table, JetBytes row,
                  std::vector<JetValue>& values, std::string& error);
