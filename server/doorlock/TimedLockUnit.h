#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// A lock whose waiters can give up at a deadline, for std::unique_lock. std::timed_mutex would
// do, but its timed wait (pthread_mutex_clocklock) is not seen by ThreadSanitizer here, which
// then takes every unlock after it for a fault; a condition variable's wait is seen.
class TTimedLock {
public:
    void lock() {
        std::unique_lock guard(Mutex_);
        Free_.wait(guard, [this] { return !Held_; });
        Held_ = true;
    }

    bool try_lock() {
        std::lock_guard guard(Mutex_);
        if (Held_)
            return false;
        Held_ = true;
        return true;
    }

    template <class Clock, class Duration>
    bool try_lock_until(const std::chrono::time_point<Clock, Duration>& deadline) {
        std::unique_lock guard(Mutex_);
        if (!Free_.wait_until(guard, deadline, [this] { return !Held_; }))
            return false;
        Held_ = true;
        return true;
    }

    void unlock() {
        {
            std::lock_guard guard(Mutex_);
            Held_ = false;
        }
        Free_.notify_one();
    }

private:
    std::mutex Mutex_;
    std::condition_variable Free_;
    bool Held_ = false;
};
