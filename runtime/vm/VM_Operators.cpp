// Operator handlers: conversions between the typed stack forms, arithmetic
// and bitwise operators, negation, not and the comparisons, each with its
// typed form (driven by the two type nibbles) and its value form (script
// semantics, chosen by the mode nibble).
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/Compare.h"
#include "core/Convert.h"
#include "core/Error.h"
#include "core/JSConvert.h"
#include "core/ObjectBase.h"
#include "core/Property.h"
#include "core/ValueText.h"
#include "vm/VM_Internal.h"

namespace {

// A typed operand after normalisation.
enum class NT : uint8_t { D, F, I, L, B, S, Bad };

// One operand after ReadNum has read it. The tag t selects the member that counts: d for D and F,
// l for I, L and B, s for S. The string is borrowed from the stack item, so that item must not be
// released while the Num is in use.
struct Num {
    NT t = NT::Bad;
    double d = 0;
    int64_t l = 0;  // I and B keep their value here too
    RefString* s = nullptr;  // not owned
};

// An undefined value in place of the operands (a report that returned).
uint8_t* UndefinedAt(uint8_t* end) {
    // The stack grows towards lower addresses, and end is the address just past the deepest
    // operand. The 16-byte value is set so that it finishes at end, which leaves deeper items
    // alone. After two int32 operands (8 bytes) it reaches 8 bytes below the old sp.
    VM_SetUndefined(VM_Value(end - 16));
    return end - 16;
}
// A false bool in place of the operands.
uint8_t* FalseAt(uint8_t* end) {
    // Comparisons and boolean conversions leave a 4-byte bool, so their fallback has that size too
    // and the code that follows finds the stack depth it expects.
    VM_Write<int32_t>(end - 4, 0);
    return end - 4;
}

const char* Text(const Num& n) { return n.s != nullptr && n.s->text != nullptr ? n.s->text : ""; }

// Parses a string to a double for the operators that do not keep strings;
// false after the two reports.
bool ParseReal(VMContext* ctx, const char* name, const char* text, double* out) {
    // Callers must still handle false: VM_Error returns when errors are suppressed, and the
    // handler then has to leave a well-formed stack.
    if (String_ParseReal(text, out)) return true;
    Error_Raise("unable to convert string \"%s\" to float", text);
    VM_Error(ctx, "%s :: Execution Engine - Cannot operate on string type", name);
    return false;
}

// A variable operand that an in-place handler refuses: what it holds is
// released before the report, so that nothing is lost when the report
// returns (errors suppressed) and ends the run with the operand on the stack.
void DropOperand(RValue* v) {
    RValue_Destroy(v);
    VM_SetUndefined(v);
}

// ParseReal for a variable operand of an in-place handler: after the
// conversion error the operand is dropped, then the handler's report.
bool ParseRealInPlace(VMContext* ctx, const char* name, RValue* v, double* out) {
    if (String_ParseReal(v->AsString(), out)) return true;
    // This has to come before DropOperand, because the message quotes the text of the string that
    // the drop releases.
    Error_Raise("unable to convert string \"%s\" to float", v->AsString());
    DropOperand(v);
    VM_Error(ctx, "%s :: Execution Engine - Cannot operate on string type", name);
    return false;
}

// An integer from a string: base 2 after a leading "0b", else base 10 (the C
// library's conversion, so "-0b1" reads as -0 and stops at the "b").
bool ParseInteger(const char* text, int64_t* out) { return String_ParseInt64(text, out); }

// Unlike ParseReal this makes no VM_Error report, and it leaves 0 in out on failure. A caller may
// ignore the return value and go on with 0, as the addition and the conversions do.
bool ParseIntegerReported(const char* text, int64_t* out) {
    if (ParseInteger(text, out)) return true;
    Error_Raise("unable to convert string \"%s\" to int64", text != nullptr ? text : "");
    *out = 0;
    return false;
}

// The report for a variable operand of a kind the operators refuse. which:
// 1 right, 2 left. The multiply reports without its name; the left shift
// writes "::" for its right operand.
void VariableError(VMContext* ctx, const char* name, int which, const char* what) {
    // The texts are chosen by comparing the handler's name, so the spellings in OpName matter
    // here. An undefined right operand gives "DoAdd :1: undefined value", "DoShl :: undefined
    // value" or, for the multiply, just "undefined value".
    if (std::strcmp(name, "DoMul") == 0) {
        VM_Error(ctx, "%s", std::strcmp(what, "Malformed variable") == 0 ? "Variable is malformed" : what);
    } else if (which == 1 && std::strcmp(name, "DoShl") == 0) {
        VM_Error(ctx, "%s :: %s", name, what);
    } else {
        VM_Error(ctx, "%s :%d: %s", name, which, what);
    }
}

// Reads the typed item at p of type t. keepStrings: strings stay strings,
// else they are parsed to doubles. which: 1 right, 2 left (error texts).
bool ReadNum(VMContext* ctx, const char* name, const uint8_t* p, uint32_t t, bool keepStrings, int which, Num* n) {
    // Nothing is taken from the stack here; the caller releases the item later, also when this
    // returns false. The tags decide which pairs ComputeTyped accepts, so a change of tag changes
    // which operations are legal.
    switch (t) {
    case VM_TYPE_DOUBLE: n->t = NT::D; n->d = VM_Read<double>(p); return true;
    case VM_TYPE_FLOAT: n->t = NT::F; n->d = VM_Read<float>(p); return true;
    case VM_TYPE_INT: n->t = NT::I; n->l = VM_Read<int32_t>(p); return true;
    case VM_TYPE_LONG: n->t = NT::L; n->l = VM_Read<int64_t>(p); return true;
    // A typed bool gets its own tag, while a bool held in a variable is read as a double below.
    // The two therefore take different branches in the operators.
    case VM_TYPE_BOOL: n->t = NT::B; n->l = VM_Read<int32_t>(p) != 0; return true;
    case VM_TYPE_STRING: {
        RefString* s = VM_Read<RefString*>(p);
        if (keepStrings) {
            n->t = NT::S;
            // Borrowed: no reference is added, so the item has to outlive the computation.
            n->s = s;
            return true;
        }
        n->t = NT::D;
        return ParseReal(ctx, name, s != nullptr && s->text != nullptr ? s->text : "", &n->d);
    }
    case VM_TYPE_VARIABLE: {
        const VMStackView v(p);
        switch (v->Kind()) {
        case VALUE_NUMBER: n->t = NT::D; n->d = v->real; return true;
        // Counts as a real, so true + 2 with a bool variable gives 3.0 rather than an error.
        case VALUE_BOOL: n->t = NT::D; n->d = v->real; return true;
        case VALUE_INT32: n->t = NT::I; n->l = v->i32; return true;
        case VALUE_INT64: n->t = NT::L; n->l = v->i64; return true;
        case VALUE_STRING:
            if (keepStrings) {
                n->t = NT::S;
                n->s = v->str;
                return true;
            }
            n->t = NT::D;
            // This compares the name because the division passes keepStrings as false like most
            // operators, yet its message carries the operand number: "DoDiv :2: ..." for the left
            // side.
            if (std::strcmp(name, "DoDiv") == 0) {
                // The division numbers its report for a string variable.
                if (String_ParseReal(v->AsString(), &n->d)) return true;
                Error_Raise("unable to convert string \"%s\" to float", v->AsString());
                VM_Error(ctx, "%s :%d: Execution Engine - Cannot operate on string type", name, which);
                return false;
            }
            return ParseReal(ctx, name, v->AsString(), &n->d);
        case VALUE_ARRAY: VariableError(ctx, name, which, "illegal array use"); return false;
        case VALUE_PTR: VariableError(ctx, name, which, "illegal pointer use"); return false;
        case VALUE_UNDEFINED: VariableError(ctx, name, which, "undefined value"); return false;
        // Kinds not listed above, such as references, structs, null and unset, all end here and
        // are refused.
        default: VariableError(ctx, name, which, "Malformed variable"); return false;
        }
    }
    default: VM_Error(ctx, "%s :: Execution Error", name); return false;
    }
}

enum class RT : uint8_t { D, I, L, B, S };
// What ComputeTyped hands to Place. For RT::S the reference in s passes to the stack slot, so the
// result must be placed once and not released as well.
struct Result {
    RT t;
    double d = 0;
    int64_t l = 0;
    RefString* s = nullptr;  // owned
};

// Places the result where the deeper operand began. anyVariable: the pair
// had a variable operand (16-byte slot whose kind follows the result).
uint8_t* Place(uint8_t* end, bool anyVariable, const Result& r) {
    // With a variable in the pair the result fills a 16-byte slot. Otherwise its size follows the
    // result type: two int32 operands end at sp + 8 and the int32 result goes to sp + 4. The
    // address returned is the new stack pointer.
    if (anyVariable) {
        uint8_t* sp = end - 16;
        VMStackValue v(sp);
        v->flags = 0;
        switch (r.t) {
        case RT::D: v->real = r.d; v->kind = VALUE_NUMBER; break;
        case RT::I: v->i64 = 0; v->i32 = static_cast<int32_t>(r.l); v->kind = VALUE_INT32; break;
        case RT::L: v->i64 = r.l; v->kind = VALUE_INT64; break;
        case RT::B: v->real = r.l != 0 ? 1.0 : 0.0; v->kind = VALUE_BOOL; break;
        case RT::S: v->str = r.s; v->kind = VALUE_STRING; break;
        }
        return sp;
    }
    switch (r.t) {
    case RT::D: VM_Write<double>(end - 8, r.d); return end - 8;
    case RT::L: VM_Write<int64_t>(end - 8, r.l); return end - 8;
    // The slot takes over the reference; no AddRef is needed.
    case RT::S: VM_Write<RefString*>(end - 8, r.s); return end - 8;
    case RT::I: VM_Write<int32_t>(end - 4, static_cast<int32_t>(r.l)); return end - 4;
    case RT::B: VM_Write<int32_t>(end - 4, r.l != 0 ? 1 : 0); return end - 4;
    }
    return end;
}

// Float and bool are left out on purpose of the pairs: a typed float operand matches no branch of
// ComputeTyped and ends in the execution error report.
bool IsNumeric(NT t) { return t == NT::D || t == NT::I || t == NT::L; }
double AsD(const Num& n) { return n.t == NT::D || n.t == NT::F ? n.d : static_cast<double>(n.l); }
// The integer view of an operand. Reals go through Real_TruncInt64, so 6.9 counts as 6 in the
// bitwise operators and the remainder.
int64_t AsL(const Num& n) { return n.t == NT::D || n.t == NT::F ? Real_TruncInt64(n.d) : n.l; }
bool IsDoublePair(const Num& a, const Num& b) {
    // dd, di, id, dl, ld
    return (a.t == NT::D && IsNumeric(b.t)) || (b.t == NT::D && IsNumeric(a.t));
}
// Keeps the low 32 bits and sign-extends them: 2147483647 + 1 is 2147483648 in 64 bits and comes
// back as -2147483648.
int64_t Wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

// The order is used in two places: OpName indexes its table by it, and Binary tests op <= Op::Div
// to find the four operators with a short path. A new operator must keep Add to Div first and get
// its name at the same position.
enum class Op : uint8_t { Add, Sub, Mul, Div, Rem, Mod, And, Or, Xor, Shl, Shr };

const char* OpName(Op op) {
    static const char* kNames[] = {"DoAdd", "DoSub", "DoMul", "DoDiv", "DoRem", "DoMod", "DoAnd", "DoOr", "DoXor", "DoShl", "DoShr"};
    return kNames[static_cast<int>(op)];
}

// The typed form. Returns false (after the report) when nothing is computed.
bool ComputeTyped(VMContext* ctx, Op op, uint32_t w, const Num& L, const Num& R, Result* out) {
    // Tries the type pairs of the operator in order and computes the first that fits, writing the
    // result and its type to out. The operands are only read. On false the report has been made
    // and out must not be placed.
    const char* name = OpName(op);
    auto fail = [&] {
        if (op == Op::Sub)
            VM_Error(ctx, "DoSub:: Execution Error");
        else
            VM_Error(ctx, "%s :: Execution Error", name);
        return false;
    };
    auto divideByZero = [&] {
        VM_Error(ctx, "%s :: Divide by zero", name);
        return false;
    };
    const bool ii = L.t == NT::I && R.t == NT::I;
    // Two int64 operands, or an int64 with an int32 on either side; the result is then an int64.
    // Two int32 operands are covered by ii and stay int32.
    const bool longPair = (L.t == NT::L && (R.t == NT::I || R.t == NT::L)) || (L.t == NT::I && R.t == NT::L);
    switch (op) {
    case Op::Add:
    case Op::Sub:
        if (IsDoublePair(L, R)) {
            out->t = RT::D;
            out->d = op == Op::Add ? AsD(L) + AsD(R) : AsD(L) - AsD(R);
            return true;
        }
        if (ii || longPair) {
            // The sum is formed in unsigned arithmetic because signed overflow is undefined in
            // C++. An int32 pair is then cut back to 32 bits by Wrap32, and an int64 pair wraps at
            // 64.
            const uint64_t a = static_cast<uint64_t>(L.l), b = static_cast<uint64_t>(R.l);
            const int64_t v = static_cast<int64_t>(op == Op::Add ? a + b : a - b);
            out->t = ii ? RT::I : RT::L;
            out->l = ii ? Wrap32(v) : v;
            return true;
        }
        // A real plus a string adds the string's number without its fraction: 1.5 + "2.7" gives
        // 3.5. Only this order is accepted; a string on the left of a real falls through to the
        // error.
        if (op == Op::Add && L.t == NT::D && R.t == NT::S) {
            double parsed = 0;
            if (!ParseReal(ctx, name, Text(R), &parsed)) return false;
            out->t = RT::D;
            out->d = L.d + static_cast<double>(Real_TruncInt32(parsed));
            return true;
        }
        if (op == Op::Add && (L.t == NT::I || L.t == NT::L) && R.t == NT::S) {
            int64_t parsed = 0;
            // The return value is ignored: after the conversion error, a string that is no integer
            // counts as 0, so 5 + "abc" gives 5 when the report returns.
            ParseIntegerReported(Text(R), &parsed);
            const int64_t v = static_cast<int64_t>(static_cast<uint64_t>(L.l) + static_cast<uint64_t>(parsed));
            out->t = L.t == NT::I ? RT::I : RT::L;
            out->l = L.t == NT::I ? Wrap32(v) : v;
            return true;
        }
        if (op == Op::Add && L.t == NT::S && R.t == NT::S) {
            const char* a = Text(L);
            const char* b = Text(R);
            out->t = RT::S;
            out->s = RefString::MakeJoined(a, std::strlen(a), b, std::strlen(b));
            // A join that yields no record is replaced by an empty string, so a string result has
            // a record behind it.
            if (out->s == nullptr) out->s = new RefString("");
            return true;
        }
        return fail();
    case Op::Mul:
        if (IsDoublePair(L, R)) {
            out->t = RT::D;
            out->d = AsD(L) * AsD(R);
            return true;
        }
        if (ii || longPair) {
            const int64_t v = static_cast<int64_t>(static_cast<uint64_t>(L.l) * static_cast<uint64_t>(R.l));
            out->t = ii ? RT::I : RT::L;
            out->l = ii ? Wrap32(v) : v;
            return true;
        }
        // A number times a string repeats the string: 3 * "ab" gives "ababab". The number must be
        // on the left and be a real or an int32. A count of zero or less, or an empty string,
        // gives an empty string.
        if ((L.t == NT::D || L.t == NT::I) && R.t == NT::S) {
            const int32_t count = L.t == NT::D ? Real_TruncInt32(L.d) : static_cast<int32_t>(L.l);
            const char* text = Text(R);
            const size_t length = std::strlen(text);
            std::string joined;
            if (count > 0 && length > 0) {
                // The limit is 0x40000000 bytes (1 GiB), tested in 64 bits before memory is
                // reserved, so that a huge count ends in a report rather than in a failed
                // allocation.
                if (static_cast<uint64_t>(count) * length > 0x40000000u) {
                    VM_Error(ctx, "DoMul :: Execution Error - the repeated string is too long");
                    return false;
                }
                joined.reserve(static_cast<size_t>(count) * length);
                for (int32_t i = 0; i < count; ++i) joined.append(text, length);
            }
            out->t = RT::S;
            out->s = new RefString(joined.c_str());
            return true;
        }
        return fail();
    case Op::Div:
        if (IsDoublePair(L, R)) {
            out->t = RT::D;
            // A zero divisor is not reported for reals: IEEE division gives an infinity or NaN.
            // Only the integer pairs below have the divide-by-zero report.
            out->d = AsD(L) / AsD(R);
            return true;
        }
        if (ii || longPair) {
            if (R.l == 0) return divideByZero();
            out->t = ii ? RT::I : RT::L;
            // The lowest integer divided by -1 does not fit its type and the machine division may
            // trap, so -1 is handled as a negation that wraps: the int32 -2147483648 divided by -1
            // stays -2147483648.
            if (R.l == -1)
                out->l = ii ? Wrap32(-L.l) : static_cast<int64_t>(0 - static_cast<uint64_t>(L.l));
            else
                out->l = L.l / R.l;
            return true;
        }
        return fail();
    case Op::Rem: {
        if (R.t == NT::D && IsNumeric(L.t)) {
            // The test is on the divisor without its fraction, because the remainder below is an
            // integer one: a divisor of 0.5 truncates to 0 and is reported as a division by zero.
            if (Real_TruncInt32(std::fabs(R.d)) == 0) return divideByZero();
            out->t = RT::D;
            if (L.t == NT::I) {
                // An int32 by a double: the remainder of the two as int32s.
                const int32_t a = static_cast<int32_t>(L.l), b = Real_TruncInt32(R.d);
                // With int32 operands 7 and 2.9 this is 7 % 2 = 1. The divisor -1 is answered with
                // 0 directly, since the lowest integer % -1 overflows in C++.
                out->d = b == -1 ? 0.0 : static_cast<double>(a % b);
                return true;
            }
            const int64_t a = AsL(L), b = AsL(R);
            out->d = b == -1 ? 0.0 : static_cast<double>(a % b);
            return true;
        }
        if ((L.t == NT::D && (R.t == NT::I || R.t == NT::L)) || ii || longPair) {
            if (R.l == 0) return divideByZero();
            const int64_t a = AsL(L);
            const int64_t v = R.l == -1 ? 0 : a % R.l;
            // A real by an int32 stays real: 7.9 by 4 is 7 % 4 = 3, stored as 3.0. A real by an
            // int64 takes the other branch and yields an int64.
            if (L.t == NT::D && R.t == NT::I) {
                out->t = RT::D;
                out->d = static_cast<double>(v);
            } else {
                out->t = ii ? RT::I : RT::L;
                out->l = v;
            }
            return true;
        }
        return fail();
    }
    case Op::Mod: {
        if (R.t == NT::D && IsNumeric(L.t)) {
            // Divisors closer to zero than 1e-10 count as zero, unlike the exact test for integers
            // below.
            if (std::fabs(R.d) < 1e-10) return divideByZero();
            out->t = RT::D;
            // fmod keeps fractions and takes the sign of the left operand: -7.5 by 2 gives -1.5.
            out->d = std::fmod(AsD(L), R.d);
            return true;
        }
        if (L.t == NT::D && (R.t == NT::I || R.t == NT::L)) {
            if (R.l == 0) return divideByZero();
            out->t = RT::D;
            out->d = std::fmod(L.d, static_cast<double>(R.l));
            return true;
        }
        if (ii || longPair) {
            if (R.l == 0) return divideByZero();
            out->t = ii ? RT::I : RT::L;
            // Here too -1 is answered directly, to keep the lowest int64 from overflowing in the %
            // operation.
            out->l = R.l == -1 ? 0 : L.l % R.l;
            return true;
        }
        return fail();
    }
    case Op::And:
    case Op::Or:
    case Op::Xor: {
        auto apply = [&](int64_t a, int64_t b) -> int64_t {
            return op == Op::And ? (a & b) : op == Op::Or ? (a | b) : (a ^ b);
        };
        if (IsDoublePair(L, R)) {
            out->t = RT::D;
            // Reals are worked on as int64 and converted back: 6.9 and 3 become 6 & 3 = 2, and the
            // result is 2.0.
            out->d = static_cast<double>(apply(AsL(L), AsL(R)));
            return true;
        }
        if (ii || longPair) {
            out->t = ii ? RT::I : RT::L;
            out->l = apply(L.l, R.l);
            return true;
        }
        // Both sides are reduced to 0 or 1 first, so the bitwise operators act as logical ones and
        // the result is a typed bool.
        if (L.t == NT::B && R.t == NT::B) {
            out->t = RT::B;
            out->l = apply(L.l != 0, R.l != 0) != 0;
            return true;
        }
        // A real with a typed bool is accepted for and and or only; the exclusive or of such a
        // pair ends in the error, as does a typed bool with an integer.
        if (op != Op::Xor && ((L.t == NT::D && R.t == NT::B) || (L.t == NT::B && R.t == NT::D))) {
            out->t = RT::D;
            out->d = static_cast<double>(apply(AsL(L), R.t == NT::B ? R.l : AsL(R)));
            return true;
        }
        return fail();
    }
    case Op::Shl:
    case Op::Shr: {
        // Bit 0x8000 of the instruction word selects the unsigned right shift; ValueBinary tests
        // the same bit. It has no effect on a left shift.
        const bool unsignedShift = op == Op::Shr && (w & 0x8000u) != 0;
        auto shift64 = [&](int64_t a, int64_t count) -> int64_t {
            // The count is masked because C++ leaves a shift by the full width or more undefined.
            // A count of 64 shifts by 0, and -1 shifts by 63.
            const int c = static_cast<int>(count & 63);
            if (op == Op::Shl) return static_cast<int64_t>(static_cast<uint64_t>(a) << c);
            int64_t v = a >> c;
            if (unsignedShift) v &= INT64_MAX;
            return v;
        };
        auto shift32 = [&](int32_t a, int64_t count) -> int32_t {
            // In 32 bits only the low five bits of the count are used: 1 << 33 shifts by 1 and
            // gives 2.
            const int c = static_cast<int>(count & 31);
            if (op == Op::Shl) return static_cast<int32_t>(static_cast<uint32_t>(a) << c);
            int32_t v = a >> c;
            if (unsignedShift) v &= INT32_MAX;
            return v;
        };
        // A real on the left, or an int64 shifted by a real count, is shifted in 64 bits and
        // returned as a real.
        if ((L.t == NT::D && IsNumeric(R.t)) || (L.t == NT::L && R.t == NT::D)) {
            const int64_t v = shift64(AsL(L), AsL(R));
            out->t = RT::D;
            out->d = op == Op::Shr ? static_cast<double>(static_cast<uint64_t>(v)) : static_cast<double>(v);
            return true;
        }
        if (L.t == NT::I && R.t == NT::D) {
            const int32_t v = shift32(static_cast<int32_t>(L.l), AsL(R));
            out->t = RT::D;
            // A right shift result is read as unsigned before it becomes a real: -8 shifted by 1.0
            // is -4 in 32 bits and comes out as 4294967292.0. A left shift keeps its sign.
            out->d = op == Op::Shr ? static_cast<double>(static_cast<uint32_t>(v)) : static_cast<double>(v);
            return true;
        }
        if (ii) {
            out->t = RT::I;
            out->l = shift32(static_cast<int32_t>(L.l), R.l);
            return true;
        }
        // The int64 count widens the operation: an int32 1 shifted left by an int64 33 gives
        // 8589934592, where the int32 pair above gives 2.
        if (L.t == NT::I && R.t == NT::L) {
            out->t = RT::L;
            out->l = shift64(L.l, R.l);
            return true;
        }
        if (L.t == NT::L && (R.t == NT::I || R.t == NT::L)) {
            out->t = RT::L;
            out->l = shift64(L.l, R.t == NT::I ? (R.l & 0xFF) : R.l);
            return true;
        }
        return fail();
    }
    }
    return fail();
}

// Reads a stack item as a script value that owns what the item owned.
void TakeOperand(uint8_t* p, uint32_t t, RValue* out) {
    // Used by the script-semantics forms. Numbers of each typed form become doubles here, so an
    // int64 beyond 2^53 may lose its low digits. Ownership moves to out, and the caller can
    // overwrite the stack bytes afterwards without releasing them.
    switch (t) {
    case VM_TYPE_DOUBLE: *out = RValue(VM_Read<double>(p)); break;
    case VM_TYPE_FLOAT: *out = RValue(static_cast<double>(VM_Read<float>(p))); break;
    case VM_TYPE_INT: *out = RValue(static_cast<double>(VM_Read<int32_t>(p))); break;
    case VM_TYPE_LONG: *out = RValue(static_cast<double>(VM_Read<int64_t>(p))); break;
    case VM_TYPE_BOOL: out->real = VM_Read<int32_t>(p) != 0 ? 1.0 : 0.0; out->flags = 0; out->kind = VALUE_BOOL; break;
    case VM_TYPE_VARIABLE: VM_TakeValue(p, out); break;
    case VM_TYPE_STRING: {
        // A null string record stays a string value (it reads as empty).
        RefString* s = VM_Read<RefString*>(p);
        out->str = s;
        out->flags = 0;
        out->kind = VALUE_STRING;
        // The stack item is cleared because out now holds its reference; a second release through
        // the stack would otherwise be possible.
        VM_Write<RefString*>(p, nullptr);
        break;
    }
    default: VM_SetUndefined(out); break;
    }
}

// On true, out is of kind VALUE_NUMBER, so callers read out->real without another test. Results of
// other kinds are brought to a real here.
bool ToNumberOrReport(RValue* out, const RValue* v, const char* message) {
    if (JS_ToNumber(out, v, false) != JS_STATUS_OK) {
        JS_ReportConversionError(message);
        return false;
    }
    if (out->Kind() != VALUE_NUMBER) *out = RValue(RValue_ToReal(out));
    return true;
}

// The value forms of the binary operators: a 16-byte number result.
uint8_t* ValueBinary(VMContext* ctx, Op op, uint32_t w, uint8_t* sp) {
    (void)ctx;
    // t1 describes the top item, the right operand, and t2 the deeper one, the left. Both are
    // taken into local values first, so an early return can overwrite the stack with UndefinedAt
    // and the locals still release what they hold.
    const uint32_t t1 = VM_Type1(w), t2 = VM_Type2(w);
    uint8_t* end = sp + VM_StackSize(t1) + VM_StackSize(t2);
    RValue right, left;
    TakeOperand(sp, t1, &right);
    TakeOperand(sp + VM_StackSize(t1), t2, &left);
    const char* sym = op == Op::Add ? "+" : op == Op::Sub ? "-" : op == Op::And ? "&" : op == Op::Or ? "|" : op == Op::Xor ? "^" : op == Op::Shl ? "<<" : op == Op::Shr ? ">>" : "*";
    char message[96];
    // An unset value means the variable was not found, which is different from undefined. The left
    // side is looked at first, so when both are unset the message says "before".
    if (left.Kind() == VALUE_UNSET || right.Kind() == VALUE_UNSET) {
        if (op == Op::Mul) std::snprintf(message, sizeof message, "could not find lhs variable on multiply");
        else if (op == Op::Div) std::snprintf(message, sizeof message, "could not find lhs variable on div");
        else if (op == Op::Mod) std::snprintf(message, sizeof message, "could not find lhs variable on mod");
        else if (op == Op::Add && VM_Mode(w) == 1)
            std::snprintf(message, sizeof message, "could not find variable %s '+' operator", left.Kind() == VALUE_UNSET ? "before" : "after");
        else
            std::snprintf(message, sizeof message, "could not find variable %s '%s'", left.Kind() == VALUE_UNSET ? "before" : "after", sym);
        JS_ThrowReferenceError(message);
        return UndefinedAt(end);
    }
    RValue result;
    // Mode 1 is the addition that may also join strings. The other nonzero modes of the addition
    // skip this and use the purely numeric branch, where "3" + 4 gives 7.
    if (op == Op::Add && VM_Mode(w) == 1) {
        RValue lp, rp;
        // The left side is converted before the right, as ECMAScript requires; the order can be
        // observed, because converting an object may run script code.
        if (F_JS_ToPrimitive(&lp, &left, 0) != JS_STATUS_OK) {
            JS_ReportConversionError("Could not convert left-hand-side of add operator to a primitive");
            return UndefinedAt(end);
        }
        if (F_JS_ToPrimitive(&rp, &right, 0) != JS_STATUS_OK) {
            JS_ReportConversionError("Could not convert right-hand-side of add operator to a primitive");
            return UndefinedAt(end);
        }
        // One string is enough to turn the addition into a join: 1 + "2" gives "12", while 1 + 2
        // gives 3.
        if (lp.Kind() == VALUE_STRING || rp.Kind() == VALUE_STRING) {
            RValue ls, rs;
            JS_ToString(&ls, &lp);
            JS_ToString(&rs, &rp);
            const char* a = ls.AsString();
            const char* b = rs.AsString();
            RefString* joined = RefString::MakeJoined(a, std::strlen(a), b, std::strlen(b));
            result.str = joined != nullptr ? joined : new RefString("");
            result.flags = 0;
            result.kind = VALUE_STRING;
        } else {
            RValue ln, rn;
            if (!ToNumberOrReport(&ln, &lp, "Could not convert left-hand-side of add operator to a number") ||
                !ToNumberOrReport(&rn, &rp, "Could not convert right-hand-side of add operator to a number"))
                return UndefinedAt(end);
            result = RValue(ln.real + rn.real);
        }
    } else if (op == Op::And || op == Op::Or || op == Op::Xor || op == Op::Shl || op == Op::Shr) {
        RValue a, b;
        const bool unsignedShift = op == Op::Shr && (w & 0x8000u) != 0;
        // Both conversions run even when the first fails; the message then names the left side. An
        // unsigned shift reads its left operand as uint32, the other operators as int32.
        int sa = unsignedShift ? JS_ToUint32(&a, &left) : JS_ToInt32(&a, &left);
        int sb = (op == Op::Shr) ? JS_ToUint32(&b, &right) : JS_ToInt32(&b, &right);
        if (sa != JS_STATUS_OK || sb != JS_STATUS_OK) {
            std::snprintf(message, sizeof message, "%s - could not convert %s expr to a number", OpName(op),
                          sa != JS_STATUS_OK ? "lhs" : "rhs");
            JS_ReportConversionError(message);
            return UndefinedAt(end);
        }
        // int64 holds both the int32 and the uint32 range, so one pair of variables serves the
        // signed and the unsigned conversions.
        const int64_t x = RValue_ToInt64(&a), y = RValue_ToInt64(&b);
        double v = 0;
        switch (op) {
        case Op::And: v = static_cast<int32_t>(x & y); break;
        case Op::Or: v = static_cast<int32_t>(x | y); break;
        case Op::Xor: v = static_cast<int32_t>(x ^ y); break;
        // Shifting as uint32 avoids undefined behaviour, and the cast gives the sign back: 1 << 31
        // becomes -2147483648.
        case Op::Shl: v = static_cast<int32_t>(static_cast<uint32_t>(x) << (y & 31)); break;
        default:
            // The two right shifts differ for negative numbers: with -1 and a count of 28 the
            // unsigned one gives 15, the signed one -1.
            v = unsignedShift ? static_cast<double>(static_cast<uint32_t>(x) >> (y & 31))
                              : static_cast<double>(static_cast<int32_t>(x) >> (y & 31));
            break;
        }
        result = RValue(v);
    } else {
        RValue a, b;
        const char* word = op == Op::Sub ? "subtraction" : op == Op::Mul ? "'*'" : op == Op::Div ? "'/'" : op == Op::Mod ? "'%'" : "add";
        char lm[128], rm[128];
        const bool two = op == Op::Add;
        std::snprintf(lm, sizeof lm, "Could not convert left-hand-side of %s operator to a number%s", word, two ? " # 2" : "");
        std::snprintf(rm, sizeof rm, "Could not convert right-hand-side of %s operator to a number%s", word, two ? " # 2" : "");
        // The right side is not converted when the left one has failed, so only one report is
        // made.
        if (!ToNumberOrReport(&a, &left, lm) || !ToNumberOrReport(&b, &right, rm)) return UndefinedAt(end);
        const double x = a.real, y = b.real;
        double v = 0;
        switch (op) {
        case Op::Add: v = x + y; break;
        case Op::Sub: v = x - y; break;
        case Op::Mul: v = x * y; break;
        // Division by zero follows IEEE rules without a report: 1 / 0 is infinity, where the typed
        // int32 form reports an error.
        case Op::Div: v = x / y; break;
        default:
            // The special cases of the ECMAScript remainder: NaN operands, an infinite left side
            // or a zero divisor give NaN, written as one fixed bit pattern. Then 5 % infinity
            // gives 5, and a zero on the left is returned itself, so that -0 keeps its sign.
            if (std::isnan(x) || std::isnan(y) || std::isinf(x) || y == 0) {
                const uint64_t nan = 0x7FFFFFFFFFFFFFFFull;
                std::memcpy(&v, &nan, 8);
            } else if (std::isinf(y) || x == 0) {
                v = x;
            } else {
                v = std::fmod(x, y);
            }
            break;
        }
        result = RValue(v);
    }
    uint8_t* slot = end - 16;
    // The bits move to the stack together with any string reference. Marking the local as unset
    // keeps it from releasing that reference when it goes out of scope.
    RValue_CopyBits(VM_Value(slot), &result);
    VM_SetUnset(&result);
    return slot;
}

// Tells which mode numbers select the script-semantics form for an operator. The remainder has
// none; subtraction, multiplication, division and modulo have it for mode 1 only; the others for a
// nonzero mode. Whatever is refused here goes the typed way.
bool HasValueForm(Op op, uint32_t mode) {
    switch (op) {
    case Op::Rem: return false;
    case Op::Add: return mode != 0;
    case Op::Sub:
    case Op::Mul:
    case Op::Div:
    case Op::Mod: return mode == 1;
    default: return mode != 0;
    }
}

// A typed operand read as a double when it owns nothing and is a real, a
// bool variable or an int32: real says whether it counts as a double in the
// operators' pairs. False for every other form (the general path reads it).
inline bool PlainNumber(const uint8_t* p, uint32_t t, double* d, bool* real) {
    if (t == VM_TYPE_VARIABLE) {
        const VMStackView v(p);
        const uint32_t kind = v->Kind();
        // A bool variable counts as a real, the same reading as in ReadNum. The short path and the
        // general path must agree on this, or results would depend on which one was taken.
        if (kind == VALUE_NUMBER || kind == VALUE_BOOL) {
            *d = v->real;
            *real = true;
            return true;
        }
        if (kind == VALUE_INT32) {
            *d = static_cast<double>(v->i32);
            *real = false;
            return true;
        }
        return false;
    }
    if (t == VM_TYPE_DOUBLE) {
        *d = VM_Read<double>(p);
        *real = true;
        return true;
    }
    if (t == VM_TYPE_INT) {
        *d = static_cast<double>(VM_Read<int32_t>(p));
        *real = false;
        return true;
    }
    return false;
}

// The common body of the arithmetic and bitwise handlers. It picks the value form by mode, then
// tries the short path for plain numbers, then reads, computes, releases and places. The address
// returned is the new stack pointer.
uint8_t* Binary(Op op, uint32_t w, uint8_t* sp, VMContext* ctx) {
    if (HasValueForm(op, VM_Mode(w))) return ValueBinary(ctx, op, w, sp);
    const uint32_t t1 = VM_Type1(w), t2 = VM_Type2(w);
    const int s1 = VM_StackSize(t1), s2 = VM_StackSize(t2);
    uint8_t* end = sp + s1 + s2;
    // The common pair of a real with a real or an int32: computed in place,
    // as the general path does it (neither operand owns anything).
    if (op <= Op::Div) {
        double a, b;
        bool realA, realB;
        // a is the left operand, read from the deeper slot, and b the right one. At least one must
        // be a real: 2 + 1.5 is done here, 2 + 3 as int32s is not.
        if (PlainNumber(sp + s1, t2, &a, &realA) && PlainNumber(sp, t1, &b, &realB) && (realA || realB)) {
            double d;
            switch (op) {
            case Op::Add: d = a + b; break;
            case Op::Sub: d = a - b; break;
            case Op::Mul: d = a * b; break;
            default: d = a / b; break;
            }
            // The slot size has to match what Place would choose: 16 bytes when a variable took
            // part, else the 8 bytes of a double.
            if (t1 == VM_TYPE_VARIABLE || t2 == VM_TYPE_VARIABLE) {
                VM_StoreNumber(end - 16, d);
                return end - 16;
            }
            VM_Write<double>(end - 8, d);
            return end - 8;
        }
    }
    // Only the addition, which joins, and the multiplication, which repeats, have uses for
    // strings; the other operators get them parsed to reals.
    const bool keep = op == Op::Add || op == Op::Mul;
    Num R, L;
    Result r{RT::D};
    // The right operand is read first, so when both are bad the report is about the right one. The
    // releases below must stay behind this step, since R and L may point into the strings on the
    // stack.
    const bool ok = ReadNum(ctx, OpName(op), sp, t1, keep, 1, &R) && ReadNum(ctx, OpName(op), sp + s1, t2, keep, 2, &L) &&
                    ComputeTyped(ctx, op, w, L, R, &r);
    // The operands are consumed: release what they owned.
    VM_ReleaseItem(sp, t1);
    VM_ReleaseItem(sp + s1, t2);
    if (!ok) {
        // Errors suppressed: a variable undefined in place of the operands.
        uint8_t* slot = end - 16;
        VM_SetUndefined(VM_Value(slot));
        return slot;
    }
    return Place(end, t1 == VM_TYPE_VARIABLE || t2 == VM_TYPE_VARIABLE, r);
}

// ---- conv ----

uint8_t* WriteConverted(uint8_t* end, uint32_t target, const Num& n, VMContext* ctx) {
    // Writes n as the target type so that it finishes at end and returns the new stack pointer.
    // The source bytes may be overwritten, because n was read before. A string in n is only
    // borrowed: the caller holds its reference until this returns.
    char text[64];
    switch (target) {
    case VM_TYPE_DOUBLE: {
        double d = 0;
        // Evaluated for its effects: a string that does not parse raises the conversion error, and
        // the conversion then still writes a result, so the stack keeps its shape.
        if (n.t == NT::S) String_ParseReal(Text(n), &d) || (Error_Raise("unable to convert string \"%s\" to float", Text(n)), true);
        else d = AsD(n);
        VM_Write<double>(end - 8, d);
        return end - 8;
    }
    case VM_TYPE_FLOAT: {
        double d = 0;
        if (n.t == NT::S) String_ParseReal(Text(n), &d) || (Error_Raise("unable to convert string \"%s\" to float", Text(n)), true);
        else d = AsD(n);
        VM_Write<float>(end - 4, static_cast<float>(d));
        return end - 4;
    }
    case VM_TYPE_INT: {
        int64_t v = 0;
        if (n.t == NT::S) ParseIntegerReported(Text(n), &v);
        else if (n.t == NT::D || n.t == NT::F) v = Real_TruncInt32(n.d);
        else v = n.l;
        // An int64 keeps its low 32 bits: 4294967297 becomes 1. A real was already reduced by
        // Real_TruncInt32.
        VM_Write<int32_t>(end - 4, static_cast<int32_t>(static_cast<uint32_t>(v)));
        return end - 4;
    }
    case VM_TYPE_LONG: {
        int64_t v = 0;
        if (n.t == NT::S) ParseIntegerReported(Text(n), &v);
        else v = AsL(n);
        VM_Write<int64_t>(end - 8, v);
        return end - 8;
    }
    case VM_TYPE_BOOL: {
        bool b = false;
        if (n.t == NT::S) {
            bool failed = false;
            b = String_ToBool(Text(n), true, &failed);
        } else if (n.t == NT::D || n.t == NT::F) {
            // Reals are true only above 0.5, integers only above 0: 0.5 gives false, 0.6 true, and
            // negative numbers of both sorts give false.
            b = n.d > 0.5;
        } else {
            b = n.l > 0;
        }
        VM_Write<int32_t>(end - 4, b ? 1 : 0);
        return end - 4;
    }
    case VM_TYPE_VARIABLE: {
        VMStackValue v(end - 16);
        v->flags = 0;
        switch (n.t) {
        case NT::D:
        case NT::F: v->real = n.d; v->kind = VALUE_NUMBER; break;
        // An int32 becomes a real when it enters a variable, which is exact; an int64 keeps its
        // kind, since a double could not hold all of its values.
        case NT::I: v->real = static_cast<double>(n.l); v->kind = VALUE_NUMBER; break;
        case NT::L: v->i64 = n.l; v->kind = VALUE_INT64; break;
        case NT::B: v->real = n.l != 0 ? 1.0 : 0.0; v->kind = VALUE_BOOL; break;
        // The value shares the string and adds a reference of its own, so the caller can release
        // the original afterwards.
        case NT::S: v->str = n.s; if (n.s) n.s->AddRef(); v->kind = VALUE_STRING; break;  // null reads as empty
        default: VM_SetUndefined(v); break;
        }
        return end - 16;
    }
    case VM_TYPE_STRING: {
        RefString* s;
        switch (n.t) {
        case NT::D:
        // %g keeps six significant digits: 1234567.0 becomes "1.23457e+06". Variables do not come
        // this way for their text; DoConv uses RValue_TextDup for them.
        case NT::F: std::snprintf(text, sizeof text, "%g", n.d); s = new RefString(text); break;
        case NT::I: std::snprintf(text, sizeof text, "%d", static_cast<int32_t>(n.l)); s = new RefString(text); break;
        case NT::L: std::snprintf(text, sizeof text, "%" PRId64, n.l); s = new RefString(text); break;
        case NT::B: s = new RefString(n.l != 0 ? "true" : "false"); break;
        case NT::S: s = new RefString(Text(n)); break;
        default: s = new RefString(""); break;
        }
        VM_Write<RefString*>(end - 8, s);
        return end - 8;
    }
    default: VM_Error(ctx, "DoConv :: Execution Error"); return end;
    }
}

}  // namespace

