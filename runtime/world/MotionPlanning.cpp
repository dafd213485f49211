/*
 * Marks the cells of a grid as free or blocked and floods that grid to find paths, and separately
 * steers an instance towards a goal one step at a time. Grids live in a table and are addressed by
 * slot index, and their searches share one queue that keeps its memory between runs. The steering
 * functions test places through IsFree and move the instance itself. The two path builders repeat
 * such steps, record each position in the path and put the instance back at the end. The potential
 * functions read one common set of settings.
 */
#include "world/MotionPlanning.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/MemoryManager.h"
#include "graphics/sprites/Sprite.h"
#include "graphics/sprites/SpriteTable.h"
#include "world/Instance.h"
#include "world/Path.h"
#include "world/Run_Command.h"

// ---- CGrid ----

CGrid::CGrid(int32_t l, int32_t t, int32_t h, int32_t v, int32_t cw, int32_t ch)
    : left(l), top(t), cellWidth(cw), cellHeight(ch), hcells(std::max(h, 0)), vcells(std::max(v, 0)) {
    cellCount = hcells * vcells;
    // At least one element is requested, so a grid without cells still owns a block for the
    // destructor to free.
    cells = static_cast<int32_t*>(MemAlloc(sizeof(int32_t) * static_cast<size_t>(std::max(cellCount, 1))));
    ClearAll();
}

CGrid::~CGrid() { MemFree(cells); }

void CGrid::ClearAll() {
    for (int32_t i = 0; i < cellCount; ++i) cells[i] = 0;
}

// Takes corners in either order and writes value into every cell the rectangle touches. With left
// 0 and cells 32 wide, x from 40 to 100 covers columns 1 to 3. The sums run in 64 bits because a
// corner minus left may not fit in 32.
void CGrid::SetRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t value) {
    // Integer division truncates towards zero: a corner less than a cell left
    // of the grid still lands in column 0.
    const int64_t h1 = std::max<int64_t>((int64_t{std::min(x1, x2)} - left) / cellWidth, 0);
    // A rectangle wholly past the right edge gives h1 greater than h2, and one a full cell or more
    // left of the grid gives h2 below 0; either way the loops do nothing.
    const int64_t h2 = std::min<int64_t>((int64_t{std::max(x1, x2)} - left) / cellWidth, hcells - 1);
    const int64_t v1 = std::max<int64_t>((int64_t{std::min(y1, y2)} - top) / cellHeight, 0);
    const int64_t v2 = std::min<int64_t>((int64_t{std::max(y1, y2)} - top) / cellHeight, vcells - 1);
    for (int64_t h = h1; h <= h2; ++h)
        for (int64_t v = v1; v <= v2; ++v) Cell(static_cast<int32_t>(h), static_cast<int32_t>(v)) = value;
}

namespace {
// Truncated towards zero and held inside the int32 range (NaN gives 0).
int32_t TruncClamp(float f) {
    if (f != f) return 0;
    // The limits are the largest float magnitudes below 2^31. Casting a float beyond the int32
    // range is undefined, so those values are cut off before the cast.
    if (f <= -2147483520.0f) return INT32_MIN;
    if (f >= 2147483520.0f) return INT32_MAX;
    return static_cast<int32_t>(f);
}
}  // namespace

