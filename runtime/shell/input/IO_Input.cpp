/*
 * Collects keyboard, mouse and touch messages in g_pending as they arrive and publishes them once
 * a frame to g_state, which the accessors read. IO_Update drives the frame: it empties the
 * one-frame flags, then either plays a recorded frame or polls, updates gamepads and virtual keys,
 * and records. IO_Poll copies held states outright, merges presses and releases, then wipes the
 * pending ones. A setter or clear function whose effect must outlast the next poll writes both
 * halves, since the poll copies pending over frame. Touch pointers live in a slot table whose
 * first ten indexes double as device numbers.
 */
#include "shell/input/IO_Input.h"

#include <cstring>

#include "core/Utf8.h"
#include "graphics/view/Views.h"
#include "platform/Input.h"
#include "shell/CommandLine.h"
#include "shell/input/GamepadDevices.h"
#include "shell/input/IO_Record.h"
#include "shell/input/VirtualKeys.h"

namespace {

InputState g_state{};
// firstPoll starts true so that the first IO_Poll seeds this half from g_state.
PendingInputState g_pending = [] {
    PendingInputState p{};
    p.firstPoll = true;
    return p;
}();
// IO_CharMessage moves this as characters arrive, so between polls it can differ from the length
// of the frame text.
int g_textLength = 0;  // both texts

int32_t g_keyMap[IO_KEY_COUNT] = {};
bool g_keyMapReady = false;  // identity until IO_Init or a write

// Slot 0 is shared with the mouse: the left button occupies and frees it, and IO_Poll writes the
// mouse position into it.
PointerSlot g_pointers[IO_POINTER_SLOTS] = {};
PointerSlot g_previousPointers[IO_POINTER_SLOTS] = {};

// The frame text as UTF-8: 1,024 code points of at most four bytes and the terminator.
char g_textUtf8[IO_TEXT_LIMIT * 4 + 1] = {};

bool ValidKey(int key) { return key >= 0 && key < IO_KEY_COUNT; }
bool ValidDevice(int device) { return device >= 0 && device < IO_DEVICE_COUNT; }
// Buttons count from 1, while the flag tables are indexed with button - 1.
bool ValidButton(int button) { return button >= 1 && button <= IO_BUTTON_COUNT; }

// Fills the whole table before its first use. Writing a single entry into the zeroed table would
// otherwise leave the other keys mapped to code 0.
void EnsureKeyMap() {
    if (g_keyMapReady) return;
    for (int k = 0; k < IO_KEY_COUNT; ++k) g_keyMap[k] = k;
    g_keyMapReady = true;
}

// The code a key message for this key is recorded as; -1 when it is dropped.
int MappedKey(int key) {
    const int code = IO_GetKeyMap(key);
    return ValidKey(code) ? code : -1;
}

// Writes a code point as UTF-8 (at most four bytes); values that are no
// Unicode scalar become U+FFFD.
char* EncodeUtf8(uint32_t cp, char* out) {
    Utf8_Encode(out, Utf8_IsScalar(cp) ? cp : 0xFFFDu);
    return out;
}

// Both halves go together; a key left down in the pending table would be down again after the next
// poll.
void ClearKeyTables() {
    std::memset(g_state.keyDown, 0, sizeof g_state.keyDown);
    std::memset(g_state.keyReleased, 0, sizeof g_state.keyReleased);
    std::memset(g_state.keyPressed, 0, sizeof g_state.keyPressed);
    std::memset(g_pending.keyDown, 0, sizeof g_pending.keyDown);
    std::memset(g_pending.keyReleased, 0, sizeof g_pending.keyReleased);
    std::memset(g_pending.keyPressed, 0, sizeof g_pending.keyPressed);
}

// Every device's pressed, released and wheel flags of the frame.
void ClearFrameEdges() {
    std::memset(g_state.keyPressed, 0, sizeof g_state.keyPressed);
    std::memset(g_state.keyReleased, 0, sizeof g_state.keyReleased);
    std::memset(g_state.buttonPressed, 0, sizeof g_state.buttonPressed);
    std::memset(g_state.buttonReleased, 0, sizeof g_state.buttonReleased);
    std::memset(g_state.wheelUp, 0, sizeof g_state.wheelUp);
    std::memset(g_state.wheelDown, 0, sizeof g_state.wheelDown);
}

// Left and right Shift: the window procedure records only the generic Shift,
// so each side is held when the system reports that side down and Shift is
// down in the pending table.
void DeriveShiftSide(int side) {
    // g_state.keyDown still holds the previous poll's result here, so comparing with it finds the
    // edge. Side newly held: frame 0, down true, so pressed is set; next frame it reads 1 and the
    // side stays down with no second press.
    const bool down = Input_IsKeyHeld(side) && g_pending.keyDown[VK_CODE_SHIFT] != 0;
    if (down) {
        if (!g_state.keyDown[side]) g_pending.keyPressed[side] = 1;
        g_pending.keyDown[side] = 1;
        g_pending.keyReleased[side] = 0;
    } else {
        if (g_state.keyDown[side]) g_pending.keyReleased[side] = 1;
        g_pending.keyDown[side] = 0;
        g_pending.keyPressed[side] = 0;
    }
}

}  // namespace

