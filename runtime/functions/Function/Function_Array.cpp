// Array builtins: creation and size, element access by builtin (also in two
// dimensions), structural edits, comparison, sorting, shuffling, reversing,
// and the shared range, fetch and resize helpers of the array builtins.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "core/Array.h"
#include "core/ArrayAccess.h"
#include "core/Code_Main.h"
#include "core/Compare.h"
#include "core/Fetch.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/Method.h"
#include "core/Random.h"
#include "script/BuiltinResult.h"
#include "functions/Function/ArrayRange.h"
#include "functions/Function/Function_Math.h"
#include "script/Code_Function.h"
#include "script/Error.h"
#include "world/Instance.h"

// Gives each builtin the prefix F_ and the same five parameters. A builtin that returns without
// touching result leaves in it whatever the caller put there.
#define ARRAY_BUILTIN(name) void F_##name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)

// ---- shared helpers ----

ArrayRange ArrayRange_FromArgs(int32_t len, int argc, const RValue* args, int offsetArg) {
    // With both arguments absent the range is offset 0 and length len, the whole array forward.
    // The length is looked for right after the offset, so it cannot be given alone.
    const double offset = argc > offsetArg ? ZVGR(args, offsetArg) : 0.0;
    const double length = argc > offsetArg + 1 ? ZVGR(args, offsetArg + 1) : static_cast<double>(len);
    return ArrayRange_Make(len, offset, length);
}

RefDynamicArrayOfRValue* ArrayRange_FetchArray(RValue* args, int argc, int i, bool forWriting) {
    if (i >= argc || args == nullptr) {
        Error_Raise("%s :: argument %d is not an array", Function_GetRunningName(), i);
        return nullptr;
    }
    return ZVGArray(args, i, forWriting);
}

namespace {

// An array is kept on the collector's protect stack while it is filled, so
// the write barriers of the stored values name it as holder.
using Protect = GCProtectScope;

// Overwrites the slot without releasing what it held. Use it only on slots whose value was already
// destroyed or moved elsewhere by bits.
void SetUndefinedBits(RValue* v) {
    v->bits = 0;
    v->flags = 0;
    v->kind = VALUE_UNDEFINED;
}

// Reallocates the block to exactly size elements; the slots past size must
// already be released. A failed shrink keeps the larger block.
void ShrinkStorage(RefDynamicArrayOfRValue* array, int32_t size) {
    // The length is set before the reallocation, so it is right even when the block cannot be made
    // smaller.
    array->length = size;
    // An empty array holds no block at all: items is null and capacity 0.
    if (size == 0) {
        MemFree(array->items);
        array->items = nullptr;
        array->capacity = 0;
        return;
    }
    void* block = MemReallocNoClear(array->items, static_cast<size_t>(size) * sizeof(RValue));
    if (block != nullptr) {
        array->items = static_cast<RValue*>(block);
        array->capacity = size;
    }
}

// Grows the block to exactly size elements (more than the length); the new
// slots hold the real 0. False when no memory could be had.
bool GrowStorage(RefDynamicArrayOfRValue* array, int32_t size) {
    // A block with enough room is used as it is, so the capacity can stay above size here;
    // Array_Resize trims it afterwards.
    if (size > array->capacity) {
        void* block = MemReallocNoClear(array->items, static_cast<size_t>(size) * sizeof(RValue));
        if (block == nullptr) return false;
        array->items = static_cast<RValue*>(block);
        array->capacity = size;
    }
    // The reallocation does not clear, and spare slots may hold old bits, so every slot from the
    // old length on is zeroed. The size must not be below the length, or the byte count would
    // wrap.
    std::memset(static_cast<void*>(array->items + array->length), 0,
                static_cast<size_t>(size - array->length) * sizeof(RValue));
    array->length = size;
    return true;
}

}  // namespace

// Going from 5 elements to 3 releases items 3 and 4 and then cuts the block; going from 3 to 5
// adds two zeros. An equal size changes nothing, and a null array is ignored.
void Array_Resize(RefDynamicArrayOfRValue* array, int32_t size) {
    if (array == nullptr) return;
    if (size < 0) size = 0;
    const int32_t len = array->length;
    if (size < len) {
        for (int32_t i = size; i < len; ++i) {
            // The values must be released while the block still holds them; the reallocation would
            // drop the slots without releasing anything.
            RValue_Destroy(&array->items[i]);
            SetUndefinedBits(&array->items[i]);
        }
        ShrinkStorage(array, size);
    } else if (size > len) {
        if (GrowStorage(array, size) && array->capacity != size) {
            // The block had spare room: trim it to the new length.
            void* block = MemReallocNoClear(array->items, static_cast<size_t>(size) * sizeof(RValue));
            if (block != nullptr) {
                array->items = static_cast<RValue*>(block);
                array->capacity = size;
            }
        }
    }
}

