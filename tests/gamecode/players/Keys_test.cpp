// The character under the game's own input object, driven by keys of the
// default bindings of player 0 (A left, D right, J attack, K jump, L dash):
// a walk, a tapped jump and a sword swing, with the figures of the tuning.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "gamecode/players/MoveFixture.h"

namespace movetest {
namespace Keys_test {
namespace {

constexpr int kLeft = 65;    // A
constexpr int kDown = 83;    // S
constexpr int kRight = 68;   // D
constexpr int kAttack = 74;  // J
constexpr int kJump = 75;    // K
constexpr int kDash = 76;    // L

class KeyboardPlay : public PlayerTest {
protected:
    KeyboardPlay() : PlayerTest(true) {}
    void SixHundredFrames();
    // Runs frames with the keys held in each step (step 1, 2, ... of this call).
    void PlayKeys(int frames, const std::function<std::vector<int>(int)>& held, const std::function<void(int)>& after) {
        for (int step = 1; step <= frames; ++step) {
            const std::vector<int> down = held(step);
            for (int k : {kLeft, kDown, kRight, kAttack, kJump, kDash})
                game.SetKey(k, std::find(down.begin(), down.end(), k) != down.end());
            ASSERT_TRUE(game.Step(1)) << game.Error();
            after(step);
        }
    }
};

TEST_F(KeyboardPlay, WalkJumpDashAndSwingFromTheKeyboard) {
    Floor(200);
    const int boy = Boy(100, 199);
    Born();
    const double x0 = Num(boy, "x");
    const int64_t start = game.Frame();
    std::vector<double> xs, ys;
    std::vector<std::string> states;
    // 1-10 D held: walk 1.6 a step. 11-20 nothing. 21 K tapped: a rise of
    // 19.6. 60 L: a dash of 55.2 in 23 steps. 100- J held: strikes at 100 + 5.
    PlayKeys(
        120,
        [](int step) -> std::vector<int> {
            if (step <= 10) return {kRight};
            if (step == 21) return {kJump};
            if (step == 60) return {kDash};
            if (step >= 100) return {kAttack};
            return {};
        },
        [&](int) {
            xs.push_back(Num(boy, "x"));
            ys.push_back(Num(boy, "y"));
            states.push_back(Text(boy, "anim"));
        });
    EXPECT_EQ(states[0], "walk");
    EXPECT_NEAR(xs[9] - x0, 10 * 1.6, 1e-3);
    EXPECT_EQ(states[10], "stand");
    EXPECT_NEAR(xs[10], xs[9], 1e-3);
    EXPECT_EQ(states[20], "jump");
    const double top = *std::min_element(ys.begin() + 20, ys.begin() + 59);
    EXPECT_NEAR(199 - top, 19.6, 1e-3);
    EXPECT_EQ(states[59], "rush");
    EXPECT_NEAR(xs[59 + 22] - xs[58], 55.2, 1e-3);
    EXPECT_EQ(states[59 + 23], "rush2");
    EXPECT_EQ(states[99], "sword");
    std::vector<int64_t> made;
    for (const InstanceRecord& r : game.Created())
        if (r.object == zandorin::object::o_hitbox_p) made.push_back(r.frame - start);
    EXPECT_EQ(made, (std::vector<int64_t>{105, 120}));
}

// 600 frames of mixed play (the first 30 the birth): four rounds of a walk, a
// jump with an air swing, an air dash steered back, a ground swing, a
// squatting swing and a ground dash, 150 frames each. Nothing
// fails, the character stays on the floor and inside the view, and it never
// holds more than one hitbox.
void KeyboardPlay::SixHundredFrames() {
    Floor(200);
    const int boy = Boy(200, 199);
    int most = 0;
    std::set<std::string> seen;
    PlayKeys(
        600,
        [](int step) -> std::vector<int> {
            const int t = (step - 1) % 150 + 1;
            std::vector<int> k;
            if (t <= 15) k.push_back(kRight);
            if (t >= 16 && t <= 25) k.push_back(kJump);
            if (t == 20 || t == 80 || t == 98) k.push_back(kAttack);
            if (t == 30 || t == 116) k.push_back(kDash);
            if (t >= 35 && t <= 45) k.push_back(kLeft);
            if (t >= 96 && t <= 100) k.push_back(kDown);
            return k;
        },
        [&](int step) {
            SCOPED_TRACE(step);
            const double x = Num(boy, "x"), y = Num(boy, "y");
            EXPECT_GE(x, 8 - 1e-3);
            EXPECT_LE(x, 392 + 1e-3);
            EXPECT_LE(y, 199 + 1e-3);
            seen.insert(Text(boy, "anim"));
            most = std::max(most, static_cast<int>(game.InstancesOf(zandorin::object::o_hitbox_p).size()));
        });
    EXPECT_EQ(most, 1);
    for (const char* state : {"walk", "jump", "land", "rush", "rush2", "arush", "sword", "asword", "squat", "ssword"})
        EXPECT_EQ(seen.count(state), 1u) << state;
    EXPECT_EQ(game.InstancesOf(zandorin::object::o_boy).size(), 1u);
}

TEST_F(KeyboardPlay, SixHundredFramesOfScriptedPlay) { SixHundredFrames(); }

// The same round in the window at the real frame pacing: the loop sleeps each
// frame out to the room speed on the real clock, so the 600 frames take at
// least 600 periods (a busy machine can only make them longer).
class KeyboardPlayRealPace : public KeyboardPlay {
protected:
    KeyboardPlayRealPace() { m_realClock = true; }
};

TEST_F(KeyboardPlayRealPace, SixHundredFramesAtTheRoomSpeed) {
    const int64_t start = game.ClockMicros();
    SixHundredFrames();
    const int64_t period = 1000000 / 60;
    EXPECT_GE(game.ClockMicros() - start, 600 * period * 95 / 100);
}

}  // namespace
}  // namespace Keys_test
}  // namespace movetest
