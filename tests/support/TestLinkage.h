// The linkage record of a small game of compiled C++ events, for tests and
// the fixture game.
#pragma once
#include "script/CompiledLinkage.h"
#include "script/StackTrace.h"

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
        linkage->embeddedData = nullptr;
        linkage->embeddedSize = 0;
        linkage->globalCount = globals;
        linkage->instanceVariableCount = instanceVariables;
        linkage->scriptEntryCount = N;
        linkage->variables = noNames;
        linkage->functions = noNames;
        linkage->scripts = scripts;
        linkage->traceHead = &g_pStackTraceHead;
        return 0;
    }
};
