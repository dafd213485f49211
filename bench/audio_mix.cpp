// The software mixer on an offline 48 kHz stereo 16-bit device, one
// 1600-frame period per iteration:
// - BM_Mix128VoicesReverb: 128 looping 44.1 kHz stereo 16-bit voices at
//   positions around the listener, with a Reverb1 on the main bus. The
//   counter "period_share" is the CPU time of a period over its real length
//   (1600 / 48000 s): the share of one core the mix takes.
// - BM_Mix128Voices: the same without the reverb.
// - BM_ResampleVoice: the resampling of one such voice alone (Mix_Stereo16,
//   1600 frames); "voices_per_core" is how many voices one core resamples in
//   real time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "audio/al/AL.h"
#include "audio/al/Device.h"
#include "audio/al/Mixer.h"
#include "audio/effects/AudioEffectStruct.h"
#include "audio/effects/Audio_Bus.h"
#include "core/MemoryManager.h"

namespace {

constexpr int kPeriod = 1600;
constexpr double kPeriodSeconds = kPeriod / 48000.0;

struct Scene {
    ALCdevice_offline* device = nullptr;
    ALCcontext* context = nullptr;
    std::vector<std::vector<int16_t>> sounds;
    std::vector<int32_t> sources;
    AudioEffectStruct* reverb = nullptr;

    explicit Scene(int voices, bool withReverb) {
        MemoryManager::Init();
        AudioMixer_Startup();
        device = Device_OpenOffline(AL_FORMAT_STEREO16, 48000);
        context = Context_Create(device);
        alcMakeContextCurrent(context);
        std::srand(7);
        for (int v = 0; v < voices; ++v) {
            std::vector<int16_t> s(44100 * 2 * 2);  // two seconds, stereo
            for (int16_t& x : s) x = static_cast<int16_t>(std::rand() % 20000 - 10000);
            sounds.push_back(std::move(s));
            int32_t b = 0, src = 0;
            alGenBuffers(1, &b);
            alBufferData(b, AL_FORMAT_STEREO16, sounds.back().data(),
                         static_cast<int32_t>(sounds.back().size() * sizeof(int16_t)), 44100);
            alGenSources(1, &src);
            alSourcei(src, AL_BUFFER, b);
            alSourcei(src, AL_LOOPING, 1);
            alSourcef(src, AL_GAIN, 0.05f);
            alSource3f(src, AL_POSITION, static_cast<float>(v % 16) - 8.0f, 0.0f, static_cast<float>(v / 16) - 4.0f);
            alSourcef(src, AL_SAMPLE_OFFSET, static_cast<float>(std::rand() % 44100));
            alSourcePlay(src);
            sources.push_back(src);
        }
        if (withReverb) {
            reverb = AudioEffectStruct_Create(AudioEffect_Reverb1, nullptr);
            AudioMixer_Get()->GetMainBus()->SetEffect(0, reverb);
        }
    }
    ~Scene() {
        if (reverb != nullptr) AudioMixer_Get()->GetMainBus()->SetEffect(0, nullptr);
        alcMakeContextCurrent(nullptr);
        Context_Destroy(context);
        delete device;
        AudioMixer_Shutdown();
    }
};

void MixScene(benchmark::State& state, bool withReverb) {
    Scene scene(128, withReverb);
    std::vector<int16_t> out(kPeriod * 2);
    for (auto _ : state) {
        Device_Render(scene.device, out.data(), kPeriod);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["period_share"] = benchmark::Counter(
        kPeriodSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Mix128VoicesReverb(benchmark::State& state) { MixScene(state, true); }
void BM_Mix128Voices(benchmark::State& state) { MixScene(state, false); }

void BM_ResampleVoice(benchmark::State& state) {
    Scene scene(1, false);
    const ALsource* source = AL_FindSource(scene.context, scene.sources[0]);
    std::vector<float> out(kPeriod * 2);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Mix_Stereo16(out.data(), kPeriod, source->currentBuffer, source, scene.device));
        benchmark::ClobberMemory();
    }
    state.counters["voices_per_core"] =
        benchmark::Counter(kPeriodSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(BM_Mix128VoicesReverb)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Mix128Voices)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ResampleVoice)->Unit(benchmark::kMicrosecond);