// Blocks (-1) the cells the instance covers: first the range of cells under its bounding box,
// then, unless the box alone decides, a collision test for each cell.
void CGrid::AddInstance(CInstance* inst, bool prec) {
    // With fractional boxes the margin pulls each side inwards, so a box that ends exactly on a
    // cell border stays out of the next cell: a right side of 64 with 32-wide cells gives 63.9999
    // / 32, column 1, where integer boxes give column 2.
    const float m = Sprite_IntegerBoundingBoxes() ? 0.0f : 0.0001f;
    inst->RefreshBoundingBox();
    const float fl = static_cast<float>(left), ft = static_cast<float>(top);
    const float cw = static_cast<float>(cellWidth), ch = static_cast<float>(cellHeight);
    const int32_t h1 = std::max(0, TruncClamp((inst->bbox_left + m - fl) / cw));
    const int32_t h2 = std::min(TruncClamp((inst->bbox_right - m - fl) / cw), hcells - 1);
    const int32_t v1 = std::max(0, TruncClamp((inst->bbox_top + m - ft) / ch));
    const int32_t v2 = std::min(TruncClamp((inst->bbox_bottom - m - ft) / ch), vcells - 1);
    bool boxOnly = false;
    // Even without prec, a sprite whose rotated_bounds is not 0 is tested cell by cell, provided
    // no mask_index replaces it.
    if (!prec) {
        CSprite* sprite = inst->sprite_index >= 0 ? Sprite_Get(inst->sprite_index) : nullptr;
        boxOnly = inst->mask_index >= 0 || sprite == nullptr || sprite->rotated_bounds == 0;
    }
    for (int32_t h = h1; h <= h2; ++h)
        for (int32_t v = v1; v <= v2; ++v) {
            if (boxOnly) {
                Cell(h, v) = -1;
                continue;
            }
            // A blocked cell cannot change any more, so the collision test is saved.
            if (Cell(h, v) < 0) continue;
            const float cx = static_cast<float>(int64_t{left} + int64_t{h} * cellWidth);
            const float cy = static_cast<float>(int64_t{top} + int64_t{v} * cellHeight);
            // The far corner is the cell's last pixel, hence the minus 1; without it the test
            // would reach into the neighbouring cells.
            if (inst->CollisionRectangle(cx, cy, cx + static_cast<float>(cellWidth - 1),
                                         cy + static_cast<float>(cellHeight - 1), true))
                Cell(h, v) = -1;
        }
}

namespace {

// The search queue shared by every search: a ring of cell indices whose
// capacity is a power of two, kept between searches.
struct SearchQueue {
    std::vector<int32_t> ring;
    uint32_t head = 0, tail = 0;

    void Reset() { head = tail = 0; }
    bool Empty() const { return head == tail; }
    // One slot stays unused, so head equal to tail can only mean empty; a ring of 4096 holds 4095
    // cells. When full, the entries are copied out in queue order to the front of a ring twice the
    // size, which keeps the capacity a power of two as the masks require.
    void Push(int32_t cell) {
        if (ring.empty()) ring.resize(4096);
        const uint32_t mask = static_cast<uint32_t>(ring.size()) - 1;
        if (((tail + 1) & mask) == head) {
            std::vector<int32_t> bigger(ring.size() * 2);
            uint32_t n = 0;
            for (uint32_t i = head; i != tail; i = (i + 1) & mask) bigger[n++] = ring[i];
            ring.swap(bigger);
            head = 0;
            tail = n;
        }
        ring[tail] = cell;
        tail = (tail + 1) & (static_cast<uint32_t>(ring.size()) - 1);
    }
    // Does not check for an empty queue; the caller asks Empty first.
    int32_t Pop() {
        const int32_t cell = ring[head];
        head = (head + 1) & (static_cast<uint32_t>(ring.size()) - 1);
        return cell;
    }
};

SearchQueue g_queue;

struct Step {
    int dh, dv;
};
// Orthogonal neighbours: left, right, up, down.
constexpr Step kOrtho[4] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};

}  // namespace

