// The main window over SDL2: creation with an OpenGL 4.5 core surface,
// size, position, caption, styles, cursor and the event pump, which turns SDL
// events into platform-neutral PlatformEvent records for the shell's window
// procedure. Main thread only.
#pragma once
#include <cstdint>
#include <string>

struct PlatformWindow;

// Window style bits (PlatformWindow_Create, PlatformWindow_SetStyle).
enum : int {
    PLATFORM_WINDOW_RESIZABLE = 1,   // a sizing frame and maximise box
    PLATFORM_WINDOW_BORDERLESS = 2,  // no caption and no frame
    PLATFORM_WINDOW_FULLSCREEN = 4,  // full screen on the desktop's mode
};

enum class PlatformEventKind : int {
    None = 0,
    Close,          // the user asked to close the window (or the process to quit)
    FocusGained,    // keyboard focus came to the window
    FocusLost,      // keyboard focus left the window
    Resized,        // the client area changed size: width, height
    Minimized,
    Maximized,
    Restored,
    KeyDown,        // key, sideKey, repeat, modifiers
    KeyUp,          // key, sideKey, modifiers
    Char,           // codePoint: one character typed
    MouseMove,      // x, y in client coordinates
    MouseDown,      // button (1 left, 2 right, 3 middle, 4 X1, 5 X2), x, y
    MouseUp,        // button, x, y
    Wheel,          // wheel (positive: away from the user), x, y
    FingerDown,     // fingerId, x, y (client pixels)
    FingerMove,
    FingerUp,
    DeviceAdded,    // a joystick or game controller came
    DeviceRemoved,  // a joystick or game controller went
};

// Modifier bits of key events (bit 0 Shift, bit 1 Alt, bit 2 Ctrl).
enum : int {
    PLATFORM_MOD_SHIFT = 1,
    PLATFORM_MOD_ALT = 2,
    PLATFORM_MOD_CTRL = 4,
};

struct PlatformEvent {
    PlatformEventKind kind = PlatformEventKind::None;
    // Key events: the generic virtual-key code (both Ctrl keys 17, ...; 0 when
    // the key has none), the side code (160..165 for the side keys, else 0),
    // the auto-repeat flag and the modifiers held (PLATFORM_MOD_*).
    int key = 0;
    int sideKey = 0;
    bool repeat = false;
    int modifiers = 0;
    // Char: one Unicode code point.
    uint32_t codePoint = 0;
    // Mouse and finger position in client pixels.
    int x = 0;
    int y = 0;
    int button = 0;
    int wheel = 0;
    int64_t fingerId = 0;
    // Resized: the new client size.
    int width = 0;
    int height = 0;
};

using PlatformEventHandler = void (*)(const PlatformEvent& event, void* user);

// Whether a video display can be opened (initialising SDL's video subsystem
// once). The offscreen driver counts only when SDL_VIDEODRIVER asks for it by
// name; without a display *why gets a one-line reason.
bool PlatformWindow_VideoAvailable(std::string* why);
// Quits SDL's video subsystem (after the last window is destroyed).
void PlatformWindow_ShutdownVideo();

// Creates a hidden window with an OpenGL 4.5 core, double-buffered surface
// (depth 24, stencil 8), the client size w x h at screen position (x, y), and
// the style bits. Null on failure, with SDL's reason in *why when given.
PlatformWindow* PlatformWindow_Create(int x, int y, int w, int h, int style, std::string* why = nullptr);
void PlatformWindow_Destroy(PlatformWindow* window);

void PlatformWindow_Show(PlatformWindow* window);
bool PlatformWindow_IsShown(PlatformWindow* window);
// Raises the window and gives it the input focus.
void PlatformWindow_Raise(PlatformWindow* window);

// Caption in UTF-8.
void PlatformWindow_SetCaption(PlatformWindow* window, const char* utf8);
std::string PlatformWindow_GetCaption(PlatformWindow* window);

void PlatformWindow_SetClientSize(PlatformWindow* window, int w, int h);
void PlatformWindow_GetClientSize(PlatformWindow* window, int* w, int* h);
// Screen position of the client area's top-left.
void PlatformWindow_SetPosition(PlatformWindow* window, int x, int y);
void PlatformWindow_GetPosition(PlatformWindow* window, int* x, int* y);
void PlatformWindow_SetMinimumSize(PlatformWindow* window, int w, int h);
void PlatformWindow_SetMaximumSize(PlatformWindow* window, int w, int h);

