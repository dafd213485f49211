// The linkage record of a small game of compiled C++ events, for tests and
// the fixture game.
#pragma once
#include "script/CompiledLinkage.h"
#include "script/StackTrace.h"

// Fills a linkage record from its tables, which must outlive the run: the
// variable and function names (each ending in nullptr) and the scripts in
// code-index order. No game data is linked into the program.
inline int FillLinkageTables(CompiledCodeLinkage* linkage, CompiledNameRecord** variables,
                             CompiledNameRecord** functions, CompiledScriptEntry* scripts, int scriptCount,
                             int globals, int instanceVariables) {
    linkage->embeddedData = nullptr;
    linkage->embeddedSize = 0;
    linkage->globalCount = globals;
    linkage->instanceVariableCount = instanceVariables;
    linkage->scriptEntryCount = scriptCount;
    linkage->variables = variables;
    linkage->functions = functions;
    linkage->scripts = scripts;
    linkage->traceHead = &g_pStackTraceHead;
    return 0;
}

// The linkage record of a game with no compiled code and no names: one
// global, one instance variable.
inline int FillNoCodeLinkage(CompiledCodeLinkage* linkage) {
    static CompiledNameRecord* noNames[1] = {nullptr};
    return FillLinkageTables(linkage, noNames, noNames, nullptr, 0, 1, 1);
}

// One compiled event or script: the name the data file binds and its function.
struct TestCode {
    const char* name;
    void* function;
};
#define TW_TEST_CODE(fn) TestCode{#fn, reinterpret_cast<void*>(&(fn))}

// The linkage tables of N codes, in code-index order (ids 100000 + index);
// no variable or function names. Must outlive the run.
template <int N>
struct TestLinkage {
    CompiledNameRecord records[N];
    CompiledScriptEntry scripts[N];
    CompiledNameRecord* noNames[1] = {nullptr};

    int Fill(CompiledCodeLinkage* linkage, const TestCode (&codes)[N], int globals, int instanceVariables) {
        for (int i = 0; i < N; ++i) {
            records[i] = {codes[i].name, 100000 + i};
            scripts[i] = {codes[i].name, codes[i].function, &records[i]};
        }
        return FillLinkageTables(linkage, noNames, noNames, scripts, N, globals, instanceVariables);
    }
};

class CInstance;
// The code of a game whose one object has an event that does nothing.
inline void twl_Object_unused(CInstance*, CInstance*) {}
// The linkage record of that game: one global, one instance variable.
inline int FillUnusedCodeLinkage(CompiledCodeLinkage* linkage) {
    static const TestCode codes[1] = {TW_TEST_CODE(twl_Object_unused)};
    static TestLinkage<1> tables;
    return tables.Fill(linkage, codes, 1, 1);
}
