// Matrices: the matrix builtins called through the builtin registry (results,
// argument rules and their exact messages), the matrix conventions (row
// vectors, A x B applies A first, left-handed look-at, projections), and the
// script matrix stack with its limits.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/Array.h"
#include "core/Code_Main.h"
#include "core/ErrorReport.h"
#include "graphics/device/StateManagerM.h"
#include "graphics/view/Matrix.h"
#include "script/Code_Function.h"
#include "script/CompiledLinkage.h"
#include "script/Error.h"
#include "shell/GameOptions.h"
#include "graphics/device/Transforms.h"
#include "support/BuiltinCalls.h"
#include "support/GpuFixture.h"
#include "support/MatrixRef.h"
#include "support/Values.h"

namespace Matrix_test {

namespace {

using testvalues::Num;
using testvalues::Str;

// Sixteen values in row order. With row vectors the translation is the last row, elements 12 to
// 14, and the fourth column produces w.
const Mat kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

Mat Translation(double x, double y, double z) { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1}; }

// The size is checked fatally so that the loop cannot run past a short result. That ends this
// helper alone; the calling test continues with its next line.
void ExpectNear(const std::vector<double>& actual, const std::vector<double>& expected, double tolerance,
                const char* what) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << what << " [" << i << "]";
}

// Gives each test a registry holding just the matrix builtins, and lets it call them by name as a
// script would.
class MatrixBuiltins : public ::testing::Test, protected BuiltinCalls {
protected:
    void SetUp() override {
        Function_FreeAll();
        // Has to come before the registration, which adds the stack builtins only in layer mode
        // and resets the stack as it does so.
        g_GameDataFile.layerMode = true;
        InitMatrixFunctions();
        Error_SetSuppressed(true);
    }
    void TearDown() override {
        Function_FreeAll();
        g_GameDataFile.layerMode = false;
        // The stack is global and outlives the fixture, so entries left by one test would
        // otherwise remain in place.
        MatrixStack_Clear();
        Error_SetSuppressed(false);
        Error_SetHappened(false);
    }

    // Reads the top entry straight from the stack, so stack tests do not depend on
    // matrix_stack_top being right. Floats are widened to double; small whole numbers stay exact
    // and can be compared for equality.
    Mat Top() {
        const float* e = MatrixStack_Entry(MatrixStack_Top());
        return Mat(e, e + 16);
    }
};

TEST_F(MatrixBuiltins, BuildRotatesAboutZCounterClockwiseOnScreenAndScalesColumns) {
    // The nine arguments are the translation, the three angles in degrees and the three scales.
    RValue m = Call("matrix_build", {Num(0), Num(0), Num(0), Num(0), Num(0), Num(90), Num(1), Num(1), Num(1)});
    ASSERT_EQ(RaisedError(), "");
    std::vector<double> e = Elements(m);
    ASSERT_EQ(e.size(), 16u);
    // The cosine of 90 degrees computed in floating point need not be exactly 0, so the diagonal
    // gets a tolerance while the sines are expected to be exact.
    EXPECT_NEAR(e[0], 0.0, 1e-6);   // _11
    EXPECT_EQ(e[1], -1.0);          // _12
    EXPECT_EQ(e[4], 1.0);           // _21
    EXPECT_NEAR(e[5], 0.0, 1e-6);   // _22
    EXPECT_EQ(e[10], 1.0);
    EXPECT_EQ(e[15], 1.0);

    // The scales multiply the columns (they act after the rotation) and the
    // translation stays unscaled.
    RValue s = Call("matrix_build", {Num(5), Num(6), Num(7), Num(0), Num(0), Num(90), Num(2), Num(3), Num(4)});
    e = Elements(s);
    ASSERT_EQ(e.size(), 16u);
    // This pins the order of rotation and scale: scaling first would multiply the rows and give -2
    // here and 3 in element 4.
    EXPECT_FLOAT_EQ(e[1], -3.0);  // _12 = -1 x yscale
    EXPECT_FLOAT_EQ(e[4], 2.0);   // _21 = 1 x xscale
    EXPECT_FLOAT_EQ(e[10], 4.0);
    // If the scales also acted on the translation, 5, 6, 7 would come out as 10, 18, 28.
    EXPECT_EQ(e[12], 5.0);
    EXPECT_EQ(e[13], 6.0);
    EXPECT_EQ(e[14], 7.0);
}

