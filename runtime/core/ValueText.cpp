// The text of a script value, the default struct text and the text builder.
#include "core/ValueText.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/Accessor.h"
#include "core/Array.h"
#include "core/ArrayAccess.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/ObjectBase.h"
#include "core/VariableNames.h"
#include "core/Error.h"

namespace {

// ---- conversion state ----
// Entered conversions (a struct's "toString" may convert values again) and the
// number of enclosing arrays and structs, which decides the quoting of strings.
int g_nestingDepth = 0;
// Above 0, strings are quoted: the text a stands bare on its own but as "a" inside an array.
int g_containerDepth = 0;

// The arrays and structs being converted right now, sorted by address for the binary search in
// LowerBound. Entries leave when their conversion ends, so an object that occurs twice side by
// side is written twice; only one that contains itself is reported.
const void** g_visited = nullptr;
int g_visitedCount = 0;
int g_visitedCapacity = 0;

// Both depths and the visited entries are restored by scope guards, so a
// script exception thrown through a conversion leaves the state as it was.
struct DepthGuard {
    // A reference, so one guard type serves both counters and the destructor lowers the same one
    // it raised.
    int& depth;
    explicit DepthGuard(int& d) : depth(d) { ++depth; }
    ~DepthGuard() { --depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
};

// Keeps an object in the visited set for one scope. The stored position holds because guards end
// in reverse order: if A is at 0 and a lower address B goes in before it, A moves to 1, but B's
// removal brings it back to 0 before A's guard runs.
struct VisitedGuard {
    const void* object;
    int position;
    explicit VisitedGuard(const void* o) : object(o), position(VisitedSet_Add(o)) {}
    ~VisitedGuard() { VisitedSet_Remove(position, object); }
    VisitedGuard(const VisitedGuard&) = delete;
    VisitedGuard& operator=(const VisitedGuard&) = delete;
};

// Frees a text buffer when a script exception leaves the function that
// builds it; Release hands the buffer over instead.
struct BufferGuard {
    // Refers to the caller's pointer instead of copying it, because appending may move the text to
    // a new block; the guard then frees the current block and not a stale one.
    char*& start;
    explicit BufferGuard(char*& s) : start(s) {}
    ~BufferGuard() { MemFree(start); }
    char* Release() {
        char* t = start;
        start = nullptr;
        return t;
    }
    BufferGuard(const BufferGuard&) = delete;
    BufferGuard& operator=(const BufferGuard&) = delete;
};

// First position whose entry is not below object.
int LowerBound(const void* object) {
    // Entries before lo are below object and entries from hi on are not. For 10, 20, 30 and object
    // 25, the middle entry 20 moves lo to 2, then 30 moves hi to 2, and 2 is where 25 belongs.
    int lo = 0;
    int hi = g_visitedCount;
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        if (g_visited[mid] < object)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// Quotes inside text are not escaped.
void AppendQuoted(char*& cursor, char*& start, int32_t& capacity, const char* text) {
    TextBuffer_AppendString(cursor, start, capacity, "\"");
    TextBuffer_AppendString(cursor, start, capacity, text);
    TextBuffer_AppendString(cursor, start, capacity, "\"");
}

void AppendNumber(char*& cursor, char*& start, int32_t& capacity, double d) {
    char text[VALUE_TEXT_NUMBER_BUFFER];
    // The returned pointer may lie in the middle of the local buffer or be a literal, so it is
    // appended before text goes out of scope.
    TextBuffer_AppendString(cursor, start, capacity, ValueText_Number(text, d));
}

// Writes the elements between brackets, so an array of 1 and the string a gives [ 1,"a" ]. The
// depth is raised first, which is what quotes the strings inside. A null array gets the same
// warning text as a recursive one.
void AppendArray(char*& cursor, char*& start, int32_t& capacity, const RValue* value) {
    DepthGuard container(g_containerDepth);
    RefDynamicArrayOfRValue* array = value->arr;
    if (array == nullptr || VisitedSet_Contains(array)) {
        AppendQuoted(cursor, start, capacity, "Warning: recursive array found");
        return;
    }
    VisitedGuard visiting(array);
    TextBuffer_AppendString(cursor, start, capacity, "[ ");
    // The length is read again for every element: a "Property" getter in an
    // element may change the array.
    RValue source;
    source.InitCopy(*value);
    for (int i = 0; source.Kind() == VALUE_ARRAY && source.arr != nullptr && i < source.arr->length; ++i) {
        if (i > 0) TextBuffer_AppendString(cursor, start, capacity, ",");
        RValue element;
        element.kind = VALUE_UNDEFINED;
        if (!Array_GetElement(&element, &source, nullptr, i, false, false)) break;
        RValue_AppendText(cursor, start, capacity, &element);
    }
    TextBuffer_AppendString(cursor, start, capacity, " ]");
}

// The "toString" member of object, searched through the prototype chain
// without creating entries; a "Property" accessor yields its getter's result.
bool FindToString(ZVObjectBase* object, RValue* out) {
    // A negative id means that the name is not known, so there is nothing to search for.
    const int id = Variable_LookupId("toString");
    if (id < 0) return false;
    for (ZVObjectBase* o = object; o != nullptr; o = o->prototype) {
        RValue* member = nullptr;
        // The slot table is tried first and FindVariable only when it has no set value. An unset
        // member counts as absent, so the search goes on to the prototype.
        if (o->slots != nullptr && static_cast<uint32_t>(id) < o->slotCount) member = &o->slots[id];
        if (member == nullptr || member->Kind() == VALUE_UNSET) member = o->FindVariable(id);
        if (member == nullptr || member->Kind() == VALUE_UNSET) continue;
        // The getter receives the object the search began with, not the prototype that holds the
        // accessor, so an inherited getter works on the right struct.
        if (RValue_IsPropertyObject(member)) return Accessor_CallGetter(member->obj, object, out, ACCESSOR_WHOLE_VALUE);
        out->Assign(*member);
        return true;
    }
    return false;
}

// Writes what the struct's own "toString" returns. Nothing is written when there is no callable
// member, the call reports failure or the result is not a string. The struct stays in the visited
// set during the call, so a "toString" that converts its own struct again meets the warning
// instead of endless recursion.
void AppendStruct(char*& cursor, char*& start, int32_t& capacity, const RValue* value) {
    ZVObjectBase* object = value->obj;
    if (object == nullptr) {
        TextBuffer_AppendString(cursor, start, capacity, "null");
        return;
    }
    DepthGuard container(g_containerDepth);
    if (VisitedSet_Contains(object)) {
        AppendQuoted(cursor, start, capacity, "Warning: recursive struct found");
        return;
    }
    VisitedGuard visiting(object);
    RValue method;
    if (!FindToString(object, &method) || !JS_IsCallable(&method)) return;
    RValue result;
    result.kind = VALUE_UNDEFINED;
    if (JS_CallSelf(object, &result, &method, 0, nullptr) != 0) return;
    // The member's own text is never quoted.
    if (result.Kind() == VALUE_STRING) TextBuffer_AppendString(cursor, start, capacity, result.AsString());
}

}  // namespace

// ---------------------------------------------------------------------------
// Text buffer

void TextBuffer_AppendString(char*& cursor, char*& start, int32_t& capacity, const char* text) {
    if (text == nullptr) return;
    const size_t n = std::strlen(text);
    // Measured before the reallocation, since the block may move and cursor is then rebuilt from
    // this offset. With capacity 8 and 5 bytes used, 6 more need 12 with the terminator, so the
    // block doubles to 16; 20 more need 26, which is taken exactly.
    const size_t used = (start != nullptr && cursor != nullptr) ? static_cast<size_t>(cursor - start) : 0;
    const size_t needed = used + n + 1;
    if (start == nullptr || needed > static_cast<size_t>(capacity)) {
        size_t grown = static_cast<size_t>(capacity > 0 ? capacity : 0) * 2;
        if (grown < needed) grown = needed;
        if (grown > static_cast<size_t>(INT32_MAX)) {
            // The capacity is a 32-bit count; a text this long is cut here.
            Error_Raise("text of value too long (%zu bytes)", needed);
            return;
        }
        char* block = static_cast<char*>(MemRealloc(start, grown));
        if (block == nullptr) return;  // the memory manager has reported it
        start = block;
        capacity = static_cast<int32_t>(grown);
        cursor = start + used;
    }
    std::memcpy(cursor, text, n);
    cursor += n;
    *cursor = '\0';
}

void RValue_AppendText(char*& cursor, char*& start, int32_t& capacity, const RValue* value) {
    // Only the outermost conversion clears the set, so it starts without old entries. This has to
    // come before the guard, which makes the depth at least 1; clearing in a nested call would
    // lose the enclosing objects and with them the recursion check.
    if (g_nestingDepth == 0) g_visitedCount = 0;
    DepthGuard nesting(g_nestingDepth);
    // Gives the caller a terminated empty text even for a null value or a kind that appends
    // nothing.
    if (start == nullptr) TextBuffer_AppendString(cursor, start, capacity, "");
    if (value == nullptr) return;
    char text[64];
    switch (value->Kind()) {
    case VALUE_NUMBER:
        AppendNumber(cursor, start, capacity, value->real);
        break;
    case VALUE_STRING: {
        if (value->str == nullptr || value->str->text == nullptr) break;
        if (g_containerDepth > 0)
            AppendQuoted(cursor, start, capacity, value->str->text);
        else
            TextBuffer_AppendString(cursor, start, capacity, value->str->text);
        break;
    }
    case VALUE_ARRAY:
        AppendArray(cursor, start, capacity, value);
        break;
    case VALUE_PTR:
        if (value->ptr == nullptr) {
            TextBuffer_AppendString(cursor, start, capacity, "null");
        } else {
            std::snprintf(text, sizeof text, "%p", value->ptr);
            TextBuffer_AppendString(cursor, start, capacity, text);
        }
        break;
    case VALUE_UNDEFINED:
        TextBuffer_AppendString(cursor, start, capacity, "undefined");
        break;
    case VALUE_STRUCT:
        AppendStruct(cursor, start, capacity, value);
        break;
    case VALUE_INT32:
        std::snprintf(text, sizeof text, "%d", value->i32);
        TextBuffer_AppendString(cursor, start, capacity, text);
        break;
    case VALUE_INT64:
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value->i64));
        TextBuffer_AppendString(cursor, start, capacity, text);
        break;
    case VALUE_BOOL:
        // NaN is not zero.
        TextBuffer_AppendString(cursor, start, capacity, value->real != 0.0 ? "1" : "0");
        break;
    case VALUE_REF:
        // Only the low 32 bits are shown, read as a signed number.
        std::snprintf(text, sizeof text, "ref %d", static_cast<int32_t>(static_cast<uint32_t>(value->bits)));
        TextBuffer_AppendString(cursor, start, capacity, text);
        break;
    case VALUE_UNSET:
        Error_Raise("STRING argument is unset");
        break;
    default:
        break;  // vec3, vec4, vec44, accessor, null, iterator: no text
    }
}