InputState& IO_State() { return g_state; }
PendingInputState& IO_Pending() { return g_pending; }
int IO_TextLength() { return g_textLength; }

// ---- touch pointers ----

PointerSlot* IO_PointerSlots() { return g_pointers; }
PointerSlot* IO_PreviousPointerSlots() { return g_previousPointers; }
// All-zero slots count as free, because a busy slot has a negative state.
void IO_ClearPointerSlots() { std::memset(g_pointers, 0, sizeof g_pointers); }
void IO_CopyPointerSlotsToPrevious() { std::memcpy(g_previousPointers, g_pointers, sizeof g_pointers); }

// The position goes straight into the frame state, while the contact flag waits in the pending
// half until the next poll turns it into button flags.
void IO_SetTouchDevice(int device, int x, int y, bool contact) {
    if (!ValidDevice(device)) return;
    g_state.windowX[device] = x;
    g_state.windowY[device] = y;
    g_pending.contact[device] = contact ? 1 : 0;
}

int IO_TouchDownMessage(int pointerId, int x, int y) {
    // Both busy states have the top bit set and so are negative as int32_t. The slot index is the
    // device number for 0 to 9; pointers in slots 10 to 127 are tracked but drive no device.
    for (int i = 0; i < IO_POINTER_SLOTS; ++i) {
        if (g_pointers[i].state < 0) continue;
        g_pointers[i] = {IO_POINTER_NEW, x, y, pointerId};
        if (i < IO_DEVICE_COUNT) IO_SetTouchDevice(i, x, y, true);
        return i;
    }
    return -1;
}

namespace {
// The busy slot holding a pointer id (a free slot keeps id 0, which must not match).
int FindPointer(int pointerId) {
    for (int i = 0; i < IO_POINTER_SLOTS; ++i)
        if (g_pointers[i].state < 0 && g_pointers[i].id == pointerId) return i;
    return -1;
}
}  // namespace

int IO_TouchMoveMessage(int pointerId, int x, int y) {
    const int i = FindPointer(pointerId);
    if (i < 0) return -1;
    g_pointers[i].x = x;
    g_pointers[i].y = y;
    g_pointers[i].state = IO_POINTER_MOVED;
    if (i < IO_DEVICE_COUNT) IO_SetTouchDevice(i, x, y, true);
    return i;
}

int IO_TouchUpMessage(int pointerId, int x, int y) {
    const int i = FindPointer(pointerId);
    if (i < 0) return -1;
    if (i < IO_DEVICE_COUNT) IO_SetTouchDevice(i, x, y, false);
    // The slot becomes free at once but keeps the last position; state 0 stops FindPointer from
    // matching it.
    g_pointers[i] = {0, x, y, 0};
    return i;
}

// ---- start and end ----

void IO_Init() {
    // Only the previous table is zeroed; slots already filled in g_pointers stay.
    std::memset(g_previousPointers, 0, sizeof g_previousPointers);
    IO_Clear();
    IO_ResetKeyMap();
    InputFile_Open(g_CommandLine.record, g_CommandLine.playback, g_CommandLine.recordFile.c_str());
    VirtualKey_ResetMask();
}

void IO_Shutdown() {
    Gamepad_Shutdown();
    InputFile_Close();
}

// ---- per frame ----

