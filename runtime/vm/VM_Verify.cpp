// The stack check of a code body, made when it is decoded: every path
// through the body is followed with the types of the items on the VM stack,
// so that each instruction finds the items it reads (a string pointer where
// a string is read, a whole value where a value is read, a with record under
// popenv), paths that meet agree on the stack, and no instruction reads
// below the body's own part of the stack. Code that would read a number as a
// pointer is refused as malformed before it runs.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "script/Code_Function.h"
#include "vm/VM_Internal.h"
#include "vm/VM_Verify.h"

namespace {

enum Item : uint8_t { kD, kF, kI, kL, kB, kV, kS, kW, kBad };

struct Slot {
    Item t;
    bool known = false;  // an int32 whose value is known (selectors)
    int32_t value = 0;
    bool operator==(const Slot& o) const { return t == o.t; }
};
using State = std::vector<Slot>;

int SizeOf(Item t) {
    static const int kSizes[] = {8, 4, 4, 8, 4, 16, 8, 32, 0};
    return kSizes[t];
}

// The item a data type names on the stack, kBad for none.
Item OfType(uint32_t t) {
    switch (t & 0xF) {
    case 0: return kD;
    case 1: return kF;
    case 2: return kI;
    case 3: return kL;
    case 4: return kB;
    case 5: return kV;
    case 6:
    case 7: return kS;
    case 15: return kI;
    default: return kBad;
    }
}

bool Holds(Item t) { return t == kV || t == kS || t == kW; }

// Whether an item may be read as the wanted one: values, strings and with
// records only as themselves, numbers by width.
bool Compatible(Item have, Item want) {
    if (Holds(have) || Holds(want)) return have == want;
    return SizeOf(have) == SizeOf(want);
}

enum class Op { Add, Sub, Mul, Div, Rem, Mod, And, Or, Xor, Shl, Shr };

bool Numeric(Item t) { return t == kD || t == kI || t == kL; }

// The result of a typed binary operator on the two items, kBad when the pair
// has no result (the runtime reports it).
Item Result(Op op, Item L, Item R) {
    const bool keep = op == Op::Add || op == Op::Mul;
    if (!keep) {
        if (L == kS) L = kD;
        if (R == kS) R = kD;
    }
    const bool dpair = (L == kD && Numeric(R)) || (R == kD && Numeric(L));
    const bool ii = L == kI && R == kI;
    const bool lpair = (L == kL && (R == kI || R == kL)) || (L == kI && R == kL);
    switch (op) {
    case Op::Add:
    case Op::Sub:
        if (dpair) return kD;
        if (ii) return kI;
        if (lpair) return kL;
        if (op == Op::Add && L == kD && R == kS) return kD;
        if (op == Op::Add && (L == kI || L == kL) && R == kS) return L;
        if (op == Op::Add && L == kS && R == kS) return kS;
        return kBad;
    case Op::Mul:
        if (dpair) return kD;
        if (ii) return kI;
        if (lpair) return kL;
        if ((L == kD || L == kI) && R == kS) return kS;
        return kBad;
    case Op::Div:
        if (dpair) return kD;
        if (ii) return kI;
        if (lpair) return kL;
        return kBad;
    case Op::Rem:
        if (R == kD && Numeric(L)) return kD;
        if (L == kD && R == kI) return kD;
        if (L == kD && R == kL) return kL;
        if (ii) return kI;
        if (lpair) return kL;
        return kBad;
    case Op::Mod:
        if (R == kD && Numeric(L)) return kD;
        if (L == kD && (R == kI || R == kL)) return kD;
        if (ii) return kI;
        if (lpair) return kL;
        return kBad;
    case Op::And:
    case Op::Or:
    case Op::Xor:
        if (dpair) return kD;
        if (ii) return kI;
        if (lpair) return kL;
        if (L == kB && R == kB) return kB;
        if (op != Op::Xor && ((L == kD && R == kB) || (L == kB && R == kD))) return kD;
        return kBad;
    case Op::Shl:
    case Op::Shr:
        if ((L == kD && Numeric(R)) || (L == kL && R == kD)) return kD;
        if (L == kI && R == kD) return kD;
        if (ii) return kI;
        if (L == kI && R == kL) return kL;
        if (L == kL && (R == kI || R == kL)) return kL;
        return kBad;
    }
    return kBad;
}

bool HasValueForm(Op op, uint32_t mode) {
    switch (op) {
    case Op::Rem: return false;
    case Op::Sub:
    case Op::Mul:
    case Op::Div:
    case Op::Mod: return mode == 1;
    default: return mode != 0;
    }
}

struct Checker {
    const uint32_t* words;
    int32_t size;
    char* error;
    int errorSize;
    std::vector<std::unique_ptr<State>> states;  // per word, null when not reached
    std::vector<int32_t> work;
    std::vector<uint8_t> noStackTopWith;         // per word: pushenv whose selector may not be -9
    int tryHookId = -1;                          // the builtin id of the try hook
    std::vector<uint8_t> starts;                 // per word: an instruction starts there
    bool endSeen = false, endAgree = false;
    std::vector<uint8_t> endItems;

