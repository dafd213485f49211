// Stand-in for the sequence manager calls of a frame; the sequence step replaces it.
#pragma once

struct CLayerSequenceElement;

// Sequences of the room get an event of the given type and subtype.
void SequenceManager_PerformLayerEvent(int type, int subtype);
// Sequence events and the sequence step (before the step event).
void SequenceManager_Step();
// Dispatches queued broadcast messages and clears the queue.
void SequenceManager_DispatchBroadcasts();

namespace SequenceManager {
// Brings the element's sequence instance up to date (drawFlag: for drawing).
void UpdateElement(CLayerSequenceElement* element, bool drawFlag);
}  // namespace SequenceManager
