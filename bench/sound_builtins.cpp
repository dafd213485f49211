// The sound builtins as scripts call them, on an offline 48 kHz device with
// the sound system started:
// - BM_PlayStopPair: one audio_play_sound and one audio_stop_sound of the
//   voice it started, through the builtin table, with 100 other voices
//   playing (looping). Time per pair; between pairs one device period is
//   mixed and one audio tick runs every 64 pairs, so faded voices are freed
//   as in a game.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/Audio_Group.h"
#include "audio/Audio_Sound.h"
#include "audio/Audio_System.h"
#include "audio/Audio_Voice.h"
#include "audio/al/AL.h"
#include "audio/al/Device.h"
#include "core/Code_Main.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "datawriter/DataWriter.h"
#include "functions/Function/Function_Sound.h"
#include "script/Code_Function.h"
#include "script/CompiledLinkage.h"
#include "support/WavWriter.h"

namespace {

constexpr int kBackground = 100;
constexpr int kPeriod = 1600;

ALCdevice_struct* Offline() { return Device_OpenOffline(AL_FORMAT_STEREO_FLOAT32, 48000); }

class Quiet : public tagIConsole {
public:
    int Output(const char*, ...) override { return 0; }
};

struct SoundScene {
    std::vector<uint8_t> bytes;
    Quiet quiet;
    tagIConsole* saved = nullptr;
    int playId = -1, stopId = -1;

    SoundScene() {
        MemoryManager::Init();
        saved = DebugConsole;
        DebugConsole = &quiet;
        // One sound: a second of a 440 Hz tone, 16-bit mono.
        std::vector<int16_t> tone(48000);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440.0 * static_cast<double>(i) / 48000.0));
        const std::vector<uint8_t> wav = audio_test::Wav16(tone, 1, 48000);
        twdata::Writer w;
        twdata::Payload& data = w.AddRawChunk("XDAT");
        const twdata::Mark entry = data.Here();
        data.Text(w.AddString("tone")).U32(101).U32(0).Text(w.AddString("tone.wav")).U32(0).F32(1.0f).U32(0).I32(0).I32(0);
        const twdata::Mark blob = data.Here();
        data.U32(static_cast<uint32_t>(wav.size())).Bytes(wav).Align(4);
        w.AddRawChunk("SOND").U32(1).Offset(entry);
        w.AddRawChunk("AUDO").U32(1).Offset(blob);
        std::string error;
        if (!w.Build(&bytes, &error)) return;
        Audio_Load(bytes.data(), bytes.size(), w.ChunkOffset("SOND"), w.ChunkLength("SOND"));
        Audio_WAVs(bytes.data(), bytes.size(), w.ChunkOffset("AUDO"), w.ChunkLength("AUDO"));
        Audio_SetDeviceFactory(Offline);
        Audio_InitWith(false, true);
        Audio_PrepareSounds();
        Function_FreeAll();
        InitSoundFunctions();
        Function_Find("audio_play_sound", &playId);
        Function_Find("audio_stop_sound", &stopId);
        for (int i = 0; i < kBackground; ++i) Audio_PlaySound(AudioPlayParams::Plain(0, 1, true));
    }
    ~SoundScene() {
        Audio_Quit();
        AudioGroup_FreeAll();
        Audio_FreeSoundTables();
        Audio_SetDeviceFactory(nullptr);
        Function_FreeAll();
        DebugConsole = saved;
    }
    void Period() {
        std::vector<float> out(kPeriod * 2);
        Device_Render(alcGetCurrentContext()->device, out.data(), kPeriod);
        Audio_Tick();
    }
};

void BM_PlayStopPair(benchmark::State& state) {
    SoundScene scene;
    if (scene.playId < 0 || scene.stopId < 0) {
        state.SkipWithError("the sound builtins are not registered");
        return;
    }
    RValue args[3];
    args[0].InitReal(0);
    args[1].InitReal(2);  // above the background voices: never refused
    args[2].InitReal(0);
    RValue* argv[3] = {&args[0], &args[1], &args[2]};
    RValue result, stopResult;
    int64_t pairs = 0;
    for (auto _ : state) {
        Function_CallBuiltin(nullptr, nullptr, &result, 3, scene.playId, argv);
        RValue* stopArgs[1] = {&result};
        Function_CallBuiltin(nullptr, nullptr, &stopResult, 1, scene.stopId, stopArgs);
        if ((++pairs & 63) == 0) {
            state.PauseTiming();
            scene.Period();
            state.ResumeTiming();
        }
    }
    int playing = 0;
    for (const CNoise* v : Audio_VoiceTable())
        if (v != nullptr && v->active && !v->Fading()) ++playing;
    state.counters["voices_playing"] = playing;
}
BENCHMARK(BM_PlayStopPair)->Unit(benchmark::kMicrosecond);

}  // namespace
