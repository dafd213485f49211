// Stand-in until the rollback frame loop is built: nothing is simulated and no player object is made.
#include "rollback/Rollback_Frame.h"

bool Rollback_Advance() { return false; }
void Rollback_CreatePlayerObjectOnLayer(int32_t) {}
