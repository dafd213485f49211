// Array search, set and callback builtins of the "Math.." family: searches by
// value or predicate, the callback walks (foreach, reduce, filter, map,
// copy_while), array_create_ext and the set operations (unique, union,
// intersection).
//
// A called function may change the array it is walking: every element is
// handed to it as a counted copy, and the array's length is read again before
// each element is visited and before each store, so a shrinking or
// overwriting callback never leaves a dangling element or an index past the
// end.
#include <cstdint>
#include <vector>

#include "core/Array.h"
#include "core/ArrayAccess.h"
#include "core/Code_Main.h"
#include "core/Compare.h"
#include "core/Convert.h"
#include "core/Fetch.h"
#include "core/GC.h"
#include "core/Method.h"
#include "script/BuiltinResult.h"
#include "functions/Function/ArrayRange.h"
#include "functions/Function/Function_Math.h"
#include "functions/Function/Function_MathEntries.h"
#include "script/Code_Function.h"
#include "script/Error.h"
#include "world/Instance.h"

namespace {

// The array is the holder that value copies report to the collector's write
// barrier while results are stored into it. Never held across a call of
// script code.
using HolderScope = GCProtectScope;

void SetReal(RValue& result, double value) { Builtin_SetNumber(result, value); }

void SetUndefined(RValue& value) {
    RValue_Destroy(&value);
    value.bits = 0;
    value.flags = 0;
    value.kind = VALUE_UNDEFINED;
}

bool ValuesEqual(const RValue* element, const RValue* value) {
    return RValue_Compare(element, value, Math_Epsilon, COMPARE_EQUALITY) == 0;
}

// The function argument i, as ZVGMethod fetches it; a missing argument gets
// the same message. Null on error.
RValue* FetchFunction(RValue* args, int argc, int i, CInstance* self, CInstance* other) {
    if (i >= argc) {
        Error_Raise("%s :: argument %d is neither a method or a function", Function_GetRunningName(), i);
        return nullptr;
    }
    return ZVGMethod(args, i, self, other);
}

// Calls the builtin's function with the caller's self and other. One result
// value serves every call and is released with the caller.
class Callback {
public:
    Callback(RValue* function, CInstance* self, CInstance* other)
        : function_(function),
          self_(static_cast<ZVObjectBase*>(self)),
          other_(static_cast<ZVObjectBase*>(other)) {
        result_.kind = VALUE_UNDEFINED;
    }

    // False when a script exception is pending: the builtin stops.
    bool Call(int argc, RValue* args) {
        SetUndefined(result_);
        return JS_Call(self_, other_, &result_, function_, argc, args) != JS_CALL_EXCEPTION_PENDING;
    }
    // Calls with a counted copy of element index and the index as a real.
    bool CallElement(RefDynamicArrayOfRValue* array, int32_t index) {
        RValue args[2];
        args[0].InitCopy(*array->GetItem(index));
        args[1].InitReal(static_cast<double>(index));
        args[1].flags = 0;
        return Call(2, args);
    }
    const RValue& Result() const { return result_; }
    bool ResultTrue() const { return RValue_ToBool(&result_); }

private:
    RValue* function_;
    ZVObjectBase* self_;
    ZVObjectBase* other_;
    RValue result_;
};

// True when index is still inside the array (a called function may have
// shrunk it).
bool Inside(const RefDynamicArrayOfRValue* array, int32_t index) { return index >= 0 && index < array->length; }
// Whether a callback left the argument holding the same array, with the
// index still inside it (a callback may shrink or replace the array).
bool StillWritable(const RValue& arg, const RefDynamicArrayOfRValue* array, int32_t index) {
    return arg.Kind() == VALUE_ARRAY && arg.arr == array && Inside(array, index);
}

// Visits the range, skipping indices a called function has cut off; visit
// returns false to stop the walk.
template <class Visit>
void Walk(RefDynamicArrayOfRValue* array, const ArrayRange& range, Visit visit) {
    for (int32_t k = 0; k < range.count; ++k) {
        const int32_t index = range.Index(k);
        if (!Inside(array, index)) {
            if (range.step > 0) break;  // every later index is larger still
            continue;
        }
        if (!visit(index)) break;
    }
}

// Appends a copy of value to a new result array that was sized beforehand;
// n counts the elements stored so far.
void StoreResult(RefDynamicArrayOfRValue* out, int32_t& n, const RValue& value) {
    if (n >= out->length) Array_Resize(out, n + 1);
    HolderScope holder(out);
    out->GetItem(n)->Assign(value);
    ++n;
}

// The scratch set of the set builtins: members are values held elsewhere
// (the argument arrays, unchanged while no script code runs), hashed as
// RValue_Hash does, with the number-like kinds hashed by their truncated
// value so that 1, int32 1 and true meet. A value is found when a member of
// the same hash compares equal within the epsilon.
class ValueSet {
public:
    static constexpr int32_t kNone = -1;