    bool IsStart(int64_t pos) const {
        return pos >= 0 && pos < size && (pos & 3) == 0 && starts[static_cast<size_t>(pos / 4)] != 0;
    }

    template <class... A>
    bool Fail(const char* format, A... values) {
        std::snprintf(error, static_cast<size_t>(errorSize), format, values...);
        return false;
    }

    bool Pop(State& s, Item want, int32_t pos, Slot* out = nullptr) {
        if (s.empty()) return Fail("the instruction at 0x%x reads below the stack of its code", pos);
        if (!Compatible(s.back().t, want))
            return Fail("the instruction at 0x%x reads a %s item where the stack holds a %s", pos, Name(want),
                        Name(s.back().t));
        if (out != nullptr) *out = s.back();
        s.pop_back();
        return true;
    }
    static const char* Name(Item t) {
        static const char* kNames[] = {"double", "float", "int32", "int64", "bool", "value", "string", "with", "?"};
        return kNames[t];
    }
    void Push(State& s, Item t, bool known = false, int32_t value = 0) { s.push_back(Slot{t, known, value}); }

    bool Flow(int32_t to, const State& s, int32_t from) {
        if (to == size) {
            // The end: any stack; the one left there is kept when all agree.
            std::vector<uint8_t> items;
            for (const Slot& sl : s) items.push_back(sl.t);
            if (!endSeen) {
                endSeen = true;
                endAgree = true;
                endItems = std::move(items);
            } else if (items != endItems) {
                endAgree = false;
            }
            return true;
        }
        if (!IsStart(to)) return Fail("the branch at 0x%x leads to no instruction", from);
        std::unique_ptr<State>& at = states[static_cast<size_t>(to / 4)];
        if (!at) {
            at = std::make_unique<State>(s);
            work.push_back(to);
            return true;
        }
        if (at->size() != s.size()) return Fail("the stack differs where paths meet at 0x%x", to);
        bool changed = false;
        for (size_t i = 0; i < s.size(); ++i) {
            if (!((*at)[i] == s[i])) return Fail("the stack differs where paths meet at 0x%x", to);
            if ((*at)[i].known && (!s[i].known || s[i].value != (*at)[i].value)) {
                (*at)[i].known = false;
                changed = true;
            }
        }
        if (changed) work.push_back(to);
        return true;
    }

