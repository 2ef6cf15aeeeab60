#pragma once

#include <atomic>
#include <mutex>
#include <optional>

// Once one issue has timed out on the record store, the issues after it fail at once instead of
// each waiting out its own budget, until the store answers again. Meanwhile one issue at a time
// still asks the store, so that its return is noticed. The change each way is logged once.
class TStoreStall {
public:
    // Leave to ask the store: empty while the store is stalled and another issue is asking it.
    std::optional<std::unique_lock<std::mutex>> Enter();
    // The store answered in time.
    void Answered();
    // The store did not answer in time.
    void TimedOut();

private:
    std::atomic<bool> Stalled_{false};
    // Held by the one issue that asks a stalled store.
    std::mutex Asking_;
};

// The one stall state of the program's record store.
TStoreStall& RecordStoreStall();
