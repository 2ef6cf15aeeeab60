#pragma once

#include "ActivityUnit.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// The hand-over between the threads that serve requests and the one that shows them: Push never
// waits for the reader beyond a short lock, and a reader that falls behind loses rows (counted)
// rather than slowing anybody down. It also counts the day's requests and failures, dropped rows
// included.
class TActivityQueue {
public:
    explicit TActivityQueue(size_t capacity = 1000) : Capacity_(capacity) {}

    // Adds a row; answers true when the queue was empty before, i.e. when the reader has to be
    // woken (it is not woken again until it has taken the rows).
    bool Push(const TActivity& activity);
    // Everything queued, oldest first; the queue is empty afterwards.
    std::vector<TActivity> TakeAll();

    struct TDayCounts {
        uint64_t Requests = 0;
        uint64_t Failures = 0;
    };
    // The counts of the local day `date` ("yyyy-mm-dd"): zero when nothing has come that day.
    TDayCounts Counts(const std::string& date) const;
    // Rows that found the queue full since it was made.
    uint64_t Dropped() const;

private:
    const size_t Capacity_;
    mutable std::mutex Lock_;
    std::vector<TActivity> Rows_;
    uint64_t Dropped_ = 0;
    std::string CountedDay_;
    TDayCounts Counts_;
};
