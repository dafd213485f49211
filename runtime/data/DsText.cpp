// The data-structure text form: value encoding, the writers and readers of
// the six containers, and the colon form of maps.
//
// Every reader works in two passes over the same walker: the first pass only
// checks the text's counts, sizes and nesting (no allocation, nothing
// changed), the second reads it into the container. Checking and reading
// therefore accept exactly the same texts, and a refused text changes nothing.
// A text that ends early reads on: missing numbers are 0 and missing strings
// have no text, within a bound on how many values may be missing.
#include "data/DsText.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/Array.h"
#include "core/Code_Main.h"
#include "core/Console.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/Stream.h"
#include "data/DsGrid.h"
#include "data/DsLinear.h"
#include "data/DsList.h"
#include "data/DsMap.h"
#include "data/DsShared.h"
#include "data/DsTable.h"

namespace {

// Header numbers: the hundreds digit is the kind, the last digit the version.
constexpr int32_t kHeaderStack = 100;
constexpr int32_t kHeaderQueue = 200;
constexpr int32_t kHeaderList = 300;
constexpr int32_t kHeaderMap = 400;
constexpr int32_t kHeaderPriority = 500;
constexpr int32_t kHeaderGrid = 600;
constexpr int32_t kWrittenVersion = 3;

// ------------------------------------------------------------------ writing

void WriteValueAt(CStream* s, const RValue* v, std::vector<const RefDynamicArrayOfRValue*>& path) {
    const uint32_t kind = v->kind & VALUE_KIND_MASK;
    switch (kind) {
        case VALUE_NUMBER:
        case VALUE_BOOL:
            s->WriteInteger(static_cast<int32_t>(kind));
            s->WriteReal(v->real);
            return;
        case VALUE_STRING:
            s->WriteInteger(static_cast<int32_t>(kind));
            s->WriteString(v->AsString());
            return;
        case VALUE_ARRAY: {
            const RefDynamicArrayOfRValue* arr = v->arr;
            bool cycle = false;
            for (const RefDynamicArrayOfRValue* p : path) cycle = cycle || p == arr;
            if (arr != nullptr && (cycle || path.size() >= static_cast<size_t>(DS_TEXT_MAX_DEPTH))) {
                // A self-containing array has no finite text; it stands as undefined.
                DebugConsole->Output("Attempting to WriteValue for an array that contains itself or is nested too deeply\n");
                s->WriteInteger(VALUE_UNDEFINED);
                return;
            }
            const int32_t n = arr != nullptr && arr->items != nullptr ? arr->length : 0;
            s->WriteInteger(static_cast<int32_t>(kind));
            s->WriteInteger(n);
            path.push_back(arr);
            for (int32_t i = 0; i < n; ++i) WriteValueAt(s, &arr->items[i], path);
            path.pop_back();
            return;
        }
        case VALUE_PTR:
        case VALUE_INT64:
        case VALUE_REF:
            s->WriteInteger(static_cast<int32_t>(kind));
            s->WriteInt64(v->i64);
            return;
        case VALUE_INT32:
            s->WriteInteger(static_cast<int32_t>(kind));
            s->WriteInteger(v->i32);
            return;
        case VALUE_UNDEFINED:
            s->WriteInteger(static_cast<int32_t>(kind));
            return;
        default:
            s->WriteInteger(static_cast<int32_t>(kind));
            DebugConsole->Output("Attempting to WriteValue for unsupported type %d\n", static_cast<int>(v->kind));
            return;
    }
}

void WriteValues(CStream* s, const RValue* values, int32_t n) {
    for (int32_t i = 0; i < n; ++i) WriteValue(s, &values[i]);
}

// The hexadecimal text of everything written so far.
char* FinishText(CStream* s) { return s->ToHexString(); }

// The text of a stack or list: header, count, then the values in order.
char* WriteCountedText(int32_t header, const RValue* values, int32_t n) {
    CStream s(0);
    s.WriteInteger(header);
    s.WriteInteger(n);
    WriteValues(&s, values, n);
    return FinishText(&s);
}

// ------------------------------------------------------------------ reading

// A read position over the bytes of a text. A number field whose first byte
// lies at or past the end reads as 0 and the position stays; one cut short
// reads the bytes there are (the missing high bytes 0) and ends at the end.
struct Cursor {
    const uint8_t* data = nullptr;
    int64_t size = 0;
    int64_t pos = 0;
    // How many more values may be read from past the end of the text.
    int64_t missingAllowed = DS_TEXT_MAX_MISSING_VALUES;

