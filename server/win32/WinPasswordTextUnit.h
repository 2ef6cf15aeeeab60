#pragma once

#include <string>
#include <string_view>

// A password box's text without the leading and trailing spaces and control characters (every
// character up to U+0020) that an operator may have typed by accident.
std::wstring TrimPassword(std::wstring_view text);
