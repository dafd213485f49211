// The bytecode interpreter: the instruction format, decoding a code body into
// its handler array and position map, the run state of one run (context,
// call frames, try records on a VM stack of mixed-width items), the run loop,
// bytecode-to-bytecode calls and returns, and the interpreter's errors.
//
// The script layer reaches it only through hooks (the code runner and the
// bytecode check of script/Code_Class.h, the interpreter link of
// core/Method.h, the try search of script/Exception.h), which VM_Install
// fills in; linking the library installs them at start-up.
#pragma once
#include <cstdint>

#include "core/Code_Main.h"
#include "core/VMErrorSource.h"
#include "script/VMBuffer.h"

class CCode;
class CInstance;
struct CScript;
class ZVObjectBase;

// ---- the instruction word ----
// bits 24-31 opcode byte (low 5 bits: handler slot; 0x40 operand words
// follow; 0x20 branch form; 0x80 one-type form), 20-23 data type 2, 16-19
// data type 1, 8-11 mode nibble, 0-15 signed immediate, 0-22 branch offset
// in words (branch form).
enum VMDataType : uint32_t {
    VM_TYPE_DOUBLE = 0,
    VM_TYPE_FLOAT = 1,
    VM_TYPE_INT = 2,
    VM_TYPE_LONG = 3,
    VM_TYPE_BOOL = 4,
    VM_TYPE_VARIABLE = 5,
    VM_TYPE_STRING = 6,
    VM_TYPE_DSTRING = 7,
    VM_TYPE_DELETE = 8,
    VM_TYPE_UNDEFINED = 9,
    VM_TYPE_ERROR = 15,
};

enum VMOpcode : uint8_t {
    VM_OP_POPV = 0x05,
    VM_OP_POP = 0x45,
    VM_OP_CONV = 0x07,
    VM_OP_MUL = 0x08,
    VM_OP_DIV = 0x09,
    VM_OP_REM = 0x0A,
    VM_OP_MOD = 0x0B,
    VM_OP_ADD = 0x0C,
    VM_OP_SUB = 0x0D,
    VM_OP_AND = 0x0E,
    VM_OP_OR = 0x0F,
    VM_OP_XOR = 0x10,
    VM_OP_NEG = 0x11,
    VM_OP_NOT = 0x12,
    VM_OP_SHL = 0x13,
    VM_OP_SHR = 0x14,
    VM_OP_SET = 0x15,
    VM_OP_PUSHV = 0x80,
    VM_OP_PUSH = 0xC0,
    VM_OP_PUSHL = 0xC1,
    VM_OP_PUSHG = 0xC2,
    VM_OP_PUSHB = 0xC3,
    VM_OP_PUSHI = 0x84,
    VM_OP_DUP = 0x86,
    VM_OP_CALLV = 0x99,
    VM_OP_CALL = 0xD9,
    VM_OP_RET = 0x9C,
    VM_OP_EXIT = 0x9D,
    VM_OP_POPZ = 0x9E,
    VM_OP_B = 0xB6,
    VM_OP_BT = 0xB7,
    VM_OP_BF = 0xB8,
    VM_OP_PUSHENV = 0xBA,
    VM_OP_POPENV = 0xBB,
    VM_OP_BREAK = 0xFF,
};

// Operand size of a type nibble as the disassembly counts it: 8 for 0 and 3,
// 4 for 1, 2, 4, 5, 6, else 0.
int VM_DataTypeSize(uint32_t type);
// Instruction length in bytes: 4, plus the operand size of data type 1 when
// bit 30 is set (the decoder's table also gives 4 for type 7).
inline int VM_InstructionLength(uint32_t word) {
    static constexpr uint8_t kSize[16] = {8, 4, 4, 8, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0};
    return 4 + ((word & 0x40000000u) != 0 ? kSize[(word >> 16) & 0xFu] : 0);
}
// Whether the opcode byte is one the interpreter knows.
bool VM_IsKnownOpcode(uint8_t opcode);
// Branch target of a branch-form word at position.
inline int64_t VM_BranchTarget(uint32_t word, int32_t position) {
    int32_t offset = static_cast<int32_t>(word << 9) >> 9;
    return static_cast<int64_t>(position) + 4 * static_cast<int64_t>(offset);
}

