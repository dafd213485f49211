// The effect manager in a running game of compiled code: a script effect
// made by its constructor (defaults from the "FEDS" chunk, values from the
// room layer's properties), game start attaching instances to the room's
// layers, room start and end reaching the effect layers in their place
// between the room events, the per-frame step (once per instance, enable
// requests, hidden layers), the parameter operations of an instance, the
// temporary-surface pool, the collector keeping effect objects alive, and
// game end undoing it all.
#include "graphics/effects/EffectsManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Accessor.h"
#include "core/Array.h"
#include "core/ErrorReport.h"
#include "core/GC.h"
#include "core/Method.h"
#include "datawriter/DataWriter.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/device/LayerEffectParams.h"
#include "graphics/device/Surface.h"
#include "graphics/effects/EffectInstance.h"
#include "graphics/room/Layer.h"
#include "script/Code_Class.h"
#include "script/Error.h"
#include "support/CaptureConsole.h"
#include "support/GpuFixture.h"
#include "support/WorldGame.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace EffectsManager_test {

namespace {

// What the effects and the room events saw, in order.
struct Call {
    std::string what;
    ZVObjectBase* self;
    int32_t arg;
};
// The callbacks are plain functions with no access to the fixture, so they log to a global. Tests
// clear it before the part they measure.
std::vector<Call> g_calls;

// Effect structs and room instances are stored as the same base pointer, so a test can compare
// self directly with an effectObject.
void Log(const char* what, CInstance* self, int argc, RValue* args) {
    g_calls.push_back({what, reinterpret_cast<ZVObjectBase*>(self), argc > 0 ? args[0].AsInt32() : -1});
}
void OnStep(RValue&, CInstance* self, CInstance*, int argc, RValue* args) { Log("step", self, argc, args); }
void OnRoomStart(RValue&, CInstance* self, CInstance*, int argc, RValue* args) { Log("room_start", self, argc, args); }
void OnRoomEnd(RValue&, CInstance* self, CInstance*, int argc, RValue* args) { Log("room_end", self, argc, args); }
void OnCleanup(RValue&, CInstance* self, CInstance*, int argc, RValue* args) { Log("cleanup", self, argc, args); }

// The script effect's constructor: its methods are natives that log.
RValue& twl_Script_effect_counter(CInstance* self, CInstance*, RValue& result, int, RValue**) {
    // Inside a constructor self is the new struct. The manager finds the methods by these member
    // names, so a changed name would simply not be called.
    auto* object = reinterpret_cast<ZVObjectBase*>(self);
    object->AddObject("step", JS_CreateNativeFunction(OnStep, 0, false), 0);
    object->AddObject("room_start", JS_CreateNativeFunction(OnRoomStart, 0, false), 0);
    object->AddObject("room_end", JS_CreateNativeFunction(OnRoomEnd, 0, false), 0);
    object->AddObject("cleanup", JS_CreateNativeFunction(OnCleanup, 0, false), 0);
    return result;
}
// The words differ in case and spacing from the effect's "room_start", so the log tells the
// object's event from the effect's method.
void twl_Object_obj_watch_Other_4(CInstance* self, CInstance*) { Log("Room Start", self, 0, nullptr); }
void twl_Object_obj_watch_Other_5(CInstance* self, CInstance*) { Log("Room End", self, 0, nullptr); }

// These values are written into the game file as code indices and also index kCode, so both lists
// must keep the same order.
enum Code { CTOR, WATCH_START, WATCH_END, CODE_COUNT };
const TestCode kCode[CODE_COUNT] = {
    TW_TEST_CODE(twl_Script_effect_counter),
    TW_TEST_CODE(twl_Object_obj_watch_Other_4),
    TW_TEST_CODE(twl_Object_obj_watch_Other_5),
};
TestLinkage<CODE_COUNT> g_linkage;
int Effects_Link(CompiledCodeLinkage* linkage) { return g_linkage.Fill(linkage, kCode, 4, 4); }

constexpr int32_t kLayerA = 20, kLayerHidden = 22, kLayerNamed = 23, kLayerKind6 = 24;

// Builds a game with two rooms. The first has one layer for each way an effect can or cannot be
// attached; the second has no layers and serves as a place to switch to.
std::vector<uint8_t> WriteGame() {
    twdata::Writer w;
    StartGameFile(w, {0, 1});
    w.AddScript({.name = "twl_Script_effect_counter", .codeIndex = CTOR | CODE_INDEX_STATICS_BIT});
    twdata::Object watch;
    watch.name = "obj_watch";
    // Type 7 with subtypes 4 and 5 matches the Other_4 and Other_5 in the function names above.
    watch.events = {{.type = 7, .subtype = 4, .codeIndex = WATCH_START}, {.type = 7, .subtype = 5, .codeIndex = WATCH_END}};
    twdata::AddObjects(w, {watch});
    // The three parameters cover different conversions: a number that a layer may override, a
    // sampler whose sprite does not exist, and a bool with two values that must become an array.
    twdata::AddEffects(w, {{"effect_counter", R"({"name":"effect_counter","type":"effect","parameters":[)"
                                              R"({"name":"amount","type":"float","elements":1,"default":0.5},)"
                                              R"({"name":"tex","type":"sampler","elements":1,"default":"spr_nowhere"},)"
                                              R"({"name":"flag","type":"bool","elements":2,"defaults":[true,false]}]})"}});

    twdata::Room fx;
    fx.name = "rm_fx";
    fx.recordVersion = 2;
    // This single instance is what makes the room start and room end events show up in the log.
    fx.instances = {{.x = 0, .y = 0, .object = 0, .id = 100001}};
    twdata::RoomLayer instances;
    instances.name = "Instances";
    instances.id = 10;
    // The layer refers to the instance by the id given above, so the two numbers must agree.
    instances.instances = {100001};
    twdata::RoomLayer a;
    a.name = "A";
    a.id = kLayerA;
    a.depth = 100;
    a.effectType = "effect_counter";
    // Property values are stored as text. "amount" replaces the chunk's default of 0.5, while
    // "other" is missing from the description and shows that a layer may set such a member too.
    a.effectProperties = {{.type = 0, .name = "amount", .value = "0.75"}, {.type = 0, .name = "other", .value = "3"}};
    // The copy keeps the effect type but loses the properties, so its "amount" must fall back to
    // the default.
    twdata::RoomLayer hidden = a;
    hidden.name = "Hidden";
    hidden.id = kLayerHidden;
    hidden.depth = 200;
    hidden.visible = false;
    hidden.effectProperties.clear();
    twdata::RoomLayer named;
    // No effect type is set here; the layer's name alone leads to the lookup of "_filter_missing".
    named.name = "filter_missing";
    named.id = kLayerNamed;
    named.depth = 300;
    twdata::RoomLayer kind6;
    kind6.name = "FxLayer";
    kind6.id = kLayerKind6;
    // This kind marks a layer that is itself an effect. Its instance gets 0 in
    // twAffectsSingleLayerOnly, where an ordinary layer's gets 1.
    kind6.kind = 6;
    kind6.depth = 400;
    kind6.effectType = "effect_counter";
    fx.layers = {instances, a, hidden, named, kind6};
    twdata::Room other;
    other.name = "rm_other";
    twdata::AddRooms(w, {fx, other});
    return BuildGameFile(w);
}

class EffectsManagerTest : public WorldGameTest {
protected:
    // The log is cleared before the game starts, because Run_Start already enters the first room
    // and produces the calls that one test examines. The registry is cleared before LoadGame,
    // which fills it from the chunk.
    void SetUp() override {
        g_calls.clear();
        EffectsManager::ClearRegistry();
        Error_SetSuppressed(true);
        LoadGame(WriteGame(), Effects_Link);
        // A fatal assertion inside LoadGame returns only from that function. Without this line
        // Run_Start would go on with a game that failed to load.
        if (HasFatalFailure()) return;
        Run_Start();
        room = Room_GetCurrent();
        ASSERT_NE(room, nullptr);
        ASSERT_EQ(Room_GetCurrentIndex(), 0);
    }
    // Some tests have ended the game, or shut the manager down, before this runs, so Shutdown must
    // tolerate being called again.
    void TearDown() override {
        WorldGameTest::TearDown();
        EffectsManager::Shutdown();
        EffectsManager::ClearRegistry();
        Error_SetSuppressed(false);
        Error_SetHappened(false);
    }

