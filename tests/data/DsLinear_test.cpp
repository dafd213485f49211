// Stacks, queues and priority queues: random operation runs against simple
// models, the queue's compaction, the priority queue's tie and hole order,
// copies of every storage slot, clearing, value ownership (no reference kept
// or lost) and the collector proxy that keeps stored arrays alive.
#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/Array.h"
#include "core/GC.h"
#include "data/DsLinear.h"
#include "data/DsShared.h"
#include "support/DsCollected.h"
#include "support/Values.h"

namespace DsLinear_test {

namespace {

// Each call creates a separate string, which is what lets the tests below compare
// RefString_LiveCount before and after: twenty calls with the same text count as twenty strings.
RValue Str(const char* text) {
    RValue v = testvalues::Kind(VALUE_STRING);
    RValue_InitString(&v, text);
    return v;
}

std::string TextOf(const RValue& v) { return v.Kind() == VALUE_STRING ? std::string(v.AsString()) : "<not a string>"; }

// The kind is checked first, so an undefined value or a string never passes as a number. The exact
// comparison is sound because the tests store small whole numbers, which a double holds without
// rounding.
bool IsReal(const RValue& v, double d) { return v.Kind() == VALUE_NUMBER && v.real == d; }

// ---------------------------------------------------------------- stack

TEST(DsStack, RandomRunMatchesAVector) {
    // The fixed seed makes the run repeatable, so a failure reported for a step comes back at that
    // same step.
    std::mt19937 rng(2024);
    CDS_Stack s;
    std::vector<double> model;
    for (int step = 0; step < 4000; ++step) {
        // Six in ten steps push, three in ten pop, and the last tenth clears on one draw in
        // twenty, about once in 200 steps. The stack therefore tends to grow between clears, and
        // pops from an empty stack come mostly at the start or just after one.
        const int op = static_cast<int>(rng() % 10);
        if (op < 6) {
            const double d = static_cast<double>(rng() % 1000);
            s.Push(RValue(d));
            model.push_back(d);
        } else if (op < 9) {
            // Starting from undefined means that a Pop which returned true without writing its
            // result would fail the IsReal check.
            RValue out = testvalues::Kind(VALUE_UNDEFINED);
            const bool got = s.Pop(&out);
            ASSERT_EQ(got, !model.empty());
            if (got) {
                ASSERT_TRUE(IsReal(out, model.back())) << "step " << step;
                model.pop_back();
            }
        } else if (rng() % 20 == 0) {
            s.Clear();
            model.clear();
            ASSERT_EQ(s.items, nullptr) << "clear frees the storage";
            ASSERT_EQ(s.capacity, 0);
        }
        // Checked after each step, whichever operation ran, so a wrong count or top is caught at
        // the step that caused it.
        ASSERT_EQ(s.Size(), static_cast<int>(model.size()));
        ASSERT_EQ(s.Empty(), model.empty());
        if (model.empty())
            ASSERT_EQ(s.Top(), nullptr);
        else
            ASSERT_TRUE(IsReal(*s.Top(), model.back()));
    }
}

TEST(DsStack, GrowsSixteenBeyondTheCountAndPopLeavesNoReference) {
    CDS_Stack s;
    s.Push(RValue(1.0));
    // Growth adds sixteen to the current count, so the first push on an empty stack gives 0 + 16.
    EXPECT_EQ(s.capacity, 16);
    for (int i = 1; i < 17; ++i) s.Push(RValue(static_cast<double>(i)));
    EXPECT_EQ(s.capacity, 32) << "the 17th push grows to count + 16";

    // Taken while the stack holds numbers alone, so the string pushed next is the sole change the
    // count can show.
    const int64_t before = RefString_LiveCount();
    s.Push(Str("top"));
    RValue out = testvalues::Kind(VALUE_UNDEFINED);
    ASSERT_TRUE(s.Pop(&out));
    EXPECT_EQ(TextOf(out), "top");
    // The seventeen numbers occupy slots 0 to 16, which puts the string in slot 17. Pop resets
    // that slot instead of just lowering the count.
    EXPECT_TRUE(IsReal(s.items[17], 0.0)) << "the popped slot holds real 0";
    // Dropping the caller's value must bring the count back to the baseline. A reference left in
    // the popped slot would keep it one higher.
    out = RValue();
    EXPECT_EQ(RefString_LiveCount(), before) << "the popped string belongs to the caller alone";
}

// ---------------------------------------------------------------- queue

TEST(DsQueue, RandomRunMatchesADeque) {
    std::mt19937 rng(77);
    CDS_Queue q;
    std::deque<double> model;
    for (int step = 0; step < 6000; ++step) {
        // Phases of filling and draining so that the dead prefix grows past 16
        // and the compaction runs many times at different lengths.
        const bool filling = (step / 300) % 2 == 0;
        // A filling phase enqueues on 7 draws in 10 and a draining phase on 3 in 10, so 300 steps
        // add or remove about 120 values on average. The u suffix keeps the comparison with the
        // generator's result unsigned.
        const bool enqueue = (rng() % 10) < (filling ? 7u : 3u);
        if (enqueue) {
            // The step number is used once and rises, so a value that is lost, doubled or moved to
            // the wrong place cannot be mistaken for its neighbour.
            const double d = static_cast<double>(step);
            q.Enqueue(RValue(d));
            model.push_back(d);
        } else {
            RValue out = testvalues::Kind(VALUE_UNDEFINED);
            const bool got = q.Dequeue(&out);
            ASSERT_EQ(got, !model.empty());
            if (got) {
                ASSERT_TRUE(IsReal(out, model.front())) << "step " << step;
                model.pop_front();
            }
        }
        ASSERT_EQ(q.Size(), static_cast<int>(model.size()));
        ASSERT_LE(q.tail, q.capacity);
        // The live values lie in one unbroken run from head up to, but not including, tail; there
        // is no wrap-around. Compaction may change head, but the order counted from head has to
        // stay that of the model.
        for (size_t i = 0; i < model.size(); ++i) ASSERT_TRUE(IsReal(q.items[q.head + i], model[i])) << "step " << step;
        if (model.empty()) {
            ASSERT_EQ(q.Head(), nullptr);
            ASSERT_EQ(q.Tail(), nullptr);
        } else {
            ASSERT_TRUE(IsReal(*q.Head(), model.front()));
            ASSERT_TRUE(IsReal(*q.Tail(), model.back()));
        }
    }
}

TEST(DsQueue, CompactsOnlyWhenTheDeadPrefixExceedsSixteenAndTheLivePart) {
    CDS_Queue q;
    for (int i = 0; i < 40; ++i) q.Enqueue(RValue(static_cast<double>(i)));
    RValue out;
    for (int i = 0; i < 17; ++i) ASSERT_TRUE(q.Dequeue(&out));
    // Seventeen passes the first condition, being more than 16, but not the second, as half of the
    // tail is 20. Both must hold before anything moves.
    EXPECT_EQ(q.head, 17);
    EXPECT_EQ(q.tail, 40) << "17 > 40 / 2 does not hold: nothing moves";
    for (int i = 17; i < 20; ++i) ASSERT_TRUE(q.Dequeue(&out));
    // The comparison is strict: at head 20 and tail 40 the dead prefix equals the half and the
    // storage stays as it is.
    EXPECT_EQ(q.head, 20);
    EXPECT_EQ(q.tail, 40);
    // Now head becomes 21, which is more than 16 and more than 40 / 2. The 40 - 21 = 19 remaining
    // values move to the front, after the dequeued value has been handed out.
    ASSERT_TRUE(q.Dequeue(&out));
    EXPECT_TRUE(IsReal(out, 20.0)) << "the 21st dequeue still returns the 21st value";
    EXPECT_EQ(q.head, 0);
    EXPECT_EQ(q.tail, 19);
    for (int i = 0; i < 19; ++i) EXPECT_TRUE(IsReal(q.items[i], 21.0 + i)) << i;
    for (int i = 19; i < 40; ++i) EXPECT_TRUE(IsReal(q.items[i], 0.0)) << "moved-from slot " << i;
}

TEST(DsQueue, ClearReleasesEverySlotButKeepsTheStorage) {
    const int64_t before = RefString_LiveCount();
    CDS_Queue q;
    for (int i = 0; i < 5; ++i) q.Enqueue(Str("held"));
    // One dequeue before the clear puts head at 1, so the clear has to deal with a dead slot in
    // front as well as four live ones.
    RValue out;
    ASSERT_TRUE(q.Dequeue(&out));
    out = RValue();
    RValue* storage = q.items;
    q.Clear();
    EXPECT_EQ(RefString_LiveCount(), before);
    EXPECT_EQ(q.head, 0);
    EXPECT_EQ(q.tail, 0);
    // Unlike the stack, the queue keeps its block here while reporting a capacity of zero. Reading
    // sixteen slots below is still valid, because the first enqueue had made room for sixteen.
    EXPECT_EQ(q.capacity, 0);
    EXPECT_EQ(q.items, storage);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(q.items[i].Kind(), VALUE_UNDEFINED) << i;
    // With capacity and tail both zero, the next enqueue takes the growth path again and arrives
    // at 0 + 16.
    q.Enqueue(RValue(3.0));
    EXPECT_EQ(q.capacity, 16);
    EXPECT_TRUE(IsReal(*q.Head(), 3.0));
}

// Strings and arrays through a queue: every value comes out once, intact,
// and once drained the queue holds no reference to any of them.

TEST_F(DsCollectedTest, QueueOfStringsAndArraysDrainsAndRefills) {
    const int64_t strings = RefString_LiveCount();
    CDS_Queue q;
    // The same queue serves all three rounds, so the later ones start from whatever head, tail and
    // storage the previous drain left behind.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 50; ++i) {
            if (i % 2 == 0)
                q.Enqueue(Str(("s" + std::to_string(i)).c_str()));
            else
                q.Enqueue(Array(i));
        }
        EXPECT_NE(q.proxy, nullptr) << "an array stored makes the proxy";
        // The 25 arrays are held by the queue alone at this point, since the temporaries that
        // carried them in are gone. They survive only if the proxy marks them.
        Collect();
        for (int i = 0; i < 50; ++i) {
            RValue out;
            ASSERT_TRUE(q.Dequeue(&out));
            if (i % 2 == 0) {
                ASSERT_EQ(TextOf(out), "s" + std::to_string(i));
            } else {
                ASSERT_EQ(out.Kind(), VALUE_ARRAY);
                // This has to come before the element is read: the assertion ends the test if the
                // array was collected, so the next line does not touch a dead object.
                ASSERT_TRUE(GC_IsInTable(out.arr)) << "the queue kept array " << i << " alive";
                ASSERT_EQ(out.arr->items[0].real, i);
            }
        }
        EXPECT_TRUE(q.Empty());
        EXPECT_EQ(RefString_LiveCount(), strings) << "the drained queue holds no string";
    }
}

