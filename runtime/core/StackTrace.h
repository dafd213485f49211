// The chain of frames that every compiled function pushes on entry and pops on
// exit; error reports and the debugger print it innermost first. Beside it,
// the scope record that keeps the array owner of the caller.
#pragma once

#include "core/Code_Main.h"

struct StackTraceFrame {
    StackTraceFrame* prev;  // the caller's frame, null at the outermost
    const char* name;       // the compiled function's name (owned by it)
    int line;               // current source line, < 0 when unknown
};

// The innermost frame, or null when no compiled code runs. Main thread only.
extern StackTraceFrame* g_pStackTraceHead;

// Kept on a compiled function's stack: the array owner on entry, which the
// function puts back on every exit.
struct ScopeRecord {
    ZVObjectBase* savedArrayOwner;
};

// These four run in every compiled call's prologue and epilogue: inline, so
// that a call pays a few loads and stores, not four calls.

// Makes frame the head of the chain (prev = the old head, line 0).
inline void StackTraceFrame_Push(StackTraceFrame* frame, const char* name) {
    frame->prev = g_pStackTraceHead;
    frame->name = name;
    frame->line = 0;
    g_pStackTraceHead = frame;
}
// Head = frame->prev.
inline void StackTraceFrame_Pop(StackTraceFrame* frame) { g_pStackTraceHead = frame->prev; }
// Number of frames in the chain.
int StackTrace_Depth();

// Saves CurrentArrayOwner in the record.
inline void ArrayOwner_Save(ScopeRecord* scope) { scope->savedArrayOwner = CurrentArrayOwner; }
// CurrentArrayOwner = the owner saved in the record.
inline void ArrayOwner_Restore(const ScopeRecord* scope) { CurrentArrayOwner = scope->savedArrayOwner; }
