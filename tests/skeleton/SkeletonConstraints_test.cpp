// The skeleton kit's constraints, deform keys and linked meshes against
// values worked out here from the format's formulas: a two-bone arm
// reaching a target (bend, stretch, softness, mix), a one-bone aim that
// compresses; a transform-constrained follower in each of the four forms;
// a chain along a curved path and a straight one at constant speed in each
// spacing and rotate form; meshes (weighted and not) deformed by keys with
// their curves and mixes; linked meshes taking their parent's vertices and
// deform keys; the update order; skin constraints; and the keys the kit
// refuses by name.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "skeleton/SkeletonFixture.h"
#include "skeleton/SkeletonKit.h"

namespace SkeletonConstraints_test {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTol = 1e-4;
double Rad(double d) { return d * kPi / 180.0; }
double Deg(double r) { return r * 180.0 / kPi; }

struct V {
    double x, y;
};

double AngleX(const spBone* b) { return Deg(std::atan2(double(b->c), double(b->a))); }
double ScaleX(const spBone* b) { return std::hypot(double(b->a), double(b->c)); }

// Degrees wrapped to (-180, 180].
double Wrap(double d) {
    while (d > 180) d -= 360;
    while (d <= -180) d += 360;
    return d;
}

void ExpectWorld(const spBone* b, double a, double bb, double c, double d, double x, double y) {
    EXPECT_NEAR(b->a, a, kTol);
    EXPECT_NEAR(b->b, bb, kTol);
    EXPECT_NEAR(b->c, c, kTol);
    EXPECT_NEAR(b->d, d, kTol);
    EXPECT_NEAR(b->worldX, x, kTol);
    EXPECT_NEAR(b->worldY, y, kTol);
}

// A bone's world matrix from a world rotation, scales and y shear (root frame identity).
void ExpectLocalFrame(const spBone* b, double rotation, double sx, double sy, double shearY, double x, double y) {
    ExpectWorld(b, std::cos(Rad(rotation)) * sx, std::cos(Rad(rotation + 90 + shearY)) * sy,
                std::sin(Rad(rotation)) * sx, std::sin(Rad(rotation + 90 + shearY)) * sy, x, y);
}

// ---- IK ----

std::string IkJson(const char* target, const char* armExtra) {
    return std::string(R"({"skeleton":{"spine":"4.0.64"},
 "bones":[{"name":"root"},
   {"name":"upper","parent":"root","length":10},
   {"name":"lower","parent":"upper","x":10,"length":10},
   {"name":"target","parent":"root",)") + target + R"(},
   {"name":"aim","parent":"root","x":-30,"length":10},
   {"name":"dot","parent":"root","x":-27,"y":4}],
 "ik":[{"name":"arm","bones":["upper","lower"],"target":"target")" + armExtra + R"(},
   {"name":"point","order":1,"bones":["aim"],"target":"dot","compress":true,"uniform":true}],
 "animations":{"reach":{"ik":{"arm":[{"time":0,"mix":0},{"time":1,"mix":1,"bendPositive":false}]}}}})";
}

// The two angles (radians) of an arm of lengths l1, l2 whose tip reaches
// distance d in direction ta (law of cosines), bending by sign.
void SolveArm(double l1, double l2, double tx, double ty, int bend, double* a1, double* a2) {
    const double dd = tx * tx + ty * ty;
    double cosine = (dd - l1 * l1 - l2 * l2) / (2 * l1 * l2);
    cosine = std::fmax(-1.0, std::fmin(1.0, cosine));
    *a2 = std::acos(cosine) * bend;
    *a1 = std::atan2(ty, tx) - std::atan2(l2 * std::sin(*a2), l1 + l2 * std::cos(*a2));
}

V Tip(const spBone* b) {
    const double length = b->data->length;
    return {b->worldX + b->a * length, b->worldY + b->c * length};
}

