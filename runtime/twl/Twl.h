// The authoring layer the game's compiled code is written with: names that
// declare and register themselves, values with the runtime's operators,
// variable proxies (`me[hp] -= amount`, `global[score] += 10`,
// `obj(o_stage)[lock] = 1`), calls that take literals, struct and array
// literals, `with` blocks and the prologue of every compiled function.
//
//     TWL_VARIABLE(hp);
//     TWL_VARIABLE(hits);
//     TWL_SCRIPT(twl_Script_take_damage, 4) {
//         Line(1); me[hp] -= Arg(0);
//         Line(2); me[hits] += 1;
//         return me[hp];
//     }
//
// The layer is over the entry points of TwlHelpers.h and the runtime: a
// proxy access is the raw read or write, inline for a remembered own slot or
// a builtin, out of line for everything else; arithmetic and comparison of
// two plain numbers are done in place, exactly as the runtime's operators do
// them, and every other pair goes to those operators. docs/authoring.md is
// the guide.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/Code_Main.h"
#include "core/Compare.h"
#include "core/Operators.h"
#include "functions/Function/Function_MathEntries.h"
#include "twl/TwlHelpers.h"

namespace twl {

// ===========================================================================
// Names: one declaration each, registered at static start-up.

// The registry the linkage function hands over. Registration happens from
// static constructors, so it keeps its lists in function-local statics.
void RegisterVariable(CompiledNameRecord* record);
void RegisterFunction(CompiledNameRecord* record);

namespace detail {
template <class...>
inline constexpr bool kNever = false;
}  // namespace detail

// A variable name (instance, struct, global or builtin variable). Must have
// static storage duration: its record is linked by address.
struct Variable {
    CompiledNameRecord record;
    explicit Variable(const char* name) : record{name, -1} { RegisterVariable(&record); }
    Variable(const Variable&) = delete;
    Variable& operator=(const Variable&) = delete;
    operator const CompiledNameRecord&() const { return record; }
    int Id() const { return record.id; }
    // A variable is no function: the call says what was likely meant.
    template <class... A>
    void operator()(const A&...) const {
        static_assert(detail::kNever<A...>,
                      "a variable name is called like a function. A script of the game's library or a "
                      "global script: Call(twl_Script_<name>, args...). A method an instance holds: "
                      "me[<name>](args...). A builtin: list it under \"functions\" in names.json.");
    }
};

class Value;

// The numeric builtins a plain call computes in place when every argument is
// a number, with the builtin's own arithmetic (see detail::FastMath).
enum class FastMath : uint8_t { None, Floor, Ceil, Abs, Sign, Sqrt, Clamp, Lerp };
FastMath FastMathOf(const char* name);

// A builtin function (or runtime function) called by name: floor(me[x]),
// instance_create_depth(x, y, 0, o_boy). A plain call runs with the self and
// other of the compiled function running now.
struct Function {
    CompiledNameRecord record;
    FastMath fast;
    explicit Function(const char* name) : record{name, 0}, fast(FastMathOf(name)) { RegisterFunction(&record); }
    Function(const Function&) = delete;
    Function& operator=(const Function&) = delete;
    operator const CompiledNameRecord&() const { return record; }
    int Id() const { return record.id; }
    template <class... A>
    Value operator()(const A&... args) const;
};

// A name that is both a variable and a builtin function (a game variable
// called `floor`): me[floor] is the variable, floor(v) the builtin.
struct VariableFunction : Variable {
    Function function;
    explicit VariableFunction(const char* name) : Variable(name), function(name) {}
    template <class... A>
    Value operator()(const A&... args) const;
};

// A compiled function at its code index (the data file's number for it).
struct CodeEntry {
    CompiledNameRecord record;
    CompiledScriptEntry entry;
    int codeIndex;
    CodeEntry(int index, const char* name, void* function);
    ~CodeEntry();
    CodeEntry(const CodeEntry&) = delete;
    CodeEntry& operator=(const CodeEntry&) = delete;
};

// Fills the linkage record from the registry: every declared variable and
// function, the compiled functions at their code indices, the counts taken
// from the names. Ids are put back to the compiled half's start values, so a
// second load starts afresh. Returns 0.
int Link(CompiledCodeLinkage* linkage);
// What is wrong with the registered code entries (two at one code index, a
// negative code index), or null when nothing is. Code indices no function
// has yet are no problem: a game is written a piece at a time.
const char* LinkProblem();
// The same, and every entry checked against the table of the game's
// functions (names[i] the function at code index i): a function registered
// at another function's index, or at an index past the table.
const char* LinkProblem(const char* const* names, int count);

// ===========================================================================
// Values.

class VarRef;
class TargetRef;
class Code;

namespace detail {
// String literals of game code: the first use of a literal on a thread makes
// its record, which a small table of the thread keeps (by the literal's
// address) and every later use shares, so a literal in a loop makes no string
// and copies no text per use. A slot is taken only when the bytes at the
// address still are the kept record's text (terminator included): an array
// that is no literal (a buffer filled at run time, a local array) gets its
// own fresh string whenever its text differs, as any other text does. The
// table's reference keeps every kept record shared, so none is ever extended
// in place.
struct LiteralSlot {
    const char* key;
    RefString* record;
};
inline constexpr unsigned kLiteralSlotBits = 10;
inline thread_local constinit LiteralSlot t_literalSlots[1u << kLiteralSlotBits] = {};
inline LiteralSlot& LiteralSlotOf(const char* text) {
    const uint64_t h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(text)) * 0x9E3779B97F4A7C15ull;
    return t_literalSlots[h >> (64 - kLiteralSlotBits)];
}
// Makes the record of the size-byte array text (and keeps it when the array
// holds one terminated text filling it); a reference for the caller.
RefString* LiteralStringMiss(const char* text, size_t size);
// A reference to the record of the literal text.
template <size_t N>
inline RefString* LiteralString(const char (&text)[N]) {
    LiteralSlot& slot = LiteralSlotOf(text);
    RefString* record = slot.record;
    if (slot.key == text && record->length == static_cast<int32_t>(N - 1) &&
        std::memcmp(record->text, text, N) == 0) [[likely]] {
        record->AddRef();
        return record;
    }
    return LiteralStringMiss(text, N);
}
// Lets go of the records the calling thread's table keeps (its slots empty).
void ReleaseLiteralStrings();
}  // namespace detail

namespace detail {
// The body of the compiled function running now (the innermost), or null.
extern Code* g_here;
}  // namespace detail

