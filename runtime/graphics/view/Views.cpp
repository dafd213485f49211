/*
 * Keeps the table of views and converts points between window, application surface and room, next
 * to window settings and colour helpers. A window point first loses its letterbox offset and is
 * scaled to the drawing target, then goes through the port of a view into the room, either by the
 * camera matrices in layer mode or by the view rectangle and angle. Sizes and scale come from a
 * GRViewFrame gathered at the time of the call, so a conversion reflects the current window. The
 * view searches use the same conversion and run from the highest index down. The window settings
 * are stored here and the size limits are passed on to the window when there is one.
 */
#include "graphics/view/Views.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "graphics/device/GR_D3D.h"
#include "graphics/device/Transforms.h"
#include "graphics/view/AppSurface.h"
#include "graphics/view/Camera.h"
#include "graphics/view/GuiTransform.h"
#include "data/io/GameHeader.h"
#include "shell/Window.h"
#include "shell/input/IO_Input.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace {

GRView g_views[GR_VIEW_COUNT];
// Must equal the number of entries with inUse set; GR_WindowToRoom skips its search when it is 0.
int g_inUseCount = 0;
float g_scaleX = 1.0f, g_scaleY = 1.0f;
// While set, GR_Views_CurrentFrame returns g_frameOverride instead of asking the window and
// device.
bool g_frameOverridden = false;
GRViewFrame g_frameOverride;

// The top byte stays 0xFF: the setter forces it, whatever alpha the caller passes.
uint32_t g_windowColour = 0xFF000000u;
int g_maxWidth = 0, g_maxHeight = 0, g_minWidth = 0, g_minHeight = 0;

constexpr float kPi = 3.14159265358979f;

// Truncation toward zero that stays defined for any input: NaN gives 0,
// values beyond the int range saturate.
int Trunc(double v) {
    // These tests must precede the cast, because converting NaN or an out-of-range value to int is
    // undefined in C++.
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return INT_MAX;
    if (v <= -2147483648.0) return INT_MIN;
    return static_cast<int>(v);
}

// Nearest integer, ties to even.
int Round(double v) { return Trunc(std::nearbyint(v)); }

bool ValidIndex(int index) { return index >= 0 && index < GR_VIEW_COUNT; }

// The frame draws through the application surface.
bool AppSurfaceInUse() { return AppSurface_IsActive(); }

// Element _rc of a row-major matrix.
float E(const float* m, int r, int c) { return m[(r - 1) * 4 + (c - 1)]; }

// The window-to-target scale of one axis, or false when the window is no
// wider than its letterbox bars.
bool TargetScale(float app, int win, int off, float scale, float* out) {
    // The bars take off pixels on both sides. With a target of 400, a window of 1000 and bars of
    // 100, the extent is 800 and the scale 0.5; a view scale of 2 halves that again.
    int extent = win - 2 * off;
    if (extent <= 0) return false;
    *out = (app / static_cast<float>(extent)) / scale;
    return true;
}

// The application-surface point under a window point; false when the window
// is too small to map it.
bool WindowToTargetPoint(const GRViewFrame& f, int wx, int wy, int* qx, int* qy) {
    // The outputs are written only on success, so a caller must not read them after false.
    int ox, oy;
    GR_LetterboxOffsets(f, &ox, &oy);
    float sx, sy;
    if (!TargetScale(f.appW, f.winW, ox, f.scaleX, &sx) || !TargetScale(f.appH, f.winH, oy, f.scaleY, &sy))
        return false;
    *qx = Trunc(sx * static_cast<float>(wx - ox));
    *qy = Trunc(static_cast<float>(wy - oy) * sy);
    return true;
}

// Whether view i of the current room is a candidate for window mapping.
bool IsCandidate(const CRoom* room, int i) {
    const GRView& v = g_views[i];
    // A view with a surface id other than -1 is left out of window searches.
    if (!v.inUse || v.surfaceId != -1) return false;
    // Guards room->views, which is indexed by the same number as the view table.
    if (i >= ROOM_VIEW_COUNT) return false;
    return room->views[i].visible;
}