    // The reference parts a variable access pops; extra: 1 or 2 target
    // values for the immediate selectors -9 and -10.
    bool RefParts(uint32_t w, const uint32_t* operand, State& s, int32_t pos, int* extra) {
        *extra = 0;
        int32_t selector = VM_Immediate(w);
        if ((w & 0x40000000u) != 0) {
            const uint32_t ref = *operand;
            const bool grow = (ref & 0x80000000u) != 0 && (ref & 0x10000000u) != 0;
            if ((ref & 0x80000000u) == 0 || grow)
                if (!Pop(s, kI, pos)) return false;
            if ((ref & 0x20000000u) == 0) return Pop(s, kI, pos);  // a popped selector is never -9 or -10
            if ((ref & 0x40000000u) != 0) selector += 100000;
        }
        if (selector == -9) *extra = 1;
        if (selector == -10) *extra = 2;
        return true;
    }

    bool Step(int32_t pos) {
        State s = *states[static_cast<size_t>(pos / 4)];
        const uint32_t w = words[pos / 4];
        const uint32_t* operand = words + pos / 4 + 1;
        const uint8_t op = static_cast<uint8_t>(w >> 24);
        const uint32_t slot = op & 0x1Fu;
        const uint32_t t1 = VM_Type1(w), t2 = VM_Type2(w);
        const int32_t next = pos + VM_InstructionLength(w);
        const bool hasOperand = VM_InstructionLength(w) > 4;
        int extra = 0;
        switch (slot) {
        case 0:  // push, pushv
            if (t1 == 5) {
                if ((w & 0x40000000u) != 0 && !hasOperand) return Fail("the push at 0x%x has no reference", pos);
                if (!RefParts(w, operand, s, pos, &extra)) return false;
                for (int i = 0; i < extra; ++i)
                    if (!Pop(s, kV, pos)) return false;
                Push(s, kV);
            } else if (t1 == 15) {
                Push(s, kI, true, VM_Immediate(w));
            } else if (OfType(t1) != kBad && hasOperand) {
                Push(s, OfType(t1), t1 == 2, t1 == 2 ? static_cast<int32_t>(*operand) : 0);
            } else {
                return Fail("the push at 0x%x has no constant of its type", pos);
            }
            break;
        case 1:
        case 2:
        case 3:
            if (!hasOperand || VM_InstructionLength(w) != 8) return Fail("the push at 0x%x has no variable", pos);
            Push(s, kV);
            break;
        case 4: Push(s, kI, true, VM_Immediate(w)); break;
        case 5: {  // pop
            if (t1 == 15) {
                const int d = t2 == 5 ? 16 : (t2 == 15 ? 0 : VM_StackSize(t2));
                const int v = static_cast<int8_t>(w & 0xFFu) * 4;
                const int move = static_cast<int8_t>((w >> 8) & 0xFFu) * 4;
                if (d == 0 || v != d || move != 0 || s.size() < 2)
                    return Fail("the stack move at 0x%x is not an exchange of the top two items", pos);
                Slot& a = s[s.size() - 1];
                Slot& b = s[s.size() - 2];
                if (SizeOf(a.t) != d || SizeOf(b.t) != d || ((Holds(a.t) || Holds(b.t)) && a.t != b.t))
                    return Fail("the stack move at 0x%x exchanges items of other sizes", pos);
                std::swap(a, b);
                break;
            }
            if ((w & 0x40000000u) != 0 && !hasOperand) return Fail("the pop at 0x%x has no reference", pos);
            auto value = [&]() {
                if (t2 != 0 && t2 != 2 && t2 != 3 && t2 != 4 && t2 != 5 && t2 != 6)
                    return Fail("the pop at 0x%x stores a type it cannot store", pos);
                return Pop(s, OfType(t2), pos);
            };
            if (t1 == 2) {
                if (!value() || !RefParts(w, operand, s, pos, &extra)) return false;
            } else if (t1 == 5) {
                if (!RefParts(w, operand, s, pos, &extra)) return false;
                for (int i = 0; i < extra; ++i)
                    if (!Pop(s, kV, pos)) return false;
                if (t2 == 8) {
                    Push(s, kV);
                } else if (t2 != 9) {
                    if (!value()) return false;
                }
            } else {
                return Fail("the pop at 0x%x is malformed", pos);
            }
            break;
        }
        case 6: {  // dup
            const uint32_t tb = (w >> 16) & 0xFFu;
            if (tb > 6) break;
            const Item t = tb == 5 ? kV : OfType(tb);
            const uint32_t imm = w & 0xFFFFu;
            if ((imm & 0x8000u) == 0) {
                const size_t count = (imm & 0x7FFFu) + 1;
                if (count > s.size()) return Fail("the dup at 0x%x copies more items than the stack holds", pos);
                for (size_t i = s.size() - count; i < s.size(); ++i)
                    if (!Compatible(s[i].t, t)) return Fail("the dup at 0x%x copies items of another type", pos);
                const State top(s.end() - static_cast<ptrdiff_t>(count), s.end());
                s.insert(s.end(), top.begin(), top.end());
            } else {
                if (tb != 2 && tb != 5) break;  // reported at run time, nothing moves
                const size_t n = imm & 0x7FFu, m = (imm >> 11) & 0xFu;
                if (n + m > s.size()) return Fail("the dup at 0x%x exchanges more items than the stack holds", pos);
                for (size_t i = s.size() - n - m; i < s.size(); ++i)
                    if (!Compatible(s[i].t, t)) return Fail("the dup at 0x%x exchanges items of another type", pos);
                // The top n items go below the m items under them.
                std::rotate(s.end() - static_cast<ptrdiff_t>(n + m), s.end() - static_cast<ptrdiff_t>(n), s.end());
            }
            break;
        }
        case 7: {  // conv
            const uint32_t mode = VM_Mode(w);
            const Item from = OfType(t1);
            if ((mode & 3u) != 0) {
                if (t1 != 5 && (from == kBad || t1 == 7 || t1 == 15)) return Fail("the conv at 0x%x reads no value", pos);
                if (!Pop(s, from, pos)) return false;
                Push(s, (mode & 1u) != 0 ? kB : kV);
                break;
            }
            if (from == kBad || t1 == 15 || t2 > 6 || (t1 == 7 && t2 == 7)) return Fail("the conv at 0x%x converts no type pair it knows", pos);
            Slot was;
            if (!Pop(s, from, pos, &was)) return false;
            // An int32 made a value keeps its known value (try positions).
            const bool keepsValue = was.known && t1 == 2 && (t2 == 5 || t2 == 2);
            Push(s, t2 == 5 ? kV : OfType(t2), keepsValue, was.value);
            break;
        }
        case 17:
        case 18: {  // neg, not
            const uint32_t mode = VM_Mode(w);
            const Item from = OfType(t1);
            if (from == kBad || t1 == 7 || t1 == 15) return Fail("the operator at 0x%x reads no operand it knows", pos);
            if (!Pop(s, from, pos)) return false;
            if (mode == 1 || mode == 2)
                Push(s, slot == 18 && mode == 1 ? kB : kV);
            else
                Push(s, from == kS ? kV : from);
            break;
        }
        case 21: {  // set
            const uint32_t kind = VM_Mode(w);
            if (kind == 0) return Fail("the comparison at 0x%x has no kind", pos);
            const Item r = OfType(t1), l = OfType(t2);
            if (r == kBad || l == kBad || t1 == 15 || t2 == 15) return Fail("the comparison at 0x%x reads no operand it knows", pos);
            if (!Pop(s, r, pos) || !Pop(s, l, pos)) return false;
            Push(s, kB);
            break;
        }
        case 22: return Flow(static_cast<int32_t>(VM_BranchTarget(w, pos)), s, pos);
        case 23:
        case 24:
            if (!Pop(s, kI, pos)) return false;
            return Flow(static_cast<int32_t>(VM_BranchTarget(w, pos)), s, pos) && Flow(next, s, pos);
        case 25: {  // call
            const int argc = static_cast<int>(w & 0xFFFFu);
            int pops = argc;
            if (t1 == 2 && hasOperand) {
                if (static_cast<int32_t>(*operand) == 499999 && argc < 1) return Fail("the call at 0x%x has no script id", pos);
            } else if (t1 == 5) {
                pops = argc + 2;
            } else {
                return Fail("the call at 0x%x is malformed", pos);
            }
            Slot first, second;
            for (int i = 0; i < pops; ++i)
                if (!Pop(s, kV, pos, i == 0 ? &first : i == 1 ? &second : nullptr)) return false;
            Push(s, kV);
            if (t1 == 2 && argc == 2 && tryHookId >= 0 && static_cast<int32_t>(*operand) == tryHookId) {
                // A try: its catch and finally positions are entered with the
                // stack before the hook's arguments and the exception on top.
                const State entry(s);
                // Positions that start no instruction are never resumed at.
                if (first.known && IsStart(first.value) && !Flow(first.value, entry, pos)) return false;
                if (second.known && IsStart(second.value) && !Flow(second.value, entry, pos)) return false;
            }
            break;
        }
        case 26: {  // pushenv
            if ((w & 0x00800000u) != 0) {
                if (!Pop(s, kV, pos)) return false;
            } else {
                Slot selector;
                if (!Pop(s, kI, pos, &selector)) return false;
                if (selector.known && selector.value == -9) {
                    if (!Pop(s, kV, pos)) return false;
                } else {
                    noStackTopWith[static_cast<size_t>(pos / 4)] = 1;
                }
            }
            Push(s, kW);
            // The target is the popenv that closes the body.
            return Flow(static_cast<int32_t>(VM_BranchTarget(w, pos)), s, pos) && Flow(next, s, pos);
        }
        case 27: {  // popenv
            if (s.empty() || s.back().t != kW) return Fail("the popenv at 0x%x finds no with record", pos);
            if (((w >> 16) & 0xFFu) == 0xF0u) {
                s.pop_back();
                break;
            }
            if (!Flow(static_cast<int32_t>(VM_BranchTarget(w, pos)), s, pos)) return false;
            s.pop_back();
            break;
        }
        case 28: {  // ret
            const Item t = OfType(t1);
            if (t1 != 15 && t != kBad && VM_StackSize(t1) > 0 && !Pop(s, t, pos)) return false;
            return true;
        }
        case 29: return true;  // exit
        case 30:
        case 31: {
            if (w >= 0xFF000000u) {
                switch (VM_Immediate(w)) {
                case 0:
                case -7:
                case -8:
                case -9: break;
                case -1:
                    if (s.empty() || !Compatible(s.back().t, kI)) return Fail("the chkindex at 0x%x finds no index", pos);
                    break;
                case -2:
                case -4:
                    if (!Pop(s, kI, pos) || !Pop(s, kV, pos)) return false;
                    Push(s, kV);
                    break;
                case -3:
                    if (!Pop(s, kI, pos) || !Pop(s, kV, pos) || !Pop(s, kV, pos)) return false;
                    break;
                case -5:
                    if (!Pop(s, kI, pos)) return false;
                    break;
                case -6: Push(s, kB); break;
                case -10:
                    if (s.empty() || s.back().t != kV) return Fail("the break at 0x%x finds no value", pos);
                    Push(s, kB);
                    break;
                default: return Fail("unknown break 0x%08x at 0x%x", w, pos);
                }
                break;
            }
            // popz
            if (t1 <= 6 && !Pop(s, OfType(t1), pos)) return false;
            break;
        }
        default: {  // the binary operators
            static const Op kOps[] = {Op::Mul, Op::Div, Op::Rem, Op::Mod, Op::Add, Op::Sub, Op::And, Op::Or, Op::Xor};
            Op o;
            if (slot >= 8 && slot <= 16)
                o = kOps[slot - 8];
            else if (slot == 19)
                o = Op::Shl;
            else if (slot == 20)
                o = Op::Shr;
            else
                return Fail("unknown opcode 0x%02x at 0x%x", op, pos);
            const Item r = OfType(t1), l = OfType(t2);
            if (r == kBad || l == kBad || t1 == 7 || t2 == 7 || t1 == 15 || t2 == 15)
                return Fail("the operator at 0x%x reads no operand it knows", pos);
            if (!Pop(s, r, pos) || !Pop(s, l, pos)) return false;
            if (HasValueForm(o, VM_Mode(w)) || r == kV || l == kV) {
                Push(s, kV);
            } else {
                const Item result = Result(o, l, r);
                if (result == kBad) return Fail("the operator at 0x%x has no result for its type pair", pos);
                Push(s, result);
            }
            break;
        }
        }
        return Flow(next, s, pos);
    }
};

}  // namespace