TEST(SkeletonIk, TwoBonesReachTheTargetBendingEitherWayWithTheirMix) {
    Loaded l(IkJson(R"("x":12,"y":9)", ""));
    ASSERT_NE(l.data, nullptr) << l.json->error;
    double a1, a2;
    struct Case {
        float time;
        double mix;
        int bend;
    };
    // The timeline's mix runs 0 to 1 over a second; its last key bends the other way.
    const Case cases[] = {{0, 0, 1}, {0.25f, 0.25, 1}, {0.5f, 0.5, 1}, {1, 1, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        l.PoseAt("reach", c.time);
        SolveArm(10, 10, 12, 9, c.bend, &a1, &a2);
        const spBone* upper = l.Bone("upper");
        const spBone* lower = l.Bone("lower");
        // Each bone turns by the mix of its full turn (from a setup of 0 degrees).
        EXPECT_NEAR(Wrap(AngleX(upper)), Deg(a1) * c.mix, 1e-3);
        EXPECT_NEAR(Wrap(AngleX(lower)), Wrap(Deg(a1 + a2) * c.mix), 1e-3);
        EXPECT_NEAR(ScaleX(upper), 1, kTol);
        if (c.mix == 1) {
            const V tip = Tip(lower);
            EXPECT_NEAR(tip.x, 12, kTol);
            EXPECT_NEAR(tip.y, 9, kTol);
        }
    }
    // Unequal parent scales: the tip still lands on the target, either bend.
    for (const char* bend : {"true", "false"}) {
        SCOPED_TRACE(bend);
        std::string text = IkJson(R"("x":12,"y":9)", (std::string(R"(,"bendPositive":)") + bend).c_str());
        text.replace(text.find(R"("name":"upper","parent":"root","length":10)"),
                     std::strlen(R"("name":"upper","parent":"root","length":10)"),
                     R"("name":"upper","parent":"root","length":10,"scaleX":1.2,"scaleY":0.6)");
        Loaded u(text);
        ASSERT_NE(u.data, nullptr) << u.json->error;
        u.PoseAt(nullptr, 0);
        const V tip = Tip(u.Bone("lower"));
        EXPECT_NEAR(tip.x, 12, kTol);
        EXPECT_NEAR(tip.y, 9, kTol);
    }
    // The arm bends up (positive) at first, down once the last key turns it.
    l.PoseAt("reach", 0.9f);
    EXPECT_GT(Wrap(AngleX(l.Bone("lower")) - AngleX(l.Bone("upper"))), 0);
    l.PoseAt("reach", 1);
    EXPECT_LT(Wrap(AngleX(l.Bone("lower")) - AngleX(l.Bone("upper"))), 0);
}

TEST(SkeletonIk, StretchSoftnessAndTheOneBoneCompress) {
    {
        // Out of reach (30 away, the arm 20 long): stretch scales the parent so the tip gets there.
        Loaded l(IkJson(R"("x":30,"y":0)", R"(,"stretch":true)"));
        ASSERT_NE(l.data, nullptr) << l.json->error;
        l.PoseAt(nullptr, 0);
        ExpectWorld(l.Bone("upper"), 1.5, 0, 0, 1, 0, 0);
        const V tip = Tip(l.Bone("lower"));
        EXPECT_NEAR(tip.x, 30, kTol);
        EXPECT_NEAR(tip.y, 0, kTol);
        // Without stretch the arm points straight at it.
        Loaded s(IkJson(R"("x":0,"y":30)", ""));
        s.PoseAt(nullptr, 0);
        EXPECT_NEAR(AngleX(s.Bone("upper")), 90, 1e-3);
        EXPECT_NEAR(AngleX(s.Bone("lower")), 90, 1e-3);
        EXPECT_NEAR(Tip(s.Bone("lower")).y, 20, kTol);
    }
    {
        // Softness 4 and the target 19 away: within 4 of full reach (20) the
        // distance is eased in: sd = 19 - 20 + 4, p = min(1, sd / 8) - 1,
        // pulled by sd - 4 (1 - p^2).
        Loaded l(IkJson(R"("x":19,"y":0)", R"(,"softness":4)"));
        ASSERT_NE(l.data, nullptr) << l.json->error;
        l.PoseAt(nullptr, 0);
        const double sd = 19 - 20 + 4.0, p = std::fmin(1.0, sd / 8) - 1;
        const double reach = 19 - (sd - 4 * (1 - p * p));
        double a1, a2;
        SolveArm(10, 10, reach, 0, 1, &a1, &a2);
        EXPECT_NEAR(AngleX(l.Bone("upper")), Deg(a1), 1e-3);
        EXPECT_NEAR(AngleX(l.Bone("lower")), Deg(a1 + a2), 1e-3);
        EXPECT_NEAR(Tip(l.Bone("lower")).x, reach, kTol);
    }
    {
        // One bone: the aim (10 long) points at the dot 5 away and, compressing
        // uniformly, shrinks to half in both axes.
        Loaded l(IkJson(R"("x":12,"y":9)", ""));
        l.PoseAt(nullptr, 0);
        const double r = std::atan2(4.0, 3.0);
        ExpectWorld(l.Bone("aim"), 0.5 * std::cos(r), -0.5 * std::sin(r), 0.5 * std::sin(r), 0.5 * std::cos(r), -30, 0);
    }
}

// ---- transform ----

std::string TransformJson(const char* form, const char* mixes) {
    return std::string(R"({"bones":[{"name":"root"},
   {"name":"lead","parent":"root","x":20,"y":10,"rotation":30,"scaleX":2,"scaleY":1.5,"shearY":10},
   {"name":"follow","parent":"root","x":-5,"y":3,"rotation":-20,"scaleX":0.5}],
 "transform":[{"name":"copy","bones":["follow"],"target":"lead",)") + form +
           R"("rotation":15,"x":4,"y":-2,"scaleX":0.25,"scaleY":0.5,"shearY":5,)" + mixes + R"(}],
 "animations":{"fade":{"transform":{"copy":[{"time":0,"mixRotate":0,"mixX":0,"mixScaleX":0,"mixShearY":0},
     {"time":1,"mixRotate":1,"mixX":1,"mixScaleX":1,"mixShearY":1}]}}}})";
}

const char* kMixes = R"("mixRotate":0.5,"mixX":0.75,"mixY":0.25,"mixScaleX":0.5,"mixScaleY":1,"mixShearY":0.5)";

TEST(SkeletonTransform, AFollowerTakesTheTargetsTransformInEachForm) {
    // The target's world frame: rotation 30, scales 2 and 1.5, its y axis sheared by 10.
    const double tr = 30, tsx = 2, tsy = 1.5, tsh = 10;
    auto targetPoint = [&](double lx, double ly) {
        return V{20 + std::cos(Rad(tr)) * tsx * lx + std::cos(Rad(tr + 90 + tsh)) * tsy * ly,
                 10 + std::sin(Rad(tr)) * tsx * lx + std::sin(Rad(tr + 90 + tsh)) * tsy * ly};
    };
    const V offset = targetPoint(4, -2);
    {
        SCOPED_TRACE("local, absolute: each local value moves towards the target's plus the offset");
        Loaded l(TransformJson(R"("local":true,)", kMixes));
        ASSERT_NE(l.data, nullptr) << l.json->error;
        l.PoseAt(nullptr, 0);
        ExpectLocalFrame(l.Bone("follow"), -20 + (30 + 20 + 15) * 0.5, 0.5 + (2 - 0.5 + 0.25) * 0.5,
                         1 + (1.5 - 1 + 0.5) * 1, (10 + 5) * 0.5, -5 + (20 + 5 + 4) * 0.75, 3 + (10 - 3 - 2) * 0.25);
    }
    {
        SCOPED_TRACE("local, relative: the target's values (plus offsets) are added, scales multiply");
        Loaded l(TransformJson(R"("local":true,"relative":true,)", kMixes));
        ASSERT_NE(l.data, nullptr) << l.json->error;
        l.PoseAt(nullptr, 0);
        ExpectLocalFrame(l.Bone("follow"), -20 + (30 + 15) * 0.5, 0.5 * ((2 - 1 + 0.25) * 0.5 + 1),
                         (1.5 - 1 + 0.5) * 1 + 1, (10 + 5) * 0.5, -5 + (20 + 4) * 0.75, 3 + (10 - 2) * 0.25);
    }
    {
        SCOPED_TRACE("world, absolute: the world axes turn and scale towards the target's, the origin moves to "
                     "the offset point");
        Loaded l(TransformJson("", kMixes));
        ASSERT_NE(l.data, nullptr) << l.json->error;
        l.PoseAt(nullptr, 0);
        // x axis: -20 turned by half of (30 - -20 + 15); y axis turned with it, then by half
        // of the shear difference (100 - 90 from the target) plus the 5 offset.
        const double xAngle = -20 + 0.5 * (30 + 20 + 15);
        const double yAngle = xAngle + 90 + 0.5 * ((100 - 90) + 5);
        const double sx = 0.5 + (2 - 0.5 + 0.25) * 0.5, sy = 1 + (1.5 - 1 + 0.5) * 1;
        ExpectWorld(l.Bone("follow"), std::cos(Rad(xAngle)) * sx, std::cos(Rad(yAngle)) * sy,
                    std::sin(Rad(xAngle)) * sx, std::sin(Rad(yAngle)) * sy, -5 + (offset.x + 5) * 0.75,
                    3 + (offset.y - 3) * 0.25);
    }
    {
        SCOPED_TRACE("world, relative: the target's rotation, scale, shear and offset point are added");
        Loaded l(TransformJson(R"("relative":true,)", kMixes));
        ASSERT_NE(l.data, nullptr) << l.json->error;
        l.PoseAt(nullptr, 0);
        const double xAngle = -20 + 0.5 * (30 + 15);
        const double yAngle = xAngle + 90 + 0.5 * ((100 - 90) + 5);
        const double sx = 0.5 * ((2 - 1 + 0.25) * 0.5 + 1), sy = 1 * ((1.5 - 1 + 0.5) * 1 + 1);
        ExpectWorld(l.Bone("follow"), std::cos(Rad(xAngle)) * sx, std::cos(Rad(yAngle)) * sy,
                    std::sin(Rad(xAngle)) * sx, std::sin(Rad(yAngle)) * sy, -5 + offset.x * 0.75,
                    3 + offset.y * 0.25);
    }
}