// Breadth-first flood from the start cell. During a search a negative cell is blocked, 0 is free
// and not yet reached, and a positive value is the number of steps from the start plus 1. The
// early returns come before the first mark, so they have nothing to clear. A failed search leaves
// the path as it was.
bool CGrid::FindPath(CPath* path, int32_t xs, int32_t ys, int32_t xg, int32_t yg, bool allowDiag) {
    g_queue.Reset();
    if (path == nullptr) return false;
    auto inside = [&](int32_t x, int32_t y) {
        return x >= left && int64_t{x} < int64_t{left} + int64_t{cellWidth} * hcells && y >= top &&
               int64_t{y} < int64_t{top} + int64_t{cellHeight} * vcells;
    };
    if (!inside(xs, ys)) return false;
    const int32_t hs = static_cast<int32_t>((int64_t{xs} - left) / cellWidth);
    const int32_t vs = static_cast<int32_t>((int64_t{ys} - top) / cellHeight);
    if (Cell(hs, vs) < 0) return false;
    if (!inside(xg, yg)) return false;
    const int32_t hg = static_cast<int32_t>((int64_t{xg} - left) / cellWidth);
    const int32_t vg = static_cast<int32_t>((int64_t{yg} - top) / cellHeight);
    if (Cell(hg, vg) < 0) return false;

    // The start counts from 1, not 0, as 0 would make it look unreached and let the flood enter it
    // again.
    Cell(hs, vs) = 1;
    // A cell is queued as one number: with 10 vcells, column 3 and row 4 become 34, and 34 / 10
    // and 34 % 10 give them back.
    g_queue.Push(hs * vcells + vs);
    bool found = false;
    while (!g_queue.Empty()) {
        const int32_t index = g_queue.Pop();
        const int32_t h = index / vcells, v = index % vcells;
        // Cells leave the queue in order of distance, so the goal is reached with the fewest
        // steps; a diagonal counts as one step like any other.
        if (h == hg && v == vg) {
            found = true;
            break;
        }
        const int32_t d = Cell(h, v);
        auto open = [&](int32_t ch, int32_t cv) { return InGrid(ch, cv) && Cell(ch, cv) == 0; };
        // Every neighbour is judged before any is marked.
        const bool l = open(h - 1, v), r = open(h + 1, v), u = open(h, v - 1), dn = open(h, v + 1);
        const bool dl = open(h - 1, v + 1), ul = open(h - 1, v - 1), dr = open(h + 1, v + 1), ur = open(h + 1, v - 1);
        auto reach = [&](int32_t ch, int32_t cv) {
            Cell(ch, cv) = d + 1;
            g_queue.Push(ch * vcells + cv);
        };
        if (l) reach(h - 1, v);
        if (r) reach(h + 1, v);
        if (u) reach(h, v - 1);
        if (dn) reach(h, v + 1);
        if (allowDiag) {
            // A diagonal also needs both cells beside it open, so the flood does not squeeze past
            // a blocked corner. The flags must be the ones taken earlier: the orthogonal cells are
            // marked by now and would no longer read as 0.
            if (dl && dn && l) reach(h - 1, v + 1);
            if (ul && u && l) reach(h - 1, v - 1);
            if (dr && dn && r) reach(h + 1, v + 1);
            if (ur && u && r) reach(h + 1, v - 1);
        }
    }

    if (found) {
        // Traced from the goal back to the start, then reversed; the path is
        // rebuilt once with all its points.
        std::vector<PathPoint> points;
        points.push_back(PathPoint{static_cast<float>(xg), static_cast<float>(yg), 100.0f});
        // Down-left, down-right, up-left, up-right after the orthogonal ones.
        constexpr Step kDiag[4] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
        int32_t h = hg, v = vg;
        while (!(h == hs && v == vs)) {
            // The predecessor holds a value one lower: from a goal marked 5 the trace goes 4, 3, 2
            // and ends at the start's 1. Orthogonal cells are tried first, so a straight step wins
            // over a diagonal one of equal distance.
            const int32_t want = Cell(h, v) - 1;
            bool stepped = false;
            for (int i = 0; i < 8 && !stepped; ++i) {
                if (i >= 4 && !allowDiag) break;
                const Step s = i < 4 ? kOrtho[i] : kDiag[i - 4];
                if (InGrid(h + s.dh, v + s.dv) && Cell(h + s.dh, v + s.dv) == want) {
                    h += s.dh;
                    v += s.dv;
                    stepped = true;
                }
            }
            if (!stepped) break;  // cannot happen: every reached cell has a predecessor
            // Leaves before the start cell's centre is added, because the exact start position
            // follows as the last point. Start and goal in one cell give just those two points.
            if (h == hs && v == vs) break;
            // Cells in between contribute their centre: column 2 of 32-wide cells from left 0
            // gives x = 80.
            points.push_back(PathPoint{static_cast<float>(int64_t{left} + int64_t{h} * cellWidth + cellWidth / 2),
                                       static_cast<float>(int64_t{top} + int64_t{v} * cellHeight + cellHeight / 2),
                                       100.0f});
        }
        points.push_back(PathPoint{static_cast<float>(xs), static_cast<float>(ys), 100.0f});
        std::reverse(points.begin(), points.end());
        path->SetLoaded(0, false, path->GetPrecision(), std::move(points));
    }
    // Runs whether or not the goal was found. Marks left behind would look like closed cells to
    // the next search; blocked cells are negative and stay.
    for (int32_t i = 0; i < cellCount; ++i)
        if (cells[i] > 0) cells[i] = 0;
    return found;
}

