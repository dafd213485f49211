// Variable access: the core read and write on structs, instances and the
// global object (builtin getters and setters, prototype chains, inherited
// accessors, array elements), reads and writes through targets and
// selectors with their error texts, global slots, the per-variable flag
// bytes, saving and loading the globals, and the builtin-variable table.
#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/Accessor.h"
#include "core/Array.h"
#include "core/ArrayAccess.h"
#include "core/Code_Main.h"
#include "core/Console.h"
#include "core/ErrorReport.h"
#include "core/GC.h"
#include "core/Hash.h"
#include "core/MemoryManager.h"
#include "core/ObjectBase.h"
#include "core/ScriptRef.h"
#include "core/VariableNames.h"
#include "data/Buffer.h"
#include "script/Code_Function.h"
#include "script/Code_Variable.h"
#include "script/CompiledLinkage.h"
#include "twl/TwlHelpers.h"
#include "script/Error.h"
#include "script/Variable_BuiltIn.h"
#include "support/CaptureConsole.h"
#include "support/Values.h"
#include "world/Instance.h"

namespace Variable_test {

namespace {

// Passed as the index when the whole value is meant and not one element. The error texts checked
// below print it as -2147483648, so it cannot be confused with element 0 or with a small negative
// index.
constexpr int kWhole = VARIABLE_ARRAY_INDEX_NONE;

// ---------------------------------------------------------------------------
// Builtin variables the tests register: "x" (instance-scoped, read and write),
// "bbox_left" (instance-scoped, read only), then after the mark "room_speed"
// (global-scope). Their getters and setters record what they saw.

struct BuiltinCalls {
    // Both counters are shared by the "x", "bbox_left" and "room_speed" callbacks, so a test that
    // touches several builtins sees their sum. The self and arrayIndex fields are written by the
    // "x" callbacks only.
    int gets = 0;
    int sets = 0;
    CInstance* self = nullptr;
    int arrayIndex = 0;
    // Backing store of the builtin "x". GetX reads it with operator[], so an instance that was
    // never given a position reads 0 and gains an entry.
    std::map<CInstance*, double> x;
};
// The callbacks are plain functions with no context argument, so what they record has to live in a
// global. SetUp assigns a fresh record, which makes the counts start at 0 in each test.
BuiltinCalls g_builtin;

// Keeps the index exactly as it arrived, without using it for the value. That lets a test prove
// that the core read hands the index on, even though "x" has no elements here.
bool GetX(CInstance* self, int arrayIndex, RValue* out) {
    ++g_builtin.gets;
    g_builtin.self = self;
    g_builtin.arrayIndex = arrayIndex;
    out->InitReal(g_builtin.x[self]);
    return true;
}
bool SetX(CInstance* self, int arrayIndex, const RValue* value) {
    ++g_builtin.sets;
    g_builtin.self = self;
    g_builtin.arrayIndex = arrayIndex;
    g_builtin.x[self] = value->AsReal();
    return true;
}
// Answers a fixed -7 and is registered with a null setter, which is what makes "bbox_left" read
// only in these tests.
bool GetBBoxLeft(CInstance*, int, RValue* out) {
    ++g_builtin.gets;
    out->InitReal(-7);
    return true;
}
bool GetRoomSpeed(CInstance*, int, RValue* out) {
    ++g_builtin.gets;
    out->InitReal(60);
    return true;
}
// Drops the value, so "room_speed" still reads 60 after a write. Tests detect the call through the
// counter, not through a later read.
bool SetRoomSpeed(CInstance*, int, const RValue*) {
    ++g_builtin.sets;
    return true;
}

// ---------------------------------------------------------------------------
// Instances by id, as the world model will answer them.

struct KnownInstance {
    CInstance* instance;
    bool active;
};
// Borrowed pointers: the fixture's objects_ list owns the instances, and this map only decides
// which ids can be found and whether they count as active.
std::map<int, KnownInstance> g_instances;

// Installed through Variable_SetInstanceLookup. On a miss it returns null and leaves *active
// unwritten, so a caller has to test the result before it looks at the flag. An inactive instance
// is still returned, with the flag false, which lets tests tell "removed" from "missing".
CInstance* LookupTestInstance(int id, bool* active) {
    auto it = g_instances.find(id);
    if (it == g_instances.end()) return nullptr;
    *active = it->second.active;
    return it->second.instance;
}

RValue Number(double d) { return RValue(d); }
// Sets the payload and the kind by hand, because the constructor taking a double gives a
// VALUE_NUMBER. Target and selector tests need a true VALUE_INT32 to cover that branch.
RValue Int32(int v) {
    RValue r;
    r.i32 = v;
    r.kind = VALUE_INT32;
    return r;
}
RValue Ref(int id) {
    RValue r;
    r.InitRef(id);
    return r;
}
// The payload stays a real 1 or 0 and only the kind changes, so the value reads as a number but is
// dispatched as a bool.
RValue Bool(bool b) {
    RValue r(b ? 1.0 : 0.0);
    r.kind = VALUE_BOOL;
    return r;
}
// Creates a counted string record. Locals holding one are destroyed when the test body returns,
// before TearDown compares the live count with the count taken in SetUp.
RValue Text(const char* text) {
    RValue r;
    RValue_InitString(&r, text);
    return r;
}
// Wraps the bare pointer without handing over the object: the fixture still deletes it through
// objects_. Kind is set last, after the payload and the flags are in place.
RValue StructValue(ZVObjectBase* obj) {
    RValue r;
    r.obj = obj;
    r.flags = 0;
    r.kind = VALUE_STRUCT;
    return r;
}

// Gives each test empty tables with known ids and checks at the end that nothing was left behind.
// Objects made through the helpers belong to the fixture, while arrays are discovered only at
// teardown by walking those objects. Errors, strings and protected values are judged against
// counts taken in SetUp, because their counters run on across tests.
class VariableAccess : public ::testing::Test {
protected:
    // The order fixes the ids that later tests rely on. With the tables emptied first, "x" becomes
    // 0, "bbox_left" 1 and "room_speed" 2, while "hp" and "mp" become 100000 and 100001, the
    // numbers that appear in the expected error texts.
    void SetUp() override {
        Variable_FreeTables();
        BuiltinVar_Reset();
        BuiltinVar_Add("x", GetX, SetX);
        BuiltinVar_Add("bbox_left", GetBBoxLeft, nullptr);
        // Splits the table at the current count, here 2. Ids 0 and 1 are instance-scoped, and
        // whatever is added from now on, starting with "room_speed", is global-scope.
        BuiltinVar_MarkInstanceScopeEnd();
        BuiltinVar_Add("room_speed", GetRoomSpeed, SetRoomSpeed);
        xId_ = BuiltinVar_Find("x");
        bboxId_ = BuiltinVar_Find("bbox_left");
        roomSpeedId_ = BuiltinVar_Find("room_speed");
        hp_ = Variable_GetOrAddId("hp");
        mp_ = Variable_GetOrAddId("mp");
        // Has to follow BuiltinVar_Reset, which also frees the flag bytes. Done the other way
        // round, the tests would start without a flag array.
        Variable_InitFlags();

        g_builtin = BuiltinCalls{};
        g_instances.clear();
        Variable_SetInstanceLookup(LookupTestInstance);
        Variable_ClearInstanceNotFound();
        ArrayIndexError_Clear();
        CurrentArrayOwner = nullptr;
        g_pVariableHolder = nullptr;
        // Suppressed errors are still counted and their text is still kept, which is how tests can
        // provoke failures and then check NewErrors and Error_LastRaised.
        Error_SetSuppressed(true);
        errorsBefore_ = Error_RaisedCount();
        stringsBefore_ = RefString_LiveCount();
        protectBefore_ = GC_ProtectedCount();
        globalBefore_ = g_pGlobal;
        // Tests start without a global object, so one that needs global slots or the global
        // selector calls NewGlobal. The previous pointer is put back in TearDown.
        g_pGlobal = nullptr;
    }

    // Works in a strict order: state checks first, then collecting the arrays while their holders
    // still exist, then deleting holders and arrays, and only then the string count. Strings held
    // by slots and array elements are released by those deletions, so an earlier count would
    // report leaks that are not there.
    void TearDown() override {
        EXPECT_EQ(GC_ProtectedCount(), protectBefore_) << "protect stack left unbalanced";
        EXPECT_EQ(g_pVariableHolder, nullptr) << "current object not restored";
        g_pGlobal = globalBefore_;
        Variable_SetInstanceLookup(nullptr);
        g_instances.clear();
        // The collector would free the arrays; here they are found through
        // the objects that hold them and deleted after their holders.
        for (ZVObjectBase* obj : objects_) CollectObject(obj);
        for (ZVObjectBase* obj : objects_) delete obj;
        for (RefDynamicArrayOfRValue* a : arrays_) delete a;
        EXPECT_EQ(RefString_LiveCount(), stringsBefore_) << "string records leaked or freed twice";
        Error_SetSuppressed(false);
        Error_SetHappened(false);
        Variable_FreeTables();
        BuiltinVar_Reset();
    }

    // Errors raised since SetUp, including those from a test's own earlier steps. Tests that
    // expect one error from one call therefore compare a count taken before with one taken after.
    int NewErrors() const { return Error_RaisedCount() - errorsBefore_; }

