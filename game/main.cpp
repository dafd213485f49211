// The zandorin program: the runtime's process entry, with the game's compiled
// scripts linked through the table generated from its manifest.
#include <cstdio>

#include "GameLinkage.h"
#include "shell/GameData.h"
#include "shell/Runner.h"

int main(int argc, char** argv) {
    // A compiled function registered at a code index other than its table
    // position would bind the data file's events to the wrong code.
    if (const char* problem = GameLinkage_Problem()) {
        std::fprintf(stderr, "compiled code: %s\n", problem);
        return 1;
    }
    GameData_SetLinkageFunction(GameLinkage_Fill);
    return Runner_Main(argc, argv);
}
