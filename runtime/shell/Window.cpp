/*
 * Owns the main window and turns its platform events into input calls and display-reset requests.
 * The message pump hands each event to the window procedure, which sends keys, mouse, wheel and
 * touch to the input layer and sizes to the graphics layer. Size changes are not applied here:
 * they leave a reset request for the graphics layer. Quitting works the same way, through a flag
 * that others poll. Focus, minimise, capture and size state is plain data for the main thread,
 * while the quit flag and the pump counter are atomic.
 */
#include "shell/Window.h"
#include "shell/dialogs/InputQuery.h"

#include <atomic>
#include <string>

#include "core/Console.h"
#include "core/ErrorReport.h"
#include "core/Timing.h"
#include "graphics/device/GR_D3D.h"
#include "platform/Thread.h"
#include "platform/Window.h"
#include "shell/Dialog.h"
#include "shell/GameOptions.h"
#include "shell/input/IO_Events.h"
#include "shell/input/GamepadDevices.h"
#include "shell/input/IO_Input.h"
#include "world/MainLoop.h"
#include "world/Room_Main.h"

namespace {

// Installed whenever the shell is linked in: a precise sleep pumps the
// window's messages while it spins, and an error report shows the "Code
// Error" dialog, clears the held input and, when it aborts, ends the game.
bool InstallCoreHooks() {
    Timing_SetSpinHook(Window_ProcessMessages);
    // Shared by the whole program: a failing script reaches the window code only through these
    // pointers, so the core needs no link to the shell.
    g_errorReportHooks.dialog = Dialog_ShowCodeError;
    g_errorReportHooks.clearInput = IO_Clear;
    g_errorReportHooks.endGame = [] {
        Run_SetNewRoom(-400);
        Window_PostQuit();
    };
    return true;
}
// The value itself matters little: initialising it is what runs the installer, during static
// initialisation.
const bool g_coreHooksInstalled = InstallCoreHooks();

}  // namespace

namespace {
// Virtual-key codes the window procedure looks at.
constexpr int kKeyControl = 17, kKeyMenu = 18, kKeyReturn = 13, kKeyF4 = 115;

PlatformWindow* g_window = nullptr;
// Relaxed order is enough, as the count publishes no other data.
std::atomic<int64_t> g_pumpCount{0};
std::atomic<bool> g_quitPosted{false};

bool g_focus = false;
bool g_firstSize = true;  // set when the process starts, never again
bool g_minimized = false;
int g_captureCount = 0;
int g_cursor = 0;
bool g_borderless = false;
int g_windowedStyle = 0;
int g_defaultW = 0, g_defaultH = 0;
int g_savedW = 0, g_savedH = 0;
std::string g_caption;

void HandleEvent(const PlatformEvent& event, void*) { Window_Proc(event); }

// The size message: schedules a display reset for the new client size.
void SizeMessage(int w, int h) {
    // Minimised, or the device resizing its own buffers: ignored.
    if (g_minimized || GR_IsResizingSwapChain()) return;
    // Full screen is handled before the first-size flag, so a full-screen start leaves that flag
    // pending for the first windowed size message. Example: a 1920x1080 back buffer and a
    // 1920x1040 window ask for a reset, equal sizes do not.
    if (GR_IsFullscreenRequested()) {
        // The window system may give a full-screen window another size than
        // the display's, or give it later: a size other than the back
        // buffer's asks for a reset, which takes the window's size.
        int backW = 0, backH = 0;
        GR_GetBackbufferSize(&backW, &backH);
        if (w > 0 && h > 0 && (w != backW || h != backH) && GR_GetDisplayResetRequest() == 0)
            GR_SetDisplayResetRequest(10);
        return;
    }
    // The first windowed size is the one the window was created with, so it is swallowed; treating
    // it as a resize would reset the display at start-up.
    if (g_firstSize) {
        g_firstSize = false;
        return;
    }
    // A reset already waiting wins: this size is dropped and the requested size stays as it was.
    if (GR_GetDisplayResetRequest() > 0) return;
    GR_SetResized(true);
    // A zero or negative side gives no usable size, so -1, -1 is passed in its place.
    if (w > 0 && h > 0)
        GR_SetRequestedClientSize(w, h);
    else
        GR_SetRequestedClientSize(-1, -1);
    GR_SetDisplayResetRequest(10);
}

void ActivationChanged(bool active) {
    // Done on both gain and loss of focus: a key released while another window has the focus sends
    // no key-up here and would otherwise stay held.
    IO_ClearKeyboard();
    IO_ClearDevice(0);
    g_focus = active;
}

void KeyMessage(const PlatformEvent& event, bool down) {
    auto send = [&](int key) {
        // A zero code stands for no key, for instance a Ctrl or Alt event without a side.
        if (key == 0) return;
        if (down)
            IO_KeyDownMessage(key, event.repeat);
        else
            IO_KeyUpMessage(key);
    };
    // Both Alt and both Ctrl keys give the generic code and then the side's;
    // Shift only the generic one.
    if (event.key == kKeyMenu || event.key == kKeyControl) {
        send(event.key);
        send(event.sideKey);
    } else {
        send(event.key);
    }
}

// Cursor-table index of a cursor constant; -1 for a constant outside the table.
int CursorIndex(int constant) {
    // Several constants share one entry, such as 0 and -2, or -13 to -18. A constant not listed,
    // such as -20, gives -1, and the caller then leaves the shape unchanged.
    switch (constant) {
    case 0: case -2: return 0;
    case -1: case -5: return 1;
    case -3: return 2;
    case -4: return 3;
    case -6: return 4;
    case -7: return 5;
    case -8: return 6;
    case -9: return 7;
    case -10: return 8;
    case -11: return 9;
    case -12: case -21: return 10;
    case -13: case -14: case -15: case -16: case -17: case -18: return 11;
    case -19: return 12;
    case -22: return 14;
    default: return -1;
    }
}

void ApplyCursor(int constant) {
    int index = CursorIndex(constant);
    if (index < 0 || !g_window) return;
    PlatformWindow_SetCursorShape(index);
}
}  // namespace

