// Shared by the interpreter's own files: the handlers of the opcode table and
// small helpers over the VM stack. The stack grows toward lower addresses;
// items are 4, 8 or 16 bytes wide by their data type.
#pragma once
#include <cstdint>
#include <cstring>

#include "core/GC.h"
#include "functions/Function/Function_Runtime.h"
#include "vm/VM_Exec.h"

#define VM_HANDLER(name) uint8_t* name(uint32_t w, uint8_t* sp, const uint32_t* operand, VMContext* ctx)

VM_HANDLER(Push);
VM_HANDLER(VM_PushLocal);
VM_HANDLER(VM_PushGlobal);
VM_HANDLER(DoPushBuiltin);
VM_HANDLER(VM_PushImmediate);
VM_HANDLER(Pop);
VM_HANDLER(DoDup);
VM_HANDLER(DoConv);
VM_HANDLER(DoMul);
VM_HANDLER(DoDiv);
VM_HANDLER(DoRem);
VM_HANDLER(DoMod);
VM_HANDLER(DoAdd);
VM_HANDLER(DoSub);
VM_HANDLER(DoAnd);
VM_HANDLER(DoOr);
VM_HANDLER(DoXor);
VM_HANDLER(DoNeg);
VM_HANDLER(DoNot);
VM_HANDLER(DoShl);
VM_HANDLER(DoShr);
VM_HANDLER(DoSet);
VM_HANDLER(VM_Branch);
VM_HANDLER(VM_BranchTrue);
VM_HANDLER(VM_BranchFalse);
VM_HANDLER(DoCall);
VM_HANDLER(VM_PushEnv);
VM_HANDLER(VM_PopEnv);
VM_HANDLER(VM_Ret);
VM_HANDLER(VM_Exit);
VM_HANDLER(DoPopNull);
// The specialised forms the decoder swaps in.
VM_HANDLER(VM_ConvIntToValueFast);
VM_HANDLER(VM_PopLocalFast);
VM_HANDLER(VM_CallBuiltinFast);
VM_HANDLER(VM_CallScriptFast);
// Whole-value reads of an argument, a local and a member of the value on the
// stack: the general Push (or push.l) for the same form, without decoding
// its reference; any case but the plain copy goes to the general handler.
VM_HANDLER(VM_PushArgumentFast);
VM_HANDLER(VM_PushLocalFast);
VM_HANDLER(VM_PushStackTopFast);
// Stores of a value into an argument or an argument's element, and into the
// member of a struct on the stack: the general Pop for that form without
// decoding its reference.
VM_HANDLER(VM_PopArgumentFast);
VM_HANDLER(VM_PopStackTopFast);
// pushenv whose selector the stack check could not see: -9 is refused.
VM_HANDLER(VM_PushEnvNoStackTop);

struct VMVerifyInfo;
// What the stack check found for a decoded body, null when not decoded.
const VMVerifyInfo* VM_GetVerifyInfo(const VMBuffer* buffer);

// Bytes an item of a data type takes on the stack (type 15: 4, as pushed).
inline int VM_StackSize(uint32_t type) {
    static constexpr uint8_t kSize[16] = {8, 4, 4, 8, 4, 16, 8, 8, 0, 0, 0, 0, 0, 0, 0, 4};
    return kSize[type & 0xFu];
}

inline uint32_t VM_Type1(uint32_t w) { return (w >> 16) & 0xFu; }
inline uint32_t VM_Type2(uint32_t w) { return (w >> 20) & 0xFu; }
inline int32_t VM_Immediate(uint32_t w) { return static_cast<int16_t>(w & 0xFFFFu); }
inline uint32_t VM_Mode(uint32_t w) { return (w >> 8) & 0xFu; }

