// The object base: variables by id and the prototype chain, the named setters,
// freeing contents, pooled allocation, native structs, arrays, method values
// and weak references.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/Accessor.h"
#include "core/Array.h"
#include "core/GC.h"
#include "core/ObjectBase.h"
#include "core/ScratchArena.h"
#include "core/ScriptRef.h"
#include "script/Code_Variable.h"
#include "script/Error.h"
#include "world/Run_Main.h"
#include "support/CollectedGlobal.h"

namespace ObjectBase_test {

namespace {

// Each test runs against a freshly opened collected global and has to leave nothing behind.
// TearDown closes the global, then expects no live collector objects and the same number of live
// strings as at setup, so a reference leaked in a test body shows up as a failure here and not at
// the leaking line.
class ObjectBaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The running flag is shared by the whole process and changes what GetDisposeMethod
        // answers, so every test starts with it off.
        Run_SetRunning(false);
        global = OpenCollectedGlobal();
        // Taken after the global is open. The comparison in TearDown is exact, so one release too
        // many fails just as a leaked string does.
        stringsBefore = RefString_LiveCount();
    }
    void TearDown() override {
        Run_SetRunning(false);
        // The close comes before both checks, because they count what survives it.
        CloseCollectedGlobal();
        EXPECT_EQ(GC_LiveCount(), 0);
        EXPECT_EQ(RefString_LiveCount(), stringsBefore);
    }

    // Registers the name when it has no id yet. Tests about unknown names therefore pass the text
    // itself and must not go through this helper first.
    static int Id(const char* name) { return Variable_GetOrAddId(name); }

    ZVObjectBase* global = nullptr;
    // Tests that raise errors on purpose add the strings kept by the error report to this
    // baseline.
    int64_t stringsBefore = 0;
};

// A getter that reports the object it was called for.
void SelfNumberGetter(ZVObjectBase* self, RValue* result, int32_t index) {
    // The result may still hold an earlier value, which is released before its fields are
    // overwritten below.
    RValue_Destroy(result);
    result->flags = 0;
    RValue* n = self->FindVariable(Variable_GetOrAddId("n"));
    // The number tells which object and which index the getter received. With n = 41 a whole-value
    // read gives 41 and an indexed read 1041; an object without its own n gives -1.
    result->real = (n != nullptr ? n->real : -1.0) + (index == ACCESSOR_WHOLE_VALUE ? 0.0 : 1000.0);
    result->kind = VALUE_NUMBER;
}

// Outlives the single test. Only a number is stored here; a string could stay referenced past
// TearDown and upset the string count.
RValue g_lastSet;
void RecordSetter(ZVObjectBase*, const RValue* value) { g_lastSet = *value; }

// ---------------------------------------------------------------------------
// Variables and the prototype chain

TEST_F(ObjectBaseTest, MissingVariableIsCreatedOnTheObjectItselfEvenWithAPrototype) {
    ZVObjectBase* proto = Struct_Create(nullptr);
    proto->AddReal("onProto", 7.0);
    ZVObjectBase* object = Struct_Create(nullptr);
    object->prototype = proto;

    const int id = Id("missingEverywhere");
    // The returned pointer is usable even though no object on the chain has the name: an unset
    // entry is made for it on the reading object.
    RValue* v = object->GetVariableRef(id);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->kind, static_cast<uint32_t>(VALUE_UNSET));
    // FindVariable looks only at the object's own entries and creates nothing, so it can show
    // where the new entry landed.
    EXPECT_EQ(object->FindVariable(id), v);
    EXPECT_EQ(proto->FindVariable(id), nullptr);
    EXPECT_EQ(object->GetVariableRef(id), v) << "the second read finds the same entry";

    // The own lookup never consults the chain.
    RValue* own = object->GetOwnVariableRef(Id("onProto"));
    EXPECT_EQ(own->kind, static_cast<uint32_t>(VALUE_UNSET));
    // The unset entry just made on the object hides the prototype's value but does not change it.
    EXPECT_EQ(proto->FindVariable(Id("onProto"))->real, 7.0);
}

TEST_F(ObjectBaseTest, PrototypeValueIsReturnedByReference) {
    ZVObjectBase* grand = Struct_Create(nullptr);
    grand->AddReal("depth", 2.0);
    ZVObjectBase* proto = Struct_Create(nullptr);  // no map of its own: skipped
    proto->prototype = grand;
    ZVObjectBase* object = Struct_Create(nullptr);
    object->prototype = proto;

    RValue* v = object->GetVariableRef(Id("depth"));
    ASSERT_EQ(v, grand->FindVariable(Id("depth")));
    // The pointer is the grandparent's own entry, so a write through it is seen by each object
    // that inherits from there. No copy is made on the reading object.
    v->real = 5.0;
    EXPECT_EQ(grand->FindVariable(Id("depth"))->real, 5.0);
    EXPECT_EQ(object->FindVariable(Id("depth")), nullptr);
}

