/*
 * Runs script bytecode. A code buffer is checked and decoded once into handler tables, and
 * VM_RunLoop then steps through those tables on a stack that grows downward. ExecCode starts a run
 * from native code with its own context and stack, while VM_CallCode and VM_ReturnFromCall push
 * and pop frames inside that run. Nested runs form a chain from g_pVMContext through outer.
 * DispatchToTry unwinds to a try and leaves the resume point in g_VMUnwind for the target run's
 * loop. The checker's stack states tell which items to release when a body is left.
 */
#include "vm/VM_Exec.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "core/Console.h"
#include "core/Error.h"
#include "core/ErrorReport.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/Method.h"
#include "core/ObjectBase.h"
#include "script/Code_Class.h"
#include "script/Code_Function.h"
#include "script/Debug_NetworkInterface.h"
#include "script/CompiledLinkage.h"
#include "script/Exception.h"
#include "script/Script_Class.h"
#include "script/Script_Main.h"
#include "core/ValueSet.h"
#include "script/Variable_BuiltIn.h"
#include "shell/CommandLine.h"
#include "shell/GameData.h"
#include "shell/Window.h"
#include "vm/VM_Debug.h"
#include "vm/VM_Internal.h"
#include "vm/VM_Verify.h"

// The innermost run. ExecCode links a new context in front and RunScope takes it out again, so
// following outer from here visits the running contexts from the newest to the oldest.
VMContext* g_pVMContext = nullptr;
uint32_t g_VMBranchCount = 0;
VMCounters g_VMCounters{};
// Carries a caught exception from DispatchToTry to the run that resumes. While pending is set,
// target, sp, argc and args describe the resume point; ResumeAtCatch uses them and clears pending.
VMUnwindState g_VMUnwind{};

namespace {
// Instructions left to the bounded runs (VM_ExecCodeBudget), -1 for none;
// nested runs share it.
int64_t g_vmBudget = -1;
// Runs started inside other runs on the native stack (method values, code
// run by builtins); bounded so that runaway recursion is an error, not a
// native stack overflow.
int g_nativeRuns = 0;
constexpr int kNativeRunLimit = 400;
}  // namespace

