/*
 * Reads and changes the main window through the platform layer, while size and mode requests are
 * kept in the device layer. Functions that touch the platform window fetch it with Window_Get at
 * each call, so no handle is stored here. A move reaches the platform at once, while full-screen
 * and border changes also raise the display-reset counter. The rectangle setter and the monitor
 * rescue both go through GR_Window_SetPosition and GR_Window_SetSize and so inherit their
 * full-screen checks.
 */
#include "shell/WindowGeometry.h"

#include <cmath>

#include "graphics/DrawState.h"
#include "graphics/device/GR_D3D.h"
#include "graphics/device/Transforms.h"
#include "graphics/view/Matrix.h"
#include "graphics/view/Views.h"
#include "platform/Window.h"
#include "shell/CommandLine.h"
#include "shell/Window.h"
#include "shell/input/IO_Input.h"

namespace {

// Frame thickness and caption height around the client area (0 where the
// platform cannot tell them).
void Margins(int* caption, int* frame) { PlatformWindow_FrameMargins(caption, frame); }

// The size of the display the window is centred on: the measured one, else
// the first display's desktop.
void DisplaySize(int* w, int* h) {
    *w = GR_GetDisplayWidth();
    *h = GR_GetDisplayHeight();
    // Both values are replaced when either is missing, so width and height come from the same
    // source.
    if (*w <= 0 || *h <= 0) PlatformWindow_ScreenSize(w, h);
}

}  // namespace

int GR_Window_GetWidth() {
    // The result starts at 0 and is written only when a window exists; the dimension not wanted is
    // passed as null. The three getters below work the same way.
    int w = 0;
    if (PlatformWindow* window = Window_Get()) PlatformWindow_GetClientSize(window, &w, nullptr);
    return w;
}

int GR_Window_GetHeight() {
    int h = 0;
    if (PlatformWindow* window = Window_Get()) PlatformWindow_GetClientSize(window, nullptr, &h);
    return h;
}

int GR_Window_GetX() {
    int x = 0;
    if (PlatformWindow* window = Window_Get()) PlatformWindow_GetPosition(window, &x, nullptr);
    return x;
}

int GR_Window_GetY() {
    int y = 0;
    if (PlatformWindow* window = Window_Get()) PlatformWindow_GetPosition(window, nullptr, &y);
    return y;
}

bool GR_Window_GetFullscreen() { return GR_IsFullscreenRequested(); }
bool GR_Window_GetShowBorder() { return !Window_IsBorderless(); }
int GR_Window_GetCursor() { return Window_GetCursor(); }
int GR_Window_GetDefaultWidth() { return Window_GetDefaultWidth(); }
int GR_Window_GetDefaultHeight() { return Window_GetDefaultHeight(); }
int GR_Window_GetMouseX() { return IO_GetWindowX(0); }
int GR_Window_GetMouseY() { return IO_GetWindowY(0); }

void GR_Window_SetFullscreen(bool on) {
    if (on == GR_IsFullscreenRequested()) return;
    // The size is taken before the request flips, and only on entering; on leaving, the stored
    // windowed size is left as it is.
    if (on) GR_SetWindowedSize(GR_GetWindowWidth(), GR_GetWindowHeight());
    GR_SetFullscreenRequested(on);
    GR_SetDisplayResetRequest(10);
}

void GR_Window_SetSize(int w, int h) {
    if (w <= 0 || h <= 0) return;
    PlatformWindow* window = Window_Get();
    // Stored before the early returns, so that a size asked for in full screen is not lost.
    GR_SetRequestedClientSize(w, h);
    if (window && GR_Window_GetWidth() == w && GR_Window_GetHeight() == h) return;
    if (GR_IsFullscreenRequested()) return;
    const int pending = GR_GetDisplayResetRequest();
    // A counter of 0 or 5 becomes 10, while 1 stays 1 and 30 stays 30: a reset on its last count
    // is not put off, and a longer wait is not cut short.
    if (pending != 1 && pending <= 10) GR_SetDisplayResetRequest(10);
    GR_SetResized(true);
    GR_ApplyWindowSize();
}