TEST_F(ObjectBaseTest, PropertyAccessorOnTheChainGivesTheGettersResult) {
    ZVObjectBase* proto = Struct_Create(nullptr);
    ZVObjectBase* accessor = Accessor_Create(SelfNumberGetter, RecordSetter);
    ASSERT_NE(accessor, nullptr);
    EXPECT_EQ(accessor->objectKind, OBJECT_KIND_PROPERTY);
    EXPECT_STREQ(accessor->className, "Property");
    proto->AddObject("computed", accessor);
    ZVObjectBase* object = Struct_Create(nullptr);
    object->prototype = proto;
    // The number sits on the reader only. A getter called with the prototype as self would find no
    // n and give -1 instead of 41.
    object->AddReal("n", 41.0);

    RValue* v = object->GetVariableRef(Id("computed"));
    EXPECT_EQ(v->kind, static_cast<uint32_t>(VALUE_NUMBER));
    EXPECT_EQ(v->real, 41.0) << "the getter ran with the reading object as self";
    // The getter's result has storage of its own, so the accessor member on the prototype is still
    // there afterwards.
    EXPECT_NE(v, proto->FindVariable(Id("computed")));
    // The own lookup returns the accessor object itself.
    EXPECT_EQ(proto->GetOwnVariableRef(Id("computed"))->obj, accessor);

    RValue written(3.5);
    EXPECT_TRUE(Accessor_CallSetter(accessor, object, &written));
    EXPECT_EQ(g_lastSet.real, 3.5);
    // Without a setter the call reports false. This accessor is stored nowhere; the collector owns
    // it and reclaims it when the global closes.
    EXPECT_FALSE(Accessor_CallSetter(Accessor_Create(SelfNumberGetter, nullptr), object, &written));
    // An accessor needs at least one of the two functions; with neither, none is created.
    EXPECT_EQ(Accessor_Create(nullptr, nullptr), nullptr);
}

TEST_F(ObjectBaseTest, SlotArrayServesItsIdsAndTheMapTheRest) {
    // Four slots serve the ids 0 to 3.
    ZVObjectBase* object = ZVObjectBase::Alloc(4, VALUE_UNDEFINED, OBJECT_KIND_STRUCT, true);
    ASSERT_NE(object->slots, nullptr);
    EXPECT_EQ(object->GetSlot(2), &object->slots[2]);
    // This relies on the new id being 4 or higher, so that it falls outside the slot array.
    RValue* far = object->GetSlot(Id("farAway"));
    EXPECT_EQ(far, object->FindVariable(Id("farAway"))) << "ids past the slot array use the map";
    // A negative id has to go to the map as well; checking only the upper bound would index in
    // front of the array.
    RValue* negative = object->GetSlot(-1);
    EXPECT_EQ(negative, object->FindVariable(-1));

    // The plain lookup must not register the name as a side effect, which the id of -1 on the next
    // line confirms.
    EXPECT_EQ(ZVObjectBase::FindSlotByName(object, "never registered name xyz"), nullptr);
    EXPECT_EQ(Variable_FindId(nullptr, "never registered name xyz"), -1);
    // This variant registers an unknown name and creates its entry, so the plain lookup that
    // follows finds the same slot.
    RValue* added = ZVObjectBase::FindOrAddSlotByName(object, "registered by lookup");
    EXPECT_NE(added, nullptr);
    EXPECT_GE(Variable_FindId(nullptr, "registered by lookup"), 0);
    EXPECT_EQ(ZVObjectBase::FindSlotByName(object, "registered by lookup"), added);
}

TEST_F(ObjectBaseTest, HasOwnVariableIgnoresUnsetMembersAndUnknownNames) {
    ZVObjectBase* object = Struct_Create(nullptr);
    EXPECT_FALSE(object->HasOwnVariable("present"));
    // Reading by reference leaves an entry in the map, but an unset entry still counts as absent
    // until something is stored in it.
    object->GetOwnVariableRef(Id("present"));  // created unset
    EXPECT_FALSE(object->HasOwnVariable("present"));
    object->AddInt("present", 1);
    EXPECT_TRUE(object->HasOwnVariable("present"));
    EXPECT_FALSE(object->HasOwnVariable("name nobody registered"));
}

// ---------------------------------------------------------------------------
// Named setters

TEST_F(ObjectBaseTest, SettersStoreTheirKindsAndFlags) {
    ZVObjectBase* object = Struct_Create(nullptr);
    ZVObjectBase* other = Struct_Create(nullptr);
    int pointee = 0;
    object->AddString("s", "text", 7);
    object->AddInt("i", -3, 1);
    object->AddReal("r", 2.5, 2);
    object->AddObject("o", other, 4);
    object->AddPtr("p", &pointee, 0);
    // 1 << 40 does not fit in 32 bits, so a setter that narrowed the value would be caught.
    object->AddInt64("l", 1ll << 40, 6);
    object->AddBool("b", true, 0);
    // 0x102 is 258 and its low byte is 2. A setter that kept the whole argument would store 258,
    // and one that normalised it would store 1.
    object->AddBool("b2", 0x102, 0);

    struct Case {
        const char* name;
        uint32_t kind;
        uint32_t flags;
    };
    // Integers are stored as ordinary numbers and read back through real; only AddInt64 keeps an
    // integer payload. The flags are expected back exactly as passed.
    const Case cases[] = {{"s", VALUE_STRING, 7}, {"i", VALUE_NUMBER, 1}, {"r", VALUE_NUMBER, 2},
                          {"o", VALUE_STRUCT, 4}, {"p", VALUE_PTR, 0},    {"l", VALUE_INT64, 6},
                          {"b", VALUE_BOOL, 0},   {"b2", VALUE_BOOL, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RValue* v = object->FindVariable(Id(c.name));
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->kind, c.kind);
        EXPECT_EQ(v->flags, c.flags);
    }
    EXPECT_STREQ(object->FindVariable(Id("s"))->AsString(), "text");
    EXPECT_EQ(object->FindVariable(Id("i"))->real, -3.0);
    EXPECT_EQ(object->FindVariable(Id("o"))->obj, other);
    EXPECT_EQ(object->FindVariable(Id("p"))->ptr, &pointee);
    EXPECT_EQ(object->FindVariable(Id("l"))->i64, 1ll << 40);
    EXPECT_EQ(object->FindVariable(Id("b"))->real, 1.0);
    EXPECT_EQ(object->FindVariable(Id("b2"))->real, 2.0) << "the low byte of the argument";
}