    explicit ValueSet(int32_t expected) {
        uint32_t size = 16;
        while (size < static_cast<uint32_t>(expected) * 2u && size < (1u << 30)) size <<= 1;
        heads_.assign(size, kNone);
        entries_.reserve(static_cast<size_t>(expected > 0 ? expected : 0));
    }

    // The member equal to value, or kNone. With memberFirst the member is
    // the first operand of the comparison.
    int32_t Find(const RValue* value, bool memberFirst = false) const {
        return FindHashed(value, Hash(value), memberFirst);
    }

    // The member equal to value, added when there is none; added is set when
    // it is new.
    int32_t Insert(const RValue* value, bool* added = nullptr) {
        const uint32_t h = Hash(value);
        int32_t at = FindHashed(value, h, false);
        if (added != nullptr) *added = at == kNone;
        if (at != kNone) return at;
        if (entries_.size() * 4 >= heads_.size() * 3) Grow();
        at = static_cast<int32_t>(entries_.size());
        const uint32_t slot = h & static_cast<uint32_t>(heads_.size() - 1);
        entries_.push_back(Entry{value, h, heads_[slot], 0});
        heads_[slot] = at;
        return at;
    }

    const RValue* Member(int32_t at) const { return entries_[static_cast<size_t>(at)].value; }
    int32_t& Count(int32_t at) { return entries_[static_cast<size_t>(at)].count; }
    int32_t Size() const { return static_cast<int32_t>(entries_.size()); }

private:
    struct Entry {
        const RValue* value;
        uint32_t hash;
        int32_t next;
        int32_t count;
    };

    static uint32_t Hash(const RValue* value) {
        switch (value->Kind()) {
        case VALUE_INT32: return static_cast<uint32_t>(value->i32);
        case VALUE_INT64: return static_cast<uint32_t>(Real_TruncInt32(static_cast<double>(value->i64)));
        case VALUE_BOOL: return static_cast<uint32_t>(Real_TruncInt32(value->real));
        default: return RValue_Hash(value);
        }
    }

    int32_t FindHashed(const RValue* value, uint32_t h, bool memberFirst) const {
        for (int32_t at = heads_[h & static_cast<uint32_t>(heads_.size() - 1)]; at != kNone;
             at = entries_[static_cast<size_t>(at)].next) {
            const Entry& e = entries_[static_cast<size_t>(at)];
            if (e.hash != h) continue;
            if (memberFirst ? ValuesEqual(e.value, value) : ValuesEqual(value, e.value)) return at;
        }
        return kNone;
    }

    void Grow() {
        heads_.assign(heads_.size() * 2, kNone);
        const uint32_t mask = static_cast<uint32_t>(heads_.size() - 1);
        for (size_t i = 0; i < entries_.size(); ++i) {
            const uint32_t slot = entries_[i].hash & mask;
            entries_[i].next = heads_[slot];
            heads_[slot] = static_cast<int32_t>(i);
        }
    }

