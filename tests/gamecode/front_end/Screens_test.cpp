// The logo, title, character select and stage card screens, frame by frame
// with scripted presses (see ScreensFixture.h). Expected frames and
// positions come from the screens' stated timings and coordinates.
#include <cmath>
#include <optional>

#include "GameNames.h"
#include "gamecode/front_end/ScreensFixture.h"

namespace screens {
namespace Screens_test {
namespace {

// Colours hold red in the low byte, then green, then blue: kGreen is 255 * 256 = 65280, and
// kOrange is 255 + 160 * 256 + 64 * 65536 = 4235519.
constexpr uint32_t kWhite = 16777215;
constexpr uint32_t kGreen = 65280;
constexpr uint32_t kRed = 255;
constexpr uint32_t kOrange = 4235519;

// Gives the first record whose whole text matches, in the order of the list; a second draw of the
// same text goes unnoticed, so tests that care about repeats count for themselves.
std::optional<TextRecord> FindText(const std::vector<TextRecord>& texts, const std::string& text) {
    for (const TextRecord& t : texts)
        if (t.text == text) return t;
    return std::nullopt;
}
// Both sprite and subimage must match, which lets a test tell apart two frames of one sprite, such
// as the markers of the two players.
std::optional<DrawRecord> FindDraw(const std::vector<DrawRecord>& draws, int sprite, int subimage) {
    for (const DrawRecord& d : draws)
        if (d.sprite == sprite && d.subimage == subimage) return d;
    return std::nullopt;
}

Presses Start() { Presses p; p.start = true; return p; }
Presses Up() { Presses p; p.up = true; return p; }
Presses Down() { Presses p; p.down = true; return p; }
Presses Left() { Presses p; p.left = true; return p; }
Presses Right() { Presses p; p.right = true; return p; }

// ---------------------------------------------------------------- logo

// Input pressed through the whole logo changes nothing of it.
TEST_F(ScreensTest, LogoEntersTheTitleAtFrame200WithOneOfEachController) {
    ASSERT_TRUE(game.Start(room::r_logo)) << game.Error();
    const int logo = One(object::o_logo);
    EXPECT_EQ(Num(logo, "y"), 48);
    EXPECT_FLOAT_EQ(Num(logo, "image_xscale"), 0.3f);
    EXPECT_FLOAT_EQ(Num(logo, "image_yscale"), 0.3f);
    // Made in the order input, game state, music: ascending ids.
    const int in = One(object::o_input), gs = One(object::o_game), au = One(object::o_audio);
    EXPECT_LT(in, gs);
    EXPECT_LT(gs, au);

    // Alarm 0 fires 60 steps after the Create; alarms 1 and 2 are each set by
    // the alarm before them, in the same pass that then counts them down once,
    // so they fire 59 and 79 steps later: 60 + 59 + 79 = 198.
    const auto everything = [](int) { return Presses{true, true, true, true, true}; };
    // 197 is one frame short of the 198 worked out above, so this run must end in the logo room
    // and the single frame after it must leave it.
    Run(197, everything);
    EXPECT_EQ(game.Room(), room::r_logo);
    // The logo is drawn by the default drawing at its place.
    const auto drawn = FindDraw(LastDraws(), 126, 0);
    ASSERT_TRUE(drawn.has_value());
    EXPECT_EQ(drawn->x, 200);
    EXPECT_EQ(drawn->y, 48);
    Run(1, everything);
    EXPECT_EQ(game.Room(), room::r_title);
    // Equal ids show that the controllers were carried into the title room; new ones made there
    // would have other ids, and duplicates would fail in One.
    EXPECT_EQ(One(object::o_input), in);
    EXPECT_EQ(One(object::o_game), gs);
    EXPECT_EQ(One(object::o_audio), au);
    EXPECT_TRUE(game.InstancesOf(object::o_logo).empty());
}

// ---------------------------------------------------------------- title

class TitleTest : public ScreensTest {
protected:
    void SetUp() override {
        ScreensTest::SetUp();
        Enter(room::r_title);
        title = One(object::o_title);
    }
    double Step() const { return Num(title, "step"); }
    double Sel() const { return Num(title, "sel"); }
    // Through the intro, the prompt and its wait to the main menu.
    void ToMenu() {
        // 80 frames end the intro, the 81st takes the start press and sets step 2, and 40 more
        // reach step 3, so the menu opens at frame 121 of a fresh room.
        Run(80);
        Press(Start());
        Run(40);
        ASSERT_EQ(Step(), 3);
    }
    double TempCode(int i) {
        // The value stays -1 if the body does not run, which matches none of the fake codes.
        double v = -1;
        RunOn(title, [&] { v = twl::Value(twl::me[game::tempcode][i]).AsReal(); });
        return v;
    }
    void ToSettings() {
        ToMenu();
        // Two moves down from row 0 land on row 2, the settings row; the helper therefore relies
        // on ToMenu leaving the cursor on the first row.
        Press(Down());
        Press(Down());
        Press(Start());
        ASSERT_EQ(Step(), 5);
    }
    int title = -1;
};

TEST_F(TitleTest, CreateSetsItsFieldsAndStopsEverySound) {
    EXPECT_EQ(game.InstanceText(title, "ver"), "v1.1.0");
    EXPECT_EQ(Num(title, "dx"), -100);
    EXPECT_EQ(Num(title, "pek_y"), 136);
    EXPECT_EQ(Num(title, "step"), 0);
    EXPECT_EQ(game.GlobalNumber("play"), 0);
    EXPECT_EQ(CallsOf("audio_stop_all").size(), 1u);
}

TEST_F(TitleTest, IntroRunsItsThreePhasesIn80StepsAndIgnoresStart) {
    struct Point {
        int frame;
        double ky, dx, img, sel, step;
    };
    // Reveal 8 a step to 134 (17 steps), slide 8 a step from -100 to 200 (38),
    // frames 0.2 a step to 5 (25).
    const Point points[] = {
        {1, 8, -100, 0, 0, 0},   {16, 128, -100, 0, 0, 0}, {17, 134, -100, 0, 1, 0},
        {18, 134, -92, 0, 1, 0}, {54, 134, 196, 0, 1, 0},  {55, 134, 200, 0, 2, 0},
        {60, 134, 200, 1, 2, 0}, {79, 134, 200, 4.8, 2, 0}, {80, 134, 200, 0, 0, 1},
    };
    // The points give frames since entry, while Run takes a number of frames to add, so done holds
    // how far the test has come: the step from point 1 to point 16 runs 15 frames. Both movements
    // are cut off at their ends: 17 * 8 = 136 is held to 134, and -100 + 38 * 8 = 204 is held to
    // 200.
    int done = 0;
    for (const Point& p : points) {
        SCOPED_TRACE(p.frame);
        Run(p.frame - done, [](int) { return Start(); });
        done = p.frame;
        EXPECT_EQ(Num(title, "ky"), p.ky);
        EXPECT_EQ(Num(title, "dx"), p.dx);
        // img is a sum of 0.2 steps and so is not exact: frame 79 is the 24th step after the
        // slide, 24 * 0.2 = 4.8. The next one reaches 5, which sets img back to 0 and opens the
        // prompt.
        EXPECT_NEAR(Num(title, "img"), p.img, 1e-9);
        EXPECT_EQ(Sel(), p.sel);
        EXPECT_EQ(Step(), p.step);
    }
    EXPECT_TRUE(CallsOf("bgm_stop").empty());
    // The logo lands with sound 10 at the end of the reveal; start played none.
    ASSERT_EQ(CallsOf("sound").size(), 1u);
    EXPECT_EQ(CallsOf("sound")[0].arg, 10);
    EXPECT_EQ(CallsOf("sound")[0].frame, 17);
    // The picture is drawn at (dx, 10) with the whole part of img.
    const auto slide = FindDraw(LastDraws(), 282, 0);
    ASSERT_TRUE(slide.has_value());
    EXPECT_EQ(slide->x, 200);
    EXPECT_EQ(slide->y, 10);
}

TEST_F(TitleTest, TitleTuneStarts80StepsAfterTheRevealUnlessStartCameFirst) {
    // The reveal ends at frame 17 and the tune follows 80 steps later, at 17 + 80 = 97; frame 96
    // is the last silent one.
    Run(96);
    EXPECT_TRUE(CallsOf("bgm_play").empty());
    Run(1);
    ASSERT_EQ(CallsOf("bgm_play").size(), 1u);
    EXPECT_EQ(CallsOf("bgm_play")[0].frame, 97);
    EXPECT_EQ(CallsOf("bgm_play")[0].arg, 12);
}

TEST_F(TitleTest, StartOnThePromptBeforeTheTuneCancelsIt) {
    Run(80);
    Press(Start());
    EXPECT_EQ(Step(), 2);
    // The press falls in frame 81, 16 frames before the tune would have begun at 97.
    ASSERT_EQ(CallsOf("bgm_stop").size(), 1u);
    EXPECT_EQ(CallsOf("bgm_stop")[0].frame, 81);
    // The first of the two sounds is the one from the end of the reveal, so the confirm sound is
    // at index 1.
    ASSERT_EQ(CallsOf("sound").size(), 2u);
    EXPECT_EQ(CallsOf("sound")[1].arg, 21);
    EXPECT_EQ(CallsOf("sound")[1].frame, 81);
    // This goes on to frame 201, far past 97, so a tune that was merely delayed a little would
    // show up too.
    Run(120);
    EXPECT_TRUE(CallsOf("bgm_play").empty());
    // 40 steps after start the main menu shows.
    EXPECT_EQ(Step(), 3);
}

TEST_F(TitleTest, PromptBlinksTwentyStepsInForty) {
    Run(80);
    struct Case {
        double time;
        bool shown;
    };
    // The times sit on both sides of each change: the prompt shows while time modulo 40 is below
    // 20, so 19 shows it, 20 hides it, and 40 counts as 0 again. The test sets time itself because
    // the fake game state only gives it a starting value.
    for (const Case& c : {Case{0, true}, Case{19, true}, Case{20, false}, Case{39, false}, Case{40, true}}) {
        SCOPED_TRACE(c.time);
        ASSERT_TRUE(game.SetGlobal("time", c.time));
        Run(1);
        const auto prompt = FindText(LastTexts(), "按回车键开始");
        EXPECT_EQ(prompt.has_value(), c.shown);
        if (prompt) {
            EXPECT_EQ(prompt->x, 200);
            EXPECT_EQ(prompt->y, 136);
            EXPECT_EQ(prompt->halign, 1);
            EXPECT_EQ(prompt->colour, kWhite);
        }
    }
    // Once start is accepted the prompt stays in every frame.
    Press(Start());
    // 20 and 39 are the first and last times of the hidden half, where the blinking prompt would
    // be missing. The two frames lie well inside the 40-step wait, so the menu has not yet
    // replaced the prompt.
    for (double t : {20.0, 39.0}) {
        ASSERT_TRUE(game.SetGlobal("time", t));
        Run(1);
        EXPECT_TRUE(FindText(LastTexts(), "按回车键开始").has_value()) << t;
    }
}

TEST_F(TitleTest, MenuRowsCursorAndVersionAreDrawnAtTheirPlaces) {
    ToMenu();
    // Moving off the first row proves that the green colour follows the cursor and is not fixed to
    // row 0.
    Press(Down());
    const std::vector<TextRecord> texts = LastTexts();
    const char* rows[] = {"单人游戏", "双人游戏", "游戏设置", "联系作者"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(rows[i]);
        const auto t = FindText(texts, rows[i]);
        ASSERT_TRUE(t.has_value());
        EXPECT_EQ(t->x, 200);
        // Rows are 12 apart, giving y 136, 148, 160 and 172.
        EXPECT_EQ(t->y, 136 + 12 * i);
        EXPECT_EQ(t->halign, 1);
        EXPECT_EQ(t->colour, i == 1 ? kGreen : kWhite);
    }
    const auto version = FindText(texts, "v1.1.0");
    ASSERT_TRUE(version.has_value());
    EXPECT_EQ(version->x, 256);
    EXPECT_EQ(version->y, 40);
    EXPECT_EQ(version->halign, 0);
    EXPECT_EQ(version->colour, kRed);
    const auto picture = FindDraw(LastDraws(), 251, 0);
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->x, 240);
    EXPECT_EQ(picture->y, 100);
    // The two credit lines.
    int credits = 0;
    for (const TextRecord& t : texts)
        if (t.x == 200 && (t.y == 200 || t.y == 216)) ++credits;
    EXPECT_EQ(credits, 2);
}

TEST_F(TitleTest, CursorWrapsAndStageFollowsLeftRightOnThePlayRows) {
    ToMenu();
    struct Move {
        const char* what;
        Presses press;
        double sel, stage;
        const char* label;  // "" when none is drawn
    };
    // The moves build on each other: each row starts from the sel and stage the one before it
    // left, so adding or reordering rows changes the expected values after it. Stage runs from 0
    // to 6 and wraps both ways, and the label shows stage + 1, with none for stage 0. The last two
    // rows press two directions at once. Down is handled first: from contact it wraps to row 0
    // with the stage cleared, and right then raises it to 1.
    const Move moves[] = {
        {"up from the first row", Up(), 3, 0, ""},
        {"down from the last row", Down(), 0, 0, ""},
        {"right 1", Right(), 0, 1, "s2"},
        {"right 2", Right(), 0, 2, "s3"},
        {"right 3", Right(), 0, 3, "s4"},
        {"right 4", Right(), 0, 4, "s5"},
        {"right 5", Right(), 0, 5, "s6"},
        {"right 6", Right(), 0, 6, "s7"},
        {"right past 6 wraps", Right(), 0, 0, ""},
        {"left from 0 wraps", Left(), 0, 6, "s7"},
        {"down clears the stage", Down(), 1, 0, ""},
        {"left on the second row", Left(), 1, 6, "s7"},
        {"down to settings clears it", Down(), 2, 0, ""},
        {"right on settings does nothing", Right(), 2, 0, ""},
        {"left on contact does nothing", Presses{false, false, true, true, false}, 3, 0, ""},
        {"down and right together: move, then stage from 0", Presses{false, false, true, false, true}, 0, 1, "s2"},
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(m.what);
        Press(m.press);
        EXPECT_EQ(Sel(), m.sel);
        EXPECT_EQ(game.GlobalNumber("stage"), m.stage);
        int labels = 0;
        for (const TextRecord& t : LastTexts()) {
            // The labels "s2" to "s7" are recognised by their shape and not by the expected text,
            // so a stale or doubled label is caught as well.
            if (t.text.size() == 2 && t.text[0] == 's') {
                ++labels;
                EXPECT_EQ(t.text, m.label);
                EXPECT_EQ(t.x, 256);
                EXPECT_EQ(t.y, 138);
            }
        }
        EXPECT_EQ(labels, m.label[0] != 0 ? 1 : 0);
    }
}

TEST_F(TitleTest, ConfirmingTwoPlayersSetsTwoAtOnceAndIgnoresInputForFortySteps) {
    ToMenu();
    Press(Down());
    // The frame the press below runs in. Adding 38 and then 1 frame gives confirmed + 39, still in
    // the title room; the next frame is the 40th after the press and changes it.
    const int64_t confirmed = game.Frame() + 1;
    // Drops the sounds of the intro and the prompt, so that the count below holds the confirm
    // alone.
    g_calls.clear();
    Press(Start());
    ASSERT_EQ(CallsOf("sound").size(), 1u);
    EXPECT_EQ(CallsOf("sound")[0].arg, 21);
    EXPECT_EQ(game.GlobalNumber("two"), 1);
    EXPECT_EQ(Step(), 4);
    // Presses in the wait change nothing; the menu stays drawn.
    Run(38, [](int k) { return k % 2 ? Down() : Start(); });
    EXPECT_EQ(Sel(), 1);
    EXPECT_EQ(Step(), 4);
    EXPECT_TRUE(FindText(LastTexts(), "双人游戏").has_value());
    EXPECT_EQ(game.Room(), room::r_title);
    Run(1);
    EXPECT_EQ(game.Frame(), confirmed + 39);
    EXPECT_EQ(game.Room(), room::r_title);
    Run(1);
    EXPECT_EQ(game.Room(), room::r_select);
}

TEST_F(TitleTest, ConfirmingOnePlayerSetsTwoToZero) {
    // The fake game state starts with two at 0, so it is set to 1 first; otherwise the check would
    // pass even if the confirm wrote nothing.
    ASSERT_TRUE(game.SetGlobal("two", 1));
    ToMenu();
    Press(Start());
    EXPECT_EQ(game.GlobalNumber("two"), 0);
    // 39 frames after the press the title room is still there, and the 40th leaves it, the same
    // wait as for two players.
    Run(39);
    EXPECT_EQ(game.Room(), room::r_title);
    Run(1);
    EXPECT_EQ(game.Room(), room::r_select);
}

TEST_F(TitleTest, ContactOpensThePageAtMostOnceIn180Steps) {
    ToMenu();
    // Up from row 0 wraps to the contact row, the last one.
    Press(Up());
    ASSERT_EQ(Sel(), 3);
    struct Case {
        double time;
        size_t opened;  // pages opened so far
    };
    // The page opens at time 10, and 190 - 10 = 180 is still too soon, while 191 is enough. The
    // refused press at 100 must not restart the wait, or 191 would be only 91 steps after it and
    // refused too.
    for (const Case& c : {Case{10, 1}, Case{100, 1}, Case{190, 1}, Case{191, 2}}) {
        SCOPED_TRACE(c.time);
        ASSERT_TRUE(game.SetGlobal("time", c.time));
        Press(Start());
        EXPECT_EQ(CallsOf("url_open").size(), c.opened);
        // Contact leaves the menu open at step 3, which is what lets the loop press start again
        // without walking back to the row.
        EXPECT_EQ(Step(), 3);
    }
    // Only the start of the address is checked, so the page can change without breaking the test.
    EXPECT_EQ(CallsOf("url_open")[0].text.rfind("https://", 0), 0u);
}

TEST_F(TitleTest, SettingsMenuWrapsAndBackReturnsToTheSettingsRow) {
    ToSettings();
    EXPECT_EQ(Sel(), 0);
    // The three rows wrap: up from row 0 gives 2, and down from 2 gives 0. Two more downs then put
    // the cursor on the back row, drawn at 136 + 2 * 12 = 160.
    Press(Up());
    EXPECT_EQ(Sel(), 2);
    Press(Down());
    EXPECT_EQ(Sel(), 0);
    Press(Down());
    Press(Down());
    const auto back = FindText(LastTexts(), "返回");
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->y, 136 + 24);
    EXPECT_EQ(back->colour, kGreen);
    Press(Start());
    EXPECT_EQ(Step(), 3);
    // The cursor is on the main menu's settings row, not on its first row, although back also
    // happens to be row 2 here.
    EXPECT_EQ(Sel(), 2);
    // The settings menu plays no sound: the last one is the prompt's confirm.
    EXPECT_EQ(CallsOf("sound").back().frame, 81);
}

TEST_F(TitleTest, GamepadRowWithoutAGamepadShowsTheMessageUntilStart) {
    ToSettings();
    Press(Down());
    Press(Start());
    // g_cpad0 is -1 in this fixture, so the gamepad row leads to the message at step 8 instead of
    // the binding screen at step 7.
    EXPECT_EQ(Step(), 8);
    const auto message = FindText(LastTexts(), "尚未连接游戏手柄");
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->x, 200);
    EXPECT_EQ(message->y, 112);
    EXPECT_EQ(message->halign, 1);
    // Neither direction closes the message; only start does, and it returns to the gamepad row, 1.
    Press(Down());
    Press(Up());
    EXPECT_EQ(Step(), 8);
    Press(Start());
    EXPECT_EQ(Step(), 5);
    EXPECT_EQ(Sel(), 1);
}