    // The object is owned by objects_ from here on and must not be deleted by the test.
    // Registering it also lets teardown find the arrays stored in it.
    ZVObjectBase* NewStruct(const char* className = "Object") {
        auto* obj = new ZVObjectBase();
        obj->className = className;
        objects_.push_back(obj);
        return obj;
    }
    // Kept in the same list as the structs, so it is deleted through a ZVObjectBase pointer. That
    // relies on the base class having a virtual destructor.
    CInstance* NewInstance() {
        auto* instance = new CInstance();
        objects_.push_back(instance);
        return instance;
    }
    // A global object whose first n slots are the global slots.
    ZVObjectBase* NewGlobal(int n) {
        ZVObjectBase* global = NewStruct("Object");
        // MemAlloc gives raw memory, so each slot is constructed in place before use. Assigning to
        // an unconstructed RValue could try to release whatever bytes happen to be there. The
        // count must match the slots constructed, since CollectObject walks that many.
        global->slots = static_cast<RValue*>(MemAlloc(sizeof(RValue) * static_cast<size_t>(n)));
        for (int i = 0; i < n; ++i) new (&global->slots[i]) RValue();
        global->slotCount = static_cast<uint32_t>(n);
        global->slotCapacity = static_cast<uint32_t>(n);
        g_pGlobal = global;
        return global;
    }
    // Deletes the array at teardown, together with the arrays it holds.
    void Track(const RValue& value) {
        // Recurses through nested arrays. The insert into the set doubles as the visited check: an
        // array reached from two holders is recorded and deleted once, and an array that contains
        // itself ends the recursion instead of looping.
        if (value.Kind() != VALUE_ARRAY || value.arr == nullptr) return;
        if (!arrays_.insert(value.arr).second) return;
        for (int i = 0; i < value.arr->length; ++i) Track(value.arr->items[i]);
    }
    // Looks in both places an object can hold values: the variable map, whose empty positions
    // answer null, and the slot array. Prototypes are not followed, so an object reachable only
    // that way must be in objects_ itself.
    void CollectObject(ZVObjectBase* obj) {
        if (obj->vars != nullptr) {
            for (int i = 0; i < obj->vars->Capacity(); ++i)
                if (auto* e = obj->vars->Slot(i)) Track(*e->v);
        }
        for (uint32_t i = 0; obj->slots != nullptr && i < obj->slotCount; ++i) Track(obj->slots[i]);
    }

    // Uses EXPECT and not ASSERT because a function that returns a value cannot use the fatal
    // form. After a failed read it still returns out.real, so the kind check is the failure to
    // look at first. An int32 result also fails, even when its number is right.
    double ReadNumber(ZVObjectBase* obj, int id, int index = kWhole) {
        RValue out;
        EXPECT_TRUE(Variable_GetValue(obj, id, index, &out));
        EXPECT_EQ(out.Kind(), VALUE_NUMBER);
        return out.real;
    }

    int xId_ = -1, bboxId_ = -1, roomSpeedId_ = -1, hp_ = -1, mp_ = -1;
    int errorsBefore_ = 0;
    int64_t stringsBefore_ = 0;
    int protectBefore_ = 0;
    ZVObjectBase* globalBefore_ = nullptr;
    // Owns the objects handed out by the helpers. Objects the engine creates during a test, such
    // as an accessor or a method, must be pushed here by hand or they leak.
    std::vector<ZVObjectBase*> objects_;
    // Stays empty while a test runs and is filled by Track during TearDown. Being a set is what
    // protects against deleting a shared array twice.
    std::set<RefDynamicArrayOfRValue*> arrays_;
};

// ---------------------------------------------------------------------------
// The core read and write

TEST_F(VariableAccess, BuiltinIdsCallTheGetterOnInstancesOnly) {
    // Checks the layout SetUp promised before relying on it: "x" was registered first, and two
    // entries precede the mark.
    ASSERT_EQ(xId_, 0);
    ASSERT_EQ(BuiltinVar_GetInstanceMark(), 2);
    CInstance* inst = NewInstance();
    ZVObjectBase* strct = NewStruct();
    g_builtin.x[inst] = 12.5;

    RValue own = Number(99);
    // The id is below the instance mark, yet the object is not an instance, so the write must land
    // in the struct's own variables. Reading 99 back with both counters at 0 shows that neither
    // callback was involved.
    ASSERT_TRUE(Variable_SetValue(strct, xId_, kWhole, &own));
    EXPECT_EQ(g_builtin.sets, 0) << "a struct's builtin id is an ordinary slot";
    EXPECT_EQ(ReadNumber(strct, xId_), 99);
    EXPECT_EQ(g_builtin.gets, 0);

    EXPECT_EQ(ReadNumber(inst, xId_, 4), 12.5);
    EXPECT_EQ(g_builtin.gets, 1);
    EXPECT_EQ(g_builtin.self, inst);
    EXPECT_EQ(g_builtin.arrayIndex, 4) << "the array index reaches the getter unchanged";
    EXPECT_EQ(inst->FindVariable(xId_), nullptr) << "the getter path makes no slot";

    RValue moved = Number(3);
    ASSERT_TRUE(Variable_SetValue(inst, xId_, kWhole, &moved));
    EXPECT_EQ(g_builtin.sets, 1);
    EXPECT_EQ(g_builtin.arrayIndex, kWhole);
    EXPECT_EQ(g_builtin.x[inst], 3);
    EXPECT_EQ(NewErrors(), 0);
}

// Covers the two builtins that do not behave like "x" on an instance. "bbox_left" is
// instance-scoped without a setter, so the write fails and makes no slot to hide the builtin.
// "room_speed" has id 2, which is not below the mark of 2, so the core functions treat it as an
// ordinary variable.
TEST_F(VariableAccess, ReadOnlyAndGlobalScopeBuiltinsOnInstances) {
    CInstance* inst = NewInstance();
    RValue v = Number(8);
    EXPECT_FALSE(Variable_SetValue(inst, bboxId_, kWhole, &v));
    EXPECT_EQ(NewErrors(), 1);
    EXPECT_STREQ(Error_LastRaised(), "unable to set built in variable bbox_left\n");
    EXPECT_EQ(inst->FindVariable(bboxId_), nullptr);

    // Global-scope builtins are reached with BuiltinVar_Get and BuiltinVar_Set;
    // through the core write they are an ordinary slot of the instance.
    ASSERT_TRUE(Variable_SetValue(inst, roomSpeedId_, kWhole, &v));
    EXPECT_EQ(g_builtin.sets, 0);
    EXPECT_EQ(ReadNumber(inst, roomSpeedId_), 8);
    EXPECT_EQ(g_builtin.gets, 0);
    EXPECT_EQ(NewErrors(), 1);
}

TEST_F(VariableAccess, PrototypeChainIsReadAndOwnSlotsAreWritten) {
    ZVObjectBase* grand = NewStruct();
    ZVObjectBase* proto = NewStruct();
    ZVObjectBase* obj = NewStruct();
    // The chain is obj, then proto, then grand. hp is 40 on grand and 41 on proto, while mp exists
    // only on grand. Reading hp therefore tests that the search stops early, and reading mp that
    // it goes on past proto.
    proto->prototype = grand;
    obj->prototype = proto;
    RValue hp = Number(40);
    RValue mp = Number(5);
    ASSERT_TRUE(Variable_SetValue(grand, hp_, kWhole, &hp));
    ASSERT_TRUE(Variable_SetValue(grand, mp_, kWhole, &mp));
    RValue nearer = Number(41);
    ASSERT_TRUE(Variable_SetValue(proto, hp_, kWhole, &nearer));

    EXPECT_EQ(ReadNumber(obj, hp_), 41) << "the nearest object on the chain wins";
    EXPECT_EQ(ReadNumber(obj, mp_), 5);
    EXPECT_EQ(obj->FindVariable(hp_), nullptr) << "reads make no own slot";

    RValue mine = Number(1);
    ASSERT_TRUE(Variable_SetValue(obj, hp_, kWhole, &mine));
    ASSERT_NE(obj->FindVariable(hp_), nullptr);
    EXPECT_EQ(ReadNumber(obj, hp_), 1);
    EXPECT_EQ(ReadNumber(proto, hp_), 41) << "the prototype keeps its value";
}

// What the inherited accessor saw.
struct AccessorCalls {
    // Unlike g_builtin, this record is not reset by SetUp, so a test that uses it assigns a new
    // one first.
    int gets = 0;
    int sets = 0;
    ZVObjectBase* self = nullptr;
    double stored = 0;
};
AccessorCalls g_accessor;
// Returns a constant that is unrelated to the stored number. A result of 777 can only come from
// this getter, not from a slot or from an earlier write.
void AccessorGet(ZVObjectBase* self, RValue* result, int32_t) {
    ++g_accessor.gets;
    g_accessor.self = self;
    result->InitReal(777);
    result->flags = 0;
}
void AccessorSet(ZVObjectBase* self, const RValue* value) {
    ++g_accessor.sets;
    g_accessor.self = self;
    g_accessor.stored = value->AsReal();
}

TEST_F(VariableAccess, InheritedAccessorsAreWrittenThroughNotShadowed) {
    g_accessor = AccessorCalls{};
    ZVObjectBase* accessor = Accessor_Create(AccessorGet, AccessorSet);
    ASSERT_NE(accessor, nullptr);
    // Accessor_Create is not one of the fixture's helpers, so the object is registered here to be
    // deleted at teardown. The value stored on the prototype only borrows it.
    objects_.push_back(accessor);
    ZVObjectBase* proto = NewStruct();
    ZVObjectBase* obj = NewStruct();
    obj->prototype = proto;
    RValue prop = StructValue(accessor);
    // Putting the accessor on the prototype stores it as the variable's value. From then on, reads
    // and writes of hp through obj are routed to its functions, with obj and not proto passed as
    // self.
    ASSERT_TRUE(Variable_SetValue(proto, hp_, kWhole, &prop));

    EXPECT_EQ(ReadNumber(obj, hp_), 777);
    EXPECT_EQ(g_accessor.gets, 1);
    EXPECT_EQ(g_accessor.self, obj) << "the getter runs for the object read";

    RValue v = Number(12);
    ASSERT_TRUE(Variable_SetValue(obj, hp_, kWhole, &v));
    EXPECT_EQ(g_accessor.sets, 1);
    EXPECT_EQ(g_accessor.stored, 12);
    EXPECT_EQ(g_accessor.self, obj);
    EXPECT_EQ(obj->FindVariable(hp_), nullptr) << "the accessor is not shadowed by an own slot";

    // A plain inherited value is shadowed instead.
    RValue plain = Number(2);
    ASSERT_TRUE(Variable_SetValue(proto, mp_, kWhole, &plain));
    ASSERT_TRUE(Variable_SetValue(obj, mp_, kWhole, &v));
    EXPECT_NE(obj->FindVariable(mp_), nullptr);
    EXPECT_EQ(ReadNumber(proto, mp_), 2);
}

// Access by id remembers the slot it found last. Every way an object's
// storage can change under that memory must still reach the object's own
// value: other objects in between, the map growing and moving its entries,
// the member deleted, and a value found on the prototype.
TEST_F(VariableAccess, SlotsFoundByIdStayTheObjectsOwnAcrossOtherObjectsAndGrowth) {
    // The values are round * 10 + k, so a slot remembered for the wrong object or left over from
    // an earlier round gives a different number. After the last round a holds 20, b holds 21 and c
    // holds 22, and the later checks build on those three values.
    ZVObjectBase* a = NewStruct();
    ZVObjectBase* b = NewStruct();
    ZVObjectBase* c = NewStruct();
    ZVObjectBase* objects[] = {a, b, c};
    for (int round = 0; round < 3; ++round) {
        for (int k = 0; k < 3; ++k) {
            RValue v = Number(round * 10 + k);
            ASSERT_TRUE(Variable_SetValue(objects[k], hp_, kWhole, &v));
        }
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(ReadNumber(objects[k], hp_), round * 10 + k) << "object " << k << " round " << round;
            const RValue* own = objects[k]->FindVariable(hp_);
            ASSERT_NE(own, nullptr) << "object " << k << " has its own hp";
            EXPECT_EQ(own->real, round * 10 + k);
        }
    }