// The point test of the window search: the target point inside the port in
// layer mode, else the mapped room point inside the view rectangle.
bool ContainsPoint(const GRViewFrame& f, int i, int wx, int wy, int roomX, int roomY) {
    const GRView& v = g_views[i];
    // Layer mode ignores roomX and roomY and tests the port instead. Both tests include the left
    // and top edges and exclude the right and bottom ones, so a point on the border of two
    // adjoining views belongs to just one.
    if (g_GameDataFile.layerMode) {
        int qx, qy;
        if (!WindowToTargetPoint(f, wx, wy, &qx, &qy)) return false;
        return v.portX <= qx && qx < v.portX + v.portWidth && v.portY <= qy && qy < v.portY + v.portHeight;
    }
    return v.viewX <= roomX && roomX < v.viewX + v.viewWidth && v.viewY <= roomY && roomY < v.viewY + v.viewHeight;
}

void ApplyLimits() {
    // All four limits are sent together whichever one changed. With no window the values are only
    // stored.
    if (Window_Get()) Window_SetMinMaxSize(g_minWidth, g_minHeight, g_maxWidth, g_maxHeight);
}

}  // namespace

// ---- the view table ----

void GR_View_Set(int index, float portX, float portY, float portW, float portH, float viewX, float viewY,
                 float viewW, float viewH, float angle, int32_t surfaceId, int32_t cameraId) {
    if (!ValidIndex(index)) return;
    GRView& v = g_views[index];
    // Counted only when the slot was free, so updating a view already in use leaves the count
    // right.
    if (!v.inUse) ++g_inUseCount;
    v.portX = portX;
    v.portY = portY;
    v.portWidth = portW;
    v.portHeight = portH;
    v.viewX = viewX;
    v.viewY = viewY;
    v.viewWidth = viewW;
    v.viewHeight = viewH;
    v.angle = angle;
    v.surfaceId = surfaceId;
    v.cameraId = cameraId;
    v.inUse = 1;
}

void GR_View_Disable(int index) {
    if (!ValidIndex(index)) return;
    // The count drops only if the view was in use, so disabling it twice does no harm.
    if (g_views[index].inUse) --g_inUseCount;
    g_views[index].inUse = 0;
}

bool DrawRoom_InGUI = false;

void GR_SetFullWindowView() {
    int w = 0, h = 0;
    GR_GetBackbufferSize(&w, &h);
    GR_SetViewport(0, 0, w, h);
    GR_SetGUIProjection();
    GR_SetGUITransform();
}

void GR_Views_Reset() {
    // Only the flags are cleared; the other fields keep their old values until GR_View_Set
    // overwrites them.
    for (GRView& v : g_views) v.inUse = 0;
    g_inUseCount = 0;
    g_scaleX = g_scaleY = 1.0f;
}

// Returns the entry even when it is not in use, so callers must check inUse. The pointer refers to
// the live table and shows later changes.
const GRView* GR_View_Get(int index) { return ValidIndex(index) ? &g_views[index] : nullptr; }
int GR_Views_InUseCount() { return g_inUseCount; }

void GR_Views_SetScale(float sx, float sy) {
    g_scaleX = sx;
    g_scaleY = sy;
}

GRViewFrame GR_Views_CurrentFrame() {
    if (g_frameOverridden) return g_frameOverride;
    GRViewFrame f;
    bool inUse = AppSurfaceInUse();
    // Letterboxing needs the application surface as well as the keep-aspect setting; drawing
    // straight to the back buffer has no bars.
    f.letterbox = inUse && GR_GetKeepAspect();
    GR_GetBackbufferSize(&f.backW, &f.backH);
    f.winW = GR_GetWindowWidth();
    f.winH = GR_GetWindowHeight();
    // Views draw to the back buffer while the application surface is not used.
    f.appW = static_cast<float>(f.backW);
    f.appH = static_cast<float>(f.backH);
    if (inUse) {
        const AppSurfaceState& app = AppSurface_GetState();
        f.appW = static_cast<float>(app.width);
        f.appH = static_cast<float>(app.height);
    }
    f.scaleX = g_scaleX;
    f.scaleY = g_scaleY;
    return f;
}