    // The running room is a copy of the stored one. Without a second argument the copy is
    // searched; tests pass the stored room to look at what lasts from one visit or game to the
    // next.
    CLayer* Layer(int32_t id, CRoom* in = nullptr) { return Layer_FindById(in != nullptr ? in : room, id); }
    // Gives null both for an unknown layer and for a layer without an instance.
    EffectInstance* InstanceOn(int32_t id, CRoom* in = nullptr) {
        CLayer* l = Layer(id, in);
        return l != nullptr ? FX_GetEffectInstance(&l->effect) : nullptr;
    }
    static std::vector<int32_t> EffectLayers(const CRoom* r) {
        return std::vector<int32_t>(r->effectLayerIds, r->effectLayerIds + r->effectLayerCount);
    }
    // A missing member gives -999, a value no test uses, so the comparison fails with a readable
    // number instead of a crash.
    static double Number(EffectInstance* e, const char* name) {
        const RValue* v = e->GetMember(name);
        return v != nullptr ? v->AsReal() : -999.0;
    }
    // Each match adds 1 to the sum. With no object given, calls on different objects are counted
    // together.
    int Count(const char* what, ZVObjectBase* self = nullptr) const {
        int n = 0;
        for (const Call& c : g_calls) n += c.what == what && (self == nullptr || c.self == self);
        return n;
    }
    std::vector<std::string> Whats() const {
        std::vector<std::string> out;
        for (const Call& c : g_calls) out.push_back(c.what);
        return out;
    }

