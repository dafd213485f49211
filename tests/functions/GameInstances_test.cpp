// The game builtins' registrar and the instance builtins, called by name as a
// script calls them, in a writer-made room: the registration table, result
// kinds (instance references, -4 for none, reals, the bool of
// position_meeting), creation failures, destroy event order, deactivation by
// region and of all, and the order of list results.
#include "functions/Function/Function_Game.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Array.h"
#include "core/Console.h"
#include "core/ErrorReport.h"
#include "data/DsList.h"
#include "datawriter/DataWriter.h"
#include "graphics/sprites/Sprite.h"
#include "graphics/sprites/SpriteTable.h"
#include "graphics/textures/TextureTable.h"
#include "script/Code_Function.h"
#include "script/Error.h"
#include "support/BuiltinCalls.h"
#include "support/CaptureConsole.h"
#include "support/GameFile.h"
#include "support/Values.h"
#include "support/WorldGame.h"
#include "world/Event.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"
#include "world/Run_Command.h"

namespace GameInstances_test {

namespace {

using testvalues::Num;

// ---- the registration table, as the family lists it ----

struct Registered {
    const char* name;
    // The argument count the registrar is expected to record; -1 marks an entry that accepts a
    // varying number of arguments.
    int argc;
};
// Position matters here: index i is compared with table entry i, and that index is the id
// Function_Find hands back. Inserting a row in the middle moves the ids of all later rows, so the
// two literal ids in the test below (21 and 42) must be recounted if the row goes in before them.
const Registered kFamily[] = {
    {"move_random", 2}, {"place_free", 2}, {"place_empty", 2}, {"place_meeting", 3}, {"place_snapped", 2},
    {"move_snap", 2}, {"move_towards_point", 3}, {"move_contact_solid", 2}, {"move_contact_all", 2},
    {"move_outside_solid", 2}, {"move_outside_all", 2}, {"move_and_collide", 5}, {"move_bounce_solid", 1},
    {"move_bounce_all", 1}, {"move_wrap", 3}, {"motion_set", 2}, {"motion_add", 2}, {"distance_to_point", 2},
    {"distance_to_object", 1}, {"path_start", 4}, {"path_end", 0}, {"mp_linear_step", 4}, {"mp_linear_path", 5},
    {"mp_linear_step_object", 4}, {"mp_linear_path_object", 5}, {"mp_potential_settings", 4},
    {"mp_potential_step", 4}, {"mp_potential_path", 6}, {"mp_potential_step_object", 4},
    {"mp_potential_path_object", 6}, {"mp_grid_create", 6}, {"mp_grid_destroy", 1}, {"mp_grid_clear_all", 1},
    {"mp_grid_clear_cell", 3}, {"mp_grid_clear_rectangle", 5}, {"mp_grid_add_cell", 3}, {"mp_grid_get_cell", 3},
    {"mp_grid_add_rectangle", 5}, {"mp_grid_add_instances", 3}, {"mp_grid_path", 7}, {"mp_grid_draw", 1},
    {"mp_grid_to_ds_grid", 1}, {"collision_point", 5}, {"collision_point_list", 7}, {"collision_rectangle", 7},
    {"collision_rectangle_list", 9}, {"collision_circle", 6}, {"collision_circle_list", 8},
    {"collision_ellipse", 7}, {"collision_ellipse_list", 9}, {"collision_line", 7}, {"collision_line_list", 9},
    {"instance_find", 2}, {"instance_exists", 1}, {"instance_number", 1}, {"instance_position", 3},
    {"instance_position_list", 4}, {"instance_nearest", 3}, {"instance_furthest", 3}, {"instance_place", 3},
    {"instance_place_list", 5}, {"instance_create_depth", 4}, {"instance_create_layer", 4}, {"instance_copy", 1},
    {"instance_change", 2}, {"instance_destroy", -1}, {"position_empty", 2}, {"position_meeting", 3},
    {"position_destroy", 2}, {"position_change", 4}, {"instance_id_get", 1}, {"instance_deactivate_all", 1},
    {"instance_deactivate_object", 1}, {"instance_deactivate_region", 6}, {"instance_activate_all", 0},
    {"instance_activate_object", 1}, {"instance_activate_region", 5}, {"room_goto", 1}, {"room_goto_previous", 0},
    {"room_goto_next", 0}, {"room_previous", 1}, {"room_next", 1}, {"room_restart", 0}, {"game_end", -1},
    {"game_restart", 0}, {"game_load", 1}, {"game_save", 1}, {"game_save_buffer", 1}, {"game_load_buffer", 1},
    {"transition_define", 2}, {"transition_exists", 1}, {"sleep", 1}, {"scheduler_resolution_set", 1},
    {"scheduler_resolution_get", 0}, {"point_in_rectangle", 6}, {"point_in_triangle", 8}, {"point_in_circle", 5},
    {"rectangle_in_rectangle", 8}, {"rectangle_in_triangle", 10}, {"rectangle_in_circle", 7},
};

TEST(GameRegistration, EveryBuiltinInTableOrderWithItsArgumentCount) {
    // The registrar appends to a shared global table, so it is emptied first; otherwise the count
    // would include earlier entries and the ids would not start at 0.
    Function_FreeAll();
    InitGameFunctions();
    const int n = static_cast<int>(sizeof(kFamily) / sizeof(kFamily[0]));
    // A fatal check, because the loop below reads entries[i] for every i below n and a shorter
    // table would make those reads meaningless.
    ASSERT_EQ(Function_GetCount(), n);
    for (int i = 0; i < n; ++i) {
        const BuiltinFunction& e = g_BuiltinFunctionTable.entries[i];
        EXPECT_STREQ(e.name, kFamily[i].name) << "entry " << i;
        EXPECT_EQ(e.argc, kFamily[i].argc) << kFamily[i].name;
    }
    // Landmarks: the first, the last, the first motion-planning entry and the
    // first after them, the any-count entries.
    int id = -1;
    EXPECT_TRUE(Function_Find("move_random", &id));
    EXPECT_EQ(id, 0);
    EXPECT_TRUE(Function_Find("rectangle_in_circle", &id));
    EXPECT_EQ(id, n - 1);
    EXPECT_TRUE(Function_Find("mp_linear_step", &id));
    EXPECT_EQ(id, 21);
    EXPECT_TRUE(Function_Find("collision_point", &id));
    EXPECT_EQ(id, 42);
    EXPECT_TRUE(Function_Find("instance_destroy", &id));
    EXPECT_EQ(g_BuiltinFunctionTable.entries[id].argc, -1);
    EXPECT_TRUE(Function_Find("game_end", &id));
    EXPECT_EQ(g_BuiltinFunctionTable.entries[id].argc, -1);
    // The table outlives the test, so it is emptied again for whichever test runs next.
    Function_FreeAll();
}

TEST(GameRegistration, UnsupportedBuiltinsGiveMinusOne) {
    Function_FreeAll();
    InitGameFunctions();
    BuiltinCalls calls;
    // The builtin is registered and callable by name, but its answer is the real -1, neither
    // undefined nor an instance reference.
    const RValue t = calls.Call("transition_define", {Num(1), Num(2)});
    EXPECT_EQ(t.Kind(), VALUE_NUMBER);
    EXPECT_EQ(t.real, -1.0);
    Function_FreeAll();
}

// ---- the order of list results ----

TEST(GameInstanceLists, UnorderedKeepsFoundOrderOrderedSortsByDistance) {
    // The instances live on the stack and belong to no room; only the id and position of each are
    // filled in before the ordering function is called.
    CInstance far, near, mid;
    far.id = 100001, far.x = 30, far.y = 40;    // 50 from the origin
    near.id = 100002, near.x = -3, near.y = 4;  // 5
    mid.id = 100003, mid.x = 0, mid.y = -20;    // 20
    InstanceCollector hits;
    // The null entry stands for a hit without an instance. It is not dropped: it comes out as id
    // -1, in its found place when unordered and after all real instances when ordered.
    hits.hits = {&far, nullptr, &near, &mid};
    EXPECT_EQ(InstanceList_Ids(hits, 0, 0, false), (std::vector<int32_t>{100001, -1, 100002, 100003}));
    // Distances from (0, 0) are 5, 20 and 50, so near comes before mid. From (0, -20), as checked
    // next, mid is at 0, near at about 24.2 and far at about 67.1, which swaps the first two and
    // shows that the point passed in is what counts.
    EXPECT_EQ(InstanceList_Ids(hits, 0, 0, true), (std::vector<int32_t>{100002, 100003, 100001, -1}));
    // Measured from the ordering point, not the origin.
    EXPECT_EQ(InstanceList_Ids(hits, 0, -20, true), (std::vector<int32_t>{100003, 100002, 100001, -1}));
    EXPECT_TRUE(InstanceList_Ids(InstanceCollector{}, 0, 0, true).empty());
}

// ---- a room to act on ----

std::vector<std::string> g_trace;
// Each entry is the event name, a space and the instance id, for example "destroy 100001". The
// tests compare whole vectors of these, so both the order and the number of events are checked.
void Log(const char* event, CInstance* self) { g_trace.push_back(std::string(event) + " " + std::to_string(self->id)); }

// The four handlers differ only in the word they log. They are attached to obj_block alone, so
// rounds and plains never add to the trace.
void twl_Object_obj_block_PreCreate_0(CInstance* self, CInstance*) { Log("precreate", self); }
void twl_Object_obj_block_Create_0(CInstance* self, CInstance*) { Log("create", self); }
void twl_Object_obj_block_Destroy_0(CInstance* self, CInstance*) { Log("destroy", self); }
void twl_Object_obj_block_CleanUp_0(CInstance* self, CInstance*) { Log("cleanup", self); }

// These values serve both as positions in kCode and as the codeIndex of the block's events in
// WriteGame, so the enum and the array must keep the same order.
enum Code { PRECREATE, CREATE, DESTROY, CLEANUP, CODE_COUNT };
const TestCode kCode[CODE_COUNT] = {
    TW_TEST_CODE(twl_Object_obj_block_PreCreate_0),
    TW_TEST_CODE(twl_Object_obj_block_Create_0),
    TW_TEST_CODE(twl_Object_obj_block_Destroy_0),
    TW_TEST_CODE(twl_Object_obj_block_CleanUp_0),
};
TestLinkage<CODE_COUNT> g_linkage;
// Handed to LoadGame as the link callback; it supplies the handlers above through g_linkage, which
// has static lifetime and so outlasts the load.
int GameInstances_Link(CompiledCodeLinkage* linkage) { return g_linkage.Fill(linkage, kCode, 4, 4); }

// The values are the object indices that scripts pass, so they must follow the order in which
// WriteGame adds the objects.
enum Obj { OBJ_BLOCK, OBJ_ROUND, OBJ_PLAIN, OBJ_COUNT };
// Blocks and rounds carry a 16 x 16 sprite with its origin at the top left:
// their boxes run from (x, y) to (x + 16, y + 16). Plain has no sprite.
enum Id { A = 100001, B, C, D };
// Layer ids written to the room. The creation test passes kLayerTop as a number to choose a layer
// by id instead of by name.
constexpr int kLayerInstances = 7, kLayerTop = 8;

// Builds the whole game in memory: one texture page, one sprite, three objects and one room with
// two layers. The positions chosen here are the source of nearly every expected number in the
// tests below, so moving an instance means working those numbers out again.
std::vector<uint8_t> WriteGame() {
    twdata::Writer w;
    StartGameFile(w, {0});
    const twdata::Mark pages = AddSquarePage(w, SizedTexture(64, 64), 16);
    twdata::Sprite square;
    square.name = "spr_square";
    square.collisionKind = 2;
    square.frames = {0};
    twdata::AddSprites(w, {.sprites = {square}, .layerFormat = true}, pages);

    twdata::Object block;
    block.name = "obj_block";
    block.sprite = 0;
    // The type numbers pair with the handlers as follows: 14 runs the precreate code, 0 create, 1
    // destroy and 12 cleanup.
    block.events = {{.type = 14, .subtype = 0, .codeIndex = PRECREATE},
                    {.type = 0, .subtype = 0, .codeIndex = CREATE},
                    {.type = 1, .subtype = 0, .codeIndex = DESTROY},
                    {.type = 12, .subtype = 0, .codeIndex = CLEANUP}};
    twdata::Object round;
    round.name = "obj_round";
    round.sprite = 0;
    // No sprite index is set on this object, which gives the region tests an instance that has to
    // be judged by its position.
    twdata::Object plain;
    plain.name = "obj_plain";
    twdata::AddObjects(w, {block, round, plain});

    twdata::Room room;
    room.name = "rm_test";
    room.width = 320;
    room.height = 240;
    room.recordVersion = 2;
    // The ids are given explicitly so that the tests can name the instances. A and B share a row
    // with a gap from x = 16 to x = 40, while C and D lie far from them and from each other.
    room.instances = {{.x = 0, .y = 0, .object = OBJ_BLOCK, .id = A},
                      {.x = 40, .y = 0, .object = OBJ_BLOCK, .id = B},
                      {.x = 100, .y = 100, .object = OBJ_ROUND, .id = C},
                      {.x = 200, .y = 200, .object = OBJ_PLAIN, .id = D}};
    twdata::RoomLayer instances;
    instances.name = "Instances";
    instances.id = kLayerInstances;
    instances.kind = 2;
    // All four instances go on this layer; the top layer starts empty and is used only as a target
    // for creation.
    instances.instances = {A, B, C, D};
    twdata::RoomLayer top;
    top.name = "Top";
    top.id = kLayerTop;
    top.kind = 2;
    // A depth unlike that of the other creations, so an instance made on this layer can be
    // recognised by reading back -100.
    top.depth = -100;
    room.layers = {instances, top};
    twdata::AddRooms(w, {room});
    return BuildGameFile(w);
}

// The id of an instance reference; fails the test for any other value.
int RefId(const RValue& v) {
    // Non-fatal, because a function that returns a value cannot use the ASSERT macros. After a
    // failure the caller goes on with 0, which is not the id of any instance in the room.
    EXPECT_EQ(v.Kind(), VALUE_REF);
    return v.Kind() == VALUE_REF ? v.i32 : 0;
}
// The real -4 (no instance).
void ExpectNoone(const RValue& v) {
    // The kind is checked as well as the value, because the layer creation builtin reports failure
    // with a reference holding -4, and the two must not be confused.
    EXPECT_EQ(v.Kind(), VALUE_NUMBER);
    EXPECT_EQ(v.real, -4.0);
}
// Makes an argument of the reference kind, so that a builtin can be tried with an id given as a
// reference as well as a plain number.
RValue Ref(int id) {
    RValue v;
    v.flags = 0;
    v.InitRef(id);
    return v;
}

// Loads and starts the room above for each test. Call, from the builtin helper, is used where the
// caller does not matter; CallAs is used where the result depends on self, as with -1 or the notme
// argument.
class GameInstancesTest : public WorldGameTest, protected BuiltinCalls {
protected:
    void SetUp() override {
        g_trace.clear();
        LoadGame(WriteGame(), GameInstances_Link);
        // A fatal failure inside a called function only leaves that function, so it has to be
        // asked about here before starting a game that was not loaded.
        if (HasFatalFailure()) return;
        Function_FreeAll();
        InitGameFunctions();
        // Several tests raise errors on purpose and then read the message, so reporting is
        // suppressed for the length of the test and restored in TearDown.
        Error_SetSuppressed(true);
        Run_Start();
        ASSERT_TRUE(Run_IsRunning());
        ASSERT_NE(Room_GetCurrent(), nullptr);
        // Cleared a second time because starting the room can run the blocks' own creation events,
        // and the tests expect to see only what their calls cause.
        g_trace.clear();
    }
    // GoogleTest runs this even when SetUp failed, so it may not count on a started room. The
    // error state is global and is put back before the base class does its own teardown.
    void TearDown() override {
        Function_FreeAll();
        Error_SetSuppressed(false);
        Error_SetHappened(false);
        WorldGameTest::TearDown();
    }
    // The builtin called with self (and other) the given instance.
    RValue CallAs(CInstance* self, const char* name, std::vector<RValue> args = {}) {
        int id = -1;
        EXPECT_TRUE(Function_Find(name, &id)) << name;
        std::vector<RValue*> pointers;
        // The pointers refer to elements of args, which is this function's own copy and does not
        // grow again, so they stay valid throughout the call.
        for (RValue& a : args) pointers.push_back(&a);
        RValue result;
        // Taken just before the call, so that errors raised by earlier calls can be told apart
        // from those of this one.
        errorsBefore = Error_RaisedCount();
        // With an unknown name id is still -1; the lookup above has already failed the test, and
        // calling with that id is avoided.
        if (id >= 0)
            Function_CallBuiltin(self, self, &result, static_cast<int>(args.size()), id,
                                 pointers.empty() ? nullptr : pointers.data());
        return result;
    }
    // The lookup also finds deactivated instances, which is what makes this check possible. An id
    // that is not found gives false as well, the same answer as for an active instance.
    static bool Deactivated(int id) {
        CInstance* inst = Instance_FindById(id);
        return inst != nullptr && (inst->instanceFlags & INSTANCE_FLAG_DEACTIVATED) != 0;
    }
};

TEST_F(GameInstancesTest, CircleIsTheEllipseOfItsBox) {
    struct Case {
        float x, y, r;
        int obj;
        int expectedId;  // what the circle finds (-4: none)
    };
    // A's box is (0, 0)-(16, 16), B's (40, 0)-(56, 16), C's (100, 100)-(116, 116).
    const Case cases[] = {
        {8, 8, 2, OBJ_BLOCK, A},         // inside A
        {48, 24, 10, OBJ_BLOCK, B},      // reaches B's bottom edge
        {28, 8, 4, OBJ_BLOCK, -4},       // between A and B
        {120, 120, 6, -3, C},            // C's corner, any object
        {120, 120, 6, OBJ_BLOCK, -4},    // near C, but C is no block
        // Off A's bottom-right corner: the circle's box meets A's, the circle does not.
        {24, 24, 9, OBJ_BLOCK, -4},
        {24, 24, 9, -3, -4},
        {24, 24, 12, -3, A},
    };
    // The near misses turn on corner distance. From (24, 24) to A's corner (16, 16) is about 11.3,
    // so radius 9 misses although the box 15 to 33 overlaps A's, while radius 12 hits. From (120,
    // 120) to C's corner (116, 116) is about 5.7, just within radius 6.
    for (const Case& c : cases) {
        const RValue circle =
            Call("collision_circle", {Num(c.x), Num(c.y), Num(c.r), Num(c.obj), Num(0), Num(0)});
        const RValue ellipse = Call("collision_ellipse", {Num(c.x - c.r), Num(c.y - c.r), Num(c.x + c.r),
                                                          Num(c.y + c.r), Num(c.obj), Num(0), Num(0)});
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " r " << c.r << " obj " << c.obj);
        EXPECT_EQ(circle.Kind(), ellipse.Kind());
        // Comparing the raw bits demands the identical result, id included, and not merely two
        // hits or two misses.
        EXPECT_EQ(circle.bits, ellipse.bits);
        if (c.expectedId < 0)
            ExpectNoone(circle);
        else
            EXPECT_EQ(RefId(circle), c.expectedId);
    }
}

TEST_F(GameInstancesTest, InstanceExistsOfAnArrayOrUndefinedIsZeroWithoutError) {
    RValue undefined = testvalues::Kind(VALUE_UNDEFINED);
    // The array holds the id of a living instance, so the 0 comes from the kind of the argument
    // and not from a failed lookup.
    const RValue values[] = {ArrayValue({double(A)}), undefined};
    for (const RValue& v : values) {
        const RValue r = Call("instance_exists", {v});
        EXPECT_EQ(r.Kind(), VALUE_NUMBER);
        EXPECT_EQ(r.real, 0.0);
        EXPECT_EQ(RaisedError(), "");
    }
    // Three ways to name something that exists: an id as a number, an id as a reference, and an
    // object index with at least one instance. The unknown id that follows gives 0.
    EXPECT_EQ(Call("instance_exists", {Num(A)}).real, 1.0);
    EXPECT_EQ(Call("instance_exists", {Ref(B)}).real, 1.0);
    EXPECT_EQ(Call("instance_exists", {Num(OBJ_PLAIN)}).real, 1.0);
    EXPECT_EQ(Call("instance_exists", {Num(100099)}).real, 0.0);
    // Self and other: present and usable.
    EXPECT_EQ(CallAs(Get(C), "instance_exists", {Num(-1)}).real, 1.0);
    // Without a self, -1 has nothing to refer to, and the answer is 0.
    EXPECT_EQ(Call("instance_exists", {Num(-1)}).real, 0.0);
    // A deactivated instance does not exist for queries.
    Get(C)->Deactivate();
    // Asked both by id and by object. C is the only round, so deactivating it leaves its object
    // without an active instance too.
    EXPECT_EQ(Call("instance_exists", {Num(C)}).real, 0.0);
    EXPECT_EQ(Call("instance_exists", {Num(OBJ_ROUND)}).real, 0.0);
}

TEST_F(GameInstancesTest, CreationFailuresGiveTheirReferences) {
    RValue r = Call("instance_create_depth", {Num(10), Num(10), Num(0), Num(99)});
    EXPECT_EQ(RaisedError(), "Creating instance for non-existing object: 99");
    // The depth form fails with a reference to -1, whereas the layer form below fails with a
    // reference to -4 for the same missing object.
    EXPECT_EQ(RefId(r), -1);

    r = Call("instance_create_layer", {Num(10), Num(10), testvalues::Str("Instances"), Num(99)});
    EXPECT_EQ(RaisedError(), "Creating instance for non-existing object: 99");
    EXPECT_EQ(RefId(r), -4);

    // A layer that does not exist, by id and by name.
    r = Call("instance_create_layer", {Num(10), Num(10), Num(12345), Num(OBJ_BLOCK)});
    EXPECT_EQ(RefId(r), -4);
    // An unknown layer id fails silently; an unknown layer name gives the same reference but also
    // raises an error.
    EXPECT_EQ(RaisedError(), "");
    r = Call("instance_create_layer", {Num(10), Num(10), testvalues::Str("nowhere"), Num(OBJ_BLOCK)});
    EXPECT_EQ(RefId(r), -4);
    EXPECT_EQ(RaisedError(), "instance_create_layer :: specified layer \"nowhere\" does not exist");
    // The last two calls named obj_block, whose creation events would have been logged, so an
    // empty trace shows that no instance was started before the layer was rejected.
    EXPECT_TRUE(g_trace.empty());
}

TEST_F(GameInstancesTest, CreationMakesInstancesOnTheirLayers) {
    RValue r = Call("instance_create_depth", {Num(5), Num(6), Num(-7), Num(OBJ_BLOCK)});
    const int byDepth = RefId(r);
    // New ids are handed out above those stored in the room, so a fresh instance cannot be
    // mistaken for A to D.
    ASSERT_GT(byDepth, int(D));
    CInstance* made = Get(byDepth);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->x, 5.0f);
    EXPECT_EQ(made->depth, -7.0f);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"precreate " + std::to_string(byDepth),
                                                  "create " + std::to_string(byDepth)}));

    // By name, compared without case, and by id: the layer's depth.
    const int byName = RefId(Call("instance_create_layer", {Num(1), Num(2), testvalues::Str("top"), Num(OBJ_BLOCK)}));
    ASSERT_NE(Instance_FindById(byName), nullptr);
    EXPECT_EQ(Get(byName)->depth, -100.0f);
    const int byId = RefId(Call("instance_create_layer", {Num(1), Num(2), Num(kLayerTop), Num(OBJ_BLOCK)}));
    ASSERT_NE(Instance_FindById(byId), nullptr);
    EXPECT_EQ(Get(byId)->depth, -100.0f);

    // A fifth argument that is not a struct: refused, the instance is made.
    const double before = Call("instance_number", {Num(OBJ_ROUND)}).real;
    // The error does not undo the creation: the reference returned still leads to an instance, and
    // the count of rounds goes up by exactly one.
    r = Call("instance_create_depth", {Num(0), Num(0), Num(0), Num(OBJ_ROUND), Num(3)});
    EXPECT_EQ(RaisedError(), "argument 5 needs to be a struct");
    EXPECT_NE(Instance_FindById(RefId(r)), nullptr);
    EXPECT_EQ(Call("instance_number", {Num(OBJ_ROUND)}).real, before + 1);
}

