// The front-end screens (logo, title, character select, stage card) on the
// harness with their own code only: every other object's events and every
// room's creation code are emptied, and the persistent controllers are
// replaced by fakes whose Create binds what the screens call of them:
//
//   - o_input: start(), up1(0), down1(0), left1(0), right1(0) read the
//     presses the test sets for the frame (g_press); cpad[0], key and pad
//     hold the test's values; sstr holds the labels and key2str(code),
//     pad2str(code) give the code as text.
//   - o_audio: bgm_play(track) and bgm_stop() are recorded with the frame.
//   - o_game: reset_attr() is recorded; its Create sets the globals the
//     screens read (stage 0, two 0, ri 0, time 0).
//   - o_view: the text fonts en and zh are the default font (-1).
//
// url_open, audio_stop_all and audio_play_sound are replaced by recorders
// (no browser opens; the sounds the screens start are listed).
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "GameIndex.h"
#include "GameLinkage.h"
#include "harness/GameHarness.h"

namespace screens {

namespace object = zandorin::object;
namespace room = zandorin::room;

// The presses o_input reports in the frame being run.
struct Presses {
    bool start = false, up = false, down = false, left = false, right = false;
};

struct Call {
    int64_t frame;
    std::string what;  // "bgm_play", "bgm_stop", "reset_attr", "url_open", "audio_stop_all", "sound"
    double arg;        // the track of bgm_play, the sound asset of "sound", else 0
    std::string text;  // the address of url_open
};

extern Presses g_press;
extern std::vector<Call> g_calls;
// o_input's cpad[0] (a gamepad device, negative: none).
extern double g_cpad0;

int ScreensLinkage(CompiledCodeLinkage* linkage);

class ScreensTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Enters the room with the fake controllers made by the logo room.
    void Enter(int room);
    // Runs frames with the presses given for frames counted from 1 after
    // the current one (press(k) for the k-th frame run here).
    void Run(int frames, const std::function<Presses(int k)>& press = {});
    // One frame with these presses.
    void Press(const Presses& p) { Run(1, [&](int) { return p; }); }

    int One(int object);
    // Runs body as code of the instance (self and other the instance).
    void RunOn(int id, const std::function<void()>& body);
    // room_goto(room) called by the instance, then one frame: the room has
    // changed and its Create events have run.
    void GotoRoom(int id, int room);
    double Num(int id, const char* name) const { return game.InstanceNumber(id, name); }
    std::vector<Call> CallsOf(const std::string& what) const;
    // The text draws of the last frame run.
    std::vector<TextRecord> LastTexts() const { return game.TextsInFrame(game.Frame()); }
    std::vector<DrawRecord> LastDraws() const { return game.DrawsInFrame(game.Frame()); }

    GameHarness game;
};

}  // namespace screens
