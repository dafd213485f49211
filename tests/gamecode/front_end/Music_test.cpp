// o_audio's background music on the harness's offline sound device: loop
// points (the intro plays once, the overshoot past the loop end carries over
// to the loop start, a sound that ends early starts again at its loop start),
// replacing a track, the fades of bgm_stop, bgm_mute and bgm_unmute, and a
// track without loop points that can be asked for again once it has ended.
// Positions move 1/60 s per frame on the fake clock.
#include <cmath>
#include <string>

#include "gamecode/front_end/FrontEndFixture.h"

namespace frontend {
namespace Music_test {
namespace {

TWL_FUNCTION(audio_sound_get_track_position);
TWL_FUNCTION(audio_sound_set_track_position);
TWL_FUNCTION(audio_sound_get_gain);
TWL_FUNCTION(audio_is_playing);
TWL_FUNCTION(ds_map_exists);
TWL_FUNCTION(ds_map_find_value);
TWL_FUNCTION(array_get);
TWL_FUNCTION(array_length);

namespace object = zandorin::object;
using twl::Value;
constexpr double kFrame = 1.0 / 60.0;
constexpr double kNear = 0.002;  // a position is within a tenth of a frame
// The music is streamed: a track takes a seek at the audio tick after the
// frame's mix, and its decoder seeks in whole milliseconds, so each seek may
// leave the position up to a frame behind.
constexpr double kSeekNear = kFrame + 0.002;

class Music : public FrontEndTest {
protected:
    void SetUp() override {
        FrontEndTest::SetUp();
        audio = Make(object::o_audio);
        probe = Make(object::o_solid);
    }
    Value Track(int i) {
        Value v;
        RunOn(audio, [&] { v = twl::me[game::PrimaryTrack][i]; });
        return v;
    }
    double Voice() { return Track(1).AsReal(); }
    // A builtin's answer, asked from an instance that outlives o_audio.
    double Number(const std::function<Value()>& f) {
        double v = -1;
        RunOn(probe, [&] { v = f().AsReal(); });
        return v;
    }
    double Position() {
        const double voice = Voice();
        return Number([&] { return audio_sound_get_track_position(voice); });
    }
    void Seek(double seconds) {
        const double voice = Voice();
        RunOn(audio, [&] { audio_sound_set_track_position(voice, seconds); });
    }
    double Gain() {
        const double voice = Voice();
        return Number([&] { return audio_sound_get_gain(voice); });
    }
    bool Playing(double voice) { return Number([&] { return audio_is_playing(voice); }) > 0.5; }
    void Play(double sound) { Method(audio, game::bgm_play, sound); }
    void Frames(int n) { ASSERT_TRUE(game.Step(n)) << game.Error(); }
    // Sounds started of one asset so far.
    int Started(int sound) {
        int n = 0;
        for (const SoundRecord& r : game.Sounds()) n += r.sound == sound;
        return n;
    }
    int audio = -1, probe = -1;
};

TEST_F(Music, CreateHoldsNoTrackAndTheLoopTable) {
    EXPECT_EQ(Track(0).AsReal(), 0);
    EXPECT_EQ(Voice(), -4);
    EXPECT_EQ(Track(2).AsReal(), 0);
    EXPECT_EQ(Number([&] { return array_length(Track(3)); }), 0);
    EXPECT_EQ(Track(4).AsReal(), -4);
    EXPECT_EQ(game.InstanceNumber(audio, "persistent"), 1);
    struct Row {
        int sound;
        double start, end;
    };
    const Row rows[] = {{35, 0, 52.21},    {55, 0, 46.31},    {16, 0, 50.31},    {50, 3.18, 28.75}, {42, 0, 44.72},
                        {25, 0, 52.69},    {26, 0, 43.19},    {19, 0, 59.26},    {6, 1.39, 20.57},  {56, 6.38, 19.17},
                        {36, 6.42, 44.85}, {54, 1.65, 27.15}, {0, 13.29, 98.51}};
    const double map = game.InstanceNumber(audio, "TrackLoopData");
    for (const Row& r : rows) {
        const auto point = [&](int i) { return Number([&] { return array_get(ds_map_find_value(map, r.sound), i); }); };
        EXPECT_EQ(point(0), r.start) << r.sound;
        EXPECT_EQ(point(1), r.end) << r.sound;
    }
    for (int sound : {12, 40, 47}) EXPECT_FALSE(Number([&] { return ds_map_exists(map, sound); }) > 0.5) << sound;
}

TEST_F(Music, PlayStartsAOneShotSoundWithItsLoopPoints) {
    Play(35);
    Frames(1);
    ASSERT_EQ(Started(35), 1);
    EXPECT_FALSE(game.Sounds().back().loop);
    EXPECT_EQ(Track(4).AsReal(), 35);
    EXPECT_EQ(Number([&] { return array_get(Track(3), 1); }), 52.21);
    EXPECT_GT(Voice(), 0);
    // The same track asked for again changes nothing.
    const double voice = Voice();
    Frames(30);
    Play(35);
    Frames(1);
    EXPECT_EQ(Started(35), 1);
    EXPECT_EQ(Voice(), voice);
    EXPECT_NEAR(Position(), 32 * kFrame, kNear);
}

// Past its loop end a track goes on at loop start + the overshoot.
TEST_F(Music, PassingTheLoopEndCarriesTheOvershoot) {
    struct Case {
        int sound;
        double seek, start, end;
    };
    const Case cases[] = {
        {35, 52.23, 0, 52.21},  {35, 53.0, 0, 52.21}, {50, 28.80, 3.18, 28.75},
        {6, 21.0, 1.39, 20.57}, {0, 98.60, 13.29, 98.51},
    };
    for (const Case& c : cases) {
        Play(c.sound);
        Frames(1);
        Seek(c.seek);
        Frames(1);
        // The end step moved it, then the frame's sound played on.
        EXPECT_NEAR(Position(), c.start + (c.seek - c.end) + kFrame, 2 * kSeekNear) << c.sound << " at " << c.seek;
        EXPECT_EQ(Started(c.sound), 1) << c.sound;
        Method(audio, game::bgm_stop);
        Frames(2);
        game.ClearRecords();
    }
}

// Track 0 plays its first 13.29 s once, then loops 13.29 .. 98.51.
TEST_F(Music, AnIntroPlaysOnceThenTheLoop) {
    Play(0);
    Frames(60);
    EXPECT_NEAR(Position(), 60 * kFrame, kNear);
    Seek(98.5);
    Frames(1);  // read 98.5 at the end step: not yet past the end
    EXPECT_NEAR(Position(), 98.5 + kFrame, kSeekNear);
    Frames(1);  // read 98.5167 (or just past 98.51): back to 13.29 + the overshoot
    EXPECT_NEAR(Position(), 13.29 + (98.5 + kFrame - 98.51) + kFrame, 2 * kSeekNear);
    Frames(120);
    EXPECT_NEAR(Position(), 13.29 + (98.5 + kFrame - 98.51) + 121 * kFrame, 2 * kSeekNear);
    EXPECT_EQ(Started(0), 1);
}

// A loop end beyond the sound's length: when the sound runs out, it is
// started again at the loop start; not while bgm_stop is fading it out.
TEST_F(Music, ASoundThatEndsEarlyStartsAgainAtItsLoopStart) {
    Method(audio, game::bgm_setloop, 40, 1.0, 10.0);  // track 40 is 4 s long
    Play(40);
    Frames(1);
    const double first = Voice();
    Seek(3.99);
    int frames = 0;
    while (Voice() == first && frames < 10) {
        Frames(1);
        ++frames;
    }
    ASSERT_LT(frames, 10) << "never started again";
    EXPECT_EQ(Started(40), 2);
    EXPECT_TRUE(Playing(Voice()));
    EXPECT_NEAR(Position(), 1.0 + kFrame, kSeekNear);

    // With a slow bgm_stop under way it is not started again.
    Method(audio, game::bgm_stop, 10);
    Seek(3.99);
    Frames(10);
    EXPECT_EQ(Started(40), 2);
}

// bgm_stop(): silent at the next end step; the sound stops and the record
// clears at the one after. Asking for the same track meanwhile is ignored.
TEST_F(Music, StopFadesInOneStepAndStopsInTheNext) {
    Play(35);
    Frames(10);
    const double voice = Voice();
    Method(audio, game::bgm_stop);
    EXPECT_EQ(Track(0).AsReal(), 3);
    EXPECT_EQ(Track(2).AsReal(), 0);
    Frames(1);
    EXPECT_EQ(Gain(), 0);
    EXPECT_EQ(Voice(), voice);
    Play(35);  // the current track: ignored, the stop goes on
    EXPECT_EQ(Track(0).AsReal(), 3);
    const int64_t before = game.Frame();
    Frames(1);
    EXPECT_EQ(Voice(), -4);
    EXPECT_EQ(Track(4).AsReal(), -4);
    EXPECT_EQ(Track(0).AsReal(), 0);
    // The device reports the end of the stopped sound by the next frame.
    Frames(1);
    EXPECT_FALSE(Playing(voice));
    ASSERT_EQ(game.SoundEnds().size(), 1u);
    EXPECT_EQ(game.SoundEnds()[0].sound, 35);
    EXPECT_TRUE(game.SoundEnds()[0].stopped);
    EXPECT_GE(game.SoundEnds()[0].frame, before + 1);
    EXPECT_LE(game.SoundEnds()[0].frame, before + 2);
    EXPECT_EQ(Started(35), 1);
    // Now it starts again.
    Play(35);
    Frames(1);
    EXPECT_EQ(Started(35), 2);
}

TEST_F(Music, StopWithNothingPlayingWaitsForTheNextPlay) {
    Method(audio, game::bgm_stop);
    Frames(5);
    EXPECT_EQ(Track(0).AsReal(), 3);
    Play(12);
    EXPECT_EQ(Track(0).AsReal(), 0);
    Frames(30);
    EXPECT_TRUE(Playing(Voice()));
    EXPECT_EQ(Gain(), 1);
}

TEST_F(Music, AnotherTrackReplacesThePlayingOneAtOnce) {
    Play(35);
    Frames(5);
    const double old = Voice();
    Method(audio, game::bgm_mute, 2);  // a fade under way is dropped
    Play(12);
    EXPECT_FALSE(Playing(old));
    EXPECT_EQ(Track(0).AsReal(), 0);
    EXPECT_EQ(Track(4).AsReal(), 12);
    EXPECT_EQ(Number([&] { return array_length(Track(3)); }), 0);
    EXPECT_EQ(Track(2).AsReal(), 2);  // the fade time is left as it was
    Frames(5);
    EXPECT_EQ(Gain(), 1);
}

// A track without loop points plays once; when it has ended the record is
// cleared, so asking for it again starts it again.
TEST_F(Music, APlayedOutTrackCanBePlayedAgain) {
    Play(40);  // 4 s
    Frames(4 * 60 + 3);
    EXPECT_EQ(Voice(), -4);
    EXPECT_EQ(Track(4).AsReal(), -4);
    Play(40);
    Frames(1);
    EXPECT_EQ(Started(40), 2);
    EXPECT_TRUE(Playing(Voice()));
}

TEST_F(Music, MuteAndUnmuteFadeByTheStep) {
    Play(35);
    Frames(1);
    Method(audio, game::bgm_mute, 0.5);  // 1/30 per step
    Frames(10);
    EXPECT_NEAR(Gain(), 1 - 10.0 / 30, 1e-4);
    Frames(25);
    EXPECT_EQ(Gain(), 0);
    EXPECT_EQ(Track(0).AsReal(), 1);  // muted, still playing
    EXPECT_TRUE(Playing(Voice()));
    Method(audio, game::bgm_unmute, 1);  // 1/60 per step
    Frames(30);
    EXPECT_NEAR(Gain(), 0.5, 1e-4);
    Frames(30);
    EXPECT_NEAR(Gain(), 1, 1e-4);
    EXPECT_EQ(Track(0).AsReal(), 2);
    Frames(1);  // full gain seen: steady again
    EXPECT_EQ(Track(0).AsReal(), 0);
    EXPECT_EQ(Track(2).AsReal(), 0);
}

TEST_F(Music, CleanUpStopsTheMusic) {
    Play(35);
    Frames(2);
    const double voice = Voice();
    RunOn(audio, [] { game::instance_destroy(); });
    Frames(2);
    EXPECT_FALSE(Playing(voice));
    ASSERT_FALSE(game.SoundEnds().empty());
    EXPECT_EQ(game.SoundEnds().back().sound, 35);
}

}  // namespace
}  // namespace Music_test
}  // namespace frontend