    std::vector<int32_t> heads_;
    std::vector<Entry> entries_;
};

// The distinct values of the range in visiting order (first occurrences).
std::vector<const RValue*> DistinctOfRange(RefDynamicArrayOfRValue* array, const ArrayRange& range) {
    std::vector<const RValue*> distinct;
    ValueSet set(range.count);
    for (int32_t k = 0; k < range.count; ++k) {
        const RValue* element = array->GetItem(range.Index(k));
        bool added = false;
        set.Insert(element, &added);
        if (added) distinct.push_back(element);
    }
    return distinct;
}

// Fills a new result array with copies of the values, in order.
void StoreAll(RefDynamicArrayOfRValue* out, const std::vector<const RValue*>& values) {
    Array_Resize(out, static_cast<int32_t>(values.size()));
    HolderScope holder(out);
    for (size_t i = 0; i < values.size(); ++i) out->GetItem(static_cast<int32_t>(i))->Assign(*values[i]);
}

// Every argument as an array (reporting the first that is not one); false
// when one is not.
bool FetchAllArrays(RValue* args, int argc, std::vector<RefDynamicArrayOfRValue*>* arrays) {
    arrays->clear();
    for (int i = 0; i < argc; ++i) {
        RefDynamicArrayOfRValue* a = ArrayRange_FetchArray(args, argc, i, false);
        if (a == nullptr) return false;
        arrays->push_back(a);
    }
    return true;
}

// The predicate walks share this: the array, the function and the range
// from the arguments after the function. False when a fetch failed.
struct PredicateArgs {
    RefDynamicArrayOfRValue* array = nullptr;
    RValue* function = nullptr;
    ArrayRange range;
};
bool FetchPredicateArgs(RValue* args, int argc, CInstance* self, CInstance* other, bool forWriting,
                        PredicateArgs* out) {
    out->array = ArrayRange_FetchArray(args, argc, 0, forWriting);
    if (out->array == nullptr) return false;
    out->function = FetchFunction(args, argc, 1, self, other);
    if (out->function == nullptr) return false;
    out->range = ArrayRange_FromArgs(out->array->length, argc, args, 2);
    return true;
}

}  // namespace

// array_create_ext(size, function): element i is the function's result for i,
// called from the last index down so the array is allocated once.
void F_array_create_ext(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    RefDynamicArrayOfRValue* out = Array_NewResult(result);
    if (argc < 1) return;
    const int32_t size = ZVGI32(args, 0);
    if (size <= 0) return;
    RValue* function = FetchFunction(args, argc, 1, self, other);
    if (function == nullptr) return;
    Callback callback(function, self, other);
    for (int32_t i = size - 1; i >= 0; --i) {
        RValue index;
        index.InitReal(static_cast<double>(i));
        index.flags = 0;
        if (!callback.Call(1, &index)) return;
        if (out->length < size) Array_Resize(out, size);
        HolderScope holder(out);
        out->GetItem(i)->Assign(callback.Result());
    }
}

void F_array_find_index(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    SetReal(result, -1.0);
    PredicateArgs a;
    if (!FetchPredicateArgs(args, argc, self, other, false, &a)) return;
    Callback callback(a.function, self, other);
    Walk(a.array, a.range, [&](int32_t index) {
        if (!callback.CallElement(a.array, index)) return false;
        if (!callback.ResultTrue()) return true;
        SetReal(result, static_cast<double>(index));
        return false;
    });
}

void F_array_get_index(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    SetReal(result, -1.0);
    RefDynamicArrayOfRValue* array = ArrayRange_FetchArray(args, argc, 0, false);
    if (array == nullptr || argc < 2) return;
    const ArrayRange range = ArrayRange_FromArgs(array->length, argc, args, 2);
    for (int32_t k = 0; k < range.count; ++k) {
        const int32_t index = range.Index(k);
        if (ValuesEqual(array->GetItem(index), &args[1])) {
            SetReal(result, static_cast<double>(index));
            return;
        }
    }
}

