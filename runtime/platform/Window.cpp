/*
 * Wraps SDL2 windowing behind an opaque window handle and a process-wide video state. Calls that
 * need a display go through StartVideo, which initialises SDL on first success and is a cheap test
 * afterwards. Input takes one road: SDL's queue is drained by the pump, which turns each event it
 * knows into a PlatformEvent for the handler, and the Push functions put made-up events on that
 * same queue. Screen and DPI overrides stand in front of the SDL queries, so tests get fixed
 * figures. Drivers that show nothing are told apart by name, because the pointer, the message box
 * and the availability check work differently on them.
 */
#include "platform/Window.h"

#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/Files.h"
#include "platform/Input.h"
#include "platform/WindowInternal.h"

// Owns the SDL window: PlatformWindow_Create fills both fields and PlatformWindow_Destroy releases
// the SDL window before the record itself.
struct PlatformWindow {
    SDL_Window* sdl = nullptr;
    // The style bits last asked for, not what SDL reports. SetStyle compares against them to find
    // what changed, and GetStyle takes the frame bits from here.
    int style = 0;
};

namespace {
// Set once by StartVideo and not cleared again, not even by PlatformWindow_ShutdownVideo.
// Functions that must not start video themselves test it and do nothing, or return zeros, while it
// is false.
bool g_videoInit = false;
// While set, the four figures below replace what SDL would say about the screen; while clear they
// are not read.
bool g_overrideScreen = false;
int g_screenW = 0, g_screenH = 0, g_captionH = 0, g_frameW = 0;
bool g_overrideDpi = false;
float g_dpiX = 0.0f, g_dpiY = 0.0f;
// System cursors by table index, created on first use and freed in PlatformWindow_ShutdownVideo.
// Null means not created yet, or that creation failed.
SDL_Cursor* g_cursors[16] = {};
int g_cursorShape = 0;

// Whether $XDG_RUNTIME_DIR names a folder, where a Wayland display's socket
// would be.
bool RuntimeFolderUsable() {
    const char* dir = SDL_getenv("XDG_RUNTIME_DIR");
    return dir && *dir && File_IsFolder(dir);
}

// Idempotent start of SDL video. On failure the flag stays false, so the next call tries again
// from the beginning; why may be null when the caller has no use for the reason.
bool StartVideo(std::string* why) {
    if (g_videoInit) return true;
    // The runtime's own crash handling keeps the signals; quitting is the
    // window's close message, and closing the one window must not also queue
    // a quit request of its own.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // With no Wayland display named and no runtime folder there is no
    // Wayland display to reach, and libwayland would print a complaint of its
    // own before the runtime's message: SDL is not asked to try it then.
    if (!SDL_getenv("SDL_VIDEODRIVER") && !SDL_getenv("WAYLAND_DISPLAY") && !RuntimeFolderUsable())
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,kmsdrm,offscreen,dummy");
    // The hints above have to be in place by now: the choice of driver and the signal handlers are
    // settled during this call.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (why) *why = SDL_GetError();
        return false;
    }
    g_videoInit = true;
    // The GL driver is loaded once for the process: left to the windows, it
    // would be unloaded with each and loaded again with the next (a restart,
    // every test), and what the driver keeps would be lost each time. A
    // driver without GL simply fails here; window creation says so later.
    SDL_GL_LoadLibrary(nullptr);
    return true;
}

// Whether the driver SDL chose was asked for by name in SDL_VIDEODRIVER.
bool DriverRequested(const char* driver) {
    // Reads the environment and not SDL's hint, so the driver list StartVideo sets as a hint does
    // not count as a request by the user.
    const char* requested = SDL_getenv("SDL_VIDEODRIVER");
    if (!requested || !driver) return false;
    size_t n = std::strlen(driver);
    // Walks the comma-separated list item by item. For "wayland,offscreen" and the driver
    // "offscreen", the first item has length 7 against 9 and is passed over, and the second
    // matches. Comparing lengths first keeps a mere prefix from matching; case is ignored.
    for (const char* p = requested; *p;) {
        const char* end = std::strchr(p, ',');
        size_t len = end ? static_cast<size_t>(end - p) : std::strlen(p);
        if (len == n && SDL_strncasecmp(p, driver, n) == 0) return true;
        if (!end) break;
        p = end + 1;
    }
    return false;
}

