// Property access by name: the default hooks (get-own, delete, define with
// attributes), lookups through prototypes, put with accessors, arguments
// objects, Error objects and the JSON form of structs.
#include <gtest/gtest.h>

#include <json-c/json.h>

#include <cstring>
#include <string>

#include "core/Accessor.h"
#include "core/Array.h"
#include "core/GC.h"
#include "core/Method.h"
#include "script/LanguageSupport.h"
#include "core/ObjectBase.h"
#include "core/Property.h"
#include "data/Json.h"
#include "core/ScriptRef.h"
#include "script/Code_Variable.h"
#include "script/Error.h"
#include "script/Exception.h"
#include "core/ErrorReport.h"
#include "world/Run_Main.h"
#include "support/CollectedGlobal.h"

namespace Property_test {

namespace {

// Short names for the three attribute bits, ORed together in the tests; a bit left out means the
// member lacks that attribute, so 0 is a fully frozen member.
constexpr uint32_t E = VALUE_FLAG_ENUMERABLE;
constexpr uint32_t C = VALUE_FLAG_CONFIGURABLE;
constexpr uint32_t W = VALUE_FLAG_WRITABLE;

// Every test runs against a freshly opened global object, and the fixture checks after closing it
// that no collector object is alive and that the string count is back where it started. A value
// made in a test must therefore be released by the end of the test body or be collectable once the
// global is closed.
class PropertyTest : public ::testing::Test {
protected:
    void SetUp() override {
        Run_SetRunning(false);
        // Many tests provoke errors on purpose. Suppressed errors are still counted and their text
        // is kept, which the tests read back through Error_RaisedCount and Error_LastRaised.
        Error_SetSuppressed(true);
        global = OpenCollectedGlobal();
        // Taken after the global is opened, so strings which that step leaves alive belong to the
        // baseline and are not mistaken for a leak in TearDown.
        stringsBefore = RefString_LiveCount();
    }
    void TearDown() override {
        // A test may end with an exception still pending, as the ReferenceError one does. That
        // value refers to an error object, so it has to be dropped before the live objects are
        // counted.
        Exception_ClearPending();
        Error_SetSuppressed(false);
        CloseCollectedGlobal();
        // The counts mean something only after the global is closed, because until then it keeps
        // the test objects reachable.
        EXPECT_EQ(GC_LiveCount(), 0);
        EXPECT_EQ(RefString_LiveCount(), stringsBefore);
    }

    static ZVObjectBase* NewObject() {
        ZVObjectBase* o = JS_CreateObject(nullptr);
        // Reachable from the global object, so a collection keeps it.
        static int serial = 0;
        // The counter is static and runs on across tests, giving keep0, keep1 and so on. A second
        // object in the same test thus gets its own name and does not replace the first one on the
        // global.
        std::string name = "keep" + std::to_string(serial++);
        g_pGlobal->AddObject(name.c_str(), o);
        return o;
    }
    // Sets an own member directly, with flags.
    static RValue* Set(ZVObjectBase* o, const char* name, double value, uint32_t flags) {
        // Writes the storage slot itself and bypasses the define rules, which is how tests can set
        // up members with flags 0 or change one that a define would refuse. GetOwnVariableRef
        // makes the member if it is absent.
        RValue* slot = o->GetOwnVariableRef(Variable_GetOrAddId(name));
        // The old value is released before the raw fields are overwritten; afterwards whatever it
        // referred to could no longer be reached from here.
        RValue_Destroy(slot);
        slot->real = value;
        slot->kind = VALUE_NUMBER;
        slot->flags = flags;
        return slot;
    }
    // A 16-byte view of a property (no reference).
    static RValue View(void (*get)(ZVObjectBase*, RValue*, const char*), ZVObjectBase* o, const char* name) {
        // Takes the read function as a parameter, so the same code views an own property
        // (JS_GetOwnProperty) or one looked up through prototypes (JS_GetProperty).
        RValue raw;
        get(o, &raw, name);
        RValue out;
        // Strings, objects and other managed kinds go through InitCopy, while plain kinds are
        // copied field by field. Tests compare the flags of both sorts, so both routes have to
        // carry them over.
        if (RValue_IsManagedKind(raw.kind)) {
            out.InitCopy(raw);
        } else {
            out.bits = raw.bits;
            out.flags = raw.flags;
            out.kind = raw.kind;
        }
        // raw is blanked before it goes out of scope, so nothing is released through it: what the
        // read function left there is treated as borrowed.
        raw.bits = 0;
        raw.kind = VALUE_UNSET;
        return out;
    }

