/*
 * Spreads background jobs over worker threads, each with a ring queue of its own, and holds jobs
 * back until the tokens they wait for are gone. AddJob picks a worker and PushJob puts the job
 * into its ring; the worker's loop takes the first job that may run, calls it and releases the
 * token it held. A worker's mutex may be held while the manager's is taken, so the reverse order
 * must not occur. Init has to come before any job, and threads end before their workers are freed.
 */
#include "core/JobManager.h"

#include <chrono>
#include <climits>
#include <cstring>
#include <functional>
#include <new>
#include <random>
#include <thread>

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/Timing.h"
#include "core/Error.h"

JobManager* g_JobManager = nullptr;

namespace {

constexpr int kMaxProbes = 8;
// Releasing a token wakes no worker, so a worker whose queued jobs all wait looks again after this
// pause.
constexpr int64_t kIdleSleepMicros = 250;

std::atomic<int64_t> g_nextJobId{0};

// Worker choice among many workers draws from a generator of the calling
// thread, so that any thread may add jobs without sharing random state.
uint32_t ThreadRandom() {
    static std::atomic<uint32_t> s_seedCounter{0};
    thread_local std::minstd_rand rng(static_cast<uint32_t>(std::hash<std::thread::id>{}(std::this_thread::get_id())) ^
                                      (s_seedCounter.fetch_add(1) * 0x9E3779B9u) ^ 0x5bd1e995u);
    return static_cast<uint32_t>(rng());
}

void FreeJob(Job* job) {
    if (!job) return;
    MemFree(job->waitTokens);
    MemFree(job);
}

}  // namespace

// ---------------------------------------------------------------------------
// JobWorker

JobWorker::JobWorker(JobManager* owner, int workerIndex) : index(workerIndex), manager(owner) {
    ring = static_cast<Job**>(MemAlloc(sizeof(Job*) * static_cast<size_t>(capacity)));
}

JobWorker::~JobWorker() {
    // The thread has to end before the ring is freed, since its loop reads the ring. The quit flag
    // is set before Wake because the woken worker tests it.
    if (thread.handle) {
        thread.RequestQuit();
        Wake();
        thread.WaitForExit();
    }
    if (ring) {
        if (pending.load() > 0) {
            for (int32_t i = head; i != tail; i = (i + 1) % capacity) FreeJob(ring[i]);
        }
        MemFree(ring);
        ring = nullptr;
    }
}

int64_t JobWorker::PushJob(JobFunction function, void* argument, int32_t holdToken, const int32_t* waitTokens,
                           int32_t waitCount) {
    // A null function is turned away before anything is allocated or acquired. The held token is
    // acquired during this call, not when the job starts, so the creator may release its own
    // reference as soon as the job is queued and the token still lasts until the job has run.
    if (!function) return -1;
    Job* job = static_cast<Job*>(MemAlloc(sizeof(Job)));
    job->id = g_nextJobId.fetch_add(1);
    job->function = function;
    job->reserved = 0;
    job->argument = argument;
    job->holdToken = -1;
    job->waitTokens = nullptr;
    job->waitCount = 0;
    // A token that could not be taken is not held, so it is not released
    // (and reported a second time) after the job has run.
    if (holdToken >= 0 && manager->AcquireTaskTokenChecked(holdToken)) job->holdToken = holdToken;
    if (waitTokens && waitCount > 0) {
        job->waitTokens = static_cast<int32_t*>(MemAllocNoClear(sizeof(int32_t) * static_cast<size_t>(waitCount)));
        std::memcpy(job->waitTokens, waitTokens, sizeof(int32_t) * static_cast<size_t>(waitCount));
        job->waitCount = waitCount;
    }

    MutexLock lock(mutex);
    // One slot stays free, so that head == tail can only mean an empty ring; with capacity 8 the
    // ring grows when 7 jobs are queued.
    if (pending.load() >= capacity - 1) {
        const int32_t oldCapacity = capacity;
        const int32_t newCapacity = oldCapacity > 0 ? oldCapacity * 2 : 2;
        ring = static_cast<Job**>(MemRealloc(ring, sizeof(Job*) * static_cast<size_t>(newCapacity)));
        // Queued jobs that wrapped round to the front continue behind the old end.
        if (tail < head) {
            // With capacity 8, head 5 and tail 4, the jobs lie in slots 5 to 7 and 0 to 3. Slots 0
            // to 3 are copied to 8 to 11 and tail becomes 12, so the queue runs unbroken from 5 to
            // 11.
            std::memcpy(ring + oldCapacity, ring, sizeof(Job*) * static_cast<size_t>(tail));
            tail += oldCapacity;
        }
        capacity = newCapacity;
    }
    ring[tail] = job;
    tail = (tail + 1) % capacity;
    const int32_t nowPending = pending.fetch_add(1) + 1;
    if (nowPending > maxPending) maxPending = nowPending;
    Wake();
    // Read while the lock is still held: once it is released the worker may run and free the job.
    return job->id;
}

void JobWorker::Wake() {
    // Taken and dropped so that a worker between its look at the queue and
    // its wait cannot miss the notification.
    { std::lock_guard<std::mutex> guard(idleMutex); }
    idleWake.notify_one();
}

