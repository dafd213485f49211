// Capture latency from the device to the script's event, on SDL's "disk"
// capture driver, which reads a file of float samples and delivers them in
// 512-sample packets at their playing pace (32 ms each at 16 kHz). The main
// loop ticks the sound system every 1/60 s; an Audio Recording event is
// posted at the first tick that finds more than 0.1 s gathered.
// - BM_CaptureToEvent: the time (reported as the iteration's time, ms) from
//   the arrival of the newest packet in a handed-over buffer to the posting
//   of its event: the packet's wait for the next tick plus the tick's copy
//   into a new buffer. The oldest sample of each buffer waits a further
//   0.1 s or more: the gathering threshold, not a cost of the path.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/Audio_Recording.h"
#include "audio/Audio_System.h"
#include "audio/al/AL.h"
#include "audio/al/Capture.h"
#include "audio/al/Device.h"
#include "core/MemoryManager.h"
#include "data/buffer/Buffer_Table.h"
#include "network/Async_Events.h"
#include "platform/Clock.h"

namespace {

ALCdevice_struct* Offline() { return Device_OpenOffline(AL_FORMAT_STEREO_FLOAT32, 48000); }

void BM_CaptureToEvent(benchmark::State& state) {
    MemoryManager::Init();
    const std::filesystem::path input =
        std::filesystem::temp_directory_path() / ("tw_bench_capture_" + std::to_string(::getpid()) + ".raw");
    {
        std::vector<float> sine(16000 * 120);
        for (size_t i = 0; i < sine.size(); ++i) sine[i] = 0.5f * std::sin(static_cast<float>(i) * 0.17f);
        std::ofstream(input, std::ios::binary)
            .write(reinterpret_cast<const char*>(sine.data()), static_cast<std::streamsize>(sine.size() * 4));
    }
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILEIN", input.c_str(), 1);
    Audio_SetDeviceFactory(Offline);
    Audio_InitWith(false, true);
    if (Audio_EnumerateRecordingDevices() < 1 || Audio_StartRecording(0) != 0) {
        state.SkipWithError("no capture device on SDL's disk driver");
        Audio_Quit();
        return;
    }
    auto* device = static_cast<ALCdevice_capture*>(Audio_Recordings()[0]->device);
    const int64_t tick = 1000000 / 60;
    int64_t nextTick = Clock_NowMicros();
    for (auto _ : state) {
        for (;;) {
            nextTick += tick;
            const int64_t wait = nextTick - Clock_NowMicros();
            if (wait > 0) std::this_thread::sleep_for(std::chrono::microseconds(wait));
            const int64_t newest = device->lastPacketMicros.load();
            Audio_Tick();
            if (!Async_PendingEvents().empty()) {
                const int64_t posted = Clock_NowMicros();
                state.SetIterationTime(static_cast<double>(posted - newest) / 1e6);
                break;
            }
        }
        Async_FreeAll();
        Buffer_DeleteAll();
    }
    Audio_StopRecording(0);
    Audio_Quit();
    Audio_SetDeviceFactory(nullptr);
    std::filesystem::remove(input);
}
BENCHMARK(BM_CaptureToEvent)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace
