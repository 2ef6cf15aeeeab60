/*
 * Fills a zeroed tm via localtime_s, which takes the result first.
 */
#include "LocalTimeUnit.h"

#include <time.h>

std::tm LocalCalendarTime(std::time_t seconds) {
    std::tm local{};
    localtime_s(&local, &seconds);
    return local;
}
