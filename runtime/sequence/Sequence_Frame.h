// Stand-in for the sequence manager calls of a frame; the sequence module replaces it.
#pragma once

// Sequences of the room get an event of the given type and subtype.
void SequenceManager_PerformLayerEvent(int type, int subtype);
// Sequence events and the sequence step (before the step event).
void SequenceManager_Step();
// Dispatches queued broadcast messages and clears the queue.
void SequenceManager_DispatchBroadcasts();
