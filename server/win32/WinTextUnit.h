#pragma once

#include <string>
#include <string_view>

// The core holds text as UTF-8; every Windows call here takes UTF-16.
std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view wide);
