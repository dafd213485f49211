// Stand-in: nothing opens audio yet, so there is nothing to tick.
#include "audio/Audio_Frame.h"

void Audio_Tick() {}
void Audio_ProcessFinishedVoices() {}
