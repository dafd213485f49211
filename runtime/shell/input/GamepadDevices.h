// The devices behind the pad table.
//
// Pads 0..3 are the standard-controller slots, filled from game controllers
// (devices with the standard layout) in the order they attach. Pads 4..11 are
// the eight records of the joystick pool, bound to the other joysticks: they
// report raw buttons, axes and hats, or the standard layout when the mapping
// database knows the joystick's GUID. "-nodirectinput" switches the joysticks
// off (the table then has the four slots only). Main thread only.
#pragma once

// Makes the eight pool records (window creation, before the window).
void Gamepad_CreatePool();
// Opens the joysticks, binds them to pool records and builds the pad table
// (window creation, after the window). The number of joysticks kept, or -1
// with "-nodirectinput" (the table then has the four slots) or when
// joysticks cannot be opened (no pad table at all).
int DirectInput_Init();
// The pad table: the four slots and n joystick places.
void XInput_SetupPads(int n);
// Once per frame (the input step): reads every joystick, then, while the
// window is active, every connected controller slot (and sends its rumble).
void Gamepad_Poll();
// A device came or went: slots let go of detached controllers and take new
// ones; joysticks no longer attached give their pool records back, new ones
// take one.
void XInput_Rescan();
void DirectInput_Rescan();
// Both rescans (the window procedure's device-change message).
void Gamepad_DeviceChange();
// Frees every pad record and closes every device; the pad count becomes 0.
void Gamepad_Shutdown();

// Joysticks currently opened (bound to a pool record or not).
int DirectInput_DeviceCount();
