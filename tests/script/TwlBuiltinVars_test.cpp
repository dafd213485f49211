// The authoring layer's inline paths of builtin variables against the
// runtime's general routines: a proxy read of every instance-scoped builtin
// (float fields read where they lie, the rest through their getters) gives
// what the core read gives; a proxy write of every settable one leaves an
// instance in the state the core write leaves its twin in (coupled motion
// variables, stale boxes and collision marks included), and a read-only one
// raises as the core write does; global-scope builtins, structs and the
// global object holding builtin names, a missing object and an instance
// that changes its object take the general paths' answers; the comparisons
// made in place agree with the values' own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/Accessor.h"
#include "core/Code_Main.h"
#include "core/ErrorReport.h"
#include "datawriter/DataWriter.h"
#include "graphics/sprites/SpriteTable.h"
#include "graphics/textures/TextureTable.h"
#include "script/Code_Variable.h"
#include "script/Error.h"
#include "twl/Twl.h"
#include "script/Variable_BuiltIn.h"
#include "support/WorldGame.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"

namespace TwlBuiltinVars_test {

namespace {

constexpr int kWhole = VARIABLE_ARRAY_INDEX_NONE;

// Sprite 0: 4 frames of 16 x 16, box (2, 3)-(13, 11), origin (8, 8);
// sprite 1: 2 frames of 32 x 8, origin (0, 0).
enum Object { OBJ_BLOCK, OBJ_WIDE, OBJ_BARE };
enum Id { TWIN_A = 100001, TWIN_B, BARE };

CompiledNameRecord* g_noNames[] = {nullptr};

// Names as game code declares them; the tests give them their ids.
TWL_VARIABLE(x);
TWL_VARIABLE(y);
TWL_VARIABLE(speed);
TWL_VARIABLE(object_index);
TWL_VARIABLE(sprite_index);
TWL_VARIABLE(image_number);
TWL_VARIABLE(bbox_left);
TWL_VARIABLE(room_width);
TWL_VARIABLE(hp);
int Link(CompiledCodeLinkage* linkage) { return FillLinkageTables(linkage, g_noNames, g_noNames, nullptr, 0, 1, 1); }

std::vector<uint8_t> WriteGame() {
    twdata::Writer w;
    StartGameFile(w, {0});
    const twdata::Mark pages = AddSquarePage(w, SizedTexture(64, 64), 16);
    const twdata::Sprite block = BlockSprite("spr_block");
    twdata::Sprite wide;
    wide.name = "spr_wide";
    wide.width = 32;
    wide.height = 8;
    wide.bboxRight = 31;
    wide.bboxBottom = 7;
    wide.collisionKind = 1;
    wide.frames = {0, 0};
    twdata::SpriteSet sprites;
    sprites.sprites = {block, wide};
    twdata::AddSprites(w, sprites, pages);
    twdata::Object withSprite;
    withSprite.name = "obj_block";
    withSprite.sprite = 0;
    withSprite.solid = true;
    twdata::Object wider;
    wider.name = "obj_wide";
    wider.sprite = 1;
    twdata::Object bare;
    bare.name = "obj_bare";
    twdata::AddObjects(w, {withSprite, wider, bare});
    twdata::Room room;
    room.name = "rm_vars";
    room.width = 320;
    room.height = 240;
    room.speed = 60;
    room.instances = {{.x = 40, .y = 40, .object = OBJ_BLOCK, .id = TWIN_A},
                      {.x = 40, .y = 40, .object = OBJ_BLOCK, .id = TWIN_B},
                      {.x = 10, .y = 10, .object = OBJ_BARE, .id = BARE}};
    twdata::AddRooms(w, {room});
    return BuildGameFile(w);
}

RValue Text(const char* text) {
    RValue v;
    RValue_InitString(&v, text);
    return v;
}
RValue BoolValue(bool b) {
    RValue v;
    v.real = b ? 1.0 : 0.0;
    v.kind = VALUE_BOOL;
    return v;
}

// What a value is, to the bit: kind, flags and payload (a string by its text).
std::string Describe(const RValue& v) {
    std::string out = "kind " + std::to_string(v.kind) + " flags " + std::to_string(v.flags);
    if (v.Kind() == VALUE_STRING) return out + " \"" + (v.str != nullptr ? v.str->text : "") + "\"";
    if (v.Kind() == VALUE_NUMBER) {
        char number[64];
        std::snprintf(number, sizeof number, " %.17g", v.real);
        return out + number;
    }
    return out + " bits " + std::to_string(v.bits);
}

class TwlBuiltinVars : public WorldGameTest {
protected:
    void SetUp() override {
        BuiltinVar_Reset();
        BuiltinVar_Init();
        LoadGame(WriteGame(), Link);
        Run_Start();
        ASSERT_TRUE(Run_IsRunning());
        a = Instance_FindById(TWIN_A);
        b = Instance_FindById(TWIN_B);
        bare = Instance_FindById(BARE);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        ASSERT_NE(bare, nullptr);
    }
    void TearDown() override {
        Error_SetSuppressed(false);
        Error_SetHappened(false);
        WorldGameTest::TearDown();
        BuiltinVar_Reset();
    }

