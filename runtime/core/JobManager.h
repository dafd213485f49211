// A pool of worker threads that run small background jobs (image decoding,
// texture-group loads, asynchronous file loads). Jobs can be ordered with task
// tokens: a job may hold a token until it has run, and may wait for tokens,
// not starting while any of them still exists.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "core/Hash.h"
#include "platform/Thread.h"

using JobFunction = void (*)(void* argument);

struct Job {
    int64_t id;
    JobFunction function;
    int64_t reserved;  // always 0
    void* argument;
    int32_t holdToken;    // -1 for none
    int32_t* waitTokens;  // own copy, or null
    int32_t waitCount;
};

using JobTokenMap = CHashMap<int, int, CHashMapIntKeyTraits>;

class JobManager;

class JobWorker {
public:
    JobWorker(JobManager* manager, int index);
    ~JobWorker();
    JobWorker(const JobWorker&) = delete;
    JobWorker& operator=(const JobWorker&) = delete;

    // Queues a job on this worker; returns its id, or -1 for a null function.
    int64_t PushJob(JobFunction function, void* argument, int32_t holdToken, const int32_t* waitTokens,
                    int32_t waitCount);
    // Runs the first queued job that may run. False when jobs are queued but
    // every one of them still waits for a token; true otherwise.
    bool RunNextJob();
    // The worker loop: runs jobs until the quit flag is set.
    static int64_t ThreadMain(Thread* record);

    Thread thread;
    Job** ring = nullptr;
    int32_t head = 0;
    int32_t tail = 0;
    std::atomic<int32_t> pending{0};
    int32_t capacity = 8;
    int32_t maxPending = 0;
    int32_t index;
    std::atomic<int32_t> state{1};  // 1 busy, 2 idle
    std::atomic<int64_t> currentJobId{-1};
    std::atomic<bool> threadStarted{false};  // set under the manager's startMutex
    Mutex mutex{"JobWorker"};  // guards the ring
    JobManager* manager;       // owner of the task tokens
    // An idle worker (nothing queued) sleeps here until a job is queued or it
    // is asked to quit, rather than waking every 250 microseconds to look.
    std::mutex idleMutex;
    std::condition_variable idleWake;
    void Wake();

private:
    bool MayRun(const Job* job);
};

class JobManager {
public:
    JobManager();
    ~JobManager();
    JobManager(const JobManager&) = delete;
    JobManager& operator=(const JobManager&) = delete;

    // Makes max(1, processors - 2) workers. processorsOverride > 0 stands in
    // for the processor count of the machine.
    void Init(int processorsOverride = 0);
    void StartThreads();
    // Leaves each worker's thread to be made when the first job is queued on
    // it (workers with jobs queued already start now). Most runs queue jobs
    // on few workers, and a thread that never runs a job still costs its
    // creation and its stack at start-up.
    void StartThreadsOnDemand();
    // Sets every worker's quit flag and waits for its thread to end. Jobs
    // still queued are freed with the manager without running.
    void Shutdown();

    // Queues a job on the least busy of the probed workers; returns its id,
    // or -1 when there are no workers.
    int64_t AddJob(JobFunction function, void* argument, int32_t holdToken = -1, const int32_t* waitTokens = nullptr,
                   int32_t waitCount = 0);

    int32_t CreateTaskToken();
    void AcquireTaskToken(int32_t token);
    void ReleaseTaskToken(int32_t token);
    // True while the token is in the map (any thread).
    bool TaskTokenExists(int32_t token);

    // The frame loop advances this once per frame.
    void AdvanceFrame() { frameCounter.fetch_add(1, std::memory_order_relaxed); }
    int64_t FrameCount() const { return frameCounter.load(std::memory_order_relaxed); }

    // The part of micros the caller may still sleep; never negative. No job
    // runs on the calling thread.
    int64_t GetWaitBudget(int64_t micros);

    JobWorker** workers = nullptr;
    int32_t workerCount = 0;
    std::atomic<int32_t> tokenCounter{0};
    JobTokenMap tokens{128};
    Mutex mutex{"JobManager"};  // guards the token map
    std::atomic<int64_t> frameCounter{0};

private:
    // Adds a reference; false (after raising the error) when the token is unknown.
    bool AcquireTaskTokenChecked(int32_t token);
    void FreeWorkers();
    // Starts the worker's thread unless it runs; the caller holds startMutex.
    void StartWorkerThread(JobWorker* worker);

    std::atomic<bool> startOnDemand{false};
    std::mutex startMutex;  // guards starting and stopping the workers' threads

    friend class JobWorker;
};

// The process's job manager, made by JobManager_Startup.
extern JobManager* g_JobManager;

// Creates and initialises the process's job manager; each worker's thread
// starts with the first job queued on it.
void JobManager_Startup();
// Stops and frees it (process exit).
void JobManager_Shutdown();