// True for the SDL drivers that put nothing on a screen. A null name, which SDL gives when no
// driver is running, counts as not headless.
bool HeadlessDriver(const char* driver) {
    return driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

// Maps the style bits to creation flags. Full screen uses the desktop variant, which keeps the
// display's mode instead of switching it.
uint32_t StyleFlags(int style) {
    uint32_t flags = 0;
    if (style & PLATFORM_WINDOW_RESIZABLE) flags |= SDL_WINDOW_RESIZABLE;
    if (style & PLATFORM_WINDOW_BORDERLESS) flags |= SDL_WINDOW_BORDERLESS;
    if (style & PLATFORM_WINDOW_FULLSCREEN) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    return flags;
}

// Folds left and right together: each KMOD mask used here covers both sides, so the side survives
// only in the event's sideKey.
int Modifiers(uint16_t mod) {
    int m = 0;
    if (mod & KMOD_SHIFT) m |= PLATFORM_MOD_SHIFT;
    if (mod & KMOD_ALT) m |= PLATFORM_MOD_ALT;
    if (mod & KMOD_CTRL) m |= PLATFORM_MOD_CTRL;
    return m;
}

// The reverse of Modifiers for pushed keys. SDL keeps a bit per side, so one has to be chosen:
// left, unless the key itself is a right-hand modifier. Ctrl with SDL_SCANCODE_RCTRL gives
// KMOD_RCTRL, with any other key but a right-hand modifier KMOD_LCTRL.
uint16_t SdlModifiers(int mods, int scancode) {
    uint16_t m = 0;
    // The side of a modifier follows the key itself when it is one.
    bool right = scancode == SDL_SCANCODE_RSHIFT || scancode == SDL_SCANCODE_RCTRL || scancode == SDL_SCANCODE_RALT;
    if (mods & PLATFORM_MOD_SHIFT) m |= right ? KMOD_RSHIFT : KMOD_LSHIFT;
    if (mods & PLATFORM_MOD_ALT) m |= right ? KMOD_RALT : KMOD_LALT;
    if (mods & PLATFORM_MOD_CTRL) m |= right ? KMOD_RCTRL : KMOD_LCTRL;
    return m;
}

// The character a key press also types when the text-input events do not
// carry it: backspace, tab, return and escape (control characters).
uint32_t ControlCharacter(SDL_Scancode scancode) {
    switch (scancode) {
    case SDL_SCANCODE_BACKSPACE: return 8;
    case SDL_SCANCODE_TAB: return 9;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: return 13;
    case SDL_SCANCODE_ESCAPE: return 27;
    default: return 0;
    }
}

// Decodes one UTF-8 sequence at *p (advancing it); malformed bytes give
// U+FFFD and advance by one.
uint32_t NextCodePoint(const unsigned char*& p) {
    unsigned c = *p++;
    if (c < 0x80) return c;
    int extra;
    // min is the smallest value that needs this sequence length; anything below it was encoded
    // with too many bytes and is refused further down.
    uint32_t cp, min;
    if ((c & 0xE0) == 0xC0) {
        extra = 1; cp = c & 0x1F; min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        extra = 2; cp = c & 0x0F; min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        extra = 3; cp = c & 0x07; min = 0x10000;
    } else {
        return 0xFFFD;
    }
    // Works on a copy, so that a bad sequence leaves p just after its first byte and decoding
    // resumes at the next one. The check below also stops at a terminating zero, since 0 is no
    // continuation byte, so the string's end is not overrun.
    const unsigned char* q = p;
    for (int i = 0; i < extra; ++i) {
        if ((q[i] & 0xC0) != 0x80) return 0xFFFD;
        // Each continuation byte adds six bits. E2 82 AC starts with 2, becomes 0x82, then 0x20AC,
        // the euro sign.
        cp = (cp << 6) | (q[i] & 0x3F);
    }
    // Refuses overlong forms (C0 80 would give 0, below 0x80), values past the end of Unicode, and
    // UTF-16 surrogates.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
    p = q + extra;
    return cp;
}

// Translates to the platform's numbering, where right is 2 and middle 3; SDL has those two the
// other way round. Buttons beyond the fifth give 0, which the pump does not hand on. SdlButton is
// the exact inverse and must change along with it.
int MouseButton(uint8_t sdlButton) {
    switch (sdlButton) {
    case SDL_BUTTON_LEFT: return 1;
    case SDL_BUTTON_RIGHT: return 2;
    case SDL_BUTTON_MIDDLE: return 3;
    case SDL_BUTTON_X1: return 4;
    case SDL_BUTTON_X2: return 5;
    default: return 0;
    }
}

uint8_t SdlButton(int button) {
    switch (button) {
    case 1: return SDL_BUTTON_LEFT;
    case 2: return SDL_BUTTON_RIGHT;
    case 3: return SDL_BUTTON_MIDDLE;
    case 4: return SDL_BUTTON_X1;
    case 5: return SDL_BUTTON_X2;
    default: return 0;
    }
}

// Last step of all the Push functions. SDL_PushEvent returns 1 only when the event was queued; 0
// means an event filter dropped it and a negative value an error. Queuing an input event does not
// change SDL's own record of keys held or pointer position.
bool Push(SDL_Event& e) { return g_videoInit && SDL_PushEvent(&e) == 1; }

// Shape for a cursor-table index. Indices 1 and 15 do not get here, as
// PlatformWindow_SetCursorShape hides the cursor for them.
SDL_SystemCursor CursorFor(int index) {
    switch (index) {
    case 2: return SDL_SYSTEM_CURSOR_CROSSHAIR;
    case 3: return SDL_SYSTEM_CURSOR_IBEAM;
    case 4: return SDL_SYSTEM_CURSOR_SIZENESW;
    case 5: return SDL_SYSTEM_CURSOR_SIZENS;
    case 6: return SDL_SYSTEM_CURSOR_SIZENWSE;
    case 7: return SDL_SYSTEM_CURSOR_SIZEWE;
    case 9: return SDL_SYSTEM_CURSOR_WAIT;
    case 10: return SDL_SYSTEM_CURSOR_HAND;
    case 11: return SDL_SYSTEM_CURSOR_NO;
    case 12: return SDL_SYSTEM_CURSOR_WAITARROW;
    case 14: return SDL_SYSTEM_CURSOR_SIZEALL;
    default: return SDL_SYSTEM_CURSOR_ARROW;  // the up arrow and help have no own shape here
    }
}
}  // namespace