TEST_F(MatrixBuiltins, BuildGivesARigidRotationForAnyAngles) {
    // A sign slip in any element breaks orthonormality or flips handedness.
    const double angles[][3] = {{30, 0, 0}, {0, 40, 0}, {0, 0, 50}, {25, -70, 110}, {-200, 15, 33}};
    for (const auto& a : angles) {
        RValue m = Call("matrix_build", {Num(0), Num(0), Num(0), Num(a[0]), Num(a[1]), Num(a[2]), Num(1), Num(1), Num(1)});
        const std::vector<double> e = Elements(m);
        ASSERT_EQ(e.size(), 16u);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                // Dot product of rows r and c: 1 for a row with itself, 0 for two different rows.
                double dot = 0;
                for (int k = 0; k < 3; ++k) dot += e[r * 4 + k] * e[c * 4 + k];
                EXPECT_NEAR(dot, r == c ? 1.0 : 0.0, 1e-5) << a[0] << "," << a[1] << "," << a[2];
            }
        // The rows of a mirror image are orthonormal as well, so the determinant is needed to tell
        // the two apart: +1 for a rotation, -1 for a reflection.
        const double det = e[0] * (e[5] * e[10] - e[6] * e[9]) - e[1] * (e[4] * e[10] - e[6] * e[8]) +
                           e[2] * (e[4] * e[9] - e[5] * e[8]);
        EXPECT_NEAR(det, 1.0, 1e-5);
    }
    // x rotation alone: the angles are negated, so +90 about x takes +y to -z.
    RValue x = Call("matrix_build", {Num(0), Num(0), Num(0), Num(90), Num(0), Num(0), Num(1), Num(1), Num(1)});
    RValue p = Call("matrix_transform_vertex", {x, Num(0), Num(1), Num(0)});
    ExpectNear(Elements(p), {0, 0, -1}, 1e-6, "y after x rotation");
}

TEST_F(MatrixBuiltins, BuildRefusesAnyOtherArgumentCount) {
    // Eight arguments, one short: the scales are not optional, and the call must leave no array
    // behind.
    RValue m = Call("matrix_build", {Num(0), Num(0), Num(0), Num(0), Num(0), Num(90), Num(1), Num(1)});
    EXPECT_EQ(RaisedError(), "Illegal argument count or type");
    EXPECT_NE(m.Kind(), static_cast<uint32_t>(VALUE_ARRAY));
}

TEST_F(MatrixBuiltins, MultiplyAppliesTheFirstArgumentFirst) {
    RValue t = ArrayValue(Translation(10, 0, 0));
    RValue r = Call("matrix_build", {Num(0), Num(0), Num(0), Num(0), Num(0), Num(90), Num(1), Num(1), Num(1)});
    RValue tr = Call("matrix_multiply", {t, r});
    ASSERT_EQ(RaisedError(), "");
    // The origin is moved to (10, 0) and then turned to (0, -10).
    RValue p = Call("matrix_transform_vertex", {tr, Num(0), Num(0), Num(0)});
    // The rotation sends +x to -y, so the ten units of x become -10 in y.
    ExpectNear(Elements(p), {0, -10, 0}, 1e-5, "translate then rotate");
    RValue rt = Call("matrix_multiply", {r, t});
    RValue q = Call("matrix_transform_vertex", {rt, Num(0), Num(0), Num(0)});
    // In the other order the rotation leaves the origin where it is, and the translation then
    // moves it to (10, 0).
    ExpectNear(Elements(q), {10, 0, 0}, 1e-5, "rotate then translate");
}

TEST_F(MatrixBuiltins, MultiplyArgumentErrors) {
    const RValue good = ArrayValue(kIdentity);
    struct Case {
        std::vector<RValue> args;
        const char* message;
    };
    // Wrong types and wrong sizes are tried in either position, and the sizes 15 and 17 lie
    // directly on both sides of 16.
    const Case cases[] = {
        {{good}, "Illegal argument count expected 2 got 1"},
        {{good, good, good}, "Illegal argument count expected 2 got 3"},
        {{good, Num(3)}, "Illegal argument type expected array"},
        {{Str("m"), good}, "Illegal argument type expected array"},
        {{good, ArrayValue(Mat(15, 0.0))}, "Illegal matrix expected array with 16 elements"},
        {{ArrayValue(Mat(17, 0.0)), good}, "Illegal matrix expected array with 16 elements"},
    };
    for (const Case& c : cases) {
        const RValue result = CallArgs("matrix_multiply", c.args);
        EXPECT_EQ(RaisedError(), c.message);
        // A refused call must not hand back a half-built matrix as its result.
        EXPECT_NE(result.Kind(), static_cast<uint32_t>(VALUE_ARRAY)) << c.message;
    }
}