TEST_F(ObjectBaseTest, SettersReleaseTheOldValueAndCopyReferences) {
    ZVObjectBase* object = Struct_Create(nullptr);
    RValue text;
    RValue_InitString(&text, "shared");
    object->AddRValue("v", &text);
    // Two holders: the local value and the member.
    EXPECT_EQ(text.str->refCount.load(), 2);
    object->AddReal("v", 1.0);
    EXPECT_EQ(text.str->refCount.load(), 1) << "the replaced string was released";

    RefDynamicArrayOfRValue* array = Array_Create(1);
    RValue arrayValue;
    // Filling the fields by hand takes no reference. The count of 1 that Array_Create starts with
    // stands for this value, and the member's copy makes it 2.
    arrayValue.arr = array;
    arrayValue.kind = VALUE_ARRAY;
    object->AddRValue("a", &arrayValue);
    EXPECT_EQ(array->refCount, 2);
    // Source and destination are the same entry. Releasing the old value must not destroy or lose
    // the new one, and the count has to end at 2 again, neither 1 nor 3.
    object->AddRValue("a", object->FindVariable(Id("a")));  // the value is its own source
    EXPECT_EQ(array->refCount, 2);
    EXPECT_EQ(object->FindVariable(Id("a"))->arr, array);
    object->AddInt("a", 0);
    EXPECT_EQ(array->refCount, 1);
    // Whatever protection from collection a setter takes while it works must be given up by the
    // time it returns.
    EXPECT_EQ(GC_ProtectedCount(), 0);
}

TEST_F(ObjectBaseTest, SettersDoNothingOnANonExtensibleObject) {
    ZVObjectBase* object = Struct_Create(nullptr);
    object->AddInt("kept", 5);
    // Cleared only after the first member is stored, so the calls below meet both an existing
    // member and a new name.
    object->flags &= ~OBJECT_FLAG_EXTENSIBLE;
    ASSERT_FALSE(object->IsExtensible());
    RValue number(9.0);
    object->AddInt("kept", 1);
    object->AddReal("kept", 1.0);
    object->AddString("kept", "x");
    object->AddRValue("kept", &number);
    object->AddBool("kept", 1);
    object->AddObject("kept", object);
    object->AddInt("fresh", 1);
    // Existing members are frozen too, not just the adding of new ones: value and kind stay as
    // they were.
    EXPECT_EQ(object->FindVariable(Id("kept"))->real, 5.0);
    EXPECT_EQ(object->FindVariable(Id("kept"))->kind, static_cast<uint32_t>(VALUE_NUMBER));
    EXPECT_EQ(object->FindVariable(Id("fresh")), nullptr);
}

// ---------------------------------------------------------------------------
// Freeing and pooling