namespace detail {
// The compound operators on any runtime value: two numbers in place, every
// other pair through the runtime's operators (which keep l when they raise).
inline void AddTo(RValue& l, const RValue& r) {
    if (l.kind == VALUE_NUMBER && r.kind == VALUE_NUMBER)
        l.real += r.real;
    else
        RValue_AddAssign(&l, &r);
}
inline void SubtractFrom(RValue& l, const RValue& r) {
    if (l.kind == VALUE_NUMBER && r.kind == VALUE_NUMBER)
        l.real -= r.real;
    else
        RValue_SubAssign(&l, &r);
}
inline void MultiplyBy(RValue& l, const RValue& r) {
    if (l.kind == VALUE_NUMBER && r.kind == VALUE_NUMBER)
        l.real *= r.real;
    else
        RValue_MulAssign(&l, &r);
}
inline void DivideBy(RValue& l, const RValue& r) {
    if (l.kind == VALUE_NUMBER && r.kind == VALUE_NUMBER)
        l.real /= r.real;  // IEEE division, as the runtime's
    else
        RValue_DivAssign(&l, &r);
}
inline void ModBy(RValue& l, const RValue& r) {
    if (l.kind == VALUE_NUMBER && r.kind == VALUE_NUMBER && r.real != 0.0 && !std::isnan(r.real))
        l.real = std::fmod(l.real, r.real);
    else
        RValue_ModAssign(&l, &r);  // also raises "unable to mod by 0"
}
inline void Increment(RValue& l, const RValue&) { RValue_Increment(&l); }
inline void Decrement(RValue& l, const RValue&) { RValue_Decrement(&l); }
using CompoundOp = void (*)(RValue& l, const RValue& r);

// A right operand the compound operators take without running script code or
// making an object: a number, int32, int64, bool or string. With such an
// operand a variable's own slot may be updated in place
// (Variable_OwnSlotForUpdate tells which slots).
inline bool IsPlainOperand(const RValue& r) {
    switch (r.Kind()) {
    case VALUE_NUMBER:
    case VALUE_STRING:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL: return true;
    default: return false;
    }
}

// The proxies' hot accessors: inline in every build type. At -O2 (the
// shipped build) the compiler's size limits would keep them out of line, a
// call and the proxy's fields through memory for every variable access.
#define TWL_HOT [[gnu::always_inline]]

// The variable proxies' remainders, out of line: a proxy does inline only
// what a remembered own slot (or a builtin's entry) allows, and hands
// every other case here with its fields by value (object, variable record,
// index, and the slot it remembers under the object's current stamp, or
// null), so that no proxy's address is taken and a loop of proxies keeps
// them in registers. Each does what the proxy's general path does: the own
// slot found (when none is given), the plain read or write of it, a builtin
// through its getter or setter, every other case through ReadVariable or
// WriteVariable.
// The object's own slot of a variable that is no builtin, or null (no
// object, a builtin, no own slot).
[[gnu::noinline]] RValue* OwnSlotOf(ZVObjectBase* obj, int id);
// Get (out fresh).
[[gnu::noinline]] void ProxyRead(ZVObjectBase* obj, const CompiledNameRecord& variable, int index,
                                 const RValue* slot, RValue& out);
// ReadNumber with no slot remembered and no builtin field (of an instance or the room).
[[gnu::noinline]] bool ProxyReadNumber(ZVObjectBase* obj, const CompiledNameRecord& variable, int index,
                                       double& out);
// The assignment of a value and of a number.
[[gnu::noinline]] void ProxyWrite(ZVObjectBase* obj, const CompiledNameRecord& variable, int index, RValue* slot,
                                  const RValue& value);
[[gnu::noinline]] void ProxyWriteNumber(ZVObjectBase* obj, const CompiledNameRecord& variable, int index,
                                        RValue* slot, double number);
// A compound assignment (op one of the operators above, r unused when
// unary): a plain own slot updated in place with a plain operand, else the
// value read, operated on and written back.
template <CompoundOp Op>
[[gnu::noinline]] void ProxyModify(ZVObjectBase* obj, const CompiledNameRecord& variable, int index, RValue* slot,
                                   const RValue& r, bool unary);
}  // namespace detail

// A script value with the runtime's operators. Default: undefined.
class Value : public RValue {
public:
    Value() { kind = VALUE_UNDEFINED; }
    Value(const Value&) = default;
    Value(Value&&) noexcept = default;
    Value& operator=(const Value&) = default;
    Value& operator=(Value&&) noexcept = default;
    Value(const RValue& v) : RValue(v) {}
    Value(RValue&& v) noexcept : RValue(std::move(v)) {}
    // Takes over the value the bits hold.
    explicit Value(const RValueBits& b) : RValue(b) {}
    // Every number kind of C++ is a script number, an enumerator (an object
    // or room index) its number; bool a bool.
    template <class T, std::enable_if_t<(std::is_arithmetic_v<T> || std::is_enum_v<T>) && !std::is_same_v<T, bool>,
                                        int> = 0>
    Value(T n) : RValue(static_cast<double>(n)) {}
    // Only a bool itself: a pointer or an enumerator must not become a bool.
    template <class B, std::enable_if_t<std::is_same_v<B, bool>, int> = 0>
    Value(B b) {
        real = b ? 1.0 : 0.0;
        kind = VALUE_BOOL;
    }
    // A string literal (any char array): the literal's shared record (see
    // detail::LiteralString).
    template <size_t N>
    Value(const char (&text)[N]) {
        str = detail::LiteralString(text);
        kind = VALUE_STRING;
    }
    // Text through a pointer: a string of its own holding a copy.
    template <class P, std::enable_if_t<std::is_same_v<P, const char*> || std::is_same_v<P, char*>, int> = 0>
    Value(const P& text) {
        RValue_InitString(this, text);
    }

    // Truth through the value conversions (a number is true above 0.5).
    explicit operator bool() const { return kind == VALUE_NUMBER ? real > 0.5 : AsBool(); }

    // Compound assignment: two numbers in place, every other pair through the
    // runtime's operators (which keep this value when they raise).
    // A variable or element on the right that holds a plain number is read
    // in place (no value made for it) when this value is a number too.
    Value& operator+=(const VarRef& r);
    Value& operator-=(const VarRef& r);
    Value& operator+=(const Value& r) {
        detail::AddTo(*this, r);
        return *this;
    }
    Value& operator-=(const Value& r) {
        detail::SubtractFrom(*this, r);
        return *this;
    }
    Value& operator*=(const Value& r) {
        detail::MultiplyBy(*this, r);
        return *this;
    }
    Value& operator/=(const Value& r) {
        detail::DivideBy(*this, r);
        return *this;
    }
    Value& operator%=(const Value& r) {
        detail::ModBy(*this, r);
        return *this;
    }
    Value& operator++() {
        RValue_Increment(this);
        return *this;
    }
    Value& operator--() {
        RValue_Decrement(this);
        return *this;
    }

    // Members of a struct value (or of what a selector names): v[name].
    // The proxy refers to this value; use it within the statement.
    TargetRef operator[](const Variable& member) const;
};

// An int32 or int64 value (the kinds the runtime's integer arithmetic wraps).
inline Value Int32(int32_t v) {
    Value r;
    r.i64 = 0;
    r.i32 = v;
    r.kind = VALUE_INT32;
    return r;
}
inline Value Int64(int64_t v) {
    Value r;
    r.i64 = v;
    r.kind = VALUE_INT64;
    return r;
}
// A reference to an instance by id, as instance-id values are.
inline Value Ref(int32_t id) {
    Value r;
    r.InitRef(id);
    return r;
}

// The binary operators: a copy of the left operand, then the compound form;
// two numbers directly. The result keeps the left operand's flags. Both
// paths give the result as bits in registers, so that the value returned is
// made once where it is wanted, not copied out of a temporary.
template <RValueBits (*Full)(const RValue&, const RValue&), class NumberOp>
inline Value NumbersOrFull(const Value& a, const Value& b, NumberOp op) {
    RValueBits r;
    r.tag = a.Tag();  // a's flags, and (two numbers) a number
    if (RValue::TagKind(r.tag) == VALUE_NUMBER && RValue::TagKind(b.Tag()) == VALUE_NUMBER) {
        const double d = op(a.real, b.real);
        std::memcpy(&r.payload, &d, 8);
    } else {
        r = Full(a, b);
    }
    return Value(r);
}
inline Value operator+(const Value& a, const Value& b) {
    return NumbersOrFull<RValue_AddValueValueBits>(a, b, [](double x, double y) { return x + y; });
}
// A temporary string on the left (the result of another `+`, a value read for
// the statement) takes the right text through the compound operator, which
// extends the text where it is when this value alone holds its record (and
// makes a joined record otherwise): `pre + mid + ".png"` makes one string.
inline Value operator+(Value&& a, const Value& b) {
    if (RValue::TagKind(a.Tag()) == VALUE_STRING && RValue::TagKind(b.Tag()) == VALUE_STRING) {
        RValue_AddAssign(&a, &b);
        return std::move(a);
    }
    return static_cast<const Value&>(a) + b;
}
inline Value operator-(const Value& a, const Value& b) {
    return NumbersOrFull<RValue_SubValueValueBits>(a, b, [](double x, double y) { return x - y; });
}
inline Value operator*(const Value& a, const Value& b) {
    return NumbersOrFull<RValue_MulValueValueBits>(a, b, [](double x, double y) { return x * y; });
}
inline Value operator/(const Value& a, const Value& b) {
    Value r(a);
    r /= b;
    return r;
}
inline Value operator%(const Value& a, const Value& b) {
    Value r(a);
    r %= b;
    return r;
}
inline Value operator-(const Value& a) { return Value(RValue_SubRealValue(0.0, a)); }