// Converts the top item from type t1 to t2. A mode with bit 1 or 2 set ignores t2 and applies the
// script conversion to a boolean or to a number; otherwise the typed conversion runs through
// WriteConverted.
VM_HANDLER(DoConv) {
    (void)operand;
    const uint32_t mode = VM_Mode(w);
    const uint32_t t1 = VM_Type1(w), t2 = VM_Type2(w);
    const int s1 = VM_StackSize(t1);
    uint8_t* end = sp + s1;
    if ((mode & 3u) != 0) {
        RValue v;
        TakeOperand(sp, t1, &v);
        if (v.Kind() == VALUE_UNSET) {
            JS_ThrowReferenceError("could not find lhs variable on conv");
            // The fallback has the size of the result the mode would have left: 4 bytes for the
            // boolean, 16 for the number.
            return (mode & 1u) != 0 ? FalseAt(end) : UndefinedAt(end);
        }
        if ((mode & 1u) != 0) {
            const bool b = JS_ToBoolean(&v);
            VM_Write<int32_t>(end - 4, b ? 1 : 0);
            return end - 4;
        }
        RValue n;
        if (JS_ToNumber(&n, &v, false) != JS_STATUS_OK) {
            JS_ReportConversionError("DoConv - could not convert expr to a number");
            VM_SetUndefined(VM_Value(end - 16));
            return end - 16;
        }
        // Moves the number to the stack; the local is then marked unset so that the slot is the
        // only owner.
        RValue_CopyBits(VM_Value(end - 16), &n);
        VM_SetUnset(&n);
        return end - 16;
    }
    Num n;
    // Variables are read here and not by ReadNum because conv accepts more kinds: a reference
    // gives its int32, and pointers and structs give their 64-bit content.
    if (t1 == VM_TYPE_VARIABLE) {
        const VMStackView v(sp);
        switch (v->Kind()) {
        case VALUE_NUMBER: n.t = NT::D; n.d = v->real; break;
        case VALUE_BOOL: n.t = NT::D; n.d = v->real; break;
        case VALUE_STRING: n.t = NT::S; n.s = v->str; break;
        case VALUE_INT32:
        case VALUE_REF: n.t = NT::I; n.l = v->i32; break;
        case VALUE_PTR:
        case VALUE_STRUCT:
        case VALUE_INT64: n.t = NT::L; n.l = v->i64; break;
        case VALUE_UNDEFINED:
        case VALUE_NULL:
            // Undefined and null can be tested as a condition and count as false; converting them
            // to other types is an error that leaves the operand where it is.
            if (t2 == VM_TYPE_BOOL) {
                n.t = NT::B;
                n.l = 0;
                break;
            }
            VM_Error(ctx, "DoConv :1: illegal undefined/null use");
            return sp;
        case VALUE_ARRAY: DropOperand(VM_Value(sp)); VM_Error(ctx, "DoConv :1: illegal array use"); return sp;
        case VALUE_UNSET: VM_Error(ctx, "DoConv :1: Could not find variable"); return sp;
        default: VM_Error(ctx, "DoConv :1: Malformed variable"); return sp;
        }
        if (t2 == VM_TYPE_VARIABLE) return sp;  // conv.v.v: the value stays
        if (t2 == VM_TYPE_STRING && n.t != NT::S) {
            // Other kinds convert to their text.
            char* text = RValue_TextDup(v);
            VM_ReleaseItem(sp, VM_TYPE_VARIABLE);
            RefString* s = new RefString(text != nullptr ? text : "");
            MemFree(text);
            VM_Write<RefString*>(end - 8, s);
            return end - 8;
        }
        RValue held;
        // When n is a string it still points at the record that held now owns, so held must live
        // until WriteConverted has finished.
        VM_TakeValue(sp, &held);  // released after the conversion
        return WriteConverted(end, t2, n, ctx);
    }
    if (t1 == VM_TYPE_STRING || t1 == VM_TYPE_DSTRING) {
        RefString* s = VM_Read<RefString*>(sp);
        n.t = NT::S;
        n.s = s;
        if (t2 == VM_TYPE_STRING) return sp;  // a copy of itself
        // The reference of the stack item is still held during this call and is given up after it,
        // so the text in n stays valid while it is converted.
        uint8_t* out = WriteConverted(end, t2, n, ctx);
        if (t2 == VM_TYPE_VARIABLE) {
            if (s != nullptr) s->Release();  // the value took its own reference
        } else if (s != nullptr) {
            s->Release();
        }
        return out;
    }
    if (!ReadNum(ctx, "DoConv", sp, t1, true, 1, &n)) return sp;
    if (n.t == NT::F && t2 == VM_TYPE_DOUBLE) n.t = NT::D;
    return WriteConverted(end, t2, n, ctx);
}

