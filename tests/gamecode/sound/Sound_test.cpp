// The game's sound helpers on the harness, with the game's own data file and
// sounds mixed on the offline device frame by frame: in the start-up room
// (o_logo, o_view) every object event is emptied but two drivers, o_logo's
// Create (runs the test's Create hook) and o_view's Room Start (its Room
// Start hook), so that only the sound code under test runs.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "GameIndex.h"
#include "GameLinkage.h"
#include "audio/Audio_Controls.h"
#include "audio/Audio_Voice.h"
#include "harness/GameCode.h"
#include "harness/GameHarness.h"
#include "library/Library.h"
#include "world/Instance_Lists.h"

namespace Sound_test {
namespace {

namespace code = zandorin::code;
namespace room = zandorin::room;

using Hook = std::function<void()>;
Hook g_create;
Hook g_roomStart;

void RunHook(const char* name, CInstance* self, CInstance* other, const Hook& hook) {
    TwlFrame frame(name, self);
    twl::Code body(frame, self, other);
    if (hook) hook();
}
void DriverCreate(CInstance* self, CInstance* other) { RunHook("test_create", self, other, g_create); }
void DriverRoomStart(CInstance* self, CInstance* other) { RunHook("test_room_start", self, other, g_roomStart); }

int SoundLinkage(CompiledCodeLinkage* linkage) {
    GameLinkage_Fill(linkage);
    GameCode_KeepObjects(linkage);
    linkage->scripts[code::twl_Object_o_logo_Create_0].function = reinterpret_cast<void*>(&DriverCreate);
    linkage->scripts[code::twl_Object_o_view_Other_4].function = reinterpret_cast<void*>(&DriverRoomStart);
    return 0;
}

// Runs body as code of the instance (self and other), as its events would.
void RunOn(int id, const std::function<void()>& body) {
    ASSERT_TRUE(GameCode_RunOn(id, body)) << "no instance " << id;
}

// Placeholder sounds: 18 (snd_boy_born) is a 0.25 s effect, 0 (snd_ending)
// a 100 s music track.
constexpr int kEffect = 18;
constexpr double kEffectSeconds = 0.25;
constexpr int kMusic = 0;
constexpr int kFps = 60;

// The active voices of a sound that are not stopping.
int Voices(int sound) {
    int n = 0;
    for (const CNoise* v : Audio_VoiceTable())
        if (v != nullptr && v->active && !v->Fading() && static_cast<int>(v->soundId) == sound) ++n;
    return n;
}

class GameSound : public ::testing::Test {
protected:
    void TearDown() override {
        g_create = nullptr;
        g_roomStart = nullptr;
    }
    GameHarness game;
};

TEST_F(GameSound, AnEffectInCreateAndMusicInRoomStartEndInOrder) {
    g_create = [] { twl::Call(twl_Script_play_sound, kEffect, 1); };
    g_roomStart = [] { twl::Call(twl_Script_play_sound_loop, kMusic, 10); };
    ASSERT_TRUE(game.Load(TW_GAME_DATA, SoundLinkage)) << game.Error();
    ASSERT_TRUE(game.Start(room::r_logo)) << game.Error();
    // Create runs before Room Start.
    ASSERT_EQ(game.Sounds().size(), 2u);
    EXPECT_EQ(game.Sounds()[0].sound, kEffect);
    EXPECT_FALSE(game.Sounds()[0].loop);
    EXPECT_EQ(game.Sounds()[1].sound, kMusic);
    EXPECT_TRUE(game.Sounds()[1].loop);
    EXPECT_LT(game.Sounds()[0].voice, game.Sounds()[1].voice);

    // The effect runs out after a quarter second of mixed sound: its end is
    // posted at the first audio tick after that, within two device periods.
    const int64_t effectFrames = std::llround(kEffectSeconds * kFps);
    ASSERT_TRUE(game.Step(static_cast<int>(effectFrames) + 6)) << game.Error();
    ASSERT_EQ(game.SoundEnds().size(), 1u);
    const SoundEndRecord first = game.SoundEnds()[0];
    EXPECT_EQ(first.sound, kEffect);
    EXPECT_EQ(first.voice, game.Sounds()[0].voice);
    EXPECT_FALSE(first.stopped);
    EXPECT_GE(first.frame, effectFrames);
    EXPECT_LE(first.frame, effectFrames + 3);
    // The music loops on; stopping it ends it second, as stopped.
    EXPECT_EQ(Voices(kMusic), 1);
    Audio_StopSound(kMusic);
    ASSERT_TRUE(game.Step(2)) << game.Error();
    ASSERT_EQ(game.SoundEnds().size(), 2u);
    EXPECT_EQ(game.SoundEnds()[1].sound, kMusic);
    EXPECT_EQ(game.SoundEnds()[1].voice, game.Sounds()[1].voice);
    EXPECT_TRUE(game.SoundEnds()[1].stopped);
}

TEST_F(GameSound, PlaySoundTwiceLeavesOneVoiceStartedAgain) {
    ASSERT_TRUE(game.Load(TW_GAME_DATA, SoundLinkage)) << game.Error();
    ASSERT_TRUE(game.Start(room::r_logo)) << game.Error();
    const int logo = game.InstancesOf(zandorin::object::o_logo).at(0);
    auto call = [&](auto fn, int sound) {
        RunOn(logo, [&] { twl::Call(fn, sound, 1); });
    };
    call(twl_Script_play_sound, kEffect);
    ASSERT_TRUE(game.Step(6)) << game.Error();
    call(twl_Script_play_sound, kEffect);
    EXPECT_EQ(Voices(kEffect), 1);
    ASSERT_EQ(game.Sounds().size(), 2u);
    // The second voice starts from the beginning: it runs its whole quarter
    // second after the second call, the first was cut.
    const int second = game.Sounds()[1].voice;
    ASSERT_TRUE(game.Step(12)) << game.Error();
    EXPECT_TRUE(Audio_IsPlaying(second));
    ASSERT_EQ(game.SoundEnds().size(), 1u);
    EXPECT_EQ(game.SoundEnds()[0].voice, game.Sounds()[0].voice);
    EXPECT_TRUE(game.SoundEnds()[0].stopped);
    ASSERT_TRUE(game.Step(8)) << game.Error();
    EXPECT_FALSE(Audio_IsPlaying(second));
    ASSERT_EQ(game.SoundEnds().size(), 2u);
    EXPECT_FALSE(game.SoundEnds()[1].stopped);
}

TEST_F(GameSound, PlaySoundLoopLoopsAndRestartsFromTheBeginning) {
    ASSERT_TRUE(game.Load(TW_GAME_DATA, SoundLinkage)) << game.Error();
    ASSERT_TRUE(game.Start(room::r_logo)) << game.Error();
    const int logo = game.InstancesOf(zandorin::object::o_logo).at(0);
    RunOn(logo, [] { twl::Call(twl_Script_play_sound_loop, kEffect, 1); });
    // Four times the effect's length: still one voice, never ended.
    ASSERT_TRUE(game.Step(60)) << game.Error();
    EXPECT_EQ(Voices(kEffect), 1);
    EXPECT_TRUE(game.SoundEnds().empty());
    const int first = game.Sounds().back().voice;
    EXPECT_TRUE(Audio_IsPlaying(first));
    EXPECT_TRUE(Audio_SoundGetLoop(first));
    // Called again it cuts the running loop and starts one new voice.
    RunOn(logo, [] { twl::Call(twl_Script_play_sound_loop, kEffect, 1); });
    ASSERT_TRUE(game.Step(2)) << game.Error();
    EXPECT_EQ(Voices(kEffect), 1);
    ASSERT_EQ(game.SoundEnds().size(), 1u);
    EXPECT_EQ(game.SoundEnds()[0].voice, first);
    EXPECT_TRUE(game.SoundEnds()[0].stopped);
    EXPECT_NE(game.Sounds().back().voice, first);
}

}
}  // namespace Sound_test  // namespace
