#include "ThreadUnit.h"

#include <new>
#include <pthread.h>

struct TThread::TNative {
    pthread_t Thread;
};

struct TThread::TEntry {
    static void* Run(void* body) {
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
    ::pthread_attr_setstacksize(&attributes, stackBytes);
    const bool started = ::pthread_create(&native->Thread, &attributes, TEntry::Run, body) == 0;
    ::pthread_attr_destroy(&attributes);
    return started ? std::move(native) : nullptr;
}

void TThread::Join() {
    if (!Native_)
        return;
    ::pthread_join(Native_->Thread, nullptr);
    Native_.reset();
}