namespace detail {
inline int Order(const Value& a, const Value& b, int mode) {
    if (a.kind == VALUE_NUMBER && b.kind == VALUE_NUMBER) return RValue_NumberOrder(a.real, b.real, MathEpsilon);
    return RValue_Compare(&a, &b, MathEpsilon, mode);
}
}  // namespace detail

// Comparison as the compiled tests do it; unordered (-2) is false for every
// ordering test.
inline bool operator==(const Value& a, const Value& b) { return detail::Order(a, b, COMPARE_EQUALITY) == 0; }
inline bool operator!=(const Value& a, const Value& b) { return detail::Order(a, b, COMPARE_EQUALITY) != 0; }
inline bool operator<(const Value& a, const Value& b) {
    const int c = detail::Order(a, b, COMPARE_ORDERING);
    return c < 0 && c != COMPARE_UNORDERED;
}
inline bool operator<=(const Value& a, const Value& b) {
    const int c = detail::Order(a, b, COMPARE_ORDERING);
    return c <= 0 && c != COMPARE_UNORDERED;
}
inline bool operator>(const Value& a, const Value& b) { return detail::Order(a, b, COMPARE_ORDERING) > 0; }
inline bool operator>=(const Value& a, const Value& b) { return detail::Order(a, b, COMPARE_ORDERING) >= 0; }

// ===========================================================================
// Variable proxies.

namespace detail {
// The number element index of the array slot holds, read where it lies with
// the plain read's effects on the array (its owner set when it has none, the
// last-referenced array cleared); false with nothing done when slot holds
// no array, the index is out of range or the element is no number.
inline bool ElementNumber(const RValue* slot, int index, double& out) {
    if (slot->Kind() != VALUE_ARRAY || slot->arr == nullptr) return false;
    RefDynamicArrayOfRValue* array = slot->arr;
    if (index < 0 || index >= array->length) return false;
    const RValue* item = &array->items[index];
    if (RValue::TagKind(item->Tag()) != VALUE_NUMBER) return false;
    array->SetDefaultOwner();
    g_pLastArrayReferenced = nullptr;
    out = item->real;
    return true;
}
}  // namespace detail

// One variable of one object (an instance, a struct, the global object or a
// script's statics), optionally one element of it. Reading gives a Value;
// assigning writes through the runtime, builtin setters included.
class VarRef {
public:
    VarRef(ZVObjectBase* object, const CompiledNameRecord& variable, int index = VARIABLE_ARRAY_INDEX_NONE)
        : m_object(object), m_variable(&variable), m_index(index) {}
    VarRef(const VarRef&) = default;
    // The same, with the own slot already found under the object's stamp.
    VarRef(ZVObjectBase* object, const CompiledNameRecord& variable, RValue* slot, uint64_t stamp)
        : m_object(object), m_variable(&variable), m_index(VARIABLE_ARRAY_INDEX_NONE), m_slot(slot), m_stamp(stamp) {}

    // Inline: the whole value of a remembered own slot that holds no
    // reference, and a builtin (ReadBuiltin); every other case out of line
    // (detail::ProxyRead).
    TWL_HOT Value Get() const {
        Value out;
        const RValue* slot = RememberedSlot();
        if (slot != nullptr) {
            if (m_index == VARIABLE_ARRAY_INDEX_NONE && !RValue_IsManagedKind(slot->kind)) [[likely]] {
                RValue_CopyBits(&out, slot);
                return out;
            }
        } else if (ReadBuiltin(m_object, m_variable->id, m_index, out)) {
            return out;
        }
        detail::ProxyRead(m_object, *m_variable, m_index, slot, out);
        return out;
    }
    TWL_HOT operator Value() const { return Get(); }
    explicit operator bool() const { return static_cast<bool>(Get()); }
    // The number the variable (or the element) holds, read where it lies
    // with the plain read's effects on an array (its owner set when it has
    // none, the last-referenced array cleared): true when it is an own
    // variable that is no builtin and holds a number there, a builtin
    // float field of an instance or a builtin field of the current room
    // (ReadBuiltinNumber), else false with nothing done.
    TWL_HOT bool ReadNumber(double& out) const {
        if (const RValue* slot = RememberedSlot()) {
            if (m_index == VARIABLE_ARRAY_INDEX_NONE) {
                if (RValue::TagKind(slot->Tag()) != VALUE_NUMBER) return false;
                out = slot->real;
                return true;
            }
            return detail::ElementNumber(slot, m_index, out);
        }
        if (ReadBuiltinNumber(m_object, m_variable->id, out)) return true;
        return detail::ProxyReadNumber(m_object, *m_variable, m_index, out);
    }
    // Whether the variable holds something (a missing one reads unset).
    bool Exists() const { return Get().Kind() != VALUE_UNSET; }

    // Inline: a value that holds no reference into a remembered own slot
    // that holds none either, and a builtin (WriteBuiltin); every other case
    // out of line.
    TWL_HOT const VarRef& operator=(const Value& value) const {
        RValue* slot = WritableSlot();
        if (slot != nullptr && m_index == VARIABLE_ARRAY_INDEX_NONE && !RValue_IsManagedKind(value.kind) &&
            !RValue_IsManagedKind(slot->kind)) [[likely]] {
            RValue_CopyBits(slot, &value);
            return *this;
        }
        if (slot == nullptr && WriteBuiltin(m_object, m_variable->id, m_index, value)) return *this;
        detail::ProxyWrite(m_object, *m_variable, m_index, slot, value);
        return *this;
    }
    // A C++ number (`me[a][i] = i`) is the number value it makes, written
    // where a plain write of that value goes without making it: inline into
    // a remembered own slot or an element of the array it holds.
    template <class T, std::enable_if_t<(std::is_arithmetic_v<T> || std::is_enum_v<T>) && !std::is_same_v<T, bool>,
                                        int> = 0>
    TWL_HOT const VarRef& operator=(T number) const {
        const double d = static_cast<double>(number);
        RValue* slot = WritableSlot();
        if (slot != nullptr && Variable_SetNumberInSlot(slot, m_index, d)) [[likely]]
            return *this;
        detail::ProxyWriteNumber(m_object, *m_variable, m_index, slot, d);
        return *this;
    }
    // A string made for the statement (`me[file] = pre + ".png"`) moves into
    // a plain own variable that holds no reference or a string: the slot
    // takes the record and lets its old value go, which is what the full
    // write's copy does, less a count taken and dropped again.
    TWL_HOT const VarRef& operator=(Value&& value) const {
        if (RValue::TagKind(value.Tag()) == VALUE_STRING && m_index == VARIABLE_ARRAY_INDEX_NONE)
            if (RValue* slot = WritableSlot();
                slot != nullptr && (!RValue_IsManagedKind(slot->kind) || slot->Kind() == VALUE_STRING)) [[likely]] {
                RValue old(RValue_ReleaseBits(*slot));
                RValue_CopyBits(slot, &value);
                value.bits = 0;
                value.kind = VALUE_UNSET;
                return *this;
            }
        return *this = static_cast<const Value&>(value);
    }
    TWL_HOT const VarRef& operator=(const VarRef& other) const { return *this = other.Get(); }
    // `static name = value`: writes only when the variable holds nothing yet.
    void Init(const Value& value) const {
        if (!Exists()) *this = value;
    }

