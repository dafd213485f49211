// The "Math.." family of builtins: type tests and conversions, methods and
// weak references, arrays and their search, set and callback builtins, math,
// random numbers and character codes, strings over UTF-8 with their joining,
// splitting, trimming and iteration. InitMathFunctions registers all of them
// in their fixed order; the handlers live in the family's files:
// Function_MathTypes.cpp (types, conversions, methods, weak references and
// the registrar), Function_MathNumbers.cpp (math, random, character codes),
// Function_Array.cpp (arrays), Function_ArraySearch.cpp (search, set and
// callback builtins), Function_String.cpp (strings and UTF-8) and
// Function_StringSplit.cpp (joining, splitting, trimming, iteration).
#pragma once
#include "core/ObjectBase.h"

class CInstance;

void InitMathFunctions();

#define TW_MATH_BUILTIN(name) void F_##name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)

TW_MATH_BUILTIN(is_bool);  // is_bool, 1
TW_MATH_BUILTIN(is_real);  // is_real, 1
TW_MATH_BUILTIN(is_numeric);  // is_numeric, 1
TW_MATH_BUILTIN(is_string);  // is_string, 1
TW_MATH_BUILTIN(is_array);  // is_array, 1
TW_MATH_BUILTIN(is_undefined);  // is_undefined, 1
TW_MATH_BUILTIN(is_int32);  // is_int32, 1
TW_MATH_BUILTIN(is_int64);  // is_int64, 1
TW_MATH_BUILTIN(is_ptr);  // is_ptr, 1
TW_MATH_BUILTIN(is_struct);  // is_struct, 1
TW_MATH_BUILTIN(is_callable);  // is_callable, 1
TW_MATH_BUILTIN(zvAsm);  // zvAsm, 1
TW_MATH_BUILTIN(method);  // method, 2
TW_MATH_BUILTIN(method_get_index);  // method_get_index, 1
TW_MATH_BUILTIN(method_get_self);  // method_get_self, 1
TW_MATH_BUILTIN(method_call);  // method_call, any
TW_MATH_BUILTIN(is_method);  // is_method, 1
TW_MATH_BUILTIN(is_nan);  // is_nan, 1
TW_MATH_BUILTIN(is_infinity);  // is_infinity, 1
TW_MATH_BUILTIN(typeof);  // typeof, 1
TW_MATH_BUILTIN(instanceof);  // instanceof, 1
TW_MATH_BUILTIN(is_instanceof);  // is_instanceof, 2
TW_MATH_BUILTIN(array_length);  // array_length, 1
// array_length_1d shares F_array_length.
TW_MATH_BUILTIN(array_length_2d);  // array_length_2d, 2
TW_MATH_BUILTIN(array_height_2d);  // array_height_2d, 1
TW_MATH_BUILTIN(array_get);  // array_get, 2
TW_MATH_BUILTIN(array_set);  // array_set, 3
TW_MATH_BUILTIN(array_set_pre);  // array_set_pre, 3
TW_MATH_BUILTIN(array_set_post);  // array_set_post, 3
TW_MATH_BUILTIN(array_get_2D);  // array_get_2D, 2
TW_MATH_BUILTIN(array_set_2D);  // array_set_2D, 3
TW_MATH_BUILTIN(array_set_2D_pre);  // array_set_2D_pre, 3
TW_MATH_BUILTIN(array_set_2D_post);  // array_set_2D_post, 3
TW_MATH_BUILTIN(array_equals);  // array_equals, 2
TW_MATH_BUILTIN(array_create);  // array_create, any
TW_MATH_BUILTIN(array_copy);  // array_copy, 5
TW_MATH_BUILTIN(array_resize);  // array_resize, 2
TW_MATH_BUILTIN(array_push);  // array_push, any
TW_MATH_BUILTIN(array_pop);  // array_pop, 1
TW_MATH_BUILTIN(array_shift);  // array_shift, 1
TW_MATH_BUILTIN(array_insert);  // array_insert, any
TW_MATH_BUILTIN(array_delete);  // array_delete, 3
TW_MATH_BUILTIN(array_sort);  // array_sort, 2
TW_MATH_BUILTIN(array_shuffle);  // array_shuffle, any
TW_MATH_BUILTIN(array_shuffle_ext);  // array_shuffle_ext, any
TW_MATH_BUILTIN(array_first);  // array_first, 1
TW_MATH_BUILTIN(array_last);  // array_last, 1
TW_MATH_BUILTIN(array_create_ext);  // array_create_ext, 2
TW_MATH_BUILTIN(array_find_index);  // array_find_index, any
TW_MATH_BUILTIN(array_get_index);  // array_get_index, any
TW_MATH_BUILTIN(array_contains);  // array_contains, any
TW_MATH_BUILTIN(array_contains_ext);  // array_contains_ext, any
TW_MATH_BUILTIN(array_any);  // array_any, any
TW_MATH_BUILTIN(array_all);  // array_all, any
TW_MATH_BUILTIN(array_foreach);  // array_foreach, any
TW_MATH_BUILTIN(array_reduce);  // array_reduce, any
TW_MATH_BUILTIN(array_filter);  // array_filter, any
TW_MATH_BUILTIN(array_filter_ext);  // array_filter_ext, any
TW_MATH_BUILTIN(array_map);  // array_map, any
TW_MATH_BUILTIN(array_map_ext);  // array_map_ext, any
TW_MATH_BUILTIN(array_copy_while);  // array_copy_while, any
TW_MATH_BUILTIN(array_unique);  // array_unique, any
TW_MATH_BUILTIN(array_unique_ext);  // array_unique_ext, any
TW_MATH_BUILTIN(array_reverse);  // array_reverse, any
TW_MATH_BUILTIN(array_reverse_ext);  // array_reverse_ext, any
TW_MATH_BUILTIN(array_concat);  // array_concat, any
TW_MATH_BUILTIN(array_union);  // array_union, any
TW_MATH_BUILTIN(array_intersection);  // array_intersection, any
TW_MATH_BUILTIN(array_set_owner_internal);  // @@array_set_owner@@, 1
TW_MATH_BUILTIN(random);  // random, 1
TW_MATH_BUILTIN(random_range);  // random_range, 2
TW_MATH_BUILTIN(irandom);  // irandom, 1
TW_MATH_BUILTIN(irandom_range);  // irandom_range, 2
TW_MATH_BUILTIN(random_set_seed);  // random_set_seed, 1
TW_MATH_BUILTIN(random_get_seed);  // random_get_seed, 0
TW_MATH_BUILTIN(randomize);  // randomize, 0
// randomise shares F_randomize.
TW_MATH_BUILTIN(abs);  // abs, 1
TW_MATH_BUILTIN(round);  // round, 1
TW_MATH_BUILTIN(floor);  // floor, 1
TW_MATH_BUILTIN(ceil);  // ceil, 1
TW_MATH_BUILTIN(sign);  // sign, 1
TW_MATH_BUILTIN(frac);  // frac, 1
TW_MATH_BUILTIN(sqrt);  // sqrt, 1
TW_MATH_BUILTIN(sqr);  // sqr, 1
TW_MATH_BUILTIN(exp);  // exp, 1
TW_MATH_BUILTIN(ln);  // ln, 1
TW_MATH_BUILTIN(log2);  // log2, 1
TW_MATH_BUILTIN(log10);  // log10, 1
TW_MATH_BUILTIN(sin);  // sin, 1
TW_MATH_BUILTIN(cos);  // cos, 1
TW_MATH_BUILTIN(tan);  // tan, 1
TW_MATH_BUILTIN(arcsin);  // arcsin, 1
TW_MATH_BUILTIN(arccos);  // arccos, 1
TW_MATH_BUILTIN(arctan);  // arctan, 1
TW_MATH_BUILTIN(arctan2);  // arctan2, 2
TW_MATH_BUILTIN(dsin);  // dsin, 1
TW_MATH_BUILTIN(dcos);  // dcos, 1
TW_MATH_BUILTIN(dtan);  // dtan, 1
TW_MATH_BUILTIN(darcsin);  // darcsin, 1
TW_MATH_BUILTIN(darccos);  // darccos, 1
TW_MATH_BUILTIN(darctan);  // darctan, 1
TW_MATH_BUILTIN(darctan2);  // darctan2, 2
TW_MATH_BUILTIN(degtorad);  // degtorad, 1
TW_MATH_BUILTIN(radtodeg);  // radtodeg, 1
TW_MATH_BUILTIN(power);  // power, 2
TW_MATH_BUILTIN(logn);  // logn, 2
TW_MATH_BUILTIN(min);  // min, any
TW_MATH_BUILTIN(max);  // max, any
TW_MATH_BUILTIN(mean);  // mean, any
TW_MATH_BUILTIN(median);  // median, any
TW_MATH_BUILTIN(choose);  // choose, any
TW_MATH_BUILTIN(clamp);  // clamp, 3
TW_MATH_BUILTIN(lerp);  // lerp, 3
TW_MATH_BUILTIN(real);  // real, 1
TW_MATH_BUILTIN(bool);  // bool, 1
TW_MATH_BUILTIN(string);  // string, any
TW_MATH_BUILTIN(int64);  // int64, 1
TW_MATH_BUILTIN(ptr);  // ptr, 1
TW_MATH_BUILTIN(string_format);  // string_format, 3
TW_MATH_BUILTIN(chr);  // chr, 1
TW_MATH_BUILTIN(ansi_char);  // ansi_char, 1
TW_MATH_BUILTIN(ord);  // ord, 1
TW_MATH_BUILTIN(string_length);  // string_length, 1
TW_MATH_BUILTIN(string_pos);  // string_pos, 2
TW_MATH_BUILTIN(string_pos_ext);  // string_pos_ext, 3
TW_MATH_BUILTIN(string_last_pos);  // string_last_pos, 2
TW_MATH_BUILTIN(string_last_pos_ext);  // string_last_pos_ext, 3
TW_MATH_BUILTIN(string_copy);  // string_copy, 3
TW_MATH_BUILTIN(string_char_at);  // string_char_at, 2
TW_MATH_BUILTIN(string_ord_at);  // string_ord_at, 2
TW_MATH_BUILTIN(string_byte_length);  // string_byte_length, 1
TW_MATH_BUILTIN(string_byte_at);  // string_byte_at, 2
TW_MATH_BUILTIN(string_set_byte_at);  // string_set_byte_at, 3
TW_MATH_BUILTIN(string_delete);  // string_delete, 3
TW_MATH_BUILTIN(string_insert);  // string_insert, 3
TW_MATH_BUILTIN(string_lower);  // string_lower, 1
TW_MATH_BUILTIN(string_upper);  // string_upper, 1
TW_MATH_BUILTIN(string_repeat);  // string_repeat, 2
TW_MATH_BUILTIN(string_letters);  // string_letters, 1
TW_MATH_BUILTIN(string_digits);  // string_digits, 1
TW_MATH_BUILTIN(string_lettersdigits);  // string_lettersdigits, 1
TW_MATH_BUILTIN(string_replace);  // string_replace, 3
TW_MATH_BUILTIN(string_replace_all);  // string_replace_all, 3
TW_MATH_BUILTIN(string_count);  // string_count, 2
TW_MATH_BUILTIN(string_hash_to_newline);  // string_hash_to_newline, 1
TW_MATH_BUILTIN(string_ext);  // string_ext, 2
TW_MATH_BUILTIN(string_trim_start);  // string_trim_start, 1
TW_MATH_BUILTIN(string_trim_end);  // string_trim_end, 1
TW_MATH_BUILTIN(string_trim);  // string_trim, 1
TW_MATH_BUILTIN(string_starts_with);  // string_starts_with, 2
TW_MATH_BUILTIN(string_ends_with);  // string_ends_with, 2
TW_MATH_BUILTIN(string_split);  // string_split, any
TW_MATH_BUILTIN(string_split_ext);  // string_split_ext, any
TW_MATH_BUILTIN(string_join);  // string_join, any
TW_MATH_BUILTIN(string_join_ext);  // string_join_ext, any
TW_MATH_BUILTIN(string_concat);  // string_concat, any
TW_MATH_BUILTIN(string_concat_ext);  // string_concat_ext, any
TW_MATH_BUILTIN(string_foreach);  // string_foreach, any
TW_MATH_BUILTIN(point_distance);  // point_distance, 4
TW_MATH_BUILTIN(point_direction);  // point_direction, 4
TW_MATH_BUILTIN(lengthdir_x);  // lengthdir_x, 2
TW_MATH_BUILTIN(lengthdir_y);  // lengthdir_y, 2
TW_MATH_BUILTIN(point_distance_3d);  // point_distance_3d, 6
TW_MATH_BUILTIN(dot_product);  // dot_product, 4
TW_MATH_BUILTIN(dot_product_normalised);  // dot_product_normalised, 4
// dot_product_normalized shares F_dot_product_normalised.
TW_MATH_BUILTIN(dot_product_3d);  // dot_product_3d, 6
TW_MATH_BUILTIN(dot_product_3d_normalised);  // dot_product_3d_normalised, 6
// dot_product_3d_normalized shares F_dot_product_3d_normalised.
TW_MATH_BUILTIN(math_set_epsilon);  // math_set_epsilon, 1
TW_MATH_BUILTIN(math_get_epsilon);  // math_get_epsilon, 0
TW_MATH_BUILTIN(angle_difference);  // angle_difference, 1
TW_MATH_BUILTIN(weak_ref_create);  // weak_ref_create, 1
TW_MATH_BUILTIN(weak_ref_alive);  // weak_ref_alive, 1
TW_MATH_BUILTIN(weak_ref_any_alive);  // weak_ref_any_alive, any
#undef TW_MATH_BUILTIN

// ---- added with the method builtins (Function_MathTypes.cpp) ----
// The function id of a method object: 100000 + the index of the script it
// runs, or the index of the builtin whose handler it runs; -1 when it matches
// none (or is no method object).
int32_t Method_GetIndex(ZVObjectBase* method);