    CRoom* room = nullptr;
};

TEST_F(EffectsManagerTest, GameStartAttachesInstancesToTheLayersOfEveryRoom) {
    EXPECT_TRUE(EffectsManager::IsInitialised());
    CRoom* source = Room_Find(0);
    ASSERT_NE(source, nullptr);
    // The ids come in layer order. The plain instance layer and the one whose shader is missing
    // are absent, because only layers that received an instance are listed.
    EXPECT_EQ(EffectLayers(source), (std::vector<int32_t>{kLayerA, kLayerHidden, kLayerKind6}));
    EXPECT_EQ(EffectLayers(room), EffectLayers(source)) << "the running copy keeps its effect layers";
    EffectInstance* a = InstanceOn(kLayerA);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, InstanceOn(kLayerA, source)) << "the copy carries the same instance";
    // Both layers name the same effect type, yet each gets an instance of its own, so their
    // parameters can differ.
    EXPECT_NE(a, InstanceOn(kLayerHidden));
    ASSERT_NE(a->effectObject, nullptr);
    EXPECT_EQ(a->effectObject->objectKind, OBJECT_KIND_STRUCT);
    EXPECT_STREQ(a->info->name, "effect_counter");
    EXPECT_TRUE(a->effectObject->HasOwnVariable("@@Dispose@@"));