char* RValue_TextDup(const RValue* value) {
    char* start = nullptr;
    char* cursor = nullptr;
    int32_t capacity = 0;
    // Set up before the conversion, which can throw. On the normal path Release empties start, so
    // the caller receives the block and has to free it with MemFree.
    BufferGuard guard(start);
    RValue_AppendText(cursor, start, capacity, value);
    return guard.Release();
}

// ---------------------------------------------------------------------------
// Visited set

int VisitedSet_Add(const void* object) {
    if (g_visitedCount == g_visitedCapacity) {
        // The capacity goes 0, 10, 15, 22, 33; the minimum of 10 is needed because 0 and 1 would
        // not grow by this formula.
        int grown = g_visitedCapacity * 3 / 2;
        if (grown < 10) grown = 10;
        auto* block = static_cast<const void**>(MemRealloc(g_visited, sizeof(void*) * static_cast<size_t>(grown)));
        // VisitedGuard keeps this -1 and passes it to VisitedSet_Remove, which refuses it, so no
        // other entry is removed by mistake.
        if (block == nullptr) return -1;
        g_visited = block;
        g_visitedCapacity = grown;
    }
    const int position = LowerBound(object);
    std::memmove(&g_visited[position + 1], &g_visited[position],
                 sizeof(void*) * static_cast<size_t>(g_visitedCount - position));
    g_visited[position] = object;
    ++g_visitedCount;
    return position;
}