TEST_F(MatrixBuiltins, TransformVertexGivesThreeOrFourResults) {
    const RValue id = ArrayValue(kIdentity);
    RValue three = Call("matrix_transform_vertex", {id, Num(1), Num(2), Num(3)});
    EXPECT_EQ(Elements(three), (std::vector<double>{1, 2, 3}));
    // The number of results follows the number of coordinates: passing w explicitly makes the
    // fourth component come back too.
    RValue four = Call("matrix_transform_vertex", {id, Num(1), Num(2), Num(3), Num(0.5)});
    EXPECT_EQ(Elements(four), (std::vector<double>{1, 2, 3, 0.5}));

    // w scales the translation row; the fourth column gives w'.
    Mat m = Translation(10, 20, 30);
    m[3] = 2;  // _14
    RValue p = Call("matrix_transform_vertex", {ArrayValue(m), Num(1), Num(1), Num(1), Num(2)});
    // With w = 2 the translation counts twice, so x is 1 + 2 x 10 = 21, and y and z are 41 and 61.
    // The fourth column gives w' = 1 x 2 + 2 x 1 = 4.
    EXPECT_EQ(Elements(p), (std::vector<double>{21, 41, 61, 4}));
}

TEST_F(MatrixBuiltins, TransformVertexRefusesWhatIsNotAWholeMatrix) {
    // An array shorter than a matrix is refused rather than read past its end.
    const RValue args[] = {Num(1), Str("matrix"), ArrayValue({1, 0, 0, 0})};
    for (const RValue& first : args) {
        RValue r = Call("matrix_transform_vertex", {first, Num(1), Num(2), Num(3)});
        EXPECT_EQ(RaisedError(), "Illegal argument type");
        EXPECT_NE(r.Kind(), static_cast<uint32_t>(VALUE_ARRAY));
    }
}

TEST_F(MatrixBuiltins, MatrixElementsGoThroughTheNumberConversion) {
    RValue m = ArrayValue(Translation(0, 0, 0));
    // The element is replaced in place, so its old value is released before the string is written
    // over it.
    RValue_Destroy(&m.arr->items[12]);
    RValue_InitString(&m.arr->items[12], "7.5");
    m.arr->items[12].kind = VALUE_STRING;
    m.arr->items[13] = testvalues::I32(-3);
    RValue p = Call("matrix_transform_vertex", {m, Num(0), Num(0), Num(0)});
    ASSERT_EQ(RaisedError(), "");
    // The string "7.5" and the integer -3 are converted to numbers on the way in. Transforming the
    // origin returns the translation row, so the two elements appear directly in the result.
    EXPECT_EQ(Elements(p), (std::vector<double>{7.5, -3, 0}));
}

TEST_F(MatrixBuiltins, LookAtIsLeftHandedAndPutsTheEyeAtTheOrigin) {
    RValue v = Call("matrix_build_lookat", {Num(3), Num(4), Num(-10), Num(3), Num(4), Num(0), Num(0), Num(1), Num(0)});
    ASSERT_EQ(RaisedError(), "");
    ExpectNear(Elements(Call("matrix_transform_vertex", {v, Num(3), Num(4), Num(-10)})), {0, 0, 0}, 1e-5, "eye");
    // The target lies 10 units ahead of the eye and comes out at z = +10; a right-handed view
    // would give -10.
    ExpectNear(Elements(Call("matrix_transform_vertex", {v, Num(3), Num(4), Num(0)})), {0, 0, 10}, 1e-5, "target");
    // Looking along +z with +y up, +x stays to the right.
    ExpectNear(Elements(Call("matrix_transform_vertex", {v, Num(4), Num(6), Num(0)})), {1, 2, 10}, 1e-5, "right, up");
}