// A shortcut for conv from int32 to variable. It looks at neither the types nor the mode in w, so
// it may be dispatched only for that exact form.
VM_HANDLER(VM_ConvIntToValueFast) {
    (void)operand;
    (void)ctx;
    (void)w;
    const int32_t v = VM_Read<int32_t>(sp);
    // The int32 ends at sp + 4, so the 16-byte value starts at sp - 12 and covers it. That is why
    // the number is read before the slot is written.
    uint8_t* slot = sp + 4 - 16;
    VM_StoreNumber(slot, static_cast<double>(v));
    return slot;
}

VM_HANDLER(DoMul) { (void)operand; return Binary(Op::Mul, w, sp, ctx); }
VM_HANDLER(DoDiv) { (void)operand; return Binary(Op::Div, w, sp, ctx); }
// The remainder works on integers and the modulo on reals: 7.5 with an int32 2 gives 1.0 for DoRem
// (7 % 2) and 1.5 for DoMod.
VM_HANDLER(DoRem) { (void)operand; return Binary(Op::Rem, w, sp, ctx); }
VM_HANDLER(DoMod) { (void)operand; return Binary(Op::Mod, w, sp, ctx); }
VM_HANDLER(DoAdd) { (void)operand; return Binary(Op::Add, w, sp, ctx); }
VM_HANDLER(DoSub) { (void)operand; return Binary(Op::Sub, w, sp, ctx); }
VM_HANDLER(DoAnd) { (void)operand; return Binary(Op::And, w, sp, ctx); }
VM_HANDLER(DoOr) { (void)operand; return Binary(Op::Or, w, sp, ctx); }
VM_HANDLER(DoXor) { (void)operand; return Binary(Op::Xor, w, sp, ctx); }
VM_HANDLER(DoShl) { (void)operand; return Binary(Op::Shl, w, sp, ctx); }
VM_HANDLER(DoShr) { (void)operand; return Binary(Op::Shr, w, sp, ctx); }

