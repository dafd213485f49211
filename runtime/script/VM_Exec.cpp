// Stand-in for the bytecode interpreter's run state; the interpreter replaces it.
#include "script/VM_Exec.h"

const VMErrorSource* g_pVMErrorSource = nullptr;
