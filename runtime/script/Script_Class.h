// A script of the game data file: its name, its code index and the compiled
// function (or code object) it runs, and the function object that holds its
// static variables.
#pragma once
#include <cstdint>

class CCode;
class ZVObjectBase;
struct CompiledScriptEntry;

// One script record of the data file's script chunk, with its name resolved.
struct ScriptRecord {
    const char* name;    // the name text inside the data file
    uint32_t codeIndex;  // top bit: the script has static variables
};

struct CScript {
    explicit CScript(const char* name);
    // Deletes the code object.
    virtual ~CScript();
    CScript(const CScript&) = delete;
    CScript& operator=(const CScript&) = delete;

    // Takes the record's name and code index; a previous code object is
    // deleted and every field cleared first.
    bool SetFromRecord(const ScriptRecord* record);
    // Binds the script to the compiled-script table entry at its code index
    // (top bit cleared). False when the table has no such entry.
    bool Bind();
    CCode* GetCode() { return code; }

    CCode* code = nullptr;                         // interpreter build only
    CompiledScriptEntry* compiledEntry = nullptr;  // set by Bind
    ZVObjectBase* functionObject = nullptr;        // made on first demand
    int32_t codeIndex = 0;
    const char* name = nullptr;  // not owned
};