// Modes 1 and 2 use the script conversion to a number and leave a 16-byte value; mode 2 keeps the
// sign, so it only converts. The other modes negate in place by type, and only a typed string
// changes its size.
VM_HANDLER(DoNeg) {
    (void)operand;
    const uint32_t t = VM_Type1(w);
    const uint32_t mode = VM_Mode(w);
    if (mode == 1 || mode == 2) {
        const int s = VM_StackSize(t);
        uint8_t* end = sp + s;
        RValue v;
        TakeOperand(sp, t, &v);
        if (v.Kind() == VALUE_UNSET) {
            JS_ThrowReferenceError(mode == 1 ? "could not find lhs variable in unary-" : "could not find lhs variable in unary - #2");
            return UndefinedAt(end);
        }
        RValue n;
        if (JS_ToNumber(&n, &v, false) != JS_STATUS_OK) {
            JS_ReportConversionError("Unary - could not convert expr to a number");
            return UndefinedAt(end);
        }
        double d = RValue_ToReal(&n);
        if (mode == 1) {
            // NaN gets one fixed bit pattern instead of a flipped sign bit. Zero does go through
            // the negation, so 0 becomes -0.
            if (std::isnan(d)) {
                const uint64_t nan = 0x7FFFFFFFFFFFFFFFull;
                std::memcpy(&d, &nan, 8);
            } else {
                d = -d;
            }
        }
        RValue out(d);
        RValue_CopyBits(VM_Value(end - 16), &out);
        return end - 16;
    }
    switch (t) {
    case VM_TYPE_DOUBLE: VM_Write<double>(sp, -VM_Read<double>(sp)); return sp;
    case VM_TYPE_FLOAT: VM_Write<float>(sp, -VM_Read<float>(sp)); return sp;
    case VM_TYPE_INT:
    // Subtracting from zero as unsigned avoids signed overflow: -2147483648 stays as it is. A
    // typed bool is handled as its int32, so 1 becomes -1.
    case VM_TYPE_BOOL: VM_Write<int32_t>(sp, static_cast<int32_t>(0u - static_cast<uint32_t>(VM_Read<int32_t>(sp)))); return sp;
    case VM_TYPE_LONG: VM_Write<int64_t>(sp, static_cast<int64_t>(0u - static_cast<uint64_t>(VM_Read<int64_t>(sp)))); return sp;
    case VM_TYPE_VARIABLE: {
        VMStackValue v(sp);
        switch (v->Kind()) {
        case VALUE_NUMBER:
        case VALUE_BOOL: v->real = -v->real; return sp;  // the kind stays
        case VALUE_INT32: v->i32 = static_cast<int32_t>(0u - static_cast<uint32_t>(v->i32)); return sp;
        case VALUE_INT64: v->i64 = static_cast<int64_t>(0u - static_cast<uint64_t>(v->i64)); return sp;
        case VALUE_STRING: {
            double d = 0;
            if (!ParseRealInPlace(ctx, "DoNeg", v, &d)) return sp;
            // The number has already been read into d, so the string can be released before the
            // value is replaced.
            RValue_Destroy(v);
            *v = RValue(-d);
            return sp;
        }
        // An array is dropped before the report as it may own data; the kinds refused below are
        // left on the stack as they are.
        case VALUE_ARRAY: DropOperand(v); VM_Error(ctx, "DoNeg :1: illegal array use"); return sp;
        case VALUE_PTR: VM_Error(ctx, "DoNeg :1: illegal pointer use"); return sp;
        case VALUE_UNDEFINED: VM_Error(ctx, "DoNeg :1: undefined value"); return sp;
        default: VM_Error(ctx, "DoNeg :1: Malformed variable"); return sp;
        }
    }
    case VM_TYPE_STRING: {
        RefString* s = VM_Read<RefString*>(sp);
        double d = 0;
        const bool ok = ParseReal(ctx, "DoNeg", s != nullptr && s->text ? s->text : "", &d);
        if (s != nullptr) s->Release();
        RValue out(ok ? -d : 0.0);
        // The 8-byte string gives way to a 16-byte value that ends at the same address, so the
        // stack grows by 8 bytes. When the parse failed the value is 0.0, and the size is the same
        // either way.
        RValue_CopyBits(VM_Value(sp + 8 - 16), &out);
        return sp + 8 - 16;
    }
    default: VM_Error(ctx, "DoNeg :: Execution Error"); return sp;
    }
}