// A token counts as gone when it has no entry in the map, so an id that was never created holds
// nothing back. The caller holds the worker's mutex.
bool JobWorker::MayRun(const Job* job) {
    if (job->waitCount <= 0) return true;
    MutexLock lock(manager->mutex);
    for (int32_t i = 0; i < job->waitCount; ++i)
        if (manager->tokens.FindSlot(job->waitTokens[i]) >= 0) return false;
    return true;
}

bool JobWorker::RunNextJob() {
    if (pending.load() == 0) return true;
    Job* job = nullptr;
    {
        MutexLock lock(mutex);
        if (pending.load() == 0) return true;
        int32_t slot = head;
        bool found = false;
        do {
            if (MayRun(ring[slot])) {
                found = true;
                break;
            }
            slot = (slot + 1) % capacity;
        } while (slot != tail);
        if (!found) return false;
        job = ring[slot];
        // The head job fills the hole, keeping the ring unbroken, but it can lose its place. With
        // A, B, C queued and only C free to run, A moves to C's slot and head goes on to B,
        // leaving B, A.
        if (slot != head) ring[slot] = ring[head];
        ring[head] = nullptr;
        head = (head + 1) % capacity;
        pending.fetch_sub(1);
    }

    currentJobId.store(job->id);
    // An exception must not end the worker thread (and with it the process);
    // the job's token is released either way so that waiting jobs still run.
    try {
        job->function(job->argument);
    } catch (...) {
        DebugConsole->Output("JobWorker %d: job %lld ended with an exception\n", index,
                             static_cast<long long>(job->id));
    }
    if (job->holdToken != -1) {
        try {
            manager->ReleaseTaskToken(job->holdToken);
        } catch (...) {
        }
    }
    currentJobId.store(-1);
    FreeJob(job);
    return true;
}

int64_t JobWorker::ThreadMain(Thread* record) {
    JobWorker* worker = static_cast<JobWorker*>(record->userData);
    while (!record->QuitRequested()) {
        if (worker->pending.load() > 0) {
            worker->state.store(1);
            if (worker->RunNextJob()) continue;
            // Every queued job waits for a token: look again shortly.
            Timing_Sleep(kIdleSleepMicros, false);
            continue;
        }
        worker->state.store(2);
        // Nothing queued: sleep until a job is queued or the thread is asked
        // to quit (both wake it; the timeout only bounds a missed quit).
        std::unique_lock<std::mutex> idle(worker->idleMutex);
        worker->idleWake.wait_for(idle, std::chrono::milliseconds(100),
                                  [&] { return worker->pending.load() > 0 || record->QuitRequested(); });
    }
    return 0;
}

// ---------------------------------------------------------------------------
// JobManager

JobManager::JobManager() = default;

JobManager::~JobManager() { FreeWorkers(); }

void JobManager::Init(int processorsOverride) {
    FreeWorkers();
    int processors = processorsOverride;
    // hardware_concurrency may return 0 when the count is unknown; 0 - 2 is not above 1, so one
    // worker is made. With 8 processors there are 6.
    if (processors <= 0) processors = static_cast<int>(std::thread::hardware_concurrency());
    workerCount = processors - 2 > 1 ? processors - 2 : 1;
    workers = static_cast<JobWorker**>(MemAlloc(sizeof(JobWorker*) * static_cast<size_t>(workerCount)));
    for (int32_t i = 0; i < workerCount; ++i) workers[i] = new JobWorker(this, i);
    MutexLock lock(mutex);
    tokenCounter.store(0);
    tokens = JobTokenMap(128);
}

void JobManager::StartWorkerThread(JobWorker* worker) {
    Thread& t = worker->thread;
    if (t.handle) return;
    {
        MutexLock lock(t.termMutex);
        // Shutdown leaves the flag set; without clearing it a restarted ThreadMain would return at
        // once.
        t.quitRequested.store(0);
    }
    if (t.Start(&JobWorker::ThreadMain, worker, "Job Worker Thread", 1))
        worker->threadStarted.store(true, std::memory_order_release);
    else
        DebugConsole->Output("JobManager: worker %d could not start its thread (error %u)\n", worker->index,
                             t.lastError);
}

void JobManager::StartThreads() {
    std::lock_guard<std::mutex> lock(startMutex);
    startOnDemand.store(false);
    for (int32_t i = 0; i < workerCount; ++i) StartWorkerThread(workers[i]);
}

void JobManager::StartThreadsOnDemand() {
    std::lock_guard<std::mutex> lock(startMutex);
    // Set before the queues are looked at: in the other order a job queued in between would find
    // the flag off and get no thread.
    startOnDemand.store(true, std::memory_order_release);
    for (int32_t i = 0; i < workerCount; ++i)
        if (workers[i]->pending.load() > 0) StartWorkerThread(workers[i]);
}

