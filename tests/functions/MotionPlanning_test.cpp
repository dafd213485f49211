// Motion planning: grid cells and rectangles, the grid search into a path,
// straight stepping and steering. The stepping cases run in a writer-made
// game: 16 x 16 box sprites (origin top left), a mover and solid walls.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/Code_Main.h"
#include "core/Error.h"
#include "core/ErrorReport.h"
#include "data/DsGrid.h"
#include "data/DsTable.h"
#include "datawriter/DataWriter.h"
#include "functions/Function/Function_Game.h"
#include "script/Error.h"
#include "shell/Runner.h"
#include "support/Values.h"
#include "support/WorldGame.h"
#include "world/Instance.h"
#include "world/MotionPlanning.h"
#include "world/Path.h"
#include "world/World_Load.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace MotionPlanning_test {

namespace {

using testvalues::Num;
using testvalues::Undef;

using Handler = void (*)(RValue&, CInstance*, CInstance*, int, RValue*);

// Runs a builtin handler directly, with no other instance. The result starts as undefined, so a
// handler that returns without writing it is seen as VALUE_UNDEFINED;
// MissingPathsRaiseAndMissingGridsFail relies on that. The arguments are a local copy, so a
// handler that changes them leaves the caller's values alone.
RValue Call(Handler handler, CInstance* self, std::vector<RValue> args) {
    RValue result = Undef();
    handler(result, self, nullptr, static_cast<int>(args.size()), args.empty() ? nullptr : args.data());
    return result;
}

// For handlers that must answer a number. Another kind fails the kind check here and then yields
// -999, a value none of the cases expect, so the caller's own comparison fails as well and shows
// which case it was.
double Real(Handler handler, std::vector<RValue> args, CInstance* self = nullptr) {
    const RValue r = Call(handler, self, std::move(args));
    EXPECT_EQ(r.Kind(), VALUE_NUMBER);
    return r.Kind() == VALUE_NUMBER ? r.real : -999;
}

// The cells of a grid, row by row, as text: '#' blocked, '.' free, '?' anything else.
std::string Cells(const CGrid* g) {
    std::string s;
    // Rows are the outer loop, so the text reads like the picture given to MakeGrid, with a
    // newline after the last row too. A value left behind in a cell by a search shows up as '?'
    // and breaks the comparison.
    for (int v = 0; v < g->vcells; ++v) {
        for (int h = 0; h < g->hcells; ++h) {
            const int c = g->GetCell(h, v);
            s += c == -1 ? '#' : c == 0 ? '.' : '?';
        }
        s += '\n';
    }
    return s;
}

// A grid from a picture: one string per row, '#' blocked.
int MakeGrid(const std::vector<std::string>& rows, int cell = 10, int left = 0, int top = 0) {
    // The width comes from the first row, so rows must not be empty and its strings should be
    // equally long. Columns and rows go in before the cell width and height; {"..#..", "..#.."}
    // makes a grid of 5 by 2, 50 by 20 pixels at the default cell size.
    const int id = static_cast<int>(Real(F_mp_grid_create, {Num(left), Num(top), Num(static_cast<double>(rows[0].size())),
                                                            Num(static_cast<double>(rows.size())), Num(cell), Num(cell)}));
    CGrid* g = MPGrid_Get(id);
    EXPECT_NE(g, nullptr);
    for (size_t v = 0; v < rows.size(); ++v)
        for (size_t h = 0; h < rows[v].size(); ++h)
            if (rows[v][h] == '#') g->SetCell(static_cast<int>(h), static_cast<int>(v), -1);
    return id;
}

// Gives each grid test a fresh path to write into. Grids and paths live in global tables, so
// TearDown empties both and lifts the error suppression that some tests switch on;
// ACellSizeOfZeroOrLessIsRefused counts grids and needs that table empty at its start.
class MotionGridTest : public ::testing::Test {
protected:
    void SetUp() override { path = Path_Add(); }
    void TearDown() override {
        Error_SetSuppressed(false);
        MPGrid_FreeAll();
        Path_FreeAll();
    }
    // Copies the points out, so the result stays valid when a later search rebuilds the same path.
    std::vector<PathPoint> Points() const {
        std::vector<PathPoint> pts;
        const CPath* p = Path_Get(path);
        for (int i = 0; i < p->GetNumPoints(); ++i) pts.push_back(p->GetPoint(i));
        return pts;
    }
    int path = -1;
};

TEST_F(MotionGridTest, CellsOutsideReadMinusOneAndWritesThereAreIgnored) {
    const int id = MakeGrid({"...", "..."});
    // The grid has columns 0 to 2 and rows 0 to 1, so (3, 0) and (0, 2) are the first cells past
    // each edge. Outside cells read as -1, the same value as a blocked cell.
    struct Case {
        int h, v;
        double expected;
    } cases[] = {{0, 0, 0}, {2, 1, 0}, {-1, 0, -1}, {3, 0, -1}, {0, 2, -1}, {0, -1, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(Real(F_mp_grid_get_cell, {Num(id), Num(c.h), Num(c.v)}), c.expected) << c.h << "," << c.v;
    // (5, 5) lies outside the 3 by 2 grid. The picture compared after the next call holds one '#',
    // at (1, 1), which shows that this write landed nowhere.
    Call(F_mp_grid_add_cell, nullptr, {Num(id), Num(5), Num(5)});
    Call(F_mp_grid_add_cell, nullptr, {Num(id), Num(1), Num(1)});
    EXPECT_EQ(Cells(MPGrid_Get(id)), "...\n.#.\n");
    Call(F_mp_grid_clear_cell, nullptr, {Num(id), Num(1), Num(1)});
    EXPECT_EQ(Cells(MPGrid_Get(id)), "...\n...\n");
    // Ids that name no grid: negative, beyond the table, a destroyed slot.
    Call(F_mp_grid_destroy, nullptr, {Num(id)});
    for (int bad : {-1, 7, id}) EXPECT_EQ(Real(F_mp_grid_get_cell, {Num(bad), Num(0), Num(0)}), -1) << bad;
    // A destroyed slot is reused by the next grid.
    EXPECT_EQ(MakeGrid({"."}), id);
}

TEST_F(MotionGridTest, RectanglesTruncateTowardsZeroAndClampToTheGrid) {
    // Cells are 10 pixels with the origin at 0. For the first case 10 / 10 = 1 and 29 / 10 = 2
    // give columns 1 to 2, and 10 / 10 = 1 and 19 / 10 = 1 give row 1. In the third, 35 / 10 = 3
    // is the first column and 500 / 10 = 50 is clamped to 4. In the fourth, -9 / 10 truncates to
    // 0.
    struct Case {
        double x1, y1, x2, y2;
        const char* cells;
        const char* what;
    } cases[] = {
        {10, 10, 29, 19, ".....\n.##..\n.....\n", "corners in order"},
        {29, 19, 10, 10, ".....\n.##..\n.....\n", "corners swapped"},
        {35, 25, 500, 500, ".....\n.....\n...##\n", "past the right and bottom edge"},
        {-9, 0, 5, 5, "#....\n.....\n.....\n", "less than a cell left still marks column 0"},
        {-500, -500, -20, -20, ".....\n.....\n.....\n", "wholly left and above marks nothing"},
    };
    const int id = MakeGrid({".....", ".....", "....."});
    for (const Case& c : cases) {
        // The cases share one grid, so the marks of the previous case have to go first.
        Call(F_mp_grid_clear_all, nullptr, {Num(id)});
        Call(F_mp_grid_add_rectangle, nullptr, {Num(id), Num(c.x1), Num(c.y1), Num(c.x2), Num(c.y2)});
        EXPECT_EQ(Cells(MPGrid_Get(id)), c.cells) << c.what;
    }
    Call(F_mp_grid_add_rectangle, nullptr, {Num(id), Num(0), Num(0), Num(49), Num(29)});
    // Clearing takes swapped corners as well: x from 39 down to 20 gives columns 2 to 3, y from 29
    // down to 10 gives rows 1 to 2. The rest of the filled grid stays blocked.
    Call(F_mp_grid_clear_rectangle, nullptr, {Num(id), Num(39), Num(29), Num(20), Num(10)});
    EXPECT_EQ(Cells(MPGrid_Get(id)), "#####\n##..#\n##..#\n");
}

TEST_F(MotionGridTest, ACellSizeOfZeroOrLessIsRefused) {
    Error_SetSuppressed(true);
    // Each value is tried once as the cell width and once as the height, with 10 for the other, so
    // a round raises two errors.
    for (double w : {0.0, -10.0}) {
        const int errors = Error_RaisedCount();
        EXPECT_EQ(Real(F_mp_grid_create, {Num(0), Num(0), Num(4), Num(4), Num(w), Num(10)}), -1);
        EXPECT_EQ(Real(F_mp_grid_create, {Num(0), Num(0), Num(4), Num(4), Num(10), Num(w)}), -1);
        EXPECT_EQ(Error_RaisedCount(), errors + 2);
    }
    // maxIndex starts at 0 so that the -1 checked below must have been written by MPGrid_Count.
    // Together with a count of 0 it shows that the refused grids took no slot.
    int maxIndex = 0, allocated = 0;
    EXPECT_EQ(MPGrid_Count(&maxIndex, &allocated), 0);
    EXPECT_EQ(maxIndex, -1);
}

TEST_F(MotionGridTest, StartAndGoalInOneCellGiveATwoPointPath) {
    const int id = MakeGrid({"...", "...", "..."});
    // (12, 13) and (18, 17) both fall in cell (1, 1). The path holds exactly these two positions
    // and not the cell's centre (15, 15).
    EXPECT_EQ(Real(F_mp_grid_path, {Num(id), Num(path), Num(12), Num(13), Num(18), Num(17), Num(1)}), 1);
    const auto pts = Points();
    ASSERT_EQ(pts.size(), 2u);
    EXPECT_EQ(pts[0].x, 12);
    EXPECT_EQ(pts[0].y, 13);
    EXPECT_EQ(pts[1].x, 18);
    EXPECT_EQ(pts[1].y, 17);
    EXPECT_EQ(pts[0].speed, 100);
    EXPECT_EQ(Path_Get(path)->GetKind(), 0);
    EXPECT_FALSE(Path_Get(path)->GetClosed());
}

TEST_F(MotionGridTest, FailedSearchesLeaveEveryCellAsItWas) {
    const std::vector<std::string> rows = {"..#..", "..#..", "..#.."};
    const int id = MakeGrid(rows);
    const std::string before = Cells(MPGrid_Get(id));
    // The grid spans x 0 to 49 and y 0 to 29, with column 2 blocked from top to bottom. x = 50 is
    // the first position past the right edge. x = -1 counts as outside although -1 / 10 truncates
    // to 0, so a start is not pulled into the grid the way a rectangle is. x = 25 falls in the
    // wall.
    struct Case {
        double xs, ys, xg, yg;
        const char* what;
    } cases[] = {
        {5, 5, 45, 25, "a wall with no way round"},
        {-1, 5, 5, 5, "start outside"},
        {25, 5, 5, 5, "start blocked"},
        {5, 5, 50, 5, "goal outside"},
        {5, 5, 25, 15, "goal blocked"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Real(F_mp_grid_path, {Num(id), Num(path), Num(c.xs), Num(c.ys), Num(c.xg), Num(c.yg), Num(1)}), 0)
            << c.what;
        // Checked after each case because the cases share the grid: a search that left its marks
        // behind would change what the next one sees as free.
        EXPECT_EQ(Cells(MPGrid_Get(id)), before) << c.what;
    }
    // A found path puts the reached cells back to 0 as well.
    Call(F_mp_grid_clear_cell, nullptr, {Num(id), Num(2), Num(2)});
    // With (2, 2) opened there is a way along the bottom row, so a search between the same two
    // sides now succeeds.
    EXPECT_EQ(Real(F_mp_grid_path, {Num(id), Num(path), Num(5), Num(5), Num(45), Num(5), Num(1)}), 1);
    EXPECT_EQ(Cells(MPGrid_Get(id)), "..#..\n..#..\n.....\n");
}

TEST_F(MotionGridTest, PathsRunThroughCellCentresOrthogonallyOrWithoutCuttingCorners) {
    // The way round the wall's lower end at (2, 2) passes its corner.
    const int id = MakeGrid({"..#..", "..#..", "....."});
    // Both passes search the same grid and rebuild the same path, so the second also depends on
    // the first having left the free cells at 0.
    for (bool diag : {false, true}) {
        ASSERT_EQ(Real(F_mp_grid_path, {Num(id), Num(path), Num(5), Num(5), Num(45), Num(5), Num(diag ? 1 : 0)}), 1);
        const auto pts = Points();
        // Stops here on a shorter path, since front() and back() below need points to read.
        ASSERT_GE(pts.size(), 3u);
        EXPECT_EQ(pts.front().x, 5);
        EXPECT_EQ(pts.back().x, 45);
        // The first and last points are skipped because they hold the given start and goal, which
        // need not be cell centres.
        for (size_t i = 1; i + 1 < pts.size(); ++i) {
            // Cell centres at 5 + 10k.
            EXPECT_EQ(std::fmod(pts[i].x - 5, 10.0f), 0.0f);
            EXPECT_EQ(std::fmod(pts[i].y - 5, 10.0f), 0.0f);
        }
        for (size_t i = 0; i + 1 < pts.size(); ++i) {
            // Dividing by the cell size turns a point back into its cell: x = 45 gives column 4.
            // The checks below then compare neighbouring cells: a step may change the column and
            // the row by at most one each and must not end in a blocked cell.
            const int h0 = static_cast<int>(pts[i].x) / 10, v0 = static_cast<int>(pts[i].y) / 10;
            const int h1 = static_cast<int>(pts[i + 1].x) / 10, v1 = static_cast<int>(pts[i + 1].y) / 10;
            EXPECT_LE(std::abs(h1 - h0), 1);
            EXPECT_LE(std::abs(v1 - v0), 1);
            EXPECT_NE(MPGrid_Get(id)->GetCell(h1, v1), -1);
            // The cells sharing an edge with both ends of a diagonal step must be free. From (1,
            // 1) to (2, 2) the neighbour (2, 1) is wall, so that step would cut the corner. The
            // path has to go through (1, 2) first, which is why the diagonal route has 7 points;
            // with corners cut, 5 would do.
            if (h1 != h0 && v1 != v0) {
                EXPECT_TRUE(diag) << "a diagonal step without allowdiag";
                // Both orthogonal cells beside a diagonal step are free.
                EXPECT_EQ(MPGrid_Get(id)->GetCell(h1, v0), 0);
                EXPECT_EQ(MPGrid_Get(id)->GetCell(h0, v1), 0);
            }
        }
        // Orthogonal: 0,0 -> 0,2 ... 4,2 -> 4,0 is 9 cells (start and goal
        // points replace their cells' centres); diagonal saves two.
        EXPECT_EQ(pts.size(), diag ? 7u : 9u);
    }
}

TEST_F(MotionGridTest, MissingPathsRaiseAndMissingGridsFail) {
    const int id = MakeGrid({".."});
    // The error is still counted and its text kept while suppressed, which is what the checks
    // below read.
    Error_SetSuppressed(true);
    const int errors = Error_RaisedCount();
    // Uses Call and not Real, since the result here is expected to be undefined and Real would
    // report that as a failure.
    const RValue r = Call(F_mp_grid_path, nullptr, {Num(id), Num(99), Num(1), Num(1), Num(15), Num(1), Num(0)});
    EXPECT_EQ(Error_RaisedCount(), errors + 1);
    EXPECT_NE(std::string(Error_LastRaised()).find("Trying to assign to a non-existing path."), std::string::npos);
    EXPECT_EQ(r.Kind(), VALUE_UNDEFINED);
    // A missing grid is an ordinary failure with the number 0, unlike the missing path above,
    // which raises an error and gives no number.
    EXPECT_EQ(Real(F_mp_grid_path, {Num(id + 5), Num(path), Num(1), Num(1), Num(15), Num(1), Num(0)}), 0);
}

TEST_F(MotionGridTest, CopiesIntoADsGridOfTheSameSize) {
    const int id = MakeGrid({"#..", "..#"});
    // The slot is reserved first and then filled with a grid owned by the table. The fixture does
    // not clean up ds grids, so the test takes it out again and deletes it at the end.
    const int32_t slot = g_DsGrids.Reserve();
    g_DsGrids.items[slot] = new CDS_Grid(3, 2);
    Call(F_mp_grid_to_ds_grid, nullptr, {Num(id), Num(slot)});
    // CellAt takes the column first. The blocked cells (0, 0) and (2, 1) arrive as -1 and the free
    // cell (1, 0) as 0, so the values are carried over unchanged.
    EXPECT_EQ(g_DsGrids.Get(slot)->CellAt(0, 0)->real, -1);
    EXPECT_EQ(g_DsGrids.Get(slot)->CellAt(1, 0)->real, 0);
    EXPECT_EQ(g_DsGrids.Get(slot)->CellAt(2, 1)->real, -1);
    Error_SetSuppressed(true);
    // 2 by 3 has the same six cells as 3 by 2, so the refusal below shows that width and height
    // are compared and not the number of cells.
    g_DsGrids.Get(slot)->Resize(2, 3);
    Call(F_mp_grid_to_ds_grid, nullptr, {Num(id), Num(slot)});
    EXPECT_NE(std::string(Error_LastRaised()).find("Error, grid sizes do not match (mp_grid_to_ds_grid) "),
              std::string::npos);
    Call(F_mp_grid_to_ds_grid, nullptr, {Num(id), Num(slot + 1)});
    EXPECT_NE(std::string(Error_LastRaised()).find("Invalid source or destination grid"), std::string::npos);
    delete g_DsGrids.Take(slot);
}

// The settings are global and stay changed after this test. MotionWorldTest therefore sets its own
// values in SetUp and does not depend on which test ran before.
TEST(MotionSettings, PotentialSettingsAreRaisedToOne) {
    Call(F_mp_potential_settings, nullptr, {Num(0), Num(0), Num(0), Num(0)});
    EXPECT_EQ(MP_GetPotentialSettings().maxRotation, 1);
    EXPECT_EQ(MP_GetPotentialSettings().rotationStep, 1);
    EXPECT_EQ(MP_GetPotentialSettings().ahead, 1);
    EXPECT_FALSE(MP_GetPotentialSettings().onSpot);
    Call(F_mp_potential_settings, nullptr, {Num(30), Num(10), Num(3), Num(1)});
    EXPECT_EQ(MP_GetPotentialSettings().maxRotation, 30);
    EXPECT_TRUE(MP_GetPotentialSettings().onSpot);
}

// Angles are in degrees and run anticlockwise on a screen whose y grows downwards: a target 5
// pixels below is at 270, one 5 pixels above at 90. Two equal points give 0.
TEST(MotionDirection, PointDirectionTable) {
    struct Case {
        float x2, y2, expected;
    } cases[] = {{0, 0, 0}, {0, 5, 270}, {0, -5, 90}, {5, 0, 0}, {-5, 0, 180}, {5, -5, 45}, {5, 5, 315}};
    for (const Case& c : cases) EXPECT_NEAR(MP_PointDirection(0, 0, c.x2, c.y2), c.expected, 1e-3) << c.x2 << "," << c.y2;
}

// ---- stepping and steering in a room ----

enum Obj { OBJ_MOVER, OBJ_WALL, OBJ_CRATE };
// WriteGame stores this id in the room and SetUp finds the mover by it, so both have to use the
// same value.
constexpr int kMoverId = 100001;

int Motion_Link(CompiledCodeLinkage* linkage) { return FillNoCodeLinkage(linkage); }

// Builds the game file in memory. Things refer to each other by position in their lists: sprite 0
// is the box, and the objects have to be added in the order of Obj, because the tests and the room
// name them by these numbers.
std::vector<uint8_t> WriteGame() {
    twdata::Writer w;
    StartGameFile(w, {0});
    const twdata::Mark pages = AddSquarePage(w, SizedTexture(64, 64), 16);
    twdata::Sprite box;
    box.name = "spr_box";
    box.width = box.height = 16;
    box.bboxLeft = box.bboxTop = 0;
    // The box edges are inclusive: 0 to 15 covers 16 pixels.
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
    // The wall alone is marked solid. The crate keeps the default, so the tests can tell a check
    // against solid instances from a check against one object.
    wall.solid = true;
    twdata::Object crate;
    crate.name = "obj_crate";
    crate.sprite = 0;
    twdata::AddObjects(w, {mover, wall, crate});
    twdata::Room a;
    a.name = "rm_a";
    a.width = 1000;
    a.height = 1000;
    a.instances = {{.x = 100, .y = 100, .object = OBJ_MOVER, .id = kMoverId}};
    twdata::AddRooms(w, {a});
    return BuildGameFile(w);
}

// Starts the written game afresh for each test and keeps its mover at (100, 100). The checks in
// SetUp are ASSERTs, so a game that does not run or a missing mover ends the test before anything
// uses the pointer.
class MotionWorldTest : public WorldGameTest {
protected:
    void SetUp() override {
        Runner_SetExitCode(0);
        LoadGame(WriteGame(), Motion_Link);
        Run_Start();
        ASSERT_TRUE(Run_IsRunning());
        mover = Instance_FindById(kMoverId);
        ASSERT_NE(mover, nullptr);
        path = Path_Add();
        // Fixed values for the steering tests: at most 30 degrees of rotation, steps of 10, 3
        // ahead, and turning on the spot allowed. PotentialStepTurnsAwayOrRotatesOnTheSpot expects
        // exactly these 30 degrees.
        MP_SetPotentialSettings(30, 10, 3, true);
    }
    void TearDown() override {
        Error_SetSuppressed(false);
        MPGrid_FreeAll();
        WorldGameTest::TearDown();
    }
    CInstance* Make(float x, float y, int object) { return Room_GetCurrent()->CreateInstance(x, y, object); }
    // Eight solid walls 17 pixels around (x, y): every step of a few pixels meets one.
    void Ring(float x, float y) {
        // Walls stand at multiples of 45 degrees, with the sine subtracted because y grows
        // downwards. Those on the axes leave a gap of one pixel beside the mover's 16-pixel box.
        // The diagonal ones are about 12 pixels off on both axes (17 x 0.707) and already overlap
        // it.
        for (int i = 0; i < 8; ++i) {
            const float a = static_cast<float>(i) * 3.1415927f / 4.0f;
            Make(x + std::cos(a) * 17, y - std::sin(a) * 17, OBJ_WALL);
        }
    }
    CInstance* mover = nullptr;
    int path = -1;
};

TEST_F(MotionWorldTest, LinearStepMovesAStepOrReachesTheGoal) {
    // In the third case the goal is 5 pixels away (4 across, 3 down), less than the step of 10, so
    // the mover lands on it. A result of 1 means the goal was within the step, not that the mover
    // got there: the blocked fourth case also answers 1.
    struct Case {
        float goalX, goalY, step;
        bool wall;  // a solid wall on the goal
        double result;
        float endX, endY;
        const char* what;
    } cases[] = {
        {100, 100, 5, false, 1, 100, 100, "already at the goal"},
        {200, 100, 10, false, 0, 110, 100, "one step along the line"},
        {104, 103, 10, false, 1, 104, 103, "goal within the step is reached"},
        {108, 100, 10, true, 1, 100, 100, "blocked goal within the step: 1, no move"},
        {200, 100, 30, true, 0, 130, 100, "blocked only further on: moves"},
    };
    CInstance* wall = Make(-500, -500, OBJ_WALL);
    for (const Case& c : cases) {
        mover->SetPosition(100, 100);
        // One wall serves all cases. It is parked far away at (-500, -500) or put 4 pixels right
        // of the goal, where its box overlaps a mover standing on the goal. In the last case it
        // starts at x = 204, while the mover's step ends at 130 and covers 130 to 145, so the step
        // is free.
        wall->SetPosition(c.wall ? c.goalX + 4 : -500, c.wall ? c.goalY : -500);
        EXPECT_EQ(Real(F_mp_linear_step, {Num(c.goalX), Num(c.goalY), Num(c.step), Num(0)}, mover), c.result) << c.what;
        EXPECT_FLOAT_EQ(mover->x, c.endX) << c.what;
        EXPECT_FLOAT_EQ(mover->y, c.endY) << c.what;
    }
    // The object form is blocked by any instance of the object, solid or not.
    CInstance* crate = Make(140, 100, OBJ_CRATE);
    // A step of 30 would put the mover's box at x 130 to 145, into the crate that starts at 140.
    // The object form refuses it, while the plain form with a last argument of 0 passes through
    // the crate because it is not solid.
    mover->SetPosition(100, 100);
    EXPECT_EQ(Real(F_mp_linear_step_object, {Num(300), Num(100), Num(30), Num(OBJ_CRATE)}, mover), 0);
    EXPECT_FLOAT_EQ(mover->x, 100);
    EXPECT_EQ(Real(F_mp_linear_step, {Num(300), Num(100), Num(30), Num(0)}, mover), 0);
    EXPECT_FLOAT_EQ(mover->x, 130);
    EXPECT_FLOAT_EQ(mover->direction, 0);
    (void)crate;
}

TEST_F(MotionWorldTest, PathBuiltinsLeaveSelfWhereItWas) {
    // 77 differs from the heading to the goal, which is 0, so a direction that was changed on the
    // way and not put back would show.
    mover->SetDirection(77);
    EXPECT_EQ(Real(F_mp_linear_path, {Num(path), Num(200), Num(100), Num(30), Num(0)}, mover), 1);
    EXPECT_FLOAT_EQ(mover->x, 100);
    EXPECT_FLOAT_EQ(mover->y, 100);
    EXPECT_FLOAT_EQ(mover->direction, 77);
    // This pointer is used again after the later calls, which refill the same path; its points
    // must be read anew after each call.
    const CPath* p = Path_Get(path);
    // 100, 130, 160, 190, then the goal.
    ASSERT_EQ(p->GetNumPoints(), 5);
    EXPECT_FLOAT_EQ(p->GetPoint(4).x, 200);
    EXPECT_FLOAT_EQ(p->GetPoint(3).x, 190);

    // A wall in the way: the straight path fails, the steering path goes round.
    Make(150, 80, OBJ_WALL);
    // The three walls together cover x 150 to 165 and y 80 to 127. The mover's box spans y 100 to
    // 115 on its straight way, so it has to leave that line to get past. The factor of 4 passed
    // below leaves room for the detour.
    Make(150, 96, OBJ_WALL);
    Make(150, 112, OBJ_WALL);
    EXPECT_EQ(Real(F_mp_linear_path, {Num(path), Num(250), Num(100), Num(5), Num(0)}, mover), 0);
    EXPECT_EQ(Real(F_mp_potential_path, {Num(path), Num(250), Num(100), Num(5), Num(4), Num(0)}, mover), 1);
    EXPECT_FLOAT_EQ(mover->x, 100);
    EXPECT_FLOAT_EQ(mover->y, 100);
    EXPECT_FLOAT_EQ(mover->direction, 77);
    EXPECT_FLOAT_EQ(p->GetPoint(p->GetNumPoints() - 1).x, 250);
    // Refusals: stepsize 0, factor below 1.
    EXPECT_EQ(Real(F_mp_linear_path, {Num(path), Num(250), Num(100), Num(0), Num(0)}, mover), 0);
    EXPECT_EQ(Real(F_mp_potential_path, {Num(path), Num(250), Num(100), Num(5), Num(0.5), Num(0)}, mover), 0);
}

TEST_F(MotionWorldTest, PotentialPathInADeadEndFails) {
    // A tight ring of walls around the mover: no step is ever free.
    Ring(100, 100);
    // The generous factor of 100 keeps the length limit out of play, so it is the number of stalls
    // that ends the search.
    EXPECT_EQ(Real(F_mp_potential_path, {Num(path), Num(400), Num(100), Num(4), Num(100), Num(0)}, mover), 0);
    // 101 stalls, each adding the unchanged position after the start point.
    EXPECT_EQ(Path_Get(path)->GetNumPoints(), 1 + 101);
    EXPECT_FLOAT_EQ(mover->x, 100);
    // With a factor just over 1 the path fails as soon as it outgrows it.
    mover->SetPosition(500, 500);
    // The way is still free here: a straight run of 300 pixels fits even the factor 1.0001. The
    // same call after the walls are placed needs a detour and fails.
    EXPECT_EQ(Real(F_mp_potential_path, {Num(path), Num(800), Num(500), Num(4), Num(1.0001), Num(0)}, mover), 1);
    Make(640, 484, OBJ_WALL);
    Make(640, 500, OBJ_WALL);
    Make(640, 516, OBJ_WALL);
    EXPECT_EQ(Real(F_mp_potential_path, {Num(path), Num(800), Num(500), Num(4), Num(1.0001), Num(0)}, mover), 0);
    // Fewer points than the 102 of the dead end show that the length limit stopped the search and
    // not the count of stalls.
    EXPECT_LT(Path_Get(path)->GetNumPoints(), 1 + 101);
}

TEST_F(MotionWorldTest, PotentialStepTurnsAwayOrRotatesOnTheSpot) {
    // Free: a straight step towards the goal.
    EXPECT_EQ(Real(F_mp_potential_step, {Num(300), Num(100), Num(10), Num(0)}, mover), 0);
    EXPECT_FLOAT_EQ(mover->x, 110);
    EXPECT_NEAR(mover->y, 100, 1e-4);
    // Within reach: the final move, result 1.
    EXPECT_EQ(Real(F_mp_potential_step, {Num(115), Num(100), Num(10), Num(0)}, mover), 1);
    EXPECT_FLOAT_EQ(mover->x, 115);
    // Every direction blocked: rotates by the maximum rotation on the spot.
    mover->SetPosition(600, 600);
    mover->SetDirection(0);
    Ring(600, 600);
    EXPECT_EQ(Real(F_mp_potential_step, {Num(900), Num(600), Num(10), Num(0)}, mover), 0);
    EXPECT_FLOAT_EQ(mover->x, 600);
    EXPECT_FLOAT_EQ(mover->direction, 30);
}

TEST_F(MotionWorldTest, AddInstancesBlocksTheCellsOfTheirBoxes) {
    // A 4 by 4 grid of 16-pixel cells whose top left corner is at (64, 64), so instance positions
    // are shifted by 64 before they are divided.
    const int id = MakeGrid({"....", "....", "....", "...."}, 16, 64, 64);
    Make(80, 80, OBJ_WALL);    // covers cell (1, 1) exactly
    // The box covers x 100 to 115, so (100 - 64) / 16 gives column 2 and (115 - 64) / 16 column 3.
    // In y it covers 120 to 135, rows 3 and 4; row 4 is past the grid and is dropped.
    Make(100, 120, OBJ_WALL);  // straddles cells (2, 3) and (3, 3)
    Make(70, 200, OBJ_CRATE);  // another object: not added
    Call(F_mp_grid_add_instances, mover, {Num(id), Num(OBJ_WALL), Num(0)});
    EXPECT_EQ(Cells(MPGrid_Get(id)), "....\n.#..\n....\n..##\n");
}

}  // namespace

}  // namespace MotionPlanning_test
