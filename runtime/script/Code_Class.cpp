/*
 * Makes code objects, binds each one to a compiled function or to data-file bytecode, and runs
 * them through a single function. The bytecode entries have to be recorded before code objects are
 * made, because the constructor settles the binding once and copies counts and flags out of the
 * entry. Objects sit in an intrusive list kept by the constructor and destructor, while a separate
 * growable table owns those made by Code_CreateFromIndex. The bytecode runner is a hook; while it
 * is null, bytecode objects run nothing.
 */
#include "script/Code_Class.h"

#include "core/Profiler.h"

#include <cstring>

#include "core/ErrorReport.h"
#include "core/MemoryManager.h"
#include "script/CompiledLinkage.h"
#include "script/Script_Main.h"
#include "script/VMBuffer.h"

#include <cstdio>
#include <vector>

namespace {

CCode* g_codeListHead = nullptr;
int g_codeListCount = 0;

CCode** g_codeTable = nullptr;
int g_codeTableCount = 0;
int g_codeTableCapacity = 0;

bool g_codeChunkSeen = false;

const char g_emptyText[] = "";

// Built on first use, so entries can be added even during another file's static initialisation.
// Adding may move the storage, so a pointer from Code_GetBytecodeEntry holds only until the next
// add or clear.
std::vector<CodeBytecodeEntry>& BytecodeEntries() {
    static std::vector<CodeBytecodeEntry> entries;
    return entries;
}
CodeBytecodeRunner g_bytecodeRunner = nullptr;
CodeBytecodeCheck g_bytecodeCheck = nullptr;

bool StartsWith(const char* text, const char* prefix, size_t length) {
    return text != nullptr && std::strncmp(text, prefix, length) == 0;
}

}  // namespace

bool g_CodeExecEnabled = true;

CCode::CCode(int codeIndexArg, uint8_t kindOffset) {
    const uint32_t rawIndex = static_cast<uint32_t>(codeIndexArg);
    // An index of 0x80000005 gives codeIndex 5 and codeFlags 0x80000000.
    codeIndex = rawIndex & ~CODE_INDEX_STATICS_BIT;
    codeFlags = rawIndex & CODE_INDEX_STATICS_BIT;

    // Compiled build: the entry of the compiled-script table at the index. An
    // index beyond the table (a broken data file) leaves a code object that
    // runs nothing.
    sourceText = g_emptyText;
    if (Code_UsesBytecode(static_cast<int>(codeIndex))) {
        // No compiled function for the index: its bytecode runs instead.
        const CodeBytecodeEntry* e = Code_GetBytecodeEntry(static_cast<int>(codeIndex));
        code = new VMBuffer(e->words, e->size, e->locals, e->argsWord);
        name = e->name;
        locals = e->locals;
        argumentCount = e->argsWord & 0x1FFFu;
        // An argsWord of 0x4003 gives 3 arguments and adds 0x4003 >> 13 = 2 to the flags. The
        // shift leaves three bits at most, so it cannot disturb the statics bit at the top.
        codeFlags |= static_cast<uint32_t>(e->argsWord) >> 13;
        scriptFlag = e->scriptOffset;
    } else if (CompiledScriptEntry* entry = CompiledLinkage_GetEntry(static_cast<int>(codeIndex))) {
        compiledEntry = entry;
        name = entry->name;
        // The flag picks the signature Code_Execute casts the function to, so a script whose name
        // has neither prefix would be called as an event, without a result or argument list.
        if (StartsWith(name, "twl_Script", 10) || StartsWith(name, "twl_GlobalScript", 16)) scriptFlag = 1;
    }

    sourceCopy = sourceText;
    flag = 1;
    // Offsets 0 and 1 give the kinds that run code; offset 2 gives kind 3, the constant.
    kind = static_cast<int32_t>(kindOffset) + 1;
    constant.bits = 0;
    constant.flags = 0;
    constant.kind = VALUE_UNSET;

    next = g_codeListHead;
    g_codeListHead = this;
    ++g_codeListCount;
}

CCode::~CCode() {
    if (!unlisted) {
        // Walking the links rather than the nodes lets the head and a middle object be removed by
        // the same assignment.
        for (CCode** link = &g_codeListHead; *link != nullptr; link = &(*link)->next) {
            if (*link == this) {
                *link = next;
                --g_codeListCount;
                break;
            }
        }
    }
    delete code;
    code = nullptr;
    lineTable = nullptr;
}

CCode* Code_GetListHead() { return g_codeListHead; }
int Code_GetListCount() { return g_codeListCount; }

int Code_CreateFromIndex(int codeIndex, uint8_t kindOffset) {
    if (g_codeTableCapacity < g_codeTableCount + 1) {
        // A full table of 10 grows to (30 + 1) / 2 = 15. From 0 the formula yields 0, so the
        // compiled code count sizes the first block.
        int capacity = (g_codeTableCapacity * 3 + 1) / 2;
        if (capacity == 0) capacity = CompiledLinkage_CodeCount();
        // With no code count known yet the table still has to take the entry.
        if (capacity < g_codeTableCount + 1) capacity = g_codeTableCount + 8;
        void* grown = MemRealloc(g_codeTable, static_cast<size_t>(capacity) * sizeof(CCode*));
        if (grown == nullptr) return 0;
        g_codeTable = static_cast<CCode**>(grown);
        g_codeTableCapacity = capacity;
    }
    CCode* created = nullptr;
    if ((g_codeChunkSeen || Code_IsCompiledMode()) && codeIndex != -1) created = new CCode(codeIndex, kindOffset);
    // An index of -1 still takes a slot, holding null, so table positions keep matching the order
    // of the calls. Code_Execute accepts that null and does nothing.
    g_codeTable[g_codeTableCount] = created;
    return g_codeTableCount++;
}

