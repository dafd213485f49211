// The fixture game program: the runtime with the fixture game's compiled
// events linked in.
#include "FixtureGame.h"
#include "shell/GameData.h"
#include "shell/Runner.h"

int main(int argc, char** argv) {
    GameData_SetLinkageFunction(FixtureGame_Link);
    return Runner_Main(argc, argv);
}