namespace {

// ---- local helpers ----

bool HoldsArray(const RValue* v) { return v->Kind() == VALUE_ARRAY && v->arr != nullptr; }

// Argument 0 of the element access builtins: a reference (a pointer value
// addressing an element slot, as reference-mode reads make) is followed.
RValue* Follow(RValue* v) {
    // One level is followed. An owned pointer is a value in its own right and is returned
    // unfollowed, as is a null one.
    if (v->Kind() == VALUE_PTR && v->ptr != nullptr && (v->flags & VALUE_FLAG_OWNED) == 0)
        return static_cast<RValue*>(v->ptr);
    return v;
}

ZVObjectBase* AsObject(CInstance* instance) { return instance; }

// ---- equality ----

// Element-wise equality; nested arrays compare by the same rule. A pair of
// arrays met again while it is being compared (an array that holds itself)
// counts as equal, so self-holding arrays end the walk instead of recursing
// without bound.
bool ArraysEqual(RefDynamicArrayOfRValue* a, RefDynamicArrayOfRValue* b,
                 std::vector<std::pair<RefDynamicArrayOfRValue*, RefDynamicArrayOfRValue*>>& path) {
    // Different lengths settle the answer before any element is read.
    if (a->length != b->length) return false;
    for (const auto& p : path)
        if (p.first == a && p.second == b) return true;
    // path holds just the pairs being compared on the way down to here. The pair is removed on
    // return, so two arrays that meet again side by side are compared again, and the search above
    // costs as much as the nesting is deep.
    path.emplace_back(a, b);
    bool equal = true;
    for (int32_t i = 0; i < a->length && equal; ++i) {
        RValue* x = &a->items[i];
        RValue* y = &b->items[i];
        // The walk goes deeper only when both sides hold arrays. An array against a number, or
        // against an array value with a null pointer, is left to RValue_Compare.
        if (HoldsArray(x) && HoldsArray(y))
            equal = ArraysEqual(x->arr, y->arr, path);
        else
            equal = RValue_Compare(x, y, MathEpsilon, COMPARE_EQUALITY) == 0;
    }
    path.pop_back();
    return equal;
}

// ---- two-dimensional access ----

struct Messages2D {
    // The error texts of one two-dimensional builtin. outOfRange is a format that takes the index
    // and then the length; the other three are raised as plain text.
    const char* wrongCount;
    const char* notArray;
    const char* rowNotArray;
    const char* outOfRange;
};

const Messages2D kGet2D = {"array_get_2D :: takes 3 arguments", "array_get_2D :: argument 0 is not an array",
                           "array_get_2D :: first referenced entry is not an array",
                           "array_get_2d :: variable Index [%d] out of range [%d]"};
const Messages2D kSet2D = {"array_set_2d :: takes 4 arguments", "array_set_2d :: argument 0 is not an array",
                           "array_set_2D :: first referenced entry is not an array",
                           "array_set_2d :: variable Index [%d] out of range [%d]"};
const Messages2D kSet2DPre = {"array_set_2d_pre :: takes 4 arguments",
                              "array_set_2d_pre :: argument 0 is not an array",
                              "array_set_2D_pre :: first referenced entry is not an array",
                              "array_set_2d_pre :: variable Index [%d] out of range [%d]"};
const Messages2D kSet2DPost = {"array_set_2d_post :: takes 4 arguments",
                               "array_set_2d_post :: argument 0 is not an array",
                               "array_set_2D_post :: first referenced entry is not an array",
                               "array_set_2d_post :: variable Index [%d] out of range [%d]"};

// Get returns the element and Set returns nothing. SetPre returns the value just stored and
// SetPost the value that was there before the store.
enum class Mode2D { Get, Set, SetPre, SetPost };

// Works in two steps: fetch the row from the outer array with index i, then read or store element
// j of that row. The arguments are checked in full before either index is read.
void Access2D(RValue& result, CInstance* self, int argc, RValue* args, Mode2D mode) {
    const Messages2D& m = mode == Mode2D::Get      ? kGet2D
                          : mode == Mode2D::Set    ? kSet2D
                          : mode == Mode2D::SetPre ? kSet2DPre
                                                   : kSet2DPost;
    const int needed = mode == Mode2D::Get ? 3 : 4;
    // source is null only without arguments, and the count check below returns in that case before
    // source is dereferenced.
    RValue* source = argc >= 1 ? Follow(&args[0]) : nullptr;
    if (argc != needed) {
        const bool arrayArg = source != nullptr && source->Kind() == VALUE_ARRAY;
        // Set reports a wrong count whatever argument 0 is. The other modes do so only when
        // argument 0 is an array, and otherwise report that it is not one.
        Error_RaiseText(mode == Mode2D::Set || arrayArg ? m.wrongCount : m.notArray);
        return;
    }
    if (source->Kind() != VALUE_ARRAY) {
        Error_RaiseText(m.notArray);
        return;
    }
    if (source->arr == nullptr) {
        // An array value with a null pointer ends Set silently; the other modes raise the count
        // message.
        if (mode != Mode2D::Set) Error_RaiseText(m.wrongCount);
        return;
    }
    const int32_t i = ZVGI32(args, 1);
    const int32_t j = ZVGI32(args, 2);
    // The index error is a shared record. It is cleared here so that the test at the end sees
    // errors of this call alone.
    ArrayIndexError_Clear();
    RValue rowValue;
    rowValue.kind = VALUE_UNDEFINED;
    {
        // The outer array's own owner is current for this one access; the scope closes before the
        // row itself is read or written.
        ArrayOwnerScope owner(source->arr->owner);
        // The setters reach the row's slot, growing the outer array and making
        // the slot an array when needed.
        Array_GetElement(&rowValue, source, AsObject(self), i, mode != Mode2D::Get, mode != Mode2D::Get);
    }
    // For the setters rowValue may be a reference to the slot in the outer array, and the store
    // must go through it to reach the real row. For Get it is already the row.
    RValue* row = Follow(&rowValue);
    if (!HoldsArray(row)) {
        Error_RaiseText(m.rowNotArray);
        return;
    }
    if (mode == Mode2D::Get) {
        Array_GetElement(&result, row, AsObject(self), j, false, false);
    } else {
        // The old element has to be read before the store replaces it.
        if (mode == Mode2D::SetPost) Array_GetElement(&result, row, AsObject(self), j, false, false);
        RValue_SetArrayElement(row, &args[3], AsObject(self), j);
        if (mode == Mode2D::SetPre) result.Assign(args[3]);
    }
    // One test at the end covers the row access and the element access, since both report through
    // the same record.
    if (ArrayIndexError.set) Error_Raise(m.outOfRange, ArrayIndexError.index, ArrayIndexError.length);
}

// ---- sorting ----

// Three-way quicksort over the elements, moving the 16-byte values directly.
// Every loop is bounded by indices, so a comparison that is inconsistent
// (a script function, or the tolerance of number equality) can give an odd
// order but never reach outside the range. cmp(x, y) < 0 puts x first.
// cmp.Stopped() ends the sort early (a script error, or the array changed
// under the sort); the elements are then still all present.
template <class Cmp>
class Sorter {
public:
    // Keeps the address of the element block for the whole sort. A block that moves makes it
    // stale, which is why ScriptCmp checks for that after each call.
    Sorter(RValue* items, Cmp& cmp) : a_(items), cmp_(cmp) {}

