/*
 * Builds and combines 4x4 float matrices and exposes them to scripts through the builtins that
 * InitMatrixFunctions registers. A builtin checks its arguments, copies script arrays into local
 * float[16] buffers, runs one of the Matrix_ functions and returns a fresh array through
 * Matrix_ToValue. matrix_get and matrix_set pass the same 16 floats to and from the device
 * instead. The stack builtins share g_stack, where entry 0 is a base that is present even when the
 * stack counts as empty, and each push writes the next entry before raising top.
 */
#include "graphics/view/GpuStateBuiltins.h"
#include "graphics/view/Matrix.h"

#include <cmath>
#include <cstring>

#include "core/Array.h"
#include "core/Code_Main.h"
#include "core/Convert.h"
#include "core/Fetch.h"
#include "graphics/device/Transforms.h"
#include "script/Code_Function.h"
#include "script/Error.h"
#include "data/io/GameHeader.h"

namespace {

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

struct MatrixStack {
    float entries[MATRIX_STACK_SIZE][16];
    // Index of the current entry, from 0 to MATRIX_STACK_SIZE - 1. Entries above it are leftovers
    // and carry no meaning until a push overwrites them.
    int top;
};
MatrixStack g_stack;  // main thread only; script data, nothing in the device reads it

// Gives entry 0 the identity during static initialisation, since zeroed storage would otherwise
// act as an all-zero matrix. It has to stay below g_stack in this file, as objects in one file are
// constructed in order of definition.
struct ClearAtStart {
    ClearAtStart() { MatrixStack_Clear(); }
} g_clearAtStart;

// ---- values ----

bool IsArray(const RValue* v) { return v != nullptr && v->Kind() == VALUE_ARRAY && v->arr != nullptr; }
// An array whose element list holds at least n elements.
bool HasElements(const RValue* v, int n) {
    return IsArray(v) && v->arr->items != nullptr && v->arr->length >= n;
}
// Exactly 16 elements, where HasElements accepts longer arrays too. ReadMatrix checks nothing
// itself, so one of these two tests has to pass before it is called.
bool IsMatrix(const RValue* v) { return HasElements(v, 16) && v->arr->length == 16; }

// The first 16 elements as floats, through the number conversion.
void ReadMatrix(const RValue* v, float out[16]) {
    for (int i = 0; i < 16; ++i) out[i] = static_cast<float>(RValue_ToReal(&v->arr->items[i]));
}

// Releases the old value of result before storing the new array. Callers therefore copy what they
// need out of their arguments first. Only the real field of each element is written here, so the
// element kind is whatever Array_Create set up.
void SetRealArray(RValue* result, int count, const float* values) {
    RValue_Destroy(result);
    RefDynamicArrayOfRValue* array = Array_Create(count);
    for (int i = 0; i < array->length; ++i) array->items[i].real = static_cast<double>(values[i]);
    result->arr = array;
    result->flags = 0;
    result->kind = VALUE_ARRAY;
}

// A number argument; a missing one reads as 0.
float ArgF(int argc, RValue* args, int i) { return i < argc ? static_cast<float>(ZVGR(args, i)) : 0.0f; }

// ---- builtins ----

void F_MatrixGet(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    const int kind = argc > 0 ? ZVGI32(args, 0) : -1;
    if (kind < eMatrix_View || kind > eMatrix_World) {
        Error_Raise("Illegal matrix type");
        return;
    }
    float m[16];
    GR_GetMatrix(kind, m);
    Matrix_ToValue(&result, m);
}

void F_MatrixSet(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    const int kind = argc > 0 ? ZVGI32(args, 0) : -1;
    if (kind < eMatrix_View || kind > eMatrix_World) {
        Error_Raise("Illegal matrix type");
        return;
    }
    const RValue* value = argc > 1 ? &args[1] : nullptr;
    // The two tests keep two errors apart: a value that is no array at all, and an array of the
    // wrong length.
    if (!IsArray(value)) {
        Error_Raise("Illegal argument type, expecting matrix");
        return;
    }
    if (!IsMatrix(value)) {
        Error_Raise("Illegal matrix");
        return;
    }
    float m[16];
    ReadMatrix(value, m);
    GR_SetMatrix(kind, m);
}

void F_MatrixBuildIdentity(RValue& result, CInstance*, CInstance*, int, RValue*) { Matrix_ToValue(&result, kIdentity); }

// Insists on all nine arguments, unlike the look-at and projection builders, which read a missing
// one as 0.
void F_MatrixBuild(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc != 9) {
        Error_Raise("Illegal argument count or type");
        return;
    }
    float v[9];
    for (int i = 0; i < 9; ++i) v[i] = static_cast<float>(ZVGR(args, i));
    float m[16];
    Matrix_Build(m, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
    Matrix_ToValue(&result, m);
}

void F_MatrixBuildLookAt(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    float v[9];
    // Elements 0 to 2 are the eye, 3 to 5 the target and 6 to 8 the up vector.
    for (int i = 0; i < 9; ++i) v[i] = ArgF(argc, args, i);
    float m[16];
    Matrix_LookAt(m, &v[0], &v[3], &v[6]);
    Matrix_ToValue(&result, m);
}

void F_MatrixBuildProjectionOrtho(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    float m[16];
    Matrix_Ortho(m, ArgF(argc, args, 0), ArgF(argc, args, 1), ArgF(argc, args, 2), ArgF(argc, args, 3));
    Matrix_ToValue(&result, m);
}

void F_MatrixBuildProjectionPerspective(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    const float w = ArgF(argc, args, 0), h = ArgF(argc, args, 1);
    // Matrix_Perspective would quietly return the identity for a zero size, so the script error
    // has to be raised before the call. Equal near and far planes raise nothing and do give the
    // identity.
    if (w == 0.0f || h == 0.0f) {
        Error_Raise("matrix_build_projection_perspective() - can't have width or height of zero");
        return;
    }
    float m[16];
    Matrix_Perspective(m, w, h, ArgF(argc, args, 2), ArgF(argc, args, 3));
    Matrix_ToValue(&result, m);
}

void F_MatrixBuildProjectionPerspectiveFov(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    const float fov = ArgF(argc, args, 0), aspect = ArgF(argc, args, 1);
    if (fov == 0.0f || aspect == 0.0f) {
        Error_Raise("matrix_build_projection_perspective_fov() - can't have fov or aspect of zero");
        return;
    }
    float m[16];
    // Scripts give the angle in degrees while Matrix_PerspectiveFov takes radians.
    Matrix_PerspectiveFov(m, fov * MATRIX_DEG_TO_RAD, aspect, ArgF(argc, args, 2), ArgF(argc, args, 3));
    Matrix_ToValue(&result, m);
}

void F_MatrixMultiply(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc != 2) {
        Error_Raise("Illegal argument count expected 2 got %d", argc);
        return;
    }
    if (!IsArray(&args[0]) || !IsArray(&args[1])) {
        Error_Raise("Illegal argument type expected array");
        return;
    }
    if (!IsMatrix(&args[0]) || !IsMatrix(&args[1])) {
        Error_Raise("Illegal matrix expected array with 16 elements");
        return;
    }
    // Both inputs are copied to locals, so the product cannot overwrite an operand and the same
    // array may be passed twice.
    float a[16], b[16], m[16];
    ReadMatrix(&args[0], a);
    ReadMatrix(&args[1], b);
    Matrix_Multiply(m, a, b);
    Matrix_ToValue(&result, m);
}

