// The sound system on an offline device with a manual clock: the sound
// chunk and its storage flags, id bands, gain ramps, voice allocation and
// stealing, faded stops, the end of a sound at its time, loop points on the
// rendered samples, emitters and the listener, controls, channel counts and
// the switches that turn audio off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "audio/Audio_Controls.h"
#include "audio/SoundSupport.h"
#include "core/Accessor.h"
#include "core/ObjectBase.h"
#include "shell/GameData.h"
#include "support/Values.h"

namespace SoundSystem_test {

using namespace sound_test;

namespace {

std::vector<uint8_t> Tone(int frames, int amplitude = 8000) {
    return MonoWav(frames, [amplitude](int i) { return amplitude * std::sin(2 * M_PI * 480.0 * i / 48000.0); });
}

TEST_F(SoundSystem, StorageFlagsNamesAndEmptySlotsOfTheSoundChunk) {
    struct Case {
        uint32_t flags;
        uint8_t streamed, compressed, decompress;
    } cases[] = {{0, 0, 0, 0},   {1, 1, 1, 0},   {99, 1, 1, 0},  {100, 1, 1, 0},
                 {101, 0, 0, 0}, {102, 0, 1, 0}, {103, 0, 0, 1}, {104, 0, 0, 0}};
    std::vector<SoundEntry> sounds;
    for (const Case& c : cases) sounds.push_back({.name = "snd_" + std::to_string(c.flags), .flags = c.flags, .audio = 0});
    sounds.push_back({.name = "", .empty = true});
    sounds.push_back({.name = "snd_0", .volume = 0.25f, .audio = 0});  // the last of equal names wins
    file.Build(sounds, {Tone(100)});
    ASSERT_TRUE(file.Load());
    EXPECT_NE(console.text.find("Audio_Load()\n"), std::string::npos);
    EXPECT_NE(console.text.find("Audio_WAVs()\n"), std::string::npos);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const cAudio_Sound* s = Audio_GetSound(static_cast<int32_t>(i));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->streamed, cases[i].streamed) << cases[i].flags;
        EXPECT_EQ(s->compressed, cases[i].compressed) << cases[i].flags;
        EXPECT_EQ(s->decompressOnLoad, cases[i].decompress) << cases[i].flags;
        EXPECT_FLOAT_EQ(s->length, -1.0f);
    }
    EXPECT_EQ(Audio_GetSound(8), nullptr);
    EXPECT_EQ(Audio_GetSoundName(8), nullptr);
    EXPECT_EQ(Audio_GetSoundIndex("snd_0"), 9);
    EXPECT_EQ(Audio_GetSoundIndex("nothing"), -1);
    EXPECT_FLOAT_EQ(Audio_GetSound(9)->gain.Get(), 0.25f);
    EXPECT_STREQ(Audio_GetSound(9)->fileName, "snd_0.wav");
    // Bands: 5 reads the asset slot of its remainder; negative ids are nothing.
    EXPECT_EQ(Audio_GetSound(500003), Audio_GetSound(3));
    EXPECT_EQ(Audio_GetSound(-1), nullptr);
    EXPECT_EQ(Audio_GetSound(100000), nullptr);
}

TEST_F(SoundSystem, ABrokenSoundChunkFailsTheLoadWithoutACrash) {
    file.Build({{.name = "a"}}, {Tone(10)});
    std::vector<uint8_t> broken = file.bytes;
    // The first entry offset points past the end of the file.
    const uint32_t past = static_cast<uint32_t>(broken.size() + 100);
    std::memcpy(broken.data() + file.sondAt + 4, &past, 4);
    GameData_ClearLoadError();
    EXPECT_FALSE(Audio_Load(broken.data(), broken.size(), file.sondAt, file.sondLength));
    EXPECT_NE(std::string(GameData_GetLoadError()).find("SOND"), std::string::npos);
    EXPECT_EQ(Audio_GetSound(0), nullptr);
    GameData_ClearLoadError();
    // A count larger than the chunk is refused too.
    EXPECT_FALSE(Audio_Load(broken.data(), broken.size(), file.sondAt, 3));
    GameData_ClearLoadError();
}