TEST_F(MatrixBuiltins, ProjectionsMapTheViewVolumeToDepthZeroToOne) {
    RValue o = Call("matrix_build_projection_ortho", {Num(200), Num(100), Num(1), Num(11)});
    // Width 200 and height 100 reach 100 and 50 either side of the centre, so this is a corner of
    // the volume on the near plane at z = 1.
    ExpectNear(Elements(Call("matrix_transform_vertex", {o, Num(100), Num(50), Num(1)})), {1, 1, 0}, 1e-6, "ortho near");
    ExpectNear(Elements(Call("matrix_transform_vertex", {o, Num(-100), Num(-50), Num(11)})), {-1, -1, 1}, 1e-6,
               "ortho far");

    // Width and height are measured at the near plane, so 2 by 4 at z = 1 has its corner at (1,
    // 2).
    RValue p = Call("matrix_build_projection_perspective", {Num(2), Num(4), Num(1), Num(101)});
    // Corner of the view at the near plane: clip (1, 1, 0) with w = z.
    ExpectNear(Elements(Call("matrix_transform_vertex", {p, Num(1), Num(2), Num(1), Num(1)})), {1, 1, 0, 1}, 1e-5,
               "perspective near corner");
    // Four coordinates are passed to get w back, since the depth is known only after the division:
    // z is 1.01 x 101 - 1.01 = 101 and w is 101, which gives 1.
    const std::vector<double> far = Elements(Call("matrix_transform_vertex", {p, Num(0), Num(0), Num(101), Num(1)}));
    ASSERT_EQ(far.size(), 4u);
    EXPECT_NEAR(far[2] / far[3], 1.0, 1e-5);

    RValue f = Call("matrix_build_projection_perspective_fov", {Num(90), Num(2), Num(1), Num(101)});
    ASSERT_EQ(RaisedError(), "");
    const std::vector<double> e = Elements(f);
    ASSERT_EQ(e.size(), 16u);
    EXPECT_NEAR(e[5], 1.0, 1e-5);   // 1 / tan(45 degrees)
    EXPECT_NEAR(e[0], 0.5, 1e-5);   // divided by the aspect
    // far / (far - near) = 101 / 100. Element 14 is the same number times -near, which brings the
    // near plane to depth 0.
    EXPECT_NEAR(e[10], 1.01, 1e-5);
    EXPECT_NEAR(e[14], -1.01, 1e-5);
    // Copies the view z into w, and the zero in element 15 keeps anything else out of it; together
    // they make the division by depth.
    EXPECT_EQ(e[11], 1.0);
    EXPECT_EQ(e[15], 0.0);
}

TEST_F(MatrixBuiltins, ProjectionGuardsAndTheirMessages) {
    struct Case {
        const char* name;
        double a, b, n, f;
        const char* message;  // "" : no error, identity result
    };
    // Two kinds of outcome: a zero fov, aspect or perspective size raises an error, while equal
    // near and far planes or a zero ortho width quietly produce the identity.
    const Case cases[] = {
        {"matrix_build_projection_perspective_fov", 0, 1, 1, 10,
         "matrix_build_projection_perspective_fov() - can't have fov or aspect of zero"},
        {"matrix_build_projection_perspective_fov", 60, 0, 1, 10,
         "matrix_build_projection_perspective_fov() - can't have fov or aspect of zero"},
        {"matrix_build_projection_perspective", 0, 5, 1, 10,
         "matrix_build_projection_perspective() - can't have width or height of zero"},
        {"matrix_build_projection_perspective", 5, 0, 1, 10,
         "matrix_build_projection_perspective() - can't have width or height of zero"},
        {"matrix_build_projection_perspective_fov", 60, 1.5, 7, 7, ""},
        {"matrix_build_projection_perspective", 5, 5, 7, 7, ""},
        {"matrix_build_projection_ortho", 0, 5, 1, 10, ""},
        {"matrix_build_projection_ortho", 5, 5, 3, 3, ""},
    };
    for (const Case& c : cases) {
        RValue r = Call(c.name, {Num(c.a), Num(c.b), Num(c.n), Num(c.f)});
        EXPECT_EQ(RaisedError(), c.message) << c.name;
        if (*c.message == '\0') {
            EXPECT_EQ(Elements(r), kIdentity) << c.name;
        } else {
            EXPECT_NE(r.Kind(), static_cast<uint32_t>(VALUE_ARRAY)) << c.name;
        }
    }
}