    // Sorts items lo to hi, both included. depth is the number of partition rounds left before the
    // range goes to the heap sort, which keeps bad pivots from making the sort quadratic.
    void Sort(int32_t lo, int32_t hi, int depth) {
        // Ranges of 17 elements or fewer leave the loop and go to the insertion sort.
        while (hi - lo > 16) {
            if (cmp_.Stopped()) return;
            if (depth-- <= 0) {
                HeapSort(lo, hi);
                return;
            }
            // Median of three as the pivot, moved to lo.
            const int32_t mid = lo + (hi - lo) / 2;
            // The three exchanges order the values at lo, mid and hi: 9, 2, 5 becomes 2, 9, 5 and
            // then 2, 5, 9. The median 5 is then at mid and moves to lo as the pivot.
            if (Less(mid, lo)) Swap(mid, lo);
            if (Less(hi, lo)) Swap(hi, lo);
            if (Less(hi, mid)) Swap(hi, mid);
            if (cmp_.Stopped()) return;
            Swap(lo, mid);
            // The pivot needs its own copy because the element at lo moves as soon as a smaller
            // one is found.
            typename Cmp::Pivot pivot(a_[lo]);
            // During the partition, lo to lt - 1 is below the pivot, lt to i - 1 equals it, i to
            // gt is unseen and gt + 1 to hi is above it. An element swapped in from gt is still
            // unseen, so i stays where it is in that case.
            int32_t lt = lo, gt = hi, i = lo + 1;
            while (i <= gt) {
                const int c = cmp_(a_[i], pivot.value);
                // Must come before the exchanges: once the comparison has stopped, the block may
                // have moved and a_ may no longer be touched.
                if (cmp_.Stopped()) return;
                if (c < 0)
                    Swap(lt++, i++);
                else if (c > 0)
                    Swap(i, gt--);
                else
                    ++i;
            }
            // Recurse into the smaller side, loop on the larger.
            if (lt - lo < hi - gt) {
                // Items lt to gt equal the pivot and are already in place, so neither side
                // includes them. Recursing into the smaller side keeps the call depth logarithmic.
                Sort(lo, lt - 1, depth);
                lo = gt + 1;
            } else {
                Sort(gt + 1, hi, depth);
                hi = lt - 1;
            }
        }
        InsertionSort(lo, hi);
    }

private:
    bool Less(int32_t x, int32_t y) { return cmp_(a_[x], a_[y]) < 0; }

    // Exchanges the raw bits without touching any reference count. t must end as unset, or its
    // destructor would release a value that now lives in the array.
    void Swap(int32_t x, int32_t y) {
        if (x == y) return;
        RValue t;
        RValue_CopyBits(&t, &a_[x]);
        RValue_CopyBits(&a_[x], &a_[y]);
        RValue_CopyBits(&a_[y], &t);
        t.kind = VALUE_UNSET;  // moved, not owned
    }

    // Equal neighbours are not exchanged, so this step alone keeps their order. The partition and
    // the heap sort do not, so the sort as a whole is not stable.
    void InsertionSort(int32_t lo, int32_t hi) {
        for (int32_t i = lo + 1; i <= hi; ++i)
            for (int32_t j = i; j > lo; --j) {
                const bool less = Less(j, j - 1);
                // The comparison runs first and the stop is tested after it, because the
                // comparison itself can cause the stop; no exchange may follow then.
                if (cmp_.Stopped() || !less) break;
                Swap(j, j - 1);
            }
    }

    // root and child count from base, so with base 10 the children of root 1 are items 13 and 14.
    // The larger child moves up until the root is no smaller than both.
    void SiftDown(int32_t base, int32_t root, int32_t n) {
        for (;;) {
            int32_t child = 2 * root + 1;
            if (child >= n) return;
            if (child + 1 < n && Less(base + child, base + child + 1)) ++child;
            if (cmp_.Stopped() || !Less(base + root, base + child)) return;
            Swap(base + root, base + child);
            root = child;
        }
    }

    // Builds a heap with the largest element at lo, then repeatedly moves that element to the end
    // of the shrinking range and repairs the heap.
    void HeapSort(int32_t lo, int32_t hi) {
        const int32_t n = hi - lo + 1;
        for (int32_t r = n / 2 - 1; r >= 0 && !cmp_.Stopped(); --r) SiftDown(lo, r, n);
        for (int32_t end = n - 1; end > 0 && !cmp_.Stopped(); --end) {
            Swap(lo, lo + end);
            SiftDown(lo, 0, end);
        }
    }