void Window_FitToScreen(int* w, int* h, int screenW, int screenH, int margin, bool keepAspect) {
    if (screenW > 0 && *w > screenW) {
        // The height must be scaled before the width is overwritten, since the factor needs the
        // old width. Example with keepAspect, 1600x800 on a screen of 800x340 and a margin of 40:
        // the width step gives 800x400, then the height step has 300 to fill and gives 600x300.
        if (keepAspect) *h = static_cast<int>(static_cast<float>(screenW) / static_cast<float>(*w) * static_cast<float>(*h));
        *w = screenW;
    }
    // With a margin as large as the screen, nothing is left to fit into and the height is kept.
    int room = screenH - margin;
    if (screenH > 0 && *h > room && room > 0) {
        if (keepAspect) *w = static_cast<int>(static_cast<float>(room) / static_cast<float>(*h) * static_cast<float>(*w));
        *h = room;
    }
}

bool Window_Create(int w, int h) {
    Gamepad_CreatePool();
    int screenW = 0, screenH = 0;
    PlatformWindow_ScreenSize(&screenW, &screenH);
    uint32_t flags = GR_DisplayFlags;
    bool borderless = (flags & DISPLAY_BORDERLESS) != 0;
    int caption = 0, frame = 0;
    PlatformWindow_FrameMargins(&caption, &frame);
    // Height taken by the decoration: the caption plus the frame above and below. It limits only
    // the height; the side frames are not subtracted from the width.
    int margin = borderless ? 0 : caption + 2 * frame;
    Window_FitToScreen(&w, &h, screenW, screenH, margin, (flags & DISPLAY_KEEP_ASPECT) != 0);
    // Scaling truncates, so a very flat or narrow size can reach 0; the window gets at least 1x1.
    if (w < 1) w = 1;
    if (h < 1) h = 1;

    g_windowedStyle = (flags & DISPLAY_RESIZABLE) ? PLATFORM_WINDOW_RESIZABLE : 0;
    // "-wallpaper" has no desktop to join here: its window is a normal one.
    g_borderless = borderless;
    int style = g_borderless ? PLATFORM_WINDOW_BORDERLESS : g_windowedStyle;
    g_defaultW = static_cast<int>(g_GameDataFile.windowWidth);
    g_defaultH = static_cast<int>(g_GameDataFile.windowHeight);
    bool fullscreen = (flags & DISPLAY_FULLSCREEN) != 0;
    if (fullscreen) {
        style |= PLATFORM_WINDOW_FULLSCREEN;
        // Filled only when starting full screen; a windowed start leaves the saved size as it was,
        // 0 by 0 at first.
        g_savedW = g_defaultW;
        g_savedH = g_defaultH;
    }

    // Centred: the frame around the client area is split evenly, the caption
    // sits above it.
    VerboseConsole->Output("AdjustWindowRectEx\n");
    int border = g_borderless ? 0 : frame;
    int top = g_borderless ? 0 : caption + frame;
    // x and y place the client area, not the outer frame. Example: an 800x600 client on 1920x1080
    // with caption 30 and frame 8 has border 8 and top 38, so x = (1920 - 816) / 2 + 8 = 560 and y
    // = (1080 - 646) / 2 + 38 = 255.
    int x = (screenW - (w + 2 * border)) / 2 + border;
    int y = (screenH - (h + top + border)) / 2 + top;
    // Without a known screen size the centring would give negative positions.
    if (screenW <= 0 || screenH <= 0) x = y = 0;

    VerboseConsole->Output("CreateWindowEx\n");
    std::string why;
    g_window = PlatformWindow_Create(x, y, w, h, style, &why);
    if (!g_window) {
        NormalConsole->Output("Failed to create mainwindow\n");
        if (!why.empty()) DebugConsole->Output("%s\n", why.c_str());
        return false;
    }
    GR_Window_SetCaption(g_GameDataFile.displayName);
    GR_SetWindowClientSize(w, h);

    bool showCursor = (flags & DISPLAY_SHOW_CURSOR) != 0 && Option_IsSet(OPTION_SHOW_CURSOR);
    // Both the header flag and the option must allow the cursor; otherwise -1, no cursor, is
    // recorded.
    g_cursor = showCursor ? 0 : -1;
    PlatformWindow_ShowCursor(showCursor);

    // The system sends the first size message while it makes a window; SDL
    // does not, so the creation size goes through the window procedure here.
    if (g_firstSize) SizeMessage(w, h);
    DirectInput_Init();
    return true;
}