// Checks a body: every instruction inside it, every opcode known, branch
// targets on an instruction start or the end, call and string operands
// inside their tables. False with the reason in error.
bool VM_CheckCode(const uint32_t* words, int32_t size, char* error, int errorSize);
// Builds the buffer's handler array and position map once (buffers over the
// same words share the first one's arrays). False, leaving the buffer
// undecoded, when the body is malformed.
bool VM_Decode(VMBuffer* buffer);
// Drops the arrays when this buffer made them (the buffer destructor's hook).
void VM_FreeDecoded(VMBuffer* buffer);
// The handler of an opcode-table slot, and a name for a handler (tests).
VMHandler VM_OpcodeHandler(int slot);
const char* VM_HandlerName(VMHandler handler);

// ---- the run state ----
constexpr uint32_t VM_FRAME_TAG = 0xAABBCCDDu;
constexpr int32_t VM_STACK_SIZE = 0x8000;
constexpr int32_t VM_STACK_GROWTH = 0x4000;
constexpr int32_t VM_STACK_MARGIN = 0x400;
// The most arguments a called body may declare (padded with undefined).
constexpr int VM_MAX_CALL_ARGUMENTS = 0x10000;
// The most a run's stack grows to for a call's frame and arguments (bytes).
constexpr int64_t VM_MAX_STACK_SIZE = 0x1000000;

struct TryRecord;

// One call record on the VM stack, directly below the callee's arguments.
struct VMFrame {
    uint32_t tag;
    int32_t savedPosition;
    int32_t savedCallWord;
    int32_t savedArgc;
    int32_t callerFrame;  // distance from the stack end; -1 when none
    int32_t savedLocalsNotOwned;
    int32_t callerArgs;   // distance from the stack end
    int32_t pad;          // bytes the arguments moved down to keep their alignment (0 or 4)
    ZVObjectBase* savedSelf;
    ZVObjectBase* savedOther;
    CCode* savedCode;
    VMBuffer* savedBuffer;  // null in the base frame of a run
    VMBuffer* savedLineTable;
    const char* savedSource;
    const char* savedName;
    TryRecord* tryRecords;
    ZVObjectBase* savedLocals;
    int64_t callPosition;  // the caller's call instruction (the spare word)
    ZVObjectBase* savedPrototype;
};
static_assert(sizeof(VMFrame) == 120, "a call frame is 120 bytes");

// A try block opened in a call (heap, 48 bytes).
struct TryRecord {
    TryRecord* next;
    ZVObjectBase* savedSelf;
    ZVObjectBase* savedOther;
    int32_t stackPosition;  // distance from the stack end
    int32_t catchPosition;  // -1 none
    int32_t finallyPosition;
    int32_t savedArgc;
    int32_t argsPosition;   // distance from the stack end
    int32_t hookPosition;   // the try hook's call instruction
};
static_assert(sizeof(TryRecord) == 48, "a try record is 48 bytes");

struct VMContext {
    VMContext* inner = nullptr;
    VMContext* outer = nullptr;
    uint8_t* stackBase = nullptr;
    int32_t localsNotOwned = 1;
    ZVObjectBase* locals = nullptr;
    ZVObjectBase* self = nullptr;
    ZVObjectBase* other = nullptr;
    CCode* code = nullptr;
    RValue* args = nullptr;
    int32_t argc = 0;
    const uint32_t* words = nullptr;
    VMFrame* frame = nullptr;
    VMBuffer* buffer = nullptr;
    int32_t callWord = 0;
    const char* name = nullptr;
    VMBuffer* lineTable = nullptr;
    const char* source = nullptr;
    int32_t stackSize = 0;
    int32_t position = 0;
    int32_t nextIndex = 0;
    int32_t depth = 0;
    int32_t size = 0;
    int32_t instructionPosition = 0;
    VMHandler* handlers = nullptr;
    int32_t* positionMap = nullptr;
    int32_t* instructionPositions = nullptr;  // the body's, by instruction index
    // Beyond the run state proper: whether the block came from the pool,
    // whether the body ended with ret (its value is the result), and where
    // error reports look.
    bool pooledStack = true;
    // The arguments of the builtin being called on the VM stack, and the
    // aligned copy its handler sees instead (null when it sees the stack).
    uint8_t* builtinArgs = nullptr;
    const RValue* builtinArgsCopy = nullptr;
    bool returned = false;
    bool ended = false;  // the run was stopped (an error with errors suppressed, the budget)
    // Where the checked stack state describes the current body's stack: the
    // instruction it is the state before (-1: not known), less the top
    // skipTop items (already gone); endState: the body ended with ret or exit.
    int32_t statePosition = -1;
    int32_t skipTop = 0;
    bool endState = false;
    VMErrorSource errorSource;