// ---- the grid table ----

namespace {
// The index is the grid's id; a null entry is a destroyed grid whose slot can be taken again.
std::vector<CGrid*> g_grids;
}

// Takes the lowest empty slot before growing the table, so the id of a destroyed grid may later
// name a new one.
int32_t MPGrid_Create(int32_t left, int32_t top, int32_t hcells, int32_t vcells, int32_t cellWidth,
                      int32_t cellHeight) {
    CGrid* grid = new CGrid(left, top, hcells, vcells, cellWidth, cellHeight);
    for (size_t i = 0; i < g_grids.size(); ++i)
        if (g_grids[i] == nullptr) {
            g_grids[i] = grid;
            return static_cast<int32_t>(i);
        }
    g_grids.push_back(grid);
    return static_cast<int32_t>(g_grids.size() - 1);
}

CGrid* MPGrid_Get(int32_t id) {
    return id >= 0 && static_cast<size_t>(id) < g_grids.size() ? g_grids[static_cast<size_t>(id)] : nullptr;
}

void MPGrid_Destroy(int32_t id) {
    CGrid* grid = MPGrid_Get(id);
    if (grid == nullptr) return;
    // The slot is emptied rather than erased, which would shift the ids of the grids after it.
    g_grids[static_cast<size_t>(id)] = nullptr;
    delete grid;
}

// Also gives back the search queue's memory; the next Push allocates it anew.
void MPGrid_FreeAll() {
    for (CGrid* grid : g_grids) delete grid;
    g_grids.clear();
    g_grids.shrink_to_fit();
    g_queue.ring.clear();
    g_queue.ring.shrink_to_fit();
    g_queue.Reset();
}

// For slots holding a grid, null and a grid it returns 2, with maxIndex 2 and allocated 3. Without
// a grid maxIndex is -1. Both outputs may be null.
int32_t MPGrid_Count(int32_t* maxIndex, int32_t* allocated) {
    int32_t count = 0, top = -1;
    for (size_t i = 0; i < g_grids.size(); ++i)
        if (g_grids[i] != nullptr) {
            ++count;
            top = static_cast<int32_t>(i);
        }
    if (maxIndex != nullptr) *maxIndex = top;
    if (allocated != nullptr) *allocated = static_cast<int32_t>(g_grids.size());
    return count;
}

// ---- stepping and steering ----

