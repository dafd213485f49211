/*
 * Keeps the current view, projection and world matrices with their two products, and derives the
 * viewport, visible bounds and frustum planes that go with them. Changes to the matrices pass
 * through one sequence: flush the batch, copy the matrix, recompute the products, then upload to a
 * current user shader and mark the built-in transforms dirty. GR_SetViewArea feeds that sequence
 * from a 2D rectangle, and GR_ResizeBackbuffer feeds GR_SetViewArea. The frustum planes are left
 * stale behind a flag until somebody asks for them. State sits in one file-local record that is
 * reset during static initialization.
 */
#include "graphics/device/Transforms.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/device/GR_D3D.h"
#include "graphics/device/ShaderM.h"
#include "graphics/device/StateManagerM.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/shader/Shader.h"
#include "graphics/view/Matrix.h"
#include "platform/Gpu.h"

namespace {

struct TransformState {
    GPUMatrices matrices;
    ViewArea area;
    ViewBounds bounds;
    ProjectionRecord projection;
    // Either 1 or -1, multiplied into the orthographic height by GR_SetViewArea.
    int ySign;
    ViewportRect viewport;        // engine side (saved by the surface stack)
    ViewportRect deviceViewport;  // last handed to the device
};
TransformState g;  // main thread only

float* Slot(int index) { return g.matrices.m[index]; }

// world x view and world x view x projection from the three matrices.
void RecomputeProducts(bool worldView) {
    // The second product reads the world x view slot, so this one has to be current first. It can
    // be skipped when only the projection changed.
    if (worldView) Matrix_Multiply(Slot(eMatrix_WorldView), Slot(eMatrix_World), Slot(eMatrix_View));
    Matrix_Multiply(Slot(eMatrix_WorldViewProjection), Slot(eMatrix_WorldView), Slot(eMatrix_Projection));
}

// After a matrix changed: the built-in shaders' transforms are uploaded again
// at the next draw; a current user shader gets the five matrices now.
void MatricesChanged() {
    // The upload covers the products too, so callers run RecomputeProducts before this.
    if (const CShader* s = Shader_Current())
        Shader_SetUniformMatrix(s->matricesUniform, eMatrix_SlotCount, &g.matrices.m[0][0]);
    GR_D3D_MarkDirty(GR_DIRTY_TRANSFORMS);
}

// Axis-aligned box around the rectangle turned about its centre. For 0, 0, 200 x 100 at 90
// degrees, c is 0 and s is 1, so w2 is 100 and h2 is 200, giving left 50, top -50, right 150,
// bottom 150.
void ComputeBounds(float x, float y, float width, float height, float angle) {
    // Only an angle near zero gets the 0.999 margin on each side; 360 degrees takes the general
    // path below, which adds none.
    if (std::fabs(angle) < 0.001f) {
        g.bounds = {x - 0.999f, y - 0.999f, x + width + 0.999f, y + height + 0.999f};
        return;
    }
    const float r = angle * MATRIX_DEG_TO_RAD;
    const float c = std::fabs(std::cos(r)), s = std::fabs(std::sin(r));
    const float w2 = c * width + s * height;
    const float h2 = s * width + c * height;
    g.bounds = {x + (width - w2) / 2, y + (height - h2) / 2, x + (width + w2) / 2, y + (height + h2) / 2};
}

struct ResetAtStart {
    ResetAtStart() { GR_ResetTransforms(); }
} g_resetAtStart;

}  // namespace

// Touches the CPU-side record alone, so it works without a device; nothing is flushed, uploaded or
// marked dirty here.
void GR_ResetTransforms() {
    for (int i = 0; i < eMatrix_SlotCount; ++i) Matrix_Identity(Slot(i));
    // Makes the next GR_GetFrustumPlanes compute planes from the identity matrices instead of
    // returning the zeros written below.
    g.matrices.viewOrProjectionChanged = true;
    std::memset(g.matrices.frustumPlanes, 0, sizeof g.matrices.frustumPlanes);
    g.area = {};
    g.bounds = {};
    g.projection = {};
    g.ySign = 1;
    g.viewport = {};
    g.deviceViewport = {};
}

void GR_SetMatrix(int index, const float m[16]) {
    // The two product slots are refused because they are derived; a value written there would be
    // lost at the next recompute.
    if (m == nullptr || index < eMatrix_View || index > eMatrix_World || !GR_D3D_IsReady()) return;
    VertexBuilder_Flush();
    std::memcpy(Slot(index), m, sizeof(float) * 16);
    RecomputeProducts(true);
    MatricesChanged();
    // The planes come from view x projection alone, so moving the world matrix leaves them valid.
    if (index != eMatrix_World) g.matrices.viewOrProjectionChanged = true;
}