// The entry to the binding screens (the screens themselves:
// KeyConfig_test.cpp); the keyboard screen is left by its back row.
class TitleWithPadTest : public TitleTest {
protected:
    void SetUp() override {
        // Must come before the base SetUp, which enters the room and so creates the fake input;
        // its Create copies g_cpad0 into cpad, and a later change would not reach it.
        g_cpad0 = 0;
        TitleTest::SetUp();
    }
};

TEST_F(TitleWithPadTest, BindingScreensCopyTheBindingsOnEntry) {
    struct Case {
        const char* what;
        int row;
        double step;
        int count;      // bindings copied
        double first;   // o_input's first binding of that kind
        double backSel; // the settings row the screen comes back to
    };
    // The keyboard case comes first because its screen is left again at the end of the pass; the
    // gamepad screen stays open, so nothing can follow it without leaving it first.
    for (const Case& c : {Case{"keyboard", 0, 6, 16, 100, 0}, Case{"gamepad", 1, 7, 8, 32769, 1}}) {
        SCOPED_TRACE(c.what);
        // The first pass walks from the intro to the settings; the second is already there, and
        // walking again would expect an intro that is over.
        if (Step() != 5) ToSettings();
        while (Sel() != c.row) Press(Down());
        Press(Start());
        EXPECT_EQ(Step(), c.step);
        // Checking each slot against first + i also proves the order: the keyboard copy must read
        // 100 to 115 and the gamepad copy 32769 to 32776.
        for (int i = 0; i < c.count; ++i) EXPECT_EQ(TempCode(i), c.first + i) << i;
        if (c.step == 6) {
            // One move up from where the screen opens reaches the back row, and start there
            // returns to the settings row it was opened from.
            Press(Up());
            Press(Start());
            EXPECT_EQ(Step(), 5);
            EXPECT_EQ(Sel(), c.backSel);
        }
    }
}