bool VisitedSet_Contains(const void* object) {
    const int position = LowerBound(object);
    // The bound is tested first because LowerBound returns the count itself when every entry is
    // below object.
    return position < g_visitedCount && g_visited[position] == object;
}

void VisitedSet_Remove(int position, const void* object) {
    // The entry must still be the same object at the same position; otherwise the set is left
    // alone and only a message is written.
    if (position < 0 || position >= g_visitedCount || g_visited[position] != object) {
        if (DebugConsole != nullptr) DebugConsole->Output("This should not happen\n");
        return;
    }
    std::memmove(&g_visited[position], &g_visited[position + 1],
                 sizeof(void*) * static_cast<size_t>(g_visitedCount - position - 1));
    --g_visitedCount;
}

int VisitedSet_Count() { return g_visitedCount; }

// ---------------------------------------------------------------------------
// Default struct text

void Struct_DefaultToString(RValue* result, ZVObjectBase* object) {
    // Builds text such as { a : 1, b : 2 } from the members in the object's map, without looking
    // at its prototypes. It enters nothing in the visited set and raises no depth itself; both
    // come from the array or struct conversion around it, if there is one. A null object gives
    // just the braces.
    if (result == nullptr) return;
    char* start = nullptr;
    char* cursor = nullptr;
    int32_t capacity = 0;
    BufferGuard guard(start);
    TextBuffer_AppendString(cursor, start, capacity, "{ ");
    bool first = true;
    // The map is looked at again on every step: a member's getter may add
    // members (which can move the map) or release them.
    for (int i = 0; object != nullptr && object->vars != nullptr && i < object->vars->Capacity(); ++i) {
        VariableMap::Element* entry = object->vars->Slot(i);
        if (entry == nullptr || entry->v == nullptr || entry->v->Kind() == VALUE_UNSET) continue;
        const int id = entry->k;
        if (!first) TextBuffer_AppendString(cursor, start, capacity, ", ");
        first = false;
        TextBuffer_AppendString(cursor, start, capacity, Variable_GetName(0, id));
        TextBuffer_AppendString(cursor, start, capacity, " : ");
        RValue* member = entry->v;
        if (member->Kind() == VALUE_UNDEFINED) {
            TextBuffer_AppendString(cursor, start, capacity, "undefined");
        } else if (member->Kind() == VALUE_STRUCT && member->obj != nullptr && VisitedSet_Contains(member->obj)) {
            AppendQuoted(cursor, start, capacity, "Warning: recursive struct found");
        } else {
            RValue whole;
            whole.kind = VALUE_UNDEFINED;
            // Reads the member into a local value, with object as the owner for a getter. Since
            // the getter may move the map, entry and member must not be used after this call.
            Array_GetElement(&whole, member, object, ARRAY_INDEX_NONE, false, false);
            RValue_AppendText(cursor, start, capacity, &whole);
        }
    }
    TextBuffer_AppendString(cursor, start, capacity, " }");
    // The old result is released only when the text is complete, so an exception during the loop
    // leaves it untouched. The guard still frees start on return.
    RValue_Destroy(result);
    RValue_InitString(result, start != nullptr ? start : "");
    result->flags = 0;
}