    RValue* a_;
    Cmp& cmp_;
};

// Twice the whole part of log2(n), plus 4: for 1000 elements the halving runs 9 times and the
// result is 22. Reasonable pivots stay well below it.
int SortDepth(int32_t n) {
    int depth = 0;
    while (n > 1) {
        n >>= 1;
        ++depth;
    }
    return 2 * depth + 4;
}

// A pivot held by bits: the comparisons run no script code, so the element
// it came from stays alive for the whole partition.
struct BitPivot {
    explicit BitPivot(const RValue& v) { RValue_CopyBits(&value, &v); }
    // The value still belongs to the array, so the copy is marked unset and its destructor
    // releases nothing.
    ~BitPivot() { value.kind = VALUE_UNSET; }
    BitPivot(const BitPivot&) = delete;
    BitPivot& operator=(const BitPivot&) = delete;
    RValue value;
};

// Numbers only: the tolerance rule inline.
struct NumberCmp {
    using Pivot = BitPivot;
    double epsilon;
    bool descending;
    int operator()(const RValue& x, const RValue& y) const {
        // Reads the number field without looking at the kind, so this comparison is valid only
        // when every element is a number; array_sort checks that first.
        const int c = RValue_NumberOrder(x.real, y.real, epsilon);
        return descending ? -c : c;
    }
    bool Stopped() const { return false; }
};

// Any values: the runtime's comparison in equality mode.
struct ValueCmp {
    using Pivot = BitPivot;
    double epsilon;
    bool descending;
    int operator()(const RValue& x, const RValue& y) const {
        int c = RValue_Compare(&x, &y, epsilon, COMPARE_EQUALITY);
        // A pair without an order counts as equal. This has to happen before the sign is turned,
        // or the special code would be taken for an order.
        if (c == COMPARE_UNORDERED) c = 0;
        return descending ? -c : c;
    }
    bool Stopped() const { return false; }
};

// A script comparison function. The pivot is a counted copy and each call
// gets counted copies of its two elements, so the function may store into
// the array without freeing a value the sort still uses; when it resizes
// the array (the element block moves or the length changes) the sort stops.
struct ScriptCmp {
    struct Pivot {
        explicit Pivot(const RValue& v) : value(v) {}
        RValue value;
    };
    ZVObjectBase* self;
    ZVObjectBase* other;
    const RValue* function;
    RefDynamicArrayOfRValue* array;
    RValue* items;
    int32_t length;
    // stopped ends the sort for either reason; changed is set only for a resized array and tells
    // array_sort to raise its error.
    bool stopped = false;
    bool changed = false;

    int operator()(const RValue& x, const RValue& y) {
        // After a stop the function is not called again, even when the sorter still asks for a
        // comparison on its way out.
        if (stopped) return 0;
        RValue callArgs[2] = {x, y};
        RValue out;
        out.kind = VALUE_UNDEFINED;
        const int status = JS_Call(self, other, &out, function, 2, callArgs);
        // Tested before the status, so a function that resized the array and then failed is still
        // reported as a resize.
        if (array->items != items || array->length != length) {
            stopped = changed = true;
            return 0;
        }
        if (status != JS_CALL_DONE) {
            stopped = true;
            return 0;
        }
        // A negative result puts x first, a positive one y, and 0 treats them as equal.
        return out.AsInt32();
    }
    bool Stopped() const { return stopped; }
};

}  // namespace

// ---- creation and size ----

ARRAY_BUILTIN(array_length) {
    (void)self;
    (void)other;
    // Without an array the result is left untouched and no error is raised.
    if (argc < 1 || !HoldsArray(&args[0])) return;
    Builtin_SetNumber(result, args[0].arr->length);
}

ARRAY_BUILTIN(array_length_2d) {
    (void)self;
    (void)other;
    // The 0 is set first and stays when the argument is no array, the index is outside it or the
    // row is not an array.
    Builtin_SetNumber(result, 0.0);
    if (argc < 2 || !HoldsArray(&args[0])) return;
    const int32_t i = ZVGI32(args, 1);
    RefDynamicArrayOfRValue* array = args[0].arr;
    if (i < 0 || i >= array->length) return;
    const RValue* row = &array->items[i];
    if (HoldsArray(row)) Builtin_SetNumber(result, row->arr->length);
}

ARRAY_BUILTIN(array_height_2d) {
    (void)self;
    (void)other;
    // Returns the outer length, and only with exactly one argument; any other count gives 0.
    if (argc == 1 && HoldsArray(&args[0]))
        Builtin_SetNumber(result, args[0].arr->length);
    else
        Builtin_SetNumber(result, 0.0);
}

ARRAY_BUILTIN(array_create) {
    (void)self;
    (void)other;
    const int32_t size = argc >= 1 ? ZVGI32(args, 0) : 0;
    RefDynamicArrayOfRValue* array = Array_NewResult(result, size > 0 ? size : 0);
    // Without a fill value the elements stay the real 0 that the new block holds.
    if (argc < 2 || array->length == 0) return;
    Protect protect(array);
    // The block holds zero bytes (the real 0): no release before the copy.
    for (int32_t i = array->length - 1; i >= 0; --i) array->items[i].InitCopy(args[1]);
}

ARRAY_BUILTIN(array_resize) {
    (void)self;
    (void)other;
    (void)result;
    // With too few arguments and a first one that is not an array, the fetch raises its own
    // message and the count is not reported.
    RefDynamicArrayOfRValue* array = ArrayRange_FetchArray(args, argc, 0, true);
    if (array == nullptr) return;
    if (argc < 2) {
        Error_Raise("array_resize :: takes 2 arguments");
        return;
    }
    Array_Resize(array, ZVGI32(args, 1));
}