void JobManager::Shutdown() {
    {
        std::lock_guard<std::mutex> lock(startMutex);
        // No thread starts while the others end.
        startOnDemand.store(false);
        for (int32_t i = 0; i < workerCount; ++i)
            if (workers[i]->thread.handle) {
                workers[i]->thread.RequestQuit();
                workers[i]->Wake();
            }
    }
    // Waiting happens without startMutex, because a job that is still running may be in AddJob and
    // need that mutex to finish. All quit flags are set first, so the threads wind down at the
    // same time.
    for (int32_t i = 0; i < workerCount; ++i) {
        workers[i]->thread.WaitForExit();
        workers[i]->threadStarted.store(false);
    }
}

void JobManager::FreeWorkers() {
    if (!workers) return;
    Shutdown();
    for (int32_t i = 0; i < workerCount; ++i) delete workers[i];
    MemFree(workers);
    workers = nullptr;
    workerCount = 0;
}

int64_t JobManager::AddJob(JobFunction function, void* argument, int32_t holdToken, const int32_t* waitTokens,
                           int32_t waitCount) {
    if (workerCount <= 0 || !workers) return -1;
    const int probes = workerCount < kMaxProbes ? workerCount : kMaxProbes;
    JobWorker* chosen = nullptr;
    int32_t fewest = INT32_MAX;
    // Up to 8 workers are all looked at in order; among more, 8 random draws are made, which may
    // repeat a worker. An empty queue ends the search: counts 3, 1, 0 pick the third, and 3, 1, 2
    // the second.
    for (int i = 0; i < probes; ++i) {
        JobWorker* w = workerCount <= kMaxProbes ? workers[i]
                                                 : workers[ThreadRandom() % static_cast<uint32_t>(workerCount)];
        const int32_t p = w->pending.load();
        if (p == 0) {
            chosen = w;
            break;
        }
        if (p < fewest) {
            fewest = p;
            chosen = w;
        }
    }
    const int64_t id = chosen->PushJob(function, argument, holdToken, waitTokens, waitCount);
    // threadStarted spares later calls the lock. startOnDemand is tested again under it, since
    // Shutdown may have cleared the flag in the meantime.
    if (id >= 0 && !chosen->threadStarted.load(std::memory_order_acquire) &&
        startOnDemand.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(startMutex);
        if (startOnDemand.load()) StartWorkerThread(chosen);
    }
    return id;
}

int32_t JobManager::CreateTaskToken() {
    MutexLock lock(mutex);
    int32_t id = tokenCounter.fetch_add(1);
    // Past INT32_MAX the counter turns negative; numbering then restarts at 0, as negative ids
    // mean no token to PushJob.
    if (id < 0) {
        id = 0;
        tokenCounter.store(1);
    }
    // The count of 1 is the creator's own reference. A job queued with the token raises it to 2;
    // when the creator has released it and the job has ended, the entry goes and waiting jobs may
    // start.
    tokens.Insert(id, 1);
    return id;
}

bool JobManager::AcquireTaskTokenChecked(int32_t token) {
    {
        MutexLock lock(mutex);
        if (JobTokenMap::Element* e = tokens.Find(token)) {
            ++e->v;
            return true;
        }
    }
    Error_Raise("JobManager::AcquireTaskToken() - token %d doesn't exist\n", token);
    return false;
}

void JobManager::AcquireTaskToken(int32_t token) { AcquireTaskTokenChecked(token); }

void JobManager::ReleaseTaskToken(int32_t token) {
    bool unknown = false;
    int32_t badCount = 0;
    bool invalid = false;
    {
        MutexLock lock(mutex);
        JobTokenMap::Element* e = tokens.Find(token);
        if (!e) {
            unknown = true;
        } else if (e->v == 1) {
            // The entry is removed rather than left at 0, because MayRun and TaskTokenExists ask
            // only whether it is present.
            tokens.Remove(token);
        } else if (e->v <= 0) {
            invalid = true;
            badCount = e->v - 1;
        } else {
            --e->v;
        }
    }
    // Raised outside the lock: the error report may run arbitrary code.
    if (unknown) Error_Raise("JobManager::ReleaseTaskToken() - token %d doesn't exist\n", token);
    if (invalid)
        Error_Raise("JobManager::ReleaseTaskToken() - token %d has invalid refcount %d - have you missed an acquire?\n",
                    token, badCount);
}

bool JobManager::TaskTokenExists(int32_t token) {
    MutexLock lock(mutex);
    return tokens.FindSlot(token) >= 0;
}

int64_t JobManager::GetWaitBudget(int64_t micros) {
    if (micros <= 0) return 0;
    const int64_t start = Timing_Time();
    if (workerCount > 0 && workers && workers[0]->pending.load() > 0) {
        const int64_t spent = Timing_Time() - start;
        if (spent > 0) micros -= spent;
    }
    return micros < 0 ? 0 : micros;
}

void JobManager_Startup() {
    if (g_JobManager) return;
    g_JobManager = new JobManager();
    g_JobManager->Init();
    g_JobManager->StartThreadsOnDemand();
}

void JobManager_Shutdown() {
    if (!g_JobManager) return;
    // The pointer is cleared last, so that jobs still finishing during Shutdown can reach the
    // manager through it.
    g_JobManager->Shutdown();
    delete g_JobManager;
    g_JobManager = nullptr;
}