    // The ids the loader gives the declared names.
    static void ResolveNames() {
        for (twl::Variable* v : {&x, &y, &speed, &object_index, &sprite_index, &image_number, &bbox_left, &room_width})
            v->record.id = IdOf(v->record.name);
        hp.record.id = Variable_GetOrAddId("hp");
    }
    // The name record game code holds for a builtin (the loader gives it the
    // builtin's id).
    static CompiledNameRecord Record(int id) { return CompiledNameRecord{BuiltinVar_GetName(id), id}; }
    static int IdOf(const char* name) {
        const int id = BuiltinVar_Find(name);
        EXPECT_GE(id, 0) << name;
        return id;
    }

    // Read through the layer's proxy, as `me[name]` or `me[name][index]`.
    static RValue LayerRead(ZVObjectBase* obj, const CompiledNameRecord& record, int index) {
        return twl::VarRef(obj, record, index).Get();
    }
    // Read through the core routine.
    static RValue CoreRead(ZVObjectBase* obj, int id, int index) {
        RValue out;
        Variable_GetValue(obj, id, index, &out);
        return out;
    }

    // The message of the error the action raised (errors only counted), "" for none.
    template <class F>
    static std::string RaisedBy(F action) {
        const int before = Error_RaisedCount();
        Error_SetSuppressed(true);
        action();
        Error_SetSuppressed(false);
        Error_SetHappened(false);
        return Error_RaisedCount() == before ? std::string() : std::string(Error_LastRaised());
    }

    // Every instance-scoped builtin of the two instances, read through the
    // core (the id aside), their flags and collision marks agree.
    void ExpectSameState(CInstance* p, CInstance* q) {
        const int idId = IdOf("id");
        for (int id = 0; id < BuiltinVar_GetInstanceMark(); ++id) {
            if (id == idId) continue;
            for (int index : {kWhole, 3}) {
                EXPECT_EQ(Describe(CoreRead(p, id, index)), Describe(CoreRead(q, id, index)))
                    << BuiltinVar_GetName(id) << "[" << index << "]";
            }
        }
        EXPECT_EQ(p->instanceFlags, q->instanceFlags) << "flags (box stale, solid, ...)";
        EXPECT_EQ(p->collisionDirtyLink.list != nullptr, q->collisionDirtyLink.list != nullptr)
            << "marked for the collision pass";
        EXPECT_EQ(p->HasPathTimeline(), q->HasPathTimeline());
    }
    // The boxes of both recomputed and both off the collision-dirty list, so
    // that what a write marks shows.
    void Settle() {
        for (CInstance* inst : {a, b}) {
            inst->RefreshBoundingBox();
            if (inst->collisionDirtyLink.list != nullptr) InstanceLink_Unlink(&inst->collisionDirtyLink);
        }
    }

