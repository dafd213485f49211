// Loads a compiled-code linkage record the way the game-data loader does:
// first resolution pass, then the global object with its root container.
#pragma once
#include "core/GC.h"
#include "core/ObjectBase.h"
#include "script/Code_Variable.h"
#include "script/CompiledLinkage.h"
#include "core/ErrorReport.h"
#include "script/StackTrace.h"
#include "world/Run_Main.h"

// Returns the new global object (also stored in g_pGlobal).
inline ZVObjectBase* LoadLinkageWithGlobal(CompiledLinkageFunction fill) {
    GC_Enable(true);
    GC_SetLoadingPhase(true);
    CompiledLinkage_Load(fill);
    CompiledLinkage_ResolveVariables(CompiledLinkage_Get());
    ZVObjectBase* global = ZVObjectBase::Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    JS_InitGenericObject(global);
    g_pGlobal = global;
    global->AddObject("ObjectContainer", GC_CreateObjectContainer());
    GC_SetGlobalObject(global);
    GC_SetLoadingPhase(false);
    return global;
}

// A linkage record with one global, 16 instance variables and no names.
inline int FillEmptyLinkage(CompiledCodeLinkage* linkage) {
    static CompiledNameRecord* noNames[] = {nullptr};
    linkage->globalCount = 1;
    linkage->instanceVariableCount = 16;
    linkage->variables = noNames;
    linkage->functions = noNames;
    linkage->traceHead = &g_pStackTraceHead;
    return 0;
}

// A member of a struct read as its own value; unset when absent.
inline RValue StructMember(const RValue& value, const char* name) {
    RValue out;
    if (value.Kind() == VALUE_STRUCT)
        Variable_GetValue(value.obj, Variable_LookupId(name), VARIABLE_ARRAY_INDEX_NONE, &out);
    return out;
}

// The error reporter as a test starts it: no game running, headless, nothing
// aborting, suppressed or raised yet.
inline void ResetErrorState() {
    Run_SetRunning(false);
    Error_SetHeadless(true);
    Error_ClearAborting();
    Error_SetSuppressed(false);
    Error_SetHappened(false);
}
