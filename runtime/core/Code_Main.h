// Script values: the 16-byte tagged value, reference-counted strings, and the
// release / copy / assign operations every part of the runtime applies to them.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

class ZVObjectBase;
class RefDynamicArrayOfRValue;
struct RefString;

enum RValueKind : uint32_t {
    VALUE_NUMBER = 0,
    VALUE_STRING = 1,
    VALUE_ARRAY = 2,
    VALUE_PTR = 3,
    VALUE_VEC3 = 4,
    VALUE_UNDEFINED = 5,
    VALUE_STRUCT = 6,
    VALUE_INT32 = 7,
    VALUE_VEC4 = 8,
    VALUE_VEC44 = 9,
    VALUE_INT64 = 10,
    VALUE_ACCESSOR = 11,
    VALUE_NULL = 12,
    VALUE_BOOL = 13,
    VALUE_ITERATOR = 14,
    VALUE_REF = 15,
    VALUE_UNSET = 0x00FFFFFF,
};

enum RValueFlags : uint32_t {
    VALUE_FLAG_ENUMERABLE = 1,
    VALUE_FLAG_CONFIGURABLE = 2,
    VALUE_FLAG_WRITABLE = 4,
    VALUE_FLAG_OWNED = 8,  // VALUE_PTR only: the pointee is deleted when the value is released
};

// Every kind test looks at the low 24 bits of the kind word only.
constexpr uint32_t VALUE_KIND_MASK = 0x00FFFFFF;
// Kinds whose payload lives beyond the value: string (1), array (2), struct (6).
constexpr uint32_t VALUE_MANAGED_KIND_BITS = 0x46;
// High word of a VALUE_REF payload: makes the payload a NaN when read as a double.
constexpr uint64_t VALUE_REF_HIGH_BITS = 0x7FF8000000000000ull;

inline constexpr bool RValue_IsManagedKind(uint32_t kind) {
    return ((VALUE_MANAGED_KIND_BITS >> (kind & 31u)) & 1u) != 0;
}

// A pointee that a VALUE_PTR value with VALUE_FLAG_OWNED may own. The payload
// must point at this base subobject; releasing the value deletes it.
class OwnedValueObject {
public:
    virtual ~OwnedValueObject() = default;
};

struct RValue;
void RValue_Free(RValue* value);

// A value's 16 bytes as a trivially copyable pair, which a function returns
// in two registers: the slow paths of inline operators hand their result
// over so, and the value made from it owns what the bits reference.
struct RValueBits {
    uint64_t payload;
    uint64_t tag;  // flags, then kind
};
void RValue_CopyRefPayload(RValue* dest, const RValue* src);

struct RValue {
    union {
        double real;
        int32_t i32;
        int64_t i64;
        uint64_t bits;
        void* ptr;
        RefString* str;
        RefDynamicArrayOfRValue* arr;
        ZVObjectBase* obj;
    };
    uint32_t flags;
    uint32_t kind;

