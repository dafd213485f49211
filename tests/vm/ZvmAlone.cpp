// Every object of zvm linked with the runtime library below it and nothing
// else: the link fails if the interpreter needs a symbol of anything above
// the runtime (the game, the tests). Run, it checks that the interpreter
// installed its hooks at start-up and checks a body on its own.
#include <cstdint>

#include "core/Method.h"
#include "support/LinksAlone.h"
#include "vm/VM_Exec.h"

int main() {
    LinksAlone alone("zvm");
    VM_Init();
    alone.Check(g_pVMErrorSource == nullptr, "a bytecode run is active before any code runs");
    const JSInterpreterLink* link = JS_GetInterpreterLink();
    alone.Check(link != nullptr && link->execCode != nullptr && link->pushTry != nullptr,
                "the interpreter link is not installed");
    // push.i.i 1; popz.i; exit.i
    const uint32_t words[] = {0x84020001u, 0x9E020000u, 0x9D020000u};
    char error[256] = "";
    alone.Check(VM_CheckCode(words, sizeof words, error, sizeof error), error);
    const uint32_t bad[] = {0x84020001u, 0x9E050000u};  // popz.v of an int32
    alone.Check(!VM_CheckCode(bad, sizeof bad, error, sizeof error), "a mistyped pop passed the check");
    return alone.ExitCode();
}