    // Defaults from the chunk, then the layer's own values over them (named
    // or not in the description).
    EXPECT_EQ(Number(a, "amount"), 0.75);
    EXPECT_EQ(Number(a, "other"), 3.0);
    EXPECT_EQ(Number(InstanceOn(kLayerHidden), "amount"), 0.5);
    const RValue* tex = a->GetMember("tex");
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(tex->Kind(), VALUE_INT32);
    EXPECT_EQ(tex->i32, -1) << "a sampler naming an unknown sprite";
    const RValue* flag = a->GetMember("flag");
    ASSERT_NE(flag, nullptr);
    ASSERT_EQ(flag->Kind(), VALUE_ARRAY);
    ASSERT_EQ(flag->arr->GetLength(), 2);
    // Bools reach the effect as the integers 1 and 0, here inside an array because the parameter
    // has two elements.
    EXPECT_EQ(flag->arr->items[0].i32, 1);
    EXPECT_EQ(flag->arr->items[1].i32, 0);
    EXPECT_EQ(a->GetMember("twAffectsSingleLayerOnly")->i32, 1);
    EXPECT_EQ(InstanceOn(kLayerKind6)->GetMember("twAffectsSingleLayerOnly")->i32, 0) << "an effect layer";

    // A layer named for an effect gets a default description; without its
    // shader no instance is made and the layer keeps an undefined effect.
    CLayer* named = Layer(kLayerNamed);
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->effect.Kind(), VALUE_UNDEFINED);
    // The layer is called "filter_missing", but its description is registered with a leading
    // underscore. The target keeps that underscore, so the shader looked for is
    // "_filter_missing_shader".
    EXPECT_EQ(EffectsManager::GetInfo("_filter_missing")->kind, EffectKind_Filter);
    EXPECT_STREQ(EffectsManager::GetInfo("_filter_missing")->target, "_filter_missing_shader");
}

TEST_F(EffectsManagerTest, RoomStartAndEndReachTheEffectLayersBetweenTheRoomEvents) {
    EffectInstance* a = InstanceOn(kLayerA);
    EffectInstance* hidden = InstanceOn(kLayerHidden);
    EffectInstance* kind6 = InstanceOn(kLayerKind6);
    ASSERT_TRUE(a && hidden && kind6);
    // These calls come from the room entry in SetUp. The effects start before the object's own
    // event, so a Room Start handler finds them already started.
    EXPECT_EQ(Whats(), (std::vector<std::string>{"room_start", "room_start", "room_start", "Room Start"}));
    ASSERT_EQ(g_calls.size(), 4u);
    EXPECT_EQ(g_calls[0].self, a->effectObject) << "in the room's effect-layer order";
    EXPECT_EQ(g_calls[1].self, hidden->effectObject) << "hidden layers are reached too";
    EXPECT_EQ(g_calls[2].self, kind6->effectObject);

    g_calls.clear();
    SwitchRoom(1);
    // Leaving keeps the same order, effects first and then the object's event. The room entered
    // has neither effect layers nor instances, so it adds nothing to the log.
    EXPECT_EQ(Whats(), (std::vector<std::string>{"room_end", "room_end", "room_end", "Room End"}));
    g_calls.clear();
    SwitchRoom(0);
    EXPECT_EQ(Count("room_start"), 3) << "entering again";
}

