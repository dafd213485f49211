// A writer-made game with a physics room (60 frames per second, gravity
// (0, 10), 0.1 metres per pixel) and a plain room, for the physics tests.
// Builtins are called by name with an instance as self, as compiled code
// calls them; errors are suppressed and counted. Objects: obj_box collides
// with obj_box and obj_floor, obj_floor with obj_box, obj_ghost has no
// collision event, obj_cat0..36 each collide with themselves, obj_walker has
// an End Of Path event. Collision and path events append to Hits().
#pragma once
#include <box2d/box2d.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/ErrorReport.h"
#include "datawriter/DataWriter.h"
#include "physics/PhysicsFixture_Class.h"
#include "physics/PhysicsJoint_Class.h"
#include "physics/PhysicsWorld_Class.h"
#include "script/Code_Function.h"
#include "script/CompiledLinkage.h"
#include "script/Error.h"
#include "twl/Twl.h"
#include "script/Variable_BuiltIn.h"
#include "functions/Function/Function_Game.h"
#include "support/WorldGame.h"
#include "world/Instance.h"
#include "functions/Physics_Hooks.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace physics_test {

constexpr int OBJ_BOX = 0, OBJ_FLOOR = 1, OBJ_GHOST = 2, OBJ_CAT0 = 3, CAT_COUNT = 37;
constexpr int OBJ_WALKER = OBJ_CAT0 + CAT_COUNT;
constexpr int OBJ_AUTO = OBJ_WALKER + 1;  // uses physics: a body from its own shape
constexpr int RM_PHYS = 0, RM_PLAIN = 1, RM_AUTO = 2;
constexpr int ID_AUTO = 100001;
constexpr float kScale = 0.1f;

// One collision or end-of-path event as the handler saw it.
struct Hit {
    int self = -1, other = -1;  // instance ids
    int type = 4;
    int manifolds = 0;          // of the current contact
    double points = -1;         // phy_collision_points
    std::vector<bool> pointRead;  // phy_collision_x at 0..4: a value was set
    std::vector<double> pointX;
};
inline std::vector<Hit>& Hits() {
    static std::vector<Hit> hits;
    return hits;
}
// Run by a collision event before it reads the contact variables (null: nothing).
inline void (*&BeforeCollisionRead())(CInstance* self, CInstance* other) {
    static void (*hook)(CInstance*, CInstance*) = nullptr;
    return hook;
}

inline double VarOf(CInstance* i, const char* name, int index) {
    const int id = BuiltinVar_Find(name);
    EXPECT_GE(id, 0) << name;
    RValue out;
    out.kind = VALUE_UNSET;
    BuiltinVar_Get(i, id, index, &out);
    return out.Kind() == VALUE_NUMBER ? out.real : std::nan("");
}
constexpr int kWhole = static_cast<int>(0x80000000u);

enum Code { E_BOX_BOX, E_BOX_FLOOR, E_FLOOR_BOX, E_CAT, E_PATH_END, CODE_COUNT };

inline void Record(CInstance* self, CInstance* other, int type) {
    Hit h;
    h.self = self != nullptr ? self->id : -1;
    h.other = other != nullptr ? other->id : -1;
    h.type = type;
    CPhysicsWorld* w = Room_GetCurrent() != nullptr ? Room_GetCurrent()->physicsWorld : nullptr;
    if (type == 4 && BeforeCollisionRead() != nullptr) BeforeCollisionRead()(self, other);
    if (type == 4 && w != nullptr && w->CurrentContact() != nullptr) {
        h.manifolds = w->CurrentContact()->manifoldCount;
        h.points = VarOf(self, "phy_collision_points", kWhole);
        for (int n = 0; n <= 4; ++n) {
            const double x = VarOf(self, "phy_collision_x", n);
            h.pointRead.push_back(!std::isnan(x));
            h.pointX.push_back(x);
        }
    }
    Hits().push_back(h);
}

}  // namespace physics_test

// The game's compiled events are in PhysicsGame.cpp, once in the program.

