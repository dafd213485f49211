// Set-up shared by the collector benchmarks: the runtime's collector roots
// made once, and a small struct with four members.
#pragma once
#include "core/Accessor.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/ObjectBase.h"
#include "core/Timing.h"
#include "script/Code_Variable.h"

// The global object with its object container, as the runner makes them.
inline void GCBench_InitOnce() {
    static bool done = false;
    if (done) return;
    done = true;
    Timing_Init();
    MemoryManager::Init();
    RefString_InitReleaseLock();
    GC_SetLoadingPhase(true);
    ZVObjectBase* global = Struct_Create(nullptr);
    g_pGlobal = global;
    global->AddObject("ObjectContainer", GC_CreateObjectContainer());
    GC_SetGlobalObject(global);
    GC_SetLoadingPhase(false);
}

// A struct of four members (x, y, id, alive) from i.
inline ZVObjectBase* GCBench_MakeStruct(int i) {
    ZVObjectBase* s = Struct_Create(nullptr);
    s->AddReal("x", i);
    s->AddReal("y", -i);
    s->AddInt("id", i);
    s->AddBool("alive", 1);
    return s;
}
