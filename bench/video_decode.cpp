// Video decoding of a 1080p clip (H.264, 5 seconds at 30 frames a second,
// made with the ffmpeg command when the program starts): the player's
// decoder (demuxing, decoding on one thread, conversion to RGBA) beside
// `ffmpeg -f null` on the same clip, with its own threads and with one.
// Reported: frames a second ("fps"), CPU share ("cpu", CPU time over wall
// time: 1 is one core busy) and frames per CPU second ("fps_per_cpu", which a
// busy machine disturbs least). Without ffmpeg the benchmarks are skipped.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/VideoDecoder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kFrames = 150;

const fs::path& Folder() {
    static const fs::path folder = fs::temp_directory_path() / ("tw_bench_video_" + std::to_string(::getpid()));
    return folder;
}

struct RemoveFolder {
    ~RemoveFolder() {
        std::error_code ignored;
        fs::remove_all(Folder(), ignored);
    }
} g_removeFolder;

// Runs a command (no shell); its CPU time (seconds) in *cpu. True on exit 0.
bool Run(const std::vector<std::string>& args, double* cpu = nullptr) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid) return false;
    if (cpu != nullptr)
        *cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The clip's path, made once ("" when it cannot be).
const std::string& Clip() {
    static const std::string path = [] {
        fs::create_directories(Folder());
        const std::string out = (Folder() / "clip1080.mp4").string();
        const bool made = Run({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                               "testsrc2=s=1920x1080:r=30:d=5", "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt",
                               "yuv420p", out});
        return made ? out : std::string();
    }();
    return path;
}

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double WallSeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void BM_PlayerDecoder1080p(benchmark::State& state) {
    if (Clip().empty()) return state.SkipWithError("ffmpeg is not installed or could not make the clip");
    std::ifstream in(Clip(), std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    double cpu = 0, wall = 0;
    int frames = 0;
    for (auto _ : state) {
        const double c0 = ProcessCpuSeconds(), w0 = WallSeconds();
        frames += Video_DecodeMemory(bytes.data(), bytes.size(), kFrames, nullptr, nullptr, nullptr);
        cpu += ProcessCpuSeconds() - c0;
        wall += WallSeconds() - w0;
    }
    state.counters["fps"] = frames / wall;
    state.counters["cpu"] = cpu / wall;
    state.counters["fps_per_cpu"] = frames / cpu;
}
BENCHMARK(BM_PlayerDecoder1080p)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void FFmpegNull(benchmark::State& state, bool oneThread) {
    if (Clip().empty()) return state.SkipWithError("ffmpeg is not installed or could not make the clip");
    std::vector<std::string> args = {"ffmpeg", "-v", "error", "-nostdin"};
    if (oneThread) args.insert(args.end(), {"-threads", "1"});
    args.insert(args.end(), {"-i", Clip(), "-f", "null", "-"});
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        double used = 0;
        const double w0 = WallSeconds();
        if (!Run(args, &used)) return state.SkipWithError("ffmpeg failed");
        wall += WallSeconds() - w0;
        cpu += used;
    }
    state.counters["fps"] = kFrames * static_cast<double>(state.iterations()) / wall;
    state.counters["cpu"] = cpu / wall;
    state.counters["fps_per_cpu"] = kFrames * static_cast<double>(state.iterations()) / cpu;
}

void BM_FFmpegNull1080p(benchmark::State& state) { FFmpegNull(state, false); }
BENCHMARK(BM_FFmpegNull1080p)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_FFmpegNullOneThread1080p(benchmark::State& state) { FFmpegNull(state, true); }
BENCHMARK(BM_FFmpegNullOneThread1080p)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
