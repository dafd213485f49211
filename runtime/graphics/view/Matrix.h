// Matrix functions, the matrix builtins and the script matrix stack.
// Matrices are 16 floats in row-major order (element _rc at (r-1)*4 + (c-1)),
// points are row vectors, A x B applies A first; left-handed, depth 0 to 1.
// Scripts hold a matrix as an array of 16 numbers in the same order.
#pragma once

struct RValue;

constexpr float MATRIX_DEG_TO_RAD = 0.017453292f;
constexpr int MATRIX_STACK_SIZE = 51;  // entry 0 the base, 1..50 pushed levels

void Matrix_Identity(float out[16]);
// out = a x b; out must not alias a or b.
void Matrix_Multiply(float out[16], const float a[16], const float b[16]);
// The same product; out may be a (each row of a is read before that row of
// out is written), never b. Returns out.
float* Matrix_MultiplyRet(float out[16], const float a[16], const float b[16]);
// Left-handed view matrix looking from eye at target.
void Matrix_LookAt(float out[16], const float eye[3], const float target[3], const float up[3]);
// Orthographic projection; the identity when w or h is 0 or n == f.
void Matrix_Ortho(float out[16], float w, float h, float n, float f);
// Perspective projection from the view size at the near plane; same guard.
void Matrix_Perspective(float out[16], float w, float h, float n, float f);
// Perspective projection from a vertical field of view in radians; the
// identity when fov or aspect is 0 or n == f.
void Matrix_PerspectiveFov(float out[16], float fov, float aspect, float n, float f);
// Rotation about z by degrees (the point (1, 0) turns to (cos, -sin)).
void Matrix_RotationZ(float out[16], float degrees);
// The transform of matrix_build: rotations in degrees, scale after rotation.
void Matrix_Build(float out[16], float x, float y, float z, float xr, float yr, float zr, float xs, float ys,
                  float zs);

// A script matrix value: a new array of 16 numbers (result released first).
void Matrix_ToValue(RValue* result, const float m[16]);

// The script matrix stack.
int MatrixStack_Top();
const float* MatrixStack_Entry(int index);  // null out of range
void MatrixStack_Clear();                   // top 0, entry 0 the identity

// Registers the matrix builtins (the stack ones only in layer mode, which
// also resets the stack).
void InitMatrixFunctions();
