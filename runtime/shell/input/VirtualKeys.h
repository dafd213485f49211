// Virtual keys: rectangles in GUI coordinates that act as keyboard keys (or,
// with key code 0, as a mouse button of device 0) while a touch pointer is
// inside them. The table and its builtins live with the platform builtins;
// this is their reaction to touches and their drawing. Main thread only.
#pragma once
#include <cstdint>

// Step 6 of IO_Update: the touch mask of the previous pointer table's first
// 32 slots (each pointer counted once: its slot state is cleared), then
// pressed, down and released flags for the in-use keys.
void VirtualKey_Update();
// Fills every visible key's rectangle white over the finished frame.
void VirtualKey_Draw();
// The mask of the last update (bit = slot number); 0 again for a new run.
uint32_t VirtualKey_TouchMask();
void VirtualKey_ResetMask();