// The frame is copied, so the caller's object need not outlive the call. Null restores the real
// frame.
void GR_Views_SetFrameForTest(const GRViewFrame* frame) {
    g_frameOverridden = frame != nullptr;
    if (frame) g_frameOverride = *frame;
}

void GR_LetterboxOffsets(const GRViewFrame& f, int* ox, int* oy) {
    *ox = *oy = 0;
    if (!f.letterbox || f.appW <= 0 || f.appH <= 0) return;
    float bw = static_cast<float>(f.backW), bh = static_cast<float>(f.backH);
    float r = f.appW / f.appH;
    // The bars go on the axis with space to spare. A 400x200 surface has ratio 2: in a 1000x400
    // back buffer it fills the height and ox is (1000 - 800) / 2 = 100, while in 1000x600 it fills
    // the width and oy is (600 - 500) / 2 = 50.
    if (bh <= bw / r)
        *ox = Trunc((bw - r * bh) * 0.5f);
    else
        *oy = Trunc((bh - (f.appH / f.appW) * bw) * 0.5f);
}

void GR_AppSurfaceRectOf(const GRViewFrame& f, int* x0, int* y0, int* x1, int* y1) {
    *x0 = *y0 = 0;
    *x1 = f.backW;
    *y1 = f.backH;
    if (!f.letterbox || f.appW <= 0 || f.appH <= 0) return;
    float bw = static_cast<float>(f.backW), bh = static_cast<float>(f.backH);
    float r = f.appW / f.appH;
    // Must pick the same axis as GR_LetterboxOffsets, or drawing and mouse mapping would disagree.
    // For a 400x200 surface in a 1000x600 back buffer, d is 500 and the rectangle runs from y 50
    // to 550 over the full width.
    if (bh > bw / r) {
        float d = (f.appH / f.appW) * bw;
        *y0 = Trunc((bh - d) * 0.5f);
        *y1 = Trunc(d + static_cast<float>(*y0));
    } else {
        *x0 = Trunc((bw - r * bh) * 0.5f);
        *x1 = Trunc(r * bh + static_cast<float>(*x0));
    }
}

void GR_GetAppSurfaceRect(int* x0, int* y0, int* x1, int* y1) {
    GR_AppSurfaceRectOf(GR_Views_CurrentFrame(), x0, y0, x1, y1);
}

// ---- conversions ----

void GR_View_WindowToRoom(int index, int wx, int wy, int* roomX, int* roomY) {
    // A bad index, an unused view or an empty port returns without writing the outputs, so callers
    // here preset them.
    if (!ValidIndex(index)) return;
    const GRView& v = g_views[index];
    if (!v.inUse || v.portWidth == 0 || v.portHeight == 0) return;
    GRViewFrame f = GR_Views_CurrentFrame();
    int qx, qy;
    if (!WindowToTargetPoint(f, wx, wy, &qx, &qy)) {
        // A window no wider (or taller) than its letterbox bars maps nothing.
        *roomX = wx;
        *roomY = wy;
        return;
    }
    // The point relative to the port is stored as the result first; it stays the answer in layer
    // mode when the view has no camera.
    int px = qx - Trunc(v.portX);
    int py = qy - Trunc(v.portY);
    *roomX = px;
    *roomY = py;

    if (g_GameDataFile.layerMode) {
        CCamera* camera = g_CameraManager.GetCamera(v.cameraId);
        if (!camera) return;
        // The inverse matrix is read below, so a camera with pending changes has to be rebuilt
        // first.
        if (camera->IsDirty()) camera->Rebuild();
        // Maps the port to -1..1: in a port 400 wide, px 100 gives 100 / 400 * 2 - 1 = -0.5.
        float u = static_cast<float>(px) / v.portWidth * 2.0f - 1.0f;
        float w = static_cast<float>(py) / v.portHeight * 2.0f - 1.0f;
        float m[16];
        // The point is multiplied as a row vector with z 0 and w 1, so the third row drops out and
        // the fourth adds the translation. There is no divide by w. Adding 0.5 before truncation
        // rounds positive results to the nearest integer.
        camera->GetInvViewProjMat(m);
        *roomX = Trunc(E(m, 2, 1) * w + E(m, 1, 1) * u + E(m, 4, 1) + 0.5f);
        *roomY = Trunc(E(m, 2, 2) * w + E(m, 1, 2) * u + E(m, 4, 2) + 0.5f);
        return;
    }

    // Scales port pixels to room units: px 100 in a port 400 wide showing a view 200 wide gives
    // 50.
    float fx = static_cast<float>(px) * v.viewWidth / v.portWidth;
    float fy = static_cast<float>(py) * v.viewHeight / v.portHeight;
    if (std::fabs(v.angle) < 0.0001f) {
        *roomX = Round(v.viewX + fx);
        *roomY = Round(fy + v.viewY);
        return;
    }
    // Turns the point about the centre of the view, with the opposite sign to
    // GR_View_RoomToTarget. At an angle of 90, c is 0 and s is -1, so a point 10 right of the
    // centre lands 10 below it.
    float a = -v.angle * kPi / 180.0f;
    float dx = fx - v.viewWidth / 2.0f, dy = fy - v.viewHeight / 2.0f;
    float c = std::cos(a), s = std::sin(a);
    *roomX = Round(c * dx + (v.viewX + v.viewWidth / 2.0f) + s * dy);
    *roomY = Round((v.viewHeight / 2.0f + v.viewY) - s * dx + c * dy);
}