TEST_F(DsCollectedTest, StoredArraysSurviveACollectionUntilCleared) {
    CDS_Stack s;
    CDS_Priority p;
    CDS_Queue q;
    RValue a = Array(1), b = Array(2), c = Array(3), d = Array(4);
    // Bare pointers do not keep the arrays alive. They let the test ask about each object after
    // the values naming it have been reset.
    ZVObjectBase* objects[] = {a.arr, b.arr, c.arr, d.arr};
    s.Push(a);
    p.Add(b, RValue(1.0));
    p.Add(RValue(7.0), c);  // an array as a priority is marked too
    q.Enqueue(d);
    // With the local values reset, the three containers are the sole holders, so the collection
    // that follows depends on their proxies.
    a = RValue();
    b = RValue();
    c = RValue();
    d = RValue();
    Collect();
    for (ZVObjectBase* o : objects) EXPECT_TRUE(GC_IsInTable(o));
    EXPECT_EQ(s.Top()->arr->items[0].real, 1.0);

    // The pointers are copied out before the clears and read again before the next Collect. A
    // dsKind of -1 stands for a proxy that no longer belongs to a container.
    DS_GCProxy* proxies[] = {s.proxy, p.proxy, q.proxy};
    for (DS_GCProxy* proxy : proxies) ASSERT_NE(proxy, nullptr);
    s.Clear();
    p.Clear();
    q.Clear();
    for (DS_GCProxy* proxy : proxies) EXPECT_EQ(proxy->dsKind, -1) << "clear detaches the proxy";
    Collect();
    for (ZVObjectBase* o : objects) EXPECT_FALSE(GC_IsInTable(o)) << "nothing holds the array any more";
}

