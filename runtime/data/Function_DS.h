// The data-structure builtins (the "ds_" family). InitDSFunctions registers
// all of them in their fixed order; the handlers live in the family's files:
// Function_DS.cpp (the registrar, ds_set_precision, ds_exists), DsSecure.cpp
// (the secure map builtins), Function_DsList.cpp and Function_DsMap.cpp (lists, maps and
// their native entries), Function_DsLinear.cpp (stacks, queues, priority
// queues) and Function_DsGrid.cpp (grids).
#pragma once
#include "core/ObjectBase.h"

class CInstance;

void InitDSFunctions();

#define TW_DS_BUILTIN(name) void F_##name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)

TW_DS_BUILTIN(ds_set_precision);  // ds_set_precision, 1
TW_DS_BUILTIN(ds_exists);  // ds_exists, 2
TW_DS_BUILTIN(ds_stack_create);  // ds_stack_create, 0
TW_DS_BUILTIN(ds_stack_destroy);  // ds_stack_destroy, 1
TW_DS_BUILTIN(ds_stack_clear);  // ds_stack_clear, 1
TW_DS_BUILTIN(ds_stack_copy);  // ds_stack_copy, 2
TW_DS_BUILTIN(ds_stack_size);  // ds_stack_size, 1
TW_DS_BUILTIN(ds_stack_empty);  // ds_stack_empty, 1
TW_DS_BUILTIN(ds_stack_push);  // ds_stack_push, any
TW_DS_BUILTIN(ds_stack_pop);  // ds_stack_pop, 1
TW_DS_BUILTIN(ds_stack_top);  // ds_stack_top, 1
TW_DS_BUILTIN(ds_stack_write);  // ds_stack_write, 1
TW_DS_BUILTIN(ds_stack_read);  // ds_stack_read, 2
TW_DS_BUILTIN(ds_queue_create);  // ds_queue_create, 0
TW_DS_BUILTIN(ds_queue_destroy);  // ds_queue_destroy, 1
TW_DS_BUILTIN(ds_queue_clear);  // ds_queue_clear, 1
TW_DS_BUILTIN(ds_queue_copy);  // ds_queue_copy, 2
TW_DS_BUILTIN(ds_queue_size);  // ds_queue_size, 1
TW_DS_BUILTIN(ds_queue_empty);  // ds_queue_empty, 1
TW_DS_BUILTIN(ds_queue_enqueue);  // ds_queue_enqueue, any
TW_DS_BUILTIN(ds_queue_dequeue);  // ds_queue_dequeue, 1
TW_DS_BUILTIN(ds_queue_head);  // ds_queue_head, 1
TW_DS_BUILTIN(ds_queue_tail);  // ds_queue_tail, 1
TW_DS_BUILTIN(ds_queue_write);  // ds_queue_write, 1
TW_DS_BUILTIN(ds_queue_read);  // ds_queue_read, 2
TW_DS_BUILTIN(ds_list_create);  // ds_list_create, 0
TW_DS_BUILTIN(ds_list_destroy);  // ds_list_destroy, 1
TW_DS_BUILTIN(ds_list_clear);  // ds_list_clear, 1
TW_DS_BUILTIN(ds_list_copy);  // ds_list_copy, 2
TW_DS_BUILTIN(ds_list_size);  // ds_list_size, 1
TW_DS_BUILTIN(ds_list_empty);  // ds_list_empty, 1
TW_DS_BUILTIN(ds_list_add);  // ds_list_add, any
TW_DS_BUILTIN(ds_list_insert);  // ds_list_insert, 3
TW_DS_BUILTIN(ds_list_replace);  // ds_list_replace, 3
TW_DS_BUILTIN(ds_list_delete);  // ds_list_delete, 2
TW_DS_BUILTIN(ds_list_find_index);  // ds_list_find_index, 2
TW_DS_BUILTIN(ds_list_find_value);  // ds_list_find_value, 2
TW_DS_BUILTIN(ds_list_is_map);  // ds_list_is_map, 2
TW_DS_BUILTIN(ds_list_is_list);  // ds_list_is_list, 2
TW_DS_BUILTIN(ds_list_mark_as_list);  // ds_list_mark_as_list, 2
TW_DS_BUILTIN(ds_list_mark_as_map);  // ds_list_mark_as_map, 2
TW_DS_BUILTIN(ds_list_sort);  // ds_list_sort, 2
TW_DS_BUILTIN(ds_list_shuffle);  // ds_list_shuffle, 1
TW_DS_BUILTIN(ds_list_write);  // ds_list_write, 1
TW_DS_BUILTIN(ds_list_read);  // ds_list_read, 2
TW_DS_BUILTIN(ds_list_set);  // ds_list_set, 3
TW_DS_BUILTIN(ds_list_set_post);  // ds_list_set_post, 3
TW_DS_BUILTIN(ds_list_set_pre);  // ds_list_set_pre, 3
TW_DS_BUILTIN(ds_map_create);  // ds_map_create, 0
TW_DS_BUILTIN(ds_map_destroy);  // ds_map_destroy, 1
TW_DS_BUILTIN(ds_map_clear);  // ds_map_clear, 1
TW_DS_BUILTIN(ds_map_copy);  // ds_map_copy, 2
TW_DS_BUILTIN(ds_map_size);  // ds_map_size, 1
TW_DS_BUILTIN(ds_map_empty);  // ds_map_empty, 1
TW_DS_BUILTIN(ds_map_add);  // ds_map_add, 3
TW_DS_BUILTIN(ds_map_set);  // ds_map_set, 3
TW_DS_BUILTIN(ds_map_set_pre);  // ds_map_set_pre, 3
TW_DS_BUILTIN(ds_map_set_post);  // ds_map_set_post, 3
TW_DS_BUILTIN(ds_map_add_list);  // ds_map_add_list, 3
TW_DS_BUILTIN(ds_map_add_map);  // ds_map_add_map, 3
TW_DS_BUILTIN(ds_map_replace);  // ds_map_replace, 3
TW_DS_BUILTIN(ds_map_replace_list);  // ds_map_replace_list, 3
TW_DS_BUILTIN(ds_map_replace_map);  // ds_map_replace_map, 3
TW_DS_BUILTIN(ds_map_delete);  // ds_map_delete, 2
TW_DS_BUILTIN(ds_map_exists);  // ds_map_exists, 2
TW_DS_BUILTIN(ds_map_keys_to_array);  // ds_map_keys_to_array, any
TW_DS_BUILTIN(ds_map_values_to_array);  // ds_map_values_to_array, any
TW_DS_BUILTIN(ds_map_find_value);  // ds_map_find_value, 2
TW_DS_BUILTIN(ds_map_is_map);  // ds_map_is_map, 2
TW_DS_BUILTIN(ds_map_is_list);  // ds_map_is_list, 2
TW_DS_BUILTIN(ds_map_find_previous);  // ds_map_find_previous, 2
TW_DS_BUILTIN(ds_map_find_next);  // ds_map_find_next, 2
TW_DS_BUILTIN(ds_map_find_first);  // ds_map_find_first, 1
TW_DS_BUILTIN(ds_map_find_last);  // ds_map_find_last, 1
TW_DS_BUILTIN(ds_map_write);  // ds_map_write, 1
TW_DS_BUILTIN(ds_map_read);  // ds_map_read, 2
TW_DS_BUILTIN(ds_map_secure_save);  // ds_map_secure_save, 2
TW_DS_BUILTIN(ds_map_secure_load);  // ds_map_secure_load, 1
TW_DS_BUILTIN(ds_map_secure_load_buffer);  // ds_map_secure_load_buffer, 1
TW_DS_BUILTIN(ds_map_secure_save_buffer);  // ds_map_secure_save_buffer, 2
TW_DS_BUILTIN(ds_priority_create);  // ds_priority_create, 0
TW_DS_BUILTIN(ds_priority_destroy);  // ds_priority_destroy, 1
TW_DS_BUILTIN(ds_priority_clear);  // ds_priority_clear, 1
TW_DS_BUILTIN(ds_priority_copy);  // ds_priority_copy, 2
TW_DS_BUILTIN(ds_priority_size);  // ds_priority_size, 1
TW_DS_BUILTIN(ds_priority_empty);  // ds_priority_empty, 1
TW_DS_BUILTIN(ds_priority_add);  // ds_priority_add, 3
TW_DS_BUILTIN(ds_priority_change_priority);  // ds_priority_change_priority, 3
TW_DS_BUILTIN(ds_priority_find_priority);  // ds_priority_find_priority, 2
TW_DS_BUILTIN(ds_priority_delete_value);  // ds_priority_delete_value, 2
TW_DS_BUILTIN(ds_priority_delete_min);  // ds_priority_delete_min, 1
TW_DS_BUILTIN(ds_priority_find_min);  // ds_priority_find_min, 1
TW_DS_BUILTIN(ds_priority_delete_max);  // ds_priority_delete_max, 1
TW_DS_BUILTIN(ds_priority_find_max);  // ds_priority_find_max, 1
TW_DS_BUILTIN(ds_priority_write);  // ds_priority_write, 1
TW_DS_BUILTIN(ds_priority_read);  // ds_priority_read, 2
TW_DS_BUILTIN(ds_grid_create);  // ds_grid_create, 2
TW_DS_BUILTIN(ds_grid_destroy);  // ds_grid_destroy, 1
TW_DS_BUILTIN(ds_grid_copy);  // ds_grid_copy, 2
TW_DS_BUILTIN(ds_grid_resize);  // ds_grid_resize, 3
TW_DS_BUILTIN(ds_grid_width);  // ds_grid_width, 1
TW_DS_BUILTIN(ds_grid_height);  // ds_grid_height, 1
TW_DS_BUILTIN(ds_grid_clear);  // ds_grid_clear, 2
TW_DS_BUILTIN(ds_grid_set);  // ds_grid_set, 4
TW_DS_BUILTIN(ds_grid_set_pre);  // ds_grid_set_pre, 4
TW_DS_BUILTIN(ds_grid_set_post);  // ds_grid_set_post, 4
TW_DS_BUILTIN(ds_grid_add);  // ds_grid_add, 4
TW_DS_BUILTIN(ds_grid_multiply);  // ds_grid_multiply, 4
TW_DS_BUILTIN(ds_grid_set_region);  // ds_grid_set_region, 6
TW_DS_BUILTIN(ds_grid_add_region);  // ds_grid_add_region, 6
TW_DS_BUILTIN(ds_grid_multiply_region);  // ds_grid_multiply_region, 6
TW_DS_BUILTIN(ds_grid_set_disk);  // ds_grid_set_disk, 5
TW_DS_BUILTIN(ds_grid_add_disk);  // ds_grid_add_disk, 5
TW_DS_BUILTIN(ds_grid_multiply_disk);  // ds_grid_multiply_disk, 5
TW_DS_BUILTIN(ds_grid_set_grid_region);  // ds_grid_set_grid_region, 8
TW_DS_BUILTIN(ds_grid_add_grid_region);  // ds_grid_add_grid_region, 8
TW_DS_BUILTIN(ds_grid_multiply_grid_region);  // ds_grid_multiply_grid_region, 8
TW_DS_BUILTIN(ds_grid_get);  // ds_grid_get, 3
TW_DS_BUILTIN(ds_grid_get_sum);  // ds_grid_get_sum, 5
TW_DS_BUILTIN(ds_grid_get_max);  // ds_grid_get_max, 5
TW_DS_BUILTIN(ds_grid_get_min);  // ds_grid_get_min, 5
TW_DS_BUILTIN(ds_grid_get_mean);  // ds_grid_get_mean, 5
TW_DS_BUILTIN(ds_grid_get_disk_sum);  // ds_grid_get_disk_sum, 4
TW_DS_BUILTIN(ds_grid_get_disk_max);  // ds_grid_get_disk_max, 4
TW_DS_BUILTIN(ds_grid_get_disk_min);  // ds_grid_get_disk_min, 4
TW_DS_BUILTIN(ds_grid_get_disk_mean);  // ds_grid_get_disk_mean, 4
TW_DS_BUILTIN(ds_grid_value_exists);  // ds_grid_value_exists, 6
TW_DS_BUILTIN(ds_grid_value_x);  // ds_grid_value_x, 6
TW_DS_BUILTIN(ds_grid_value_y);  // ds_grid_value_y, 6
TW_DS_BUILTIN(ds_grid_value_disk_exists);  // ds_grid_value_disk_exists, 5
TW_DS_BUILTIN(ds_grid_value_disk_x);  // ds_grid_value_disk_x, 5
TW_DS_BUILTIN(ds_grid_value_disk_y);  // ds_grid_value_disk_y, 5
TW_DS_BUILTIN(ds_grid_shuffle);  // ds_grid_shuffle, 1
TW_DS_BUILTIN(ds_grid_write);  // ds_grid_write, 1
TW_DS_BUILTIN(ds_grid_read);  // ds_grid_read, 2
TW_DS_BUILTIN(ds_grid_sort);  // ds_grid_sort, 3

// The unchecked grid accessors that the release-mode switch installs in place
// of ds_grid_get and ds_grid_set: no index or bounds message. A bad index or
// a cell outside the grid still reads undefined and writes nothing.
TW_DS_BUILTIN(DsGrid_GetUnchecked);
TW_DS_BUILTIN(DsGrid_SetUnchecked);
// Installs the validating (true) or the unchecked (false) ds_grid_get and ds_grid_set.
void DsGrid_SetValidation(bool validate);