// ---------------------------------------------------------------------------
// Text builder

bool TextBuilder::Reserve(int64_t n) {
    if (n < 0) return false;
    // The extra byte is for the terminator, which length does not count.
    if (static_cast<int64_t>(capacity) - length >= n + 1) return true;
    const int64_t needed = static_cast<int64_t>(length) + n + 1;
    if (needed > INT32_MAX) return false;
    // A first request of 10 gives 15. With length 10 and capacity 15, 10 more need 21 and get 22,
    // while 30 more need 41 and get 60 from the line below. A first request of 1 comes to 1 both
    // times and is raised to 2.
    int64_t grown = length == 0 && capacity == 0 ? n * 3 / 2 : static_cast<int64_t>(capacity) * 3 / 2;
    if (grown < needed) grown = (static_cast<int64_t>(length) + n) * 3 / 2;
    // Small requests (one byte) would still come out short of the terminator.
    if (grown < needed) grown = needed;
    if (grown > INT32_MAX) grown = INT32_MAX;
    char* block = static_cast<char*>(MemAllocNoClear(static_cast<size_t>(grown)));
    if (block == nullptr) return false;
    // The text is copied before the old block is freed, and a failed allocation has already
    // returned with the builder unchanged.
    if (data != nullptr) std::memcpy(block, data, static_cast<size_t>(length));
    block[length] = '\0';
    MemFree(data);
    data = block;
    capacity = static_cast<int32_t>(grown);
    return true;
}

