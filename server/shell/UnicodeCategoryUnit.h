#pragma once

// Two general categories of Unicode that text from clients and servers must not carry unmarked
// into a log line, a terminal or a column of the request list. The ranges are written out in
// UnicodeCategoryUnit.cpp (the Windows build has no Unicode library to ask).

// General category Cf (format characters): bidirectional embeddings, overrides and isolates,
// zero-width characters, U+FEFF, the tag characters and the others. Invisible, yet they change
// how the text around them is shown.
bool IsFormatCharacter(char32_t point);

// General category Zs (space separators): the ASCII blank, no-break spaces, U+3000 and the other
// spaces of typography.
bool IsSpaceSeparator(char32_t point);
