// Virtual keys: rectangles in GUI coordinates that act as keyboard keys (or,
// with key code 0, as a mouse button of device 0) while a touch pointer is
// inside them. The table is here, with its reaction to touches, its drawing
// and its game-save section; its builtins live with the platform builtins.
// Main thread only.
#pragma once
#include <cstdint>

class IBuffer;

// Virtual keys: 128 slots, handles slot + 1.
struct VirtualKey {
    uint16_t flags;  // 1 in use, 2 shown
    int16_t slot;
    int32_t left, top, right, bottom, width, height;
    int32_t state[2];
    int32_t key;
    int32_t state2;
};
constexpr int VIRTUAL_KEY_COUNT = 128;
// The table itself, for the builtins that add, show, hide and delete keys.
extern VirtualKey g_virtualKeys[VIRTUAL_KEY_COUNT];
const VirtualKey* VirtualKey_Get(int slot);
void VirtualKey_ClearAll();
// The game-save section: 852, the count, then each record (s16 flags, s16
// slot, s32 left, top, right, bottom, width, height, the two state words,
// key, mouse button).
void VirtualKey_Save(IBuffer* buffer);
// Reads a saved section into table (every slot after the saved ones
// cleared), changing nothing; false for a wrong marker, a count above the
// 128 slots or a short record.
bool VirtualKey_ReadSaved(IBuffer* buffer, VirtualKey (&table)[VIRTUAL_KEY_COUNT]);
// The whole table replaced.
void VirtualKey_InstallSaved(const VirtualKey (&table)[VIRTUAL_KEY_COUNT]);

// Step 6 of IO_Update: the touch mask of the previous pointer table's first
// 32 slots (each pointer counted once: its slot state is cleared), then
// pressed, down and released flags for the in-use keys.
void VirtualKey_Update();
// Fills every visible key's rectangle white over the finished frame.
void VirtualKey_Draw();
// The mask of the last update (bit = slot number); 0 again for a new run.
uint32_t VirtualKey_TouchMask();
void VirtualKey_ResetMask();
