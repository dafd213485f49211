// Keyboard, mouse and touch-device state.
//
// Two halves: the pending state, written at any time between frames by the
// handlers the window procedure calls for each key, character, button, wheel,
// mouse-move and touch message; and the frame state InputState, which changes
// only in IO_Update, so that every reader sees the same input for a whole
// frame. Main thread only; nothing is locked.
#pragma once
#include <cstdint>

class CInstance;
struct RValue;

constexpr int IO_KEY_COUNT = 256;
constexpr int IO_DEVICE_COUNT = 10;     // device 0 is the mouse, 1..9 touch devices
constexpr int IO_BUTTON_COUNT = 5;      // 1 left, 2 right, 3 middle, 4 and 5 the side buttons
constexpr int IO_TEXT_LIMIT = 1024;     // code points of the typed text

// The frame's input state (one for the process).
struct InputState {
    uint8_t keyDown[IO_KEY_COUNT];
    uint8_t keyReleased[IO_KEY_COUNT];
    uint8_t keyPressed[IO_KEY_COUNT];
    int32_t currentKey;  // keyboard_key: most recently pressed and still held, 0 when none
    int32_t lastKey;     // keyboard_lastkey
    uint32_t lastChar;   // keyboard_lastchar
    uint32_t text[IO_TEXT_LIMIT + 1];  // keyboard_string, zero-terminated
    int32_t button[IO_DEVICE_COUNT];      // mouse_button: 0 once any button comes up
    int32_t lastButton[IO_DEVICE_COUNT];  // mouse_lastbutton
    uint8_t buttonDown[IO_DEVICE_COUNT][IO_BUTTON_COUNT];
    uint8_t buttonReleased[IO_DEVICE_COUNT][IO_BUTTON_COUNT];
    uint8_t buttonPressed[IO_DEVICE_COUNT][IO_BUTTON_COUNT];
    uint8_t wheelUp[IO_DEVICE_COUNT];
    uint8_t wheelDown[IO_DEVICE_COUNT];
    int32_t windowX[IO_DEVICE_COUNT];  // client-area pixels
    int32_t windowY[IO_DEVICE_COUNT];
    int32_t mouseWindowX;  // device 0's position again (the copy the recorder stores)
    int32_t mouseWindowY;
    int32_t cursorScreenX;
    int32_t cursorScreenY;
    // Forced any-key flags: nothing sets them here; cleared with the keyboard,
    // they force the any-key subtypes of the keyboard events when set.
    uint8_t anyKeyDown;
    uint8_t anyKeyPressed;
    uint8_t anyKeyReleased;
};

// What the message handlers write between frames.
struct PendingInputState {
    uint32_t lastChar;
    uint32_t text[IO_TEXT_LIMIT + 1];  // shares the length counter with the frame text
    int32_t previousKey;
    int32_t lastKey;
    int32_t currentKey;
    uint8_t keyDown[IO_KEY_COUNT];
    uint8_t keyReleased[IO_KEY_COUNT];
    uint8_t keyPressed[IO_KEY_COUNT];
    // device 0 only
    int32_t lastButton;
    int32_t button;
    uint8_t buttonDown[IO_BUTTON_COUNT];
    uint8_t buttonReleased[IO_BUTTON_COUNT];
    uint8_t buttonPressed[IO_BUTTON_COUNT];
    uint8_t wheelUp;
    uint8_t wheelDown;
    int32_t mouseX;  // from the mouse-move message
    int32_t mouseY;
    // per device: 1 while a touch pointer assigned to it is down or moving
    int32_t contact[IO_DEVICE_COUNT];
    int32_t previousContact[IO_DEVICE_COUNT];
    bool firstPoll;  // set when the process starts; cleared by the first poll only
};

// The two halves, for the recorder and for tests.
InputState& IO_State();
PendingInputState& IO_Pending();
// The typed-text length, shared by the frame and the pending text.
int IO_TextLength();

// ---- touch pointers ----

constexpr int IO_POINTER_SLOTS = 128;
constexpr int32_t IO_POINTER_NEW = static_cast<int32_t>(0x80000003u);    // just touched
constexpr int32_t IO_POINTER_MOVED = static_cast<int32_t>(0x80000002u);  // moved while down

// A touch pointer's slot; a slot whose state is not negative is free.
struct PointerSlot {
    int32_t state;
    int32_t x;
    int32_t y;
    int32_t id;
};
// The current table (written by the window procedure) and the previous one
// (the main loop copies the current one into it before each iteration).
PointerSlot* IO_PointerSlots();
PointerSlot* IO_PreviousPointerSlots();
void IO_ClearPointerSlots();
void IO_CopyPointerSlotsToPrevious();