void F_MatrixTransformVertex(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // The matrix is read as 16 elements: a shorter array is refused like any
    // other non-matrix rather than read past its end.
    if (argc < 1 || !HasElements(&args[0], 16)) {
        Error_Raise("Illegal argument type");
        return;
    }
    float m[16];
    ReadMatrix(&args[0], m);
    const float x = ArgF(argc, args, 1), y = ArgF(argc, args, 2), z = ArgF(argc, args, 3);
    // A fifth argument supplies w and makes the result four numbers long. Without it w is 1, so
    // the translation in m[12] to m[14] applies in full, and three numbers come back. With an
    // identity matrix whose m[12] is 10, the point (1, 0, 0) gives (11, 0, 0).
    const bool withW = argc >= 5;
    const float w = withW ? ArgF(argc, args, 4) : 1.0f;
    const float out[4] = {
        m[0] * x + m[4] * y + m[8] * z + m[12] * w,
        m[1] * x + m[5] * y + m[9] * z + m[13] * w,
        m[2] * x + m[6] * y + m[10] * z + m[14] * w,
        m[3] * x + m[7] * y + m[11] * z + m[15] * w,
    };
    SetRealArray(&result, withW ? 4 : 3, out);
}

void F_MatrixStackPush(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    // A push writes entry top + 1, so top may be at most 49 beforehand; at 50 the last entry is in
    // use.
    if (g_stack.top >= MATRIX_STACK_SIZE - 1) {
        Error_Raise("matrix_stack_push() - stack is full");
        return;
    }
    // With no argument the current entry is duplicated, which lets a script change the copy and
    // pop back to the original.
    if (argc < 1) {
        std::memcpy(g_stack.entries[g_stack.top + 1], g_stack.entries[g_stack.top], sizeof(float) * 16);
        ++g_stack.top;
        return;
    }
    if (!IsArray(&args[0])) {
        Error_Raise("matrix_stack_push() - argument must be matrix");
        return;
    }
    if (!IsMatrix(&args[0])) {
        Error_Raise("matrix_stack_push() - matrix not valid");
        return;
    }
    float m[16];
    ReadMatrix(&args[0], m);
    // The new matrix goes on the left and so applies before the current one. If the top translates
    // x by 10 and a scale by 2 is pushed, x = 1 becomes 2 and then 12. Writing to the next entry
    // also keeps the output apart from both operands.
    Matrix_Multiply(g_stack.entries[g_stack.top + 1], m, g_stack.entries[g_stack.top]);
    ++g_stack.top;
}