    ZVObjectBase* global = nullptr;
    int64_t stringsBefore = 0;
};

// Native handlers with observable effects.
int g_setterCalls = 0;
// Kept for identity checks only; it is compared with the expected object and not dereferenced.
ZVObjectBase* g_setterSelf = nullptr;
double g_setterValue = 0;
// Records the call in the globals above, which are not reset between tests, so a test zeroes
// g_setterCalls before its put. The argument is read as a number without a look at its kind, so
// callers must pass numbers; -1 stands for a call without arguments.
void RecordingSetter(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    ++g_setterCalls;
    g_setterSelf = reinterpret_cast<ZVObjectBase*>(self);
    g_setterValue = argc > 0 ? args[0].real : -1;
    result.kind = VALUE_UNDEFINED;
}
void FortyTwoGetter(RValue& result, CInstance* self, CInstance*, int, RValue*) {
    // The result depends on the "base" member of self, which reveals the object the getter ran on:
    // a self with base 100 gives 142, one without base gives 42.
    RValue* n = reinterpret_cast<ZVObjectBase*>(self)->FindVariable(Variable_GetOrAddId("base"));
    result.real = 42.0 + (n != nullptr ? n->real : 0.0);
    result.flags = 0;
    result.kind = VALUE_NUMBER;
}

// An accessor pair value over native functions (either may be null).
RValue MakePair(BuiltinHandler getter, BuiltinHandler setter) {
    // The pair constructor takes the setter first and the getter second, the reverse of this
    // helper's own parameters. MakePair(FortyTwoGetter, nullptr) therefore passes undefined and
    // then the getter function.
    RValue args[2];
    // A missing half is passed as undefined, not left unset; reading through such a pair without a
    // getter also yields undefined.
    args[0].kind = VALUE_UNDEFINED;
    args[1].kind = VALUE_UNDEFINED;
    if (setter != nullptr) {
        // The second argument is the function's declared length: 1 for a setter, which receives
        // the new value, and 0 for a getter.
        args[0].obj = JS_CreateNativeFunction(setter, 1, false);
        args[0].kind = VALUE_STRUCT;
    }
    if (getter != nullptr) {
        args[1].obj = JS_CreateNativeFunction(getter, 0, false);
        args[1].kind = VALUE_STRUCT;
    }
    RValue pair;
    F_JS_NewProperty(pair, nullptr, nullptr, 2, args);
    return pair;
}

// ---------------------------------------------------------------------------
// Lookups

TEST_F(PropertyTest, DefaultHooksAreInstalledOnPlainObjects) {
    EXPECT_EQ(g_DefaultPropertyHooks.getOwnProperty, &JS_DefaultGetOwnProperty);
    EXPECT_EQ(g_DefaultPropertyHooks.deleteProperty, &JS_DefaultDelete);
    EXPECT_EQ(g_DefaultPropertyHooks.defineOwnProperty, &JS_DefaultDefineOwnProperty);
    ZVObjectBase* o = NewObject();
    // JS_CreateObject puts the hooks on the object itself, so it can be read without help from a
    // prototype; objects made by ZVObjectBase::Alloc with a last argument of false do not have
    // them.
    EXPECT_EQ(o->getOwnProperty, &JS_DefaultGetOwnProperty);
    EXPECT_STREQ(o->className, "Object");
}

TEST_F(PropertyTest, MissingPropertyIsUnsetAlsoThroughTheAccessorRead) {
    ZVObjectBase* proto = NewObject();
    ZVObjectBase* o = NewObject();
    o->prototype = proto;
    EXPECT_EQ(View(JS_GetProperty, o, "nowhere").Kind(), VALUE_UNSET);
    // Starts as 5.0 so that a read which left its output alone would be noticed; a missing
    // property must overwrite it with unset.
    RValue out(5.0);
    JS_GetWithAccessor(o, &out, "nowhere");
    EXPECT_EQ(out.Kind(), VALUE_UNSET);
    EXPECT_FALSE(JS_HasProperty(o, "nowhere"));
}

TEST_F(PropertyTest, PrototypeMembersAreFoundButAreNotOwn) {
    ZVObjectBase* proto = NewObject();
    Set(proto, "inherited", 3.0, W);
    ZVObjectBase* o = NewObject();
    o->prototype = proto;
    Set(o, "own", 4.0, W);

    // The own read stops at the object, so the inherited member is unset here although the next
    // read finds it with the prototype's value and flags.
    EXPECT_EQ(View(JS_GetOwnProperty, o, "inherited").Kind(), VALUE_UNSET);
    RValue found = View(JS_GetProperty, o, "inherited");
    EXPECT_EQ(found.Kind(), VALUE_NUMBER);
    EXPECT_EQ(found.real, 3.0);
    EXPECT_EQ(found.flags, W);
    EXPECT_EQ(View(JS_GetProperty, o, "own").real, 4.0);
    EXPECT_TRUE(JS_HasProperty(o, "inherited"));
    EXPECT_TRUE(JS_HasProperty(o, "own"));
}

TEST_F(PropertyTest, HookIsTakenFromTheNearestPrototypeAndRunOnTheStartingObject) {
    ZVObjectBase* proto = NewObject();
    ZVObjectBase* o = ZVObjectBase::Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    g_pGlobal->AddObject("hooklessHolder", o);
    o->prototype = proto;  // no hooks of its own
    Set(o, "mine", 9.0, 0);
    // The object has no hook, so the search moves on to its prototype. The hook found there is
    // still called with the starting object, which is why "mine" reads 9.0 although the prototype
    // has no such member.
    EXPECT_EQ(JS_FindGetOwnHook(o), &JS_DefaultGetOwnProperty);
    EXPECT_EQ(View(JS_GetOwnProperty, o, "mine").real, 9.0) << "the prototype's hook read the object itself";

    // This object stores the member, but neither it nor a prototype supplies a hook. Property
    // reads go through the hook and not straight to storage, so the result is unset.
    ZVObjectBase* bare = ZVObjectBase::Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    g_pGlobal->AddObject("bareHolder", bare);
    Set(bare, "mine", 1.0, 0);
    EXPECT_EQ(View(JS_GetProperty, bare, "mine").Kind(), VALUE_UNSET) << "no hook anywhere: nothing is found";
}

TEST_F(PropertyTest, AccessorPairReadsThroughItsGetterOrGivesUndefined) {
    ZVObjectBase* proto = NewObject();
    // Both accessors sit on the prototype while "base" sits on the reading object. Had the getter
    // run with the prototype as self it would give 42, not 42 + 100 = 142.
    RValue withGetter = MakePair(FortyTwoGetter, nullptr);
    RValue withoutGetter = MakePair(nullptr, RecordingSetter);
    RValue* a = proto->GetOwnVariableRef(Variable_GetOrAddId("computed"));
    a->InitCopy(withGetter);
    RValue* b = proto->GetOwnVariableRef(Variable_GetOrAddId("writeOnly"));
    b->InitCopy(withoutGetter);
    ZVObjectBase* o = NewObject();
    o->prototype = proto;
    Set(o, "base", 100.0, W);

    RValue out;
    JS_GetWithAccessor(o, &out, "computed");
    EXPECT_EQ(out.Kind(), VALUE_NUMBER);
    EXPECT_EQ(out.real, 142.0) << "the getter ran with the reading object as self";
    // The same output is reused, so undefined also has to replace the 142 left by the previous
    // read.
    JS_GetWithAccessor(o, &out, "writeOnly");
    EXPECT_EQ(out.Kind(), VALUE_UNDEFINED);
    JS_GetWithAccessor(o, &out, "base");
    EXPECT_EQ(out.real, 100.0);
}

TEST_F(PropertyTest, IndexedPropertyOfPlainObjectsAndNonStructs) {
    ZVObjectBase* o = NewObject();
    Set(o, "field", 8.0, W);
    RValue value;
    // The pointer is stored by hand without taking a reference. The kind is set to unset at the
    // end of the test, so that the destructor does not release a reference that was not taken.
    value.obj = o;
    value.kind = VALUE_STRUCT;
    RValue key;
    RValue_InitString(&key, "field");
    RValue out;
    EXPECT_TRUE(JS_GetIndexedProperty(&value, &key, &out));
    EXPECT_EQ(out.real, 8.0);

    RValue unknown;
    RValue_InitString(&unknown, "name nobody ever registered 1234");
    // A name without a registered id makes the call return false, so the caller learns of the miss
    // from the return value.
    EXPECT_FALSE(JS_GetIndexedProperty(&value, &unknown, &out));
    RValue number(1.0);
    EXPECT_FALSE(JS_GetIndexedProperty(&number, &key, &out)) << "only structs have properties";
    value.kind = VALUE_UNSET;
}

// ---------------------------------------------------------------------------
// Delete

struct DeleteCase {
    const char* label;
    uint32_t flags;
    bool strict;
    bool expectDeleted;
    bool expectReport;
};

TEST_F(PropertyTest, DeleteFollowsTheConfigurableFlag) {
    // The configurable bit alone decides whether the member goes; writable and enumerable do not
    // matter. Strict mode changes nothing about the outcome, it only adds one error report when
    // the delete is refused.
    const DeleteCase cases[] = {
        {"configurable", C | W, false, true, false},
        {"configurable, strict", C, true, true, false},
        {"not configurable", W | E, false, false, false},
        {"not configurable, strict", W, true, false, true},
    };
    for (const DeleteCase& c : cases) {
        SCOPED_TRACE(c.label);
        ZVObjectBase* o = NewObject();
        Set(o, "victim", 1.0, c.flags);
        // The count runs on from earlier cases, so the difference is compared and not the total.
        const int before = Error_RaisedCount();
        EXPECT_EQ(JS_DeleteProperty(o, "victim", c.strict), c.expectDeleted);
        EXPECT_EQ(Error_RaisedCount() - before, c.expectReport ? 1 : 0);
        if (c.expectReport) {
            EXPECT_STREQ(Error_LastRaised(), "Trying to delete a non-configurable variable in a strict mode script.");
        }
        RValue after = View(JS_GetOwnProperty, o, "victim");
        EXPECT_EQ(after.Kind(), c.expectDeleted ? VALUE_UNSET : VALUE_NUMBER);
    }
}

TEST_F(PropertyTest, DeletingWhatDoesNotExistSucceeds) {
    ZVObjectBase* o = NewObject();
    EXPECT_TRUE(JS_DeleteProperty(o, "registered but absent", true));
    EXPECT_TRUE(JS_DeleteProperty(o, "never registered zz9 plural z alpha", true));
    // An id of -1 means the name is unknown. Delete has to look names up without registering them,
    // or deleting arbitrary names would fill the name table.
    EXPECT_EQ(Variable_FindId(nullptr, "never registered zz9 plural z alpha"), -1) << "delete registers no name";
}

// ---------------------------------------------------------------------------
// Define

TEST_F(PropertyTest, DefineOnANonExtensibleObject) {
    ZVObjectBase* o = NewObject();
    Set(o, "existing", 1.0, C | W);
    // Clearing the flag blocks new members only. The existing one is still governed by its own
    // attributes, and as it is configurable it goes from 1.0 with C | W to 2.0 with W.
    o->flags &= ~OBJECT_FLAG_EXTENSIBLE;
    RValue v(2.0);
    v.flags = W;
    EXPECT_EQ(JS_DefaultDefineOwnProperty(o, "fresh", &v, false), JS_DEFINE_REFUSED);
    // The last argument picks the kind of refusal: the plain code for a quiet failure, or the code
    // that tells the caller to throw. Neither stores anything.
    EXPECT_EQ(JS_DefaultDefineOwnProperty(o, "fresh", &v, true), JS_DEFINE_REFUSED_THROW);
    EXPECT_EQ(View(JS_GetOwnProperty, o, "fresh").Kind(), VALUE_UNSET);
    EXPECT_EQ(JS_DefaultDefineOwnProperty(o, "existing", &v, false), JS_DEFINE_DONE);
    RValue now = View(JS_GetOwnProperty, o, "existing");
    EXPECT_EQ(now.real, 2.0);
    EXPECT_EQ(now.flags, W);
}

struct DefineCase {
    const char* label;
    uint32_t currentFlags;
    double newValue;
    uint32_t newFlags;
    int expected;
};

TEST_F(PropertyTest, RedefiningDataMembersRespectsTheirAttributes) {
    // Every row starts from a member holding 1.0 with currentFlags. Without the configurable bit
    // no attribute may be added, even if the member is writable: W to W | C is refused though the
    // value stays 1.0. Giving up writable is allowed, so W | E redefined as 5.0 with E succeeds.
    const DefineCase cases[] = {
        {"configurable takes anything", C, 5.0, E | W, JS_DEFINE_DONE},
        {"same value and flags on a frozen member", 0, 1.0, 0, JS_DEFINE_DONE},
        {"frozen member refuses a new value", 0, 5.0, 0, JS_DEFINE_REFUSED},
        {"frozen member refuses becoming writable", 0, 1.0, W, JS_DEFINE_REFUSED},
        {"frozen member refuses becoming configurable", W, 1.0, W | C, JS_DEFINE_REFUSED},
        {"frozen member refuses becoming enumerable", W, 1.0, W | E, JS_DEFINE_REFUSED},
        {"writable member takes a new value", W, 5.0, W, JS_DEFINE_DONE},
        {"writable member may become read-only", W | E, 5.0, E, JS_DEFINE_DONE},
    };
    for (const DefineCase& c : cases) {
        SCOPED_TRACE(c.label);
        ZVObjectBase* o = NewObject();
        Set(o, "m", 1.0, c.currentFlags);
        RValue v(c.newValue);
        v.flags = c.newFlags;
        EXPECT_EQ(JS_DefaultDefineOwnProperty(o, "m", &v, false), c.expected);
        // Value and flags are checked together, since a refused define must not apply one half of
        // the change.
        RValue now = View(JS_GetOwnProperty, o, "m");
        if (c.expected == JS_DEFINE_DONE) {
            EXPECT_EQ(now.real, c.newValue);
            EXPECT_EQ(now.flags, c.newFlags);
        } else {
            EXPECT_EQ(now.real, 1.0) << "a refused define leaves the object unchanged";
            EXPECT_EQ(now.flags, c.currentFlags);
        }
    }
}

TEST_F(PropertyTest, SwitchingBetweenDataAndAccessorKeepsOnlyGrantedAttributes) {
    ZVObjectBase* o = NewObject();
    Set(o, "m", 1.0, C);  // configurable, not enumerable
    RValue pair = MakePair(FortyTwoGetter, nullptr);
    // All three attributes are asked for, but the old member has C alone. Enumerable is masked by
    // what the old member had and is lost, while writable comes through, leaving C | W.
    pair.flags = E | C | W;
    EXPECT_EQ(JS_DefaultDefineOwnProperty(o, "m", &pair, false), JS_DEFINE_DONE);
    RValue now = View(JS_GetOwnProperty, o, "m");
    EXPECT_EQ(now.Kind(), VALUE_STRUCT);
    EXPECT_EQ(now.obj, pair.obj);
    EXPECT_EQ(now.flags, C | W) << "enumerable is dropped where the old member lacked it";

    // With flags 0 the member is not configurable, so its kind cannot change from data to
    // accessor.
    Set(o, "frozen", 1.0, 0);
    EXPECT_EQ(JS_DefaultDefineOwnProperty(o, "frozen", &pair, true), JS_DEFINE_REFUSED_THROW);

    // Replacing one accessor with another raises exactly one error and still returns done with the
    // new pair stored. Code that counts errors must allow for this report.
    RValue other = MakePair(nullptr, RecordingSetter);
    other.flags = C;
    const int before = Error_RaisedCount();
    EXPECT_EQ(JS_DefaultDefineOwnProperty(o, "m", &other, false), JS_DEFINE_DONE);
    EXPECT_EQ(Error_RaisedCount(), before + 1);
    EXPECT_STREQ(Error_LastRaised(), "these are both accessors i guess??");
    EXPECT_EQ(View(JS_GetOwnProperty, o, "m").obj, other.obj) << "the define goes on after the report";
}

TEST_F(PropertyTest, DefiningAnUnsetValueOverAMemberChangesNothing) {
    ZVObjectBase* o = NewObject();
    Set(o, "m", 1.0, W);
    // A default RValue is unset. Defining it counts as done but leaves the stored value alone, so
    // define cannot be used to clear a member.
    RValue unset;
    EXPECT_EQ(JS_DefaultDefineOwnProperty(o, "m", &unset, false), JS_DEFINE_DONE);
    EXPECT_EQ(View(JS_GetOwnProperty, o, "m").real, 1.0);
}

// ---------------------------------------------------------------------------
// Put

TEST_F(PropertyTest, PutOntoAnOwnAccessorCallsTheSetterAndStoresNothing) {
    ZVObjectBase* o = NewObject();
    RValue pair = MakePair(nullptr, RecordingSetter);
    RValue* slot = o->GetOwnVariableRef(Variable_GetOrAddId("acc"));
    slot->InitCopy(pair);
    g_setterCalls = 0;
    RValue v(7.5);
    JS_Put(o, &v, "acc", true);
    // The setter gets the object as self and the value as its argument, and the slot still holds
    // the same pair; a put that overwrote the slot would destroy the accessor.
    EXPECT_EQ(g_setterCalls, 1);
    EXPECT_EQ(g_setterSelf, o);
    EXPECT_EQ(g_setterValue, 7.5);
    EXPECT_EQ(View(JS_GetOwnProperty, o, "acc").obj, pair.obj) << "the accessor stays in place";

    RValue getterOnly = MakePair(FortyTwoGetter, nullptr);
    RValue* slot2 = o->GetOwnVariableRef(Variable_GetOrAddId("ro"));
    slot2->InitCopy(getterOnly);
    const int before = Error_RaisedCount();
    // Without the throw argument, a put onto an accessor with no setter is dropped silently: the
    // setter count stays at 1 and no error is raised. With it, the same put raises an error.
    JS_Put(o, &v, "ro", false);
    EXPECT_EQ(g_setterCalls, 1);
    EXPECT_EQ(Error_RaisedCount(), before);
    EXPECT_EQ(View(JS_GetOwnProperty, o, "ro").obj, getterOnly.obj);
    JS_Put(o, &v, "ro", true);
    EXPECT_STREQ(Error_LastRaised(), "NoMessage");
}

TEST_F(PropertyTest, PutOverAWritableInheritedMemberDefinesAnOwnOne) {
    ZVObjectBase* proto = NewObject();
    Set(proto, "shared", 1.0, W);
    ZVObjectBase* o = NewObject();
    o->prototype = proto;
    RValue v(2.0);
    // The value carries no attributes, yet the new own member ends up with all three. A put that
    // creates a member sets default attributes and ignores the flags of the value.
    v.flags = 0;
    JS_Put(o, &v, "shared", false);
    RValue own = View(JS_GetOwnProperty, o, "shared");
    EXPECT_EQ(own.real, 2.0);
    EXPECT_EQ(own.flags, E | C | W);
    EXPECT_EQ(View(JS_GetOwnProperty, proto, "shared").real, 1.0);

    // An inherited read-only member blocks the put, even though the object has no member of that
    // name and could otherwise take one.
    Set(proto, "locked", 1.0, 0);
    JS_Put(o, &v, "locked", true);
    EXPECT_STREQ(Error_LastRaised(), "NoMessage");
    EXPECT_EQ(View(JS_GetOwnProperty, o, "locked").Kind(), VALUE_UNSET);
}

TEST_F(PropertyTest, PutThroughAnInheritedAccessorRunsItWithTheObjectAsSelf) {
    ZVObjectBase* proto = NewObject();
    RValue pair = MakePair(nullptr, RecordingSetter);
    proto->GetOwnVariableRef(Variable_GetOrAddId("viaProto"))->InitCopy(pair);
    ZVObjectBase* o = NewObject();
    o->prototype = proto;
    g_setterCalls = 0;
    RValue v(3.0);
    // The put finds the pair on the prototype but runs the setter on the object it was called for,
    // and makes no own member that would hide the accessor afterwards.
    JS_Put(o, &v, "viaProto", false);
    EXPECT_EQ(g_setterCalls, 1);
    EXPECT_EQ(g_setterSelf, o);
    EXPECT_EQ(View(JS_GetOwnProperty, o, "viaProto").Kind(), VALUE_UNSET);
}

TEST_F(PropertyTest, PutOnOwnDataKeepsItsFlags) {
    ZVObjectBase* o = NewObject();
    Set(o, "m", 1.0, W | E);
    RValue v(6.0);
    // Deliberately different from the member's W | E: a put onto existing data replaces the value
    // and leaves the attributes as they were.
    v.flags = C;
    JS_Put(o, &v, "m", false);
    RValue now = View(JS_GetOwnProperty, o, "m");
    EXPECT_EQ(now.real, 6.0);
    EXPECT_EQ(now.flags, W | E);
    // A null object is answered with false and not dereferenced.
    EXPECT_FALSE(JS_CanPut(nullptr, "m"));
}

// ---------------------------------------------------------------------------
// Arguments objects and indexed slots

TEST_F(PropertyTest, ArgumentsObjectElementsAndNames) {
    ZVObjectBase* fn = JS_CreateNativeFunction(FortyTwoGetter, 0, false);
    g_pGlobal->AddObject("fnHolder", fn);
    RValue args[2];
    args[0] = RValue(10.0);
    RValue_InitString(&args[1], "second");
    RValue arguments;
    // The last argument selects strict mode. The non-strict object exposes the function as
    // "callee"; the strict one made further down has no such property.
    JS_CreateArguments(&arguments, fn, 2, args, false);
    ASSERT_EQ(arguments.Kind(), VALUE_STRUCT);
    ZVObjectBase* a = arguments.obj;
    g_pGlobal->AddObject("argsHolder", a);
    EXPECT_STREQ(a->className, "Arguments");

    RValue e0 = View(JS_GetOwnProperty, a, "");
    EXPECT_EQ(e0.real, 10.0) << "the empty name reads element 0";
    EXPECT_EQ(e0.flags, E | C | W);
    RValue e1 = View(JS_GetOwnProperty, a, "1");
    EXPECT_STREQ(e1.AsString(), "second");
    EXPECT_EQ(View(JS_GetOwnProperty, a, "3").Kind(), VALUE_UNSET) << "past the elements is a missing property";
    RValue length = View(JS_GetOwnProperty, a, "length");
    EXPECT_EQ(length.real, 2.0);
    // Unlike the elements, "length" is not enumerable.
    EXPECT_EQ(length.flags, C | W);
    RValue callee = View(JS_GetOwnProperty, a, "callee");
    EXPECT_EQ(callee.obj, fn);

    RValue strictArgs;
    JS_CreateArguments(&strictArgs, fn, 2, args, true);
    EXPECT_EQ(View(JS_GetOwnProperty, strictArgs.obj, "callee").Kind(), VALUE_UNSET);

    // Writes reach the elements; writes past them store nothing.
    RValue v(99.0);
    JS_ArgumentsPut(a, &v, "0");
    EXPECT_EQ(View(JS_GetOwnProperty, a, "0").real, 99.0);
    JS_ArgumentsPut(a, &v, "7");
    // This name is above the range of a 64-bit integer, so it exercises the overflow path when the
    // name is turned into an index.
    JS_ArgumentsPut(a, &v, "99999999999999999999");
    EXPECT_EQ(View(JS_GetOwnProperty, a, "7").Kind(), VALUE_UNSET);

    // Deleting an element makes it undefined; one past the end is refused.
    EXPECT_TRUE(JS_DeleteProperty(a, "1", false));
    EXPECT_EQ(View(JS_GetOwnProperty, a, "1").Kind(), VALUE_UNDEFINED);
    EXPECT_FALSE(JS_DeleteProperty(a, "5", false));
}

TEST_F(PropertyTest, ArgumentsAreSizedToTheDeclaredLength) {
    ZVObjectBase* fn = JS_CreateNativeFunction(FortyTwoGetter, 4, false);
    g_pGlobal->AddObject("fnHolder", fn);
    RValue one(1.0);
    RValue arguments;
    // One argument is passed to a function that declares four. Elements 0 to 3 exist, with those
    // not passed reading as undefined, while "length" reports the 1 really passed and "4" is a
    // missing property.
    JS_CreateArguments(&arguments, fn, 1, &one, false);
    g_pGlobal->AddObject("argsHolder", arguments.obj);
    EXPECT_EQ(View(JS_GetOwnProperty, arguments.obj, "length").real, 1.0);
    EXPECT_EQ(View(JS_GetOwnProperty, arguments.obj, "3").Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(View(JS_GetOwnProperty, arguments.obj, "4").Kind(), VALUE_UNSET);
}

TEST_F(PropertyTest, SetIndexedSlotGrowsAndFillsTheGap) {
    ZVObjectBase* o = ZVObjectBase::Alloc(2, VALUE_UNSET, OBJECT_KIND_STRUCT, true);
    g_pGlobal->AddObject("slots", o);
    RValue text;
    RValue_InitString(&text, "x");
    // Index 5 on an object with 2 slots raises the count to 6. Slots 2 to 4 are the gap and become
    // undefined; slots 0 and 1 were there before and stay unset.
    ASSERT_TRUE(ZVObjectBase_SetIndexedSlot(o, 5, &text));
    EXPECT_EQ(o->slotCount, 6u);
    EXPECT_GE(o->slotCapacity, 6u);
    for (int i = 2; i < 5; ++i) EXPECT_EQ(o->slots[i].Kind(), VALUE_UNDEFINED) << i;
    EXPECT_EQ(o->slots[0].Kind(), VALUE_UNSET) << "slots inside the old count keep their content";
    EXPECT_STREQ(o->slots[5].AsString(), "x");
    EXPECT_EQ(o->slots[5].flags, C | W);
    RValue n(1.0);
    // Writing inside the current count replaces the string with a number and must not grow the
    // object again.
    ASSERT_TRUE(ZVObjectBase_SetIndexedSlot(o, 5, &n));
    EXPECT_EQ(o->slots[5].real, 1.0);
    EXPECT_EQ(o->slotCount, 6u);
}

TEST_F(PropertyTest, ArrayClassObjectsWriteAndReadTheirElements) {
    ZVObjectBase* o = JS_CreateObject(nullptr);
    g_pGlobal->AddObject("arrayLike", o);
    // The class name is switched by hand so that the object is handled as an array, whose elements
    // live in a separate struct held in slot 1 and not in the object's own members.
    o->className = "Array";
    ZVObjectBase* backing = ZVObjectBase::Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    RValue* slot1 = o->GetSlot(1);
    slot1->obj = backing;
    slot1->kind = VALUE_STRUCT;
    RValue v(4.0);
    JS_ArrayPut(o, &v, "2");
    // Writing element 2 into the empty backing struct grows it to 2 + 1 = 3 slots.
    ASSERT_EQ(backing->slotCount, 3u);
    EXPECT_EQ(backing->slots[2].real, 4.0);

    RValue value;
    value.obj = o;
    value.kind = VALUE_STRUCT;
    RValue key(2.0);
    RValue out;
    EXPECT_TRUE(JS_GetIndexedProperty(&value, &key, &out));
    EXPECT_EQ(out.real, 4.0);
    RValue far(10.0);
    // An index past the end still returns true and gives undefined, whereas an unregistered name
    // on a plain object returns false.
    EXPECT_TRUE(JS_GetIndexedProperty(&value, &far, &out));
    EXPECT_EQ(out.Kind(), VALUE_UNDEFINED);
    value.kind = VALUE_UNSET;
}

// ---------------------------------------------------------------------------
// Errors

TEST_F(PropertyTest, ReferenceErrorBecomesThePendingException) {
    JS_ThrowReferenceError("thing is missing");
    ASSERT_TRUE(Exception_IsPending());
    const RValue* pending = Exception_GetPending();
    ASSERT_EQ(pending->Kind(), VALUE_STRUCT);
    ZVObjectBase* error = pending->obj;
    EXPECT_STREQ(error->className, "Error");
    EXPECT_EQ(error->prototype, nullptr);
    EXPECT_STREQ(View(JS_GetOwnProperty, error, "message").AsString(), "thing is missing");
    EXPECT_STREQ(View(JS_GetOwnProperty, error, "name").AsString(), "ReferenceError");
    EXPECT_STREQ(View(JS_GetOwnProperty, error, "callstack").AsString(), "");
    EXPECT_EQ(View(JS_GetOwnProperty, error, "message").flags, 0u);
    // The error holds another object under variable id 0, and that object's "constructor" leads
    // back to the error. The two form a cycle, which must still be gone when TearDown counts the
    // live objects.
    const RValue* ctorHolder = error->FindVariable(0);
    ASSERT_NE(ctorHolder, nullptr);
    ASSERT_EQ(ctorHolder->Kind(), VALUE_STRUCT);
    EXPECT_EQ(View(JS_GetOwnProperty, ctorHolder->obj, "constructor").obj, error);
}

// ---------------------------------------------------------------------------
// JSON

std::string JsonText(ZVObjectBase* o) {
    json_object* j = Struct_ToJsonObject(o);
    // The text belongs to the JSON object, so it is copied into a std::string before the put below
    // frees it.
    std::string text = json_object_to_json_string_ext(j, JSON_C_TO_STRING_PLAIN | JSON_C_TO_STRING_NOSLASHESCAPE);
    json_object_put(j);
    return text;
}

TEST_F(PropertyTest, JsonOfAStructWithNestedValues) {
    ZVObjectBase* o = NewObject();
    Set(o, "num", 1.5, 0);
    o->AddString("str", "hi");
    o->AddBool("flag", 1);
    RValue undef;
    undef.kind = VALUE_UNDEFINED;
    o->AddRValue("nothing", &undef);
    ZVObjectBase* inner = JS_CreateObject(nullptr);
    inner->AddReal("deep", 2.0);
    o->AddObject("inner", inner);
    o->AddObject("method", JS_CreateNativeFunction(FortyTwoGetter, 0, false));
    o->GetOwnVariableRef(Variable_GetOrAddId("unsetMember"));  // stays unset

    json_object* j = Struct_ToJsonObject(o);
    ASSERT_TRUE(json_object_is_type(j, json_type_object));
    // Values found by json_object_object_get_ex are borrowed from the object they came from, so
    // the single put of j at the end releases everything.
    json_object* v = nullptr;
    ASSERT_TRUE(json_object_object_get_ex(j, "num", &v));
    EXPECT_DOUBLE_EQ(json_object_get_double(v), 1.5);
    ASSERT_TRUE(json_object_object_get_ex(j, "str", &v));
    EXPECT_STREQ(json_object_get_string(v), "hi");
    ASSERT_TRUE(json_object_object_get_ex(j, "flag", &v));
    EXPECT_TRUE(json_object_is_type(v, json_type_boolean));
    // json-c represents JSON null as a null pointer, so the key's presence and the null value need
    // separate checks.
    ASSERT_TRUE(json_object_object_get_ex(j, "nothing", &v));
    EXPECT_EQ(v, nullptr) << "undefined is null";
    ASSERT_TRUE(json_object_object_get_ex(j, "inner", &v));
    json_object* deep = nullptr;
    ASSERT_TRUE(json_object_object_get_ex(v, "deep", &deep));
    EXPECT_DOUBLE_EQ(json_object_get_double(deep), 2.0);
    EXPECT_FALSE(json_object_object_get_ex(j, "method", &v)) << "functions are skipped";
    EXPECT_FALSE(json_object_object_get_ex(j, "unsetMember", &v)) << "unset members are skipped";
    EXPECT_FALSE(json_object_object_get_ex(j, "toString", &v)) << "the prototype's function is skipped too";
    json_object_put(j);
}

TEST_F(PropertyTest, JsonTakesThePrototypesMemberOverAnOwnOne) {
    ZVObjectBase* proto = NewObject();
    Set(proto, "shadowed", 2.0, 0);
    Set(proto, "onlyProto", 3.0, 0);
    ZVObjectBase* o = NewObject();
    o->prototype = proto;
    Set(o, "shadowed", 1.0, 0);
    json_object* j = Struct_ToJsonObject(o);
    json_object* v = nullptr;
    ASSERT_TRUE(json_object_object_get_ex(j, "shadowed", &v));
    // Both objects have the member, with 1.0 on the object and 2.0 on its prototype. The
    // conversion lets the prototype win, the reverse of ordinary JavaScript lookup, so the text
    // can differ from what a script reads.
    EXPECT_DOUBLE_EQ(json_object_get_double(v), 2.0);
    ASSERT_TRUE(json_object_object_get_ex(j, "onlyProto", &v));
    EXPECT_DOUBLE_EQ(json_object_get_double(v), 3.0);
    json_object_put(j);
}

TEST_F(PropertyTest, JsonOfANativePropertyUsesItsGetter) {
    ZVObjectBase* o = NewObject();
    ZVObjectBase* target = NewObject();
    Set(target, "num", 4.0, 0);
    o->AddObject("weak", WeakRef_Create(target));
    // This reference points back to the object being converted, while "weak" points to an
    // unrelated one. The first must be cut off as null and the second converted in full.
    o->AddObject("self", WeakRef_Create(o));
    json_object* j = Struct_ToJsonObject(o);
    json_object* weak = nullptr;
    ASSERT_TRUE(json_object_object_get_ex(j, "weak", &weak));
    json_object* ref = nullptr;
    ASSERT_TRUE(json_object_object_get_ex(weak, "ref", &ref)) << "the \"Property\" accessor yields its getter's result";
    EXPECT_TRUE(json_object_is_type(ref, json_type_object));
    json_object* num = nullptr;
    EXPECT_TRUE(json_object_object_get_ex(ref, "num", &num));
    // A getter that leads back to the struct being converted gives null there.
    json_object* self = nullptr;
    ASSERT_TRUE(json_object_object_get_ex(j, "self", &self));
    ASSERT_TRUE(json_object_object_get_ex(self, "ref", &ref));
    EXPECT_EQ(ref, nullptr);
    json_object_put(j);
}

TEST_F(PropertyTest, JsonOfAStructHoldingItselfEnds) {
    ZVObjectBase* o = NewObject();
    // Here the object is its own member directly, without a getter in between. Conversion must
    // stop descending at some point; the size limit catches output that repeats the nesting too
    // often without fixing the exact text.
    o->AddObject("self", o);
    const std::string text = JsonText(o);
    EXPECT_NE(text.find("\"self\""), std::string::npos);
    EXPECT_LT(text.size(), 10000u);
}

}  // namespace

}  // namespace Property_test