TEST_F(GameInstancesTest, DeactivateRegionInsideTakesEdgeTouchingInstances) {
    // Region (0, 0)-(40, 10): A overlaps it, B's left edge lies on its right edge.
    CallAs(Get(C), "instance_deactivate_region", {Num(0), Num(0), Num(40), Num(10), Num(1), Num(0)});
    EXPECT_TRUE(Deactivated(A));
    EXPECT_TRUE(Deactivated(B));
    // C is self here with notme off, so it stays active only because it lies outside the region.
    EXPECT_FALSE(Deactivated(C));
    EXPECT_FALSE(Deactivated(D));
    Call("instance_activate_all");
    for (int id : {A, B, C, D}) EXPECT_FALSE(Deactivated(id)) << id;

    // Inside false: what lies wholly outside; notme keeps self (C) active.
    CallAs(Get(C), "instance_deactivate_region", {Num(0), Num(0), Num(40), Num(10), Num(0), Num(1)});
    // An instance that merely touches the region does not count as wholly outside, so B is spared
    // along with A, and D is the only one left to take.
    EXPECT_FALSE(Deactivated(A));
    EXPECT_FALSE(Deactivated(B));
    EXPECT_FALSE(Deactivated(C));
    EXPECT_TRUE(Deactivated(D));
    // One pixel short of B: B is outside now.
    CallAs(Get(C), "instance_deactivate_region", {Num(0), Num(0), Num(39.5), Num(10), Num(0), Num(0)});
    // The right edge is now at 39.5 and B begins at 40. With notme off, C is no longer protected
    // and goes as well.
    EXPECT_TRUE(Deactivated(B));
    EXPECT_TRUE(Deactivated(C));
    EXPECT_FALSE(Deactivated(A));
}