    // Element index of an array variable.
    class Element;
    Element operator[](int index) const;
    Element operator[](const Value& index) const;

    // Compound assignment: on a plain variable of the object's own (see
    // Variable_OwnSlotForUpdate) the value is updated where it lives, which
    // is what reading it, operating and writing the result back does; every
    // other variable (builtins, elements, accessors, inherited ones, arrays
    // and structs) is read, operated on and written through the runtime.
    // Inline: two numbers, the variable's in a remembered own slot.
    const VarRef& operator+=(const Value& r) const { return Modify<detail::AddTo>(r); }
    const VarRef& operator-=(const Value& r) const { return Modify<detail::SubtractFrom>(r); }
    const VarRef& operator*=(const Value& r) const { return Modify<detail::MultiplyBy>(r); }
    const VarRef& operator/=(const Value& r) const { return Modify<detail::DivideBy>(r); }
    const VarRef& operator%=(const Value& r) const { return Modify<detail::ModBy>(r); }
    const VarRef& operator++() const { return Modify<detail::Increment>(Value(), true); }
    const VarRef& operator--() const { return Modify<detail::Decrement>(Value(), true); }

    // The method (or function id) the variable holds, called: me[start]().
    // It runs with the caller's self and other; a bound method with its own.
    template <class... A>
    Value operator()(const A&... args) const;

private:
    // The own slot remembered under the object's current stamp, or null.
    TWL_HOT RValue* RememberedSlot() const {
        if (m_stamp != 0 && m_stamp == m_object->varStamp) {
            if (m_slot == nullptr) __builtin_unreachable();
            return m_slot;
        }
        return nullptr;
    }
    // The remembered slot for a write in place: none while a rollback
    // session exists, whose rules the full write applies.
    TWL_HOT RValue* WritableSlot() const { return Rollback_SessionExists() ? nullptr : RememberedSlot(); }
    template <detail::CompoundOp Op>
    TWL_HOT const VarRef& Modify(const Value& r, bool unary = false) const {
        RValue* slot = WritableSlot();
        if (slot != nullptr && m_index == VARIABLE_ARRAY_INDEX_NONE) {
            if (unary ? detail::IsPlainOperand(*slot) : slot->kind == VALUE_NUMBER && r.kind == VALUE_NUMBER)
                [[likely]] {
                Op(*slot, r);
                return *this;
            }
        }
        detail::ProxyModify<Op>(m_object, *m_variable, m_index, slot, r, unary);
        return *this;
    }

    ZVObjectBase* m_object;
    const CompiledNameRecord* m_variable;
    int m_index;
    // The remembered slot and the stamp it was found under (0: none; no
    // object has stamp 0).
    mutable RValue* m_slot = nullptr;
    mutable uint64_t m_stamp = 0;
};

// One element of an array variable. It cannot be indexed again: the variable
// names one array, so me[a][i][j] would silently read a[j]. A table of rows
// is read a row at a time (Value row = me[a][i]; array_get(row, j)).
class VarRef::Element : public VarRef {
public:
    using VarRef::VarRef;
    using VarRef::operator=;
    // Element index of the array variable array: it takes the variable's
    // slot from array (found there once for many elements), checked again
    // against the object's stamp when the element is used.
    Element(const VarRef& array, int index) : VarRef(array.m_object, *array.m_variable, index) {
        m_slot = array.RememberedSlot();
        m_stamp = m_slot != nullptr ? array.m_stamp : 0;
    }
    template <class I>
    void operator[](const I&) const = delete;
};
inline VarRef::Element VarRef::operator[](int index) const { return Element(*this, index); }
inline VarRef::Element VarRef::operator[](const Value& index) const {
    // A number index in range truncates as AsInt32 does, without the call.
    const bool plain = index.kind == VALUE_NUMBER && index.real > -2147483649.0 && index.real < 2147483648.0;
    return Element(*this, plain ? static_cast<int>(index.real) : index.AsInt32());
}

// target.name where the target is a value: a struct directly, a number, ref
// or instance id as a selector. Writes through an object index reach every
// active instance of the object and its children, through `all` every active
// instance of the room.
class TargetRef {
public:
    TargetRef(const RValue& target, const CompiledNameRecord& variable) : m_target(&target), m_variable(&variable) {}
    TargetRef(const TargetRef&) = default;
    const TargetRef& operator=(const TargetRef& other) const { return *this = other.Get(); }
    Value Get() const {
        Value out;
        out.kind = VALUE_UNSET;
        GetOn(*m_target, *m_variable, out);
        return out;
    }
    operator Value() const { return Get(); }
    explicit operator bool() const { return static_cast<bool>(Get()); }
    const TargetRef& operator=(const Value& value) const {
        SetOn(*m_target, *m_variable, value);
        return *this;
    }
    // Compound assignment: a plain own variable of a struct target is
    // updated in place (as VarRef does); a selector target is read from the
    // first instance it names and the result written to every one.
    const TargetRef& operator+=(const Value& r) const { return Modify(r, detail::AddTo); }
    const TargetRef& operator-=(const Value& r) const { return Modify(r, detail::SubtractFrom); }
    const TargetRef& operator*=(const Value& r) const { return Modify(r, detail::MultiplyBy); }
    const TargetRef& operator/=(const Value& r) const { return Modify(r, detail::DivideBy); }

    // The method the variable holds, called: obj(o_input)[start]().
    template <class... A>
    Value operator()(const A&... args) const;

    // One element of the array the variable holds: record[image][i],
    // obj(o_game)[hp][1] = 3.
    class Element;
    Element operator[](const Value& index) const;

private:
    const TargetRef& Modify(const Value& r, detail::CompoundOp op) const {
        if (detail::IsPlainOperand(r)) {
            if (RValue* slot = Variable_OwnSlotForUpdateOnTarget(m_target, m_variable->id)) {
                op(*slot, r);
                return *this;
            }
        }
        Value v = Get();
        op(v, r);
        return *this = v;
    }
    const RValue* m_target;
    const CompiledNameRecord* m_variable;
};

inline TargetRef Value::operator[](const Variable& member) const { return TargetRef(*this, member.record); }
inline Value& Value::operator+=(const VarRef& r) {
    double d;
    if (kind == VALUE_NUMBER && r.ReadNumber(d)) {
        real += d;
        return *this;
    }
    return *this += r.Get();
}
inline Value& Value::operator-=(const VarRef& r) {
    double d;
    if (kind == VALUE_NUMBER && r.ReadNumber(d)) {
        real -= d;
        return *this;
    }
    return *this -= r.Get();
}

// target.name[index]: read as a value, written through the runtime's element
// write (which makes or grows the array as element writes do). The index is
// converted as array indices are (an unset or non-numeric one raises).
class TargetRef::Element {
public:
    Element(const RValue& target, const CompiledNameRecord& variable, int index)
        : m_target(&target), m_variable(&variable), m_index(index) {}
    Value Get() const {
        Value out;
        out.kind = VALUE_UNSET;
        if (Resolved(*m_variable)) Variable_GetFromTarget(m_target, m_variable->id, m_index, &out);
        return out;
    }
    operator Value() const { return Get(); }
    explicit operator bool() const { return static_cast<bool>(Get()); }
    const Element& operator=(const Value& value) const {
        if (Resolved(*m_variable)) Variable_SetOnTarget(m_target, m_variable->id, m_index, &value);
        return *this;
    }
    const Element& operator=(const Element& other) const { return *this = other.Get(); }

private:
    const RValue* m_target;
    const CompiledNameRecord* m_variable;
    int m_index;
};
inline TargetRef::Element TargetRef::operator[](const Value& index) const {
    return Element(*m_target, *m_variable, index.AsInt32());
}

