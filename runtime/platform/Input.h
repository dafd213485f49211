// Keyboard and mouse queries of the operating system, in the Windows
// virtual-key codes that scripts and config files use.
//
// Keys are translated from SDL scancodes, i.e. from physical key positions
// independent of the keyboard layout, and given the virtual-key code that key
// has on a US layout (the A key is 65 whatever letter the layout puts on it).
#pragma once
#include <cstdint>

// Virtual-key codes the rest of the runtime names.
enum : int {
    VK_CODE_LBUTTON = 1,
    VK_CODE_RBUTTON = 2,
    VK_CODE_MBUTTON = 4,
    VK_CODE_XBUTTON1 = 5,
    VK_CODE_XBUTTON2 = 6,
    VK_CODE_BACK = 8,
    VK_CODE_SHIFT = 16,
    VK_CODE_CONTROL = 17,
    VK_CODE_MENU = 18,
    VK_CODE_NUMLOCK = 144,
    VK_CODE_LSHIFT = 160,
    VK_CODE_RSHIFT = 161,
    VK_CODE_LCONTROL = 162,
    VK_CODE_RCONTROL = 163,
    VK_CODE_LMENU = 164,
    VK_CODE_RMENU = 165,
};

// The generic virtual-key code of a scancode, 0 when the key has none. Both
// Shift keys give 16, both Ctrl keys 17, both Alt keys 18.
int Input_VirtualKey(int sdlScancode);
// The side-specific code of a modifier scancode (160 left Shift, 161 right
// Shift, 162/163 Ctrl, 164/165 Alt), 0 for every other key.
int Input_SideVirtualKey(int sdlScancode);
// A scancode that produces this virtual key (the left one for the generic
// modifier codes), 0 when none does. Used to synthesise key presses.
int Input_ScancodeOf(int virtualKey);

// Whether the key (or mouse button, codes 1, 2, 4, 5, 6) is held as of the
// last event pump. The generic modifier codes are held when either side is.
// Codes outside 0..255 are never held.
bool Input_IsKeyHeld(int virtualKey);
// Whether Num Lock is toggled on.
bool Input_NumLockOn();
// Toggles Num Lock on or off; false where the display server does not let
// a client set it (only an X server does: SDL itself cannot, and Wayland
// leaves the keyboard's locks to the compositor).
bool Input_SetNumLock(bool on);

// The cursor's position on the desktop (the window's client area position
// when the video driver cannot tell the desktop position).
void Input_CursorScreenPosition(int* x, int* y);

// Queues a synthetic key press or release of a virtual key; it reaches the
// game through the event pump like a real key. False when the key has no
// scancode or the event queue is not running.
bool Input_SynthesizeKey(int virtualKey, bool down);

// Replaces where Input_IsKeyHeld reads the held state of a scancode (tests:
// the offscreen driver has no keyboard). Null restores SDL's keyboard state.
using InputScancodeHeld = bool (*)(int sdlScancode);
void Input_SetScancodeHeldSource(InputScancodeHeld source);
