#include "ActivityQueueUnit.h"

bool TActivityQueue::Push(const TActivity& activity) {
    const std::string day = activity.Time.FormatDate();
    std::lock_guard guard(Lock_);
    // Rows come in the order their connections end, so a row of the day before can follow the
    // first of a new day; it is shown but not counted against the new one.
    if (day > CountedDay_) {
        CountedDay_ = day;
        Counts_ = {};
    }
    if (day == CountedDay_ && activity.IsRequest) {
        ++Counts_.Requests;
        if (activity.IsFailure())
            ++Counts_.Failures;
    }
    if (Rows_.size() >= Capacity_) {
        ++Dropped_;
        return false;
    }
    Rows_.push_back(activity);
    return Rows_.size() == 1;
}

std::vector<TActivity> TActivityQueue::TakeAll() {
    std::vector<TActivity> rows;
    std::lock_guard guard(Lock_);
    rows.swap(Rows_);
    return rows;
}

TActivityQueue::TDayCounts TActivityQueue::Counts(const std::string& date) const {
    std::lock_guard guard(Lock_);
    return date == CountedDay_ ? Counts_ : TDayCounts{};
}

uint64_t TActivityQueue::Dropped() const {
    std::lock_guard guard(Lock_);
    return Dropped_;
}