TEST_F(DsCollectedTest, OnlyLiveQueueSlotsAreMarked) {
    CDS_Queue q;
    RValue a = Array(1);
    ZVObjectBase* first = a.arr;
    q.Enqueue(a);
    // The number stays queued after the dequeue below, so the queue is not empty and slot 0 is a
    // dead slot in front of a live one. Marking from slot 0 instead of from head would be the
    // mistake to catch.
    q.Enqueue(RValue(2.0));
    a = RValue();
    RValue out;
    ASSERT_TRUE(q.Dequeue(&out));
    out = RValue();
    Collect();
    EXPECT_FALSE(GC_IsInTable(first)) << "a dequeued array is the caller's alone";
}

// ---------------------------------------------------------------- priority

// The entries in position order, as the queue must keep them.
struct PriorityModel {
    std::vector<std::pair<double, double>> entries;  // value, priority

    // The strict comparisons keep the first of several equal priorities: with priorities 5, 5, 1
    // the greatest is position 0. An empty model also yields 0, which is no valid position, so
    // callers test for emptiness first.
    int Select(bool greatest) const {
        int a = 0;
        for (int i = 1; i < static_cast<int>(entries.size()); ++i) {
            const double pi = entries[i].second, pa = entries[a].second;
            if (greatest ? pi > pa : pi < pa) a = i;
        }
        return a;
    }
    // Returns the lowest position holding the value, or -1. Values may repeat, and the queue's
    // operations by value must pick that same first match.
    int Find(double value) const {
        for (int i = 0; i < static_cast<int>(entries.size()); ++i)
            if (entries[i].first == value) return i;
        return -1;
    }
    // The last entry fills the hole, so removal does not keep insertion order: taking position 0
    // from a, b, c leaves c, b. Needs a valid position; if it is the last one, the entry is
    // assigned to itself and then dropped.
    void RemoveAt(int a) {
        entries[a] = entries.back();
        entries.pop_back();
    }
};