TEST_F(MatrixBuiltins, GetAndSetRefuseBadKindsAndBadMatrices) {
    // The valid kinds are 0 to 2, and both neighbours of that range are tried.
    for (double kind : {3.0, -1.0}) {
        RValue r = Call("matrix_get", {Num(kind)});
        EXPECT_EQ(RaisedError(), "Illegal matrix type") << kind;
        EXPECT_NE(r.Kind(), static_cast<uint32_t>(VALUE_ARRAY));
    }
    EXPECT_EQ(Elements(Call("matrix_get", {Num(2)})).size(), 16u);

    Call("matrix_set", {Num(3), ArrayValue(kIdentity)});
    EXPECT_EQ(RaisedError(), "Illegal matrix type");
    Call("matrix_set", {Num(2), Num(1)});
    EXPECT_EQ(RaisedError(), "Illegal argument type, expecting matrix");
    // A missing matrix gets the same message as an argument of the wrong type, while an array of
    // the wrong length, tried next, has a message of its own.
    Call("matrix_set", {Num(2)});
    EXPECT_EQ(RaisedError(), "Illegal argument type, expecting matrix");
    Call("matrix_set", {Num(2), ArrayValue(Mat(15, 1.0))});
    EXPECT_EQ(RaisedError(), "Illegal matrix");
}

TEST_F(MatrixBuiltins, IdentityAndMultiplyRetMayWriteOverItsFirstInput) {
    EXPECT_EQ(Elements(Call("matrix_build_identity")), kIdentity);

    float a[16], b[16], expected[16];
    Matrix_Build(a, 1, 2, 3, 10, 20, 30, 1, 2, 3);
    Matrix_Build(b, -4, 5, 6, 70, -5, 12, 2, 1, 0.5f);
    Matrix_Multiply(expected, a, b);
    // The same product from the support code's own multiplication in double precision, so the
    // expected values do not rest on the function under test. The tolerance covers the float
    // rounding.
    const Mat reference = Mul(Mat(a, a + 16), Mat(b, b + 16));
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(expected[i], reference[i], 1e-4) << i;
    // Output and first input are the same array. Writing results straight into it would spoil
    // elements of a row that are still to be read, so the product was computed into a separate
    // array beforehand for comparison. The returned pointer is the output.
    EXPECT_EQ(Matrix_MultiplyRet(a, a, b), a);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(a[i], expected[i]) << i;
}

