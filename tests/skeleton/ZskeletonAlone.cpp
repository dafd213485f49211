// Every object of zskeleton linked with core only: the link fails if the
// skeletal-animation layer needs a symbol of the runtime library above it.
// Run, it refuses a skeleton file it cannot load.
#include "skeleton/Skeleton_Load.h"
#include "support/LinksAlone.h"

int main() {
    LinksAlone alone("zskeleton");
    alone.Check(!Skeleton_LoadFile(nullptr, "missing.json"), "a skeleton was loaded into no sprite");
    return alone.ExitCode();
}