void IO_Update() {
    // Must come before the poll, which only ever sets pressed and released flags to 1 and relies
    // on this to drop last frame's.
    ClearFrameEdges();
    if (InputFile_IsPlayback()) {
        // A recorded frame replaces the devices, the virtual keys and the input buffer.
        InputFile_PlayFrame();
        return;
    }
    IO_Poll();
    Gamepad_Poll();
    VirtualKey_Update();
    InputRecorder_Update();
    // Recording comes last, after the poll, the gamepads and the virtual keys have updated for
    // this frame.
    if (InputFile_IsRecording()) InputFile_RecordFrame();
}

void IO_Poll() {
    // Happens once per process. Keys, text, buttons and wheel that messages left in the pending
    // half before this point are replaced by the frame state; the mouse position and touch
    // contacts are kept.
    if (g_pending.firstPoll) {
        g_pending.lastChar = g_state.lastChar;
        std::memcpy(g_pending.text, g_state.text, sizeof g_pending.text);
        g_pending.lastKey = g_state.lastKey;
        g_pending.currentKey = g_state.currentKey;
        std::memcpy(g_pending.keyDown, g_state.keyDown, sizeof g_pending.keyDown);
        std::memcpy(g_pending.keyReleased, g_state.keyReleased, sizeof g_pending.keyReleased);
        std::memcpy(g_pending.keyPressed, g_state.keyPressed, sizeof g_pending.keyPressed);
        g_pending.lastButton = g_state.lastButton[0];
        g_pending.button = g_state.button[0];
        std::memcpy(g_pending.buttonDown, g_state.buttonDown[0], sizeof g_pending.buttonDown);
        std::memcpy(g_pending.buttonReleased, g_state.buttonReleased[0], sizeof g_pending.buttonReleased);
        std::memcpy(g_pending.buttonPressed, g_state.buttonPressed[0], sizeof g_pending.buttonPressed);
        g_pending.wheelUp = g_state.wheelUp[0];
        g_pending.wheelDown = g_state.wheelDown[0];
        g_pending.firstPoll = false;
    }

    Input_CursorScreenPosition(&g_state.cursorScreenX, &g_state.cursorScreenY);

    // The mouse owns device 0: a position that IO_SetTouchDevice gave it lasts only until this
    // assignment.
    g_state.windowX[0] = g_state.mouseWindowX = g_pointers[0].x = g_pending.mouseX;
    g_state.windowY[0] = g_state.mouseWindowY = g_pointers[0].y = g_pending.mouseY;

    // Runs before the copies below so that the derived sides reach the frame state in this same
    // poll.
    DeriveShiftSide(VK_CODE_LSHIFT);
    DeriveShiftSide(VK_CODE_RSHIFT);

    g_state.lastChar = g_pending.lastChar;
    std::memcpy(g_state.text, g_pending.text, sizeof g_state.text);
    g_state.lastKey = g_pending.lastKey;
    g_state.currentKey = g_pending.currentKey;
    std::memcpy(g_state.keyDown, g_pending.keyDown, sizeof g_state.keyDown);
    // Flags are merged and not copied, so a key tapped between two polls is still seen: down then
    // up leaves keyDown 0 with both keyPressed and keyReleased 1.
    for (int k = 0; k < IO_KEY_COUNT; ++k) {
        if (g_pending.keyPressed[k]) g_state.keyPressed[k] = 1;
        if (g_pending.keyReleased[k]) g_state.keyReleased[k] = 1;
    }

    g_state.lastButton[0] = g_pending.lastButton;
    g_state.button[0] = g_pending.button;
    // The size is that of the pending row, five bytes, so only device 0's row is written.
    std::memcpy(g_state.buttonDown[0], g_pending.buttonDown, sizeof g_pending.buttonDown);
    g_state.wheelUp[0] = g_pending.wheelUp;
    g_state.wheelDown[0] = g_pending.wheelDown;
    for (int b = 0; b < IO_BUTTON_COUNT; ++b) {
        if (g_pending.buttonPressed[b]) g_state.buttonPressed[0][b] = 1;
        if (g_pending.buttonReleased[b]) g_state.buttonReleased[0][b] = 1;
    }

    // Touch devices have no pending edge flags; edges come from comparing the contact of this poll
    // with the last. Contact 1 after 0 gives down and pressed, 0 after 1 gives released, 1 after 1
    // just down. IO_SetTouchDevice stores 0 or 1, which drives bit 0, that is button 1.
    for (int d = 1; d < IO_DEVICE_COUNT; ++d) {
        const int32_t c = g_pending.contact[d];
        const int32_t p = g_pending.previousContact[d];
        for (int bit = 0; bit < 2; ++bit) {
            const bool now = ((c >> bit) & 1) != 0;
            const bool before = ((p >> bit) & 1) != 0;
            g_state.buttonDown[d][bit] = now ? 1 : 0;
            if (now != before) {
                if (now)
                    g_state.buttonPressed[d][bit] = 1;
                else
                    g_state.buttonReleased[d][bit] = 1;
            }
        }
        g_pending.previousContact[d] = c;
    }

    // Each press or release is handed to one frame. The keyDown and buttonDown tables are not
    // wiped, as they hold until the matching up message.
    std::memset(g_pending.keyPressed, 0, sizeof g_pending.keyPressed);
    std::memset(g_pending.keyReleased, 0, sizeof g_pending.keyReleased);
    std::memset(g_pending.buttonPressed, 0, sizeof g_pending.buttonPressed);
    std::memset(g_pending.buttonReleased, 0, sizeof g_pending.buttonReleased);
    g_pending.wheelUp = 0;
    g_pending.wheelDown = 0;
}