// Lends the SDL window; ownership stays with the PlatformWindow, so the pointer is good only until
// PlatformWindow_Destroy.
SDL_Window* PlatformWindow_SDL(PlatformWindow* window) { return window ? window->sdl : nullptr; }

bool PlatformWindow_VideoAvailable(std::string* why) {
    std::string reason;
    if (!StartVideo(&reason)) {
        if (why) *why = reason;
        return false;
    }
    // Without an X11 or Wayland display SDL falls back to a driver that shows
    // nothing; that is a display only when it was asked for.
    const char* driver = SDL_GetCurrentVideoDriver();
    // Even when this refuses, video stays initialised on the headless driver: a false result means
    // that nothing can be seen, not that SDL is stopped.
    if (HeadlessDriver(driver) && !DriverRequested(driver)) {
        if (why)
            *why = "no X11 or Wayland display (DISPLAY and WAYLAND_DISPLAY are not set; "
                   "SDL_VIDEODRIVER=offscreen runs without one)";
        return false;
    }
    return true;
}

void PlatformWindow_ShutdownVideo() {
    if (!g_videoInit) return;
    // Each slot is reset to null after freeing, so a later PlatformWindow_SetCursorShape creates
    // the cursor afresh instead of using a freed one, and a second shutdown finds nothing to free.
    for (SDL_Cursor*& c : g_cursors) {
        if (c) SDL_FreeCursor(c);
        c = nullptr;
    }
    // The video subsystem and the GL driver stay until the process ends (see
    // StartVideo).
}

PlatformWindow* PlatformWindow_Create(int x, int y, int w, int h, int style, std::string* why) {
    if (!StartVideo(why)) return nullptr;
    // The attributes are process-wide and are read when the window is created, because they decide
    // its pixel format. They are reset first so that nothing set earlier leaks in, and must all be
    // set before SDL_CreateWindow.
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    // A zero or negative side becomes 1, so that creation does not depend on how SDL treats an
    // empty size.
    if (w < 1) w = 1;
    if (h < 1) h = 1;
    // Created hidden, so the caller can finish setting it up before PlatformWindow_Show.
    SDL_Window* sdl = SDL_CreateWindow("", x, y, w, h, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | StyleFlags(style));
    if (!sdl) {
        if (why) *why = SDL_GetError();
        return nullptr;
    }
    auto* window = new PlatformWindow;
    window->sdl = sdl;
    window->style = style;
    // Characters arrive as text-input events.
    SDL_StartTextInput();
    return window;
}

// Undoes PlatformWindow_Create in reverse order: text input off, SDL window, record. Null is
// accepted; the handle is invalid afterwards.
void PlatformWindow_Destroy(PlatformWindow* window) {
    if (!window) return;
    SDL_StopTextInput();
    SDL_DestroyWindow(window->sdl);
    delete window;
}

void PlatformWindow_Show(PlatformWindow* window) {
    if (window) SDL_ShowWindow(window->sdl);
}

bool PlatformWindow_IsShown(PlatformWindow* window) {
    return window && (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_SHOWN) != 0;
}

void PlatformWindow_Raise(PlatformWindow* window) {
    if (window) SDL_RaiseWindow(window->sdl);
}

// A null caption is taken as an empty one.
void PlatformWindow_SetCaption(PlatformWindow* window, const char* utf8) {
    if (window) SDL_SetWindowTitle(window->sdl, utf8 ? utf8 : "");
}