// Style bits; PLATFORM_WINDOW_FULLSCREEN switches to the desktop-sized full
// screen and back.
void PlatformWindow_SetStyle(PlatformWindow* window, int style);
int PlatformWindow_GetStyle(PlatformWindow* window);

// The desktop size of the first display (0, 0 when unknown).
void PlatformWindow_ScreenSize(int* w, int* h);
// Caption height and frame thickness around a client area. SDL cannot tell
// them before a window exists, so both are 0 unless a test overrides them.
void PlatformWindow_FrameMargins(int* caption, int* frame);
// Test hook: replaces the screen size and margins (w <= 0 restores the real ones).
void PlatformWindow_OverrideScreen(int w, int h, int caption, int frame);

// Cursor: visible or hidden, and the system cursor shape by the window's
// cursor-table index (0 arrow, 2 cross, 3 I-beam, 4..7 sizing, 8 up arrow,
// 9 wait, 10 hand, 11 no, 12 arrow with wait, 13 help, 14 size all).
void PlatformWindow_ShowCursor(bool show);
void PlatformWindow_SetCursorShape(int tableIndex);
// Mouse capture while buttons are held (no effect where unsupported).
void PlatformWindow_CaptureMouse(bool on);
// Moves the mouse pointer to a client position.
void PlatformWindow_WarpMouse(PlatformWindow* window, int x, int y);

// Cursor in screen coordinates. Drivers without a desktop pointer (offscreen,
// dummy) keep only the window's own pointer: its position offset by the
// window's. Setting falls back to a move inside the window the same way.
void PlatformWindow_GetCursorScreenPos(PlatformWindow* window, int* x, int* y);
void PlatformWindow_SetCursorScreenPos(PlatformWindow* window, int x, int y);
// The cursor-table index last applied (0 until one is) and whether the
// cursor is shown.
int PlatformWindow_GetCursorShape();
bool PlatformWindow_CursorShown();

// The displays attached to the desktop, in SDL's order, and the rectangle of
// each in screen coordinates (false for an index that names none). With the
// screen overridden there is one display, at (0, 0), of the override's size.
int PlatformWindow_GetDisplayCount();
bool PlatformWindow_GetDisplayBounds(int index, int* x, int* y, int* w, int* h);
// Pixels per inch across and down of the first display, as the display
// server reports them; false (and 0, 0) when it reports none.
bool PlatformWindow_GetDisplayDpi(float* x, float* y);
// Test hook: replaces the display's figures (both <= 0 restores them; one
// <= 0 is a display that reports nonsense).
void PlatformWindow_OverrideDpi(float x, float y);
// Refresh rate (Hz) of the current mode of the display showing the window
// (the first display without one); 0 when it cannot be read.
int PlatformWindow_GetRefreshRate(PlatformWindow* window);

// A message box with the given title and text (logged when no display exists).
void PlatformWindow_MessageBox(const char* title, const char* text);

// Takes every waiting SDL event, translates it and hands it to the handler.
// Returns how many events were handed on.
int PlatformWindow_PumpEvents(PlatformWindow* window, PlatformEventHandler handler, void* user);

// ---- synthetic input (tests, and keyboard synthesis) ----
// Each pushes an SDL event onto the queue, so it goes through the same
// translation as real input on the next pump. Key codes are SDL scancodes
// (the USB usage numbers: A 4, F1 58, Left 80, left Ctrl 224, right Alt 230);
// mods are PLATFORM_MOD_* bits; left/right side of a modifier follows the
// scancode. False when the event could not be queued.
bool PlatformWindow_PushKey(int scancode, bool down, bool repeat, int mods);
bool PlatformWindow_PushText(const char* utf8);
bool PlatformWindow_PushMouseMove(int x, int y);
bool PlatformWindow_PushMouseButton(int button, bool down, int x, int y);
bool PlatformWindow_PushWheel(int delta, int x, int y);
// Finger events in normalised coordinates (0..1 of the client size).
bool PlatformWindow_PushFinger(PlatformEventKind kind, int64_t fingerId, float nx, float ny);
// Close, FocusGained, FocusLost, Resized (width, height), Minimized,
// Maximized, Restored on the given window.
bool PlatformWindow_PushWindowEvent(PlatformWindow* window, PlatformEventKind kind, int width = 0, int height = 0);
