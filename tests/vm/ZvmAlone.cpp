// Every object of zvm linked with core only: the link fails if the
// interpreter needs a symbol of the runtime library above it. Run, it checks
// what core sees of an interpreter that has not started running code.
#include "core/Method.h"
#include "support/LinksAlone.h"
#include "vm/VM_Exec.h"

int main() {
    LinksAlone alone("zvm");
    VM_Init();
    alone.Check(g_pVMErrorSource == nullptr, "a bytecode run is active before any code runs");
    const JSInterpreterLink* link = JS_GetInterpreterLink();
    alone.Check(link != nullptr && link->execCode == nullptr && link->pushTry == nullptr,
                "the interpreter link runs code the interpreter cannot run yet");
    return alone.ExitCode();
}