ARRAY_BUILTIN(array_set_owner_internal) {
    (void)self;
    (void)other;
    (void)result;
    if (argc < 1) return;
    // The number is taken as an object address bit for bit. Unlike ArrayOwnerScope nothing
    // restores the old owner, so it stays in force until it is set again.
    CurrentArrayOwner = reinterpret_cast<ZVObjectBase*>(static_cast<intptr_t>(ZVGI64(args, 0)));
}

ARRAY_BUILTIN(array_first) {
    (void)self;
    (void)other;
    RefDynamicArrayOfRValue* array = ArrayRange_FetchArray(args, argc, 0, false);
    // An empty array has no first element; the result is left as it came.
    if (array == nullptr || array->length == 0) return;
    result.Assign(array->items[0]);
}

ARRAY_BUILTIN(array_last) {
    (void)self;
    (void)other;
    RefDynamicArrayOfRValue* array = ArrayRange_FetchArray(args, argc, 0, false);
    if (array == nullptr || array->length == 0) return;
    result.Assign(array->items[array->length - 1]);
}

ARRAY_BUILTIN(array_equals) {
    (void)self;
    (void)other;
    Builtin_SetBool(result, false);
    // With more than two arguments the error is raised and the first two are still compared. With
    // fewer, the result stays false.
    if (argc != 2) Error_Raise("array_equals :: takes 2 arguments");
    if (argc < 2) return;
    if (!HoldsArray(&args[0]) || !HoldsArray(&args[1])) return;
    std::vector<std::pair<RefDynamicArrayOfRValue*, RefDynamicArrayOfRValue*>> path;
    Builtin_SetBool(result, ArraysEqual(args[0].arr, args[1].arr, path));
}

// ---- element access ----

ARRAY_BUILTIN(array_get) {
    (void)other;
    if (argc < 1) {
        Error_Raise("array_get :: takes 2 arguments");
        return;
    }
    // Argument 0 may be a reference to a slot; the kind test and the access both use what it
    // points to.
    RValue* source = Follow(&args[0]);
    if (source->Kind() != VALUE_ARRAY) {
        Error_Raise("array_get :: argument 0 is not an array %d(%08x)", static_cast<int>(source->Kind()),
                    source->Kind());
        return;
    }
    if (source->arr == nullptr || argc < 2) {
        Error_Raise("array_get :: takes 2 arguments");
        return;
    }
    // The optional third argument asks for a reference to the element instead of its value;
    // without it the value is read.
    const bool referenceMode = argc > 2 ? ZVGB(args, 2) : false;
    const int32_t index = ZVGI32(args, 1);
    ArrayIndexError_Clear();
    Array_GetElement(&result, source, AsObject(self), index, referenceMode, false);
    // Out-of-range reads are reported through the shared record, not through a return value, so it
    // has to be looked at after the access.
    if (ArrayIndexError.set)
        Error_Raise("array_get :: Index [%d] out of range [%d]", ArrayIndexError.index, ArrayIndexError.length);
}

namespace {

// The valid case comes first and returns; whatever falls through has the wrong argument count or
// no array and only selects a message.
void ArraySet(RValue& result, CInstance* self, int argc, RValue* args, bool pre) {
    RValue* source = argc >= 1 ? Follow(&args[0]) : nullptr;
    if (argc == 3 && HoldsArray(source)) {
        ArrayIndexError_Clear();
        const int32_t index = ZVGI32(args, 1);
        RValue_SetArrayElement(source, &args[2], AsObject(self), index);
        if (ArrayIndexError.set) {
            Error_Raise(pre ? "array_set_pre :: variable Index [%d] out of range [%d]"
                            : "array_set :: variable Index [%d] out of range [%d]",
                        ArrayIndexError.index, ArrayIndexError.length);
            return;
        }
        // The result is written after the store was found to be in range, so a failed store
        // returns no value. Without pre the result is never written.
        if (pre) result.Assign(args[2]);
        return;
    }
    if (pre) {
        const bool isArray = source != nullptr && source->Kind() == VALUE_ARRAY;
        Error_RaiseText(isArray ? "array_set_pre :: takes 3 arguments" : "array_set_pre :: argument 0 is not an array");
    } else {
        const bool isArray = argc >= 1 && args[0].Kind() == VALUE_ARRAY;
        Error_RaiseText(isArray ? "array_set :: takes 3 arguments" : "array_set :: argument 0 is not an array");
    }
}

}  // namespace

ARRAY_BUILTIN(array_set) {
    (void)other;
    ArraySet(result, self, argc, args, false);
}

ARRAY_BUILTIN(array_set_pre) {
    (void)other;
    ArraySet(result, self, argc, args, true);
}

ARRAY_BUILTIN(array_set_post) {
    (void)other;
    if (argc < 3) {
        Error_Raise("array_set_post :: takes 3 arguments");
        return;
    }
    RValue* source = Follow(&args[0]);
    const int32_t index = ZVGI32(args, 1);
    ArrayIndexError_Clear();
    Array_GetElement(&result, source, AsObject(self), index, false, false);
    // A failed read of the old value ends the call before the store, so an index that the read
    // reports as out of range changes nothing.
    if (ArrayIndexError.set) {
        Error_Raise("array_set_post :: variable Index [%d] out of range [%d]", ArrayIndexError.index,
                    ArrayIndexError.length);
        return;
    }
    RValue_SetArrayElement(source, &args[2], AsObject(self), index);
}

ARRAY_BUILTIN(array_get_2D) {
    (void)other;
    Access2D(result, self, argc, args, Mode2D::Get);
}

ARRAY_BUILTIN(array_set_2D) {
    (void)other;
    Access2D(result, self, argc, args, Mode2D::Set);
}