// Returns a copy, so the result stays good after the title changes or the window goes. No window
// gives an empty string.
std::string PlatformWindow_GetCaption(PlatformWindow* window) {
    const char* title = window ? SDL_GetWindowTitle(window->sdl) : nullptr;
    return title ? title : "";
}

// Does nothing unless both sides are positive, so a half-valid size leaves the window as it was.
void PlatformWindow_SetClientSize(PlatformWindow* window, int w, int h) {
    if (window && w > 0 && h > 0) SDL_SetWindowSize(window->sdl, w, h);
}

// Either output pointer may be null, and without a window both sides read as 0; the pump relies on
// that when it scales finger positions.
void PlatformWindow_GetClientSize(PlatformWindow* window, int* w, int* h) {
    int cw = 0, ch = 0;
    if (window) SDL_GetWindowSize(window->sdl, &cw, &ch);
    if (w) *w = cw;
    if (h) *h = ch;
}

void PlatformWindow_SetPosition(PlatformWindow* window, int x, int y) {
    if (window) SDL_SetWindowPosition(window->sdl, x, y);
}

void PlatformWindow_GetPosition(PlatformWindow* window, int* x, int* y) {
    int px = 0, py = 0;
    if (window) SDL_GetWindowPosition(window->sdl, &px, &py);
    if (x) *x = px;
    if (y) *y = py;
}

// A side of 0 or less means no minimum. It is passed as 1, because SDL refuses a side that is not
// positive.
void PlatformWindow_SetMinimumSize(PlatformWindow* window, int w, int h) {
    if (window) SDL_SetWindowMinimumSize(window->sdl, w > 0 ? w : 1, h > 0 ? h : 1);
}

void PlatformWindow_SetMaximumSize(PlatformWindow* window, int w, int h) {
    // SDL refuses a side of 0 (the whole call, the other side too): no limit
    // is a size larger than any display.
    constexpr int kNoLimit = 1 << 20;
    if (window) SDL_SetWindowMaximumSize(window->sdl, w > 0 ? w : kNoLimit, h > 0 ? h : kNoLimit);
}