// Start-up reads no sound data: every asset sound loads on its first lookup.
// A sound first played late renders what one played at once does, and an
// entry whose bytes run past the end of the file is reported (once) and plays
// nothing, without failing the load or touching the other sounds.
TEST_F(SoundSystem, SoundDataLoadsOnFirstUseAndACutShortEntryIsReported) {
    file.Build({{.name = "early"}, {.name = "late"}, {.name = "cut"}}, {Tone(4800), Tone(4800), Tone(4800)});
    uint32_t cutAt = 0;
    std::memcpy(&cutAt, file.bytes.data() + file.audoAt + 4 + 4 * 2, 4);
    const uint32_t tooLong = static_cast<uint32_t>(file.bytes.size() - cutAt);  // 4 bytes past the end
    std::memcpy(file.bytes.data() + cutAt, &tooLong, 4);
    ASSERT_TRUE(file.Load());
    Start();
    for (const cAudio_Sound* s : Audio_AssetTable()) {
        EXPECT_EQ(s->loadPending, 1);
        EXPECT_EQ(s->alBuffer, 0);
    }
    EXPECT_EQ(console.text.find("runs past"), std::string::npos);

    // Five periods from the play, from the first sounding sample on (the
    // start's place in the period depends on when the mixer takes the voice).
    auto rendered = [this](int32_t index) {
        EXPECT_GT(Audio_PlaySound(AudioPlayParams::Plain(index, 1, false)), 0) << index;
        std::vector<float> out;
        for (int i = 0; i < 5; ++i) {
            const std::vector<float> period = Period();
            out.insert(out.end(), period.begin(), period.end());
        }
        const auto first = std::find_if(out.begin(), out.end(), [](float v) { return v != 0.0f; });
        out.erase(out.begin(), first);
        return out;
    };
    const std::vector<float> early = rendered(0);
    EXPECT_GT(Audio_AssetTable()[0]->alBuffer, 0);
    EXPECT_EQ(Audio_AssetTable()[1]->alBuffer, 0);
    ASSERT_EQ(Ended().size(), 1u);
    const std::vector<float> late = rendered(1);
    ASSERT_EQ(Ended().size(), 2u);
    // 4,800 stereo frames of the tone (its first sample is 0).
    ASSERT_GE(early.size(), 2u * 4800 - 2);
    ASSERT_GE(late.size(), 2u * 4800 - 2);
    float loudest = 0.0f, largestDifference = 0.0f;
    for (size_t i = 0; i < 2 * 4800 - 2; ++i) {
        loudest = std::max(loudest, std::fabs(early[i]));
        largestDifference = std::max(largestDifference, std::fabs(early[i] - late[i]));
    }
    EXPECT_GT(loudest, 0.1f);
    EXPECT_EQ(largestDifference, 0.0f);
    EXPECT_NEAR(Audio_SoundLength(1), 0.1f, 1e-4);

    EXPECT_EQ(Audio_PlaySound(AudioPlayParams::Plain(2, 1, false)), -1);
    EXPECT_LE(Audio_GetSound(2)->alBuffer, 0);
    EXPECT_EQ(Audio_SoundLength(2), -1.0f);
    const std::string report = "Sound \"cut\": its audio data runs past the end of the file\n";
    const size_t at = console.text.find(report);
    ASSERT_NE(at, std::string::npos) << console.text;
    EXPECT_EQ(console.text.find(report, at + 1), std::string::npos);
}

TEST_F(SoundSystem, GainRampsFollowTheInjectedClock) {
    GainRamp r(1.0f);
    r.Set(0.0f, 1000.0f);
    clock.Advance(500000);
    r.Update();
    EXPECT_NEAR(r.Get(), 0.5f, 1e-6);
    clock.Advance(500000);
    r.Update();
    EXPECT_EQ(r.Get(), 0.0f);
    r.Set(0.7f, 0.0f);
    EXPECT_FLOAT_EQ(r.Get(), 0.7f);
}

