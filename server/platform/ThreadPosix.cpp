/*
 * Starts and joins TThread's threads with pthreads. StartNative builds attributes with a stack
 * size the system accepts, and the new thread enters through TEntry::Run, which hands its argument
 * to RunBody. Join waits for the thread and drops the handle, so Joinable turns false.
 */
#include "ThreadUnit.h"

#include <algorithm>
#include <climits>
#include <new>
#include <pthread.h>
#include <unistd.h>

struct TThread::TNative {
    pthread_t Thread;
};

struct TThread::TEntry {
    static void* Run(void* body) noexcept {
        RunBody(body);
        return nullptr;
    }
};

void TThread::TNativeDelete::operator()(TNative* native) const {
    delete native;
}

TThread::TNativePtr TThread::StartNative(size_t stackBytes, std::function<void()>* body) noexcept {
    TNativePtr native(new (std::nothrow) TNative{});
    pthread_attr_t attributes;
    if (!native || ::pthread_attr_init(&attributes) != 0)
        return nullptr;
    // pthreads take no stack below PTHREAD_STACK_MIN, and some systems only whole pages.
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    size_t bytes = std::max<size_t>(stackBytes, PTHREAD_STACK_MIN);
    // Rounds up to a whole page: with 4096-byte pages, 20000 bytes become 20480.
    bytes = (bytes + page - 1) / page * page;
    if (::pthread_attr_setstacksize(&attributes, bytes) != 0) {
        ::pthread_attr_destroy(&attributes);
        return nullptr;
    }
    const bool started = ::pthread_create(&native->Thread, &attributes, TEntry::Run, body) == 0;
    ::pthread_attr_destroy(&attributes);
    // On failure `native` is freed here and `body` stays the caller's, as Start expects.
    return started ? std::move(native) : nullptr;
}

void TThread::Join() {
    if (!Native_)
        return;
    ::pthread_join(Native_->Thread, nullptr);
    Native_.reset();
}
