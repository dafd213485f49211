// A two-dimensional Guttman R-tree with the quadratic split: leaves hold
// (rectangle, DATATYPE) entries, inner nodes the covering rectangles of their
// children. Nodes come from a pool of blocks taken from the memory manager;
// freed nodes are reused first. Searches take a plain callback and allocate
// nothing. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/MemoryManager.h"

// Whether a line meets a rectangle whose right and bottom edges reach one
// pixel further (l <= x < r + 1, t <= y < b + 1). The line runs from its left
// end (x1, y1) by w (>= 0) across and h down.
inline bool Line_OverlapsRect(float x1, float y1, float w, float h, float l, float t, float r, float b) {
    const float x2 = x1 + w;
    const float y2 = y1 + h;
    if (x1 >= r + 1.0f || x2 < l) return false;
    const float ylo = y1 < y2 ? y1 : y2;
    const float yhi = y1 < y2 ? y2 : y1;
    if (ylo >= b + 1.0f || t > yhi) return false;
    // The line's y where it enters the rectangle's columns and where it
    // leaves them (never past either end of the line).
    float xl = x1;
    float yl = y1;
    if (x1 < l) {
        xl = l;
        yl = y1 + (l - x1) * h / w;
    }
    float yr = y2;
    if (r < x2) yr = r > xl ? yl + (r - xl) * h / w : yl;
    if (yl < t && yr < t) return false;
    if (yl >= b + 1.0f && yr >= b + 1.0f) return false;
    return true;
}

template <class DATATYPE, class ELEMTYPE, class ELEMTYPEREAL, int TMAXNODES, int TMINNODES>
class RTree {
    static_assert(TMAXNODES > TMINNODES && TMINNODES > 0, "a node must hold more than its minimum");

public:
    struct Rect {
        ELEMTYPE min[2];
        ELEMTYPE max[2];
    };
    // Called for each entry a search finds; false stops the search.
    using Callback = bool (*)(DATATYPE data, void* context);

    explicit RTree(int blockSize = 1024) : m_blockSize(blockSize > 0 ? blockSize : 1) {
        m_root = AllocNode();
        m_root->level = 0;
    }
    ~RTree() {
        Block* b = m_blocks;
        while (b != nullptr) {
            Block* next = b->next;
            MemFree(b);
            b = next;
        }
    }
    RTree(const RTree&) = delete;
    RTree& operator=(const RTree&) = delete;

    // Inserts an entry (level 0).
    void InsertRect(const Rect& rect, DATATYPE data) {
        Branch b;
        b.rect = rect;
        b.child = nullptr;
        b.data = data;
        InsertBranch(b, 0);
    }
    // Removes the entry of data, searching only under rect. True when it was
    // not found there (the tree is then unchanged).
    bool RemoveRect(const Rect& rect, DATATYPE data) {
        Node* queued = nullptr;
        if (RemoveRec(rect, data, m_root, &queued)) return true;
        // Every branch of a node taken out for being underfull goes back in
        // at that node's level.
        while (queued != nullptr) {
            Node* node = queued;
            queued = node->nextQueued;
            for (int i = 0; i < node->count; ++i) InsertBranch(node->branch[i], node->level);
            FreeNode(node);
        }
        // An inner root with one branch gives way to its child.
        while (m_root->count == 1 && m_root->level > 0) {
            Node* child = m_root->branch[0].child;
            FreeNode(m_root);
            m_root = child;
        }
        return false;
    }
    // Visits every entry whose rectangle overlaps [min, max] (edges
    // inclusive). Returns the number of overlapping entries seen.
    int Search(const ELEMTYPE min[2], const ELEMTYPE max[2], Callback callback, void* context) const {
        Rect r;
        r.min[0] = min[0];
        r.min[1] = min[1];
        r.max[0] = max[0];
        r.max[1] = max[1];
        int found = 0;
        SearchRec(m_root, r, &found, callback, context);
        return found;
    }
    // Visits every entry whose rectangle (one pixel wider and taller) the
    // line from (x1, y1) across w (>= 0) and down h meets. Returns the number
    // of entries seen.
    int SearchLine(float x1, float y1, float w, float h, Callback callback, void* context) const {
        const float line[4] = {x1, y1, w, h};
        int found = 0;
        SearchLineRec(m_root, line, &found, callback, context);
        return found;
    }
    // Removes every entry; the pool keeps its blocks.
    void RemoveAll() {
        FreeSubtree(m_root);
        m_root = AllocNode();
        m_root->level = 0;
    }