ARRAY_BUILTIN(array_set_2D_pre) {
    (void)other;
    Access2D(result, self, argc, args, Mode2D::SetPre);
}

ARRAY_BUILTIN(array_set_2D_post) {
    (void)other;
    Access2D(result, self, argc, args, Mode2D::SetPost);
}

// ---- structural edits ----

ARRAY_BUILTIN(array_push) {
    (void)other;
    (void)result;
    RefDynamicArrayOfRValue* array = ArrayRange_FetchArray(args, argc, 0, true);
    if (array == nullptr || argc < 2) return;
    // Kept in 64 bits so that the sum below can pass INT32_MAX and be caught rather than wrap.
    const int64_t len = array->length;
    const int count = argc - 1;
    if (len + count > INT32_MAX) {
        Error_Raise("array_push :: the array would exceed %d elements", INT32_MAX);
        return;
    }
    // Pushing a and b onto 3 elements stores b at index 4 and then a at index 3; len was read
    // before the first store changed the length.
    ArrayOwnerScope owner(array->owner);
    // The last value first, so the array grows once.
    for (int k = count - 1; k >= 0; --k)
        Array_SetValue(&args[0], &args[1 + k], AsObject(self), static_cast<int32_t>(len + k));
}

ARRAY_BUILTIN(array_pop) {
    (void)self;
    (void)other;
    RefDynamicArrayOfRValue* array = ArrayRange_FetchArray(args, argc, 0, true);
    if (array == nullptr || array->length == 0) return;
    // The result must take the element before the resize releases it.
    result.Assign(array->items[array->length - 1]);
    Array_Resize(array, array->length - 1);
}

ARRAY_BUILTIN(array_shift) {
    (void)self;
    (void)other;
    RefDynamicArrayOfRValue* array = ArrayRange_FetchArray(args, argc, 0, true);
    if (array == nullptr || array->length == 0) return;
    result.Assign(array->items[0]);
    const int32_t len = array->length;
    // Only the first value is released. The others move down by bits, so with 3 elements slots 1
    // and 2 then hold the same value; the last slot is blanked without a release, because that
    // value now belongs to slot 1.
    RValue_Destroy(&array->items[0]);
    std::memmove(static_cast<void*>(array->items), array->items + 1, static_cast<size_t>(len - 1) * sizeof(RValue));
    SetUndefinedBits(&array->items[len - 1]);
    ShrinkStorage(array, len - 1);
}

ARRAY_BUILTIN(array_insert) {
    (void)other;
    (void)result;
    RefDynamicArrayOfRValue* array = argc >= 1 ? ArrayRange_FetchArray(args, argc, 0, true) : nullptr;
    if (argc < 3) {
        // When the fetch failed it has already raised its message, so no second one is raised
        // here.
        if (argc < 1 || array != nullptr) Error_Raise("array_insert :: takes at least 3 arguments");
        return;
    }
    if (array == nullptr) return;
    const int32_t len = array->length;
    // A negative index counts from the end and is limited to the start: with 4 elements, -1 gives
    // 3 and -9 gives 0. An index past the end is kept, and the stores then extend the array.
    int64_t index = ZVGI32(args, 1);
    if (index < -static_cast<int64_t>(len)) index = -static_cast<int64_t>(len);
    if (index < 0) index += len;
    const int count = argc - 2;
    if (index + count > INT32_MAX) {
        Error_Raise("array_insert :: the array would exceed %d elements", INT32_MAX);
        return;
    }
    // At or past the end there is nothing to move, and the stores alone grow the array.
    if (index < len) {
        // Open a gap of count slots at index; the gap holds the real 0 until
        // the stores below fill it.
        if (!GrowStorage(array, len + count)) return;
        std::memmove(static_cast<void*>(array->items + index + count), array->items + index,
                     static_cast<size_t>(len - index) * sizeof(RValue));
        // After the move the gap still holds the bits of values that now live further up. They
        // must be wiped, or the stores would release those values. Inserting 2 at index 1 of 4
        // moves items 1 to 3 to 3 to 5 and wipes 1 and 2.
        std::memset(static_cast<void*>(array->items + index), 0, static_cast<size_t>(count) * sizeof(RValue));
    }
    ArrayOwnerScope owner(array->owner);
    for (int k = count - 1; k >= 0; --k)
        Array_SetValue(&args[0], &args[2 + k], AsObject(self), static_cast<int32_t>(index + k));
}

ARRAY_BUILTIN(array_delete) {
    (void)self;
    (void)other;
    (void)result;
    // As in array_insert, a failed fetch has raised its own error and the count message is left
    // out.
    RefDynamicArrayOfRValue* array = argc >= 1 ? ArrayRange_FetchArray(args, argc, 0, true) : nullptr;
    if (argc < 3) {
        if (argc < 1 || array != nullptr) Error_Raise("array_delete :: takes 3 arguments.");
        return;
    }
    if (array == nullptr) return;
    // The arithmetic stays in doubles until the run is limited to the array, so infinite or huge
    // arguments are cut to it before any cast to int32_t.
    const double len = array->length;
    const double index = ZVGR(args, 1);
    const double number = ZVGR(args, 2);
    if (std::isnan(number)) return;
    double start;
    if (std::isnan(index))
        start = 0.0;
    else if (index >= 0.0)
        start = index < len ? index : len;
    else
        start = index + len > 0.0 ? index + len : 0.0;
    // The fraction goes before the count is worked out, so both are measured from the same whole
    // element: index 1.9 deletes from 1.
    start = std::trunc(start);
    double count, first;
    if (number >= 0.0) {
        count = number < len - start ? number : len - start;
        first = start;
    } else {
        // A negative number deletes backward and includes the start element. With 5 elements,
        // index 3 and number -2, count is 2 and first is 2, so items 2 and 3 go.
        count = -number < start + 1.0 ? -number : start + 1.0;
        count = std::trunc(count);
        first = start - count + 1.0;
    }
    count = std::trunc(count);
    // A backward delete from the end position starts one past the last element. With 5 elements,
    // index 5 and number -2, first is 4 and the count drops to 1, so just the last element goes.
    if (first + count > len) count = len - first;
    if (count <= 0.0) return;
    const int32_t f = static_cast<int32_t>(first);
    const int32_t n = static_cast<int32_t>(count);
    const int32_t oldLen = array->length;
    // Released first, then closed over by the move. The last n slots are left with stale bits,
    // which are blanked without a release before the block is cut.
    for (int32_t i = f; i < f + n; ++i) RValue_Destroy(&array->items[i]);
    std::memmove(static_cast<void*>(array->items + f), array->items + f + n,
                 static_cast<size_t>(oldLen - f - n) * sizeof(RValue));
    for (int32_t i = oldLen - n; i < oldLen; ++i) SetUndefinedBits(&array->items[i]);
    ShrinkStorage(array, oldLen - n);
}

