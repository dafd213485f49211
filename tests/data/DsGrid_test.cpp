// The grid container: cell layout and the out-of-bounds line, disk and region
// cell sets, the add and multiply rules, greatest and least with ties and the
// mixed-kind warning, mean and sums, grid-to-grid copies (same grid in every
// direction, partly outside), resize, sort, shuffle, refused huge sizes, a
// random run against a plain model, and the collector proxy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/Array.h"
#include "core/Console.h"
#include "core/GC.h"
#include "core/Random.h"
#include "data/DsGrid.h"
#include "data/DsShared.h"
#include "data/DsTable.h"
#include "core/ErrorReport.h"
#include "script/Error.h"
#include "support/CaptureConsole.h"
#include "support/DsCollected.h"
#include "support/Values.h"

namespace DsGrid_test {

namespace {

using testvalues::Num;
using testvalues::Str;

// Routes the normal console into a capture for one scope.
struct ConsoleCapture {
    // The global console points into this object while it lives, so it must stay where it is until
    // its scope ends.
    CaptureConsole capture;
    tagIConsole* saved;
    // Keeps the console found on entry, so captures opened inside one another unwind in order.
    ConsoleCapture() : saved(NormalConsole) { NormalConsole = &capture; }
    ~ConsoleCapture() { NormalConsole = saved; }
    std::string& text() { return capture.text; }
};

// Row-major numbers (rows[y][x]) into a new grid.
void Fill(CDS_Grid& g, const std::vector<std::vector<double>>& rows) {
    // The rows must fit the grid: the pointer from CellAt is written through at once, and outside
    // the grid there is no cell to write to.
    for (size_t y = 0; y < rows.size(); ++y)
        for (size_t x = 0; x < rows[y].size(); ++x)
            *g.CellAt(static_cast<int32_t>(x), static_cast<int32_t>(y)) = Num(rows[y][x]);
}

std::vector<std::vector<double>> Rows(const CDS_Grid& g) {
    // A negative height is stored as it was given (see the size test), and cast to size_t it would
    // ask for a huge vector, so it is raised to 0 first.
    std::vector<std::vector<double>> rows(static_cast<size_t>(std::max(g.height, 0)));
    for (int32_t y = 0; y < g.height; ++y)
        for (int32_t x = 0; x < g.width; ++x) {
            const RValue* c = g.CellAt(x, y);
            // A cell that is not a number becomes NaN, which equals nothing, so a table with a
            // string in it fails the comparison unless the test replaces that entry.
            rows[static_cast<size_t>(y)].push_back(c->Kind() == VALUE_NUMBER ? c->real : NAN);
        }
    return rows;
}

// The marker lets a comparison with the wrong kind fail with a readable message instead of reading
// a string that is not there.
std::string Text(const RValue& v) { return v.Kind() == VALUE_STRING ? std::string(v.AsString()) : "<not a string>"; }
bool IsReal(const RValue& v, double d) { return v.kind == VALUE_NUMBER && v.real == d; }

class DsGridTest : public ::testing::Test {
protected:
    // Sets the globals the tests depend on: errors suppressed, because the sum test raises one on
    // purpose and goes on, a precision that makes 7 and 7 + 1e-9 equal, and the checks that print
    // the bounds line and the mixed-kind warning.
    void SetUp() override {
        Error_SetSuppressed(true);
        g_DsPrecision = 1e-08;
        DsGrid_SetChecks(true);
    }
    void TearDown() override {
        Error_SetSuppressed(false);
        // The raised error leaves a global flag behind, which is cleared so that the next test
        // starts without it.
        Error_SetHappened(false);
    }
};

TEST_F(DsGridTest, CellsAreRowByRowAndOutsideWritesOnlyPrint) {
    CDS_Grid g(3, 2);
    ASSERT_NE(g.cells, nullptr);
    // A cell's place is x + y * width: (2,1) is 2 + 1 * 3 = 5 and (0,1) is 3.
    EXPECT_EQ(g.CellAt(2, 1), &g.cells[5]);
    EXPECT_EQ(g.CellAt(0, 1), &g.cells[3]);
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(IsReal(g.cells[i], 0.0)) << "a new cell is real 0";

    ConsoleCapture console;
    const std::pair<int, int> outside[] = {{3, 0}, {-1, 0}, {0, 2}, {0, -1}};
    std::string expected;
    const RValue one(1.0);
    for (auto [x, y] : outside) {
        // The first argument is the grid's number as it appears in the printed line; the object g
        // is addressed directly and needs no index.
        g.CellOp(4, GRID_OP_ADD, x, y, &one);
        expected += "Grid 4, index out of bounds writing [" + std::to_string(x) + "," + std::to_string(y) +
                    "] - size is [3,2]\n";
    }
    // The whole output is compared, so each outside write prints one line and the lines come in
    // call order.
    EXPECT_EQ(console.text(), expected);
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(IsReal(g.cells[i], 0.0));

    // The operand is a cell of the same grid and adds 0. Then 0 + 5 = 5 and 5 * 5 = 25.
    g.CellOp(4, GRID_OP_ADD, 2, 1, &g.cells[0]);
    RValue five(5.0);
    g.CellOp(4, GRID_OP_ADD, 2, 1, &five);
    g.CellOp(4, GRID_OP_MULTIPLY, 2, 1, &five);
    EXPECT_TRUE(IsReal(g.cells[5], 25.0));
}

TEST_F(DsGridTest, NonPositiveSizesHaveNoCellsAndHugeSizesAreRefused) {
    struct Case {
        int32_t w, h;
        int32_t storedW, storedH;
    };
    // Sizes of zero or less are stored as given, but sizes with too many cells become 0 by 0.
    // 46341 * 46341 = 2147488281 is just above the greatest 32-bit integer, and 100000 * 100000
    // cut to 32 bits would be 1410065408, a positive number that looks usable, so the product has
    // to be checked in a wider type.
    const Case cases[] = {{0, 4, 0, 4}, {4, -2, 4, -2}, {-3, -3, -3, -3}, {100000, 100000, 0, 0},
                          {INT32_MAX, 2, 0, 0}, {46341, 46341, 0, 0}};
    ConsoleCapture console;
    for (const Case& c : cases) {
        CDS_Grid g(c.w, c.h);
        EXPECT_EQ(g.cells, nullptr) << c.w << "x" << c.h;
        EXPECT_EQ(g.width, c.storedW);
        EXPECT_EQ(g.height, c.storedH);
        EXPECT_EQ(g.CellAt(0, 0), nullptr);
        // Every operation on a grid without cells is harmless.
        RValue one(1.0), out(7.0);
        g.RegionOp(GRID_OP_SET, 0, 0, 10, 10, &one);
        g.DiskOp(GRID_OP_ADD, 1, 1, 5, &one);
        g.GetMax(&out, 0, 0, 10, 10);
        // With no cell to look at, GetMax leaves the result alone, so the 7 put there beforehand
        // must still be there.
        EXPECT_TRUE(IsReal(out, 7.0));
        g.Shuffle();
        g.Sort(0, 1);
    }
    // Several cases print a refusal into the same capture, so the line is searched for and not
    // compared with the whole text.
    EXPECT_NE(console.text().find("Grid size 100000 x 100000 is too large\n"), std::string::npos);

    // A refused resize keeps the grid as it was.
    CDS_Grid g(2, 2);
    Fill(g, {{1, 2}, {3, 4}});
    g.Resize(100000, 100000);
    EXPECT_EQ(g.width, 2);
    EXPECT_EQ(Rows(g), (std::vector<std::vector<double>>{{1, 2}, {3, 4}}));
}

TEST_F(DsGridTest, DiskCoversTheCellsWithinTheRadius) {
    using Cells = std::set<std::pair<int, int>>;
    struct Case {
        double cx, cy, r;
        Cells cells;
    };
    // The expected cells of the two larger disks: square is the 3 by 3 block around (2,2), whole
    // is the full 5 by 5 grid.
    Cells square, whole;
    for (int x = 0; x < 5; ++x)
        for (int y = 0; y < 5; ++y) {
            whole.insert({x, y});
            if (x >= 1 && x <= 3 && y >= 1 && y <= 3) square.insert({x, y});
        }
    // A cell belongs to the disk when its own coordinates are at most the radius away. (2.5,2.5)
    // with radius 0 therefore hits nothing, while a centre outside the grid at (-1.5,2) still
    // reaches (0,2), exactly 1.5 away. A negative radius is empty although its square is positive.
    // 1e300 does not fit an integer, so the limits must be clipped before any conversion, and a
    // NaN centre covers nothing.
    const Case cases[] = {
        {2, 2, 1, {{2, 2}, {1, 2}, {3, 2}, {2, 1}, {2, 3}}},
        {2, 2, 1.5, square},
        {2, 2, 0, {{2, 2}}},
        {2.5, 2.5, 0, {}},
        {2, 2, -1, {}},
        {0, 0, 1, {{0, 0}, {1, 0}, {0, 1}}},  // clipped at the corner
        {4.2, 4, 0.3, {{4, 4}}},
        {-1.5, 2, 1.5, {{0, 2}}},
        {1e300, 2, 3, {}},
        {2, 2, 1e300, whole},
        {NAN, 2, 3, {}},
    };
    for (const Case& c : cases) {
        CDS_Grid g(5, 5);
        RValue one(1.0);
        g.DiskOp(GRID_OP_SET, c.cx, c.cy, c.r, &one);
        Cells got;
        for (int x = 0; x < 5; ++x)
            for (int y = 0; y < 5; ++y)
                if (g.CellAt(x, y)->real == 1.0) got.insert({x, y});
        EXPECT_EQ(got, c.cells) << "disk (" << c.cx << "," << c.cy << ") r " << c.r;
    }
}

TEST_F(DsGridTest, RegionCornersInAnyOrderAreClipped) {
    struct Case {
        int32_t x1, y1, x2, y2;
        std::vector<std::vector<double>> rows;
    };
    // Reversed corners mean the same block. A region that lies wholly to the right must stay empty
    // and not be pulled back onto the last column. The extreme corners span more than a 32-bit
    // integer can count, so clipping has to come before any width is worked out.
    const Case cases[] = {
        {1, 0, 2, 1, {{0, 1, 1}, {0, 1, 1}, {0, 0, 0}}},
        {2, 1, 1, 0, {{0, 1, 1}, {0, 1, 1}, {0, 0, 0}}},
        {-5, 2, 0, 9, {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}}},
        {3, 0, 9, 2, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
        {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}},
    };
    for (const Case& c : cases) {
        CDS_Grid g(3, 3);
        RValue one(1.0);
        g.RegionOp(GRID_OP_SET, c.x1, c.y1, c.x2, c.y2, &one);
        EXPECT_EQ(Rows(g), c.rows) << c.x1 << "," << c.y1 << " - " << c.x2 << "," << c.y2;
    }
}

TEST_F(DsGridTest, AddAndMultiplyRules) {
    struct Case {
        const char* what;
        RValue cell;
        int32_t op;
        RValue value;
        RValue expected;
    };
    // When the kinds differ, adding replaces the cell with the operand, but multiplying leaves the
    // cell as it is. Bools and 64-bit integers take part in addition as numbers, and the result is
    // a real.
    const Case cases[] = {
        {"string + string joins", Str("a"), GRID_OP_ADD, Str("b"), Str("ab")},
        {"string cell + number replaces", Str("a"), GRID_OP_ADD, Num(5), Num(5)},
        {"number cell + string replaces", Num(5), GRID_OP_ADD, Str("a"), Str("a")},
        {"numbers add", Num(4), GRID_OP_ADD, Num(3), Num(7)},
        {"bool adds as a number", Num(2), GRID_OP_ADD, testvalues::Bool(1), Num(3)},
        {"int64 adds as a number", testvalues::I64(40), GRID_OP_ADD, Num(2), Num(42)},
        {"string cell * number unchanged", Str("a"), GRID_OP_MULTIPLY, Num(3), Str("a")},
        {"number cell * string unchanged", Num(3), GRID_OP_MULTIPLY, Str("a"), Num(3)},
        {"numbers multiply", Num(4), GRID_OP_MULTIPLY, Num(3), Num(12)},
        {"set copies", Num(4), GRID_OP_SET, Str("z"), Str("z")},
        {"unknown op does nothing", Num(4), 9, Num(3), Num(4)},
    };
    for (const Case& c : cases) {
        // The cases are constant, so the operation works on a copy of the cell.
        RValue cell = c.cell;
        Grid_ApplyOp(c.op, &cell, &c.value);
        // The kind is compared first and ends the test on a difference, because the checks below
        // read the field that belongs to the expected kind.
        ASSERT_EQ(cell.kind, c.expected.kind) << c.what;
        if (c.expected.kind == VALUE_STRING)
            EXPECT_EQ(Text(cell), Text(c.expected)) << c.what;
        else
            EXPECT_EQ(cell.real, c.expected.real) << c.what;
    }
}

TEST_F(DsGridTest, StringAddHasNoLengthCapAndKeepsTheBytes) {
    const std::string a(1500, 'x'), b(900, 'y');
    RValue cell = Str(a.c_str());
    const RValue value = Str(b.c_str());
    CDS_Grid g(1, 1);
    // The new cell is real 0, so adding the first string replaces it by the rule for differing
    // kinds. The second add then joins, giving 1500 + 900 = 2400 characters.
    g.CellOp(0, GRID_OP_ADD, 0, 0, &cell);
    g.CellOp(0, GRID_OP_ADD, 0, 0, &value);
    EXPECT_EQ(Text(*g.CellAt(0, 0)), std::string(1500, 'x') + std::string(900, 'y'));
    EXPECT_EQ(g.CellAt(0, 0)->str->Length(), 2400);
    // Adding a cell to itself through a same-grid copy doubles it.
    g.GridRegionOp(GRID_OP_ADD, &g, 0, 0, 0, 0, 0, 0);
    // Source and target are the same cell, so its text must be read in full before the cell is
    // overwritten: 2 * 2400 = 4800.
    EXPECT_EQ(g.CellAt(0, 0)->str->Length(), 4800);
}

TEST_F(DsGridTest, GreatestAndLeastKeepTheFirstOfEqualCells) {
    // Visiting order is column by column: (0,0), (0,1), (1,0), (1,1).
    // 7 and 7 + 1e-9 are equal at the default precision.
    struct Case {
        double c00, c01, c10, c11;
        bool greatest;
        double expected;
    };
    // In the first case (0,1) offers 7 and (1,0) then offers 7 + 1e-9. The second is larger but
    // within the precision of 1e-08, so it counts as equal and 7 stays. The next case swaps the
    // two, and the result swaps with them.
    const Case cases[] = {
        {3, 7, 7 + 1e-9, 1, true, 7},
        {3, 7 + 1e-9, 7, 1, true, 7 + 1e-9},
        {5, 1, 1 + 1e-9, 9, false, 1},
        {5, 1 + 1e-9, 1, 9, false, 1 + 1e-9},
        {-2, -2, -2, -2, true, -2},
    };
    ConsoleCapture console;
    for (const Case& c : cases) {
        CDS_Grid g(2, 2);
        // Fill takes rows, while the cases are written column by column, so c10 goes to the right
        // of c00.
        Fill(g, {{c.c00, c.c10}, {c.c01, c.c11}});
        RValue out = testvalues::Undef();
        // The least is asked for with reversed corners, which must not change the visiting order
        // or the answer.
        if (c.greatest)
            g.GetMax(&out, 0, 0, 1, 1);
        else
            g.GetMin(&out, 1, 1, 0, 0);
        // IsReal compares exactly, without the grid's precision. That is what tells 7 from 7 +
        // 1e-9 here.
        EXPECT_TRUE(IsReal(out, c.expected)) << out.real << " expected " << c.expected;
        // The disk's centre lies between the four cells, each about 0.71 away, so radius 1 covers
        // the same cells as the region.
        RValue disk = testvalues::Undef();
        if (c.greatest)
            g.GetDiskMax(&disk, 0.5, 0.5, 1);
        else
            g.GetDiskMin(&disk, 0.5, 0.5, 1);
        EXPECT_TRUE(IsReal(disk, c.expected)) << "disk " << disk.real;
    }
    EXPECT_EQ(console.text(), "") << "no warning without strings";

    CDS_Grid g(2, 2);
    RValue keep(42.0);
    // A region outside the grid and a negative radius both cover no cells, so the 42 stays.
    g.GetMax(&keep, 5, 5, 9, 9);
    g.GetDiskMin(&keep, 1, 1, -1);
    EXPECT_TRUE(IsReal(keep, 42.0)) << "an empty region leaves out alone";
}

TEST_F(DsGridTest, MixedStringsAndNumbersWarnOncePerCall) {
    struct Case {
        const char* what;
        void (*query)(const CDS_Grid&, RValue*);
        const char* line;
    };
    // The lines are compared exactly. The disk maximum prints the name ds_grid_get_max, while the
    // disk minimum prints its own name.
    const Case cases[] = {
        {"max", [](const CDS_Grid& g, RValue* o) { g.GetMax(o, 0, 0, 2, 0); },
         "Warning:: ds_grid_get_max called on grid with mix of strings and numerical values\n"},
        {"min", [](const CDS_Grid& g, RValue* o) { g.GetMin(o, 0, 0, 2, 0); },
         "Warning:: ds_grid_get_min called on grid with mix of strings and numerical values\n"},
        {"disk max", [](const CDS_Grid& g, RValue* o) { g.GetDiskMax(o, 1, 0, 1); },
         "Warning:: ds_grid_get_max called on grid with mix of strings and numerical values\n"},
        {"disk min", [](const CDS_Grid& g, RValue* o) { g.GetDiskMin(o, 1, 0, 1); },
         "Warning:: ds_grid_get_disk_min called on grid with mix of strings and numerical values\n"},
    };
    for (const Case& c : cases) {
        // The kinds change twice along the row, number to string and back, yet one call must print
        // only one line.
        CDS_Grid g(3, 1);
        *g.CellAt(0, 0) = Num(1);
        *g.CellAt(1, 0) = Str("s");
        *g.CellAt(2, 0) = Num(2);
        {
            ConsoleCapture console;
            RValue out = testvalues::Undef();
            c.query(g, &out);
            EXPECT_EQ(console.text(), c.line) << c.what;
            // The warning does not stop the search: a result is still stored.
            EXPECT_NE(out.Kind(), VALUE_UNDEFINED) << c.what;
        }
        // With checks off the same query runs on the same cells without printing. They are turned
        // on again before the next case, which expects its line.
        DsGrid_SetChecks(false);
        {
            ConsoleCapture console;
            RValue out = testvalues::Undef();
            c.query(g, &out);
            EXPECT_EQ(console.text(), "") << c.what << " with checks off";
        }
        DsGrid_SetChecks(true);
    }
}

TEST_F(DsGridTest, MeanAndSumsOverRealsAndStrings) {
    CDS_Grid g(3, 1);
    *g.CellAt(0, 0) = Num(2);
    *g.CellAt(1, 0) = Str("x");
    *g.CellAt(2, 0) = Num(4);
    RValue out = testvalues::Undef();

    // The string is left out of both the sum and the count: (2 + 4) / 2 = 3, where dividing by
    // three cells would give 2.
    g.GetMean(&out, 0, 0, 2, 0);
    EXPECT_TRUE(IsReal(out, 3.0));
    // Centre (1,0) with radius 1 covers all three cells, so the disk forms see the same values as
    // the region.
    g.GetDiskMean(&out, 1, 0, 1);
    EXPECT_TRUE(IsReal(out, 3.0));
    g.GetDiskSum(&out, 1, 0, 1);
    EXPECT_TRUE(IsReal(out, 6.0));

    // The count of raised errors runs on across tests, so only the difference is checked. Unlike
    // the mean and the disk sum, the region sum tries to convert the string.
    const int before = Error_RaisedCount();
    g.GetSum(&out, 0, 0, 2, 0);
    EXPECT_EQ(Error_RaisedCount(), before + 1) << "the string cell raises the conversion error";
    EXPECT_NE(std::string(Error_LastRaised()).find("expecting a Number"), std::string::npos) << Error_LastRaised();

    // Sum converts bools and integer kinds; mean and disk sum skip them.
    *g.CellAt(1, 0) = testvalues::I32(10);
    // 2 + 10 + 4 = 16 with the integer cell converted. The mean that follows skips the same cell
    // and is 3 again.
    g.GetSum(&out, 0, 0, 2, 0);
    EXPECT_TRUE(IsReal(out, 16.0));
    g.GetMean(&out, 0, 0, 2, 0);
    EXPECT_TRUE(IsReal(out, 3.0));

    // Empty regions and disks give 0.
    out = Num(9);
    g.GetMean(&out, 5, 5, 6, 6);
    EXPECT_TRUE(IsReal(out, 0.0));
    // The 9 would show up if the call left the result alone, as the greatest and least do for an
    // empty area.
    out = Num(9);
    g.GetDiskSum(&out, 1, 0, -1);
    EXPECT_TRUE(IsReal(out, 0.0));
}

TEST_F(DsGridTest, SearchesReportTheFirstCellInColumnOrder) {
    // The value 8 stands in (0,1) and (1,0). A search by columns meets (0,1) first; a search by
    // rows would meet (1,0), so the expected positions tell the two orders apart.
    CDS_Grid g(3, 3);
    *g.CellAt(0, 1) = Num(8);
    *g.CellAt(1, 0) = Num(8);
    *g.CellAt(2, 2) = Str("k");
    struct Case {
        RValue value;
        int32_t x1, y1, x2, y2;
        double exists, x, y;
    };
    // 8 + 1e-9 finds the 8 within the precision, and the reversed corners do not change the order.
    // Starting at column 1 leaves (0,1) out, so (1,0) is the answer. A value that is missing, or a
    // region outside the grid, gives 0 for exists and -1 for x and y.
    const Case cases[] = {
        {Num(8), 0, 0, 2, 2, 1, 0, 1},
        {Num(8 + 1e-9), 2, 2, 0, 0, 1, 0, 1},
        {Num(8), 1, 0, 2, 2, 1, 1, 0},
        {Str("k"), 0, 0, 2, 2, 1, 2, 2},
        {Num(3), 0, 0, 2, 2, 0, -1, -1},
        {Num(8), 5, 5, 9, 9, 0, -1, -1},
    };
    for (const Case& c : cases) {
        RValue out = testvalues::Undef();
        g.ValueExists(&out, c.x1, c.y1, c.x2, c.y2, &c.value);
        EXPECT_TRUE(IsReal(out, c.exists));
        g.ValueX(&out, c.x1, c.y1, c.x2, c.y2, &c.value);
        EXPECT_TRUE(IsReal(out, c.x)) << out.real;
        g.ValueY(&out, c.x1, c.y1, c.x2, c.y2, &c.value);
        EXPECT_TRUE(IsReal(out, c.y)) << out.real;
    }
    // Over a disk: centre (1,1), radius 1 sees (0,1) first.
    const RValue eight(8.0);
    RValue out = testvalues::Undef();
    g.ValueDiskExists(&out, 1, 1, 1, &eight);
    EXPECT_TRUE(IsReal(out, 1));
    g.ValueDiskX(&out, 1, 1, 1, &eight);
    EXPECT_TRUE(IsReal(out, 0));
    g.ValueDiskY(&out, 1, 1, 1, &eight);
    EXPECT_TRUE(IsReal(out, 1));
    // This disk holds only the cell (2,2), whose string does not match the number 8.
    g.ValueDiskX(&out, 2, 2, 0.5, &eight);
    EXPECT_TRUE(IsReal(out, -1));
}

TEST_F(DsGridTest, GridRegionCopies) {
    using R = std::vector<std::vector<double>>;
    struct Case {
        const char* what;
        R start;
        int32_t x1, y1, x2, y2, xpos, ypos;
        R expected;
    };
    // Overlapping copies must act as if the source were read in full first: 1,2,3,4 moved right
    // gives 1,1,2,3, while a plain copy from the left would smear the 1 along the row. With
    // position (-1,-2) only the source cells (1,2) and (2,2) land inside, so 8 and 9 start row 0.
    // The position belongs to the corner after clipping: corners (9,1) and (1,-4) become columns 1
    // to 2 and rows 0 to 1, and cell (1,0) goes to (0,0).
    const Case cases[] = {
        {"shift right within a row", {{1, 2, 3, 4}}, 0, 0, 2, 0, 1, 0, {{1, 1, 2, 3}}},
        {"shift left within a row", {{1, 2, 3, 4}}, 1, 0, 3, 0, 0, 0, {{2, 3, 4, 4}}},
        {"shift down", {{1, 2}, {3, 4}, {5, 6}}, 0, 0, 1, 1, 0, 1, {{1, 2}, {1, 2}, {3, 4}}},
        {"shift up", {{1, 2}, {3, 4}, {5, 6}}, 0, 1, 1, 2, 0, 0, {{3, 4}, {5, 6}, {5, 6}}},
        {"partly outside right and below", {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, 0, 0, 1, 1, 2, 2,
         {{1, 2, 3}, {4, 5, 6}, {7, 8, 1}}},
        {"negative position skips columns and rows", {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, 0, 0, 2, 2, -1, -2,
         {{8, 9, 3}, {4, 5, 6}, {7, 8, 9}}},
        {"corners reversed and clipped source", {{1, 2, 3}, {4, 5, 6}}, 9, 1, 1, -4, 0, 0, {{2, 3, 3}, {5, 6, 6}}},
        {"entirely outside", {{1, 2}, {3, 4}}, 0, 0, 1, 1, 2, 0, {{1, 2}, {3, 4}}},
    };
    for (const Case& c : cases) {
        CDS_Grid g(static_cast<int32_t>(c.start[0].size()), static_cast<int32_t>(c.start.size()));
        Fill(g, c.start);
        // The grid is source and target at once, which is what makes the copies overlap.
        g.GridRegionOp(GRID_OP_SET, &g, c.x1, c.y1, c.x2, c.y2, c.xpos, c.ypos);
        EXPECT_EQ(Rows(g), c.expected) << c.what;
    }

    // From another grid, with add.
    CDS_Grid src(2, 2), dst(3, 3);
    Fill(src, {{1, 2}, {3, 4}});
    Fill(dst, {{10, 10, 10}, {10, 10, 10}, {10, 10, 10}});
    // The block goes to (1,1), so 10 + 1 to 10 + 4 appear in the lower right corner and the rest
    // keeps 10.
    dst.GridRegionOp(GRID_OP_ADD, &src, 0, 0, 1, 1, 1, 1);
    EXPECT_EQ(Rows(dst), (R{{10, 10, 10}, {10, 11, 12}, {10, 13, 14}}));
}

TEST_F(DsGridTest, ResizeKeepsTheOverlap) {
    CDS_Grid g(4, 4);
    Fill(g, {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}});
    *g.CellAt(3, 3) = Str("dropped");
    *g.CellAt(0, 0) = Str("kept");
    // Taken after both strings are stored, so each string the grid lets go of lowers the count by
    // one from here.
    const int64_t strings = RefString_LiveCount();
    // Fewer columns and more rows in one call. The place of a cell changes with the width, (0,1)
    // from 4 to 2, so the cells have to be moved one by one and not kept as one block.
    g.Resize(2, 6);
    EXPECT_EQ(RefString_LiveCount(), strings - 1) << "the dropped string is released";
    ASSERT_EQ(g.width, 2);
    ASSERT_EQ(g.height, 6);
    EXPECT_EQ(Text(*g.CellAt(0, 0)), "kept");
    std::vector<std::vector<double>> rows = Rows(g);
    // The string "kept" appears as NaN in this table and would fail the comparison; its text was
    // checked above, so a number takes its place.
    rows[0][0] = 1;
    EXPECT_EQ(rows, (std::vector<std::vector<double>>{{1, 2}, {5, 6}, {9, 10}, {13, 14}, {0, 0}, {0, 0}}));
    // A width of 0 leaves no cells, so the remaining string has to be released too.
    g.Resize(0, 3);
    EXPECT_EQ(g.cells, nullptr);
    EXPECT_EQ(RefString_LiveCount(), strings - 2);
}

TEST_F(DsGridTest, CopyTakesSizeAndCellsAndIgnoresItself) {
    CDS_Grid src(2, 1), dst(5, 5);
    *src.CellAt(0, 0) = Str("p");
    *src.CellAt(1, 0) = Num(3);
    dst.Copy(&src);
    ASSERT_EQ(dst.width, 2);
    ASSERT_EQ(dst.height, 1);
    EXPECT_EQ(Text(*dst.CellAt(0, 0)), "p");
    EXPECT_TRUE(IsReal(*dst.CellAt(1, 0), 3));
    // Compares the pointers: the copy holds the same string object as the source.
    EXPECT_EQ(dst.CellAt(0, 0)->str, src.CellAt(0, 0)->str) << "strings are shared, not duplicated";
    // If copying first emptied the target, copying a grid onto itself would lose the cells it is
    // about to read.
    src.Copy(&src);
    EXPECT_EQ(Text(*src.CellAt(0, 0)), "p") << "copying a grid onto itself keeps it";

    RValue fill = Str("f");
    dst.Clear(&fill);
    EXPECT_EQ(Text(*dst.CellAt(1, 0)), "f");
    // The operand is the first cell of the grid being cleared. It is overwritten during the clear,
    // so its value must stay available until the last cell is done.
    dst.Clear(dst.CellAt(0, 0));
    EXPECT_EQ(Text(*dst.CellAt(1, 0)), "f") << "clearing with one of its own cells";
}

TEST_F(DsGridTest, SortMovesWholeRows) {
    using R = std::vector<std::vector<double>>;
    const R start{{1, 5}, {2, 9}, {3, 7}};
    struct Case {
        int32_t column, direction;
        R expected;
    };
    // Direction 1 sorts upward and -1 downward. A column left or right of the grid leaves the rows
    // in their order.
    const Case cases[] = {
        {1, -1, {{2, 9}, {3, 7}, {1, 5}}},
        {1, 1, {{1, 5}, {3, 7}, {2, 9}}},
        {0, -1, {{3, 7}, {2, 9}, {1, 5}}},
        {2, 1, start},
        {-1, 1, start},
        {INT32_MIN, -1, start},
    };
    for (const Case& c : cases) {
        CDS_Grid g(2, 3);
        Fill(g, start);
        g.Sort(c.column, c.direction);
        EXPECT_EQ(Rows(g), c.expected) << "column " << c.column << " direction " << c.direction;
    }
}

TEST_F(DsGridTest, SortSurvivesInconsistentComparisons) {
    // NaN keys, strings among numbers and many ties: the sort must end, stay
    // in bounds and keep every row whole (the second cell identifies the row).
    std::mt19937 rng(7);
    for (int round = 0; round < 20; ++round) {
        // One to 200 rows, so that very short grids and long ones both occur.
        const int32_t h = 1 + static_cast<int32_t>(rng() % 200);
        CDS_Grid g(2, h);
        for (int32_t y = 0; y < h; ++y) {
            // Kinds 2 and 3 both end in the number branch, so about half the keys are numbers.
            // They come from just four values and the strings from five, which makes ties
            // frequent.
            const int kind = static_cast<int>(rng() % 4);
            if (kind == 0)
                *g.CellAt(0, y) = Num(NAN);
            else if (kind == 1)
                *g.CellAt(0, y) = Str(std::to_string(rng() % 5).c_str());
            else
                *g.CellAt(0, y) = Num(static_cast<double>(rng() % 4));
            *g.CellAt(1, y) = Num(y);
        }
        g.Sort(0, round % 2 ? 1 : -1);
        std::vector<double> ids;
        for (int32_t y = 0; y < h; ++y) ids.push_back(g.CellAt(1, y)->real);
        // The order of such keys is not checked. The sorted row numbers must be 0 to h - 1 again,
        // which fails if a row was lost, doubled or overwritten.
        std::sort(ids.begin(), ids.end());
        for (int32_t y = 0; y < h; ++y) ASSERT_EQ(ids[static_cast<size_t>(y)], y) << "round " << round;
    }
    // Plain numbers come out ordered.
    CDS_Grid g(1, 100);
    // Thirty possible values for 100 rows make equal neighbours certain, so the order check uses
    // "at most" and not "less than".
    for (int32_t y = 0; y < 100; ++y) *g.CellAt(0, y) = Num(static_cast<double>(rng() % 30));
    g.Sort(0, 1);
    for (int32_t y = 1; y < 100; ++y) EXPECT_LE(g.CellAt(0, y - 1)->real, g.CellAt(0, y)->real);
}

TEST_F(DsGridTest, ShuffleKeepsEveryValue) {
    // A fixed seed repeats the same shuffle on each run, so the check that something moved does
    // not depend on luck.
    Random_SetSeed(12345);
    CDS_Grid g(7, 5);
    for (int i = 0; i < 35; ++i) g.cells[i] = Num(i);
    g.Shuffle();
    std::vector<double> values;
    int moved = 0;
    for (int i = 0; i < 35; ++i) {
        values.push_back(g.cells[i].real);
        if (g.cells[i].real != i) ++moved;
    }
    EXPECT_GT(moved, 0) << "a shuffle of 35 distinct values moves some";
    // Sorted again, the values must be 0 to 34, so none was lost or doubled.
    std::sort(values.begin(), values.end());
    for (int i = 0; i < 35; ++i) EXPECT_EQ(values[static_cast<size_t>(i)], i);

    // With a single cell there is nothing to exchange, and the value must stay.
    CDS_Grid one(1, 1);
    one.cells[0] = Num(4);
    one.Shuffle();
    EXPECT_TRUE(IsReal(one.cells[0], 4));
}

// Random region, disk and grid-to-grid operations against a plain model,
// including same-grid copies in every direction.
TEST_F(DsGridTest, RandomOperationsMatchAPlainModel) {
    struct Model {
        int w, h;
        std::vector<double> v;
        // Uses the layout of the grid's cells, so both can be compared by one index. The
        // coordinates are not checked; callers clip them first.
        double& at(int x, int y) { return v[static_cast<size_t>(x + y * w)]; }
    };
    // Anything that is neither set nor add is treated as multiply, so the caller must choose from
    // these three operations only.
    auto apply = [](int op, double cell, double value) {
        return op == GRID_OP_SET ? value : op == GRID_OP_ADD ? cell + value : cell * value;
    };
    std::mt19937 rng(99);
    // Both ends are included: pick(0, 1) takes the remainder by 2 and gives 0 or 1.
    auto pick = [&rng](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); };
    for (int trial = 0; trial < 40; ++trial) {
        // Two models stand beside two grids of their own random sizes, so copies between grids of
        // different shapes occur as well.
        Model m[2];
        CDS_Grid* grids[2];
        for (int k = 0; k < 2; ++k) {
            m[k].w = pick(1, 9);
            m[k].h = pick(1, 9);
            m[k].v.assign(static_cast<size_t>(m[k].w * m[k].h), 0.0);
            grids[k] = new CDS_Grid(m[k].w, m[k].h);
        }
        for (int step = 0; step < 200; ++step) {
            const int k = pick(0, 1);
            Model& mm = m[k];
            CDS_Grid& g = *grids[k];
            const int op = pick(1, 3);
            const double value = pick(-3, 3);
            const RValue rv(value);
            const int kind = pick(0, 2);
            if (kind == 0) {
                const int x1 = pick(-3, 11), y1 = pick(-3, 11), x2 = pick(-3, 11), y2 = pick(-3, 11);
                g.RegionOp(op, x1, y1, x2, y2, &rv);
                // The corners are picked from -3 to 11 for grids of at most 9 by 9, so many
                // regions stick out. The model orders and clips them itself, and a region wholly
                // outside leaves the loops empty.
                for (int x = std::max(0, std::min(x1, x2)); x <= std::min(mm.w - 1, std::max(x1, x2)); ++x)
                    for (int y = std::max(0, std::min(y1, y2)); y <= std::min(mm.h - 1, std::max(y1, y2)); ++y)
                        mm.at(x, y) = apply(op, mm.at(x, y), value);
            } else if (kind == 1) {
                // Whole numbers divided by 10.0 place the centres between cells as well as on
                // them.
                const double cx = pick(-20, 100) / 10.0, cy = pick(-20, 100) / 10.0, r = pick(-5, 50) / 10.0;
                g.DiskOp(op, cx, cy, r, &rv);
                for (int x = 0; x < mm.w; ++x)
                    for (int y = 0; y < mm.h; ++y)
                        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r)
                            mm.at(x, y) = apply(op, mm.at(x, y), value);
            } else {
                const int s = pick(0, 3) == 0 ? 1 - k : k;  // mostly the same grid
                // The source is copied before anything changes. When s equals k the model would
                // otherwise read cells it has just written, and the smearing would look like the
                // expected result.
                const Model snapshot = m[s];
                const int x1 = pick(-2, 10), y1 = pick(-2, 10), x2 = pick(-2, 10), y2 = pick(-2, 10);
                const int xpos = pick(-4, 9), ypos = pick(-4, 9);
                g.GridRegionOp(op, grids[s], x1, y1, x2, y2, xpos, ypos);
                const int sx0 = std::max(0, std::min(x1, x2)), sx1 = std::min(snapshot.w - 1, std::max(x1, x2));
                const int sy0 = std::max(0, std::min(y1, y2)), sy1 = std::min(snapshot.h - 1, std::max(y1, y2));
                for (int sx = sx0; sx <= sx1; ++sx)
                    for (int sy = sy0; sy <= sy1; ++sy) {
                        // The offset counts from the clipped corner sx0, sy0. With x1 = -2 the
                        // source starts at column 0, and that column lands on xpos.
                        const int dx = sx - sx0 + xpos, dy = sy - sy0 + ypos;
                        if (dx < 0 || dy < 0 || dx >= mm.w || dy >= mm.h) continue;
                        mm.at(dx, dy) = apply(op, mm.at(dx, dy), snapshot.v[static_cast<size_t>(sx + sy * snapshot.w)]);
                    }
            }
            // The whole grid is compared after each step, not only the touched area. A stray write
            // is caught at once, and the message names the step that made it.
            for (int i = 0; i < mm.w * mm.h; ++i)
                ASSERT_EQ(g.cells[i].real, mm.v[static_cast<size_t>(i)]) << "trial " << trial << " step " << step;
        }
        delete grids[0];
        delete grids[1];
    }
}