TEST_F(ObjectBaseTest, FreeContentsKeepsOnlyASmallMap) {
    struct Case {
        const char* name;
        int members;
        bool keepMap;
        bool mapRemains;
    };
    const Case cases[] = {{"small map kept", 3, true, true},
                          {"map grown to 16 dropped", 8, true, false},
                          {"no keepMap", 3, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZVObjectBase* object = Struct_Create(nullptr);
        // Strings are used as values so that the live string count shows whether each member was
        // really released.
        for (int i = 0; i < c.members; ++i) object->AddString(("m" + std::to_string(i)).c_str(), "member");
        if (c.members == 8) {
            // Pins the growth this case depends on: eight members must have pushed the map to 16
            // entries, or the case would not test the dropping of a grown map.
            ASSERT_EQ(object->vars->Capacity(), 16);
        }
        object->FreeContents(c.keepMap, nullptr);
        EXPECT_EQ(object->prototype, nullptr);
        if (c.mapRemains) {
            ASSERT_NE(object->vars, nullptr);
            // A kept map is emptied, so the object can be filled again without allocating a new
            // one.
            EXPECT_EQ(object->vars->Used(), 0);
        } else {
            EXPECT_EQ(object->vars, nullptr);
        }
        // The strings go at once, without waiting for a collection.
        EXPECT_EQ(RefString_LiveCount(), stringsBefore);
    }
}

TEST_F(ObjectBaseTest, FreedPlainStructsAreReusedFromTheirKindsList) {
    ZVObjectBase* object = ZVObjectBase::Alloc(2, VALUE_UNSET, OBJECT_KIND_ACCESSOR, true);
    object->slots[0].InitReal(4.0);
    object->AddString("name", "x");
    object->className = "Pair";
    // The list may already hold objects from earlier work, so only the difference is compared.
    const int pooled = ZVObjectBase::PooledCount(OBJECT_KIND_ACCESSOR);
    // With true the object goes to the free list of its kind. It leaves the collector's table but
    // its memory stays allocated, which is why its className can still be read below.
    GC_FreeObject(object, true);
    EXPECT_FALSE(GC_IsInTable(object));
    EXPECT_EQ(ZVObjectBase::PooledCount(OBJECT_KIND_ACCESSOR), pooled + 1);
    EXPECT_EQ(object->className, nullptr);
    EXPECT_EQ(RefString_LiveCount(), stringsBefore);

    // Three slots are requested where the freed object had two: the object is reused, but its slot
    // array must match the new size.
    ZVObjectBase* again = ZVObjectBase::Alloc(3, VALUE_UNSET, OBJECT_KIND_ACCESSOR, true);
    EXPECT_EQ(again, object);
    EXPECT_EQ(again->slotCount, 3u);
    ASSERT_NE(again->slots, nullptr);
    // This includes slot 0, which held 4.0 in the object's former life.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(again->slots[i].kind, static_cast<uint32_t>(VALUE_UNSET));
    EXPECT_TRUE(GC_IsInTable(again));
    EXPECT_EQ(again->flags, OBJECT_FLAG_EXTENSIBLE);

    GC_FreeObject(again, false);
    // Empties the free lists, so the count is exactly 0 whatever was pooled before.
    ZVObjectBase::DeletePooled();
    EXPECT_EQ(ZVObjectBase::PooledCount(OBJECT_KIND_ACCESSOR), 0);
}

// Caches of slots rely on a value block keeping its address while it is in
// the map, and on the variable stamp changing whenever blocks can leave.
TEST_F(ObjectBaseTest, ValueBlocksKeepTheirAddressWhileTheMapGrows) {
    ZVObjectBase* object = Struct_Create(nullptr);
    const int id = Id("kept");
    RValue* block = object->GetOwnVariableRef(id);
    block->InitReal(8.0);
    // Taken once the block exists, so that the hundred additions below are the only thing that
    // could change it.
    const uint64_t stamp = object->varStamp;
    for (int i = 0; i < 100; ++i) object->GetOwnVariableRef(Id(("filler" + std::to_string(i)).c_str()))->InitReal(i);
    // With 101 members the map must have grown several times, which is what makes the unchanged
    // address below meaningful.
    ASSERT_GE(object->vars->Capacity(), 128);
    EXPECT_EQ(object->FindVariable(id), block);
    EXPECT_EQ(object->varStamp, stamp) << "growing the map keeps every block where it was";
    object->FreeContents(true, nullptr);
    EXPECT_NE(object->varStamp, stamp) << "freed blocks must not be found through a remembered slot";
}

// A struct freed and taken again from the free list (at the same address)
// has none of the old struct's variables, also for access by id that found
// them before.
TEST_F(ObjectBaseTest, AReusedStructDoesNotSeeTheVariablesOfTheFreedOne) {
    const int hp = Id("hp");
    ZVObjectBase* first = Struct_Create(nullptr);
    RValue five(5.0);
    // Writing and reading by id before the free gives any remembered slot the chance to be filled;
    // without these accesses the test could not catch a stale one.
    ASSERT_TRUE(Variable_SetValue(first, hp, VARIABLE_ARRAY_INDEX_NONE, &five));
    RValue out;
    ASSERT_TRUE(Variable_GetValue(first, hp, VARIABLE_ARRAY_INDEX_NONE, &out));
    EXPECT_EQ(out.real, 5.0);
    GC_FreeObject(first, true);

    ZVObjectBase* second = Struct_Create(nullptr);
    // The same address is the precondition of the whole test. With a different one the checks
    // below would pass without proving anything, so the test stops here.
    ASSERT_EQ(second, first) << "taken from the free list";
    EXPECT_FALSE(Variable_GetValue(second, hp, VARIABLE_ARRAY_INDEX_NONE, &out)) << "no hp on the new struct";
    // A failed read also clears the output, so the 5 from the earlier read is not mistaken for a
    // value.
    EXPECT_EQ(out.Kind(), static_cast<uint32_t>(VALUE_UNSET));
    RValue seven(7.0);
    ASSERT_TRUE(Variable_SetValue(second, hp, VARIABLE_ARRAY_INDEX_NONE, &seven));
    ASSERT_NE(second->FindVariable(hp), nullptr) << "the write made the new struct's own variable";
    EXPECT_EQ(second->FindVariable(hp)->real, 7.0);

    // The block the freed struct had went back to the pool; a third struct
    // that takes it starts without a value.
    ZVObjectBase* third = Struct_Create(nullptr);
    RValue* fresh = third->GetOwnVariableRef(Id("other"));
    EXPECT_EQ(fresh->Kind(), static_cast<uint32_t>(VALUE_UNSET));
    // Checks that the third struct did not take the block the second one is still using.
    EXPECT_TRUE(Variable_GetValue(second, hp, VARIABLE_ARRAY_INDEX_NONE, &out));
    EXPECT_EQ(out.real, 7.0);
}

int g_calls = 0;
ZVObjectBase* g_self = nullptr;
// Records who was called and returns the number of arguments, so a test can see that both self and
// argc arrived.
void CountingNative(RValue& result, CInstance* self, CInstance*, int argc, RValue*) {
    ++g_calls;
    // Natives receive self as a CInstance pointer even when a plain struct is passed. The pointer
    // is converted back only to be compared.
    g_self = reinterpret_cast<ZVObjectBase*>(self);
    result = RValue(static_cast<double>(argc));
}

TEST_F(ObjectBaseTest, DisposeMethodLookup) {
    ZVObjectBase* object = Struct_Create(nullptr);
    object->AddReal("@@Dispose@@", 1.0);
    // Switched on before the first lookup; otherwise the null below would come from the running
    // flag and say nothing about the number.
    Run_SetRunning(true);
    EXPECT_EQ(object->GetDisposeMethod(), nullptr) << "a number is no dispose method";
    ZVObjectBase* fn = JS_CreateNativeFunction(CountingNative, 0, false);
    object->AddObject("@@Dispose@@", fn);
    ASSERT_NE(object->GetDisposeMethod(), nullptr);
    EXPECT_EQ(object->GetDisposeMethod()->obj, fn);
    ZVObjectBase* child = Struct_Create(nullptr);
    child->prototype = object;
    EXPECT_EQ(child->GetDisposeMethod(), nullptr) << "the prototype chain is not consulted";
    Run_SetRunning(false);
    EXPECT_EQ(object->GetDisposeMethod(), nullptr) << "nothing while the game is not running";
}

// ---------------------------------------------------------------------------
// Generic objects, native structs, method values

TEST_F(ObjectBaseTest, GenericObjectsShareTheObjectPrototype) {
    RValue result;
    // The new struct is returned and also written into the result value; both name the same
    // object.
    ZVObjectBase* a = Struct_Create(&result);
    ZVObjectBase* b = Struct_Create(nullptr);
    EXPECT_EQ(result.kind, static_cast<uint32_t>(VALUE_STRUCT));
    EXPECT_EQ(result.obj, a);
    EXPECT_STREQ(a->className, "Object");
    ASSERT_NE(a->prototype, nullptr);
    EXPECT_EQ(a->prototype, b->prototype);
    EXPECT_STREQ(a->prototype->className, "[[Object]]");
    // Found through the chain, on the shared prototype. If it were missing, the read would create
    // an unset entry, which is not callable, so the next check would fail.
    RValue* toString = a->GetVariableRef(Id("toString"));
    EXPECT_TRUE(JS_IsCallable(toString));
    EXPECT_EQ(toString->flags, static_cast<uint32_t>(VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE));
}

TEST_F(ObjectBaseTest, MethodValuesCallTheirNativeWithSelfOrTheBoundSelf) {
    // The factory returns the base type; the cast is needed to reach boundSelf further down.
    auto* fn = static_cast<CScriptRef*>(JS_CreateNativeFunction(CountingNative, 2, true));
    EXPECT_EQ(fn->objectKind, OBJECT_KIND_METHOD);
    EXPECT_STREQ(fn->className, "Function");
    EXPECT_NE(fn->flags & OBJECT_FLAG_CONSTRUCTOR, 0u);
    // The length member is the declared argument count and does not limit a call: three arguments
    // are passed below and all three arrive.
    EXPECT_EQ(fn->FindVariable(Id("length"))->real, 2.0);
    ZVObjectBase* proto = Method_GetPrototype();
    EXPECT_EQ(fn->prototype, proto);
    EXPECT_STREQ(proto->className, "[[Method]]");
    // The chain of a function ends at the method prototype and does not continue to the one plain
    // structs share.
    EXPECT_EQ(proto->prototype, nullptr);

    ZVObjectBase* self = Struct_Create(nullptr);
    RValue value;
    value.obj = fn;
    value.kind = VALUE_STRUCT;
    RValue args[3] = {RValue(1.0), RValue(2.0), RValue(3.0)};
    RValue result;
    g_calls = 0;
    // A return of 0 means the call was made; a value that cannot be called gives 1, as at the end
    // of this test.
    EXPECT_EQ(JS_CallSelf(self, &result, &value, 3, args), 0);
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(g_self, self);
    EXPECT_EQ(result.real, 3.0);

    ZVObjectBase* bound = Struct_Create(nullptr);
    // Once a bound self is set it wins over the self passed by the caller.
    fn->boundSelf.obj = bound;
    fn->boundSelf.kind = VALUE_STRUCT;
    EXPECT_EQ(JS_CallSelf(self, &result, &value, 0, nullptr), 0);
    EXPECT_EQ(g_self, bound);

    RValue text;
    EXPECT_EQ(JS_CallSelf(self, &result, proto->GetVariableRef(Id("toString")), 0, nullptr), 0);
    RValue methodText;
    JS_CallSelf(self, &methodText, proto->FindVariable(Id("toString")), 0, nullptr);
    EXPECT_STREQ(methodText.AsString(), "function");
    EXPECT_EQ(JS_CallSelf(self, &result, &text, 0, nullptr), 1) << "not callable";
}

TEST_F(ObjectBaseTest, IsCallableByKind) {
    ZVObjectBase* plain = Struct_Create(nullptr);
    RValue structValue;
    structValue.obj = plain;
    structValue.kind = VALUE_STRUCT;
    RValue fnValue;
    fnValue.obj = JS_CreateNativeFunction(CountingNative, 0, false);
    fnValue.kind = VALUE_STRUCT;
    EXPECT_FALSE(JS_IsCallable(&structValue));
    EXPECT_TRUE(JS_IsCallable(&fnValue));
    EXPECT_FALSE(JS_IsCallable(nullptr));

    // The kinds a call can never take answer false quietly; every other kind
    // is reported by number and answers false too.
    const struct {
        uint32_t kind;
        bool reported;
    } cases[] = {
        {VALUE_NUMBER, false}, {VALUE_STRING, false}, {VALUE_UNDEFINED, false}, {VALUE_INT32, false},
        {VALUE_INT64, false},  {VALUE_NULL, false},   {VALUE_BOOL, false},      {VALUE_REF, false},
        {VALUE_UNSET, false},  {VALUE_ARRAY, true},   {VALUE_PTR, true},        {VALUE_VEC3, true},
        {VALUE_VEC4, true},    {VALUE_VEC44, true},   {VALUE_ACCESSOR, true},   {VALUE_ITERATOR, true},
    };
    for (const auto& c : cases) {
        RValue v;
        v.bits = 0;  // no payload is read
        v.kind = c.kind;
        // The error count is a running total, so each case compares against its own starting
        // value.
        const int errors = Error_RaisedCount();
        const int64_t strings = RefString_LiveCount();
        EXPECT_FALSE(JS_IsCallable(&v)) << "kind " << c.kind;
        stringsBefore += RefString_LiveCount() - strings;  // the error report keeps its text
        // The payload is empty, so the kind is reset before v goes out of scope; nothing may then
        // be released according to the tested kind.
        v.kind = VALUE_UNSET;
        if (!c.reported) {
            EXPECT_EQ(Error_RaisedCount(), errors) << "kind " << c.kind;
            continue;
        }
        EXPECT_EQ(Error_RaisedCount(), errors + 1) << "kind " << c.kind;
        EXPECT_EQ(std::string(Error_LastRaised()), "unhandled type for JS_IsCallable " + std::to_string(c.kind));
    }
}

// A "Property" getter that makes a new struct for every read, numbered in
// the order of the reads, with its number also as text.
int g_madeByGetter = 0;
// Each read yields a distinct struct held only by the result, so a result slot that is overwritten
// or collected too early can be told by its number and text.
void NewStructGetter(ZVObjectBase*, RValue* result, int32_t) {
    RValue_Destroy(result);
    ZVObjectBase* made = Struct_Create(result);
    ++g_madeByGetter;
    made->AddReal("n", g_madeByGetter);
    made->AddString("text", ("made " + std::to_string(g_madeByGetter)).c_str());
}

// What a getter gives through GetVariableRef is used by the caller for a
// while: other reads and a collection may come before it is done with it.
TEST_F(ObjectBaseTest, GetterResultStaysValidAcrossOtherReadsAndACollection) {
    ZVObjectBase* proto = Struct_Create(nullptr);
    // Only local pointers refer to the prototype and the readers, so they are rooted to survive
    // the collection below.
    GC_AddRoot(proto);
    proto->AddObject("made", Accessor_Create(NewStructGetter, nullptr));
    std::vector<ZVObjectBase*> readers;
    for (int i = 0; i < 3; ++i) {
        readers.push_back(Struct_Create(nullptr));
        readers.back()->prototype = proto;
        GC_AddRoot(readers.back());
    }
    // Restarted so that the first read makes struct number 1.
    g_madeByGetter = 0;

    RValue* first = readers[0]->GetVariableRef(Id("made"));
    ASSERT_EQ(first->Kind(), static_cast<uint32_t>(VALUE_STRUCT));
    ZVObjectBase* firstStruct = first->obj;
    std::vector<RValue*> others;
    // The reads alternate between readers 1 and 2, and reader 0 is left alone. They make the
    // structs numbered 2 to 101, so entry i holds i + 2.
    for (int i = 0; i < 100; ++i) others.push_back(readers[1 + i % 2]->GetVariableRef(Id("made")));
    // No variable refers to the made structs; the results handed out by GetVariableRef are all
    // that keeps them alive here.
    GC_CollectAll();

    ASSERT_EQ(first->Kind(), static_cast<uint32_t>(VALUE_STRUCT)) << "a later read took the first result's place";
    EXPECT_EQ(first->obj, firstStruct);
    ASSERT_TRUE(GC_IsInTable(firstStruct)) << "the collection freed a result still in use";
    EXPECT_EQ(firstStruct->FindVariable(Id("n"))->real, 1.0);
    EXPECT_STREQ(firstStruct->FindVariable(Id("text"))->AsString(), "made 1");
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(others[static_cast<size_t>(i)]->Kind(), static_cast<uint32_t>(VALUE_STRUCT)) << i;
        ASSERT_TRUE(GC_IsInTable(others[static_cast<size_t>(i)]->obj)) << i;
        EXPECT_EQ(others[static_cast<size_t>(i)]->obj->FindVariable(Id("n"))->real, i + 2.0);
    }

    // The next frame releases them; nothing holds the structs any more.
    ScratchArena_Reset();
    GC_CollectAll();
    // Only the address is looked up in the table. The struct itself, and the result pointers
    // collected above, must not be followed after the reset.
    EXPECT_FALSE(GC_IsInTable(firstStruct));
}