    // Enough new members to grow a's map several times between two accesses.
    EXPECT_EQ(ReadNumber(a, hp_), 20);
    // Taken just after a read of a's hp, so the growth below happens while that slot may be
    // remembered. The 40 added members must raise the capacity, otherwise the test would pass
    // without ever moving an entry.
    const int capacity = a->vars->Capacity();
    for (int i = 0; i < 40; ++i) {
        RValue v = Number(i);
        ASSERT_TRUE(Variable_SetValue(a, Variable_GetOrAddId(("grown" + std::to_string(i)).c_str()), kWhole, &v));
    }
    ASSERT_GT(a->vars->Capacity(), capacity) << "the map was rehashed";
    RValue after = Number(99);
    ASSERT_TRUE(Variable_SetValue(a, hp_, kWhole, &after));
    // Reads through FindVariable as well as by id. If the write and the read both used the same
    // outdated slot they would agree with each other, and only the map itself would show the old
    // 20.
    EXPECT_EQ(a->FindVariable(hp_)->real, 99) << "the write reached the map's value";
    EXPECT_EQ(ReadNumber(a, hp_), 99);
    EXPECT_EQ(ReadNumber(a, Variable_GetOrAddId("grown39")), 39);

    // A member made after a failed read is found by the next one.
    RValue out;
    // The failed read must not be remembered as "not there". If it were, the variable created two
    // lines further on would stay invisible to access by id.
    EXPECT_FALSE(Variable_GetValue(b, mp_, kWhole, &out));
    RValue mp = Number(3);
    ASSERT_TRUE(Variable_SetValue(b, mp_, kWhole, &mp));
    EXPECT_EQ(ReadNumber(b, mp_), 3);