// Mode 1 is the logical not and leaves a 4-byte bool; mode 2 is the bitwise not and leaves a
// 16-byte number. The other modes complement in place by type.
VM_HANDLER(DoNot) {
    (void)operand;
    const uint32_t t = VM_Type1(w);
    const uint32_t mode = VM_Mode(w);
    if (mode == 1 || mode == 2) {
        uint8_t* end = sp + VM_StackSize(t);
        RValue v;
        TakeOperand(sp, t, &v);
        if (v.Kind() == VALUE_UNSET) {
            JS_ThrowReferenceError(mode == 1 ? "could not find lhs variable in logical not" : "could not find lhs variable in binary not");
            return mode == 1 ? FalseAt(end) : UndefinedAt(end);
        }
        if (mode == 1) {
            VM_Write<int32_t>(end - 4, JS_ToBoolean(&v) ? 0 : 1);
            return end - 4;
        }
        RValue n;
        if (JS_ToInt32(&n, &v) != JS_STATUS_OK) {
            JS_ReportConversionError("Unary ~ could not convert expr to a number");
            return UndefinedAt(end);
        }
        // The complement is taken on 32 bits: 5 gives ~5 = -6, stored as -6.0.
        RValue out(static_cast<double>(~RValue_ToInt32(&n)));
        RValue_CopyBits(VM_Value(end - 16), &out);
        return end - 16;
    }
    switch (t) {
    // A double loses its fraction on the way: 5.7 is read as 5 and gives -6.0. Doubles go through
    // int64, floats through int32.
    case VM_TYPE_DOUBLE: VM_Write<double>(sp, static_cast<double>(~Real_TruncInt64(VM_Read<double>(sp)))); return sp;
    case VM_TYPE_FLOAT: VM_Write<float>(sp, static_cast<float>(~Real_TruncInt32(VM_Read<float>(sp)))); return sp;
    case VM_TYPE_INT: VM_Write<int32_t>(sp, ~VM_Read<int32_t>(sp)); return sp;
    case VM_TYPE_LONG: VM_Write<int64_t>(sp, ~VM_Read<int64_t>(sp)); return sp;
    // The typed bool gets a logical not, so zero becomes 1 and other values become 0; a complement
    // would turn 1 into -2, which still tests as nonzero.
    case VM_TYPE_BOOL: VM_Write<int32_t>(sp, VM_Read<int32_t>(sp) == 0 ? 1 : 0); return sp;
    case VM_TYPE_VARIABLE: {
        VMStackValue v(sp);
        switch (v->Kind()) {
        case VALUE_NUMBER: v->real = static_cast<double>(~Real_TruncInt64(v->real)); return sp;
        case VALUE_BOOL: v->real = static_cast<double>(~Real_TruncInt64(v->real)); return sp;
        case VALUE_INT32: v->i32 = ~v->i32; return sp;
        case VALUE_INT64: v->i64 = ~v->i64; return sp;
        case VALUE_STRING: {
            double d = 0;
            if (!ParseRealInPlace(ctx, "DoNot", v, &d)) return sp;
            RValue_Destroy(v);
            *v = RValue(static_cast<double>(~Real_TruncInt64(d)));
            return sp;
        }
        case VALUE_ARRAY: DropOperand(v); VM_Error(ctx, "DoNot :: illegal array use"); return sp;
        default: VM_Error(ctx, "DoNot :: Malformed variable"); return sp;
        }
    }
    case VM_TYPE_STRING: {
        RefString* s = VM_Read<RefString*>(sp);
        double d = 0;
        // Reported while the string is still on the stack.
        const bool ok = ParseReal(ctx, "DoNot", s != nullptr && s->text ? s->text : "", &d);
        if (s != nullptr) s->Release();
        RValue out(ok ? static_cast<double>(~Real_TruncInt64(d)) : 0.0);
        RValue_CopyBits(VM_Value(sp + 8 - 16), &out);
        return sp + 8 - 16;
    }
    default: VM_Error(ctx, "DoNot :: Execution Error"); return sp;
    }
}