// The proxies compare and compute as their values do.
#define TWL_PROXY_BINARY(op)                                                                         \
    inline auto operator op(const VarRef& a, const Value& b) { return a.Get() op b; }              \
    inline auto operator op(const Value& a, const VarRef& b) { return a op b.Get(); }              \
    inline auto operator op(const VarRef& a, const VarRef& b) { return a.Get() op b.Get(); }       \
    inline auto operator op(const TargetRef& a, const Value& b) { return a.Get() op b; }           \
    inline auto operator op(const Value& a, const TargetRef& b) { return a op b.Get(); }           \
    inline auto operator op(const TargetRef& a, const TargetRef& b) { return a.Get() op b.Get(); } \
    inline auto operator op(const VarRef& a, const TargetRef& b) { return a.Get() op b.Get(); }    \
    inline auto operator op(const TargetRef& a, const VarRef& b) { return a.Get() op b.Get(); }
TWL_PROXY_BINARY(+)
TWL_PROXY_BINARY(-)
TWL_PROXY_BINARY(*)
TWL_PROXY_BINARY(/)
TWL_PROXY_BINARY(%)
#undef TWL_PROXY_BINARY
// Comparisons: a variable that holds a number where it lies (ReadNumber, no
// getter run) and a number value are compared as two numbers, in place;
// every other pair compares the values, as the operators on Value do (a
// number read in place compares as the number value it is). A getter runs
// once; a variable read in place may be read again, which changes nothing.
namespace detail {
inline bool NumberOf(const Value& v, double& d) {
    if (v.kind != VALUE_NUMBER) return false;  // the test of Order
    d = v.real;
    return true;
}
inline bool NumberOf(const VarRef& r, double& d) { return r.ReadNumber(d); }
inline Value ValueOf(const Value& v) { return v; }
inline Value ValueOf(const VarRef& r) { return r.Get(); }
// The number x against b, which holds no number where it lies.
template <class B>
[[gnu::noinline]] int OrderNumberWith(double x, const B& b, int mode) {
    const Value vb = ValueOf(b);
    if (vb.kind == VALUE_NUMBER) return RValue_NumberOrder(x, vb.real, MathEpsilon);
    return Order(Value(x), vb, mode);
}
template <class A>
[[gnu::noinline]] int OrderWithNumber(const A& a, double y, int mode) {
    const Value va = ValueOf(a);
    if (va.kind == VALUE_NUMBER) return RValue_NumberOrder(va.real, y, MathEpsilon);
    return Order(va, Value(y), mode);
}
template <class A, class B>
[[gnu::noinline]] int OrderValues(const A& a, const B& b, int mode) {
    const Value va = ValueOf(a);
    return Order(va, ValueOf(b), mode);
}
// The order of a and b under mode, as Order gives it for their values.
template <class A, class B>
inline int OrderOf(const A& a, const B& b, int mode) {
    double x, y;
    if (NumberOf(a, x)) [[likely]] {
        if (NumberOf(b, y)) [[likely]]
            return RValue_NumberOrder(x, y, MathEpsilon);
        return OrderNumberWith(x, b, mode);
    }
    if (NumberOf(b, y)) return OrderWithNumber(a, y, mode);
    return OrderValues(a, b, mode);
}
}  // namespace detail
#define TWL_PROXY_COMPARE(op, test, mode)                                                         \
    inline bool operator op(const VarRef& a, const Value& b) {             \
        const int c = detail::OrderOf(a, b, mode);                                                \
        return test;                                                                              \
    }                                                                                             \
    inline bool operator op(const Value& a, const VarRef& b) {             \
        const int c = detail::OrderOf(a, b, mode);                                                \
        return test;                                                                              \
    }                                                                                             \
    inline bool operator op(const VarRef& a, const VarRef& b) {            \
        const int c = detail::OrderOf(a, b, mode);                                                \
        return test;                                                                              \
    }                                                                                             \
    inline auto operator op(const TargetRef& a, const Value& b) { return a.Get() op b; }          \
    inline auto operator op(const Value& a, const TargetRef& b) { return a op b.Get(); }          \
    inline auto operator op(const TargetRef& a, const TargetRef& b) { return a.Get() op b.Get(); } \
    inline auto operator op(const VarRef& a, const TargetRef& b) { return a.Get() op b.Get(); }    \
    inline auto operator op(const TargetRef& a, const VarRef& b) { return a.Get() op b.Get(); }
// The tests of the operators on Value.
TWL_PROXY_COMPARE(==, c == 0, COMPARE_EQUALITY)
TWL_PROXY_COMPARE(!=, c != 0, COMPARE_EQUALITY)
TWL_PROXY_COMPARE(<, c < 0 && c != COMPARE_UNORDERED, COMPARE_ORDERING)
TWL_PROXY_COMPARE(<=, c <= 0 && c != COMPARE_UNORDERED, COMPARE_ORDERING)
TWL_PROXY_COMPARE(>, c > 0, COMPARE_ORDERING)
TWL_PROXY_COMPARE(>=, c >= 0, COMPARE_ORDERING)
#undef TWL_PROXY_COMPARE
// An element of a member compares and computes as its value does.
#define TWL_ELEMENT_BINARY(op)                                                                                   \
    inline auto operator op(const TargetRef::Element& a, const Value& b) { return a.Get() op b; }              \
    inline auto operator op(const Value& a, const TargetRef::Element& b) { return a op b.Get(); }              \
    inline auto operator op(const TargetRef::Element& a, const TargetRef::Element& b) { return a.Get() op b.Get(); }
TWL_ELEMENT_BINARY(+)
TWL_ELEMENT_BINARY(-)
TWL_ELEMENT_BINARY(*)
TWL_ELEMENT_BINARY(/)
TWL_ELEMENT_BINARY(==)
TWL_ELEMENT_BINARY(!=)
TWL_ELEMENT_BINARY(<)
TWL_ELEMENT_BINARY(<=)
TWL_ELEMENT_BINARY(>)
TWL_ELEMENT_BINARY(>=)
#undef TWL_ELEMENT_BINARY
// A temporary on the left of `+` takes a proxy's value as it takes any value
// (a literal or another sum followed by a variable: "STAGE " + me[name]).
inline Value operator+(Value&& a, const VarRef& b) { return std::move(a) + b.Get(); }
inline Value operator+(Value&& a, const TargetRef& b) { return std::move(a) + b.Get(); }
inline Value operator+(Value&& a, const TargetRef::Element& b) { return std::move(a) + b.Get(); }

// An instance as a value: the instance itself (a struct value), as `self`
// and `other` read in script; undefined for none.
inline Value InstanceValue(CInstance* instance) {
    Value v;
    if (instance != nullptr) {
        v.obj = reinterpret_cast<ZVObjectBase*>(instance);
        v.flags = 0;
        v.kind = VALUE_STRUCT;
    }
    return v;
}

