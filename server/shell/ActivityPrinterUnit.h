#pragma once

#include "ActivityUnit.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string_view>

// Writes each activity as one line (ActivityLine) to a stream, flushed at once, so that a
// service manager's journal shows every request as it ends. The lines are written by a thread
// of the printer's own: a stream that blocks (a journal that has stopped reading, a paused
// terminal) holds up no request. Past `capacity` lines waiting, further lines are dropped and
// counted.
class TActivityPrinter final : public TActivitySink {
public:
    explicit TActivityPrinter(std::ostream& out, size_t capacity = 10000);
    // Writes what is waiting, for at most a second; a writer still blocked after that is left
    // behind, so that the program can end.
    ~TActivityPrinter() override;

    TActivityPrinter(const TActivityPrinter&) = delete;
    TActivityPrinter& operator=(const TActivityPrinter&) = delete;

    // Any thread; never waits for the stream.
    void Report(const TActivity& activity) override;
    // Another line, in turn with the activity lines and never dropped (start and stop lines).
    void WriteLine(std::string_view text);
    // Waits up to `wait` until every line reported so far is written; false when some are not.
    bool Flush(std::chrono::milliseconds wait);
    uint64_t Dropped() const;

private:
    struct TState;
    std::shared_ptr<TState> State_;
};