TEST(SkeletonTransform, TheTimelineKeysEveryMixAndMixYFollowsMixX) {
    // mixScaleY and mixY are not keyed: mixY takes each key's mixX, mixScaleY its mixScaleX.
    Loaded l(TransformJson(R"("local":true,)", kMixes));
    ASSERT_NE(l.data, nullptr) << l.json->error;
    for (float t : {0.0f, 0.3f, 1.0f}) {
        SCOPED_TRACE(t);
        l.PoseAt("fade", t);
        const double m = t;
        const spTransformConstraint* c = l.skeleton->transformConstraints[0];
        EXPECT_NEAR(c->mixY, m, kTol);
        EXPECT_NEAR(c->mixScaleY, m, kTol);
        ExpectLocalFrame(l.Bone("follow"), -20 + (30 + 20 + 15) * m, 0.5 + (2 - 0.5 + 0.25) * m,
                         1 + (1.5 - 1 + 0.5) * m, (10 + 5) * m, -5 + (20 + 5 + 4) * m, 3 + (10 - 3 - 2) * m);
    }
    // Half the animation's weight: each mix half way from its setup value to the key.
    l.PoseAt("fade", 0, 0.5f);
    EXPECT_NEAR(l.skeleton->transformConstraints[0]->mixRotate, 0.5 * 0.5, kTol);
    EXPECT_NEAR(l.skeleton->transformConstraints[0]->mixScaleY, 1 * 0.5, kTol);
    // Through the animation state: at the end (mixRotate 1), then a quarter
    // of a second into a half-second mix out to the setup pose (0.5).
    spAnimationStateData* sd = spAnimationStateData_create(l.data);
    spAnimationState* st = spAnimationState_create(sd);
    spSkeleton_setToSetupPose(l.skeleton);
    spAnimationState_setAnimationByName(st, 0, "fade", 0);
    spAnimationState_update(st, 1);
    spAnimationState_apply(st, l.skeleton);
    EXPECT_NEAR(l.skeleton->transformConstraints[0]->mixRotate, 1, kTol);
    spAnimationState_setEmptyAnimation(st, 0, 0.5f);
    spAnimationState_update(st, 0.25f);
    spAnimationState_apply(st, l.skeleton);
    EXPECT_NEAR(l.skeleton->transformConstraints[0]->mixRotate, 0.5 + (1 - 0.5) * 0.5, kTol);
    spAnimationState_update(st, 0.5f);
    spAnimationState_apply(st, l.skeleton);
    EXPECT_NEAR(l.skeleton->transformConstraints[0]->mixRotate, 0.5, kTol);
    spAnimationState_dispose(st);
    spAnimationStateData_dispose(sd);
}

// ---- path ----

// A curved rail (one cubic from (0,0) over (0,30) and (30,30) to (30,0),
// its stored length 60) and a straight one of two curves along (3,4)/5: 30
// then 10 long with their handles at the thirds.
std::string PathJson(const char* constraint, const char* rail = "arch") {
    const double ux = 0.6, uy = 0.8;
    auto at = [&](double s) { return std::to_string(s * ux) + "," + std::to_string(s * uy); };
    const std::string line = at(-5) + "," + at(0) + "," + at(10) + "," + at(20) + "," + at(30) + "," + at(100.0 / 3) +
                             "," + at(110.0 / 3) + "," + at(40) + "," + at(45);
    return std::string(R"({"bones":[{"name":"root"},
   {"name":"b0","parent":"root","length":10},{"name":"b1","parent":"b0","x":10,"length":10},
   {"name":"b2","parent":"b1","x":10,"length":10}],
 "slots":[{"name":"rail","bone":"root","attachment":")") + rail + R"("}],
 "skins":[{"name":"default","attachments":{"rail":{
   "arch":{"type":"path","constantSpeed":false,"vertexCount":6,"lengths":[60],
           "vertices":[-10,0, 0,0, 0,30, 30,30, 30,0, 30,-10]},
   "line":{"type":"path","vertexCount":9,"lengths":[30,40],"vertices":[)" + line + R"(]}}}}],
 "path":[{"name":"follow","bones":["b0","b1","b2"],"target":"rail",)" + constraint + R"(}],
 "animations":{"slide":{"path":{"follow":{"position":[{"time":0,"value":0.5},{"time":1,"value":0.75}],
     "spacing":[{"time":0,"value":12},{"time":1,"value":16}],
     "mix":[{"time":0,"mixRotate":1,"mixX":1,"mixY":1},{"time":1,"mixRotate":1,"mixX":0,"mixY":1}]}}}}})";
}