// text must not point into the builder's own data, because Reserve may free that block before the
// copy. A count of 0 still leaves data as a terminated text.
void TextBuilder::Append(const char* text, int32_t n) {
    if (text == nullptr || n < 0) return;
    if (!Reserve(n)) return;
    std::memcpy(data + length, text, static_cast<size_t>(n));
    length += n;
    data[length] = '\0';
}

void TextBuilder::Append(const char* text) {
    if (text == nullptr) return;
    const size_t n = std::strlen(text);
    // Checked before the cast, which would turn a longer size into a wrong 32-bit count.
    if (n > static_cast<size_t>(INT32_MAX)) return;
    Append(text, static_cast<int32_t>(n));
}

void TextBuilder::AppendValue(const RValue* value) {
    int32_t capacityHere = 256;
    char* start = static_cast<char*>(MemAllocNoClear(static_cast<size_t>(capacityHere)));
    if (start == nullptr) return;
    // The block is not cleared, and a value without text appends nothing, so the terminator has to
    // be set here.
    start[0] = '\0';
    BufferGuard guard(start);
    char* cursor = start;
    RValue_AppendText(cursor, start, capacityHere, value);
    Append(start, static_cast<int32_t>(cursor - start));
}

// Leaves the builder empty but usable: the next Append allocates again.
void TextBuilder::Destroy() {
    MemFree(data);
    data = nullptr;
    capacity = 0;
    length = 0;
}

// Use the returned pointer, not buffer: whole numbers are written at the buffer's far end, and NaN
// and the infinities are returned as literals.
const char* ValueText_Number(char (&buffer)[VALUE_TEXT_NUMBER_BUFFER], double d) {
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
    // Whole values inside the 64-bit range print as integers (so -0.0 gives 0).
    if (d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
        // The range test has to come first, since converting a double outside the 64-bit range is
        // undefined. The upper bound is exclusive because 9223372036854775808 is one more than the
        // type can hold.
        const long long whole = static_cast<long long>(d);
        if (static_cast<double>(whole) == d) {
            // The digits of "%lld", written backwards from the buffer's end.
            char* p = buffer + VALUE_TEXT_NUMBER_BUFFER - 1;
            *p = '\0';
            // Negated as an unsigned number, because the lowest value, -9223372036854775808, has
            // no positive signed counterpart.
            unsigned long long magnitude = whole < 0 ? 0ull - static_cast<unsigned long long>(whole)
                                                     : static_cast<unsigned long long>(whole);
            // Runs at least once, so 0 gives "0". For -42 it writes 2, then 4, and the sign goes
            // in front afterwards.
            do {
                *--p = static_cast<char>('0' + magnitude % 10);
                magnitude /= 10;
            } while (magnitude != 0);
            if (whole < 0) *--p = '-';
            return p;
        }
    }
    // Fractions, and whole values too large for the integer path, get two decimals: 2.5 gives
    // 2.50.
    std::snprintf(buffer, VALUE_TEXT_NUMBER_BUFFER, "%.2f", d);
    return buffer;
}