// ---- message handlers ----

void IO_KeyDownMessage(int key, bool repeat) {
    const int code = MappedKey(key);
    if (code < 0) return;
    // One step of history, which lets IO_KeyUpMessage return to the key held before this one.
    g_pending.previousKey = g_pending.currentKey;
    g_pending.currentKey = code;
    g_pending.lastKey = code;
    // A repeat for a key that is not marked down, as after IO_ClearKeyboard, makes it held again
    // without a new press.
    if (!g_pending.keyDown[code] && !repeat) g_pending.keyPressed[code] = 1;
    g_pending.keyDown[code] = 1;
}

void IO_KeyUpMessage(int key) {
    const int code = MappedKey(key);
    if (code < 0) return;
    if (code == g_pending.currentKey) {
        const int previous = g_pending.previousKey;
        // Hold 65, then press 68: previous is 65 and current 68, so releasing 68 returns to 65 if
        // that is still down. The test against code matters because repeats make previous equal to
        // the current key, whose down flag is cleared only further below.
        const bool fallBack = ValidKey(previous) && previous != code && g_pending.keyDown[previous];
        g_pending.currentKey = fallBack ? previous : 0;
    }
    g_pending.keyDown[code] = 0;
    g_pending.keyReleased[code] = 1;
}

void IO_CharMessage(uint32_t code) {
    g_pending.lastChar = code;
    // Checked before the code is looked at, so a backspace on full text also collapses it. With
    // 1,023 characters, the one at index 1022 moves to index 0, the new one goes to index 1 and
    // the terminator to index 2.
    if (g_textLength >= IO_TEXT_LIMIT - 1) {
        // Full: the text starts again from its last character.
        g_pending.text[0] = g_pending.text[g_textLength - 1];
        g_textLength = 1;
    }
    // Backspace removes the last character. Other codes below 32, such as Enter, change lastChar
    // but add nothing to the text.
    if (code == 8) {
        if (g_textLength > 0) --g_textLength;
    } else if (code >= 32) {
        g_pending.text[g_textLength++] = code;
    }
    g_pending.text[g_textLength] = 0;
}

void IO_TextInputMessage(const char* utf8) {
    // Characters pass one by one, so the last code point of the input ends up as lastChar.
    if (!utf8) return;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8);
    while (*p) IO_CharMessage(Utf8_NextCodePoint(p, true));
}

void IO_MouseDownMessage(int button, int x, int y) {
    if (!ValidButton(button)) return;
    g_pending.lastButton = button;
    g_pending.button = button;
    // A second down message with no up between them gives no second press.
    if (!g_pending.buttonDown[button - 1]) g_pending.buttonPressed[button - 1] = 1;
    g_pending.buttonDown[button - 1] = 1;
    // The left button keeps slot 0 busy while held, so fingers that land meanwhile take slots from
    // 1 up.
    if (button == 1) g_pointers[0] = {IO_POINTER_NEW, x, y, 0};
}