namespace {

MPPotentialSettings g_settings;

// Target -3 tests the place in general, with checkAll choosing between the two tests; any other
// target makes only that target an obstacle.
bool IsFree(CInstance* self, float x, float y, MPObstacle o) {
    if (o.target == -3) return o.checkAll ? Instance_PlaceEmpty(self, x, y, -3) : Instance_PlaceFree(self, x, y);
    return !Instance_PlaceMeeting(self, x, y, o.target);
}

// Moves self by one try in direction a (degrees); false when the turn is too
// sharp or the look-ahead or step point is blocked.
bool TryDirection(CInstance* self, float a, float stepSize, MPObstacle o) {
    float c = self->direction;
    while (c < 0.0f) c += 360.0f;
    c = std::fmod(c, 360.0f);
    float h = std::fmod(a, 360.0f);
    if (h < 0.0f) h += 360.0f;
    // The shorter way round is what counts: from 350 to 10 the difference is 340, so the turn is
    // 20.
    float turn = std::fabs(c - h);
    if (turn > 180.0f) turn = 360.0f - turn;
    if (turn > g_settings.maxRotation) return false;
    const float rad = a * 3.1415927f / 180.0f;
    const float ca = std::cos(rad), sa = std::sin(rad);
    // y is subtracted because angles run counter-clockwise while y grows downwards. The look-ahead
    // point lies ahead times the step away and must be free as well as the step's end; nothing is
    // changed until both have passed.
    if (!IsFree(self, self->x + ca * stepSize * g_settings.ahead, self->y - sa * stepSize * g_settings.ahead, o))
        return false;
    const float sx = self->x + ca * stepSize, sy = self->y - sa * stepSize;
    if (!IsFree(self, sx, sy, o)) return false;
    self->SetDirection(a);
    self->SetPosition(sx, sy);
    return true;
}

// Self's position and direction, put back when a path search ends.
struct SavedPlace {
    explicit SavedPlace(CInstance* s) : self(s), x(s->x), y(s->y), direction(s->direction) {}
    ~SavedPlace() {
        self->SetPosition(x, y);
        self->SetDirection(direction);
    }
    // A copy would put self back a second time when it is destroyed.
    SavedPlace(const SavedPlace&) = delete;
    SavedPlace& operator=(const SavedPlace&) = delete;
    CInstance* self;
    float x, y, direction;
};

// Discards the path's old points and starts it at self's present position, so it has to run before
// self moves. A builder that fails later leaves the points gathered so far.
void StartPath(CPath* path, const CInstance* self) {
    path->Clear();
    path->SetKind(0);
    path->SetClosed(false);
    path->AddPoint(self->x, self->y, 100.0f);
}

}  // namespace

// Degrees from 0 up to 360, counter-clockwise with y downwards: an offset of (1, 1) gives atan2 45
// and so 315, (1, -1) gives 45. Vertical offsets are answered directly, and two equal points give
// 0.
float MP_PointDirection(float x1, float y1, float x2, float y2) {
    const float dx = x2 - x1, dy = y2 - y1;
    if (dx == 0.0f) return dy > 0.0f ? 270.0f : (dy < 0.0f ? 90.0f : 0.0f);
    const float a = std::atan2(dy, dx) * 180.0f / 3.1415927f;
    return a <= 0.0f ? -a : 360.0f - a;
}

void MP_SetPotentialSettings(float maxRotation, float rotationStep, float ahead, bool onSpot) {
    // The lower bounds matter to the steering: a rotationStep of at least 1 makes the search over
    // directions end, and ahead of at least 1 keeps the look-ahead from falling short of the step
    // itself.
    g_settings.maxRotation = std::max(maxRotation, 1.0f);
    g_settings.rotationStep = std::max(rotationStep, 1.0f);
    g_settings.ahead = std::max(ahead, 1.0f);
    g_settings.onSpot = onSpot;
}

const MPPotentialSettings& MP_GetPotentialSettings() { return g_settings; }

bool MP_LinearStep(CInstance* self, float xg, float yg, float stepSize, MPObstacle o) {
    if (self->x == xg && self->y == yg) return true;
    const float dx = xg - self->x, dy = yg - self->y;
    const float dist = std::sqrt(dx * dx + dy * dy);
    float tx = xg, ty = yg;
    // Moves the fraction stepSize / dist of the way: 4 of 10 gives 0.4 of dx and dy. A nearer goal
    // is taken exactly, without overshooting.
    if (dist > stepSize) {
        tx = self->x + dx * stepSize / dist;
        ty = self->y + dy * stepSize / dist;
    }
    if (IsFree(self, tx, ty, o)) {
        // The direction comes from the old position, so it is set before the move; afterwards both
        // points would be equal and give 0.
        self->SetDirection(MP_PointDirection(self->x, self->y, tx, ty));
        self->SetPosition(tx, ty);
    }
    // Tells whether the goal lay within one step before the move, not whether self moved.
    return dist <= stepSize;
}

