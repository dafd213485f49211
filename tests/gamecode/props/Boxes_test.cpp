// The item boxes on the game's own code. Expected figures come from the
// boxes' constants: hp 1 (3 when hidden), a 14-step pause after a hit the
// box survives, sounds 51 (melee) and 3 (shot) for such a hit and 64 for the
// break, the explosion (object 103) 6 pixels up, the pickup 2 pixels up after
// a melee break and at the box's y after a shot; the flying box moves by its
// speed, is removed 6 pixels past the far side of the 400-pixel view and
// leaves its carrier (object 81) 14 pixels up when it breaks.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "gamecode/props/FixedPropsFixture.h"

namespace fixedprops {
namespace Boxes_test {
namespace {

namespace object = zandorin::object;

constexpr int kBoxSprite = 162;
constexpr int kCarrierSprite = 65;
constexpr int kExplosion = 103;
constexpr int kCarrier = 81;
constexpr double kBoxX = 200, kBoxY = 150;

class Boxes : public FixedPropsTest {
protected:
    int MakeBox(int obj = object::o_box_potion, bool hidden = false, double bx = kBoxX, double by = kBoxY) {
        const int id = game.CreateInstance(obj, static_cast<float>(bx), static_cast<float>(by));
        EXPECT_GE(id, 0) << game.Error();
        if (hidden) RunOn(id, [] { twl::me[game::hide](); });
        return id;
    }
    // A striking instance (a melee hitbox or a projectile) over the box, with
    // the box's own 16 x 16 sprite as its mask.
    int Striker(int obj, double ap, double bx = kBoxX, double by = kBoxY) {
        const int id = game.CreateInstance(obj, static_cast<float>(bx), static_cast<float>(by));
        EXPECT_GE(id, 0) << game.Error();
        Set(id, "sprite_index", kBoxSprite);
        Set(id, "ap", ap);
        return id;
    }
    void FlyInit(int box, double item, double speed) {
        RunOn(box, [&] { twl::me[game::init](item, speed); });
    }
    double CamX() {
        double out = 0;
        RunOn(stage, [&] { out = twl::Value(twl::Call(twl_Script_cam_x)).AsReal(); });
        return out;
    }
    bool Exists(int id) {
        bool out = false;
        RunOn(stage, [&] { out = bool(game::instance_exists(id)); });
        return out;
    }
    std::vector<int64_t> HitSteps(int64_t since) const {
        std::vector<int64_t> out;
        for (const HitCall& h : g_hits) {
            EXPECT_EQ(h.arg, 1);
            out.push_back(h.frame - since);
        }
        return out;
    }
};

struct BoxKind {
    const char* name;
    int object;
    double item;
};

const BoxKind kKinds[] = {
    {"o_box_potion", object::o_box_potion, 109}, {"o_box_potion2", object::o_box_potion2, 89},
    {"o_box_dart", object::o_box_dart, 0},       {"o_box_dart2", object::o_box_dart2, 55},
    {"o_box_dart3", object::o_box_dart3, 30},    {"o_box_bomb", object::o_box_bomb, 57},
    {"o_box_sword", object::o_box_sword, 204},   {"o_box_sword2", object::o_box_sword2, 196},
    {"o_box_hook", object::o_box_hook, 165},     {"o_box_hook2", object::o_box_hook2, 62},
    {"o_box_up", object::o_box_up, 234},         {"o_box_book", object::o_box_book, 6},
    {"o_box_fly", object::o_box_fly, 109},
};

class BoxKinds : public Boxes, public ::testing::WithParamInterface<BoxKind> {};

// Each box starts breakable at once with one point of health, and drops its
// own pickup (object 0 included) where a melee blow broke it.
TEST_P(BoxKinds, StartsWithOnePointAndDropsItsPickup) {
    const BoxKind& k = GetParam();
    const int box = MakeBox(k.object);
    EXPECT_EQ(Num(box, "hp"), 1);
    EXPECT_EQ(Num(box, "item"), k.item);
    EXPECT_EQ(Num(box, "depth"), 9);
    EXPECT_EQ(Num(box, "miss_time"), 0);
    EXPECT_EQ(Num(box, "visible"), 1);
    if (k.object == object::o_box_fly) FlyInit(box, k.item, 0);
    const int64_t start = game.Frame();
    Striker(object::o_hitbox_p, 1);
    Run(1);
    EXPECT_FALSE(Exists(box));
    const std::vector<InstanceRecord> drops = MadeSince(start, static_cast<int>(k.item));
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_FLOAT_EQ(drops[0].x, kBoxX);
    EXPECT_FLOAT_EQ(drops[0].y, kBoxY - 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, BoxKinds, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<BoxKind>& i) { return std::string(i.param.name); });

struct HitCase {
    const char* name;
    bool shot;     // a projectile, else a melee hitbox
    bool hidden;
    double ap;
    int breakStep;                 // the step of overlap the box breaks in, or 0
    std::vector<int64_t> survived;  // steps of hits the box survived
    std::vector<int64_t> told;      // steps the projectile was told of a hit
};

// An overlap lasting every step: a survived hit pauses the box for 14 steps
// (hits count again once time reaches the hit's time + 14).
const HitCase kHitCases[] = {
    {"melee_plain", false, false, 1, 1, {}, {}},
    {"melee_plain_no_damage", false, false, 0, 0, {1, 15, 29}, {}},
    {"melee_hidden_ap1", false, true, 1, 29, {1, 15}, {}},
    {"melee_hidden_ap2", false, true, 2, 15, {1}, {}},
    {"melee_hidden_ap3", false, true, 3, 1, {}, {}},
    {"melee_hidden_ap5", false, true, 5, 1, {}, {}},
    {"shot_plain", true, false, 1, 1, {}, {1}},
    {"shot_no_damage", true, false, 0, 0, {}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
                                               16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30}},
    {"shot_hidden_ap1", true, true, 1, 29, {1, 15}, {1, 15, 29}},
    {"shot_hidden_ap2", true, true, 2, 15, {1}, {1, 15}},
    {"shot_hidden_ap4", true, true, 4, 1, {}, {1}},
};

class BoxHits : public Boxes, public ::testing::WithParamInterface<HitCase> {};

TEST_P(BoxHits, CountsHitsPausesAndBreaks) {
    const HitCase& c = GetParam();
    const int box = MakeBox(object::o_box_potion, c.hidden);
    EXPECT_EQ(Num(box, "hp"), c.hidden ? 3 : 1);
    const int64_t start = game.Frame();
    Striker(c.shot ? object::o_bullet_p : object::o_hitbox_p, c.ap);
    Run(30);
    const int survivedSound = c.shot ? 3 : 51;
    EXPECT_EQ(SoundSteps(survivedSound, start), c.survived);
    EXPECT_EQ(SoundSteps(c.shot ? 51 : 3, start), std::vector<int64_t>{});
    EXPECT_EQ(HitSteps(start), c.told);
    const std::vector<InstanceRecord> booms = MadeSince(start, kExplosion);
    const std::vector<InstanceRecord> drops = MadeSince(start, object::o_item_potion);
    if (c.breakStep == 0) {
        EXPECT_TRUE(Exists(box));
        EXPECT_EQ(Num(box, "hp"), c.hidden ? 3 : 1);
        EXPECT_TRUE(SoundSteps(64, start).empty());
        EXPECT_TRUE(booms.empty());
        EXPECT_TRUE(drops.empty());
        return;
    }
    EXPECT_FALSE(Exists(box));
    EXPECT_EQ(GoneAt(box), start + c.breakStep);
    EXPECT_EQ(SoundSteps(64, start), std::vector<int64_t>{c.breakStep});
    ASSERT_EQ(booms.size(), 1u);
    EXPECT_EQ(booms[0].frame, start + c.breakStep);
    EXPECT_FLOAT_EQ(booms[0].x, kBoxX);
    EXPECT_FLOAT_EQ(booms[0].y, kBoxY - 6);
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0].frame, start + c.breakStep);
    EXPECT_FLOAT_EQ(drops[0].x, kBoxX);
    EXPECT_FLOAT_EQ(drops[0].y, c.shot ? kBoxY : kBoxY - 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, BoxHits, ::testing::ValuesIn(kHitCases),
                         [](const ::testing::TestParamInfo<HitCase>& i) { return std::string(i.param.name); });

// A hidden box is struck like any other but never drawn.
TEST_F(Boxes, HiddenBoxIsNotDrawnAndAPlainOneIs) {
    const int plain = MakeBox(object::o_box_up, false, 100, 150);
    const int hidden = MakeBox(object::o_box_up, true, 300, 150);
    EXPECT_EQ(Num(hidden, "visible"), 0);
    EXPECT_EQ(Num(plain, "hp"), 1);
    EXPECT_EQ(Num(hidden, "hp"), 3);
    Run(1);
    const std::vector<DrawRecord> d = DrawsOf(game.Frame(), kBoxSprite);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_FLOAT_EQ(d[0].x, 100);
    EXPECT_FLOAT_EQ(d[0].y, 150);
    EXPECT_EQ(d[0].subimage, 0);
}

struct FlyStart {
    const char* name;
    double dx;  // from the view's left edge
    double xspd;
};

// Toward the far side of the view: right from the centre line and left of
// it, left when right of it.
const FlyStart kFlyStarts[] = {
    {"left_edge", 24, 1.4},
    {"centre", 200, 1.4},
    {"just_right_of_centre", 200.5, -1.4},
    {"right_edge", 376, -1.4},
};

class FlyInitCases : public Boxes, public ::testing::WithParamInterface<FlyStart> {};

TEST_P(FlyInitCases, TravelsTowardTheFarSide) {
    const FlyStart& c = GetParam();
    const double cx = CamX();
    const int box = MakeBox(object::o_box_fly, false, cx + c.dx, 114);
    FlyInit(box, 234, 1.4);
    EXPECT_EQ(Num(box, "item"), 234);
    EXPECT_NEAR(Num(box, "xspd"), c.xspd, 1e-9);
    Run(10);
    EXPECT_NEAR(Num(box, "x"), cx + c.dx + 10 * c.xspd, 1e-3);
    EXPECT_NEAR(Num(box, "y"), 114, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Cases, FlyInitCases, ::testing::ValuesIn(kFlyStarts),
                         [](const ::testing::TestParamInfo<FlyStart>& i) { return std::string(i.param.name); });

// Leaving the view: x beyond the far edge by more than 6 pixels. Released
// 24 pixels inside either edge at 1.4 a step, that is the 273rd step
// (24 + 1.4 * 273 = 406.2 > 406).
TEST_F(Boxes, FlyingBoxLeavesTheViewWithoutDropping) {
    const double cx = CamX();
    const int right = MakeBox(object::o_box_fly, false, cx + 24, 114);
    FlyInit(right, 234, 1.4);
    const int left = MakeBox(object::o_box_fly, false, cx + 376, 60);
    FlyInit(left, 109, 1.4);
    const int64_t start = game.Frame();
    Run(280);
    EXPECT_EQ(GoneAt(right), start + 273);
    EXPECT_EQ(GoneAt(left), start + 273);
    for (const InstanceRecord& r : game.Created())
        if (r.frame > start) ADD_FAILURE() << "object " << r.object << " made at frame " << r.frame;
    EXPECT_TRUE(SoundSteps(64, start).empty());
}

struct FlyBreak {
    const char* name;
    bool shot;
};

const FlyBreak kFlyBreaks[] = {{"melee", false}, {"shot", true}};

class FlyBreaks : public Boxes, public ::testing::WithParamInterface<FlyBreak> {};

// The box moves first in its step, then is struck where it is now.
TEST_P(FlyBreaks, LeavesExplosionPickupAndCarrier) {
    const FlyBreak& c = GetParam();
    const double cx = CamX();
    const double x0 = cx + 100;
    const int box = MakeBox(object::o_box_fly, false, x0, 114);
    FlyInit(box, 234, 1.4);
    const int64_t start = game.Frame();
    Striker(c.shot ? object::o_bullet_p : object::o_hitbox_p, 1, x0, 114);
    Run(3);
    EXPECT_EQ(GoneAt(box), start + 1);
    const double bx = x0 + 1.4;
    const std::vector<InstanceRecord> booms = MadeSince(start, kExplosion);
    const std::vector<InstanceRecord> drops = MadeSince(start, object::o_item_up);
    const std::vector<InstanceRecord> carriers = MadeSince(start, kCarrier);
    ASSERT_EQ(booms.size(), 1u);
    ASSERT_EQ(drops.size(), 1u);
    ASSERT_EQ(carriers.size(), 1u);
    EXPECT_NEAR(booms[0].x, bx, 1e-3);
    EXPECT_NEAR(booms[0].y, 114 - 6, 1e-3);
    EXPECT_NEAR(drops[0].x, bx, 1e-3);
    EXPECT_NEAR(drops[0].y, c.shot ? 114 : 112, 1e-3);
    EXPECT_NEAR(carriers[0].x, bx, 1e-3);
    EXPECT_NEAR(carriers[0].y, 114 - 14, 1e-3);
    EXPECT_EQ(SoundSteps(64, start), std::vector<int64_t>{1});
}

INSTANTIATE_TEST_SUITE_P(Cases, FlyBreaks, ::testing::ValuesIn(kFlyBreaks),
                         [](const ::testing::TestParamInfo<FlyBreak>& i) { return std::string(i.param.name); });

// The carrier flips every 4 steps by the global step counter; the box is
// drawn under it.
TEST_F(Boxes, FlyingBoxDrawsTheFlappingCarrierAboveTheBox) {
    const int box = MakeBox(object::o_box_fly, false, 150, 114);
    FlyInit(box, 109, 0);
    Run(16, {}, [&](int s) {
        SCOPED_TRACE(s);
        const std::vector<DrawRecord> carrier = DrawsOf(game.Frame(), kCarrierSprite);
        const std::vector<DrawRecord> body = DrawsOf(game.Frame(), kBoxSprite);
        ASSERT_EQ(carrier.size(), 1u);
        ASSERT_EQ(body.size(), 1u);
        const int t = static_cast<int>(Time());
        EXPECT_FLOAT_EQ(carrier[0].xscale, t % 8 < 4 ? -1 : 1);
        EXPECT_FLOAT_EQ(carrier[0].yscale, 1);
        EXPECT_FLOAT_EQ(carrier[0].x, 150);
        EXPECT_FLOAT_EQ(carrier[0].y, 100);
        EXPECT_EQ(carrier[0].subimage, 0);
        EXPECT_FLOAT_EQ(body[0].x, 150);
        EXPECT_FLOAT_EQ(body[0].y, 114);
    });
}

// A character's own sword: the swing's hitbox comes out on its sixth step and
// breaks a plain box; a hidden box takes one point from the same swing.
TEST_F(Boxes, SwordSwingBreaksAPlainBoxAndDentsAHiddenOne) {
    Floor(200);
    const int boy = Boy(180, 199);
    Born();
    const int plain = MakeBox(object::o_box_sword, false, 204, 199);
    const int64_t start = game.Frame();
    Run(20, [](int s) {
        movetest::Keys k;
        k.attack = s == 1;
        return k;
    });
    EXPECT_EQ(Text(boy, "anim"), "stand");
    EXPECT_EQ(GoneAt(plain), start + 6);
    const std::vector<InstanceRecord> drops = MadeSince(start, object::o_item_sword);
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_FLOAT_EQ(drops[0].x, 204);
    EXPECT_FLOAT_EQ(drops[0].y, 197);

    const int hidden = MakeBox(object::o_box_sword, true, 204, 199);
    const int64_t again = game.Frame();
    Run(20, [](int s) {
        movetest::Keys k;
        k.attack = s == 1;
        return k;
    });
    EXPECT_TRUE(Exists(hidden));
    EXPECT_EQ(Num(hidden, "hp"), 2);
    EXPECT_EQ(SoundSteps(51, again), std::vector<int64_t>{6});
}

}  // namespace
}  // namespace Boxes_test
}  // namespace fixedprops