    uint8_t* StackEnd() const { return stackBase + stackSize; }
};

// The innermost run, or null.
extern VMContext* g_pVMContext;

// ---- runs ----
// Runs the code object's bytecode with self and other, the arguments (the
// run borrows them and gives back the first argc) and the locals object
// (null: the run makes its own). The value a ret leaves at depth 0 goes into
// result (released first) when result is given.
void VM_ExecCode(CCode* code, ZVObjectBase* self, ZVObjectBase* other, RValue* result, ZVObjectBase* locals,
                 int argc, RValue* args);
// VM_ExecCode stopping after budget instructions (fuzzing, tools): the run
// then ends as an exit would; false when the budget ran out.
bool VM_ExecCodeBudget(CCode* code, ZVObjectBase* self, ZVObjectBase* other, RValue* result, int argc,
                       RValue* args, int64_t budget);
// The same with a locals object (null: the run makes its own) and no
// arguments (the debugger's watches).
bool VM_ExecCodeBudgetLocals(CCode* code, ZVObjectBase* self, ZVObjectBase* other, RValue* result,
                             ZVObjectBase* locals, int64_t budget);
// Enters a bytecode call of script inside the run: argc arguments at args on
// the VM stack, argument 0 on top. Returns the new stack pointer (the frame).
uint8_t* VM_CallCode(CScript* script, int argc, uint8_t* args, VMContext* ctx, ZVObjectBase* locals);
// Leaves the current call; returns the stack pointer just above the callee's
// arguments (frame + 120 for the base frame).
uint8_t* VM_ReturnFromCall(uint8_t* sp, VMContext* ctx);
// Replaces the stack block by one 0x4000 bytes larger; returns the moved sp.
uint8_t* VM_GrowStack(uint8_t* sp, VMContext* ctx);
// A new "Locals" struct of slotCount unset slots.
ZVObjectBase* VM_CreateLocals(int slotCount);
// The outer-scope link of a Locals object: the Locals object of the scope a
// function was made in, which the argument scope walks outward. It is kept
// as the object's prototype, so the collector keeps the outer scope alive
// as long as an inner one references it. Null when there is none.
ZVObjectBase* VM_OuterScope(const ZVObjectBase* locals);
void VM_SetOuterScope(ZVObjectBase* locals, ZVObjectBase* outer);
// True when a try record with a catch or finally position exists in a
// running body.
bool VM_HasTryHandler();
// The interpreter's runtime error: formats the text (1024 bytes at most) and
// reports it (a script exception once the variable tables exist). While
// errors are suppressed it only ends the current run.
void VM_Error(VMContext* ctx, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The text of the most recent interpreter error on this thread, suppressed
// ones included ("" before the first); read by tests and the debugger.
const char* VM_LastErrorText();
void VM_ClearLastError();
// The run loop's branch counter (the SDL event pump runs every 4096 branches).
extern uint32_t g_VMBranchCount;
// The counts of instructions run, calls and returns (tests, benchmarks).
struct VMCounters {
    uint64_t runs;
    uint64_t calls;
    uint64_t returns;
    uint64_t pumps;
};
extern VMCounters g_VMCounters;
// Called every 4096 branches (the window's event pump); replaceable by tests.
using VMPumpHook = void (*)();
void VM_SetPumpHook(VMPumpHook hook);

// The kind of a value: the low 24 bits of its kind word.
inline uint32_t Value_GetKind(const RValue* value) { return value->Kind(); }

// Installs the interpreter's hooks into the script layer (idempotent).
void VM_Install();
// The same, as start-up names it (the hooks are installed when the program
// starts; calling it again changes nothing).
inline void VM_Init() { VM_Install(); }
