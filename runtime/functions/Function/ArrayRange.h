// Shared pieces of the array builtins: the offset-and-length rule that picks
// the run of elements a builtin visits, the array argument fetch, new-array
// results and the resize operation. Main thread only.
#pragma once
#include <cmath>
#include <cstdint>

#include "core/Array.h"
#include "core/Code_Main.h"
#include "script/BuiltinResult.h"

// A run of elements of an array: count elements visited from start, one
// step apart (+1 forward, -1 backward). Every visited index is inside the
// array the range was made for.
struct ArrayRange {
    int32_t start = 0;
    int32_t count = 0;
    int32_t step = 1;

    bool Empty() const { return count <= 0; }
    // The index of the k-th visited element (k from 0).
    int32_t Index(int32_t k) const { return start + k * step; }
    // The smallest index visited (start for a forward range); only for a
    // range that is not empty.
    int32_t Lowest() const { return step > 0 ? start : start - count + 1; }
};

// The range of an array of len elements for an offset and a length.
// A negative offset counts from the end; a negative length walks backward
// from the start. A NaN offset counts as 0 and a NaN length selects nothing.
inline ArrayRange ArrayRange_Make(int32_t len, double offset, double length) {
    ArrayRange r;
    if (len < 0) len = 0;
    const double n = static_cast<double>(len);
    double start;
    if (std::isnan(offset))
        start = 0.0;
    else if (offset >= 0.0)
        start = offset < n ? offset : n;
    else
        start = offset + n > 0.0 ? offset + n : 0.0;
    r.start = static_cast<int32_t>(start);  // within 0 .. len, truncated
    if (std::isnan(length)) return r;       // count 0
    double available;
    if (length >= 0.0) {
        r.step = 1;
        available = n - r.start;
    } else {
        r.step = -1;
        available = r.start + 1.0;
    }
    const double magnitude = std::fabs(length);
    r.count = static_cast<int32_t>(magnitude < available ? magnitude : available);
    // A backward walk from the end position begins at the last element and
    // visits one element fewer, so that it never leaves the array.
    if (r.step < 0 && r.start == len) {
        r.start = len - 1;
        if (r.count > 0) --r.count;
    }
    if (r.count <= 0) r.count = 0;
    return r;
}

// The range from optional arguments: the offset is args[offsetArg] and the
// length args[offsetArg + 1], each read as a double (ZVGR) only when present;
// the offset defaults to 0 and the length to len.
ArrayRange ArrayRange_FromArgs(int32_t len, int argc, const RValue* args, int offsetArg);

// The array of argument i, as ZVGArray fetches it (with its messages, naming
// the running builtin); a missing argument is reported as not an array.
// Null on error.
RefDynamicArrayOfRValue* ArrayRange_FetchArray(RValue* args, int argc, int i, bool forWriting);

// Array_NewResult is the script layer's (script/BuiltinResult.h).

// The resize operation: a negative size counts as 0; shrinking releases the
// elements past the new length; growing adds elements holding the real 0.
// The storage is reallocated to the new length.
void Array_Resize(RefDynamicArrayOfRValue* array, int32_t size);

// Sets CurrentArrayOwner for the lifetime of the scope and restores it after,
// so stores into an existing array change it in place.
struct ArrayOwnerScope {
    ZVObjectBase* saved;
    explicit ArrayOwnerScope(ZVObjectBase* owner) : saved(CurrentArrayOwner) { CurrentArrayOwner = owner; }
    ~ArrayOwnerScope() { CurrentArrayOwner = saved; }
    ArrayOwnerScope(const ArrayOwnerScope&) = delete;
    ArrayOwnerScope& operator=(const ArrayOwnerScope&) = delete;
};
