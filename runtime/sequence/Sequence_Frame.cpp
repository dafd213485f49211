// Stand-in: no sequences run.
#include "sequence/Sequence_Frame.h"

void SequenceManager_PerformLayerEvent(int, int) {}
void SequenceManager_Step() {}
void SequenceManager_DispatchBroadcasts() {}