void Window_Destroy() {
    if (!g_window) return;
    // Capture is released while the window still exists. The caption, cursor, styles and
    // first-size flag survive, so a later window does not count as the first.
    if (g_captureCount > 0) PlatformWindow_CaptureMouse(false);
    g_captureCount = 0;
    PlatformWindow_Destroy(g_window);
    g_window = nullptr;
    g_focus = false;
    g_minimized = false;
}

PlatformWindow* Window_Get() { return g_window; }

void Window_Proc(const PlatformEvent& event) {
    switch (event.kind) {
    case PlatformEventKind::Close:
        NormalConsole->Output("###game_end###254\n");
        Window_PostQuit();
        break;
    case PlatformEventKind::FocusGained:
        ActivationChanged(true);
        // Full screen may be wanted but not in effect when the focus returns; a reset request
        // brings the two together.
        if (GR_IsFullscreenRequested() && !GR_IsSwapChainFullscreen()) {
            DebugConsole->Output("Trying to reset display as we're not in fullscreen\n");
            GR_SetDisplayResetRequest(10);
        }
        break;
    case PlatformEventKind::FocusLost:
        ActivationChanged(false);
        Event_RegisterPause();
        break;
    case PlatformEventKind::Minimized:
        g_minimized = true;
        break;
    case PlatformEventKind::Maximized:
    case PlatformEventKind::Restored: {
        // Must be cleared before the size is handled, because SizeMessage ignores sizes while
        // minimised.
        g_minimized = false;
        int w = 0, h = 0;
        PlatformWindow_GetClientSize(g_window, &w, &h);
        SizeMessage(w, h);
        break;
    }
    case PlatformEventKind::Resized:
        // Recorded even when SizeMessage then ignores the size, so the graphics layer still knows
        // the real client area.
        GR_SetWindowClientSize(event.width, event.height);
        SizeMessage(event.width, event.height);
        break;
    case PlatformEventKind::KeyDown:
        // Alt+F4 closes the window, as the system does.
        if (event.key == kKeyF4 && (event.modifiers & PLATFORM_MOD_ALT)) {
            // Takes the same path as the close button. The F4 press is not passed on as input, but
            // its release still is.
            PlatformEvent close;
            close.kind = PlatformEventKind::Close;
            Window_Proc(close);
            break;
        }
        KeyMessage(event, true);
        // Alt+Enter toggles full screen when the options allow it.
        if (event.key == kKeyReturn && (event.modifiers & PLATFORM_MOD_ALT) && !event.repeat &&
            Option_IsSet(OPTION_ALT_ENTER)) {
            // Enter has already gone to the input layer above. Auto-repeat is excluded, or holding
            // the keys would flip the mode again and again.
            bool on = !GR_IsFullscreenRequested();
            GR_SetFullscreenRequested(on);
            GR_SetDisplayResetRequest(10);
        }
        break;
    case PlatformEventKind::KeyUp:
        KeyMessage(event, false);
        break;
    case PlatformEventKind::Char:
        IO_CharMessage(event.codePoint);
        break;
    case PlatformEventKind::MouseMove:
        IO_SetPendingMousePosition(event.x, event.y);
        break;
    case PlatformEventKind::MouseDown:
        // The count follows held buttons: capture starts with the first press and ends with the
        // last release. Left down, right down, left up, right up counts 1, 2, 1, 0.
        if (++g_captureCount == 1) PlatformWindow_CaptureMouse(true);
        IO_MouseDownMessage(event.button, event.x, event.y);
        break;
    case PlatformEventKind::MouseUp:
        if (--g_captureCount <= 0) {
            // A release whose press was not seen here would make the count negative, and the next
            // press would then fail to capture.
            g_captureCount = 0;
            PlatformWindow_CaptureMouse(false);
        }
        IO_MouseUpMessage(event.button, event.x, event.y);
        break;
    case PlatformEventKind::Wheel:
        if (event.wheel > 0)
            IO_WheelUpMessage();
        else if (event.wheel < 0)
            IO_WheelDownMessage();
        break;
    case PlatformEventKind::FingerDown:
        // The mask keeps the low 31 bits, giving a non-negative int. Down, move and up must use
        // the same mask, or a finger's events would not match.
        IO_TouchDownMessage(static_cast<int>(event.fingerId & 0x7FFFFFFF), event.x, event.y);
        break;
    case PlatformEventKind::FingerMove:
        IO_TouchMoveMessage(static_cast<int>(event.fingerId & 0x7FFFFFFF), event.x, event.y);
        break;
    case PlatformEventKind::FingerUp:
        IO_TouchUpMessage(static_cast<int>(event.fingerId & 0x7FFFFFFF), event.x, event.y);
        break;
    case PlatformEventKind::DeviceAdded:
    case PlatformEventKind::DeviceRemoved:
        Joystick_Probe();
        Gamepad_DeviceChange();
        break;
    case PlatformEventKind::None:
        break;
    }
}