// An instance (self or other): me[hp].
class Instance {
public:
    explicit Instance(CInstance* instance) : p(instance) {}
    // The variable of this instance. The own slot last found is remembered
    // with its variable and the object's stamp (stamps are never reused), so
    // a statement run again and again (a loop's `me[a][i] = i`) takes it
    // without looking it up; any other object, or this one after its
    // variables were rearranged, looks it up again.
    TWL_HOT VarRef operator[](const Variable& variable) const {
        ZVObjectBase* const object = reinterpret_cast<ZVObjectBase*>(p);
        // A builtin (or a name never resolved) has no own slot to remember.
        if (variable.record.id < VARIABLE_ID_BASE) return VarRef(object, variable.record);
        if (m_lastVariable == &variable.record && object != nullptr && m_lastStamp == object->varStamp) {
            // Remembered only with a slot found, under a stamp (never 0).
            if (m_lastStamp == 0 || m_lastSlot == nullptr) __builtin_unreachable();
            return VarRef(object, variable.record, m_lastSlot, m_lastStamp);
        }
        if (RValue* slot = detail::OwnSlotOf(object, variable.record.id)) {
            const uint64_t stamp = object->varStamp;
            m_lastVariable = &variable.record;
            m_lastSlot = slot;
            m_lastStamp = stamp;
            return VarRef(object, variable.record, slot, stamp);
        }
        return VarRef(object, variable.record);
    }
    operator Value() const { return InstanceValue(p); }
    CInstance* Get() const { return p; }
    ZVObjectBase* Object() const { return reinterpret_cast<ZVObjectBase*>(p); }

    CInstance* p;  // `with` moves it from target to target

private:
    mutable const CompiledNameRecord* m_lastVariable = nullptr;
    mutable RValue* m_lastSlot = nullptr;
    mutable uint64_t m_lastStamp = 0;
};

// The global object: global[score].
struct GlobalTarget {
    VarRef operator[](const Variable& variable) const { return VarRef(g_pGlobal, variable.record); }
};
inline constexpr GlobalTarget global{};

// An object index, instance id or selector as a target: obj(o_stage)[lock].
class ObjectTarget {
public:
    explicit ObjectTarget(const Value& target) : m_target(target) {}
    TargetRef operator[](const Variable& variable) const { return TargetRef(m_target, variable.record); }
    const Value& Target() const { return m_target; }

private:
    Value m_target;
};
inline ObjectTarget obj(const Value& target) { return ObjectTarget(target); }
// target.name for any value (a caught exception's struct, a method's owner).
inline TargetRef Member(const RValue& target, const Variable& variable) { return TargetRef(target, variable.record); }

// ===========================================================================
// Literals.

struct Field {
    const char* name;
    Value value;
};

// A struct literal: Struct{{"event", 2}, {"image", Array{0, 1, 2}}}.
class Struct : public Value {
public:
    Struct(std::initializer_list<Field> fields = {});
};
// An array literal: Array{0, 1, "two"}.
class Array : public Value {
public:
    Array(std::initializer_list<Value> items = {});
    // An array of count numbers.
    Array(const double* numbers, int count);
};

// ===========================================================================
// Calls.

namespace detail {
// One argument: a value the caller holds is passed by address, anything else
// is made into a value that lives for the call.
template <class T, class = void>
struct ArgSlot {
    Value v;
    template <class U>
    explicit ArgSlot(const U& x) : v(x) {}
    // Flags and kind move as one 8-byte half: the call reads the value in
    // 8-byte halves, which a pair of 4-byte stores could not forward.
    ArgSlot(ArgSlot&& o) noexcept {
        RValue_CopyBits(&v, &o.v);
        o.v.bits = 0;
        o.v.kind = VALUE_UNSET;
    }
    // An array (a variable read for the call, the usual case) is let go
    // inline; every other kind through the value's own release.
    ~ArgSlot() {
        if (v.Kind() == VALUE_ARRAY) {
            Array_ReleaseValue(&v);
            v.kind = VALUE_UNSET;
        }
    }
    RValue* Ptr() { return &v; }
};
template <class T>
struct ArgSlot<T, std::enable_if_t<std::is_base_of_v<RValue, T>>> {
    const RValue* p;
    explicit ArgSlot(const RValue& x) : p(&x) {}
    RValue* Ptr() { return const_cast<RValue*>(p); }
};
template <class... A>
struct ArgPack {
    std::tuple<ArgSlot<std::decay_t<A>>...> slots;
    RValue* ptrs[sizeof...(A) > 0 ? sizeof...(A) : 1];
    explicit ArgPack(const A&... a) : slots(ArgSlot<std::decay_t<A>>(a)...) {
        std::apply([this](auto&... s) {
            int i = 0;
            ((ptrs[i++] = s.Ptr()), ...);
        }, slots);
    }
    ArgPack(const ArgPack&) = delete;
    static constexpr int Count() { return static_cast<int>(sizeof...(A)); }
};
}  // namespace detail

// `throw value`.
[[noreturn]] inline void Throw(const Value& value) { ::twl::Throw(static_cast<const RValue&>(value)); }
// What a `catch` receives.
using Exception = ZVTWLException;

// The method value of a compiled function bound to an instance (or unbound).
inline Value Method(CompiledScriptFunction function, const Instance& bound) {
    return Value(MakeMethod(function, bound.Object()));
}
inline Value Method(CompiledScriptFunction function, ZVObjectBase* bound = nullptr) {
    return Value(MakeMethod(function, bound));
}

// ===========================================================================
// The body of a compiled function: self and other as proxies, the statement
// line, calls from this self.

class Code {
public:
    Code(TwlFrame& frame, CInstance* self, CInstance* other) : me(self), other(other), m_frame(frame) {
        Code* outer = detail::g_here;
        asm("" : "+r"(outer));  // saved by its own 8-byte store (see TwlFrame)
        m_outer = outer;
        detail::g_here = this;
    }
    ~Code() { detail::g_here = m_outer; }
    Code(const Code&) = delete;
    Code& operator=(const Code&) = delete;

    Instance me;
    Instance other;

    // The line of the statement about to run (stack traces show it).
    void Line(int line) { m_frame.Line(line); }

    // A compiled script: Call(anim_switch, "walk").
    template <class... A>
    Value Call(CompiledScriptFunction script, const A&... args) {
        Value result;
        detail::ArgPack<A...> pack(args...);
        script(me.p, other.p, result, pack.Count(), pack.ptrs);
        return result;
    }
    // A builtin by its declared name: Builtin(instance_create_depth, x, y, 0, o_boy).
    template <class... A>
    Value Builtin(const Function& function, const A&... args) {
        Value result;
        detail::ArgPack<A...> pack(args...);
        Function_CallBuiltinRecord(me.p, other.p, &result, pack.Count(), &function.record, pack.ptrs);
        return result;
    }
    // A method value or a function id.
    template <class... A>
    Value CallMethod(const Value& callable, const A&... args) {
        Value result;
        detail::ArgPack<A...> pack(args...);
        Method_Call(me.p, other.p, &result, pack.Count(), const_cast<Value*>(&callable), pack.ptrs);
        return result;
    }
    // `new Constructor(args)`, the constructor given by its compiled function's entry.
    template <class... A>
    Value New(const CodeEntry& constructor, const A&... args) {
        return NewById(constructor.record.id, args...);
    }

    // `with (target) { ... }` as a block (TWL_WITH(o_enemy) { ... } is
    // the same loop):
    //     for (CInstance* target : With(o_enemy)) { ... }
    // me (and other, set to the outer self) follow the targets; both are put
    // back when the block ends, also by an exception.
    class WithRange {
    public:
        WithRange(CInstance*& self, CInstance*& other, const RValue& target)
            : m_self(self), m_with(self, other, target) {}
        struct Iterator {
            TwlWith* with;
            bool done;
            CInstance* const* self;
            CInstance* operator*() const { return *self; }
            Iterator& operator++() {
                done = !with->Next();
                return *this;
            }
            bool operator!=(const Iterator& o) const { return done != o.done; }
        };
        Iterator begin() { return Iterator{&m_with, m_with.Count() <= 0, &m_self}; }
        Iterator end() { return Iterator{&m_with, true, &m_self}; }

