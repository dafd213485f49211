// Threads and locks of the runtime, on POSIX threads through the C++ library.
#pragma once
#include <atomic>
#include <cstdint>

// A re-entrant lock. Its storage comes from the C heap, never from the memory
// manager, because the memory manager locks with it.
class Mutex {
public:
    Mutex() = default;
    explicit Mutex(const char* name);
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // Fills a Mutex whose own storage was taken from the C heap (the memory
    // manager's and the buckets' locks).
    static void Init(Mutex* slot, const char* name);

    bool Lock();
    void Unlock();

private:
    void* m_impl = nullptr;
};

// Holds a Mutex for a scope.
class MutexLock {
public:
    explicit MutexLock(Mutex& m) : m_(m) { m_.Lock(); }
    ~MutexLock() { m_.Unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;
private:
    Mutex& m_;
};

struct Thread;
using ThreadEntry = int64_t (*)(Thread* record);

// A thread record with a quit flag that the owner sets under termMutex.
struct Thread {
    void* handle = nullptr;
    uint32_t lastError = 0;
    std::atomic<uint8_t> quitRequested{0};
    std::atomic<uint8_t> running{0};
    void* userData = nullptr;
    ThreadEntry entry = nullptr;
    Mutex termMutex{"TermMutex"};
    char name[16] = {};  // as the system shows it: cut to 15 bytes

    Thread() = default;
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // priority: 0 below normal, 1 normal, 2 time critical; other values keep the default.
    bool Start(ThreadEntry entry, void* userData, const char* threadName, int priority);
    void WaitForExit();
    // Sets quitRequested under termMutex; reads it the same way.
    void RequestQuit();
    bool QuitRequested();
};

void Thread_Sleep(int milliseconds);

// The main-thread marker: set on the thread that calls Thread_MarkMainThread,
// cleared on every thread started through Thread::Start.
void Thread_MarkMainThread();
bool Thread_IsMainThread();