TEST_F(GameInstancesTest, DeactivateAllKeepsSelfActive) {
    CallAs(Get(B), "instance_deactivate_all", {Num(1)});
    EXPECT_FALSE(Deactivated(B));
    for (int id : {A, C, D}) EXPECT_TRUE(Deactivated(id)) << id;
    // Only active instances are counted: A is a block too, but it is deactivated, which leaves B.
    EXPECT_EQ(Call("instance_number", {Num(OBJ_BLOCK)}).real, 1.0);

    // Activation by object, then of all.
    Call("instance_activate_object", {Num(OBJ_ROUND)});
    EXPECT_FALSE(Deactivated(C));
    EXPECT_TRUE(Deactivated(A));
    Call("instance_activate_all");
    for (int id : {A, B, C, D}) EXPECT_FALSE(Deactivated(id)) << id;

    // Without notme self goes too.
    CallAs(Get(B), "instance_deactivate_all", {Num(0)});
    for (int id : {A, B, C, D}) EXPECT_TRUE(Deactivated(id)) << id;

    // Activation by region: boxes, edges included; plain (no sprite) by its position.
    Call("instance_activate_region", {Num(190), Num(190), Num(20), Num(20), Num(1)});
    // The last four numbers are left, top, width and height, followed by the inside flag. The
    // region therefore runs from (190, 190) to (210, 210) and holds D at (200, 200).
    EXPECT_FALSE(Deactivated(D));
    for (int id : {A, B, C}) EXPECT_TRUE(Deactivated(id)) << id;
    Call("instance_activate_region", {Num(0), Num(0), Num(40), Num(10), Num(1)});
    EXPECT_FALSE(Deactivated(A));
    // B's left edge at 40 coincides with the region's right edge, which is enough to activate it.
    EXPECT_FALSE(Deactivated(B));
    EXPECT_TRUE(Deactivated(C));
    // Inside false: what lies wholly outside the region.
    Call("instance_activate_region", {Num(0), Num(0), Num(40), Num(10), Num(0)});
    EXPECT_FALSE(Deactivated(C));
}