ARRAY_BUILTIN(array_copy) {
    (void)other;
    (void)result;
    if (argc != 5) {
        Error_Raise("array_copy :: takes 5 arguments");
        return;
    }
    RefDynamicArrayOfRValue* dest = ArrayRange_FetchArray(args, argc, 0, true);
    if (dest == nullptr) return;
    RefDynamicArrayOfRValue* src = ArrayRange_FetchArray(args, argc, 2, false);
    if (src == nullptr) return;
    // The run is limited to the source alone; the destination may be shorter and grows with the
    // stores.
    const ArrayRange range = ArrayRange_Make(src->length, ZVGR(args, 3), ZVGR(args, 4));
    if (range.Empty()) return;
    const double destLen = dest->length;
    double destIndex = ZVGR(args, 1);
    if (std::isnan(destIndex)) destIndex = 0.0;
    // A negative index counts from the end of the destination and stops at its start: with 4
    // elements, -1 gives 3 and -9 gives 0.
    if (destIndex < -destLen) destIndex = -destLen;
    if (destIndex < 0.0) destIndex += destLen;
    destIndex = std::trunc(destIndex);
    // Compared as a double before the cast below, so an infinite or very large index is reported
    // and never converted.
    if (destIndex + range.count > static_cast<double>(INT32_MAX)) {
        Error_Raise("array_copy :: the array would exceed %d elements", INT32_MAX);
        return;
    }
    const int32_t at = static_cast<int32_t>(destIndex);
    if (dest == src) {
        // Within one array the range is read before any store, so that a copy
        // to a lower index or in reverse order over itself reads the original
        // elements rather than ones already overwritten.
        std::vector<RValue> values;
        // The copies are counted, so the values stay alive while the stores replace the elements
        // they came from.
        values.reserve(static_cast<size_t>(range.count));
        for (int32_t k = 0; k < range.count; ++k) values.push_back(src->items[range.Index(k)]);
        for (int32_t k = range.count - 1; k >= 0; --k)
            RValue_SetArrayElement(&args[0], &values[static_cast<size_t>(k)], AsObject(self), at + k);
        return;
    }
    // Storing the highest index first makes the destination reach its final length with the first
    // store.
    for (int32_t k = range.count - 1; k >= 0; --k)
        RValue_SetArrayElement(&args[0], &src->items[range.Index(k)], AsObject(self), at + k);
}

ARRAY_BUILTIN(array_concat) {
    (void)self;
    (void)other;
    if (argc < 2) {
        Error_Raise("array_concat :: needs at least 2 arguments to operate on");
        return;
    }
    // The result is an array from here on, so an error below leaves an empty array in it.
    RefDynamicArrayOfRValue* out = Array_NewResult(result);
    std::vector<RefDynamicArrayOfRValue*> parts(static_cast<size_t>(argc));
    int64_t total = 0;
    for (int i = 0; i < argc; ++i) {
        // All arguments are fetched and checked before any element is copied, so a bad last
        // argument leaves no partial result.
        parts[static_cast<size_t>(i)] = ArrayRange_FetchArray(args, argc, i, false);
        if (parts[static_cast<size_t>(i)] == nullptr) return;
        total += parts[static_cast<size_t>(i)]->length;
    }
    if (total > INT32_MAX) {
        Error_Raise("array_concat :: the array would exceed %d elements", INT32_MAX);
        return;
    }
    if (total == 0) return;
    Protect protect(out);
    if (!GrowStorage(out, static_cast<int32_t>(total))) return;
    // The parts are laid down from the end. With lengths 2 and 3 the second part fills 4, 3, 2 and
    // the first fills 1, 0, and at ends at 0. The slots hold the real 0, so the copies release
    // nothing.
    int32_t at = static_cast<int32_t>(total);
    for (int i = argc - 1; i >= 0; --i) {
        RefDynamicArrayOfRValue* part = parts[static_cast<size_t>(i)];
        for (int32_t k = part->length - 1; k >= 0; --k) out->items[--at].InitCopy(part->items[k]);
    }
}

// ---- order ----