ZVObjectBase* g_nativeProto = nullptr;
// The second row has neither getter nor setter; its member on the prototype ends up as an
// undefined value instead of an accessor.
const NativeStructProperty kNativeProperties[] = {
    {"nativeValue", SelfNumberGetter, RecordSetter},
    {"nativeEmpty", nullptr, nullptr},
};

TEST_F(ObjectBaseTest, NativeStructsShareOnePrototypeOfAccessors) {
    // The cache is a global and may still hold a pointer from an earlier run, so it is cleared to
    // force a new prototype.
    g_nativeProto = nullptr;
    ZVObjectBase* a = Struct_Create(nullptr);
    a->InitNativeStruct(&g_nativeProto, "Widget", "WidgetPrototype", kNativeProperties, 2);
    ASSERT_NE(g_nativeProto, nullptr);
    ZVObjectBase* proto = g_nativeProto;
    ZVObjectBase* b = Struct_Create(nullptr);
    // The first call built the prototype and filled the cache; this one finds it filled and only
    // attaches to it.
    b->InitNativeStruct(&g_nativeProto, "Widget", "WidgetPrototype", kNativeProperties, 2);
    EXPECT_EQ(g_nativeProto, proto);
    EXPECT_EQ(a->prototype, proto);
    EXPECT_EQ(b->prototype, proto);
    EXPECT_STREQ(a->className, "Widget");
    EXPECT_STREQ(proto->className, "WidgetPrototype");
    EXPECT_EQ(proto->prototype, nullptr);
    EXPECT_TRUE(GC_IsRoot(proto));
    a->AddReal("n", 12.0);
    // The accessor lives on the shared prototype but runs with the reading struct as self, so it
    // finds that struct's n of 12.
    EXPECT_EQ(a->GetVariableRef(Id("nativeValue"))->real, 12.0);
    EXPECT_EQ(proto->FindVariable(Id("nativeEmpty"))->kind, static_cast<uint32_t>(VALUE_UNDEFINED));

    ZVObjectBase* noCache = Struct_Create(nullptr);
    ZVObjectBase* before = noCache->prototype;
    // Without a cache only the class name is set: the struct keeps the prototype it had.
    noCache->InitNativeStruct(nullptr, "Loose", "unused", kNativeProperties, 2);
    EXPECT_STREQ(noCache->className, "Loose");
    EXPECT_EQ(noCache->prototype, before);
    GC_RemoveRoot(proto);
}

