// The device transforms (view, projection, world and their products), the
// frustum planes, the viewport and the 2D view area. Matrices are 16 floats in
// row-major order used with row vectors; A x B applies A first. Every setter
// flushes the batch first, so batched vertices keep the transforms they were
// written with. Main thread only.
#pragma once
#include <cstdint>

// Matrix slots.
enum MatrixSlot : int {
    eMatrix_View = 0,
    eMatrix_Projection = 1,
    eMatrix_World = 2,
    eMatrix_WorldView = 3,
    eMatrix_WorldViewProjection = 4,
    eMatrix_SlotCount = 5,
};

struct GPUMatrices {
    // view, projection, world, world x view, world x view x projection:
    // contiguous so the five upload as one array.
    float m[eMatrix_SlotCount][16];
    bool viewOrProjectionChanged;  // cleared when the frustum planes are recomputed
    float frustumPlanes[6][4];
};

struct ViewArea {
    float x, y, width, height, angle;  // angle in degrees
};
struct ViewBounds {
    float left, top, right, bottom;
};
struct ProjectionRecord {
    bool orthographic;
    float nearPlane, farPlane;
};
struct ViewportRect {
    int x, y, width, height;
};

// index 0 view, 1 projection, 2 world; nothing without a device or for
// another index. Recomputes the products and marks the transforms dirty.
void GR_SetMatrix(int index, const float m[16]);
// Any subset at once (null leaves that matrix); world x view is recomputed
// only when the world or the view is given.
void GR_SetMatrices(const float* world, const float* view, const float* projection);
// The world, view and projection matrices kept aside while a full-target pass
// draws with all three set to identity.
struct GR_SavedMatrices {
    float world[16], view[16], projection[16];
    // Saves the three and sets each to identity.
    void SaveAndSetIdentity();
    void Restore() const;
};
// Copies matrix 0..4 out (the identity for another index).
void GR_GetMatrix(int index, float out[16]);
// The five matrices, 80 floats.
const float* GR_GetMatrixSlots();
const GPUMatrices& GR_GetMatrices();
// The six frustum planes (a, b, c, d) of view x projection, recomputed when
// the view or the projection changed since the last call.
const float (*GR_GetFrustumPlanes())[4];
// Planes c3+c0, c3-c0, c3-c1, c3+c1, c2, c3-c2 (ci the i-th column of m),
// each divided by the length of its normal.
void Frustum_FromMatrix(float planes[6][4], const float m[16]);
// Inverse by cofactors; false with the matrix unchanged when the determinant is 0.
bool Matrix_Invert(float m[16]);

// Engine-side viewport (saved by the surface stack); nothing without a device.
void GR_SetViewport(int x, int y, int width, int height);
// Device-side viewport: also clips drawing to it (scissor).
void GR_D3D_SetViewport(int x, int y, int width, int height);
void GR_GetViewport(int* x, int* y, int* width, int* height);
ViewportRect GR_GetDeviceViewport();

// Visible bounds of an area rotated by angle degrees around its centre.
void GR_SetViewBounds(float x, float y, float width, float height, float angle);
// The visible bounds as given (a walk over the room copies its own).
void GR_SetViewBoundsRect(const ViewBounds& bounds);
// The view area, its bounds, and a view and orthographic projection that show it.
void GR_SetViewArea(float x, float y, float width, float height, float angle);
ViewArea GR_GetViewArea();
ViewBounds GR_GetViewBounds();
ProjectionRecord GR_GetProjectionRecord();
// -1 flips the projection's y (drawing into surfaces), 1 otherwise.
void GR_SetYSign(int sign);
int GR_GetYSign();

// Back-buffer size clamped to the window's client size; with a device the
// viewport and view area follow it.
void GR_ResizeBackbuffer(int width, int height);

// Back to the start-up state: identity matrices, empty viewport and view area, y sign 1 (tests, restart).
void GR_ResetTransforms();