TEST(DsPriority, RandomRunKeepsThePositionOrderOfTheModel) {
    std::mt19937 rng(9);
    CDS_Priority p;
    PriorityModel m;
    double next = 0;
    for (int step = 0; step < 5000; ++step) {
        const int op = static_cast<int>(rng() % 12);
        // Few distinct priorities: ties are the rule, not the exception.
        const double prio = static_cast<double>(rng() % 4);
        // Values repeat now and then, so the first match matters.
        const double value = (rng() % 4 == 0 && next > 0) ? static_cast<double>(rng() % static_cast<unsigned>(next)) : next++;
        // The value and priority above are drawn on each step, whatever the operation. Three draws
        // in four give a value not used before, so deletes, changes and lookups often name a
        // missing value and must then leave the queue alone.
        if (op < 5) {
            p.Add(RValue(value), RValue(prio));
            m.entries.emplace_back(value, prio);
        } else if (op < 7) {
            const bool greatest = op == 5;
            RValue out = testvalues::Kind(VALUE_UNDEFINED);
            if (greatest)
                p.DeleteMax(&out);
            else
                p.DeleteMin(&out);
            // On an empty queue the delete still writes its result, a real 0. The undefined start
            // value shows that it was written and not merely left.
            if (m.entries.empty()) {
                ASSERT_TRUE(IsReal(out, 0.0));
            } else {
                const int a = m.Select(greatest);
                ASSERT_TRUE(IsReal(out, m.entries[a].first)) << "step " << step;
                m.RemoveAt(a);
            }
        } else if (op < 9) {
            p.DeleteValue(RValue(value));
            const int a = m.Find(value);
            if (a >= 0) m.RemoveAt(a);
        } else if (op < 11) {
            p.ChangePriority(RValue(value), RValue(prio));
            const int a = m.Find(value);
            if (a >= 0) m.entries[a].second = prio;
        } else {
            const RValue* found = p.FindPriority(RValue(value));
            const int a = m.Find(value);
            if (a < 0)
                ASSERT_EQ(found, nullptr);
            else
                ASSERT_TRUE(found != nullptr && IsReal(*found, m.entries[a].second));
        }
        ASSERT_EQ(p.Size(), static_cast<int>(m.entries.size()));
        // Whole positions are compared, not just the set of entries, because the position decides
        // later ties and first matches.
        for (size_t i = 0; i < m.entries.size(); ++i) {
            ASSERT_TRUE(IsReal(p.values[i], m.entries[i].first)) << "step " << step << " position " << i;
            ASSERT_TRUE(IsReal(p.priorities[i], m.entries[i].second)) << "step " << step << " position " << i;
        }
        if (m.entries.empty()) {
            ASSERT_EQ(p.FindMax(), nullptr);
            ASSERT_EQ(p.FindMin(), nullptr);
        } else {
            // FindMax and FindMin give the value stored with the extreme priority, not the
            // priority itself.
            ASSERT_TRUE(IsReal(*p.FindMax(), m.entries[m.Select(true)].first));
            ASSERT_TRUE(IsReal(*p.FindMin(), m.entries[m.Select(false)].first));
        }
    }
}

TEST(DsPriority, TiesGoToTheLowestPositionAndTheNewestFillsTheHole) {
    CDS_Priority p;
    p.Add(Str("a"), RValue(5.0));
    p.Add(Str("b"), RValue(5.0));
    p.Add(Str("c"), RValue(1.0));
    EXPECT_EQ(TextOf(*p.FindMax()), "a");
    RValue out = testvalues::Kind(VALUE_UNDEFINED);
    // Both a and b have priority 5 and a has the lower position, so a goes. The last entry, c,
    // moves into position 0 and leaves c, b, which is why b is the maximum from position 1.
    p.DeleteMax(&out);
    EXPECT_EQ(TextOf(out), "a");
    EXPECT_EQ(TextOf(p.values[0]), "c");
    EXPECT_EQ(TextOf(p.values[1]), "b");
    EXPECT_EQ(TextOf(*p.FindMax()), "b");
    EXPECT_EQ(TextOf(*p.FindMin()), "c");
    EXPECT_EQ(p.values[2].Kind(), VALUE_UNDEFINED) << "the vacated last slot keeps no value";
}

TEST(DsPriority, DeletedValuesReachTheCallerWithoutExtraReferences) {
    const int64_t before = RefString_LiveCount();
    {
        CDS_Priority p;
        for (int i = 0; i < 40; ++i) p.Add(Str(("v" + std::to_string(i)).c_str()), RValue(static_cast<double>(i % 7)));
        // Capacity climbs 16, 32, 48 for forty entries, where doubling would have reached 64.
        // Values and priorities grow alike.
        EXPECT_EQ(p.valueCapacity, 48);
        EXPECT_EQ(p.priorityCapacity, 48);
        RValue out = testvalues::Kind(VALUE_UNDEFINED);
        // Priority 0 belongs to v0, v7, v14, v21, v28 and v35, and the tie goes to v0 at position
        // 0.
        p.DeleteMin(&out);
        EXPECT_EQ(TextOf(out), "v0");
        out = RValue();
        p.DeleteValue(Str("v13"));
        EXPECT_EQ(p.FindPriority(Str("v13")), nullptr);
        // Forty strings less v0, dropped by the caller, and v13, dropped by the queue. The look-up
        // strings were temporaries and no longer count.
        EXPECT_EQ(RefString_LiveCount(), before + 38);
        // A priority may be a string too. It replaces the real 6 that v20 had (20 % 7) and is one
        // more string for the destructor to release.
        p.ChangePriority(Str("v20"), Str("high"));
        EXPECT_EQ(TextOf(*p.FindPriority(Str("v20"))), "high");
    }
    EXPECT_EQ(RefString_LiveCount(), before) << "the destructor released everything";
}

// ---------------------------------------------------------------- copies

