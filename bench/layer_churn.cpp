// Element churn on a room layer: 1,000 sprite and tile elements created and
// destroyed per frame, through the layer pools and the room's id maps, against
// a baseline that takes every record from the heap. The counter
// allocations_per_frame is the memory manager's allocations per frame after
// a warm-up frame: 0 for the pooled path.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "core/MemoryManager.h"
#include "graphics/room/Layer.h"
#include "world/Room_Class.h"

namespace {

constexpr int kElements = 1000;

void PooledFrame(CRoom* room, CLayer* layer, int32_t* ids) {
    for (int i = 0; i < kElements; ++i) {
        CLayerElement* e = LayerPool_TakeElement(i % 2 == 0 ? LayerElement_Sprite : LayerElement_Tile);
        ids[i] = Layer_AddElement(room, layer, e, true);
    }
    for (int i = 0; i < kElements; ++i) Layer_DeleteElement(room, ids[i], false, false);
}

void BM_LayerChurn_Pooled(benchmark::State& state) {
    MemoryManager::Init();
    Layer_InitPools();
    CRoom room;
    CLayer* layer = Layer_Create(&room, 0, "churn");
    int32_t ids[kElements];
    PooledFrame(&room, layer, ids);  // warm-up: pools and maps reach their size
    const int64_t before = MemoryManager::AllocationCount();
    for (auto _ : state) {
        PooledFrame(&room, layer, ids);
        benchmark::ClobberMemory();
    }
    const int64_t allocations = MemoryManager::AllocationCount() - before;
    state.counters["allocations_per_frame"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * kElements);
    Layer_Delete(&room, layer->id);
}

// Baseline: the same records made and freed one by one on the heap, linked
// into a plain list.
void BM_LayerChurn_HeapBaseline(benchmark::State& state) {
    MemoryManager::Init();
    CLayerElement* records[kElements];
    const int64_t before = MemoryManager::AllocationCount();
    for (auto _ : state) {
        CLayerElement* head = nullptr;
        for (int i = 0; i < kElements; ++i) {
            CLayerElement* e = i % 2 == 0 ? static_cast<CLayerElement*>(new CLayerSpriteElement())
                                          : static_cast<CLayerElement*>(new CLayerTileElement());
            e->id = i;
            e->next = head;
            head = e;
            records[i] = e;
        }
        benchmark::DoNotOptimize(head);
        for (int i = 0; i < kElements; ++i) {
            if (i % 2 == 0)
                delete static_cast<CLayerSpriteElement*>(records[i]);
            else
                delete static_cast<CLayerTileElement*>(records[i]);
        }
    }
    const int64_t allocations = MemoryManager::AllocationCount() - before;
    state.counters["allocations_per_frame"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * kElements);
}

BENCHMARK(BM_LayerChurn_HeapBaseline);
BENCHMARK(BM_LayerChurn_Pooled);

}  // namespace