void GR_Window_SetPosition(int x, int y) {
    // A wallpaper window is not moved either, the same rule as in GR_Window_Center.
    if (GR_IsFullscreenRequested() || g_CommandLine.wallpaper) return;
    PlatformWindow* window = Window_Get();
    // The platform places windows by their client area, so the frame and
    // caption around it need no arithmetic here.
    if (window) PlatformWindow_SetPosition(window, x, y);
}

void GR_Window_SetRectangle(int x, int y, int w, int h) {
    GR_Window_SetPosition(x, y);
    GR_Window_SetSize(w, h);
    // Set even when the move was ignored or the size already matched.
    GR_SetKeepWindowPosition(true);
}

void GR_Window_SetShowBorder(bool show) {
    const bool borderless = !show;
    if (borderless == Window_IsBorderless()) return;
    // Recorded before the window is looked up, so the choice holds when there is no window.
    Window_SetBorderless(borderless);
    PlatformWindow* window = Window_Get();
    if (!window) return;
    const int frameBits = borderless ? PLATFORM_WINDOW_BORDERLESS : Window_GetWindowedStyle();
    // The full-screen bit is carried into both style calls below, so a change of border does not
    // by itself switch the mode.
    const int fullscreenBit = PlatformWindow_GetStyle(window) & PLATFORM_WINDOW_FULLSCREEN;
    if (GR_IsFullscreenRequested()) {
        // Recorded on the window for the return to windowed mode.
        PlatformWindow_SetStyle(window, frameBits | fullscreenBit);
        return;
    }
    int x = 0, y = 0, w = 0, h = 0;
    // Position and client size are read before the style changes, because a frame coming or going
    // can shift or resize the client area; these values are put back afterwards.
    PlatformWindow_GetPosition(window, &x, &y);
    PlatformWindow_GetClientSize(window, &w, &h);
    GR_SetDisplayResetRequest(10);
    PlatformWindow_SetStyle(window, frameBits | fullscreenBit);
    // The frame goes or comes around a client area that stays where it was.
    PlatformWindow_SetClientSize(window, w, h);
    PlatformWindow_SetPosition(window, x, y);
    PlatformWindow_Show(window);
}

void GR_Window_Center() {
    if (GR_IsFullscreenRequested() || g_CommandLine.wallpaper) return;
    PlatformWindow* window = Window_Get();
    if (!window) return;
    int displayW = 0, displayH = 0;
    DisplaySize(&displayW, &displayH);
    int caption = 0, frame = 0;
    if (!Window_IsBorderless()) Margins(&caption, &frame);
    int w = 0, h = 0;
    PlatformWindow_GetClientSize(window, &w, &h);
    // The whole window rectangle is centred; the client area sits inside its frame.
    const int outerW = w + 2 * frame, outerH = h + caption + 2 * frame;
    // With a 1920x1080 display, an 800x600 client area, frame 8 and caption 30, the outer size is
    // 816x646, left is 552 and top is 217. The client area then goes to (560, 255), since the
    // platform is given the client position.
    const int left = (displayW - outerW) / 2, top = (displayH - outerH) / 2;
    PlatformWindow_SetPosition(window, left + frame, top + caption + frame);
}

int GR_Window_GetMonitorRects(double x1, double y1, double x2, double y2, std::vector<double>* out) {
    out->clear();
    const int displays = PlatformWindow_GetDisplayCount();
    int count = 0;
    for (int i = 0; i < displays; ++i) {
        int mx = 0, my = 0, mw = 0, mh = 0;
        // A display whose bounds cannot be read is skipped, so an index into the result need not
        // be the platform's display index. The length of out is 8 times the returned count.
        if (!PlatformWindow_GetDisplayBounds(i, &mx, &my, &mw, &mh)) continue;
        const double left = mx, top = my, right = mx + mw, bottom = my + mh;
        double part[4] = {0.0, 0.0, 0.0, 0.0};
        // Strict comparisons, so a rectangle that only touches an edge does not overlap. A
        // rectangle from x 1800 to 2600 over monitors 0-1920 and 1920-3840 gives 1800-1920 on the
        // first and 1920-2600 on the second.
        if (x2 > left && x1 < right && y2 > top && y1 < bottom) {
            part[0] = x1 > left ? x1 : left;
            part[1] = y1 > top ? y1 : top;
            part[2] = x2 < right ? x2 : right;
            part[3] = y2 < bottom ? y2 : bottom;
        }
        out->insert(out->end(), {part[0], part[1], part[2], part[3], left, top, right, bottom});
        ++count;
    }
    return count;
}