// ---- set ----

namespace {

enum class CT : uint8_t { Num, Str, Ref, ArrayRef, Undef, Float, Bad };
// One side of a typed comparison. For Num the value is in l when integer is set and in d
// otherwise. The pointers s and p belong to the stack items, so the comparison must be finished
// before those are released.
struct Cmp {
    CT t = CT::Bad;
    double d = 0;
    int64_t l = 0;
    bool integer = false;  // l holds the value exactly
    const char* s = nullptr;
    const void* p = nullptr;
    uint32_t numType = 0;  // 0 double, 2 int32, 3 int64, 4 bool (the string conversion target)
};

bool ReadCmp(VMContext* ctx, const uint8_t* p, uint32_t t, int which, Cmp* c) {
    switch (t) {
    case VM_TYPE_DOUBLE: c->t = CT::Num; c->d = VM_Read<double>(p); return true;
    case VM_TYPE_FLOAT: c->t = CT::Float; c->d = VM_Read<float>(p); return true;
    case VM_TYPE_INT: c->t = CT::Num; c->integer = true; c->l = VM_Read<int32_t>(p); c->numType = 2; return true;
    case VM_TYPE_LONG: c->t = CT::Num; c->integer = true; c->l = VM_Read<int64_t>(p); c->numType = 3; return true;
    // numType 4 makes a string on the other side convert by String_ToBool. A bool held in a
    // variable is read as a real further down, and the string is then parsed as a number.
    case VM_TYPE_BOOL: c->t = CT::Num; c->integer = true; c->l = VM_Read<int32_t>(p) != 0; c->numType = 4; return true;
    case VM_TYPE_STRING: {
        RefString* s = VM_Read<RefString*>(p);
        c->t = CT::Str;
        c->s = s != nullptr && s->text != nullptr ? s->text : "";
        return true;
    }
    case VM_TYPE_VARIABLE: {
        const VMStackView v(p);
        switch (v->Kind()) {
        case VALUE_NUMBER: c->t = CT::Num; c->d = v->real; return true;
        case VALUE_BOOL: c->t = CT::Num; c->d = v->real; return true;
        case VALUE_STRING: c->t = CT::Str; c->s = v->AsString(); return true;
        case VALUE_INT32:
        case VALUE_REF: c->t = CT::Num; c->integer = true; c->l = v->i32; c->numType = 2; return true;
        case VALUE_INT64: c->t = CT::Num; c->integer = true; c->l = v->i64; c->numType = 3; return true;
        case VALUE_PTR:
        case VALUE_STRUCT: c->t = CT::Ref; c->p = v->ptr; return true;
        case VALUE_ARRAY: c->t = CT::ArrayRef; c->p = v->ptr; return true;
        case VALUE_UNDEFINED: c->t = CT::Undef; return true;
        default: VM_Error(ctx, "DoSet :%d: Malformed variable", which); return false;
        }
    }
    // Other types are not refused here: the tag Bad matches no pair in CompareTyped, so they only
    // compare as unequal.
    default: c->t = CT::Bad; return true;
    }
}

// Turns the difference left minus right into the answer for kinds 1 to 6: less, less or equal,
// equal, not equal, greater or equal, greater. Differences within eps count as equal: with eps
// 0.01 and d = 0.005, kinds 2, 3 and 5 are true and the others false.
bool Decide(int kind, double d, double eps) {
    switch (kind) {
    case 1: return d < -eps;
    case 2: return d <= eps;
    case 3: return -eps <= d && d <= eps;
    case 4: return d < -eps || d > eps;
    case 5: return d >= -eps;
    default: return d > eps;
    }
}

bool CompareTyped(VMContext* ctx, int kind, Cmp L, Cmp R) {
    const double eps = math_get_epsilon();
    const bool ordering = kind == 1 || kind == 2 || kind == 5 || kind == 6;
    // An array can be ordered only against another array or undefined. Tests for equality pass
    // this point and get their answer further down.
    if (ordering && ((L.t == CT::ArrayRef && R.t != CT::ArrayRef && R.t != CT::Undef) ||
                     (R.t == CT::ArrayRef && L.t != CT::ArrayRef && L.t != CT::Undef))) {
        VM_Error(ctx, "illegal array use");
        return false;
    }
    // A number and a string: the string converts to the number's type.
    // A failed conversion is reported with the text of the type converted to.
    auto convert = [&](Cmp& str, const Cmp& num) -> int {
        // Returns 0 when str now holds a number and the comparison can go on, 1 when the answer is
        // already false and 2 when it is already true.
        bool failed = false;
        const char* target = "float";
        if (num.t == CT::Float || (!num.integer)) {
            double d = 0;
            if (!String_ParseReal(str.s, &d)) failed = true;
            str.t = CT::Num;
            str.d = d;
        } else if (num.numType == 4) {
            target = "bool";
            const bool b = String_ToBool(str.s, false, &failed);
            str.t = CT::Num;
            str.integer = true;
            str.l = b;
        } else {
            target = "int64";
            int64_t v = 0;
            if (!ParseInteger(str.s, &v)) failed = true;
            str.t = CT::Num;
            str.integer = true;
            // For an int32 partner the parsed number is cut to 32 bits as well, so "4294967297"
            // compares as 1.
            str.l = num.numType == 2 ? static_cast<int32_t>(v) : v;
        }
        if (!failed) return 0;
        // Text that is no number is unequal to a number without an error: "abc" == 5 is false and
        // "abc" != 5 is true. Only the ordering kinds raise the error, and they then go on with 0.
        if (kind == 3) return 1;  // false
        if (kind == 4) return 2;  // true
        Error_Raise("unable to convert string \"%s\" to %s", str.s, target);
        str.t = CT::Num;
        str.integer = true;
        str.l = 0;
        return 0;
    };
    if (L.t == CT::Float && R.t == CT::Str) {
        if (int r = convert(R, L)) return r == 2;
        L.t = CT::Num;
    } else if (R.t == CT::Float && L.t == CT::Str) {
        if (int r = convert(L, R)) return r == 2;
        R.t = CT::Num;
    } else if (L.t == CT::Num && R.t == CT::Str) {
        if (int r = convert(R, L)) return r == 2;
    } else if (R.t == CT::Num && L.t == CT::Str) {
        if (int r = convert(L, R)) return r == 2;
    }
    if (L.t == CT::Num && R.t == CT::Num) {
        double d;
        if (L.integer && R.integer) {
            // Integers are subtracted before the step to double, so neighbours beyond 2^53 stay
            // distinct: 9007199254740993 and 9007199254740992 differ by 1, though as doubles they
            // would be the same.
            d = static_cast<double>(static_cast<int64_t>(static_cast<uint64_t>(L.l) - static_cast<uint64_t>(R.l)));
        } else {
            const double a = L.integer ? static_cast<double>(L.l) : L.d;
            const double b = R.integer ? static_cast<double>(R.l) : R.d;
            d = a - b;
            if (std::isnan(d)) {
                // Infinity minus the same infinity is NaN, so such a pair is set to equal here.
                // Two NaNs get a difference of 2 * eps, which makes them unequal. With NaN on one
                // side only, the answer is false whatever the kind.
                if (std::isinf(a) && std::isinf(b)) d = 0;
                else if (std::isnan(a) && std::isnan(b)) d = 2 * eps;
                else return false;
            }
        }
        return Decide(kind, d, eps);
    }
    if (L.t == CT::Str && R.t == CT::Str) {
        const int c = std::strcmp(L.s, R.s);  // bytes compared unsigned
        // The sign of strcmp becomes -1, 0 or 1 and is judged with a fixed 0.5, so the adjustable
        // epsilon cannot make two different strings equal.
        return Decide(kind, c < 0 ? -1.0 : c > 0 ? 1.0 : 0.0, 0.5);
    }
    // Structs, pointers and arrays compare by address, so two arrays with equal contents are still
    // unequal.
    if ((L.t == CT::Ref || L.t == CT::ArrayRef) && (R.t == CT::Ref || R.t == CT::ArrayRef)) {
        const uintptr_t a = reinterpret_cast<uintptr_t>(L.p), b = reinterpret_cast<uintptr_t>(R.p);
        return Decide(kind, a < b ? -1.0 : a > b ? 1.0 : 0.0, 0.5);
    }
    // Pairs with no rule above, such as a string and an array, satisfy only the not-equal kind.
    return kind == 4;
}

}  // namespace

