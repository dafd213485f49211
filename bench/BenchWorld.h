// The set-up the world benchmarks share: the runtime made ready once with
// quiet consoles and a builtin "abs", a writer-made game loaded with its
// linkage record and started in-process, the teardown, and the counter of
// nanoseconds per instance and step.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "graphics/sprites/SpriteTable.h"
#include "graphics/textures/TextureTable.h"
#include "script/Code_Function.h"
#include "script/CompiledLinkage.h"
#include "twl/TwlHelpers.h"
#include "shell/GameData.h"
#include "world/MainLoop.h"
#include "world/Object_Main.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"
#include "world/Run_Main.h"
#include "world/World_Hooks.h"

namespace benchworld {

inline void F_Abs(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    const double v = argc > 0 ? args[0].AsReal() : 0.0;
    result.InitReal(v < 0 ? -v : v);
}

// The name records of the work both benchmarks' events do.
inline CompiledNameRecord v_a{"bench_a", -1};
inline CompiledNameRecord v_b{"bench_b", -1};
inline CompiledNameRecord f_abs{"abs", -1};

// The body the Step and Alarm 0 events share: abs(x), then a = r, b = r + 1.
inline void CallAndWrite(CInstance* self, CInstance* other, double x) {
    RValue arg(x), r;
    twl::Call(self, other, r, f_abs, {&arg});
    twl::Set(self, v_a, r);
    twl::Set(self, v_b, RValue(r.AsReal() + 1.0));
}

inline void InitRuntime() {
    static bool done = false;
    if (done) return;
    done = true;
    MemoryManager::Init();
    // Loading and room start report their progress on the debug and verbose
    // consoles; silenced so that the table stays readable (errors still show).
    static DummyConsole quiet;
    DebugConsole = &quiet;
    VerboseConsole = &quiet;
    // The math builtins are not registered by the runtime yet; the benchmarks
    // register their own "abs" unless something already has the name.
    int id = -1;
    if (!Function_Find("abs", &id)) Function_Add("abs", F_Abs, 1, 0);
}

// Keeps the normal console quiet for a scope: loading and room start print
// their progress there; failures come back through the load error instead.
class QuietNormalConsole {
public:
    QuietNormalConsole() : m_saved(NormalConsole) { NormalConsole = &m_quiet; }
    ~QuietNormalConsole() { NormalConsole = m_saved; }
    QuietNormalConsole(const QuietNormalConsole&) = delete;
    QuietNormalConsole& operator=(const QuietNormalConsole&) = delete;

private:
    DummyConsole m_quiet;
    tagIConsole* m_saved;
};

// Loads the game's bytes with its linkage record and starts it; false with
// the reason in error on failure. The bytes must outlive the run.
inline bool Start(std::vector<uint8_t>& bytes, CompiledLinkageFunction link, std::string* error) {
    InitRuntime();
    QuietNormalConsole quiet;
    Run_SetRunning(false);
    Run_SetNewRoom(-1);
    GameData_Free();
    GameData_ClearLoadError();
    CompiledLinkage_Load(link);
    if (!Code_Load(bytes.data(), bytes.size()) || !LoadGameData(bytes.data(), bytes.size()) || !PrepareGame()) {
        *error = GameData_GetLoadError();
        return false;
    }
    World_InstallHooks();
    Run_Start();
    if (Room_GetCurrent() == nullptr) {
        *error = "no room started";
        return false;
    }
    return true;
}

// Ends the game and frees the world, the data and the sprite and texture
// tables (which outlive the data file).
inline void Stop() {
    QuietNormalConsole quiet;
    if (Run_IsRunning() || Room_GetCurrent() != nullptr) EndGame();
    Run_SetRunning(false);
    Run_SetNewRoom(-1);
    Room_Init();
    Object_Init();
    GameData_Free();
    Sprite_Shutdown();
    Texture_Shutdown();
}

inline void SetPerInstanceCounter(benchmark::State& state, int count) {
    // Seconds / (instance-steps * 1e-9): nanoseconds per instance and step.
    state.counters["ns_per_inst_step"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * count * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations() * count);
}

}  // namespace benchworld