void GR_SetMatrices(const float* world, const float* view, const float* projection) {
    if (!GR_D3D_IsReady()) return;
    VertexBuilder_Flush();
    if (world != nullptr) std::memcpy(Slot(eMatrix_World), world, sizeof(float) * 16);
    if (view != nullptr) std::memcpy(Slot(eMatrix_View), view, sizeof(float) * 16);
    if (projection != nullptr) std::memcpy(Slot(eMatrix_Projection), projection, sizeof(float) * 16);
    // With only a projection given, world x view still holds and just the final product is
    // rebuilt.
    RecomputeProducts(world != nullptr || view != nullptr);
    MatricesChanged();
    if (view != nullptr || projection != nullptr) g.matrices.viewOrProjectionChanged = true;
}

void GR_GetMatrix(int index, float out[16]) {
    if (out == nullptr) return;
    if (index < 0 || index >= eMatrix_SlotCount) {
        Matrix_Identity(out);
        return;
    }
    std::memcpy(out, Slot(index), sizeof(float) * 16);
}

// Points into the live state, so the contents change with later setters; copy them to keep a
// snapshot.
const float* GR_GetMatrixSlots() { return &g.matrices.m[0][0]; }

const GPUMatrices& GR_GetMatrices() { return g.matrices; }

// The planes are rewritten in place, so an earlier returned pointer shows the new values after a
// later recompute. Reading frustumPlanes through GR_GetMatrices skips this refresh and can give
// old planes.
const float (*GR_GetFrustumPlanes())[4] {
    if (g.matrices.viewOrProjectionChanged) {
        float vp[16];
        Matrix_Multiply(vp, Slot(eMatrix_View), Slot(eMatrix_Projection));
        Frustum_FromMatrix(g.matrices.frustumPlanes, vp);
        g.matrices.viewOrProjectionChanged = false;
    }
    return g.matrices.frustumPlanes;
}

// With row vectors, clip coordinate i of a point is its dot product with column i, so c3 + c0 >= 0
// means x >= -w. For the identity, plane 0 is (1, 0, 0, 1), that is x >= -1, while plane 4 is z >=
// 0 and plane 5 is z <= 1. Points inside give non-negative values.
void Frustum_FromMatrix(float planes[6][4], const float m[16]) {
    // Column i of m.
    auto col = [m](int i, int r) { return m[r * 4 + i]; };
    for (int r = 0; r < 4; ++r) {
        const float c0 = col(0, r), c1 = col(1, r), c2 = col(2, r), c3 = col(3, r);
        planes[0][r] = c3 + c0;
        planes[1][r] = c3 - c0;
        planes[2][r] = c3 - c1;
        planes[3][r] = c3 + c1;
        planes[4][r] = c2;
        planes[5][r] = c3 - c2;
    }
    // Unit normals make a*x + b*y + c*z + d a signed distance, which allows comparison with a
    // radius.
    for (int p = 0; p < 6; ++p) {
        const float len = std::sqrt(planes[p][0] * planes[p][0] + planes[p][1] * planes[p][1] +
                                    planes[p][2] * planes[p][2]);
        // A degenerate plane (no normal) is left as it is rather than made NaN.
        if (len > 0.0f)
            for (float& v : planes[p]) v /= len;
    }
}

bool Matrix_Invert(float m[16]) {
    if (m == nullptr) return false;
    double a[16], inv[16];
    // Working from a double copy keeps precision in the long products and leaves m intact until
    // the determinant is known.
    for (int i = 0; i < 16; ++i) a[i] = m[i];
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
             a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
             a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
             a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
              a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
             a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
             a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
             a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
              a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
             a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
              a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
              a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
             a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
              a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
    // Expands along the first row, reusing the cofactors already in inv. For a diagonal of 2, 4,
    // 1, 1 the determinant is 8 and inv[0] is 4, so m[0] becomes 0.5.
    const double det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    // Only an exact zero is refused; a nearly singular matrix is still inverted, with very large
    // entries.
    if (det == 0.0) return false;
    const double r = 1.0 / det;
    for (int i = 0; i < 16; ++i) m[i] = static_cast<float>(inv[i] * r);
    return true;
}

void GR_SetViewport(int x, int y, int width, int height) {
    if (!GR_D3D_IsReady()) return;
    VertexBuilder_Flush();
    g.viewport = {x, y, width, height};
    GR_D3D_SetViewport(x, y, width, height);
}