    private:
        CInstance*& m_self;
        TwlWith m_with;
    };
    WithRange With(const Value& target) { return WithRange(me.p, other.p, target); }
    // with (other) / with (self).
    WithRange With(const Instance& target) {
        return WithRange(me.p, other.p, Value(&target == &other ? VARIABLE_SELECTOR_OTHER : VARIABLE_SELECTOR_SELF));
    }
    // `with` as a lambda: With(o_enemy, [&] { me[hp] -= 1; }).
    template <class T, class F>
    void With(const T& target, F&& body) {
        for ([[maybe_unused]] CInstance* unused : With(target)) body();
    }

protected:
    template <class... A>
    Value NewById(int constructorId, const A&... args);

    TwlFrame& m_frame;
    Code* m_outer;  // the body that was running when this one began
};

// A script, method or constructor body: its arguments and its statics.
class ScriptCode : public Code {
public:
    ScriptCode(TwlFrame& frame, CInstance* self, CInstance* other, const CompiledNameRecord& own, int argc,
               RValue** args)
        : Code(frame, self, other), argument_count(argc), m_own(own), m_args(args) {}

    const int argument_count;
    // Argument i, undefined beyond argument_count: the caller's value itself,
    // which lives for the whole call (a body that keeps it copies it).
    const Value& Arg(int i) const { return static_cast<const Value&>(twl::Arg(argument_count, m_args, i)); }
    // Argument i, or the default when it is missing or undefined.
    Value Arg(int i, const Value& fallback) const {
        const RValue& a = twl::Arg(argument_count, m_args, i);
        return a.Kind() == VALUE_UNDEFINED ? fallback : Value(a);
    }
    // The script's static variables: statics[counter].Init(100).
    struct Statics {
        const CompiledNameRecord& own;
        VarRef operator[](const Variable& variable) const {
            return VarRef(Script_GetFunctionObject(own.id), variable.record);
        }
    };
    Statics statics() const { return Statics{m_own}; }

private:
    const CompiledNameRecord& m_own;
    RValue** m_args;
};

// Value is a view of the runtime's value with no members of its own, so a
// runtime value may be read as one.
static_assert(sizeof(Value) == sizeof(RValue));

namespace detail {
// Calls a runtime builtin handler directly, as compiled code does for a few
// builtins: the arguments copied bitwise into one array, the result fresh.
using Handler = void (*)(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void CallDirect(Handler handler, CInstance* self, CInstance* other, Value& result, int argc, RValue** args);
// The handler of `new`.
Handler NewObjectHandler();
}  // namespace detail

template <class... A>
Value Code::NewById(int constructorId, const A&... args) {
    Value result;
    Value constructor(constructorId);
    detail::ArgPack<Value, A...> pack(constructor, args...);
    detail::CallDirect(detail::NewObjectHandler(), me.p, other.p, result, pack.Count(), pack.ptrs);
    return result;
}

// ===========================================================================
// Helpers shared between functions: plain C++ functions that reach the
// compiled function running now, without a Code& parameter.
//
//     void land(const Value& at) { me[y] = at; me[yspd] = 0; }   // in namespace game
//
// Inside an event or script body the body's own members of the same names
// are used; the forms below are for the functions such a body calls.

namespace detail {
// The running body; raises "<what> was used outside any compiled function"
// (and throws) when none runs.
Code& HereOrRaise(const char* what);
}  // namespace detail

// The body of the compiled function running now, or null.
inline Code* Here() { return detail::g_here; }

// Self or other of the compiled function running now.
struct CurrentInstance {
    bool isOther;
    CInstance* Get() const {
        Code& here = detail::HereOrRaise(isOther ? "other" : "self");
        return isOther ? here.other.p : here.me.p;
    }
    VarRef operator[](const Variable& variable) const {
        return VarRef(reinterpret_cast<ZVObjectBase*>(Get()), variable.record);
    }
    operator Value() const { return InstanceValue(Get()); }
};
inline constexpr CurrentInstance me{false};
inline constexpr CurrentInstance self{false};
inline constexpr CurrentInstance other{true};

// The selectors `noone` and `all` as values (with (all), instance_destroy(noone)).
inline constexpr int noone = VARIABLE_SELECTOR_NOONE;
inline constexpr int all = VARIABLE_SELECTOR_ALL;

// The calls of a body, from a helper.
template <class... A>
Value Call(CompiledScriptFunction script, const A&... args) {
    return detail::HereOrRaise("a script call").Call(script, args...);
}
template <class... A>
Value Builtin(const Function& function, const A&... args) {
    return detail::HereOrRaise("a builtin call").Builtin(function, args...);
}
template <class... A>
Value CallMethod(const Value& callable, const A&... args) {
    return detail::HereOrRaise("a method call").CallMethod(callable, args...);
}
inline void Line(int line) { detail::HereOrRaise("Line").Line(line); }

namespace detail {
void EventInherited(CInstance* self, CInstance* other);
void EventUser(CInstance* self, CInstance* other, int number);
}  // namespace detail
// event_inherited(): the parent's event of the one running, on this self and
// other (nothing when the object has no parent). Compiled code reaches it
// directly, not through the builtin table.
inline void event_inherited() {
    Code& here = detail::HereOrRaise("event_inherited");
    detail::EventInherited(here.me.p, here.other.p);
}
// event_user(n): user event n of self's object, on this self and other.
inline void event_user(const Value& number) {
    Code& here = detail::HereOrRaise("event_user");
    detail::EventUser(here.me.p, here.other.p, number.AsInt32());
}
// The methods an event defines, bound to self: BindMethods() in the event's
// body runs BindMethodsOf<its code index>, which the game's generated names
// declare for every event whose manifest entry lists methods (and define in
// the linkage); for any other event the call does not compile.
template <int Event>
void BindMethodsOf() {
    static_assert(Event < 0 && Event >= 0,
                  "BindMethods(): the manifest lists no \"methods\" for this event; add them to its entry "
                  "in objects.json");
}
// Self's variable name = the compiled script bound to self; a script with no
// code raises "<script> has no code", naming it.
void BindMethod(const Variable& name, CompiledScriptFunction script, const char* scriptName);

// `with` in a helper: for (CInstance* t : With(o_enemy)) { ... } or TWL_WITH.
template <class T>
Code::WithRange With(const T& target) {
    return detail::HereOrRaise("with").With(Value(target));
}

namespace detail {
// The plain-call fast paths: the builtin's own arithmetic on numbers, so the
// result is the one the builtin gives (a number). False when an argument is
// no number or the builtin takes another count; the builtin then runs.
inline bool FastMath1(FastMath f, const RValue& a, Value& r) {
    if (a.kind != VALUE_NUMBER) return false;
    const double x = a.real;
    switch (f) {
    case FastMath::Floor: r = Value(std::floor(x)); return true;
    case FastMath::Ceil: r = Value(std::ceil(x)); return true;
    case FastMath::Abs: r = Value(Math_Abs(x)); return true;
    case FastMath::Sign: r = Value(Math_Sign(x)); return true;
    case FastMath::Sqrt:
        if (!(x >= 0.0)) return false;  // the builtin raises its error
        r = Value(std::sqrt(x));
        return true;
    default: return false;
    }
}
inline bool FastMath3(FastMath f, const RValue& a, const RValue& b, const RValue& c, Value& r) {
    if (a.kind != VALUE_NUMBER || b.kind != VALUE_NUMBER || c.kind != VALUE_NUMBER) return false;
    switch (f) {
    case FastMath::Clamp: {
        // lo above hi gives hi; a NaN value stays NaN.
        const double m = b.real > a.real ? b.real : a.real;
        r = Value(c.real < m ? c.real : m);
        return true;
    }
    case FastMath::Lerp: r = Value((b.real - a.real) * c.real + a.real); return true;
    default: return false;
    }
}

// Calls a method value or function id with the running body's self and other.
template <class... A>
Value CallValue(const Value& callable, const A&... args) {
    Code* here = Here();
    Value result;
    Value target(callable);
    ArgPack<A...> pack(args...);
    Method_Call(here != nullptr ? here->me.p : nullptr, here != nullptr ? here->other.p : nullptr, &result,
                pack.Count(), &target, pack.ptrs);
    return result;
}
}  // namespace detail

template <class... A>
Value Function::operator()(const A&... args) const {
    detail::ArgPack<A...> pack(args...);
    Value result;
    if constexpr (sizeof...(A) == 1) {
        if (fast != FastMath::None && detail::FastMath1(fast, *pack.ptrs[0], result)) return result;
    } else if constexpr (sizeof...(A) == 3) {
        if (fast != FastMath::None && detail::FastMath3(fast, *pack.ptrs[0], *pack.ptrs[1], *pack.ptrs[2], result))
            return result;
    }
    Code* here = Here();
    Function_CallBuiltinRecord(here != nullptr ? here->me.p : nullptr, here != nullptr ? here->other.p : nullptr,
                               &result, pack.Count(), &record, pack.ptrs);
    return result;
}
template <class... A>
Value VariableFunction::operator()(const A&... args) const {
    return function(args...);
}
template <class... A>
Value VarRef::operator()(const A&... args) const {
    return detail::CallValue(Get(), args...);
}
template <class... A>
Value TargetRef::operator()(const A&... args) const {
    return detail::CallValue(Get(), args...);
}

// `switch (v) { case a: ... }` with the script's equality (numbers equal
// within the epsilon, "3" equal to 3, a bool its number; no error between
// kinds that do not compare). The first equal case wins, as in script; cases
// fall through as in C++. Each case reads the value it stands for.
//
// Whole numbers: Switch gives the listed value equal to v.
//     switch (Switch(me[step], {0, 1, 3})) {
//     case 0: ...; break;
//     case 3: ...; break;      // step 3 (within the epsilon)
//     default: ...;            // kNoCase: no listed value is equal
//     }
// Names (C++ has no string cases): the names are listed once, and each case
// is labelled by its name; a label that is not listed does not compile.
//     constexpr Names states{"idle", "walk"};
//     switch (states(me[anim])) {
//     case states["idle"]: ...; break;
//     case states["walk"]: ...; break;
//     default: ...;            // no name is equal
//     }
inline constexpr int kNoCase = std::numeric_limits<int>::min();
inline int Switch(const Value& value, std::initializer_list<int> cases) {
    for (int c : cases)
        if (value == Value(c)) return c;
    return kNoCase;
}

template <size_t N>
struct Names {
    std::string_view names[N];  // string literals