TEST_F(SoundSystem, WithAllVoicesBusyAnEqualPriorityFailsAndAHigherOneStealsTheFirst) {
    file.Build({{.name = "long"}}, {Tone(48000)});
    ASSERT_TRUE(file.Load());
    Start();
    ASSERT_EQ(Audio_GetChannelCount(), 128);
    // Voice ids count up over the whole process: 400001 for the first voice
    // it ever plays.
    const int32_t first = static_cast<int32_t>(Audio_NextVoiceId());
    ASSERT_GT(first, 400000);
    std::vector<int32_t> ids;
    for (int i = 0; i < 128; ++i) ids.push_back(Audio_PlaySound(AudioPlayParams::Plain(0, 5, false)));
    EXPECT_EQ(ids.front(), first);
    EXPECT_EQ(ids.back(), first + 127);
    EXPECT_EQ(Audio_PlaySound(AudioPlayParams::Plain(0, 5, false)), -1);
    const int32_t stolen = Audio_PlaySound(AudioPlayParams::Plain(0, 6, false));
    EXPECT_EQ(stolen, first + 128);
    EXPECT_EQ(Audio_VoiceTable()[0]->id, static_cast<uint32_t>(first + 128));
    EXPECT_EQ(Audio_FindVoice(first), nullptr);
    // A faded voice is stolen before any other, even by the lowest request.
    Audio_StopSound(ids[10]);
    EXPECT_EQ(Audio_PlaySound(AudioPlayParams::Plain(0, -5, false)), first + 129);
    EXPECT_EQ(Audio_VoiceTable()[10]->id, static_cast<uint32_t>(first + 129));
}

TEST_F(SoundSystem, AFadedStopSilencesAtOnceAndReleasesTheSourceTwoFramesLater) {
    file.Build({{.name = "long"}}, {Tone(48000)});
    ASSERT_TRUE(file.Load());
    Start();
    const int32_t id = Audio_PlaySound(AudioPlayParams::Plain(0, 1, false));
    CNoise* v = Audio_VoiceTable()[0];
    Period();
    Audio_StopSound(id);
    EXPECT_EQ(AL_FindSource(alcGetCurrentContext(), v->Source())->gain, 0.0f);
    EXPECT_EQ(v->priority, AUDIO_FADING_PRIORITY);
    Audio_StopSound(id);  // nothing more
    EXPECT_EQ(v->stopCounter, 1);
    Period();
    EXPECT_EQ(SourceState(v), AL_PLAYING);
    Period();
    EXPECT_EQ(SourceState(v), AL_STOPPED);
    EXPECT_FALSE(v->active);
    Period();
    ASSERT_EQ(Ended().size(), 1u);
    EXPECT_EQ(Ended()[0].voiceId, id);
    EXPECT_EQ(Ended()[0].wasStopped, 1);
}

TEST_F(SoundSystem, AOneSecondSoundEndsAtOneSecondWithinTwoPeriods) {
    file.Build({{.name = "second"}}, {Tone(48000)});
    ASSERT_TRUE(file.Load());
    Start();
    const int32_t id = Audio_PlaySound(AudioPlayParams::Plain(0, 1, false));
    // Measured in rendered frames: the device's own time line.
    int64_t endedAt = -1;
    for (int i = 1; i <= 60 && endedAt < 0; ++i) {
        Period();
        if (!Ended().empty()) endedAt = static_cast<int64_t>(i) * kPeriod;
    }
    ASSERT_EQ(Ended().size(), 1u);
    EXPECT_EQ(Ended()[0].voiceId, id);
    EXPECT_EQ(Ended()[0].soundId, 0);
    EXPECT_EQ(Ended()[0].wasStopped, 0);
    EXPECT_GE(endedAt, 48000);
    EXPECT_LE(endedAt, 48000 + 2 * kPeriod);
}