TEST_F(GameInstancesTest, DestroyRunsDestroyThenCleanUpOrOnlyCleanUp) {
    CallAs(Get(A), "instance_destroy");
    EXPECT_EQ(g_trace, (std::vector<std::string>{"destroy 100001", "cleanup 100001"}));
    // Destroying marks the instance as removed but does not free it at once, so it can still be
    // fetched by id here.
    EXPECT_NE(Get(A)->instanceFlags & INSTANCE_FLAG_REMOVED, 0u);
    // Destroyed once only.
    CallAs(Get(A), "instance_destroy");
    EXPECT_EQ(g_trace.size(), 2u);

    g_trace.clear();
    // The first argument picks the target instead of self, and the 0 skips the destroy event while
    // cleanup still runs. Self, here C, must stay untouched.
    CallAs(Get(C), "instance_destroy", {Num(B), Num(0)});
    EXPECT_EQ(g_trace, (std::vector<std::string>{"cleanup 100002"}));
    EXPECT_NE(Get(B)->instanceFlags & INSTANCE_FLAG_REMOVED, 0u);
    EXPECT_EQ(Get(C)->instanceFlags & INSTANCE_FLAG_REMOVED, 0u);
    // Both blocks are still held in memory, but removed instances are neither counted nor reported
    // as existing.
    EXPECT_EQ(Call("instance_number", {Num(OBJ_BLOCK)}).real, 0.0);
    EXPECT_EQ(Call("instance_exists", {Num(A)}).real, 0.0);
}