void GR_View_RoomToTarget(int index, float x, float y, int* outX, int* outY) {
    *outX = Round(x);
    *outY = Round(y);
    // The rounded room point is already in the outputs, and stays there if the view cannot convert
    // it. The result is in target pixels; letterbox and window scale are not applied.
    if (!ValidIndex(index)) return;
    const GRView& v = g_views[index];
    if (!v.inUse || v.viewWidth == 0 || v.viewHeight == 0) return;

    if (g_GameDataFile.layerMode) {
        CCamera* camera = g_CameraManager.GetCamera(v.cameraId);
        if (!camera) return;
        float m[16];
        camera->GetViewProjMat(m);
        // Row vector with z 0 again, but this direction does divide by w, so perspective cameras
        // are handled.
        float w = E(m, 1, 4) * x + E(m, 2, 4) * y + E(m, 4, 4);
        if (w == 0.0f) return;  // a point on the eye plane has no image
        float cx = (E(m, 1, 1) * x + E(m, 2, 1) * y + E(m, 4, 1)) / w;
        float cy = (E(m, 1, 2) * x + E(m, 2, 2) * y + E(m, 4, 2)) / w;
        *outX = Trunc((cx * 0.5f + 0.5f) * v.portWidth + v.portX);
        *outY = Trunc((cy * 0.5f + 0.5f) * v.portHeight + v.portY);
        return;
    }

    // With viewX 100, a view 200 wide and a port 400 wide, x 150 gives 50 * 400 / 200 = 100 pixels
    // into the port.
    float fx = (x - v.viewX) * v.portWidth / v.viewWidth;
    float fy = (y - v.viewY) * v.portHeight / v.viewHeight;
    if (std::fabs(v.angle) < 0.01f) {
        *outX = Round(v.portX + fx);
        *outY = Round(fy + v.portY);
        return;
    }
    float a = v.angle * kPi / 180.0f;
    // The point is already scaled, so it turns about the centre of the port rather than of the
    // view.
    float dx = fx - v.portWidth / 2.0f, dy = fy - v.portHeight / 2.0f;
    float c = std::cos(a), s = std::sin(a);
    *outX = Round(c * dx + (v.portWidth / 2.0f + v.portX) + s * dy);
    *outY = Round((v.portHeight / 2.0f + v.portY) - s * dx + c * dy);
}

