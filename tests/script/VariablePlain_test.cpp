// Compiled code's variable reads and writes (twl::ReadVariable and
// twl::WriteVariable) copy plain values inline and hand everything else to
// Variable_GetValue and Variable_SetValue. The same writes done both ways must
// leave the same variables; shared arrays are still copied before a write,
// immutable ones refused, and the references a write replaces or a read
// copies still counted.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/Array.h"
#include "core/ArrayAccess.h"
#include "core/ErrorReport.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/ObjectBase.h"
#include "core/Property.h"
#include "script/Code_Variable.h"
#include "script/Error.h"
#include "twl/Twl.h"
#include "twl/TwlHelpers.h"
#include "support/Values.h"

namespace VariablePlain_test {

namespace {

using testvalues::Num;

class VariablePlain : public ::testing::Test {
protected:
    void SetUp() override {
        record_ = CompiledNameRecord{"plain_a", Variable_GetOrAddId("plain_a")};
        Error_SetSuppressed(true);
        errorsBefore_ = Error_RaisedCount();
        stringsBefore_ = RefString_LiveCount();
        CurrentArrayOwner = nullptr;
    }
    void TearDown() override {
        CurrentArrayOwner = nullptr;
        for (ZVObjectBase* o : objects_) {
            // Arrays are the collector's to free; none runs here.
            if (RValue* slot = o->FindVariable(record_.id); slot != nullptr && slot->Kind() == VALUE_ARRAY) {
                arrays_.push_back(slot->arr);
                slot->kind = VALUE_UNSET;
            }
            delete o;
        }
        for (size_t i = 0; i < arrays_.size(); ++i) {
            bool seen = false;
            for (size_t k = 0; k < i; ++k) seen = seen || arrays_[k] == arrays_[i];
            if (!seen) delete arrays_[i];
        }
        Error_SetSuppressed(false);
        Error_SetHappened(false);
        EXPECT_EQ(RefString_LiveCount(), stringsBefore_) << "string records leaked or released twice";
    }
    ZVObjectBase* NewObject() {
        objects_.push_back(new ZVObjectBase());
        return objects_.back();
    }
    int NewErrors() const { return Error_RaisedCount() - errorsBefore_; }
    // The variable as text: its kind and, for an array, every element.
    std::string Describe(ZVObjectBase* o) const {
        const RValue* v = o->FindVariable(record_.id);
        if (v == nullptr) return "none";
        if (v->Kind() != VALUE_ARRAY) return std::to_string(v->Kind()) + ":" + std::to_string(v->real);
        std::string text = "[";
        for (int i = 0; i < v->arr->length; ++i) {
            const RValue& e = v->arr->items[i];
            text += e.Kind() == VALUE_STRING ? std::string("'") + e.AsString() + "'"
                                             : std::to_string(e.Kind()) + ":" + std::to_string(e.real);
            text += " ";
        }
        return text + "]";
    }

