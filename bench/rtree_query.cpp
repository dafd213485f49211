// A 32 x 32 box query among 10,000 instances: through the instance R-tree
// (6 branches a node, quadratic split, as the collision queries use it)
// against a brute-force walk over the same instances' boxes, in the same run.
//
// The instances are bare records with random boxes of 8 to 48 pixels a side
// in a 4096 x 4096 room, inserted in creation order; the queries are 1,024
// random 32 x 32 boxes visited in turn. Both sides count the instances whose
// box overlaps the query (edges inclusive) and must agree.
//
// Compare BM_TreeQuery/<n> with BM_BruteForceQuery/<n> (the instances' own
// boxes) and BM_BruteForceFlatQuery/<n> (the boxes copied into one array);
// ns_per_query is the time per query in nanoseconds (shown with an "s"
// suffix, the unit of an inverted rate). BM_TreeMove times one instance moved
// (removed under its old box and inserted under its new one), the cost each
// moving instance pays per frame.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "world/Instance.h"
#include "world/RTree.h"

namespace {

using InstanceTree = RTree<CInstance*, float, float, 6, 2>;
constexpr float kRoom = 4096.0f;
constexpr float kQuery = 32.0f;
constexpr int kQueries = 1024;

struct Scene {
    std::vector<CInstance*> instances;
    std::vector<float> queries;  // x, y of each query's top-left corner
    InstanceTree tree{1024};

    explicit Scene(int count) {
        std::mt19937 rng(4096);
        std::uniform_real_distribution<float> pos(0.0f, kRoom);
        std::uniform_real_distribution<float> side(8.0f, 48.0f);
        instances.reserve(size_t(count));
        for (int i = 0; i < count; ++i) {
            CInstance* inst = new CInstance();
            inst->bbox_left = pos(rng);
            inst->bbox_top = pos(rng);
            inst->bbox_right = inst->bbox_left + side(rng);
            inst->bbox_bottom = inst->bbox_top + side(rng);
            instances.push_back(inst);
            tree.InsertRect(RectOf(inst), inst);
        }
        for (const CInstance* i : instances) flat.push_back(RectOf(i));
        for (int q = 0; q < kQueries; ++q) {
            queries.push_back(pos(rng));
            queries.push_back(pos(rng));
        }
    }
    ~Scene() {
        for (CInstance* i : instances) delete i;
    }
    static InstanceTree::Rect RectOf(const CInstance* i) {
        InstanceTree::Rect r;
        r.min[0] = i->bbox_left;
        r.min[1] = i->bbox_top;
        r.max[0] = i->bbox_right;
        r.max[1] = i->bbox_bottom;
        return r;
    }
    int TreeQuery(int q) const {
        const float lo[2] = {queries[2 * size_t(q)], queries[2 * size_t(q) + 1]};
        const float hi[2] = {lo[0] + kQuery, lo[1] + kQuery};
        return tree.Search(lo, hi, [](CInstance*, void*) { return true; }, nullptr);
    }
    // The boxes copied into one flat array: the fastest a walk over all of
    // them can be.
    std::vector<InstanceTree::Rect> flat;
    int FlatQuery(int q) const {
        const float l = queries[2 * size_t(q)], t = queries[2 * size_t(q) + 1];
        const float r = l + kQuery, b = t + kQuery;
        int found = 0;
        for (const InstanceTree::Rect& i : flat)
            found += (i.min[0] <= r && l <= i.max[0] && i.min[1] <= b && t <= i.max[1]) ? 1 : 0;
        return found;
    }
    int BruteQuery(int q) const {
        const float l = queries[2 * size_t(q)], t = queries[2 * size_t(q) + 1];
        const float r = l + kQuery, b = t + kQuery;
        int found = 0;
        for (const CInstance* i : instances)
            found += (i->bbox_left <= r && l <= i->bbox_right && i->bbox_top <= b && t <= i->bbox_bottom) ? 1 : 0;
        return found;
    }
};

void SetPerQueryCounter(benchmark::State& state) {
    state.counters["ns_per_query"] = benchmark::Counter(double(state.iterations()) * 1e-9,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Both sides must find the same instances before either is timed.
void CheckAgreement(const Scene& scene) {
    for (int q = 0; q < kQueries; ++q)
        if (scene.TreeQuery(q) != scene.BruteQuery(q) || scene.FlatQuery(q) != scene.BruteQuery(q)) {
            std::fprintf(stderr, "tree and brute force disagree on query %d\n", q);
            std::abort();
        }
}

void BM_TreeQuery(benchmark::State& state) {
    Scene scene(int(state.range(0)));
    CheckAgreement(scene);
    int q = 0;
    long found = 0;
    for (auto _ : state) {
        found += scene.TreeQuery(q);
        q = (q + 1) & (kQueries - 1);
    }
    benchmark::DoNotOptimize(found);
    state.counters["tree_levels"] = double(scene.tree.RootLevel() + 1);
    SetPerQueryCounter(state);
}

void BM_BruteForceQuery(benchmark::State& state) {
    Scene scene(int(state.range(0)));
    int q = 0;
    long found = 0;
    for (auto _ : state) {
        found += scene.BruteQuery(q);
        q = (q + 1) & (kQueries - 1);
    }
    benchmark::DoNotOptimize(found);
    SetPerQueryCounter(state);
}

void BM_BruteForceFlatQuery(benchmark::State& state) {
    Scene scene(int(state.range(0)));
    int q = 0;
    long found = 0;
    for (auto _ : state) {
        found += scene.FlatQuery(q);
        q = (q + 1) & (kQueries - 1);
    }
    benchmark::DoNotOptimize(found);
    SetPerQueryCounter(state);
}

void BM_TreeMove(benchmark::State& state) {
    Scene scene(int(state.range(0)));
    std::mt19937 rng(77);
    std::uniform_real_distribution<float> step(-4.0f, 4.0f);
    size_t i = 0;
    for (auto _ : state) {
        CInstance* inst = scene.instances[i];
        const InstanceTree::Rect old = Scene::RectOf(inst);
        const float dx = step(rng), dy = step(rng);
        inst->bbox_left += dx;
        inst->bbox_right += dx;
        inst->bbox_top += dy;
        inst->bbox_bottom += dy;
        scene.tree.RemoveRect(old, inst);
        scene.tree.InsertRect(Scene::RectOf(inst), inst);
        if (++i == scene.instances.size()) i = 0;
    }
    state.counters["ns_per_move"] = benchmark::Counter(double(state.iterations()) * 1e-9,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_TreeQuery)->Arg(10000);
BENCHMARK(BM_BruteForceQuery)->Arg(10000);
BENCHMARK(BM_BruteForceFlatQuery)->Arg(10000);
BENCHMARK(BM_TreeMove)->Arg(10000);
