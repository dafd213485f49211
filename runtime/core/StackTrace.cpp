/*
 * Holds the frame chain's head and counts frames by following prev.
 */
#include "core/StackTrace.h"

#include "core/Code_Main.h"

StackTraceFrame* g_pStackTraceHead = nullptr;

int StackTrace_Depth() {
    int n = 0;
    for (const StackTraceFrame* f = g_pStackTraceHead; f != nullptr; f = f->prev) ++n;
    return n;
}