void GR_WindowToRoom(int wx, int wy, int* roomX, int* roomY) {
    GRViewFrame f = GR_Views_CurrentFrame();
    int ox, oy;
    GR_LetterboxOffsets(f, &ox, &oy);
    CRoom* room = Room_GetCurrent();
    // With no view in use no view is a candidate: the search is skipped.
    if (room && g_inUseCount > 0) {
        bool any = false;
        int rx = wx, ry = wy;
        // The highest index containing the point wins. If none contains it, the loop runs to the
        // end and the result of the lowest candidate stands, so a point outside the views still
        // maps to a position relative to one.
        for (int i = GR_VIEW_COUNT - 1; i >= 0; --i) {
            if (!IsCandidate(room, i)) continue;
            any = true;
            GR_View_WindowToRoom(i, wx, wy, &rx, &ry);
            if (ContainsPoint(f, i, wx, wy, rx, ry)) break;
        }
        if (any) {
            *roomX = rx;
            *roomY = ry;
            return;
        }
    }
    // With no candidate view the whole room is stretched over the window inside its bars: a room
    // 1000 wide over 500 pixels turns a point 30 pixels in into 60. Without a room the scale stays
    // 1.
    int extentW = f.winW - 2 * ox, extentH = f.winH - 2 * oy;
    if (extentW <= 0 || extentH <= 0) {
        // A window no wider (or taller) than its letterbox bars maps nothing.
        *roomX = wx;
        *roomY = wy;
        return;
    }
    float sx = 1.0f, sy = 1.0f;
    if (room) {
        sx = static_cast<float>(room->width) / static_cast<float>(extentW);
        sy = static_cast<float>(room->height) / static_cast<float>(extentH);
    }
    *roomX = Trunc(static_cast<float>(wx - ox) * sx);
    *roomY = Trunc(static_cast<float>(wy - oy) * sy);
}

int GR_View_FindAtWindowPoint(int wx, int wy) {
    CRoom* room = Room_GetCurrent();
    if (!room) return -1;
    GRViewFrame f = GR_Views_CurrentFrame();
    for (int i = GR_VIEW_COUNT - 1; i >= 0; --i) {
        if (!IsCandidate(room, i)) continue;
        // Preset because GR_View_WindowToRoom may return without writing. Unlike GR_WindowToRoom,
        // this search falls back to no view: a point outside them all gives -1.
        int rx = wx, ry = wy;
        GR_View_WindowToRoom(i, wx, wy, &rx, &ry);
        if (ContainsPoint(f, i, wx, wy, rx, ry)) return i;
    }
    return -1;
}

void GR_GetDeviceMouseRoom(int device, int* roomX, int* roomY) {
    if (device < 0 || device >= IO_DEVICE_COUNT) {
        *roomX = *roomY = 0;
        return;
    }
    // Raw window coordinates are the answer when there is no current room.
    const int wx = IO_GetWindowX(device), wy = IO_GetWindowY(device);
    *roomX = wx;
    *roomY = wy;
    if (Room_GetCurrent()) GR_WindowToRoom(wx, wy, roomX, roomY);
}

int GR_GetDeviceMouseRoomX(int device) {
    // Needs no initial values, since GR_GetDeviceMouseRoom writes both outputs on each path.
    int rx, ry;
    GR_GetDeviceMouseRoom(device, &rx, &ry);
    return rx;
}

int GR_GetDeviceMouseRoomY(int device) {
    int rx, ry;
    GR_GetDeviceMouseRoom(device, &rx, &ry);
    return ry;
}

int GR_View_MouseRoomX(int view) {
    // The window position is the result if the view is invalid or not in use.
    int rx = IO_GetWindowX(0), ry = IO_GetWindowY(0);
    GR_View_WindowToRoom(view, IO_GetWindowX(0), IO_GetWindowY(0), &rx, &ry);
    return rx;
}

int GR_View_MouseRoomY(int view) {
    int rx = IO_GetWindowX(0), ry = IO_GetWindowY(0);
    GR_View_WindowToRoom(view, IO_GetWindowX(0), IO_GetWindowY(0), &rx, &ry);
    return ry;
}

