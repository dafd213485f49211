/*
 * Keeps the script table as two parallel arrays, one of script objects and one of owned name
 * copies, and runs scripts out of it. Script_LoadChunk fills the arrays from the file image, then
 * Script_Prepare binds each script and runs the global-initialisation code, so the chunk and the
 * init list must both be in place before it. Name searches go through a hash index built on demand
 * or a backward scan of the names. Script_Call publishes the arguments in two globals for the
 * length of the call, then runs either the script's code object or its compiled function.
 */
#include "script/Script_Main.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "core/Code_Main.h"
#include "core/Console.h"
#include "core/ErrorReport.h"
#include "core/MemoryManager.h"
#include "core/ScriptRef.h"
#include "script/Code_Class.h"
#include "script/Code_Variable.h"
#include "script/CompiledLinkage.h"
#include "script/Error.h"
#include "script/Script_WorldHooks.h"

RValue* g_pCurrentArguments = nullptr;
int g_CurrentArgumentCount = 0;

namespace {

// Both arrays are indexed by script index and hold g_scriptCount entries. Lookups test an entry
// for null before using it.
CScript** g_scripts = nullptr;
char** g_scriptNames = nullptr;
int g_scriptCount = 0;
int g_scriptCapacity = 0;

int32_t* g_globalInitList = nullptr;
int g_globalInitListCount = 0;
// Code objects made from the list above. g_globalInitCount can end below g_globalInitListCount,
// because Script_Prepare stops early when the game is ending.
CCode** g_globalInitCode = nullptr;
int g_globalInitCount = 0;

char g_loadError[256] = "";

constexpr const char* kScriptPrefix = "twl_Script_";
// Must equal the length of kScriptPrefix, as Script_GetShortName skips this many characters.
constexpr size_t kScriptPrefixLength = 11;

// Script index by full name, built on the first search after the table
// changes (linking resolves every function record by name, so a scan per
// name would cost scripts x records). Keys view the table's own name copies.
// A name given to several scripts answers with the last, as a scan from the
// end does.
std::unordered_map<std::string_view, int> g_scriptIndex;
bool g_scriptIndexBuilt = false;

// The keys view memory owned by g_scriptNames, so this has to run before those names are freed.
void ForgetScriptIndex() {
    g_scriptIndex.clear();
    g_scriptIndexBuilt = false;
}

const std::unordered_map<std::string_view, int>& ScriptIndex() {
    if (!g_scriptIndexBuilt) {
        g_scriptIndex.clear();
        g_scriptIndex.reserve(static_cast<size_t>(g_scriptCount));
        // Ascending order lets a later duplicate overwrite an earlier one: a name at indices 2 and
        // 5 ends up as 5.
        for (int i = 0; i < g_scriptCount; ++i)
            if (g_scriptNames[i] != nullptr) g_scriptIndex[g_scriptNames[i]] = i;
        g_scriptIndexBuilt = true;
    }
    return g_scriptIndex;
}

void DeleteScripts() {
    // The linkage caches map script indices and compiled functions to these
    // scripts and their function objects: a later table must not meet them.
    CompiledLinkage_ResetCaches();
    ForgetScriptIndex();
    for (int i = 0; i < g_scriptCount; ++i) {
        delete g_scripts[i];
        MemFree(g_scriptNames[i]);
    }
    MemFree(g_scripts);
    MemFree(g_scriptNames);
    g_scripts = nullptr;
    g_scriptNames = nullptr;
    g_scriptCount = 0;
    g_scriptCapacity = 0;
}

void DeleteGlobalInitCode() {
    // Bounded by the number of objects made, not by the list length, since slots past it were
    // never filled.
    for (int j = 0; j < g_globalInitCount; ++j) delete g_globalInitCode[j];
    MemFree(g_globalInitCode);
    g_globalInitCode = nullptr;
    g_globalInitCount = 0;
}

// 100007 and 7 both give 7. A negative value passes through and is turned away by the range check
// in Script_GetByIndex.
int ToIndex(int indexOrId) { return indexOrId >= SCRIPT_ID_BASE ? indexOrId - SCRIPT_ID_BASE : indexOrId; }

bool ReadU32(const uint8_t* file, size_t fileSize, size_t offset, uint32_t* out) {
    // Comparing the remaining bytes avoids an overflow in offset + 4. With fileSize 10, offset 6
    // passes with exactly 4 bytes left and offset 7 fails. The copy below also allows unaligned
    // offsets.
    if (offset > fileSize || fileSize - offset < 4) return false;
    std::memcpy(out, file + offset, 4);
    return true;
}

// A zero-terminated text at offset that ends inside the image, else null.
const char* TextAt(const uint8_t* file, size_t fileSize, size_t offset) {
    if (offset >= fileSize) return nullptr;
    if (std::memchr(file + offset, 0, fileSize - offset) == nullptr) return nullptr;
    return reinterpret_cast<const char*>(file + offset);
}

bool LoadFailed(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool LoadFailed(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(g_loadError, sizeof g_loadError, format, args);
    va_end(args);
    NormalConsole->Output("%s\n", g_loadError);
    // A load that fails halfway leaves an empty table, never a partial one. The false result lets
    // callers report and return in one statement.
    DeleteScripts();
    return false;
}

// Restores the argument globals however the call is left.
class ArgumentScope {
public:
    // The initialisers save the outer call's values before the body replaces them, so nested
    // script calls unwind correctly.
    ArgumentScope(RValue* values, int count) : m_values(g_pCurrentArguments), m_count(g_CurrentArgumentCount) {
        g_pCurrentArguments = values;
        g_CurrentArgumentCount = count;
    }
    ~ArgumentScope() {
        g_pCurrentArguments = m_values;
        g_CurrentArgumentCount = m_count;
    }
    ArgumentScope(const ArgumentScope&) = delete;
    ArgumentScope& operator=(const ArgumentScope&) = delete;

private:
    RValue* m_values;
    int m_count;
};

// The pointer array handed to a compiled script; small calls stay on the stack.
class ArgumentPointers {
public:
    // Stores pointers into args->values, not copies, so what the script writes to an argument
    // lands in the caller's array. With argc 3 and two values held, items[2] points at the
    // undefined value.
    ArgumentPointers(int argc, ArgumentArray* args) {
        // 16 arguments still fit the inline array; 17 take a heap block.
        if (argc > kInline) m_heap = static_cast<RValue**>(MemAlloc(sizeof(RValue*) * static_cast<size_t>(argc)));
        RValue** items = Items();
        const int available = args != nullptr && args->values != nullptr ? args->count : 0;
        // Arguments the array does not hold read as undefined.
        for (int i = 0; i < argc; ++i) items[i] = i < available ? &args->values[i] : &Undefined();
    }
    ~ArgumentPointers() { MemFree(m_heap); }
    ArgumentPointers(const ArgumentPointers&) = delete;
    ArgumentPointers& operator=(const ArgumentPointers&) = delete;
    RValue** Items() { return m_heap != nullptr ? m_heap : m_inline; }

private:
    static RValue& Undefined() {
        static RValue undefinedValue;
        // Reset on every request, because scripts receive a writable pointer to this one shared
        // object and may have changed it.
        undefinedValue.kind = VALUE_UNDEFINED;
        undefinedValue.bits = 0;
        return undefinedValue;
    }
    static constexpr int kInline = 16;
    RValue* m_inline[kInline];
    RValue** m_heap = nullptr;
};

}  // namespace

bool Script_LoadChunk(const uint8_t* file, size_t fileSize, size_t chunkOffset, size_t chunkSize) {
    g_loadError[0] = '\0';
    // The old table goes before any check is made, so a failed load does not bring it back.
    DeleteScripts();
    if (file == nullptr || chunkOffset > fileSize || fileSize - chunkOffset < chunkSize)
        return LoadFailed("SCPT chunk at %u (%u bytes) lies outside the file", static_cast<unsigned>(chunkOffset),
                          static_cast<unsigned>(chunkSize));
    const uint8_t* chunk = file + chunkOffset;
    uint32_t count = 0;
    // ReadU32 succeeding proves chunkSize is at least 4, which keeps the subtraction from
    // wrapping. A chunk of 20 bytes has room for (20 - 4) / 4 = 4 offsets.
    if (!ReadU32(chunk, chunkSize, 0, &count) || count > (chunkSize - 4) / 4)
        return LoadFailed("SCPT chunk: script count %u does not fit the chunk of %u bytes", count,
                          static_cast<unsigned>(chunkSize));
    if (count > 0) {
        g_scripts = static_cast<CScript**>(MemAlloc(sizeof(CScript*) * count));
        g_scriptNames = static_cast<char**>(MemAlloc(sizeof(char*) * count));
        if (g_scripts == nullptr || g_scriptNames == nullptr)
            return LoadFailed("SCPT chunk: no memory for %u scripts", count);
    }
    // Set only once both arrays exist, so that the cleanup after a failed allocation walks no
    // entries.
    g_scriptCount = static_cast<int>(count);
    g_scriptCapacity = static_cast<int>(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t recordOffset = 0;
        // The result needs no test: the count check above already placed every offset inside the
        // chunk.
        ReadU32(chunk, chunkSize, 4 + static_cast<size_t>(i) * 4, &recordOffset);
        if (recordOffset == 0) continue;  // an empty slot
        uint32_t nameOffset = 0;
        uint32_t codeIndex = 0;
        // Record offsets count from the start of the file, not of the chunk. The 4ull widens the
        // sum so that an offset near the 32-bit limit does not wrap to a small one.
        if (!ReadU32(file, fileSize, recordOffset, &nameOffset) || !ReadU32(file, fileSize, recordOffset + 4ull, &codeIndex))
            return LoadFailed("SCPT chunk: script %u record at %u lies outside the file", i, recordOffset);
        const char* nameText = TextAt(file, fileSize, nameOffset);
        if (nameText == nullptr)
            return LoadFailed("SCPT chunk: script %u name at %u is not a text inside the file", i, nameOffset);
        const ScriptRecord record{nameText, codeIndex};
        CScript* script = new CScript(nullptr);
        script->SetFromRecord(&record);
        g_scripts[i] = script;
        // The table's own copy, which backs the name index; script->name still points into the
        // image.
        g_scriptNames[i] = MemStrDup(nameText);
        ForgetScriptIndex();
    }
    return true;
}

const char* Script_GetLoadError() { return g_loadError; }

void Script_SetGlobalInitList(const int32_t* codeIndices, int count) {
    // The previous list is dropped first, so a null pointer or a count of zero or less simply
    // clears it. The new list takes effect at the next Script_Prepare.
    MemFree(g_globalInitList);
    g_globalInitList = nullptr;
    g_globalInitListCount = 0;
    if (codeIndices == nullptr || count <= 0) return;
    g_globalInitList = static_cast<int32_t*>(MemAlloc(sizeof(int32_t) * static_cast<size_t>(count)));
    std::memcpy(g_globalInitList, codeIndices, sizeof(int32_t) * static_cast<size_t>(count));
    g_globalInitListCount = count;
}

bool Script_Prepare() {
    // The shared "[[Method]]" prototype exists before any method value is made.
    Method_GetPrototype();

    for (int i = 0; i < g_scriptCount; ++i) {
        CScript* script = g_scripts[i];
        if (script == nullptr) continue;
        // The first script that cannot be bound ends preparation: earlier ones stay bound and no
        // initialisation code runs.
        if (!script->Bind()) {
            const RefString* last = Error_GetLastText();
            const char* lastText = last != nullptr && last->text != nullptr ? last->text : "";
            Error_Raise("COMPILATION ERROR in Script: %s\n%s", script->name != nullptr ? script->name : "", lastText);
            return false;
        }
    }

    // No debugger link is opened at start-up, so there is nothing to wait for.

    DeleteGlobalInitCode();
    if (g_globalInitListCount > 0)
        g_globalInitCode = static_cast<CCode**>(MemAlloc(sizeof(CCode*) * static_cast<size_t>(g_globalInitListCount)));
    CInstance* global = reinterpret_cast<CInstance*>(g_pGlobal);
    // The room change is asked for before each entry, so code that ends the game (-100) keeps the
    // remaining entries from running.
    for (int j = 0; j < g_globalInitListCount && ScriptWorld_NewRoom() != -100; ++j) {
        CCode* code = new CCode(g_globalInitList[j], 0);
        // Counted before it runs, so the object can already be reached through
        // Script_GetGlobalInitCode during its own execution.
        g_globalInitCode[g_globalInitCount++] = code;
        RValue scratch;
        Code_ExecuteOrReport(global, global, code, &scratch, 0);
    }
    return true;
}

void Script_Init() {
    if (g_scripts != nullptr) NormalConsole->Output("Script_Init called with Script_Main_number %d\n", g_scriptCount);
    DeleteScripts();
}

void Script_Free() {
    // Logged first, since both counts are zero after the deletions. The list given to
    // Script_SetGlobalInitList is kept.
    NormalConsole->Output("Script_Free called with %d and global %d\n", g_scriptCount, g_globalInitCount);
    DeleteScripts();
    DeleteGlobalInitCode();
}

CScript* Script_GetByIndex(int index) {
    if (index < 0 || index >= g_scriptCount) return nullptr;
    return g_scripts[index];
}

int Script_GetCount() { return g_scriptCount; }

const char* Script_GetName(int index) {
    if (index < 0 || index >= g_scriptCount) return nullptr;
    return g_scriptNames[index];
}

bool Script_Exists(int indexOrId) { return Script_GetByIndex(ToIndex(indexOrId)) != nullptr; }

// Returns a plain index, unlike Script_FindByShortName, which returns an id.
int Script_Find(const char* fullName) {
    if (fullName == nullptr) return -1;
    const auto& index = ScriptIndex();
    const auto found = index.find(std::string_view(fullName));
    return found != index.end() ? found->second : -1;
}

int Script_FindByShortName(const char* name) {
    if (name == nullptr) return -1;
    char fullName[1024];
    std::snprintf(fullName, sizeof fullName, "%s%s", kScriptPrefix, name);
    // Both spellings are tested at each index on the way down, so a bare name at index 4 (id
    // 100004) wins over a prefixed one at index 2.
    for (int i = g_scriptCount - 1; i >= 0; --i) {
        const char* scriptName = g_scriptNames[i];
        if (g_scripts[i] == nullptr || scriptName == nullptr) continue;
        if (std::strcmp(scriptName, fullName) == 0 || std::strcmp(scriptName, name) == 0) return SCRIPT_ID_BASE + i;
    }
    return -1;
}

const char* Script_GetShortName(int indexOrId) {
    const int index = ToIndex(indexOrId);
    // The script lookup comes first because it also proves the index is in range for
    // g_scriptNames.
    if (Script_GetByIndex(index) == nullptr || g_scriptNames[index] == nullptr) return "<undefined>";
    const char* name = g_scriptNames[index];
    // The result points into the table's name copy and lasts until the table is emptied;
    // "twl_Script_jump" gives "jump".
    return std::strncmp(name, kScriptPrefix, kScriptPrefixLength) == 0 ? name + kScriptPrefixLength : name;
}

CScript* Script_FindByFunction(const void* compiledFunction) {
    for (int i = 0; i < g_scriptCount; ++i) {
        CScript* script = g_scripts[i];
        if (script == nullptr || script->compiledEntry == nullptr) continue;
        if (reinterpret_cast<const void*>(script->compiledEntry->function) == compiledFunction) return script;
    }
    return nullptr;
}

CScript* Script_FindByCodeIndex(int codeIndex) {
    for (int i = 0; i < g_scriptCount; ++i) {
        CScript* script = g_scripts[i];
        // Only scripts that Bind gave a code object can match.
        if (script == nullptr || script->code == nullptr) continue;
        if (script->code->codeIndex == static_cast<uint32_t>(codeIndex)) return script;
    }
    return nullptr;
}

int Script_GetGlobalInitCount() { return g_globalInitCount; }

CCode* Script_GetGlobalInitCode(int j) {
    if (j < 0 || j >= g_globalInitCount) return nullptr;
    return g_globalInitCode[j];
}

bool Script_Call(int indexOrId, CInstance* self, CInstance* other, int argc, RValue* result, ArgumentArray* args) {
    CScript* script = Script_GetByIndex(ToIndex(indexOrId));
    if (script == nullptr) return false;
    // argc sizes the pointer array and is published as the argument count, so a negative value
    // becomes zero.
    if (argc < 0) argc = 0;

    // Declared ahead of the branch so both kinds of script see the same globals. The published
    // count is argc even when args holds fewer values.
    ArgumentScope scope(args != nullptr ? args->values : nullptr, argc);
    if (script->code != nullptr) {
        // Interpreter build: the code object runs with the argument globals.
        Code_ExecuteForScript(self, other, script->code, result, self != nullptr ? 1 : 0);
        return true;
    }
    CompiledScriptEntry* entry = script->compiledEntry;
    // A script without a compiled function still counts as called: true is returned and the result
    // stays untouched.
    if (entry == nullptr || entry->function == nullptr) return true;
    ArgumentPointers pointers(argc, args);
    RValue scratch;
    // The compiled function takes its result by reference, so a caller that passes null gets a
    // scratch value that is discarded.
    RValue& out = result != nullptr ? *result : scratch;
    reinterpret_cast<CompiledScriptFunction>(entry->function)(self, other, out, argc, pointers.Items());
    return true;
}
