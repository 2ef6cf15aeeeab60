#pragma once

#include <string>
#include <string_view>

// Text that someone else chose (a client's request, a server's answer) made fit to show in a log
// line or on a terminal: what could move the cursor, send a terminal a command, hide itself or
// reorder the text around it is written as an escape, and the rest stays as it was.
//   - C0 controls other than tab, DEL, C1 controls (U+0080..U+009F) and bytes that are not UTF-8
//     become "\xHH";
//   - the line separators U+2028 and U+2029 and every format character (general category Cf:
//     bidirectional controls, zero-width characters, U+FEFF, tag characters) become "\uHHHH",
//     or "\UHHHHHHHH" past U+FFFF.
// With keepLineFeeds, a line feed stays a line feed; a carriage return is always escaped, since
// alone it returns the cursor over what was shown.
std::string VisibleText(std::string_view text, bool keepLineFeeds = false);
