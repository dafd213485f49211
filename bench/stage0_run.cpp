// The first stage end to end, headless as fast as it goes: from the logo
// through the title, select, card, rooms 5 to 8 with both bosses, to the
// next stage's card, with the end-to-end test's scripted players (one player,
// and two players), on the game's own code and data file (offscreen video
// driver, fake clock, every frame updated and drawn). Reports frames per
// second of the whole run (real time; frames over the CPU column gives it per
// CPU second) and the process's peak resident memory (maxrss).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "gamecode/e2e/Stage0Driver.h"

namespace {

using namespace stage0run;

// Logo to the next stage's card; false with the reason when the run stops.
bool RunStage(GameHarness& game, bool two, int64_t* frames, std::string* why) {
    Driver run(game);
    auto fail = [&](const char* what) {
        *why = std::string(what) + " " + game.Error();
        return false;
    };
    if (!game.Start(room::r_logo)) return fail("start");
    // Through the front end: start, menu (down for two players), confirm,
    // confirm the characters; the card then runs on by itself.
    auto tapAt = [&](int64_t frame, int key) {
        return run.To(frame) && run.Tap(key);
    };
    if (!tapAt(278, kEnter)) return fail("title");
    if (!run.To(game.Frame() + 41)) return fail("menu");
    if (two && !run.Tap(kKeys[0].down)) return fail("menu");
    if (!run.Tap(kEnter)) return fail("menu");
    for (int k = 0; k < 200 && game.Room() != room::r_select; ++k)
        if (!game.Step(1)) return fail("to select");
    if (!run.Tap(kEnter)) return fail("select");
    for (int k = 0; k < 400 && game.Room() != room::r_stage0a; ++k)
        if (!game.Step(1)) return fail("to room 5");
    const int rooms[] = {room::r_stage0a, room::r_stage0b, room::r_stage0c, room::r_stage0d};
    for (int r : rooms) {
        if (game.Room() != r) return fail("room order");
        run.NewRoom();
        const int bossObj = Driver::BossObject(r);
        int boss = -1;
        for (int k = 0; k < 20000 && game.Room() == r; ++k) {
            if (bossObj >= 0 && boss < 0) boss = run.First(bossObj);
            if (!run.PlayStep(boss)) return fail("play");
            // The harness's draw and text records are the test's, not the
            // game's: dropped so the peak memory is the game's own.
            if (k % 60 == 0) game.ClearRecords();
        }
        if (game.Room() == r) return fail("stuck");
    }
    *frames = game.Frame();
    return game.Room() == room::r_cutscene || fail("not at the card");
}

void Stage0Run(benchmark::State& state) {
    const bool two = state.range(0) != 0;
    int64_t frames = 0;
    for (auto _ : state) {
        GameHarness game;
        state.PauseTiming();
        const bool loaded = game.Load(TW_GAME_DATA, GameLinkage_Fill);
        state.ResumeTiming();
        if (!loaded) {
            state.SkipWithError(game.Error().c_str());
            return;
        }
        int64_t n = 0;
        std::string why;
        if (!RunStage(game, two, &n, &why)) {
            state.SkipWithError(why.c_str());
            return;
        }
        frames += n;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["frames"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.counters["maxrss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

BENCHMARK(Stage0Run)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