namespace physics_test {

inline int Link(CompiledCodeLinkage* linkage) { return twl::Link(linkage); }

inline std::vector<uint8_t> WriteGame() {
    twdata::Writer w;
    StartGameFile(w, {RM_PHYS, RM_PLAIN, RM_AUTO});
    const twdata::Mark pages = AddSquarePage(w, SizedTexture(16, 16), 8);
    twdata::Sprite square;
    square.name = "spr_square";
    square.width = square.height = 8;
    square.bboxRight = square.bboxBottom = 7;
    square.frames = {0};
    twdata::SpriteSet sprites;
    sprites.sprites = {square};
    twdata::AddSprites(w, sprites, pages);
    auto ev = [](uint32_t type, int32_t subtype, int32_t code) {
        return twdata::ObjectEvent{.type = type, .subtype = subtype, .codeIndex = code};
    };
    std::vector<twdata::Object> objects;
    twdata::Object box;
    box.name = "obj_box";
    box.events = {ev(4, OBJ_BOX, E_BOX_BOX), ev(4, OBJ_FLOOR, E_BOX_FLOOR)};
    objects.push_back(box);
    twdata::Object floor;
    floor.name = "obj_floor";
    floor.events = {ev(4, OBJ_BOX, E_FLOOR_BOX)};
    objects.push_back(floor);
    twdata::Object ghost;
    ghost.name = "obj_ghost";
    objects.push_back(ghost);
    for (int i = 0; i < CAT_COUNT; ++i) {
        twdata::Object cat;
        cat.name = "obj_cat" + std::to_string(i);
        cat.events = {ev(4, OBJ_CAT0 + i, E_CAT)};
        objects.push_back(cat);
    }
    twdata::Object walker;
    walker.name = "obj_walker";
    walker.events = {ev(7, 8, E_PATH_END)};
    objects.push_back(walker);
    twdata::Object automatic;
    automatic.name = "obj_auto";
    automatic.sprite = 0;
    automatic.usesPhysics = true;
    automatic.shape = 1;
    automatic.density = 1.0f;
    automatic.points = {{0, 0}, {8, 0}, {8, 8}, {0, 8}};
    objects.push_back(automatic);
    twdata::AddObjects(w, objects);

    twdata::RoomLayer layer;
    layer.name = "Instances";
    layer.id = 1;
    layer.kind = 2;
    twdata::Room phys;
    phys.name = "rm_phys";
    phys.speed = 60;
    phys.width = 640;
    phys.height = 480;
    phys.recordVersion = 2;
    phys.physics = true;
    phys.gravityX = 0.0f;
    phys.gravityY = 10.0f;
    phys.pixelsToMetres = kScale;
    phys.layers = {layer};
    twdata::Room plain = phys;
    plain.name = "rm_plain";
    plain.physics = false;
    twdata::Room automaticRoom = phys;
    automaticRoom.name = "rm_auto";
    automaticRoom.instances = {{.x = 50, .y = 60, .object = OBJ_AUTO, .id = ID_AUTO, .xscale = 2.0f}};
    layer.instances = {ID_AUTO};
    automaticRoom.layers = {layer};
    twdata::AddRooms(w, {phys, plain, automaticRoom});
    return BuildGameFile(w);
}

class PhysicsGame : public WorldGameTest {
protected:
    void SetUp() override {
        Hits().clear();
        BuiltinVar_Reset();
        BuiltinVar_Init();
        Function_FreeAll();
        InitGameFunctions();
        InitPhysicsFunctions();
        LoadGame(WriteGame(), Link);
        Error_SetSuppressed(true);
        Run_Start();
        ASSERT_NE(Room_GetCurrent(), nullptr);
        ASSERT_NE(World(), nullptr);
    }
    void TearDown() override {
        WorldGameTest::TearDown();
        CPhysicsFixture::DeleteAll();
        Function_FreeAll();
        BuiltinVar_Reset();
        Error_SetSuppressed(false);
        Error_SetHappened(false);
    }

    static CPhysicsWorld* World() { return Room_GetCurrent() != nullptr ? Room_GetCurrent()->physicsWorld : nullptr; }
    static CInstance* Make(int object, float x, float y) { return Room_GetCurrent()->CreateInstance(x, y, object); }
    static CPhysicsObject* Rec(const CInstance* i) { return static_cast<CPhysicsObject*>(i->physicsObject); }

    // Calls the builtin with self and other; the result's real (NaN when it
    // set none). errors and error hold what the call raised.
    double Call(const char* name, CInstance* self, std::vector<double> args, CInstance* other = nullptr) {
        int id = -1;
        EXPECT_TRUE(Function_Find(name, &id)) << name << " is not registered";
        std::vector<RValue> values(args.size());
        std::vector<RValue*> pointers;
        for (size_t i = 0; i < args.size(); ++i) {
            values[i].InitReal(args[i]);
            values[i].flags = 0;
            pointers.push_back(&values[i]);
        }
        RValue result;
        result.kind = VALUE_UNDEFINED;
        const int before = Error_RaisedCount();
        if (id >= 0)
            Function_CallBuiltin(self, other, &result, static_cast<int>(args.size()), id,
                                 pointers.empty() ? nullptr : pointers.data());
        errors = Error_RaisedCount() - before;
        error = errors > 0 ? Error_LastRaised() : "";
        return result.Kind() == VALUE_NUMBER ? result.real : std::nan("");
    }
    // A description: a box of half extents (pixels) and density.
    double Box(float hw, float hh, float density) {
        const double f = Call("physics_fixture_create", nullptr, {});
        Call("physics_fixture_set_box_shape", nullptr, {f, hw, hh});
        Call("physics_fixture_set_density", nullptr, {f, density});
        return f;
    }
    // An instance of the object at (x, y) bound to the description.
    CInstance* Bound(int object, float x, float y, double fixture) {
        CInstance* i = Make(object, x, y);
        Call("physics_fixture_bind", i, {fixture, double(i->id)});
        return i;
    }
    // A phy_ variable of the instance (NaN when undefined or unset).
    static double Var(CInstance* i, const char* name, int index = kWhole) { return VarOf(i, name, index); }
    static bool SetVar(CInstance* i, const char* name, double value) {
        RValue v;
        v.InitReal(value);
        v.flags = 0;
        return BuiltinVar_Set(i, BuiltinVar_Find(name), kWhole, &v);
    }
    void Frames(int n) {
        for (int k = 0; k < n; ++k) World()->Step(60, false);
    }

    int errors = 0;
    std::string error;
};

}  // namespace physics_test