TEST_F(GameInstancesTest, MeetingResultsAreABoolAndAReal) {
    RValue r = Call("position_meeting", {Num(8), Num(8), Num(OBJ_BLOCK)});
    // The kind is bool although the value is read through the real field, as 1.0 or 0.0.
    EXPECT_EQ(r.Kind(), VALUE_BOOL);
    EXPECT_EQ(r.real, 1.0);
    r = Call("position_meeting", {Num(30), Num(8), Num(OBJ_BLOCK)});
    EXPECT_EQ(r.Kind(), VALUE_BOOL);
    EXPECT_EQ(r.real, 0.0);

    // C placed at (45, 5) would overlap B.
    r = CallAs(Get(C), "place_meeting", {Num(45), Num(5), Num(OBJ_BLOCK)});
    // The trial box runs from (45, 5) to (61, 21) and overlaps B's, which ends at (56, 16). Unlike
    // position_meeting, the answer is a real.
    EXPECT_EQ(r.Kind(), VALUE_NUMBER);
    EXPECT_EQ(r.real, 1.0);
    r = CallAs(Get(C), "place_meeting", {Num(45), Num(5), Num(-4)});
    EXPECT_EQ(r.Kind(), VALUE_NUMBER);
    EXPECT_EQ(r.real, 0.0);
    EXPECT_EQ(CallAs(Get(C), "place_meeting", {Num(150), Num(5), Num(OBJ_BLOCK)}).real, 0.0);
    // Testing a place must not leave self there, so C is back at its own x after the trials above.
    EXPECT_EQ(Get(C)->x, 100.0f);

    EXPECT_EQ(Call("position_empty", {Num(30), Num(8)}).real, 1.0);
    EXPECT_EQ(Call("position_empty", {Num(50), Num(8)}).real, 0.0);
}