TEST_F(EffectsManagerTest, StepRunsOncePerFramePerInstance) {
    EffectInstance* a = InstanceOn(kLayerA);
    EffectInstance* kind6 = InstanceOn(kLayerKind6);
    ASSERT_TRUE(a && kind6);
    g_calls.clear();
    EffectsManager::Step(nullptr);
    EffectsManager::Step(nullptr);
    EXPECT_EQ(Count("step", a->effectObject), 2);
    EXPECT_EQ(Count("step", kind6->effectObject), 2);
    // Room start and end reach a hidden layer, but the step does not.
    EXPECT_EQ(Count("step", InstanceOn(kLayerHidden)->effectObject), 0) << "a hidden layer's effect does not step";

    // Two layers sharing one instance: one step per frame.
    CLayer* hidden = Layer(kLayerHidden);
    hidden->visible = true;
    // The hidden layer drops its own instance and now shares the one of layer A. A step that
    // simply walked the layers would call it twice per frame.
    hidden->SetEffect(Layer(kLayerA)->effect);
    g_calls.clear();
    EffectsManager::Step(nullptr);
    EXPECT_EQ(Count("step", a->effectObject), 1);
    EffectsManager::Step(nullptr);
    // The log was not cleared, so 2 is the sum over both frames. The once-per-frame mark must
    // therefore lapse at the next frame.
    EXPECT_EQ(Count("step", a->effectObject), 2);

    // The enable request takes effect at the step; a disabled effect does not step.
    for (int32_t id : {kLayerA, kLayerHidden}) Layer(id)->effectEnabledRequested = false;
    // Both layers had to be switched off, because they share the instance and either one alone
    // would still step it.
    g_calls.clear();
    EffectsManager::Step(nullptr);
    EXPECT_FALSE(Layer(kLayerA)->effectEnabled);
    EXPECT_EQ(Count("step", a->effectObject), 0);
    EXPECT_EQ(Count("step", kind6->effectObject), 1);
    Layer(kLayerA)->effectEnabledRequested = true;
    EffectsManager::Step(nullptr);
    EXPECT_TRUE(Layer(kLayerA)->effectEnabled);
    // The request is applied before the effects are stepped, so the step that enables the layer
    // also runs its effect. The second layer is still off.
    EXPECT_EQ(Count("step", a->effectObject), 1);
}