// Leaves the engine-side viewport alone, so the two can differ when this is called directly. It
// does not flush; GR_SetViewport does that before calling it.
void GR_D3D_SetViewport(int x, int y, int width, int height) {
    // Recorded even without a device, unlike the engine-side rectangle.
    g.deviceViewport = {x, y, width, height};
    if (!GR_D3D_IsReady()) return;
    Gpu_SetViewport(x, y, width, height);
    // Drawing is clipped to the viewport as well.
    Gpu_SetScissor(x, y, width, height);
}

void GR_GetViewport(int* x, int* y, int* width, int* height) {
    if (x != nullptr) *x = g.viewport.x;
    if (y != nullptr) *y = g.viewport.y;
    if (width != nullptr) *width = g.viewport.width;
    if (height != nullptr) *height = g.viewport.height;
}

ViewportRect GR_GetDeviceViewport() { return g.deviceViewport; }

// Changes the bounds alone; the view area and the matrices stay as they were.
void GR_SetViewBounds(float x, float y, float width, float height, float angle) {
    ComputeBounds(x, y, width, height, angle);
}

void GR_SetViewBoundsRect(const ViewBounds& bounds) { g.bounds = bounds; }

// Area, bounds and projection record are stored even without a device, but the matrices then stay
// unchanged because GR_SetMatrices returns early.
void GR_SetViewArea(float x, float y, float width, float height, float angle) {
    g.area = {x, y, width, height, angle};
    ComputeBounds(x, y, width, height, angle);
    const float cx = x + width / 2, cy = y + height / 2;
    const float r = -angle * MATRIX_DEG_TO_RAD;
    // From z -16000 with planes at 1 and 32000, the visible depth runs from -15999 to 16000,
    // roughly centred on z 0.
    const float eye[3] = {cx, cy, -16000.0f};
    const float target[3] = {cx, cy, 0.0f};
    // At angle 0 up is (0, 1, 0); at 90 degrees it is (-1, 0, 0).
    const float up[3] = {std::sin(r), std::cos(r), 0.0f};
    float view[16], projection[16];
    Matrix_LookAt(view, eye, target, up);
    g.projection = {true, 1.0f, 32000.0f};
    // A height of 720 is passed as -720 with y sign 1 and as 720 with y sign -1. The depth range
    // must match the record set just above.
    Matrix_Ortho(projection, width, static_cast<float>(g.ySign) * -height, 1.0f, 32000.0f);
    GR_SetMatrices(nullptr, view, projection);
}

ViewArea GR_GetViewArea() { return g.area; }
ViewBounds GR_GetViewBounds() { return g.bounds; }
ProjectionRecord GR_GetProjectionRecord() { return g.projection; }

// Zero counts as 1. The projection is not rebuilt here; the sign takes effect at the next
// GR_SetViewArea.
void GR_SetYSign(int sign) { g.ySign = sign < 0 ? -1 : 1; }
int GR_GetYSign() { return g.ySign; }

void GR_ResizeBackbuffer(int width, int height) {
    // The lower bound is applied last, so a negative request ends as 0. Asking for 1920 in a 1280
    // wide window gives 1280.
    width = std::max(0, std::min(width, GR_GetWindowWidth()));
    height = std::max(0, std::min(height, GR_GetWindowHeight()));
    int currentW = 0, currentH = 0;
    GR_GetBackbufferSize(&currentW, &currentH);
    // An unchanged size also leaves a custom viewport and view area in place; a real change resets
    // both to the whole back buffer, unrotated.
    if (width == currentW && height == currentH) return;
    GR_SetBackbufferSize(width, height);
    if (!GR_D3D_IsReady()) return;
    VertexBuilder_Flush();
    GR_SetViewport(0, 0, width, height);
    GR_SetViewArea(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), 0.0f);
}

// One set is held per object, so a second call before Restore replaces the saved matrices with
// identities.
void GR_SavedMatrices::SaveAndSetIdentity() {
    GR_GetMatrix(eMatrix_World, world);
    GR_GetMatrix(eMatrix_View, view);
    GR_GetMatrix(eMatrix_Projection, projection);
    static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    GR_SetMatrices(kIdentity, kIdentity, kIdentity);
}

// Needs an earlier SaveAndSetIdentity, since the arrays have no initial value. The products are
// not saved; GR_SetMatrices rebuilds them.
void GR_SavedMatrices::Restore() const { GR_SetMatrices(world, view, projection); }