void IO_MouseUpMessage(int button, int x, int y) {
    if (!ValidButton(button)) return;
    g_pending.button = 0;
    g_pending.buttonDown[button - 1] = 0;
    // Withdraws a press that has not been polled yet: a click that begins and ends between two
    // polls shows as a release alone, unlike a key tap.
    g_pending.buttonPressed[button - 1] = 0;
    g_pending.buttonReleased[button - 1] = 1;
    if (button == 1) g_pointers[0] = {0, x, y, 0};
}

bool IO_WheelUpMessage() {
    // A flag and not a count: several notches between two polls read as one.
    g_pending.wheelUp = 1;
    return true;
}

bool IO_WheelDownMessage() {
    g_pending.wheelDown = 1;
    return true;
}

void IO_SetPendingMousePosition(int x, int y) {
    g_pending.mouseX = x;
    g_pending.mouseY = y;
}

// ---- accessors ----

bool IO_KeyDown(int key) { return ValidKey(key) && g_state.keyDown[key]; }
bool IO_KeyPressed(int key) { return ValidKey(key) && g_state.keyPressed[key]; }
bool IO_KeyReleased(int key) { return ValidKey(key) && g_state.keyReleased[key]; }

bool IO_ButtonDown(int button, int device) {
    return ValidButton(button) && ValidDevice(device) && g_state.buttonDown[device][button - 1];
}
bool IO_ButtonPressed(int button, int device) {
    return ValidButton(button) && ValidDevice(device) && g_state.buttonPressed[device][button - 1];
}
bool IO_ButtonReleased(int button, int device) {
    return ValidButton(button) && ValidDevice(device) && g_state.buttonReleased[device][button - 1];
}
bool IO_WheelUp(int device) { return ValidDevice(device) && g_state.wheelUp[device]; }
bool IO_WheelDown(int device) { return ValidDevice(device) && g_state.wheelDown[device]; }

int IO_GetKeyboardKey() { return g_state.currentKey; }
void IO_SetKeyboardKey(int code) {
    if (ValidKey(code)) g_state.currentKey = code;
}

int IO_GetLastKey() { return g_state.lastKey; }
void IO_SetLastKey(int code) {
    g_state.lastKey = code;
    g_pending.lastKey = code;
    // The frame's own currentKey stays as it is until the next poll copies this 0 over it.
    g_pending.currentKey = 0;
}

uint32_t IO_GetLastChar() { return g_state.lastChar; }
void IO_SetLastChar(int8_t byte) {
    // Going through int32_t extends the sign: 65 stays 65, but -23 becomes 0xFFFFFFE9.
    const uint32_t widened = static_cast<uint32_t>(static_cast<int32_t>(byte));
    g_state.lastChar = widened;
    g_pending.lastChar = widened;
}

const char* IO_GetKeyboardString() {
    // Stops at the zero terminator and does not use g_textLength, which may already count
    // characters typed since the last poll.
    char* out = g_textUtf8;
    for (int i = 0; i <= IO_TEXT_LIMIT && g_state.text[i] != 0; ++i) out = EncodeUtf8(g_state.text[i], out);
    *out = 0;
    return g_textUtf8;
}

void IO_SetKeyboardString(const char* utf8) {
    // Null gives an empty text. The length is set along with both texts so that typed characters
    // continue after the new content.
    int length = 0;
    if (utf8) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8);
        while (*p && length < IO_TEXT_LIMIT) g_state.text[length++] = Utf8_NextCodePoint(p, true);
    }
    g_state.text[length] = 0;
    g_textLength = length;
    std::memcpy(g_pending.text, g_state.text, sizeof g_pending.text);
}

int IO_GetMouseButton(int device) { return ValidDevice(device) ? g_state.button[device] : 0; }
void IO_SetMouseButton(int button, int device) {
    // Written to the frame only. For device 0 the next poll replaces it with the pending button;
    // for touch devices the poll leaves it in place.
    if (ValidButton(button) && ValidDevice(device)) g_state.button[device] = button;
}
int IO_GetMouseLastButton(int device) { return ValidDevice(device) ? g_state.lastButton[device] : 0; }
void IO_SetMouseLastButton(int button, int device) {
    if (ValidButton(button) && ValidDevice(device)) g_state.lastButton[device] = button;
}