TEST(DsLinearCopy, StackCopiesEveryStorageSlot) {
    const int64_t before = RefString_LiveCount();
    {
        CDS_Stack src, dst;
        // The destination starts larger than the source, with twenty strings and more storage, so
        // the copy has to release old values and take over the smaller capacity.
        for (int i = 0; i < 20; ++i) dst.Push(Str("old"));
        src.Push(Str("x"));
        src.Push(RValue(2.0));
        src.Push(RValue(3.0));
        RValue out;
        // The pop leaves a real 0 in slot 2, beyond the count of 2, for the check on slots past
        // the count.
        ASSERT_TRUE(src.Pop(&out));
        dst.Copy(&src);
        EXPECT_EQ(dst.count, 2);
        EXPECT_EQ(dst.capacity, src.capacity);
        EXPECT_EQ(TextOf(dst.items[0]), "x");
        EXPECT_TRUE(IsReal(dst.items[1], 2.0));
        EXPECT_TRUE(IsReal(dst.items[2], 0.0)) << "slots beyond the count are copied too";
        EXPECT_EQ(RefString_LiveCount(), before + 1) << "the old strings are released, x is shared";

        // Copying onto itself must not clear first, or the contents would be lost before they were
        // read.
        dst.Copy(&dst);
        EXPECT_EQ(dst.count, 2);
        EXPECT_EQ(TextOf(dst.items[0]), "x");
        // A null source acts as a clear: the count drops to 0 and the storage goes.
        dst.Copy(nullptr);
        EXPECT_EQ(dst.count, 0);
        EXPECT_EQ(dst.items, nullptr);
        EXPECT_EQ(TextOf(src.items[0]), "x") << "the source is untouched";
    }
    EXPECT_EQ(RefString_LiveCount(), before);
}

TEST(DsLinearCopy, QueueAndPriorityCopyCountersAndSlots) {
    const int64_t before = RefString_LiveCount();
    {
        CDS_Queue qs, qd;
        for (int i = 0; i < 30; ++i) qs.Enqueue(RValue(static_cast<double>(i)));
        RValue out;
        // Five dead slots are too few to trigger compaction, so head stays at 5 and the copy must
        // reproduce that offset instead of starting at 0.
        for (int i = 0; i < 5; ++i) ASSERT_TRUE(qs.Dequeue(&out));
        qd.Enqueue(Str("gone"));
        qd.Copy(&qs);
        EXPECT_EQ(qd.head, 5);
        EXPECT_EQ(qd.tail, 30);
        EXPECT_EQ(qd.capacity, qs.capacity);
        EXPECT_TRUE(IsReal(*qd.Head(), 5.0));
        EXPECT_TRUE(IsReal(*qd.Tail(), 29.0));
        qd.Copy(nullptr);
        EXPECT_TRUE(qd.Empty());

        CDS_Priority ps, pd;
        ps.Add(Str("p"), RValue(1.0));
        ps.Add(RValue(9.0), RValue(4.0));
        pd.Add(Str("gone"), RValue(0.0));
        pd.Copy(&ps);
        EXPECT_EQ(pd.count, 2);
        EXPECT_EQ(pd.valueCapacity, ps.valueCapacity);
        EXPECT_TRUE(IsReal(*pd.FindMax(), 9.0));
        EXPECT_EQ(TextOf(*pd.FindMin()), "p");
        pd.Copy(&pd);
        EXPECT_EQ(pd.count, 2);
        // Both strings named gone were released by the copies, and p is one string shared by the
        // source and the copy.
        EXPECT_EQ(RefString_LiveCount(), before + 1);
    }
    EXPECT_EQ(RefString_LiveCount(), before);
}

TEST_F(DsCollectedTest, CopyOfAContainerWithAProxyMakesItsOwn) {
    CDS_Stack src, dst;
    RValue a = Array(5);
    ZVObjectBase* arr = a.arr;
    src.Push(a);
    a = RValue();
    dst.Copy(&src);
    ASSERT_NE(dst.proxy, nullptr);
    // A shared proxy would not do: clearing the source detaches its proxy, and the array in the
    // copy would then go unmarked.
    EXPECT_NE(dst.proxy, src.proxy);
    src.Clear();
    Collect();
    EXPECT_TRUE(GC_IsInTable(arr)) << "the copy alone keeps the array alive";
    EXPECT_EQ(dst.Top()->arr, arr);
}

}  // namespace

}  // namespace DsLinear_test
