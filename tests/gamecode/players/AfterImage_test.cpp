// After-images of both characters: the dash that leaves one, what it shows
// and where, its fading (alpha down by 0.04 a step, the last seen at 0.04,
// gone on the 25th step) and its drawing offset by the state it shows.
#include <cmath>
#include <string>
#include <vector>

#include "gamecode/players/MoveFixture.h"

namespace movetest {
namespace AfterImage_test {
namespace {

namespace object = zandorin::object;
using twl::me;

constexpr double kFade = 0.04;
constexpr int kSteps = 25;
constexpr double kDepth = 8;

struct Character {
    const char* name;
    int object, shadow, sprite;
};
const Character kBoy{"boy", object::o_boy, object::o_boy_shadow, 25};
const Character kGirl{"girl", object::o_girl, object::o_girl_shadow, 192};

class AfterImage : public PlayerTest, public ::testing::WithParamInterface<Character> {
protected:
    std::vector<int> Images() const {
        std::vector<int> ids = game.InstancesOf(object::o_boy_shadow);
        for (int id : game.InstancesOf(object::o_girl_shadow)) ids.push_back(id);
        return ids;
    }
};

Keys Rush(bool left = false) {
    Keys k;
    k.rush = true;
    k.left = left;
    return k;
}

// A dash from "stand" facing left leaves an after-image of that moment's
// pose behind the characters, which fades and is gone on its 25th step; it
// does not follow the character, and outlives it.
TEST_P(AfterImage, ADashLeavesAFadingImageOfThePose) {
    const Character& c = GetParam();
    Floor(200);
    const int id = Boy(100, 199, 0, -1, c.object);
    Born();
    ASSERT_EQ(Text(id, "anim"), "stand");
    const double frame = Num(id, "image_index");
    Play(1, [](int) { return Rush(); });
    ASSERT_EQ(Text(id, "anim"), "rush");
    const std::vector<int> images = Images();
    ASSERT_EQ(images.size(), 1u);
    const int s = images[0];
    EXPECT_EQ(Num(s, "object_index"), c.shadow);
    EXPECT_EQ(Num(s, "x"), 100);
    EXPECT_EQ(Num(s, "y"), 199);
    EXPECT_EQ(Num(s, "image_xscale"), -1);
    EXPECT_EQ(Num(s, "image_index"), frame);
    EXPECT_EQ(Text(s, "anim"), "stand");
    EXPECT_EQ(Num(s, "depth"), kDepth);
    EXPECT_EQ(Num(s, "image_speed"), 0);
    EXPECT_EQ(Num(s, "sprite_index"), c.sprite);
    // Made during the character's step, before its own first step: alpha 1.
    EXPECT_NEAR(Num(s, "image_alpha"), 1, 1e-5);
    for (int k = 1; k < kSteps; ++k) {
        Play(1, {});
        ASSERT_EQ(Images(), (std::vector<int>{s})) << "step " << k;
        EXPECT_NEAR(Num(s, "image_alpha"), 1 - kFade * k, 1e-5) << "step " << k;
        EXPECT_EQ(Num(s, "x"), 100);
        EXPECT_EQ(Num(s, "image_index"), frame);
        if (k == 10) RunOn(id, [] { game::instance_destroy(); });
    }
    Play(1, {});
    EXPECT_TRUE(Images().empty());
}

// Two dashes in quick succession (a ground dash lasts longer than an image,
// so here the two players dash 10 steps apart): two images, each of its own
// character's object, each with its own fade.
TEST_P(AfterImage, TwoDashesLeaveTwoIndependentImages) {
    const Character& c = GetParam();
    const Character& partner = c.object == object::o_boy ? kGirl : kBoy;
    RunOn(stage, [] { twl::global[game::two] = 1; });
    Floor(200);
    Boy(100, 199, 0, 1, c.object);
    Boy(250, 199, 1, -1, partner.object);
    Born();
    Play(1, [](int) { return Rush(); });
    ASSERT_EQ(Images().size(), 1u);
    const int first = Images()[0];
    Play(9, {});
    PlayBoth(1, {}, [](int) { return Rush(); });
    std::vector<int> images = Images();
    ASSERT_EQ(images.size(), 2u);
    const int second = images[0] == first ? images[1] : images[0];
    EXPECT_EQ(Num(first, "object_index"), c.shadow);
    EXPECT_EQ(Num(second, "object_index"), partner.shadow);
    EXPECT_EQ(Num(second, "x"), 250);
    EXPECT_NEAR(Num(first, "image_alpha"), 1 - kFade * 10, 1e-5);
    EXPECT_NEAR(Num(second, "image_alpha"), 1, 1e-5);
    PlayBoth(kSteps - 10, {}, [](int) { return Keys{}; });
    EXPECT_EQ(Images(), (std::vector<int>{second}));
    Play(10, {});
    EXPECT_TRUE(Images().empty());
}

INSTANTIATE_TEST_SUITE_P(Characters, AfterImage, ::testing::Values(kBoy, kGirl),
                         [](const ::testing::TestParamInfo<Character>& i) { return std::string(i.param.name); });

// The drawing: the body frame (the whole part of image_index) of the image's
// own sprite at the offset its character had for the state, with no effects;
// "fly2", in which no after-image is made, has no offset.
TEST_F(AfterImage, ItIsDrawnAtItsCharactersOffset) {
    struct Case {
        const Character* c;
        const char* state;
        int index;
        double facing;
        double x, y, xscale;
    };
    const Case cases[] = {
        {&kBoy, "stand", 0, -1, 100, 200, -1},   {&kBoy, "jump", 0, 1, 101, 200, 1},
        {&kBoy, "jump", 0, -1, 99, 200, -1},     {&kGirl, "jump", 0, 1, 100, 200, 1},
        {&kGirl, "jump", 0, -1, 100, 200, -1},   {&kBoy, "hang", 0, 1, 100, 209, 1},
        {&kGirl, "hmove", 1, -1, 100, 209, -1},  {&kBoy, "fly2", 0, 1, 100, 200, 1},
        {&kGirl, "fly2", 0, 1, 100, 200, 1},     {&kBoy, "fly", 0, 1, 100, 209, 1},
        {&kBoy, "skill", 0, 1, 98, 200, 1},      {&kGirl, "cmove", 1, 1, 100, 203, -1},
        {&kGirl, "cmove", 2, 1, 100, 203, 1},    {&kBoy, "climb", 0, -1, 100, 203, -1},
        {&kBoy, "sword", 1, 1, 100, 200, 1},     {&kGirl, "arush", 0, 1, 100, 200, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.c->name << " " << c.state << " " << c.index << " facing " << c.facing);
        const int s = game.CreateInstance(c.c->shadow, 100, 200);
        ASSERT_GE(s, 0) << game.Error();
        Set(s, "image_xscale", c.facing);
        Set(s, "image_index", 12.7);
        Set(s, "anim_index", c.index);
        ASSERT_TRUE(game.SetVariableText(s, "anim", c.state));
        game.ClearRecords();
        Play(1, {});
        const std::vector<DrawRecord> draws = game.DrawsInFrame(game.Frame());
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].sprite, c.c->sprite);
        EXPECT_EQ(draws[0].subimage, 12);
        EXPECT_EQ(draws[0].x, c.x);
        EXPECT_EQ(draws[0].y, c.y);
        EXPECT_EQ(draws[0].xscale, c.xscale);
        EXPECT_EQ(draws[0].yscale, 1);
        RunOn(s, [] { game::instance_destroy(); });
        Play(1, {});
    }
}

}  // namespace
}  // namespace AfterImage_test
}  // namespace movetest
