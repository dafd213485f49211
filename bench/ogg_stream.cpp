// Ogg/Vorbis: decoding a 3-minute stereo file through Tremor (reported as
// times real time) beside oggdec on the same file in the same run, and 128
// voices streaming from 16 Ogg files (the streaming steps on this thread,
// so the time per device period is the CPU the streams and the mix take).
// The files are encoded with oggenc from tones made here; without oggenc
// the benchmarks are skipped.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <tremor/ivorbisfile.h>

#include "audio/Audio_Sound.h"
#include "audio/Audio_System.h"
#include "audio/Audio_Voice.h"
#include "audio/al/AL.h"
#include "audio/al/Device.h"
#include "audio/al/OggAudio.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "datawriter/DataWriter.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Thread.h"
#include "support/WavWriter.h"

namespace {

namespace fs = std::filesystem;

const fs::path& Folder() {
    // The process id keeps two runs at the same time out of each other's files.
    static const fs::path folder = fs::temp_directory_path() / ("tw_bench_ogg_" + std::to_string(::getpid()));
    return folder;
}

// The encoded files go when the program ends.
struct RemoveFolder {
    ~RemoveFolder() {
        std::error_code ignored;
        fs::remove_all(Folder(), ignored);
    }
} g_removeFolder;

bool HaveOggenc() { return std::system("command -v oggenc >/dev/null 2>&1") == 0; }

// A stereo tone of `seconds` at `hz`, encoded once; its path ("" on failure).
std::string Encode(const std::string& name, double seconds, double hz) {
    // The name alone is the key: a second call with the same name returns the first file, whatever
    // seconds or hz it passes. Both decode benchmarks ask for "long" and so share one encode.
    const fs::path out = Folder() / (name + ".ogg");
    if (fs::exists(out)) return out.string();
    fs::create_directories(Folder());
    const int frames = static_cast<int>(seconds * 44100);
    // Samples are interleaved, left then right: 180 s gives 7,938,000 frames and 15,876,000
    // samples.
    std::vector<int16_t> s(static_cast<size_t>(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        s[2 * i] = static_cast<int16_t>(9000 * std::sin(2 * M_PI * hz * i / 44100.0));
        // The right channel runs at 1.5 times the pitch, 660 Hz beside 440 Hz, so the two channels
        // are not copies of each other.
        s[2 * i + 1] = static_cast<int16_t>(9000 * std::sin(2 * M_PI * hz * 1.5 * i / 44100.0));
    }
    const std::vector<uint8_t> wav = audio_test::Wav16(s, 2, 44100);
    const fs::path in = Folder() / (name + ".wav");
    // The stream is a temporary, closed and flushed at the end of this statement; oggenc needs the
    // whole file on disk when it starts below.
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
    const std::string cmd = "oggenc -Q -o '" + out.string() + "' '" + in.string() + "'";
    const bool ok = std::system(cmd.c_str()) == 0;
    fs::remove(in);
    return ok ? out.string() : std::string();
}

constexpr double kLongSeconds = 180.0;

void BM_TremorDecode3MinStereo(benchmark::State& state) {
    if (!HaveOggenc()) return state.SkipWithError("oggenc is not installed");
    const std::string path = Encode("long", kLongSeconds, 440.0);
    if (path.empty()) return state.SkipWithError("oggenc failed");
    std::vector<char> pcm(65536);
    int64_t bytes = 0;
    for (auto _ : state) {
        // Opening is inside the timed loop, as the oggdec command also opens the file on each run.
        FILE* f = std::fopen(path.c_str(), "rb");
        OggVorbis_File vf;
        if (f == nullptr || ov_open(f, &vf, nullptr, 0) != 0) return state.SkipWithError("cannot open the file");
        int section = 0;
        long n = 0;
        while ((n = ov_read(&vf, pcm.data(), static_cast<int>(pcm.size()), &section)) > 0) bytes += n;
        // A successful ov_open takes over the FILE, and ov_clear closes it, so there is no fclose
        // here.
        ov_clear(&vf);
    }
    state.SetBytesProcessed(bytes);
    // A rate counter is divided by the measured time: three iterations are 540 s of sound, so 2.7
    // s of decoding would show as 200.
    state.counters["x_realtime"] =
        benchmark::Counter(kLongSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TremorDecode3MinStereo)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_OggdecDecode3MinStereo(benchmark::State& state) {
    if (!HaveOggenc() || std::system("command -v oggdec >/dev/null 2>&1") != 0)
        return state.SkipWithError("oggdec is not installed");
    const std::string path = Encode("long", kLongSeconds, 440.0);
    if (path.empty()) return state.SkipWithError("oggenc failed");
    // The decoded sound is thrown away, as it is in the Tremor loop, so disk writes do not count.
    const std::string cmd = "oggdec -Q -o /dev/null '" + path + "'";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) return state.SkipWithError("oggdec failed");
    state.counters["x_realtime"] =
        benchmark::Counter(kLongSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
// The decoding happens in a child process, whose CPU time this thread's clock does not see, so
// wall time is used.
BENCHMARK(BM_OggdecDecode3MinStereo)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

ALCdevice_struct* Offline() { return Device_OpenOffline(AL_FORMAT_STEREO16, 48000); }

void BM_Stream128VoicesFrom16Files(benchmark::State& state) {
    if (!HaveOggenc()) return state.SkipWithError("oggenc is not installed");
    Thread_MarkMainThread();
    MemoryManager::Init();
    // Static because DebugConsole still points at it after this function returns.
    static DummyConsole quiet;
    DebugConsole = &quiet;
    twdata::Writer w;
    twdata::Payload& data = w.AddRawChunk("XDAT");
    std::vector<twdata::Mark> entries;
    for (int i = 0; i < 16; ++i) {
        const std::string name = "s" + std::to_string(i);
        if (Encode(name, 10.0, 200.0 + 37.0 * i).empty()) return state.SkipWithError("oggenc failed");
        // The mark is taken before the entry is written, so it names the entry's start; the SOND
        // list below turns these marks into offsets.
        entries.push_back(data.Here());
        data.Text(w.AddString(name)).U32(100).U32(0).Text(w.AddString(name + ".ogg")).U32(0).F32(1.0f).U32(0).I32(0).I32(0);
    }
    twdata::Payload& sond = w.AddRawChunk("SOND");
    // Must equal the number of offsets that follow, one for each file encoded above.
    sond.U32(16);
    for (const twdata::Mark& m : entries) sond.Offset(m);
    w.AddRawChunk("AUDO").U32(0);
    std::vector<uint8_t> bytes;
    if (!w.Build(&bytes)) return state.SkipWithError("the writer failed");
    ManualClock clock(1000000);
    Clock_SetSource(&clock);
    File_SetGameFolder((Folder().string() + "/").c_str());
    Audio_Load(bytes.data(), bytes.size(), w.ChunkOffset("SOND"), w.ChunkLength("SOND"));
    Audio_SetDeviceFactory(Offline);
    COggAudio::Get().SetPolling(true);
    Audio_InitWith(false, true);
    Audio_PrepareSounds();
    // Sounds 0 to 15 are played in turn, so each of the 16 files feeds 128 / 16 = 8 voices.
    for (int v = 0; v < 128; ++v) Audio_PlaySound(AudioPlayParams::Plain(v % 16, 1, true));
    std::vector<int16_t> out(1600 * 2);
    ALCdevice_struct* device = alcGetCurrentContext()->device;
    for (auto _ : state) {
        // One period of 1600 frames at 48000 Hz lasts 33,333.3 microseconds; the clock moves by
        // that, rounded up, before the tick and the render.
        clock.Advance(33334);
        Audio_Tick();
        Device_Render(device, out.data(), 1600);
    }
    state.counters["periods"] = static_cast<double>(state.iterations());
    // The audio system quits while its device factory, clock and folder are still set. The clock
    // is a local, so its source must be cleared before this function returns.
    Audio_Quit();
    COggAudio::Get().SetPolling(false);
    Audio_SetDeviceFactory(nullptr);
    File_SetGameFolder(nullptr);
    Clock_SetSource(nullptr);
}
// 300 periods of 1600 frames at 48000 Hz come to 10 s, the length of each encoded tone.
BENCHMARK(BM_Stream128VoicesFrom16Files)->Unit(benchmark::kMicrosecond)->Iterations(300);

}  // namespace