// Finger messages, in client-area pixels. Down takes the first free slot, move
// and up find the slot of that pointer id; slots 0..9 also move and press or
// release that touch device. The result is the slot, -1 when none (every slot
// busy, or no slot holds the id).
int IO_TouchDownMessage(int pointerId, int x, int y);
int IO_TouchMoveMessage(int pointerId, int x, int y);
int IO_TouchUpMessage(int pointerId, int x, int y);
// Sets a touch device's window position and its pending contact flag
// (device 0..9; others ignored).
void IO_SetTouchDevice(int device, int x, int y, bool contact);

// ---- start and end ----

// Clears the previous pointer table, the frame and pending state (as
// IO_Clear) and sets the key map to identity. Once per run, after the window.
void IO_Init();
void IO_Shutdown();

// ---- per frame ----

// The input step, once per frame before the step events: clears the pressed,
// released and wheel flags, then polls the pending state.
void IO_Update();
// Copies the pending state into the frame state.
void IO_Poll();

// ---- message handlers (the window procedure) ----

void IO_KeyDownMessage(int key, bool repeat);
void IO_KeyUpMessage(int key);
void IO_CharMessage(uint32_t code);
// Each code point of a UTF-8 text input through IO_CharMessage (malformed bytes as U+FFFD).
void IO_TextInputMessage(const char* utf8);
void IO_MouseDownMessage(int button, int x, int y);
void IO_MouseUpMessage(int button, int x, int y);
// Both report the message as handled.
bool IO_WheelUpMessage();
bool IO_WheelDownMessage();
// The mouse-move message: the pending window position of the mouse.
void IO_SetPendingMousePosition(int x, int y);

// ---- accessors (out-of-range keys, devices, buttons read 0 and are ignored on write) ----

bool IO_KeyDown(int key);
bool IO_KeyPressed(int key);
bool IO_KeyReleased(int key);
bool IO_ButtonDown(int button, int device);
bool IO_ButtonPressed(int button, int device);
bool IO_ButtonReleased(int button, int device);
bool IO_WheelUp(int device);
bool IO_WheelDown(int device);

int IO_GetKeyboardKey();
// A value outside 0..255 keeps the old one; the next poll overrides it.
void IO_SetKeyboardKey(int code);
int IO_GetLastKey();
// Frame and pending; also sets the pending current key to 0.
void IO_SetLastKey(int code);
uint32_t IO_GetLastChar();
// Takes one signed byte and widens it (frame and pending).
void IO_SetLastChar(int8_t byte);
// The frame text as UTF-8, in a buffer owned by the input state (valid until
// the next call).
const char* IO_GetKeyboardString();
// The first 1,024 code points of the UTF-8 text become the frame and pending text.
void IO_SetKeyboardString(const char* utf8);

int IO_GetMouseButton(int device);
void IO_SetMouseButton(int button, int device);  // 1..5 only
int IO_GetMouseLastButton(int device);
void IO_SetMouseLastButton(int button, int device);  // 1..5 only

int IO_GetKeyMap(int key);           // a key above 255 reads as itself
void IO_SetKeyMap(int key, int code);  // writes to a key above 255 are ignored
void IO_ResetKeyMap();                 // identity

// The button test: 1..5 that button's flag; 0 none of the five; -1 any; else false.
enum class IOButtonFlag { Down, Pressed, Released };
bool IO_ButtonTest(int button, int device, IOButtonFlag which);

// Window position of a device (client-area pixels) and in room coordinates.
int IO_GetWindowX(int device);
int IO_GetWindowY(int device);
double IO_GetRoomX(int device);
double IO_GetRoomY(int device);

// ---- clearing ----

void IO_Clear();
void IO_ClearKeyboard();
void IO_ClearKey(int key);
void IO_ClearDevice(int device);
void IO_ButtonClear(int button, int device);

// ---- builtins ----

// Handlers of the interaction family (registered by InitInteractionFunctions):
// keyboard_check_direct, the Num Lock and synthetic key builtins, and the
// three mouse_check_button builtins of device 0.
void IO_F_KeyboardCheckDirect(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void IO_F_KeyboardGetNumlock(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void IO_F_KeyboardSetNumlock(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void IO_F_KeyboardKeyPress(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void IO_F_KeyboardKeyRelease(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void IO_F_MouseCheckButton(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void IO_F_MouseCheckButtonPressed(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void IO_F_MouseCheckButtonReleased(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// The platform family's touch-device builtins (device_mouse_check_button,
// device_mouse_x, ... and their Osprel_ aliases).
void IO_RegisterPlatformBuiltins();
// Places the platform family's touch-device registrar (after the interaction
// family's registrar, before InitTWLFunctions).
void IO_AddBuiltinRegistrars();
