// The ds_stack_, ds_queue_ and ds_priority_ builtins: index checks, argument
// forms, results of empty containers, values moved or copied into results,
// and the text form wired through write and read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/MemoryManager.h"
#include "core/Stream.h"
#include "data/DsLinear.h"
#include "support/DsFixture.h"

namespace DsLinearBuiltins_test {

namespace {

using testvalues::Kind;
// Tests compare the whole message, so a changed wording fails them even where the right check
// raised it.
const char* const kNoStructure = "Data structure with index does not exist.";

// Builds a new string value on each call. A test that looks up Str("c") after adding Str("c")
// therefore passes a second string with the same text, not the one stored.
RValue Str(const char* text) {
    RValue v = Kind(VALUE_STRING);
    RValue_InitString(&v, text);
    return v;
}
RValue N(double d) { return RValue(d); }
// The kind is tested before the number is read, so an undefined result can't pass for real 0.
// Exact equality is fine here because the expected values are small whole numbers, which a double
// holds exactly.
bool IsReal(const RValue& v, double d) { return v.Kind() == VALUE_NUMBER && v.real == d; }
bool IsUndefined(const RValue& v) { return v.Kind() == VALUE_UNDEFINED; }
// A value of another kind gives a marker text, so a mismatch fails with a readable message and
// AsString is called on strings only.
std::string TextOf(const RValue& v) { return v.Kind() == VALUE_STRING ? std::string(v.AsString()) : "<not a string>"; }

// The tests count on starting with empty tables: the first structure created in each one is
// expected at index 0.
class DsLinearBuiltins : public DsTest {};

// Every builtin of the three kinds, given an index that names no live
// structure of its kind, raises the data-structure error.
TEST_F(DsLinearBuiltins, IndicesOfNoLiveStructureRaise) {
    // Index 0 of each kind is created and destroyed (a free slot); index 1 of
    // a stack exists, so that an index of another kind is not accepted.
    for (const char* kind : {"stack", "queue", "priority"}) {
        const RValue made = Call((std::string("ds_") + kind + "_create").c_str());
        ASSERT_TRUE(IsReal(made, 0)) << kind;
        Call((std::string("ds_") + kind + "_destroy").c_str(), {N(0)});
        ASSERT_EQ(RaisedError(), "") << kind;
    }
    // Slot 0 was freed in the loop above, so these two calls take slots 0 and 1.
    Call("ds_stack_create");
    Call("ds_stack_create");
    Call("ds_stack_destroy", {N(0)});  // stack 1 lives; stack 0, queue 1 and priority 1 do not

    struct Case {
        const char* name;
        // Kept apart from the name so that one row can be run with several indices.
        std::vector<RValue> extra;  // arguments after the index
    };
    // The extra arguments matter for the check to be about the index. Enqueue with the index alone
    // does nothing and raises nothing, and push with the index alone raises this same message even
    // for a live stack.
    const std::vector<Case> cases = {
        {"ds_stack_destroy", {}},   {"ds_stack_clear", {}},      {"ds_stack_size", {}},
        {"ds_stack_empty", {}},     {"ds_stack_push", {N(1)}},   {"ds_stack_pop", {}},
        {"ds_stack_top", {}},       {"ds_stack_write", {}},      {"ds_stack_read", {Str("")}},
        {"ds_queue_destroy", {}},   {"ds_queue_clear", {}},      {"ds_queue_size", {}},
        {"ds_queue_empty", {}},     {"ds_queue_enqueue", {N(1)}}, {"ds_queue_dequeue", {}},
        {"ds_queue_head", {}},      {"ds_queue_tail", {}},       {"ds_queue_write", {}},
        {"ds_queue_read", {Str("")}}, {"ds_priority_destroy", {}}, {"ds_priority_clear", {}},
        {"ds_priority_size", {}},   {"ds_priority_empty", {}},   {"ds_priority_add", {N(1), N(2)}},
        {"ds_priority_change_priority", {N(1), N(2)}}, {"ds_priority_find_priority", {N(1)}},
        {"ds_priority_delete_value", {N(1)}}, {"ds_priority_delete_min", {}},
        {"ds_priority_find_min", {}}, {"ds_priority_delete_max", {}}, {"ds_priority_find_max", {}},
        {"ds_priority_write", {}},  {"ds_priority_read", {Str("")}},
    };
    for (const Case& c : cases) {
        // rfind with start position 0 can match only at the beginning, so this is a prefix test.
        const bool stack = std::string(c.name).rfind("ds_stack_", 0) == 0;
        // A free slot (0), beyond the table (-1, 7); for queues and priority
        // queues also 1, a live stack's index.
        std::vector<double> bad = {0, -1, 7};
        // Stacks skip index 1 because it is live there: ds_stack_destroy would succeed without an
        // error and take away the stack that the last check reads.
        if (!stack) bad.push_back(1);
        for (double index : bad) {
            // The index goes first and the row's extras follow, so ds_priority_add with index 7 is
            // called with 7, 1, 2.
            std::vector<RValue> args = {N(index)};
            args.insert(args.end(), c.extra.begin(), c.extra.end());
            CallArgs(c.name, args);
            EXPECT_EQ(RaisedError(), kNoStructure) << c.name << " with index " << index;
        }
    }
    // Copies raise when either side is invalid.
    for (const char* kind : {"stack", "queue", "priority"}) {
        const std::string copy = std::string("ds_") + kind + "_copy";
        // Slot 0 is free for each of the three kinds at this point, so the new structure lands
        // there and stack 1 stays untouched.
        const RValue live = Call((std::string("ds_") + kind + "_create").c_str());
        // The destination is the first argument and the source the second. Index 9 is beyond what
        // this test has created.
        Call(copy.c_str(), {live, N(9)});
        EXPECT_EQ(RaisedError(), kNoStructure) << copy << " invalid source";
        Call(copy.c_str(), {N(9), live});
        EXPECT_EQ(RaisedError(), kNoStructure) << copy << " invalid destination";
    }
    // Stack 1 is still empty, so no push with a bad index was redirected to it. Get must find it
    // here, since its result is dereferenced directly.
    EXPECT_EQ(g_DsStacks.Get(1)->Size(), 0) << "nothing reached the live stack";
}

// Size and empty leave the result as the caller preset it when they raise.
TEST_F(DsLinearBuiltins, SizeAndEmptyLeaveTheResultOnError) {
    using Handler = void (*)(RValue&, CInstance*, CInstance*, int, RValue*);
    // The handlers are called directly because Call hands back a result of its own, which leaves
    // no way to preset one and see whether it survives.
    const struct {
        const char* name;
        Handler handler;
    } cases[] = {
        {"ds_stack_size", F_ds_stack_size},       {"ds_stack_empty", F_ds_stack_empty},
        {"ds_queue_size", F_ds_queue_size},       {"ds_queue_empty", F_ds_queue_empty},
        {"ds_priority_size", F_ds_priority_size}, {"ds_priority_empty", F_ds_priority_empty},
    };
    for (const auto& c : cases) {
        // 42 can't be mistaken for a real answer: size or empty on a fresh structure would give 0
        // or 1.
        RValue result(42.0);
        // Nothing is created in this test, so index 3 names no structure of any kind.
        RValue arg(3.0);
        // The count is taken anew for each handler because it keeps growing through the loop;
        // exactly one more error is expected per call.
        const int before = Error_RaisedCount();
        c.handler(result, nullptr, nullptr, 1, &arg);
        EXPECT_EQ(Error_RaisedCount(), before + 1) << c.name;
        EXPECT_TRUE(IsReal(result, 42.0)) << c.name;
    }
}

TEST_F(DsLinearBuiltins, StackPushNeedsAValueAndPushesInOrder) {
    const RValue s = Call("ds_stack_create");
    // The stack is live, yet a push without a value raises the missing-structure message. The
    // check after it shows that nothing was pushed.
    Call("ds_stack_push", {s});
    EXPECT_EQ(RaisedError(), kNoStructure) << "push with one argument";
    EXPECT_TRUE(IsReal(Call("ds_stack_empty", {s}), 1));

    // Values go on from left to right, so 3 ends on top and they come off as 3, "two", 1.
    Call("ds_stack_push", {s, N(1), Str("two"), N(3)});
    EXPECT_EQ(RaisedError(), "");
    EXPECT_TRUE(IsReal(Call("ds_stack_size", {s}), 3));
    EXPECT_TRUE(IsReal(Call("ds_stack_top", {s}), 3)) << "the last value is on top";
    EXPECT_TRUE(IsReal(Call("ds_stack_pop", {s}), 3));
    // Top only looks: the pop that follows still gets the same "two".
    EXPECT_EQ(TextOf(Call("ds_stack_top", {s})), "two");
    EXPECT_EQ(TextOf(Call("ds_stack_pop", {s})), "two");
    EXPECT_TRUE(IsReal(Call("ds_stack_pop", {s}), 1));
    // An empty stack gives undefined for both pop and top, which a caller can tell apart from a
    // stored 0.
    EXPECT_TRUE(IsUndefined(Call("ds_stack_pop", {s})));
    EXPECT_TRUE(IsUndefined(Call("ds_stack_top", {s})));
    EXPECT_EQ(RaisedError(), "") << "an empty stack is no error";
}

TEST_F(DsLinearBuiltins, QueueEnqueueDequeueHeadAndTail) {
    const RValue q = Call("ds_queue_create");
    // Unlike ds_stack_push, the queue accepts a call without values and stays empty.
    Call("ds_queue_enqueue", {q});
    EXPECT_EQ(RaisedError(), "") << "enqueue with one argument does nothing";
    EXPECT_TRUE(IsReal(Call("ds_queue_size", {q}), 0));
    EXPECT_TRUE(IsUndefined(Call("ds_queue_dequeue", {q})));
    EXPECT_TRUE(IsUndefined(Call("ds_queue_head", {q})));
    EXPECT_TRUE(IsUndefined(Call("ds_queue_tail", {q})));

    // The baseline is taken before "first" exists, so the count can return to it only when both
    // the queue and the result have let the string go.
    const int64_t strings = RefString_LiveCount();
    Call("ds_queue_enqueue", {q, Str("first"), N(2), N(3)});
    EXPECT_EQ(TextOf(Call("ds_queue_head", {q})), "first");
    EXPECT_TRUE(IsReal(Call("ds_queue_tail", {q}), 3));
    EXPECT_TRUE(IsReal(Call("ds_queue_empty", {q}), 0));
    {
        // The inner scope releases this result before the strings are counted again. A reference
        // left behind in the queue would then keep the string alive and the count one too high.
        const RValue out = Call("ds_queue_dequeue", {q});
        EXPECT_EQ(TextOf(out), "first");
        // The queue is the first one created in this test, hence slot 0.
        const CDS_Queue* queue = g_DsQueues.Get(0);
        // The remaining values are not shifted down: had they been, items[0] would now hold 2. The
        // taken slot is overwritten instead, which drops its hold on the string.
        EXPECT_TRUE(IsReal(queue->items[0], 0)) << "the dequeued slot holds real 0";
    }
    EXPECT_EQ(RefString_LiveCount(), strings) << "the result took the queue's reference over";
    EXPECT_TRUE(IsReal(Call("ds_queue_size", {q}), 2));
}

TEST_F(DsLinearBuiltins, PriorityEmptyResultsAndSelection) {
    const RValue p = Call("ds_priority_create");
    // On an empty priority queue the delete calls give real 0 while the find calls give undefined;
    // neither raises.
    EXPECT_TRUE(IsReal(Call("ds_priority_delete_min", {p}), 0));
    EXPECT_TRUE(IsReal(Call("ds_priority_delete_max", {p}), 0));
    EXPECT_TRUE(IsUndefined(Call("ds_priority_find_min", {p})));
    EXPECT_TRUE(IsUndefined(Call("ds_priority_find_max", {p})));
    // A value that isn't in the queue has no priority to report, so the result is undefined rather
    // than 0.
    EXPECT_TRUE(IsUndefined(Call("ds_priority_find_priority", {p, N(1)})));
    EXPECT_EQ(RaisedError(), "");

    // The value comes before its priority. "a" and "b" tie at 5, and the maximum picks the one
    // added first.
    Call("ds_priority_add", {p, Str("a"), N(5)});
    Call("ds_priority_add", {p, Str("b"), N(5)});
    Call("ds_priority_add", {p, Str("c"), N(1)});
    EXPECT_EQ(TextOf(Call("ds_priority_find_max", {p})), "a");
    // Deleting must choose the same entry as finding did; once "a" is gone, the tie leaves "b" as
    // the maximum.
    EXPECT_EQ(TextOf(Call("ds_priority_delete_max", {p})), "a");
    EXPECT_EQ(TextOf(Call("ds_priority_find_max", {p})), "b");
    EXPECT_EQ(TextOf(Call("ds_priority_find_min", {p})), "c");

    // Raising "c" from 1 to 9 moves it past "b" at 5, so the former minimum becomes the maximum.
    Call("ds_priority_change_priority", {p, Str("c"), N(9)});
    EXPECT_TRUE(IsReal(Call("ds_priority_find_priority", {p, Str("c")}), 9));
    EXPECT_EQ(TextOf(Call("ds_priority_find_max", {p})), "c");
    // The entry is found by its text, since this argument is a separate string.
    Call("ds_priority_delete_value", {p, Str("c")});
    EXPECT_TRUE(IsReal(Call("ds_priority_size", {p}), 1));
    // With one entry left, "b" is minimum and maximum at once, and removing it empties the queue.
    EXPECT_EQ(TextOf(Call("ds_priority_delete_min", {p})), "b");
    EXPECT_TRUE(IsReal(Call("ds_priority_empty", {p}), 1));
}

// Create takes the lowest free slot; destroy frees it; a second destroy raises.
TEST_F(DsLinearBuiltins, CreateDestroyAndSlotReuse) {
    for (const char* kind : {"stack", "queue", "priority"}) {
        const std::string create = std::string("ds_") + kind + "_create";
        const std::string destroy = std::string("ds_") + kind + "_destroy";
        EXPECT_TRUE(IsReal(Call(create.c_str()), 0)) << kind;
        EXPECT_TRUE(IsReal(Call(create.c_str()), 1)) << kind;
        Call(destroy.c_str(), {N(0)});
        EXPECT_EQ(RaisedError(), "") << kind;
        Call(destroy.c_str(), {N(0)});
        EXPECT_EQ(RaisedError(), kNoStructure) << kind << ": a free slot raises";
        // Slot 1 is still live, so a result of 0 shows that the free slot is preferred to growing
        // to index 2.
        EXPECT_TRUE(IsReal(Call(create.c_str()), 0)) << kind << " reuses the freed slot";
    }
}

TEST_F(DsLinearBuiltins, CopyAndClear) {
    const RValue a = Call("ds_stack_create"), b = Call("ds_stack_create");
    Call("ds_stack_push", {a, N(1), Str("x")});
    // Copies from a into b. Popping b afterwards must leave a at two values, which shows that the
    // two don't share storage.
    Call("ds_stack_copy", {b, a});
    EXPECT_EQ(RaisedError(), "");
    EXPECT_EQ(TextOf(Call("ds_stack_pop", {b})), "x");
    EXPECT_TRUE(IsReal(Call("ds_stack_size", {a}), 2)) << "the source keeps its values";
    Call("ds_stack_clear", {a});
    EXPECT_TRUE(IsReal(Call("ds_stack_empty", {a}), 1));

    const RValue q = Call("ds_queue_create"), r = Call("ds_queue_create");
    Call("ds_queue_enqueue", {q, N(1), N(2)});
    Call("ds_queue_copy", {r, q});
    // The source is cleared before the copy is read, so the 1 dequeued from r can come only from
    // values r holds itself.
    Call("ds_queue_clear", {q});
    EXPECT_TRUE(IsReal(Call("ds_queue_size", {q}), 0));
    EXPECT_TRUE(IsReal(Call("ds_queue_dequeue", {r}), 1));

    const RValue p = Call("ds_priority_create"), o = Call("ds_priority_create");
    // Value 7 and priority 3 differ, so the final check also shows that find_max returns the
    // value, not the priority.
    Call("ds_priority_add", {p, N(7), N(3)});
    Call("ds_priority_copy", {o, p});
    Call("ds_priority_clear", {p});
    EXPECT_TRUE(IsReal(Call("ds_priority_size", {p}), 0));
    EXPECT_TRUE(IsReal(Call("ds_priority_find_max", {o}), 7));
}

// Write gives a text that read restores, for each kind, into another structure.
TEST_F(DsLinearBuiltins, WriteAndReadRoundTrip) {
    const RValue s = Call("ds_stack_create"), s2 = Call("ds_stack_create");
    Call("ds_stack_push", {s, N(1), Str("two")});
    const RValue stackText = Call("ds_stack_write", {s});
    ASSERT_EQ(stackText.Kind(), VALUE_STRING);
    // The pops must give "two" and then 1, the order of the original stack; a text read back in
    // reverse would fail here.
    Call("ds_stack_read", {s2, stackText});
    EXPECT_EQ(TextOf(Call("ds_stack_pop", {s2})), "two");
    EXPECT_TRUE(IsReal(Call("ds_stack_pop", {s2}), 1));

    const RValue q = Call("ds_queue_create"), q2 = Call("ds_queue_create");
    Call("ds_queue_enqueue", {q, Str("one"), N(2)});
    // An explicit 0 for the legacy flag reads the current form, as leaving the flag out does for
    // the other two kinds.
    Call("ds_queue_read", {q2, Call("ds_queue_write", {q}), N(0)});
    EXPECT_EQ(TextOf(Call("ds_queue_dequeue", {q2})), "one");
    EXPECT_TRUE(IsReal(Call("ds_queue_dequeue", {q2}), 2));

    const RValue p = Call("ds_priority_create"), p2 = Call("ds_priority_create");
    // One entry at each end, so that swapped or lost priorities would show up in find_max or
    // find_min.
    Call("ds_priority_add", {p, Str("low"), N(1)});
    Call("ds_priority_add", {p, Str("high"), N(8)});
    Call("ds_priority_read", {p2, Call("ds_priority_write", {p})});
    EXPECT_EQ(TextOf(Call("ds_priority_find_max", {p2})), "high");
    EXPECT_EQ(TextOf(Call("ds_priority_find_min", {p2})), "low");
    EXPECT_EQ(RaisedError(), "");
}

// A text in the legacy element form: the header, then the fields the reader
// takes, each element an int kind 0, a real 0 and a string. Read without the
// legacy flag, the same bytes give real 0 for every element.
std::string LegacyText(int32_t header, const std::vector<const char*>& elements) {
    CStream stream(0);
    stream.WriteInteger(header);
    // Under header 503 an entry takes two elements, a priority and a value, so the count is 1 and
    // not the number of elements. This fits a single entry only; more would need the count derived
    // from the pairs.
    stream.WriteInteger(header == 503 ? 1 : static_cast<int32_t>(elements.size()));
    for (const char* e : elements) {
        stream.WriteInteger(0);
        stream.WriteReal(0.0);
        stream.WriteString(e);
    }
    char* hex = stream.ToHexString();
    // The hex buffer belongs to the caller and is released with MemFree, so its text is copied out
    // first.
    std::string text = hex;
    MemFree(hex);
    return text;
}

// Stack and queue readers take the legacy flag as an int32 above 0, the
// priority reader as a boolean: 0.6 is legacy only for the priority queue.
TEST_F(DsLinearBuiltins, LegacyFlagOfTheReaders) {
    // As an int32, 0.6 becomes 0 and is not above 0, so the stack reads the current form. As a
    // boolean, 0.6 counts as true and 0.4 as false.
    const struct {
        const char* read;
        const char* result;  // the builtin whose result shows what was read
        // Empty when the flag is left out of the call altogether.
        std::vector<RValue> legacy;
        bool expectLegacy;
    } cases[] = {
        {"ds_stack_read", "ds_stack_top", {}, false},
        {"ds_stack_read", "ds_stack_top", {N(0.6)}, false},
        {"ds_stack_read", "ds_stack_top", {N(1)}, true},
        {"ds_priority_read", "ds_priority_find_max", {}, false},
        {"ds_priority_read", "ds_priority_find_max", {N(0.4)}, false},
        {"ds_priority_read", "ds_priority_find_max", {N(0.6)}, true},
    };
    // Both structures serve several cases without being cleared, so each read starts with what the
    // case before it left.
    const RValue s = Call("ds_stack_create");
    const RValue p = Call("ds_priority_create");
    const std::string stackText = LegacyText(103, {"v"});
    // One entry: its priority (string "") and then its value (string "v").
    const std::string priorityText = LegacyText(503, {"", "v"});
    for (const auto& c : cases) {
        // Wrapped in std::string to compare the text; two plain char pointers would compare
        // addresses.
        const bool stack = std::string(c.read) == "ds_stack_read";
        std::vector<RValue> args = {stack ? s : p, Str((stack ? stackText : priorityText).c_str())};
        args.insert(args.end(), c.legacy.begin(), c.legacy.end());
        CallArgs(c.read, args);
        EXPECT_EQ(RaisedError(), "") << c.read;
        // Top and find_max leave the value in place, and each takes just the structure as its
        // argument, so one call fits both kinds.
        const RValue got = Call(c.result, {stack ? s : p});
        const std::string where = std::string(c.read) + " with " + std::to_string(c.legacy.size()) + " legacy argument(s)";
        if (c.expectLegacy)
            EXPECT_EQ(TextOf(got), "v") << where;
        else
            EXPECT_TRUE(IsReal(got, 0)) << where << ": " << TextOf(got);
    }
}

}  // namespace

}  // namespace DsLinearBuiltins_test
