// The motion, geometry, room and game-control builtins, called as handlers
// the way the builtin registry calls them. The world cases run in a
// writer-made game: 16 x 16 box sprites (origin at the top left, so an
// instance at (x, y) covers [x, x + 16] x [y, y + 16]), three rooms in the
// order rm_a, rm_c, rm_b, and a mover that the handlers move.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "core/Code_Main.h"
#include "core/Compare.h"
#include "core/Console.h"
#include "core/ErrorReport.h"
#include "core/Random.h"
#include "core/Timing.h"
#include "datawriter/DataWriter.h"
#include "functions/Function/Function_Game.h"
#include "graphics/sprites/Sprite.h"
#include "graphics/sprites/SpriteTable.h"
#include "graphics/textures/TextureTable.h"
#include "script/Error.h"
#include "shell/Runner.h"
#include "support/CaptureConsole.h"
#include "support/Values.h"
#include "support/WorldGame.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"
#include "world/MainLoop.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"
#include "world/Run_Command.h"

namespace GameMotion_test {

namespace {

using testvalues::Num;
using testvalues::Str;
using testvalues::Undef;

using Handler = void (*)(RValue&, CInstance*, CInstance*, int, RValue*);

// The result starts as undefined, so a handler that returns without writing one is visible to the
// caller as VALUE_UNDEFINED; the refusal cases below rely on this. The arguments are taken by
// value, so whatever a handler does to its argument slots cannot reach the caller's case tables.
RValue Call(Handler handler, CInstance* self, std::vector<RValue> args, CInstance* other = nullptr) {
    RValue result = Undef();
    // With no arguments the handler gets a count of 0 and a null pointer, so it has to check the
    // count before it reads an argument.
    handler(result, self, other, static_cast<int>(args.size()), args.empty() ? nullptr : args.data());
    return result;
}

// Runs the handler with neither self nor other, so it suits only builtins that need no instance.
// The kind check does not stop the test: on a wrong kind the failure is recorded and the real
// field is still returned.
double Real(Handler handler, std::vector<RValue> args) {
    RValue r = Call(handler, nullptr, std::move(args));
    EXPECT_EQ(r.Kind(), VALUE_NUMBER);
    return r.real;
}

// The instance ids of an array of instance references.
std::vector<int> RefIds(const RValue& v) {
    // The checks here are non-fatal because the function has to return a list. A result that is
    // not an array also comes back as an empty list, but the recorded failure keeps it from
    // passing as "nothing was met". The ids keep the array's order, which the slide tests compare.
    std::vector<int> ids;
    EXPECT_EQ(v.Kind(), VALUE_ARRAY);
    if (v.Kind() != VALUE_ARRAY || v.arr == nullptr) return ids;
    for (int i = 0; i < v.arr->length; ++i) {
        EXPECT_EQ(v.arr->items[i].Kind(), VALUE_REF);
        ids.push_back(v.arr->items[i].i32);
    }
    return ids;
}

// ---- geometry (no world) ----

class GeometryTest : public ::testing::Test {};

// Checks the boundary rule from both sides: two edges belong to the triangle, the one from vertex
// 2 to vertex 3 does not. So (5, 5), where 5 + 5 = 10, gives 0, while (5, 0) gives 1.
TEST_F(GeometryTest, PointInTriangleCountsTwoEdgesInsideAndTheThirdOutside) {
    // Triangle (0, 0), (10, 0), (0, 10): the edge from vertex 2 to vertex 3 is x + y = 10.
    struct Case {
        float px, py;
        double expected;
    } cases[] = {
        {0, 0, 1},      // first vertex
        {5, 0, 1},      // edge from vertex 1 to vertex 2
        {0, 5, 1},      // edge from vertex 1 to vertex 3
        {5, 5, 0},      // edge from vertex 2 to vertex 3
        {10, 0, 0},     // second vertex lies on that edge too
        {2, 2, 1},      // inside
        {6, 6, 0},      // beyond the far edge
        {-1, 2, 0},     // left of the triangle
        {2, -0.5f, 0},  // below it
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Real(F_point_in_triangle, {Num(c.px), Num(c.py), Num(0), Num(0), Num(10), Num(0), Num(0), Num(10)}),
                  c.expected)
            << c.px << "," << c.py;
        // The engine function is checked with the same points as the builtin, so the two cannot
        // come to disagree on an edge unnoticed.
        EXPECT_EQ(Point_InTriangle(c.px, c.py, 0, 0, 10, 0, 0, 10), c.expected == 1) << c.px << "," << c.py;
    }
    // The same triangle wound the other way round: still inside.
    EXPECT_TRUE(Point_InTriangle(2, 2, 0, 0, 0, 10, 10, 0));
    // A degenerate triangle holds nothing, not even its own vertex.
    EXPECT_FALSE(Point_InTriangle(0, 0, 0, 0, 5, 5, 10, 10));
}

// Rectangle borders are inclusive, but the corners must come as smaller then larger: with (10, 10)
// to (0, 0) no x is both at least 10 and at most 0, so (5, 5) is outside.
TEST_F(GeometryTest, PointInRectangleAndCircle) {
    struct RectCase {
        float px, py, x1, y1, x2, y2;
        double expected;
    } rects[] = {
        {5, 5, 0, 0, 10, 10, 1},  {0, 10, 0, 0, 10, 10, 1},  // corner included
        {10.01f, 5, 0, 0, 10, 10, 0}, {5, -0.01f, 0, 0, 10, 10, 0},
        {5, 5, 10, 10, 0, 0, 0},  // corners are not reordered
    };
    for (const RectCase& c : rects)
        EXPECT_EQ(Real(F_point_in_rectangle,
                       {Num(c.px), Num(c.py), Num(c.x1), Num(c.y1), Num(c.x2), Num(c.y2)}),
                  c.expected)
            << c.px << "," << c.py;
    // A point counts up to and including the radius: (3, 4) gives 9 + 16 = 25 = 5 * 5, while (3,
    // 4.1) gives 25.81. The radius -5 case has a squared distance of 2, below 25, so comparing
    // squares alone would wrongly accept it; the expected 0 pins that.
    struct CircleCase {
        float px, py, cx, cy, r;
        double expected;
    } circles[] = {
        {3, 4, 0, 0, 5, 1},    // on the circle
        {3, 4.1f, 0, 0, 5, 0}, {10, 10, 10, 10, 0, 1},  // the centre of a zero circle
        {0, 0, 1, 1, -5, 0},  // a negative radius holds nothing
    };
    for (const CircleCase& c : circles)
        EXPECT_EQ(Real(F_point_in_circle, {Num(c.px), Num(c.py), Num(c.cx), Num(c.cy), Num(c.r)}), c.expected)
            << c.px << "," << c.py << " r " << c.r;
}

// The result is 1 when the source lies wholly in the destination, 2 when the two merely touch or
// overlap, and 0 when they are apart. It is not symmetric: a destination inside the source gives
// 2. Unlike point_in_rectangle, corners given backwards are put in order first.
TEST_F(GeometryTest, RectangleInRectangleOrdersCornersAndCountsSharedEdges) {
    struct Case {
        float s[4], d[4];
        double expected;
        const char* what;
    } cases[] = {
        {{0, 0, 10, 10}, {0, 0, 10, 10}, 1, "equal"},
        {{2, 2, 8, 8}, {0, 0, 10, 10}, 1, "inside"},
        {{8, 8, 2, 2}, {10, 10, 0, 0}, 1, "inside, both given backwards"},
        {{10, 0, 20, 10}, {0, 0, 10, 10}, 2, "shared edge"},
        {{10, 10, 20, 20}, {0, 0, 10, 10}, 2, "shared corner"},
        {{5, 5, 15, 15}, {0, 0, 10, 10}, 2, "overlap"},
        {{-5, -5, 15, 15}, {0, 0, 10, 10}, 2, "destination inside the source"},
        {{10.5f, 0, 20, 10}, {0, 0, 10, 10}, 0, "apart"},
        {{0, 11, 10, 20}, {0, 0, 10, 10}, 0, "apart below"},
    };
    for (const Case& c : cases) {
        std::vector<RValue> args;
        // The source corners go in before the destination corners; swapping the two loops would
        // turn the "inside" cases from 1 into 2.
        for (float v : c.s) args.push_back(Num(v));
        for (float v : c.d) args.push_back(Num(v));
        EXPECT_EQ(Real(F_rectangle_in_rectangle, args), c.expected) << c.what;
    }
}

// The corner tests follow the edge rule of point_in_triangle, so the slanted edge x + y = 20 is
// outside. For the rectangle (5, 5) to (15, 15) only (5, 5) is inside, since (15, 5) and (5, 15)
// both sum to exactly 20, and the result is 2 rather than 1. Contact without a corner inside does
// not count as an overlap.
TEST_F(GeometryTest, RectangleInTriangle) {
    // Triangle (0, 0), (20, 0), (0, 20).
    struct Case {
        float x1, y1, x2, y2;
        double expected;
        const char* what;
    } cases[] = {
        {1, 1, 5, 5, 1, "every corner inside"},
        {5, 5, 15, 15, 2, "one corner inside"},
        {-5, -5, 25, 25, 2, "the triangle inside the rectangle, no corner in it"},
        {-10, 2, -1, 8, 0, "apart on the x axis"},
        {-5, -10, 25, 0, 0, "touching along the whole top edge, no corner on it"},
        {-10, -5, 0, 25, 0, "touching along the whole left edge, no corner on it"},
        {2, -10, 8, 0, 2, "corners on the top edge count as inside"},
        {10, 10, 20, 20, 0, "touching the slanted edge at a corner"},
        {12, 12, 20, 20, 0, "beyond the slanted edge"},
        {9, 9, 20, 20, 2, "across the slanted edge, no corner inside"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Real(F_rectangle_in_triangle, {Num(c.x1), Num(c.y1), Num(c.x2), Num(c.y2), Num(0), Num(0), Num(20),
                                                 Num(0), Num(0), Num(20)}),
                  c.expected)
            << c.what;
    }
}

// Two distances decide the result: 1 needs every corner within the radius, 2 needs only the
// nearest point of the rectangle within it. Both limits are inclusive: the corner (6, 8) gives 36
// + 64 = 100 = 10 * 10. The corner (8, 8) gives 128, which is beyond the circle although 8 is less
// than 10 on each axis.
TEST_F(GeometryTest, RectangleInCircle) {
    // Circle at (0, 0) with radius 10.
    struct Case {
        float x1, y1, x2, y2;
        double expected;
        const char* what;
    } cases[] = {
        {-5, -5, 5, 5, 1, "all corners within"},
        {-6, -8, 6, 8, 1, "corners on the circle"},
        {-20, -20, 20, 20, 2, "the circle inside the rectangle"},
        {5, -1, 30, 1, 2, "reaching out of the circle"},
        {10, -5, 20, 5, 2, "nearest point on the circle"},
        {10.5f, -5, 20, 5, 0, "apart"},
        {8, 8, 20, 20, 0, "beyond the corner"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Real(F_rectangle_in_circle, {Num(c.x1), Num(c.y1), Num(c.x2), Num(c.y2), Num(0), Num(0), Num(10)}),
                  c.expected)
            << c.what;
}

// ---- the world cases ----

enum Obj { OBJ_MOVER, OBJ_WALL, OBJ_CRATE, OBJ_POINT };
// These are room indices and must match the order of the AddRooms list in WriteGame. The order in
// which the game plays the rooms is a separate list and differs on purpose.
enum Room { RM_A, RM_B, RM_C };
// Written into rm_a as the mover's instance id and used by SetUp to find the mover again.
constexpr int kMoverId = 100001;

int GameMotion_Link(CompiledCodeLinkage* linkage) { return FillNoCodeLinkage(linkage); }

// Builds the whole game file in memory. Sprites, objects and rooms refer to each other by position
// in their lists, so reordering a list also means changing the Obj or Room values, or the sprite
// index 0.
std::vector<uint8_t> WriteGame() {
    twdata::Writer w;
    // The play order puts rm_c (2) before rm_b (1). With the order equal to the indices, a
    // next-room builtin that just added 1 would pass.
    StartGameFile(w, {RM_A, RM_C, RM_B});
    const twdata::Mark pages = AddSquarePage(w, SizedTexture(64, 64), 16);
    twdata::Sprite box;
    box.name = "spr_box";
    box.width = box.height = 16;
    box.bboxLeft = box.bboxTop = 0;
    // The box edges are the last pixels covered, hence 15 for a sprite 16 wide; in the world an
    // instance at x = 100 still reaches to 116.
    box.bboxRight = box.bboxBottom = 15;
    box.collisionKind = 2;
    box.frames = {0};
    twdata::SpriteSet sprites;
    sprites.sprites = {box};
    twdata::AddSprites(w, sprites, pages);

    twdata::Object mover;
    mover.name = "obj_mover";
    mover.sprite = 0;
    twdata::Object wall;
    wall.name = "obj_wall";
    wall.sprite = 0;
    // Only the wall is solid. The crate shares its sprite but not this flag, which lets the
    // move_random tests tell a solid blocker from an ordinary one.
    wall.solid = true;
    twdata::Object crate;
    crate.name = "obj_crate";
    crate.sprite = 0;
    twdata::Object point;
    // This object has no sprite and no test creates an instance of it, so it serves as the target
    // that exists as an object but has nothing in the room.
    point.name = "obj_point";
    twdata::AddObjects(w, {mover, wall, crate, point});

    twdata::Room a;
    a.name = "rm_a";
    // The mover is the only instance placed by the file; the tests create the others through Make.
    a.instances = {{.x = 100, .y = 100, .object = OBJ_MOVER, .id = kMoverId}};
    twdata::Room b;
    b.name = "rm_b";
    twdata::Room c;
    c.name = "rm_c";
    twdata::AddRooms(w, {a, b, c});
    return BuildGameFile(w);
}

// Loads the written game afresh for each test and starts it in rm_a. Tests may move the mover,
// create instances and request room changes freely, because SetUp and TearDown reset the state
// that lives outside the world: exit code, queued commands, room request and error suppression.
class GameMotionWorldTest : public WorldGameTest {
protected:
    void SetUp() override {
        Runner_SetExitCode(0);
        Run_ResetCommands();
        // The game has to be loaded before Run_Start, and only after the start does the first room
        // hold the mover that is looked up below.
        LoadGame(WriteGame(), GameMotion_Link);
        Run_Start();
        ASSERT_TRUE(Run_IsRunning());
        ASSERT_EQ(Room_GetCurrentIndex(), RM_A);
        mover = Instance_FindById(kMoverId);
        ASSERT_NE(mover, nullptr);
        // The room tests read the request right after a handler call, so -1, no request pending,
        // has to hold at the start.
        ASSERT_EQ(Run_GetNewRoom(), -1);
    }
    void TearDown() override {
        // Some tests switch error suppression on and could leave early on a failed assertion, so
        // it is switched off here as well. The pending room request is cleared for the same
        // reason, before the base class takes the world down.
        Error_SetSuppressed(false);
        Run_SetNewRoom(-1);
        Run_ResetCommands();
        Runner_SetExitCode(0);
        WorldGameTest::TearDown();
    }
    // Creates an instance in the current room. The scales stretch the 16 x 16 box from its top
    // left corner, so an x scale of 20 makes it 320 wide.
    CInstance* Make(float x, float y, int object, float xscale = 1.0f, float yscale = 1.0f) {
        CInstance* inst = Room_GetCurrent()->CreateInstance(x, y, object);
        EXPECT_NE(inst, nullptr);
        // The check above does not stop the test, so the null case must be guarded before the
        // scales are set.
        if (inst != nullptr) {
            inst->SetImageXScale(xscale);
            inst->SetImageYScale(yscale);
        }
        return inst;
    }
    RValue MoveAndCollide(std::vector<RValue> args) { return Call(F_move_and_collide, mover, std::move(args)); }

    // Looked up in SetUp and not created or freed by the tests; it is null until then.
    CInstance* mover = nullptr;
};

// ---- move_and_collide ----

TEST_F(GameMotionWorldTest, MoveAndCollideEndsEarlyWithAnEmptyArray) {
    // One crate is reused for the whole table and moved to where each case wants it.
    CInstance* crate = Make(300, 300, OBJ_CRATE);
    struct Case {
        float crateX, crateY;  // where the crate stands
        double dx, dy;
        int target;
        float endX;  // where the mover ends
        const char* what;
    } cases[] = {
        {105, 105, 10, 0, OBJ_CRATE, 100, "already overlapping the target"},
        {105, 105, 10, 0, -1, 110, "self never meets itself"},
        {300, 300, 0.000001, -0.000001, OBJ_CRATE, 100, "both below the epsilon"},
        {300, 300, 0.001, 0, OBJ_CRATE, 100.001f, "just above the epsilon moves"},
        {300, 300, 10, 0, -4, 100, "noone"},
        {300, 300, 40, 0, OBJ_CRATE, 140, "a free path is taken whole"},
    };
    for (const Case& c : cases) {
        mover->SetPosition(100, 100);
        crate->SetPosition(c.crateX, c.crateY);
        if (c.target == OBJ_CRATE) {
            // The same call by the crate's instance id meets the same.
            const RValue byId = MoveAndCollide({Num(c.dx), Num(c.dy), Num(crate->id)});
            EXPECT_TRUE(RefIds(byId).empty()) << c.what;
            EXPECT_FLOAT_EQ(mover->x, c.endX) << c.what;
            // The first call may already have moved the mover, for example to 140 on the free
            // path, so it goes back before the call by object index.
            mover->SetPosition(100, 100);
        }
        const RValue r = MoveAndCollide({Num(c.dx), Num(c.dy), Num(c.target)});
        EXPECT_TRUE(RefIds(r).empty()) << c.what;
        // In the case with target -1 the crate overlaps the mover and yet the move to 110 goes
        // through: only the given target blocks, not whatever else stands there.
        EXPECT_FLOAT_EQ(mover->x, c.endX) << c.what;
        EXPECT_FLOAT_EQ(mover->y, 100) << c.what;
    }

    // The epsilon is the one scripts set: below it in both axes nothing moves.
    const double savedEpsilon = math_get_epsilon();
    // The epsilon is global state, so it is put back at the end of the test; otherwise later
    // comparisons would run with 0.5.
    math_set_epsilon(0.5);
    struct EpsilonCase {
        double dx, dy;
        float endX, endY;
    } epsilonCases[] = {{0.25, -0.25, 100, 100}, {0.25, 0.75, 100.25f, 100.75f}, {-0.6, 0, 99.4f, 100}};
    // One axis at or above the epsilon is enough, and then both axes move: (0.25, 0.75) ends at
    // (100.25, 100.75), the small part included. The size of the step counts and not its sign, so
    // -0.6 moves.
    for (const EpsilonCase& c : epsilonCases) {
        mover->SetPosition(100, 100);
        EXPECT_TRUE(RefIds(MoveAndCollide({Num(c.dx), Num(c.dy), Num(OBJ_CRATE)})).empty());
        EXPECT_FLOAT_EQ(mover->x, c.endX) << c.dx << "," << c.dy;
        EXPECT_FLOAT_EQ(mover->y, c.endY) << c.dx << "," << c.dy;
    }
    math_set_epsilon(savedEpsilon);
}

TEST_F(GameMotionWorldTest, MoveAndCollideWithOneIterationTriesOneSlideEachSide) {
    // The straight step to (140, 100) meets mid; the two slides of j = 1,
    // (128.3, 71.7) and (128.3, 128.3), meet up and down; a second slide
    // (j = 2, at y 43.4) would be free but is not tried.
    CInstance* mid = Make(130, 100, OBJ_CRATE);
    CInstance* up = Make(130, 72, OBJ_CRATE);
    CInstance* down = Make(130, 128, OBJ_CRATE);
    const RValue r = MoveAndCollide({Num(40), Num(0), Num(OBJ_CRATE), Num(1)});
    // Blockers are listed even though the mover ends where it began.
    EXPECT_EQ(RefIds(r), (std::vector<int>{mid->id, up->id, down->id}));
    EXPECT_FLOAT_EQ(mover->x, 100);
    EXPECT_FLOAT_EQ(mover->y, 100);

    // Without the blocker below, the second slide of j = 1 is taken.
    down->SetPosition(300, 300);
    const RValue r2 = MoveAndCollide({Num(40), Num(0), Num(OBJ_CRATE), Num(1)});
    EXPECT_EQ(RefIds(r2), (std::vector<int>{mid->id, up->id}));
    // The slide keeps the length of the step: 40 split evenly over both axes is 40 / sqrt(2) =
    // 28.284 each. The list still holds the two crates that blocked the earlier attempts, so a
    // list with entries does not mean that the mover stood still.
    EXPECT_NEAR(mover->x, 128.284f, 0.01);
    EXPECT_NEAR(mover->y, 128.284f, 0.01);
}

TEST_F(GameMotionWorldTest, MoveAndCollideTriesOneSlideFewerInEachLaterPass) {
    // Two passes of 40: the first, to (140, 100), is free. The second may
    // try j = 1 only (the first pass could have tried j = 2); both slides
    // of j = 1 meet a crate, and j = 2 (at y 43.4) is not tried.
    CInstance* mid = Make(170, 100, OBJ_CRATE);
    CInstance* up = Make(170, 72, OBJ_CRATE);
    CInstance* down = Make(170, 128, OBJ_CRATE);
    const RValue r = MoveAndCollide({Num(80), Num(0), Num(OBJ_CRATE), Num(2)});
    EXPECT_EQ(RefIds(r), (std::vector<int>{mid->id, up->id, down->id}));
    // A blocked pass does not undo the earlier ones: the 40 gained by the first pass are kept.
    EXPECT_FLOAT_EQ(mover->x, 140);
    EXPECT_FLOAT_EQ(mover->y, 100);
}

TEST_F(GameMotionWorldTest, MoveAndCollideSlidesAlongAFloorAndListsItOnce) {
    // A floor covering [0, 320] x [130, 146]; the mover falls diagonally onto it.
    CInstance* floor = Make(0, 130, OBJ_CRATE, 20.0f, 1.0f);
    struct Case {
        std::vector<RValue> extra;  // arguments after obj
        float endX, endY;
        const char* what;
    } cases[] = {
        // One free step to (110, 110), then three slides of 14.14 along the floor.
        {{}, 152.426f, 110.0f, "no slide direction"},
        {{Undef(), Num(0), Num(0)}, 152.426f, 110.0f, "undefined iterations and a zero offset"},
        // The slide direction (1, -0.5): one slide at j = 1, then one at j = 2.
        {{Num(4), Num(1), Num(-0.5)}, 150.975f, 110.726f, "slide direction given"},
        {{Num(4), Num(2), Num(-1)}, 150.975f, 110.726f, "the direction's length does not matter"},
    };
    for (const Case& c : cases) {
        mover->SetPosition(100, 100);
        std::vector<RValue> args = {Num(40), Num(40), Num(OBJ_CRATE)};
        // Appending only what the case lists changes the argument count itself, so the first case
        // tests left-out arguments and the second tests arguments given as undefined or zero. Both
        // have to end at the same place.
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const RValue r = MoveAndCollide(args);
        // The move of (40, 40) is 56.57 long, 14.14 in each of four passes. From (110, 110) the
        // next straight step would put the bottom of the box at 136, below the floor's top at 130,
        // so every later pass meets the floor; it must still appear just once. Three level slides
        // give 110 + 3 * 14.142 = 152.426.
        EXPECT_EQ(RefIds(r), (std::vector<int>{floor->id})) << c.what;
        EXPECT_NEAR(mover->x, c.endX, 0.01) << c.what;
        EXPECT_NEAR(mover->y, c.endY, 0.01) << c.what;
    }
}

TEST_F(GameMotionWorldTest, MoveAndCollideClampsToTheMoveLimits) {
    struct Case {
        double maxX, maxY;
        float endX, endY;
    } cases[] = {
        {30, -1, 130, 150},
        {-1, 20, 150, 120},
        {0, 0, 100, 100},
        {-1, -1, 150, 150},
    };
    // A negative limit means no limit on that axis, while 0 is a real limit that holds the axis
    // still. With a limit of 30 on x, the move of 50 ends at 130 and y runs its full 50 to 150. No
    // crate exists in this test, so the limits alone explain the end position.
    for (const Case& c : cases) {
        mover->SetPosition(100, 100);
        const RValue r = MoveAndCollide({Num(50), Num(50), Num(OBJ_CRATE), Num(4), Num(0), Num(0), Num(c.maxX),
                                         Num(c.maxY)});
        EXPECT_TRUE(RefIds(r).empty());
        EXPECT_NEAR(mover->x, c.endX, 0.001) << c.maxX << "," << c.maxY;
        EXPECT_NEAR(mover->y, c.endY, 0.001) << c.maxX << "," << c.maxY;
    }
}

TEST_F(GameMotionWorldTest, HandlersRefuseASelfThatIsNotAnInstance) {
    // A local object marked as a struct stands in for a self that is no instance. It belongs to no
    // room, and its fields show whether a handler wrote to it before refusing.
    CInstance fake;
    fake.objectKind = OBJECT_KIND_STRUCT;
    Error_SetSuppressed(true);
    const int before = Error_RaisedCount();
    const RValue r = Call(F_move_and_collide, &fake, {Num(10), Num(0), Num(OBJ_CRATE)});
    EXPECT_EQ(Error_RaisedCount(), before + 1);
    // move_and_collide is checked apart from the table because its message carries its own prefix;
    // the handlers below share one plain message.
    EXPECT_STREQ(Error_LastRaised(), "Error:: move_and_collide::current self is not an instance");
    EXPECT_EQ(r.Kind(), VALUE_UNDEFINED);

    struct Case {
        Handler handler;
        std::vector<RValue> args;
        const char* name;
    } cases[] = {
        {F_move_wrap, {Num(1), Num(1), Num(0)}, "move_wrap"},
        {F_move_random, {Num(0), Num(0)}, "move_random"},
        {F_motion_set, {Num(90), Num(3)}, "motion_set"},
        {F_motion_add, {Num(90), Num(3)}, "motion_add"},
        {F_place_snapped, {Num(32), Num(32)}, "place_snapped"},
        {F_distance_to_point, {Num(0), Num(0)}, "distance_to_point"},
        {F_distance_to_object, {Num(OBJ_MOVER)}, "distance_to_object"},
        {F_path_start, {Num(0), Num(1), Num(0), Num(1)}, "path_start"},
        {F_path_end, {}, "path_end"},
    };
    for (Case& c : cases) {
        fake.x = -50;  // outside the room: move_wrap would change it
        fake.y = 5;
        // The count is read anew for each case, so each handler must raise exactly one error, not
        // none and not two.
        const int n = Error_RaisedCount();
        const RValue result = Call(c.handler, &fake, c.args);
        EXPECT_EQ(Error_RaisedCount(), n + 1) << c.name;
        EXPECT_STREQ(Error_LastRaised(), "current self is not an instance") << c.name;
        EXPECT_EQ(result.Kind(), VALUE_UNDEFINED) << c.name;
        EXPECT_FLOAT_EQ(fake.x, -50) << c.name;
        EXPECT_FLOAT_EQ(fake.speed, 0) << c.name;
        // A refused path_start or path_end must not even create the path data for self.
        EXPECT_FALSE(fake.HasPathTimeline()) << c.name;
    }
    Error_SetSuppressed(false);
    // The kind is set back before the object goes out of scope, so that it is destroyed as an
    // instance.
    fake.objectKind = OBJECT_KIND_INSTANCE;
}

// ---- move_wrap, move_random, place_snapped ----

TEST_F(GameMotionWorldTest, MoveWrapWrapsAroundTheRoomWithTheMargin) {
    // The expected values below are worked out from a room of 640 x 480, which the written game
    // does not set itself, so the size is checked first.
    ASSERT_EQ(Room_GetCurrent()->width, 640);
    ASSERT_EQ(Room_GetCurrent()->height, 480);
    struct Case {
        bool hor, vert;
        float margin, x, y, endX, endY;
    } cases[] = {
        {true, false, 0, -1, 100, 639, 100},   {true, false, 0, 641, 100, 1, 100},
        {true, false, 0, 640, 100, 640, 100},  {true, false, 0, 0, 100, 0, 100},
        {true, false, 0, -1, -1, 639, -1},     {false, true, 0, -1, -1, -1, 479},
        {false, true, 0, 5, 481, 5, 1},        {true, true, 0, -1, 481, 639, 1},
        {false, false, 0, -1, -1, -1, -1},     {true, false, 10, -5, 100, -5, 100},
        {true, false, 10, -11, 100, 649, 100}, {true, false, 10, 651, 100, -9, 100},
    };
    // Wrapping starts only past the edge plus the margin, and then shifts by the room size plus
    // twice the margin. With a margin of 10, x = -5 stays, -11 becomes -11 + 640 + 20 = 649, and
    // 651 becomes -9. A position exactly on the edge, 0 or 640, does not wrap, and an axis that is
    // switched off is left alone.
    for (const Case& c : cases) {
        mover->SetPosition(c.x, c.y);
        Call(F_move_wrap, mover, {Num(c.hor), Num(c.vert), Num(c.margin)});
        EXPECT_FLOAT_EQ(mover->x, c.endX) << c.x << "," << c.y << " margin " << c.margin;
        EXPECT_FLOAT_EQ(mover->y, c.endY) << c.x << "," << c.y << " margin " << c.margin;
    }
}

TEST_F(GameMotionWorldTest, MoveRandomPicksSnappedPlacesInsideTheRoom) {
    // A fixed seed makes the picks the same on every run, so a failure can be repeated.
    Random_SetSeed(1234);
    std::set<std::pair<float, float>> seen;
    for (int i = 0; i < 50; ++i) {
        Call(F_move_random, mover, {Num(32), Num(16)});
        const float x = mover->x, y = mover->y;
        // The box [x, x + 16] stays in the room: x in [0, 624), y in [0, 464).
        EXPECT_GE(x, 0);
        EXPECT_LT(x, 624);
        EXPECT_GE(y, 0);
        EXPECT_LT(y, 464);
        EXPECT_EQ(std::fmod(x, 32.0f), 0.0f) << x;
        EXPECT_EQ(std::fmod(y, 16.0f), 0.0f) << y;
        seen.insert({x, y});
    }
    // The grid offers 20 columns and 29 rows. Fifty picks need not all differ, but more than 10
    // places rules out a handler that keeps returning the same few.
    EXPECT_GT(seen.size(), 10u);

    // A box as wide as the room leaves one column: x is always 0.
    mover->SetImageXScale(40.0f);
    for (int i = 0; i < 10; ++i) {
        Call(F_move_random, mover, {Num(0), Num(0)});
        EXPECT_FLOAT_EQ(mover->x, 0.0f);
    }
}

TEST_F(GameMotionWorldTest, MoveRandomWithoutAFreePlaceLeavesSelf) {
    // A solid wall over the whole room and beyond.
    Make(-50, -50, OBJ_WALL, 50.0f, 40.0f);
    mover->SetPosition(100, 100);
    Random_SetSeed(99);
    Call(F_move_random, mover, {Num(0), Num(0)});
    EXPECT_FLOAT_EQ(mover->x, 100);
    EXPECT_FLOAT_EQ(mover->y, 100);
}

TEST_F(GameMotionWorldTest, MoveRandomIsBlockedOnlyBySolids) {
    // Same size and place as the wall in the test before; only the solid flag differs, so that
    // flag alone decides whether the mover moves.
    CInstance* crate = Make(-50, -50, OBJ_CRATE, 50.0f, 40.0f);
    ASSERT_EQ(crate->instanceFlags & INSTANCE_FLAG_SOLID, 0u);
    Random_SetSeed(99);
    Call(F_move_random, mover, {Num(0), Num(0)});
    EXPECT_FALSE(mover->x == 100 && mover->y == 100);
}

TEST_F(GameMotionWorldTest, PlaceSnappedAllowsAThousandthOffTheGrid) {
    struct Case {
        float x, y;
        double hsnap, vsnap, expected;
    } cases[] = {
        {64.0005f, 32, 32, 32, 1},  {64.002f, 32, 32, 32, 0},  {63.9995f, 32, 32, 32, 1},
        {64.002f, 32, 0, 32, 1},    // no horizontal grid
        {64, 32.002f, 32, 32, 0},   {64, 32.002f, 32, 0, 1},  {80, 0, 32, 32, 0},
        {-64.0005f, 0, 32, 32, 1},  {16, 16, 32, 32, 0},      // a half cell rounds to even, still off the grid
        {96, 48, -32, 16, 1},       // a negative grid is no grid
    };
    // The position is compared with the nearest grid line: 64.0005 is 0.0005 off and passes,
    // 64.002 is 0.002 off and fails, and 63.9995 passes from the other side. A grid size of 0 or
    // less switches the check off for that axis, so 64.002 passes with a horizontal grid of 0.
    for (const Case& c : cases) {
        mover->SetPosition(c.x, c.y);
        const RValue r = Call(F_place_snapped, mover, {Num(c.hsnap), Num(c.vsnap)});
        ASSERT_EQ(r.Kind(), VALUE_NUMBER);
        EXPECT_EQ(r.real, c.expected) << c.x << "," << c.y << " grid " << c.hsnap << "," << c.vsnap;
    }
}

// ---- distances and motion ----

TEST_F(GameMotionWorldTest, DistanceToPointMeasuresFromTheBoundingBox) {
    // The mover's box is [100, 116] x [100, 116].
    struct Case {
        double x, y, expected;
    } cases[] = {
        {108, 108, 0}, {100, 116, 0}, {90, 108, 10}, {130, 108, 14}, {108, 80, 20},
        {108, 120, 4}, {80, 80, std::sqrt(800.0)}, {120, 120, std::sqrt(32.0)},
    };
    // The distance runs to the nearest point of the box and is 0 inside or on its border. For
    // (120, 120) that point is the corner (116, 116), 4 away on each axis, which gives sqrt(32).
    for (const Case& c : cases) {
        const RValue r = Call(F_distance_to_point, mover, {Num(c.x), Num(c.y)});
        ASSERT_EQ(r.Kind(), VALUE_NUMBER);
        EXPECT_NEAR(r.real, c.expected, 1e-9) << c.x << "," << c.y;
    }
    // A stale box is refreshed first.
    mover->SetPosition(200, 200);
    EXPECT_NEAR(Call(F_distance_to_point, mover, {Num(190), Num(208)}).real, 10, 1e-9);
}

TEST_F(GameMotionWorldTest, DistanceToObjectTakesTheNearestUsableInstance) {
    CInstance* far = Make(150, 100, OBJ_CRATE);   // 34 to the right
    CInstance* near = Make(130, 140, OBJ_CRATE);  // 14 right and 24 below
    // This is about 27.8, less than the 34 to the far crate, so the nearest instance is also the
    // one created last; taking the first one found would fail.
    const double nearDistance = std::sqrt(14.0 * 14.0 + 24.0 * 24.0);
    auto distance = [&](int target) {
        const RValue r = Call(F_distance_to_object, mover, {Num(target)});
        EXPECT_EQ(r.Kind(), VALUE_NUMBER);
        return r.real;
    };
    EXPECT_NEAR(distance(OBJ_CRATE), nearDistance, 1e-4);
    EXPECT_NEAR(distance(far->id), 34, 1e-4);
    EXPECT_NEAR(distance(-3), nearDistance, 1e-4);  // all: self is left out
    // 1000000 is the answer when no instance can be measured, so a caller cannot take "nothing
    // there" for "touching", which is 0.
    EXPECT_EQ(distance(OBJ_MOVER), 1000000);        // only self
    EXPECT_EQ(distance(-4), 1000000);
    EXPECT_EQ(distance(OBJ_POINT), 1000000);  // no such instance

    // Moving the far one in: the boxes overlap, distance 0.
    far->SetPosition(110, 110);
    EXPECT_EQ(distance(OBJ_CRATE), 0);
    far->SetPosition(150, 100);

    // A deactivated or removed instance is not counted.
    near->Deactivate();
    EXPECT_NEAR(distance(OBJ_CRATE), 34, 1e-4);
    near->Activate();
    // The flag is set by hand, so the crate still exists and can be brought back below. The
    // two-instance function must honour the flag too, as the next checks show.
    near->instanceFlags |= INSTANCE_FLAG_REMOVED;
    EXPECT_NEAR(distance(OBJ_CRATE), 34, 1e-4);
    EXPECT_EQ(Instance_BBoxDistance(mover, near), 1000000);
    near->instanceFlags &= ~INSTANCE_FLAG_REMOVED;
    // The measure is symmetric, and it treats a null on either side, or the same instance on both,
    // as having no distance.
    EXPECT_NEAR(Instance_BBoxDistance(mover, near), nearDistance, 1e-4);
    EXPECT_NEAR(Instance_BBoxDistance(near, mover), nearDistance, 1e-4);
    EXPECT_EQ(Instance_BBoxDistance(mover, mover), 1000000);
    EXPECT_EQ(Instance_BBoxDistance(mover, nullptr), 1000000);
    EXPECT_EQ(Instance_BBoxDistance(nullptr, mover), 1000000);
}

TEST_F(GameMotionWorldTest, MotionSetAndAdd) {
    // The direction is brought into the range 0 to 360, so -90 reads back as 270. As y grows
    // downwards, 270 points down and vspeed is +3, while 90 gives a negative vspeed.
    Call(F_motion_set, mover, {Num(-90), Num(3)});
    EXPECT_FLOAT_EQ(mover->direction, 270);
    EXPECT_FLOAT_EQ(mover->speed, 3);
    EXPECT_NEAR(mover->hspeed, 0, 1e-5);
    EXPECT_NEAR(mover->vspeed, 3, 1e-5);
    // motion_add sums vectors: (0, 3) plus (4, 0) gives (4, 3), with speed 5 and direction 360 -
    // 36.87 = 323.13. All four fields have to agree afterwards.
    Call(F_motion_add, mover, {Num(0), Num(4)});
    EXPECT_NEAR(mover->hspeed, 4, 1e-5);
    EXPECT_NEAR(mover->vspeed, 3, 1e-5);
    EXPECT_NEAR(mover->speed, 5, 1e-5);
    EXPECT_NEAR(mover->direction, 360 - std::atan2(3.0, 4.0) * 180 / M_PI, 1e-3);
    // motion_set replaces the motion instead of adding to it, so nothing of the earlier (4, 3) may
    // remain; 450 wraps to 90.
    Call(F_motion_set, mover, {Num(450), Num(2)});
    EXPECT_FLOAT_EQ(mover->direction, 90);
    EXPECT_NEAR(mover->hspeed, 0, 1e-5);
    EXPECT_NEAR(mover->vspeed, -2, 1e-5);
}

TEST_F(GameMotionWorldTest, PathStartOfAMissingPathDoesNothing) {
    mover->SetPosition(100, 100);
    // The written game holds no paths at all, so index 3 is missing, and neither the position nor
    // the speed of 4 may be taken over.
    Call(F_path_start, mover, {Num(3), Num(4), Num(0), Num(0)});
    EXPECT_EQ(mover->GetPathTimeline().path_index, -1);
    EXPECT_FLOAT_EQ(mover->x, 100);
    EXPECT_FLOAT_EQ(mover->speed, 0);
    // The index is set by hand so that path_end has something to clear; after the failed start it
    // is already -1, and the check would prove nothing.
    mover->SetPathIndex(2);
    Call(F_path_end, mover, {});
    EXPECT_EQ(mover->GetPathTimeline().path_index, -1);
}

// ---- rooms ----

TEST_F(GameMotionWorldTest, RoomNextAndPreviousFollowTheRoomOrder) {
    // Order: rm_a (0), rm_c (2), rm_b (1).
    struct Case {
        int room;
        double next, previous;
    } cases[] = {
        {RM_A, RM_C, -1}, {RM_C, RM_B, RM_A}, {RM_B, -1, RM_C}, {7, -1, -1}, {-1, -1, -1},
    };
    // -1 stands both for the end of the order and for a number that is no room, such as 7. The
    // step from 0 to 2 shows that the play order is followed and not the index.
    for (const Case& c : cases) {
        EXPECT_EQ(Real(F_room_next, {Num(c.room)}), c.next) << c.room;
        EXPECT_EQ(Real(F_room_previous, {Num(c.room)}), c.previous) << c.room;
    }
}

TEST_F(GameMotionWorldTest, RoomBuiltinsRequestTheChangeForTheEndOfTheFrame) {
    struct Case {
        Handler handler;
        std::vector<RValue> args;
        int request;
        const char* error;  // "" for none
        const char* name;
    } cases[] = {
        {F_room_goto, {Num(RM_B)}, RM_B, "", "room_goto"},
        {F_room_goto_next, {}, RM_C, "", "room_goto_next"},
        {F_room_restart, {}, RM_A, "", "room_restart"},
        {F_game_restart, {}, -200, "", "game_restart"},
        // Nothing to load: a missing file or buffer queues nothing and asks for nothing.
        {F_game_load, {Str("no_such_save.dat")}, -1, "", "game_load of a missing file"},
        {F_game_load_buffer, {Num(4000)}, -1, "", "game_load_buffer of a missing buffer"},
        {F_room_goto, {Num(7)}, -400, "Unexisting room number: 7", "room_goto of a missing room"},
        {F_room_goto_previous, {}, -400, "Moving to previous room before the first room.", "room_goto_previous"},
    };
    Error_SetSuppressed(true);
    for (Case& c : cases) {
        // The request is cleared before each case, so a handler that asks for nothing is seen as
        // -1 and not as the request of the case before.
        Run_SetNewRoom(-1);
        const int errors = Error_RaisedCount();
        Call(c.handler, mover, c.args);
        // Room handlers only store a request: a room index, or a negative code such as -200 for a
        // restart. A step that cannot be made leaves -400 together with an error, while the two
        // failed loads leave -1 and raise none.
        EXPECT_EQ(Run_GetNewRoom(), c.request) << c.name;
        EXPECT_EQ(Error_RaisedCount(), errors + (c.error[0] != '\0' ? 1 : 0)) << c.name;
        if (c.error[0] != '\0') {
            EXPECT_STREQ(Error_LastRaised(), c.error) << c.name;
        }
        EXPECT_EQ(Room_GetCurrentIndex(), RM_A) << c.name << ": nothing changes before the frame ends";
    }
    Error_SetSuppressed(false);
}

TEST_F(GameMotionWorldTest, RoomGotoNextFromTheLastRoomEndsTheGame) {
    // The request is carried out at once by Run_HandleRoomChange, which really brings the game to
    // the last room in the order, rm_b.
    Run_SetNewRoom(RM_B);
    Run_HandleRoomChange();
    ASSERT_EQ(Room_GetCurrentIndex(), RM_B);
    Error_SetSuppressed(true);
    Call(F_room_goto_next, nullptr, {});
    EXPECT_EQ(Run_GetNewRoom(), -400);
    EXPECT_STREQ(Error_LastRaised(), "Moving to next room after the last room.");
    // Clears the -400, so the next check sees only what room_goto_previous asks for. Both calls
    // run without a self, which these handlers do not need.
    Run_SetNewRoom(-1);
    Call(F_room_goto_previous, nullptr, {});
    EXPECT_EQ(Run_GetNewRoom(), RM_C);
    Error_SetSuppressed(false);
}

// ---- game control ----

TEST_F(GameMotionWorldTest, GameEndSetsTheExitCodeAndLogsTheLine) {
    // The console pointers are global and now point at local objects, so they must be put back
    // before the test returns. The checks in between are all non-fatal, so a failed one cannot
    // skip that.
    CaptureConsole normal, debug;
    tagIConsole* savedNormal = NormalConsole;
    tagIConsole* savedDebug = DebugConsole;
    NormalConsole = &normal;
    DebugConsole = &debug;

    // The exit code drops the fraction: 7.9 becomes 7, and the logged line shows the whole number
    // too.
    Call(F_game_end, mover, {Num(7.9)});
    EXPECT_EQ(Run_GetNewRoom(), -100);
    EXPECT_EQ(Runner_GetExitCode(), 7);
    EXPECT_NE(normal.text.find("###game_end###7\n"), std::string::npos) << normal.text;

    // While the game ends, neither a room change nor a load replaces the end.
    Call(F_room_goto, mover, {Num(RM_B)});
    EXPECT_EQ(Run_GetNewRoom(), -100);
    EXPECT_NE(debug.text.find("Unable to change room when exiting the game\n"), std::string::npos) << debug.text;
    Call(F_game_load, mover, {Str("save.dat")});
    EXPECT_EQ(Run_GetNewRoom(), -100);
    Call(F_game_load_buffer, mover, {Num(0)});
    EXPECT_EQ(Run_GetNewRoom(), -100);

    NormalConsole = savedNormal;
    DebugConsole = savedDebug;
}

TEST_F(GameMotionWorldTest, GameEndWithoutAnArgumentKeepsTheExitCode) {
    CaptureConsole normal;
    tagIConsole* saved = NormalConsole;
    NormalConsole = &normal;
    // A code other than the 0 from SetUp, so the test can tell a kept exit code from one reset to
    // 0.
    Runner_SetExitCode(3);
    Call(F_game_end, mover, {});
    EXPECT_EQ(Run_GetNewRoom(), -100);
    EXPECT_EQ(Runner_GetExitCode(), 3);
    EXPECT_NE(normal.text.find("###game_end###3\n"), std::string::npos) << normal.text;
    NormalConsole = saved;
}

TEST_F(GameMotionWorldTest, SchedulerResolutionReadsBackAndUnsets) {
    CaptureConsole debug;
    tagIConsole* saved = DebugConsole;
    DebugConsole = &debug;
    // Remembered because setting a resolution may change the sleep margin; after unsetting it the
    // margin has to be back at this value.
    const int margin = Timing_GetSleepMargin();
    // 0 unsets the resolution, which then reads as -1. Doing this first gives a known start
    // whatever was set before.
    Call(F_scheduler_resolution_set, nullptr, {Num(0)});
    EXPECT_EQ(Real(F_scheduler_resolution_get, {}), -1);
    Call(F_scheduler_resolution_set, nullptr, {Num(5)});
    // Only a positive value is asked for, not 5 itself.
    EXPECT_GT(Real(F_scheduler_resolution_get, {}), 0);
    Call(F_scheduler_resolution_set, nullptr, {Num(0)});
    EXPECT_EQ(Real(F_scheduler_resolution_get, {}), -1);
    EXPECT_EQ(Timing_GetSleepMargin(), margin);
    DebugConsole = saved;
}

}  // namespace

}  // namespace GameMotion_test
