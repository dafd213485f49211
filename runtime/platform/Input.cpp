/*
 * Translates between SDL scancodes and virtual-key codes, and answers whether keys, mouse buttons
 * and Num Lock are active. Two tables are built at compile time: one gives each scancode its
 * generic and side code, the other is derived from it and lists the scancodes behind each virtual
 * key. Queries on a virtual key go through the second table to SDL's keyboard state, or to a
 * replacement source when one is set. Synthesized keys take the first scancode of the list and are
 * pushed as SDL events. A code of 0 means no key throughout.
 */
#include "platform/Input.h"

#include "platform/X11Keyboard.h"

#include <SDL.h>

#include <array>

namespace {

// Generic and side-specific virtual-key codes of each scancode.
struct KeyCodes {
    // The side code is non-zero only for Shift, Ctrl and Alt; other keys have just the generic
    // one.
    uint8_t generic;
    uint8_t side;
};

// Scancodes that are not listed keep both codes at 0 from the initialisation. Several scancodes
// may share a virtual key, but each has one generic code.
constexpr std::array<KeyCodes, SDL_NUM_SCANCODES> BuildScancodeTable() {
    std::array<KeyCodes, SDL_NUM_SCANCODES> t{};
    auto set = [&t](int scancode, int vk) { t[scancode].generic = static_cast<uint8_t>(vk); };
    for (int i = 0; i < 26; ++i) set(SDL_SCANCODE_A + i, 'A' + i);
    // SDL orders the digit row 1 to 9 and then 0, while the character codes start at 0, so 0 is
    // set on its own. The keypad digits are split for the same reason.
    for (int i = 0; i < 9; ++i) set(SDL_SCANCODE_1 + i, '1' + i);
    set(SDL_SCANCODE_0, '0');
    set(SDL_SCANCODE_RETURN, 13);
    set(SDL_SCANCODE_ESCAPE, 27);
    set(SDL_SCANCODE_BACKSPACE, 8);
    set(SDL_SCANCODE_TAB, 9);
    set(SDL_SCANCODE_SPACE, 32);
    // Punctuation of a US keyboard (the OEM codes).
    set(SDL_SCANCODE_MINUS, 189);
    set(SDL_SCANCODE_EQUALS, 187);
    set(SDL_SCANCODE_LEFTBRACKET, 219);
    set(SDL_SCANCODE_RIGHTBRACKET, 221);
    set(SDL_SCANCODE_BACKSLASH, 220);
    set(SDL_SCANCODE_NONUSHASH, 220);  // the same key position as the US backslash
    set(SDL_SCANCODE_SEMICOLON, 186);
    set(SDL_SCANCODE_APOSTROPHE, 222);
    set(SDL_SCANCODE_GRAVE, 192);
    set(SDL_SCANCODE_COMMA, 188);
    set(SDL_SCANCODE_PERIOD, 190);
    set(SDL_SCANCODE_SLASH, 191);
    set(SDL_SCANCODE_NONUSBACKSLASH, 226);
    set(SDL_SCANCODE_CAPSLOCK, 20);
    // Two loops are needed because SDL's scancodes for F12 and F13 are not adjacent, though the
    // virtual keys run on: F12 is 112 + 11 = 123 and F13 is 124.
    for (int i = 0; i < 12; ++i) set(SDL_SCANCODE_F1 + i, 112 + i);
    for (int i = 0; i < 12; ++i) set(SDL_SCANCODE_F13 + i, 124 + i);
    set(SDL_SCANCODE_PRINTSCREEN, 44);
    set(SDL_SCANCODE_SCROLLLOCK, 145);
    set(SDL_SCANCODE_PAUSE, 19);
    set(SDL_SCANCODE_INSERT, 45);
    set(SDL_SCANCODE_HOME, 36);
    set(SDL_SCANCODE_PAGEUP, 33);
    set(SDL_SCANCODE_DELETE, 46);
    set(SDL_SCANCODE_END, 35);
    set(SDL_SCANCODE_PAGEDOWN, 34);
    set(SDL_SCANCODE_RIGHT, 39);
    set(SDL_SCANCODE_LEFT, 37);
    set(SDL_SCANCODE_DOWN, 40);
    set(SDL_SCANCODE_UP, 38);
    // Keypad (the digits as with Num Lock on).
    set(SDL_SCANCODE_NUMLOCKCLEAR, 144);
    set(SDL_SCANCODE_KP_DIVIDE, 111);
    set(SDL_SCANCODE_KP_MULTIPLY, 106);
    set(SDL_SCANCODE_KP_MINUS, 109);
    set(SDL_SCANCODE_KP_PLUS, 107);
    set(SDL_SCANCODE_KP_ENTER, 13);
    for (int i = 0; i < 9; ++i) set(SDL_SCANCODE_KP_1 + i, 97 + i);
    set(SDL_SCANCODE_KP_0, 96);
    set(SDL_SCANCODE_KP_PERIOD, 110);
    set(SDL_SCANCODE_KP_COMMA, 108);
    set(SDL_SCANCODE_SEPARATOR, 108);
    set(SDL_SCANCODE_APPLICATION, 93);
    set(SDL_SCANCODE_MENU, 93);
    set(SDL_SCANCODE_LGUI, 91);
    set(SDL_SCANCODE_RGUI, 92);
    set(SDL_SCANCODE_SELECT, 41);
    set(SDL_SCANCODE_EXECUTE, 43);
    set(SDL_SCANCODE_HELP, 47);
    set(SDL_SCANCODE_CANCEL, 3);
    set(SDL_SCANCODE_CLEAR, 12);
    set(SDL_SCANCODE_SLEEP, 95);
    // Media and browser keys.
    set(SDL_SCANCODE_MUTE, 173);
    set(SDL_SCANCODE_AUDIOMUTE, 173);
    set(SDL_SCANCODE_VOLUMEDOWN, 174);
    set(SDL_SCANCODE_VOLUMEUP, 175);
    set(SDL_SCANCODE_AUDIONEXT, 176);
    set(SDL_SCANCODE_AUDIOPREV, 177);
    set(SDL_SCANCODE_AUDIOSTOP, 178);
    set(SDL_SCANCODE_AUDIOPLAY, 179);
    set(SDL_SCANCODE_MAIL, 180);
    set(SDL_SCANCODE_MEDIASELECT, 181);
    set(SDL_SCANCODE_COMPUTER, 182);
    set(SDL_SCANCODE_CALCULATOR, 183);
    set(SDL_SCANCODE_AC_BACK, 166);
    set(SDL_SCANCODE_AC_FORWARD, 167);
    set(SDL_SCANCODE_AC_REFRESH, 168);
    set(SDL_SCANCODE_AC_STOP, 169);
    set(SDL_SCANCODE_AC_SEARCH, 170);
    set(SDL_SCANCODE_AC_BOOKMARKS, 171);
    set(SDL_SCANCODE_AC_HOME, 172);
    // Modifiers: the generic code and the side code.
    auto modifier = [&t](int scancode, int generic, int side) {
        t[scancode].generic = static_cast<uint8_t>(generic);
        t[scancode].side = static_cast<uint8_t>(side);
    };
    // Left and right share the generic code, so asking for 16 finds either Shift key while 160
    // finds only the left one.
    modifier(SDL_SCANCODE_LSHIFT, 16, 160);
    modifier(SDL_SCANCODE_RSHIFT, 16, 161);
    modifier(SDL_SCANCODE_LCTRL, 17, 162);
    modifier(SDL_SCANCODE_RCTRL, 17, 163);
    modifier(SDL_SCANCODE_LALT, 18, 164);
    modifier(SDL_SCANCODE_RALT, 18, 165);
    return t;
}

constexpr std::array<KeyCodes, SDL_NUM_SCANCODES> kScancodes = BuildScancodeTable();

// The scancodes that hold each virtual key (a key has at most a few: both
// Enter keys, both Shift keys, ...), in ascending scancode order.
constexpr int kMaxScancodesPerKey = 4;
// Only the first count entries mean anything; the others stay 0.
struct ScancodeList {
    int16_t count;
    int16_t scancodes[kMaxScancodesPerKey];
};

// Inverts the scancode table, entering a modifier under both its codes. Virtual key 13 gets main
// Enter and then keypad Enter, since the scan runs upwards and main Enter has the lower scancode.
constexpr std::array<ScancodeList, 256> BuildReverseTable() {
    std::array<ScancodeList, 256> r{};
    auto add = [&r](int vk, int scancode) {
        ScancodeList& list = r[vk];
        // Key 0 is skipped, or every unassigned scancode would land in its list. Scancodes beyond
        // the fourth are dropped rather than written past the array.
        if (vk != 0 && list.count < kMaxScancodesPerKey) list.scancodes[list.count++] = static_cast<int16_t>(scancode);
    };
    for (int sc = 0; sc < SDL_NUM_SCANCODES; ++sc) {
        add(kScancodes[sc].generic, sc);
        add(kScancodes[sc].side, sc);
    }
    return r;
}

constexpr std::array<ScancodeList, 256> kByVirtualKey = BuildReverseTable();

// When set, it replaces SDL's keyboard state entirely; mouse buttons and Num Lock do not go
// through it.
InputScancodeHeld g_heldSource = nullptr;

bool ScancodeHeld(int scancode) {
    if (g_heldSource) return g_heldSource(scancode);
    int count = 0;
    // SDL owns this array and updates it as events are pumped, so a key change is not seen until
    // then.
    const Uint8* keys = SDL_GetKeyboardState(&count);
    return keys && scancode >= 0 && scancode < count && keys[scancode] != 0;
}

}  // namespace