CCode* Code_GetByIndex(int tableIndex) {
    if (tableIndex < 0 || tableIndex >= g_codeTableCount) return nullptr;
    return g_codeTable[tableIndex];
}

int Code_GetTableCount() { return g_codeTableCount; }

void Code_FreeTable() {
    // Null slots are harmless to delete. Code objects made outside the table are not touched and
    // stay in the list.
    for (int i = 0; i < g_codeTableCount; ++i) delete g_codeTable[i];
    MemFree(g_codeTable);
    g_codeTable = nullptr;
    g_codeTableCount = 0;
    g_codeTableCapacity = 0;
}

bool Code_Execute(CInstance* self, CInstance* other, CCode* code, RValue* result, int callFlag) {
    (void)callFlag;  // read by the interpreter only
    if (!g_CodeExecEnabled || code == nullptr) return true;
    Error_SetHappened(false);
    if (g_ProfilerActive) g_Profiler.Begin(PROFILE_CODE, code->codeIndex);
    ProfileScope profiled;

    if (code->kind == CODE_KIND_CODE || code->kind == CODE_KIND_CODE_ALT) {
        CompiledScriptEntry* entry = code->compiledEntry;
        if (entry != nullptr && entry->function != nullptr) {
            if (code->scriptFlag == 1) {
                // A compiled script writes its result through a reference, so a caller that passes
                // no result still needs a value for it to write to.
                RValue scratch;
                RValue& out = result != nullptr ? *result : scratch;
                reinterpret_cast<CompiledScriptFunction>(entry->function)(self, other, out, 0, nullptr);
            } else {
                reinterpret_cast<CompiledEventFunction>(entry->function)(self, other);
            }
        } else if (code->code != nullptr && code->code->size > 0 && g_bytecodeRunner != nullptr) {
            // Unlike the compiled call, which passes no arguments, bytecode receives the arguments
            // current at this moment.
            g_bytecodeRunner(code, self, other, result, g_CurrentArgumentCount, g_pCurrentArguments);
        }
        // A code object with neither a compiled entry nor bytecode runs nothing.
    } else if (code->kind == CODE_KIND_CONSTANT && result != nullptr) {
        RValue_Assign(result, &code->constant);
    }
    return true;
}

void Code_SetExecEnabled(bool enabled) { g_CodeExecEnabled = enabled; }
void Code_SetCodeChunkSeen(bool seen) { g_codeChunkSeen = seen; }
bool Code_GetCodeChunkSeen() { return g_codeChunkSeen; }

void Code_ClearBytecodeEntries() { BytecodeEntries().clear(); }
void Code_AddBytecodeEntry(const CodeBytecodeEntry& entry) { BytecodeEntries().push_back(entry); }
int Code_GetBytecodeEntryCount() { return static_cast<int>(BytecodeEntries().size()); }

const CodeBytecodeEntry* Code_GetBytecodeEntry(int codeIndex) {
    if (codeIndex < 0 || codeIndex >= static_cast<int>(BytecodeEntries().size())) return nullptr;
    return &BytecodeEntries()[static_cast<size_t>(codeIndex)];
}

bool Code_UsesBytecode(int codeIndex) {
    const CodeBytecodeEntry* e = Code_GetBytecodeEntry(codeIndex);
    if (e == nullptr || e->words == nullptr || e->size < 4) return false;
    const CompiledScriptEntry* compiled = CompiledLinkage_GetEntry(codeIndex);
    // A linked entry with a null function counts as not compiled, so the bytecode is used; when
    // both exist, the compiled function wins.
    return compiled == nullptr || compiled->function == nullptr;
}

void Code_SetBytecodeRunner(CodeBytecodeRunner runner) { g_bytecodeRunner = runner; }
void Code_SetBytecodeCheck(CodeBytecodeCheck check) { g_bytecodeCheck = check; }

// Stops at the first malformed entry and writes error only then, so a caller must not read error
// after true. Entries that have a compiled function are skipped, since their bytecode would not
// run.
bool Code_CheckBytecode(char* error, int errorSize) {
    if (g_bytecodeCheck == nullptr) return true;
    char reason[256];
    for (int i = 0; i < Code_GetBytecodeEntryCount(); ++i) {
        if (!Code_UsesBytecode(i)) continue;
        const CodeBytecodeEntry* e = Code_GetBytecodeEntry(i);
        // Emptied for each entry so that a check which fails without writing a reason still leaves
        // a terminated string for the message.
        reason[0] = '\0';
        if (!g_bytecodeCheck(e->words, e->size, reason, sizeof reason)) {
            std::snprintf(error, static_cast<size_t>(errorSize), "code entry %d (%s): %s", i,
                          e->name != nullptr ? e->name : "", reason);
            return false;
        }
    }
    return true;
}