TEST_F(GameInstancesTest, LookUpsReturnReferences) {
    // The two blocks, one each, in the object's iteration order.
    const int first = RefId(Call("instance_find", {Num(OBJ_BLOCK), Num(0)}));
    const int second = RefId(Call("instance_find", {Num(OBJ_BLOCK), Num(1)}));
    // Either order is accepted for the instances of one object; what matters is that the two
    // indices give different blocks and cover both.
    EXPECT_TRUE((first == A && second == B) || (first == B && second == A)) << first << " " << second;
    // With -3, which matches any object, the index follows the order of the room: 1 is B and 3 is
    // D.
    EXPECT_EQ(RefId(Call("instance_find", {Num(-3), Num(1)})), B);
    // Indices run from 0, so 2 is one past the last block; it and a negative index both give the
    // real -4.
    ExpectNoone(Call("instance_find", {Num(OBJ_BLOCK), Num(2)}));
    ExpectNoone(Call("instance_find", {Num(OBJ_BLOCK), Num(-1)}));
    EXPECT_EQ(RefId(Call("instance_find", {Num(-3), Num(3)})), D);

    RValue n = Call("instance_number", {Num(OBJ_BLOCK)});
    EXPECT_EQ(n.Kind(), VALUE_NUMBER);
    EXPECT_EQ(n.real, 2.0);
    EXPECT_EQ(Call("instance_number", {Num(-3)}).real, 4.0);
    EXPECT_EQ(CallAs(Get(C), "instance_number", {Num(-1)}).real, 1.0);
    EXPECT_EQ(Call("instance_number", {Num(-1)}).real, 0.0);

    EXPECT_EQ(RefId(Call("instance_nearest", {Num(41), Num(1), Num(OBJ_BLOCK)})), B);
    EXPECT_EQ(RefId(Call("instance_furthest", {Num(41), Num(1), Num(-3)})), D);
    // An object index that was never defined behaves like an object without instances.
    ExpectNoone(Call("instance_nearest", {Num(0), Num(0), Num(OBJ_BLOCK + 50)}));
    EXPECT_EQ(RefId(Call("instance_position", {Num(50), Num(10), Num(-3)})), B);
    EXPECT_EQ(RefId(Call("collision_point", {Num(110), Num(110), Num(-3), Num(0), Num(0)})), C);
    // The same point that found C a moment ago, but now C is self and the final notme argument
    // leaves it out.
    ExpectNoone(CallAs(Get(C), "collision_point", {Num(110), Num(110), Num(-3), Num(0), Num(1)}));
    // The rectangle spans x from 30 to 41, clear of A, which ends at 16, and just over B's left
    // edge at 40.
    EXPECT_EQ(RefId(Call("collision_rectangle", {Num(30), Num(0), Num(41), Num(2), Num(-3), Num(0), Num(0)})), B);
    EXPECT_EQ(RefId(Call("collision_line", {Num(20), Num(8), Num(60), Num(8), Num(-3), Num(0), Num(0)})), B);
    EXPECT_EQ(RefId(CallAs(Get(C), "instance_place", {Num(45), Num(5), Num(-3)})), B);
}

