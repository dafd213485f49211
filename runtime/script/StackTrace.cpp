/*
 * Keeps the stack trace as a list linked through frames the caller supplies, so a push allocates
 * nothing, and saves and restores the current array owner.
 */
#include "script/StackTrace.h"

#include "core/Code_Main.h"

StackTraceFrame* g_pStackTraceHead = nullptr;

void StackTraceFrame_Push(StackTraceFrame* frame, const char* name) {
    frame->prev = g_pStackTraceHead;
    frame->name = name;
    frame->line = 0;
    g_pStackTraceHead = frame;
}

// Frames must be popped in reverse order of pushing.
void StackTraceFrame_Pop(StackTraceFrame* frame) { g_pStackTraceHead = frame->prev; }

int StackTrace_Depth() {
    int n = 0;
    for (const StackTraceFrame* f = g_pStackTraceHead; f != nullptr; f = f->prev) ++n;
    return n;
}

void ArrayOwner_Save(ScopeRecord* scope) { scope->savedArrayOwner = CurrentArrayOwner; }

void ArrayOwner_Restore(const ScopeRecord* scope) { CurrentArrayOwner = scope->savedArrayOwner; }