int Input_VirtualKey(int sdlScancode) {
    if (sdlScancode < 0 || sdlScancode >= SDL_NUM_SCANCODES) return 0;
    return kScancodes[sdlScancode].generic;
}

int Input_SideVirtualKey(int sdlScancode) {
    if (sdlScancode < 0 || sdlScancode >= SDL_NUM_SCANCODES) return 0;
    return kScancodes[sdlScancode].side;
}

int Input_ScancodeOf(int virtualKey) {
    if (virtualKey <= 0 || virtualKey > 255) return 0;
    const ScancodeList& list = kByVirtualKey[virtualKey];
    // The lowest scancode represents the key: generic Shift, 16, gives left Shift. A virtual key
    // without a scancode gives 0.
    return list.count > 0 ? list.scancodes[0] : 0;
}

bool Input_IsKeyHeld(int virtualKey) {
    if (virtualKey <= 0 || virtualKey > 255) return false;
    // Mouse buttons share the virtual-key range but have no scancodes, so they are tested by mask
    // before the table is used.
    Uint32 mouseMask = 0;
    switch (virtualKey) {
        case VK_CODE_LBUTTON: mouseMask = SDL_BUTTON_LMASK; break;
        case VK_CODE_RBUTTON: mouseMask = SDL_BUTTON_RMASK; break;
        case VK_CODE_MBUTTON: mouseMask = SDL_BUTTON_MMASK; break;
        case VK_CODE_XBUTTON1: mouseMask = SDL_BUTTON_X1MASK; break;
        case VK_CODE_XBUTTON2: mouseMask = SDL_BUTTON_X2MASK; break;
        default: break;
    }
    if (mouseMask != 0) return (SDL_GetMouseState(nullptr, nullptr) & mouseMask) != 0;
    const ScancodeList& list = kByVirtualKey[virtualKey];
    // One held scancode is enough, so Enter counts as held from the main block or the keypad.
    for (int i = 0; i < list.count; ++i)
        if (ScancodeHeld(list.scancodes[i])) return true;
    return false;
}