// Row 0 of the matrix is the image of the unit x vector, so the signs can be read directly from
// the elements.
TEST_F(MatrixBuiltins, RotationZTurnsTheUnitXTowardsNegativeY) {
    float m[16];
    Matrix_RotationZ(m, 90);
    // (1, 0, 0, 1) x M
    EXPECT_NEAR(m[0], 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(m[1], -1.0f);
    // At 30 degrees sine and cosine differ, 0.5 against about 0.866, so an exchange of the two
    // would show, and elements 1 and 4 must have opposite signs.
    Matrix_RotationZ(m, 30);
    EXPECT_NEAR(m[0], std::cos(30 * M_PI / 180), 1e-6);
    EXPECT_NEAR(m[1], -std::sin(30 * M_PI / 180), 1e-6);
    EXPECT_NEAR(m[4], std::sin(30 * M_PI / 180), 1e-6);
}

// ---- the script matrix stack ----

TEST_F(MatrixBuiltins, StackHoldsFiftyPushesAndReportsTheFiftyFirst) {
    EXPECT_EQ(MatrixStack_Top(), 0);
    for (int i = 0; i < 50; ++i) {
        Call("matrix_stack_push");
        ASSERT_EQ(RaisedError(), "") << "push " << i + 1;
    }
    // The top is an index and entry 0 is the base, so fifty pushes end at index 50 with 51
    // matrices held.
    EXPECT_EQ(MatrixStack_Top(), 50);
    EXPECT_EQ(Call("matrix_stack_is_empty").real, 0.0);
    Call("matrix_stack_push");
    EXPECT_EQ(RaisedError(), "matrix_stack_push() - stack is full");
    EXPECT_EQ(MatrixStack_Top(), 50);
    // The form that takes a matrix has to meet the same limit and must not write a product past
    // the last entry.
    Call("matrix_stack_push", {ArrayValue(kIdentity)});
    EXPECT_EQ(RaisedError(), "matrix_stack_push() - stack is full");
    EXPECT_EQ(MatrixStack_Top(), 50);
}

TEST_F(MatrixBuiltins, PoppingPastTheBottomResetsTheBaseOnly) {
    // A base other than the identity, so the test can tell a kept base from a reset one.
    const Mat base = Translation(4, 5, 6);
    Call("matrix_stack_set", {ArrayValue(base)});
    ASSERT_EQ(RaisedError(), "");
    for (int i = 0; i < 50; ++i) Call("matrix_stack_push");
    for (int i = 0; i < 50; ++i) Call("matrix_stack_pop");
    // Popping down to the base keeps what the base held.
    EXPECT_EQ(MatrixStack_Top(), 0);
    EXPECT_EQ(Elements(Call("matrix_stack_top")), base);
    // Empty means that nothing is above the base; it says nothing about the base's contents, which
    // are still the translation.
    EXPECT_EQ(Call("matrix_stack_is_empty").real, 1.0);
    // The 51st pop goes below the bottom: the base becomes the identity, silently.
    Call("matrix_stack_pop");
    EXPECT_EQ(RaisedError(), "");
    EXPECT_EQ(MatrixStack_Top(), 0);
    // Read from the stack itself, so the reset is seen in the stored base and not just in what a
    // builtin returns.
    EXPECT_EQ(Top(), kIdentity);
}

TEST_F(MatrixBuiltins, PushWithAMatrixPremultipliesTheTop) {
    const Mat base = Translation(1, 2, 3);
    float r[16];
    // A rotation with an uneven scale does not commute with a translation, so multiplying on the
    // wrong side gives a different matrix.
    Matrix_Build(r, 0, 0, 0, 0, 0, 90, 2, 1, 1);
    const Mat m(r, r + 16);
    Call("matrix_stack_set", {ArrayValue(base)});
    Call("matrix_stack_push", {ArrayValue(m)});
    Call("matrix_stack_push", {ArrayValue(m)});
    ASSERT_EQ(RaisedError(), "");
    EXPECT_EQ(MatrixStack_Top(), 2);
    // Each push multiplies the new matrix onto the left of the current top, so with row vectors
    // the most recently pushed matrix acts first and the base last.
    ExpectNear(Top(), Mul(m, Mul(m, base)), 1e-5, "M x M x base");
    ExpectNear(Elements(Call("matrix_stack_top")), Mul(m, Mul(m, base)), 1e-5, "matrix_stack_top");
    // Entry 1 is M x base and is what the next pop leaves on top.
    Call("matrix_stack_pop");
    ExpectNear(Top(), Mul(m, base), 1e-5, "after one pop");
}

TEST_F(MatrixBuiltins, StackArgumentErrorsLeaveTheStackUnchanged) {
    const Mat base = Translation(9, 8, 7);
    // A recognisable base: an erroneous reset or overwrite by one of the refused calls would
    // change it.
    Call("matrix_stack_set", {ArrayValue(base)});
    struct Case {
        const char* name;
        std::vector<RValue> args;
        const char* message;
    };
    // The set builtin wants exactly one matrix, so no argument, a string and two matrices share
    // one message; a single array of 20 elements is reported separately.
    const Case cases[] = {
        {"matrix_stack_push", {Num(1)}, "matrix_stack_push() - argument must be matrix"},
        {"matrix_stack_push", {ArrayValue(Mat(15, 0.0))}, "matrix_stack_push() - matrix not valid"},
        {"matrix_stack_set", {}, "matrix_stack_set() - expects matrix"},
        {"matrix_stack_set", {Str("m")}, "matrix_stack_set() - expects matrix"},
        {"matrix_stack_set", {ArrayValue(kIdentity), ArrayValue(kIdentity)}, "matrix_stack_set() - expects matrix"},
        {"matrix_stack_set", {ArrayValue(Mat(20, 0.0))}, "matrix_stack_set() - Illegal matrix"},
    };
    for (const Case& c : cases) {
        CallArgs(c.name, c.args);
        EXPECT_EQ(RaisedError(), c.message) << c.name;
        // Both the depth and the contents are checked, since a refused push could leave the index
        // right and the entry changed.
        EXPECT_EQ(MatrixStack_Top(), 0) << c.message;
        EXPECT_EQ(Top(), base) << c.message;
    }
    Call("matrix_stack_clear");
    EXPECT_EQ(Top(), kIdentity);
}

// Runs without the fixture because it needs to choose the mode before registration, so it also has
// to clean up the registry and the flag itself.
TEST(MatrixRegistration, StackBuiltinsOnlyInLayerModeWhichAlsoResetsTheStack) {
    Function_FreeAll();
    g_GameDataFile.layerMode = false;
    InitMatrixFunctions();
    int id = -1;
    EXPECT_TRUE(Function_Find("matrix_build", &id));
    EXPECT_TRUE(Function_Find("matrix_transform_vertex", &id));
    EXPECT_FALSE(Function_Find("matrix_stack_push", &id));
    EXPECT_FALSE(Function_Find("matrix_stack_top", &id));
    BuiltinHandler build = nullptr;
    // A number no builtin would declare, so the 9 below must have come from Function_GetInfo.
    int argc = -5;
    // Looked up again so that id names matrix_build, whatever the lookups before it left there.
    Function_Find("matrix_build", &id);
    Function_GetInfo(id, nullptr, &build, &argc);
    EXPECT_EQ(argc, 9);

    // Leave something on the stack, then register in layer mode.
    Function_FreeAll();
    g_GameDataFile.layerMode = true;
    InitMatrixFunctions();
    ASSERT_TRUE(Function_Find("matrix_stack_push", &id));
    RValue result;
    // Pushes through the registry with no arguments, so the stack has depth 1 before the next
    // registration.
    Function_CallBuiltin(nullptr, nullptr, &result, 0, id, nullptr);
    ASSERT_EQ(MatrixStack_Top(), 1);
    Function_FreeAll();
    // Registering a second time must drop the pushed entry and bring the base back to the
    // identity.
    InitMatrixFunctions();
    EXPECT_EQ(MatrixStack_Top(), 0);
    const float* base = MatrixStack_Entry(0);
    EXPECT_EQ(Mat(base, base + 16), kIdentity);
    Function_FreeAll();
    g_GameDataFile.layerMode = false;
}

// matrix_set reaches the device transforms that the next draw uses.
class MatrixBuiltinsOnDevice : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        Function_FreeAll();
        // Only matrix_get and matrix_set are needed here, so the layer mode flag is left alone.
        InitMatrixFunctions();
        Error_SetSuppressed(true);
    }
    void TearDown() override {
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        // The world matrix belongs to the device, which later tests also draw with, so the one set
        // here must not stay behind.
        GR_SetMatrix(eMatrix_World, identity);
        Function_FreeAll();
        Error_SetSuppressed(false);
        Error_SetHappened(false);
    }
    // The arguments are taken by value so that they live until the call returns; the handler
    // receives pointers into this vector, which is not resized after they are collected.
    RValue Call(const char* name, std::vector<RValue> args) {
        int id = -1;
        EXPECT_TRUE(Function_Find(name, &id)) << name;
        std::vector<RValue*> ptrs;
        for (RValue& a : args) ptrs.push_back(&a);
        RValue result;
        Function_CallBuiltin(nullptr, nullptr, &result, static_cast<int>(args.size()), id, ptrs.data());
        return result;
    }
};