TEST_F(GameInstancesTest, ListFormsWithoutAListReportAndSetNoResult) {
    const RValue r = Call("collision_rectangle_list",
                          {Num(0), Num(0), Num(100), Num(100), Num(-3), Num(0), Num(0), Num(0), Num(1)});
    // No list has been created in this test, so index 0 names nothing. The builtin raises the
    // error and leaves its result undefined, not 0.
    EXPECT_EQ(RaisedError(), "Data structure with index does not exist.");
    EXPECT_EQ(r.Kind(), VALUE_UNDEFINED);
    // The form that reads one argument past its registered count.
    const RValue p = Call("instance_position_list", {Num(8), Num(8), Num(-3), Num(0)});
    EXPECT_EQ(RaisedError(), "Data structure with index does not exist.");
    EXPECT_EQ(p.Kind(), VALUE_UNDEFINED);
}

// The hits are appended after what the list holds: in the order found, or
// nearest first from the line's first end.
TEST_F(GameInstancesTest, ListFormsAppendTheHitsToTheList) {
    // The list is put straight into the global table under a reserved index, which is how the
    // builtin finds it from the number passed. It is released through DS_DestroyListAt at the end.
    const int32_t index = DsList_ReserveIndex();
    g_DsLists.items[index] = new CDS_List();
    CDS_List* list = g_DsLists.Get(index);
    // A marker that was there beforehand, so the checks can tell appending from overwriting.
    list->Add(Num(7));
    struct Case {
        double ordered;
        std::vector<int> ids;
    };
    // The line starts at (120, 120), close to C, so the ordered form lists C first. Unordered, the
    // hits come as A then C, so the two cases really differ.
    const Case cases[] = {{0, {A, C}}, {1, {C, A}}};
    for (const Case& c : cases) {
        while (list->Size() > 1) list->Delete(1);
        // The diagonal from (120, 120) to (1, 1) crosses the boxes of C and A only.
        const RValue r = Call("collision_line_list", {Num(120), Num(120), Num(1), Num(1), Num(-3), Num(0), Num(0),
                                                      Num(index), Num(c.ordered)});
        EXPECT_EQ(RaisedError(), "");
        EXPECT_EQ(r.Kind(), VALUE_NUMBER);
        // The result is the number of hits added, 2, not the size of the list, which is 3 with the
        // marker.
        EXPECT_EQ(r.real, 2.0);
        ASSERT_EQ(list->Size(), 3) << "ordered " << c.ordered;
        EXPECT_EQ(list->GetItem(0)->real, 7.0) << "what the list held stays first";
        for (int i = 0; i < 2; ++i) EXPECT_EQ(RefId(*list->GetItem(i + 1)), c.ids[static_cast<size_t>(i)]) << i;
    }
    // No hit: the result is 0 and the list is unchanged.
    const RValue none = Call("collision_point_list", {Num(300), Num(5), Num(-3), Num(0), Num(0), Num(index), Num(0)});
    EXPECT_EQ(none.real, 0.0);
    // Still the marker and the two hits from the last pass of the loop, since nothing has cleared
    // the list in between.
    EXPECT_EQ(list->Size(), 3);
    DS_DestroyListAt(index);
}