TEST_F(SoundSystem, ALoopedTrackPlaysItsIntroThenItsLoopOnTheRenderedSamples) {
    // Sample i holds i + 1 (times 4): the rendered order shows every jump.
    const int frames = 4800;
    file.Build({{.name = "music"}}, {MonoWav(frames, [](int i) { return (i + 1) * 4; })});
    ASSERT_TRUE(file.Load());
    Start();
    Audio_SoundSetLoopEnd(0, 0.075);   // frame 3600
    Audio_SoundSetLoopStart(0, 0.025);  // frame 1200
    EXPECT_DOUBLE_EQ(Audio_SoundGetLoopEnd(0), 0.075);
    const int32_t id = Audio_PlaySound(AudioPlayParams::Plain(0, 1, true));
    ASSERT_GT(id, 0);
    std::vector<float> left;
    for (int i = 0; i < 6; ++i) {
        const std::vector<float> out = Period();
        for (size_t f = 0; f < out.size(); f += 2) left.push_back(out[f]);
    }
    // The track starts where the mixer schedules it (within the first
    // period); the scale of its gain on the channel is read once the start's
    // gain ramp is over.
    size_t start = 0;
    while (start < left.size() && left[start] == 0.0f) ++start;
    ASSERT_LT(start, static_cast<size_t>(kPeriod));
    const double scale = left[start + 2000] / (2001 * 4.0 / 32768.0);
    ASSERT_GT(scale, 0.1);
    auto sampleAt = [&](size_t n) { return static_cast<int>(std::lround(left[n] / scale * 32768.0 / 4.0)) - 1; };
    // Intro: frames 0..3599; then the loop 1200..3599 again and again.
    for (size_t p = 1000; start + p < left.size(); p += 7) {
        const int expected = p < 3600 ? static_cast<int>(p) : 1200 + static_cast<int>((p - 3600) % 2400);
        ASSERT_EQ(sampleAt(start + p), expected) << "track frame " << p;
    }
    EXPECT_TRUE(Ended().empty());
}

TEST_F(SoundSystem, EmittersReuseTheirSlotsAndGrowByEight) {
    Start();
    EXPECT_EQ(Audio_CreateEmitter(), 0);
    EXPECT_EQ(Audio_EmitterTable().size(), 8u);
    EXPECT_EQ(Audio_CreateEmitter(), 1);
    EXPECT_EQ(Audio_CreateEmitter(), 2);
    Audio_EmitterSetGain(1, 0.5f);
    Audio_EmitterSetPosition(1, 3, 4, 5);
    Audio_FreeEmitter(1);
    EXPECT_FALSE(Audio_EmitterExists(1));
    EXPECT_EQ(Audio_CreateEmitter(), 1);
    EXPECT_EQ(Audio_EmitterGetGain(1), 1.0f);
    EXPECT_EQ(Audio_EmitterGetX(1), 0.0f);
    for (int i = 3; i < 8; ++i) Audio_CreateEmitter();
    EXPECT_EQ(Audio_CreateEmitter(), 8);
    EXPECT_EQ(Audio_EmitterTable().size(), 16u);
    Audio_EmitterSetPitch(0, 2.0f);
    Audio_EmitterSetPitch(0, -1.0f);
    EXPECT_EQ(Audio_EmitterGetPitch(0), 2.0f);
    Audio_EmitterSetGain(0, -1.0f);
    EXPECT_EQ(Audio_EmitterGetGain(0), 0.0f);
    // Missing emitters give the defaults.
    EXPECT_EQ(Audio_EmitterGetPitch(99), 1.0f);
    EXPECT_EQ(Audio_EmitterGetListenerMask(99), 1);
    // The listener has index 0 only.
    Audio_ListenerSetPosition(1, 5, 5, 5);
    EXPECT_EQ(Audio_GetListener()->x, 0.0f);
    EXPECT_EQ(Audio_GetMasterGain(1), 0.0f);
    Audio_SetMasterGain(0, -2.0f);
    EXPECT_EQ(Audio_GetMasterGain(0), 0.0f);
}