    // The level of the root (0: the root is a leaf).
    int RootLevel() const { return m_root->level; }
    // The cover of every entry; false when the tree is empty.
    bool RootCover(Rect* out) const {
        if (m_root->count == 0) return false;
        *out = NodeCover(m_root);
        return true;
    }
    // Number of entries (walks the tree).
    int Count() const { return CountRec(m_root); }
    // Nodes handed out and not yet freed.
    int NodesInUse() const { return m_nodesInUse; }
    // Checks the structure: levels, fill and covers. For tests.
    bool Validate() const { return ValidateRec(m_root, true, nullptr); }

private:
    struct Node;
    struct Branch {
        Rect rect;
        Node* child;
        DATATYPE data;
    };
    struct Node {
        int count;
        int level;  // 0 leaf; -1 until set
        Node* nextQueued;
        Branch branch[TMAXNODES];
    };
    struct Block {
        Block* next;
        int used;
    };

    // ---- the node pool ----
    Node* BlockNodes(Block* b) const {
        return reinterpret_cast<Node*>(reinterpret_cast<char*>(b) + kBlockHeader);
    }
    static constexpr size_t kBlockHeader = (sizeof(Block) + alignof(Node) - 1) / alignof(Node) * alignof(Node);

    Node* AllocNode() {
        Node* n;
        if (m_free != nullptr) {
            n = m_free;
            m_free = n->nextQueued;
        } else {
            if (m_current == nullptr || m_current->used >= m_blockSize) {
                Block* b = static_cast<Block*>(MemAlloc(kBlockHeader + sizeof(Node) * size_t(m_blockSize)));
                b->next = nullptr;
                b->used = 0;
                if (m_current != nullptr)
                    m_current->next = b;
                else
                    m_blocks = b;
                m_current = b;
            }
            n = BlockNodes(m_current) + m_current->used++;
        }
        n->count = 0;
        n->level = -1;
        n->nextQueued = nullptr;
        ++m_nodesInUse;
        return n;
    }
    void FreeNode(Node* n) {
        n->nextQueued = m_free;
        m_free = n;
        --m_nodesInUse;
    }
    void FreeSubtree(Node* n) {
        if (n->level > 0)
            for (int i = 0; i < n->count; ++i) FreeSubtree(n->branch[i].child);
        FreeNode(n);
    }

    // ---- rectangles ----
    static ELEMTYPEREAL Area(const Rect& r) {
        return ELEMTYPEREAL(r.max[0] - r.min[0]) * ELEMTYPEREAL(r.max[1] - r.min[1]);
    }
    static Rect Combine(const Rect& a, const Rect& b) {
        Rect r;
        for (int k = 0; k < 2; ++k) {
            r.min[k] = a.min[k] < b.min[k] ? a.min[k] : b.min[k];
            r.max[k] = a.max[k] > b.max[k] ? a.max[k] : b.max[k];
        }
        return r;
    }
    static bool Overlap(const Rect& a, const Rect& b) {
        for (int k = 0; k < 2; ++k)
            if (a.min[k] > b.max[k] || b.min[k] > a.max[k]) return false;
        return true;
    }
    static Rect NodeCover(const Node* n) {
        Rect r = n->branch[0].rect;
        for (int i = 1; i < n->count; ++i) r = Combine(r, n->branch[i].rect);
        return r;
    }

