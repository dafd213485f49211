// The keyboard's lock state on an X server, for Num Lock: SDL reads the
// modifier state but cannot set it. Used only while SDL's video driver is
// "x11" (a headless or Wayland run never touches an X server's keyboard).
// The client library libX11 is loaded when first needed; without it, or
// without the server's keyboard extension, nothing is available. Main
// thread only.
#pragma once

// The Num Lock lock of the server's core keyboard; false when it cannot be read.
bool X11Keyboard_NumLockOn(bool* on);
// Locks or unlocks Num Lock on the server's core keyboard, as a press and
// release of the key would; false when it cannot be set.
bool X11Keyboard_SetNumLock(bool on);