template <class T>
inline T VM_Read(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class T>
inline void VM_Write(uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
}
// Copies a 16-byte value between the stack and an aligned place, as two
// 8-byte moves (as RValue_CopyBits does: a value just written as payload and
// flags/kind apart would make one 16-byte read wait for those stores).
inline void VM_Copy16(void* to, const void* from) {
    uint64_t payload, tag;
    std::memcpy(&payload, from, 8);
    std::memcpy(&tag, static_cast<const uint8_t*>(from) + 8, 8);
    asm("" : "+r"(payload), "+r"(tag));
    std::memcpy(to, &payload, 8);
    std::memcpy(static_cast<uint8_t*>(to) + 8, &tag, 8);
}

// A 16-byte value on the VM stack. An odd number of 4-byte items below it
// leaves it 4 bytes off an RValue's alignment, so it is worked on as an
// aligned copy that goes back to the stack when the proxy goes: at the end
// of the full expression for VM_Value(p), of its scope for a named one (keep
// a named one's scope clear of other writes to the same bytes).
class VMStackValue {
public:
    explicit VMStackValue(uint8_t* p) : m_p(p) { VM_Copy16(m_bytes, p); }
    ~VMStackValue() { VM_Copy16(m_p, m_bytes); }
    VMStackValue(const VMStackValue&) = delete;
    VMStackValue& operator=(const VMStackValue&) = delete;
    RValue* get() { return reinterpret_cast<RValue*>(m_bytes); }
    RValue* operator->() { return get(); }
    RValue& operator*() { return *get(); }
    operator RValue*() { return get(); }

private:
    uint8_t* m_p;
    alignas(RValue) uint8_t m_bytes[16];
};
inline VMStackValue VM_Value(uint8_t* p) { return VMStackValue(p); }

// An aligned copy of the 16-byte value at p for reading only: nothing goes
// back to the stack (what the stack holds may change meanwhile).
class VMStackView {
public:
    explicit VMStackView(const uint8_t* p) { VM_Copy16(m_bytes, p); }
    const RValue* get() const { return reinterpret_cast<const RValue*>(m_bytes); }
    const RValue* operator->() const { return get(); }
    const RValue& operator*() const { return *get(); }
    operator const RValue*() const { return get(); }

private:
    alignas(RValue) uint8_t m_bytes[16];
};
// The kind of the 16-byte value at p (any alignment).
inline uint32_t VM_ValueKind(const uint8_t* p) { return VM_Read<uint32_t>(p + 12) & VALUE_KIND_MASK; }

// A record of pointers on the VM stack (a with record) as an aligned copy,
// written back when the proxy goes.
template <class T>
class VMStackRecord {
public:
    explicit VMStackRecord(uint8_t* p) : m_p(p) { std::memcpy(m_bytes, p, sizeof m_bytes); }
    ~VMStackRecord() { std::memcpy(m_p, m_bytes, sizeof m_bytes); }
    VMStackRecord(const VMStackRecord&) = delete;
    VMStackRecord& operator=(const VMStackRecord&) = delete;
    T* get() { return reinterpret_cast<T*>(m_bytes); }
    T* operator->() { return get(); }
    operator T*() { return get(); }

private:
    uint8_t* m_p;
    alignas(T) uint8_t m_bytes[sizeof(T)];
};

// Values on the VM stack as an RValue array (a call's arguments) for code
// that takes one: the stack itself when it is aligned, else an aligned copy
// that goes back to the stack when the view goes.
class VMValueArray {
public:
    VMValueArray(uint8_t* p, int count) : m_p(p), m_count(count) {
        if (count <= 0 || (reinterpret_cast<uintptr_t>(p) & (alignof(RValue) - 1)) == 0) {
            m_values = count > 0 ? reinterpret_cast<RValue*>(p) : nullptr;
            return;
        }
        void* block = count <= kLocal ? static_cast<void*>(m_local) : ::operator new(16 * static_cast<size_t>(count));
        std::memcpy(block, p, 16 * static_cast<size_t>(count));
        m_values = static_cast<RValue*>(block);
        m_copied = true;
    }
    ~VMValueArray() {
        if (!m_copied) return;
        std::memcpy(m_p, static_cast<const void*>(m_values), 16 * static_cast<size_t>(m_count));
        if (static_cast<void*>(m_values) != static_cast<void*>(m_local)) ::operator delete(static_cast<void*>(m_values));
    }
    VMValueArray(const VMValueArray&) = delete;
    VMValueArray& operator=(const VMValueArray&) = delete;
    RValue* get() const { return m_values; }

private:
    static constexpr int kLocal = 8;
    uint8_t* m_p;
    int m_count;
    RValue* m_values = nullptr;
    bool m_copied = false;
    alignas(RValue) uint8_t m_local[16 * kLocal];
};
inline void VM_SetUndefined(RValue* v) {
    v->bits = 0;
    v->flags = 0;
    v->kind = VALUE_UNDEFINED;
}
inline void VM_SetUnset(RValue* v) {
    v->bits = 0;
    v->flags = 0;
    v->kind = VALUE_UNSET;
}

// Jumps to a position of the current body (the decoder checked it).
inline void VM_JumpTo(VMContext* ctx, int32_t position) {
    ctx->position = position;
    ctx->nextIndex = ctx->positionMap[position / 4];
}

// The current argument array and count of the script layer.
extern RValue* g_pCurrentArguments;
extern int g_CurrentArgumentCount;

// Replaces the top item of data type type by a 16-byte value holding it (the
// value owns what the item owned); returns the new stack pointer.
uint8_t* VM_ItemToValue(uint8_t* sp, uint32_t type);
// The string-table text of a type-6 operand, or null.
const char* VM_StringConstant(uint32_t index);
// The text-table entry of a type-7 operand, or null.
const char* VM_DStringConstant(uint32_t index);
// Releases a typed item (strings and values own references) and clears it,
// so that the item owns nothing afterwards.
void VM_ReleaseItem(uint8_t* sp, uint32_t type);
// Moves a value off the stack into out (which owns it); the item is cleared.
inline void VM_TakeValue(uint8_t* p, RValue* out) {
    VM_Copy16(out, p);
    VM_Write<uint32_t>(p + 12, VALUE_UNSET);
}
// Writes a number value (flags 0) at p, any alignment.
inline void VM_StoreNumber(uint8_t* p, double d) {
    VM_Write<double>(p, d);
    VM_Write<uint32_t>(p + 8, 0);
    VM_Write<uint32_t>(p + 12, VALUE_NUMBER);
}
// Writes a counted copy of the value at p (which holds nothing), any alignment.
inline void VM_StoreCopy(uint8_t* p, const RValue& value) {
    alignas(RValue) uint8_t bytes[16];
    RValue* out = reinterpret_cast<RValue*>(bytes);
    out->bits = 0;
    out->flags = 0;
    out->kind = VALUE_UNSET;
    out->InitCopy(value);
    VM_Copy16(p, bytes);
}
// Releases the items the current body and its callers hold on the stack as
// their checked states list them (a run that ends by an exception or its budget).
void VM_ReleaseRun(VMContext* ctx);
// Releases what the current body holds on the stack at its current
// instruction, but the top skip items.
void VM_ReleaseBodyItems(VMContext* ctx, int skip);
// Calls builtin id with argc values at args; the result replaces them.
uint8_t* VM_CallBuiltinAt(uint8_t* sp, VMContext* ctx, int id, int argc);
// Exception unwind state set by the try search.
struct VMUnwindState {
    bool pending;
    VMContext* target;
    uint8_t* sp;
    int32_t argc;
    RValue* args;
};
extern VMUnwindState g_VMUnwind;
// Counts a branch; every 4096 the pump hook runs.
void VM_CountBranch();
// Ends the current run at once: every call frame left, position at the end.
void VM_EndRun(VMContext* ctx);

// A null entry on the collector's protect stack for a scope, so that value
// copies made inside report to no holder. With the stack empty the top is
// null already and nothing is pushed.
class VMProtectNone {
public:
    VMProtectNone() : m_pushed(g_GCProtectedCount > 0 && GC_PushProtected(nullptr)) {}
    ~VMProtectNone() {
        if (m_pushed) GC_PopProtected(1);
    }
    VMProtectNone(const VMProtectNone&) = delete;
    VMProtectNone& operator=(const VMProtectNone&) = delete;

private:
    bool m_pushed;
};

// True when storing the value into the slot as a whole (no element index)
// reports nothing to the collector: the value holds no collected object and
// the slot is no property object whose setter would run.
inline bool VM_StoreReportsNothing(const RValue* slot, const RValue* value, int32_t index) {
    if (index != INT32_MIN) return false;  // an element store
    switch (value->Kind()) {
    case VALUE_NUMBER:
    case VALUE_STRING:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL:
    case VALUE_UNDEFINED:
    case VALUE_NULL:
    case VALUE_UNSET: break;
    default: return false;
    }
    const uint32_t held = slot->Kind();
    return held != VALUE_STRUCT && held != VALUE_ACCESSOR;
}
