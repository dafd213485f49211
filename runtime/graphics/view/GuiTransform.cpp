/*
 * Keeps the GUI size or maximise settings and turns them into the view matrix, visible bounds and
 * window-to-GUI inverse. The setters store into one shared settings struct and, while GUI events
 * run, rebuild the transform at once. A rebuild computes the matrix first, because its scale and
 * offsets feed the bounds and its inverse is cached for mouse mapping. View space has its origin
 * at the back buffer's centre, so the offsets are measured from there. The projection is set by a
 * separate call and depends only on the back buffer size.
 */
#include "graphics/view/GuiTransform.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "graphics/device/GR_D3D.h"
#include "graphics/device/Surface.h"
#include "graphics/device/Transforms.h"
#include "graphics/view/AppSurface.h"
#include "graphics/view/Matrix.h"
#include "graphics/view/Views.h"

namespace {

struct GuiSettings {
    int width = -1, height = -1;  // -1: the application surface's (or back buffer's) size
    bool maximise = false;
    float xOffset = -1.0f, yOffset = -1.0f;  // maximise mode only; GUI_NO_OFFSET for none
    float xScale = 1.0f, yScale = 1.0f;      // maximise mode only
};

GuiSettings g_gui;  // main thread only
float g_inverse[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Depth of the GUI plane in view space (inside the projection's 1..32000).
constexpr float kGuiDepth = 16000.0f;

void BackbufferSize(float* w, float* h) {
    int bw = 0, bh = 0;
    GR_GetBackbufferSize(&bw, &bh);
    *w = static_cast<float>(bw);
    *h = static_cast<float>(bh);
}

// The size the GUI falls back to: the application surface's while one
// exists, else the back buffer's.
void DefaultGuiSize(bool maximise, int* w, int* h) {
    GR_GetBackbufferSize(w, h);
    const int32_t id = AppSurface_GetId();
    if (maximise || id == APP_SURFACE_NONE) return;
    const int32_t sw = GR_Surface_GetWidth(id), sh = GR_Surface_GetHeight(id);
    // A surface that reports an empty size leaves the back buffer size written above in place.
    if (sw > 0 && sh > 0) {
        *w = sw;
        *h = sh;
    }
}

// floor/ceil results taken through an integer: NaN gives 0, values beyond
// the int range saturate.
float ThroughInt(float v) {
    // NaN must be caught first: it fails both range comparisons and would reach the int cast,
    // which is undefined for it.
    if (std::isnan(v)) return 0.0f;
    if (v >= 2147483647.0f) return static_cast<float>(INT_MAX);
    if (v <= -2147483648.0f) return static_cast<float>(INT_MIN);
    return static_cast<float>(static_cast<int>(v));
}

// A zero scale has no inverse: that axis is then mapped as if unscaled.
float InverseScale(float s) { return s != 0.0f ? 1.0f / s : 1.0f; }

// Outside the GUI events a change is only stored, and takes effect at the next GR_SetGUITransform.
void GuiChanged() {
    if (DrawRoom_InGUI) GR_SetGUITransform();
}

}  // namespace

void GR_SetGUISize(int width, int height) {
    g_gui.width = width;
    g_gui.height = height;
    g_gui.maximise = false;
    g_gui.xOffset = g_gui.yOffset = GUI_NO_OFFSET;
    // The size getters divide by the scale in both modes, so a leftover scale of 2 would make a
    // width of 640 read as 320.
    g_gui.xScale = g_gui.yScale = 1.0f;
    GuiChanged();
}

void GR_SetGUIMaximise(float xScale, float yScale, float xOffset, float yOffset) {
    g_gui.maximise = true;
    g_gui.width = g_gui.height = -1;
    g_gui.xScale = xScale;
    g_gui.yScale = yScale;
    g_gui.xOffset = xOffset;
    g_gui.yOffset = yOffset;
    GuiChanged();
}

void GR_GetGUISizeSetting(int* width, int* height) {
    *width = g_gui.width;
    *height = g_gui.height;
}

int GR_GetGUIWidth() {
    int w = g_gui.width, h = 0;
    if (w < 0) DefaultGuiSize(g_gui.maximise, &w, &h);
    const float s = g_gui.xScale != 0.0f ? g_gui.xScale : 1.0f;
    // In maximise mode a 1920 wide back buffer at scale 2 gives 960; fractions are cut off.
    return static_cast<int>(ThroughInt(static_cast<float>(w) / s));
}

int GR_GetGUIHeight() {
    int w = 0, h = g_gui.height;
    if (h < 0) DefaultGuiSize(g_gui.maximise, &w, &h);
    const float s = g_gui.yScale != 0.0f ? g_gui.yScale : 1.0f;
    return static_cast<int>(ThroughInt(static_cast<float>(h) / s));
}

void GR_ComputeGUIMatrix(float view[16], float inverse[16], float* xScale, float* yScale, float* xOffset,
                         float* yOffset) {
    Matrix_Identity(view);
    Matrix_Identity(inverse);
    int dw = 0, dh = 0;
    DefaultGuiSize(false, &dw, &dh);
    const float guiW = static_cast<float>(g_gui.width < 0 ? dw : g_gui.width);
    const float guiH = static_cast<float>(g_gui.height < 0 ? dh : g_gui.height);
    int left = 0, top = 0, right = 0, bottom = 0;
    GR_GetAppSurfaceRect(&left, &top, &right, &bottom);
    float bw, bh;
    BackbufferSize(&bw, &bh);

    float xs, ys, xo, yo;
    if (g_gui.maximise) {
        // The floor keeps the offset whole for odd sizes: a width of 1365 gives -682, not -682.5.
        xo = -std::floor(bw * 0.5f);
        if (g_gui.xOffset != GUI_NO_OFFSET) xo += g_gui.xOffset;
        yo = -std::floor(bh * 0.5f);
        if (g_gui.yOffset != GUI_NO_OFFSET) yo += g_gui.yOffset;
        xs = g_gui.xScale;
        ys = g_gui.yScale;
    } else {
        // Only the rectangle's size counts here, and the GUI is centred in the back buffer. With a
        // 1920 wide back buffer, a 1440 wide rectangle and a GUI width of 640, the scale is 2.25
        // and the offset -720.
        const float rw = static_cast<float>(right - left), rh = static_cast<float>(bottom - top);
        xs = rw / guiW;
        ys = rh / guiH;
        xo = -rw * 0.5f;
        yo = -rh * 0.5f;
    }

    view[0] = xs;
    view[5] = ys;
    view[12] = xo;
    view[13] = yo;
    view[14] = kGuiDepth;

    const float ixs = InverseScale(xs), iys = InverseScale(ys);
    inverse[0] = ixs;
    inverse[5] = iys;
    // Undoes pixel = bw / 2 + xo + gui * xs. In the example above this is -(960 - 720) / 2.25,
    // about -106.67, so window pixel 240 maps to GUI x 0.
    inverse[12] = -(bw * 0.5f + xo) * ixs;
    inverse[13] = -(bh * 0.5f + yo) * iys;
    inverse[14] = -1.0f;  // depth means nothing for window pixels
    // Every call replaces the cached inverse, so computing the matrix also changes how window
    // positions map afterwards.
    std::memcpy(g_inverse, inverse, sizeof g_inverse);

    *xScale = xs;
    *yScale = ys;
    *xOffset = xo;
    *yOffset = yo;
}

void GR_SetGUIProjection() {
    float bw, bh;
    BackbufferSize(&bw, &bh);
    float projection[16];
    // The negative height turns the y axis downwards.
    Matrix_Ortho(projection, bw, -bh, 1.0f, 32000.0f);
    GR_SetMatrix(eMatrix_Projection, projection);
}

ViewBounds GR_ComputeGUIBounds(float xScale, float yScale, float xOffset, float yOffset) {
    float bw, bh;
    BackbufferSize(&bw, &bh);
    const float xs = xScale != 0.0f ? xScale : 1.0f, ys = yScale != 0.0f ? yScale : 1.0f;
    ViewBounds b;
    // Left and top round down, right and bottom round up, so partly visible units stay inside:
    // -106.67 to 746.67 becomes -107 to 747.
    b.left = ThroughInt(std::floor((-bw * 0.5f - xOffset) / xs));
    b.right = ThroughInt(std::ceil((bw * 0.5f - xOffset) / xs));
    b.top = ThroughInt(std::floor((-bh * 0.5f - yOffset) / ys));
    b.bottom = ThroughInt(std::ceil((bh * 0.5f - yOffset) / ys));
    return b;
}

void GR_SetGUITransform() {
    float view[16], inverse[16], xs, ys, xo, yo;
    GR_ComputeGUIMatrix(view, inverse, &xs, &ys, &xo, &yo);
    GR_SetMatrix(eMatrix_View, view);
    GR_SetViewBoundsRect(GR_ComputeGUIBounds(xs, ys, xo, yo));
}

const float* GR_GetGUIInverseMatrix() { return g_inverse; }

// Resets only the stored state; the view matrix and bounds already set stay until the next
// GR_SetGUITransform.
void GR_ResetGUISettings() {
    g_gui = GuiSettings();
    Matrix_Identity(g_inverse);
}

void Display_WindowToGui(float wx, float wy, float* gx, float* gy) {
    const float* m = GR_GetGUIInverseMatrix();
    *gx = wx * m[0] + wy * m[4] + m[12];
    *gy = wx * m[1] + wy * m[5] + m[13];
}
