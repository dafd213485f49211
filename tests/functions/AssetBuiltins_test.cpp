// The object, path, room, script and timeline builtins and the asset lookup
// by name, called through the builtin table in a writer-made game: objects
// obj_enemy, obj_boss (child of obj_enemy) and "shared" (also a sprite's name),
// the sprite "shared" and "spr_only", the script "sum", the room "rm_main",
// the sounds "snd_a" and "snd_hit", the curves "ac_a" and "ac_ease", the
// sequences "seq_a" and "seq_intro" and the particle systems "ps_a" and
// "ps_burst".
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio/SoundSupport.h"
#include "core/ErrorReport.h"
#include "datawriter/DataWriter.h"
#include "functions/Function/Function_Assets.h"
#include "graphics/view/Camera.h"
#include "script/Code_Function.h"
#include "script/Error.h"
#include "support/BuiltinCalls.h"
#include "support/TestLinkage.h"
#include "support/Values.h"
#include "support/WorldGame.h"
#include "world/Object_Class.h"
#include "world/Object_Main.h"
#include "world/Path.h"
#include "world/World_Load.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace AssetBuiltins_test {

namespace {

using testvalues::Num;
using testvalues::Str;

// These numbers are the objects' indexes, so they must follow the order in which WriteGame passes
// enemy, boss and shared to AddObjects: 0, 1 and 2. If the orders differ, the parent link and the
// expected lookups point at the wrong object.
enum Obj { OBJ_ENEMY, OBJ_BOSS, OBJ_SHARED };

// The sum of the script's numeric arguments; the argument count is recorded.
int g_lastArgc = -1;
// Reads each argument's number field directly without converting, so callers must pass numbers.
// With no arguments the loop does nothing and the result is 0.
RValue& Script_sum(CInstance*, CInstance*, RValue& result, int argc, RValue** args) {
    g_lastArgc = argc;
    double total = 0;
    for (int i = 0; i < argc; ++i) total += args[i]->real;
    result.InitReal(total);
    return result;
}

TestLinkage<1> g_linkage;
int Assets_Link(CompiledCodeLinkage* linkage) {
    static const TestCode codes[1] = {TestCode{"twl_Script_sum", reinterpret_cast<void*>(&Script_sum)}};
    return g_linkage.Fill(linkage, codes, 1, 1);
}

// Builds the game file in memory and returns its bytes. Within each kind the order of adding gives
// the index: the tests expect spr_only, snd_hit, seq_intro, ac_ease and ps_burst at 1 because each
// is added second.
std::vector<uint8_t> WriteGame() {
    twdata::Writer w;
    StartGameFile(w, {0});
    const twdata::Mark pages = AddSquarePage(w, SizedTexture(32, 32), 16);
    twdata::Sprite a;
    a.name = "shared";
    a.width = a.height = 16;
    a.frames = {0};
    twdata::Sprite b = a;
    b.name = "spr_only";
    twdata::SpriteSet sprites;
    sprites.sprites = {a, b};
    twdata::AddSprites(w, sprites, pages);
    twdata::Object enemy;
    enemy.name = "obj_enemy";
    twdata::Object boss;
    boss.name = "obj_boss";
    boss.parent = OBJ_ENEMY;
    twdata::Object shared;
    shared.name = "shared";
    shared.solid = true;
    twdata::AddObjects(w, {enemy, boss, shared});
    twdata::Room room;
    room.name = "rm_main";
    twdata::AddRooms(w, {room});
    w.AddScript({"twl_Script_sum", 0u});
    sound_test::AddSoundChunks(w, {{.name = "snd_a", .audio = 0}, {.name = "snd_hit", .audio = 0}},
                               {sound_test::MonoWav(8, [](int) { return 0; })}, {}, "DAFL");
    twdata::AnimCurve curve;
    curve.channels = {{.name = "x", .type = 0, .iterations = 16, .points = {{0, 0}, {1, 1}}}};
    curve.name = "ac_a";
    twdata::AnimCurve ease = curve;
    ease.name = "ac_ease";
    twdata::AddAnimCurves(w, {curve, ease});
    twdata::Sequence seqA;
    seqA.name = "seq_a";
    twdata::Sequence intro;
    intro.name = "seq_intro";
    twdata::AddSequences(w, {seqA, intro});
    twdata::AddParticleEmitters(w, {});
    twdata::ParticleSystemAsset psA, burst;
    psA.name = "ps_a";
    burst.name = "ps_burst";
    twdata::AddParticleSystems(w, {psA, burst});
    return BuildGameFile(w);
}

class AssetBuiltinsTest : public WorldGameTest, protected BuiltinCalls {
protected:
    // The game is loaded first, then the function table is emptied and filled again by
    // InitAssetFunctions, so the builtin numbers in these tests come from that one registration.
    // Errors are suppressed because many tests raise them on purpose and then compare the text.
    void SetUp() override {
        LoadGame(WriteGame(), Assets_Link);
        Function_FreeAll();
        InitAssetFunctions();
        Error_SetSuppressed(true);
    }
    // Undoes the global state that SetUp and the tests touch, with the base class last.
    // Path_FreeAll matters to PathTableAndEdits, which expects exactly two path slots after making
    // two paths; slots left by an earlier test would raise that count.
    void TearDown() override {
        Function_FreeAll();
        Error_SetSuppressed(false);
        Error_SetHappened(false);
        Path_FreeAll();
        WorldGameTest::TearDown();
    }
    // Calls the builtin and checks that it returned a number. The check uses EXPECT, so a wrong
    // kind marks the test as failed, but the number field is still read and the test goes on.
    double Real(const char* name, std::initializer_list<RValue> args = {}) {
        RValue r = Call(name, args);
        EXPECT_EQ(r.Kind(), VALUE_NUMBER) << name;
        return r.real;
    }
    std::string Text(const char* name, std::initializer_list<RValue> args) {
        RValue r = Call(name, args);
        EXPECT_EQ(r.Kind(), VALUE_STRING) << name;
        return r.AsString();
    }
    int BuiltinId(const char* name) {
        int id = -1;
        Function_Find(name, &id);
        return id;
    }
};

TEST_F(AssetBuiltinsTest, AssetLookupSearchesTheKindsInOrder) {
    // The path and timeline are made before the table because their default names end in their own
    // index, so the rows can be built only once the indexes are known.
    const int path = static_cast<int>(Real("path_add"));
    const int timeline = static_cast<int>(Real("timeline_add"));
    struct Case {
        std::string name;
        double index, type;
    } cases[] = {
        {"shared", OBJ_SHARED, ASSET_OBJECT},  // an object beats the sprite of the same name
        {"spr_only", 1, ASSET_SPRITE},
        {"snd_hit", 1, ASSET_SOUND},
        {"__newpath" + std::to_string(path), double(path), ASSET_PATH},
        {"__newtimeline" + std::to_string(timeline), double(timeline), ASSET_TIMELINE},
        {"sum", 100000, ASSET_SCRIPT},
        {"twl_Script_sum", 100000, ASSET_SCRIPT},
        {"rm_main", 0, ASSET_ROOM},
        {"seq_intro", 1, ASSET_SEQUENCE},
        {"ac_ease", 1, ASSET_ANIMCURVE},
        {"ps_burst", 1, ASSET_PARTICLESYSTEM},
        {"nothing_by_this_name", -1, -1},
        {"Shared", -1, -1},  // case-sensitive
    };
    // Each name goes through both builtins, which must agree on the record found; a miss gives -1
    // from both. Script numbers start at 100000, so the first script has that number under its
    // short and its full name.
    for (const Case& c : cases) {
        EXPECT_EQ(Real("asset_get_index", {Str(c.name.c_str())}), c.index) << c.name;
        EXPECT_EQ(Real("asset_get_type", {Str(c.name.c_str())}), c.type) << c.name;
    }
}

TEST_F(AssetBuiltinsTest, ObjectGettersSettersAndParents) {
    EXPECT_EQ(Text("object_get_name", {Num(OBJ_BOSS)}), "obj_boss");
    EXPECT_EQ(Text("object_get_name", {Num(99)}), "<undefined>");
    EXPECT_EQ(Real("object_get_parent", {Num(OBJ_BOSS)}), OBJ_ENEMY);
    EXPECT_EQ(Real("object_get_solid", {Num(OBJ_SHARED)}), 1);
    EXPECT_EQ(Real("object_get_solid", {Num(99)}), 0);
    EXPECT_EQ(Real("object_get_sprite", {Num(99)}), -1);
    // The game has just sprites 0 and 1, yet 7 is expected back: the setter stores the index
    // without checking that such a sprite exists.
    Call("object_set_sprite", {Num(OBJ_ENEMY), Num(7)});
    EXPECT_EQ(Real("object_get_sprite", {Num(OBJ_ENEMY)}), 7);
    Call("object_set_persistent", {Num(OBJ_ENEMY), Num(1)});
    EXPECT_EQ(Real("object_get_persistent", {Num(OBJ_ENEMY)}), 1);
    Call("object_set_visible", {Num(OBJ_ENEMY), Num(0)});
    EXPECT_EQ(Real("object_get_visible", {Num(OBJ_ENEMY)}), 0);

    // Ancestry is strict: the parent counts, the object itself doesn't, and a missing object has
    // no ancestors.
    EXPECT_EQ(Real("object_is_ancestor", {Num(OBJ_BOSS), Num(OBJ_ENEMY)}), 1);
    EXPECT_EQ(Real("object_is_ancestor", {Num(OBJ_ENEMY), Num(OBJ_ENEMY)}), 0);
    EXPECT_EQ(Real("object_is_ancestor", {Num(99), Num(OBJ_ENEMY)}), 0);

    // The enemy is an ancestor of the boss: making the boss its parent is a cycle.
    Call("object_set_parent", {Num(OBJ_ENEMY), Num(OBJ_BOSS)});
    EXPECT_EQ(RaisedError(), "Creating a cycle in the parent relation.");
    EXPECT_EQ(Real("object_get_parent", {Num(OBJ_ENEMY)}), -1);
    Call("object_set_parent", {Num(OBJ_SHARED), Num(99)});
    EXPECT_EQ(RaisedError(), "Setting a non-existing parent.");
    EXPECT_EQ(Real("object_get_parent", {Num(OBJ_SHARED)}), -1);
    // Builds the chain shared, boss, enemy. The enemy is then two steps up, so the ancestor check
    // must follow the whole chain and not just the direct parent.
    Call("object_set_parent", {Num(OBJ_SHARED), Num(OBJ_BOSS)});
    EXPECT_EQ(RaisedError(), "");
    EXPECT_EQ(Real("object_is_ancestor", {Num(OBJ_SHARED), Num(OBJ_ENEMY)}), 1);
    // The parent is held as a pointer on the object as well as being reported as an index, so both
    // must change together, when set here and when cleared with -1 below.
    EXPECT_EQ(Object_Get(OBJ_SHARED)->parent, Object_Get(OBJ_BOSS));
    Call("object_set_parent", {Num(OBJ_BOSS), Num(-1)});
    EXPECT_EQ(Real("object_get_parent", {Num(OBJ_BOSS)}), -1);
    EXPECT_EQ(Object_Get(OBJ_BOSS)->parent, nullptr);

    // An added object gets a default name ending in its own index. Deleting it returns 1 the first
    // time; a second delete returns 0 and raises an error, since the object no longer exists.
    const int added = static_cast<int>(Real("object_add"));
    EXPECT_EQ(Text("object_get_name", {Num(added)}), "__ZVInternalObject__" + std::to_string(added));
    EXPECT_EQ(Real("object_delete", {Num(added)}), 1);
    EXPECT_EQ(Real("object_exists", {Num(added)}), 0);
    EXPECT_EQ(Real("object_delete", {Num(added)}), 0);
    EXPECT_EQ(RaisedError(), "Trying to delete non-existing object.");
}

TEST_F(AssetBuiltinsTest, ScriptExecuteRunsBuiltinsAndScripts) {
    EXPECT_EQ(Real("script_execute", {Num(100000), Num(1), Num(2), Num(3)}), 6);
    EXPECT_EQ(g_lastArgc, 3);
    // A builtin's index calls that builtin with the remaining arguments.
    EXPECT_EQ(Real("script_execute", {Num(BuiltinId("asset_get_type")), Str("rm_main")}), ASSET_ROOM);
    Call("script_execute", {Num(100001)});
    EXPECT_EQ(RaisedError(), "Trying to execute non-existing script.");
    Call("script_execute");
    EXPECT_EQ(RaisedError(), "Trying to execute non-existing script.");

    // The arguments are the script, the array, then an optional start and an optional count. For
    // {1, 2, 3}, start 1 passes 2 and 3, giving sum 5 with 2 arguments; a count of 1 cuts that to
    // the single value 2. Start 3, equal to the length, is allowed and passes nothing, while 4 is
    // refused. A non-array counts as length 0, so with a start of 1 the range error comes before
    // the array error.
    struct Case {
        std::vector<RValue> args;
        double sum;
        int argc;
        std::string error;
    } cases[] = {
        {{Num(100000), ArrayValue({1, 2, 3})}, 6, 3, ""},
        {{Num(100000), ArrayValue({1, 2, 3}), Num(1)}, 5, 2, ""},
        {{Num(100000), ArrayValue({1, 2, 3}), Num(1), Num(1)}, 2, 1, ""},
        {{Num(100000), ArrayValue({1, 2, 3}), Num(3)}, 0, 0, ""},
        {{Num(100000), ArrayValue({1, 2, 3}), Num(0), Num(-2)}, 0, 0, ""},  // a negative count is 0
        {{Num(100000), ArrayValue({1, 2, 3}), Num(4)}, -1, -1, "array base offset 4 is out of range 0..3"},
        {{Num(100000), ArrayValue({1, 2, 3}), Num(-1)}, -1, -1, "array base offset -1 is out of range 0..3"},
        {{Num(100000), Num(7)}, -1, -1, "script_execute_ext : argument 2 is not an array"},
        {{Num(100000), Num(7), Num(1)}, -1, -1, "array base offset 1 is out of range 0..0"},
    };
    for (Case& c : cases) {
        // Reset to -1 so that a script that didn't run can be told from one that ran with no
        // arguments, which records 0.
        g_lastArgc = -1;
        RValue r = CallArgs("script_execute_ext", c.args);
        EXPECT_EQ(RaisedError(), c.error);
        EXPECT_EQ(g_lastArgc, c.argc) << c.error;
        if (c.error.empty()) {
            ASSERT_EQ(r.Kind(), VALUE_NUMBER);
            EXPECT_EQ(r.real, c.sum);
        }
    }
}

TEST_F(AssetBuiltinsTest, ScriptNamesAndExistence) {
    EXPECT_EQ(Text("script_get_name", {Num(100000)}), "sum");
    EXPECT_EQ(Text("script_get_name", {Num(-5)}), "<undefined>");
    EXPECT_EQ(Text("script_get_name", {Num(100007)}), "<undefined>");
    EXPECT_EQ(Text("script_get_name", {Num(BuiltinId("path_add"))}), "path_add");
    EXPECT_EQ(Text("script_get_name", {Num(Function_GetCount())}), "<unknown>");
    EXPECT_EQ(Real("script_exists", {Num(100000)}), 1);
    // Builtins count as scripts here, so 0, the first builtin in the table, exists.
    EXPECT_EQ(Real("script_exists", {Num(0)}), 1);
    EXPECT_EQ(Real("script_exists", {Num(100001)}), 0);
}

// Path positions computed here from the path rules: straight legs, or
// quadratic curves between leg midpoints subdivided to the precision.
struct Pt {
    double x, y;
};
// Finds the point at fraction t of the polyline's total length. It needs at least two points,
// since size() - 2 is unsigned and would wrap, and a last leg longer than zero, since f is divided
// by the leg's length.
Pt PositionAlong(const std::vector<Pt>& pts, double t) {
    std::vector<double> len(pts.size(), 0.0);
    for (size_t i = 1; i < pts.size(); ++i)
        len[i] = len[i - 1] + std::hypot(pts[i].x - pts[i - 1].x, pts[i].y - pts[i - 1].y);
    const double L = len.back() * t;
    // Starts on the last leg, which the loop leaves out, so a distance at the very end, or a hair
    // past it through rounding, still finds a leg.
    size_t a = pts.size() - 2;
    for (size_t i = 0; i + 2 < pts.size(); ++i)
        if (L < len[i + 1]) {
            a = i;
            break;
        }
    // For the open L, (0,0) (30,0) (30,40), the lengths are 0, 30 and 70. With t = 0.5, L is 35,
    // so a is 1 and f is (35 - 30) / 40 = 0.125, giving the point (30, 5).
    const double f = (L - len[a]) / (len[a + 1] - len[a]);
    return {pts[a].x + (pts[a + 1].x - pts[a].x) * f, pts[a].y + (pts[a + 1].y - pts[a].y) * f};
}

TEST_F(AssetBuiltinsTest, PathPositionsAlongStraightAndSmoothPaths) {
    // Smooth open path (0,0) (100,0) (100,100) at precision 1: one curve from
    // (50,0) over (100,0) to (100,50) gives the single point (A + 2M + B) / 4.
    const std::vector<Pt> smoothOpen = {{0, 0}, {87.5, 12.5}, {100, 100}};
    // Straight closed square.
    const std::vector<Pt> square = {{0, 0}, {40, 0}, {40, 40}, {0, 40}, {0, 0}};
    // Straight open L.
    const std::vector<Pt> open = {{0, 0}, {30, 0}, {30, 40}};
    // control holds the points given to the builtins, and computed the polyline expected from
    // them. A closed path repeats its first point at the end of computed, so the two-point closed
    // path runs out and back with length 20.
    struct Case {
        int kind;
        bool closed;
        int precision;
        std::vector<Pt> control;
        std::vector<Pt> computed;
    } cases[] = {
        {1, false, 1, {{0, 0}, {100, 0}, {100, 100}}, smoothOpen},
        {0, true, 4, {{0, 0}, {40, 0}, {40, 40}, {0, 40}}, square},
        {0, false, 4, {{0, 0}, {30, 0}, {30, 40}}, open},
        {0, true, 4, {{0, 0}, {10, 0}}, {{0, 0}, {10, 0}, {0, 0}}},
    };
    for (const Case& c : cases) {
        const int p = static_cast<int>(Real("path_add"));
        for (const Pt& q : c.control) Call("path_add_point", {Num(p), Num(q.x), Num(q.y), Num(100)});
        Call("path_set_kind", {Num(p), Num(c.kind)});
        Call("path_set_closed", {Num(p), Num(c.closed ? 1 : 0)});
        Call("path_set_precision", {Num(p), Num(c.precision)});
        double length = 0;
        for (size_t i = 1; i < c.computed.size(); ++i)
            length += std::hypot(c.computed[i].x - c.computed[i - 1].x, c.computed[i].y - c.computed[i - 1].y);
        EXPECT_NEAR(Real("path_get_length", {Num(p)}), length, 1e-3);
        for (double t : {0.0, 0.1, 0.25, 0.5, 0.75, 0.9, 1.0}) {
            // The ends are taken straight from the list instead of being interpolated: t = 0 must
            // give the first point and t = 1 the last, which for a closed path is the start again.
            const Pt want = t == 0 ? c.computed.front() : (t == 1 ? c.computed.back() : PositionAlong(c.computed, t));
            EXPECT_NEAR(Real("path_get_x", {Num(p), Num(t)}), want.x, 1e-3) << "path " << p << " t " << t;
            EXPECT_NEAR(Real("path_get_y", {Num(p), Num(t)}), want.y, 1e-3) << "path " << p << " t " << t;
        }
        EXPECT_EQ(Real("path_get_speed", {Num(p), Num(0.5)}), 100);
    }
}

TEST_F(AssetBuiltinsTest, PathTableAndEdits) {
    const int p = static_cast<int>(Real("path_add"));
    EXPECT_EQ(Real("path_get_closed", {Num(p)}), 1);
    EXPECT_EQ(Real("path_get_kind", {Num(p)}), 0);
    EXPECT_EQ(Real("path_get_precision", {Num(p)}), 4);
    EXPECT_EQ(Real("path_get_length", {Num(p)}), 0);
    EXPECT_EQ(Real("path_get_speed", {Num(p), Num(0.5)}), 100);  // empty path
    // Precision is capped at 8, and kind 5 below, which isn't one of the two kinds used here,
    // reads back as 0.
    Call("path_set_precision", {Num(p), Num(12)});
    EXPECT_EQ(Real("path_get_precision", {Num(p)}), 8);
    Call("path_set_kind", {Num(p), Num(5)});
    EXPECT_EQ(Real("path_get_kind", {Num(p)}), 0);
    Call("path_add_point", {Num(p), Num(10), Num(20), Num(50)});
    Call("path_add_point", {Num(p), Num(30), Num(20), Num(100)});
    EXPECT_EQ(Real("path_get_point_x", {Num(p), Num(1)}), 30);
    EXPECT_EQ(Real("path_get_point_speed", {Num(p), Num(0)}), 50);
    EXPECT_EQ(Real("path_get_point_x", {Num(p), Num(5)}), 0);
    EXPECT_EQ(Real("path_get_point_speed", {Num(p), Num(5)}), 1);
    // Mirroring is about the middle of the points, x = 20, so the point at 10 moves to 30. The
    // shift then makes the points (35, 15) and (15, 15), and reversing puts the one at x = 15
    // first. Each check builds on the edits before it, so their order matters.
    Call("path_mirror", {Num(p)});
    EXPECT_EQ(Real("path_get_point_x", {Num(p), Num(0)}), 30);
    Call("path_shift", {Num(p), Num(5), Num(-5)});
    EXPECT_EQ(Real("path_get_point_y", {Num(p), Num(1)}), 15);
    Call("path_reverse", {Num(p)});
    EXPECT_EQ(Real("path_get_point_x", {Num(p), Num(0)}), 15);
    Call("path_rotate", {Num(p), Num(90)});
    // About the centre (25, 15): (15, 15) turns to (25, 25) with y' = cos r*y - sin r*x.
    EXPECT_NEAR(Real("path_get_point_x", {Num(p), Num(0)}), 25, 1e-4);
    EXPECT_NEAR(Real("path_get_point_y", {Num(p), Num(0)}), 25, 1e-4);

    const int before = static_cast<int>(Real("path_get_number", {Num(p)}));
    Call("path_append", {Num(p), Num(99)});
    EXPECT_EQ(RaisedError(), "Appending a non-existing path.");
    EXPECT_EQ(Real("path_get_number", {Num(p)}), before);
    Call("path_append", {Num(99), Num(p)});
    EXPECT_EQ(RaisedError(), "Appending to non-existing path.");
    // Appending a path to itself must add just the points it had at the start, 2 to give 4; a loop
    // that ran to the growing count wouldn't end.
    Call("path_append", {Num(p), Num(p)});
    EXPECT_EQ(Real("path_get_number", {Num(p)}), 2 * before);

    EXPECT_EQ(Real("path_duplicate", {Num(99)}), 0);
    EXPECT_EQ(RaisedError(), "Trying to duplicate non-existing path.");
    const int q = static_cast<int>(Real("path_duplicate", {Num(p)}));
    EXPECT_EQ(Text("path_get_name", {Num(q)}), "__newpath" + std::to_string(q));
    EXPECT_EQ(Real("path_get_number", {Num(q)}), 2 * before);
    Call("path_assign", {Num(q), Num(q)});
    EXPECT_EQ(Error_LastRaised(), std::string("Error assigning a path."));
    EXPECT_EQ(Real("path_delete", {Num(p)}), 1);
    EXPECT_EQ(Real("path_exists", {Num(p)}), 0);
    EXPECT_EQ(Real("path_get_length", {Num(p)}), -1);
    EXPECT_EQ(Text("path_get_name", {Num(p)}), "<undefined>");
    EXPECT_EQ(Real("path_delete", {Num(p)}), 0);
    EXPECT_EQ(RaisedError(), "Trying to delete non-existing path.");
    // Deleting keeps the slot: one path still exists, but the table still counts 2, so the copy
    // keeps its index.
    EXPECT_EQ(Path_CountExisting(), 1);
    EXPECT_EQ(Path_GetCount(), 2);
}

TEST_F(AssetBuiltinsTest, RoomRecordsAndTheirInstanceTables) {
    const int r = static_cast<int>(Real("room_add"));
    EXPECT_EQ(Text("room_get_name", {Num(r)}), "__newroom" + std::to_string(r));
    Call("room_set_width", {Num(r), Num(400)});
    Call("room_set_height", {Num(r), Num(240)});
    Call("room_set_caption", {Num(r), Str("Stage")});
    Call("room_set_background_colour", {Num(r), Num(0x123456), Num(0)});
    Call("room_set_persistent", {Num(r), Num(1)});
    Call("room_set_viewport", {Num(r), Num(2), Num(1), Num(1), Num(2), Num(3), Num(4)});
    CRoom* room = Room_Find(r);
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(room->width, 400);
    EXPECT_EQ(room->height, 240);
    EXPECT_STREQ(room->caption, "Stage");
    EXPECT_EQ(room->colour, 0x123456u);
    EXPECT_FALSE(room->showColour);
    EXPECT_TRUE(room->persistent);
    EXPECT_EQ(Elements(Call("room_get_viewport", {Num(r), Num(2)})), (std::vector<double>{1, 1, 2, 3, 4}));
    // View 8 and room 99 are both out of range and give an array of five zeros, while the camera
    // of view 8 gives -1.
    EXPECT_EQ(Elements(Call("room_get_viewport", {Num(r), Num(8)})), (std::vector<double>{0, 0, 0, 0, 0}));
    EXPECT_EQ(Elements(Call("room_get_viewport", {Num(99), Num(0)})), (std::vector<double>{0, 0, 0, 0, 0}));
    EXPECT_EQ(Real("room_get_camera", {Num(r), Num(8)}), -1);
    Call("room_set_camera", {Num(r), Num(1), Num(5)});
    EXPECT_EQ(Real("room_get_camera", {Num(r), Num(1)}), 5);

    // A missing room still returns a reference value, with every bit set, so a caller must look at
    // the bits and not at the kind to see the failure.
    RValue missing = Call("room_instance_add", {Num(99), Num(1), Num(2), Num(OBJ_ENEMY)});
    EXPECT_EQ(missing.Kind(), VALUE_REF);
    EXPECT_EQ(missing.bits, ~0ull);
    RValue added = Call("room_instance_add", {Num(r), Num(10.7), Num(20.2), Num(OBJ_ENEMY)});
    ASSERT_EQ(added.Kind(), VALUE_REF);
    ASSERT_EQ(room->instanceCount, 1);
    // The reference holds the tag in its high bits and the instance id below. The cast to unsigned
    // keeps a negative id from spreading its sign over the tag.
    EXPECT_EQ(added.bits, VALUE_REF_HIGH_BITS | static_cast<uint32_t>(room->instanceTable[0].id));
    // The position is cut to whole numbers: 10.7 becomes 10 and 20.2 becomes 20.
    EXPECT_EQ(room->instanceTable[0].x, 10);
    EXPECT_EQ(room->instanceTable[0].y, 20);
    Call("room_instance_clear", {Num(r)});
    EXPECT_EQ(room->instanceCount, 0);

    const int copy = static_cast<int>(Real("room_duplicate", {Num(r)}));
    EXPECT_NE(copy, r);
    EXPECT_EQ(Room_Find(copy)->width, 400);
    EXPECT_EQ(Real("room_duplicate", {Num(99)}), -1);
    Call("room_assign", {Num(99), Num(r)});
    EXPECT_EQ(RaisedError(), "Error assigning a room.");
}

TEST_F(AssetBuiltinsTest, TimelinesAddedEditedAndQueried) {
    const int t = static_cast<int>(Real("timeline_add"));
    EXPECT_EQ(Text("timeline_get_name", {Num(t)}), "__newtimeline" + std::to_string(t));
    EXPECT_EQ(Real("timeline_size", {Num(t)}), 0);
    EXPECT_EQ(Real("timeline_max_moment", {Num(t)}), 0);
    EXPECT_EQ(Real("timeline_max_moment", {Num(99)}), -1);
    EXPECT_EQ(Real("timeline_size", {Num(99)}), -1);
    // Moments 30, 10 and 30 are added out of order. The second 30 joins the moment already there,
    // so the size is 2, and the largest moment is 30 although 10 was added after it.
    Call("timeline_moment_add_script", {Num(t), Num(30), Num(100000)});
    Call("timeline_moment_add_script", {Num(t), Num(10), Num(100000)});
    Call("timeline_moment_add_script", {Num(t), Num(30), Num(BuiltinId("path_add"))});
    EXPECT_EQ(Real("timeline_size", {Num(t)}), 2);
    EXPECT_EQ(Real("timeline_max_moment", {Num(t)}), 30);
    // Clearing moment 30 removes it together with both its scripts, so 10 becomes the largest.
    Call("timeline_moment_clear", {Num(t), Num(30)});
    EXPECT_EQ(Real("timeline_max_moment", {Num(t)}), 10);
    Call("timeline_clear", {Num(t)});
    EXPECT_EQ(Real("timeline_size", {Num(t)}), 0);
    EXPECT_EQ(Real("timeline_delete", {Num(t)}), 1);
    EXPECT_EQ(Real("timeline_exists", {Num(t)}), 0);
    EXPECT_EQ(Text("timeline_get_name", {Num(t)}), "<undefined>");
    EXPECT_EQ(Real("timeline_delete", {Num(t)}), 0);
    EXPECT_EQ(RaisedError(), "Trying to delete non-existing timeline.");
}

}  // namespace

}  // namespace AssetBuiltins_test