void F_MatrixStackPop(RValue&, CInstance*, CInstance*, int, RValue*) {
    // Popping at the base raises no error. It resets top to 0 and makes entry 0 the identity
    // again, which discards a base that matrix_stack_set had replaced.
    if (--g_stack.top < 0) MatrixStack_Clear();
}

void F_MatrixStackSet(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc != 1 || !IsArray(&args[0])) {
        Error_Raise("matrix_stack_set() - expects matrix");
        return;
    }
    if (!IsMatrix(&args[0])) {
        Error_Raise("matrix_stack_set() - Illegal matrix");
        return;
    }
    // Overwrites the current entry as given, without combining it with the entry below as a push
    // does.
    ReadMatrix(&args[0], g_stack.entries[g_stack.top]);
}

void F_MatrixStackClear(RValue&, CInstance*, CInstance*, int, RValue*) { MatrixStack_Clear(); }

void F_MatrixStackTop(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Matrix_ToValue(&result, g_stack.entries[g_stack.top]);
}

void F_MatrixStackIsEmpty(RValue& result, CInstance*, CInstance*, int, RValue*) {
    RValue_Destroy(&result);
    result.flags = 0;
    // Empty means that nothing is pushed. The base does not count, even after matrix_stack_set has
    // changed it.
    result.InitReal(g_stack.top == 0 ? 1.0 : 0.0);
}

}  // namespace

// ---- matrix functions ----

void Matrix_Identity(float out[16]) { std::memcpy(out, kIdentity, sizeof kIdentity); }

// r points into a and is read again for each column, so writing out over a would spoil the rest of
// the row. Matrix_MultiplyRet copies the row first for that reason.
void Matrix_Multiply(float out[16], const float a[16], const float b[16]) {
    for (int i = 0; i < 4; ++i) {
        const float* r = &a[i * 4];
        for (int j = 0; j < 4; ++j) out[i * 4 + j] = r[0] * b[j] + r[1] * b[4 + j] + r[2] * b[8 + j] + r[3] * b[12 + j];
    }
}

float* Matrix_MultiplyRet(float out[16], const float a[16], const float b[16]) {
    for (int i = 0; i < 4; ++i) {
        // The row of a is read whole before the same row of out is written.
        const float r0 = a[i * 4], r1 = a[i * 4 + 1], r2 = a[i * 4 + 2], r3 = a[i * 4 + 3];
        for (int j = 0; j < 4; ++j) out[i * 4 + j] = r0 * b[j] + r1 * b[4 + j] + r2 * b[8 + j] + r3 * b[12 + j];
    }
    return out;
}

