// Stand-in: no sound device, nothing to tick.
#include "audio/Audio_Frame.h"

void Audio_Tick() {}
void Audio_ProcessFinishedVoices() {}
