// Every object of zrollback linked with core only: the link fails if the
// rollback layer needs a symbol of the runtime library above it. Run, it
// answers as a world without a session.
#include <cstring>

#include "rollback/Rollback_Session.h"
#include "support/LinksAlone.h"

int main() {
    LinksAlone alone("zrollback");
    alone.Check(!Rollback_ManagedObjectsLocked(), "managed objects are locked without a session");
    alone.Check(std::strcmp(Rollback_StatusText(), "No error") == 0, "a status without a session is an error");
    return alone.ExitCode();
}
