#include "ThreadUnit.h"

#include <new>
#include <pthread.h>

struct TThread::TNative {
    pthread_t Thread;
};

namespace {

void* RunBody(void* argument) {
    const std::unique_ptr<std::function<void()>> body(
        static_cast<std::function<void()>*>(argument));
    (*body)();
    return nullptr;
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
    pthread_attr_t attributes;
    bool started = native && argument && ::pthread_attr_init(&attributes) == 0;
    if (started) {
        ::pthread_attr_setstacksize(&attributes, stackBytes);
        started = ::pthread_create(&native->Thread, &attributes, RunBody, argument) == 0;
        ::pthread_attr_destroy(&attributes);
    }
    if (!started) {
        delete argument;
        delete native;
        return thread;
    }
    thread.Native_.reset(native);
    return thread;
}

void TThread::Join() {
    if (!Native_)
        return;
    ::pthread_join(Native_->Thread, nullptr);
    Native_.reset();
}
