// Sequence layer elements and their sequence instances: an element gets its
// instance when it is instantiated (running "event_create") and loses it when
// it is released ("event_clean_up"); the sequence step reaches the room's
// elements, the async_load map and the objects' broadcast events through the
// hooks installed here. Main thread only.
#pragma once

class CRoom;
struct CLayerSequenceElement;

// Fills g_sequenceRoomHooks (called once when the world's hooks are installed).
void Sequence_InstallRoomHooks();
// Makes the element's sequence instance; false (logged) when none could be made.
bool SequenceElement_Instantiate(CRoom* room, CLayerSequenceElement* element);
// Runs "event_clean_up" and destroys the element's instance.
void SequenceElement_Release(CRoom* room, CLayerSequenceElement* element);

namespace SequenceManager {
// Steps the element's instance (the room draw passes drawCall = true).
void UpdateElement(CLayerSequenceElement* element, bool drawCall);
}  // namespace SequenceManager