    // The label of a listed name (its position in the list).
    consteval int operator[](std::string_view name) const {
        for (size_t i = 0; i < N; ++i)
            if (names[i] == name) return static_cast<int>(i);
        throw "not a listed name";  // not a constant: the label does not compile
    }
    // The label of the first listed name equal to the value, or kNoCase.
    int operator()(const Value& value) const {
        if (value.kind == VALUE_STRING) {
            // Text against text as the comparison does it (no text equals "").
            const char* text = value.str != nullptr ? value.str->text : nullptr;
            for (size_t i = 0; i < N; ++i)
                if (text == nullptr ? names[i].empty() : std::strcmp(text, names[i].data()) == 0)
                    return static_cast<int>(i);
            return kNoCase;
        }
        for (size_t i = 0; i < N; ++i)
            if (value == Value(names[i].data())) return static_cast<int>(i);
        return kNoCase;
    }
};
template <class... T>
Names(const T&...) -> Names<sizeof...(T)>;

}  // namespace twl

// The game's names live in namespace game (the generated GameNames.h
// declares them there). Event and script bodies are looked up from inside
// it, so a game name is found before a C library name of the same spelling
// (`time`, `floor`, `abs`), and the layer's names are found after both.
namespace game {
using namespace ::twl;
}  // namespace game

// ===========================================================================
// Declarations by hand (tests, names not in the game's list). Each defines
// the name and registers it; use at namespace scope. Inline, so a name
// declared alike in several files is one record. A name the C library also
// has (`time`, `floor`) is declared inside `namespace game { ... }`.

#define TWL_VARIABLE(name) inline ::twl::Variable name{#name}
#define TWL_FUNCTION(name) inline ::twl::Function name{#name}
// A name that is a variable and a builtin function at once.
#define TWL_VARIABLE_FUNCTION(name) inline ::twl::VariableFunction name{#name}

// `with (target)` followed by its body, inside a compiled function's body.
#define TWL_WITH(target) for ([[maybe_unused]] CInstance * twl_with_target_ : With(target))

// The code entry of a compiled function declared in this file (its record
// id is the script id once loaded): New(TWL_ENTRY(twl_Script_Enemy), ...).
#define TWL_ENTRY(fn) fn##_entry

// Declares a compiled script so that code above its definition can call it.
#define TWL_SCRIPT_DECLARE(fn) RValue& fn(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)

// An object event (or room creation code) at its code index; the body
// follows in braces and sees me, other, Line(n) and the calls.
#define TWL_EVENT(fn, codeIndex)                                                              \
    void fn(CInstance* self, CInstance* other);                                               \
    namespace game {                                                                          \
    using namespace ::twl;                                                                    \
    namespace {                                                                               \
    struct fn##_Code : ::twl::Code {                                                          \
        using Code::Code;                                                                     \
        void Run();                                                                           \
        template <int E = (codeIndex)>                                                        \
        void BindMethods() { ::twl::BindMethodsOf<E>(); }                                     \
    };                                                                                        \
    }                                                                                         \
    }                                                                                         \
    namespace {                                                                               \
    ::twl::CodeEntry fn##_entry{codeIndex, #fn, reinterpret_cast<void*>(&fn)};                \
    }                                                                                         \
    void fn(CInstance* self, CInstance* other) {                                              \
        TwlFrame frame(#fn, self);                                                            \
        game::fn##_Code(frame, self, other).Run();                                            \
    }                                                                                         \
    void game::fn##_Code::Run()

// A script, method, constructor or global script at its code index; the body
// returns its result (`return {};` for undefined) and also sees Arg(i),
// Arg(i, default), argument_count and statics().
#define TWL_SCRIPT(fn, codeIndex) TWL_SCRIPT_WITH_OWN_(fn, codeIndex, &fn##_entry.record)

// A global script (run once at start-up): no function object of its own, so
// the prologue makes none.
#define TWL_GLOBAL_SCRIPT(fn, codeIndex) TWL_SCRIPT_WITH_OWN_(fn, codeIndex, nullptr)

#define TWL_SCRIPT_WITH_OWN_(fn, codeIndex, own)                                              \
    TWL_SCRIPT_DECLARE(fn);                                                                   \
    namespace game {                                                                          \
    using namespace ::twl;                                                                    \
    namespace {                                                                               \
    struct fn##_Code : ::twl::ScriptCode {                                                    \
        using ScriptCode::ScriptCode;                                                         \
        ::twl::Value Run();                                                                   \
    };                                                                                        \
    }                                                                                         \
    }                                                                                         \
    namespace {                                                                               \
    ::twl::CodeEntry fn##_entry{codeIndex, #fn, reinterpret_cast<void*>(&fn)};                \
    }                                                                                         \
    TWL_SCRIPT_DECLARE(fn) {                                                                  \
        TwlScriptFrame frame(#fn, self, result, own);                                         \
        result = game::fn##_Code(frame, self, other, fn##_entry.record, argc, args).Run();    \
        return result;                                                                        \
    }                                                                                         \
    ::twl::Value game::fn##_Code::Run()
