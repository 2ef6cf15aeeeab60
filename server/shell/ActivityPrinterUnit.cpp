/*
 * Writes report lines from one detached writer thread, so that callers never wait on the stream.
 * Report and WriteLine append to TState's deque under the lock, and the writer swaps out the whole
 * deque and writes it outside the lock. Flush waits until the deque is empty and no batch is out.
 * The destructor flushes for up to a second, then sets Stopping.
 */
#include "ActivityPrinterUnit.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

// Shared with the writer thread, which may outlive the printer when the stream never unblocks.
struct TActivityPrinter::TState {
    std::ostream& Out;
    const size_t Capacity;
    std::mutex Lock;
    std::condition_variable Wake;    // lines are waiting, or the printer is going
    std::condition_variable Written; // the writer has finished a batch
    std::deque<std::string> Lines;
    bool Writing = false;
    bool Stopping = false;
    uint64_t Dropped = 0;

    TState(std::ostream& out, size_t capacity) : Out(out), Capacity(capacity) {}

    void Run() {
        std::unique_lock guard(Lock);
        for (;;) {
            // An empty deque after the wait means Stopping. Lines still queued when Stopping is
            // set are written before the thread returns.
            Wake.wait(guard, [this] { return !Lines.empty() || Stopping; });
            if (Lines.empty())
                return;
            std::deque<std::string> batch;
            batch.swap(Lines);
            // Writing keeps Flush from reporting done while a batch is being written outside the
            // lock.
            Writing = true;
            guard.unlock();
            for (const std::string& line : batch)
                Out << line;
            Out << std::flush;
            guard.lock();
            Writing = false;
            Written.notify_all();
        }
    }
};

TActivityPrinter::TActivityPrinter(std::ostream& out, size_t capacity)
    : State_(std::make_shared<TState>(out, capacity)) {
    // The thread holds its own copy of the shared pointer, so TState outlives the printer for as
    // long as the writer runs.
    std::thread([state = State_] { state->Run(); }).detach();
}

TActivityPrinter::~TActivityPrinter() {
    Flush(std::chrono::seconds(1));
    std::lock_guard guard(State_->Lock);
    State_->Stopping = true;
    State_->Wake.notify_one();
}

void TActivityPrinter::Report(const TActivity& activity) {
    std::string line = ActivityLine(activity) + "\n";
    std::lock_guard guard(State_->Lock);
    if (State_->Lines.size() >= State_->Capacity) {
        ++State_->Dropped;
        return;
    }
    State_->Lines.push_back(std::move(line));
    // The writer is woken only when the deque leaves empty. A later line needs no wake, because
    // the wait checks the predicate before blocking, and the writer takes every queued line at
    // once.
    if (State_->Lines.size() == 1)
        State_->Wake.notify_one();
}

void TActivityPrinter::WriteLine(std::string_view text) {
    std::string line(text);
    line.push_back('\n');
    std::lock_guard guard(State_->Lock);
    // Unlike Report, this has no capacity check, so these lines are never dropped.
    State_->Lines.push_back(std::move(line));
    if (State_->Lines.size() == 1)
        State_->Wake.notify_one();
}

bool TActivityPrinter::Flush(std::chrono::milliseconds wait) {
    std::unique_lock guard(State_->Lock);
    return State_->Written.wait_for(guard, wait,
                                    [this] { return State_->Lines.empty() && !State_->Writing; });
}

uint64_t TActivityPrinter::Dropped() const {
    std::lock_guard guard(State_->Lock);
    return State_->Dropped;
}
