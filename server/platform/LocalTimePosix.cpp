/*
 * Fills a zeroed tm from seconds through the reentrant localtime_r.
 */
#include "LocalTimeUnit.h"

std::tm LocalCalendarTime(std::time_t seconds) {
    std::tm local{};
    localtime_r(&seconds, &local);
    return local;
}
