// The input event phases of a step: the frame's input state turned into
// Keyboard, Key Press, Key Release and Mouse events (joystick events are
// Mouse subtypes) on the instances of the objects that define them.
//
// The frame runs HandleKeyboard, HandleJoystick and HandleMouse in that
// order after the alarms. Every delivery takes a new dispatch stamp first,
// so instances created by the events of a delivery do not receive it, and
// skips instances marked for removal, deactivated or pending destruction.
// Main thread only.
#pragma once
#include <cstdint>

class CInstance;

// Mouse event subtypes.
enum MouseEventSubtype {
    MOUSE_EVENT_LEFT = 0,  // held: 0 left, 1 right, 2 middle
    MOUSE_EVENT_NO_BUTTON = 3,
    MOUSE_EVENT_LEFT_PRESSED = 4,   // 4, 5, 6
    MOUSE_EVENT_LEFT_RELEASED = 7,  // 7, 8, 9
    MOUSE_EVENT_ENTER = 10,
    MOUSE_EVENT_LEAVE = 11,
    MOUSE_EVENT_ANY_PRESSED = 12,   // to all, once for each button pressed
    MOUSE_EVENT_ANY_RELEASED = 13,  // to all, once for each button released
    MOUSE_EVENT_JOY1_LEFT = 16,     // 16..19 left, right, up, down
    MOUSE_EVENT_JOY1_BUTTON1 = 21,  // 21..28 buttons 1 to 8
    MOUSE_EVENT_JOY2_LEFT = 31,
    MOUSE_EVENT_JOY2_BUTTON1 = 36,
    MOUSE_EVENT_GLOBAL_LEFT = 50,           // 50, 51, 52
    MOUSE_EVENT_GLOBAL_LEFT_PRESSED = 53,   // 53, 54, 55
    MOUSE_EVENT_GLOBAL_LEFT_RELEASED = 56,  // 56, 57, 58
    MOUSE_EVENT_WHEEL_UP = 60,
    MOUSE_EVENT_WHEEL_DOWN = 61,
};

// Mouse-over word bits (CInstance::mouseOver).
constexpr uint16_t MOUSE_OVER_INSIDE = 1;
constexpr uint16_t MOUSE_OVER_OUTSIDE = 2;
constexpr uint16_t MOUSE_OVER_ENTERED = MOUSE_OVER_INSIDE | (MOUSE_OVER_INSIDE << 2);
constexpr uint16_t MOUSE_OVER_LEFT = MOUSE_OVER_OUTSIDE | (MOUSE_OVER_OUTSIDE << 2);

// Joystick positions below and above these give the directions.
constexpr uint32_t JOYSTICK_LOW_THRESHOLD = 20000;
constexpr uint32_t JOYSTICK_HIGH_THRESHOLD = 44000;

// The keyboard step: per key code 8..255 its Keyboard, Key Press and Key
// Release events, then the any-key (1) or no-key (0) subtype of each.
void HandleKeyboard();
// The joystick step: the directions and buttons 1 to 8 of the two legacy
// joysticks as Mouse events to all, only while some object has a joystick
// subtype (and not with "-nodirectinput").
void HandleJoystick();
// Re-tests which legacy joysticks are present (on every device change),
// once the joystick step has found objects with joystick subtypes.
void Joystick_Probe();
// The mouse step: the button events under the mouse and to all, mouse enter
// and leave, and the wheel.
void HandleMouse();

// The mouse position in room coordinates, as the last mouse step took it.
int32_t IO_GetMouseRoomX();
int32_t IO_GetMouseRoomY();

// Whether the room point lies on the instance: its bounding box (refreshed
// when stale), then its mask sprite (a rotated-rectangle mask by its four
// corners, a precise one by the pixel mask). Instances without a mask
// sprite, marked for removal or pending destruction cover nothing.
bool IO_InstanceCoversPoint(CInstance* instance, float px, float py);

// Forgets the two caches (whether objects have joystick subtypes, which
// joysticks are present), which otherwise last for the process, and closes
// the joysticks; for a game loaded anew in the same process and for tests.
void IO_ResetEventCaches();