// ---------------------------------------------------------------- select

class SelectTest : public ScreensTest {
protected:
    void EnterSelect(double two, double ri) {
        Enter(room::r_select);
        // Set after entering, because the fake game state's Create writes 0 to both globals when
        // the controllers are made.
        ASSERT_TRUE(game.SetGlobal("two", two));
        ASSERT_TRUE(game.SetGlobal("ri", ri));
        sel = One(object::o_select);
    }
    int sel = -1;
};

TEST_F(SelectTest, TitleChoiceNamesAndPortraitsAreDrawnAtTheirPlaces) {
    EnterSelect(0, 0);
    // One frame has to run after the globals are set, since the draws examined are those of the
    // last frame.
    Run(1);
    const auto title = FindText(LastTexts(), "角色选择");
    ASSERT_TRUE(title.has_value());
    EXPECT_EQ(title->x, 200);
    EXPECT_EQ(title->y, 40);
    EXPECT_EQ(title->halign, 1);
    EXPECT_EQ(title->colour, kOrange);
    EXPECT_EQ(title->xscale, 2);
    EXPECT_EQ(title->yscale, 2);
    struct Name {
        const char* text;
        float x;
    };
    for (const Name& n : {Name{"BRANOC", 136}, Name{"ILVEN", 264}}) {
        const auto t = FindText(LastTexts(), n.text);
        ASSERT_TRUE(t.has_value()) << n.text;
        EXPECT_EQ(t->x, n.x);
        EXPECT_EQ(t->y, 160);
        EXPECT_EQ(t->colour, kWhite);
    }
    for (int frame = 0; frame < 2; ++frame) {
        const auto p = FindDraw(LastDraws(), 307, frame);
        ASSERT_TRUE(p.has_value()) << frame;
        // The two portraits are 128 apart, the same distance as the names at 136 and 264 and the
        // markers below them.
        EXPECT_EQ(p->x, frame == 0 ? 104 : 232);
        EXPECT_EQ(p->y, 80);
    }
}

