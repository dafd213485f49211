// The "ds_" family registry, ds_exists and ds_set_precision.
#include <gtest/gtest.h>

#include <string>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "data/DsTable.h"
#include "support/DsFixture.h"
#include "support/WaitFor.h"

namespace DsRegistry_test {

namespace {

using testvalues::Num;

// One expected row of the registry. A row's position in kRegistered is the id the registry must
// hand out, so a builtin added in the middle of the registration needs its row at the same place
// here; a row put elsewhere shifts every id between the two places.
struct Registered {
    const char* name;
    int argc;  // -1: any number
};

// Every data-structure builtin in registration order with its argument count.
const Registered kRegistered[] = {
    {"ds_set_precision", 1},
    {"ds_exists", 2},
    {"ds_stack_create", 0},
    {"ds_stack_destroy", 1},
    {"ds_stack_clear", 1},
    {"ds_stack_copy", 2},
    {"ds_stack_size", 1},
    {"ds_stack_empty", 1},
    {"ds_stack_push", -1},
    {"ds_stack_pop", 1},
    {"ds_stack_top", 1},
    {"ds_stack_write", 1},
    {"ds_stack_read", 2},
    {"ds_queue_create", 0},
    {"ds_queue_destroy", 1},
    {"ds_queue_clear", 1},
    {"ds_queue_copy", 2},
    {"ds_queue_size", 1},
    {"ds_queue_empty", 1},
    {"ds_queue_enqueue", -1},
    {"ds_queue_dequeue", 1},
    {"ds_queue_head", 1},
    {"ds_queue_tail", 1},
    {"ds_queue_write", 1},
    {"ds_queue_read", 2},
    {"ds_list_create", 0},
    {"ds_list_destroy", 1},
    {"ds_list_clear", 1},
    {"ds_list_copy", 2},
    {"ds_list_size", 1},
    {"ds_list_empty", 1},
    {"ds_list_add", -1},
    {"ds_list_insert", 3},
    {"ds_list_replace", 3},
    {"ds_list_delete", 2},
    {"ds_list_find_index", 2},
    {"ds_list_find_value", 2},
    {"ds_list_is_map", 2},
    {"ds_list_is_list", 2},
    {"ds_list_mark_as_list", 2},
    {"ds_list_mark_as_map", 2},
    {"ds_list_sort", 2},
    {"ds_list_shuffle", 1},
    {"ds_list_write", 1},
    {"ds_list_read", 2},
    {"ds_list_set", 3},
    {"ds_list_set_post", 3},
    {"ds_list_set_pre", 3},
    {"ds_map_create", 0},
    {"ds_map_destroy", 1},
    {"ds_map_clear", 1},
    {"ds_map_copy", 2},
    {"ds_map_size", 1},
    {"ds_map_empty", 1},
    {"ds_map_add", 3},
    {"ds_map_set", 3},
    {"ds_map_set_pre", 3},
    {"ds_map_set_post", 3},
    {"ds_map_add_list", 3},
    {"ds_map_add_map", 3},
    {"ds_map_replace", 3},
    {"ds_map_replace_list", 3},
    {"ds_map_replace_map", 3},
    {"ds_map_delete", 2},
    {"ds_map_exists", 2},
    {"ds_map_keys_to_array", -1},
    {"ds_map_values_to_array", -1},
    {"ds_map_find_value", 2},
    {"ds_map_is_map", 2},
    {"ds_map_is_list", 2},
    {"ds_map_find_previous", 2},
    {"ds_map_find_next", 2},
    {"ds_map_find_first", 1},
    {"ds_map_find_last", 1},
    {"ds_map_write", 1},
    {"ds_map_read", 2},
    {"ds_map_secure_save", 2},
    {"ds_map_secure_load", 1},
    {"ds_map_secure_load_buffer", 1},
    {"ds_map_secure_save_buffer", 2},
    {"ds_priority_create", 0},
    {"ds_priority_destroy", 1},
    {"ds_priority_clear", 1},
    {"ds_priority_copy", 2},
    {"ds_priority_size", 1},
    {"ds_priority_empty", 1},
    {"ds_priority_add", 3},
    {"ds_priority_change_priority", 3},
    {"ds_priority_find_priority", 2},
    {"ds_priority_delete_value", 2},
    {"ds_priority_delete_min", 1},
    {"ds_priority_find_min", 1},
    {"ds_priority_delete_max", 1},
    {"ds_priority_find_max", 1},
    {"ds_priority_write", 1},
    {"ds_priority_read", 2},
    {"ds_grid_create", 2},
    {"ds_grid_destroy", 1},
    {"ds_grid_copy", 2},
    {"ds_grid_resize", 3},
    {"ds_grid_width", 1},
    {"ds_grid_height", 1},
    {"ds_grid_clear", 2},
    {"ds_grid_set", 4},
    {"ds_grid_set_pre", 4},
    {"ds_grid_set_post", 4},
    {"ds_grid_add", 4},
    {"ds_grid_multiply", 4},
    {"ds_grid_set_region", 6},
    {"ds_grid_add_region", 6},
    {"ds_grid_multiply_region", 6},
    {"ds_grid_set_disk", 5},
    {"ds_grid_add_disk", 5},
    {"ds_grid_multiply_disk", 5},
    {"ds_grid_set_grid_region", 8},
    {"ds_grid_add_grid_region", 8},
    {"ds_grid_multiply_grid_region", 8},
    {"ds_grid_get", 3},
    {"ds_grid_get_sum", 5},
    {"ds_grid_get_max", 5},
    {"ds_grid_get_min", 5},
    {"ds_grid_get_mean", 5},
    {"ds_grid_get_disk_sum", 4},
    {"ds_grid_get_disk_max", 4},
    {"ds_grid_get_disk_min", 4},
    {"ds_grid_get_disk_mean", 4},
    {"ds_grid_value_exists", 6},
    {"ds_grid_value_x", 6},
    {"ds_grid_value_y", 6},
    {"ds_grid_value_disk_exists", 5},
    {"ds_grid_value_disk_x", 5},
    {"ds_grid_value_disk_y", 5},
    {"ds_grid_shuffle", 1},
    {"ds_grid_write", 1},
    {"ds_grid_read", 2},
    {"ds_grid_sort", 3},
};

using DsRegistryTest = DsTest;

// Walks the expected rows and looks each one up twice: by name to get the id, then by that id to
// get the entry back. The two lookups must agree with each other and with the row, so a name filed
// under another entry's id fails as well.
TEST_F(DsRegistryTest, RegistersEveryBuiltinInOrderWithItsArgumentCount) {
    // The sizes are compared first, and fatally, because the loop covers only the rows listed
    // here: a builtin registered beyond the last row would otherwise go unnoticed.
    ASSERT_EQ(Function_GetCount(), static_cast<int>(std::size(kRegistered)));
    for (size_t i = 0; i < std::size(kRegistered); ++i) {
        SCOPED_TRACE(kRegistered[i].name);
        int id = -1;
        ASSERT_TRUE(Function_Find(kRegistered[i].name, &id));
        EXPECT_EQ(id, static_cast<int>(i));
        BuiltinFunction* entry = nullptr;
        BuiltinHandler handler = nullptr;
        // The start value must be one that no row expects. -1 would not do, since it is a real
        // count here meaning any number of arguments, and a call that stored nothing would then
        // pass for ds_stack_push.
        int argc = -99;
        Function_GetInfo(id, &entry, &handler, &argc);
        ASSERT_NE(entry, nullptr);
        EXPECT_STREQ(entry->name, kRegistered[i].name);
        EXPECT_EQ(argc, kRegistered[i].argc);
        EXPECT_NE(handler, nullptr);
    }
}

TEST_F(DsRegistryTest, HandlersAreDistinct) {
    // A table row pasted with the wrong handler would call another builtin.
    for (int i = 0; i < Function_GetCount(); ++i)
        for (int j = i + 1; j < Function_GetCount(); ++j) {
            // Both start as null, so if Function_GetInfo stored nothing the two would compare
            // equal and the pair would fail. The outputs that are not wanted are passed as null.
            BuiltinHandler a = nullptr, b = nullptr;
            Function_GetInfo(i, nullptr, &a, nullptr);
            Function_GetInfo(j, nullptr, &b, nullptr);
            EXPECT_NE(a, b) << kRegistered[i].name << " and " << kRegistered[j].name;
        }
}

// The cases depend on which indices are live in each table, so the creation order matters: each
// kind counts its indices from 0 independently of the others.
TEST_F(DsRegistryTest, ExistsChecksTheTableOfTheGivenKind) {
    // One structure of each kind, each at index 0; a second list at index 1.
    EXPECT_EQ(Call("ds_map_create").real, 0.0);
    EXPECT_EQ(Call("ds_list_create").real, 0.0);
    EXPECT_EQ(Call("ds_list_create").real, 1.0);
    EXPECT_EQ(Call("ds_stack_create").real, 0.0);
    EXPECT_EQ(Call("ds_queue_create").real, 0.0);
    EXPECT_EQ(Call("ds_grid_create", {Num(2), Num(2)}).real, 0.0);
    EXPECT_EQ(Call("ds_priority_create").real, 0.0);
    // This makes the list table the mirror image of the others: index 0 is free and index 1 is
    // live. Looking in a wrong table then shows up, as ds_exists(0, 2) must give 0 and
    // ds_exists(1, 2) must give 1, while types 1 and 3 to 6 answer the other way round.
    Call("ds_list_destroy", {Num(0)});

    // Besides live and free slots the rows cover types outside 1 to 6 (7, 0 and -1) and indices
    // outside the table (-1 and 1e9). Index 1.9 with type 2 becomes 1, the live list; rounding it
    // to 2 would give 0.
    struct Case {
        double index, type, expected;
    } cases[] = {
        {0, 1, 1}, {0, 2, 0}, {1, 2, 1}, {0, 3, 1}, {0, 4, 1}, {0, 5, 1}, {0, 6, 1},
        {1, 1, 0}, {2, 2, 0}, {1, 3, 0}, {1, 4, 0}, {1, 5, 0}, {1, 6, 0},
        {0, 7, 0}, {0, 0, 0}, {0, -1, 0}, {-1, 1, 0}, {-1, 2, 0}, {1e9, 1, 0},
        {1.9, 2, 1},  // the index is truncated
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ds_exists(" << c.index << ", " << c.type << ")");
        // The answer is a plain number, 1 or 0, and not a value of the bool kind. A bad type or
        // index is simply answered with 0 and raises no error.
        RValue r = Call("ds_exists", {Num(c.index), Num(c.type)});
        EXPECT_EQ(r.kind, static_cast<uint32_t>(VALUE_NUMBER));
        EXPECT_EQ(r.real, c.expected);
        EXPECT_EQ(RaisedError(), "");
    }
}

// The check has to come from another thread: the mutex is re-entrant, so this thread could take it
// again even if ds_exists had returned with the lock still held.
TEST_F(DsRegistryTest, ExistsHoldsTheLockOnlyWhileItRuns) {
    Call("ds_map_create");
    Call("ds_exists", {Num(0), Num(1)});
    EXPECT_TRUE(OtherThreadCanTakeDsMutex());
}

TEST_F(DsRegistryTest, SetPrecisionStoresTheMagnitudeAndLeavesTheResultUndefined) {
    struct Case {
        double given, stored;
    } cases[] = {{-0.5, 0.5}, {0.25, 0.25}, {0.0, 0.0}, {-1e-3, 1e-3}};
    // Exact comparison of doubles is right here, as taking the magnitude changes nothing but the
    // sign: -1e-3 must become the very same bits as 1e-3.
    for (const Case& c : cases) {
        RValue r = Call("ds_set_precision", {Num(c.given)});
        EXPECT_EQ(r.kind, static_cast<uint32_t>(VALUE_UNDEFINED)) << c.given;
        EXPECT_EQ(g_DsPrecision, c.stored);
    }
    // The precision decides what list searches call equal.
    Call("ds_list_create");
    // The search for 1.3 meets 1.0, a distance of 0.3. With precision 0.5, given as -0.5, that
    // counts as equal and the search returns position 0; with 0.1 it does not, and the search
    // returns -1 for not found.
    Call("ds_list_add", {Num(0), Num(1.0)});
    Call("ds_set_precision", {Num(-0.5)});
    EXPECT_EQ(Call("ds_list_find_index", {Num(0), Num(1.3)}).real, 0.0);
    Call("ds_set_precision", {Num(0.1)});
    EXPECT_EQ(Call("ds_list_find_index", {Num(0), Num(1.3)}).real, -1.0);
}

}  // namespace

}  // namespace DsRegistry_test