    int64_t Left() const { return pos >= 0 && pos < size ? size - pos : 0; }
    uint64_t Load(int n) {
        const int have = static_cast<int>(std::min<int64_t>(Left(), n));
        uint64_t v = 0;
        for (int i = have - 1; i >= 0; --i) v = (v << 8) | data[pos + i];
        pos += have;
        return v;
    }
    bool Int(int32_t* v) {
        *v = static_cast<int32_t>(static_cast<uint32_t>(Load(4)));
        return true;
    }
    bool Long(int64_t* v) {
        *v = static_cast<int64_t>(Load(8));
        return true;
    }
    bool Real(double* v) {
        const uint64_t bits = Load(8);
        std::memcpy(v, &bits, 8);
        return true;
    }
};

// The fewest bytes one value takes in a mode: its kind, and in the legacy
// form also the real and the string length.
int64_t MinValueBytes(int mode) { return mode == DS_TEXT_MODE_LEGACY ? 16 : 4; }

// Whether n items of at least minBytes each may be read (n >= 0): those the
// bytes left cannot hold are read from past the end, and a text may claim
// only a bounded number of those, so that a forged count allocates little.
bool FitsItems(Cursor& c, int64_t minBytes, int64_t n) {
    if (n < 0) return false;
    const int64_t missing = n - c.Left() / minBytes;
    if (missing <= 0) return true;
    if (missing > c.missingAllowed) return false;
    c.missingAllowed -= missing;
    return true;
}
bool Fits(Cursor& c, int mode, int64_t n) { return FitsItems(c, MinValueBytes(mode), n); }

void SetUndefined(RValue* v) {
    RValue_Destroy(v);
    v->bits = 0;
    v->flags = 0;
    v->kind = VALUE_UNDEFINED;
}

// Kinds that the version-1 form keeps with a zero payload: those for which a
// zero payload is a sound value. The others would stand for an object that
// does not exist, so they become undefined.
bool ZeroPayloadKind(uint32_t kind) {
    switch (kind) {
        case VALUE_PTR:
        case VALUE_UNDEFINED:
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_NULL:
        case VALUE_BOOL:
        case VALUE_REF:
            return true;
        default:
            return false;
    }
}

bool Walk(Cursor& c, int mode, RValue* out, int depth);

// A string field, cut at the end of the text when it runs past it.
// emptyText: a zero length gives "" rather than a string without text.
bool WalkString(Cursor& c, RValue* out, bool emptyText) {
    int32_t n;
    if (!c.Int(&n) || n < 0) return false;
    if (n > c.Left()) n = static_cast<int32_t>(c.Left());
    if (out != nullptr) {
        if (n == 0) {
            RValue_InitString(out, emptyText ? "" : nullptr);
        } else {
            const std::string text(reinterpret_cast<const char*>(c.data + c.pos), static_cast<size_t>(n));
            RValue_InitString(out, text.c_str());
        }
    }
    c.pos += n;
    return true;
}

// A new array value of n elements in *out (checking only when out is null).
RefDynamicArrayOfRValue* MakeArray(RValue* out, int32_t n) {
    if (out == nullptr) return nullptr;
    RefDynamicArrayOfRValue* arr = Array_Create(n);
    out->bits = 0;
    out->arr = arr;
    out->kind = VALUE_ARRAY;
    return arr;
}

// n elements of an array, each read in the mode at the given depth.
bool WalkElements(Cursor& c, int mode, int32_t n, RValue* out, int depth) {
    if (!Fits(c, mode, n)) return false;
    RefDynamicArrayOfRValue* arr = MakeArray(out, n);
    GCProtectScope guard(arr);
    for (int32_t i = 0; i < n; ++i)
        if (!Walk(c, mode, arr != nullptr ? arr->GetItem(i) : nullptr, depth)) return false;
    return true;
}

// n rows, each a new array whose length is read before its elements.
bool WalkRows(Cursor& c, int mode, int32_t n, RValue* out, int depth) {
    if (!FitsItems(c, 4, n)) return false;
    RefDynamicArrayOfRValue* arr = MakeArray(out, n);
    GCProtectScope guard(arr);
    for (int32_t i = 0; i < n; ++i) {
        int32_t m;
        if (!c.Int(&m)) return false;
        if (!WalkElements(c, mode, m, arr != nullptr ? arr->GetItem(i) : nullptr, depth + 1)) return false;
    }
    return true;
}

bool WalkBody(Cursor& c, int mode, RValue* out, int depth) {
    int32_t kindWord;
    if (!c.Int(&kindWord)) return false;
    const uint32_t kind = static_cast<uint32_t>(kindWord);

    if (mode == DS_TEXT_MODE_LEGACY) {
        // Kind and real are read and dropped; the value is the string field's text.
        double ignored;
        if (!c.Real(&ignored)) return false;
        return WalkString(c, out, false);
    }

    // The whole kind word is matched: a word carrying nesting marks or flags
    // names no kind of this form.
    if (mode == DS_TEXT_MODE_V1) {
        switch (kind) {
            case VALUE_NUMBER: {
                double r;
                if (!c.Real(&r)) return false;
                if (out != nullptr) out->InitReal(r);
                return true;
            }
            case VALUE_STRING:
                return WalkString(c, out, false);
            case VALUE_ARRAY: {
                if (depth >= DS_TEXT_MAX_DEPTH) return false;
                int32_t n;
                if (!c.Int(&n)) return false;
                return WalkRows(c, mode, n, out, depth + 1);
            }
            default:
                if (out != nullptr && ZeroPayloadKind(kind)) {
                    out->bits = 0;
                    out->kind = kind;
                }
                return true;
        }
    }

    switch (kind) {
        case VALUE_NUMBER:
        case VALUE_BOOL: {
            double r;
            if (!c.Real(&r)) return false;
            if (out != nullptr) {
                out->real = r;
                out->kind = kind;
            }
            return true;
        }
        case VALUE_STRING:
            return WalkString(c, out, true);
        case VALUE_ARRAY: {
            if (depth >= DS_TEXT_MAX_DEPTH) return false;
            int32_t n;
            if (!c.Int(&n)) return false;
            if (mode == DS_TEXT_MODE_CURRENT) return WalkElements(c, mode, n, out, depth + 1);
            // Version 2: an array of one row is that row; any other count is a list of rows.
            if (n == 1) {
                if (!c.Int(&n)) return false;
                return WalkElements(c, mode, n, out, depth + 1);
            }
            return WalkRows(c, mode, n, out, depth + 1);
        }
        case VALUE_PTR:
        case VALUE_INT64:
        case VALUE_REF: {
            int64_t v;
            if (!c.Long(&v)) return false;
            if (out != nullptr) {
                out->i64 = v;
                out->kind = kind;
            }
            return true;
        }
        case VALUE_INT32: {
            int32_t v;
            if (!c.Int(&v)) return false;
            if (out != nullptr) {
                out->bits = 0;
                out->i32 = v;
                out->kind = kind;
            }
            return true;
        }
        case VALUE_UNDEFINED:
            return true;
        default:
            if (out != nullptr) DebugConsole->Output("Attempting to ReadValue for unsupported type %d\n", kindWord);
            return true;
    }
}

// One value; with out null it only checks. On failure *out is undefined.
bool Walk(Cursor& c, int mode, RValue* out, int depth) {
    if (out != nullptr) SetUndefined(out);
    const bool ok = WalkBody(c, mode, out, depth);
    if (!ok && out != nullptr) SetUndefined(out);
    return ok;
}

// Checks n values.
bool SkipValues(Cursor& c, int mode, int64_t n) {
    if (!Fits(c, mode, n)) return false;
    for (int64_t i = 0; i < n; ++i)
        if (!Walk(c, mode, nullptr, 0)) return false;
    return true;
}

// A text's bytes, its header checked against the kind, and the mode that
// follows from the version and the legacy flag.
class TextReader {
public:
    TextReader() : m_stream(0) {}

