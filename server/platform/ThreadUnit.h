#pragma once

#include <cstddef>
#include <functional>
#include <memory>

// A thread with a stack of a chosen size, which std::thread cannot give. Joined by its owner; one
// that is still joinable when destroyed is joined then.
class TThread {
public:
    TThread() = default;
    ~TThread();
    TThread(TThread&& other) noexcept;
    TThread& operator=(TThread&& other) noexcept;
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Runs `body` on a new thread whose stack holds `stackBytes` (rounded up as the system
    // requires). Never throws: answers a thread that is not Joinable() when none could be started,
    // and `body` has not run then. An exception leaving `body` ends the process.
    static TThread Start(size_t stackBytes, std::function<void()> body) noexcept;

    bool Joinable() const { return Native_ != nullptr; }
    // Waits until the thread's body has returned. Not from the thread itself.
    void Join();

private:
    struct TNative;
    std::unique_ptr<TNative> Native_;
};
