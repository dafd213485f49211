// The sequence's script members and its struct view's support.
#pragma once
#include <cstdint>

class CSequence;
class CSequenceBaseTrack;

// The member an event index of the data file names ("event_create" for 0 to
// "event_async_system" for 6, "event_broadcast_message" for 7); null outside.
const char* Sequence_EventMemberName(int32_t eventIndex);
// Forgets the cached "SequencePrototype" (shutdown; the collector frees it).
void Sequence_ForgetPrototype();
// Takes the track out of the list it stands in (a parent track's children,
// or a sequence's top level), so that it is never linked twice; a track of
// `into` (a sequence whose top level is being rebuilt) is only detached.
void Sequence_UnlinkTrack(CSequenceBaseTrack* t, const CSequence* into = nullptr);
