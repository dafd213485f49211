// The pause menu of o_game on the game's own controllers (o_view, o_input,
// o_game, o_audio): start opens and closes it while a stage is played; the
// gameplay objects (o_pausable and its descendants, here an after-image that
// fades every step and a stage director) stand still and the clock with them,
// the others run on; player 1's up and down move the cursor; the second entry
// goes back to the title as a new game.
#include <string>
#include <vector>

#include "gamecode/front_end/FrontEndFixture.h"

TWL_FUNCTION(audio_is_paused);

namespace frontend {
namespace Pause_test {
namespace {

namespace object = zandorin::object;
namespace room = zandorin::room;

constexpr int kEnter = 13;
constexpr int kUp1 = 87, kDown1 = 83;    // player 1's W and S
constexpr int kUp2 = 38, kDown2 = 40;    // player 2's arrows
constexpr int kPauseSound = 62;
constexpr double kFade = 0.04;           // an after-image's alpha lost per step

class Pause : public FrontEndTest {
protected:
    void SetUp() override {
        FrontEndTest::SetUp();
        Make(object::o_view);
        Make(object::o_input);
        state = Make(object::o_game);
        Make(object::o_audio);
        ASSERT_TRUE(game.SetGlobal("play", 1));
        // The view's window set-up settles first.
        ASSERT_TRUE(game.Step(2)) << game.Error();
        fading = game.CreateInstance(object::o_boy_shadow, 50, 60);
        ASSERT_GE(fading, 0) << game.Error();
        wall = Make(object::o_solid);
        director = Make(object::o_stage);
    }
    // One frame with the key pressed, then one with it released.
    void Press(int key) {
        game.SetKey(key, true);
        ASSERT_TRUE(game.Step(1)) << game.Error();
        game.SetKey(key, false);
        ASSERT_TRUE(game.Step(1)) << game.Error();
    }
    bool Paused() const { return game.InstanceNumber(state, "pause") == 1; }
    double Sel() const { return game.InstanceNumber(state, "sel"); }
    double Alpha() const { return game.InstanceNumber(fading, "image_alpha"); }
    bool Active(int id) const {
        for (int object : {object::o_boy_shadow, object::o_solid, object::o_stage})
            for (int i : game.InstancesOf(object))
                if (i == id) return true;
        return false;
    }
    bool SpriteExists(double sprite) {
        bool out = false;
        RunOn(state, [&] { out = static_cast<bool>(game::sprite_exists(sprite)); });
        return out;
    }
    int state = -1, fading = -1, wall = -1, director = -1;
};

// Start opens the pause: the screenshot is kept, the gameplay instances stop
// (the after-image's alpha and the clock stand still), the pause sound plays
// over the paused ones; start again resumes exactly where play stopped.
TEST_F(Pause, StartFreezesPlayAndResumesIt) {
    ASSERT_TRUE(game.Step(3)) << game.Error();
    twl::Value voice;
    RunOn(state, [&] { voice = game::audio_play_sound(3, 1, true); });
    const double alpha = Alpha();
    EXPECT_NEAR(alpha, 1 - 3 * kFade, 1e-5);
    const double clock = game.GlobalNumber("time");
    const int64_t before = game.Frame();
    Press(kEnter);
    ASSERT_TRUE(Paused());
    EXPECT_EQ(Sel(), 0);
    const double shot = game.InstanceNumber(state, "pause_bg");
    EXPECT_TRUE(SpriteExists(shot)) << shot;
    EXPECT_FALSE(Active(fading));
    EXPECT_FALSE(Active(director));
    EXPECT_TRUE(Active(wall));
    std::vector<int64_t> pauseSounds;
    for (const SoundRecord& r : game.Sounds())
        if (r.sound == kPauseSound && r.frame > before) pauseSounds.push_back(r.frame - before);
    EXPECT_EQ(pauseSounds, (std::vector<int64_t>{1}));
    bool soundPaused = false;
    RunOn(state, [&] { soundPaused = static_cast<bool>(::audio_is_paused(voice)); });
    EXPECT_TRUE(soundPaused);
    // The end step that opened the pause ran after the frame's steps: the
    // after-image lost its alpha of that frame, then nothing more.
    const double frozenAlpha = alpha - kFade;
    const double frozenClock = clock + 1;
    ASSERT_TRUE(game.Step(40)) << game.Error();
    EXPECT_EQ(game.GlobalNumber("time"), frozenClock);
    EXPECT_FALSE(Active(fading));

    Press(kEnter);
    EXPECT_FALSE(Paused());
    EXPECT_TRUE(Active(fading));
    EXPECT_TRUE(Active(director));
    EXPECT_FALSE(SpriteExists(shot));
    RunOn(state, [&] { soundPaused = static_cast<bool>(::audio_is_paused(voice)); });
    EXPECT_FALSE(soundPaused);
    EXPECT_EQ(game.Room(), room::r_spare);
    // The frame after the closing one runs normally again.
    EXPECT_NEAR(Alpha(), frozenAlpha - kFade, 1e-5);
    EXPECT_EQ(game.GlobalNumber("time"), frozenClock + 1);
}

// Start does nothing outside a played stage.
TEST_F(Pause, StartOutsideAStageDoesNothing) {
    ASSERT_TRUE(game.SetGlobal("play", 0));
    Press(kEnter);
    EXPECT_FALSE(Paused());
    EXPECT_TRUE(Active(fading));
    EXPECT_EQ(game.InstanceNumber(state, "pause_bg"), -1);
}

// The cursor: player 1's up or down flips it once per press, held or not;
// player 2's do nothing; it moves only while paused, and every opening
// starts on the first entry.
TEST_F(Pause, PlayerOnesUpAndDownFlipTheCursor) {
    game.SetKey(kDown1, true);
    ASSERT_TRUE(game.Step(2)) << game.Error();
    game.SetKey(kDown1, false);
    EXPECT_EQ(Sel(), 0) << "not paused";
    Press(kEnter);
    ASSERT_TRUE(Paused());
    struct Case {
        int key;
        int frames;  // held for
        double sel;
    };
    const Case cases[] = {
        {kDown1, 1, 1}, {kDown1, 1, 0}, {kUp1, 1, 1}, {kUp1, 10, 0}, {kDown1, 30, 1}, {kDown2, 1, 1}, {kUp2, 5, 1},
    };
    for (const Case& c : cases) {
        game.SetKey(c.key, true);
        ASSERT_TRUE(game.Step(c.frames)) << game.Error();
        game.SetKey(c.key, false);
        ASSERT_TRUE(game.Step(1)) << game.Error();
        EXPECT_EQ(Sel(), c.sel) << "key " << c.key << " held " << c.frames;
    }
    // Closed on the second entry would leave; put the cursor back and resume,
    // then pause again with the cursor moved: it starts on the first entry.
    Press(kUp1);
    Press(kEnter);
    ASSERT_FALSE(Paused());
    RunOn(state, [] { twl::me[game::sel] = 1; });
    Press(kEnter);
    ASSERT_TRUE(Paused());
    EXPECT_EQ(Sel(), 0);
}

// The menu over the screenshot, drawn only while paused: the 1200 x 720
// shot at a third of its size, the title, the entries with the cursor's
// green, the address line in yellow.
TEST_F(Pause, TheMenuDrawsOverTheShrunkenScreenshot) {
    constexpr uint32_t kWhite = 16777215, kGreen = 65280, kYellow = 65535;
    Press(kEnter);
    ASSERT_TRUE(Paused());
    Press(kDown1);
    game.ClearRecords();
    ASSERT_TRUE(game.Step(1)) << game.Error();
    const double shot = game.InstanceNumber(state, "pause_bg");
    int shots = 0;
    for (const DrawRecord& d : game.DrawsInFrame(game.Frame())) {
        if (d.sprite != static_cast<int>(shot)) continue;
        ++shots;
        EXPECT_EQ(d.x, 0);
        EXPECT_EQ(d.y, 0);
        EXPECT_FLOAT_EQ(d.xscale, 1.0f / 3);
        EXPECT_FLOAT_EQ(d.yscale, 1.0f / 3);
    }
    EXPECT_EQ(shots, 1);
    struct Text {
        const char* text;
        float x, y;
        uint32_t colour;
    };
    const Text texts[] = {
        {"PAUSE", 200, 48, kWhite},
        {"继续游戏", 200, 112, kWhite},
        {"返回标题画面", 200, 124, kGreen},
    };
    const std::vector<TextRecord> drawn = game.TextsInFrame(game.Frame());
    for (const Text& t : texts) {
        bool found = false;
        for (const TextRecord& r : drawn) {
            if (r.text != t.text) continue;
            found = true;
            EXPECT_EQ(r.x, t.x) << t.text;
            EXPECT_EQ(r.y, t.y) << t.text;
            EXPECT_EQ(r.colour, t.colour) << t.text;
        }
        EXPECT_TRUE(found) << t.text;
    }
    bool address = false;
    for (const TextRecord& r : drawn)
        if (r.y == 200 && r.colour == kYellow && r.x == 200) address = true;
    EXPECT_TRUE(address);

    Press(kUp1);
    Press(kEnter);
    ASSERT_FALSE(Paused());
    game.ClearRecords();
    ASSERT_TRUE(game.Step(1)) << game.Error();
    for (const TextRecord& r : game.TextsInFrame(game.Frame())) EXPECT_NE(r.text, "PAUSE");
}

// The second entry: play resumes for the moment it takes to leave, then the
// game state is a new game's and the title room is entered.
TEST_F(Pause, TheSecondEntryReturnsToTheTitleAsANewGame) {
    for (const char* name : {"two", "stage", "death", "ri", "born_step"}) ASSERT_TRUE(game.SetGlobal(name, 1)) << name;
    RunOn(state, [] {
        twl::global[game::lv] = twl::Array{2, 3};
        twl::global[game::hp] = twl::Array{4, 0};
    });
    Press(kEnter);
    ASSERT_TRUE(Paused());
    const double shot = game.InstanceNumber(state, "pause_bg");
    Press(kDown1);
    game.SetKey(kEnter, true);
    ASSERT_TRUE(game.Step(1)) << game.Error();
    game.SetKey(kEnter, false);
    EXPECT_FALSE(Paused());
    EXPECT_FALSE(SpriteExists(shot));
    ASSERT_TRUE(game.Step(1)) << game.Error();
    EXPECT_EQ(game.Room(), 2);
    for (const char* name : {"two", "stage", "death", "ri", "born_step", "play"})
        EXPECT_EQ(game.GlobalNumber(name), 0) << name;
    double lv0 = -1, lv1 = -1, hp0 = -1, hp1 = -1;
    RunOn(state, [&] {
        lv0 = twl::Value(twl::global[game::lv][0]).AsReal();
        lv1 = twl::Value(twl::global[game::lv][1]).AsReal();
        hp0 = twl::Value(twl::global[game::hp][0]).AsReal();
        hp1 = twl::Value(twl::global[game::hp][1]).AsReal();
    });
    EXPECT_EQ(lv0, 0);
    EXPECT_EQ(lv1, 0);
    EXPECT_EQ(hp0, 16);
    EXPECT_EQ(hp1, 16);
    // The controllers live on in the title room; o_game's clock runs again.
    EXPECT_EQ(game.InstancesOf(object::o_game), (std::vector<int>{state}));
}

}  // namespace
}  // namespace Pause_test
}  // namespace frontend
