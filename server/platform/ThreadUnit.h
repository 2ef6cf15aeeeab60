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
    // Each system's TNative is complete in its own source alone, which deletes it too.
    struct TNativeDelete {
        void operator()(TNative* native) const;
    };
    using TNativePtr = std::unique_ptr<TNative, TNativeDelete>;
    // What differs between systems (ThreadPosix.cpp, ThreadWin32.cpp): starts a thread that runs
    // RunBody(body), which then owns `body`; nothing, and `body` still the caller's, when none
    // could be started.
    static TNativePtr StartNative(size_t stackBytes, std::function<void()>* body) noexcept;
    // Runs and frees the body StartNative was given, on the new thread; TEntry (each system's
    // own) calls it in the form that system's thread start takes.
    static void RunBody(void* body) noexcept;
    struct TEntry;
    TNativePtr Native_;
};