V Arch(double t) {
    const double u = 1 - t;
    const V p0{0, 0}, p1{0, 30}, p2{30, 30}, p3{30, 0};
    return {u * u * u * p0.x + 3 * u * u * t * p1.x + 3 * u * t * t * p2.x + t * t * t * p3.x,
            u * u * u * p0.y + 3 * u * u * t * p1.y + 3 * u * t * t * p2.y + t * t * t * p3.y};
}
double ArchTangent(double t) {
    const double u = 1 - t;
    const double dx = 3 * u * u * (0 - 0) + 6 * u * t * (30 - 0) + 3 * t * t * (30 - 30);
    const double dy = 3 * u * u * (30 - 0) + 6 * u * t * (30 - 30) + 3 * t * t * (0 - 30);
    return Deg(std::atan2(dy, dx));
}

TEST(SkeletonPath, BonesGoAlongTheCurveInEachPositionAndSpacingForm) {
    // Every form puts the three bones 6, 18 and 30 along the stored length
    // 60: curve parameters 0.1, 0.3 and 0.5 (a path without constant speed
    // goes by parameter), each turned along the curve's tangent there.
    const char* forms[] = {
        R"("positionMode":"fixed","position":6,"spacingMode":"fixed","spacing":12)",
        R"("positionMode":"percent","position":0.1,"spacingMode":"percent","spacing":0.2)",
        R"("positionMode":"fixed","position":6,"spacingMode":"length","spacing":2)",
        // Proportional: spaces by bone length (10, 10) over their sum, times spacing and the path length / 3.
        R"("positionMode":"fixed","position":6,"spacingMode":"proportional","spacing":0.4)",
    };
    for (const char* form : forms) {
        SCOPED_TRACE(form);
        Loaded l(PathJson(form));
        ASSERT_NE(l.data, nullptr) << l.json->error;
        l.PoseAt(nullptr, 0);
        const char* bones[] = {"b0", "b1", "b2"};
        const double ts[] = {0.1, 0.3, 0.5};
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(bones[i]);
            const spBone* b = l.Bone(bones[i]);
            const V p = Arch(ts[i]);
            EXPECT_NEAR(b->worldX, p.x, kTol);
            EXPECT_NEAR(b->worldY, p.y, kTol);
            EXPECT_NEAR(AngleX(b), ArchTangent(ts[i]), 1e-3);
            EXPECT_NEAR(ScaleX(b), 1, kTol);
        }
    }
}

TEST(SkeletonPath, ChainAndChainScaleTurnEachBoneToTheNextPoint) {
    const double ts[] = {0.1, 0.3, 0.5, 0.7};
    {
        // Chain: the first bone sits on its point; each bone points at the next
        // path point and the next bone starts at its tip.
        Loaded l(PathJson(R"("positionMode":"fixed","position":6,"spacingMode":"fixed","spacing":12,"rotateMode":"chain")"));
        ASSERT_NE(l.data, nullptr) << l.json->error;
        l.PoseAt(nullptr, 0);
        V start = Arch(ts[0]);
        const char* bones[] = {"b0", "b1", "b2"};
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(bones[i]);
            const spBone* b = l.Bone(bones[i]);
            const V next = Arch(ts[i + 1]);
            const double r = std::atan2(next.y - start.y, next.x - start.x);
            EXPECT_NEAR(b->worldX, start.x, kTol);
            EXPECT_NEAR(b->worldY, start.y, kTol);
            EXPECT_NEAR(AngleX(b), Deg(r), 1e-3);
            start = {start.x + 10 * std::cos(r), start.y + 10 * std::sin(r)};
        }
    }
    {
        // Chain scale: every bone on its own point, stretched to reach the next.
        Loaded l(PathJson(
            R"("positionMode":"fixed","position":6,"spacingMode":"fixed","spacing":12,"rotateMode":"chainScale")"));
        ASSERT_NE(l.data, nullptr) << l.json->error;
        l.PoseAt(nullptr, 0);
        const char* bones[] = {"b0", "b1", "b2"};
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(bones[i]);
            const spBone* b = l.Bone(bones[i]);
            const V p = Arch(ts[i]), next = Arch(ts[i + 1]);
            EXPECT_NEAR(b->worldX, p.x, kTol);
            EXPECT_NEAR(b->worldY, p.y, kTol);
            EXPECT_NEAR(AngleX(b), Deg(std::atan2(next.y - p.y, next.x - p.x)), 1e-3);
            EXPECT_NEAR(ScaleX(b), std::hypot(next.x - p.x, next.y - p.y) / 10, kTol);
        }
    }
}