// A cached prototype dies with the collector's roots; the cache must not
// keep pointing at it (a restarted game would use freed memory).
ZVObjectBase* g_releasedProto = nullptr;

TEST_F(ObjectBaseTest, ReleasingTheRootsForgetsCachedPrototypes) {
    g_releasedProto = nullptr;
    ZVObjectBase* a = Struct_Create(nullptr);
    a->InitNativeStruct(&g_releasedProto, "Gadget", "GadgetPrototype", kNativeProperties, 2);
    ASSERT_NE(g_releasedProto, nullptr);
    // Clears the variable whose address was passed to InitNativeStruct. That address is therefore
    // used long after the call, so a cache must be a variable that lives on, not a local.
    GC_ReleaseRoots();
    EXPECT_EQ(g_releasedProto, nullptr);
}

// A cached prototype lives while it is cached, also when it was made before
// any root container existed (instances or native structs made before a game
// is loaded); a new root container (the next game) starts with fresh ones
// rooted in it, and the last game's goes once nothing uses it.
ZVObjectBase* g_earlyProto = nullptr;

// Does not use the fixture, because it has to begin with no global open. It therefore closes the
// global and checks for leftovers itself.
TEST(CachedPrototypes, LiveWhileCachedAndANewRootContainerStartsFreshOnes) {
    Run_SetRunning(false);
    CloseCollectedGlobal();  // no game: no root container
    GC_Enable(true);
    g_earlyProto = nullptr;
    // The struct is dropped immediately, so afterwards nothing but the cache refers to the new
    // prototype.
    Struct_Create(nullptr)->InitNativeStruct(&g_earlyProto, "Early", "EarlyPrototype", kNativeProperties, 2);
    ZVObjectBase* early = g_earlyProto;
    ASSERT_NE(early, nullptr);
    {
        CWeakRef* earlyRef = WeakRef_Create(early);
        // The weak reference is itself a collected object and would be lost in the collection
        // without this protection. It does not keep its target alive, so it shows truthfully
        // whether the cache did.
        GCProtectScope keepEarlyRef(earlyRef);
        GC_CollectAll();
        EXPECT_EQ(earlyRef->target, early) << "the cached prototype was collected while cached";
        EXPECT_EQ(g_earlyProto, early);
    }

    OpenCollectedGlobal();
    EXPECT_EQ(g_earlyProto, nullptr) << "a new root container keeps no earlier prototype";
    // Rooted in the new container: the references outlive the collections.
    CWeakRef* earlyRef = WeakRef_Create(early);
    GC_AddRoot(earlyRef);
    ZVObjectBase* user = Struct_Create(nullptr);
    GC_AddRoot(user);
    user->InitNativeStruct(&g_earlyProto, "Early", "EarlyPrototype", kNativeProperties, 2);
    ZVObjectBase* fresh = g_earlyProto;
    EXPECT_NE(fresh, early);
    EXPECT_TRUE(GC_IsRoot(fresh));
    EXPECT_EQ(user->prototype, fresh);
    CWeakRef* freshRef = WeakRef_Create(fresh);
    GC_AddRoot(freshRef);
    // The fresh prototype has to survive both rounds, while the earlier one only has to be gone
    // after the second.
    for (int i = 0; i < 2; ++i) GC_CollectAll();
    EXPECT_EQ(freshRef->target, fresh);
    EXPECT_EQ(earlyRef->target, nullptr) << "the earlier prototype outlived its use";
    CloseCollectedGlobal();
    EXPECT_EQ(g_earlyProto, nullptr);
    EXPECT_EQ(GC_LiveCount(), 0);
}

