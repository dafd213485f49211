// The ending screen on the game's own code (o_end, o_input, o_game, o_audio),
// entered from the state the last stage's win leaves: a game running (play 1,
// the last stage, three continues used) sent to the ending room. Start is
// pressed with Enter through the harness; the second press's window is
// tried at its edges.
#include <gtest/gtest.h>

#include <string>

#include "GameIndex.h"
#include "GameLinkage.h"
#include "GameNames.h"
#include "harness/GameCode.h"
#include "harness/GameHarness.h"

namespace Ending_test {
namespace {

namespace object = zandorin::object;
namespace room = zandorin::room;

constexpr int kEnter = 13;
constexpr int kEndingMusic = 0;

class Ending : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(game.Load(TW_GAME_DATA, GameLinkage_Fill)) << game.Error();
        ASSERT_TRUE(game.EnterRoomWithControllers(room::r_spare)) << game.Error();
        // What winning the last stage leaves: a game in play with its
        // continues counted, sent to the ending room.
        ASSERT_TRUE(game.SetGlobal("play", 1));
        ASSERT_TRUE(game.SetGlobal("stage", 6));
        ASSERT_TRUE(game.SetGlobal("death", 3));
        ASSERT_TRUE(game.SetGlobal("two", 1));
        ASSERT_TRUE(GameCode_RunOn(game.InstancesOf(object::o_game).at(0), [] { game::room_goto(room::r_end); }));
        entered = game.Frame() + 1;
        ASSERT_TRUE(game.Step(1)) << game.Error();
        ASSERT_EQ(game.Room(), room::r_end);
        end = game.InstancesOf(object::o_end).at(0);
    }
    void Frames(int n) { ASSERT_TRUE(game.Step(n)) << game.Error(); }
    void Tap() {
        game.SetKey(kEnter, true);
        Frames(1);
        game.SetKey(kEnter, false);
    }
    const TextRecord* Text(const std::string& text) const {
        static TextRecord found;
        for (const TextRecord& t : game.TextsInFrame(game.Frame()))
            if (t.text == text) return &(found = t);
        return nullptr;
    }

    GameHarness game;
    int end = -1;
    int64_t entered = 0;
};

TEST_F(Ending, CreatePlaysTheEndingMusicAndStopsPlay) {
    EXPECT_EQ(game.GlobalNumber("play"), 0);
    EXPECT_EQ(game.InstanceNumber(end, "step"), 0);
    EXPECT_EQ(game.InstanceNumber(end, "w2"), 200);
    bool music = false;
    for (const SoundRecord& s : game.Sounds())
        if (s.sound == kEndingMusic && s.frame >= entered) music = true;
    EXPECT_TRUE(music);
}

TEST_F(Ending, DrawsTheEndAndTheContinuesTheWinningGameUsed) {
    Frames(1);
    struct Line {
        const char* text;
        float x, y;
        int halign;
        uint32_t colour;
        float scale;
    };
    const Line lines[] = {
        {"THE", 208, 40, 0, 255, 4},
        {"END", 280, 88, 0, 255, 4},
        {"重试次数 3", 200, 156, 1, 16777215, 1},
        {"感谢你的游玩！下个游戏再见！", 200, 184, 1, 65280, 1},
    };
    for (const Line& l : lines) {
        const TextRecord* t = Text(l.text);
        ASSERT_NE(t, nullptr) << l.text;
        EXPECT_EQ(t->x, l.x) << l.text;
        EXPECT_EQ(t->y, l.y) << l.text;
        EXPECT_EQ(t->halign, l.halign) << l.text;
        EXPECT_EQ(t->colour, l.colour) << l.text;
        EXPECT_EQ(t->xscale, l.scale) << l.text;
        EXPECT_EQ(t->yscale, l.scale) << l.text;
    }
    bool picture = false;
    for (const DrawRecord& d : game.DrawsInFrame(game.Frame()))
        if (d.sprite == 133) picture = true;
    EXPECT_TRUE(picture) << "the ending picture, drawn as the instance's own sprite";
}

struct PressCase {
    const char* name;
    int gap;  // steps from the first press to the second
    bool title;
};

class EndingPresses : public Ending, public ::testing::WithParamInterface<PressCase> {};

TEST_P(EndingPresses, ASecondStartWithin29StepsReturnsToTheTitle) {
    const PressCase& c = GetParam();
    Frames(5);
    Tap();
    EXPECT_EQ(game.Room(), room::r_end) << "one press does nothing visible";
    EXPECT_EQ(game.InstanceNumber(end, "step"), 1);
    Frames(c.gap - 1);
    Tap();
    if (c.title) {
        Frames(1);
        EXPECT_EQ(game.Room(), room::r_title);
        EXPECT_EQ(game.GlobalNumber("death"), 0) << "the game state is reset";
        EXPECT_EQ(game.GlobalNumber("stage"), 0);
    } else {
        // The window lapsed first: this press arms it again, and the next
        // one within it returns.
        EXPECT_EQ(game.Room(), room::r_end);
        EXPECT_EQ(game.InstanceNumber(end, "step"), 1);
        Frames(3);
        Tap();
        Frames(1);
        EXPECT_EQ(game.Room(), room::r_title);
    }
}

INSTANTIATE_TEST_SUITE_P(Gaps, EndingPresses,
                         ::testing::Values(PressCase{"two_steps", 2, true}, PressCase{"step_29", 29, true},
                                           PressCase{"step_30", 30, false}, PressCase{"step_45", 45, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Ending, ItCannotBePaused) {
    const int gs = game.InstancesOf(object::o_game).at(0);
    Tap();
    Frames(1);
    EXPECT_EQ(game.InstanceNumber(gs, "pause"), 0);
    const double t = game.GlobalNumber("time");
    Frames(40);
    EXPECT_EQ(game.GlobalNumber("time"), t + 40) << "the clock runs on";
    EXPECT_EQ(game.Room(), room::r_end);
}

}
}  // namespace Ending_test  // namespace