ARRAY_BUILTIN(array_sort) {
    (void)result;
    RefDynamicArrayOfRValue* array = ArrayRange_FetchArray(args, argc, 0, true);
    if (array == nullptr) return;
    if (argc < 2) {
        Error_Raise("array_sort :: takes 2 arguments");
        return;
    }
    const int32_t n = array->length;
    // A boolean picks the built-in order, true for ascending and false for descending. Any other
    // second argument is fetched as a comparison function.
    if (args[1].Kind() == VALUE_BOOL) {
        const bool descending = args[1].real == 0.0;
        bool numbers = true;
        // A single element of another kind sends the whole array to the slower general comparison.
        for (int32_t i = 0; i < n && numbers; ++i) numbers = array->items[i].Kind() == VALUE_NUMBER;
        if (n < 2) return;
        if (numbers) {
            NumberCmp cmp{MathEpsilon, descending};
            Sorter<NumberCmp>(array->items, cmp).Sort(0, n - 1, SortDepth(n));
        } else {
            ValueCmp cmp{MathEpsilon, descending};
            Sorter<ValueCmp>(array->items, cmp).Sort(0, n - 1, SortDepth(n));
        }
        return;
    }
    RValue* function = ZVGMethod(args, 1, self, other);
    if (function == nullptr || n < 2) return;
    // The block address and the length are noted before the first call; the comparison function is
    // checked against them after each call.
    ScriptCmp cmp{AsObject(self), AsObject(other), function, array, array->items, n};
    Sorter<ScriptCmp>(array->items, cmp).Sort(0, n - 1, SortDepth(n));
    // Raised after the sorter has returned. The exchanges made up to the stop remain.
    if (cmp.changed) Error_Raise("array_sort :: the array was resized by the comparison function");
}

namespace {

// 8 exchanges per element of items[0 .. count), each between two indices
// drawn in turn from the generator.
void ShuffleBlock(RValue* items, int32_t count) {
    // Needs 64 bits: from 268435456 elements on, eight times the count no longer fits an int32_t.
    const int64_t swaps = static_cast<int64_t>(count) * 8;
    for (int64_t s = 0; s < swaps; ++s) {
        // Both draws are made even when they turn out equal, so the generator advances by the same
        // number of draws for a given count.
        const uint32_t a = Random_Int(count);
        const uint32_t b = Random_Int(count);
        if (a == b) continue;
        RValue t;
        RValue_CopyBits(&t, &items[a]);
        RValue_CopyBits(&items[a], &items[b]);
        RValue_CopyBits(&items[b], &t);
        t.kind = VALUE_UNSET;  // moved, not owned
    }
}

}  // namespace

ARRAY_BUILTIN(array_shuffle) {
    (void)self;
    (void)other;
    RefDynamicArrayOfRValue* array = ArrayRange_FetchArray(args, argc, 0, false);
    if (array == nullptr) return;
    const ArrayRange range = ArrayRange_FromArgs(array->length, argc, args, 1);
    // The result is made before the empty test, so an empty range returns an empty array and not
    // an untouched result.
    RefDynamicArrayOfRValue* out = Array_NewResult(result, range.count);
    // A result of another length than asked for has no slots to fill and is left as it is.
    if (range.Empty() || out->length != range.count) return;
    Protect protect(out);
    // The direction does not matter before a shuffle, so the run is copied from its lowest index
    // up. Offset 4 and length -3 on 6 elements visit 4, 3, 2, and lowest is 2.
    const int32_t lowest = range.Lowest();
    for (int32_t k = range.count - 1; k >= 0; --k) out->items[k].InitCopy(array->items[lowest + k]);
    ShuffleBlock(out->items, out->length);
}

ARRAY_BUILTIN(array_shuffle_ext) {
    (void)self;
    (void)other;
    (void)result;
    RefDynamicArrayOfRValue* array = ArrayRange_FetchArray(args, argc, 0, true);
    if (array == nullptr) return;
    const ArrayRange range = ArrayRange_FromArgs(array->length, argc, args, 1);
    if (range.Empty()) return;
    // A backward range starts at its highest index, so the block must begin at Lowest() and not at
    // start.
    ShuffleBlock(array->items + range.Lowest(), range.count);
}

ARRAY_BUILTIN(array_reverse) {
    (void)self;
    (void)other;
    RefDynamicArrayOfRValue* array = ArrayRange_FetchArray(args, argc, 0, false);
    if (array == nullptr) return;
    const ArrayRange range = ArrayRange_FromArgs(array->length, argc, args, 1);
    RefDynamicArrayOfRValue* out = Array_NewResult(result, range.count);
    if (range.Empty() || out->length != range.count) return;
    // Visited element k goes to slot count - 1 - k. The whole of 1, 2, 3 gives 3, 2, 1, while
    // offset 2 with length -3 already visits 3, 2, 1 and so gives 1, 2, 3.
    Protect protect(out);
    for (int32_t k = 0; k < range.count; ++k) out->items[range.count - 1 - k].InitCopy(array->items[range.Index(k)]);
}

ARRAY_BUILTIN(array_reverse_ext) {
    (void)self;
    (void)other;
    RefDynamicArrayOfRValue* array = ArrayRange_FetchArray(args, argc, 0, true);
    if (array == nullptr) return;
    const ArrayRange range = ArrayRange_FromArgs(array->length, argc, args, 1);
    // Exchanges the ends of the run and moves inward; the middle element of an odd count stays.
    // Offset 1 and length 3 turn a, b, c, d, e into a, d, c, b, e, and a backward range over the
    // same elements does the same.
    for (int32_t k = 0; k < range.count / 2; ++k) {
        RValue* x = &array->items[range.Index(k)];
        RValue* y = &array->items[range.Index(range.count - 1 - k)];
        RValue t;
        RValue_CopyBits(&t, x);
        RValue_CopyBits(x, y);
        RValue_CopyBits(y, &t);
        t.kind = VALUE_UNSET;  // moved, not owned
    }
    // Returns how many elements the range covered, which is 0 for an empty one.
    Builtin_SetNumber(result, range.count);
}