bool VM_VerifyStack(const uint32_t* words, int32_t size, char* error, int errorSize, VMVerifyInfo* info) {
    Checker c{words, size, error, errorSize, {}, {}, {}, -1, {}, false, false, {}};
    if (!Function_Find("@@try_hook@@", &c.tryHookId)) c.tryHookId = -1;
    c.starts.assign(static_cast<size_t>(size / 4) + 1, 0);
    for (int32_t pos = 0; pos < size;) {
        const int length = VM_InstructionLength(words[pos / 4]);
        if (length > size - pos) return c.Fail("the instruction at 0x%x runs past the end of the code", pos);
        c.starts[static_cast<size_t>(pos / 4)] = 1;
        pos += length;
    }
    c.states.resize(static_cast<size_t>(size / 4) + 1);
    c.noStackTopWith.assign(static_cast<size_t>(size / 4) + 1, 0);
    if (size > 0) {
        c.states[0] = std::make_unique<State>();
        c.work.push_back(0);
    }
    while (!c.work.empty()) {
        const int32_t pos = c.work.back();
        c.work.pop_back();
        if (!c.Step(pos)) return false;
    }
    if (info != nullptr) {
        // The states, shared between positions that have the same one.
        std::map<std::vector<uint8_t>, int32_t> ids;
        info->stateAt.assign(static_cast<size_t>(size / 4) + 1, -1);
        info->states.clear();
        for (size_t i = 0; i < c.states.size(); ++i) {
            if (!c.states[i]) continue;
            std::vector<uint8_t> key;
            for (const Slot& sl : *c.states[i]) key.push_back(sl.t);
            auto it = ids.find(key);
            if (it == ids.end()) {
                it = ids.emplace(key, static_cast<int32_t>(info->states.size())).first;
                info->states.push_back(key);
            }
            info->stateAt[i] = it->second;
        }
        info->noStackTopWith = std::move(c.noStackTopWith);
        info->endKnown = c.endSeen && c.endAgree;
        info->endItems = std::move(c.endItems);
    }
    return true;
}

bool VMVerifyInfo::CatchEntryMatches(int32_t hookPosition, int32_t resume) const {
    if (hookPosition < 0 || resume < 0 || (hookPosition & 3) != 0 || (resume & 3) != 0) return false;
    const size_t h = static_cast<size_t>(hookPosition / 4), r = static_cast<size_t>(resume / 4);
    if (h >= stateAt.size() || r >= stateAt.size() || stateAt[h] < 0 || stateAt[r] < 0) return false;
    const std::vector<uint8_t>& before = states[static_cast<size_t>(stateAt[h])];
    const std::vector<uint8_t>& entry = states[static_cast<size_t>(stateAt[r])];
    // The hook's two argument values give way to the exception value.
    if (before.size() < 2 || before[before.size() - 1] != kV || before[before.size() - 2] != kV) return false;
    if (entry.size() != before.size() - 1) return false;
    return std::equal(entry.begin(), entry.end(), before.begin()) && entry.back() == kV;
}
