// The two legacy joysticks that the joystick events read: the first two SDL
// joysticks, reported as the classic joystick interface reports them (axes
// on 0..65535 with the centre at 32768, y growing downwards, and a button
// mask with bit n-1 for button n).
//
// Main thread only. The joysticks are opened when they are probed and stay
// open until the next probe, so that a read asks the device itself.
#pragma once
#include <cstdint>

constexpr int LEGACY_JOYSTICK_COUNT = 2;

struct LegacyJoystickPosition {
    uint32_t x = 32768;
    uint32_t y = 32768;
    uint32_t buttons = 0;  // bit n-1: button n held
};

// Re-tests which of the two joysticks are attached: joystick i is present
// when an SDL joystick with device index i exists and opens. Bit i of the
// result is set for a present joystick. Starts SDL's joystick subsystem on
// the first call; when it cannot start, no joystick is present.
int LegacyJoystick_Probe();
// Whether joystick i (0 or 1) was present at the last probe.
bool LegacyJoystick_Present(int index);
// Reads the current position of joystick i; false when it was absent at the
// last probe or has gone since.
bool LegacyJoystick_Read(int index, LegacyJoystickPosition* out);
// Closes the joysticks and stops the subsystem (when a probe started it).
void LegacyJoystick_Shutdown();

// Synthetic joysticks (SDL's virtual devices, no hardware), for tests: one
// with two axes and eight buttons is attached as the next device; the result
// is its id for the calls below, -1 when SDL cannot make one. Virtual
// joysticks are read whether or not a window has the focus.
int LegacyJoystick_AttachVirtual();
// Sets its axes (SDL values) and buttons (bit n-1: button n); they show from
// the next read.
bool LegacyJoystick_SetVirtual(int id, int16_t x, int16_t y, uint32_t buttons);
void LegacyJoystick_DetachVirtual(int id);

// Maps an SDL axis value (-32768..32767) onto 0..65535.
inline uint32_t LegacyJoystick_Axis(int16_t value) { return static_cast<uint32_t>(int32_t(value) + 32768); }