    // Unset, payload 0, flags 0.
    RValue() : bits(0), flags(0), kind(VALUE_UNSET) {}
    explicit RValue(double d) : real(d), flags(0), kind(VALUE_NUMBER) {}
    // Takes over the value the bits hold (no reference taken).
    explicit RValue(const RValueBits& b) {
        std::memcpy(static_cast<void*>(this), &b.payload, 8);
        std::memcpy(reinterpret_cast<char*>(this) + 8, &b.tag, 8);
    }
    RValue(const RValue& src) { InitCopy(src); }
    RValue(RValue&& src) noexcept : bits(src.bits), flags(src.flags), kind(src.kind) {
        src.bits = 0;
        src.kind = VALUE_UNSET;
    }
    ~RValue() {
        if (RValue_IsManagedKind(TagKind(Tag()))) RValue_Free(this);
    }
    RValue& operator=(const RValue& src) {
        Assign(src);
        return *this;
    }
    // The source is read before the old value is released, so a temporary's
    // payload and tag stay in registers across that release and go straight
    // to their place (no round trip through the temporary).
    RValue& operator=(RValue&& src) noexcept {
        if (this != &src) {
            uint64_t payload, tag, mine = Tag();
            std::memcpy(&payload, static_cast<const void*>(&src), 8);
            std::memcpy(&tag, reinterpret_cast<const char*>(&src) + 8, 8);
            asm("" : "+r"(payload), "+r"(tag), "+r"(mine));
            if (RValue_IsManagedKind(TagKind(mine))) RValue_Free(this);
            std::memcpy(static_cast<void*>(this), &payload, 8);
            std::memcpy(reinterpret_cast<char*>(this) + 8, &tag, 8);
            // Emptied last, so that a temporary's destructor right after
            // sees the kind just stored and drops its release.
            const uint64_t emptied = (static_cast<uint64_t>(VALUE_UNSET) << 32) | (tag & 0xFFFFFFFFu);
            src.bits = 0;
            std::memcpy(reinterpret_cast<char*>(&src) + 8, &emptied, 8);
        }
        return *this;
    }

    uint32_t Kind() const { return kind & VALUE_KIND_MASK; }
    // Flags and kind as one 8-byte read (kind in the high half). Values are
    // read and written in two 8-byte halves throughout, so that each read is
    // served whole from the store that wrote it; a 4-byte read of a half
    // written by an 8-byte store waits longer.
    uint64_t Tag() const {
        uint64_t tag;
        std::memcpy(&tag, reinterpret_cast<const char*>(this) + 8, 8);
        return tag;
    }
    static uint32_t TagKind(uint64_t tag) { return static_cast<uint32_t>(tag >> 32); }

    // Initialisers: none of these releases what the storage held before, and
    // none writes the flags.
    void InitReal(double d) {
        real = d;
        const uint64_t tag = (static_cast<uint64_t>(VALUE_NUMBER) << 32) | flags;
        std::memcpy(reinterpret_cast<char*>(this) + 8, &tag, 8);
    }
    void InitInt(int v) {
        real = static_cast<double>(v);
        kind = VALUE_NUMBER;
    }
    // A reference to a runtime element by id (instance ids and the like).
    void InitRef(int32_t id) {
        bits = VALUE_REF_HIGH_BITS | static_cast<uint32_t>(id);
        kind = VALUE_REF;
    }
    // Flags and kind from src, payload with a reference taken; returns this.
    RValue* InitCopy(const RValue& src) {
        flags = src.flags;
        kind = src.kind;
        if (RValue_IsManagedKind(src.kind))
            RValue_CopyRefPayload(this, &src);
        else
            bits = src.bits;
        return this;
    }

    // Assignment with a self test and a keep-alive reference on an assigned
    // array. Values of unmanaged kinds on both sides are a plain 16-byte copy.
    void Assign(const RValue& src) {
        uint64_t payload, tag, mine;
        std::memcpy(&payload, static_cast<const void*>(&src), 8);
        std::memcpy(&tag, reinterpret_cast<const char*>(&src) + 8, 8);
        std::memcpy(&mine, reinterpret_cast<const char*>(this) + 8, 8);
        asm("" : "+r"(payload), "+r"(tag), "+r"(mine));
        if (!RValue_IsManagedKind(static_cast<uint32_t>(mine >> 32)) && !RValue_IsManagedKind(static_cast<uint32_t>(tag >> 32))) {
            std::memcpy(static_cast<void*>(this), &payload, 8);
            std::memcpy(reinterpret_cast<char*>(this) + 8, &tag, 8);
            return;
        }
        AssignManaged(src);
    }
    void AssignManaged(const RValue& src);
    // Releases, then holds the int as a number; flags kept.
    void AssignInt(int v) {
        if (RValue_IsManagedKind(kind)) RValue_Free(this);
        real = static_cast<double>(v);
        kind = VALUE_NUMBER;
    }

