// The "Osprel.." family: the operating system and platform builtins (URLs,
// language, region and configuration, system facts, focus, timer, the
// release-mode switch, the application surface and GUI settings, mouse devices
// in window and GUI coordinates, virtual keys, the platform's no-effect
// builtins and the stubs answering other platforms' names), the hash and
// base64 builtins and the video builtins.
#pragma once
class IBuffer;
#include <cstdint>

// Registers the family's own builtins (the touch-device builtins of the
// input layer and the language-support builtins come after).
void InitPlatformFunctions();

// Window pixels to GUI units through the GUI inverse matrix, without rounding.
void Display_WindowToGui(float wx, float wy, float* gx, float* gy);
// A device's window position; 0 for a device outside 0 to 9.
int32_t Input_GetDeviceMouseX(int32_t device);
int32_t Input_GetDeviceMouseY(int32_t device);
// Whether the system has a route to the internet.
bool OS_IsInternetConnected();

// The checking switch (on at start): twl_release_mode turns it off.
bool Osprel_IsChecking();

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

// The video builtins' frame target, back to its start (tests, restart).
void Video_ResetDrawTarget();
