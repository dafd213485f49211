// The device thread against the main thread: the null device mixes ten
// seconds of periods (on a clock its own sleeps move) while the main thread
// starts and stops sources, changes their gain and position, and dispatches
// end-of-playback events. Every playback must end in exactly one event, in
// order per source. Run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include "audio/effects/AudioEffectStruct.h"
#include "platform/Clock.h"
#include "support/AsyncCapture.h"
#include "support/AudioFixture.h"

namespace AudioSoak_test {

using namespace audio_test;

namespace {

std::vector<EndOfPlaybackEntry> g_events;
void Collect(const EndOfPlaybackEntry& e) { g_events.push_back(e); }

// Time moves only when the main thread moves it: 2 ms per operation, so the
// ten seconds take the same 5000 operations on any machine. The device
// thread's sleeps only yield.
class MainThreadClock : public ClockSource {
public:
    int64_t NowMicros() override { return now.load(); }
    void SleepMicros(int64_t) override { std::this_thread::sleep_for(std::chrono::microseconds(20)); }
    std::atomic<int64_t> now{1000000};
};

class AudioSoak : public OfflineAudio {};

TEST_F(AudioSoak, StartsAndStopsWhileTheDeviceThreadMixesLoseNoEndEvent) {
    MainThreadClock clock;
    Clock_SetSource(&clock);
    g_events.clear();
    EndOfPlayback_SetObserver(Collect);

    constexpr int kSources = 16;
    std::vector<int32_t> sources(kSources);
    alGenSources(kSources, sources.data());
    std::mt19937 random(42);
    for (int i = 0; i < kSources; ++i) {
        // Short sounds (a few periods at most) so that natural ends are common.
        const int frames = 400 + static_cast<int>(random() % 4000);
        alSourcei(sources[i], AL_BUFFER,
                  FloatBuffer(std::vector<float>(static_cast<size_t>(frames) * (i % 2 + 1), 0.01f), i % 2 + 1,
                              i % 3 == 0 ? 44100 : 48000));
    }
    AudioEffectStruct* reverb = AudioEffectStruct_Create(AudioEffect_Reverb1, nullptr);
    AudioMixer_Get()->GetMainBus()->SetEffect(0, reverb);

    ALCdevice_struct* nullDevice = Device_OpenNull();
    const int64_t end = clock.now + 10 * 1000000;
    std::map<int32_t, std::vector<int32_t>> registered;  // source -> voice ids in order
    int32_t nextVoice = 400001;
    int operations = 0;
    while (clock.now < end) {
        const int i = static_cast<int>(random() % kSources);
        const int32_t s = sources[i];
        int32_t state = 0;
        alGetSourcei(s, AL_SOURCE_STATE, &state);
        if (state == AL_PLAYING) {
            if (random() % 3 == 0) {
                alSourceStop(s);
                EndOfPlayback_MarkStoppedSource(s);
            } else {
                alSourcef(s, AL_GAIN, static_cast<float>(random() % 100) / 100.0f);
                alSource3f(s, AL_POSITION, static_cast<float>(random() % 20) - 10.0f, 0, -1);
                reverb->SetParam(1, static_cast<float>(random() % 100) / 100.0f);
            }
        } else {
            const int32_t voice = nextVoice++;
            EndOfPlayback_RegisterSource(s, voice, i);
            registered[s].push_back(voice);
            alSourcef(s, AL_SAMPLE_OFFSET, 0.0f);
            AL_SetTickTime(clock.now);
            alSourcePlay(s);
        }
        if (++operations % 8 == 0) EndOfPlayback_Dispatch();
        clock.now += 2000;
    }
    // The device thread has mixed every period of the ten seconds.
    for (int i = 0; i < 60000 && Mixer_GetLastMixTime() < end - 34000; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(Mixer_GetLastMixTime(), end - 34000);
    Device_Close(nullDevice);
    for (int32_t s : sources) {
        int32_t state = 0;
        alGetSourcei(s, AL_SOURCE_STATE, &state);
        if (state == AL_PLAYING) {
            alSourceStop(s);
            EndOfPlayback_MarkStoppedSource(s);
        }
    }
    EndOfPlayback_Dispatch();
    EndOfPlayback_SetObserver(nullptr);
    Clock_SetSource(nullptr);

    EXPECT_EQ(operations, 5000);
    std::map<int32_t, std::vector<int32_t>> seen;  // sound (source index) -> voice ids in event order
    for (const EndOfPlaybackEntry& e : g_events) seen[sources[static_cast<size_t>(e.soundId)]].push_back(e.voiceId);
    size_t total = 0;
    for (const auto& [s, voices] : registered) {
        EXPECT_EQ(seen[s], voices) << "source " << s;
        total += voices.size();
    }
    EXPECT_EQ(g_events.size(), total);
    async_test::Drop();
}

}  // namespace

}  // namespace AudioSoak_test