TEST(SkeletonPath, ConstantSpeedGoesByDistanceAcrossCurvesAndTheTimelinesMoveIt) {
    const char* form = R"("positionMode":"percent","position":0.5,"spacingMode":"fixed","spacing":12)";
    Loaded l(PathJson(form, "line"));
    ASSERT_NE(l.data, nullptr) << l.json->error;
    const double angle = Deg(std::atan2(0.8, 0.6));
    struct Case {
        float time;
        double position, spacing, mixX;  // the first bone's distance along the line (40 long), the x mix
    };
    // The position key runs 0.5 to 0.75 of the path, the spacing 12 to 16, the x mix 1 to 0.
    const Case cases[] = {{0, 20, 12, 1}, {0.5f, 25, 14, 0.5}, {1, 30, 16, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        l.PoseAt("slide", c.time);
        const char* bones[] = {"b0", "b1", "b2"};
        double restX = 0;  // where the bones would be with no path: along x at 0, 10, 20
        for (int i = 0; i < 3; ++i, restX += 10) {
            SCOPED_TRACE(bones[i]);
            const spBone* b = l.Bone(bones[i]);
            const double s = c.position + c.spacing * i;
            // A bone past the path's end goes on along its last direction.
            EXPECT_NEAR(b->worldY, s * 0.8, kTol);
            if (i == 0) {
                EXPECT_NEAR(b->worldX, restX + (s * 0.6 - restX) * c.mixX, kTol);
            }
            EXPECT_NEAR(AngleX(b), angle, 1e-3);
        }
    }
}

TEST(SkeletonPath, AClosedPathWrapsAroundItsLoop) {
    // A 10 x 10 square of four straight curves (handles at the thirds), 40
    // round: 27 along is on the top side going left, 45 wraps to 5 along the bottom.
    Loaded l(R"({"bones":[{"name":"root"},{"name":"b0","parent":"root","length":5},{"name":"b1","parent":"b0","x":5,"length":5}],
 "slots":[{"name":"loop","bone":"root","attachment":"loop"}],
 "skins":[{"name":"default","attachments":{"loop":{"loop":{"type":"path","closed":true,"vertexCount":12,"lengths":[10,20,30,40],
   "vertices":[0,3.3333333, 0,0, 3.3333333,0,  6.6666667,0, 10,0, 10,3.3333333,
               10,6.6666667, 10,10, 6.6666667,10,  3.3333333,10, 0,10, 0,6.6666667]}}}}],
 "path":[{"name":"round","bones":["b0","b1"],"target":"loop","positionMode":"fixed","position":27,
          "spacingMode":"fixed","spacing":18}]})");
    ASSERT_NE(l.data, nullptr) << l.json->error;
    l.PoseAt(nullptr, 0);
    const spBone* b0 = l.Bone("b0");
    const spBone* b1 = l.Bone("b1");
    EXPECT_NEAR(b0->worldX, 3, kTol);
    EXPECT_NEAR(b0->worldY, 10, kTol);
    EXPECT_NEAR(std::fabs(AngleX(b0)), 180, 1e-3);
    EXPECT_NEAR(b1->worldX, 5, kTol);
    EXPECT_NEAR(b1->worldY, 0, kTol);
    EXPECT_NEAR(AngleX(b1), 0, 1e-3);
}

// ---- deform ----

const char* kDeformJson = R"({"bones":[{"name":"root"},{"name":"hold","parent":"root","x":100,"rotation":90}],
 "slots":[{"name":"m","bone":"hold","attachment":"tri"},{"name":"w","bone":"root","attachment":"web"}],
 "skins":[{"name":"default","attachments":{
   "m":{"tri":{"type":"mesh","path":"head","uvs":[0,0,1,0,0,1],"triangles":[0,1,2],"hull":3,
               "vertices":[0,0, 10,0, 0,10]}},
   "w":{"web":{"type":"mesh","path":"head","uvs":[0,0,1,0,0,1],"triangles":[0,1,2],"hull":3,
               "vertices":[1, 0, 0,0,1,  2, 0, 10,0,0.5, 1, 0,-10,0.5,  1, 1, 5,5,1]}}}},
   {"name":"alt","attachments":{"m":{
     "tri":{"type":"linkedmesh","path":"big","parent":"tri","skin":"default"},
     "flat":{"type":"linkedmesh","path":"big","parent":"tri","skin":"default","deform":false}}}}],
 "animations":{"bend":{"attachments":{"default":{
     "m":{"tri":{"deform":[{"time":0,"curve":[0.25,0,0.75,1]},{"time":1,"offset":2,"vertices":[4,2],"curve":"stepped"},
                           {"time":2,"vertices":[1,1,0,0,-1,-1]}]}},
     "w":{"web":{"deform":[{"time":0},{"time":1,"vertices":[1,1, 2,0, 0,2, 3,-1]}]}}}}}}})";

// The key progress of the bezier (0,0) (0.25,0) (0.75,1) (1,1) at time x (in 0..1).
double EaseAt(double x) {
    auto bx = [](double s) { return 3 * (1 - s) * (1 - s) * s * 0.25 + 3 * (1 - s) * s * s * 0.75 + s * s * s; };
    double lo = 0, hi = 1;
    for (int i = 0; i < 60; ++i) (bx((lo + hi) / 2) < x ? lo : hi) = (lo + hi) / 2;
    const double s = (lo + hi) / 2;
    return 3 * (1 - s) * s * s + s * s * s;
}

std::vector<float> World(const spSlot* slot) {
    const auto* a = static_cast<const spVertexAttachment*>(slot->attachment);
    std::vector<float> out(size_t(a->worldVerticesLength));
    spVertexAttachment_computeWorldVertices(a, slot, 0, a->worldVerticesLength, out.data(), 0, 2);
    return out;
}

TEST(SkeletonDeform, AnUnweightedMeshFollowsItsKeysCurvesAndMix) {
    Loaded l(kDeformJson);
    ASSERT_NE(l.data, nullptr) << l.json->error;
    const spSlot* m = spSkeleton_findSlot(l.skeleton, "m");
    // The hold bone is at (100, 0) turned 90 degrees: local (x, y) lands at (100 - y, x).
    struct Case {
        float time, alpha;
        double v[6];  // local vertices expected
    };
    const double e = EaseAt(0.25);
    const Case cases[] = {
        {0, 1, {0, 0, 10, 0, 0, 10}},
        {0.25f, 1, {0, 0, 10 + 4 * e, 2 * e, 0, 10}},  // eased
        {1, 1, {0, 0, 14, 2, 0, 10}},
        {1.5f, 1, {0, 0, 14, 2, 0, 10}},   // stepped: holds the key
        {2.5f, 1, {1, 1, 10, 0, -1, 9}},   // past the last key
        {1, 0.5f, {0, 0, 12, 1, 0, 10}},   // half the animation: half way from setup
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.time << " alpha " << c.alpha);
        l.PoseAt("bend", c.time, c.alpha);
        const std::vector<float> w = World(m);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(w[size_t(2 * i)], 100 - c.v[2 * i + 1], kTol) << i;
            EXPECT_NEAR(w[size_t(2 * i) + 1], c.v[2 * i], kTol) << i;
        }
    }
}

