// The chain of frames that every compiled function pushes on entry and pops on
// exit; error reports and the debugger print it innermost first.
#pragma once

struct StackTraceFrame {
    StackTraceFrame* prev;  // the caller's frame, null at the outermost
    const char* name;       // the compiled function's name (owned by it)
    int line;               // current source line, < 0 when unknown
};

// The innermost frame, or null when no compiled code runs. Main thread only.
extern StackTraceFrame* g_pStackTraceHead;
