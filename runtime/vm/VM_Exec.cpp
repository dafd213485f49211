#include "vm/VM_Exec.h"

// Stand-in: installs no link, so bytecode functions stay uncallable and the try builtins do nothing.
void VM_Init() {}
