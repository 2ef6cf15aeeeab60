#include "ThreadUnit.h"

#include <new>

// The parts of a thread every system shares; starting and joining one are in ThreadPosix.cpp
// and ThreadWin32.cpp.

TThread::~TThread() {
    Join();
}

TThread::TThread(TThread&& other) noexcept = default;

TThread& TThread::operator=(TThread&& other) noexcept {
    if (this != &other) {
        Join();
        Native_ = std::move(other.Native_);
    }
    return *this;
}

TThread TThread::Start(size_t stackBytes, std::function<void()> body) noexcept {
    TThread thread;
    std::unique_ptr<std::function<void()>> argument;
    try {
        argument = std::make_unique<std::function<void()>>(std::move(body));
    } catch (...) {
        return thread;
    }
    thread.Native_ = StartNative(stackBytes, argument.get());
    if (thread.Native_)
        argument.release(); // the new thread's RunBody owns it now
    return thread;
}

// noexcept: an exception leaving the body ends the process here, not somewhere in the system's
// thread start that it would unwind through.
void TThread::RunBody(void* body) noexcept {
    const std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(body));
    (*owned)();
}
