// The ds_grid builtins called by name: the out-of-bounds console line of the
// single-cell builtins, set_pre and set_post, invalid and destroyed indices,
// the region, disk and grid-region forms, sort direction, and the release-mode
// switch (unchecked get and set still refuse bad indices and cells silently).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Console.h"
#include "data/DsGrid.h"
#include "support/CaptureConsole.h"
#include "support/DsFixture.h"
#include "support/Values.h"

namespace DsGridBuiltins_test {

namespace {

using testvalues::Num;
using testvalues::Str;

// The raised text is compared whole, so a change in wording or punctuation fails the tests below.
const char kNoStructure[] = "Data structure with index does not exist.";

// Looks at the kind as well as the value, so a bool or an integer kind holding the same number
// does not pass. The values are compared exactly, without a tolerance.
bool IsReal(const RValue& v, double d) { return v.kind == VALUE_NUMBER && v.real == d; }
bool IsUndefined(const RValue& v) { return v.Kind() == VALUE_UNDEFINED; }

// Bounds(0, 5, 0, 5, 5) gives "Grid 0, index out of bounds writing [5,0] - size is [5,5]" and a
// line break. The word "writing" stands in the line for reads too.
std::string Bounds(int grid, int x, int y, int w, int h) {
    return "Grid " + std::to_string(grid) + ", index out of bounds writing [" + std::to_string(x) + "," +
           std::to_string(y) + "] - size is [" + std::to_string(w) + "," + std::to_string(h) + "]\n";
}

// Catches the normal console in a member for the length of each test, so that printed lines can be
// compared exactly, the empty output included.
class DsGridBuiltinsTest : public DsTest {
protected:
    void SetUp() override {
        DsTest::SetUp();
        saved = NormalConsole;
        NormalConsole = &console;
    }
    // NormalConsole has to be put back before the fixture goes away, because it points at a member
    // of it. Validation is a global switch that the release-mode test turns off; turning it on
    // here keeps the change from reaching the next test, even when an assertion ended that one
    // early.
    void TearDown() override {
        NormalConsole = saved;
        DsGrid_SetValidation(true);
        DsTest::TearDown();
    }
    int Create(int w, int h) { return static_cast<int>(Call("ds_grid_create", {Num(w), Num(h)}).real); }
    // Returns the real field without looking at the kind, so it suits only cells known to hold a
    // number. Tests that expect a string or undefined call the builtin directly.
    double Get(int g, int x, int y) { return Call("ds_grid_get", {Num(g), Num(x), Num(y)}).real; }