TEST_F(EffectsManagerTest, ParametersOfAnInstance) {
    // This instance belongs to no layer, so the test itself must keep it from being collected.
    EffectInstance* e = EffectsManager::Create("effect_counter");
    ASSERT_NE(e, nullptr);
    RValue keep;
    keep.flags = 0;
    keep.obj = e;
    keep.kind = VALUE_STRUCT;  // the value holds the instance for the test
    GC_PushProtected(e);

    const RValue two(2.0);
    EXPECT_TRUE(e->SetParam("amount", &two));
    EXPECT_EQ(Number(e, "amount"), 2.0);
    // SetParam checks the name against the description and refuses without creating a member. A
    // null value is refused too, and "amount" keeps its 2.
    EXPECT_FALSE(e->SetParam("unlisted", &two)) << "a name the description does not list";
    EXPECT_EQ(e->GetMember("unlisted"), nullptr);
    EXPECT_FALSE(e->SetParam("amount", nullptr));

    const int32_t ints[3] = {4, 5, 6};
    // A raw write skips the description. The count decides the shape: 3 values become an array,
    // while the single value further down is stored bare.
    e->SetParamRaw("unlisted", EffectParam_Int, 3, ints);
    const RValue* raw = e->GetMember("unlisted");
    ASSERT_NE(raw, nullptr) << "a raw write takes any name";
    ASSERT_EQ(raw->Kind(), VALUE_ARRAY);
    EXPECT_EQ(raw->arr->items[2].i32, 6);
    // Type 9 matches no known parameter type. The array still gets its two elements, but the
    // source ints are not read into them.
    e->SetParamRaw("odd", 9, 2, ints);
    const RValue* odd = e->GetMember("odd");
    ASSERT_NE(odd, nullptr);
    ASSERT_EQ(odd->Kind(), VALUE_ARRAY);
    EXPECT_EQ(odd->arr->items[0].Kind(), VALUE_UNDEFINED) << "an unknown type gives undefined elements";
    const uint8_t yes = 7;
    // Any nonzero byte counts as true and is stored as 1, so the 7 does not survive.
    e->SetParamRaw("single", EffectParam_Bool, 1, &yes);
    EXPECT_EQ(e->GetMember("single")->Kind(), VALUE_INT32);
    EXPECT_EQ(e->GetMember("single")->i32, 1);

    RValue* slot = e->GetParam("amount");
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->AsReal(), 2.0);
    // The member does exist since the raw write, but GetParam answers only for names in the
    // description; GetMember has no such limit.
    EXPECT_EQ(e->GetParam("unlisted"), nullptr);

    RValue names;
    // The names come from the description in its own order: amount, tex, flag. Members added by
    // raw writes are left out.
    e->GetParamNames(&names);
    ASSERT_EQ(names.Kind(), VALUE_ARRAY);
    ASSERT_EQ(names.arr->GetLength(), 3);
    EXPECT_STREQ(names.arr->items[0].AsString(), "amount");
    EXPECT_STREQ(names.arr->items[2].AsString(), "flag");

    ZVObjectBase* params = e->GetParams();
    ASSERT_NE(params, nullptr);
    EXPECT_STREQ(params->className, "EffectParameterObject");
    ASSERT_NE(params->prototype, nullptr);
    EXPECT_STREQ(params->prototype->className, "[[EffectParameterObject]]");
    EXPECT_TRUE(params->prototype->HasOwnVariable("toString"));
    EXPECT_TRUE(params->HasOwnVariable("amount"));
    EXPECT_FALSE(params->HasOwnVariable("unlisted"));

    // SetParams copies the listed members a struct owns, and only those.
    ZVObjectBase* source = Struct_Create(nullptr);
    GC_PushProtected(source);
    const RValue nine(9.0);
    source->AddRValue("amount", &nine);
    source->AddRValue("unlisted", &nine);
    // The source struct holds 9 under both names. The listed one is copied, while "unlisted" keeps
    // the array from the raw write.
    EXPECT_TRUE(e->SetParams(source));
    EXPECT_EQ(Number(e, "amount"), 9.0);
    EXPECT_EQ(e->GetMember("unlisted")->Kind(), VALUE_ARRAY) << "not listed: not copied";
    EXPECT_FALSE(e->SetParams(nullptr));
    // Two objects were pushed, the instance and then the source struct, and the count must match
    // the pushes.
    GC_PopProtected(2);
    // The kind was set by hand, so it is also unset by hand before the value goes out of scope.
    keep.kind = VALUE_UNSET;

    // "@@Dispose@@" runs the struct's own cleanup.
    g_calls.clear();
    FX_CallMethod(e->effectObject, "@@Dispose@@", 0, nullptr);
    EXPECT_EQ(Count("cleanup", e->effectObject), 1);
    // The next three calls have a missing method, a member that is a number, and no object. Each
    // must return quietly, so the log still holds just the cleanup call.
    FX_CallMethod(e->effectObject, "no_such_method", 0, nullptr);
    FX_CallMethod(e->effectObject, "amount", 0, nullptr);  // a member that is no function
    FX_CallMethod(nullptr, "step", 0, nullptr);
    EXPECT_EQ(g_calls.size(), 1u);

    // Values that are not effect instances.
    RValue plain;
    plain.flags = 0;
    plain.obj = source;
    plain.kind = VALUE_STRUCT;
    // Being a struct is not enough: this one was not made by the manager, so it has no effect
    // object to give.
    EXPECT_FALSE(FX_IsEffectInstance(&plain));
    EXPECT_EQ(FX_GetEffectObject(&plain), nullptr);
    plain.kind = VALUE_UNSET;
    const RValue number(1.0);
    EXPECT_FALSE(FX_IsEffectInstance(&number));
}

// Each name fails at a different point: null before any lookup, "effect_nobody" as a script whose
// constructor is missing, and "fx_noshader" as a filter that asks for "fx_noshader_shader".
TEST_F(EffectsManagerTest, MissingConstructorsAndKindZeroGiveNoInstance) {
    EXPECT_EQ(EffectsManager::Create(nullptr), nullptr);
    EXPECT_EQ(EffectsManager::Create("effect_nobody"), nullptr) << "no constructor of that name";
    EXPECT_EQ(EffectsManager::Create("fx_noshader"), nullptr) << "no shader of that name";
}