int IO_GetKeyMap(int key) {
    if (!ValidKey(key)) return key;
    EnsureKeyMap();
    return g_keyMap[key];
}
void IO_SetKeyMap(int key, int code) {
    if (!ValidKey(key)) return;
    EnsureKeyMap();
    // The code is stored unchecked. One outside 0 to 255, such as -1, makes MappedKey drop the
    // key's messages, which disables the key. Messages are translated on arrival, so a change
    // affects later ones only.
    g_keyMap[key] = code;
}
void IO_ResetKeyMap() {
    // Dropping the flag forces EnsureKeyMap to refill the table.
    g_keyMapReady = false;
    EnsureKeyMap();
}

// With left and middle held the flags are 1, 0, 1, 0, 0: button 3 gives true, 2 false, -1 true, 0
// false and 7 false. An invalid device gives false even for button 0.
bool IO_ButtonTest(int button, int device, IOButtonFlag which) {
    if (!ValidDevice(device)) return false;
    const uint8_t* flags = which == IOButtonFlag::Down       ? g_state.buttonDown[device]
                           : which == IOButtonFlag::Pressed ? g_state.buttonPressed[device]
                                                            : g_state.buttonReleased[device];
    if (ValidButton(button)) return flags[button - 1] != 0;
    if (button != 0 && button != -1) return false;
    bool any = false;
    for (int b = 0; b < IO_BUTTON_COUNT; ++b) any = any || flags[b] != 0;
    return button == -1 ? any : !any;
}

int IO_GetWindowX(int device) { return ValidDevice(device) ? g_state.windowX[device] : 0; }
int IO_GetWindowY(int device) { return ValidDevice(device) ? g_state.windowY[device] : 0; }
// Through the views of the current room (the window position without a room).
double IO_GetRoomX(int device) { return GR_GetDeviceMouseRoomX(device); }
double IO_GetRoomY(int device) { return GR_GetDeviceMouseRoomY(device); }

// ---- clearing ----

void IO_ClearKeyboard() {
    // previousKey is not reset, but IO_KeyUpMessage falls back to it only if its down flag is set,
    // and these tables are now zero.
    ClearKeyTables();
    g_state.lastChar = g_pending.lastChar = 0;
    g_state.lastKey = g_pending.lastKey = 0;
    g_state.currentKey = g_pending.currentKey = 0;
    g_state.anyKeyDown = g_state.anyKeyPressed = g_state.anyKeyReleased = 0;
}

void IO_Clear() {
    // Zeroing the length and the first element of each text is enough, as both end at the first
    // zero. Touch devices 1 to 9 and the pointer slots are left alone.
    g_textLength = 0;
    g_state.text[0] = 0;
    g_pending.text[0] = 0;
    IO_ClearKeyboard();
    IO_ClearDevice(0);
}

void IO_ClearKey(int key) {
    if (!ValidKey(key)) return;
    // Only the flags of this key go; currentKey and lastKey may still name it.
    g_state.keyDown[key] = g_state.keyPressed[key] = g_state.keyReleased[key] = 0;
    g_pending.keyDown[key] = g_pending.keyPressed[key] = g_pending.keyReleased[key] = 0;
}

void IO_ClearDevice(int device) {
    if (!ValidDevice(device)) return;
    g_state.button[device] = 0;
    g_state.lastButton[device] = 0;
    // For a touch device the pending contact is not cleared, so a finger still down reads as held
    // again after the next poll, with no new press.
    for (int b = 1; b <= IO_BUTTON_COUNT; ++b) IO_ButtonClear(b, device);
    g_state.wheelUp[device] = g_state.wheelDown[device] = 0;
    // The pending button and wheel fields exist for device 0 alone; left set, they would return
    // with the next poll.
    if (device == 0) {
        g_pending.button = 0;
        g_pending.lastButton = 0;
        g_pending.wheelUp = g_pending.wheelDown = 0;
    }
}

void IO_ButtonClear(int button, int device) {
    if (!ValidButton(button) || !ValidDevice(device)) return;
    const int b = button - 1;
    g_state.buttonDown[device][b] = g_state.buttonPressed[device][b] = g_state.buttonReleased[device][b] = 0;
    // Clears the pending flags too, so a press or release still waiting for the poll is dropped.
    if (device == 0) g_pending.buttonDown[b] = g_pending.buttonPressed[b] = g_pending.buttonReleased[b] = 0;
}