    CompiledNameRecord record_{};
    std::vector<ZVObjectBase*> objects_;
    std::vector<RefDynamicArrayOfRValue*> arrays_;
    int errorsBefore_ = 0;
    int64_t stringsBefore_ = 0;
};

TEST_F(VariablePlain, WritesThroughTheLayerLeaveWhatTheFullRoutineLeaves) {
    struct Write {
        int index;
        RValue value;
    };
    RValue text;
    RValue_InitString(&text, "text");
    RValue int64Value;
    int64Value.i64 = 7;
    int64Value.flags = 0;
    int64Value.kind = VALUE_INT64;
    // Whole values, an element past the end (growth with zeros), appends into
    // the spare room and past it, a negative index, an element over a string
    // and a string over a number.
    std::vector<Write> writes;
    writes.push_back({VARIABLE_ARRAY_INDEX_NONE, Num(3)});
    writes.push_back({VARIABLE_ARRAY_INDEX_NONE, int64Value});
    writes.push_back({2, Num(1)});
    for (int i = 3; i < 40; ++i) writes.push_back({i, Num(i)});
    writes.push_back({45, Num(45)});
    writes.push_back({-1, Num(-1)});
    writes.push_back({4, text});
    writes.push_back({4, Num(4)});
    writes.push_back({5, text});
    writes.push_back({VARIABLE_ARRAY_INDEX_NONE, Num(0)});  // the whole array replaced by a number
    writes.push_back({0, Num(8)});

    ZVObjectBase* layer = NewObject();
    ZVObjectBase* full = NewObject();
    for (size_t i = 0; i < writes.size(); ++i) {
        SCOPED_TRACE(i);
        const int before = Error_RaisedCount();
        twl::WriteVariable(layer, record_, writes[i].index, writes[i].value);
        const int between = Error_RaisedCount();
        Variable_SetValue(full, record_.id, writes[i].index, &writes[i].value);
        EXPECT_EQ(between - before, Error_RaisedCount() - between) << "both ways raise the same errors";
        ASSERT_EQ(Describe(layer), Describe(full));
        for (int index : {VARIABLE_ARRAY_INDEX_NONE, 0, 4, 5, 39, 44, 100}) {
            RValue viaLayer, viaFull;
            const int readBefore = Error_RaisedCount();
            twl::ReadVariable(layer, record_, index, viaLayer);
            const int readBetween = Error_RaisedCount();
            Variable_GetValue(full, record_.id, index, &viaFull);
            EXPECT_EQ(readBetween - readBefore, Error_RaisedCount() - readBetween) << index;
            ASSERT_EQ(viaLayer.Kind(), viaFull.Kind()) << index;
            if (viaLayer.Kind() == VALUE_NUMBER || viaLayer.Kind() == VALUE_INT64) {
                EXPECT_EQ(viaLayer.bits, viaFull.bits) << index;
            } else if (viaLayer.Kind() == VALUE_STRING) {
                EXPECT_STREQ(viaLayer.AsString(), viaFull.AsString()) << index;
            }
            if (viaLayer.Kind() == VALUE_ARRAY) {
                // Kept for the tear-down: a later write may drop the variable's hold.
                arrays_.push_back(viaLayer.arr);
                arrays_.push_back(viaFull.arr);
            }
        }
        ArrayIndexError_Clear();
    }
}

// The layer's inline path takes only ids of the variable range and leaves
// every other id to the full routines: an id below the range (also one that
// an object's slot array covers), a variable id the slot cache does not cover
// yet, and variables of objects with slot arrays (one covering the id).
// Written and read through the layer on one object and through the full
// routines on another, the two objects end up alike each time.
TEST_F(VariablePlain, EveryKindOfIdAndObjectGetsWhatTheFullRoutinesGive) {
    // A variable id far past those looked up so far: the cache does not
    // cover it until its first look-up.
    int farId = -1;
    for (int i = 0; i < 3000; ++i) farId = Variable_GetOrAddId(("plain_far" + std::to_string(i)).c_str());
    ASSERT_GE(farId, VARIABLE_ID_BASE + 2999);
    const auto withSlots = [this](int count) {
        ZVObjectBase* o = NewObject();
        o->slots = static_cast<RValue*>(MemAlloc(sizeof(RValue) * static_cast<size_t>(count)));
        for (int i = 0; i < count; ++i) new (&o->slots[i]) RValue();
        o->slotCount = static_cast<uint32_t>(count);
        o->slotCapacity = static_cast<uint32_t>(count);
        return o;
    };
    // An id below the range that names no global builtin variable (those
    // go to their handlers through the layer, whatever the object).
    int lowId = 0;
    while (twl::IsGlobalBuiltin(lowId)) ++lowId;
    struct Case {
        const char* what;
        int id;
        int slots;  // slot array of this many values, or 0 for none
    };
    const Case cases[] = {
        {"a variable of a plain object", record_.id, 0},
        {"a variable the cache does not cover yet", farId, 0},
        {"a variable of an object with a slot array", record_.id, lowId + 4},
        {"a variable whose id the slot array covers", record_.id, record_.id + 1},
        {"an id below the range that the slot array covers", lowId, lowId + 4},
        {"an id below the range on an object without slots", lowId, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZVObjectBase* layer = c.slots > 0 ? withSlots(c.slots) : NewObject();
        ZVObjectBase* full = c.slots > 0 ? withSlots(c.slots) : NewObject();
        const CompiledNameRecord record{"plain_case", c.id};
        for (double value : {5.0, -2.5}) {
            const RValue v = Num(value);
            twl::WriteVariable(layer, record, VARIABLE_ARRAY_INDEX_NONE, v);
            Variable_SetValue(full, c.id, VARIABLE_ARRAY_INDEX_NONE, &v);
            RValue viaLayer, viaFull, fromLayerObject;
            twl::ReadVariable(layer, record, VARIABLE_ARRAY_INDEX_NONE, viaLayer);
            Variable_GetValue(full, c.id, VARIABLE_ARRAY_INDEX_NONE, &viaFull);
            Variable_GetValue(layer, c.id, VARIABLE_ARRAY_INDEX_NONE, &fromLayerObject);
            ASSERT_EQ(viaFull.Kind(), static_cast<uint32_t>(VALUE_NUMBER));
            EXPECT_EQ(viaFull.real, value);
            ASSERT_EQ(viaLayer.Kind(), viaFull.Kind());
            EXPECT_EQ(viaLayer.real, viaFull.real);
            ASSERT_EQ(fromLayerObject.Kind(), viaFull.Kind());
            EXPECT_EQ(fromLayerObject.real, viaFull.real);
            // The value sits where the full routine put it: in the slot
            // array when that covers the id, else in the map.
            const bool inSlots = c.id >= 0 && c.id < c.slots;
            EXPECT_EQ(layer->FindVariable(c.id) != nullptr, full->FindVariable(c.id) != nullptr);
            if (inSlots) {
                EXPECT_EQ(layer->slots[c.id].real, value);
            }
        }
    }
    EXPECT_EQ(NewErrors(), 0);
}

TEST_F(VariablePlain, AnElementWriteCopiesAnArrayAnotherScriptShares) {
    ZVObjectBase* scriptA = NewObject();
    ZVObjectBase* scriptB = NewObject();
    ZVObjectBase* first = NewObject();
    ZVObjectBase* second = NewObject();
    CurrentArrayOwner = scriptA;
    RValue made;
    made.kind = VALUE_UNDEFINED;
    for (int i = 0; i < 3; ++i) Array_GetElementForWrite(&made, i)->InitReal(i + 1);
    arrays_.push_back(made.arr);
    twl::WriteVariable(first, record_, VARIABLE_ARRAY_INDEX_NONE, made);
    twl::WriteVariable(second, record_, VARIABLE_ARRAY_INDEX_NONE, made);
    RValue_Destroy(&made);
    made.kind = VALUE_UNSET;

    // The owner writes in place: both variables see it.
    twl::WriteVariable(first, record_, 0, Num(10));
    EXPECT_EQ(Describe(second), Describe(first));
    // Another script gets its own copy; the other holder keeps the array.
    CurrentArrayOwner = scriptB;
    twl::WriteVariable(first, record_, 1, Num(20));
    twl::WriteVariable(first, record_, 3, Num(30));  // an append to the copy only
    EXPECT_EQ(Describe(first), "[0:10.000000 0:20.000000 0:3.000000 0:30.000000 ]");
    EXPECT_EQ(Describe(second), "[0:10.000000 0:2.000000 0:3.000000 ]");
    EXPECT_NE(first->FindVariable(record_.id)->arr, second->FindVariable(record_.id)->arr);
    EXPECT_EQ(NewErrors(), 0);
}

TEST_F(VariablePlain, AnImmutableArrayRefusesElementWritesAndAppends) {
    ZVObjectBase* o = NewObject();
    twl::WriteVariable(o, record_, 0, Num(1));
    RefDynamicArrayOfRValue* array = o->FindVariable(record_.id)->arr;
    ASSERT_NE(array, nullptr);
    ASSERT_GT(array->capacity, 1) << "room to append into";
    array->flags |= ARRAY_FLAG_IMMUTABLE;
    twl::WriteVariable(o, record_, 0, Num(5));
    twl::WriteVariable(o, record_, 1, Num(6));
    EXPECT_EQ(NewErrors(), 2);
    EXPECT_STREQ(Error_LastRaised(), "Unable to write to immutable array");
    EXPECT_EQ(Describe(o), "[0:1.000000 ]");
}

TEST_F(VariablePlain, ReadsCountWhatTheyCopyAndWritesReleaseWhatTheyReplace) {
    ZVObjectBase* o = NewObject();
    RValue text;
    RValue_InitString(&text, "kept");
    twl::WriteVariable(o, record_, VARIABLE_ARRAY_INDEX_NONE, text);
    RefString* record = text.str;
    RValue_Destroy(&text);
    text.kind = VALUE_UNSET;
    EXPECT_EQ(record->refCount.load(), 1);
    {
        RValue read;
        twl::ReadVariable(o, record_, VARIABLE_ARRAY_INDEX_NONE, read);
        EXPECT_EQ(read.str, record);
        EXPECT_EQ(record->refCount.load(), 2) << "the read holds its own reference";
    }
    EXPECT_EQ(record->refCount.load(), 1);
    const int64_t live = RefString_LiveCount();
    twl::WriteVariable(o, record_, VARIABLE_ARRAY_INDEX_NONE, Num(1));
    EXPECT_EQ(RefString_LiveCount(), live - 1) << "the replaced string is released";

    // A whole array read is counted and takes the running script as owner.
    ZVObjectBase* script = NewObject();
    twl::WriteVariable(o, record_, 0, Num(1));
    RefDynamicArrayOfRValue* array = o->FindVariable(record_.id)->arr;
    array->owner = nullptr;
    const int32_t count = array->refCount;
    CurrentArrayOwner = script;
    {
        RValue read;
        twl::ReadVariable(o, record_, VARIABLE_ARRAY_INDEX_NONE, read);
        EXPECT_EQ(read.arr, array);
        EXPECT_EQ(array->refCount, count + 1);
    }
    EXPECT_EQ(array->refCount, count);
    EXPECT_EQ(array->owner, script);
}

// A read number, or -1 for anything else (an element out of range reads unset).
double AsNumber(const RValue& v) { return v.Kind() == VALUE_NUMBER ? v.real : -1; }
// The variable's element i read the full way.
double FullElement(ZVObjectBase* o, int id, int i) {
    RValue v;
    Variable_GetValue(o, id, i, &v);
    ArrayIndexError_Clear();
    return AsNumber(v);
}

// A VarRef remembers the slot it found its variable in and takes it again
// while the object's variables stay where they are. Between two uses of one
// VarRef - and of an element proxy made before - the object changes in each
// way that moves or drops the slot or replaces what it holds; every use after
// must reach what a fresh look-up reaches, reads and writes alike.
TEST_F(VariablePlain, AVarRefFollowsItsVariableWhateverChangesBetweenUses) {
    const int id = record_.id;
    // Elements first, first + 1, ... of a new array in o's variable.
    auto fill = [&](ZVObjectBase* o, double first, int n) {
        for (int i = 0; i < n; ++i) {
            RValue v = Num(first + i);
            Variable_SetValue(o, id, i, &v);
        }
    };
    // Keeps o's array for the tear-down (no collector frees it here).
    auto keepArray = [&](ZVObjectBase* o) {
        if (const RValue* v = o->FindVariable(id); v != nullptr && v->Kind() == VALUE_ARRAY) arrays_.push_back(v->arr);
    };
    struct Change {
        const char* what;
        std::function<void(ZVObjectBase*)> apply;
    };
    const Change changes[] = {
        {"forty more variables: the map grows",
         [&](ZVObjectBase* o) {
             for (int i = 0; i < 40; ++i) {
                 RValue v = Num(i);
                 const std::string name = "varref_more" + std::to_string(i);
                 Variable_SetValue(o, Variable_GetOrAddId(name.c_str()), VARIABLE_ARRAY_INDEX_NONE, &v);
             }
         }},
        {"the array replaced by another one",
         [&](ZVObjectBase* o) {
             keepArray(o);
             ZVObjectBase* source = NewObject();
             fill(source, 50, 6);
             RValue array;
             Variable_GetValue(source, id, VARIABLE_ARRAY_INDEX_NONE, &array);
             Variable_SetValue(o, id, VARIABLE_ARRAY_INDEX_NONE, &array);
         }},
        {"the array replaced by a number, then a new array made",
         [&](ZVObjectBase* o) {
             keepArray(o);
             RValue v = Num(7);
             Variable_SetValue(o, id, VARIABLE_ARRAY_INDEX_NONE, &v);
             fill(o, 60, 3);
         }},
        {"the object's variables freed and the variable made again",
         [&](ZVObjectBase* o) {
             keepArray(o);
             o->FreeContents(false, nullptr);
             // Another object made now may be given the freed value block.
             fill(NewObject(), 90, 2);
             fill(o, 70, 5);
         }},
        {"a slot array made over the variable's id",
         [&](ZVObjectBase* o) {
             ZVObjectBase* source = NewObject();
             fill(source, 80, 4);
             RValue array;
             Variable_GetValue(source, id, VARIABLE_ARRAY_INDEX_NONE, &array);
             ASSERT_TRUE(ZVObjectBase_SetIndexedSlot(o, static_cast<uint32_t>(id), &array));
         }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        ZVObjectBase* o = NewObject();
        fill(o, 10, 4);
        const twl::VarRef ref(o, record_);
        EXPECT_EQ(twl::Value(ref[1]).real, 11);  // found and remembered
        const twl::VarRef::Element early = ref[2];
        c.apply(o);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(AsNumber(twl::Value(ref[i])), FullElement(o, id, i)) << i;
            ArrayIndexError_Clear();
        }
        EXPECT_EQ(AsNumber(twl::Value(early)), FullElement(o, id, 2));
        ref[0] = twl::Value(100);
        early = twl::Value(102);
        EXPECT_EQ(FullElement(o, id, 0), 100);
        EXPECT_EQ(FullElement(o, id, 2), 102);
        // A fresh look-up and the remembered one reach one variable.
        RValue* own = Variable_OwnSlot(o, id);
        ASSERT_NE(own, nullptr);
        ASSERT_EQ(own->Kind(), static_cast<uint32_t>(VALUE_ARRAY));
        EXPECT_EQ(own->arr->items[0].real, 100);
        EXPECT_EQ(own->arr->items[2].real, 102);
        keepArray(o);
        arrays_.push_back(own->arr);  // a copy made by the writes may be held by the slot array only
    }
    EXPECT_EQ(NewErrors(), 0);
}

// A loop writing every element through one VarRef while another script's
// variable shares the array: the writes go in place while the array's owner
// runs; once another script writes, the first of its writes copies the array
// and every later one - and every read - reaches the copy, never the array
// the other variable still holds.
TEST_F(VariablePlain, ALoopOfElementWritesCopiesASharedArrayOnceWhenTheWriterChanges) {
    ZVObjectBase* scriptA = NewObject();
    ZVObjectBase* scriptB = NewObject();
    ZVObjectBase* mine = NewObject();
    ZVObjectBase* theirs = NewObject();
    CurrentArrayOwner = scriptA;
    for (int i = 0; i < 8; ++i) twl::WriteVariable(mine, record_, i, Num(i));
    RValue shared;
    twl::ReadVariable(mine, record_, VARIABLE_ARRAY_INDEX_NONE, shared);
    twl::WriteVariable(theirs, record_, VARIABLE_ARRAY_INDEX_NONE, shared);
    RefDynamicArrayOfRValue* const original = shared.arr;
    RValue_Destroy(&shared);
    shared.kind = VALUE_UNSET;

    const twl::VarRef a(mine, record_);
    for (int i = 0; i < 9; ++i) {
        if (i == 4) CurrentArrayOwner = scriptB;
        a[i] = twl::Value(10 * i);  // the last one appends
    }
    twl::Value sum(0);
    for (int i = 0; i < 9; ++i) sum += a[i];
    EXPECT_EQ(sum.real, 10.0 * (0 + 1 + 2 + 3 + 4 + 5 + 6 + 7 + 8));
    EXPECT_EQ(Describe(mine),
              "[0:0.000000 0:10.000000 0:20.000000 0:30.000000 0:40.000000 0:50.000000 0:60.000000 0:70.000000 "
              "0:80.000000 ]");
    EXPECT_EQ(Describe(theirs),
              "[0:0.000000 0:10.000000 0:20.000000 0:30.000000 0:4.000000 0:5.000000 0:6.000000 0:7.000000 ]")
        << "the owner's writes before the copy are shared, none after";
    EXPECT_EQ(theirs->FindVariable(record_.id)->arr, original);
    EXPECT_NE(mine->FindVariable(record_.id)->arr, original);
    EXPECT_EQ(NewErrors(), 0);
}

}  // namespace

// Compiled code writes and reads one name on many objects in turn (an event
// run on every instance): the place in its map where the name was found on
// one object is tried first on the next. Objects whose maps hold the names at
// other places - other orders, other sizes, names added in between, freed and
// made again - must each still get their own variable.
TEST_F(VariablePlain, AVariableFoundOnOneObjectIsLookedUpAgainOnTheNext) {
    const char* const names[] = {"place_p", "place_q", "place_r", "place_s"};
    CompiledNameRecord records[4];
    for (int i = 0; i < 4; ++i) records[i] = CompiledNameRecord{names[i], Variable_GetOrAddId(names[i])};
    // Makes an object with the members (indices into names) in that order,
    // each holding 100 * object + member.
    auto make = [&](int number, std::vector<int> members) {
        ZVObjectBase* o = NewObject();
        for (int m : members) {
            RValue v = Num(100 * number + m);
            Variable_SetValue(o, records[m].id, VARIABLE_ARRAY_INDEX_NONE, &v);
        }
        return o;
    };
    struct Case {
        const char* what;
        std::vector<std::vector<int>> objects;  // member orders
        int grownObject;                        // gets 40 more members after the first round, or -1
    };
    const Case cases[] = {
        {"objects made alike", {{0, 1, 2}, {0, 1, 2}, {0, 1, 2}}, -1},
        {"the same names in another order", {{0, 1, 2, 3}, {3, 2, 1, 0}, {2, 0, 3, 1}}, -1},
        {"fewer names, so other places", {{0, 1, 2, 3}, {3}, {1, 3}}, -1},
        {"names added to one object between two rounds", {{0, 1, 2, 3}, {0, 1, 2, 3}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ZVObjectBase*> objects;
        for (size_t k = 0; k < c.objects.size(); ++k) objects.push_back(make(static_cast<int>(k), c.objects[k]));
        for (int round = 1; round <= 3; ++round) {
            if (round == 2 && c.grownObject >= 0) {
                for (int i = 0; i < 40; ++i) {
                    RValue v = Num(i);
                    const std::string name = "place_more" + std::to_string(i);
                    Variable_SetValue(objects[c.grownObject], Variable_GetOrAddId(name.c_str()),
                                      VARIABLE_ARRAY_INDEX_NONE, &v);
                }
            }
            // Each member of each object in turn: the layer's write, then its read.
            for (int m = 0; m < 4; ++m) {
                for (size_t k = 0; k < objects.size(); ++k) {
                    const RValue* own = objects[k]->FindVariable(records[m].id);
                    if (own == nullptr) continue;
                    const double value = 1000.0 * round + 100.0 * static_cast<double>(k) + m;
                    twl::WriteVariable(objects[k], records[m], VARIABLE_ARRAY_INDEX_NONE, Num(value));
                    RValue read;
                    twl::ReadVariable(objects[k], records[m], VARIABLE_ARRAY_INDEX_NONE, read);
                    EXPECT_EQ(read.real, value) << "object " << k << " member " << names[m] << " round " << round;
                }
            }
            // Every object holds its own values and nothing more.
            for (size_t k = 0; k < objects.size(); ++k)
                for (int m = 0; m < 4; ++m) {
                    const RValue* own = objects[k]->FindVariable(records[m].id);
                    const bool member = std::find(c.objects[k].begin(), c.objects[k].end(), m) != c.objects[k].end();
                    ASSERT_EQ(own != nullptr, member) << "object " << k << " member " << names[m];
                    if (own != nullptr) {
                        EXPECT_EQ(own->real, 1000.0 * round + 100.0 * static_cast<double>(k) + m)
                            << "object " << k << " member " << names[m] << " round " << round;
                    }
                }
        }
    }

    // A member removed from one of two objects made alike, as a struct's
    // member is removed: the entries after it may move back, so the place
    // remembered from the other object holds another name or none there. Each
    // remaining name still reaches its own object's value; the removed one
    // reads as missing and a write adds it again.
    for (int removed = 0; removed < 4; ++removed) {
        SCOPED_TRACE("removed member " + std::to_string(removed));
        ZVObjectBase* alike[2] = {make(0, {0, 1, 2, 3}), make(1, {0, 1, 2, 3})};
        for (ZVObjectBase* o : alike)
            for (int m = 0; m < 4; ++m) {
                RValue r;
                twl::ReadVariable(o, records[m], VARIABLE_ARRAY_INDEX_NONE, r);
            }
        RValue* block = alike[1]->FindVariable(records[removed].id);
        ASSERT_NE(block, nullptr);
        alike[1]->ForgetVariableSlots();
        alike[1]->vars->Remove(records[removed].id);
        RValuePool_Release(block);
        for (int m = 0; m < 4; ++m)
            for (int k = 0; k < 2; ++k) {
                RValue read;
                twl::ReadVariable(alike[k], records[m], VARIABLE_ARRAY_INDEX_NONE, read);
                if (k == 1 && m == removed) {
                    EXPECT_EQ(read.Kind(), static_cast<uint32_t>(VALUE_UNSET)) << "the removed member";
                    continue;
                }
                EXPECT_EQ(read.real, 100.0 * k + m) << "object " << k << " member " << names[m];
            }
        twl::WriteVariable(alike[1], records[removed], VARIABLE_ARRAY_INDEX_NONE, Num(7));
        ASSERT_NE(alike[1]->FindVariable(records[removed].id), nullptr);
        EXPECT_EQ(alike[1]->FindVariable(records[removed].id)->real, 7);
        EXPECT_EQ(alike[0]->FindVariable(records[removed].id)->real, static_cast<double>(removed));
    }

    // An object freed and a new one made (perhaps at its address) with the
    // name at another place: the write reaches the new object's own variable.
    ZVObjectBase* first = make(0, {0, 1, 2, 3});
    twl::WriteVariable(first, records[3], VARIABLE_ARRAY_INDEX_NONE, Num(1));
    objects_.pop_back();
    delete first;
    ZVObjectBase* second = make(1, {3});
    twl::WriteVariable(second, records[3], VARIABLE_ARRAY_INDEX_NONE, Num(2));
    ASSERT_NE(second->FindVariable(records[3].id), nullptr);
    EXPECT_EQ(second->FindVariable(records[3].id)->real, 2);
    RValue read;
    twl::ReadVariable(second, records[3], VARIABLE_ARRAY_INDEX_NONE, read);
    EXPECT_EQ(read.real, 2);

    // An object's contents freed with its map kept for its next use (as a
    // pooled object's are), while another object made alike goes on: each
    // name looked up on the other object first and then on the emptied one
    // reads as missing there - the place remembered still has the old entry's
    // bytes - and a write makes a new variable of the emptied object's own.
    ZVObjectBase* emptied = make(2, {0, 1, 2, 3});
    ZVObjectBase* alike = make(3, {0, 1, 2, 3});
    for (int m = 0; m < 4; ++m) twl::WriteVariable(emptied, records[m], VARIABLE_ARRAY_INDEX_NONE, Num(m));
    emptied->FreeContents(true, nullptr);
    ASSERT_NE(emptied->vars, nullptr) << "a small map stays for the next use";
    for (int m = 0; m < 4; ++m) {
        twl::WriteVariable(alike, records[m], VARIABLE_ARRAY_INDEX_NONE, Num(50 + m));
        RValue missing;
        twl::ReadVariable(emptied, records[m], VARIABLE_ARRAY_INDEX_NONE, missing);
        EXPECT_EQ(missing.Kind(), static_cast<uint32_t>(VALUE_UNSET)) << "member " << names[m];
        EXPECT_EQ(emptied->FindVariable(records[m].id), nullptr) << "member " << names[m];
    }
    twl::WriteVariable(alike, records[1], VARIABLE_ARRAY_INDEX_NONE, Num(61));
    twl::WriteVariable(emptied, records[1], VARIABLE_ARRAY_INDEX_NONE, Num(71));
    ASSERT_NE(emptied->FindVariable(records[1].id), nullptr);
    EXPECT_EQ(emptied->FindVariable(records[1].id)->real, 71);
    EXPECT_EQ(alike->FindVariable(records[1].id)->real, 61);
    EXPECT_EQ(emptied->vars->Used(), 1);
    EXPECT_EQ(NewErrors(), 0);
}

}  // namespace VariablePlain_test
