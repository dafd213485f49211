/*
 * Exercises a job queue whose manager spreads function-plus-argument jobs over workers, each with
 * its own growable ring, and whose tokens hold jobs back until other jobs finish. Many tests never
 * start threads: they queue with AddJob and call RunNextJob on a worker from the test thread, so
 * counts, order and capacity are exact. The others start threads and poll with WaitFor until a
 * shared log or atomic counter shows the jobs have run. AddJob takes the function, its argument, a
 * token to hold or -1, and an array of tokens to wait for with its length. A manager accepts jobs
 * after Init, and Shutdown ends its threads.
 */
#include "core/JobManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "core/Error.h"

#include "support/WaitFor.h"

namespace JobManager_test {

namespace {

// Jobs append their label to a shared log.
struct RunLog {
    // Guards order, because worker threads append while the test thread polls the log.
    std::mutex lock;
    std::vector<int> order;
    void Add(int label) {
        std::lock_guard<std::mutex> l(lock);
        order.push_back(label);
    }
    // Returns a copy made under the lock, so the caller can compare it while jobs go on appending.
    std::vector<int> Get() {
        std::lock_guard<std::mutex> l(lock);
        return order;
    }
    size_t Size() {
        std::lock_guard<std::mutex> l(lock);
        return order.size();
    }
};

// Argument block for LogJob. It owns nothing, so the log and the block itself must outlive the
// queued job that points at them.
struct Labelled {
    RunLog* log;
    int label;
};

// Matches the plain function signature AddJob takes; the argument must point to a Labelled, since
// the cast is unchecked.
void LogJob(void* arg) {
    auto* l = static_cast<Labelled*>(arg);
    l->log->Add(l->label);
}

// Element i carries label i, so the log shows directly which jobs ran in which order. Element
// addresses are taken by callers after the vector is complete, because growth during push_back
// would move them.
std::vector<Labelled> MakeLabels(RunLog& log, int count) {
    std::vector<Labelled> v;
    for (int i = 0; i < count; ++i) v.push_back({&log, i});
    return v;
}

void Nothing(void*) {}

TEST(JobManagerTest, WorkerCountFollowsProcessorCount) {
    const struct {
        int processors;
        int workers;
    } cases[] = {{1, 1}, {2, 1}, {3, 1}, {4, 2}, {12, 10}, {64, 62}};
    // The table amounts to two workers fewer than processors with a floor of one: 12 gives 10,
    // while 1, 2 and 3 all give 1.
    for (const auto& c : cases) {
        JobManager jm;
        jm.Init(c.processors);
        ASSERT_EQ(jm.workerCount, c.workers) << c.processors;
        for (int i = 0; i < jm.workerCount; ++i) {
            JobWorker* w = jm.workers[i];
            EXPECT_EQ(w->index, i);
            EXPECT_EQ(w->capacity, 8);
            EXPECT_EQ(w->pending.load(), 0);
            // No thread has been started here, so state is still 1; the ring test below sees 2
            // once a running worker has emptied its queue.
            EXPECT_EQ(w->state.load(), 1);
            EXPECT_EQ(w->currentJobId.load(), -1);
            EXPECT_EQ(w->manager, &jm);
        }
    }
    // The real processor count depends on the machine, so just the lower bound can be checked.
    JobManager real;
    real.Init();
    EXPECT_GE(real.workerCount, 1);
}

// AddJob answers -1 both before Init, when there is no worker to choose, and for a null function,
// which must leave pending untouched. Accepted jobs get ids from 0 upwards that increase, so a
// negative result is unambiguous.
TEST(JobManagerTest, NoWorkersOrNoFunctionGivesMinusOne) {
    JobManager jm;
    EXPECT_EQ(jm.AddJob(&Nothing, nullptr), -1);
    jm.Init(1);
    EXPECT_EQ(jm.AddJob(nullptr, nullptr), -1);
    EXPECT_EQ(jm.workers[0]->pending.load(), 0);
    const int64_t a = jm.AddJob(&Nothing, nullptr);
    const int64_t b = jm.AddJob(&Nothing, nullptr);
    EXPECT_GE(a, 0);
    EXPECT_GT(b, a);
}

TEST(JobManagerTest, RingGrowsAtTheEighthAndSixteenthJobAndRunsInOrder) {
    RunLog log;
    auto labels = MakeLabels(log, 20);
    JobManager jm;
    jm.Init(1);
    JobWorker* w = jm.workers[0];
    // The ring doubles when a job would fill it, so one slot stays free: 7 jobs fit in 8 slots,
    // the 8th makes it 16, and the 16th makes it 32.
    for (int i = 0; i < 20; ++i) {
        ASSERT_GE(jm.AddJob(&LogJob, &labels[i]), 0);
        const int jobsQueued = i + 1;
        const int expected = jobsQueued < 8 ? 8 : jobsQueued < 16 ? 16 : 32;
        EXPECT_EQ(w->capacity, expected) << "after job " << jobsQueued;
    }
    // With no thread running yet, nothing has been taken off the queue, so both the current and
    // the peak count are exactly 20.
    EXPECT_EQ(w->pending.load(), 20);
    EXPECT_EQ(w->maxPending, 20);
    jm.StartThreads();
    ASSERT_TRUE(WaitFor([&] { return log.Size() == 20; }));
    std::vector<int> expected;
    for (int i = 0; i < 20; ++i) expected.push_back(i);
    EXPECT_EQ(log.Get(), expected);
    // The last label is logged from inside the job, before the worker has finished its
    // bookkeeping, so a full log does not yet mean an idle worker. This second wait makes the
    // pending check below reliable.
    ASSERT_TRUE(WaitFor([&] { return w->state.load() == 2; }));
    EXPECT_EQ(w->pending.load(), 0);
    jm.Shutdown();
}

TEST(JobManagerTest, GrowingAWrappedRingKeepsQueueOrder) {
    RunLog log;
    auto labels = MakeLabels(log, 13);
    JobManager jm;
    jm.Init(1);
    JobWorker* w = jm.workers[0];
    // Six jobs fill slots 0 to 5 and five are run, leaving job 5 alone at head 5. Jobs 6 and 7
    // then take slots 6 and 7, jobs 8 to 11 take slots 0 to 3, and job 12 is the eighth pending
    // one, which forces growth while the contents are wrapped. Copying the slots without
    // unwrapping them would break the order checked at the end.
    for (int i = 0; i < 6; ++i) jm.AddJob(&LogJob, &labels[i]);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(w->RunNextJob());
    EXPECT_EQ(w->head, 5);
    // These wrap round to the front of the 8-slot ring; the last one grows it.
    for (int i = 6; i < 13; ++i) jm.AddJob(&LogJob, &labels[i]);
    EXPECT_EQ(w->capacity, 16);
    EXPECT_EQ(w->pending.load(), 8);
    while (w->pending.load() > 0) ASSERT_TRUE(w->RunNextJob());
    // An empty queue also counts as success; false is kept for the case where jobs are queued but
    // every one waits for a token.
    EXPECT_TRUE(w->RunNextJob());  // nothing queued
    std::vector<int> expected;
    for (int i = 0; i < 13; ++i) expected.push_back(i);
    EXPECT_EQ(log.Get(), expected);
    // The peak is 8 rather than 13, since five jobs had already run before the second batch was
    // queued.
    EXPECT_EQ(w->maxPending, 8);
}

TEST(JobManagerTest, WorkerChoicePrefersIdleThenFewestFirst) {
    JobManager jm;
    jm.Init(6);
    ASSERT_EQ(jm.workerCount, 4);
    // Snapshot of queue lengths by worker index. It is stable because no threads run, so a count
    // falls just when the test calls RunNextJob.
    auto pendings = [&] {
        std::vector<int> p;
        for (int i = 0; i < jm.workerCount; ++i) p.push_back(jm.workers[i]->pending.load());
        return p;
    };
    // Four jobs go to the idle workers 0 to 3, and the fifth finds a tie at 1 and takes the first,
    // worker 0.
    for (int i = 0; i < 5; ++i) jm.AddJob(&Nothing, nullptr);
    EXPECT_EQ(pendings(), (std::vector<int>{2, 1, 1, 1}));
    for (int i = 0; i < 3; ++i) jm.AddJob(&Nothing, nullptr);
    EXPECT_EQ(pendings(), (std::vector<int>{2, 2, 2, 2}));
    // An idle worker is taken at once, wherever it is.
    jm.workers[2]->RunNextJob();
    // The second run empties worker 2, so it wins over workers 0 and 1, which come earlier but
    // have two jobs each.
    jm.workers[2]->RunNextJob();
    jm.AddJob(&Nothing, nullptr);
    EXPECT_EQ(pendings(), (std::vector<int>{2, 2, 1, 2}));
    // Otherwise the first of those with the fewest.
    jm.workers[1]->RunNextJob();
    // Counts are now 2, 1, 1, 2, so worker 1 wins the tie and worker 2 gets the job after it.
    jm.AddJob(&Nothing, nullptr);
    EXPECT_EQ(pendings(), (std::vector<int>{2, 2, 1, 2}));
    jm.AddJob(&Nothing, nullptr);
    EXPECT_EQ(pendings(), (std::vector<int>{2, 2, 2, 2}));
}

TEST(JobManagerTest, ManyWorkersTakeJobsFromManyThreads) {
    JobManager jm;
    jm.Init(14);
    ASSERT_EQ(jm.workerCount, 12);
    std::atomic<int> ran{0};
    // Captures nothing, so it converts to the plain function pointer AddJob needs; the counter
    // travels through the argument.
    auto count = [](void* p) { static_cast<std::atomic<int>*>(p)->fetch_add(1); };
    constexpr int kThreads = 4;
    constexpr int kPerThread = 250;
    std::vector<std::thread> adders;
    std::atomic<int> failed{0};
    for (int t = 0; t < kThreads; ++t) {
        adders.emplace_back([&] {
            for (int i = 0; i < kPerThread; ++i)
                if (jm.AddJob(count, &ran) < 0) failed.fetch_add(1);
        });
    }
    // Joining first means all 1000 adds are complete, so the pending counts must sum to 1000. A
    // job lost by two racing adds would show up here, before any worker has consumed one.
    for (auto& a : adders) a.join();
    EXPECT_EQ(failed.load(), 0);
    int total = 0;
    for (int i = 0; i < jm.workerCount; ++i) total += jm.workers[i]->pending.load();
    EXPECT_EQ(total, kThreads * kPerThread);
    jm.StartThreads();
    ASSERT_TRUE(WaitFor([&] { return ran.load() == kThreads * kPerThread; }));
    jm.Shutdown();
}

// On demand, a worker's thread is made by the first job queued on it (or at
// the switch, for a worker with jobs queued already); the others never start.
TEST(JobManagerTest, ThreadsOnDemandStartWithTheirWorkersFirstJob) {
    // A non-null handle marks a worker whose thread has been created and not yet shut down.
    auto started = [](const JobManager& jm) {
        std::vector<int> v;
        for (int i = 0; i < jm.workerCount; ++i) v.push_back(jm.workers[i]->thread.handle != nullptr ? 1 : 0);
        return v;
    };
    std::atomic<int> ran{0};
    auto count = [](void* p) { static_cast<std::atomic<int>*>(p)->fetch_add(1); };
    JobManager jm;
    jm.Init(6);
    ASSERT_EQ(jm.workerCount, 4);
    // Queued before the switch: worker 0 holds it and starts with the switch.
    jm.AddJob(count, &ran);
    EXPECT_EQ(started(jm), (std::vector<int>{0, 0, 0, 0}));
    jm.StartThreadsOnDemand();
    EXPECT_EQ(started(jm), (std::vector<int>{1, 0, 0, 0}));
    ASSERT_TRUE(WaitFor([&] { return ran.load() == 1; }));
    // Idle workers are taken first, so one job at a time keeps to worker 0.
    ASSERT_TRUE(WaitFor([&] { return jm.workers[0]->pending.load() == 0; }));
    // The counter rises inside the job, so worker 0 may still have it pending at that moment.
    // Without the wait for pending to reach 0, this job could go to worker 1 and start a second
    // thread.
    jm.AddJob(count, &ran);
    ASSERT_TRUE(WaitFor([&] { return ran.load() == 2; }));
    EXPECT_EQ(started(jm), (std::vector<int>{1, 0, 0, 0}));
    // A job that never may run keeps worker 0 busy: the next goes to worker 1.
    const int32_t never = jm.CreateTaskToken();
    // Nothing releases this token, so the job stays in worker 0's queue and keeps its pending
    // count at 1.
    jm.AddJob(&Nothing, nullptr, -1, &never, 1);
    jm.AddJob(count, &ran);
    EXPECT_EQ(started(jm), (std::vector<int>{1, 1, 0, 0}));
    ASSERT_TRUE(WaitFor([&] { return ran.load() == 3; }));
    jm.Shutdown();
    EXPECT_EQ(started(jm), (std::vector<int>{0, 0, 0, 0}));
    // After the shutdown a job is queued but starts no thread.
    jm.AddJob(count, &ran);
    EXPECT_EQ(started(jm), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(ran.load(), 3);
}

// Jobs queued from several threads at once start each chosen worker once.
TEST(JobManagerTest, ThreadsOnDemandStartOnceUnderConcurrentJobs) {
    JobManager jm;
    jm.Init(10);
    jm.StartThreadsOnDemand();
    std::atomic<int> ran{0};
    auto count = [](void* p) { static_cast<std::atomic<int>*>(p)->fetch_add(1); };
    constexpr int kThreads = 4;
    constexpr int kPerThread = 200;
    std::vector<std::thread> adders;
    for (int t = 0; t < kThreads; ++t)
        adders.emplace_back([&] {
            for (int i = 0; i < kPerThread; ++i) jm.AddJob(count, &ran);
        });
    for (auto& a : adders) a.join();
    ASSERT_TRUE(WaitFor([&] { return ran.load() == kThreads * kPerThread; }));
    // Which workers were chosen depends on timing, so the check is that the flag and the handle
    // agree for each worker, whether it was started or not.
    for (int i = 0; i < jm.workerCount; ++i)
        EXPECT_EQ(jm.workers[i]->thread.handle != nullptr, jm.workers[i]->threadStarted.load()) << i;
    jm.Shutdown();
}

TEST(JobManagerTest, WaitingJobStartsAfterLastHolderWhileLaterJobsRunFirst) {
    RunLog log;
    auto labels = MakeLabels(log, 4);
    // The names are indexes into labels and therefore also the values that appear in the log.
    enum { kWaiter, kFirst, kHolder, kLast };
    JobManager jm;
    jm.Init(3);
    ASSERT_EQ(jm.workerCount, 1);
    JobWorker* w = jm.workers[0];
    const int32_t token = jm.CreateTaskToken();
    jm.AddJob(&LogJob, &labels[kWaiter], -1, &token, 1);
    jm.AddJob(&LogJob, &labels[kFirst]);
    // Creating the token gave it one reference and this job adds a second. When the job ends the
    // count drops to 1, so the waiter queued first is still held back.
    jm.AddJob(&LogJob, &labels[kHolder], token);
    jm.AddJob(&LogJob, &labels[kLast]);
    jm.StartThreads();
    ASSERT_TRUE(WaitFor([&] { return log.Size() == 3; }));
    EXPECT_EQ(log.Get(), (std::vector<int>{kFirst, kHolder, kLast}));
    // The holder's reference is gone; the creator's still keeps the waiter back.
    EXPECT_TRUE(jm.TaskTokenExists(token));
    // A waiting job keeps its place in the queue and still counts as pending.
    EXPECT_EQ(w->pending.load(), 1);
    // The count goes from 1 to 2 and back to 1, so this pair must not free the waiter; the later
    // release takes it to 0 and does.
    jm.AcquireTaskToken(token);
    jm.ReleaseTaskToken(token);
    EXPECT_EQ(log.Size(), 3u);
    jm.ReleaseTaskToken(token);
    EXPECT_FALSE(jm.TaskTokenExists(token));
    ASSERT_TRUE(WaitFor([&] { return log.Size() == 4; }));
    EXPECT_EQ(log.Get(), (std::vector<int>{kFirst, kHolder, kLast, kWaiter}));
    jm.Shutdown();
}

TEST(JobManagerTest, RunNextJobReportsWhenEveryJobWaits) {
    RunLog log;
    auto labels = MakeLabels(log, 3);
    JobManager jm;
    jm.Init(1);
    JobWorker* w = jm.workers[0];
    const int32_t t1 = jm.CreateTaskToken();
    const int32_t t2 = jm.CreateTaskToken();
    const int32_t both[] = {t1, t2};
    // A job is ready when none of its listed tokens exists any more, so releasing t2 alone is not
    // enough for this one.
    jm.AddJob(&LogJob, &labels[0], -1, both, 2);
    jm.AddJob(&LogJob, &labels[1], -1, &t2, 1);
    EXPECT_FALSE(w->RunNextJob());
    jm.ReleaseTaskToken(t2);
    EXPECT_TRUE(w->RunNextJob());  // job 1 passes job 0, which still waits for t1
    EXPECT_EQ(log.Get(), (std::vector<int>{1}));
    EXPECT_FALSE(w->RunNextJob());
    jm.ReleaseTaskToken(t1);
    EXPECT_TRUE(w->RunNextJob());
    EXPECT_EQ(log.Get(), (std::vector<int>{1, 0}));
    EXPECT_EQ(w->pending.load(), 0);
}

// A producer holds a token while it writes; the consumer waits for the token
// and must see the write, on whichever workers the two land.
struct Handoff {
    int written = 0;
    // Starts at -1 so that a consumer that never ran can be told from one that ran too early and
    // read 0.
    int seen = -1;
};

TEST(JobManagerTest, TokensOrderJobsAcrossWorkers) {
    JobManager jm;
    jm.Init(6);
    jm.StartThreads();
    constexpr int kPairs = 200;
    // Sized once up front, as jobs keep pointers to the elements and a later resize would move
    // them.
    std::vector<Handoff> slots(kPairs);
    std::atomic<int> consumed{0};
    struct ConsumerArg {
        Handoff* h;
        std::atomic<int>* consumed;
    };
    std::vector<ConsumerArg> args(kPairs);
    for (int i = 0; i < kPairs; ++i) {
        const int32_t token = jm.CreateTaskToken();
        slots[i].written = 0;
        args[i] = {&slots[i], &consumed};
        jm.AddJob([](void* p) { static_cast<Handoff*>(p)->written = 1; }, &slots[i], token);
        // Only the producer keeps the token now.
        jm.ReleaseTaskToken(token);
        // The producer may already have finished, in which case the token is gone before this job
        // is queued. Waiting for a token that no longer exists does not block, so both timings end
        // with the consumer running after the write.
        jm.AddJob(
            [](void* p) {
                auto* a = static_cast<ConsumerArg*>(p);
                a->h->seen = a->h->written;
                a->consumed->fetch_add(1);
            },
            &args[i], -1, &token, 1);
    }
    ASSERT_TRUE(WaitFor([&] { return consumed.load() == kPairs; }));
    jm.Shutdown();
    for (int i = 0; i < kPairs; ++i) EXPECT_EQ(slots[i].seen, 1) << i;
}

// A token is born with one reference. Here t goes 1, 2, 3, then back to 1 and still exists, and
// the last release removes it from the map without touching token 0.
TEST(JobManagerTest, TokenReferenceCounting) {
    JobManager jm;
    jm.Init(1);
    EXPECT_EQ(jm.CreateTaskToken(), 0);
    EXPECT_EQ(jm.CreateTaskToken(), 1);
    const int32_t t = jm.CreateTaskToken();
    EXPECT_EQ(t, 2);
    // The error count is global to the process, so tests compare it with a starting value instead
    // of with 0.
    const int errors = Error_RaisedCount();
    jm.AcquireTaskToken(t);
    jm.AcquireTaskToken(t);
    jm.ReleaseTaskToken(t);
    jm.ReleaseTaskToken(t);
    EXPECT_TRUE(jm.TaskTokenExists(t));
    jm.ReleaseTaskToken(t);
    EXPECT_FALSE(jm.TaskTokenExists(t));
    EXPECT_TRUE(jm.TaskTokenExists(0));
    EXPECT_EQ(Error_RaisedCount(), errors);

    // A counter that has run past the largest id starts again at 0.
    jm.tokenCounter.store(INT32_MAX);
    EXPECT_EQ(jm.CreateTaskToken(), INT32_MAX);
    jm.ReleaseTaskToken(0);
    EXPECT_EQ(jm.CreateTaskToken(), 0);
    EXPECT_EQ(jm.CreateTaskToken(), 1);

    // Init starts the ids again with an empty map.
    jm.Init(1);
    EXPECT_FALSE(jm.TaskTokenExists(0));
    EXPECT_EQ(jm.CreateTaskToken(), 0);
    EXPECT_EQ(jm.tokens.Capacity(), 128);
}

TEST(JobManagerTest, TokenMisuseRaisesExactTexts) {
    JobManager jm;
    jm.Init(1);
    // Each misuse must raise exactly one error, and an acquire of an unknown id must not create
    // it.
    int errors = Error_RaisedCount();
    jm.ReleaseTaskToken(42);
    EXPECT_EQ(Error_RaisedCount(), errors + 1);
    EXPECT_STREQ(Error_LastRaised(), "JobManager::ReleaseTaskToken() - token 42 doesn't exist\n");

    jm.AcquireTaskToken(7);
    EXPECT_EQ(Error_RaisedCount(), errors + 2);
    EXPECT_STREQ(Error_LastRaised(), "JobManager::AcquireTaskToken() - token 7 doesn't exist\n");
    EXPECT_FALSE(jm.TaskTokenExists(7));

    // A count that fell to 0 without the token leaving the map.
    jm.tokens.Insert(5, 0);
    // The count goes from 0 to -1, which is reported, and the entry stays in the map.
    jm.ReleaseTaskToken(5);
    EXPECT_EQ(Error_RaisedCount(), errors + 3);
    EXPECT_STREQ(Error_LastRaised(),
                 "JobManager::ReleaseTaskToken() - token 5 has invalid refcount -1 - have you missed an acquire?\n");
    EXPECT_TRUE(jm.TaskTokenExists(5));

    // A job asked to hold an unknown token reports it once, when queued, and
    // releases nothing after it has run.
    RunLog log;
    auto labels = MakeLabels(log, 1);
    errors = Error_RaisedCount();
    ASSERT_GE(jm.AddJob(&LogJob, &labels[0], 99), 0);
    EXPECT_EQ(Error_RaisedCount(), errors + 1);
    EXPECT_STREQ(Error_LastRaised(), "JobManager::AcquireTaskToken() - token 99 doesn't exist\n");
    EXPECT_TRUE(jm.workers[0]->RunNextJob());
    EXPECT_EQ(log.Size(), 1u);
    EXPECT_EQ(Error_RaisedCount(), errors + 1);
}

// Lets a job record the id its worker shows while it runs. The initial -2 differs from -1, the
// idle value, and from real ids, which are not negative.
struct IdCheck {
    JobWorker* worker;
    int64_t expectedId;
    int64_t seenId = -2;
};

TEST(JobManagerTest, CurrentJobIdWhileRunning) {
    JobManager jm;
    jm.Init(1);
    JobWorker* w = jm.workers[0];
    IdCheck a{w, 0};
    IdCheck b{w, 0};
    auto record = [](void* p) {
        auto* c = static_cast<IdCheck*>(p);
        c->seenId = c->worker->currentJobId.load();
    };
    // The id is known once AddJob returns, which is early enough because the job runs later, on
    // this same thread.
    a.expectedId = jm.AddJob(record, &a);
    b.expectedId = jm.AddJob(record, &b);
    ASSERT_TRUE(w->RunNextJob());
    ASSERT_TRUE(w->RunNextJob());
    EXPECT_EQ(a.seenId, a.expectedId);
    EXPECT_EQ(b.seenId, b.expectedId);
    EXPECT_NE(a.expectedId, b.expectedId);
    EXPECT_EQ(w->currentJobId.load(), -1);
}

TEST(JobManagerTest, ThrowingJobStillReleasesItsToken) {
    JobManager jm;
    jm.Init(1);
    JobWorker* w = jm.workers[0];
    RunLog log;
    auto labels = MakeLabels(log, 1);
    const int32_t token = jm.CreateTaskToken();
    jm.AddJob([](void*) { throw std::runtime_error("job failed"); }, nullptr, token);
    // Drops the creator's reference, so the throwing job is the last holder and the waiter below
    // depends on its cleanup.
    jm.ReleaseTaskToken(token);
    jm.AddJob(&LogJob, &labels[0], -1, &token, 1);
    // The exception stays inside RunNextJob, which still reports success, releases the token and
    // resets the current id to -1.
    EXPECT_TRUE(w->RunNextJob());
    EXPECT_FALSE(jm.TaskTokenExists(token));
    EXPECT_EQ(w->currentJobId.load(), -1);
    EXPECT_TRUE(w->RunNextJob());
    EXPECT_EQ(log.Size(), 1u);
}

TEST(JobManagerTest, ShutdownEndsWorkersWithJobsStillWaiting) {
    RunLog log;
    auto labels = MakeLabels(log, 2);
    JobManager jm;
    jm.Init(4);
    jm.StartThreads();
    const int32_t never = jm.CreateTaskToken();
    jm.AddJob(&LogJob, &labels[0], -1, &never, 1);
    jm.AddJob(&LogJob, &labels[1], -1, &never, 1);
    // Must return although both workers have a job that can never start; waiting for the queues to
    // drain would hang here.
    jm.Shutdown();
    for (int i = 0; i < jm.workerCount; ++i) {
        EXPECT_EQ(jm.workers[i]->thread.running.load(), 0);
        EXPECT_EQ(jm.workers[i]->thread.handle, nullptr);
    }
    EXPECT_EQ(log.Size(), 0u);
    // The queued jobs are freed with the manager.
}

TEST(JobManagerTest, WaitBudgetNeverNegative) {
    ManualClock clock;
    Clock_SetSource(&clock);
    JobManager jm;
    jm.Init(1);
    const struct {
        bool pending;
        int64_t step;
        int64_t micros;
        int64_t budget;
    } cases[] = {
        {false, 30, 100, 100}, {false, 30, 0, 0},  {false, 30, -50, 0}, {true, 30, 100, 70},
        {true, 30, 30, 0},     {true, 30, 20, 0},  {true, 0, 100, 100}, {true, 30, -1, 0},
    };
    // With jobs pending, the time that passes during the call is taken off: a step of 30 turns 100
    // into 70, and 20 would become -10 but is clamped to 0. With nothing pending the full amount
    // comes back, again no lower than 0.
    for (const auto& c : cases) {
        // Brings the queue to the state the case needs; a job queued for one case stays for the
        // following pending ones.
        if (c.pending && jm.workers[0]->pending.load() == 0) jm.AddJob(&Nothing, nullptr);
        if (!c.pending)
            while (jm.workers[0]->pending.load() > 0) jm.workers[0]->RunNextJob();
        clock.SetStepPerRead(c.step);
        EXPECT_EQ(jm.GetWaitBudget(c.micros), c.budget) << c.pending << " " << c.step << " " << c.micros;
    }
    // The clock is a local, so its address must not remain registered after the test ends.
    Clock_SetSource(nullptr);
}

TEST(JobManagerTest, GlobalManagerLifecycle) {
    ASSERT_EQ(g_JobManager, nullptr);
    JobManager_Startup();
    ASSERT_NE(g_JobManager, nullptr);
    EXPECT_GE(g_JobManager->workerCount, 1);
    std::atomic<int> ran{0};
    g_JobManager->AddJob([](void* p) { static_cast<std::atomic<int>*>(p)->store(1); }, &ran);
    // The job runs without a separate start call, so startup also arranges for threads. The wait
    // matters too, as the job writes to a local of this test.
    ASSERT_TRUE(WaitFor([&] { return ran.load() == 1; }));
    g_JobManager->AdvanceFrame();
    g_JobManager->AdvanceFrame();
    EXPECT_EQ(g_JobManager->FrameCount(), 2);
    JobManager_Shutdown();
    EXPECT_EQ(g_JobManager, nullptr);
}

}  // namespace

}  // namespace JobManager_test
