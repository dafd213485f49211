// The registrar of the "ds_" family, the two builtins that belong to no single
// kind (ds_set_precision, ds_exists). The secure map builtins live in
// DsSecure.cpp.
#include "data/Function_DS.h"

#include "core/Fetch.h"
#include "data/DsTable.h"
#include "script/Code_Function.h"
#include "script/Error.h"

// Connects script names to the data-structure code and answers the two calls that belong to no
// single kind. At start-up InitDSFunctions walks one static table and hands each row's name,
// handler and argument count to Function_Add. ds_set_precision passes its argument on as a real
// and keeps nothing here. ds_exists picks one of the global per-kind tables by its second argument
// and asks whether the index is valid there, holding the data-structure lock while it looks.
TW_DS_BUILTIN(ds_set_precision) {
    (void)result;
    (void)self;
    (void)other;
    // The count is tested before args is touched: a call without arguments returns here and leaves
    // the precision as it was, with no error raised.
    if (argc < 1) return;
    DS_SetPrecision(ZVGR(args, 0));
}

// Each kind has its own table, so an index means nothing without its kind: 3 may be a valid list
// and at the same time no valid map. The answer is a number, 1.0 or 0.0, and a bad index or kind
// raises no error here, which lets scripts probe an index before they use it.
TW_DS_BUILTIN(ds_exists) {
    (void)self;
    (void)other;
    // Taken before the first table is looked at and held until the function's scope ends, so the
    // early return below needs no unlock of its own.
    DsMutexLock lock;
    // The answer starts as 1.0 and is only ever lowered to 0.0 further down, so the result holds a
    // number on both ways out.
    Builtin_SetNumber(result, 1.0);
    // Without a kind there is no table to ask, so a short call answers 0.0 instead of reading past
    // the arguments given.
    if (argc < 2) {
        Builtin_SetNumber(result, 0.0);
        return;
    }
    const int32_t index = ZVGI32(args, 0);
    // Starts false so that a kind with no case below counts as "does not exist".
    bool valid = false;
    // A new kind of structure needs its own case here; until it has one, ds_exists answers 0.0 for
    // its live indices as well.
    switch (ZVGI32(args, 1)) {
        case DS_KIND_MAP: valid = g_DsMaps.Valid(index); break;
        case DS_KIND_LIST: valid = g_DsLists.Valid(index); break;
        case DS_KIND_STACK: valid = g_DsStacks.Valid(index); break;
        case DS_KIND_QUEUE: valid = g_DsQueues.Valid(index); break;
        case DS_KIND_GRID: valid = g_DsGrids.Valid(index); break;
        case DS_KIND_PRIORITY: valid = g_DsPriorities.Valid(index); break;
        default: break;
    }
    // Only the failure is written, since the 1.0 from the start already stands for success.
    if (!valid) Builtin_SetNumber(result, 0.0);
}