// Arrays stored in a grid stay alive through collections until the grid lets
// them go. (A suite name of this file's own: CTest runs each file by its suites.)
using DsGridCollectedTest = DsCollectedTest;

TEST_F(DsGridCollectedTest, EveryWayInKeepsArraysAlive) {
    struct Case {
        const char* what;
        // Puts the array into cell (1,1) of g by one particular route. The helper serves the
        // routes that need a second grid.
        void (*store)(CDS_Grid& g, CDS_Grid& helper, const RValue& a);
    };
    const Case cases[] = {
        {"cell store", [](CDS_Grid& g, CDS_Grid&, const RValue& a) { g.StoreCell(g.CellAt(1, 1), &a); }},
        {"cell set op", [](CDS_Grid& g, CDS_Grid&, const RValue& a) { g.CellOp(0, GRID_OP_SET, 1, 1, &a); }},
        {"clear", [](CDS_Grid& g, CDS_Grid&, const RValue& a) { g.Clear(&a); }},
        {"region", [](CDS_Grid& g, CDS_Grid&, const RValue& a) { g.RegionOp(GRID_OP_SET, 1, 1, 1, 1, &a); }},
        {"disk", [](CDS_Grid& g, CDS_Grid&, const RValue& a) { g.DiskOp(GRID_OP_SET, 1, 1, 0, &a); }},
        {"from another grid",
         [](CDS_Grid& g, CDS_Grid& h, const RValue& a) {
             h.StoreCell(h.CellAt(0, 0), &a);
             g.GridRegionOp(GRID_OP_SET, &h, 0, 0, 0, 0, 1, 1);
             // The helper outlives the final check that the array is gone, so it has to give up
             // its own copy here.
             h.SetSize(1, 1);
         }},
        {"copy",
         [](CDS_Grid& g, CDS_Grid& h, const RValue& a) {
             h.Resize(2, 2);
             h.StoreCell(h.CellAt(1, 1), &a);
             g.Copy(&h);
             h.SetSize(1, 1);
         }},
        {"resize keeps it",
         [](CDS_Grid& g, CDS_Grid&, const RValue& a) {
             g.StoreCell(g.CellAt(1, 1), &a);
             // The wider grid moves the cell (1,1) from place 3 to place 4, so the array has to
             // stay held while the cells are moved.
             g.Resize(3, 2);
         }},
    };
    for (const Case& c : cases) {
        // On the heap, so that the test can destroy it before the last collection, while the
        // helper lives to the end of the case.
        CDS_Grid* g = new CDS_Grid(2, 2);
        CDS_Grid helper(1, 1);
        RValue a = Array(5);
        // A bare pointer does not keep the array alive. It serves only to ask whether the
        // collector still knows the object, which works even after the array is gone.
        ZVObjectBase* object = a.arr;
        c.store(*g, helper, a);
        // Drops the test's own reference, so that the collection that follows finds the array only
        // through the grid.
        a = RValue();
        Collect();
        ASSERT_TRUE(GC_IsInTable(object)) << c.what;
        // A grid that holds an array must have a proxy, the object through which the collector
        // learns about the grid's cells.
        ASSERT_NE(g->proxy, nullptr) << c.what;
        EXPECT_EQ(g->proxy->dsKind, DS_KIND_GRID);
        ASSERT_EQ(g->CellAt(1, 1)->Kind(), VALUE_ARRAY) << c.what;
        EXPECT_EQ(g->CellAt(1, 1)->arr->items[0].real, 5) << c.what;
        // Fetched before the delete, because the grid's field cannot be read afterwards. The proxy
        // itself must outlive the grid until the next collection, so its kind is read before
        // Collect runs again.
        DS_GCProxy* proxy = g->proxy;
        delete g;
        EXPECT_EQ(proxy->dsKind, -1) << "destroying the grid detaches its proxy";
        Collect();
        EXPECT_FALSE(GC_IsInTable(object)) << c.what << ": nothing holds the array any more";
    }
}

}  // namespace

}  // namespace DsGrid_test
