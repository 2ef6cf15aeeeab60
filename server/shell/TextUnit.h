#pragma once

#include <string_view>

// Byte-wise helpers for the ASCII parts of texts that may also hold UTF-8: settings files,
// request fields and address lists. Bytes of 0x80 and above pass unchanged.

// Leading and trailing blanks and control characters (every byte up to the space) removed.
std::string_view TrimBlanks(std::string_view text);

// Whether the two texts are equal once ASCII letters are folded to one case; other bytes must
// match exactly.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);