TEST_F(SelectTest, LeftAndRightToggleTheChoiceAndMarkersFollowTheMode) {
    EnterSelect(0, 1);
    struct Case {
        const char* what;
        Presses press;
        double two;
        double ri;
    };
    // ri carries over from row to row: 1, 0, 1, 0, 0, 1. Only two is set anew for each case, so a
    // change of order changes the expected choices. Left and right pressed together count as one
    // toggle; two would cancel out and leave ri as it was.
    const Case cases[] = {
        {"opens on the last choice", Presses{}, 0, 1},
        {"right toggles", Right(), 0, 0},
        {"left toggles too", Left(), 0, 1},
        {"both toggle once", Presses{false, false, false, true, true}, 0, 0},
        {"two players", Presses{}, 1, 0},
        {"two players, toggled", Right(), 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(game.SetGlobal("two", c.two));
        Press(c.press);
        EXPECT_EQ(game.GlobalNumber("ri"), c.ri);
        const bool toggled = c.press.left || c.press.right;
        // The last sound belongs to this frame exactly when the choice was toggled, so the check
        // covers both a missing sound and one played without a toggle.
        EXPECT_EQ(!CallsOf("sound").empty() && CallsOf("sound").back().frame == game.Frame(), toggled);
        if (toggled) {
            EXPECT_EQ(CallsOf("sound").back().arg, 43);
        }
        const std::vector<DrawRecord> draws = LastDraws();
        const auto p1 = FindDraw(draws, 260, 0);
        ASSERT_TRUE(p1.has_value());
        // The first player's marker is at 128 for choice 0 and 256 for choice 1.
        EXPECT_EQ(p1->x, 128 + 128 * c.ri);
        EXPECT_EQ(p1->y, 176);
        const auto p2 = FindDraw(draws, 260, 1);
        ASSERT_EQ(p2.has_value(), c.two == 1);
        if (p2) {
            // The second player gets the other character: with ri 1 the first marker is at 256 and
            // this one at 128 + 128 * 0 = 128.
            EXPECT_EQ(p2->x, 128 + 128 * (1 - c.ri));
            EXPECT_EQ(p2->y, 176);
        }
    }
}

TEST_F(SelectTest, ToggleAndStartTogetherOnlyToggle) {
    EnterSelect(0, 0);
    // The fields are in the order start, up, down, left, right, so this is start with right. The
    // toggle wins and the confirm is dropped: step stays 0 and only the toggle's sound is heard.
    Press(Presses{true, false, false, false, true});
    EXPECT_EQ(game.GlobalNumber("ri"), 1);
    ASSERT_EQ(CallsOf("sound").size(), 1u);
    EXPECT_EQ(CallsOf("sound")[0].arg, 43);
    EXPECT_EQ(Num(sel, "step"), 0);
}

TEST_F(SelectTest, StartConfirmsWaitsFadesAndEntersTheCard80StepsLater) {
    EnterSelect(1, 0);
    Press(Start());
    EXPECT_EQ(Num(sel, "step"), 1);
    ASSERT_EQ(CallsOf("sound").size(), 1u);
    EXPECT_EQ(CallsOf("sound")[0].arg, 21);
    // Presses after start change nothing.
    Run(49, [](int k) { return k % 2 ? Right() : Start(); });
    EXPECT_EQ(game.GlobalNumber("ri"), 0);
    EXPECT_EQ(Num(sel, "step"), 1);
    EXPECT_EQ(Num(sel, "alpha"), 0);
    EXPECT_EQ(CallsOf("sound").size(), 1u);
    // Alarm 0 fires 50 steps after start; the fade's first step follows in
    // the same frame, 0.04 a step; the room changes in its 30th step, the
    // 80th step counting the start press.
    Run(1);
    EXPECT_EQ(Num(sel, "step"), 2);
    EXPECT_NEAR(Num(sel, "alpha"), 0.04, 1e-9);
    // The 25th fade step gives 25 * 0.04 = 1.0, but the room does not change yet: alpha keeps
    // rising to 29 * 0.04 = 1.16 four frames later. Counting the press as 1, that is 1 + 49 + 1 +
    // 24 + 4 = 79, and the next frame is the 80th.
    Run(24);
    EXPECT_NEAR(Num(sel, "alpha"), 1.0, 1e-9);
    Run(4);
    EXPECT_EQ(game.Room(), room::r_select);
    EXPECT_NEAR(Num(sel, "alpha"), 1.16, 1e-9);
    Run(1);
    EXPECT_EQ(game.Room(), room::r_cutscene);
}

// ---------------------------------------------------------------- card

TEST_F(ScreensTest, StageCardShowsTheStageAndEntersItsFirstRoomAfter210Steps) {
    struct Case {
        double stage;
        const char* text;
        int room;
    };
    // The card shows stage + 1, except for stage 6, which has its own text; each stage also leads
    // to its own room.
    const Case cases[] = {{0, "STAGE 1", 5}, {1, "STAGE 2", 9}, {5, "STAGE 6", 18}, {6, "FINAL STAGE", 21}};
    Enter(room::r_spare);
    // The instance that calls room_goto for each case. It outlives the room changes, so the same
    // id serves the whole loop, whichever room the case before ended in.
    const int keeper = One(object::o_game);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Without this the counts of 1 below would fail from the second case on, as each card adds
        // its own calls.
        g_calls.clear();
        ASSERT_TRUE(game.SetGlobal("stage", c.stage));
        // Both globals get values other than 0 first, so the zeros found after entry must have
        // been written by the card.
        ASSERT_TRUE(game.SetGlobal("play", 1));
        ASSERT_TRUE(game.SetGlobal("born_step", 300));
        GotoRoom(keeper, room::r_cutscene);
        ASSERT_EQ(game.Room(), room::r_cutscene);
        // GotoRoom has already run the frame that enters the card, so the 209 and 1 frames that
        // follow are counted from it and end at entered + 210.
        const int64_t entered = game.Frame();
        EXPECT_EQ(game.GlobalNumber("play"), 0);
        EXPECT_EQ(game.GlobalNumber("born_step"), 0);
        ASSERT_EQ(CallsOf("bgm_play").size(), 1u);
        EXPECT_EQ(CallsOf("bgm_play")[0].arg, 40);
        EXPECT_EQ(CallsOf("reset_attr").size(), 1u);
        // Input is not read: presses change nothing.
        Run(209, [](int) { return Presses{true, true, true, true, true}; });
        EXPECT_EQ(game.Room(), room::r_cutscene);
        const auto card = FindText(LastTexts(), c.text);
        ASSERT_TRUE(card.has_value());
        EXPECT_EQ(card->x, 200);
        EXPECT_EQ(card->y, 112);
        EXPECT_EQ(card->halign, 1);
        EXPECT_EQ(card->colour, kWhite);
        EXPECT_EQ(card->xscale, 1);
        Run(1);
        EXPECT_EQ(game.Frame(), entered + 210);
        EXPECT_EQ(game.Room(), c.room);
    }
}

}  // namespace
}  // namespace Screens_test
}  // namespace screens
