#pragma once

#include "JetBytesUnit.h"
#include "JetDatabaseUnit.h"

#include <cstdint>
#include <string>

// Jet 4's stored forms of the fixed-size types, to the reader's values.

// The column type for a type code of a table definition.
JetColumnType JetColumnTypeFromCode(std::uint32_t code);

// Bytes a fixed-size type takes in a row; 0 for the variable-size ones and Boolean (whose value
// is its bit in the row's null mask).
std::size_t JetFixedSize(JetColumnType type);

// A stored Date/Time (days since 1899-12-30; before it the day counts down and the time of day
// still counts up), rounded to the nearest second.
JetDateTime JetDateTimeFromDays(double days);

// Decimal: a sign byte (0x80: negative), then a 96-bit (in files, up to 128-bit) unscaled
// integer as four little-endian 32-bit words, most significant first; scale digits after the
// point.
JetDecimal JetDecimalFromBytes(JetBytes bytes, int scale);

// Replication ID: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", the first three groups stored
// little-endian.
std::string JetGuidText(JetBytes bytes);

// Decodes a fixed-size value that the row holds (bytes has JetFixedSize(type) bytes).
JetValue JetFixedValue(const JetColumn& column, JetBytes bytes);