// Calls SDL only for the bits that differ from the last request.
void PlatformWindow_SetStyle(PlatformWindow* window, int style) {
    if (!window) return;
    // XOR leaves exactly the bits that flip. Going from 4 (full screen) to 2 (borderless) gives 6:
    // the border call is ignored while still full screen, the next call leaves full screen, and
    // the last one applies the missing border.
    int changed = window->style ^ style;
    window->style = style;
    if (changed & PLATFORM_WINDOW_RESIZABLE)
        SDL_SetWindowResizable(window->sdl, (style & PLATFORM_WINDOW_RESIZABLE) ? SDL_TRUE : SDL_FALSE);
    if (changed & PLATFORM_WINDOW_BORDERLESS)
        SDL_SetWindowBordered(window->sdl, (style & PLATFORM_WINDOW_BORDERLESS) ? SDL_FALSE : SDL_TRUE);
    if (changed & PLATFORM_WINDOW_FULLSCREEN)
        SDL_SetWindowFullscreen(window->sdl, (style & PLATFORM_WINDOW_FULLSCREEN) ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    // SDL ignores a border change while full screen: the style chosen
    // meanwhile is applied on the way back.
    if ((changed & PLATFORM_WINDOW_FULLSCREEN) && !(style & PLATFORM_WINDOW_FULLSCREEN))
        SDL_SetWindowBordered(window->sdl, (style & PLATFORM_WINDOW_BORDERLESS) ? SDL_FALSE : SDL_TRUE);
}

int PlatformWindow_GetStyle(PlatformWindow* window) {
    if (!window) return 0;
    uint32_t flags = SDL_GetWindowFlags(window->sdl);
    // The frame bits as last chosen (a driver may not report a border change,
    // and none is made while full screen); full screen as it is.
    int style = window->style & (PLATFORM_WINDOW_RESIZABLE | PLATFORM_WINDOW_BORDERLESS);
    // The desktop full-screen flag is made of more than one bit and includes the plain full-screen
    // one, so the whole mask has to match; a test for non-zero would also accept plain full
    // screen.
    if ((flags & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP) style |= PLATFORM_WINDOW_FULLSCREEN;
    return style;
}

// An active override answers without starting video. If SDL cannot start or has no mode for
// display 0, both sides are 0.
void PlatformWindow_ScreenSize(int* w, int* h) {
    int sw = 0, sh = 0;
    if (g_overrideScreen) {
        sw = g_screenW;
        sh = g_screenH;
    } else {
        SDL_DisplayMode mode;
        if (StartVideo(nullptr) && SDL_GetDesktopDisplayMode(0, &mode) == 0) {
            sw = mode.w;
            sh = mode.h;
        }
    }
    if (w) *w = sw;
    if (h) *h = sh;
}

void PlatformWindow_FrameMargins(int* caption, int* frame) {
    if (caption) *caption = g_overrideScreen ? g_captionH : 0;
    if (frame) *frame = g_overrideScreen ? g_frameW : 0;
}

// The override holds only if both sides are positive. Otherwise it is switched off as a whole,
// margins included, whatever caption and frame were passed.
void PlatformWindow_OverrideScreen(int w, int h, int caption, int frame) {
    g_overrideScreen = w > 0 && h > 0;
    g_screenW = w;
    g_screenH = h;
    g_captionH = caption;
    g_frameW = frame;
}

void PlatformWindow_ShowCursor(bool show) {
    if (g_videoInit) SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

// Applies a shape and makes the cursor visible, even if PlatformWindow_ShowCursor had hidden it.
// Out-of-range indices, and calls before video starts, change nothing.
void PlatformWindow_SetCursorShape(int tableIndex) {
    if (!g_videoInit || tableIndex < 0 || tableIndex >= 16) return;
    // Recorded before the hidden cases return, so PlatformWindow_GetCursorShape reports 1 and 15
    // as well.
    g_cursorShape = tableIndex;
    if (tableIndex == 1 || tableIndex == 15) {
        SDL_ShowCursor(SDL_DISABLE);
        return;
    }
    // If creation fails the slot stays null: the previous shape remains on screen and the next
    // call with this index tries again.
    if (!g_cursors[tableIndex]) g_cursors[tableIndex] = SDL_CreateSystemCursor(CursorFor(tableIndex));
    if (g_cursors[tableIndex]) SDL_SetCursor(g_cursors[tableIndex]);
    SDL_ShowCursor(SDL_ENABLE);
}

void PlatformWindow_CaptureMouse(bool on) {
    if (g_videoInit) SDL_CaptureMouse(on ? SDL_TRUE : SDL_FALSE);
}

void PlatformWindow_WarpMouse(PlatformWindow* window, int x, int y) {
    if (window) SDL_WarpMouseInWindow(window->sdl, x, y);
}

void PlatformWindow_GetCursorScreenPos(PlatformWindow* window, int* x, int* y) {
    int px = 0, py = 0;
    if (g_videoInit) {
        // A real desktop has a global pointer. Headless drivers know only the position inside a
        // window, so the window's origin is added: a pointer at (20, 30) in a window at (100, 50)
        // gives (120, 80).
        if (!HeadlessDriver(SDL_GetCurrentVideoDriver())) {
            SDL_GetGlobalMouseState(&px, &py);
        } else {
            SDL_GetMouseState(&px, &py);
            SDL_Window* focus = SDL_GetMouseFocus();
            // With no window under the pointer, the caller's window supplies the origin; with
            // neither, the origin is (0, 0).
            if (!focus && window) focus = window->sdl;
            int wx = 0, wy = 0;
            if (focus) SDL_GetWindowPosition(focus, &wx, &wy);
            px += wx;
            py += wy;
        }
    }
    if (x) *x = px;
    if (y) *y = py;
}

void PlatformWindow_SetCursorScreenPos(PlatformWindow* window, int x, int y) {
    if (!g_videoInit) return;
    // The global warp may be unsupported on a desktop driver too, in which case it returns
    // non-zero and the move inside the window below is used. That subtracts the window's origin:
    // (120, 80) with a window at (100, 50) becomes (20, 30).
    if (!HeadlessDriver(SDL_GetCurrentVideoDriver()) && SDL_WarpMouseGlobal(x, y) == 0) return;
    if (!window) return;
    int wx = 0, wy = 0;
    SDL_GetWindowPosition(window->sdl, &wx, &wy);
    SDL_WarpMouseInWindow(window->sdl, x - wx, y - wy);
}

int PlatformWindow_GetCursorShape() { return g_cursorShape; }

// SDL_QUERY reads the visibility without changing it.
bool PlatformWindow_CursorShown() { return g_videoInit && SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE; }

int PlatformWindow_GetDisplayCount() {
    if (g_overrideScreen) return 1;
    if (!StartVideo(nullptr)) return 0;
    // SDL reports an error as a negative count, which becomes 0.
    int n = SDL_GetNumVideoDisplays();
    return n > 0 ? n : 0;
}

// On failure the whole rectangle is set to zero, so callers that ignore the result still read
// defined values. Under an override index 0 is the only valid one.
bool PlatformWindow_GetDisplayBounds(int index, int* x, int* y, int* w, int* h) {
    SDL_Rect r{0, 0, 0, 0};
    bool ok = false;
    if (g_overrideScreen) {
        ok = index == 0;
        if (ok) r = SDL_Rect{0, 0, g_screenW, g_screenH};
    } else if (StartVideo(nullptr) && index >= 0 && index < SDL_GetNumVideoDisplays()) {
        ok = SDL_GetDisplayBounds(index, &r) == 0;
    }
    if (!ok) r = SDL_Rect{0, 0, 0, 0};
    if (x) *x = r.x;
    if (y) *y = r.y;
    if (w) *w = r.w;
    if (h) *h = r.h;
    return ok;
}

// Both figures stand or fall together: if one is zero, negative, infinite or not a number, both
// come out as 0 and the result is false. Overridden figures pass the same check.
bool PlatformWindow_GetDisplayDpi(float* x, float* y) {
    float across = 0.0f, down = 0.0f;
    if (g_overrideDpi) {
        across = g_dpiX;
        down = g_dpiY;
    } else if (!StartVideo(nullptr) || SDL_GetDisplayDPI(0, nullptr, &across, &down) != 0) {
        across = down = 0.0f;
    }
    // A server that reports no size (or nonsense) gives no figures at all.
    const bool ok = across > 0.0f && down > 0.0f && std::isfinite(across) && std::isfinite(down);
    if (x) *x = ok ? across : 0.0f;
    if (y) *y = ok ? down : 0.0f;
    return ok;
}

void PlatformWindow_OverrideDpi(float x, float y) {
    // One positive figure is enough to keep the override, unlike PlatformWindow_OverrideScreen.
    // (96, 0) therefore stays in force and makes PlatformWindow_GetDisplayDpi return false, while
    // (0, 0) goes back to the real display.
    g_overrideDpi = x > 0.0f || y > 0.0f;
    g_dpiX = x;
    g_dpiY = y;
}

int PlatformWindow_GetRefreshRate(PlatformWindow* window) {
    if (!StartVideo(nullptr)) return 0;
    int index = window ? SDL_GetWindowDisplayIndex(window->sdl) : 0;
    // SDL gives a negative index when it cannot place the window; the first display is used then.
    if (index < 0) index = 0;
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(index, &mode) != 0) return 0;
    // SDL uses 0 for a rate the mode does not specify, and that is passed on as unknown.
    return mode.refresh_rate > 0 ? mode.refresh_rate : 0;
}

// Does not start video itself. The tests run left to right, so the box is tried only on a driver
// that can show it, and a box that fails also ends up as text on stderr. The title is not written
// there.
void PlatformWindow_MessageBox(const char* title, const char* text) {
    // No display (or one that shows nothing): the text goes to the log.
    if (!g_videoInit || HeadlessDriver(SDL_GetCurrentVideoDriver()) ||
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, title ? title : "", text ? text : "", nullptr) != 0) {
        std::fprintf(stderr, "%s\n", text ? text : "");
        std::fflush(stderr);
    }
}

// Drains the queue in order and calls the handler synchronously for each translated event. One SDL
// event can give none, one or several calls.
int PlatformWindow_PumpEvents(PlatformWindow* window, PlatformEventHandler handler, void* user) {
    if (!g_videoInit) return 0;
    int handed = 0;
    auto hand = [&](const PlatformEvent& ev) {
        // Counted even when the handler is null, so a pump without a handler still empties the
        // queue and returns the number.
        ++handed;
        if (handler) handler(ev, user);
    };
    uint32_t ownId = window ? SDL_GetWindowID(window->sdl) : 0;
    // Id 0 counts as this window's own. Pushed events rely on that: except for window events given
    // a window, they carry no id. With a null window no event is filtered out.
    auto other = [&](uint32_t id) { return window && id != 0 && id != ownId; };
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        PlatformEvent ev;
        switch (e.type) {
        // A quit request belongs to no window, so it is not filtered and arrives as the same Close
        // as the window's own close message.
        case SDL_QUIT:
            ev.kind = PlatformEventKind::Close;
            hand(ev);
            break;
        case SDL_WINDOWEVENT:
            if (other(e.window.windowID)) break;
            switch (e.window.event) {
            case SDL_WINDOWEVENT_CLOSE: ev.kind = PlatformEventKind::Close; break;
            case SDL_WINDOWEVENT_FOCUS_GAINED: ev.kind = PlatformEventKind::FocusGained; break;
            case SDL_WINDOWEVENT_FOCUS_LOST: ev.kind = PlatformEventKind::FocusLost; break;
            case SDL_WINDOWEVENT_MINIMIZED: ev.kind = PlatformEventKind::Minimized; break;
            case SDL_WINDOWEVENT_MAXIMIZED: ev.kind = PlatformEventKind::Maximized; break;
            case SDL_WINDOWEVENT_RESTORED: ev.kind = PlatformEventKind::Restored; break;
            // SDL sends this for every size change, whether by the user or by a call such as
            // PlatformWindow_SetClientSize. SDL_WINDOWEVENT_RESIZED may accompany it and is left
            // out, so one change is not reported twice.
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                ev.kind = PlatformEventKind::Resized;
                ev.width = e.window.data1;
                ev.height = e.window.data2;
                break;
            default: break;
            }
            // Window events not listed above leave the kind at None and are dropped here.
            if (ev.kind != PlatformEventKind::None) hand(ev);
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            if (other(e.key.windowID)) break;
            int scancode = e.key.keysym.scancode;
            ev.kind = e.type == SDL_KEYDOWN ? PlatformEventKind::KeyDown : PlatformEventKind::KeyUp;
            ev.key = Input_VirtualKey(scancode);
            ev.sideKey = Input_SideVirtualKey(scancode);
            ev.repeat = e.type == SDL_KEYDOWN && e.key.repeat != 0;
            ev.modifiers = Modifiers(e.key.keysym.mod);
            // A key without a virtual-key code is not handed on, but the control character below
            // is still considered.
            if (ev.key != 0) hand(ev);
            // Text input carries printable characters only; the control
            // characters a key types follow its key-down as character events.
            uint32_t control = ControlCharacter(e.key.keysym.scancode);
            // Auto-repeated key-downs pass too, so a held Backspace types 8 again and again. Shift
            // does not block the character, while Alt or Ctrl does.
            if (e.type == SDL_KEYDOWN && control != 0 && !(ev.modifiers & (PLATFORM_MOD_ALT | PLATFORM_MOD_CTRL))) {
                PlatformEvent ch;
                ch.kind = PlatformEventKind::Char;
                ch.codePoint = control;
                hand(ch);
            }
            break;
        }
        case SDL_TEXTINPUT: {
            if (other(e.text.windowID)) break;
            const unsigned char* p = reinterpret_cast<const unsigned char*>(e.text.text);
            // The length is bounded by the event's fixed buffer. One event may hold several
            // characters, and each becomes its own Char: C3 A9 61 gives 0xE9, then 0x61.
            const unsigned char* end = p + strnlen(e.text.text, sizeof e.text.text);
            while (p < end && *p) {
                PlatformEvent ch;
                ch.kind = PlatformEventKind::Char;
                ch.codePoint = NextCodePoint(p);
                hand(ch);
            }
            break;
        }
        case SDL_MOUSEMOTION:
            // SDL also makes mouse events out of touches and marks them with this id. Touches
            // already arrive as finger events, so taking both would report each one twice; the
            // button and wheel cases skip them for the same reason.
            if (other(e.motion.windowID) || e.motion.which == SDL_TOUCH_MOUSEID) break;
            ev.kind = PlatformEventKind::MouseMove;
            ev.x = e.motion.x;
            ev.y = e.motion.y;
            hand(ev);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (other(e.button.windowID) || e.button.which == SDL_TOUCH_MOUSEID) break;
            ev.kind = e.type == SDL_MOUSEBUTTONDOWN ? PlatformEventKind::MouseDown : PlatformEventKind::MouseUp;
            ev.button = MouseButton(e.button.button);
            ev.x = e.button.x;
            ev.y = e.button.y;
            if (ev.button != 0) hand(ev);
            break;
        case SDL_MOUSEWHEEL: {
            if (other(e.wheel.windowID) || e.wheel.which == SDL_TOUCH_MOUSEID) break;
            int delta = e.wheel.y;
            // With flipped scrolling SDL reports the opposite sign; turning it back keeps positive
            // as away from the user, so -1 becomes 1.
            if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) delta = -delta;
            // A purely horizontal scroll has no vertical part and is not reported.
            if (delta == 0) break;
            ev.kind = PlatformEventKind::Wheel;
            ev.wheel = delta;
            ev.x = e.wheel.mouseX;
            ev.y = e.wheel.mouseY;
            hand(ev);
            break;
        }
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            ev.kind = e.type == SDL_FINGERDOWN     ? PlatformEventKind::FingerDown
                      : e.type == SDL_FINGERMOTION ? PlatformEventKind::FingerMove
                                                   : PlatformEventKind::FingerUp;
            int cw = 0, ch = 0;
            PlatformWindow_GetClientSize(window, &cw, &ch);
            ev.fingerId = static_cast<int64_t>(e.tfinger.fingerId);
            // SDL gives finger positions as fractions of the window. 0.5 across a client width of
            // 800 gives 400, with any fraction of a pixel cut off.
            ev.x = static_cast<int>(e.tfinger.x * static_cast<float>(cw));
            ev.y = static_cast<int>(e.tfinger.y * static_cast<float>(ch));
            hand(ev);
            break;
        }
        // A game controller is also a joystick to SDL and can raise both events, so the handler
        // may see DeviceAdded more than once for one device and must cope with that; removal is
        // alike.
        case SDL_JOYDEVICEADDED:
        case SDL_CONTROLLERDEVICEADDED:
            ev.kind = PlatformEventKind::DeviceAdded;
            hand(ev);
            break;
        case SDL_JOYDEVICEREMOVED:
        case SDL_CONTROLLERDEVICEREMOVED:
            ev.kind = PlatformEventKind::DeviceRemoved;
            hand(ev);
            break;
        default: break;
        }
    }
    return handed;
}

