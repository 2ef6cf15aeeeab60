#pragma once

#include <ctime>

// The calendar time in the machine's time zone for a moment given in seconds since 1970 (UTC).
// Thread-safe, unlike std::localtime. tm_sec may be 60 in a leap second.
std::tm LocalCalendarTime(std::time_t seconds);
