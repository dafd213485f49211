// Calling function values (native, compiled and bytecode bodies), bound
// selves, accessor pairs and "Property" accessors, function objects, and the
// language-support builtins.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/Accessor.h"
#include "core/Array.h"
#include "core/ArrayAccess.h"
#include "core/Console.h"
#include "core/ErrorReport.h"
#include "core/GC.h"
#include "core/Method.h"
#include "script/LanguageSupport.h"
#include "core/ObjectBase.h"
#include "core/Property.h"
#include "core/ScriptRef.h"
#include "script/Code_Class.h"
#include "script/Code_Function.h"
#include "script/Code_Variable.h"
#include "script/Error.h"
#include "script/Exception.h"
#include "script/Script_Class.h"
#include "support/CaptureConsole.h"
#include "world/Run_Main.h"
#include "support/CollectedGlobal.h"

namespace Method_test {

namespace {

// Short forms for writing expected member flags in one expression, such as E | C | W for a member
// made by an object literal.
constexpr uint32_t E = VALUE_FLAG_ENUMERABLE;
constexpr uint32_t C = VALUE_FLAG_CONFIGURABLE;
constexpr uint32_t W = VALUE_FLAG_WRITABLE;

// The bodies take CInstance pointers while the tests hold ZVObjectBase pointers. The casts
// reinterpret the pointer in both directions, so a round trip gives back the same address and
// identity checks hold.
ZVObjectBase* Obj(CInstance* i) { return reinterpret_cast<ZVObjectBase*>(i); }
CInstance* Inst(ZVObjectBase* o) { return reinterpret_cast<CInstance*>(o); }

// What the recording bodies saw.
struct CallRecord {
    int calls = 0;
    ZVObjectBase* self = nullptr;
    ZVObjectBase* other = nullptr;
    // These are copies, so they can hold on to strings after the call. That is why TearDown
    // empties the record before it counts.
    std::vector<RValue> args;
};
// Global because the bodies are plain function pointers, which have no place to carry test state.
CallRecord g_rec;

void RecordNative(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    ++g_rec.calls;
    g_rec.self = Obj(self);
    g_rec.other = Obj(other);
    // args belongs to the caller and may be gone after the call, so the values are copied out.
    g_rec.args.assign(args, args + argc);
    // The result encodes the argument count: a call with two arguments gives 20.
    result = RValue(static_cast<double>(argc) * 10.0);
}

// The compiled form differs from the native one in two ways: it gets an array of pointers to the
// arguments, and it returns the result reference. Its -1 tells the two bodies apart.
RValue& RecordCompiled(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args) {
    ++g_rec.calls;
    g_rec.self = Obj(self);
    g_rec.other = Obj(other);
    g_rec.args.clear();
    for (int i = 0; i < argc; ++i) g_rec.args.push_back(*args[i]);
    result = RValue(-1.0);
    return result;
}

// A fake interpreter: records what a bytecode call hands it.
int g_localsMade = 0;
// After an ordinary bytecode call the locals have already been freed. This pointer is therefore
// meant to be looked up in the collector's table and not followed.
ZVObjectBase* g_lastLocals = nullptr;
ZVObjectBase* g_lastOuter = nullptr;
ZVObjectBase* g_lastArguments = nullptr;
// Stands in for the interpreter's execute hook. It runs no code but stores the arguments, locals
// and arguments object it was given, and answers 7 when there is a result slot.
void FakeExec(CCode*, ZVObjectBase* self, ZVObjectBase* other, RValue* result, ZVObjectBase* locals, int argc,
              RValue* args, ZVObjectBase* arguments) {
    ++g_rec.calls;
    g_rec.self = self;
    g_rec.other = other;
    g_rec.args.assign(args, args + argc);
    g_lastLocals = locals;
    g_lastArguments = arguments;
    if (result != nullptr) *result = RValue(7.0);
}
// Makes a fresh object for the locals of a call and notes the enclosing scope it was given. Its
// result then reaches FakeExec as locals.
ZVObjectBase* FakeLocals(CCode*, ZVObjectBase* outer) {
    ++g_localsMade;
    g_lastOuter = outer;
    ZVObjectBase* locals = ZVObjectBase::Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    locals->className = "Locals";
    return locals;
}

class MethodTest : public ::testing::Test {
protected:
    void SetUp() override {
        Run_SetRunning(false);
        Error_SetSuppressed(true);
        global = OpenCollectedGlobal();
        // The baseline is taken once the global is open and is compared in TearDown after the
        // global is closed, so a test that leaves a string record alive shows up as a difference.
        stringsBefore = RefString_LiveCount();
        g_rec = CallRecord{};
        g_localsMade = 0;
    }
    // The order matters: whatever can still hold objects or strings is let go first, namely the
    // record, the unhandled handler and a pending exception. Then the global is closed, and only
    // after that are the counts compared, which must show no live object and no extra string.
    void TearDown() override {
        g_rec = CallRecord{};
        // A test may have linked a JSInterpreterLink from its own stack, which no longer exists at
        // this point.
        JS_SetInterpreterLink(nullptr);
        RValue undef;
        undef.kind = VALUE_UNDEFINED;
        Exception_SetUnhandledHandler(&undef, nullptr);
        Exception_ClearPending();
        Error_SetSuppressed(false);
        CloseCollectedGlobal();
        EXPECT_EQ(GC_LiveCount(), 0);
        EXPECT_EQ(RefString_LiveCount(), stringsBefore);
    }

    // Stores the object as a member of the global so that the collector can reach it for the rest
    // of the test. The static counter gives each object its own name, since a repeated name would
    // collide with an earlier member.
    static ZVObjectBase* Keep(ZVObjectBase* o) {
        static int serial = 0;
        std::string name = "keep" + std::to_string(serial++);
        g_pGlobal->AddObject(name.c_str(), o);
        return o;
    }
    // Writes the fields directly and takes no hold on the object. The object must be kept alive
    // some other way, mostly through Keep.
    static RValue StructValue(ZVObjectBase* o) {
        RValue v;
        v.obj = o;
        v.flags = 0;
        v.kind = VALUE_STRUCT;
        return v;
    }
    // The placeholder avoids reading text from a value of another kind and makes the mismatch
    // readable in the failure message.
    static std::string Text(const RValue& v) { return v.Kind() == VALUE_STRING ? v.AsString() : "<not a string>"; }