namespace {

// ---------------------------------------------------------------------------
// The opcode table

struct OpcodeInfo {
    uint8_t byte;
    const char* mnemonic;
};
// Only the bytes listed here pass VM_IsKnownOpcode. The low five bits of a byte pick its slot in
// kTable, so different bytes can share a handler: 0x99 and 0xD9 both give slot 25, DoCall. A new
// opcode needs a row here and a fitting slot there.
constexpr OpcodeInfo kOpcodes[] = {
    {0x05, "popv"}, {0x45, "pop"},    {0x07, "conv"},    {0x08, "mul"},    {0x09, "div"},    {0x0A, "rem"},
    {0x0B, "mod"},  {0x0C, "add"},    {0x0D, "sub"},     {0x0E, "and"},    {0x0F, "or"},     {0x10, "xor"},
    {0x11, "neg"},  {0x12, "not"},    {0x13, "shl"},     {0x14, "shr"},    {0x15, "set"},    {0x80, "pushv"},
    {0xC0, "push"}, {0xC1, "push.l"}, {0xC2, "push.g"},  {0xC3, "push.b"}, {0x84, "push.i"}, {0x86, "dup"},
    {0x99, "call"}, {0xD9, "call"},   {0x9C, "ret"},     {0x9D, "exit"},   {0x9E, "popz"},   {0xB6, "b"},
    {0xB7, "bt"},   {0xB8, "bf"},     {0xBA, "pushenv"}, {0xBB, "popenv"}, {0xFF, "break"},
};

// Indexed by the opcode's low five bits, so the order of the entries is fixed by the byte values:
// 0x45 & 0x1F is 5, which must be Pop, and 0xBA & 0x1F is 26, which must be VM_PushEnv.
const VMHandler kTable[32] = {
    Push,    VM_PushLocal, VM_PushGlobal, DoPushBuiltin, VM_PushImmediate, Pop,        DoDup,
    DoConv,    DoMul,       DoDiv,        DoRem,         DoMod,           DoAdd,        DoSub,
    DoAnd,     DoOr,        DoXor,        DoNeg,         DoNot,           DoShl,        DoShr,
    DoSet,     VM_Branch,    VM_BranchTrue, VM_BranchFalse, DoCall,          VM_PushEnv,    VM_PopEnv,
    VM_Ret,     VM_Exit,      DoPopNull,    DoPopNull,
};

bool IsBranchForm(uint8_t op) { return op == VM_OP_B || op == VM_OP_BT || op == VM_OP_BF || op == VM_OP_PUSHENV || op == VM_OP_POPENV; }

// The decode cache: code words -> their decoded tables, shared by every
// buffer of those words (a script's code and another code object made for
// the same entry), with what the stack check found. The tables are freed
// when the last buffer using them goes, whichever decoded them first.
struct Decoded {
    VMHandler* handlers;
    int32_t* positionToIndex;
    int32_t* instructionPositions;
    int32_t size;
    // Buffers that hold these tables now. VM_Decode counts up for each buffer it serves and
    // VM_FreeDecoded counts down; at zero the tables and this entry go together.
    int users;
    bool usesLocals;
    std::unique_ptr<VMVerifyInfo> info;
};
// Keyed by the address of the code words, not their content. An entry must therefore go before its
// words are freed, or new code placed at the same address would be given the old tables.
std::unordered_map<const uint32_t*, Decoded>& DecodeCache() {
    static std::unordered_map<const uint32_t*, Decoded> cache;
    return cache;
}

// Whether the instruction may touch the body's Locals object: push.l, and
// every variable reference whose selector is local, local-then-self, an
// argument scope (which walks the Locals object's outer scopes) or taken
// from the stack.
bool TouchesLocals(uint32_t w, const uint32_t* operand) {
    // The answer decides whether a call gets a Locals object at all, so it must err towards true:
    // a false for an instruction that does use locals would let it run with ctx->locals null.
    const uint8_t op = static_cast<uint8_t>(w >> 24);
    if (op == VM_OP_PUSHL) return true;
    if (op == VM_OP_PUSHV || op == VM_OP_POPV) {
        const int32_t selector = VM_Immediate(w);
        return selector == -7 || selector == -8 || selector == -13;
    }
    if ((op != VM_OP_PUSH && op != VM_OP_POP) || VM_Type1(w) != VM_TYPE_VARIABLE) return false;
    // With this bit clear the selector is only known at run time, so the instruction has to count
    // as one that may reach the locals. The operand word is read only here, after the opcode and
    // type have shown that the instruction has one.
    if ((*operand & 0x20000000u) == 0) return true;
    const int32_t selector = VM_Immediate(w);
    return selector == -7 || selector == -8 || selector == -13;
}

// Picks a faster handler for common instruction forms, or returns null so that VM_Decode takes the
// general one from kTable. It runs once per instruction at decode time, so the tests on type,
// selector and form cost nothing while the code runs.
VMHandler SpecialisedHandler(uint32_t w, const uint32_t* operand) {
    const uint32_t slot = (w >> 24) & 0x1Fu;
    // Whole-value reads (no element, no reference access) by an immediate
    // selector: arguments, locals and the member of a value on the stack.
    // (Bits 28 to 31 of the reference: 0xA whole value, 0x2 an element, by
    // the immediate selector, no reference access.)
    const uint32_t form = (w & 0x40000000u) != 0 ? (*operand & 0xF0000000u) : 0;
    if ((slot == 0 || slot == 1) && VM_Type1(w) == VM_TYPE_VARIABLE && form == 0xA0000000u) {
        if (slot == 1) return VM_PushLocalFast;
        switch (VM_Immediate(w)) {
        case -15: return VM_PushArgumentFast;
        case -7: return VM_PushLocalFast;
        case -9: return VM_PushStackTopFast;
        default: break;
        }
    }
    if (slot == 0 && VM_Type1(w) == VM_TYPE_VARIABLE && form == 0x20000000u && VM_Immediate(w) == -15)
        return VM_PushArgumentFast;
    // Stores of a value into an argument (or its element) and into the
    // member of a value on the stack.
    if (slot == 5 && VM_Type1(w) == VM_TYPE_VARIABLE && VM_Type2(w) == VM_TYPE_VARIABLE) {
        if (VM_Immediate(w) == -15 && (form == 0xA0000000u || form == 0x20000000u)) return VM_PopArgumentFast;
        if (VM_Immediate(w) == -9 && form == 0xA0000000u) return VM_PopStackTopFast;
    }
    if (slot == 7 && VM_Mode(w) == 0 && ((w >> 16) & 0xFFu) == 0x52) return VM_ConvIntToValueFast;
    // Unlike the two stores above, this one does not look at the form bits, so each kind of
    // reference with selector -7 goes to VM_PopLocalFast.
    if (slot == 5 && (w & 0x40000000u) != 0 && VM_Type1(w) == 5 && VM_Type2(w) == 5 && VM_Immediate(w) == -7)
        return VM_PopLocalFast;
    if (slot == 25 && (w & 0x40000000u) != 0 && VM_Type1(w) == 2) {
        const int32_t id = static_cast<int32_t>(*operand);
        // The ranges match those in CheckInstructions: below 100000 is a builtin, 100000 to 500000
        // except 499999 is a script, so 100007 is script 7. Other ids get no fast handler and stay
        // with DoCall.
        if (id < 100000) return VM_CallBuiltinFast;
        if (id <= 500000 && id != 499999) return VM_CallScriptFast;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// The VM stack pool

std::mutex& PoolMutex() {
    static std::mutex m;  // the pool's "BucketMutex"
    return m;
}
std::vector<uint8_t*>& Pool() {
    // Kept for the whole process (the blocks in it stay reachable).
    static auto* pool = new std::vector<uint8_t*>();
    return *pool;
}

// Hands out a block of VM_STACK_SIZE bytes, a used one from the pool if there is one. The content
// is not cleared in either case, so a run has to write each slot and frame before reading it.
uint8_t* VMStack_Alloc() {
    {
        std::lock_guard<std::mutex> lock(PoolMutex());
        if (!Pool().empty()) {
            uint8_t* block = Pool().back();
            Pool().pop_back();
            return block;
        }
    }
    return static_cast<uint8_t*>(MemAllocNoClear(VM_STACK_SIZE));
}

void VMStack_Free(VMContext* ctx) {
    if (ctx->stackBase == nullptr) return;
    // Only blocks of the standard size may enter the pool, since VMStack_Alloc hands them out as
    // VM_STACK_SIZE bytes. VM_GrowStack clears pooledStack for its larger blocks, which therefore
    // go to MemFree. The pool keeps at most 31 blocks, and what comes beyond that is freed too.
    if (ctx->pooledStack) {
        std::lock_guard<std::mutex> lock(PoolMutex());
        if (Pool().size() < 31) {
            Pool().push_back(ctx->stackBase);
            ctx->stackBase = nullptr;
            return;
        }
    }
    MemFree(ctx->stackBase);
    ctx->stackBase = nullptr;
}

VMPumpHook g_pumpHook = Window_ProcessMessages;

void FreeLocals(ZVObjectBase* locals) {
    if (locals == nullptr) return;
    // The object leaves the collector's remembered sets before its memory goes, otherwise they
    // would keep a pointer to a freed object.
    GC_RemoveFromRememberedSets(locals);
    GC_FreeObject(locals, false);
}

// Frames are linked by their distance from the end of the stack, not by pointer. VM_GrowStack
// copies the old content to the end of the new block, so these distances stay right when addresses
// change. A negative distance means there is no caller frame.
VMFrame* FrameAt(VMContext* ctx, int32_t distance) {
    return distance < 0 ? nullptr : reinterpret_cast<VMFrame*>(ctx->StackEnd() - distance);
}

// A wrong tag means the frame memory was overwritten. The process stops at once, because the
// pointers in the frame would otherwise be restored or released as if they were good.
void CheckTag(const VMFrame* frame) {
    if (frame != nullptr && frame->tag != VM_FRAME_TAG) {
        std::fprintf(stderr, "VM frame corrupted: tag %08x\n", frame->tag);
        std::abort();
    }
}

// The value items a call instruction takes off the caller's stack.
int32_t CallConsumed(const VMBuffer* buffer, int64_t position) {
    if (buffer == nullptr || position < 0 || position + 4 > buffer->size) return 0;
    const uint32_t w = buffer->code[position / 4];
    // Opcode slot 25 is the call instruction, whose low 16 bits hold the argument count. Any other
    // instruction, or a position outside the buffer, counts as taking nothing.
    return ((w >> 24) & 0x1Fu) == 25 ? static_cast<int32_t>(w & 0xFFFFu) : 0;
}

// Releases the items of the body whose stack starts at top, as the checked
// state before the instruction at position lists them: all but the bottom
// keep items and the top skip ones. Released items are cleared.
void ReleaseItems(const std::vector<uint8_t>& items, uint8_t* top, size_t keep, size_t skip);

// Looks up what the checker found on the stack before the instruction at position and releases it.
// A position of -1 makes this do nothing, which is how VM_EndRun, VM_ReleaseRun and DispatchToTry
// mark a stack whose items must not be released again.
void ReleaseBody(const VMBuffer* buffer, uint8_t* top, int32_t position, size_t keep, size_t skip) {
    const VMVerifyInfo* info = buffer != nullptr ? VM_GetVerifyInfo(buffer) : nullptr;
    if (info == nullptr || position < 0 || static_cast<size_t>(position / 4) >= info->stateAt.size()) return;
    const int32_t id = info->stateAt[static_cast<size_t>(position / 4)];
    if (id < 0) return;
    ReleaseItems(info->states[static_cast<size_t>(id)], top, keep, skip);
}

// What a body that ran off its end left on the stack.
void ReleaseAtEnd(const VMBuffer* buffer, uint8_t* top) {
    const VMVerifyInfo* info = buffer != nullptr ? VM_GetVerifyInfo(buffer) : nullptr;
    if (info != nullptr && info->endKnown) ReleaseItems(info->endItems, top, 0, 0);
}

// The items are listed from the bottom of the body's stack up, and the stack grows down, so p
// starts at the frame and moves to lower addresses. With three items, keep 1 and skip 1, only
// items[1] is released.
void ReleaseItems(const std::vector<uint8_t>& items, uint8_t* top, size_t keep, size_t skip) {
    uint8_t* p = top;
    for (size_t i = 0; i < items.size(); ++i) {
        // The size is taken off before the test for kept and skipped items, because those still
        // occupy stack space and the address of each later item depends on them.
        p -= VM_ItemSize(items[i]);
        if (i < keep || i + skip >= items.size()) continue;
        switch (items[i]) {
        case VM_ITEM_V: {
            VMStackValue v(p);
            RValue_Destroy(v);
            VM_SetUnset(v);
            break;
        }
        case VM_ITEM_S:
            if (RefString* str = VM_Read<RefString*>(p)) str->Release();
            VM_Write<RefString*>(p, nullptr);
            break;
        case VM_ITEM_W: WithIterator_Free(VMStackRecord<WithIterator>(p)); break;
        default: break;
        }
    }
}

// Points the context at another body's words and tables. The handlers, both position tables and
// the words must change together, since the run loop uses an index from one of them in the others.
void SwitchToBuffer(VMContext* ctx, VMBuffer* buffer) {
    VM_Decode(buffer);
    ctx->buffer = buffer;
    ctx->words = buffer->code;
    ctx->size = buffer->size;
    ctx->handlers = buffer->handlers;
    ctx->positionMap = buffer->positionToIndex;
    ctx->instructionPositions = buffer->instructionPositions;
}

int GameLocalsCount() {
    const int n = GameData_GetMaxLocals();
    return n > 0 ? n : 0;
}

void InstallErrorSource(VMContext* ctx) {
    ctx->errorSource.codeName = ctx->name;
    g_pVMErrorSource = &ctx->errorSource;
}

// ---------------------------------------------------------------------------
// The run loop

void VM_RunLoop(VMContext* ctx, RValue* result);

}  // namespace

// ---------------------------------------------------------------------------
// Decoding

int VM_DataTypeSize(uint32_t type) {
    switch (type & 0xFu) {
    case 0:
    case 3: return 8;
    case 1:
    case 2:
    case 4:
    case 5:
    case 6: return 4;
    default: return 0;
    }
}

bool VM_IsKnownOpcode(uint8_t opcode) {
    for (const OpcodeInfo& o : kOpcodes)
        if (o.byte == opcode) return true;
    return false;
}

namespace {
bool CheckInstructions(const uint32_t* words, int32_t size, char* error, int errorSize);
}  // namespace

// The instruction check comes first because the stack check walks the same words and relies on
// known opcodes, whole instructions and valid branch targets.
bool VM_CheckCode(const uint32_t* words, int32_t size, char* error, int errorSize) {
    return CheckInstructions(words, size, error, errorSize) && VM_VerifyStack(words, size, error, errorSize, nullptr);
}

namespace {
// Lengths, opcodes, branch targets and the ids of operands.
bool CheckInstructions(const uint32_t* words, int32_t size, char* error, int errorSize) {
    // Writes the message into the caller's buffer, cut to errorSize, and returns false, so that a
    // failed check can report and leave in one statement.
    auto fail = [&](const char* format, auto... values) {
        std::snprintf(error, static_cast<size_t>(errorSize), format, values...);
        return false;
    };
    if (words == nullptr || size < 0 || (size & 3) != 0) return fail("the code size %d is not a whole number of words", size);
    const int32_t count = size / 4;
    // One mark for each word that starts an instruction, plus one for the end of the code. The
    // first pass fills all of them so that the second can check forward branches as well as
    // backward ones.
    std::vector<uint8_t> starts(static_cast<size_t>(count) + 1, 0);
    for (int32_t pos = 0; pos < size;) {
        const uint32_t w = words[pos / 4];
        const uint8_t op = static_cast<uint8_t>(w >> 24);
        if (!VM_IsKnownOpcode(op)) return fail("unknown opcode 0x%02x at 0x%x", op, pos);
        const int length = VM_InstructionLength(w);
        // A final word whose opcode needs an operand is refused here, so later code may read the
        // word after such an instruction without checking the bounds again.
        if (length > size - pos) return fail("the instruction at 0x%x runs past the end of the code", pos);
        starts[static_cast<size_t>(pos / 4)] = 1;
        pos += length;
    }
    // A branch to the very end of the code is allowed and ends the body. For 12 bytes of code,
    // starts[3] is set and target 12 passes.
    starts[static_cast<size_t>(count)] = 1;
    const int strings = GameData_GetStringCount();
    for (int32_t pos = 0; pos < size;) {
        const uint32_t w = words[pos / 4];
        const uint8_t op = static_cast<uint8_t>(w >> 24);
        const bool hasOperand = (w & 0x40000000u) != 0 && VM_InstructionLength(w) > 4;
        // A popenv with 0xF0 in its type byte is left out, so its low bits are not checked as a
        // branch target.
        if (IsBranchForm(op) && !(op == VM_OP_POPENV && ((w >> 16) & 0xFFu) == 0xF0)) {
            const int64_t target = VM_BranchTarget(w, pos);
            if (target < 0 || target > size || starts[static_cast<size_t>(target / 4)] == 0)
                return fail("the branch at 0x%x leads to 0x%llx, which starts no instruction", pos,
                            static_cast<long long>(target));
        }
        if (hasOperand) {
            const uint32_t value = words[pos / 4 + 1];
            const uint32_t t1 = VM_Type1(w);
            if (op == VM_OP_CALL && t1 == VM_TYPE_INT) {
                const int32_t id = static_cast<int32_t>(value);
                // Both ends are checked because the id comes straight from the code words: a
                // negative id, or one past the builtin table, would index outside that table when
                // the call runs.
                if (id < 0 || (id < 100000 && id >= g_BuiltinFunctionTable.count))
                    return fail("the call at 0x%x names function %d, which does not exist", pos, id);
                if (id >= 100000 && id <= 500000 && id != 499999 && id - 100000 >= Script_GetCount())
                    return fail("the call at 0x%x names script %d, which does not exist", pos, id - 100000);
            } else if (t1 == VM_TYPE_STRING && (op == VM_OP_PUSH)) {
                if (value >= static_cast<uint32_t>(strings))
                    return fail("the string %u at 0x%x lies outside the string table", value, pos);
            } else if (t1 == VM_TYPE_VARIABLE && (op == VM_OP_PUSH || op == VM_OP_POP || op == VM_OP_PUSHL ||
                                                  op == VM_OP_PUSHG || op == VM_OP_PUSHB)) {
                const int32_t id = static_cast<int32_t>(value & 0x07FFFFFFu);
                // An argument scope's "id" is a depth and an argument index, one byte each.
                const bool argumentScope = (value & 0x20000000u) != 0 && static_cast<int16_t>(w & 0xFFFFu) == -13;
                // Three different limits apply. An argument scope may use two bytes, so up to
                // 0xFFFF; a push.b must name an existing builtin variable; other references may
                // use 0 to 9999 or 100000 up to 100000 + 2^24 - 1. So 9999 and 100000 pass, while
                // 10000 does not.
                if (argumentScope ? id > 0xFFFF
                                  : op == VM_OP_PUSHB ? id >= BuiltinVar_Count()
                                                      : (id >= 10000 && id < 100000) || id >= 100000 + (1 << 24))
                    return fail("the variable %d at 0x%x lies outside the variable table", id, pos);
            }
        }
        pos += VM_InstructionLength(w);
    }
    return true;
}
}  // namespace

// Fills the buffer's tables, from the cache if the same words were decoded before. Returns false
// when the buffer is null or the code fails a check; nothing is stored then, so the next call
// checks it again and callers must treat the code as having nothing to run.
bool VM_Decode(VMBuffer* buffer) {
    if (buffer == nullptr) return false;
    if (buffer->handlers != nullptr) return true;
    auto& cache = DecodeCache();
    auto found = cache.find(buffer->code);
    if (found != cache.end()) {
        if (found->second.size != buffer->size) return false;  // the same words with another size: not shared
        buffer->handlers = found->second.handlers;
        buffer->positionToIndex = found->second.positionToIndex;
        buffer->instructionPositions = found->second.instructionPositions;
        buffer->stackStates = found->second.info.get();
        buffer->usesLocals = found->second.usesLocals;
        ++found->second.users;
        return true;
    }
    // A body decodes from its own words, not the debugger's breakpoint words.
    struct Unpatched {
        bool patched = Breakpoint_AreApplied();
        Unpatched() {
            if (patched) Breakpoint_RestoreAll();
        }
        ~Unpatched() {
            if (patched) Breakpoint_ApplyAll();
        }
    } unpatched;
    char error[256];
    auto info = std::make_unique<VMVerifyInfo>();
    if (!CheckInstructions(buffer->code, buffer->size, error, sizeof error) ||
        !VM_VerifyStack(buffer->code, buffer->size, error, sizeof error, info.get()))
        return false;
    int32_t count = 0;
    // Counts the instructions first, so that the tables can be allocated at their exact size.
    // Stepping by instruction length without a bounds check is possible only because
    // CheckInstructions has accepted the code.
    for (int32_t pos = 0; pos < buffer->size; pos += VM_InstructionLength(buffer->code[pos / 4])) ++count;
    auto* handlers = static_cast<VMHandler*>(MemAlloc(sizeof(VMHandler) * (static_cast<size_t>(count) + 1)));
    auto* map = static_cast<int32_t*>(MemAlloc(sizeof(int32_t) * (static_cast<size_t>(buffer->size / 4) + 1)));
    auto* positions = static_cast<int32_t*>(MemAlloc(sizeof(int32_t) * (static_cast<size_t>(count) + 1)));
    // Words that are operands keep -1, which ValidResume uses to refuse a resume point in the
    // middle of an instruction. For instructions of 8, 4 and 4 bytes the map becomes 0, -1, 1, 2
    // and 0, and the positions 0, 8, 12 and 16.
    for (int32_t i = 0; i < buffer->size / 4; ++i) map[i] = -1;
    // The end of the code gets an index that can be looked up, as when a call was the last
    // instruction of its caller. The run loop tests position against size before it uses the
    // index, so this 0 does not restart the body.
    map[buffer->size / 4] = 0;
    // The extra entry lets the run loop read the position of the next instruction even for the
    // last one. It then gets the code size, which ends the loop.
    positions[count] = buffer->size;
    int32_t n = 0;
    bool usesLocals = false;
    for (int32_t pos = 0; pos < buffer->size; ++n) {
        const uint32_t w = buffer->code[pos / 4];
        map[pos / 4] = n;
        positions[n] = pos;
        if (TouchesLocals(w, &buffer->code[pos / 4 + 1])) usesLocals = true;
        VMHandler special = SpecialisedHandler(w, &buffer->code[pos / 4 + 1]);
        // The checker can mark a pushenv for which the variant without a stack-top target will do.
        // This depends on the stack state and not on the word alone, so it is decided here and not
        // in SpecialisedHandler.
        if (((w >> 24) & 0x1Fu) == 26 && info->noStackTopWith[static_cast<size_t>(pos / 4)] != 0)
            special = VM_PushEnvNoStackTop;
        handlers[n] = special != nullptr ? special : kTable[(w >> 24) & 0x1Fu];
        pos += VM_InstructionLength(w);
    }
    handlers[count] = nullptr;
    buffer->handlers = handlers;
    buffer->positionToIndex = map;
    buffer->instructionPositions = positions;
    buffer->stackStates = info.get();
    buffer->usesLocals = usesLocals;
    // Moving info into the cache does not move the object it points to, so the pointer already
    // stored in buffer->stackStates stays valid. The entry starts with one user, this buffer.
    cache[buffer->code] = Decoded{handlers, map, positions, buffer->size, 1, usesLocals, std::move(info)};
    return true;
}

// A decoded buffer answers from its own pointer. Otherwise the cache is asked, so a buffer that
// has not been decoded can still get the result found for another buffer with the same words. Null
// means that these words were not decoded successfully, and callers then release nothing.
const VMVerifyInfo* VM_GetVerifyInfo(const VMBuffer* buffer) {
    if (buffer->handlers != nullptr && buffer->stackStates != nullptr)
        return static_cast<const VMVerifyInfo*>(buffer->stackStates);
    auto& cache = DecodeCache();
    auto found = cache.find(buffer->code);
    return found != cache.end() ? found->second.info.get() : nullptr;
}

void VM_FreeDecoded(VMBuffer* buffer) {
    if (buffer->handlers == nullptr) return;
    auto& cache = DecodeCache();
    auto found = cache.find(buffer->code);
    // Comparing the handlers makes sure that the entry is the one this buffer was counted in; only
    // then is the count lowered. The buffer's code pointer must still be the one it was decoded
    // with, since it is the key.
    if (found != cache.end() && found->second.handlers == buffer->handlers && --found->second.users == 0) {
        MemFree(found->second.handlers);
        MemFree(found->second.positionToIndex);
        MemFree(found->second.instructionPositions);
        cache.erase(found);
    }
    buffer->handlers = nullptr;
    buffer->positionToIndex = nullptr;
    buffer->instructionPositions = nullptr;
    buffer->stackStates = nullptr;
}

VMHandler VM_OpcodeHandler(int slot) { return slot >= 0 && slot < 32 ? kTable[slot] : nullptr; }

// Names only the handlers tested here, which include those chosen by SpecialisedHandler and their
// general forms. Others give "other", so a new fast handler needs a line of its own to be told
// apart.
const char* VM_HandlerName(VMHandler h) {
    if (h == VM_ConvIntToValueFast) return "VM_ConvIntToValueFast";
    if (h == VM_PopLocalFast) return "VM_PopLocalFast";
    if (h == VM_CallBuiltinFast) return "VM_CallBuiltinFast";
    if (h == VM_CallScriptFast) return "VM_CallScriptFast";
    if (h == DoCall) return "DoCall";
    if (h == VM_PushEnvNoStackTop) return "VM_PushEnvNoStackTop";
    if (h == VM_PushEnv) return "VM_PushEnv";
    if (h == VM_PushArgumentFast) return "VM_PushArgumentFast";
    if (h == VM_PushLocalFast) return "VM_PushLocalFast";
    if (h == VM_PushStackTopFast) return "VM_PushStackTopFast";
    if (h == VM_PopArgumentFast) return "VM_PopArgumentFast";
    if (h == VM_PopStackTopFast) return "VM_PopStackTopFast";
    if (h == Pop) return "Pop";
    if (h == DoConv) return "DoConv";
    if (h == nullptr) return "null";
    return "other";
}

// ---------------------------------------------------------------------------
// Errors

void VM_EndRun(VMContext* ctx) {
    if (ctx == nullptr) return;
    // Makes the run loop stop after the current handler returns and keeps it from taking a result
    // value. The open calls are then returned from one by one, so that self, the locals and the
    // static prototypes are restored.
    ctx->ended = true;
    // Called inside a handler: the stack is in its hands, so nothing on it
    // is released (the values left there are lost).
    ctx->statePosition = -1;
    while (ctx->depth > 0) VM_ReturnFromCall(nullptr, ctx);
    // Set once more because VM_ReturnFromCall sets it to the caller's call position each time.
    // Left like that, a later release would walk a stack whose top is no longer known.
    ctx->statePosition = -1;
    ctx->position = ctx->size;
    ctx->nextIndex = ctx->positionMap != nullptr ? ctx->positionMap[ctx->size / 4] : 0;
}

void VM_ReleaseBodyItems(VMContext* ctx, int skip) {
    // skip is the number of top items that the caller has already dealt with, such as a result it
    // has taken off the stack.
    ReleaseBody(ctx->buffer, reinterpret_cast<uint8_t*>(ctx->frame), ctx->statePosition, 0, static_cast<size_t>(skip));
}

// Releases the values held by every body of a run without returning from the calls. It walks from
// the innermost frame outward and leaves ctx->frame as it is, because RunScope still has to follow
// the same frames to restore prototypes and free locals.
void VM_ReleaseRun(VMContext* ctx) {
    VMFrame* frame = ctx->frame;
    const VMBuffer* buffer = ctx->buffer;
    int32_t position = ctx->statePosition;
    int32_t skip = ctx->skipTop;
    int argc = ctx->argc;
    while (frame != nullptr) {
        CheckTag(frame);
        ReleaseBody(buffer, reinterpret_cast<uint8_t*>(frame), position, 0, static_cast<size_t>(skip));
        if (frame->savedBuffer == nullptr) break;  // the run's own arguments are the caller's
        RValue* args = reinterpret_cast<RValue*>(reinterpret_cast<uint8_t*>(frame) + sizeof(VMFrame));
        // The arguments of a called body are released here. They also appear in the caller's stack
        // state before the call, so CallConsumed gives the number to skip there and they are not
        // released twice.
        for (int i = 0; i < argc; ++i) {
            RValue_Destroy(&args[i]);
            VM_SetUnset(&args[i]);
        }
        // The frame keeps the caller's argument count, so argc has to be replaced as the walk
        // moves outward; otherwise the next frame would release the wrong number of values.
        argc = frame->savedArgc;
        buffer = frame->savedBuffer;
        position = static_cast<int32_t>(frame->callPosition);
        skip = CallConsumed(buffer, frame->callPosition);
        frame = FrameAt(ctx, frame->callerFrame);
    }
    ctx->statePosition = -1;
}

namespace {
thread_local char t_lastVMError[1024];
}  // namespace

const char* VM_LastErrorText() { return t_lastVMError; }
void VM_ClearLastError() { t_lastVMError[0] = '\0'; }

// Records the message, then either ends the run or reports the error and leaves the process. It
// returns to the caller only while errors are suppressed, so code after a call to it must still
// leave the stack in a valid state, as VM_CallCode does.
void VM_Error(VMContext* ctx, const char* format, ...) {
    Error_SetHappened(true);
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(t_lastVMError, sizeof t_lastVMError, format, ap);
    va_end(ap);
    if (Error_IsSuppressed()) {
        VM_EndRun(ctx);
        return;
    }
    char text[1024];
    // The report gets its own copy, so another VM_Error raised while it is being shown cannot
    // change its text.
    std::memcpy(text, t_lastVMError, sizeof text);
    Error_Report(text, true, false);
    // Only before the variable tables exist does the report return.
    std::exit(-1);
}

// ---------------------------------------------------------------------------
// Locals, stack growth, calls and returns

ZVObjectBase* VM_CreateLocals(int slotCount) {
    ZVObjectBase* locals = ZVObjectBase::Alloc(static_cast<uint32_t>(slotCount > 0 ? slotCount : 0), VALUE_UNSET,
                                               OBJECT_KIND_STRUCT, true);
    locals->className = "Locals";
    return locals;
}

ZVObjectBase* VM_OuterScope(const ZVObjectBase* locals) { return locals != nullptr ? locals->prototype : nullptr; }

// A Locals object keeps its outer scope in the prototype field. The write barrier tells the
// collector about the new reference, without which it could miss that outer is still reachable
// from locals.
void VM_SetOuterScope(ZVObjectBase* locals, ZVObjectBase* outer) {
    if (locals == nullptr) return;
    locals->prototype = outer;
    GC_WriteBarrier(locals, outer);
}

// Moves the stack to a larger block and returns the new stack pointer. Every raw pointer into the
// old block is invalid afterwards, so callers must go on with the returned value, as the run loop
// does with sp.
uint8_t* VM_GrowStack(uint8_t* sp, VMContext* ctx) {
    const int32_t newSize = ctx->stackSize + VM_STACK_GROWTH;
    auto* block = static_cast<uint8_t*>(MemAllocNoClear(static_cast<size_t>(newSize)));
    // The old content goes to the high end of the new block and the free space opens below it, as
    // the stack grows down. Distances measured from the stack end therefore need no update.
    std::memcpy(block + VM_STACK_GROWTH, ctx->stackBase, static_cast<size_t>(ctx->stackSize));
    const ptrdiff_t moved = (block + VM_STACK_GROWTH) - ctx->stackBase;
    auto move = [&](auto* p) { return p == nullptr ? p : reinterpret_cast<decltype(p)>(reinterpret_cast<uint8_t*>(p) + moved); };
    // The arguments are moved only if they lie in this stack. g_pCurrentArguments in particular
    // may belong to another run or to native code, and shifting it then would make it point
    // nowhere. Both tests must come before the old block is freed.
    const bool argsOnStack = reinterpret_cast<uint8_t*>(ctx->args) >= ctx->stackBase &&
                             reinterpret_cast<uint8_t*>(ctx->args) < ctx->StackEnd();
    const bool globalOnStack = reinterpret_cast<uint8_t*>(g_pCurrentArguments) >= ctx->stackBase &&
                               reinterpret_cast<uint8_t*>(g_pCurrentArguments) < ctx->StackEnd();
    ctx->frame = move(ctx->frame);
    if (argsOnStack) ctx->args = move(ctx->args);
    if (globalOnStack) g_pCurrentArguments = move(g_pCurrentArguments);
    VMStack_Free(ctx);
    ctx->stackBase = block;
    ctx->stackSize = newSize;
    // The new block is not of the pool's size, so VMStack_Free must give it to MemFree from now
    // on.
    ctx->pooledStack = false;
    return sp + moved;
}

// Sets up a call inside the current run and returns the new stack pointer, which is the frame. The
// body itself is executed by the run loop that is already active. When the call cannot be made,
// the arguments are released and one undefined value takes their place, so the caller's stack is
// as after a normal call.
uint8_t* VM_CallCode(CScript* script, int argc, uint8_t* argsBytes, VMContext* ctx, ZVObjectBase* locals) {
    if (script == nullptr) {
        VM_Error(ctx, "call to non-existent script\n");
        // Errors suppressed: the call yields undefined in place of its arguments.
        for (int i = 0; i < argc; ++i) RValue_Destroy(VM_Value(argsBytes + 16 * i));
        // The result goes into the slot at the highest address of the arguments. With three
        // arguments that is argsBytes + 32; with none it is argsBytes - 16, a newly pushed value.
        // Either way the stack loses argc values and gains one.
        uint8_t* out = argsBytes + 16 * argc - 16;
        VM_SetUndefined(VM_Value(out));
        return out;
    }
    CCode* code = script->code;
    VMBuffer* buffer = code != nullptr ? code->code : nullptr;
    if (buffer == nullptr || buffer->size <= 0 || !VM_Decode(buffer)) {
        // No bytecode to run: the call yields undefined in place of its
        // arguments, as every call does with its result.
        for (int i = 0; i < argc; ++i) RValue_Destroy(VM_Value(argsBytes + 16 * i));
        uint8_t* out = argsBytes + 16 * argc - 16;
        VM_SetUndefined(VM_Value(out));
        return out;
    }
    ++g_VMCounters.calls;
    if (g_CommandLine.vmTrace) DebugConsole->Output("script call = %s\n", script->name != nullptr ? script->name : "");
    // Room for the frame and the padded arguments.
    const int declared = static_cast<int>(code->argumentCount);
    // Missing arguments are padded up to the declared count, while extra ones are kept. A call
    // with 1 argument to code that declares 3 gets need 3, and one with 5 stays at 5.
    const int need = argc < declared ? declared : argc;
    // The frame and the padded arguments must fit below them.
    auto room = [&] {
        // Computed again at each use through the captured variables, because VM_GrowStack changes
        // both argsBytes and stackBase while the loop below waits for enough room.
        return (argsBytes - ctx->stackBase) - static_cast<int64_t>(sizeof(VMFrame)) - 16 * static_cast<int64_t>(need - argc);
    };
    if (need > VM_MAX_CALL_ARGUMENTS ||
        (room() < VM_STACK_MARGIN && ctx->stackSize - room() + VM_STACK_MARGIN > VM_MAX_STACK_SIZE)) {
        // A body that declares more arguments than a call may pass, or a call
        // the stack's limit cannot hold: refused like a call too deep, and
        // the call yields undefined.
        Error_Raise("Stack overflow detected - %s", script->name != nullptr ? script->name : "");
        for (int i = 0; i < argc; ++i) RValue_Destroy(VM_Value(argsBytes + 16 * i));
        uint8_t* out = argsBytes + 16 * argc - 16;
        VM_SetUndefined(VM_Value(out));
        return out;
    }
    while (room() < VM_STACK_MARGIN) argsBytes = VM_GrowStack(argsBytes, ctx);
    if (argc < need) {
        // The arguments move down first and the gap is filled after that. With 1 argument and 3
        // needed, the value moves 32 bytes down and the slots at lowered + 16 and + 32 become
        // undefined; the last of these is where the value was, so filling first would destroy it.
        uint8_t* lowered = argsBytes - 16 * (need - argc);
        std::memmove(lowered, argsBytes, static_cast<size_t>(16 * argc));
        for (int i = argc; i < need; ++i) VM_SetUndefined(VM_Value(lowered + 16 * i));
        argsBytes = lowered;
        argc = need;
    }
    // Arguments above an odd number of 4-byte items move down 4 bytes, so
    // that they, the frame and the callee's stack keep their alignment; the
    // frame keeps the shift for the return.
    int32_t shift = 0;
    if ((reinterpret_cast<uintptr_t>(argsBytes) & (alignof(RValue) - 1)) != 0) {
        // For an address that ends in 4 with 8-byte alignment the shift is 4. VM_ReturnFromCall
        // adds frame->pad back, otherwise the caller's stack pointer would end up 4 bytes too low.
        shift = static_cast<int32_t>(reinterpret_cast<uintptr_t>(argsBytes) & (alignof(RValue) - 1));
        std::memmove(argsBytes - shift, argsBytes, static_cast<size_t>(16 * argc));
        argsBytes -= shift;
    }
    g_pCurrentArguments = reinterpret_cast<RValue*>(argsBytes);
    auto* frame = reinterpret_cast<VMFrame*>(argsBytes - sizeof(VMFrame));
    std::memset(static_cast<void*>(frame), 0, sizeof(VMFrame));
    frame->tag = VM_FRAME_TAG;
    frame->pad = shift;
    // The run loop has already advanced position to the instruction after the call, so this is
    // where the caller goes on. callPosition keeps the call itself, which is needed to look up the
    // caller's stack state and the number of arguments it passed.
    frame->savedPosition = ctx->position;
    frame->savedCallWord = ctx->callWord;
    frame->savedArgc = g_CurrentArgumentCount;
    frame->callerFrame = ctx->frame != nullptr ? static_cast<int32_t>(ctx->StackEnd() - reinterpret_cast<uint8_t*>(ctx->frame)) : -1;
    frame->savedLocalsNotOwned = ctx->localsNotOwned;
    frame->callerArgs = static_cast<int32_t>(ctx->StackEnd() - reinterpret_cast<uint8_t*>(ctx->args));
    frame->savedSelf = ctx->self;
    frame->savedOther = ctx->other;
    frame->savedCode = ctx->code;
    frame->savedBuffer = ctx->buffer;
    frame->savedLineTable = ctx->lineTable;
    frame->savedSource = ctx->source;
    frame->savedName = ctx->name;
    frame->savedLocals = ctx->locals;
    // Has to be read before self's prototype is replaced further down, as VM_ReturnFromCall and
    // RunScope put this value back.
    frame->savedPrototype = ctx->self != nullptr ? ctx->self->prototype : nullptr;
    frame->callPosition = ctx->instructionPosition;

    ctx->code = code;
    ctx->name = code->name;
    ctx->lineTable = code->lineTable;
    ctx->source = code->sourceText;
    ctx->callWord = 0;
    ctx->frame = frame;
    ctx->args = reinterpret_cast<RValue*>(argsBytes);
    ctx->argc = argc;
    SwitchToBuffer(ctx, buffer);
    VM_JumpTo(ctx, 0);
    g_CurrentArgumentCount = argc;
    CurrentArrayOwner = ctx->self;
    const uint32_t flags = code->codeFlags;
    // Code with static variables: self's prototype is the code's static
    // struct for the duration of the call (the frame keeps the old one).
    if ((flags & CODE_INDEX_STATICS_BIT) != 0 && ctx->self != nullptr)
        ctx->self->prototype = CCode_GetMethodPrototype(code);
    // Here the flag wins over a passed locals object, while ExecCode uses a passed object whatever
    // the flag says. localsNotOwned is 0 only for an object created here, and only that one is
    // freed on return.
    if ((flags & 4u) != 0 || (locals == nullptr && !buffer->usesLocals)) {
        // No Locals object, or a body that never reads or writes one.
        ctx->locals = nullptr;
        ctx->localsNotOwned = 1;
    } else if (locals != nullptr) {
        ctx->locals = locals;
        ctx->localsNotOwned = 1;
    } else {
        ctx->locals = VM_CreateLocals(GameLocalsCount());
        ctx->localsNotOwned = 0;
    }
    // depth counts the calls inside this run, with the base body at 0. The loop compares it with 0
    // to tell the end of a call from the end of the run.
    ctx->depth += 1;
    ctx->statePosition = 0;
    ctx->skipTop = 0;
    InstallErrorSource(ctx);
    return reinterpret_cast<uint8_t*>(frame);
}

// Leaves the current body and restores the caller's context from the frame. It returns the stack
// pointer just above the callee's arguments, so a caller that has a result writes it 16 bytes
// below. It does not release the body's own stack items; that must be done before, while the
// callee's state is still in ctx.
uint8_t* VM_ReturnFromCall(uint8_t* sp, VMContext* ctx) {
    (void)sp;
    ++g_VMCounters.returns;
    VMFrame* frame = ctx->frame;
    CheckTag(frame);
    ctx->depth -= 1;
    // A null savedBuffer marks the base frame of a run, which has no caller to restore. Its
    // locals, arguments and globals are left to ExecCode and RunScope.
    if (frame->savedBuffer == nullptr) return reinterpret_cast<uint8_t*>(frame) + sizeof(VMFrame);
    const int calleeArgc = ctx->argc;
    // Done while ctx->code and ctx->self are still the callee's, since the next lines overwrite
    // both.
    if (ctx->code != nullptr && (ctx->code->codeFlags & CODE_INDEX_STATICS_BIT) != 0 && ctx->self != nullptr)
        ctx->self->prototype = frame->savedPrototype;
    if (ctx->localsNotOwned == 0) FreeLocals(ctx->locals);
    ctx->self = frame->savedSelf;
    ctx->other = frame->savedOther;
    ctx->code = frame->savedCode;
    ctx->position = frame->savedPosition;
    ctx->lineTable = frame->savedLineTable;
    ctx->source = frame->savedSource;
    ctx->name = frame->savedName;
    ctx->callWord = frame->savedCallWord;
    ctx->locals = frame->savedLocals;
    ctx->localsNotOwned = frame->savedLocalsNotOwned;
    ctx->frame = FrameAt(ctx, frame->callerFrame);
    SwitchToBuffer(ctx, frame->savedBuffer);
    ctx->nextIndex = ctx->positionMap[ctx->position / 4];
    // The caller's stack is the one before its call, less what the call took.
    ctx->statePosition = static_cast<int32_t>(frame->callPosition);
    ctx->skipTop = CallConsumed(frame->savedBuffer, frame->callPosition);
    // Try records still open when a body returns would refer to stack positions that no longer
    // exist, so they end with their frame.
    for (TryRecord* r = frame->tryRecords; r != nullptr;) {
        TryRecord* next = r->next;
        MemFree(r);
        r = next;
    }
    frame->tryRecords = nullptr;
    RValue* args = reinterpret_cast<RValue*>(reinterpret_cast<uint8_t*>(frame) + sizeof(VMFrame));
    // calleeArgc includes the undefined values that padded the call, so the same number sets how
    // far the returned stack pointer moves up.
    for (int i = 0; i < calleeArgc; ++i) {
        RValue_Destroy(&args[i]);
        VM_SetUndefined(&args[i]);
    }
    ctx->args = reinterpret_cast<RValue*>(ctx->StackEnd() - frame->callerArgs);
    g_pCurrentArguments = ctx->args;
    g_CurrentArgumentCount = frame->savedArgc;
    ctx->argc = frame->savedArgc;
    CurrentArrayOwner = ctx->self;
    InstallErrorSource(ctx);
    return reinterpret_cast<uint8_t*>(frame) + sizeof(VMFrame) + 16 * static_cast<size_t>(calleeArgc) + frame->pad;
}

// ---------------------------------------------------------------------------
// Try records and the exception dispatch

bool VM_HasTryHandler() {
    for (VMContext* ctx = g_pVMContext; ctx != nullptr; ctx = ctx->outer) {
        VMFrame* frame = ctx->frame;
        for (int d = 0; frame != nullptr && d <= ctx->depth; ++d) {
            CheckTag(frame);
            if (TryRecord* r = frame->tryRecords) {
                if (r->catchPosition >= 0 || r->finallyPosition >= 0) return true;
                break;
            }
            if (frame->savedBuffer == nullptr) break;
            frame = FrameAt(ctx, frame->callerFrame);
        }
    }
    return false;
}

namespace {

// Whether the instruction at position is a call of two arguments by
// function id (the try hook's call).
bool HookCallAt(VMContext* ctx, int32_t position) {
    if (position < 0 || position + 8 > ctx->size || (position & 3) != 0) return false;
    const uint32_t w = ctx->words[position / 4];
    return (w >> 24) == VM_OP_CALL && VM_Type1(w) == VM_TYPE_INT && (w & 0xFFFFu) == 2;
}

// A resume point must lie inside the code and at the start of an instruction. Operand words have
// -1 in the map and are refused.
bool ValidResume(VMContext* ctx, int32_t position) {
    return position >= 0 && position < ctx->size && (position & 3) == 0 && ctx->positionMap[position / 4] >= 0;
}

// Finds the nearest try handler of the running bodies for the pending
// exception and sets the resume state; false when there is none.
bool DispatchToTry() {
    for (VMContext* ctx = g_pVMContext; ctx != nullptr; ctx = ctx->outer) {
        VMFrame* frame = ctx->frame;
        CheckTag(frame);
        while (ctx->depth > 0 && frame != nullptr && frame->tryRecords == nullptr) {
            // The call is left: what its body held on the stack goes with it.
            ReleaseBody(ctx->buffer, reinterpret_cast<uint8_t*>(frame), ctx->statePosition, 0,
                        static_cast<size_t>(ctx->skipTop));
            VM_ReturnFromCall(reinterpret_cast<uint8_t*>(frame), ctx);
            frame = ctx->frame;
            CheckTag(frame);
        }
        if (frame == nullptr || frame->tryRecords == nullptr) continue;
        TryRecord* r = frame->tryRecords;
        // The catch position comes first. A try without one resumes at its finally position, with
        // the exception on the stack there as well.
        const int32_t resume = r->catchPosition >= 0 ? r->catchPosition : r->finallyPosition;
        if (!ValidResume(ctx, resume) || !HookCallAt(ctx, r->hookPosition)) continue;
        const VMVerifyInfo* info = VM_GetVerifyInfo(ctx->buffer);
        // The stack there must be the one the try left, with the exception on top.
        if (info == nullptr || !info->CatchEntryMatches(r->hookPosition, resume)) continue;
        // Everything above the stack the try began with is dropped.
        const size_t kept = info->states[static_cast<size_t>(info->stateAt[static_cast<size_t>(r->hookPosition / 4)])].size() - 2;
        ReleaseBody(ctx->buffer, reinterpret_cast<uint8_t*>(frame), ctx->statePosition, kept,
                    static_cast<size_t>(ctx->skipTop));
        ctx->statePosition = -1;
        VM_JumpTo(ctx, resume);
        ctx->self = r->savedSelf;
        ctx->other = r->savedOther;
        // Only the resume point is stored here. The stack pointer and the argument globals are set
        // in ResumeAtCatch, because inner runs that still have to end put back their own saved
        // globals on the way out. The record stays on the frame until PopTry or the end of that
        // frame removes it.
        g_VMUnwind.pending = true;
        g_VMUnwind.target = ctx;
        g_VMUnwind.sp = ctx->StackEnd() - r->stackPosition;
        g_VMUnwind.argc = r->savedArgc;
        g_VMUnwind.args = reinterpret_cast<RValue*>(ctx->StackEnd() - r->argsPosition);
        Exception_SetDispatching(true);
        return true;
    }
    return false;
}

// Opens a try on the current frame with what is needed to come back to it. Stack places are stored
// as distances from the stack end, because the stack may grow and move before an exception
// arrives.
void PushTry(ZVObjectBase* self, ZVObjectBase* other, RValue* args, int catchPosition, int finallyPosition) {
    VMContext* ctx = g_pVMContext;
    if (ctx == nullptr || ctx->frame == nullptr) return;
    auto* r = static_cast<TryRecord*>(MemAlloc(sizeof(TryRecord)));
    r->savedSelf = self;
    r->savedOther = other;
    // The hook's two arguments on the VM stack (args may be an aligned copy).
    uint8_t* onStack = reinterpret_cast<uint8_t*>(args);
    if (args != nullptr && args == ctx->builtinArgsCopy) onStack = ctx->builtinArgs;
    // The hook's two arguments take 32 bytes and are gone once its call ends. The stack pointer to
    // return to is therefore just above them.
    uint8_t* above = onStack + 32;
    r->stackPosition = static_cast<int32_t>(ctx->StackEnd() - above);
    r->catchPosition = catchPosition;
    r->finallyPosition = finallyPosition;
    r->savedArgc = ctx->argc;
    r->argsPosition = static_cast<int32_t>(ctx->StackEnd() - reinterpret_cast<uint8_t*>(ctx->args));
    // DispatchToTry looks up the stack state at this instruction, so it must be the position of
    // the hook call and not of the one after it.
    r->hookPosition = ctx->instructionPosition;
    r->next = ctx->frame->tryRecords;
    ctx->frame->tryRecords = r;
}

void PopTry() {
    VMContext* ctx = g_pVMContext;
    if (ctx == nullptr || ctx->frame == nullptr || ctx->frame->tryRecords == nullptr) return;
    TryRecord* r = ctx->frame->tryRecords;
    ctx->self = r->savedSelf;
    ctx->other = r->savedOther;
    ctx->frame->tryRecords = r->next;
    MemFree(r);
}

// Copies the pending exception value to the resume position of this run.
uint8_t* ResumeAtCatch(VMContext* ctx) {
    uint8_t* sp = g_VMUnwind.sp - 16;
    VMStackValue slot(sp);
    // The value is copied before the pending and dispatching marks are cleared. It lands 16 bytes
    // below the restored stack pointer, on top of the stack the try began with, as
    // CatchEntryMatches required.
    slot->InitCopy(*Exception_GetPending());
    g_VMUnwind.pending = false;
    Exception_SetDispatching(false);
    g_CurrentArgumentCount = g_VMUnwind.argc;
    g_pCurrentArguments = g_VMUnwind.args;
    ctx->argc = g_VMUnwind.argc;
    ctx->args = g_VMUnwind.args;
    return sp;
}

// Executes the bodies of one run until the base body ends, the run is ended or an exception leaves
// it. Calls do not recurse here: VM_CallCode changes the context and the same loop goes on with
// the new body.
void VM_RunLoop(VMContext* ctx, RValue* result) {
    ++g_VMCounters.runs;
    uint8_t* sp = reinterpret_cast<uint8_t*>(ctx->frame);
    VM_JumpTo(ctx, ctx->position);
    for (;;) {
        try {
            for (;;) {
                while (ctx->position < ctx->size) {
                    // Checked before each instruction, so a handler starts with at least
                    // VM_STACK_MARGIN bytes free below sp.
                    if (sp - ctx->stackBase < VM_STACK_MARGIN) sp = VM_GrowStack(sp, ctx);
                    // With a budget of 3 the loop sees 3, 2 and 1, runs three instructions and
                    // stops when it sees 0. The decrement has then made the value -1, which means
                    // no limit, so it is set back to 0; enclosing runs that share the budget then
                    // stop too.
                    if (g_vmBudget >= 0 && g_vmBudget-- == 0) {
                        // The budget ran out: every run ends before its next instruction.
                        g_vmBudget = 0;
                        VM_ReleaseRun(ctx);
                        ctx->ended = true;
                        ctx->returned = false;
                        break;
                    }
                    // The instruction's position and the next one's come from the
                    // decoded positions (the position is always that of the next
                    // index here), not from the words: no load waits on another.
                    const int32_t index = ctx->nextIndex++;
                    const VMHandler handler = ctx->handlers[index];
                    const int32_t* positions = ctx->instructionPositions + index;
                    const int32_t at = positions[0];
                    ctx->position = positions[1];
                    ctx->instructionPosition = at;
                    ctx->statePosition = at;
                    ctx->skipTop = 0;
                    const uint32_t* wp = ctx->words + static_cast<uint32_t>(at) / 4;
                    if (__builtin_expect(g_debugStepMode >= 0 || g_debugBreakRequest, 0)) VM_DebugStep(ctx, at);
                    uint32_t w = *wp;
                    // A breakpoint the debugger patched in: the decoded handler is the
                    // original instruction's, which runs once the debugger lets go.
                    if (__builtin_expect(w == DEBUG_BREAK_WORD, 0)) w = VM_DebugBreakWord(ctx, wp);
                    sp = handler(w, sp, wp + 1, ctx);
                    if (ctx->ended) break;
                    // The handler returned although an exception was dispatched. If the target is
                    // this run, it resumes at once; if not, a C++ exception carries the value
                    // through the native code between the runs until the target's loop catches it.
                    if (g_VMUnwind.pending) {
                        if (g_VMUnwind.target != ctx) {
                            VM_ReleaseRun(ctx);
                            throw ZVTWLException(*Exception_GetPending());
                        }
                        sp = ResumeAtCatch(ctx);
                    }
                }
                if (ctx->depth <= 0 || ctx->ended) break;
                // A called body ran off its end: the call returns 0.
                ReleaseAtEnd(ctx->buffer, reinterpret_cast<uint8_t*>(ctx->frame));
                // The return gives the address above the arguments, and the result slot lies 16
                // bytes below it. The three fields are written directly because the slot holds
                // nothing that needs releasing.
                sp = VM_ReturnFromCall(sp, ctx) - 16;
                VM_Value(sp)->bits = 0;
                VM_Value(sp)->flags = 0;
                VM_Value(sp)->kind = VALUE_NUMBER;
            }
            break;
        } catch (const ZVTWLException& e) {
            // The try was already chosen and this run is its target, so position and self are set.
            // The outer loop enters the try block again and continues from the resume point.
            if (g_VMUnwind.pending && g_VMUnwind.target == ctx) {
                sp = ResumeAtCatch(ctx);
                continue;
            }
            if (!VM_HasTryHandler()) {
                VM_ReleaseRun(ctx);
                throw;
            }
            // Nobody has chosen a handler for this exception yet. The value is copied and thrown
            // again through JS_Throw, which can reach DispatchToTry; afterwards g_VMUnwind tells
            // whether this run, an outer one or none takes it.
            RValue thrown(e.value);
            g_VMUnwind.pending = false;
            try {
                JS_Throw(thrown);  // throws on when no handler takes it
            } catch (...) {
                VM_ReleaseRun(ctx);
                throw;
            }
            if (!g_VMUnwind.pending || g_VMUnwind.target != ctx) {
                VM_ReleaseRun(ctx);
                // The inner catch block is finished at this point, so a bare throw passes on the
                // original exception e and not one raised by JS_Throw.
                if (!g_VMUnwind.pending) throw;
                throw ZVTWLException(*Exception_GetPending());
            }
            sp = ResumeAtCatch(ctx);
        }
    }
    // A result exists only if the body returned and something lies below the frame. The ended flag
    // excludes runs that were stopped, whose stack content is not known.
    const bool valueLeft = ctx->returned && !ctx->ended && sp < reinterpret_cast<uint8_t*>(ctx->frame);
    if (valueLeft) {
        if (result != nullptr) {
            RValue_Destroy(result);
            RValue_CopyBits(result, VM_Value(sp));
        } else {
            RValue_Destroy(VM_Value(sp));
        }
        // The value was moved out bit by bit or destroyed, so the slot is cleared. The release
        // below may still cover it and would otherwise destroy the value a second time.
        VM_SetUnset(VM_Value(sp));
    }
    // What the body left below its result (or at its exit) is released.
    if (ctx->endState && !ctx->ended && ctx->depth == 0)
        ReleaseBody(ctx->buffer, reinterpret_cast<uint8_t*>(ctx->frame), ctx->statePosition, 0,
                    static_cast<size_t>(ctx->skipTop));
    else if (!ctx->endState && !ctx->ended && ctx->depth == 0)
        ReleaseAtEnd(ctx->buffer, reinterpret_cast<uint8_t*>(ctx->frame));
}

// Undoes a run's setup whether it ends normally or by an exception.
struct RunScope {
    VMContext* ctx;
    RValue* savedArgs;
    int savedArgc;
    ZVObjectBase* savedOwner;
    const VMErrorSource* savedSource;
    ~RunScope() {
        // Try records still open in any frame of the run (the base frame's,
        // or those an exception left) go with it.
        CCode* callee = ctx->code;
        for (VMFrame* frame = ctx->frame; frame != nullptr;) {
            // A call left by an exception gives self its prototype back.
            if (frame->savedBuffer != nullptr && callee != nullptr &&
                (callee->codeFlags & CODE_INDEX_STATICS_BIT) != 0 && frame->savedSelf != nullptr)
                frame->savedSelf->prototype = frame->savedPrototype;
            // The frame's saved code is the body one level out, which is the callee of the next
            // frame in the walk. The flag test above needs it to decide whether that call replaced
            // a prototype.
            callee = frame->savedCode;
            for (TryRecord* r = frame->tryRecords; r != nullptr;) {
                TryRecord* next = r->next;
                MemFree(r);
                r = next;
            }
            frame->tryRecords = nullptr;
            if (frame->savedBuffer == nullptr) break;
            // These are the locals of the calling bodies, kept in the frames. Those of the body
            // that was running are still in ctx and are freed after the walk.
            if (frame->savedLocalsNotOwned == 0) FreeLocals(frame->savedLocals);
            frame = FrameAt(ctx, frame->callerFrame);
        }
        g_pVMContext = ctx->outer;
        if (ctx->outer != nullptr) ctx->outer->inner = nullptr;
        g_pCurrentArguments = savedArgs;
        g_CurrentArgumentCount = savedArgc;
        CurrentArrayOwner = savedOwner;
        g_pVMErrorSource = savedSource;
        if (ctx->localsNotOwned == 0) FreeLocals(ctx->locals);
        ctx->locals = nullptr;
        // Comes last because the frames walked above lie in this memory.
        VMStack_Free(ctx);
    }
};

// Starts a run of its own on the native stack. A budget of 0 or more limits the number of
// instructions, and a negative one sets no new limit but still counts against that of an enclosing
// run. Returns false only if a budget was given and none of it is left.
bool ExecCode(CCode* code, ZVObjectBase* self, ZVObjectBase* other, RValue* result, ZVObjectBase* locals, int argc,
              RValue* args, int64_t budget) {
    if (code == nullptr || code->code == nullptr || !VM_Decode(code->code)) return true;
    if (g_nativeRuns >= kNativeRunLimit) {
        Error_Raise("Stack overflow detected - %s", code->name != nullptr ? code->name : "");
        return true;
    }
    struct NativeRun {
        NativeRun() { ++g_nativeRuns; }
        ~NativeRun() { --g_nativeRuns; }
    } nativeRun;
    VMBuffer* buffer = code->code;
    if (argc < 0) argc = 0;
    // The count is held between 0 and 1024, and arguments beyond that are not passed. Declared
    // parameters can still raise n above this, which the size check below covers.
    if (argc > 1024) argc = 1024;
    VMContext context;
    VMContext* ctx = &context;
    ctx->stackBase = VMStack_Alloc();
    ctx->stackSize = VM_STACK_SIZE;
    const int64_t savedBudget = g_vmBudget;
    if (budget >= 0) g_vmBudget = budget;
    // Puts the enclosing budget back, so a nested run with its own limit does not use up
    // instructions of the outer one. The return value is computed before this destructor runs and
    // so still sees the inner count.
    struct BudgetScope {
        int64_t saved;
        bool set;
        ~BudgetScope() {
            if (set) g_vmBudget = saved;
        }
    } budgetScope{savedBudget, budget >= 0};
    if (g_CommandLine.vmTrace) DebugConsole->Output("script = %s\n", code->name != nullptr ? code->name : "");
    const int declared = static_cast<int>(code->argumentCount);
    const int n = argc > declared ? argc : declared;
    // The stack of a new run is checked once here and not grown. RunScope does not exist yet at
    // this point, so the block has to be given back by hand before leaving.
    if (16 * static_cast<int64_t>(n) + 16 + static_cast<int64_t>(sizeof(VMFrame)) + VM_STACK_MARGIN > ctx->stackSize) {
        VMStack_Free(ctx);
        Error_Raise("too many arguments (%d) for %s", n, code->name != nullptr ? code->name : "");
        return true;
    }
    // Sixteen bytes at the very end stay unused and the arguments lie below them: with n = 2 the
    // array starts 48 bytes before the stack end.
    RValue* array = reinterpret_cast<RValue*>(ctx->StackEnd() - 16 - 16 * static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        if (i < argc && args != nullptr)
            RValue_CopyBits(&array[i], &args[i]);
        else
            VM_SetUndefined(&array[i]);
    }
    RunScope scope{ctx, g_pCurrentArguments, g_CurrentArgumentCount, CurrentArrayOwner, g_pVMErrorSource};
    g_pCurrentArguments = array;
    g_CurrentArgumentCount = n;
    CurrentArrayOwner = self;
    auto* frame = reinterpret_cast<VMFrame*>(reinterpret_cast<uint8_t*>(array) - sizeof(VMFrame));
    // Clearing the frame leaves savedBuffer null, which is how the code that walks or leaves
    // frames recognises the base of a run.
    std::memset(static_cast<void*>(frame), 0, sizeof(VMFrame));
    frame->tag = VM_FRAME_TAG;
    frame->savedArgc = n;
    frame->callerFrame = -1;
    ctx->frame = frame;
    ctx->position = 0;
    ctx->depth = 0;
    ctx->code = code;
    ctx->name = code->name;
    ctx->lineTable = code->lineTable;
    ctx->source = code->sourceText;
    ctx->self = self;
    ctx->other = other;
    ctx->args = array;
    ctx->argc = n;
    SwitchToBuffer(ctx, buffer);
    // The old innermost run becomes this one's outer before the global is replaced. Exceptions
    // follow this link to find a try in a calling run.
    ctx->outer = g_pVMContext;
    if (g_pVMContext != nullptr) g_pVMContext->inner = ctx;
    g_pVMContext = ctx;
    if (locals != nullptr) {
        ctx->locals = locals;
        ctx->localsNotOwned = 1;
    } else if ((code->codeFlags & 4u) != 0 || !buffer->usesLocals) {
        ctx->locals = nullptr;
        ctx->localsNotOwned = 1;
    } else {
        ctx->locals = VM_CreateLocals(GameLocalsCount());
        ctx->localsNotOwned = 0;
    }
    InstallErrorSource(ctx);
    VM_RunLoop(ctx, result);
    // The caller gets its own values back (they may have been written); the
    // padding the run added is released.
    for (int i = 0; i < n; ++i) {
        if (i < argc && args != nullptr)
            RValue_CopyBits(&args[i], &array[i]);
        else
            RValue_Destroy(&array[i]);
    }
    // Reaching exactly 0 counts as used up, even if the code has finished: a body that executes 3
    // instructions gives false with a budget of 3 and true with 4.
    return budget < 0 || g_vmBudget > 0;
}

void RunnerHook(CCode* code, CInstance* self, CInstance* other, RValue* result, int argc, RValue* args) {
    ExecCode(code, rv::AsObject(self), rv::AsObject(other), result, nullptr, argc, args, -1);
}

void LinkExecCode(CCode* code, ZVObjectBase* self, ZVObjectBase* other, RValue* result, ZVObjectBase* locals,
                  int argc, RValue* args, ZVObjectBase* arguments) {
    (void)arguments;
    ExecCode(code, self, other, result, locals, argc, args, -1);
}

ZVObjectBase* LinkCreateLocals(CCode* code, ZVObjectBase* outerScope) {
    // Code with this flag runs without a Locals object, so there is nothing to link to the outer
    // scope.
    if (code != nullptr && (code->codeFlags & 4u) != 0) return nullptr;
    ZVObjectBase* locals = VM_CreateLocals(GameLocalsCount());
    VM_SetOuterScope(locals, outerScope);
    return locals;
}

// The entries are matched by position, so their order must follow the members of
// JSInterpreterLink.
const JSInterpreterLink kLink = {LinkExecCode, LinkCreateLocals, PushTry, PopTry};

}  // namespace

void VM_ExecCode(CCode* code, ZVObjectBase* self, ZVObjectBase* other, RValue* result, ZVObjectBase* locals, int argc,
                 RValue* args) {
    ExecCode(code, self, other, result, locals, argc, args, -1);
}

bool VM_ExecCodeBudget(CCode* code, ZVObjectBase* self, ZVObjectBase* other, RValue* result, int argc, RValue* args,
                       int64_t budget) {
    // Negative budgets become 0, because -1 would mean no limit. With 0 the run stops before its
    // first instruction and the result is false.
    return ExecCode(code, self, other, result, nullptr, argc, args, budget < 0 ? 0 : budget);
}

bool VM_ExecCodeBudgetLocals(CCode* code, ZVObjectBase* self, ZVObjectBase* other, RValue* result,
                             ZVObjectBase* locals, int64_t budget) {
    return ExecCode(code, self, other, result, locals, 0, nullptr, budget < 0 ? 0 : budget);
}

void VM_SetPumpHook(VMPumpHook hook) { g_pumpHook = hook; }

void VM_CountBranch() {
    // Runs the pump hook on every 4096th branch: the first time when the count stands at 4095,
    // then at 8191. This lets a long script loop still process window messages, while most
    // branches pay only for a test and an increment.
    if ((g_VMBranchCount & 0xFFFu) == 0xFFFu) {
        ++g_VMCounters.pumps;
        if (g_pumpHook != nullptr) g_pumpHook();
    }
    ++g_VMBranchCount;
}

// Connects the interpreter to the script side through function pointers. The free hook matters for
// memory too: it is what drops a buffer's share of the decode cache when the buffer goes away.
void VM_Install() {
    Code_SetBytecodeRunner(RunnerHook);
    Code_SetBytecodeCheck(VM_CheckCode);
    VMBuffer_SetFreeHook(VM_FreeDecoded);
    JS_SetInterpreterLink(&kLink);
    Exception_SetVMDispatch(DispatchToTry);
    VM_InstallDebugHooks();
}

// Installed when the library is linked in (its link interface keeps this).
extern "C" {
// The initialiser runs VM_Install during static initialisation, and the comma expression then
// gives the variable the value 1. kLink holds only function addresses, so it is ready before that.
int tw_vm_hooks = (VM_Install(), 1);
}
