// Array elements reached through values: reads and writes of element i of the
// array a value holds, with creation on write, growth, copy on write for
// shared arrays, immutable arrays, "Property" accessor objects in elements,
// and the out-of-range record callers report from.
//
// Copy on write: an array is copied before a write when the switch is on, the
// writing script's self (CurrentArrayOwner) is not the array's owner and (on
// the value write paths) more than one value holds it. The copy belongs to
// the writer. Main thread only.
#pragma once
#include <cstdint>

#include "core/Code_Main.h"

class ZVObjectBase;
class RefDynamicArrayOfRValue;

// The index that stands for the whole value rather than an element.
constexpr int32_t ARRAY_INDEX_NONE = INT32_MIN;
// Count for Array_CopyRange: the source's whole length.
constexpr int32_t ARRAY_COPY_ALL = INT32_MAX;

// Filled by the runtime's read paths when an index is outside the array; the
// caller reports "Variable Index [%d] out of range [%d] - %d.%d(%d,%d)".
struct ArrayIndexErrorState {
    bool set;
    int32_t index;
    int32_t index2;  // always 0
    int32_t length;  // 0 when there was no array
    int32_t last;    // always -1
};
extern ArrayIndexErrorState ArrayIndexError;
void ArrayIndexError_Clear();

// The parent array of the element a reference-mode read pointed to last; a
// plain read sets it to null. Read by the interpreter.
extern RefDynamicArrayOfRValue* g_pLastArrayReferenced;
// The object whose variable is being read or written (set by variable access);
// reference-mode reads report new arrays with it as holder, the global object
// when it is null.
extern ZVObjectBase* g_pVariableHolder;

// The copy-on-write switch; on unless the game's options turn it off.
void Array_SetCopyOnWrite(bool on);
bool Array_GetCopyOnWrite();

// Address of element index for a write by compiled code: a value that holds no
// array becomes a new array owned by CurrentArrayOwner; a shared array owned by
// another script is copied first; the array grows to index + 1 elements (new
// elements are the number 0). An immutable array is reported and not touched,
// and a negative index gives no element: both return the sink, an undefined
// value whose content is released at its next use and before every collector
// step, so the caller's write lands nowhere. The caller stores through an
// element address without the write barrier: the array is noted for the
// collector, which reports its elements at its next step.
RValue* Array_GetElementForWrite(RValue* value, int index);

// The sink, undefined: where writes and reads go that have no element.
RValue* Array_Sink();
// Releases whatever a caller stored into the sink and makes it undefined
// again (the collector calls it before each step).
void Array_ReleaseSink();

// Address of element index for a read by compiled code. A missing element is
// reported ("index out of bounds request %d maximum size is %d") and gives the
// sink; a value that is not an array is reported and is
// itself the element.
RValue* RValue_GetArrayElement(RValue* value, int index);

// Address of element index, or null when the value holds no array or the index
// is outside it. Reports only an unset value ("ARRAY argument is unset").
RValue* RValue_GetArrayItemPtr(RValue* value, int index);

// The runtime's element read. Read mode: result takes a copy of the element
// (a "Property" object's getter result), or of the whole value for
// ARRAY_INDEX_NONE. Reference mode: result becomes a pointer value addressing
// the element slot, which is made an array when it is not one; with grow the
// array grows to reach the index and is unshared. Out-of-range indices fill
// ArrayIndexError, make result the number 0 and give false.
bool Array_GetElement(RValue* result, RValue* source, ZVObjectBase* self, int index, bool referenceMode,
                      bool grow);

// The runtime's element write: target[index] = source, creating, unsharing
// and growing the array as needed; ARRAY_INDEX_NONE assigns the whole value.
// An immutable array is reported and left unchanged; a negative index fills
// ArrayIndexError and stores nothing.
void Array_SetValue(RValue* target, const RValue* source, ZVObjectBase* self, int index);

// Element write on a value that already holds an array: no creation and no
// copy on write. Used by the array-literal builtin and the array functions.
void RValue_SetArrayElement(RValue* arrayValue, const RValue* source, ZVObjectBase* self, int index);

// Stores source into dest, or calls the setter when dest holds a "Property"
// object. Nothing happens when both are the same storage.
void Array_StoreElement(RValue* dest, const RValue* source, ZVObjectBase* self, int index);

// A new array (count 1, the given owner) holding copies of count elements of
// source from offset (ARRAY_COPY_ALL: to the end); the range is clipped to
// the source. Lowers the source's count by one: the copy replaces it for the
// value that held it.
RefDynamicArrayOfRValue* Array_CopyRange(RefDynamicArrayOfRValue* source, ZVObjectBase* owner, int offset,
                                         int count);

// True when the value is a struct whose object is a "Property" accessor object.
bool RValue_IsPropertyObject(const RValue* value);