TEST(SkeletonDeform, AWeightedMeshOffsetsEachBoneWeight) {
    Loaded l(kDeformJson);
    ASSERT_NE(l.data, nullptr) << l.json->error;
    const spSlot* w = spSkeleton_findSlot(l.skeleton, "w");
    for (double f : {0.0, 0.5, 1.0}) {
        SCOPED_TRACE(f);
        l.PoseAt("bend", float(f));
        // Offsets per weight: v0 (1,1) on root; v1 (2,0) on root and (0,2) on hold; v2 (3,-1) on hold.
        auto onHold = [](double x, double y) { return V{100 - y, x}; };
        const std::vector<float> got = World(w);
        EXPECT_NEAR(got[0], 0 + 1 * f, kTol);
        EXPECT_NEAR(got[1], 0 + 1 * f, kTol);
        const V h1 = onHold(0, -10 + 2 * f);
        EXPECT_NEAR(got[2], 0.5 * (10 + 2 * f) + 0.5 * h1.x, kTol);
        EXPECT_NEAR(got[3], 0.5 * 0 + 0.5 * h1.y, kTol);
        const V h2 = onHold(5 + 3 * f, 5 - 1 * f);
        EXPECT_NEAR(got[4], h2.x, kTol);
        EXPECT_NEAR(got[5], h2.y, kTol);
    }
}

TEST(SkeletonDeform, LinkedMeshesShareTheParentsVerticesAndItsDeformKeysWhenTheyInherit) {
    Loaded l(kDeformJson);
    ASSERT_NE(l.data, nullptr) << l.json->error;
    spSkin* alt = spSkeletonData_findSkin(l.data, "alt");
    auto* parent = static_cast<spMeshAttachment*>(spSkin_getAttachment(l.data->defaultSkin, 0, "tri"));
    auto* linked = static_cast<spMeshAttachment*>(spSkin_getAttachment(alt, 0, "tri"));
    auto* flat = static_cast<spMeshAttachment*>(spSkin_getAttachment(alt, 0, "flat"));
    ASSERT_NE(linked, nullptr);
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(linked->type, SP_ATTACHMENT_MESH);
    EXPECT_EQ(linked->vertices, parent->vertices);
    EXPECT_EQ(linked->triangles, parent->triangles);
    EXPECT_EQ(linked->worldVerticesLength, 6);
    EXPECT_EQ(linked->deformAttachment, parent);
    EXPECT_EQ(flat->deformAttachment, flat);
    // Its own image: "big", 32 x 16 at the top left of a 32 x 32 page.
    ASSERT_EQ(linked->uvs.size(), 6u);
    EXPECT_NEAR(linked->uvs[2], 1, kTol);
    EXPECT_NEAR(linked->uvs[5], 0.5, kTol);
    // The alt skin shows the linked mesh; the parent's deform keys move it.
    spSkeleton_setSkin(l.skeleton, alt);
    spSkeleton_setSlotsToSetupPose(l.skeleton);
    spSlot* m = spSkeleton_findSlot(l.skeleton, "m");
    ASSERT_EQ(m->attachment, linked);
    l.PoseAt("bend", 1);
    std::vector<float> w = World(m);
    EXPECT_NEAR(w[2], 100 - 2, kTol);
    EXPECT_NEAR(w[3], 14, kTol);
    // Switching to a linked mesh of another deform source drops the deform;
    // the one that does not inherit ignores the keys.
    spSlot_setAttachment(m, flat);
    EXPECT_TRUE(m->deform.empty());
    spAnimation_apply(spSkeletonData_findAnimation(l.data, "bend"), l.skeleton, -1, 1, 0, nullptr, 1,
                      SP_MIX_BLEND_SETUP, SP_MIX_DIRECTION_IN);
    w = World(m);
    EXPECT_NEAR(w[2], 100, kTol);
    EXPECT_NEAR(w[3], 10, kTol);
    // Back to the inheriting one and then to its parent: the deform stays between them.
    spSlot_setAttachment(m, linked);
    spAnimation_apply(spSkeletonData_findAnimation(l.data, "bend"), l.skeleton, -1, 1, 0, nullptr, 1,
                      SP_MIX_BLEND_SETUP, SP_MIX_DIRECTION_IN);
    spSlot_setAttachment(m, parent);
    EXPECT_EQ(m->deform.size(), 6u);
}

// A linked mesh may name a linked mesh as its parent, also one read after it:
// it takes the vertices of the mesh at the chain's end. Linked meshes that
// name each other (or themselves) can never have vertices: the read fails
// with the reason, never leaving an empty mesh behind.
TEST(SkeletonDeform, ALinkedMeshTakesItsChainsMeshInAnyOrderAndALoopFailsTheRead) {
    auto json = [](const std::string& altAttachments) {
        return std::string(R"({"bones":[{"name":"root"}],"slots":[{"name":"m","bone":"root"}],
 "skins":[{"name":"default","attachments":{"m":{"tri":{"type":"mesh","path":"head","uvs":[0,0,1,0,0,1],
   "triangles":[0,1,2],"hull":3,"vertices":[0,0, 10,0, 0,10]}}}},
  {"name":"alt","attachments":{"m":{)") + altAttachments + "}}}]}";
    };
    struct Case {
        const char* attachments;
        const char* error;  // null: the read succeeds
    };
    const Case cases[] = {
        // "first" is read before the linked mesh it names.
        {R"("first":{"type":"linkedmesh","path":"big","parent":"second","skin":"alt"},
            "second":{"type":"linkedmesh","path":"big","parent":"third","skin":"alt"},
            "third":{"type":"linkedmesh","path":"big","parent":"tri","skin":"default"})",
         nullptr},
        {R"("first":{"type":"linkedmesh","path":"big","parent":"second","skin":"alt"},
            "second":{"type":"linkedmesh","path":"big","parent":"first","skin":"alt"})",
         "Parent mesh cannot be resolved"},
        {R"("first":{"type":"linkedmesh","path":"big","parent":"first","skin":"alt"})", "own parent"},
        {R"("first":{"type":"linkedmesh","path":"big","parent":"second","skin":"alt"},
            "second":{"type":"linkedmesh","path":"big","parent":"none","skin":"alt"})",
         "Parent mesh not found: none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attachments);
        Loaded l(json(c.attachments));
        if (c.error != nullptr) {
            EXPECT_EQ(l.data, nullptr);
            EXPECT_NE(l.json->error.find(c.error), std::string::npos) << l.json->error;
            continue;
        }
        ASSERT_NE(l.data, nullptr) << l.json->error;
        auto* tri = static_cast<spMeshAttachment*>(spSkin_getAttachment(l.data->defaultSkin, 0, "tri"));
        spSkin* alt = spSkeletonData_findSkin(l.data, "alt");
        for (const char* name : {"first", "second", "third"}) {
            SCOPED_TRACE(name);
            auto* linked = static_cast<spMeshAttachment*>(spSkin_getAttachment(alt, 0, name));
            ASSERT_NE(linked, nullptr);
            EXPECT_EQ(linked->parentMesh, tri);
            EXPECT_EQ(linked->vertices, tri->vertices);
            EXPECT_EQ(linked->triangles, tri->triangles);
            EXPECT_EQ(linked->worldVerticesLength, 6);
            EXPECT_EQ(linked->deformAttachment, tri);
        }
    }
}