int GR_PickMonitorForRect(double x, double y, double w, double h, int count, const double* monitors,
                          bool allowNearest) {
    // The array must hold 8 doubles for each monitor; entries 4 to 7 are read as left, top, right
    // and bottom.
    if (!monitors || count <= 0) return -1;
    int best = -1, nearest = -1;
    double bestArea = 0.0, nearestDist = 0.0;
    double right = x + w, bottom = y + h;
    for (int i = 0; i < count; ++i) {
        const double* m = monitors + i * 8;
        double mLeft = m[4], mTop = m[5], mRight = m[6], mBottom = m[7];
        // Strict comparisons, so a rectangle that merely touches an edge does not overlap. It goes
        // to the distance branch with distance 0 on that axis.
        if (x < mRight && right > mLeft && y < mBottom && bottom > mTop) {
            double area = (std::min(right, mRight) - std::max(x, mLeft)) * (std::min(bottom, mBottom) - std::max(y, mTop));
            // Equal areas keep the earlier monitor, and best < 0 lets the first overlap in.
            if (best < 0 || area > bestArea) {
                best = i;
                bestArea = area;
            }
        } else {
            // The gap on each axis, 0 where the spans overlap. Gaps of 30 and 40 give a distance
            // of 50.
            double dx = std::max({mLeft - right, x - mRight, 0.0});
            double dy = std::max({mTop - bottom, y - mBottom, 0.0});
            double dist = std::sqrt(dx * dx + dy * dy);
            if (nearest < 0 || dist < nearestDist) {
                nearest = i;
                nearestDist = dist;
            }
        }
    }
    // Any overlap beats the nearest monitor, which is used only when the caller allows it.
    if (best >= 0) return best;
    return allowNearest ? nearest : -1;
}

// ---- window settings ----

void GR_Window_SetColour(uint32_t colour) { g_windowColour = colour | 0xFF000000u; }
uint32_t GR_Window_GetColour() { return g_windowColour; }

void GR_Window_SetMaxWidth(int value) {
    g_maxWidth = value;
    ApplyLimits();
}
void GR_Window_SetMaxHeight(int value) {
    g_maxHeight = value;
    ApplyLimits();
}
void GR_Window_SetMinWidth(int value) {
    g_minWidth = value;
    ApplyLimits();
}
void GR_Window_SetMinHeight(int value) {
    g_minHeight = value;
    ApplyLimits();
}
int GR_Window_GetMaxWidth() { return g_maxWidth; }
int GR_Window_GetMaxHeight() { return g_maxHeight; }
int GR_Window_GetMinWidth() { return g_minWidth; }
int GR_Window_GetMinHeight() { return g_minHeight; }

// ---- colour conversions ----

void Colour_RGBToHSV(uint32_t colour, float* hue, float* saturation, float* value) {
    // Red is in the lowest byte and blue in the third; the top byte is ignored.
    float r = static_cast<float>(colour & 0xFF) / 255.0f;
    float g = static_cast<float>((colour >> 8) & 0xFF) / 255.0f;
    float b = static_cast<float>((colour >> 16) & 0xFF) / 255.0f;
    float mx = std::max({r, g, b}), mn = std::min({r, g, b});
    float v = mx;
    float s = mx != 0.0f ? (mx - mn) / mx : 0.0f;
    float h = 0.0f;
    // Zero saturation covers black and greys, where d would be 0 and the divisions below
    // undefined. Their hue stays 0.
    if (s != 0.0f) {
        float d = mx - mn;
        if (r == mx)
            h = (g - b) * 60.0f / d;
        else if (g == mx)
            h = (b - r) * 60.0f / d + 120.0f;
        else
            h = (r - g) * 60.0f / d + 240.0f;
        // When red is largest and blue exceeds green the hue comes out negative: red 1, green 0
        // and blue 0.5 give -30, which becomes 330. It is then scaled to 0..255, so pure green at
        // 120 is returned as 85.
        if (h < 0.0f) h += 360.0f;
    }
    *hue = std::clamp(h * 255.0f / 360.0f, 0.0f, 255.0f);
    *saturation = std::clamp(s * 255.0f, 0.0f, 255.0f);
    *value = std::clamp(v * 255.0f, 0.0f, 255.0f);
}