// ---- synthetic input ----

bool PlatformWindow_PushKey(int scancode, bool down, bool repeat, int mods) {
    if (scancode <= SDL_SCANCODE_UNKNOWN || scancode >= SDL_NUM_SCANCODES) return false;
    SDL_Event e;
    SDL_zero(e);
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.scancode = static_cast<SDL_Scancode>(scancode);
    e.key.keysym.sym = SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(scancode));
    e.key.keysym.mod = SdlModifiers(mods, scancode);
    return Push(e);
}

bool PlatformWindow_PushText(const char* utf8) {
    if (!utf8) return false;
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_TEXTINPUT;
    // The event has a fixed text buffer: longer text is cut to what fits, leaving room for the
    // final zero.
    SDL_strlcpy(e.text.text, utf8, sizeof e.text.text);
    return Push(e);
}

bool PlatformWindow_PushMouseMove(int x, int y) {
    SDL_Event e;
    // Zeroing matters beyond tidiness: window id 0 passes the pump's window filter, and mouse id 0
    // is not the touch id, so the event is not skipped as a touch.
    SDL_zero(e);
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    return Push(e);
}

bool PlatformWindow_PushMouseButton(int button, bool down, int x, int y) {
    uint8_t b = SdlButton(button);
    if (b == 0) return false;
    SDL_Event e;
    SDL_zero(e);
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = b;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    return Push(e);
}

