// The builtins over keyboard, mouse and touch-device state: the handlers of
// the interaction family's direct keyboard and mouse tests and the platform
// family's touch devices.
#include "core/Console.h"
#include "core/Fetch.h"
#include "platform/Input.h"
#include "script/Code_Function.h"
#include "shell/input/IO_Input.h"

// Asks the platform for each key at the moment of the call through Input_IsKeyHeld, not through
// the per-frame key tables. Code 1 stands for any key: the scan stops at the first held code, and
// starting at 8 keeps the mouse button codes from counting. A call without arguments answers 0.
void IO_F_KeyboardCheckDirect(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    result.InitReal(0.0);
    if (argc < 1) return;
    const int key = ZVGI32(args, 0);
    bool held = false;
    if (key == 1) {
        // Any key: a code from 8 to 254.
        for (int k = 8; k <= 254 && !held; ++k) held = Input_IsKeyHeld(k);
    } else {
        held = Input_IsKeyHeld(key);
    }
    result.InitReal(held ? 1.0 : 0.0);
}

// On and not held at this moment.
static bool NumLockReported() { return Input_NumLockOn() && !Input_IsKeyHeld(VK_CODE_NUMLOCK); }

// Answers 0 while the Num Lock key itself is down, even with the lock on, because NumLockReported
// needs both conditions.
void IO_F_KeyboardGetNumlock(RValue& result, CInstance*, CInstance*, int, RValue*) {
    result.InitReal(NumLockReported() ? 1.0 : 0.0);
}

void IO_F_KeyboardSetNumlock(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    result.InitReal(0.0);
    if (argc < 1) return;
    const bool on = ZVGB(args, 0);
    // A request that matches the reported state ends here, so it neither reaches the platform nor
    // prints the message below.
    if (on == NumLockReported()) return;
    // The toggle state belongs to the display server: only an X server lets it be set.
    if (Input_SetNumLock(on)) return;
    // The script gets 0 whether or not the lock was set; this console line is the only sign of a
    // refusal.
    if (DebugConsole) DebugConsole->Output("keyboard_set_numlock: Num Lock cannot be set on this platform\n");
}

// Sends only the down half of a keystroke; the up half has to come from a separate call to
// IO_F_KeyboardKeyRelease.
void IO_F_KeyboardKeyPress(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    result.InitReal(0.0);
    if (argc < 1) return;
    Input_SynthesizeKey(ZVGI32(args, 0), true);
}

void IO_F_KeyboardKeyRelease(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    result.InitReal(0.0);
    if (argc < 1) return;
    Input_SynthesizeKey(ZVGI32(args, 0), false);
}

// Shared body of the six button handlers. With a device the script passes device, then button:
// arguments (1, 2) test button 2 on device 1. Without one the first argument is the button and the
// device is 0, so (2) tests button 2 on device 0.
static void ButtonTest(RValue& result, int argc, RValue* args, bool withDevice, IOButtonFlag which) {
    result.InitReal(0.0);
    const int needed = withDevice ? 2 : 1;
    if (argc < needed) return;
    const int device = withDevice ? ZVGI32(args, 0) : 0;
    const int button = ZVGI32(args, withDevice ? 1 : 0);
    // IO_ButtonTest takes the button first, the reverse of the script's order.
    result.InitReal(IO_ButtonTest(button, device, which) ? 1.0 : 0.0);
}

void IO_F_MouseCheckButton(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    ButtonTest(r, argc, args, false, IOButtonFlag::Down);
}
void IO_F_MouseCheckButtonPressed(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    ButtonTest(r, argc, args, false, IOButtonFlag::Pressed);
}
void IO_F_MouseCheckButtonReleased(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    ButtonTest(r, argc, args, false, IOButtonFlag::Released);
}
static void F_DeviceMouseCheckButton(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    ButtonTest(r, argc, args, true, IOButtonFlag::Down);
}
static void F_DeviceMouseCheckButtonPressed(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    ButtonTest(r, argc, args, true, IOButtonFlag::Pressed);
}
static void F_DeviceMouseCheckButtonReleased(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    ButtonTest(r, argc, args, true, IOButtonFlag::Released);
}

// The answer is in room coordinates; a call without a device index gives 0, which is also a valid
// position.
static void F_DeviceMouseX(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    result.InitReal(0.0);
    if (argc < 1) return;
    result.InitReal(IO_GetRoomX(ZVGI32(args, 0)));
}
static void F_DeviceMouseY(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    result.InitReal(0.0);
    if (argc < 1) return;
    result.InitReal(IO_GetRoomY(ZVGI32(args, 0)));
}

void IO_RegisterPlatformBuiltins() {
    Function_Add("device_mouse_check_button", F_DeviceMouseCheckButton, 2, 0);
    Function_Add("device_mouse_check_button_pressed", F_DeviceMouseCheckButtonPressed, 2, 0);
    Function_Add("device_mouse_check_button_released", F_DeviceMouseCheckButtonReleased, 2, 0);
    Function_Add("device_mouse_x", F_DeviceMouseX, 1, 0);
    Function_Add("device_mouse_y", F_DeviceMouseY, 1, 0);
    // Second names for the same five handlers, so a change to a handler shows under both names.
    Function_Add("Osprel_MouseCheckButton", F_DeviceMouseCheckButton, 2, 0);
    Function_Add("Osprel_MouseCheckButtonPressed", F_DeviceMouseCheckButtonPressed, 2, 0);
    Function_Add("Osprel_MouseCheckButtonReleased", F_DeviceMouseCheckButtonReleased, 2, 0);
    Function_Add("Osprel_MouseX", F_DeviceMouseX, 1, 0);
    Function_Add("Osprel_MouseY", F_DeviceMouseY, 1, 0);
}

// Adds no names itself: it hands over IO_RegisterPlatformBuiltins as a callback for the family's
// registration.
void IO_AddBuiltinRegistrars() {
    // After the language-support builtins of the same family.
    Function_AddRegistrar(FUNCTION_FAMILY_OSPREL, 0, IO_RegisterPlatformBuiltins);
}
