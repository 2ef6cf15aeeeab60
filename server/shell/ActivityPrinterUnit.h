#pragma once

#include "ActivityUnit.h"

#include <mutex>
#include <ostream>

// Writes each activity as one line (ActivityLine) to a stream, flushed at once, so that a
// service manager's journal shows every request as it ends.
class TActivityPrinter final : public TActivitySink {
public:
    explicit TActivityPrinter(std::ostream& out) : Out_(out) {}
    void Report(const TActivity& activity) override;

private:
    std::ostream& Out_;
    std::mutex Lock_; // lines of different threads never interleave
};