// Replaces two operands by a 4-byte bool. The mode is the kind of comparison: 1 to 6 are the typed
// ones with the epsilon, 7 to 15 follow the script language's rules, and 0 is reported and answers
// false.
VM_HANDLER(DoSet) {
    (void)operand;
    const uint32_t t1 = VM_Type1(w), t2 = VM_Type2(w);
    const int s1 = VM_StackSize(t1), s2 = VM_StackSize(t2);
    uint8_t* end = sp + s1 + s2;
    const int kind = static_cast<int>(VM_Mode(w));
    bool result = false;
    if (kind >= 1 && kind <= 6) {
        // A real against a real or an int32, as the general comparison does it
        // (neither operand owns anything); NaN differences take the general path.
        double a, b;
        bool realA, realB;
        // a is the left operand from the deeper slot, b the right one. Two int32s are left to the
        // general path, which subtracts them as integers.
        if (PlainNumber(sp + s1, t2, &a, &realA) && PlainNumber(sp, t1, &b, &realB) && (realA || realB)) {
            const double d = a - b;
            if (!std::isnan(d)) {
                VM_Write<int32_t>(end - 4, Decide(kind, d, math_get_epsilon()) ? 1 : 0);
                return end - 4;
            }
        }
        Cmp L, R;
        // The right operand is read first, as in Binary. When a read fails, result stays false,
        // and both items are released either way.
        if (ReadCmp(ctx, sp, t1, 1, &R) && ReadCmp(ctx, sp + s1, t2, 2, &L)) result = CompareTyped(ctx, kind, L, R);
        VM_ReleaseItem(sp, t1);
        VM_ReleaseItem(sp + s1, t2);
    } else {
        RValue right, left;
        TakeOperand(sp, t1, &right);
        TakeOperand(sp + s1, t2, &left);
        const bool unset = left.Kind() == VALUE_UNSET || right.Kind() == VALUE_UNSET;
        const char* side = left.Kind() == VALUE_UNSET ? "before" : "after";
        char message[96];
        // 7 is less, 8 greater, 9 less or equal and 10 greater or equal. All four are built from
        // one less-than test: 8 and 9 swap the operands, 9 and 10 invert the answer, so 3 >= 3 is
        // the inverse of 3 < 3.
        if (kind >= 7 && kind <= 10) {
            if (unset) {
                JS_ThrowReferenceError("could not find lhs variable on assignment");
                return FalseAt(end);
            }
            RValue out;
            if (kind == 7 || kind == 10)
                JS_AbstractLessThan(&out, &left, &right, true);
            else
                JS_AbstractLessThan(&out, &right, &left, false);
            const bool undefined = out.Kind() == VALUE_UNDEFINED || out.Kind() == VALUE_UNSET;
            const bool truth = !undefined && RValue_ToBool(&out);
            // An undefined answer means that NaN took part. It must be tested before the
            // inversion, or NaN >= 1 would come out true.
            result = undefined ? false : (kind == 7 || kind == 8) ? truth : !truth;
        } else if (kind == 11) {
            if (unset) {
                std::snprintf(message, sizeof message, "could not find variable %s 'in'", side);
                JS_ThrowReferenceError(message);
                return FalseAt(end);
            }
            // The right side has to be a struct that holds an object; otherwise the error is
            // raised and, should that return, the answer is false.
            if (right.Kind() != VALUE_STRUCT || right.obj == nullptr) {
                Error_Raise("right-hand side of in operator must be an object");
            } else {
                RValue name;
                if (JS_ToString(&name, &left) != JS_STATUS_OK)
                    JS_ReportConversionError("could not convert left-hand side of in operator to a string");
                else
                    result = JS_HasProperty(right.obj, name.AsString());  // own or inherited
            }
        } else if (kind == 12 || kind == 13) {
            if (unset) {
                std::snprintf(message, sizeof message, "could not find variable %s comparison", side);
                JS_ThrowReferenceError(message);
                return FalseAt(end);
            }
            double equal = 0;
            JS_AbstractEquals(&equal, &left, &right);
            // 12 asks for loose equality and 13 for its opposite, so one call serves both: the
            // outcome is compared with what the kind wants.
            result = (equal != 0) == (kind == 12);
        } else if (kind == 14 || kind == 15) {
            if (unset) {
                std::snprintf(message, sizeof message, "could not find variable %s '==='/'!=='", side);
                JS_ThrowReferenceError(message);
                return FalseAt(end);
            }
            // The same scheme for the strict forms: 14 wants equality, 15 inequality, and values
            // of different types are not converted to each other.
            result = JS_StrictEquals(&left, &right) == (kind == 14);
        } else {
            VM_Error(ctx, "DoSet :: Execution Error");
        }
    }
    // The operands are gone by now, released explicitly in the typed branch and by the locals'
    // scope in the other, so the bool may overwrite their bytes.
    VM_Write<int32_t>(end - 4, result ? 1 : 0);
    return end - 4;
}