TEST(SkeletonDeform, TheSkeletonWithEveryKeyLoadsAndPosesInEverySkinAndMix) {
    Loaded l(FeatureJson());
    ASSERT_NE(l.data, nullptr) << l.json->error;
    EXPECT_EQ(l.data->ikConstraints.size(), 2u);
    EXPECT_EQ(l.data->transformConstraints.size(), 2u);
    EXPECT_EQ(l.data->pathConstraints.size(), 1u);
    spSkin* alt = spSkeletonData_findSkin(l.data, "alt");
    ASSERT_NE(alt, nullptr);
    EXPECT_EQ(alt->transformConstraints.size(), 1u);
    // The update order holds every bone once the skin with the skin bone is on.
    spSkeleton_setSkin(l.skeleton, alt);
    size_t bones = 0;
    for (const spUpdate& u : l.skeleton->updateCache) bones += u.type == SP_UPDATE_BONE;
    EXPECT_GE(bones, l.skeleton->bones.size());
    EXPECT_TRUE(l.skeleton->transformConstraints[1]->active);
    spAnimationStateData* sd = spAnimationStateData_create(l.data);
    spAnimationStateData_setMixByName(sd, "move", "old", 0.5f);
    spAnimationState* st = spAnimationState_create(sd);
    spAnimationState_setAnimationByName(st, 0, "move", 1);
    for (int step = 0; step < 12; ++step) {
        if (step == 6) spAnimationState_setAnimationByName(st, 0, "old", 1);
        spAnimationState_update(st, 0.15f);
        spAnimationState_apply(st, l.skeleton);
        spSkeleton_updateWorldTransform(l.skeleton);
        for (const spBone* b : l.skeleton->bones) {
            ASSERT_TRUE(std::isfinite(b->a) && std::isfinite(b->d) && std::isfinite(b->worldX) &&
                        std::isfinite(b->worldY))
                << b->data->name << " at step " << step;
        }
    }
    spAnimationState_dispose(st);
    spAnimationStateData_dispose(sd);
}

TEST(SkeletonKeys, OlderFormsReadAsTheNewerOnes) {
    // Single translate and scale mixes, deform keys by skin at the top of the
    // animation, and curves as a number with "c2" to "c4" (fractions of the key's span).
    Loaded l(R"({"bones":[{"name":"root"},{"name":"lead","parent":"root","x":10},{"name":"follow","parent":"root"}],
 "slots":[{"name":"m","bone":"root","attachment":"tri","color":"ffffff00"}],
 "transform":[{"name":"t","bones":["follow"],"target":"lead","rotateMix":0,"translateMix":0.5,"scaleMix":0,"shearMix":0}],
 "skins":[{"name":"default","attachments":{"m":{"tri":{"type":"mesh","path":"head","uvs":[0,0,1,0,0,1],
     "triangles":[0,1,2],"hull":3,"vertices":[0,0,10,0,0,10]}}}}],
 "animations":{"old":{
   "deform":{"default":{"m":{"tri":[{"time":0,"curve":0.25,"c2":0,"c3":0.75,"c4":1},{"time":1,"vertices":[0,0,8,0]}]}}},
   "slots":{"m":{"color":[{"time":0,"color":"ffffff00","curve":0.25,"c2":0,"c3":0.75,"c4":1},{"time":1,"color":"ffffffff"}]}}}}})");
    ASSERT_NE(l.data, nullptr) << l.json->error;
    const spTransformConstraint* t = l.skeleton->transformConstraints[0];
    EXPECT_NEAR(t->mixX, 0.5, kTol);
    EXPECT_NEAR(t->mixY, 0.5, kTol);
    l.PoseAt("old", 0.25f);
    EXPECT_NEAR(l.Bone("follow")->worldX, 5, kTol);
    const spSlot* m = spSkeleton_findSlot(l.skeleton, "m");
    const double e = EaseAt(0.25);
    EXPECT_NEAR(m->color.a, e, 1e-4);
    const std::vector<float> w = World(m);
    EXPECT_NEAR(w[2], 10 + 8 * e, kTol);
}

// ---- order, skins, refused keys ----

TEST(SkeletonConstraintOrder, AConstraintSeesTheOnesOrderedBeforeIt) {
    // "copy" takes the aim's world rotation; the IK turns the aim to 90 degrees.
    auto json = [](int ikOrder, int copyOrder) {
        return R"({"bones":[{"name":"root"},{"name":"aim","parent":"root","length":10},
   {"name":"up","parent":"root","y":50},{"name":"follow","parent":"root","x":30}],
 "ik":[{"name":"turn","order":)" + std::to_string(ikOrder) + R"(,"bones":["aim"],"target":"up"}],
 "transform":[{"name":"copy","order":)" + std::to_string(copyOrder) + R"(,"bones":["follow"],"target":"aim","mixX":0,"mixScaleX":0,"mixScaleY":0,"mixShearY":0}]})";
    };
    Loaded first(json(0, 1));
    ASSERT_NE(first.data, nullptr) << first.json->error;
    first.PoseAt(nullptr, 0);
    EXPECT_NEAR(AngleX(first.Bone("aim")), 90, 1e-3);
    EXPECT_NEAR(AngleX(first.Bone("follow")), 90, 1e-3);
    Loaded later(json(1, 0));
    later.PoseAt(nullptr, 0);
    EXPECT_NEAR(AngleX(later.Bone("aim")), 90, 1e-3);
    EXPECT_NEAR(AngleX(later.Bone("follow")), 0, 1e-3);
}

