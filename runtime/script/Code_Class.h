// Code objects: the runtime's handle on one piece of executable script (an
// object event, a script, a global-initialisation script, a room's or an
// instance's creation code), bound by its code index to a compiled function of
// the game, plus the table of code objects that rooms fill and the one entry
// point every caller runs code through.
#pragma once
#include <cstdint>

#include "core/Code_Main.h"

class CInstance;
class ZVObjectBase;
struct CompiledScriptEntry;
struct VMBuffer;

// Kinds of code object (1 + the constructor's kind offset).
constexpr int32_t CODE_KIND_CODE = 1;
constexpr int32_t CODE_KIND_CODE_ALT = 2;
constexpr int32_t CODE_KIND_CONSTANT = 3;

// The top bit of a code index marks code that has static variables.
constexpr uint32_t CODE_INDEX_STATICS_BIT = 0x80000000u;

class CCode {
public:
    // Binds the code index (top bit cleared) to its compiled function and
    // joins the list of all code objects.
    CCode(int codeIndex, uint8_t kindOffset);
    // Leaves the list of all code objects unless unlisted; deletes the bytecode.
    virtual ~CCode();
    CCode(const CCode&) = delete;
    CCode& operator=(const CCode&) = delete;

    CCode* next = nullptr;         // list of all code objects, newest first
    int32_t kind = CODE_KIND_CODE;  // 1 and 2 run code, 3 yields the constant
    uint8_t flag = 0;               // set at construction; nothing reads it
    const char* sourceText = nullptr;
    RValue constant;                // the value a kind-3 object yields
    // Bytecode, its line table and the counts below belong to the interpreter
    // build; compiled code never sets them.
    VMBuffer* code = nullptr;
    VMBuffer* lineTable = nullptr;
    const char* sourceCopy = nullptr;
    const char* name = nullptr;     // not owned
    uint32_t codeIndex = 0;         // top bit cleared
    CompiledScriptEntry* compiledEntry = nullptr;
    uint8_t unlisted = 0;           // set: the destructor leaves the list alone
    uint32_t scriptFlag = 0;        // 1: called as a script, 0: as an event
    uint32_t locals = 0;
    uint32_t argumentCount = 0;
    uint32_t codeFlags = 0;         // holds CODE_INDEX_STATICS_BIT from the index
    ZVObjectBase* functionObject = nullptr;  // made on first demand
};

// Head and length of the list of all code objects.
CCode* Code_GetListHead();
int Code_GetListCount();

// Appends a code object for the code index (null for -1) to the code-object
// table; returns its table index, or 0 when the table cannot grow.
int Code_CreateFromIndex(int codeIndex, uint8_t kindOffset);
// Entry of the code-object table; null outside it.
CCode* Code_GetByIndex(int tableIndex);
int Code_GetTableCount();
// Deletes every code object of the table and frees it (shutdown).
void Code_FreeTable();

// Runs a code object: a compiled script with no arguments, a compiled event,
// or a constant copied into result. Always true; errors travel as exceptions.
bool Code_Execute(CInstance* self, CInstance* other, CCode* code, RValue* result, int callFlag);
// The two wrappers events, rooms, global initialisation and script calls use.
inline bool Code_ExecuteOrReport(CInstance* self, CInstance* other, CCode* code, RValue* result, int callFlag) {
    return Code_Execute(self, other, code, result, callFlag);
}
inline bool Code_ExecuteForScript(CInstance* self, CInstance* other, CCode* code, RValue* result, int callFlag) {
    return Code_Execute(self, other, code, result, callFlag);
}

// "-oldexec" clears this (set by default): while clear no code runs.
void Code_SetExecEnabled(bool enabled);
extern bool g_CodeExecEnabled;
inline bool Code_GetExecEnabled() { return g_CodeExecEnabled; }

// Set by the loader when the data file has a code chunk.
void Code_SetCodeChunkSeen(bool seen);
bool Code_GetCodeChunkSeen();
// Compiled scripts are linked into this program.
constexpr bool Code_IsCompiledMode() { return true; }

// ---- bytecode ----
// A code entry of the data file's code chunk that carries bytecode. Code
// indices whose compiled-script entry has no function run this bytecode in
// the interpreter instead (data files made by other tools, test files).
struct CodeBytecodeEntry {
    const char* name;       // inside the data file; may be null
    const uint32_t* words;  // inside the data file
    int32_t size;           // bytes
    uint16_t locals;
    uint16_t argsWord;      // argument count in the low 13 bits, flags above
    uint32_t scriptOffset;  // new format: the entry's fifth word
};
// The loader records every code entry in code-index order (null words for an
// entry without bytecode).
void Code_ClearBytecodeEntries();
void Code_AddBytecodeEntry(const CodeBytecodeEntry& entry);
int Code_GetBytecodeEntryCount();
// The entry of a code index, null outside the table.
const CodeBytecodeEntry* Code_GetBytecodeEntry(int codeIndex);
// True when the code index has no compiled function but bytecode of at least
// one word: code objects made for it run in the interpreter.
bool Code_UsesBytecode(int codeIndex);

// The interpreter's side, installed when it is linked in: running a code
// object's bytecode with the current arguments, and checking a body of words
// (false with a message in error when it is malformed).
using CodeBytecodeRunner = void (*)(CCode* code, CInstance* self, CInstance* other, RValue* result, int argc,
                                    RValue* args);
using CodeBytecodeCheck = bool (*)(const uint32_t* words, int32_t size, char* error, int errorSize);
void Code_SetBytecodeRunner(CodeBytecodeRunner runner);
void Code_SetBytecodeCheck(CodeBytecodeCheck check);
// Checks the bytecode of every code index that runs in the interpreter;
// false with a message naming the first malformed entry. True when no
// interpreter is installed (no bytecode runs then).
bool Code_CheckBytecode(char* error, int errorSize);