    CaptureConsole console;
    tagIConsole* saved = nullptr;
};

TEST_F(DsGridBuiltinsTest, CellsOutsideTheGridPrintAndNeverRaise) {
    const int g = Create(5, 5);
    // The first grid of a test gets index 0, so the index starts afresh for each test.
    ASSERT_EQ(g, 0);
    // One known value in the last valid cell, (4,4). The sum at the end must still be 3.
    Call("ds_grid_set", {Num(g), Num(4), Num(4), Num(3)});
    struct Case {
        int x, y;
    };
    // One step past each of the four edges, then the extreme integers, for which x + y * width
    // would not fit in 32 bits.
    const Case outside[] = {{5, 0}, {-1, 0}, {0, 5}, {0, -1}, {INT32_MAX, INT32_MIN}};
    for (const Case& c : outside) {
        // The text is cleared before each call because it is compared as a whole: one call must
        // print exactly one line.
        console.text.clear();
        const RValue got = Call("ds_grid_get", {Num(g), Num(c.x), Num(c.y)});
        // An outside read gives undefined, not the real 0 of an untouched cell.
        EXPECT_TRUE(IsUndefined(got));
        EXPECT_EQ(RaisedError(), "");
        EXPECT_EQ(console.text, Bounds(g, c.x, c.y, 5, 5));

        const char* writers[] = {"ds_grid_set", "ds_grid_set_pre", "ds_grid_set_post", "ds_grid_add",
                                 "ds_grid_multiply"};
        for (const char* name : writers) {
            console.text.clear();
            const RValue r = Call(name, {Num(g), Num(c.x), Num(c.y), Num(7)});
            EXPECT_TRUE(IsUndefined(r)) << name;
            EXPECT_EQ(RaisedError(), "") << name;
            EXPECT_EQ(console.text, Bounds(g, c.x, c.y, 5, 5)) << name;
        }
    }
    // Nothing was written anywhere.
    const RValue sum = Call("ds_grid_get_sum", {Num(g), Num(0), Num(0), Num(4), Num(4)});
    // A 7 stored or added in any cell by one of the writers would have changed this sum.
    EXPECT_TRUE(IsReal(sum, 3));
}

TEST_F(DsGridBuiltinsTest, SetPreAndPostAndCellArithmetic) {
    const int g = Create(3, 3);
    // set_post answers the value the cell had before the store (0, then the cell holds 9), and
    // set_pre the value just stored (4). The difference is that of x++ and ++x.
    const RValue post = Call("ds_grid_set_post", {Num(g), Num(1), Num(1), Num(9)});
    EXPECT_TRUE(IsReal(post, 0)) << "the cell's value before the store";
    EXPECT_EQ(Get(g, 1, 1), 9);
    const RValue pre = Call("ds_grid_set_pre", {Num(g), Num(1), Num(1), Num(4)});
    EXPECT_TRUE(IsReal(pre, 4));
    EXPECT_EQ(Get(g, 1, 1), 4);

    // The cell holds 4 from set_pre: 4 + 6 = 10, and 10 * 0.5 = 5.
    Call("ds_grid_add", {Num(g), Num(1), Num(1), Num(6)});
    Call("ds_grid_multiply", {Num(g), Num(1), Num(1), Num(0.5)});
    EXPECT_EQ(Get(g, 1, 1), 5);

    Call("ds_grid_set", {Num(g), Num(2), Num(0), Str("a")});
    // Adding a string to a string cell joins the two, cell first.
    Call("ds_grid_add", {Num(g), Num(2), Num(0), Str("b")});
    const RValue s = Call("ds_grid_get", {Num(g), Num(2), Num(0)});
    ASSERT_EQ(s.Kind(), VALUE_STRING);
    EXPECT_STREQ(s.AsString(), "ab");
    EXPECT_EQ(console.text, "");
}

TEST_F(DsGridBuiltinsTest, InvalidIndicesRaise) {
    const int g = Create(2, 2);
    struct Case {
        const char* name;
        std::vector<RValue> args;
    };
    // 7 is above the one index in use and -1 is below the range. Both must raise the same error.
    const RValue bad = Num(7), neg = Num(-1);
    // Builtins that take two grids appear with the bad index in either place and a valid grid in
    // the other, since each index needs its own check.
    const Case cases[] = {
        {"ds_grid_width", {bad}},
        {"ds_grid_height", {neg}},
        {"ds_grid_destroy", {bad}},
        {"ds_grid_copy", {Num(g), bad}},
        {"ds_grid_copy", {bad, Num(g)}},
        {"ds_grid_resize", {bad, Num(2), Num(2)}},
        {"ds_grid_clear", {bad, Num(1)}},
        {"ds_grid_set", {bad, Num(0), Num(0), Num(1)}},
        {"ds_grid_get", {bad, Num(0), Num(0)}},
        {"ds_grid_add", {bad, Num(0), Num(0), Num(1)}},
        {"ds_grid_set_region", {bad, Num(0), Num(0), Num(1), Num(1), Num(1)}},
        {"ds_grid_multiply_disk", {bad, Num(0), Num(0), Num(1), Num(1)}},
        {"ds_grid_set_grid_region", {Num(g), bad, Num(0), Num(0), Num(1), Num(1), Num(0), Num(0)}},
        {"ds_grid_add_grid_region", {bad, Num(g), Num(0), Num(0), Num(1), Num(1), Num(0), Num(0)}},
        {"ds_grid_get_max", {bad, Num(0), Num(0), Num(1), Num(1)}},
        {"ds_grid_get_disk_mean", {bad, Num(0), Num(0), Num(1)}},
        {"ds_grid_value_x", {bad, Num(0), Num(0), Num(1), Num(1), Num(0)}},
        {"ds_grid_value_disk_y", {bad, Num(0), Num(0), Num(1), Num(0)}},
        {"ds_grid_shuffle", {bad}},
        {"ds_grid_write", {bad}},
        {"ds_grid_read", {bad, Str("")}},
        {"ds_grid_sort", {bad, Num(0), Num(1)}},
    };
    for (const Case& c : cases) {
        // The number of arguments differs from case to case, so they are passed as a vector.
        const RValue r = CallArgs(c.name, c.args);
        EXPECT_EQ(RaisedError(), kNoStructure) << c.name;
        // Only width and height have a fixed result to check after the error; for the others the
        // raised text is enough.
        if (std::string(c.name) == "ds_grid_width" || std::string(c.name) == "ds_grid_height") {
            EXPECT_TRUE(IsReal(r, 0)) << c.name << " returns 0";
        }
    }
    // Copy, set_grid_region and add_grid_region were given g beside a bad index, and its width
    // must still be 2.
    EXPECT_EQ(Call("ds_grid_width", {Num(g)}).real, 2) << "the valid grid is untouched";
}

// A freed index behaves like one that was never used until the next create takes it again. The
// neighbouring grid b keeps its index and size throughout.
TEST_F(DsGridBuiltinsTest, DestroyFreesTheSlotAndRaisesOnAFreeOne) {
    const int a = Create(2, 2), b = Create(3, 1);
    Call("ds_grid_destroy", {Num(a)});
    EXPECT_EQ(RaisedError(), "");
    Call("ds_grid_destroy", {Num(a)});
    EXPECT_EQ(RaisedError(), kNoStructure) << "a second destroy raises";
    Call("ds_grid_width", {Num(a)});
    EXPECT_EQ(RaisedError(), kNoStructure);
    EXPECT_EQ(Create(4, 4), a) << "the freed slot is reused";
    EXPECT_EQ(Call("ds_grid_width", {Num(b)}).real, 3);
}

TEST_F(DsGridBuiltinsTest, RegionDiskAndGridRegionForms) {
    const int g = Create(4, 4);
    // The corners are given in reverse: (2,2) to (0,0) sets the same nine cells as (0,0) to (2,2).
    Call("ds_grid_set_region", {Num(g), Num(2), Num(2), Num(0), Num(0), Num(2)});
    Call("ds_grid_add_region", {Num(g), Num(1), Num(1), Num(3), Num(3), Num(1)});
    Call("ds_grid_multiply_region", {Num(g), Num(0), Num(0), Num(0), Num(3), Num(10)});
    // Column 0: 20, 20, 20, 0; (1,1)..(2,2) are 3; (3,1..3) and (1..2,3) are 1.
    EXPECT_EQ(Get(g, 0, 2), 20);
    EXPECT_EQ(Get(g, 2, 2), 3);
    EXPECT_EQ(Get(g, 3, 3), 1);
    EXPECT_EQ(Get(g, 3, 0), 0);
    // The parts are column 0 (20 * 3 = 60), the cells (1,0) and (2,0) still at 2, the four cells
    // at 3, and five cells at 1, which makes 81.
    EXPECT_TRUE(IsReal(Call("ds_grid_get_sum", {Num(g), Num(0), Num(0), Num(3), Num(3)}), 60 + 2 * 2 + 4 * 3 + 5));
    // Starting at column 1 leaves the 20s out, so the greatest value is 3.
    EXPECT_TRUE(IsReal(Call("ds_grid_get_max", {Num(g), Num(1), Num(0), Num(3), Num(3)}), 3));
    EXPECT_TRUE(IsReal(Call("ds_grid_get_min", {Num(g), Num(0), Num(0), Num(3), Num(3)}), 0));
    EXPECT_TRUE(IsReal(Call("ds_grid_get_mean", {Num(g), Num(1), Num(1), Num(2), Num(2)}), 3));

    const int d = Create(5, 5);
    // Radius 1.5 reaches the diagonal neighbours (distance about 1.41) and sets a 3 by 3 block to
    // 1. Radius 1 adds 1 to the centre and its four direct neighbours, making them 2. Radius 0 is
    // the centre alone: 2 * 5 = 10.
    Call("ds_grid_set_disk", {Num(d), Num(2), Num(2), Num(1.5), Num(1)});
    Call("ds_grid_add_disk", {Num(d), Num(2), Num(2), Num(1), Num(1)});
    Call("ds_grid_multiply_disk", {Num(d), Num(2), Num(2), Num(0), Num(5)});
    EXPECT_TRUE(IsReal(Call("ds_grid_get_disk_sum", {Num(d), Num(2), Num(2), Num(1.5)}), 10 + 4 * 2 + 4 * 1));
    EXPECT_TRUE(IsReal(Call("ds_grid_get_disk_max", {Num(d), Num(2), Num(2), Num(3)}), 10));
    EXPECT_TRUE(IsReal(Call("ds_grid_get_disk_min", {Num(d), Num(2), Num(2), Num(1)}), 2));
    EXPECT_TRUE(IsReal(Call("ds_grid_get_disk_mean", {Num(d), Num(1), Num(1), Num(0)}), 1));
    // The disk around the corner holds (0,0), (1,0) and (0,1), which are 0. The nearest 1 lies at
    // (1,1), about 1.41 away and outside the radius.
    EXPECT_TRUE(IsReal(Call("ds_grid_value_disk_exists", {Num(d), Num(0), Num(0), Num(1), Num(1)}), 0));
    // Columns are searched left to right. Column 0 adds only (0,2), which is 0; in column 1 the
    // first 2 is at (1,2), so x is 1 and y is 2.
    EXPECT_TRUE(IsReal(Call("ds_grid_value_disk_x", {Num(d), Num(2), Num(2), Num(2), Num(2)}), 1));
    EXPECT_TRUE(IsReal(Call("ds_grid_value_disk_y", {Num(d), Num(2), Num(2), Num(2), Num(2)}), 2));
    EXPECT_TRUE(IsReal(Call("ds_grid_value_exists", {Num(d), Num(0), Num(0), Num(4), Num(4), Num(10)}), 1));
    EXPECT_TRUE(IsReal(Call("ds_grid_value_x", {Num(d), Num(0), Num(0), Num(4), Num(4), Num(2)}), 1));
    // A value that is not found gives the position -1.
    EXPECT_TRUE(IsReal(Call("ds_grid_value_y", {Num(d), Num(0), Num(0), Num(4), Num(4), Num(9)}), -1));

    // Block copies between grids: set, add and multiply.
    const int s = Create(2, 1);
    Call("ds_grid_set", {Num(s), Num(0), Num(0), Num(3)});
    Call("ds_grid_set", {Num(s), Num(1), Num(0), Num(4)});
    const int t = Create(3, 1);
    Call("ds_grid_clear", {Num(t), Num(2)});
    // t starts as 2, 2, 2. Setting both cells of s at column 1 gives 2, 3, 4; adding s's 3 to
    // column 0 gives 5; multiplying column 2 by s's 4 gives 16.
    Call("ds_grid_set_grid_region", {Num(t), Num(s), Num(0), Num(0), Num(1), Num(0), Num(1), Num(0)});
    Call("ds_grid_add_grid_region", {Num(t), Num(s), Num(0), Num(0), Num(0), Num(0), Num(0), Num(0)});
    Call("ds_grid_multiply_grid_region", {Num(t), Num(s), Num(1), Num(0), Num(1), Num(0), Num(2), Num(0)});
    EXPECT_EQ(Get(t, 0, 0), 5);
    EXPECT_EQ(Get(t, 1, 0), 3);
    EXPECT_EQ(Get(t, 2, 0), 16);

    // The copy takes over the size too, so t goes from 3 by 1 to 5 by 5. The resize to 3 by 7 then
    // keeps the cell (2,2) and fills the new rows with 0.
    Call("ds_grid_copy", {Num(t), Num(d)});
    EXPECT_EQ(Call("ds_grid_width", {Num(t)}).real, 5);
    EXPECT_EQ(Get(t, 2, 2), 10);
    Call("ds_grid_resize", {Num(t), Num(3), Num(7)});
    EXPECT_EQ(Call("ds_grid_height", {Num(t)}).real, 7);
    EXPECT_EQ(Get(t, 2, 2), 10);
    EXPECT_TRUE(IsReal(Call("ds_grid_get", {Num(t), Num(1), Num(6)}), 0));
    EXPECT_EQ(console.text, "");
}

TEST_F(DsGridBuiltinsTest, SortReadsAscendingAsABoolean) {
    const int g = Create(2, 3);
    // Column 1 tags each row. After the last, ascending sort the key 9 is in row 2, so its tag 1
    // must be there as well.
    const double rows[3][2] = {{2, 0}, {9, 1}, {5, 2}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x) Call("ds_grid_set", {Num(g), Num(x), Num(y), Num(rows[y][x])});
    struct Case {
        RValue ascending;
        double order[3];
    };
    // 0.2 sorts descending like 0: it is read as a boolean that is false, not as "anything but
    // zero".
    const Case cases[] = {
        {Num(0), {9, 5, 2}},
        {testvalues::Bool(1), {2, 5, 9}},
        {Num(0.2), {9, 5, 2}},
        {Num(1), {2, 5, 9}},
    };
    for (const Case& c : cases) {
        // Each sort starts from the order the previous one left, so the direction has to flip the
        // rows each time.
        Call("ds_grid_sort", {Num(g), Num(0), c.ascending});
        for (int y = 0; y < 3; ++y) EXPECT_EQ(Get(g, 0, y), c.order[y]) << "ascending " << c.ascending.real;
    }
    // The rows moved whole: the second column follows its key.
    EXPECT_EQ(Get(g, 1, 2), 1);
}

TEST_F(DsGridBuiltinsTest, WrittenTextReadsBackIntoAnotherGrid) {
    const int g = Create(3, 2);
    Call("ds_grid_set", {Num(g), Num(0), Num(1), Str("cell")});
    Call("ds_grid_set", {Num(g), Num(2), Num(0), Num(-2.5)});
    // Undefined is a kind of its own and must come back as undefined, not as 0.
    Call("ds_grid_set", {Num(g), Num(1), Num(1), testvalues::Undef()});
    const RValue text = Call("ds_grid_write", {Num(g)});
    ASSERT_EQ(text.Kind(), VALUE_STRING);

    // The target starts at 1 by 1, so reading has to give it the written size of 3 by 2.
    const int h = Create(1, 1);
    Call("ds_grid_read", {Num(h), text});
    EXPECT_EQ(RaisedError(), "");
    EXPECT_EQ(Call("ds_grid_width", {Num(h)}).real, 3);
    EXPECT_EQ(Call("ds_grid_height", {Num(h)}).real, 2);
    EXPECT_STREQ(Call("ds_grid_get", {Num(h), Num(0), Num(1)}).AsString(), "cell");
    EXPECT_EQ(Get(h, 2, 0), -2.5);
    EXPECT_TRUE(IsUndefined(Call("ds_grid_get", {Num(h), Num(1), Num(1)})));
    EXPECT_TRUE(IsReal(Call("ds_grid_get", {Num(h), Num(0), Num(0)}), 0));

    // A text cut after the first column reads that column; the cells cut off read as 0.
    std::string cut(text.AsString());
    cut.resize(cut.size() / 2);
    // The first read left -2.5 in this cell. With 11 planted here, a cell that the shortened text
    // fails to reset would show its old value instead of 0.
    Call("ds_grid_set", {Num(h), Num(2), Num(0), Num(11)});
    Call("ds_grid_read", {Num(h), Str(cut.c_str())});
    // Text that ends early raises no error, and the width is still 3 because the size stands
    // before the cut.
    EXPECT_EQ(RaisedError(), "");
    EXPECT_EQ(Call("ds_grid_width", {Num(h)}).real, 3);
    EXPECT_STREQ(Call("ds_grid_get", {Num(h), Num(0), Num(1)}).AsString(), "cell");
    EXPECT_EQ(Get(h, 2, 0), 0);
    EXPECT_TRUE(IsReal(Call("ds_grid_get", {Num(h), Num(1), Num(1)}), 0));
}

TEST_F(DsGridBuiltinsTest, ReleaseModeDropsMessagesButKeepsSilentChecks) {
    const int g = Create(5, 5);
    // A string beside a number in the first two cells of row 0: the mix that the get_max calls
    // further down need for their warning.
    Call("ds_grid_set", {Num(g), Num(0), Num(0), Str("s")});
    Call("ds_grid_set", {Num(g), Num(1), Num(0), Num(1)});
    DsGrid_SetValidation(false);

    Call("ds_grid_set", {Num(g), Num(2), Num(3), Num(8)});
    EXPECT_EQ(Get(g, 2, 3), 8) << "the unchecked pair still reads and writes cells";

    struct Case {
        int grid, x, y;
    };
    // (5,0) would fall on cell (0,1) if only x + y * 5 were checked, so x and y need their own
    // checks. (4,-1) works out to -1, and 25 is the number of cells. 9 and -3 are indices without
    // a grid.
    const Case bad[] = {{g, 5, 0}, {g, -1, 0}, {g, 0, 5}, {g, 4, -1}, {9, 0, 0}, {-3, 0, 0}, {g, 25, 0}};
    for (const Case& c : bad) {
        const RValue got = Call("ds_grid_get", {Num(c.grid), Num(c.x), Num(c.y)});
        EXPECT_TRUE(IsUndefined(got)) << c.grid << " " << c.x << "," << c.y;
        Call("ds_grid_set", {Num(c.grid), Num(c.x), Num(c.y), Num(99)});
        EXPECT_EQ(RaisedError(), "");
    }
    EXPECT_EQ(console.text, "") << "no bounds line in release mode";
    // The search covers the whole grid, so a 99 that slipped into a neighbouring row would be
    // found too.
    const RValue hits = Call("ds_grid_value_exists", {Num(g), Num(0), Num(0), Num(4), Num(4), Num(99)});
    EXPECT_TRUE(IsReal(hits, 0)) << "no bad set reached a cell";

    Call("ds_grid_get_max", {Num(g), Num(0), Num(0), Num(1), Num(0)});
    EXPECT_EQ(console.text, "") << "the mixed-kind warning is off too";

    // With validation back on, the same kind of outside read and the same get_max call print
    // again, so the silence above came from the switch.
    DsGrid_SetValidation(true);
    Get(g, 5, 0);
    EXPECT_EQ(console.text, Bounds(g, 5, 0, 5, 5));
    console.text.clear();
    Call("ds_grid_get_max", {Num(g), Num(0), Num(0), Num(1), Num(0)});
    EXPECT_EQ(console.text, "Warning:: ds_grid_get_max called on grid with mix of strings and numerical values\n");
}

}  // namespace

}  // namespace DsGridBuiltins_test