TEST(SkeletonConstraintOrder, ASkinConstraintActsOnlyWhileItsSkinIsOn) {
    // The IK and the bone "extra" (with a box on it) belong to the "armed" skin.
    Loaded l(R"({"bones":[{"name":"root"},{"name":"aim","parent":"root","length":10},{"name":"up","parent":"root","y":50},
   {"name":"extra","parent":"root","skin":true}],
 "slots":[{"name":"hit","bone":"extra","attachment":"box"}],
 "ik":[{"name":"turn","skin":true,"bones":["aim"],"target":"up"}],
 "skins":[{"name":"default","attachments":{"hit":{"box":{"type":"boundingbox","vertexCount":3,"vertices":[0,0,5,0,0,5]}}}},
   {"name":"armed","bones":["extra"],"ik":["turn"]}]})");
    ASSERT_NE(l.data, nullptr) << l.json->error;
    spSkeletonBounds* bounds = spSkeletonBounds_create();
    struct Case {
        const char* skin;
        double aim;
        int boxes;
    };
    const Case cases[] = {{nullptr, 0, 0}, {"armed", 90, 1}, {"default", 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skin != nullptr ? c.skin : "no skin");
        if (c.skin != nullptr) spSkeleton_setSkinByName(l.skeleton, c.skin);
        l.PoseAt(nullptr, 0);
        EXPECT_NEAR(AngleX(l.Bone("aim")), c.aim, 1e-3);
        EXPECT_EQ(l.Bone("extra")->active, c.boxes == 1);
        spSkeletonBounds_update(bounds, l.skeleton, 1);
        EXPECT_EQ(bounds->count, c.boxes);
    }
    spSkeletonBounds_dispose(bounds);
}

TEST(SkeletonKeys, KeysThatWouldChangeThePoseAreRefusedByNameAndEditorDataIsRead) {
    struct Case {
        const char* json;
        const char* key;  // null: loads
    };
    const Case cases[] = {
        {R"({"bones":[{"name":"a"}],"physics":[]})", "physics"},
        {R"({"bones":[{"name":"a","inherit":"noScale"}]})", "inherit"},
        {R"({"bones":[{"name":"a"}],"ik":[{"name":"k","bones":["a"],"target":"a","mixRotate":0.5}]})", "mixRotate"},
        {R"({"bones":[{"name":"a"}],"slots":[{"name":"s","bone":"a"}],"skins":[{"name":"default","attachments":{"s":{"r":{"path":"head","sequence":{"count":3}}}}}]})",
         "sequence"},
        {R"({"bones":[{"name":"a"}],"animations":{"x":{"bones":{"a":{"rotate":[{"time":0,"value":5,"bounce":1}]}}}}})",
         "bounce"},
        {R"({"bones":[{"name":"a"}],"animations":{"x":{"physics":{}}}})", "physics"},
        {R"({"bones":[{"name":"a"}],"transform":[{"name":"t","bones":["a"],"target":"a","scaleMixY":1}]})", "scaleMixY"},
        // Editor data: bone colours, image and audio folders, the hash, event audio.
        {R"({"skeleton":{"hash":"abc","spine":"4.0.64","images":"./img/","audio":"./snd/","fps":30},
            "bones":[{"name":"a","color":"ff0000ff"}],"events":{"e":{"audio":"step.ogg","volume":0.5}}})",
         nullptr},
    };
    spAtlas* atlas = spAtlas_create(kFixtureAtlas, int(std::strlen(kFixtureAtlas)), "", nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        spSkeletonJson* json = spSkeletonJson_create(atlas);
        spSkeletonData* data = spSkeletonJson_readSkeletonData(json, c.json);
        if (c.key == nullptr) {
            EXPECT_NE(data, nullptr) << json->error;
        } else {
            EXPECT_EQ(data, nullptr);
            EXPECT_NE(json->error.find(std::string("\"") + c.key + "\""), std::string::npos) << json->error;
        }
        spSkeletonData_dispose(data);
        spSkeletonJson_dispose(json);
    }
    // Broken constraint and deform data: an error, never a skeleton.
    const char* broken[] = {
        R"({"bones":[{"name":"a"}],"ik":[{"name":"k","bones":["a"],"target":"none"}]})",
        R"({"bones":[{"name":"a"},{"name":"b"},{"name":"c","parent":"a"}],"ik":[{"name":"k","bones":["b","c"],"target":"a"}]})",
        R"({"bones":[{"name":"a"}],"slots":[{"name":"s","bone":"a"}],"path":[{"name":"p","bones":["a"],"target":"s","spacingMode":"wide"}]})",
        R"({"bones":[{"name":"a"}],"slots":[{"name":"s","bone":"a"}],"skins":[{"name":"default","attachments":{"s":{"l":{"type":"linkedmesh","path":"head","parent":"none"}}}}]})",
        R"({"bones":[{"name":"a"}],"slots":[{"name":"s","bone":"a"}],"skins":[{"name":"default","attachments":{"s":{"b":{"type":"boundingbox","vertexCount":1,"vertices":[0,0]}}}}],
            "animations":{"x":{"deform":{"default":{"s":{"b":[{"time":0,"offset":1,"vertices":[1,2]}]}}}}}})",
        R"({"bones":[{"name":"a"}],"animations":{"x":{"ik":{"none":[{"time":0}]}}}})",
    };
    for (const char* text : broken) {
        SCOPED_TRACE(text);
        spSkeletonJson* json = spSkeletonJson_create(atlas);
        spSkeletonData* data = spSkeletonJson_readSkeletonData(json, text);
        EXPECT_EQ(data, nullptr);
        EXPECT_FALSE(json->error.empty());
        spSkeletonData_dispose(data);
        spSkeletonJson_dispose(json);
    }
    spAtlas_dispose(atlas);
}

}  // namespace

}  // namespace SkeletonConstraints_test
