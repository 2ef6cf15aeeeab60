#include "ThreadUnit.h"

#include <new>
#include <process.h>
#include <windows.h>

struct TThread::TNative {
    HANDLE Thread;
};

namespace {

unsigned __stdcall RunBody(void* argument) {
    const std::unique_ptr<std::function<void()>> body(
        static_cast<std::function<void()>*>(argument));
    (*body)();
    return 0;
}

} // namespace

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
    auto* native = new (std::nothrow) TNative{};
    std::function<void()>* argument = nullptr;
    try {
        argument = new std::function<void()>(std::move(body));
    } catch (...) {
    }
    // _beginthreadex rather than CreateThread: the C runtime's per-thread state is set up and
    // freed with the thread. The size reserves the stack's address space; pages are committed as
    // it grows.
    const uintptr_t handle =
        native && argument ? _beginthreadex(nullptr, static_cast<unsigned>(stackBytes), RunBody,
                                            argument, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr)
                           : 0;
    if (handle == 0) {
        delete argument;
        delete native;
        return thread;
    }
    native->Thread = reinterpret_cast<HANDLE>(handle);
    thread.Native_.reset(native);
    return thread;
}

void TThread::Join() {
    if (!Native_)
        return;
    WaitForSingleObject(Native_->Thread, INFINITE);
    CloseHandle(Native_->Thread);
    Native_.reset();
}
