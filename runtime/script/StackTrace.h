// The chain of frames that every compiled function pushes on entry and pops on
// exit; error reports and the debugger print it innermost first. Beside it,
// the scope record that keeps the array owner of the caller.
#pragma once

class ZVObjectBase;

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

// Makes frame the head of the chain (prev = the old head, line 0).
void StackTraceFrame_Push(StackTraceFrame* frame, const char* name);
// Head = frame->prev.
void StackTraceFrame_Pop(StackTraceFrame* frame);
// Number of frames in the chain.
int StackTrace_Depth();

// Saves CurrentArrayOwner in the record.
void ArrayOwner_Save(ScopeRecord* scope);
// CurrentArrayOwner = the owner saved in the record.
void ArrayOwner_Restore(const ScopeRecord* scope);
