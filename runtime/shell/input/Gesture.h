// Touch gestures: touch devices 0..9 followed finger by finger, single
// fingers recognised as taps, double taps, drags and flicks, pairs as pinches
// and rotations. Each recognised step is a Gesture event (type 13) whose data
// map scripts read through event_data: subtype = the kind for the instances
// under the touch point, 64 + the kind for every instance of the global
// variant. Runs once per frame at the start of HandleMouse; main thread only.
#pragma once
#include <cstdint>

enum GestureKind : int {
    GESTURE_TAP = 0,
    GESTURE_DOUBLE_TAP = 1,
    GESTURE_DRAG_START = 2,
    GESTURE_DRAGGING = 3,
    GESTURE_DRAG_END = 4,
    GESTURE_FLICK = 5,
    GESTURE_PINCH_START = 6,
    GESTURE_PINCH_IN = 7,
    GESTURE_PINCH_OUT = 8,
    GESTURE_PINCH_END = 9,
    GESTURE_ROTATE_START = 10,
    GESTURE_ROTATING = 11,
    GESTURE_ROTATE_END = 12,
    GESTURE_GLOBAL = 64,
};

// Process-wide settings of the gesture builtins.
struct GestureSettings {
    int64_t dragTime = 160000;  // µs
    float dragDistance = 0.1f;  // inches
    float flickSpeed = 2.0f;    // inches per second
    int64_t doubleTapTime = 100000;
    float doubleTapDistance = 0.1f;
    float pinchDistance = 0.1f;
    float pinchAngleTowards = 45.0f;  // degrees
    float pinchAngleAway = 45.0f;
    float pinchOppositeAngle = 45.0f;
    int64_t rotateTime = 160000;
    float rotateAngle = 5.0f;
    bool tapCount = true;
};
GestureSettings& Gesture_Settings();

// The gesture step (HandleMouse calls it).
void Gesture_Update();
// Destroys every gesture, track and pending event (with its map).
void Gesture_Shutdown();
// Gesture_Shutdown, and forgets whether objects define gesture events (a
// game loaded anew, tests). The settings stay.
void Gesture_Reset();

// The clock the step reads (µs); null restores the runtime clock. Tests
// drive gestures on a fake clock.
void Gesture_SetClock(int64_t (*clock)());
// Pixels per inch the step measures with in place of the display's
// (Display_GetDpiX and _Y); 0 or less goes back to the display's.
void Gesture_SetDpi(float x, float y);

// The gesture setters and getters, registered with the interaction family.
void Gesture_RegisterBuiltins();
