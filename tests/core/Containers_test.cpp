/*
 * Checks the pointer arrays, List, IntrusiveList and SLinkedList, above all who disposes of an
 * element and when. Tracked counts its live instances and logs the ids it destroys, so a test can
 * assert both the number and the order of deletions; the TrackedTest fixture resets these shared
 * counters and fails a test that leaves objects behind. The memory-based kinds use MemAlloc blocks
 * instead, where MemoryManager::IsAllocated or an outside leak checker gives the answer. The
 * linked lists are walked in both directions, because a broken back link does not show in a
 * forward walk.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "core/List.h"
#include "core/MemoryManager.h"
#include "core/SLinkedList.h"
#include "core/cArray.h"

namespace Containers_test {

namespace {

// Counts live instances so ownership mistakes (double delete, leak) show up.
struct Tracked {
    explicit Tracked(int id) : id(id) { ++live; }
    ~Tracked() {
        --live;
        // Recorded in order of destruction, so a test can check the sequence and not just the
        // count.
        destroyed.push_back(id);
    }
    int id;
    static inline int live = 0;
    static inline std::vector<int> destroyed;
};

class TrackedTest : public ::testing::Test {
protected:
    void SetUp() override {
        Tracked::live = 0;
        Tracked::destroyed.clear();
    }
    // Runs for non-owning containers too, so a test must itself delete the objects such a
    // container merely pointed to.
    void TearDown() override { EXPECT_EQ(Tracked::live, 0) << "objects leaked"; }
};

// ---------------------------------------------------------------------------
// cArray family

using CArrayTest = TrackedTest;

TEST_F(CArrayTest, OwningDeleteSetLengthDeletesCutElementsAndNullsNewSlots) {
    cOwningArrayDelete<Tracked*> array;
    ASSERT_TRUE(array.SetLength(4));
    for (int i = 0; i < 4; ++i) {
        // New slots must be null because the array later deletes whatever its slots hold; an unset
        // slot would be deleted as a garbage pointer.
        EXPECT_EQ(array.items[i], nullptr) << "new slots start null";
        array.items[i] = new Tracked(i);
    }
    EXPECT_EQ(array.Length(), 4);

    ASSERT_TRUE(array.SetLength(2));
    EXPECT_EQ(Tracked::live, 2);
    // The cut elements go in rising index order, 2 then 3.
    EXPECT_EQ(Tracked::destroyed, (std::vector<int>{2, 3}));
    EXPECT_EQ(array.Get(0)->id, 0);
    EXPECT_EQ(array.Get(1)->id, 1);
    // Get answers null for an index past the end, here 2 with a length of 2.
    EXPECT_EQ(array.Get(2), nullptr);

    ASSERT_TRUE(array.SetLength(5));
    EXPECT_EQ(array.Get(1)->id, 1);
    // Slots 2 and 3 held objects that were deleted by the shrink, so regrowing must give nulls and
    // not the old pointers.
    for (int i = 2; i < 5; ++i) EXPECT_EQ(array.items[i], nullptr) << i;

    // Same length: nothing happens.
    Tracked** before = array.items;
    ASSERT_TRUE(array.SetLength(5));
    // An unchanged pointer shows that the items were not reallocated for an equal length.
    EXPECT_EQ(array.items, before);
    EXPECT_EQ(Tracked::live, 2);

    ASSERT_TRUE(array.SetLength(0));
    EXPECT_EQ(Tracked::live, 0);
    // Length zero gives up the items block as well, leaving a null pointer rather than an empty
    // allocation.
    EXPECT_EQ(array.items, nullptr);
    EXPECT_EQ(array.count, 0);
    // A negative length is refused with false and leaves the array as it was.
    EXPECT_FALSE(array.SetLength(-1));
    EXPECT_EQ(array.count, 0);
}

TEST_F(CArrayTest, ClearGoesThroughTheVirtualSlot) {
    cOwningArrayDelete<Tracked*> owning;
    cArray<Tracked*> plain;
    std::vector<Tracked*> kept;
    for (int i = 0; i < 3; ++i) {
        owning.Add(new Tracked(i));
        // The second copy of the pointer is what lets the test delete these objects after the
        // plain array has forgotten them.
        kept.push_back(new Tracked(10 + i));
        plain.Add(kept.back());
    }
    // Clear through a base reference still deletes for the owning kind.
    cArray<Tracked*>& base = owning;
    base.Clear();
    // Six objects existed; the three of the owning array are gone and the three in the plain array
    // remain.
    EXPECT_EQ(Tracked::live, 3);
    EXPECT_EQ(owning.items, nullptr);
    EXPECT_EQ(owning.count, 0);

    plain.Clear();  // forgets only
    EXPECT_EQ(Tracked::live, 3);
    EXPECT_EQ(plain.count, 0);
    for (Tracked* t : kept) delete t;
}

TEST_F(CArrayTest, DestructorsDisposeByKind) {
    {
        auto* owning = new cOwningArrayDelete<Tracked*>();
        owning->Add(new Tracked(1));
        // A null element has to be passed over when the array disposes of its contents.
        owning->Add(nullptr);
        owning->Add(new Tracked(2));
        // Deleting through the base type works because the destructor is virtual; otherwise the
        // owning part would not run and both objects would stay alive.
        cArray<Tracked*>* base = owning;
        delete base;  // the deleting destructor reaches the owning kind
        EXPECT_EQ(Tracked::live, 0);
    }
    {
        cOwningArrayFree<char*> freeing;
        for (int i = 0; i < 3; ++i) {
            // This kind releases its elements as raw blocks, so they come from MemAlloc and not
            // from new.
            char* block = static_cast<char*>(MemAlloc(40));
            std::strcpy(block, "block");
            freeing.Add(block);
        }
        freeing.Add(nullptr);
        EXPECT_EQ(freeing.Length(), 4);
        // Cuts from 4 to 1, which takes the null in slot 3 along with the two blocks.
        ASSERT_TRUE(freeing.SetLength(1));  // frees blocks 1 and 2
        EXPECT_STREQ(freeing.Get(0), "block");
    }  // frees block 0; leak checkers see the rest
}

TEST(CArrayMemory, SetLengthAndDestroyFreeOnlyManagedBlocks) {
    // Static storage stands for memory the manager did not hand out. The pointer used lies 64
    // bytes in, so looking at the bytes just before it stays inside the array.
    static char notOnHeap[128];
    char* outside = notOnHeap + 64;

    cARRAY_MEMORY<void*> array;
    ASSERT_TRUE(array.SetLength(3));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(array.items[i], nullptr);
    array.items[0] = MemAlloc(1000);
    array.items[1] = outside;
    array.items[2] = MemAlloc(2000);
    ASSERT_TRUE(MemoryManager::IsAllocated(array.items[0]));
    ASSERT_FALSE(MemoryManager::IsAllocated(outside));

    // Shrinking keeps the cut elements alive for their other holders.
    void* cut = array.items[2];
    // Unlike the owning kinds above, this one does not release an element that a shrink cuts off,
    // so the test keeps the pointer and frees it itself.
    ASSERT_TRUE(array.SetLength(2));
    EXPECT_EQ(array.count, 2);
    EXPECT_TRUE(MemoryManager::IsAllocated(cut));
    MemFree(cut);

    ASSERT_TRUE(array.SetLength(4));
    EXPECT_EQ(array.items[2], nullptr);
    EXPECT_EQ(array.items[3], nullptr);
    EXPECT_EQ(array.items[1], outside);

    ASSERT_TRUE(array.SetLength(0));
    EXPECT_EQ(array.items, nullptr);
    EXPECT_EQ(array.count, 0);
    EXPECT_FALSE(array.SetLength(-2));

    // Made with new because Destroy(true) below also releases the record; there is no delete
    // afterwards.
    auto* owned = new cARRAY_MEMORY<char*>();
    ASSERT_TRUE(owned->SetLength(2));
    owned->items[0] = static_cast<char*>(MemAlloc(64));
    owned->items[1] = outside;
    // With false the contents go but the record stays usable, as the SetLength that follows shows.
    // The outside pointer in slot 1 must be skipped, since it is no managed block.
    owned->Destroy(false);
    EXPECT_EQ(owned->count, 0);
    EXPECT_EQ(owned->items, nullptr);
    ASSERT_TRUE(owned->SetLength(1));
    owned->items[0] = static_cast<char*>(MemAlloc(64));
    owned->Destroy(true);  // frees the element, the items and the record
}

// ---------------------------------------------------------------------------
// List

TEST(ListTest, StartsWithRoomFor32AndGrowsKeepingOrder) {
    List<int*> list;
    EXPECT_EQ(list.capacity, 32);
    EXPECT_NE(list.items, nullptr);
    EXPECT_EQ(list.Count(), 0);
    // The list stores addresses, so the values themselves do not matter.
    static int values[100];
    for (int i = 0; i < 32; ++i) ASSERT_TRUE(list.Add(&values[i]));
    EXPECT_EQ(list.capacity, 32);
    // The 33rd element is the first that does not fit. The test asks for a larger capacity without
    // fixing the growth step.
    ASSERT_TRUE(list.Add(&values[32]));
    EXPECT_GT(list.capacity, 32);
    for (int i = 33; i < 100; ++i) ASSERT_TRUE(list.Add(&values[i]));
    ASSERT_EQ(list.Count(), 100);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(list[i], &values[i]) << i;

    // Removal closes the gap. After this one index i holds values[i + 1], which is why index 49 is
    // values[50]; after both, values[99] has moved to index 97.
    EXPECT_TRUE(list.Remove(&values[0]));
    EXPECT_TRUE(list.RemoveAt(49));  // was values[50]
    EXPECT_FALSE(list.Remove(&values[50]));
    // 98 elements remain, so 97 is the last valid index; a position outside the range returns
    // false and changes nothing.
    EXPECT_FALSE(list.RemoveAt(98));
    EXPECT_FALSE(list.RemoveAt(-1));
    EXPECT_EQ(list.Count(), 98);
    EXPECT_EQ(list[0], &values[1]);
    EXPECT_EQ(list[48], &values[49]);
    EXPECT_EQ(list[49], &values[51]);
    EXPECT_EQ(list.IndexOf(&values[99]), 97);
    EXPECT_FALSE(list.Contains(&values[0]));
    EXPECT_EQ(list.Get(98), nullptr);

    int capacity = list.capacity;
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    // Clear keeps the storage for reuse, in contrast to the arrays, whose items become null.
    EXPECT_EQ(list.capacity, capacity);
    EXPECT_TRUE(list.Add(&values[5]));
    EXPECT_EQ(list[0], &values[5]);
}

// ---------------------------------------------------------------------------
// IntrusiveList

struct Element {
    // The list keeps its links inside the records, so an element type has to offer next and prev
    // members.
    Element* next = nullptr;
    Element* prev = nullptr;
    int id = 0;
};

// Wraps a Tracked so that deleting the record shows up in the live count and the destruction log.
struct TrackedElement {
    explicit TrackedElement(int id) : item(id) {}
    TrackedElement* next = nullptr;
    TrackedElement* prev = nullptr;
    Tracked item;
};

// Walks both directions and checks the links agree with the expected ids.
template <class T>
::testing::AssertionResult LinksAre(const IntrusiveList<T>& list, const std::vector<int>& ids,
                                    int T::*idOf) {
    std::vector<int> forward, backward;
    for (T* e = list.First(); e != nullptr; e = e->next) forward.push_back(e->*idOf);
    // Inserting at the front turns the backward walk round, so both vectors compare against the
    // same expected ids.
    for (T* e = list.Last(); e != nullptr; e = e->prev) backward.insert(backward.begin(), e->*idOf);
    if (forward != ids || backward != ids || list.Count() != static_cast<int>(ids.size()))
        return ::testing::AssertionFailure() << "links disagree (count " << list.Count() << ")";
    return ::testing::AssertionSuccess();
}

TEST(IntrusiveListTest, LinksAndUnlinksInPlace) {
    // The records live on the stack, so the list must not dispose of them.
    Element e[5];
    for (int i = 0; i < 5; ++i) e[i].id = i;
    IntrusiveList<Element> list;  // keep mode: records are ours
    list.Add(&e[1]);
    list.Add(&e[2]);
    list.AddFirst(&e[0]);
    list.Add(&e[3]);
    EXPECT_TRUE(LinksAre(list, {0, 1, 2, 3}, &Element::id));
    // Takes out a middle record, then the first, the last and finally the sole one, so each way of
    // patching the neighbours and the two ends is covered.
    list.Unlink(&e[2]);
    EXPECT_TRUE(LinksAre(list, {0, 1, 3}, &Element::id));
    list.Unlink(&e[0]);
    list.Unlink(&e[3]);
    EXPECT_TRUE(LinksAre(list, {1}, &Element::id));
    list.Unlink(&e[4]);  // not a member: ignored
    EXPECT_TRUE(LinksAre(list, {1}, &Element::id));
    list.Unlink(&e[1]);
    EXPECT_TRUE(LinksAre(list, {}, &Element::id));
    EXPECT_EQ(list.First(), nullptr);
    EXPECT_EQ(list.Last(), nullptr);
    list.Add(&e[4]);
    list.Clear();  // mode 0 leaves the records alone
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(e[4].id, 4);
}

using IntrusiveDeleteTest = TrackedTest;

TEST_F(IntrusiveDeleteTest, ModesDisposeRecords) {
    {
        IntrusiveList<TrackedElement> list(kIntrusiveDelete);
        for (int i = 0; i < 4; ++i) list.Add(new TrackedElement(i));
        EXPECT_EQ(Tracked::live, 4);
        TrackedElement* second = list.First()->next;
        // Delete unlinks the record and also disposes of it, where Unlink just detaches it.
        list.Delete(second);
        EXPECT_EQ(Tracked::destroyed, (std::vector<int>{1}));
        list.Clear();
        EXPECT_EQ(Tracked::live, 0);
        // Record 1 was deleted by hand; Clear then takes 0, 2 and 3 from the front.
        EXPECT_EQ(Tracked::destroyed, (std::vector<int>{1, 0, 2, 3})) << "cleared from the first record on";
        list.Add(new TrackedElement(9));
    }  // the destructor clears too
    EXPECT_EQ(Tracked::live, 0);

    // Both modes release records as raw blocks and are expected to behave alike.
    for (int mode : {kIntrusiveFree, kIntrusiveFreeAlso}) {
        IntrusiveList<Element> list(mode);
        for (int i = 0; i < 5; ++i) {
            // No constructor runs on this block, so next and prev hold no defined value until Add
            // writes them.
            auto* e = static_cast<Element*>(MemAlloc(sizeof(Element)));
            e->id = i;
            list.Add(e);
        }
        list.Delete(list.Last());
        EXPECT_TRUE(LinksAre(list, {0, 1, 2, 3}, &Element::id));
        list.Clear();  // leak checkers would report blocks left behind
        EXPECT_EQ(list.Count(), 0);
    }
}

// ---------------------------------------------------------------------------
// SLinkedList

TEST(SLinkedListTest, AddMakesNewestTheHeadAndTailStaysOldest) {
    SLinkedList<int> list;
    EXPECT_EQ(list.Head(), nullptr);
    EXPECT_EQ(list.Tail(), nullptr);
    // Add returns the new node. In a list of one it is head and tail at once.
    auto* first = list.Add(1);
    EXPECT_EQ(list.Head(), first);
    EXPECT_EQ(list.Tail(), first);
    list.Add(2);
    list.Add(3);
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Head()->data, 3);
    EXPECT_EQ(list.Tail()->data, 1);
    // next leads to the older node and prev to the newer one, so a walk from the tail follows
    // prev.
    EXPECT_EQ(list.Tail()->prev->data, 2) << "the old head's prev points to the newer node";
    std::vector<int> newestFirst, oldestFirst;
    for (auto* n = list.Head(); n != nullptr; n = n->next) newestFirst.push_back(n->data);
    for (auto* n = list.Tail(); n != nullptr; n = n->prev) oldestFirst.push_back(n->data);
    EXPECT_EQ(newestFirst, (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(oldestFirst, (std::vector<int>{1, 2, 3}));

    int out = 0;
    // PopTail takes the oldest value, so Add and PopTail together work as a first-in, first-out
    // queue.
    EXPECT_TRUE(list.PopTail(&out));
    EXPECT_EQ(out, 1);
    EXPECT_EQ(list.Tail()->data, 2);
    EXPECT_EQ(list.Tail()->next, nullptr);
    // Removes by value. Taking out the head must also clear the new head's prev, or a walk from
    // the tail would run into the removed node.
    EXPECT_TRUE(list.Remove(3));
    EXPECT_EQ(list.Head()->data, 2);
    EXPECT_EQ(list.Head()->prev, nullptr);
    EXPECT_FALSE(list.Remove(3));
    EXPECT_TRUE(list.PopTail(&out));
    EXPECT_EQ(out, 2);
    // On an empty list PopTail reports false.
    EXPECT_FALSE(list.PopTail(&out));
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Head(), nullptr);
    EXPECT_EQ(list.Tail(), nullptr);
}

TEST(SLinkedListTest, MatchesDequeUnderRandomOperations) {
    SLinkedList<int> list;
    std::vector<int> model;  // front = newest
    // A fixed seed repeats the same operations on every run, so a failure can be reproduced.
    std::mt19937 rng(5);
    for (int step = 0; step < 2000; ++step) {
        // Values 0 and 1 add, 2 pops and 3 removes. Adding is twice as likely as either, so the
        // list tends to grow while still being emptied at times.
        int op = static_cast<int>(rng() % 4);
        if (op < 2) {
            // A range of just 50 values makes duplicates common and gives Remove a fair chance of
            // a hit.
            int v = static_cast<int>(rng() % 50);
            list.Add(v);
            model.insert(model.begin(), v);
        } else if (op == 2) {
            int out = -1;
            ASSERT_EQ(list.PopTail(&out), !model.empty());
            if (!model.empty()) {
                ASSERT_EQ(out, model.back());
                model.pop_back();
            }
        } else {
            int v = static_cast<int>(rng() % 50);
            // The search starts at the newest element, so among duplicates Remove must take the
            // one nearest the head.
            auto it = std::find(model.begin(), model.end(), v);
            ASSERT_EQ(list.Remove(v), it != model.end());
            if (it != model.end()) model.erase(it);
        }
        ASSERT_EQ(list.Count(), static_cast<int>(model.size()));
        // The whole list is compared after each step, in both directions, so a bad link is caught
        // at the operation that made it.
        std::vector<int> seen, reversed;
        for (auto* n = list.Head(); n != nullptr; n = n->next) seen.push_back(n->data);
        for (auto* n = list.Tail(); n != nullptr; n = n->prev) reversed.insert(reversed.begin(), n->data);
        ASSERT_EQ(seen, model);
        ASSERT_EQ(reversed, model);
    }
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

}  // namespace

}  // namespace Containers_test
