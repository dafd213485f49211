// The interpreter's side of the remote debugger (script/Debug_NetworkInterface.h).
#pragma once
#include <cstdint>

struct VMContext;

// The run loop met the breakpoint word at address: the word to execute.
uint32_t VM_DebugBreakWord(VMContext* ctx, const uint32_t* address);
// Before an instruction while a step or pause is pending: stops in the
// debugger when the step's rule says so.
void VM_DebugStep(VMContext* ctx, int32_t at);
// Fills the debugger's hooks into the running code and watch evaluation.
void VM_InstallDebugHooks();