void F_array_contains(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetBool(result, false);
    RefDynamicArrayOfRValue* array = ArrayRange_FetchArray(args, argc, 0, false);
    if (array == nullptr || argc < 2) return;
    const ArrayRange range = ArrayRange_FromArgs(array->length, argc, args, 2);
    for (int32_t k = 0; k < range.count; ++k) {
        if (ValuesEqual(array->GetItem(range.Index(k)), &args[1])) {
            Builtin_SetBool(result, true);
            return;
        }
    }
}

// array_contains_ext(array, values, all, offset, length): with all, every
// value must occur in the range; without, one visited element must be one of
// the values. An empty values array is always contained.
void F_array_contains_ext(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetBool(result, false);
    RefDynamicArrayOfRValue* array = ArrayRange_FetchArray(args, argc, 0, false);
    if (array == nullptr) return;
    RefDynamicArrayOfRValue* values = ArrayRange_FetchArray(args, argc, 1, false);
    if (values == nullptr) return;
    const bool all = argc > 2 ? ZVGB(args, 2) : false;
    const ArrayRange range = ArrayRange_FromArgs(array->length, argc, args, 3);
    if (values->length == 0) {
        Builtin_SetBool(result, true);
        return;
    }
    if (!all) {
        ValueSet set(values->length);
        for (int32_t i = 0; i < values->length; ++i) set.Insert(values->GetItem(i));
        for (int32_t k = 0; k < range.count; ++k) {
            if (set.Find(array->GetItem(range.Index(k))) != ValueSet::kNone) {
                Builtin_SetBool(result, true);
                return;
            }
        }
        return;
    }
    ValueSet visited(range.count);
    for (int32_t k = 0; k < range.count; ++k) visited.Insert(array->GetItem(range.Index(k)));
    for (int32_t i = 0; i < values->length; ++i)
        if (visited.Find(values->GetItem(i), true) == ValueSet::kNone) return;
    Builtin_SetBool(result, true);
}

void F_array_any(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    Builtin_SetBool(result, false);
    PredicateArgs a;
    if (!FetchPredicateArgs(args, argc, self, other, false, &a)) return;
    Callback callback(a.function, self, other);
    Walk(a.array, a.range, [&](int32_t index) {
        if (!callback.CallElement(a.array, index)) return false;
        if (!callback.ResultTrue()) return true;
        Builtin_SetBool(result, true);
        return false;
    });
}

void F_array_all(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    Builtin_SetBool(result, true);
    PredicateArgs a;
    if (!FetchPredicateArgs(args, argc, self, other, false, &a)) return;
    Callback callback(a.function, self, other);
    Walk(a.array, a.range, [&](int32_t index) {
        if (!callback.CallElement(a.array, index)) return false;
        if (callback.ResultTrue()) return true;
        Builtin_SetBool(result, false);
        return false;
    });
}

void F_array_foreach(RValue&, CInstance* self, CInstance* other, int argc, RValue* args) {
    PredicateArgs a;
    if (!FetchPredicateArgs(args, argc, self, other, false, &a)) return;
    Callback callback(a.function, self, other);
    Walk(a.array, a.range, [&](int32_t index) { return callback.CallElement(a.array, index); });
}

// array_reduce(array, function, initial, offset, length): the accumulator
// starts as initial, or as the first visited element (then skipped), and
// becomes each call's result.
void F_array_reduce(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    RefDynamicArrayOfRValue* array = ArrayRange_FetchArray(args, argc, 0, false);
    if (array == nullptr) return;
    RValue* function = FetchFunction(args, argc, 1, self, other);
    if (function == nullptr) return;
    const ArrayRange range = ArrayRange_FromArgs(array->length, argc, args, 3);
    RValue accumulator;
    int32_t first = 0;
    if (argc > 2) {
        accumulator.InitCopy(args[2]);
    } else {
        if (range.Empty()) {
            Error_Raise("array_reduce :: called with both empty array and no initial value");
            return;
        }
        accumulator.InitCopy(*array->GetItem(range.start));
        first = 1;
    }
    Callback callback(function, self, other);
    for (int32_t k = first; k < range.count; ++k) {
        const int32_t index = range.Index(k);
        if (!Inside(array, index)) {
            if (range.step > 0) break;
            continue;
        }
        RValue call[3];
        call[0].InitCopy(accumulator);
        call[1].InitCopy(*array->GetItem(index));
        call[2].InitReal(static_cast<double>(index));
        call[2].flags = 0;
        const bool go = callback.Call(3, call);
        accumulator.Assign(callback.Result());
        if (!go) break;
    }
    result.Assign(accumulator);
}