    CInstance* a = nullptr;
    CInstance* b = nullptr;
    CInstance* bare = nullptr;
};

TEST_F(TwlBuiltinVars, TheMotionPositionAndImageFieldsTakeTheInlinePath) {
    // The variables a frame of game code touches most are read where they lie;
    // those whose setter is a plain store are stored inline. (The tables below
    // compare every path with the core's; this says which path they take.)
    const char* const fields[] = {"x", "y", "xprevious", "yprevious", "xstart", "ystart", "hspeed", "vspeed",
                                  "direction", "speed", "friction", "gravity", "gravity_direction", "depth",
                                  "image_xscale", "image_yscale", "image_angle", "image_alpha", "image_speed"};
    const char* const plainStores[] = {"xprevious", "yprevious", "xstart", "ystart", "friction",
                                       "gravity", "gravity_direction", "image_speed"};
    for (const char* name : fields) {
        const BuiltinVariable* entry = BuiltinVar_GetEntry(IdOf(name));
        ASSERT_NE(entry, nullptr);
        EXPECT_NE(entry->field, nullptr) << name;
        const bool plain = std::find_if(std::begin(plainStores), std::end(plainStores), [&](const char* p) {
                               return std::strcmp(p, name) == 0;
                           }) != std::end(plainStores);
        EXPECT_EQ(entry->plainStore, plain) << name;
    }
    for (const char* name : {"alarm", "image_index", "sprite_index", "bbox_left", "id", "object_index"})
        EXPECT_EQ(BuiltinVar_GetEntry(IdOf(name))->field, nullptr) << name << " is no plain field";
    EXPECT_EQ(BuiltinVar_GetEntry(IdOf("room_width"))->field, nullptr) << "global-scope variables have no field";
}

TEST_F(TwlBuiltinVars, EveryInstanceBuiltinReadsAsTheCoreReadsIt) {
    // Instances in several states: with a sprite, without one, moving, scaled
    // and turned, with alarms and a path state.
    const auto check = [&](const char* state) {
        SCOPED_TRACE(state);
        for (CInstance* inst : {a, bare}) {
            for (int id = 0; id < BuiltinVar_GetInstanceMark(); ++id) {
                const CompiledNameRecord record = Record(id);
                for (int index : {kWhole, 0, 3, 20}) {
                    SCOPED_TRACE(std::string(record.name) + "[" + std::to_string(index) + "] of " +
                                 std::to_string(inst->id));
                    const RValue core = CoreRead(inst, id, index);
                    EXPECT_EQ(Describe(LayerRead(inst, record, index)), Describe(core));
                    // The number read in place (compound operators, comparisons).
                    double number = 0.0;
                    if (twl::VarRef(inst, record, index).ReadNumber(number)) {
                        ASSERT_EQ(core.Kind(), static_cast<uint32_t>(VALUE_NUMBER));
                        EXPECT_EQ(Describe(RValue(number)), Describe(core));
                    }
                }
            }
        }
    };
    check("as placed");
    for (CInstance* inst : {a, bare}) {
        const RValue speed(3.0), direction(30.0), scale(-1.5), angle(45.0), alarm(7.0), pathSpeed(2.0);
        Variable_SetValue(inst, IdOf("speed"), kWhole, &speed);
        Variable_SetValue(inst, IdOf("direction"), kWhole, &direction);
        Variable_SetValue(inst, IdOf("image_xscale"), kWhole, &scale);
        Variable_SetValue(inst, IdOf("image_angle"), kWhole, &angle);
        Variable_SetValue(inst, IdOf("alarm"), 3, &alarm);
        Variable_SetValue(inst, IdOf("path_speed"), kWhole, &pathSpeed);
        inst->x += 0.25f;
        inst->y = std::numeric_limits<float>::quiet_NaN();
    }
    check("moving, scaled, turned, with an alarm and a path state");
}

TEST_F(TwlBuiltinVars, EveryWriteLeavesTheStateTheCoreWriteLeaves) {
    // Twin instances: one written through the layer's proxy, the other
    // through the core write; each write starts from the state the last one
    // left (the same for both while they agree).
    struct Case {
        const char* name;
        int index;
        RValue value;
        const char* raises;  // the error it raises ("" for none)
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases = {
        {"x", kWhole, RValue(40.0), ""},  // the same place: nothing marked
        {"x", kWhole, RValue(41.7), ""},
        {"y", kWhole, RValue(-3.0), ""},
        {"x", 2, RValue(55.0), ""},  // an index is ignored
        {"y", kWhole, Text("12.5"), ""},
        {"speed", kWhole, RValue(2.0), ""},
        {"direction", kWhole, RValue(725.0), ""},
        {"direction", kWhole, RValue(-90.0), ""},
        {"hspeed", kWhole, RValue(-2.0), ""},
        {"hspeed", kWhole, RValue(-2.0), ""},  // the same speed: no coupling runs
        {"vspeed", kWhole, RValue(1.5), ""},
        {"speed", kWhole, RValue(0.0), ""},
        {"hspeed", kWhole, BoolValue(true), ""},
        {"image_angle", kWhole, RValue(45.0), ""},
        {"image_angle", kWhole, RValue(45.0), ""},
        {"image_xscale", kWhole, RValue(2.0), ""},
        {"image_alpha", kWhole, RValue(0.5), ""},
        {"depth", kWhole, RValue(5.0), ""},
        {"xprevious", kWhole, RValue(1.25), ""},
        {"friction", kWhole, RValue(nan), ""},
        {"gravity", kWhole, BoolValue(true), ""},
        {"gravity_direction", kWhole, RValue(1e40), ""},  // past single precision
        {"xstart", kWhole, Text("7.5"), ""},
        {"image_speed", 4, RValue(0.0), ""},
        {"alarm", 3, RValue(2.7), ""},
        {"alarm", 20, RValue(5.0), ""},
        {"alarm", kWhole, RValue(9.0), ""},
        {"sprite_index", kWhole, RValue(1.0), ""},
        {"solid", kWhole, RValue(0.0), ""},
        {"object_index", kWhole, RValue(2.0), "unable to set built in variable object_index\n"},
        {"bbox_left", kWhole, RValue(3.0), "unable to set built in variable bbox_left\n"},
        {"id", kWhole, RValue(1.0), "unable to set built in variable id\n"},
        {"image_number", kWhole, RValue(1.0), "unable to set built in variable image_number\n"},
    };
    const auto write = [&](const char* name, int id, int index, const RValue& value, const char* raises) {
        SCOPED_TRACE(std::string(name) + "[" + std::to_string(index) + "] = " + Describe(value));
        Settle();
        const CompiledNameRecord record = Record(id);
        const std::string layer = RaisedBy([&] { twl::VarRef(a, record, index) = twl::Value(value); });
        const std::string core = RaisedBy([&] { Variable_SetValue(b, id, index, &value); });
        EXPECT_EQ(layer, core);
        if (raises != nullptr) {
            EXPECT_EQ(layer, raises);
        }
        ExpectSameState(a, b);
    };
    for (const Case& c : cases) write(c.name, IdOf(c.name), c.index, c.value, c.raises);
    // And every settable instance-scoped builtin, with a fraction and with the
    // value it holds (an error is no failure when both raise it).
    for (int id = 0; id < BuiltinVar_GetInstanceMark(); ++id) {
        if (!BuiltinVar_GetEntry(id)->settable) continue;
        write(BuiltinVar_GetName(id), id, kWhole, RValue(1.5), nullptr);
        const RValue held = CoreRead(b, id, kWhole);
        write(BuiltinVar_GetName(id), id, kWhole, held, nullptr);
    }
}

TEST_F(TwlBuiltinVars, CompoundAssignmentsRunTheSettersAsReadAndWrite) {
    // me[direction] += 45 and friends: read, operated on, written back
    // through the setter, on one twin; the same steps through the core on
    // the other.
    struct Case {
        const char* name;
        twl::detail::CompoundOp op;
        double operand;
    };
    const Case cases[] = {
        {"speed", twl::detail::AddTo, 2},      {"direction", twl::detail::AddTo, 45},
        {"direction", twl::detail::AddTo, 400}, {"hspeed", twl::detail::MultiplyBy, -1},
        {"vspeed", twl::detail::SubtractFrom, 0.5}, {"x", twl::detail::AddTo, 1.5},
        {"image_speed", twl::detail::MultiplyBy, 0.5}, {"alarm", twl::detail::SubtractFrom, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settle();
        const int id = IdOf(c.name);
        const CompiledNameRecord record = Record(id);
        const twl::VarRef ref(a, record);
        if (c.op == twl::detail::AddTo)
            ref += c.operand;
        else if (c.op == twl::detail::SubtractFrom)
            ref -= c.operand;
        else
            ref *= c.operand;
        RValue v = CoreRead(b, id, kWhole);
        const RValue r(c.operand);
        c.op(v, r);
        Variable_SetValue(b, id, kWhole, &v);
        ExpectSameState(a, b);
    }
}

TEST_F(TwlBuiltinVars, GlobalBuiltinsReadAndWriteThroughTheirHandlersOnAnyObject) {
    RValue holder;
    ZVObjectBase* plain = Struct_Create(&holder);
    ZVObjectBase* const objects[] = {a, bare, plain, g_pGlobal, nullptr};
    for (const char* name : {"room_width", "room_height", "room_speed", "room", "score", "lives", "instance_count"}) {
        const int id = IdOf(name);
        ASSERT_FALSE(BuiltinVar_IsInstanceScoped(id)) << name;
        const CompiledNameRecord record = Record(id);
        for (ZVObjectBase* obj : objects) {
            RValue handler;
            BuiltinVar_Get(reinterpret_cast<CInstance*>(obj), id, kWhole, &handler);
            EXPECT_EQ(Describe(LayerRead(obj, record, kWhole)), Describe(handler)) << name;
        }
    }
    // Writes reach the setter whatever the object; one without a setter raises.
    const CompiledNameRecord roomSpeed = Record(IdOf("room_speed"));
    twl::VarRef(plain, roomSpeed) = twl::Value(30);
    EXPECT_EQ(Describe(CoreRead(nullptr, IdOf("room_speed"), kWhole)), Describe(RValue()))
        << "the core read of a null object is unset";
    RValue speed;
    BuiltinVar_Get(nullptr, IdOf("room_speed"), kWhole, &speed);
    EXPECT_EQ(speed.AsReal(), 30);
    twl::VarRef(a, roomSpeed) = twl::Value(45);
    BuiltinVar_Get(nullptr, IdOf("room_speed"), kWhole, &speed);
    EXPECT_EQ(speed.AsReal(), 45);
    const CompiledNameRecord count = Record(IdOf("instance_count"));
    EXPECT_EQ(RaisedBy([&] { twl::VarRef(a, count) = twl::Value(9); }),
              "unable to set built in variable instance_count\n");
    EXPECT_EQ(Describe(LayerRead(a, count, kWhole)), Describe(RValue(3.0))) << "the count is the room's";
}

TEST_F(TwlBuiltinVars, RoomFieldsReadInPlaceAsTheirGettersReadThem) {
    // room_width and room_height are read from the current room where they
    // lie, on any object and at any index: the value and the number read in
    // place are the getter's, after writes through their setters (rounded
    // to integers) and with no room current (-1). Other global builtins
    // still have no number in place.
    ResolveNames();
    EXPECT_NE(BuiltinVar_GetEntry(IdOf("room_width"))->roomField, nullptr);
    EXPECT_NE(BuiltinVar_GetEntry(IdOf("room_height"))->roomField, nullptr);
    for (const char* name : {"room_speed", "room", "score", "instance_count", "room_persistent"})
        EXPECT_EQ(BuiltinVar_GetEntry(IdOf(name))->roomField, nullptr) << name << " is no room field";
    for (int id = 0; id < BuiltinVar_GetInstanceMark(); ++id)
        EXPECT_EQ(BuiltinVar_GetEntry(id)->roomField, nullptr) << BuiltinVar_GetName(id);

    RValue holder;
    ZVObjectBase* plain = Struct_Create(&holder);
    ZVObjectBase* const objects[] = {a, bare, plain, g_pGlobal, nullptr};
    const auto check = [&](const char* state) {
        SCOPED_TRACE(state);
        for (int id = BuiltinVar_GetInstanceMark(); id < BuiltinVar_Count(); ++id) {
            if (BuiltinVar_GetEntry(id)->roomField == nullptr) continue;
            const CompiledNameRecord record = Record(id);
            for (ZVObjectBase* obj : objects)
                for (int index : {kWhole, 0, 5}) {
                    SCOPED_TRACE(std::string(record.name) + "[" + std::to_string(index) + "]");
                    RValue handler;
                    BuiltinVar_Get(reinterpret_cast<CInstance*>(obj), id, index, &handler);
                    ASSERT_EQ(handler.Kind(), static_cast<uint32_t>(VALUE_NUMBER));
                    EXPECT_EQ(Describe(LayerRead(obj, record, index)), Describe(handler));
                    double number = 0.0;
                    ASSERT_TRUE(twl::VarRef(obj, record, index).ReadNumber(number));
                    EXPECT_EQ(Describe(RValue(number)), Describe(handler));
                }
        }
        for (const char* name : {"room_speed", "score", "instance_count"}) {
            double number = 0.0;
            EXPECT_FALSE(twl::VarRef(a, Record(IdOf(name))).ReadNumber(number)) << name;
        }
    };
    check("as loaded");
    const CompiledNameRecord width = Record(IdOf("room_width")), height = Record(IdOf("room_height"));
    twl::VarRef(a, width) = twl::Value(300.5);
    twl::VarRef(plain, height) = twl::Value("77.6");
    EXPECT_EQ(Room_GetCurrent()->width, 300) << "rounded, halves to even";
    EXPECT_EQ(Room_GetCurrent()->height, 78);
    check("resized through the setters");
    const twl::Instance me(a);
    a->x = 300.0f;
    EXPECT_FALSE(me[x] > twl::VarRef(a, width));
    EXPECT_TRUE(me[x] >= twl::VarRef(a, width));
    a->x = 300.5f;
    EXPECT_TRUE(me[x] > twl::VarRef(a, width));

    CRoom* const room = Room_GetCurrent();
    const int roomIndex = Room_GetCurrentIndex();
    Room_SetCurrent(nullptr, -1);
    check("no room current");
    EXPECT_EQ(twl::VarRef(a, width).Get().AsReal(), -1.0);
    EXPECT_TRUE(me[x] > twl::VarRef(a, height));
    Room_SetCurrent(room, roomIndex);
    EXPECT_EQ(twl::VarRef(nullptr, width).Get().AsReal(), 300.0);
}

TEST_F(TwlBuiltinVars, StructsTheGlobalObjectAndNoObjectKeepTheirOwnSlots) {
    // A builtin's name on anything but an instance is an own variable of
    // that object (a struct's x, global.x): the layer reads and writes the
    // slot as the core does, and the instance's field is left alone.
    RValue holder;
    ZVObjectBase* plain = Struct_Create(&holder);
    for (const char* name : {"x", "hspeed", "image_speed", "alarm", "object_index"}) {
        SCOPED_TRACE(name);
        const int id = IdOf(name);
        const CompiledNameRecord record = Record(id);
        for (ZVObjectBase* obj : {plain, static_cast<ZVObjectBase*>(g_pGlobal)}) {
            EXPECT_EQ(Describe(LayerRead(obj, record, kWhole)), Describe(CoreRead(obj, id, kWhole)))
                << "missing before the write";
            twl::VarRef(obj, record) = twl::Value(12.5);
            EXPECT_EQ(Describe(CoreRead(obj, id, kWhole)), Describe(RValue(12.5)));
            EXPECT_EQ(Describe(LayerRead(obj, record, kWhole)), Describe(CoreRead(obj, id, kWhole)));
            twl::Value sum = 1;
            sum += twl::VarRef(obj, record);
            EXPECT_EQ(Describe(sum), Describe(RValue(13.5)));
        }
        EXPECT_EQ(Describe(LayerRead(nullptr, record, kWhole)), Describe(CoreRead(nullptr, id, kWhole)));
        twl::VarRef(nullptr, record) = twl::Value(3);  // nothing to write, nothing done
    }
    EXPECT_EQ(a->x, 40.0f);
    EXPECT_EQ(a->hspeed, 0.0f);
    EXPECT_EQ(a->object_index, OBJ_BLOCK);
}

TEST_F(TwlBuiltinVars, AnInstanceProxyFollowsItsInstanceAndItsObject) {
    // me[...] across a change of object, a change of target (as `with`
    // makes it) and a plain variable used in between (whose slot the proxy
    // remembers).
    ResolveNames();
    twl::Instance me(a);
    const auto expectCore = [&](CInstance* inst, const char* when) {
        SCOPED_TRACE(when);
        for (const twl::Variable* v : {&x, &object_index, &sprite_index, &image_number, &bbox_left})
            EXPECT_EQ(Describe(me[*v].Get()), Describe(CoreRead(inst, v->Id(), kWhole))) << v->record.name;
    };
    me[hp] = 5;
    expectCore(a, "as placed");
    me[x] = 60;
    EXPECT_EQ(Describe(me[hp].Get()), Describe(RValue(5.0)));
    a->ChangeObject(OBJ_WIDE);
    expectCore(a, "changed into obj_wide");
    EXPECT_EQ(me[object_index].Get().AsReal(), OBJ_WIDE);
    me[sprite_index] = 0;
    expectCore(a, "given sprite 0 again");
    me[hp] += 1;
    EXPECT_EQ(Describe(me[hp].Get()), Describe(RValue(6.0)));
    me.p = bare;
    expectCore(bare, "moved to another instance");
    me[x] = 7;
    me[hp] = 1;
    EXPECT_EQ(bare->x, 7.0f);
    EXPECT_EQ(a->x, 60.0f);
    EXPECT_EQ(Describe(CoreRead(a, hp.Id(), kWhole)), Describe(RValue(6.0)));
    me.p = nullptr;
    EXPECT_EQ(Describe(me[x].Get()), Describe(CoreRead(nullptr, x.Id(), kWhole))) << "no instance";
    me[x] = 3;  // nothing to write, nothing done
}

TEST_F(TwlBuiltinVars, ComparisonsInPlaceAgreeWithTheValues) {
    // A variable compared in place (a float field, a plain number) gives what
    // comparing the value read gives, errors included; so do the pairs that
    // are no two numbers, which compare the values.
    ResolveNames();
    twl::Instance me(a);
    me[hp] = 40.000001;  // within the epsilon of 40
    a->y = std::numeric_limits<float>::quiet_NaN();
    const twl::Value operands[] = {40,  40.000001, 39.5, 41, -1e-9, "40", true, twl::Value(), twl::Int32(40),
                                   std::numeric_limits<double>::infinity()};
    const auto compare = [&](const twl::VarRef& ref, const char* name) {
        for (const twl::Value& op : operands) {
            SCOPED_TRACE(std::string(name) + " against " + Describe(op));
            const twl::Value held = ref.Get();
            bool inPlace[12] = {}, values[12] = {};
            const std::string inPlaceError = RaisedBy([&] {
                const bool r[12] = {ref == op, ref != op, ref < op, ref <= op, ref > op, ref >= op,
                                    op == ref, op != ref, op < ref, op <= ref, op > ref, op >= ref};
                std::copy(std::begin(r), std::end(r), inPlace);
            });
            const std::string valueError = RaisedBy([&] {
                const bool r[12] = {held == op, held != op, held < op, held <= op, held > op, held >= op,
                                    op == held, op != held, op < held, op <= held, op > held, op >= held};
                std::copy(std::begin(r), std::end(r), values);
            });
            EXPECT_EQ(inPlaceError, valueError);
            for (int i = 0; i < 12; ++i) EXPECT_EQ(inPlace[i], values[i]) << "comparison " << i;
        }
    };
    compare(me[x], "x");
    compare(me[y], "y (NaN)");
    compare(me[hp], "hp");
    compare(me[speed], "speed");
    compare(me[room_width], "room_width");
    // Two variables.
    const twl::VarRef refs[] = {me[x], me[y], me[hp], me[room_width]};
    for (const twl::VarRef& l : refs)
        for (const twl::VarRef& r : refs) {
            const twl::Value lv = l.Get(), rv = r.Get();
            EXPECT_EQ(l == r, lv == rv);
            EXPECT_EQ(l < r, lv < rv);
            EXPECT_EQ(l >= r, lv >= rv);
        }
    // A number read in place on the right of +=.
    twl::Value sum = 1;
    sum += me[x];
    sum -= me[speed];
    EXPECT_EQ(sum.AsReal(), 41);
}

}  // namespace

}  // namespace TwlBuiltinVars_test