    double AsReal() const {
        if (Kind() == VALUE_NUMBER) return real;
        return AsRealSlow();
    }
    // The conversions of RValue_ToReal, RValue_ToInt32 and RValue_ToBool,
    // which report a value they cannot convert.
    double AsRealSlow() const;
    int32_t AsInt32() const;
    bool AsBool() const;
    // The object of a struct value, else null.
    ZVObjectBase* AsObject() const { return Kind() == VALUE_STRUCT ? obj : nullptr; }
    // The text of a string value; "" for every other kind, a null record or a null text.
    const char* AsString() const;
};

// A bitwise copy of a value (no reference taken), as two 8-byte moves: a
// value written just before as payload and flags/kind apart would make one
// 16-byte read wait until those stores retire. The empty asm keeps the
// compiler from merging the two moves.
inline void RValue_CopyBits(RValue* to, const RValue* from) {
    uint64_t payload, tag;
    std::memcpy(&payload, static_cast<const void*>(from), 8);
    std::memcpy(&tag, reinterpret_cast<const char*>(from) + 8, 8);
    asm("" : "+r"(payload), "+r"(tag));
    std::memcpy(static_cast<void*>(to), &payload, 8);
    std::memcpy(reinterpret_cast<char*>(to) + 8, &tag, 8);
}

// Hands the value over as bits (the caller now owns what they reference);
// the value is left unset.
inline RValueBits RValue_ReleaseBits(RValue& value) {
    RValueBits b;
    std::memcpy(&b.payload, static_cast<const void*>(&value), 8);
    std::memcpy(&b.tag, reinterpret_cast<const char*>(&value) + 8, 8);
    value.bits = 0;
    value.kind = VALUE_UNSET;
    return b;
}

// Flags and kind of from into to as one 8-byte move: written as two 4-byte
// stores they could not be forwarded to a later 8- or 16-byte read of the
// value, which would wait until both stores retire.
inline void RValue_CopyTag(RValue* to, const RValue* from) {
    std::memcpy(reinterpret_cast<char*>(to) + 8, reinterpret_cast<const char*>(from) + 8, 8);
}

static_assert(sizeof(RValue) == 16, "RValue is a 16-byte value");
static_assert(offsetof(RValue, bits) == 0);
static_assert(offsetof(RValue, flags) == 8);
static_assert(offsetof(RValue, kind) == 12);

// The reference-counted string record behind string values.
struct RefString {
    char* text;                     // zero-terminated UTF-8, or null
    std::atomic<int32_t> refCount;  // values holding the record; starts at 1
    int32_t length;                 // byte length; top bit set = constant text, not owned
    // Bytes the text's storage is known to hold, terminator included; 0 until
    // an append first needs it (it is then asked of the memory manager once
    // and kept, so a run of appends asks only when the text moves).
    uint32_t room;
    // Nonzero when the text lies in the record's own block (MakeJoined).
    uint32_t inlineText;

    static constexpr uint32_t CONSTANT_BIT = 0x80000000u;