void F_array_filter(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    RefDynamicArrayOfRValue* out = Array_NewResult(result);
    PredicateArgs a;
    if (!FetchPredicateArgs(args, argc, self, other, false, &a)) return;
    Array_Resize(out, a.range.count);
    int32_t n = 0;
    Callback callback(a.function, self, other);
    Walk(a.array, a.range, [&](int32_t index) {
        RValue element(*a.array->GetItem(index));
        if (!callback.CallElement(a.array, index)) return false;
        if (callback.ResultTrue()) StoreResult(out, n, element);
        return true;
    });
    Array_Resize(out, n);
}

// array_filter_ext(array, predicate, offset, length): the kept elements are
// moved to the front of the range, in walking order; the length stays.
void F_array_filter_ext(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    SetReal(result, 0.0);
    PredicateArgs a;
    if (!FetchPredicateArgs(args, argc, self, other, true, &a)) return;
    int32_t write = a.range.start;
    int32_t kept = 0;
    Callback callback(a.function, self, other);
    Walk(a.array, a.range, [&](int32_t index) {
        RValue element(*a.array->GetItem(index));
        if (!callback.CallElement(a.array, index)) return false;
        if (!callback.ResultTrue()) return true;
        if (!StillWritable(args[0], a.array, write)) return false;
        RValue_SetArrayElement(&args[0], &element, static_cast<ZVObjectBase*>(self), write);
        write += a.range.step;
        ++kept;
        return true;
    });
    SetReal(result, static_cast<double>(kept));
}

void F_array_map(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    RefDynamicArrayOfRValue* out = Array_NewResult(result);
    PredicateArgs a;
    if (!FetchPredicateArgs(args, argc, self, other, false, &a)) return;
    Array_Resize(out, a.range.count);
    int32_t n = 0;
    Callback callback(a.function, self, other);
    Walk(a.array, a.range, [&](int32_t index) {
        if (!callback.CallElement(a.array, index)) return false;
        StoreResult(out, n, callback.Result());
        return true;
    });
    Array_Resize(out, n);
}

void F_array_map_ext(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    SetReal(result, 0.0);
    PredicateArgs a;
    if (!FetchPredicateArgs(args, argc, self, other, true, &a)) return;
    int32_t visited = 0;
    Callback callback(a.function, self, other);
    Walk(a.array, a.range, [&](int32_t index) {
        if (!callback.CallElement(a.array, index)) return false;
        if (!StillWritable(args[0], a.array, index)) return false;
        RValue_SetArrayElement(&args[0], &callback.Result(), static_cast<ZVObjectBase*>(self), index);
        ++visited;
        return true;
    });
    SetReal(result, static_cast<double>(visited));
}

void F_array_copy_while(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    RefDynamicArrayOfRValue* out = Array_NewResult(result);
    PredicateArgs a;
    if (!FetchPredicateArgs(args, argc, self, other, false, &a)) return;
    Array_Resize(out, a.range.count);
    int32_t n = 0;
    Callback callback(a.function, self, other);
    Walk(a.array, a.range, [&](int32_t index) {
        RValue element(*a.array->GetItem(index));
        if (!callback.CallElement(a.array, index)) return false;
        if (!callback.ResultTrue()) return false;
        StoreResult(out, n, element);
        return true;
    });
    Array_Resize(out, n);
}