    bool Open(const char* text, int32_t kindBase, bool legacy) {
        if (text == nullptr) return false;
        m_stream.SetFromHexString(text);
        cursor.data = m_stream.buffer;
        cursor.size = m_stream.capacity;
        cursor.pos = 0;
        int32_t header;
        if (!cursor.Int(&header)) return false;
        const int64_t version = static_cast<int64_t>(header) - kindBase;
        if (version < 1 || version > 3) return false;
        if (legacy)
            mode = DS_TEXT_MODE_LEGACY;
        else
            mode = version == 1 ? DS_TEXT_MODE_V1 : version == 2 ? DS_TEXT_MODE_V2 : DS_TEXT_MODE_CURRENT;
        return true;
    }

    // Reads the next value into a fresh temporary (the text has been checked).
    void Next(RValue* tmp) { Walk(cursor, mode, tmp, 0); }

    Cursor cursor;
    int mode = DS_TEXT_MODE_CURRENT;

private:
    CStream m_stream;
};

// Grows storage to exactly n slots (no change for n == 0).
RValue* Resize(RValue* items, int32_t n) {
    if (n <= 0) return items;
    return static_cast<RValue*>(MemRealloc(items, sizeof(RValue) * static_cast<size_t>(n)));
}

// Stores a value read into a slot of a stack, queue or priority queue: the
// proxy is made for a collected value and protected while the copy is stored.
void StoreRead(DS_GCProxy** proxy, int32_t kind, void* container, DS_GCProxy::MarkValuesFn mark, RValue* slot,
               const RValue& value) {
    DS_ProxyFor(proxy, value, kind, container, mark);
    DS_StoreCopy(*proxy, slot, value);
}

bool IsUpperHex(char ch) { return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F'); }
int HexValue(char ch) { return ch <= '9' ? ch - '0' : ch - 'A' + 10; }
bool FieldEnd(char ch) { return ch == '\0' || ch == ':' || ch == ','; }

// A real field of the colon form: up to 16 upper-case digits, the bytes of
// the double most significant first, bytes not given 0.
bool ReadHexReal(const char** cursor, double* out) {
    const char* p = *cursor;
    size_t n = 0;
    while (!FieldEnd(p[n])) {
        if (!IsUpperHex(p[n])) return false;
        ++n;
    }
    if (n > 16 || n % 2 != 0) return false;
    uint64_t bits = 0;
    for (size_t i = 0; i < n / 2; ++i) {
        const uint64_t byte = static_cast<uint64_t>(HexValue(p[2 * i]) << 4 | HexValue(p[2 * i + 1]));
        bits |= byte << (56 - 8 * i);
    }
    std::memcpy(out, &bits, 8);
    *cursor = p + n;
    return true;
}

// One field of the colon form into *out: a string or a real.
bool ReadColonField(const char** cursor, bool isString, RValue* out) {
    if (isString) {
        char* text = DS_ReadHexText(cursor);
        if (text == nullptr) return false;
        RValue_InitString(out, text);
        MemFree(text);
        return true;
    }
    double r;
    if (!ReadHexReal(cursor, &r)) return false;
    out->InitReal(r);
    return true;
}

// The colon form: "flag:key:value" entries separated by ','. Every entry is
// parsed before any is inserted, so a broken text inserts nothing.
bool ReadColonForm(CDS_Map* map, const char* text) {
    std::vector<std::pair<RValue, RValue>> entries;
    const char* p = text;
    while (*p != '\0') {
        const int flag = static_cast<unsigned char>(*p);
        if (p[1] != ':') return false;
        p += 2;
        std::pair<RValue, RValue> entry;
        if (!ReadColonField(&p, (flag & 1) != 0, &entry.first)) return false;
        if (*p != ':') return false;
        ++p;
        if (!ReadColonField(&p, (flag & 2) != 0, &entry.second)) return false;
        entries.push_back(std::move(entry));
        if (*p == ',') {
            ++p;
        } else if (*p != '\0') {
            return false;
        }
    }
    for (const auto& e : entries) map->InsertEntry(e.first, e.second);
    return true;
}

// Reads the text of a stack or list (header, count, values) into c: the text
// is checked first, then c is cleared, its storage sized to the count
// and store(i, value) keeps each value read.
template <class Container, class Store>
bool ReadCountedText(Container* c, const char* text, int32_t header, bool legacy, Store store) {
    TextReader r;
    if (!r.Open(text, header, legacy)) return false;
    Cursor check = r.cursor;
    int32_t n;
    if (!check.Int(&n) || !SkipValues(check, r.mode, n)) return false;

    c->Clear();
    r.cursor.Int(&n);
    // Slots left by a clear hold undefined and new ones real 0; each is
    // stored below.
    c->items = Resize(c->items, n);
    c->capacity = n;
    c->count = n;
    for (int32_t i = 0; i < n; ++i) {
        RValue v;
        r.Next(&v);
        store(i, v);
    }
    return true;
}

}  // namespace

// ------------------------------------------------------------------ values

void WriteValue(CStream* stream, const RValue* value) {
    std::vector<const RefDynamicArrayOfRValue*> path;
    WriteValueAt(stream, value, path);
}

bool ReadValue(CStream* stream, int mode, RValue* value) {
    if (mode != DS_TEXT_MODE_LEGACY && mode != DS_TEXT_MODE_V1 && mode != DS_TEXT_MODE_V2) mode = DS_TEXT_MODE_CURRENT;
    Cursor c;
    c.data = stream->buffer;
    c.size = stream->buffer != nullptr ? stream->capacity : 0;
    c.pos = stream->position;
    if (!Walk(c, mode, value, 0)) return false;
    stream->position = c.pos;
    return true;
}

char* DS_ReadHexText(const char** cursor) {
    const char* p = *cursor;
    size_t n = 0;
    while (!FieldEnd(p[n])) {
        if (!IsUpperHex(p[n])) return nullptr;
        ++n;
    }
    if (n % 2 != 0) return nullptr;
    char* text = static_cast<char*>(MemAlloc(n / 2 + 1));
    if (text == nullptr) return nullptr;
    for (size_t i = 0; i < n / 2; ++i) text[i] = static_cast<char>(HexValue(p[2 * i]) << 4 | HexValue(p[2 * i + 1]));
    text[n / 2] = '\0';
    *cursor = p + n;
    return text;
}

// ------------------------------------------------------------------ stack

char* CDS_Stack::WriteToString() const { return WriteCountedText(kHeaderStack + kWrittenVersion, items, count); }

bool CDS_Stack::ReadFromString(const char* text, bool legacy) {
    return ReadCountedText(this, text, kHeaderStack, legacy, [this](int32_t i, const RValue& v) {
        StoreRead(&proxy, DS_KIND_STACK, this, DsStack_MarkValues, &items[i], v);
    });
}

// ------------------------------------------------------------------ queue

char* CDS_Queue::WriteToString() const {
    CStream s(0);
    s.WriteInteger(kHeaderQueue + kWrittenVersion);
    s.WriteInteger(tail);
    s.WriteInteger(head);
    s.WriteInteger(capacity);
    WriteValues(&s, items, capacity);
    return FinishText(&s);
}

bool CDS_Queue::ReadFromString(const char* text, bool legacy) {
    TextReader r;
    if (!r.Open(text, kHeaderQueue, legacy)) return false;
    Cursor check = r.cursor;
    int32_t t, h, cap;
    if (!check.Int(&t) || !check.Int(&h) || !check.Int(&cap)) return false;
    if (cap < 0 || h < 0 || h > t || t > cap) return false;
    if (!SkipValues(check, r.mode, cap)) return false;

    Clear();
    r.cursor.Int(&t);
    r.cursor.Int(&h);
    r.cursor.Int(&cap);
    items = Resize(items, cap);
    tail = t;
    head = h;
    capacity = cap;
    for (int32_t i = 0; i < cap; ++i) {
        RValue v;
        r.Next(&v);
        // Only the live slots are kept alive by the proxy: a collected value
        // in a dead slot would be freed under it, so it stands as undefined.
        if ((i < h || i >= t) && DS_IsCollectedKind(v)) SetUndefined(&v);
        StoreRead(&proxy, DS_KIND_QUEUE, this, DsQueue_MarkValues, &items[i], v);
    }
    return true;
}

// ------------------------------------------------------------------ list

char* CDS_List::WriteToString() const { return WriteCountedText(kHeaderList + kWrittenVersion, items, count); }

bool CDS_List::ReadFromString(const char* text, bool legacy) {
    return ReadCountedText(this, text, kHeaderList, legacy, [this](int32_t i, const RValue& v) { Replace(i, v); });
}

// ------------------------------------------------------------------ map

char* CDS_Map::WriteToString() const {
    DsMutexLock lock;
    CStream s(0);
    s.WriteInteger(kHeaderMap + kWrittenVersion);
    s.WriteInteger(table->count);
    ForEach([&s](const CDS_MapEntry& e) {
        WriteValue(&s, &e.key);
        WriteValue(&s, &e.value);
    });
    return FinishText(&s);
}

bool CDS_Map::ReadFromString(const char* text) {
    DsMutexLock lock;
    Clear();
    if (text == nullptr || text[0] == '\0' || text[1] == '\0') return false;
    if (text[1] == ':') return ReadColonForm(this, text);

    TextReader r;
    if (!r.Open(text, kHeaderMap, false)) return false;
    Cursor check = r.cursor;
    int32_t n;
    if (!check.Int(&n) || n < 0 || !SkipValues(check, r.mode, 2 * static_cast<int64_t>(n))) return false;

    r.cursor.Int(&n);
    for (int32_t i = 0; i < n; ++i) {
        RValue key, value;
        r.Next(&key);
        GCProtectScope guard(key.Kind() == VALUE_ARRAY ? key.arr : nullptr);
        r.Next(&value);
        Add(key, value);
    }
    return true;
}

// ------------------------------------------------------------------ priority

char* CDS_Priority::WriteToString() const {
    CStream s(0);
    s.WriteInteger(kHeaderPriority + kWrittenVersion);
    s.WriteInteger(count);
    WriteValues(&s, priorities, count);
    WriteValues(&s, values, count);
    return FinishText(&s);
}

bool CDS_Priority::ReadFromString(const char* text, bool legacy) {
    TextReader r;
    if (!r.Open(text, kHeaderPriority, legacy)) return false;
    Cursor check = r.cursor;
    int32_t n;
    if (!check.Int(&n) || n < 0 || !SkipValues(check, r.mode, 2 * static_cast<int64_t>(n))) return false;

    Clear();
    r.cursor.Int(&n);
    // Both arrays exist before count covers them, since the proxy marks both.
    priorities = Resize(priorities, n);
    priorityCapacity = n;
    values = Resize(values, n);
    valueCapacity = n;
    count = n;
    for (int32_t i = 0; i < n; ++i) {
        RValue v;
        r.Next(&v);
        StoreRead(&proxy, DS_KIND_PRIORITY, this, DsPriority_MarkValues, &priorities[i], v);
    }
    for (int32_t i = 0; i < n; ++i) {
        RValue v;
        r.Next(&v);
        StoreRead(&proxy, DS_KIND_PRIORITY, this, DsPriority_MarkValues, &values[i], v);
    }
    return true;
}

// ------------------------------------------------------------------ grid

char* CDS_Grid::WriteToString() const {
    CStream s(0);
    s.WriteInteger(kHeaderGrid + kWrittenVersion);
    s.WriteInteger(width);
    s.WriteInteger(height);
    if (cells != nullptr)
        for (int32_t x = 0; x < width; ++x)
            for (int32_t y = 0; y < height; ++y)
                WriteValue(&s, &cells[static_cast<int64_t>(x) + static_cast<int64_t>(y) * width]);
    return FinishText(&s);
}

bool CDS_Grid::ReadFromString(const char* text, bool legacy) {
    TextReader r;
    if (!r.Open(text, kHeaderGrid, legacy)) return false;
    Cursor check = r.cursor;
    int32_t w, h;
    if (!check.Int(&w) || !check.Int(&h)) return false;
    // A grid with a dimension of 0 or below has no cells (and is kept as given).
    const int64_t cellCount = w > 0 && h > 0 ? static_cast<int64_t>(w) * h : 0;
    if (cellCount > DS_GRID_MAX_CELLS || !SkipValues(check, r.mode, cellCount)) return false;

    r.cursor.Int(&w);
    r.cursor.Int(&h);
    SetSize(w, h);
    if (cellCount == 0) return true;
    if (cells == nullptr) return false;  // no memory for the cells
    for (int32_t x = 0; x < w; ++x)
        for (int32_t y = 0; y < h; ++y) {
            RValue v;
            r.Next(&v);
            StoreCell(CellAt(x, y), &v);
        }
    return true;
}