// Unlike the instance made by hand in the parameter test, nothing here is pushed as protected. The
// layer's effect value is what must lead the collector to the instance, and from there to the
// effect object and its methods.
TEST_F(EffectsManagerTest, TheCollectorKeepsEffectObjectsWhileALayerHoldsTheInstance) {
    EffectInstance* a = InstanceOn(kLayerA);
    ASSERT_NE(a, nullptr);
    ZVObjectBase* object = a->effectObject;
    GC_CollectAll();
    GC_CollectAll();
    ASSERT_EQ(InstanceOn(kLayerA), a);
    ASSERT_EQ(a->effectObject, object);
    g_calls.clear();
    EffectsManager::Step(nullptr);
    EXPECT_EQ(Count("step", object), 1) << "the effect object and its methods survived";
    EXPECT_EQ(Number(a, "amount"), 0.75);
}

TEST_F(EffectsManagerTest, GameEndUndoesGameStart) {
    // The stored room outlives the game, while the running copy does not. Checks made after
    // EndGame therefore go through source and leave the room member alone.
    CRoom* source = Room_Find(0);
    EffectInstance* before = InstanceOn(kLayerA, source);
    ASSERT_NE(before, nullptr);
    EndGame();
    EXPECT_FALSE(EffectsManager::IsInitialised());
    EXPECT_EQ(EffectsManager::SelfInstance(), nullptr);
    EXPECT_EQ(source->effectLayerCount, 0);
    EXPECT_EQ(Layer(kLayerA, source)->effect.Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Layer(kLayerKind6, source)->effect.Kind(), VALUE_UNDEFINED);
    // The next game attaches new instances.
    StartGame();
    EXPECT_TRUE(EffectsManager::IsInitialised());
    EXPECT_NE(InstanceOn(kLayerA, source), nullptr);
    // The list was emptied at game end, so the second start gives 3 ids again and not 6.
    EXPECT_EQ(EffectLayers(source).size(), 3u);
}

// ---- the temporary-surface pool ----

class TempSurfaceTest : public EffectsManagerTest {
protected:
    // The device must be open before the game starts. If the assertion fails, the test body is
    // skipped but TearDown still runs.
    void SetUp() override {
        const gpu_test::Device& d = gpu_test::OpenDevice();
        ASSERT_TRUE(d.open) << "no offscreen GL device: " << d.why;
        EffectsManagerTest::SetUp();
    }
    // The pool is shut down while its surfaces still exist; resetting the surfaces first would
    // leave it with ids that mean nothing.
    void TearDown() override {
        EffectsManager::Shutdown();
        GR_Surface_ResetForTest();
        EffectsManagerTest::TearDown();
        GR_Texture_ResetTargetsForTest();
    }
};

TEST_F(TempSurfaceTest, SurfacesAreReusedByExactSize) {
    const int32_t s1 = EffectsManager::AcquireTempSurface(32, 16);
    const int32_t s2 = EffectsManager::AcquireTempSurface(32, 16);
    ASSERT_GE(s1, 0);
    ASSERT_GE(s2, 0);
    EXPECT_NE(s1, s2) << "both in use";
    EffectsManager::ReleaseTempSurface(s1);
    // 16 by 32 has the same area as the released 32 by 16, so this shows that width and height are
    // compared separately.
    const int32_t other = EffectsManager::AcquireTempSurface(16, 32);
    EXPECT_NE(other, s1) << "another size is a new surface";
    EXPECT_EQ(EffectsManager::AcquireTempSurface(32, 16), s1) << "released, then asked again";
    EXPECT_EQ(GR_Surface_GetWidth(other), 16);
    EXPECT_EQ(GR_Surface_GetHeight(other), 32);
    // Three surfaces were created: two of 32 by 16 and one of 16 by 32. The last request reused s1
    // and added none.
    EXPECT_EQ(EffectsManager::TempSurfaceCount(), 3);
}

