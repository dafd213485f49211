// layer_get_id through the builtin table on a room of 64 named layers: the
// name lookup walks the layers in depth order comparing names without regard
// to ASCII case. Three lookups: the first layer, the last layer (a full walk)
// and a name no layer has (a full walk and a miss), each in ns per call.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "core/Code_Main.h"
#include "core/MemoryManager.h"
#include "graphics/room/Layer.h"
#include "graphics/room/Room_LayerBuiltins.h"
#include "script/Code_Function.h"
#include "script/CompiledLinkage.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace {

constexpr int kLayers = 64;

struct Room64 {
    CRoom room;
    int id = -1;
    Room64() {
        MemoryManager::Init();
        Layer_InitPools();
        for (int i = 0; i < kLayers; ++i) {
            char name[32];
            std::snprintf(name, sizeof(name), "Layer_%02d", i);
            Layer_Create(&room, i * 10, name);
        }
        Room_SetCurrent(&room, 0);
        Function_FreeAll();
        InitLayerFunctions();
        Function_Find("layer_get_id", &id);
    }
    ~Room64() {
        Room_SetCurrent(nullptr, -1);
        Function_FreeAll();
    }
};

void Lookup(benchmark::State& state, const char* name) {
    Room64 fixture;
    RValue arg;
    RValue_InitString(&arg, name);
    RValue* args[1] = {&arg};
    RValue result;
    for (auto _ : state) {
        Function_CallBuiltin(nullptr, nullptr, &result, 1, fixture.id, args);
        benchmark::DoNotOptimize(result.real);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_LayerGetId_First(benchmark::State& state) { Lookup(state, "layer_00"); }
void BM_LayerGetId_Last(benchmark::State& state) { Lookup(state, "LAYER_63"); }
void BM_LayerGetId_Missing(benchmark::State& state) { Lookup(state, "no_such_layer"); }

BENCHMARK(BM_LayerGetId_First);
BENCHMARK(BM_LayerGetId_Last);
BENCHMARK(BM_LayerGetId_Missing);

}  // namespace