TEST_F(GameInstancesTest, CopyMakesANewInstanceWithItsEvents) {
    CInstance* a = Get(A);
    // Moved away from its place in the room file, so that a copy made from the stored (0, 0) would
    // be noticed.
    a->SetPosition(3, 4);
    const RValue r = CallAs(a, "instance_copy", {Num(1)});
    const int id = RefId(r);
    ASSERT_GT(id, int(D));
    CInstance* copy = Get(id);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, a);
    EXPECT_EQ(copy->x, 3.0f);
    EXPECT_EQ(copy->y, 4.0f);
    EXPECT_EQ(copy->object_index, OBJ_BLOCK);
    EXPECT_NE(copy->instanceFlags & INSTANCE_FLAG_CREATED, 0u);
    // Both logged ids are those of the copy; the events are not run again for the original.
    EXPECT_EQ(g_trace, (std::vector<std::string>{"precreate " + std::to_string(id), "create " + std::to_string(id)}));
    EXPECT_EQ(Call("instance_number", {Num(OBJ_BLOCK)}).real, 3.0);
    // The copy is found where it stands once self has moved away.
    a->SetPosition(60, 60);
    // The copy's box runs from (3, 4) to (19, 20) and contains (10, 10), while the original now
    // begins at (60, 60). Only the copy can answer.
    EXPECT_EQ(RefId(Call("instance_position", {Num(10), Num(10), Num(OBJ_BLOCK)})), id);

    g_trace.clear();
    // With 0 the copy is still made and can be found, but neither of its creation events runs.
    const int quiet = RefId(CallAs(a, "instance_copy", {Num(0)}));
    EXPECT_NE(Instance_FindById(quiet), nullptr);
    EXPECT_TRUE(g_trace.empty());
}

}  // namespace

}  // namespace GameInstances_test