// The release records the current frame. The first two steps leave the surface in the pool, ready
// for reuse, and the third frees it. A surface that an effect acquires and releases each frame is
// thus not created anew each time.
TEST_F(TempSurfaceTest, AReleasedSurfaceIsFreedAfterTwoSteps) {
    const int32_t kept = EffectsManager::AcquireTempSurface(8, 8);
    const int32_t s = EffectsManager::AcquireTempSurface(8, 8);
    EffectsManager::ReleaseTempSurface(s);
    EffectsManager::Step(nullptr);
    EffectsManager::Step(nullptr);
    EXPECT_TRUE(GR_Surface_Exists(s)) << "kept while the counter advances twice";
    EXPECT_EQ(EffectsManager::TempSurfaceCount(), 2);
    EffectsManager::Step(nullptr);
    EXPECT_FALSE(GR_Surface_Exists(s));
    EXPECT_EQ(EffectsManager::TempSurfaceCount(), 1);
    EXPECT_TRUE(GR_Surface_Exists(kept)) << "in use: never swept";
    // A surface in use does not age. Seven steps in total pass the limit that freed the other one,
    // and it still exists.
    for (int i = 0; i < 4; ++i) EffectsManager::Step(nullptr);
    EXPECT_TRUE(GR_Surface_Exists(kept));
}

TEST_F(TempSurfaceTest, ASurfaceFreedBehindThePoolsBackIsDropped) {
    const int32_t s = EffectsManager::AcquireTempSurface(8, 8);
    EffectsManager::ReleaseTempSurface(s);
    GR_Surface_Free(s, false);
    ASSERT_FALSE(GR_Surface_Exists(s));
    // The pool still has an entry of the right size that is not in use, so it must ask whether the
    // surface exists before handing it out.
    const int32_t again = EffectsManager::AcquireTempSurface(8, 8);
    EXPECT_TRUE(GR_Surface_Exists(again)) << "the freed one is not handed out";
    EffectsManager::ReleaseTempSurface(again);
    GR_Surface_Free(again, false);
    // One step is enough here, although a living surface would have lasted two more. The sweep
    // drops entries whose surface is gone without waiting for them to age.
    EffectsManager::Step(nullptr);
    EXPECT_EQ(EffectsManager::TempSurfaceCount(), 0) << "dropped at the next sweep";
}

TEST_F(TempSurfaceTest, ReleasingASurfaceNotInUseOnlyWarns) {
    CaptureConsole console;
    tagIConsole* saved = DebugConsole;
    // This fixture does not redirect the console, so the test does it and must put the old one
    // back before its local console is destroyed.
    DebugConsole = &console;
    const int32_t s = EffectsManager::AcquireTempSurface(8, 8);
    EffectsManager::ReleaseTempSurface(s);
    const int32_t frame = EffectsManager::GetTempSurface(0)->lastUsedFrame;
    // The step moves the frame counter on, so a second release that wrote the frame again would
    // leave a different number.
    EffectsManager::Step(nullptr);
    EffectsManager::ReleaseTempSurface(s);
    // The console is restored before the assertions, because a failing ASSERT returns at once and
    // would leave the global pointing at a dead object.
    DebugConsole = saved;
    EXPECT_NE(console.text.find(std::to_string(s)), std::string::npos) << console.text;
    ASSERT_EQ(EffectsManager::TempSurfaceCount(), 1);
    EXPECT_EQ(EffectsManager::GetTempSurface(0)->lastUsedFrame, frame) << "left as it was";
    EXPECT_FALSE(EffectsManager::GetTempSurface(0)->inUse);
}

// The surface is still marked as in use when the game ends. Game end frees it anyway, unlike the
// sweep, which leaves such surfaces alone.
TEST_F(TempSurfaceTest, GameEndFreesThePool) {
    const int32_t s = EffectsManager::AcquireTempSurface(8, 8);
    EndGame();
    EXPECT_FALSE(GR_Surface_Exists(s));
    EXPECT_EQ(EffectsManager::TempSurfaceCount(), 0);
}

}  // namespace

}  // namespace EffectsManager_test
