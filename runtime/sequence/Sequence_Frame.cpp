// Stand-in: no sequences run; instances are drawn as they stand.
#include "sequence/Sequence_Frame.h"

void SequenceManager_PerformLayerEvent(int, int) {}
void SequenceManager_Step() {}
void SequenceManager_DispatchBroadcasts() {}
void SequenceManager::UpdateElement(CLayerSequenceElement*, bool) {}