// ---------------------------------------------------------------------------
// Arrays and weak references

TEST_F(ObjectBaseTest, ArraysCountHoldersButNeverFreeThemselves) {
    RefDynamicArrayOfRValue* array = Array_Create(3);
    EXPECT_EQ(array->objectKind, OBJECT_KIND_ARRAY);
    // The creator counts as the first holder.
    EXPECT_EQ(array->refCount, 1);
    EXPECT_EQ(array->owner, nullptr);
    EXPECT_EQ(array->GetLength(), 3);
    EXPECT_TRUE(GC_IsInTable(array));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(array->GetItem(i)->kind, static_cast<uint32_t>(VALUE_NUMBER));

    ZVObjectBase* owner = Struct_Create(nullptr);
    // The owner is taken from this global when a value holding the array is copied; until then the
    // array has none.
    CurrentArrayOwner = owner;
    RValue first;
    // Set by hand, so this value takes over the creator's count of 1 and the copy below raises it
    // to 2.
    first.arr = array;
    first.kind = VALUE_ARRAY;
    RValue second(first);  // a copy by value shares the array
    EXPECT_EQ(array->refCount, 2);
    EXPECT_EQ(array->owner, owner);
    RValue_Free(&second);
    RValue_Free(&first);
    EXPECT_EQ(array->refCount, 0);
    EXPECT_TRUE(GC_IsInTable(array)) << "the count never frees the array";
    // Both values still name the array although their counts are given back. Marking them unset
    // keeps them from releasing it again when they go out of scope.
    second.kind = first.kind = VALUE_UNSET;
    // The owner is a struct of this test, so the global must not keep pointing at it afterwards.
    CurrentArrayOwner = nullptr;
    // A negative length is treated as an empty array.
    EXPECT_EQ(Array_Create(-4)->GetLength(), 0);
}