    // Owns a memory-manager copy of text (null text: length 0, text null).
    explicit RefString(const char* text);
    // Points at text without copying it; the text is never freed.
    static RefString* MakeConstant(const char* text);
    // Takes over text, a memory-manager block holding length bytes and a
    // terminator (null text: length must be 0).
    static RefString* Adopt(char* text, int32_t length);
    // A record owning the text a (na bytes) followed by b (nb bytes), with the
    // text in the record's own memory-manager block right after the record:
    // one allocation. Null (the memory manager has reported it) when no
    // memory can be had.
    static RefString* MakeJoined(const char* a, size_t na, const char* b, size_t nb);
    // Whether the text lies in the record's own block (MakeJoined).
    bool HasInlineText() const;
    // Records go back to the memory manager as whole blocks: a joined
    // record's block is larger than the record.
    // new and delete pair up explicitly: records come from the memory
    // manager (as the global new does) and go back to it as whole blocks.
    static void* operator new(std::size_t size);
    static void* operator new(std::size_t, void* where) noexcept { return where; }
    static void operator delete(void* p) noexcept;
    // Appends n bytes of more to the record's own text, growing its block
    // geometrically; more may point into the text itself, and a null more
    // (n 0) appends nothing, not even an empty text. Only for a record
    // that owns its text and that no one else holds. The caller keeps the
    // total below 2^31. False (nothing changed) when no memory can be had.
    bool Append(const char* more, size_t n);
    // The usual step of a run of appends, inline: when the text's known room
    // holds n more bytes and the terminator, they go straight in (more may
    // be this very text: the bytes written lie past it). False, with nothing
    // changed, when the room is not known or too small: Append does it then.
    bool AppendInRoom(const char* more, size_t n) {
        const size_t used = static_cast<size_t>(length);
        if (text == nullptr || used + n >= room) return false;
        if (n > 0) std::memmove(text + used, more, n);
        text[used + n] = '\0';
        length = static_cast<int32_t>(used + n);
        return true;
    }
    // Frees the text unless it is constant, and clears the record.
    ~RefString();
    RefString(const RefString&) = delete;
    RefString& operator=(const RefString&) = delete;

    // Drops one reference; the last one deletes the record. Safe to call from
    // the collector's thread while the main thread copies and releases.
    void Release();
    void AddRef() { refCount.fetch_add(1, std::memory_order_relaxed); }

    int32_t Length() const { return static_cast<int32_t>(static_cast<uint32_t>(length) & ~CONSTANT_BIT); }
    bool IsConstant() const { return length < 0; }

private:
    RefString() : text(nullptr), refCount(1), length(0), room(0), inlineText(0) {}
};

static_assert(sizeof(RefString) == 24, "RefString is a 24-byte record");
static_assert(offsetof(RefString, refCount) == 8);
static_assert(offsetof(RefString, length) == 12);

// Records currently alive (a diagnostic figure for memory reports and tests).
int64_t RefString_LiveCount();

// The self object of the running script; arrays take it as owner.
extern ZVObjectBase* CurrentArrayOwner;

// Flags and kind from src, payload with a reference taken; dest is fresh storage.
inline void RValue_Copy(RValue* dest, const RValue* src) { dest->InitCopy(*src); }
// A new string record holding a copy of text; flags untouched, nothing released.
void RValue_InitString(RValue* value, const char* text);
// A new string record pointing at text, which must outlive every copy.
void RValue_SetConstString(RValue* value, const char* text);
// RValue_Free (declared above) releases without changing kind or flags; a
// string's payload becomes null, an array's pointer stays.
// Releases the value when it is of a managed kind (the destructor's body).
inline void RValue_Destroy(RValue* value) {
    if (RValue_IsManagedKind(RValue::TagKind(value->Tag()))) RValue_Free(value);
}
// The runtime's assignment: release, then copy; no self test, no keep-alive.
inline void RValue_Assign(RValue* dest, const RValue* src) {
    if (RValue_IsManagedKind(dest->kind)) RValue_Free(dest);
    dest->InitCopy(*src);
}

RValue* ZVObjectBase_CallGetVariableRef(ZVObjectBase* object, int id);
RValue* ZVObjectBase_CallGetOwnVariableRef(ZVObjectBase* object, int id);

// The argument list of a script that takes optional arguments: count values
// (the larger of argc and the minimum), the first argc copies of the passed
// arguments, the rest undefined. items is one block: count pointers, then the
// count values they address.
struct ScriptArgList {
    int32_t count;
    RValue** items;

    ScriptArgList(int argc, int minimum, RValue** args);
    ~ScriptArgList();
    ScriptArgList(const ScriptArgList&) = delete;
    ScriptArgList& operator=(const ScriptArgList&) = delete;
};

// Memory-manager blocks under this module's name (not cleared); Mem_Free is
// the general free of the runtime and of the compiled scripts.
void* Mem_Alloc(size_t size);
void Mem_Free(void* p);
void* Mem_Realloc(void* p, size_t size);