void Colour_ClampHSV(float* h, float* s, float* v) {
    // NaN compares false both ways; it is taken as 0.
    for (float* c : {h, s, v}) *c = std::isnan(*c) ? 0.0f : std::clamp(*c, 0.0f, 255.0f);
}

// Expects components in 0..255, which Colour_MakeHSV ensures by clamping first. The top byte of
// the result is 0.
uint32_t Colour_HSVToRGB(float h, float s, float v) {
    float H = h * 360.0f / 255.0f;
    // Hue 255 is the same red as hue 0. Without the wrap it would be sector 6, fall into the
    // default case and come out as magenta at full saturation.
    if (H == 360.0f) H = 0.0f;
    float S = s / 255.0f, V = v / 255.0f;
    float r, g, b;
    if (S == 0.0f) {
        r = g = b = V;
    } else {
        // Each sector spans 60 degrees and frac is the position inside it. Hue 85 is 120 degrees,
        // so i is 2 and frac 0; at full saturation p and t are both 0 and only green remains.
        float sector = H / 60.0f;
        int i = Trunc(sector);
        float frac = sector - static_cast<float>(i);
        float p = (1.0f - S) * V, q = (1.0f - frac * S) * V, t = (1.0f - (1.0f - frac) * S) * V;
        switch (i) {
            case 0: r = V, g = t, b = p; break;
            case 1: r = q, g = V, b = p; break;
            case 2: r = p, g = V, b = t; break;
            case 3: r = p, g = q, b = V; break;
            case 4: r = t, g = p, b = V; break;
            default: r = V, g = p, b = q; break;
        }
    }
    auto byte = [](float c) -> uint32_t {
        // Adds a half to round to nearest, then limits the result to 0..255.
        int n = Trunc(c * 255.0f + 0.5f);
        if (n > 254) return 255;
        if (n < 0) return 0;
        return static_cast<uint32_t>(n);
    };
    return byte(b) << 16 | byte(g) << 8 | byte(r);
}

uint32_t Colour_MakeHSV(float h, float s, float v) {
    Colour_ClampHSV(&h, &s, &v);
    return Colour_HSVToRGB(h, s, v);
}

uint32_t Colour_Merge(uint32_t a, uint32_t b, double amount) {
    uint32_t out = 0;
    // Handles the three low bytes only, so the alpha of both inputs is dropped. An amount outside
    // 0..1 extrapolates and wraps: 200 and 250 with amount 2 give 300, stored as 44.
    for (int shift = 0; shift <= 16; shift += 8) {
        double ca = static_cast<double>((a >> shift) & 0xFF), cb = static_cast<double>((b >> shift) & 0xFF);
        double mixed = std::nearbyint(ca * (1.0 - amount) + cb * amount);
        // Modulo 256 of the rounded value; a non-finite mix gives 0.
        double wrapped = std::isfinite(mixed) ? std::fmod(mixed, 256.0) : 0.0;
        // fmod keeps the sign, and casting a negative double to unsigned is undefined, so -50 is
        // first moved to 206.
        if (wrapped < 0) wrapped += 256.0;
        out |= (static_cast<uint32_t>(wrapped) & 0xFF) << shift;
    }
    return out;
}

// Replaces the old alpha; bits of alphaByte above the low eight are shifted out.
uint32_t Colour_WithAlpha(uint32_t colour, uint32_t alphaByte) { return (alphaByte << 24) | (colour & 0xFFFFFF); }

uint32_t Colour_AlphaToByte(float alpha) {
    // NaN is tested separately because std::clamp would pass it through to the integer cast.
    float a = std::isnan(alpha) ? 0.0f : std::clamp(alpha, 0.0f, 1.0f);
    // Truncates rather than rounds: 0.5 gives 127, and only 1 gives 255.
    return static_cast<uint32_t>(a * 255.0f);
}

uint32_t Colour_FromBytes(int r, int g, int b) {
    // Each value keeps its low eight bits instead of being clamped, so 256 becomes 0 and -1
    // becomes 255.
    return (static_cast<uint32_t>(b) & 0xFF) << 16 | (static_cast<uint32_t>(g) & 0xFF) << 8 |
           (static_cast<uint32_t>(r) & 0xFF);
}