// A delta of 0 is queued and reported as success, yet the pump hands nothing on for it.
bool PlatformWindow_PushWheel(int delta, int x, int y) {
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = delta;
    e.wheel.preciseY = static_cast<float>(delta);
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    e.wheel.mouseX = x;
    e.wheel.mouseY = y;
    return Push(e);
}

// Takes only the three finger kinds; any other returns false with nothing queued. The position is
// scaled by the client size at the time of the pump, not of this call.
bool PlatformWindow_PushFinger(PlatformEventKind kind, int64_t fingerId, float nx, float ny) {
    SDL_Event e;
    SDL_zero(e);
    switch (kind) {
    case PlatformEventKind::FingerDown: e.type = SDL_FINGERDOWN; break;
    case PlatformEventKind::FingerMove: e.type = SDL_FINGERMOTION; break;
    case PlatformEventKind::FingerUp: e.type = SDL_FINGERUP; break;
    default: return false;
    }
    e.tfinger.touchId = 1;
    e.tfinger.fingerId = static_cast<SDL_FingerID>(fingerId);
    e.tfinger.x = nx;
    e.tfinger.y = ny;
    e.tfinger.pressure = kind == PlatformEventKind::FingerUp ? 0.0f : 1.0f;
    return Push(e);
}

bool PlatformWindow_PushWindowEvent(PlatformWindow* window, PlatformEventKind kind, int width, int height) {
    SDL_Event e;
    SDL_zero(e);
    // Without a window, Close goes out as a quit request; with one, as that window's close event.
    // The pump turns both into Close.
    if (kind == PlatformEventKind::Close && !window) {
        e.type = SDL_QUIT;
        return Push(e);
    }
    e.type = SDL_WINDOWEVENT;
    // The other kinds accept a null window too: id 0 gets through the pump's filter whichever
    // window is being pumped.
    e.window.windowID = window ? SDL_GetWindowID(window->sdl) : 0;
    switch (kind) {
    case PlatformEventKind::Close: e.window.event = SDL_WINDOWEVENT_CLOSE; break;
    case PlatformEventKind::FocusGained: e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED; break;
    case PlatformEventKind::FocusLost: e.window.event = SDL_WINDOWEVENT_FOCUS_LOST; break;
    case PlatformEventKind::Minimized: e.window.event = SDL_WINDOWEVENT_MINIMIZED; break;
    case PlatformEventKind::Maximized: e.window.event = SDL_WINDOWEVENT_MAXIMIZED; break;
    case PlatformEventKind::Restored: e.window.event = SDL_WINDOWEVENT_RESTORED; break;
    case PlatformEventKind::Resized:
        e.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
        e.window.data1 = width;
        e.window.data2 = height;
        break;
    default: return false;
    }
    return Push(e);
}
