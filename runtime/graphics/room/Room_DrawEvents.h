// The layer walks that run the draw events other than the main Draw event
// (Pre-Draw, Draw Begin, Draw End, Post-Draw and the three GUI events) over
// the current room: every visible layer from the greatest depth to the
// smallest (equal depths: the most recently inserted first), its instance
// elements performed in list order, bracketed by the layer's effect hooks,
// shader and begin and end scripts. While no layer-script instance exists, a
// lone instance with the event is reached directly on its own layer. Main
// thread only.
#pragma once

struct ViewBounds;

// Copies the bounds into the visible bounds and performs (type, subtype) on
// every visible, live instance whose object has the event, at the draw depth
// of its layer (or the forced depth).
void Room_RunDrawEvent(const ViewBounds& bounds, int type, int subtype);
// The same walk without touching the draw depth; with clearFirst the target
// is cleared to the window colour just before the first instance that has
// the event is performed (at most once). Returns whether it cleared.
bool Room_RunPreDrawEvent(const ViewBounds& bounds, int type, int subtype, bool clearFirst);
