// The "Osprel.." family: the operating system and platform builtins (URLs,
// language, region and configuration, system facts, focus, timer, the
// release-mode switch, the application surface and GUI settings, mouse devices
// in window and GUI coordinates, virtual keys, the platform's no-effect
// builtins and the stubs answering other platforms' names), the hash and
// base64 builtins and the video builtins.
#pragma once
#include <cstdint>

// Registers the family's own builtins (the touch-device builtins of the
// input layer and the language-support builtins come after).
void InitPlatformFunctions();

// A device's window position; 0 for a device outside 0 to 9.
int32_t Input_GetDeviceMouseX(int32_t device);
int32_t Input_GetDeviceMouseY(int32_t device);
// Whether the system has a route to the internet.
bool OS_IsInternetConnected();

// The checking switch (on at start): twl_release_mode turns it off.
bool Osprel_IsChecking();

// The video builtins' frame target, back to its start (tests, restart).
void Video_ResetDrawTarget();