TEST_F(SoundSystem, AVoiceOnAnEmitterFollowsItFromTheNextFrameAndLeavesItWhenItEnds) {
    file.Build({{.name = "short"}}, {Tone(2000)});
    ASSERT_TRUE(file.Load());
    Start();
    const int32_t e = Audio_CreateEmitter();
    Audio_EmitterSetPosition(e, 10, 0, 0);
    const int32_t id = Audio_PlaySound(AudioPlayParams::On(e, 0, false, 1));
    ASSERT_GT(id, 0);
    CNoise* v = Audio_VoiceTable()[0];
    EXPECT_EQ(v->emitter, Audio_GetEmitter(e));
    Audio_EmitterSetPosition(e, 20, 0, 0);
    float x = 0, y = 0, z = 0;
    const ALsource* s = AL_FindSource(alcGetCurrentContext(), v->Source());
    x = s->position[0];
    EXPECT_EQ(x, 10.0f);
    Period(800);
    EXPECT_EQ(s->position[0], 20.0f);
    (void)y;
    (void)z;
    Period();
    Period();
    EXPECT_FALSE(v->active);
    EXPECT_EQ(v->emitter, nullptr);
    EXPECT_EQ(Audio_GetEmitter(e)->voices[0], nullptr);
    // Playing on a freed emitter is refused with its message.
    Audio_FreeEmitter(e);
    EXPECT_EQ(Audio_PlaySound(AudioPlayParams::On(e, 0, false, 1)), -1);
    EXPECT_NE(console.text.find("Error: Emitter 0 is inactive\n"), std::string::npos);
}

TEST_F(SoundSystem, FalloffModelsMapToTheLayerAndAnUnknownOneIsReported) {
    Start();
    EXPECT_EQ(Audio_GetALFalloffModel(), 0);
    Audio_SetFalloffModel(3);
    EXPECT_EQ(Audio_GetALFalloffModel(), AL_LINEAR_DISTANCE);
    EXPECT_EQ(alcGetCurrentContext()->distanceModel, AL_LINEAR_DISTANCE);
    Audio_SetFalloffModel(9);
    EXPECT_NE(console.text.find("Attempting to set audio falloff to unknown model\n"), std::string::npos);
    EXPECT_EQ(alcGetCurrentContext()->distanceModel, AL_LINEAR_DISTANCE);
    EXPECT_EQ(Audio_GetALFalloffModel(), -1);
    EXPECT_NE(console.text.find("Audio falloff is an unknown model\n"), std::string::npos);
}

TEST_F(SoundSystem, ControlsClampPitchCountPausedAsPlayingAndKeepTrackPositionsInTheSound) {
    file.Build({{.name = "second"}}, {Tone(48000)});
    ASSERT_TRUE(file.Load());
    Start();
    EXPECT_FLOAT_EQ(Audio_SoundLength(0), 1.0f);
    const int32_t id = Audio_PlaySound(AudioPlayParams::Plain(0, 1, false));
    Audio_SoundSetPitch(id, 0.0f);
    EXPECT_FLOAT_EQ(Audio_SoundGetPitch(id), 0.0039f);
    Audio_SoundSetPitch(0, 1000.0f);
    EXPECT_FLOAT_EQ(Audio_SoundGetPitch(0), 256.0f);
    Audio_PauseSound(id);
    EXPECT_TRUE(Audio_IsPaused(id));
    EXPECT_TRUE(Audio_IsPlaying(id));
    EXPECT_TRUE(Audio_IsPlaying(0));
    Audio_ResumeSound(id);
    EXPECT_FALSE(Audio_IsPaused(0));
    // A track position past the length is ignored; one inside is where new voices start.
    Audio_SoundSetTrackPosition(0, 2.0f);
    EXPECT_EQ(Audio_SoundGetTrackPosition(0), 0.0f);
    Audio_SoundSetTrackPosition(0, 0.5f);
    EXPECT_EQ(Audio_SoundGetTrackPosition(0), 0.5f);
    const int32_t second = Audio_PlaySound(AudioPlayParams::Plain(0, 1, false));
    EXPECT_NEAR(Audio_SoundGetTrackPosition(second), 0.5f, 1e-3);
    // Loop points: an end of 0 means none; a start past the end is clamped to it.
    Audio_SoundSetLoopEnd(0, 0.0);
    EXPECT_EQ(Audio_SoundGetLoopEnd(0), 0.0);
    Audio_SoundSetLoopEnd(0, 0.5);
    Audio_SoundSetLoopStart(0, 0.8);
    EXPECT_EQ(Audio_SoundGetLoopStart(0), 0.5);
    Audio_SoundSetTrackPosition(200003, 1.0f);
    EXPECT_NE(console.text.find("Error: audio_sound_set_track_position not supported on sound queues.\n"),
              std::string::npos);
    // Timed gains ramp on the clock; the sound's name through a voice.
    Audio_SoundSetGain(id, 0.0f, 1000.0f);
    Period(24000);
    EXPECT_NEAR(Audio_SoundGetGain(id), 0.5f, 1e-3);
    EXPECT_STREQ(Audio_GetName(id), "second");
    EXPECT_STREQ(Audio_GetName(100000), "<undefined>");
}