void GR_Window_KeepOnMonitor() {
    PlatformWindow* window = Window_Get();
    if (!window) return;
    int x = GR_Window_GetX(), y = GR_Window_GetY();
    const int w = GR_Window_GetWidth(), h = GR_Window_GetHeight();
    std::vector<double> monitors;
    const int count = GR_Window_GetMonitorRects(x, y, x + w, y + h, &monitors);
    if (count == 0) return;
    if (GR_PickMonitorForRect(x, y, w, h, count, monitors.data(), false) >= 0) return;
    const int nearest = GR_PickMonitorForRect(x, y, w, h, count, monitors.data(), true);
    if (nearest < 0) return;
    // The index counts groups of 8 in the same list; entries 4 to 7 of a group are the monitor's
    // own edges.
    const double* m = monitors.data() + nearest * 8;
    const int left = static_cast<int>(m[4]), top = static_cast<int>(m[5]);
    const int right = static_cast<int>(m[6]), bottom = static_cast<int>(m[7]);
    // Each axis moves only when the window lies wholly past that side. For a monitor from 0 to
    // 1920 and a width of 800, x = -900 becomes 0 and x = 2000 becomes 1120; an x in between
    // stays.
    if (x + w <= left)
        x = left;
    else if (x >= right)
        x = right - w;
    if (y + h <= top)
        y = top;
    else if (y >= bottom)
        y = bottom - h;
    GR_Window_SetPosition(x, y);
    GR_Window_SetSize(w, h);
    // GR_Window_SetSize returns early when the size is unchanged, as it normally is here, so the
    // flag is raised separately.
    GR_SetResized(true);
}

void GR_Window_SetMousePos(int x, int y) {
    PlatformWindow* window = Window_Get();
    if (!window || !Window_HasFocus()) return;
    PlatformWindow_WarpMouse(window, x, y);
}

void GR_Window_SetCursor(int constant) { Window_SetCursor(constant); }

int GR_Display_GetMouseX() {
    int x = 0;
    PlatformWindow_GetCursorScreenPos(Window_Get(), &x, nullptr);
    return x;
}

int GR_Display_GetMouseY() {
    int y = 0;
    PlatformWindow_GetCursorScreenPos(Window_Get(), nullptr, &y);
    return y;
}

void GR_Display_SetMousePosition(int x, int y) {
    PlatformWindow* window = Window_Get();
    if (!window || !Window_HasFocus()) return;
    PlatformWindow_SetCursorScreenPos(window, x, y);
}

float GR_GetDisplayFrequency() { return static_cast<float>(PlatformWindow_GetRefreshRate(Window_Get())); }

namespace {
constexpr float kDefaultDpi = 96.0f;
}

float Display_GetDpiX() {
    float x = 0.0f;
    return PlatformWindow_GetDisplayDpi(&x, nullptr) ? x : kDefaultDpi;
}

float Display_GetDpiY() {
    float y = 0.0f;
    return PlatformWindow_GetDisplayDpi(nullptr, &y) ? y : kDefaultDpi;
}

void GR_SetRectView(float x, float y, float w, float h, float angle) {
    // Angle 0 gives the up vector (0, 1, 0) and angle 90 gives (-1, 0, 0), so the view turns
    // around the rectangle's centre.
    const float radians = -angle * (3.1415927f / 180.0f);
    const float cx = x + w / 2.0f, cy = y + h / 2.0f;
    // The eye stands 16000 in front of the z = 0 plane; with clip distances 1 to 32000, depths
    // from -15999 to 16000 are visible.
    const float eye[3] = {cx, cy, -16000.0f};
    const float target[3] = {cx, cy, 0.0f};
    const float up[3] = {std::sin(radians), std::cos(radians), 0.0f};
    float view[16], projection[16];
    Matrix_LookAt(view, eye, target, up);
    // The height is negated and multiplied by the device's Y sign, so that sign decides which way
    // up the rectangle appears.
    Matrix_Ortho(projection, w, -h * static_cast<float>(GR_GetYSign()), 1.0f, 32000.0f);
    GR_SetMatrix(0, view);
    GR_SetMatrix(1, projection);
    // Left set on return; nothing in this function puts it back.
    DrawRoom_CullSuspended = 1;
}
