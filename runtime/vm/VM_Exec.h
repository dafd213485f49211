// Stand-in for the bytecode interpreter; the interpreter replaces it. Error
// reports read its run state (core/VMErrorSource.h), and core reaches it only
// through the interpreter link it installs (core/Method.h).
#pragma once
#include "core/VMErrorSource.h"

// Initialises the interpreter at start-up and installs its link into core.
void VM_Init();
