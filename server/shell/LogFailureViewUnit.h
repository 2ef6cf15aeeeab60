#pragma once

#include "ActivityUnit.h"
#include "LogFileUnit.h"

#include <cstdint>
#include <optional>
#include <string>

// What a window shows of a log that cannot be written: a status text while the failure lasts,
// and one row in its request list for each new failure, so that the operator who looks later
// still sees it. Used from the window's thread alone.
class TLogFailureView {
public:
    struct TLook {
        std::string StatusText; // "日志无法写入：…" while the log fails, else empty
        std::optional<TActivity> NewFailure; // a row for the list when a failure began since
    };
    TLook Look(const TLogFile& log);

private:
    uint64_t Shown_ = 0;
};