void Window_ProcessMessages() {
    // The spin hook can call this from a sleep on another thread, which must not touch window
    // events.
    if (!Thread_IsMainThread()) return;
    g_pumpCount.fetch_add(1, std::memory_order_relaxed);
    PlatformWindow_PumpEvents(g_window, HandleEvent, nullptr);
    // A queued dialog due to open opens here, as its messages would arrive here.
    InputQuery_Pump();
}

int64_t Window_ProcessMessagesCount() { return g_pumpCount.load(std::memory_order_relaxed); }

int Window_MessageBox(const char* text) {
    PlatformWindow_MessageBox(g_caption.c_str(), text);
    return 1;
}

// Only raises a flag; being atomic, it can be set from another thread. Repeated posts count as one
// until it is cleared.
void Window_PostQuit() { g_quitPosted.store(true); }
bool Window_QuitPosted() { return g_quitPosted.load(); }
void Window_ClearQuit() { g_quitPosted.store(false); }

void Window_BringToFront() {
    if (!g_window) return;
    PlatformWindow_Show(g_window);
    PlatformWindow_Raise(g_window);
}

bool Window_HasFocus() { return g_focus; }

void Window_SetCursor(int cursor) {
    // Remembered even when the option hides the cursor, so the getter returns the last value asked
    // for, including one with no table entry.
    g_cursor = cursor;
    if (Option_IsSet(OPTION_SHOW_CURSOR)) ApplyCursor(cursor);
}

int Window_GetCursor() { return g_cursor; }

void GR_Window_SetCaption(const char* utf8) {
    // Kept without a window too, since message boxes use it as their title. Null becomes an empty
    // caption.
    g_caption = utf8 ? utf8 : "";
    if (g_window) PlatformWindow_SetCaption(g_window, g_caption.c_str());
}

// The pointer is into the stored string and may become invalid at the next caption change.
const char* GR_Window_GetCaption() { return g_caption.c_str(); }

bool Window_IsBorderless() { return g_borderless; }
void Window_SetBorderless(bool borderless) { g_borderless = borderless; }
int Window_GetWindowedStyle() { return g_windowedStyle; }
int Window_GetDefaultWidth() { return g_defaultW; }
int Window_GetDefaultHeight() { return g_defaultH; }
void Window_SetDefaultSize(int w, int h) {
    g_defaultW = w;
    g_defaultH = h;
}

void Window_GetSavedWindowedSize(int* w, int* h) {
    if (w) *w = g_savedW;
    if (h) *h = g_savedH;
}

void Window_SetMinMaxSize(int minW, int minH, int maxW, int maxH) {
    // The limits are not stored: without a window the call is lost, and a window made later does
    // not get them.
    if (!g_window) return;
    PlatformWindow_SetMinimumSize(g_window, minW, minH);
    PlatformWindow_SetMaximumSize(g_window, maxW, maxH);
}

void Window_ResetForTest() {
    // Resets bookkeeping only; an existing window, its caption and its cursor are left alone.
    g_focus = false;
    g_firstSize = true;
    g_minimized = false;
    g_captureCount = 0;
    g_quitPosted.store(false);
}

int Window_GetCaptureCount() { return g_captureCount; }
bool Window_FirstSizePending() { return g_firstSize; }