bool MP_LinearPath(CInstance* self, CPath* path, float xg, float yg, float stepSize, MPObstacle o) {
    // A negative step would lead away from the goal and the loop would not end. The check precedes
    // StartPath, so the path is untouched.
    if (stepSize <= 0.0f) return false;
    SavedPlace saved(self);
    StartPath(path, self);
    for (;;) {
        if (self->x == xg && self->y == yg) {
            path->AddPoint(xg, yg, 100.0f);
            return true;
        }
        const float px = self->x, py = self->y;
        if (MP_LinearStep(self, xg, yg, stepSize, o)) {
            path->AddPoint(xg, yg, 100.0f);
            return true;
        }
        // A step that changed nothing would repeat for ever, so an obstacle in the way ends the
        // search here.
        if (self->x == px && self->y == py) return false;
        path->AddPoint(self->x, self->y, 100.0f);
    }
}

bool MP_PotentialStep(CInstance* self, float xg, float yg, float stepSize, MPObstacle o) {
    if (self->x == xg && self->y == yg) return true;
    const float dx = xg - self->x, dy = yg - self->y;
    const float dist = std::sqrt(dx * dx + dy * dy);
    if (stepSize >= dist) {
        MP_LinearStep(self, xg, yg, stepSize, o);
        return true;
    }
    const float base = MP_PointDirection(self->x, self->y, xg, yg);
    // Fans out from the goal's direction to both sides: with a rotationStep of 30 the offsets are
    // 0, 30 and so on up to 150. The first direction that works is taken, so self deviates as
    // little as the obstacles and the turn limit allow.
    for (float off = 0.0f; off < 180.0f; off += g_settings.rotationStep) {
        if (TryDirection(self, base - off, stepSize, o)) return false;
        if (TryDirection(self, base + off, stepSize, o)) return false;
    }
    // Nothing worked, so self turns in place; directions that were too sharp a turn this time may
    // come within maxRotation on the next call.
    if (g_settings.onSpot) self->SetDirection(self->direction + g_settings.maxRotation);
    return false;
}

bool MP_PotentialPath(CInstance* self, CPath* path, float xg, float yg, float stepSize, float factor,
                      MPObstacle o) {
    if (factor < 1.0f || stepSize <= 0.0f) return false;
    SavedPlace saved(self);
    // The length budget is fixed while self is still at the start: a goal 100 away with factor 4
    // allows 400. A factor below 1 could not even cover the straight line and was refused above.
    const float maxLength = factor * std::sqrt((xg - self->x) * (xg - self->x) + (yg - self->y) * (yg - self->y));
    StartPath(path, self);
    float lastLength = path->GetLength();
    int stalls = 0;
    for (;;) {
        if (self->x == xg && self->y == yg) {
            path->AddPoint(xg, yg, 100.0f);
            return true;
        }
        const float dx = xg - self->x, dy = yg - self->y;
        // MP_PotentialStep makes the same test, but here it ends the loop and adds the exact goal
        // as the last point.
        if (stepSize >= std::sqrt(dx * dx + dy * dy)) {
            MP_LinearStep(self, xg, yg, stepSize, o);
            path->AddPoint(xg, yg, 100.0f);
            return true;
        }
        MP_PotentialStep(self, xg, yg, stepSize, o);
        path->AddPoint(self->x, self->y, 100.0f);
        const float length = path->GetLength();
        if (length > maxLength) return false;
        // The length stays the same when self only turned in place, which may open a way on a
        // later try. Up to 100 such rounds in a row are allowed and the next one gives up; any
        // progress restarts the count.
        if (length != lastLength) {
            lastLength = length;
            stalls = 0;
            continue;
        }
        if (++stalls > 100) return false;
    }
}
