// The R-tree against brute force: 10,000 random boxes inserted, moved and
// removed with a fixed seed, every box and line query compared with a walk
// over all boxes; the quadratic split, underfull removal with reinsertion,
// root collapse and the line test's edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "world/RTree.h"

namespace RTree_test {

namespace {

using Tree = RTree<int*, float, float, 6, 2>;

struct Box {
    float l, t, r, b;
};

// The entries are pointers into one array; each slot's index is its name.
struct World {
    std::vector<int> slots;
    std::vector<Box> boxes;
    std::vector<bool> present;
    explicit World(int n) : slots(n), boxes(n), present(n, false) {
        for (int i = 0; i < n; ++i) slots[i] = i;
    }
};

Tree::Rect RectOf(const Box& b) {
    Tree::Rect r;
    r.min[0] = b.l;
    r.min[1] = b.t;
    r.max[0] = b.r;
    r.max[1] = b.b;
    return r;
}

bool Collect(int* data, void* context) {
    static_cast<std::vector<int>*>(context)->push_back(*data);
    return true;
}

std::vector<int> SearchBox(const Tree& tree, const Box& q) {
    std::vector<int> out;
    const float lo[2] = {q.l, q.t}, hi[2] = {q.r, q.b};
    const int seen = tree.Search(lo, hi, Collect, &out);
    EXPECT_EQ(seen, int(out.size()));
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<int> BruteBox(const World& w, const Box& q) {
    std::vector<int> out;
    for (size_t i = 0; i < w.boxes.size(); ++i) {
        if (!w.present[i]) continue;
        const Box& b = w.boxes[i];
        if (b.l <= q.r && q.l <= b.r && b.t <= q.b && q.t <= b.b) out.push_back(int(i));
    }
    return out;
}

std::vector<int> SearchLine(const Tree& tree, float x1, float y1, float x2, float y2) {
    std::vector<int> out;
    if (x2 < x1) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    tree.SearchLine(x1, y1, x2 - x1, y2 - y1, Collect, &out);
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<int> BruteLine(const World& w, float x1, float y1, float x2, float y2) {
    if (x2 < x1) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    std::vector<int> out;
    for (size_t i = 0; i < w.boxes.size(); ++i) {
        if (!w.present[i]) continue;
        const Box& b = w.boxes[i];
        if (Line_OverlapsRect(x1, y1, x2 - x1, y2 - y1, b.l, b.t, b.r, b.b)) out.push_back(int(i));
    }
    return out;
}

Box RandomBox(std::mt19937& rng, float extent) {
    std::uniform_real_distribution<float> pos(0.0f, extent);
    std::uniform_real_distribution<float> size(0.0f, 48.0f);
    const float l = pos(rng), t = pos(rng);
    return {l, t, l + size(rng), t + size(rng)};
}

TEST(RTreeTest, RandomInsertMoveRemoveMatchesBruteForce) {
    constexpr int kCount = 10000;
    constexpr float kExtent = 4000.0f;
    std::mt19937 rng(20261214);
    World w(kCount);
    Tree tree(1024);

    for (int i = 0; i < kCount; ++i) {
        w.boxes[i] = RandomBox(rng, kExtent);
        w.present[i] = true;
        tree.InsertRect(RectOf(w.boxes[i]), &w.slots[i]);
    }
    ASSERT_EQ(tree.Count(), kCount);
    ASSERT_TRUE(tree.Validate());
    EXPECT_GT(tree.RootLevel(), 3) << "10,000 entries at most 6 a node need several levels";

    std::uniform_int_distribution<int> pick(0, kCount - 1);
    std::uniform_real_distribution<float> coord(-50.0f, kExtent + 50.0f);
    std::uniform_real_distribution<float> span(0.0f, 300.0f);
    auto checkQueries = [&](int rounds) {
        for (int q = 0; q < rounds; ++q) {
            const float l = coord(rng), t = coord(rng);
            const Box query{l, t, l + span(rng), t + span(rng)};
            ASSERT_EQ(SearchBox(tree, query), BruteBox(w, query)) << "box query " << q;
            // Lines with whole-pixel ends, in both directions and of every slope.
            const float x1 = std::floor(coord(rng)), y1 = std::floor(coord(rng));
            const float x2 = x1 + std::floor(span(rng)) - 150.0f, y2 = y1 + std::floor(span(rng)) - 150.0f;
            ASSERT_EQ(SearchLine(tree, x1, y1, x2, y2), BruteLine(w, x1, y1, x2, y2)) << "line query " << q;
            ASSERT_EQ(SearchLine(tree, x1, y1, x1, y2), BruteLine(w, x1, y1, x1, y2)) << "vertical " << q;
            ASSERT_EQ(SearchLine(tree, x1, y1, x2, y1), BruteLine(w, x1, y1, x2, y1)) << "horizontal " << q;
        }
    };
    checkQueries(300);

    // Moves: removed under the old box and inserted under the new one.
    for (int m = 0; m < 20000; ++m) {
        const int i = pick(rng);
        if (!w.present[i]) continue;
        ASSERT_FALSE(tree.RemoveRect(RectOf(w.boxes[i]), &w.slots[i])) << "move " << m;
        w.boxes[i] = RandomBox(rng, kExtent);
        tree.InsertRect(RectOf(w.boxes[i]), &w.slots[i]);
    }
    ASSERT_TRUE(tree.Validate());
    ASSERT_EQ(tree.Count(), kCount);
    checkQueries(300);

    // Removals of most entries, then re-insertions: the pool reuses freed nodes.
    const int peakNodes = tree.NodesInUse();
    for (int i = 0; i < kCount; ++i) {
        if (i % 10 == 0) continue;
        ASSERT_FALSE(tree.RemoveRect(RectOf(w.boxes[i]), &w.slots[i])) << i;
        w.present[i] = false;
        if (i % 997 == 0) {
            ASSERT_TRUE(tree.Validate()) << "after removing " << i;
        }
    }
    ASSERT_TRUE(tree.Validate());
    EXPECT_EQ(tree.Count(), kCount / 10);
    EXPECT_LT(tree.NodesInUse(), peakNodes / 4);
    checkQueries(200);
    for (int i = 0; i < kCount; ++i) {
        if (w.present[i]) continue;
        w.present[i] = true;
        tree.InsertRect(RectOf(w.boxes[i]), &w.slots[i]);
    }
    ASSERT_TRUE(tree.Validate());
    checkQueries(200);

    // Removing an entry that is not there (or under a box it is not under)
    // reports it and changes nothing.
    int stranger = -1;
    EXPECT_TRUE(tree.RemoveRect(RectOf({0, 0, kExtent, kExtent}), &stranger));
    EXPECT_TRUE(tree.RemoveRect(RectOf({-900, -900, -800, -800}), &w.slots[5]));
    EXPECT_EQ(tree.Count(), kCount);
    // The root's cover finds any entry.
    Tree::Rect cover;
    ASSERT_TRUE(tree.RootCover(&cover));
    EXPECT_FALSE(tree.RemoveRect(cover, &w.slots[5]));
    EXPECT_EQ(tree.Count(), kCount - 1);
}

TEST(RTreeTest, SearchStopsWhenTheCallbackSaysSoAndCountsWhatItSaw) {
    World w(40);
    Tree tree;
    for (int i = 0; i < 40; ++i) {
        w.boxes[i] = {float(i), 0, float(i) + 0.5f, 1};
        tree.InsertRect(RectOf(w.boxes[i]), &w.slots[i]);
    }
    struct Stop {
        int calls = 0;
    } stop;
    const float lo[2] = {0, 0}, hi[2] = {100, 100};
    const int seen = tree.Search(
        lo, hi,
        [](int*, void* c) {
            auto* s = static_cast<Stop*>(c);
            return ++s->calls < 3;
        },
        &stop);
    EXPECT_EQ(stop.calls, 3);
    EXPECT_EQ(seen, 3);
    // Edges touch: inclusive on both sides.
    const float elo[2] = {10.5f, 1}, ehi[2] = {11, 1};
    std::vector<int> out;
    tree.Search(elo, ehi, Collect, &out);
    std::sort(out.begin(), out.end());
    EXPECT_EQ(out, (std::vector<int>{10, 11}));
}

// Every entry in the order a search visits them: the leaves in branch order,
// which shows how a split grouped them.
std::vector<int> VisitOrder(const Tree& tree) {
    std::vector<int> out;
    const float lo[2] = {-1e9f, -1e9f}, hi[2] = {1e9f, 1e9f};
    tree.Search(lo, hi, Collect, &out);
    return out;
}

// Seven boxes, near and far ones interleaved: the split seeds the two far
// ends and puts the rest with the end they lie nearer to; the old node keeps
// group 0 and both halves hold at least 2.
TEST(RTreeTest, QuadraticSplitSeparatesTheFarthestSeedsAndKeepsTheMinimum) {
    World w(7);
    Tree tree;
    const float xs[7] = {0, 100, 2, 102, 4, 104, 106};
    for (int i = 0; i < 7; ++i) {
        w.boxes[i] = {xs[i], 0, xs[i] + 1, 1};
        tree.InsertRect(RectOf(w.boxes[i]), &w.slots[i]);
        EXPECT_EQ(tree.RootLevel(), i < 6 ? 0 : 1) << "the seventh entry splits the root";
    }
    ASSERT_TRUE(tree.Validate());
    EXPECT_EQ(VisitOrder(tree), (std::vector<int>{0, 2, 4, 1, 3, 5, 6}));
    // Count of nodes: the old root, the new node and a new root.
    EXPECT_EQ(tree.NodesInUse(), 3);

    // A cluster of six with one far outlier: the outlier is a seed, and the
    // minimum of 2 forces one cluster member to join it.
    World v(7);
    Tree lopsided;
    for (int i = 0; i < 6; ++i) {
        v.boxes[i] = {float(i), 0, float(i) + 1, 1};
        lopsided.InsertRect(RectOf(v.boxes[i]), &v.slots[i]);
    }
    v.boxes[6] = {1000, 1000, 1001, 1001};
    lopsided.InsertRect(RectOf(v.boxes[6]), &v.slots[6]);
    ASSERT_EQ(lopsided.RootLevel(), 1);
    ASSERT_TRUE(lopsided.Validate()) << "both halves hold at least the minimum";
    // Group 0 stops at 5 members; the nearest of the rest joins the outlier.
    EXPECT_EQ(VisitOrder(lopsided), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    const float lo[2] = {5.5f, -1}, hi[2] = {2000, 2000};
    std::vector<int> far;
    lopsided.Search(lo, hi, Collect, &far);
    EXPECT_EQ(far, (std::vector<int>{5, 6}));
}

TEST(RTreeTest, UnderfullLeafIsReinsertedAndASingleBranchRootCollapses) {
    World w(7);
    Tree tree;
    const float xs[7] = {0, 2, 4, 100, 102, 104, 106};
    for (int i = 0; i < 7; ++i) {
        w.boxes[i] = {xs[i], 0, xs[i] + 1, 1};
        w.present[i] = true;
        tree.InsertRect(RectOf(w.boxes[i]), &w.slots[i]);
    }
    ASSERT_EQ(tree.RootLevel(), 1);
    ASSERT_EQ(tree.NodesInUse(), 3);
    // The left leaf holds 0, 1, 2: removing one leaves 2 (the minimum).
    ASSERT_FALSE(tree.RemoveRect(RectOf(w.boxes[0]), &w.slots[0]));
    w.present[0] = false;
    EXPECT_EQ(tree.RootLevel(), 1);
    ASSERT_TRUE(tree.Validate());
    // Removing another leaves the leaf with one branch: it leaves the tree,
    // its entry is reinserted into the other leaf and the root, now with a
    // single branch, gives way to that leaf.
    ASSERT_FALSE(tree.RemoveRect(RectOf(w.boxes[1]), &w.slots[1]));
    w.present[1] = false;
    EXPECT_EQ(tree.RootLevel(), 0);
    EXPECT_EQ(tree.NodesInUse(), 1);
    EXPECT_EQ(tree.Count(), 5);
    ASSERT_TRUE(tree.Validate());
    EXPECT_EQ(SearchBox(tree, {-10, -10, 500, 10}), BruteBox(w, {-10, -10, 500, 10}));

    // Emptied entirely and filled again: the tree works from an empty leaf.
    for (int i = 2; i < 7; ++i) ASSERT_FALSE(tree.RemoveRect(RectOf(w.boxes[i]), &w.slots[i]));
    EXPECT_EQ(tree.Count(), 0);
    Tree::Rect cover;
    EXPECT_FALSE(tree.RootCover(&cover));
    EXPECT_TRUE(SearchBox(tree, {-1000, -1000, 1000, 1000}).empty());
    tree.InsertRect(RectOf(w.boxes[3]), &w.slots[3]);
    EXPECT_EQ(SearchBox(tree, {-1000, -1000, 1000, 1000}), std::vector<int>{3});
}

TEST(RTreeTest, NodePoolGrowsByBlocksAndReusesFreedNodes) {
    constexpr int kCount = 3000;
    World w(kCount);
    Tree tree(16);  // small blocks: many of them
    std::mt19937 rng(7);
    for (int i = 0; i < kCount; ++i) {
        w.boxes[i] = RandomBox(rng, 2000.0f);
        tree.InsertRect(RectOf(w.boxes[i]), &w.slots[i]);
    }
    ASSERT_TRUE(tree.Validate());
    const int nodes = tree.NodesInUse();
    EXPECT_GT(nodes, 16 * 10);
    tree.RemoveAll();
    EXPECT_EQ(tree.NodesInUse(), 1);
    EXPECT_EQ(tree.Count(), 0);
    for (int i = 0; i < kCount; ++i) tree.InsertRect(RectOf(w.boxes[i]), &w.slots[i]);
    EXPECT_EQ(tree.NodesInUse(), nodes) << "the same inserts build the same tree";
    w.present.assign(kCount, true);
    EXPECT_EQ(SearchBox(tree, {500, 500, 900, 700}), BruteBox(w, {500, 500, 900, 700}));
}

// The line test against a box whose right and bottom edges reach one pixel
// further.
TEST(RTreeTest, LineOverlapsRectCases) {
    struct Case {
        float x1, y1, x2, y2;
        bool meets;
    };
    // Box (10, 10)-(20, 20): columns 10 <= x < 21, rows 10 <= y < 21.
    const Case cases[] = {
        {0, 15, 9.9f, 15, false},   // ends short of the left edge
        {0, 15, 10, 15, true},      // reaches the left edge
        {21, 15, 30, 15, false},    // starts at right + 1
        {20.5f, 15, 30, 15, true},  // starts inside the extra pixel
        {0, 0, 30, 30, true},       // diagonal through
        {0, 9, 30, 9, false},       // above
        {0, 21, 30, 21, false},     // at bottom + 1
        {0, 20.9f, 30, 20.9f, true},
        {0, 0, 30, 5, false},       // shallow line passing above
        {0, 30, 30, 21.5f, false},  // passing below
        {15, 0, 15, 30, true},      // vertical through
        {15, 0, 15, 9, false},      // vertical ending above
        {0, 40, 40, 0, true},       // rising diagonal through the centre
        {0, 0, 9, 40, false},       // steep line left of the box
        {20.5f, 12, 30, 0, true},   // starts inside the extra pixel, climbing away
        {-5, 25, 12, 21, false},    // meets the corner's extension only below the box
        {-5, 25, 12, 20, true},
    };
    for (const Case& c : cases) {
        float x1 = c.x1, y1 = c.y1, x2 = c.x2, y2 = c.y2;
        if (x2 < x1) {
            std::swap(x1, x2);
            std::swap(y1, y2);
        }
        EXPECT_EQ(Line_OverlapsRect(x1, y1, x2 - x1, y2 - y1, 10, 10, 20, 20), c.meets)
            << c.x1 << "," << c.y1 << " - " << c.x2 << "," << c.y2;
    }
}

}  // namespace

}  // namespace RTree_test