// The rows are registered from top to bottom, and the header calls that order fixed, so it should
// survive edits. A new builtin needs a declaration in the header, a handler and a row here.
// DsGrid_SetValidation later replaces the ds_grid_get and ds_grid_set handlers by name, so those
// two strings must stay the same in both places.
void InitDSFunctions() {
    // One row of the table: the name scripts call, the function behind it and how many arguments
    // it takes.
    struct Entry {
        const char* name;
        BuiltinHandler handler;
        // Many handlers ignore argc and index args directly, so the count must cover the highest
        // argument they read: ds_grid_set stores args[3] and is listed with 4, and the
        // grid-to-grid region calls read up to args[7] and are listed with 8.
        int argc;  // -1: any number
    };
    // Static, with string literals for names, so the name pointers given to Function_Add stay
    // valid for the whole run.
    static const Entry kTable[] = {
        {"ds_set_precision", F_ds_set_precision, 1},
        {"ds_exists", F_ds_exists, 2},
        {"ds_stack_create", F_ds_stack_create, 0},
        {"ds_stack_destroy", F_ds_stack_destroy, 1},
        {"ds_stack_clear", F_ds_stack_clear, 1},
        {"ds_stack_copy", F_ds_stack_copy, 2},
        {"ds_stack_size", F_ds_stack_size, 1},
        {"ds_stack_empty", F_ds_stack_empty, 1},
        {"ds_stack_push", F_ds_stack_push, -1},
        {"ds_stack_pop", F_ds_stack_pop, 1},
        {"ds_stack_top", F_ds_stack_top, 1},
        {"ds_stack_write", F_ds_stack_write, 1},
        {"ds_stack_read", F_ds_stack_read, 2},
        {"ds_queue_create", F_ds_queue_create, 0},
        {"ds_queue_destroy", F_ds_queue_destroy, 1},
        {"ds_queue_clear", F_ds_queue_clear, 1},
        {"ds_queue_copy", F_ds_queue_copy, 2},
        {"ds_queue_size", F_ds_queue_size, 1},
        {"ds_queue_empty", F_ds_queue_empty, 1},
        {"ds_queue_enqueue", F_ds_queue_enqueue, -1},
        {"ds_queue_dequeue", F_ds_queue_dequeue, 1},
        {"ds_queue_head", F_ds_queue_head, 1},
        {"ds_queue_tail", F_ds_queue_tail, 1},
        {"ds_queue_write", F_ds_queue_write, 1},
        {"ds_queue_read", F_ds_queue_read, 2},
        {"ds_list_create", F_ds_list_create, 0},
        {"ds_list_destroy", F_ds_list_destroy, 1},
        {"ds_list_clear", F_ds_list_clear, 1},
        {"ds_list_copy", F_ds_list_copy, 2},
        {"ds_list_size", F_ds_list_size, 1},
        {"ds_list_empty", F_ds_list_empty, 1},
        {"ds_list_add", F_ds_list_add, -1},
        {"ds_list_insert", F_ds_list_insert, 3},
        {"ds_list_replace", F_ds_list_replace, 3},
        {"ds_list_delete", F_ds_list_delete, 2},
        {"ds_list_find_index", F_ds_list_find_index, 2},
        {"ds_list_find_value", F_ds_list_find_value, 2},
        {"ds_list_is_map", F_ds_list_is_map, 2},
        {"ds_list_is_list", F_ds_list_is_list, 2},
        {"ds_list_mark_as_list", F_ds_list_mark_as_list, 2},
        {"ds_list_mark_as_map", F_ds_list_mark_as_map, 2},
        {"ds_list_sort", F_ds_list_sort, 2},
        {"ds_list_shuffle", F_ds_list_shuffle, 1},
        {"ds_list_write", F_ds_list_write, 1},
        {"ds_list_read", F_ds_list_read, 2},
        {"ds_list_set", F_ds_list_set, 3},
        {"ds_list_set_post", F_ds_list_set_post, 3},
        {"ds_list_set_pre", F_ds_list_set_pre, 3},
        {"ds_map_create", F_ds_map_create, 0},
        {"ds_map_destroy", F_ds_map_destroy, 1},
        {"ds_map_clear", F_ds_map_clear, 1},
        {"ds_map_copy", F_ds_map_copy, 2},
        {"ds_map_size", F_ds_map_size, 1},
        {"ds_map_empty", F_ds_map_empty, 1},
        {"ds_map_add", F_ds_map_add, 3},
        {"ds_map_set", F_ds_map_set, 3},
        {"ds_map_set_pre", F_ds_map_set_pre, 3},
        {"ds_map_set_post", F_ds_map_set_post, 3},
        {"ds_map_add_list", F_ds_map_add_list, 3},
        {"ds_map_add_map", F_ds_map_add_map, 3},
        {"ds_map_replace", F_ds_map_replace, 3},
        {"ds_map_replace_list", F_ds_map_replace_list, 3},
        {"ds_map_replace_map", F_ds_map_replace_map, 3},
        {"ds_map_delete", F_ds_map_delete, 2},
        {"ds_map_exists", F_ds_map_exists, 2},
        {"ds_map_keys_to_array", F_ds_map_keys_to_array, -1},
        {"ds_map_values_to_array", F_ds_map_values_to_array, -1},
        {"ds_map_find_value", F_ds_map_find_value, 2},
        {"ds_map_is_map", F_ds_map_is_map, 2},
        {"ds_map_is_list", F_ds_map_is_list, 2},
        {"ds_map_find_previous", F_ds_map_find_previous, 2},
        {"ds_map_find_next", F_ds_map_find_next, 2},
        {"ds_map_find_first", F_ds_map_find_first, 1},
        {"ds_map_find_last", F_ds_map_find_last, 1},
        {"ds_map_write", F_ds_map_write, 1},
        {"ds_map_read", F_ds_map_read, 2},
        {"ds_map_secure_save", F_ds_map_secure_save, 2},
        {"ds_map_secure_load", F_ds_map_secure_load, 1},
        {"ds_map_secure_load_buffer", F_ds_map_secure_load_buffer, 1},
        {"ds_map_secure_save_buffer", F_ds_map_secure_save_buffer, 2},
        {"ds_priority_create", F_ds_priority_create, 0},
        {"ds_priority_destroy", F_ds_priority_destroy, 1},
        {"ds_priority_clear", F_ds_priority_clear, 1},
        {"ds_priority_copy", F_ds_priority_copy, 2},
        {"ds_priority_size", F_ds_priority_size, 1},
        {"ds_priority_empty", F_ds_priority_empty, 1},
        {"ds_priority_add", F_ds_priority_add, 3},
        {"ds_priority_change_priority", F_ds_priority_change_priority, 3},
        {"ds_priority_find_priority", F_ds_priority_find_priority, 2},
        {"ds_priority_delete_value", F_ds_priority_delete_value, 2},
        {"ds_priority_delete_min", F_ds_priority_delete_min, 1},
        {"ds_priority_find_min", F_ds_priority_find_min, 1},
        {"ds_priority_delete_max", F_ds_priority_delete_max, 1},
        {"ds_priority_find_max", F_ds_priority_find_max, 1},
        {"ds_priority_write", F_ds_priority_write, 1},
        {"ds_priority_read", F_ds_priority_read, 2},
        {"ds_grid_create", F_ds_grid_create, 2},
        {"ds_grid_destroy", F_ds_grid_destroy, 1},
        {"ds_grid_copy", F_ds_grid_copy, 2},
        {"ds_grid_resize", F_ds_grid_resize, 3},
        {"ds_grid_width", F_ds_grid_width, 1},
        {"ds_grid_height", F_ds_grid_height, 1},
        {"ds_grid_clear", F_ds_grid_clear, 2},
        {"ds_grid_set", F_ds_grid_set, 4},
        {"ds_grid_set_pre", F_ds_grid_set_pre, 4},
        {"ds_grid_set_post", F_ds_grid_set_post, 4},
        {"ds_grid_add", F_ds_grid_add, 4},
        {"ds_grid_multiply", F_ds_grid_multiply, 4},
        {"ds_grid_set_region", F_ds_grid_set_region, 6},
        {"ds_grid_add_region", F_ds_grid_add_region, 6},
        {"ds_grid_multiply_region", F_ds_grid_multiply_region, 6},
        {"ds_grid_set_disk", F_ds_grid_set_disk, 5},
        {"ds_grid_add_disk", F_ds_grid_add_disk, 5},
        {"ds_grid_multiply_disk", F_ds_grid_multiply_disk, 5},
        {"ds_grid_set_grid_region", F_ds_grid_set_grid_region, 8},
        {"ds_grid_add_grid_region", F_ds_grid_add_grid_region, 8},
        {"ds_grid_multiply_grid_region", F_ds_grid_multiply_grid_region, 8},
        {"ds_grid_get", F_ds_grid_get, 3},
        {"ds_grid_get_sum", F_ds_grid_get_sum, 5},
        {"ds_grid_get_max", F_ds_grid_get_max, 5},
        {"ds_grid_get_min", F_ds_grid_get_min, 5},
        {"ds_grid_get_mean", F_ds_grid_get_mean, 5},
        {"ds_grid_get_disk_sum", F_ds_grid_get_disk_sum, 4},
        {"ds_grid_get_disk_max", F_ds_grid_get_disk_max, 4},
        {"ds_grid_get_disk_min", F_ds_grid_get_disk_min, 4},
        {"ds_grid_get_disk_mean", F_ds_grid_get_disk_mean, 4},
        {"ds_grid_value_exists", F_ds_grid_value_exists, 6},
        {"ds_grid_value_x", F_ds_grid_value_x, 6},
        {"ds_grid_value_y", F_ds_grid_value_y, 6},
        {"ds_grid_value_disk_exists", F_ds_grid_value_disk_exists, 5},
        {"ds_grid_value_disk_x", F_ds_grid_value_disk_x, 5},
        {"ds_grid_value_disk_y", F_ds_grid_value_disk_y, 5},
        {"ds_grid_shuffle", F_ds_grid_shuffle, 1},
        {"ds_grid_write", F_ds_grid_write, 1},
        {"ds_grid_read", F_ds_grid_read, 2},
        {"ds_grid_sort", F_ds_grid_sort, 3},
    };
    // Every row passes 0 as the last argument; a builtin that needs another value there would need
    // a further field in Entry.
    for (const Entry& e : kTable) Function_Add(e.name, e.handler, e.argc, 0);
}
