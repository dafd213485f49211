// Audio keys of a sequence on the offline sound device: the voice a key
// starts on its own emitter, its offset in either direction, the restart
// when the direction turns, and the stop when the head leaves the key.
#include <gtest/gtest.h>

#include <cmath>

#include "audio/Audio_Controls.h"
#include "audio/Audio_Emitter.h"
#include "audio/Audio_Voice.h"
#include "audio/SoundSupport.h"
#include "core/GC.h"
#include "sequence/Sequence_Eval.h"
#include "sequence/Sequence_Step.h"
#include "sequence/TimeLine_Main.h"

namespace SequenceAudio_test {

using namespace sound_test;

namespace {

// Runs sequence evaluation against the real audio functions. The sequence code reaches them
// through global hooks, which are saved before being replaced and put back afterwards so that
// other tests see them unchanged.
class SequenceAudio : public SoundSystem {
protected:
    void SetUp() override {
        SoundSystem::SetUp();
        savedHooks = g_sequenceResourceHooks;
        savedStop = g_sequenceRoomHooks.stopVoice;
        Sequence_InstallResourceHooks();
        g_sequenceRoomHooks.stopVoice = Audio_StopSound;
    }
    void TearDown() override {
        // The sequences go first, while the hooks and the sound system they may still call are in
        // place.
        SequenceManager_Shutdown();
        g_sequenceResourceHooks = savedHooks;
        g_sequenceRoomHooks.stopVoice = savedStop;
        SoundSystem::TearDown();
    }
    SequenceResourceHooks savedHooks;
    void (*savedStop)(int32_t) = nullptr;
    SoundFile file;
};

TEST_F(SequenceAudio, KeysStartOffsetRestartAndStopVoicesOnTheirEmitter) {
    // Four seconds of a tone.
    file.Build({{.name = "hum"}}, {MonoWav(4 * 48000, [](int i) { return (i % 100) * 50; })});
    ASSERT_TRUE(file.Load());
    Start();
    const bool collector = GC_IsActive();
    // The sequence, track and key are held by plain pointers here, so the collector is kept off
    // while they are in use; its former state is restored at the end.
    GC_SetActive(false);
    CSequence* q = SequenceManager::CreateSequence();
    q->length = 60;
    q->playbackSpeed = 30;  // frames a second: the offset in frames / 30 is seconds
    q->playbackSpeedType = 0;
    CSequenceBaseTrack* audio = SequenceTrack_Create(eSTT_Audio);
    q->AddTrackFront(audio);
    auto* key = new CAudioTrackKey();
    key->soundIndex = 0;
    key->playbackMode = 1;  // once
    key->channel = 0;
    auto* map = new KeyChannelMap(1);
    map->Insert(0, key);
    // The key starts at frame 0 and lasts 60 frames, the whole sequence, so no head position used
    // below lies outside it.
    ASSERT_TRUE(audio->GetKeyframeStore()->AddKeyframe(0, 60, false, false, map));
    CSequenceInstance* inst = SequenceManager::CreateInstance();
    inst->sequenceIndex = q->index;
    {
        KeyframePathScope path(q);
        inst->CreateAudioEmitters(q->firstTrack);
    }
    ASSERT_EQ(inst->voices.size(), 1u);
    // The emitter exists before any evaluation has started a voice; later voices must use this
    // same one.
    const int32_t emitter = inst->voices.begin()->second.emitter;
    EXPECT_TRUE(Audio_EmitterExists(emitter));

    // Evaluates one step and returns the node's soundIndex, which here is the playing voice's
    // handle, unlike the key's soundIndex, which names the sound. The fields are new on each call,
    // so what is remembered between steps lives in the instance.
    auto evaluate = [&](float head, float previous, float direction) {
        SequenceElementFields fields;
        SequenceElementRef ref;
        ref.fields = &fields;
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        KeyframePathScope path(q);
        Sequence_EvaluateInstance(ref, q, inst, identity, head, previous, direction);
        return inst->evalNodes->soundIndex;
    };
    const int32_t forward = evaluate(15, 14, 1);
    ASSERT_GE(forward, 0);
    // Read before a period is mixed, so the position is still the starting offset.
    EXPECT_NEAR(Audio_SoundGetTrackPosition(forward), 0.5, 1e-3) << "15 frames at 30 a second";
    EXPECT_EQ(inst->evalNodes->emitterIndex, emitter);
    Period();
    EXPECT_TRUE(Audio_IsPlaying(forward));
    EXPECT_EQ(evaluate(16, 15, 1), forward) << "playing on in the same direction";
    // Turned backward: stopped and started again at max(0, 60 - 1 + 0 - 14) = 45 frames.
    const int32_t backward = evaluate(14, 16, -1);
    ASSERT_GE(backward, 0);
    EXPECT_NE(backward, forward);
    // 45 frames at 30 a second are 1.5 seconds, again read before mixing moves the voice on.
    EXPECT_NEAR(Audio_SoundGetTrackPosition(backward), 1.5, 1e-3);
    Period();
    EXPECT_FALSE(Audio_IsPlaying(forward));
    EXPECT_TRUE(Audio_IsPlaying(backward));
    // Past the key: stopped.
    inst->paused = 1;
    // The head stays at 14, inside the key; it is the paused flag that makes the key inactive and
    // stops the voice.
    evaluate(14, 14, -1);
    Period();
    Period();
    EXPECT_FALSE(Audio_IsPlaying(backward)) << "a paused instance treats no key as active";
    SequenceManager::DestroyInstance(inst);
    EXPECT_FALSE(Audio_EmitterExists(emitter)) << "the emitter goes with the instance";
    GC_SetActive(collector);
}

}  // namespace

}  // namespace SequenceAudio_test