    // ---- insertion ----
    void InsertBranch(const Branch& b, int level) {
        Node* split = nullptr;
        if (!InsertRec(b, m_root, &split, level)) return;
        // The root split: a new root one level up holds both halves.
        Node* root = AllocNode();
        root->level = m_root->level + 1;
        Branch half;
        half.data = DATATYPE();
        half.rect = NodeCover(m_root);
        half.child = m_root;
        AddBranch(half, root, nullptr);
        half.rect = NodeCover(split);
        half.child = split;
        AddBranch(half, root, nullptr);
        m_root = root;
    }
    // True when node split; *split then receives the new node.
    bool InsertRec(const Branch& b, Node* node, Node** split, int level) {
        if (node->level > level) {
            const int index = PickBranch(b.rect, node);
            Node* other = nullptr;
            if (!InsertRec(b, node->branch[index].child, &other, level)) {
                node->branch[index].rect = Combine(b.rect, node->branch[index].rect);
                return false;
            }
            node->branch[index].rect = NodeCover(node->branch[index].child);
            Branch nb;
            nb.data = DATATYPE();
            nb.child = other;
            nb.rect = NodeCover(other);
            return AddBranch(nb, node, split);
        }
        return AddBranch(b, node, split);
    }
    // True when the node was full and split.
    bool AddBranch(const Branch& b, Node* node, Node** split) {
        if (node->count < TMAXNODES) {
            node->branch[node->count++] = b;
            return false;
        }
        SplitNode(node, b, split);
        return true;
    }
    // The branch needing the least enlargement (ties: the smaller area; then the first).
    int PickBranch(const Rect& r, const Node* node) const {
        int best = 0;
        ELEMTYPEREAL bestIncrease = 0, bestArea = 0;
        for (int i = 0; i < node->count; ++i) {
            const ELEMTYPEREAL area = Area(node->branch[i].rect);
            const ELEMTYPEREAL increase = Area(Combine(r, node->branch[i].rect)) - area;
            if (i == 0 || increase < bestIncrease) {
                best = i;
                bestIncrease = increase;
                bestArea = area;
            } else if (increase == bestIncrease && area < bestArea) {
                best = i;
                bestArea = area;
            }
        }
        return best;
    }

    // ---- the quadratic split ----
    static constexpr int kTotal = TMAXNODES + 1;
    struct Partition {
        Branch buf[kTotal];
        int group[kTotal];
        int count[2];
        Rect cover[2];
        ELEMTYPEREAL area[2];
    };
    void Classify(Partition& p, int index, int g) const {
        p.group[index] = g;
        p.cover[g] = p.count[g] == 0 ? p.buf[index].rect : Combine(p.buf[index].rect, p.cover[g]);
        p.area[g] = Area(p.cover[g]);
        ++p.count[g];
    }
    void SplitNode(Node* node, const Branch& b, Node** split) {
        Partition p;
        for (int i = 0; i < TMAXNODES; ++i) p.buf[i] = node->branch[i];
        p.buf[TMAXNODES] = b;
        for (int i = 0; i < kTotal; ++i) p.group[i] = -1;
        p.count[0] = p.count[1] = 0;
        p.area[0] = p.area[1] = 0;

        // Seeds: the pair that would waste the most area together.
        int seed0 = 0, seed1 = 1;
        bool first = true;
        ELEMTYPEREAL worst = 0;
        for (int i = 0; i < kTotal - 1; ++i)
            for (int j = i + 1; j < kTotal; ++j) {
                const ELEMTYPEREAL waste =
                    Area(Combine(p.buf[i].rect, p.buf[j].rect)) - Area(p.buf[i].rect) - Area(p.buf[j].rect);
                if (first || waste > worst) {
                    first = false;
                    worst = waste;
                    seed0 = i;
                    seed1 = j;
                }
            }
        Classify(p, seed0, 0);
        Classify(p, seed1, 1);

        constexpr int kLimit = kTotal - TMINNODES;
        while (p.count[0] + p.count[1] < kTotal && p.count[0] < kLimit && p.count[1] < kLimit) {
            int chosen = -1, betterGroup = 0;
            ELEMTYPEREAL biggest = 0;
            for (int i = 0; i < kTotal; ++i) {
                if (p.group[i] != -1) continue;
                const ELEMTYPEREAL grow0 = Area(Combine(p.buf[i].rect, p.cover[0])) - p.area[0];
                const ELEMTYPEREAL grow1 = Area(Combine(p.buf[i].rect, p.cover[1])) - p.area[1];
                ELEMTYPEREAL diff = grow1 - grow0;
                int g = 0;
                if (diff < 0) {
                    diff = -diff;
                    g = 1;
                }
                if (chosen == -1 || diff > biggest) {
                    biggest = diff;
                    chosen = i;
                    betterGroup = g;
                } else if (diff == biggest && p.count[g] < p.count[betterGroup]) {
                    chosen = i;
                    betterGroup = g;
                }
            }
            Classify(p, chosen, betterGroup);
        }
        // The rest go to the group that still needs members.
        if (p.count[0] + p.count[1] < kTotal) {
            const int g = p.count[0] >= kLimit ? 1 : 0;
            for (int i = 0; i < kTotal; ++i)
                if (p.group[i] == -1) Classify(p, i, g);
        }

        Node* other = AllocNode();
        other->level = node->level;
        node->count = 0;
        for (int i = 0; i < kTotal; ++i) {
            Node* to = p.group[i] == 0 ? node : other;
            to->branch[to->count++] = p.buf[i];
        }
        *split = other;
    }

