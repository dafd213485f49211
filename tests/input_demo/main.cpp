// The input demo program: the runtime with the input demo's compiled events
// linked in.
#include <cstdio>

#include "InputDemo.h"
#include "twl/Twl.h"
#include "shell/GameData.h"
#include "shell/Runner.h"

int main(int argc, char** argv) {
    // Two events at one code index, or an index with none, would bind the
    // data file's events to the wrong code: refuse to start.
    if (const char* problem = twl::LinkProblem()) {
        std::fprintf(stderr, "compiled code: %s\n", problem);
        return 1;
    }
    GameData_SetLinkageFunction(InputDemo_Link);
    return Runner_Main(argc, argv);
}