namespace {
// The vector must have a non-zero length, because each component is divided by it.
void Normalise(float v[3]) {
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    v[0] /= len;
    v[1] /= len;
    v[2] /= len;
}
void Cross(float out[3], const float a[3], const float b[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}
}  // namespace

// Builds the view axes as z from eye to target, x = up x z and y = z x x, so up only has to lean
// towards the wanted direction but must not be parallel to the view line. The axes form the
// columns, and the last row moves the eye to the origin. With the eye at (0, 0, -10), the target
// at the origin and up (0, 1, 0), the axes are the world axes and the last row is (0, 0, 10), so
// the target lands at depth 10.
void Matrix_LookAt(float out[16], const float eye[3], const float target[3], const float up[3]) {
    float z[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
    Normalise(z);
    float u[3] = {up[0], up[1], up[2]};
    Normalise(u);
    float x[3], y[3];
    Cross(x, u, z);
    Normalise(x);
    Cross(y, z, x);
    Normalise(y);
    const float m[16] = {
        x[0], y[0], z[0], 0.0f,  //
        x[1], y[1], z[1], 0.0f,  //
        x[2], y[2], z[2], 0.0f,  //
        -(x[0] * eye[0] + x[1] * eye[1] + x[2] * eye[2]),
        -(y[0] * eye[0] + y[1] * eye[1] + y[2] * eye[2]),
        -(z[0] * eye[0] + z[1] * eye[1] + z[2] * eye[2]),
        1.0f,
    };
    std::memcpy(out, m, sizeof m);
}

void Matrix_Ortho(float out[16], float w, float h, float n, float f) {
    Matrix_Identity(out);
    if (w == 0.0f || h == 0.0f || n == f) return;
    std::memset(out, 0, sizeof(float) * 16);
    out[0] = 2.0f / w;
    out[5] = 2.0f / h;
    // These two terms map z = n to 0 and z = f to 1. For n = 10 and f = 110 they are 0.01 and
    // -0.1, so z = 110 gives 1.1 - 0.1 = 1.
    out[10] = 1.0f / (f - n);
    out[14] = n / (n - f);
    out[15] = 1.0f;
}

void Matrix_Perspective(float out[16], float w, float h, float n, float f) {
    Matrix_Identity(out);
    if (w == 0.0f || h == 0.0f || n == f) return;
    std::memset(out, 0, sizeof(float) * 16);
    out[0] = 2.0f * n / w;
    out[5] = 2.0f * n / h;
    // Depth reaches 0 to 1 only after the division by w. For n = 1 and f = 101 the terms are 1.01
    // and -1.01: z = 1 gives 0, and z = 101 gives 101 / 101 = 1.
    out[10] = f / (f - n);
    out[14] = -n * f / (f - n);
    // Copies the view z into the resulting w, which makes the later division shrink distant
    // points. out[15] stays 0 from the memset.
    out[11] = 1.0f;
}

void Matrix_PerspectiveFov(float out[16], float fov, float aspect, float n, float f) {
    Matrix_Identity(out);
    if (fov == 0.0f || aspect == 0.0f || n == f) return;
    std::memset(out, 0, sizeof(float) * 16);
    // Half the angle gives the vertical scale, and the aspect (width over height) narrows x. At 90
    // degrees and an aspect of 2, s is 1 and out[0] is 0.5.
    const float s = 1.0f / std::tan(fov / 2.0f);
    out[5] = s;
    out[0] = s / aspect;
    out[10] = f / (f - n);
    out[14] = -n * f / (f - n);
    out[11] = 1.0f;
}

void Matrix_RotationZ(float out[16], float degrees) {
    const float r = degrees * MATRIX_DEG_TO_RAD;
    const float c = std::cos(r), s = std::sin(r);
    std::memset(out, 0, sizeof(float) * 16);
    out[0] = c;
    out[1] = -s;
    out[4] = s;
    out[5] = c;
    out[10] = 1.0f;
    out[15] = 1.0f;
}

// Applies the y rotation first, then x, then z, then the scale, and adds the translation unscaled.
// Each scale factor multiplies a column, so it acts along the final axes: with zr = 90, xs = 2 and
// ys = 3, the point (1, 0, 0) turns to (0, -1, 0) and ends at (0, -3, 0).
void Matrix_Build(float out[16], float x, float y, float z, float xr, float yr, float zr, float xs, float ys,
                  float zs) {
    const float a = -xr * MATRIX_DEG_TO_RAD, b = -yr * MATRIX_DEG_TO_RAD, c = -zr * MATRIX_DEG_TO_RAD;
    const float sa = std::sin(a), ca = std::cos(a);
    const float sb = std::sin(b), cb = std::cos(b);
    const float sc = std::sin(c), cc = std::cos(c);
    out[0] = (cc * cb - sc * sa * sb) * xs;
    out[1] = (sc * cb + sa * cc * sb) * ys;
    out[2] = -sb * ca * zs;
    out[3] = 0.0f;
    out[4] = -sc * ca * xs;
    out[5] = cc * ca * ys;
    out[6] = sa * zs;
    out[7] = 0.0f;
    out[8] = (sc * sa * cb + cc * sb) * xs;
    out[9] = (-sa * cc * cb + sc * sb) * ys;
    out[10] = cb * ca * zs;
    out[11] = 0.0f;
    out[12] = x;
    out[13] = y;
    out[14] = z;
    out[15] = 1.0f;
}

void Matrix_ToValue(RValue* result, const float m[16]) { SetRealArray(result, 16, m); }

// ---- the script matrix stack ----

int MatrixStack_Top() { return g_stack.top; }

// The range covers the whole storage, so an index above MatrixStack_Top() returns a leftover entry
// rather than null. The pointer refers to the live stack, and later stack calls change what it
// shows.
const float* MatrixStack_Entry(int index) {
    return (index >= 0 && index < MATRIX_STACK_SIZE) ? g_stack.entries[index] : nullptr;
}

// Only entry 0 is rewritten, because a push fills an entry before top reaches it.
void MatrixStack_Clear() {
    g_stack.top = 0;
    Matrix_Identity(g_stack.entries[0]);
}

// The handlers check argc themselves, so the counts given here do not show optional arguments:
// matrix_stack_push also takes a matrix, and matrix_transform_vertex a fifth value for w.
void InitMatrixFunctions() {
    Function_Add("matrix_get", F_MatrixGet, 1, 0);
    Function_Add("matrix_set", F_MatrixSet, 2, 0);
    Function_Add("matrix_build_identity", F_MatrixBuildIdentity, 0, 0);
    Function_Add("matrix_build", F_MatrixBuild, 9, 0);
    Function_Add("matrix_build_lookat", F_MatrixBuildLookAt, 9, 0);
    Function_Add("matrix_build_projection_ortho", F_MatrixBuildProjectionOrtho, 4, 0);
    Function_Add("matrix_build_projection_perspective", F_MatrixBuildProjectionPerspective, 4, 0);
    Function_Add("matrix_build_projection_perspective_fov", F_MatrixBuildProjectionPerspectiveFov, 4, 0);
    Function_Add("matrix_multiply", F_MatrixMultiply, 2, 0);
    Function_Add("matrix_transform_vertex", F_MatrixTransformVertex, 4, 0);
    GpuState_RegisterFlushFunctions();
    // Everything below this return exists in layer mode only, including the second group of GPU
    // state functions. The flush functions above are registered in both modes.
    if (!GameData_IsLayerMode()) return;
    Function_Add("matrix_stack_push", F_MatrixStackPush, 0, 0);
    Function_Add("matrix_stack_pop", F_MatrixStackPop, 0, 0);
    Function_Add("matrix_stack_set", F_MatrixStackSet, 1, 0);
    Function_Add("matrix_stack_clear", F_MatrixStackClear, 0, 0);
    Function_Add("matrix_stack_top", F_MatrixStackTop, 0, 0);
    Function_Add("matrix_stack_is_empty", F_MatrixStackIsEmpty, 0, 0);
    GpuState_RegisterFunctions();
    MatrixStack_Clear();
}