TEST_F(MatrixBuiltinsOnDevice, SetWorldChangesTheWorldMatrixAndItsProducts) {
    // Counts errors instead of comparing text: any error raised by the call shows up as a
    // difference.
    const int errors = Error_RaisedCount();
    const Mat world = Translation(30, -20, 5);
    // Settles pending changes first, so the dirty bits checked at the end come from matrix_set.
    GR_D3D_FlushStates(true);
    Call("matrix_set", {Num(2), ArrayValue(world)});
    EXPECT_EQ(Error_RaisedCount(), errors);
    EXPECT_EQ(Elements(Call("matrix_get", {Num(2)})), world);
    // The slots lie one after another, sixteen floats each: view at 0, projection at 16, world x
    // view at 48 and the full product at 64.
    const float* slots = GR_GetMatrixSlots();
    const Mat view(slots, slots + 16), projection(slots + 16, slots + 32);
    const Mat wv(slots + 48, slots + 64), wvp(slots + 64, slots + 80);
    ExpectNear(wv, Mul(world, view), 1e-3, "world x view");
    // The products are already up to date here, before any draw. The expected value is built from
    // the view and projection in the slots, so the test does not depend on which camera is set.
    ExpectNear(wvp, Mul(Mul(world, view), projection), 1e-4, "world x view x projection");
    EXPECT_NE(GR_D3D_GetDirty() & GR_DIRTY_TRANSFORMS, 0u);
    // The view is untouched.
    EXPECT_EQ(Elements(Call("matrix_get", {Num(0)})), view);
}

}  // namespace

}  // namespace Matrix_test