void F_array_unique(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RefDynamicArrayOfRValue* out = Array_NewResult(result);
    RefDynamicArrayOfRValue* array = ArrayRange_FetchArray(args, argc, 0, false);
    if (array == nullptr) return;
    const ArrayRange range = ArrayRange_FromArgs(array->length, argc, args, 1);
    StoreAll(out, DistinctOfRange(array, range));
}

// array_unique_ext(array, offset, length): the distinct values are stored
// back from the range's start in walking order; the length stays.
void F_array_unique_ext(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    SetReal(result, 0.0);
    RefDynamicArrayOfRValue* array = ArrayRange_FetchArray(args, argc, 0, true);
    if (array == nullptr) return;
    const ArrayRange range = ArrayRange_FromArgs(array->length, argc, args, 1);
    // Copies: the stores below overwrite the slots the values come from.
    std::vector<RValue> distinct;
    {
        const std::vector<const RValue*> found = DistinctOfRange(array, range);
        distinct.reserve(found.size());
        for (const RValue* v : found) distinct.emplace_back(*v);
    }
    int32_t write = range.start;
    for (const RValue& v : distinct) {
        // A store may run an accessor's setter, which may change the array.
        if (args[0].Kind() != VALUE_ARRAY || args[0].arr != array || !Inside(array, write)) break;
        RValue_SetArrayElement(&args[0], &v, static_cast<ZVObjectBase*>(self), write);
        write += range.step;
    }
    SetReal(result, static_cast<double>(distinct.size()));
}

void F_array_union(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 2) {
        Error_Raise("array_union :: needs at least 2 arguments to operate on");
        return;
    }
    RefDynamicArrayOfRValue* out = Array_NewResult(result);
    std::vector<RefDynamicArrayOfRValue*> arrays;
    if (!FetchAllArrays(args, argc, &arrays)) return;
    int64_t total = 0;
    for (RefDynamicArrayOfRValue* a : arrays) total += a->length;
    ValueSet set(static_cast<int32_t>(total < INT32_MAX ? total : INT32_MAX));
    std::vector<const RValue*> ordered;
    for (RefDynamicArrayOfRValue* a : arrays) {
        for (int32_t i = 0; i < a->length; ++i) {
            bool added = false;
            set.Insert(a->GetItem(i), &added);
            if (added) ordered.push_back(a->GetItem(i));
        }
    }
    StoreAll(out, ordered);
}

// array_intersection(arrays): the distinct values of argument 0, in its
// order, that occur in every other argument. A member's count is the number
// of the last argument (from 1) up to which it occurred in every argument.
void F_array_intersection(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 2) {
        Error_Raise("array_intersection :: needs at least 2 arguments to operate on");
        return;
    }
    RefDynamicArrayOfRValue* out = Array_NewResult(result);
    std::vector<RefDynamicArrayOfRValue*> arrays;
    if (!FetchAllArrays(args, argc, &arrays)) return;
    ValueSet set(arrays[1]->length);
    for (int32_t i = 0; i < arrays[1]->length; ++i) set.Count(set.Insert(arrays[1]->GetItem(i))) = 1;
    for (int a = 2; a < argc; ++a) {
        for (int32_t i = 0; i < arrays[static_cast<size_t>(a)]->length; ++i) {
            // A value missing from an earlier argument can never reach the
            // full count, so it need not enter the set.
            const int32_t at = set.Find(arrays[static_cast<size_t>(a)]->GetItem(i));
            if (at != ValueSet::kNone && set.Count(at) == a - 1) set.Count(at) = a;
        }
    }
    std::vector<const RValue*> common;
    for (int32_t i = 0; i < arrays[0]->length; ++i) {
        const int32_t at = set.Find(arrays[0]->GetItem(i));
        if (at == ValueSet::kNone || set.Count(at) != argc - 1) continue;
        common.push_back(arrays[0]->GetItem(i));
        set.Count(at) = -1;
    }
    StoreAll(out, common);
}