TEST_F(SoundSystem, ChannelCountsRoundUpAndDropEveryVoice) {
    file.Build({{.name = "long"}}, {Tone(48000)});
    ASSERT_TRUE(file.Load());
    Start();
    const int32_t id = Audio_PlaySound(AudioPlayParams::Plain(0, 1, false));
    struct Case {
        int32_t asked, count;
    } cases[] = {{1, 4}, {3, 6}, {7, 10}, {4, 4}, {128, 128}};
    for (const Case& c : cases) {
        Audio_SetChannelCount(c.asked);
        EXPECT_EQ(Audio_GetChannelCount(), c.count) << c.asked;
    }
    console.text.clear();
    Audio_SetChannelCount(128);
    EXPECT_TRUE(console.text.empty());
    EXPECT_EQ(Audio_FindVoice(id), nullptr);
    EXPECT_TRUE(Audio_VoiceTable().empty());
    EXPECT_GT(Audio_PlaySound(AudioPlayParams::Plain(0, 1, false)), id);
    EXPECT_EQ(Audio_VoiceTable()[0]->slot, 0);
}

TEST_F(SoundSystem, NoAudioAndAClearAudioFlagOpenNothingAndGiveDefaults) {
    file.Build({{.name = "long"}}, {Tone(480)});
    ASSERT_TRUE(file.Load());
    for (bool noAudio : {true, false}) {
        Start(noAudio, false);
        EXPECT_EQ(alcGetCurrentContext(), nullptr);
        EXPECT_EQ(Audio_System(), 0);
        EXPECT_EQ(Audio_PlaySound(AudioPlayParams::Plain(0, 1, false)), -1);
        EXPECT_EQ(Audio_CreateEmitter(), -1);
        EXPECT_EQ(Audio_SoundLength(0), -1.0f);
        EXPECT_STREQ(Audio_GetName(0), "<undefined>");
        Audio_Tick();
        EXPECT_EQ(Audio_GetSound(0)->alBuffer, 0);
    }
    EXPECT_EQ(Audio_GetType(0), 0);
    Start(true, true);
    EXPECT_EQ(Audio_GetType(0), -1);
    EXPECT_EQ(Audio_System(), 0);
}

TEST_F(SoundSystem, ARestartAfterShutdownLeavesNothingPlaying) {
    file.Build({{.name = "long"}}, {Tone(48000)});
    ASSERT_TRUE(file.Load());
    Start();
    Audio_PlaySound(AudioPlayParams::Plain(0, 1, true));
    Period();
    Audio_Quit();
    EXPECT_EQ(alcGetCurrentContext(), nullptr);
    EXPECT_TRUE(Audio_VoiceTable().empty());
    EXPECT_EQ(Audio_GetSound(0), nullptr);
    ASSERT_TRUE(file.Load());
    Start();
    EXPECT_EQ(Audio_VoiceTable().size(), 0u);
    EXPECT_GT(Audio_PlaySound(AudioPlayParams::Plain(0, 1, false)), 400000);
}

}  // namespace