bool Input_NumLockOn() {
    // On an X server its keyboard's lock is read directly: it is what
    // Input_SetNumLock changes, before SDL hears of it.
    bool on = false;
    // A false return means the X server gave no answer, and SDL's modifier state is used instead.
    if (X11Keyboard_NumLockOn(&on)) return on;
    return (SDL_GetModState() & KMOD_NUM) != 0;
}

bool Input_SetNumLock(bool on) { return X11Keyboard_SetNumLock(on); }

void Input_CursorScreenPosition(int* x, int* y) {
    int cx = 0, cy = 0;
    // Coordinates are relative to the desktop, not to a window. Either output pointer may be null.
    SDL_GetGlobalMouseState(&cx, &cy);
    if (x) *x = cx;
    if (y) *y = cy;
}

// Queues a key event as if it came from the keyboard. SDL does not update its keyboard state from
// pushed events, so Input_IsKeyHeld does not report the key as held through SDL.
bool Input_SynthesizeKey(int virtualKey, bool down) {
    const int scancode = Input_ScancodeOf(virtualKey);
    // Mouse buttons fail here too, as they have no scancode. Without SDL's event subsystem there
    // is no queue to push to.
    if (scancode == 0 || SDL_WasInit(SDL_INIT_EVENTS) == 0) return false;
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.timestamp = SDL_GetTicks();
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.repeat = 0;
    event.key.keysym.scancode = static_cast<SDL_Scancode>(scancode);
    event.key.keysym.sym = SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(scancode));
    // Modifiers are not looked up, so the event carries none even while a Shift key is down.
    event.key.keysym.mod = KMOD_NONE;
    // Without a focused window the ID stays 0.
    if (SDL_Window* focus = SDL_GetKeyboardFocus()) event.key.windowID = SDL_GetWindowID(focus);
    // SDL returns 0 when an event filter drops the event and a negative value on error; both are
    // reported as failure.
    return SDL_PushEvent(&event) == 1;
}

// Passing null goes back to SDL's keyboard state.
void Input_SetScancodeHeldSource(InputScancodeHeld source) { g_heldSource = source; }
