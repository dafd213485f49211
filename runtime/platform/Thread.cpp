#include "platform/Thread.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>
#include <pthread.h>

namespace {
thread_local bool t_isMainThread = false;

std::recursive_mutex* NewCHeapMutex() {
    void* mem = std::malloc(sizeof(std::recursive_mutex));
    if (!mem) std::abort();
    return new (mem) std::recursive_mutex();
}
}  // namespace

Mutex::Mutex(const char*) : m_impl(NewCHeapMutex()) {}

Mutex::~Mutex() {
    if (m_impl) {
        auto* m = static_cast<std::recursive_mutex*>(m_impl);
        m->~recursive_mutex();
        std::free(m);
        m_impl = nullptr;
    }
}

void Mutex::Init(Mutex* slot, const char*) { slot->m_impl = NewCHeapMutex(); }

bool Mutex::Lock() {
    static_cast<std::recursive_mutex*>(m_impl)->lock();
    return true;
}

void Mutex::Unlock() { static_cast<std::recursive_mutex*>(m_impl)->unlock(); }

namespace {
// Every started thread begins here: it is not the main thread, runs the entry
// and then clears its running flag.
void* ThreadTrampoline(void* p) {
    Thread* record = static_cast<Thread*>(p);
    t_isMainThread = false;
    // Named from inside, so the name is in place before the entry runs.
    if (record->name[0]) pthread_setname_np(pthread_self(), record->name);
    record->entry(record);
    record->running.store(0);
    return nullptr;
}
}  // namespace

Thread::~Thread() {
    if (handle) {
        auto* tid = static_cast<pthread_t*>(handle);
        pthread_detach(*tid);
        delete tid;
        handle = nullptr;
    }
}

bool Thread::Start(ThreadEntry e, void* data, const char* threadName, int priority) {
    // Priorities map to nothing on Linux: an unprivileged process cannot raise
    // a thread above the normal class, so every thread keeps the default.
    (void)priority;
    userData = data;
    entry = e;
    running.store(1);
    for (size_t i = 0; i < sizeof name; ++i) name[i] = 0;
    for (size_t i = 0; threadName && i + 1 < sizeof name && threadName[i]; ++i) name[i] = threadName[i];
    auto* tid = new pthread_t();
    int rc = pthread_create(tid, nullptr, ThreadTrampoline, this);
    if (rc != 0) {
        delete tid;
        lastError = static_cast<uint32_t>(rc);
        running.store(0);
        return false;
    }
    handle = tid;
    return true;
}

void Thread::WaitForExit() {
    if (!handle) return;
    auto* tid = static_cast<pthread_t*>(handle);
    pthread_join(*tid, nullptr);
    delete tid;
    handle = nullptr;
}

void Thread::RequestQuit() {
    MutexLock lock(termMutex);
    quitRequested.store(1);
}

bool Thread::QuitRequested() {
    MutexLock lock(termMutex);
    return quitRequested.load() != 0;
}

void Thread_Sleep(int milliseconds) {
    if (milliseconds <= 0) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void Thread_MarkMainThread() { t_isMainThread = true; }
bool Thread_IsMainThread() { return t_isMainThread; }
