// The global object with its root container, for tests of objects that the
// collector must keep alive, and a method value of a native function.
#pragma once
#include "core/Accessor.h"
#include "core/GC.h"
#include "core/Method.h"
#include "core/ObjectBase.h"
#include "script/Code_Variable.h"

// Makes the global object (also g_pGlobal) with the collector switched on.
inline ZVObjectBase* OpenCollectedGlobal() {
    GC_Enable(true);
    GC_SetLoadingPhase(true);
    ZVObjectBase* global = Struct_Create(nullptr);
    g_pGlobal = global;
    global->AddObject("ObjectContainer", GC_CreateObjectContainer());
    GC_SetGlobalObject(global);
    GC_SetLoadingPhase(false);
    return global;
}

// Drops the global and collects everything; GC_LiveCount() is 0 afterwards
// unless something leaked.
inline void CloseCollectedGlobal() {
    g_pGlobal = nullptr;
    GC_ReleaseRoots();
    GC_CollectAll();
    ZVObjectBase::DeletePooled();
    GC_Reset();
}

// A method value that only the returned value holds.
inline RValue NativeMethodValue(BuiltinHandler handler) {
    RValue v;
    v.obj = JS_CreateNativeFunction(handler, 0, false);
    v.flags = 0;
    v.kind = VALUE_STRUCT;
    return v;
}