    ZVObjectBase* global = nullptr;
    int64_t stringsBefore = 0;
};

// ---------------------------------------------------------------------------
// Calls

TEST_F(MethodTest, CallingSomethingThatIsNotAFunctionReturnsOneAndChangesNothing) {
    ZVObjectBase* plain = Keep(JS_CreateObject(nullptr));
    RValue text;
    RValue_InitString(&text, "f");
    RValue nullStruct = StructValue(nullptr);
    // A number, a string, a struct value with a null pointer and an object that is no function.
    // The last two have the right kind and can be refused only by looking at the object.
    RValue cases[] = {RValue(3.0), text, nullStruct, StructValue(plain)};
    for (RValue& fn : cases) {
        // The 11 stands in the slot to show that a refused call does not write to it.
        RValue result(11.0);
        EXPECT_EQ(JS_Call(plain, plain, &result, &fn, 0, nullptr), JS_CALL_NOT_CALLABLE);
        EXPECT_EQ(result.real, 11.0);
    }
    EXPECT_EQ(g_rec.calls, 0);
    // The form that takes the object directly refuses in the same way, here without a result slot.
    EXPECT_EQ(JS_CallObject(plain, plain, nullptr, plain, 0, nullptr), JS_CALL_NOT_CALLABLE);
}

TEST_F(MethodTest, NativeBodyGetsSelfOtherAndArguments) {
    ZVObjectBase* fn = Keep(JS_CreateNativeFunction(RecordNative, 2, false));
    ZVObjectBase* self = Keep(JS_CreateObject(nullptr));
    ZVObjectBase* other = Keep(JS_CreateObject(nullptr));
    RValue value = StructValue(fn);
    RValue args[2] = {RValue(1.0), RValue(2.0)};
    RValue result;
    // self and other are different objects here, so swapping them on the way to the body would be
    // noticed.
    ASSERT_EQ(JS_Call(self, other, &result, &value, 2, args), JS_CALL_DONE);
    EXPECT_EQ(g_rec.calls, 1);
    EXPECT_EQ(g_rec.self, self);
    EXPECT_EQ(g_rec.other, other);
    ASSERT_EQ(g_rec.args.size(), 2u);
    EXPECT_EQ(g_rec.args[1].real, 2.0);
    // Two arguments times 10, which also shows that the body's result reaches the caller's slot.
    EXPECT_EQ(result.real, 20.0);

    ASSERT_EQ(JS_CallSelf(self, &result, &value, 0, nullptr), JS_CALL_DONE);
    EXPECT_EQ(g_rec.other, self) << "JS_CallSelf passes self as other";
    EXPECT_EQ(GC_ProtectedCount(), 0) << "the protect stack is balanced";
}

TEST_F(MethodTest, BoundSelfReplacesTheCallersSelf) {
    auto* fn = static_cast<CScriptRef*>(Keep(JS_CreateNativeFunction(RecordNative, 0, false)));
    ZVObjectBase* bound = Keep(JS_CreateObject(nullptr));
    ZVObjectBase* caller = Keep(JS_CreateObject(nullptr));
    // The bound object takes the place of self only; the caller's object still arrives as other.
    fn->boundSelf = StructValue(bound);
    RValue value = StructValue(fn);
    RValue result;
    JS_Call(caller, caller, &result, &value, 0, nullptr);
    EXPECT_EQ(g_rec.self, bound);
    EXPECT_EQ(g_rec.other, caller);
}

TEST_F(MethodTest, CompiledBodyGetsPointersToTheArguments) {
    // Made without a native body and then given a compiled one, so the call can go only through
    // the compiled form.
    auto* fn = static_cast<CScriptRef*>(Keep(JS_CreateNativeFunction(nullptr, 0, false)));
    fn->compiled = RecordCompiled;
    ZVObjectBase* self = Keep(JS_CreateObject(nullptr));
    std::vector<RValue> args;
    for (int i = 0; i < 20; ++i) args.emplace_back(static_cast<double>(i));  // more than fit inline
    RValue value = StructValue(fn);
    RValue result;
    ASSERT_EQ(JS_Call(self, self, &result, &value, 20, args.data()), JS_CALL_DONE);
    ASSERT_EQ(g_rec.args.size(), 20u);
    // The last argument is checked because it lies beyond the inline space, where the pointer
    // array has to be built elsewhere.
    EXPECT_EQ(g_rec.args[19].real, 19.0);
    EXPECT_EQ(result.real, -1.0);
}

// Missing arguments are filled up to the declared length, while extra ones are passed on. A length
// of 3 called with 1 passes 3, and the same length called with 4 passes 4.
struct PaddingCase {
    int declaredLength;
    int argc;
    int expectPassed;
};

TEST_F(MethodTest, BytecodeCallsPadTheArgumentsToTheDeclaredLength) {
    // The link is a local whose address is handed over, so it has to stay in scope for the calls
    // below. TearDown clears it.
    JSInterpreterLink link{FakeExec, FakeLocals, nullptr, nullptr};
    JS_SetInterpreterLink(&link);
    CScript script("twl_Script_padded");
    script.code = new CCode(-1 & 0x7FFFFFFF, 0);
    const PaddingCase cases[] = {{3, 1, 3}, {3, 4, 4}, {0, 2, 2}};
    for (const PaddingCase& c : cases) {
        SCOPED_TRACE(c.declaredLength);
        auto* fn = static_cast<CScriptRef*>(Keep(JS_CreateNativeFunction(nullptr, c.declaredLength, false)));
        // With no native body and a script attached, the call takes the bytecode route through the
        // two fake hooks.
        fn->native = nullptr;
        fn->script = &script;
        std::vector<RValue> args;
        // The arguments are numbered from 100, so each position can be recognised. For the first
        // case the body must see 100, undefined, undefined.
        for (int i = 0; i < c.argc; ++i) args.emplace_back(100.0 + i);
        RValue value = StructValue(fn);
        RValue result;
        ZVObjectBase* self = Keep(JS_CreateObject(nullptr));
        ASSERT_EQ(JS_Call(self, self, &result, &value, c.argc, args.data()), JS_CALL_DONE);
        // Fatal because the loop below indexes the recorded arguments up to the expected count.
        ASSERT_EQ(static_cast<int>(g_rec.args.size()), c.expectPassed);
        for (int i = 0; i < c.expectPassed; ++i) {
            if (i < c.argc)
                EXPECT_EQ(g_rec.args[i].real, 100.0 + i);
            else
                EXPECT_EQ(g_rec.args[i].Kind(), VALUE_UNDEFINED) << i;
        }
        EXPECT_EQ(result.real, 7.0);
        EXPECT_EQ(g_lastArguments, nullptr) << "the code does not ask for an arguments object";
        EXPECT_FALSE(GC_IsInTable(g_lastLocals)) << "the locals are freed at once";
    }
    // The same script now asks for an arguments object, which changes how long its locals live:
    // they remain in the collector's table after the call and are not freed at once.
    script.code->codeFlags = CODE_FLAG_USES_ARGUMENTS;
    auto* fn = static_cast<CScriptRef*>(Keep(JS_CreateNativeFunction(nullptr, 0, false)));
    fn->native = nullptr;
    fn->script = &script;
    ZVObjectBase* scope = Keep(JS_CreateObject(nullptr));
    // The enclosing scope is what FakeLocals should receive as outer, checked through g_lastOuter.
    fn->enclosingScope = StructValue(scope);
    RValue arg(5.0);
    RValue value = StructValue(fn);
    RValue result;
    JS_Call(scope, scope, &result, &value, 1, &arg);
    EXPECT_EQ(g_lastOuter, scope);
    ASSERT_NE(g_lastArguments, nullptr);
    EXPECT_STREQ(g_lastArguments->className, "Arguments");
    EXPECT_TRUE(GC_IsInTable(g_lastLocals)) << "code using its arguments keeps the locals";
}

TEST_F(MethodTest, BytecodeFunctionsWithoutAnInterpreterAreNotCallable) {
    // No link is set in this test, and TearDown cleared the one from earlier tests.
    CScript script("twl_Script_noVm");
    script.code = new CCode(0x7FFFFFFF, 0);
    auto* fn = static_cast<CScriptRef*>(Keep(JS_CreateNativeFunction(RecordNative, 0, false)));
    // The function also has a native body, yet the attached script decides the route. Without an
    // interpreter the call is refused and does not fall back to the native body.
    fn->script = &script;
    RValue value = StructValue(fn);
    RValue result(1.0);
    EXPECT_EQ(JS_Call(fn, fn, &result, &value, 0, nullptr), JS_CALL_NOT_CALLABLE);
    EXPECT_EQ(g_rec.calls, 0);
}

// ---------------------------------------------------------------------------
// Accessors

TEST_F(MethodTest, PropertyAccessorInTheCompiledFormGetsTheIndexAndItsTarget) {
    // Static because the member functions of a local struct cannot use ordinary local variables of
    // the enclosing function.
    static ZVObjectBase* seenSelf;
    static int64_t seenIndex;
    static double seenValue;
    struct Fns {
        static RValue& Get(CInstance* self, CInstance*, RValue& result, int argc, RValue** args) {
            seenSelf = Obj(self);
            // -99 records that the index was missing or had another kind. The getter is to receive
            // it as a 64-bit integer.
            seenIndex = argc > 0 && args[0]->Kind() == VALUE_INT64 ? args[0]->i64 : -99;
            result = RValue(5.0);
            return result;
        }
        static RValue& Set(CInstance* self, CInstance*, RValue& result, int argc, RValue** args) {
            seenSelf = Obj(self);
            // A setter finds the new value in its first argument, the place where a getter finds
            // the index.
            seenValue = argc > 0 ? args[0]->real : -99;
            return result;
        }
    };
    ZVObjectBase* target = Keep(JS_CreateObject(nullptr));
    ZVObjectBase* caller = Keep(JS_CreateObject(nullptr));
    ZVObjectBase* bound = Keep(Accessor_Create(target, Fns::Get, Fns::Set));
    // No target and no setter: the getter runs on the caller's self, and a write is refused by
    // returning false.
    ZVObjectBase* dynamic = Keep(Accessor_Create(nullptr, Fns::Get, nullptr));
    EXPECT_EQ(bound->objectKind, OBJECT_KIND_PROPERTY);
    EXPECT_STREQ(bound->className, "Property");
    EXPECT_EQ(bound->prototype, nullptr);

    RValue result;
    ASSERT_TRUE(Accessor_CallGetter(bound, caller, &result, 3));
    EXPECT_EQ(seenSelf, target) << "the target wins over the caller's self";
    EXPECT_EQ(seenIndex, 3);
    EXPECT_EQ(result.real, 5.0);
    // ACCESSOR_WHOLE_VALUE travels through the same index argument as an element number, so a
    // getter has to tell the two apart.
    ASSERT_TRUE(Accessor_CallGetter(dynamic, caller, &result, ACCESSOR_WHOLE_VALUE));
    EXPECT_EQ(seenSelf, caller);
    EXPECT_EQ(seenIndex, ACCESSOR_WHOLE_VALUE);
    RValue v(2.5);
    ASSERT_TRUE(Accessor_CallSetter(bound, caller, &v));
    EXPECT_EQ(seenValue, 2.5);
    EXPECT_FALSE(Accessor_CallSetter(dynamic, caller, &v)) << "no setter";

    // With neither a target nor a caller there is no object to run on. The call reports an error
    // and replaces the old 5 with undefined, leaving no stale value for the caller.
    EXPECT_FALSE(Accessor_CallGetter(dynamic, nullptr, &result, 0));
    EXPECT_STREQ(Error_LastRaised(), "Dynamically bound property called with NULL self");
    EXPECT_EQ(result.Kind(), VALUE_UNDEFINED);

    // Array element reads go through the getter too.
    RValue holder = StructValue(bound);
    RValue element;
    // The accessor is read like an array: index 4 goes to the getter, whose 5 becomes the element.
    Array_GetElement(&element, &holder, caller, 4, false, false);
    EXPECT_EQ(seenIndex, 4);
    EXPECT_EQ(element.real, 5.0);
    holder.kind = VALUE_UNSET;
}

TEST_F(MethodTest, NewPropertyPairsTheSecondArgumentAsGetter) {
    ZVObjectBase* setter = Keep(JS_CreateNativeFunction(RecordNative, 1, false));
    ZVObjectBase* getter = Keep(JS_CreateNativeFunction(RecordNative, 0, false));
    // The setter comes first in the arguments, but the pair stores the getter in slot 0 and the
    // setter in slot 1. The two orders are easy to confuse.
    RValue args[2] = {StructValue(setter), StructValue(getter)};
    RValue pair;
    F_JS_NewProperty(pair, nullptr, nullptr, 2, args);
    ASSERT_EQ(pair.Kind(), VALUE_STRUCT);
    ZVObjectBase* p = pair.obj;
    EXPECT_EQ(p->objectKind, OBJECT_KIND_ACCESSOR);
    ASSERT_EQ(p->slotCount, 2u);
    EXPECT_EQ(p->slots[0].Kind(), VALUE_ACCESSOR);
    EXPECT_EQ(p->slots[0].obj, getter);
    EXPECT_EQ(p->slots[1].obj, setter);

    ZVObjectBase* self = Keep(JS_CreateObject(nullptr));
    RValue result;
    // Reading through a pair calls the getter with no arguments and with the object as both self
    // and other.
    JS_CallGetter(self, &result, &pair);
    EXPECT_EQ(g_rec.calls, 1);
    EXPECT_EQ(g_rec.self, self);
    EXPECT_EQ(g_rec.other, self);
    EXPECT_TRUE(g_rec.args.empty());
    RValue v(8.0);
    // Writing passes the new value as the single argument. The call count of 2 shows that one read
    // and one write ran one body each.
    JS_CallSetter(self, &v, &pair);
    EXPECT_EQ(g_rec.calls, 2);
    ASSERT_EQ(g_rec.args.size(), 1u);
    EXPECT_EQ(g_rec.args[0].real, 8.0);
    args[0].kind = VALUE_UNSET;
    args[1].kind = VALUE_UNSET;
}

TEST_F(MethodTest, PairWithoutSetterMarksTheTemporaryUndefined) {
    RValue args[2];
    args[0].kind = VALUE_UNDEFINED;
    args[1].kind = VALUE_UNDEFINED;
    RValue pair;
    F_JS_NewProperty(pair, nullptr, nullptr, 2, args);
    // A copy is used because calling a missing setter changes the value that holds the pair: it
    // becomes undefined. The original is still needed for the read below.
    RValue temp = pair;
    RValue v(1.0);
    JS_CallSetter(nullptr, &v, &temp);
    EXPECT_EQ(temp.Kind(), VALUE_UNDEFINED);
    // Preset to 3 to show that a missing getter writes undefined and does not leave the old value.
    RValue result(3.0);
    JS_CallGetter(nullptr, &result, &pair);
    EXPECT_EQ(result.Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(g_rec.calls, 0);
}

TEST_F(MethodTest, HasInstanceWalksThePrototypeChain) {
    ZVObjectBase* fn = Keep(JS_CreateNativeFunction(RecordNative, 0, true));
    ZVObjectBase* proto = Keep(JS_CreateObject(nullptr));
    ZVObjectBase* middle = Keep(JS_CreateObject(nullptr));
    ZVObjectBase* value = Keep(JS_CreateObject(nullptr));
    // The chain is value, middle, proto. A match needs two steps, so a check of the direct
    // prototype alone would fail.
    middle->prototype = proto;
    value->prototype = middle;
    RValue number(1.0);
    RValue v = StructValue(value);
    EXPECT_EQ(JS_HasInstance(fn, &number), 0);
    // There are three answers: 1 for an instance, 0 for none, and 2 when the function has no
    // prototype object to compare with. The number above gives 0 even in that state, so the value
    // is looked at before the function's prototype.
    EXPECT_EQ(JS_HasInstance(fn, &v), 2) << "no prototype member yet";
    // Slot 0 of a function created with the constructor flag is its prototype member, so writing
    // there gives the function its prototype.
    RValue* member = fn->GetOwnVariableRef(0);
    *member = StructValue(proto);
    EXPECT_EQ(JS_HasInstance(fn, &v), 1);
    RValue p = StructValue(proto);
    // The walk begins at the prototype of the value and not at the value itself, so proto does not
    // match.
    EXPECT_EQ(JS_HasInstance(fn, &p), 0) << "an object is not an instance of its own prototype";
}

// ---------------------------------------------------------------------------
// Function objects

TEST_F(MethodTest, NativeFunctionObjectsHaveTheirShape) {
    auto* fn = static_cast<CScriptRef*>(Keep(JS_CreateNativeFunction(RecordNative, 3, true)));
    EXPECT_STREQ(fn->className, "Function");
    EXPECT_EQ(fn->prototype, Method_GetPrototype());
    EXPECT_EQ(fn->hasInstance, &JS_HasInstance);
    EXPECT_NE(fn->construct, nullptr);
    RValue length;
    // length carries the declared count of 3 and no flags, which means it is not enumerable,
    // writable or configurable.
    JS_GetOwnProperty(fn, &length, "length");
    EXPECT_EQ(length.real, 3.0);
    EXPECT_EQ(length.flags, 0u);
    // Created without the constructor flag, a function has no construct hook. The "new" builtins
    // rely on this to refuse it.
    auto* plain = static_cast<CScriptRef*>(Keep(JS_CreateNativeFunction(RecordNative, 0, false)));
    EXPECT_EQ(plain->construct, nullptr);
}

TEST_F(MethodTest, MethodToStringNamesTheScript) {
    ZVObjectBase* fn = Keep(JS_CreateNativeFunction(RecordNative, 0, false));
    RValue result;
    Method_ToString(result, Inst(fn), nullptr, 0, nullptr);
    EXPECT_EQ(Text(result), "function");
    CScript script("twl_Script_named");
    // The script is a local of this test, while the function stays reachable from the global until
    // TearDown. The pointer is therefore taken out again at the end of the test.
    static_cast<CScriptRef*>(fn)->script = &script;
    Method_ToString(result, Inst(fn), nullptr, 0, nullptr);
    EXPECT_EQ(Text(result), "function twl_Script_named");
    static_cast<CScriptRef*>(fn)->script = nullptr;
}

TEST_F(MethodTest, ObjectToStringGivesTheStructText) {
    ZVObjectBase* o = Keep(JS_CreateObject(nullptr));
    o->AddReal("a", 1.0);
    RValue result;
    Object_ToStringNative(result, Inst(o), nullptr, 0, nullptr);
    ASSERT_EQ(result.Kind(), VALUE_STRING);
    // Looks only for the member name, leaving the exact layout of the text open.
    EXPECT_NE(std::string(result.AsString()).find("a"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Language-support builtins

TEST_F(MethodTest, TypeofNamesEveryKind) {
    ZVObjectBase* fn = Keep(JS_CreateNativeFunction(RecordNative, 0, false));
    ZVObjectBase* plain = Keep(JS_CreateObject(nullptr));
    RValue text;
    RValue_InitString(&text, "s");
    RValue i64;
    i64.i64 = 5;
    i64.kind = VALUE_INT64;
    RValue i32;
    i32.i32 = 5;
    i32.kind = VALUE_INT32;
    RValue ref;
    ref.InitRef(100001);
    RValue boolean;
    boolean.real = 1;
    boolean.kind = VALUE_BOOL;
    RValue null;
    null.kind = VALUE_NULL;
    RValue undef;
    undef.kind = VALUE_UNDEFINED;
    RValue unset;
    RValue array;
    array.arr = Array_Create(1);
    array.kind = VALUE_ARRAY;
    RValue ptr;
    ptr.ptr = nullptr;
    ptr.kind = VALUE_PTR;
    struct Case {
        RValue* value;
        // The numeric kinds share one name, null is "object" as in JavaScript, and an unset value
        // counts as "undefined". Arrays and pointers get a placeholder and no error.
        const char* expected;
    } cases[] = {{&text, "string"},      {&i64, "number"},           {&i32, "number"},
                 {&ref, "number"},       {&boolean, "boolean"},      {&null, "object"},
                 {&undef, "undefined"},  {&unset, "undefined"},      {&array, "[[unknown]]"},
                 {&ptr, "[[unknown]]"}};
    // Both of these are struct values, so the kind alone does not decide the name: a callable
    // object is "function" and another one "object".
    RValue fnValue = StructValue(fn);
    RValue plainValue = StructValue(plain);
    RValue result;
    for (const Case& c : cases) {
        F_JS_Typeof(result, nullptr, nullptr, 1, c.value);
        EXPECT_EQ(Text(result), c.expected);
    }
    F_JS_Typeof(result, nullptr, nullptr, 1, &fnValue);
    EXPECT_EQ(Text(result), "function");
    F_JS_Typeof(result, nullptr, nullptr, 1, &plainValue);
    EXPECT_EQ(Text(result), "object");
}

TEST_F(MethodTest, ArrayLiteralKeepsItsOrderAndHasNoOwnerUntilStored) {
    ZVObjectBase* self = Keep(JS_CreateObject(nullptr));
    // A current owner is set on purpose. The builtin must neither lose it nor give it to the new
    // array.
    CurrentArrayOwner = self;
    RValue args[3] = {RValue(1.0), RValue(2.0), RValue(3.0)};
    RValue result;
    F_JS_NewTWLArray(result, Inst(self), nullptr, 3, args);
    EXPECT_EQ(CurrentArrayOwner, self) << "the owner is restored";
    // This is a global variable, and self will be gone after the test, so it is cleared before the
    // checks that could end the test early.
    CurrentArrayOwner = nullptr;
    ASSERT_EQ(result.Kind(), VALUE_ARRAY);
    RefDynamicArrayOfRValue* arr = result.arr;
    ASSERT_EQ(arr->GetLength(), 3);
    // Item 0 must be 1 and item 2 must be 3, so an array filled from the back would fail.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(arr->GetItem(i)->real, i + 1.0);
    EXPECT_EQ(arr->owner, nullptr);
    // The new array carries two references, although the test itself holds it only through result.
    EXPECT_EQ(arr->refCount, 2);
}

TEST_F(MethodTest, ObjectLiteralTakesNameValuePairs) {
    RValue args[4];
    // Names sit at the even positions and their values right after them, so four arguments make
    // two members.
    RValue_InitString(&args[0], "x");
    args[1] = RValue(1.0);
    RValue_InitString(&args[2], "label");
    RValue_InitString(&args[3], "text");
    RValue result;
    F_JS_NewObject(result, nullptr, nullptr, 4, args);
    ASSERT_EQ(result.Kind(), VALUE_STRUCT);
    RValue x;
    JS_GetOwnProperty(result.obj, &x, "x");
    EXPECT_EQ(x.real, 1.0);
    // Members of a literal get all three flags, unlike the length of a function, which has none.
    EXPECT_EQ(x.flags, E | C | W);
    RValue label;
    JS_GetWithAccessor(result.obj, &label, "label");
    EXPECT_EQ(Text(label), "text");
}

TEST_F(MethodTest, SimpleValueBuiltins) {
    ZVObjectBase* self = Keep(JS_CreateObject(nullptr));
    ZVObjectBase* other = Keep(JS_CreateObject(nullptr));
    RValue r;
    F_JS_This(r, Inst(self), Inst(other), 0, nullptr);
    EXPECT_EQ(r.obj, self);
    F_JS_Other(r, Inst(self), Inst(other), 0, nullptr);
    EXPECT_EQ(r.obj, other);
    F_JS_Global(r, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(r.obj, global);
    F_JS_Null(r, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(r.Kind(), VALUE_NULL);
    // This differs from the null kind above: the value is a struct whose pointer is null.
    F_JS_NullObject(r, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(r.Kind(), VALUE_STRUCT);
    EXPECT_EQ(r.obj, nullptr);

    // The selector is a number: -1 picks self and -2 picks other. -4 gives the null kind here and
    // not a struct without an object.
    RValue selector(-1.0);
    F_JS_GetInstance(r, Inst(self), Inst(other), 1, &selector);
    EXPECT_EQ(r.obj, self);
    selector = RValue(-2.0);
    F_JS_GetInstance(r, Inst(self), Inst(other), 1, &selector);
    EXPECT_EQ(r.obj, other);
    selector = RValue(-4.0);
    F_JS_GetInstance(r, Inst(self), Inst(other), 1, &selector);
    EXPECT_EQ(r.Kind(), VALUE_NULL);

    RValue victim;
    RValue_InitString(&victim, "gone");
    // The builtin works on the argument itself: the caller's string turns into undefined, and so
    // does the result.
    F_JS_Delete(r, nullptr, nullptr, 1, &victim);
    EXPECT_EQ(victim.Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(r.Kind(), VALUE_UNDEFINED);
}

// Goes through the refusals in the order they are met: no argument, an object that is no function,
// and a function without a construct hook. A proper constructor follows, and then an unset value.
TEST_F(MethodTest, NewReportsWhatItCannotConstruct) {
    RValue result;
    F_JS_New(result, nullptr, nullptr, 0, nullptr);
    EXPECT_STREQ(Error_LastRaised(), "Trying to construct something which isn't an object");

    ZVObjectBase* plain = Keep(JS_CreateObject(nullptr));
    RValue plainValue = StructValue(plain);
    F_JS_New(result, nullptr, nullptr, 1, &plainValue);
    EXPECT_STREQ(Error_LastRaised(), "Trying to construct something that isn't a function");

    ZVObjectBase* noCtor = Keep(JS_CreateNativeFunction(RecordNative, 0, false));
    RValue noCtorValue = StructValue(noCtor);
    F_JS_New(result, nullptr, nullptr, 1, &noCtorValue);
    EXPECT_STREQ(Error_LastRaised(), "Trying to construct something that does not have a constructor");

    ZVObjectBase* ctor = Keep(JS_CreateNativeFunction(RecordNative, 0, true));
    RValue ctorValue = StructValue(ctor);
    // The last message stays in place after a success, so the absence of an error has to be shown
    // by the count.
    const int errors = Error_RaisedCount();
    F_JS_New(result, nullptr, nullptr, 1, &ctorValue);
    EXPECT_EQ(Error_RaisedCount(), errors);
    ASSERT_EQ(result.Kind(), VALUE_STRUCT);
    EXPECT_STREQ(result.obj->className, "Object");

    // An unset value is reported by throwing, so the message is read from the pending exception
    // and not from the last error.
    RValue unset;
    F_JS_New(result, nullptr, nullptr, 1, &unset);
    ASSERT_TRUE(Exception_IsPending());
    RValue name;
    JS_GetWithAccessor(Exception_GetPending()->obj, &name, "message");
    EXPECT_EQ(Text(name), "Trying to find a constructor which does not exist");
    plainValue.kind = noCtorValue.kind = ctorValue.kind = VALUE_UNSET;
}

// What a construct hook is given by "@@new@@", recorded by the hook below.
struct ConstructCall {
    int calls = 0;
    ZVObjectBase* function = nullptr;
    CInstance* other = nullptr;
    std::vector<double> arguments;
    // Taken during the call because the protection ends with it; afterwards the stack is expected
    // to be empty.
    ZVObjectBase* protectedTop = nullptr;
};
ConstructCall g_construct;
void RecordingConstruct(RValue* result, ZVObjectBase* function, CInstance* other, int argc, RValue* args) {
    ++g_construct.calls;
    g_construct.function = function;
    g_construct.other = other;
    g_construct.arguments.clear();
    for (int i = 0; i < argc; ++i) g_construct.arguments.push_back(args[i].real);
    g_construct.protectedTop = GC_TopProtected();
    // The hook has to deliver the new object itself, since the test expects a struct as the
    // result.
    JS_CreateObject(result);
}

TEST_F(MethodTest, NewHandsTheConstructHookTheFunctionOtherAndTheArguments) {
    auto* ctor = static_cast<CScriptRef*>(Keep(JS_CreateNativeFunction(RecordNative, 0, true)));
    ctor->construct = RecordingConstruct;
    ZVObjectBase* other = Keep(JS_CreateObject(nullptr));
    const struct {
        // The count includes the function in position 0, which the hook must not see. A call with
        // 4 arguments therefore hands over 3, and a call with 1 hands over none.
        int argc;
        std::vector<double> expected;
    } cases[] = {{1, {}}, {2, {7.0}}, {4, {7.0, 8.0, 9.0}}};
    for (const auto& c : cases) {
        // Reset for each case, so the count of 1 and the recorded pointers belong to this call
        // alone.
        g_construct = ConstructCall{};
        RValue args[4] = {StructValue(ctor), RValue(7.0), RValue(8.0), RValue(9.0)};
        RValue result;
        F_JS_New(result, nullptr, Inst(other), c.argc, args);
        EXPECT_EQ(g_construct.calls, 1);
        EXPECT_EQ(g_construct.function, ctor);
        EXPECT_EQ(g_construct.other, Inst(other));
        EXPECT_EQ(g_construct.arguments, c.expected) << c.argc << " arguments";
        EXPECT_EQ(g_construct.protectedTop, ctor) << "the function is protected during the call";
        EXPECT_EQ(result.Kind(), VALUE_STRUCT);
        EXPECT_EQ(GC_ProtectedCount(), 0);
        args[0].kind = VALUE_UNSET;
    }
}

TEST_F(MethodTest, NewTWLObjectRunsTheConstructorOnTheNewObject) {
    auto* ctor = static_cast<CScriptRef*>(Keep(JS_CreateNativeFunction(RecordNative, 0, true)));
    ZVObjectBase* instanceProto = Keep(JS_CreateObject(nullptr));
    // This is the prototype the new object should get. It is a field of the function, separate
    // from the prototype of the function object itself.
    ctor->instancePrototype = instanceProto;
    ZVObjectBase* caller = Keep(JS_CreateObject(nullptr));
    RValue args[3] = {StructValue(ctor), RValue(4.0), RValue(5.0)};
    RValue result;
    // The builtin makes the object and runs the function body on it: the new object is self, and
    // the caller's self becomes other.
    F_JS_NewTWLObject(result, Inst(caller), nullptr, 3, args);
    // The body returns a number, 20 for two arguments, yet the caller gets the new object.
    ASSERT_EQ(result.Kind(), VALUE_STRUCT);
    EXPECT_EQ(g_rec.calls, 1);
    EXPECT_EQ(g_rec.self, result.obj);
    EXPECT_EQ(g_rec.other, caller);
    ASSERT_EQ(g_rec.args.size(), 2u);
    EXPECT_EQ(g_rec.args[0].real, 4.0);
    EXPECT_EQ(result.obj->prototype, instanceProto);
    EXPECT_EQ(GC_ProtectedCount(), 0);

    // Without the constructor flag the function is refused, though it could be called normally.
    auto* notCtor = static_cast<CScriptRef*>(Keep(JS_CreateNativeFunction(RecordNative, 0, false)));
    RValue bad = StructValue(notCtor);
    F_JS_NewTWLObject(result, Inst(caller), nullptr, 1, &bad);
    EXPECT_STREQ(Error_LastRaised(), "target function for 'new' must be a constructor");

    F_JS_NewTWLObject(result, Inst(caller), nullptr, 0, nullptr);
    EXPECT_STREQ(Error_LastRaised(), "Trying to construct something that isn't a function");
    args[0].kind = VALUE_UNSET;
    bad.kind = VALUE_UNSET;
}

TEST_F(MethodTest, InstanceofChecksBothSides) {
    ZVObjectBase* fn = Keep(JS_CreateNativeFunction(RecordNative, 0, true));
    ZVObjectBase* proto = Keep(JS_CreateObject(nullptr));
    *fn->GetOwnVariableRef(0) = StructValue(proto);
    ZVObjectBase* value = Keep(JS_CreateObject(nullptr));
    value->prototype = proto;
    RValue result;

    // The function on the right-hand side of the operator comes first and the value to test
    // second.
    RValue args[2] = {StructValue(fn), StructValue(value)};
    F_JS_Instanceof(result, nullptr, nullptr, 2, args);
    EXPECT_EQ(result.Kind(), VALUE_BOOL);
    EXPECT_EQ(result.real, 1.0);
    args[1] = RValue(3.0);
    F_JS_Instanceof(result, nullptr, nullptr, 2, args);
    EXPECT_EQ(result.real, 0.0) << "a number is no instance";

    struct Case {
        RValue rhs;
        const char* expected;
    };
    ZVObjectBase* plain = Keep(JS_CreateObject(nullptr));
    ZVObjectBase* noProtoFn = Keep(JS_CreateNativeFunction(RecordNative, 0, true));
    auto* noHook = static_cast<CScriptRef*>(Keep(JS_CreateNativeFunction(RecordNative, 0, true)));
    // Removing the hook makes a function that can be called but cannot be asked about instances,
    // which has its own message.
    noHook->hasInstance = nullptr;
    Case cases[] = {
        {RValue(1.0), "Trying to look for instances of something which isn't an object"},
        {StructValue(plain), "Trying to find instances of something which isn't a function (2)"},
        {StructValue(noHook), "Trying to find instances of something which isn't a function (1)"},
        {StructValue(noProtoFn), "Left-hand side of instanceof is not an object"},
    };
    // Each of these right-hand sides raises an error and also gives false, so the script gets a
    // defined value. noProtoFn has no prototype member, the state in which JS_HasInstance answers
    // 2.
    for (Case& c : cases) {
        RValue pair[2] = {c.rhs, StructValue(value)};
        F_JS_Instanceof(result, nullptr, nullptr, 2, pair);
        EXPECT_STREQ(Error_LastRaised(), c.expected);
        EXPECT_EQ(result.real, 0.0);
        pair[0].kind = pair[1].kind = VALUE_UNSET;
        c.rhs.kind = VALUE_UNSET;
    }

    // An unset value on either side throws an exception and does not raise an error like the cases
    // above.
    RValue missing[2] = {StructValue(fn), RValue()};
    F_JS_Instanceof(result, nullptr, nullptr, 2, missing);
    RValue message;
    JS_GetWithAccessor(Exception_GetPending()->obj, &message, "message");
    EXPECT_EQ(Text(message), "lhs of instanceof does not exist");
    RValue missingRhs[2] = {RValue(), StructValue(value)};
    // The first exception is still pending here. The message read next shows that the new one has
    // taken its place.
    F_JS_Instanceof(result, nullptr, nullptr, 2, missingRhs);
    JS_GetWithAccessor(Exception_GetPending()->obj, &message, "message");
    EXPECT_EQ(Text(message), "rhs of instanceof does not exist");
    args[0].kind = missing[0].kind = missingRhs[1].kind = VALUE_UNSET;
}

TEST_F(MethodTest, ThrowAndFinishCatchManageThePendingException) {
    RValue thrown(12.0);
    RValue result;
    // A thrown value does not have to be an object: the number 12 is held as it is until the catch
    // is finished.
    F_JS_Throw(result, nullptr, nullptr, 1, &thrown);
    ASSERT_TRUE(Exception_IsPending());
    EXPECT_EQ(Exception_GetPending()->real, 12.0);
    F_JS_FinishCatch(result, nullptr, nullptr, 0, nullptr);
    EXPECT_FALSE(Exception_IsPending());
    RValue untouched(1.0);
    F_JS_FinishFinally(untouched, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(untouched.real, 1.0) << "nothing pending: finally changes nothing";
}

TEST_F(MethodTest, UnhandledHandlerReturnsThePreviousOne) {
    // Neither function goes through Keep, so the root checks below see the effect of registering
    // it as the handler.
    ZVObjectBase* first = JS_CreateNativeFunction(RecordNative, 0, false);
    ZVObjectBase* second = JS_CreateNativeFunction(RecordNative, 0, false);
    RValue a = StructValue(first);
    RValue b = StructValue(second);
    RValue result;
    // The first call returns undefined because no handler was set before.
    F_ExceptionUnhandledHandler(result, nullptr, nullptr, 1, &a);
    EXPECT_EQ(result.Kind(), VALUE_UNDEFINED);
    EXPECT_TRUE(GC_IsRoot(first));
    // Replacing the handler moves the root: the old function is handed back and loses its root
    // status, and the new one gains it.
    F_ExceptionUnhandledHandler(result, nullptr, nullptr, 1, &b);
    ASSERT_EQ(result.Kind(), VALUE_STRUCT);
    EXPECT_EQ(result.obj, first);
    EXPECT_FALSE(GC_IsRoot(first));
    EXPECT_TRUE(GC_IsRoot(second));
    RValue undef;
    undef.kind = VALUE_UNDEFINED;
    // Passing undefined removes the handler, and the previous one is still returned.
    F_ExceptionUnhandledHandler(result, nullptr, nullptr, 1, &undef);
    EXPECT_EQ(result.obj, second);
    EXPECT_FALSE(GC_IsRoot(second));
    EXPECT_EQ(Exception_GetUnhandledHandler()->Kind(), VALUE_UNDEFINED);

    RValue text;
    RValue_InitString(&text, "not callable");
    F_ExceptionUnhandledHandler(result, nullptr, nullptr, 1, &text);
    EXPECT_STREQ(Error_LastRaised(), "argument needs to be callable");
    // A number is taken as a script index, so an invalid one gets a message of its own, different
    // from the one for a text.
    RValue badIndex(-7.0);
    F_ExceptionUnhandledHandler(result, nullptr, nullptr, 1, &badIndex);
    EXPECT_STREQ(Error_LastRaised(), "attempting to call invalid function with script index -7");
    a.kind = b.kind = VALUE_UNSET;
}

TEST_F(MethodTest, PrintAndFailPassScriptTextAsIs) {
    CaptureConsole capture;
    tagIConsole* saved = DebugConsole;
    // The pointer is swapped for just this one print and restored before the check, so later
    // output does not go to a local object.
    DebugConsole = &capture;
    RValue text;
    RValue_InitString(&text, "100% %s %n %d done");
    RValue result;
    F_Print(result, nullptr, nullptr, 1, &text);
    DebugConsole = saved;
    // The text arrives unchanged, with no line end added. Treated as a format, its % sequences
    // would have consumed arguments that do not exist.
    EXPECT_EQ(capture.text, "100% %s %n %d done");

    for (BuiltinHandler fail : {F_Fail}) {
        fail(result, nullptr, nullptr, 1, &text);
        EXPECT_STREQ(Error_LastRaised(), "100% %s %n %d done");
    }
}


TEST_F(MethodTest, RegistrarAddsTheBuiltinsInTheirFixedOrder) {
    InitLanguageSupportFunctions();
    const struct {
        const char* name;
        BuiltinHandler handler;
        // The registered count can differ from what a handler accepts: "@@NewObject@@" is entered
        // with 0, though the object literal test passes it four values.
        int argc;
    } expected[] = {
        {"@@NewTWLObject@@", F_JS_NewTWLObject, 0}, {"@@NewTWLArray@@", F_JS_NewTWLArray, 0},
        {"@@This@@", F_JS_This, 0},                 {"@@Other@@", F_JS_Other, 0},
        {"@@Global@@", F_JS_Global, 0},             {"@@GlobalScope@@", F_JS_GlobalScope, 0},
        {"@@Null@@", F_JS_Null, 0},                 {"@@NullObject@@", F_JS_NullObject, 0},
        {"@@GetInstance@@", F_JS_GetInstance, 1},   {"@@NewObject@@", F_JS_NewObject, 0},
        {"@@NewProperty@@", F_JS_NewProperty, 0},   {"@@CopyStatic@@", F_JS_CopyStatic, 1},
        {"@@try_hook@@", F_JS_TryHook, 2},          {"@@try_unhook@@", F_JS_TryUnhook, 0},
        {"@@throw@@", F_JS_Throw, 1},               {"@@finish_catch@@", F_JS_FinishCatch, 0},
        {"@@finish_finally@@", F_JS_FinishFinally, 0}, {"@@typeof@@", F_JS_Typeof, 1},
        {"@@new@@", F_JS_New, 1},                   {"@@delete@@", F_JS_Delete, 1},
        {"@@instanceof@@", F_JS_Instanceof, 2},     {"exception_unhandled_handler", F_ExceptionUnhandledHandler, 1},
        {"$PRINT", F_Print, 1},                     {"$FAIL", F_Fail, 1},
        {"$ERROR", F_Fail, 1},                      {"ERROR", F_Fail, 1},
        {"testFailed", F_Fail, 1},
    };
    int first = -1;
    // The ids are checked relative to the first entry, because the table may already hold other
    // builtins. Without that entry the remaining checks mean nothing, so this one is fatal.
    ASSERT_TRUE(Function_Find("@@NewTWLObject@@", &first));
    for (int i = 0; i < static_cast<int>(sizeof expected / sizeof expected[0]); ++i) {
        SCOPED_TRACE(expected[i].name);
        int id = -1;
        ASSERT_TRUE(Function_Find(expected[i].name, &id));
        // The ids must follow one another without a gap, so inserting or moving an entry in the
        // registrar breaks this line for the entries after it.
        EXPECT_EQ(id, first + i);
        BuiltinFunction* entry = nullptr;
        BuiltinHandler handler = nullptr;
        // Starts at a value that no entry expects, so a lookup that fails to fill it in is
        // noticed.
        int argc = -5;
        Function_GetInfo(id, &entry, &handler, &argc);
        EXPECT_EQ(handler, expected[i].handler);
        EXPECT_EQ(argc, expected[i].argc);
    }
}

}  // namespace

}  // namespace Method_test
