#include "ThreadUnit.h"

#include <new>
#include <process.h>
#include <windows.h>

struct TThread::TNative {
    HANDLE Thread;
};

struct TThread::TEntry {
    static unsigned __stdcall Run(void* body) noexcept {
        RunBody(body);
        return 0;
    }
};

void TThread::TNativeDelete::operator()(TNative* native) const {
    delete native;
}

TThread::TNativePtr TThread::StartNative(size_t stackBytes, std::function<void()>* body) noexcept {
    TNativePtr native(new (std::nothrow) TNative{});
    if (!native)
        return nullptr;
    // _beginthreadex rather than CreateThread: the C runtime's per-thread state is set up and
    // freed with the thread. The size reserves the stack's address space; pages are committed as
    // it grows.
    const uintptr_t handle = _beginthreadex(nullptr, static_cast<unsigned>(stackBytes), TEntry::Run,
                                            body, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (handle == 0)
        return nullptr;
    native->Thread = reinterpret_cast<HANDLE>(handle);
    return native;
}

void TThread::Join() {
    if (!Native_)
        return;
    WaitForSingleObject(Native_->Thread, INFINITE);
    CloseHandle(Native_->Thread);
    Native_.reset();
}
