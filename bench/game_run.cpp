// The whole game end to end, headless as fast as it goes: from the logo
// through the title, every card and stage room (rooms 5 to 22, the bosses
// beaten through the enemy parent's hit path) to the ending, with the
// end-to-end test's scripted players (one player, and two players), on the
// game's own code and data file (offscreen video driver, fake clock, every
// frame updated and drawn). Reports frames per second of the whole run (real
// time; frames over the CPU column gives it per CPU second) and the
// process's peak resident memory (maxrss). Run it beside stage0_run, which
// plays the first stage the same way.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "gamecode/e2e/GameRun.h"

namespace {

void GameRun(benchmark::State& state) {
    const bool two = state.range(0) != 0;
    int64_t frames = 0;
    for (auto _ : state) {
        GameHarness game;
        state.PauseTiming();
        const bool loaded = game.Load(TW_GAME_DATA, gamerun::Linkage);
        state.ResumeTiming();
        if (!loaded) {
            state.SkipWithError(game.Error().c_str());
            return;
        }
        gamerun::RoomPlayer rooms(game);
        // The harness's draw and text records are the test's, not the
        // game's: dropped every frame so the peak memory is the game's own.
        rooms.drop = true;
        std::vector<gamerun::Visit> visits;
        std::string why;
        if (!gamerun::PlayGame(game, rooms, two, &visits, &why)) {
            state.SkipWithError(why.c_str());
            return;
        }
        frames += game.Frame();
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["frames"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.counters["maxrss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

BENCHMARK(GameRun)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