    // A value read through the prototype is not the object's own: writing
    // after the read makes an own slot and leaves the prototype's.
    ZVObjectBase* child = NewStruct();
    child->prototype = c;
    // Finds 22 on the prototype c. The write that follows must not reuse that location, or it
    // would change c instead of giving the child a value of its own.
    EXPECT_EQ(ReadNumber(child, hp_), 22);
    RValue own = Number(5);
    ASSERT_TRUE(Variable_SetValue(child, hp_, kWhole, &own));
    EXPECT_EQ(ReadNumber(child, hp_), 5);
    EXPECT_EQ(ReadNumber(c, hp_), 22) << "the prototype keeps its value";
    ASSERT_NE(child->FindVariable(hp_), nullptr);
    EXPECT_EQ(child->FindVariable(hp_)->real, 5);
}

TEST_F(VariableAccess, MissingVariablesFailOrAreCreatedAsEmptyArrays) {
    ZVObjectBase* obj = NewStruct();
    // Starts as a string so that the failed read has something to release. If the kind were only
    // overwritten, the string record would still be alive when TearDown counts them.
    RValue out = Text("stale");
    EXPECT_FALSE(Variable_GetValue(obj, hp_, kWhole, &out));
    EXPECT_EQ(out.Kind(), VALUE_UNSET) << "the output is released and unset";
    EXPECT_EQ(obj->FindVariable(hp_), nullptr);

    // The last argument asks for a missing variable to be created. The same read that failed above
    // now succeeds, and it leaves an empty array behind in the object.
    ASSERT_TRUE(Variable_GetValue(obj, hp_, kWhole, &out, true));
    ASSERT_EQ(out.Kind(), VALUE_ARRAY);
    EXPECT_EQ(out.arr->length, 0);
    RValue* slot = obj->FindVariable(hp_);
    ASSERT_NE(slot, nullptr);
    ASSERT_EQ(slot->Kind(), VALUE_ARRAY);
    EXPECT_EQ(slot->arr, out.arr) << "the read copies the new array of the slot";

    // An element of a new empty array is out of range.
    ArrayIndexError_Clear();
    EXPECT_FALSE(Variable_GetValue(obj, mp_, 0, &out, true));
    // The out-of-range read leaves its details in ArrayIndexError and returns false. Here that is
    // index 0 against length 0, because the array was created first and the element was looked up
    // afterwards.
    EXPECT_TRUE(ArrayIndexError.set);
    EXPECT_EQ(ArrayIndexError.index, 0);
    EXPECT_EQ(ArrayIndexError.length, 0);
    EXPECT_EQ(Variable_GetValue(nullptr, hp_, kWhole, &out), false);
}

TEST_F(VariableAccess, ElementsAreWrittenAndReadByIndex) {
    ZVObjectBase* obj = NewStruct();
    RValue v = Number(6.5);
    // Writing element 3 of a variable that does not exist creates the array and extends it to
    // length 4. Elements 0 to 2 are filled with the number 0, and element 3 takes 6.5.
    ASSERT_TRUE(Variable_SetValue(obj, hp_, 3, &v));
    RValue whole;
    ASSERT_TRUE(Variable_GetValue(obj, hp_, kWhole, &whole));
    ASSERT_EQ(whole.Kind(), VALUE_ARRAY);
    ASSERT_EQ(whole.arr->length, 4);
    EXPECT_EQ(whole.arr->items[0].real, 0) << "new elements are the number 0";
    EXPECT_EQ(whole.arr->items[3].real, 6.5);
    EXPECT_EQ(ReadNumber(obj, hp_, 3), 6.5);

    // Cleared so that the recorded index 10 and length 4 are known to come from the read below and
    // not from an earlier failure.
    ArrayIndexError_Clear();
    RValue out;
    EXPECT_FALSE(Variable_GetValue(obj, hp_, 10, &out));
    EXPECT_TRUE(ArrayIndexError.set);
    EXPECT_EQ(ArrayIndexError.index, 10);
    EXPECT_EQ(ArrayIndexError.length, 4);

    // A whole-value write replaces the array by the value.
    RValue text = Text("done");
    ASSERT_TRUE(Variable_SetValue(obj, mp_, kWhole, &text));
    ASSERT_TRUE(Variable_GetValue(obj, mp_, kWhole, &out));
    ASSERT_EQ(out.Kind(), VALUE_STRING);
    EXPECT_STREQ(out.AsString(), "done");
}

// ---------------------------------------------------------------------------
// Selectors and targets

TEST_F(VariableAccess, ReadsBySelector) {
    ZVObjectBase* global = NewGlobal(2);
    CInstance* active = NewInstance();
    CInstance* removed = NewInstance();
    g_instances[100010] = {active, true};
    g_instances[100011] = {removed, false};
    RValue v = Number(21);
    ASSERT_TRUE(Variable_SetValue(active, hp_, kWhole, &v));
    // The removed instance does hold hp. An unset result for its id therefore shows that inactive
    // instances are skipped, not that the variable was missing.
    ASSERT_TRUE(Variable_SetValue(removed, hp_, kWhole, &v));
    RValue g = Number(-3);
    ASSERT_TRUE(Variable_SetValue(global, hp_, kWhole, &g));

    struct Case {
        int selector;
        bool result;
        uint32_t kind;
        double number;
        int errors;
    };
    // The result flag and the output kind are separate answers: a missing or inactive id returns
    // true with an unset output. The -6 case comes last because the check after the loop reads the
    // last error raised, and no other case raises one.
    const Case cases[] = {
        {VARIABLE_SELECTOR_NOONE, true, VALUE_UNDEFINED, 0, 0},
        {VARIABLE_SELECTOR_GLOBAL, true, VALUE_NUMBER, -3, 0},
        {100010, true, VALUE_NUMBER, 21, 0},
        {100011, true, VALUE_UNSET, 0, 0},  // inactive: no value, no error
        {100012, true, VALUE_UNSET, 0, 0},  // missing: no value, no error
        {7, true, VALUE_UNSET, 0, 0},       // an object without instances
        {VARIABLE_SELECTOR_ALL, false, VALUE_UNSET, 0, 0},  // no room
        {-6, false, VALUE_UNSET, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        int before = NewErrors();
        // Starts as a number so that an output left untouched would show up as VALUE_NUMBER in the
        // cases that expect unset or undefined.
        RValue out = Number(1234);
        EXPECT_EQ(Variable_GetByInstanceId(c.selector, hp_, kWhole, &out), c.result);
        EXPECT_EQ(out.Kind(), c.kind);
        if (c.kind == VALUE_NUMBER) {
            EXPECT_EQ(out.real, c.number);
        }
        EXPECT_EQ(NewErrors() - before, c.errors);
    }
    EXPECT_STREQ(Error_LastRaised(), "Variable Get -6 (100000, -2147483648)");
}

// Runs one instance through three read functions that differ in how they report failure.
// Variable_GetByInstanceId raises an error for the bad index and for the missing variable, the
// quiet form sets only the not-found state for a missing instance, and the reporting form raises
// errors and has no result that is looked at.
TEST_F(VariableAccess, SelectorReadFailuresNameTheirCause) {
    CInstance* inst = NewInstance();
    g_instances[100020] = {inst, true};
    RValue v = Number(1);
    ASSERT_TRUE(Variable_SetValue(inst, hp_, 1, &v));  // hp is a 2-element array

    RValue out;
    EXPECT_FALSE(Variable_GetByInstanceId(100020, hp_, 7, &out));
    // The parts are the index 7, the length 2, the selector 100020 and the variable id 100000,
    // followed by the id and the index once more in brackets.
    EXPECT_STREQ(Error_LastRaised(), "Variable Index [7] out of range [2] - 100020.100000(100000,7)");

    EXPECT_FALSE(Variable_GetByInstanceId(100020, mp_, kWhole, &out));
    EXPECT_STREQ(Error_LastRaised(), "Variable Get 100020 (100001, -2147483648)");

    // The interpreter's form: nothing raised, the not-found state set.
    int before = NewErrors();
    EXPECT_FALSE(Variable_GetByInstanceIdQuiet(100021, hp_, kWhole, &out));
    EXPECT_TRUE(Variable_GetInstanceNotFound());
    EXPECT_EQ(NewErrors(), before);
    EXPECT_FALSE(Variable_GetByInstanceIdQuiet(VARIABLE_SELECTOR_GLOBAL, hp_, kWhole, &out))
        << "the interpreter reads globals itself";
    // A successful quiet read must also clear the not-found state left by the failed one, since a
    // caller would otherwise blame this read for the earlier miss.
    ASSERT_TRUE(Variable_GetByInstanceIdQuiet(100020, hp_, 1, &out));
    EXPECT_FALSE(Variable_GetInstanceNotFound());
    EXPECT_EQ(out.real, 1);

    Variable_GetByInstanceIdOrReport(100021, hp_, kWhole, &out);
    EXPECT_STREQ(Error_LastRaised(), "Unable to find any instance for object index '100021' name '(null)'");
    Variable_GetByInstanceIdOrReport(100020, hp_, 5, &out);
    EXPECT_STREQ(Error_LastRaised(), "Variable Index [5] out of range [2] - 100020.100000(100000,5)");
    int beforeGood = NewErrors();
    // Element 0 was never written. It holds the 0 that filled the array when element 1 was set, so
    // the read succeeds with 0 and raises nothing.
    Variable_GetByInstanceIdOrReport(100020, hp_, 0, &out);
    EXPECT_EQ(NewErrors(), beforeGood);
    EXPECT_EQ(out.real, 0);
}

TEST_F(VariableAccess, ReadsFromTargets) {
    ZVObjectBase* strct = NewStruct();
    CInstance* inst = NewInstance();
    g_instances[100030] = {inst, true};
    RValue a = Number(11);
    RValue b = Number(22);
    ASSERT_TRUE(Variable_SetValue(strct, hp_, kWhole, &a));
    ASSERT_TRUE(Variable_SetValue(inst, hp_, kWhole, &b));

    RValue out;
    RValue strctTarget = StructValue(strct);
    ASSERT_TRUE(Variable_GetFromTarget(&strctTarget, hp_, kWhole, &out));
    EXPECT_EQ(out.real, 11);
    // One instance id in three representations. Each must be resolved through the lookup to the
    // same instance, so the result is 22 every time and not the struct's 11.
    for (const RValue& target : {Ref(100030), Int32(100030), Number(100030.0)}) {
        SCOPED_TRACE(target.Kind());
        ASSERT_TRUE(Variable_GetFromTarget(&target, hp_, kWhole, &out));
        EXPECT_EQ(out.real, 22);
    }

    EXPECT_FALSE(Variable_GetFromTarget(&strctTarget, mp_, kWhole, &out));
    char expected[128];
    // The text contains the object's address, which differs between runs, so the expected string
    // is formatted here with the same pointer.
    std::snprintf(expected, sizeof expected, "Unable to get variable mp from object %p\n", static_cast<void*>(strct));
    EXPECT_STREQ(Error_LastRaised(), expected);
    // Indexing a number is the array read's own error; the value is read whole.
    EXPECT_TRUE(Variable_GetFromTarget(&strctTarget, hp_, 3, &out));
    EXPECT_STREQ(Error_LastRaised(), "trying to index a variable which is not an array");
    EXPECT_EQ(out.real, 11);
}

// Targets -1 and -2 stand for the self and other instances passed to the call and are not looked
// up by id. The values 1, 2 and 3 differ so that the number read tells which instance answered.
TEST_F(VariableAccess, RelativeTargetsReadSelfAndOther) {
    CInstance* self = NewInstance();
    CInstance* other = NewInstance();
    CInstance* third = NewInstance();
    g_instances[100040] = {third, true};
    RValue s = Number(1), o = Number(2), t = Number(3);
    ASSERT_TRUE(Variable_SetValue(self, hp_, kWhole, &s));
    ASSERT_TRUE(Variable_SetValue(other, hp_, kWhole, &o));
    ASSERT_TRUE(Variable_SetValue(third, hp_, kWhole, &t));

    struct Case {
        RValue target;
        double expected;
    };
    const Case cases[] = {
        {Number(-1), 1}, {Int32(-2), 2}, {Ref(100040), 3}, {Bool(false), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        RValue out;
        Variable_GetFromTargetRelative(&c.target, hp_, kWhole, &out, self, other);
        if (c.target.Kind() == VALUE_BOOL) {
            // false is object index 0, which has no instances here.
            EXPECT_EQ(out.Kind(), VALUE_UNSET);
            EXPECT_STREQ(Error_LastRaised(), "Unable to find any instance for object index '0' name '(null)'");
        } else {
            ASSERT_EQ(out.Kind(), VALUE_NUMBER);
            EXPECT_EQ(out.real, c.expected);
        }
    }
    // A target of another kind leaves the output untouched.
    RValue text = Text("nobody");
    RValue out = Number(55);
    Variable_GetFromTargetRelative(&text, hp_, kWhole, &out, self, other);
    EXPECT_EQ(out.real, 55);
    // A missing other is reported.
    RValue otherTarget = Number(-2);
    int before = NewErrors();
    // Target -2 with a null other has nothing to read. The call must raise exactly one error and
    // release the output, which still held 55 from the step before.
    Variable_GetFromTargetRelative(&otherTarget, hp_, kWhole, &out, self, nullptr);
    EXPECT_EQ(NewErrors(), before + 1);
    EXPECT_EQ(out.Kind(), VALUE_UNSET);
}

TEST_F(VariableAccess, WritesThroughTargetsAndSelectors) {
    ZVObjectBase* global = NewGlobal(1);
    ZVObjectBase* strct = NewStruct();
    CInstance* active = NewInstance();
    CInstance* removed = NewInstance();
    g_instances[100050] = {active, true};
    g_instances[100051] = {removed, false};
    RValue v = Number(9);

    struct Case {
        RValue target;
        bool result;
        const char* error;  // null: none
    };
    // Failures come in two sorts. An id or object index that finds nothing raises an error, while
    // an inactive instance, the "all" selector, an unknown negative selector and a string target
    // fail silently. The string "100050" is refused even though its text matches a known id.
    const Case cases[] = {
        {StructValue(strct), true, nullptr},
        {Ref(100050), true, nullptr},
        {Number(VARIABLE_SELECTOR_GLOBAL), true, nullptr},
        {Int32(100051), false, nullptr},
        {Number(100052), false, "Unable to find any instance for object index '100052'"},
        {Int32(3), false, "Unable to find any instance for object index '3' name '(null)'"},
        {Number(VARIABLE_SELECTOR_ALL), false, nullptr},
        {Number(-7), false, nullptr},
        {Text("100050"), false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "target kind " << c.target.Kind() << " value " << c.target.real);
        int before = NewErrors();
        EXPECT_EQ(Variable_SetOnTarget(&c.target, hp_, kWhole, &v), c.result);
        if (c.error == nullptr) {
            EXPECT_EQ(NewErrors(), before);
        } else {
            EXPECT_EQ(NewErrors(), before + 1);
            EXPECT_STREQ(Error_LastRaised(), c.error);
        }
    }
    EXPECT_EQ(ReadNumber(strct, hp_), 9);
    EXPECT_EQ(ReadNumber(active, hp_), 9);
    EXPECT_EQ(ReadNumber(global, hp_), 9);
    // The failed write to the inactive instance must also have left no slot, which the false
    // result alone would not prove.
    EXPECT_EQ(removed->FindVariable(hp_), nullptr);

    // Writes through an instance id reach the builtin setters.
    RValue ref = Ref(100050);
    ASSERT_TRUE(Variable_SetOnTarget(&ref, xId_, kWhole, &v));
    EXPECT_EQ(g_builtin.sets, 1);
    // Unlike Variable_SetByInstanceId, this route runs the setter for "x", so the new value ends
    // up in the callback's own store.
    EXPECT_EQ(g_builtin.x[active], 9);
    RValue readOnly = Number(100050);
    EXPECT_FALSE(Variable_SetOnTarget(&readOnly, bboxId_, kWhole, &v));
    EXPECT_STREQ(Error_LastRaised(), "unable to set built in variable bbox_left\n");
}

// Uses different variables for the two targets, so a write sent to the wrong instance shows up as
// a slot where none should be. Writing element 2 through other also shows that the index is passed
// on.
TEST_F(VariableAccess, RelativeWritesUseSelfAndOther) {
    CInstance* self = NewInstance();
    CInstance* other = NewInstance();
    RValue v = Number(4);
    RValue selfTarget = Number(-1);
    RValue otherTarget = Int32(-2);
    ASSERT_TRUE(Variable_SetOnTargetRelative(&selfTarget, hp_, kWhole, &v, self, other));
    ASSERT_TRUE(Variable_SetOnTargetRelative(&otherTarget, mp_, 2, &v, self, other));
    EXPECT_EQ(ReadNumber(self, hp_), 4);
    EXPECT_EQ(self->FindVariable(mp_), nullptr);
    EXPECT_EQ(ReadNumber(other, mp_, 2), 4);
    EXPECT_FALSE(Variable_SetOnTargetRelative(&otherTarget, hp_, kWhole, &v, self, nullptr));
    EXPECT_STREQ(Error_LastRaised(), "Unable to find any instance for object index '-2'");
}

TEST_F(VariableAccess, QuietWritesBypassBuiltinSetters) {
    ZVObjectBase* global = NewGlobal(1);
    CInstance* active = NewInstance();
    CInstance* removed = NewInstance();
    g_instances[100060] = {active, true};
    g_instances[100061] = {removed, false};
    RValue v = Number(31);

    // Writes straight into the instance's variables even though the id belongs to a builtin. The
    // value is found with FindVariable, because a core read of "x" on an instance goes to the
    // getter.
    EXPECT_TRUE(Variable_SetByInstanceId(100060, xId_, kWhole, &v));
    EXPECT_EQ(g_builtin.sets, 0) << "the quiet write never calls a setter";
    RValue* own = active->FindVariable(xId_);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->real, 31);

    // For the quiet write, "nothing there to write to" counts as success: inactive, missing, an
    // object without instances and "all" return true and store nothing. Of these selectors only
    // the unknown -9 returns false, and even that raises no error.
    int before = NewErrors();
    EXPECT_TRUE(Variable_SetByInstanceId(100061, hp_, kWhole, &v));
    EXPECT_EQ(removed->FindVariable(hp_), nullptr);
    EXPECT_TRUE(Variable_SetByInstanceId(100062, hp_, kWhole, &v));
    EXPECT_TRUE(Variable_SetByInstanceId(12, hp_, kWhole, &v));
    EXPECT_TRUE(Variable_SetByInstanceId(VARIABLE_SELECTOR_ALL, hp_, kWhole, &v));
    EXPECT_FALSE(Variable_SetByInstanceId(-9, hp_, kWhole, &v));
    EXPECT_TRUE(Variable_SetByInstanceId(VARIABLE_SELECTOR_GLOBAL, hp_, kWhole, &v));
    EXPECT_EQ(ReadNumber(global, hp_), 31);
    EXPECT_EQ(NewErrors(), before);

    RValue target = Ref(100060);
    Variable_SetOnTargetQuiet(&target, mp_, 1, &v);
    EXPECT_EQ(ReadNumber(active, mp_, 1), 31);
    // The same instance is now passed as an object value and not as an id. This time the setter
    // runs, which moves the count from 0 to 1.
    RValue strctTarget = StructValue(active);
    Variable_SetOnTargetQuiet(&strctTarget, xId_, kWhole, &v);
    EXPECT_EQ(g_builtin.sets, 1) << "a struct target goes through the core write";
}

// ---------------------------------------------------------------------------
// Global slots

TEST_F(VariableAccess, GlobalSlotsKeepTheirPropertyFlags) {
    ZVObjectBase* global = NewGlobal(3);
    // Names are tied to slots in the order they are added, so "score" is slot 0, "names" slot 1
    // and "lives" slot 2. The calls below use those numbers.
    Variable_AddGlobalName("score");
    Variable_AddGlobalName("names");
    Variable_AddGlobalName("lives");
    RValue v = Number(10);
    Variable_SetGlobal(0, kWhole, &v);
    // A slot's value is the global object's variable of the slot's name.
    RValue* score = global->FindVariable(Variable_LookupId("score"));
    ASSERT_NE(score, nullptr);
    EXPECT_EQ(score->flags, 7u) << "an unset slot becomes enumerable, configurable and writable";
    // Replaces the default flags with a distinct value. The next write must change the number and
    // keep this 1, and not put the 7 back.
    score->flags = 1;
    RValue w = Number(11);
    Variable_SetGlobal(0, kWhole, &w);
    // Looked up again instead of reusing the old pointer, because a variable's place in the map
    // can move when the map grows.
    score = global->FindVariable(Variable_LookupId("score"));
    EXPECT_EQ(score->flags, 1u);
    EXPECT_EQ(score->real, 11);

    // Writing element 2 turns an unset slot into an array of length 3, the same growth rule as for
    // a variable of an object.
    Variable_SetGlobal(1, 2, &w);
    RValue out;
    ASSERT_TRUE(Variable_GetGlobal(1, 2, &out));
    EXPECT_EQ(out.real, 11);
    ASSERT_TRUE(Variable_GetGlobal(1, kWhole, &out));
    ASSERT_EQ(out.Kind(), VALUE_ARRAY);
    EXPECT_EQ(out.arr->length, 3);

    // Slots outside the object, and no global object at all.
    Variable_SetGlobal(3, kWhole, &v);
    Variable_SetGlobal(-1, kWhole, &v);
    EXPECT_FALSE(Variable_GetGlobal(3, kWhole, &out));
    EXPECT_FALSE(Variable_GetGlobal(-1, kWhole, &out));
    EXPECT_EQ(out.Kind(), VALUE_UNSET);

    // create turns a slot that holds no array into an empty array.
    ASSERT_TRUE(Variable_GetGlobal(2, kWhole, &out, true));
    ASSERT_EQ(out.Kind(), VALUE_ARRAY);
    EXPECT_EQ(out.arr->length, 0);
    ASSERT_NE(global->FindVariable(Variable_LookupId("lives")), nullptr);
    EXPECT_EQ(global->FindVariable(Variable_LookupId("lives"))->Kind(), VALUE_ARRAY);

    // Without a global object the read must fail and the write must do nothing. The pointer is
    // restored after the two calls.
    g_pGlobal = nullptr;
    EXPECT_FALSE(Variable_GetGlobal(0, kWhole, &out));
    Variable_SetGlobal(0, kWhole, &v);  // must not crash
    g_pGlobal = global;
    EXPECT_EQ(NewErrors(), 0);
}

// Serves as an identity: the test compares this function's address with the one stored in the
// method that the read returns.
void DebugMessageBuiltin(RValue& result, CInstance*, CInstance*, int, RValue*) { result.InitReal(1); }

TEST_F(VariableAccess, UnsetGlobalsNamedLikeABuiltinReadAsItsMethod) {
    // SetUp does not touch the function table, so the test empties it before use and again at the
    // end to keep its entry out of other tests.
    Function_FreeAll();
    Function_Add("show_debug_message", DebugMessageBuiltin, 1, 0);
    ZVObjectBase* global = NewGlobal(3);
    // Slot 0 matches the registered function exactly, slot 1 matches nothing, and slot 2 only
    // begins with the function's name. The last one shows that a shared prefix is not enough to
    // produce a method.
    Variable_AddGlobalName("show_debug_message");
    Variable_AddGlobalName("nothing_builtin");
    Variable_AddGlobalName("show_debug_message_ext");

    RValue out;
    ASSERT_TRUE(Variable_GetGlobal(0, kWhole, &out));
    ASSERT_EQ(out.Kind(), VALUE_STRUCT);
    ASSERT_NE(out.obj, nullptr);
    ASSERT_EQ(out.obj->objectKind, OBJECT_KIND_METHOD);
    // The cast is sound only because the kind was asserted just before. A struct of another kind
    // would end the test there.
    auto* method = static_cast<CScriptRef*>(out.obj);
    EXPECT_EQ(method->native, DebugMessageBuiltin);
    EXPECT_EQ(method->compiled, nullptr);
    EXPECT_EQ(global->FindVariable(Variable_LookupId("show_debug_message")), nullptr)
        << "the method is made for the read, not stored";
    // Nothing in the global object refers to the method, so teardown would not find it.
    // Registering it here gives it an owner.
    objects_.push_back(method);

    for (int slot : {1, 2}) {
        SCOPED_TRACE(slot);
        ASSERT_TRUE(Variable_GetGlobal(slot, kWhole, &out));
        EXPECT_EQ(out.Kind(), VALUE_UNSET);
    }
    // A slot with a value reads its value, whatever its name.
    RValue v = Number(3);
    Variable_SetGlobal(0, kWhole, &v);
    ASSERT_TRUE(Variable_GetGlobal(0, kWhole, &out));
    EXPECT_EQ(out.Kind(), VALUE_NUMBER);
    Function_FreeAll();
    EXPECT_EQ(NewErrors(), 0);
}

// ---------------------------------------------------------------------------
// Flag bytes

TEST_F(VariableAccess, FlagBytesAreBoundedByTheirArray) {
    ASSERT_EQ(Variable_FlagCount(), VARIABLE_FLAG_COUNT);
    // The highest id that still has a flag byte. Using both ends of the range in the test catches
    // an error of one in either bound.
    const int last = VARIABLE_ID_BASE + VARIABLE_FLAG_COUNT - 1;
    Variable_SetFlags(VARIABLE_ID_BASE, 3);
    Variable_SetFlags(last, 9);
    // Ids just outside each end, plus the extremes of int. Subtracting the base from INT_MIN would
    // overflow, so the bounds check must not depend on that difference.
    for (int id : {last + 1, INT_MAX, VARIABLE_ID_BASE - 1, 0, -1, INT_MIN}) {
        SCOPED_TRACE(id);
        Variable_SetFlags(id, 0xFF);
        EXPECT_EQ(Variable_GetFlags(id), 0);
    }
    // The refused writes used 0xFF, so the 3 and the 9 still being here shows that none of them
    // landed on a neighbouring byte.
    EXPECT_EQ(Variable_GetFlags(VARIABLE_ID_BASE), 3);
    EXPECT_EQ(Variable_GetFlags(last), 9);
    EXPECT_EQ(Variable_GetFlags(VARIABLE_ID_BASE + 1), 0);

    Variable_FreeFlags();
    EXPECT_EQ(Variable_GetFlags(VARIABLE_ID_BASE), 0);
    Variable_SetFlags(VARIABLE_ID_BASE, 1);  // no array: ignored
    EXPECT_EQ(Variable_FlagCount(), 0);
    Variable_InitFlags();
    EXPECT_EQ(Variable_GetFlags(last), 0) << "a new array starts at zero";
}

// ---------------------------------------------------------------------------
// Saving and loading the globals

class GlobalSave : public VariableAccess {
protected:
    // The base version must run first, because it empties the name tables that the three slot
    // names are then added to. The values cover a number, a string and an array, and the two flags
    // sit at offset 2 and at 9999, the last one.
    void SetUp() override {
        VariableAccess::SetUp();
        Variable_AddGlobalName("score");
        Variable_AddGlobalName("player");
        Variable_AddGlobalName("levels");
        global_ = NewGlobal(3);
        RValue score = Number(1250);
        RValue name = Text("Aria");
        RValue level = Number(4);
        Variable_SetGlobal(0, kWhole, &score);
        Variable_SetGlobal(1, kWhole, &name);
        Variable_SetGlobal(2, 1, &level);
        Variable_SetFlags(VARIABLE_ID_BASE + 2, 5);
        Variable_SetFlags(VARIABLE_ID_BASE + 9999, 200);
    }
    // The globals as "score|player|levels[1]|flag2|flag9999".
    std::string State() {
        // Builds a text so that tests can compare the whole state at once and a mismatch prints
        // readably. The flag count is included as a sixth field, which makes a load that resized
        // the flag array visible.
        RValue a, b, c;
        Variable_GetGlobal(0, kWhole, &a);
        Variable_GetGlobal(1, kWhole, &b);
        Variable_GetGlobal(2, 1, &c);
        char text[256];
        std::snprintf(text, sizeof text, "%g|%s|%g|%d|%d|%d", a.real, b.AsString(), c.real,
                      Variable_GetFlags(VARIABLE_ID_BASE + 2), Variable_GetFlags(VARIABLE_ID_BASE + 9999),
                      Variable_FlagCount());
        return text;
    }
    // Changes the three globals and the flag at offset 2. The flag at offset 9999 stays 200, so
    // the state becomes "0|Bren|-1|0|200|10000".
    void Overwrite() {
        RValue zero = Number(0);
        RValue other = Text("Bren");
        RValue levels = Number(-1);
        Variable_SetGlobal(0, kWhole, &zero);
        Variable_SetGlobal(1, kWhole, &other);
        Variable_SetGlobal(2, 1, &levels);
        Variable_SetFlags(VARIABLE_ID_BASE + 2, 0);
    }
    // A buffer holding raw s32 words.
    static void PutS32(IBuffer& buffer, int32_t v) {
        // The number passes through a double, which holds any 32-bit integer exactly, so no word
        // is changed on the way.
        RValue r(static_cast<double>(v));
        buffer.WriteChecked(eBuffer_S32, &r);
    }

    ZVObjectBase* global_ = nullptr;
};

TEST_F(GlobalSave, SavedGlobalsAndFlagsReadBack) {
    const std::string saved = State();
    ASSERT_EQ(saved, "1250|Aria|4|5|200|10000");
    IBuffer buffer;
    // The check below adds 4 bytes for the count, 4 for each of three values, 4 for the flag count
    // and 40000 for the flags, 40020 in all. The save must be larger, since the values carry
    // content besides their first word.
    Variable_SaveGlobals(&buffer);
    // Count, three values, flag count and one s32 per flag byte.
    EXPECT_GT(buffer.UsedSize(), 4 + 3 * 4 + 4 + 10000 * 4);
    Overwrite();
    ASSERT_NE(State(), saved);

    // Saving leaves the position at the end of the data. Without going back to the start, the load
    // would find nothing to read.
    buffer.Seek(eBuffer_SeekStart, 0);
    ASSERT_TRUE(Variable_LoadGlobals(&buffer));
    EXPECT_EQ(State(), saved);
    // A load that stopped early could still restore the right values. No bytes left shows that
    // reading consumed exactly what saving wrote.
    EXPECT_EQ(buffer.BytesLeft(), 0);
    EXPECT_EQ(global_->FindVariable(Variable_LookupId("score"))->flags, 7u)
        << "a load keeps the slots' property flags";
    EXPECT_EQ(NewErrors(), 0);
}

TEST_F(GlobalSave, GlobalsSetThroughTheHelperLayerAreSavedAndLoaded) {
    // Compiled code names globals by their variable ids, the save by slots:
    // both reach one value.
    CompiledNameRecord score{"score", Variable_GetOrAddId("score")};
    CompiledNameRecord player{"player", Variable_GetOrAddId("player")};
    // Written by variable id, then read by slot number below. This holds because the names were
    // added as "score" and "player" in slots 0 and 1, the same names that the ids belong to.
    twl::SetGlobal(score, Number(77));
    twl::SetGlobal(player, Text("Cato"));
    RValue out;
    ASSERT_TRUE(Variable_GetGlobal(0, kWhole, &out));
    EXPECT_EQ(out.real, 77);

    IBuffer buffer;
    Variable_SaveGlobals(&buffer);
    // Overwrites both globals through the same helper, so the values 77 and "Cato" found
    // afterwards can only have come from the buffer.
    twl::SetGlobal(score, Number(-1));
    twl::SetGlobal(player, Text("nobody"));
    buffer.Seek(eBuffer_SeekStart, 0);
    ASSERT_TRUE(Variable_LoadGlobals(&buffer));
    EXPECT_EQ(twl::GetGlobal(score, out).real, 77);
    EXPECT_STREQ(twl::GetGlobal(player, out).AsString(), "Cato");

    // A slot write is what compiled code reads next.
    RValue next = Number(90);
    Variable_SetGlobal(0, kWhole, &next);
    EXPECT_EQ(twl::GetGlobal(score, out).real, 90);
    EXPECT_EQ(NewErrors(), 0);
}

TEST_F(GlobalSave, BrokenSavesFailAndChangeNothing) {
    IBuffer good;
    Variable_SaveGlobals(&good);
    const int32_t fullSize = good.UsedSize();
    // Makes the current globals differ from the good save. If a failing load applied part of its
    // data, the state would no longer equal the text taken on the next line.
    Overwrite();
    const std::string before = State();

    // Each case forges a buffer; none may change the globals or the flags.
    struct Case {
        const char* what;
        std::vector<int32_t> words;  // raw s32 words, when not cut from the good save
        int32_t cutAt;               // bytes of the good save kept, when words is empty
    };
    // The case { 3, 5 } has the right count but only 4 bytes for three values. Cutting 6 bytes
    // drops the last flag word and half of the one before. The last case ends 2 bytes into the
    // flag count, because the flags take 40000 bytes and the count the 4 bytes before them.
    const Case cases[] = {
        {"other global count", {2}, 0},
        {"negative global count", {-1}, 0},
        {"count larger than the bytes left", {3, 5}, 0},
        {"empty buffer", {}, 0},
        {"cut inside the values", {}, 20},
        {"cut inside the flag bytes", {}, fullSize - 6},
        {"cut before the flag count", {}, fullSize - 10000 * 4 - 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IBuffer buffer;
        // The "empty buffer" case has no words and a cut of 0, so it takes neither branch and the
        // load runs on a buffer nothing was written to.
        if (!c.words.empty()) {
            for (int32_t w : c.words) PutS32(buffer, w);
        } else if (c.cutAt > 0) {
            // Saves the globals as they are after Overwrite. The values have the same kinds, and
            // "Bren" is as long as "Aria", so cut positions worked out from fullSize still fall in
            // the intended places.
            Variable_SaveGlobals(&buffer);
            buffer.Resize(c.cutAt);
        }
        buffer.Seek(eBuffer_SeekStart, 0);
        int errors = NewErrors();
        EXPECT_FALSE(Variable_LoadGlobals(&buffer));
        // Exactly one error per broken buffer: the load must stop at the first problem and not
        // report it again on the way out.
        EXPECT_EQ(NewErrors(), errors + 1);
        EXPECT_STREQ(Error_LastRaised(), "Save game format has changed");
        EXPECT_EQ(State(), before);
    }
}

TEST_F(GlobalSave, FlagCountsFromTheSaveAreBoundedByTheBytesLeft) {
    // A save with the right globals and a forged flag count far beyond its
    // bytes must fail without sizing anything to it.
    IBuffer buffer;
    PutS32(buffer, 3);
    // Three undefined values, each written as its kind alone. They are valid, so the load gets
    // past the globals and reaches the flag count.
    for (int i = 0; i < 3; ++i) {
        RValue kind = Number(VALUE_UNDEFINED);
        buffer.WriteChecked(eBuffer_U32, &kind);
    }
    // Claims 2147483647 flags while a single word, 4 bytes, follows. Multiplying that count by 4
    // does not fit in 32 bits, so a size check done in that width could be fooled.
    PutS32(buffer, INT32_MAX);
    PutS32(buffer, 1);
    buffer.Seek(eBuffer_SeekStart, 0);
    const std::string before = State();
    EXPECT_FALSE(Variable_LoadGlobals(&buffer));
    // The three undefined values in the buffer were readable. An unchanged state shows that they
    // are not applied before the flags have been accepted too.
    EXPECT_EQ(State(), before);

    // A shorter flag array is taken as it is, and ids past it read 0.
    IBuffer shortFlags;
    PutS32(shortFlags, 3);
    for (int i = 0; i < 3; ++i) {
        RValue kind = Number(VALUE_UNDEFINED);
        shortFlags.WriteChecked(eBuffer_U32, &kind);
    }
    PutS32(shortFlags, 3);
    // Flags are stored as words but kept as bytes. 300 is 256 + 44, so the third flag reads back
    // as 44.
    for (int32_t f : {1, 2, 300}) PutS32(shortFlags, f);
    shortFlags.Seek(eBuffer_SeekStart, 0);
    ASSERT_TRUE(Variable_LoadGlobals(&shortFlags));
    EXPECT_EQ(Variable_FlagCount(), 3);
    EXPECT_EQ(Variable_GetFlags(VARIABLE_ID_BASE + 2), 300 & 0xFF);
    EXPECT_EQ(Variable_GetFlags(VARIABLE_ID_BASE + 3), 0);
    EXPECT_EQ(Variable_GetFlags(VARIABLE_ID_BASE + 9999), 0) << "no read past the loaded array";
    // After the load only offsets 0 to 2 exist. Offset 9999 was valid with the full array, so this
    // shows that the bounds follow the current length and not the constant.
    Variable_SetFlags(VARIABLE_ID_BASE + 9999, 1);
    EXPECT_EQ(Variable_GetFlags(VARIABLE_ID_BASE + 9999), 0) << "no write past the loaded array";
    RValue out = Number(5);
    // The shorter flag array does not stop the globals from loading: slot 1 held "Aria" and is now
    // undefined.
    ASSERT_TRUE(Variable_GetGlobal(1, kWhole, &out));
    EXPECT_EQ(out.Kind(), VALUE_UNDEFINED);

    // A flag count of 0 frees the array.
    IBuffer noFlags;
    PutS32(noFlags, 3);
    for (int i = 0; i < 3; ++i) {
        RValue kind = Number(VALUE_UNDEFINED);
        noFlags.WriteChecked(eBuffer_U32, &kind);
    }
    PutS32(noFlags, 0);
    noFlags.Seek(eBuffer_SeekStart, 0);
    ASSERT_TRUE(Variable_LoadGlobals(&noFlags));
    EXPECT_EQ(Variable_FlagCount(), 0);
    EXPECT_EQ(Variable_GetFlags(VARIABLE_ID_BASE), 0);
}

// ---------------------------------------------------------------------------
// Target names

TEST_F(VariableAccess, TargetNames) {
    ZVObjectBase* global = NewGlobal(1);
    ZVObjectBase* function = NewStruct("Function");
    // The object kind is set by hand on plain structs, which is enough for naming them and avoids
    // building a real method or accessor.
    function->objectKind = OBJECT_KIND_METHOD;
    ZVObjectBase* pair = NewStruct("Accessor");
    pair->objectKind = OBJECT_KIND_ACCESSOR;
    CInstance* self = NewInstance();
    CInstance* other = NewInstance();
    g_instances[100070] = {self, true};

    // Structs are named through the global selector, which takes any object.
    struct StructCase {
        ZVObjectBase* obj;
        const char* className;
        const char* name;
        bool notFound;
    };
    // Expected names for class names: the "twl_Script_" prefix is dropped, "___struct___41" is
    // shortened to "struct", and "Object" stays as it is. A missing class name and a missing
    // object both give the unknown name and set the not-found state.
    const StructCase structs[] = {
        {global, "twl_Script_Player", "Player", false},
        {global, "___struct___41", "struct", false},
        {global, "Object", "Object", false},
        {global, nullptr, "<unknown_object>", true},
        {function, "Function", "function", false},
        {pair, "Accessor", "accessor", false},
        {nullptr, nullptr, "<unknown_object>", true},
    };
    for (const StructCase& c : structs) {
        SCOPED_TRACE(c.name);
        // Several cases reuse the same global object, so its class name is set anew each time. The
        // null case is skipped because there is no object to name.
        if (c.obj != nullptr) c.obj->className = c.className;
        g_pGlobal = c.obj;
        // The not-found state outlasts a call, so it is cleared first. Otherwise the unknown
        // object would make the cases after it look not found as well.
        Variable_ClearInstanceNotFound();
        EXPECT_STREQ(Object_GetTargetName(self, other, VARIABLE_SELECTOR_GLOBAL), c.name);
        EXPECT_EQ(Variable_GetInstanceNotFound(), c.notFound);
    }
    g_pGlobal = global;

    // Instances are named by their object definition, which this layer does
    // not load; what names nothing sets the not-found state.
    for (int selector : {VARIABLE_SELECTOR_SELF, VARIABLE_SELECTOR_OTHER, VARIABLE_SELECTOR_NOONE, 100070, 100071, 5}) {
        SCOPED_TRACE(selector);
        Variable_ClearInstanceNotFound();
        EXPECT_STREQ(Object_GetTargetName(self, other, selector), "<unknown_object>");
        EXPECT_TRUE(Variable_GetInstanceNotFound());
    }
}

// ---------------------------------------------------------------------------
// The builtin-variable table

TEST_F(VariableAccess, BuiltinGetAndSetRefuseIdsOutsideTheTable) {
    CInstance* inst = NewInstance();
    RValue v = Number(2);
    // Covers a negative id, the first id past the registered entries, ids that are within the
    // limits but unregistered, the limit itself, and the extremes of int.
    for (int id : {-1, BuiltinVar_Count(), BUILTIN_VARIABLE_MAX - 1, BUILTIN_VARIABLE_ID_LIMIT - 1,
                   BUILTIN_VARIABLE_ID_LIMIT, INT_MAX, INT_MIN}) {
        SCOPED_TRACE(id);
        RValue out = Text("old");
        EXPECT_FALSE(BuiltinVar_Get(inst, id, kWhole, &out));
        EXPECT_EQ(out.Kind(), VALUE_UNSET);
        EXPECT_FALSE(BuiltinVar_Set(inst, id, kWhole, &v));
        EXPECT_STREQ(BuiltinVar_GetName(id), "<unknown built-in variable>");
    }
    EXPECT_FALSE(BuiltinVar_Set(inst, bboxId_, kWhole, &v)) << "no setter";
    RValue out;
    // A null instance is acceptable here because "room_speed" is global-scope and its callbacks
    // ignore that argument.
    ASSERT_TRUE(BuiltinVar_Get(nullptr, roomSpeedId_, kWhole, &out));
    EXPECT_EQ(out.real, 60);
    EXPECT_TRUE(BuiltinVar_Set(nullptr, roomSpeedId_, kWhole, &v));
    EXPECT_EQ(g_builtin.sets, 1);

    EXPECT_TRUE(BuiltinVar_IsInstanceScoped(xId_));
    EXPECT_TRUE(BuiltinVar_IsInstanceScoped(bboxId_));
    EXPECT_FALSE(BuiltinVar_IsInstanceScoped(roomSpeedId_));
    EXPECT_FALSE(BuiltinVar_IsInstanceScoped(-1));
    const BuiltinVariable* entry = BuiltinVar_GetEntry(xId_);
    ASSERT_NE(entry, nullptr);
    // Whether an entry is settable follows from how it was registered: "x" was given a setter and
    // "bbox_left" a null one.
    EXPECT_TRUE(entry->settable);
    EXPECT_FALSE(BuiltinVar_GetEntry(bboxId_)->settable);
}

// Two different names whose hashes agree in the 31 bits the maps keep.
std::pair<std::string, std::string> FindHashCollision() {
    // Maps each masked hash to the first name that had it. All generated names differ, so a failed
    // insert means two names share a hash. If hashes spread evenly over 2^31 values, a first match
    // is likely within some tens of thousands of names, far below the limit of 4 million.
    std::unordered_map<uint32_t, std::string> seen;
    char name[32];
    for (int i = 0; i < 4000000; ++i) {
        std::snprintf(name, sizeof name, "v%d", i);
        uint32_t hash = String_Hash(name) & 0x7FFFFFFFu;
        auto [it, inserted] = seen.emplace(hash, name);
        if (!inserted) return {it->second, name};
    }
    // Two empty strings mean that no pair was found. The caller asserts on this, so the test fails
    // there instead of running on names that do not collide.
    return {};
}

TEST_F(VariableAccess, BuiltinLookupsCompareTextsNotOnlyHashes) {
    const auto [builtinName, collidingName] = FindHashCollision();
    ASSERT_FALSE(builtinName.empty()) << "no colliding pair found";
    ASSERT_EQ(String_Hash(builtinName.c_str()) & 0x7FFFFFFFu, String_Hash(collidingName.c_str()) & 0x7FFFFFFFu);

    // Only the first name of the pair becomes a builtin. A table that compared hashes alone would
    // then also find the second name, return the builtin's id for it and never create the ordinary
    // variable.
    BuiltinVar_Add(builtinName.c_str(), GetRoomSpeed, nullptr);
    const int builtinId = BuiltinVar_Find(builtinName.c_str());
    ASSERT_GE(builtinId, 0);
    EXPECT_EQ(BuiltinVar_Find(collidingName.c_str()), -1);
    const int scriptId = Variable_GetOrAddId(collidingName.c_str());
    EXPECT_GE(scriptId, VARIABLE_ID_BASE) << "a name sharing a builtin's hash is an ordinary variable";
    EXPECT_EQ(Variable_Declare(collidingName.c_str()), scriptId);
    EXPECT_GE(Variable_DeclareLegacy(collidingName.c_str()), VARIABLE_ID_BASE);
    EXPECT_EQ(Variable_GetOrAddId(builtinName.c_str()), builtinId);

    // Registered the other way round, the other name is the builtin.
    BuiltinVar_Add(collidingName.c_str(), GetRoomSpeed, nullptr);
    // The id is the last position in the table, so the second registration made a new entry. The
    // check after it shows that the first name was not redirected to that entry.
    EXPECT_EQ(BuiltinVar_Find(collidingName.c_str()), BuiltinVar_Count() - 1);
    EXPECT_EQ(BuiltinVar_Find(builtinName.c_str()), builtinId);
}

// A name is looked up by its text, never only by where the text is stored:
// a buffer reused for another name, a name the table maps to a new id and
// tables made again all give the id the table holds at the time.
TEST_F(VariableAccess, NameLookupsFollowTheTextAndTheTableNotTheAddress) {
    // One buffer is reused for all names, so the address stays the same while the text changes. A
    // lookup that trusted the address would return the id of "alpha" for each of them.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%s", "alpha");
    const int alpha = Variable_GetOrAddId(buffer);
    ASSERT_GE(alpha, VARIABLE_ID_BASE);
    EXPECT_EQ(Variable_GetOrAddId(buffer), alpha);

    struct Step {
        const char* text;   // written into the same buffer
        const char* other;  // the same name from another address
    };
    // The names differ from "alpha" in the last letter, by being shorter and by being longer, with
    // "alpha" itself in between. A comparison that checked only a prefix or only the length would
    // mix up at least one pair.
    const Step steps[] = {{"alphb", "alphb"}, {"alph", "alph"}, {"alpha", "alpha"}, {"alphab", "alphab"}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.text);
        std::snprintf(buffer, sizeof buffer, "%s", step.text);
        const int id = Variable_GetOrAddId(buffer);
        EXPECT_EQ(Variable_LookupId(step.other), id);
        EXPECT_EQ(Variable_FindId(nullptr, buffer), id);
        EXPECT_EQ(Variable_Declare(buffer), id);
        // Requires the old id for "alpha" and a different id for the other three texts, in a
        // single comparison.
        EXPECT_EQ(id == alpha, std::string(step.text) == "alpha");
    }

    // The table maps the name to another id: the next look-up sees it.
    std::snprintf(buffer, sizeof buffer, "%s", "alpha");
    EXPECT_EQ(Variable_GetOrAddId(buffer), alpha);
    // Maps a known name to a new id while the buffer's address and text stay the same. Checking
    // text and address alone is therefore not enough, and a remembered id has to be dropped when
    // the table changes.
    Variable_AddName(buffer, alpha + 1000);
    EXPECT_EQ(Variable_GetOrAddId(buffer), alpha + 1000);
    EXPECT_EQ(Variable_LookupId(buffer), alpha + 1000);

    // Tables made again do not hold the name any more.
    Variable_FreeNameTables();
    // With the tables freed, both lookups must answer -1 even though this buffer was resolved just
    // before. The name then gets an id again only through Variable_GetOrAddId.
    EXPECT_EQ(Variable_LookupId(buffer), -1);
    EXPECT_EQ(Variable_FindId(nullptr, buffer), -1);
    const int again = Variable_GetOrAddId(buffer);
    EXPECT_EQ(Variable_LookupId("alpha"), again);
}

TEST_F(VariableAccess, TheTableRefusesThe501stVariableVisibly) {
    // Drops the three entries from SetUp, so the loop fills the table from empty to exactly its
    // limit.
    BuiltinVar_Reset();
    CaptureConsole console;
    // The console pointer is global and the capture object is local. Only EXPECT checks stand
    // between the swap and the restore, because an ASSERT would return early and leave the pointer
    // aimed at a destroyed object.
    tagIConsole* previous = NormalConsole;
    NormalConsole = &console;
    for (int i = 0; i < BUILTIN_VARIABLE_MAX; ++i) {
        std::string name = "b" + std::to_string(i);
        BuiltinVar_Add(name.c_str(), GetRoomSpeed, nullptr);
    }
    // No message yet, so the last permitted entry was accepted quietly and the error below belongs
    // to the extra one alone.
    EXPECT_EQ(console.text, "");
    BuiltinVar_Add("one_too_many", GetRoomSpeed, nullptr);
    NormalConsole = previous;
    EXPECT_EQ(console.text, "INTERNAL ERROR: Adding too many variables\n");
    EXPECT_EQ(BuiltinVar_Count(), BUILTIN_VARIABLE_MAX);
    EXPECT_EQ(BuiltinVar_Find("one_too_many"), -1);
    EXPECT_GE(Variable_GetOrAddId("one_too_many"), VARIABLE_ID_BASE) << "its name becomes an ordinary variable";
}

TEST_F(VariableAccess, InitRegistersTheInstanceScopedVariablesBeforeTheMark) {
    BuiltinVar_Init();
    EXPECT_EQ(BuiltinVar_Find("x"), 0);
    EXPECT_TRUE(BuiltinVar_IsInstanceScoped(BuiltinVar_Find("x")));
    // Ids follow the order of registration, so the mark equals the id of the first entry added
    // after it. A builtin moved across that line during registration would change its scope.
    EXPECT_EQ(BuiltinVar_GetInstanceMark(), BuiltinVar_Find("argument_relative")) << "the first global-scope name";
    EXPECT_LT(BuiltinVar_GetInstanceMark(), BuiltinVar_Count());
    BuiltinVar_Add("later", GetRoomSpeed, nullptr);
    EXPECT_FALSE(BuiltinVar_IsInstanceScoped(BuiltinVar_Find("later")))
        << "variables added after the mark are global-scope";
    // The reset must clear the mark together with the entries. A mark left over would make the
    // first names registered later count as instance-scoped.
    BuiltinVar_Reset();
    EXPECT_EQ(BuiltinVar_Count(), 0);
    EXPECT_EQ(BuiltinVar_GetInstanceMark(), 0);
    EXPECT_EQ(Variable_FlagCount(), 0) << "the reset frees the flag bytes";
}

}  // namespace

}  // namespace Variable_test