    // ---- removal ----
    // True when data was not found under rect.
    bool RemoveRec(const Rect& rect, DATATYPE data, Node* node, Node** queued) {
        if (node->level > 0) {
            for (int i = 0; i < node->count; ++i) {
                if (!Overlap(rect, node->branch[i].rect)) continue;
                Node* child = node->branch[i].child;
                if (RemoveRec(rect, data, child, queued)) continue;
                if (child->count >= TMINNODES) {
                    node->branch[i].rect = NodeCover(child);
                } else {
                    // Underfull: out of the tree; its branches go back in later.
                    child->nextQueued = *queued;
                    *queued = child;
                    node->branch[i] = node->branch[--node->count];
                }
                return false;
            }
            return true;
        }
        for (int i = 0; i < node->count; ++i) {
            if (node->branch[i].data == data) {
                node->branch[i] = node->branch[--node->count];
                return false;
            }
        }
        return true;
    }

    // ---- searches ----
    bool SearchRec(const Node* node, const Rect& r, int* found, Callback callback, void* context) const {
        if (node->level > 0) {
            for (int i = 0; i < node->count; ++i)
                if (Overlap(r, node->branch[i].rect))
                    if (!SearchRec(node->branch[i].child, r, found, callback, context)) return false;
            return true;
        }
        for (int i = 0; i < node->count; ++i) {
            if (!Overlap(r, node->branch[i].rect)) continue;
            ++*found;
            if (callback != nullptr && !callback(node->branch[i].data, context)) return false;
        }
        return true;
    }
    bool SearchLineRec(const Node* node, const float line[4], int* found, Callback callback, void* context) const {
        for (int i = 0; i < node->count; ++i) {
            const Rect& r = node->branch[i].rect;
            if (!Line_OverlapsRect(line[0], line[1], line[2], line[3], float(r.min[0]), float(r.min[1]),
                                   float(r.max[0]), float(r.max[1])))
                continue;
            if (node->level > 0) {
                if (!SearchLineRec(node->branch[i].child, line, found, callback, context)) return false;
            } else {
                ++*found;
                if (callback != nullptr && !callback(node->branch[i].data, context)) return false;
            }
        }
        return true;
    }

    int CountRec(const Node* node) const {
        if (node->level == 0) return node->count;
        int n = 0;
        for (int i = 0; i < node->count; ++i) n += CountRec(node->branch[i].child);
        return n;
    }
    bool ValidateRec(const Node* node, bool isRoot, const Rect* parentRect) const {
        if (node->level < 0 || node->count > TMAXNODES) return false;
        if (!isRoot && node->count < TMINNODES) return false;
        if (isRoot && node->level > 0 && node->count < 2) return false;
        if (parentRect != nullptr) {
            const Rect c = NodeCover(node);
            for (int k = 0; k < 2; ++k)
                if (c.min[k] != parentRect->min[k] || c.max[k] != parentRect->max[k]) return false;
        }
        if (node->level == 0) return true;
        for (int i = 0; i < node->count; ++i) {
            const Node* child = node->branch[i].child;
            if (child == nullptr || child->level != node->level - 1) return false;
            if (!ValidateRec(child, false, &node->branch[i].rect)) return false;
        }
        return true;
    }

    Node* m_root = nullptr;
    Node* m_free = nullptr;
    Block* m_blocks = nullptr;
    Block* m_current = nullptr;
    int m_blockSize;
    int m_nodesInUse = 0;
};