TEST_F(ObjectBaseTest, WeakReferenceTargetBookkeeping) {
    ZVObjectBase* a = Struct_Create(nullptr);
    ZVObjectBase* b = Struct_Create(nullptr);
    CWeakRef* weak = WeakRef_Create(a);
    EXPECT_STREQ(weak->className, "WeakRef");
    EXPECT_EQ(weak->objectKind, OBJECT_KIND_WEAKREF);
    ASSERT_EQ(a->weakRefCount, 1u);

    weak->SetTarget(a);
    EXPECT_EQ(a->weakRefCount, 1u) << "the same target leaves the list unchanged";
    a->AddWeakRef(weak);
    EXPECT_EQ(a->weakRefCount, 1u) << "a weak reference is listed once";

    // Changing the target takes the reference off the old target's list and puts it on the new
    // one's. The explicit AddWeakRef that follows must not list it twice.
    weak->SetTarget(b);
    b->AddWeakRef(weak);
    EXPECT_EQ(a->weakRefCount, 0u);
    EXPECT_EQ(b->weakRefCount, 1u);

    const int errors = Error_RaisedCount();
    RValue result;
    const int64_t strings = RefString_LiveCount();
    // A weak reference holds a single value, so asking for index 3 raises an error; only the
    // whole-value index reads the target.
    CWeakRef::GetRef(weak, &result, 3);
    stringsBefore += RefString_LiveCount() - strings;  // the error report keeps its text
    EXPECT_EQ(Error_RaisedCount(), errors + 1);
    EXPECT_STREQ(Error_LastRaised(), "trying to index a property which is not an array");
    CWeakRef::GetRef(weak, &result, ACCESSOR_WHOLE_VALUE);
    EXPECT_EQ(result.obj, b);

    // Only the step before freeing is run, which clears the references that point here. The struct
    // itself stays allocated until the global closes.
    b->PreFree();  // the target goes away
    EXPECT_EQ(weak->target, nullptr);
    // Reading through a reference whose target is gone gives undefined and not a stale pointer.
    CWeakRef::GetRef(weak, &result, ACCESSOR_WHOLE_VALUE);
    EXPECT_EQ(result.kind, static_cast<uint32_t>(VALUE_UNDEFINED));
}

TEST_F(ObjectBaseTest, DeletingEitherSideOfAWeakReferenceLeavesNoDanglingPointer) {
    ZVObjectBase* target = new CWeakRef();  // any collected object will do
    CWeakRef* weak = WeakRef_Create(target);
    // Deleting the target must reach the weak reference through the target's list and clear it.
    delete target;
    EXPECT_EQ(weak->target, nullptr);

    ZVObjectBase* other = new CWeakRef();
    CWeakRef* second = WeakRef_Create(other);
    // The opposite order: the dying reference has to take itself off the list, or the later delete
    // of the target would write into freed memory.
    delete second;
    EXPECT_EQ(other->weakRefCount, 0u);
    delete other;
}

}  // namespace

}  // namespace ObjectBase_test