namespace {

#ifdef TW_GAME_DATA
// The game's own data file: every one of its sounds is bound by index and
// loads, and each lasts what its manifest says (effects a quarter second,
// the title music 40 s).
TEST_F(SoundSystem, TheGameDataFileBindsEverySoundByIndex) {
    std::ifstream in(TW_GAME_DATA, std::ios::binary);
    ASSERT_TRUE(in.good()) << TW_GAME_DATA;
    file.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    const twdata::ChunkSpan sond = twdata::FindChunk(file.bytes, "SOND");
    const twdata::ChunkSpan audo = twdata::FindChunk(file.bytes, "AUDO");
    ASSERT_TRUE(sond.found && audo.found);
    file.sondAt = sond.payloadPos;
    file.sondLength = sond.length;
    file.audoAt = audo.payloadPos;
    file.audoLength = audo.length;
    ASSERT_TRUE(file.Load());
    Start();
    ASSERT_EQ(Audio_AssetTable().size(), 66u);
    int music = 0;
    for (int32_t i = 0; i < 66; ++i) {
        const cAudio_Sound* s = Audio_GetSound(i);
        ASSERT_NE(s, nullptr) << i;
        const float length = Audio_SoundLength(i);
        // Effects are wave data in a buffer; music is Ogg, decoded as it plays.
        if (length > 1.0f) EXPECT_TRUE(s->compressed && s->compressedData != nullptr) << Audio_GetSoundName(i);
        else EXPECT_GT(s->alBuffer, 0) << Audio_GetSoundName(i);
        if (length > 1.0f) ++music;
        else EXPECT_NEAR(length, 0.25f, 1e-3) << Audio_GetSoundName(i);
    }
    EXPECT_EQ(music, 16);
    EXPECT_STREQ(Audio_GetSoundName(18), "snd_boy_born");
    EXPECT_NEAR(Audio_SoundLength(Audio_GetSoundIndex("snd_title")), 40.0f, 1e-3);
    EXPECT_GT(Audio_PlaySound(AudioPlayParams::Plain(18, 1, false)), 0);
}
#endif

}  // namespace

namespace {

// The struct form of a play request: numbers, 32-bit integers and bools
// count; gains, offsets and pitches at or below 0 become 0; a position
// struct makes it positional, an emitter plays on it.
TEST_F(SoundSystem, ThePlayStructReadsItsMembersByName) {
    file.Build({{.name = "a"}, {.name = "b", .audio = 0}}, {Tone(480)});
    ASSERT_TRUE(file.Load());
    Start();
    std::vector<ZVObjectBase*> made;
    auto make = [&made]() {
        ZVObjectBase* o = Struct_Create(nullptr);
        made.push_back(o);
        return o;
    };
    auto put = [](ZVObjectBase* o, const char* name, RValue v) { o->AddRValue(name, &v); };
    using testvalues::Num;
    using testvalues::StructOf;
    const RValue i32 = testvalues::I32(1);
    const RValue yes = testvalues::Bool(1.0);
    ZVObjectBase* position = make();
    put(position, "x", Num(3));
    put(position, "falloff_max", Num(50));
    put(position, "z", testvalues::Undef());
    ZVObjectBase* request = make();
    put(request, "sound", i32);
    put(request, "emitter", Num(-1));
    put(request, "position", StructOf(position));
    put(request, "loop", Num(0.5));
    put(request, "gain", Num(-2));
    put(request, "offset", Num(-3));
    put(request, "pitch", yes);
    put(request, "priority", testvalues::Ptr(nullptr));
    AudioPlayParams p = AudioPlayParams::FromStruct(StructOf(request));
    EXPECT_EQ(p.soundIndex, 1);
    EXPECT_EQ(p.sound, Audio_GetSound(1));
    EXPECT_EQ(p.kind, 1);
    EXPECT_EQ(p.x, 3.0f);
    EXPECT_EQ(p.z, 0.0f);
    EXPECT_EQ(p.falloffMax, 50.0f);
    EXPECT_EQ(p.loop, 1);
    EXPECT_EQ(p.gain, 0.0f);
    EXPECT_EQ(p.offset, 0.0f);
    EXPECT_EQ(p.pitch, 1.0f);
    EXPECT_EQ(p.priority, 0.0f);
    ZVObjectBase* onEmitter = make();
    put(onEmitter, "emitter", Num(Audio_CreateEmitter()));
    put(onEmitter, "pitch", Num(0));
    p = AudioPlayParams::FromStruct(StructOf(onEmitter));
    EXPECT_EQ(p.kind, 2);
    EXPECT_EQ(p.emitter, Audio_GetEmitter(0));
    EXPECT_EQ(p.pitch, 0.0f);
    EXPECT_EQ(p.offset, -1.0f);
    EXPECT_EQ(AudioPlayParams::FromStruct(Num(4)).kind, 0);
    for (ZVObjectBase* o : made) o->FreeContents(false, nullptr);
    for (ZVObjectBase* o : made) delete o;
}

}  // namespace

}  // namespace SoundSystem_test
