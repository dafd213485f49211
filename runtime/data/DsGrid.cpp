// The ds_grid container: cells, regions, disks, grid-to-grid copies, resize,
// shuffle and sort. See DsGrid.h.
#include "data/DsGrid.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "core/Compare.h"
#include "core/Console.h"
#include "core/Convert.h"
#include "core/Fetch.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/Random.h"

namespace {

// The mixed strings-and-numbers warning of the greatest and least.
bool g_gridChecks = true;

// Held in 64 bits, so that width times height is compared with the limit before it could overflow.
constexpr int64_t kMaxCells = DS_GRID_MAX_CELLS;

// Marks the collected values of the grid's cells, row by row.
void GridMarkValues(void* container, ZVObjectBase* holder) {
    // The garbage collector's way into a grid: the proxy is made with this function and the grid
    // as its container. A grid without cells has a count of 0, so the loop reads nothing.
    const CDS_Grid* grid = static_cast<const CDS_Grid*>(container);
    const int64_t n = grid->CellCount();
    for (int64_t i = 0; i < n; ++i)
        if (DS_IsCollectedKind(grid->cells[i])) GC_MarkValue(&grid->cells[i], holder);
}

// Both tests read the raw kind field, whereas NumberOf goes through Kind().
bool IsStringWord(const RValue& v) { return v.kind == VALUE_STRING; }
bool IsRealWord(const RValue& v) { return v.kind == VALUE_NUMBER; }

double NumberOf(const RValue* v) { return v->Kind() == VALUE_NUMBER ? v->real : RValue_ToReal(v); }

// d arrives by value, so a caller may compute it from the very cell that is released here.
void SetReal(RValue* cell, double d) {
    RValue_Destroy(cell);
    cell->InitReal(d);
    cell->flags = 0;
}

// A clipped rectangle of cells; empty when x0 > x1 or y0 > y1.
struct Box {
    int32_t x0, x1, y0, y1;
};

// Takes the corners in either order, both inclusive, and clips them to the grid. In a grid 5 wide,
// x1 = 7 and x2 = 3 give columns 3 to 4. A region wholly outside, such as 6 to 8, gives x0 = 6 and
// x1 = 4, which the loops treat as empty.
Box RegionBox(const CDS_Grid& g, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    Box b{x1 < x2 ? x1 : x2, x1 < x2 ? x2 : x1, y1 < y2 ? y1 : y2, y1 < y2 ? y2 : y1};
    if (g.cells == nullptr) return Box{0, -1, 0, -1};
    if (b.x0 < 0) b.x0 = 0;
    if (b.y0 < 0) b.y0 = 0;
    if (b.x1 > g.width - 1) b.x1 = g.width - 1;
    if (b.y1 > g.height - 1) b.y1 = g.height - 1;
    return b;
}

// The bounding box of a disk, clipped before conversion so that huge or
// non-finite centres and radii stay inside the grid.
Box DiskBox(const CDS_Grid& g, double cx, double cy, double r) {
    if (g.cells == nullptr) return Box{0, -1, 0, -1};
    double lx = std::floor(cx - r), hx = std::ceil(cx + r);
    double ly = std::floor(cy - r), hy = std::ceil(cy + r);
    // The negated comparisons are also true for NaN, which a plain lx < 0.0 would let through to
    // the integer conversion. A NaN centre thus gets the full range here, and the distance test in
    // ForDisk then rejects its cells.
    if (!(lx >= 0.0)) lx = 0.0;
    if (!(ly >= 0.0)) ly = 0.0;
    if (!(hx <= g.width - 1.0)) hx = g.width - 1.0;
    if (!(hy <= g.height - 1.0)) hy = g.height - 1.0;
    // A low bound beyond the grid is not clamped above; it ends here as an empty box. Past this
    // check the four values lie between 0 and the last column or row, so the casts below are in
    // range.
    if (lx > hx || ly > hy) return Box{0, -1, 0, -1};
    return Box{static_cast<int32_t>(lx), static_cast<int32_t>(hx), static_cast<int32_t>(ly), static_cast<int32_t>(hy)};
}

// Visits the cells of a region column by column (x outer, y inner); the
// visitor returns false to stop.
template <class F>
void ForRegion(const CDS_Grid& g, const Box& b, F&& f) {
    for (int32_t x = b.x0; x <= b.x1; ++x)
        for (int32_t y = b.y0; y <= b.y1; ++y)
            if (!f(x, y, &g.cells[x + static_cast<int64_t>(y) * g.width])) return;
}

// The same over the cells of a disk.
template <class F>
void ForDisk(const CDS_Grid& g, double cx, double cy, double r, F&& f) {
    const Box b = DiskBox(g, cx, cy, r);
    const double r2 = r * r;
    for (int32_t x = b.x0; x <= b.x1; ++x)
        for (int32_t y = b.y0; y <= b.y1; ++y) {
            const double dx = x - cx, dy = y - cy;
            // Distance is measured to the cell's integer coordinates and the rim counts as inside.
            // A centre of (2,2) with radius 1 takes five cells: the centre and its four direct
            // neighbours, while (1,1) has a squared distance of 2 and stays out.
            if (dx * dx + dy * dy <= r2)
                if (!f(x, y, &g.cells[x + static_cast<int64_t>(y) * g.width])) return;
        }
}

// The greatest (sign +1) or least (sign -1) of the visited cells into out;
// out is left alone when no cell is visited.
template <class Visit>
void Extreme(RValue* out, int sign, const char* warning, Visit&& visit) {
    // Points into the grid rather than holding a copy, so the visit must not change cells. The
    // first visited cell becomes the candidate without a comparison.
    const RValue* candidate = nullptr;
    bool mixed = false;
    visit([&](int32_t, int32_t, const RValue* c) {
        if (candidate == nullptr) {
            candidate = c;
            return true;
        }
        // Compares the cell with the current candidate, before the candidate may change. One
        // mismatch is enough and the flag stays set, so the warning is printed once per call,
        // after the walk.
        if (g_gridChecks && IsStringWord(*candidate) != IsStringWord(*c)) mixed = true;
        const int order = DS_Compare(*candidate, *c);
        // Equal cells do not replace the candidate, so the first one visited wins a tie. The
        // greatest moves on only for a result of exactly -1, the least for any positive result.
        if ((sign > 0 && order == -1) || (sign < 0 && order > 0)) candidate = c;
        return true;
    });
    if (candidate == nullptr) return;
    if (mixed) NormalConsole->Output("%s", warning);
    RValue_Assign(out, candidate);
}

const char kWarnMax[] = "Warning:: ds_grid_get_max called on grid with mix of strings and numerical values\n";
const char kWarnMin[] = "Warning:: ds_grid_get_min called on grid with mix of strings and numerical values\n";
const char kWarnDiskMin[] = "Warning:: ds_grid_get_disk_min called on grid with mix of strings and numerical values\n";

void SetOut(RValue* out, double d) { SetReal(out, d); }

// The cell becomes a copy of value; the copy is taken before the old value is
// released, so a value that only the cell keeps alive survives.
void StoreValue(RValue* cell, const RValue* value) {
    if (cell == value) return;
    RValue copy;
    copy.InitCopy(*value);
    RValue_Destroy(cell);
    RValue_CopyBits(cell, &copy);
    // The payload now belongs to the cell; leaving the kind set would let the local's cleanup
    // release it a second time.
    copy.kind = VALUE_UNSET;
}

// Three-way quicksort of row numbers by one column. Each pass takes the pivot
// out before partitioning, so the sort ends and stays inside the array even
// when the comparison is inconsistent (NaN, mixed kinds).
void SortRows(int32_t* order, int32_t lo, int32_t hi, const CDS_Grid& g, int32_t column, int32_t direction) {
    // Only the row numbers move; the cells stay where they are, so the pivot reference holds
    // through all the swaps. Equal rows may change their order: three equal rows 0, 1, 2 come out
    // as 1, 0, 2, because the middle one is taken as the pivot.
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        std::swap(order[lo], order[mid]);
        const RValue& pivot = g.cells[column + static_cast<int64_t>(order[lo]) * g.width];
        // order[lo+1 .. lt-1] < pivot, order[lt .. i-1] equal, order[gt+1 .. hi] > pivot.
        int32_t lt = lo + 1, i = lo + 1, gt = hi;
        while (i <= gt) {
            const RValue& c = g.cells[column + static_cast<int64_t>(order[i]) * g.width];
            int cmp = DS_Compare(c, pivot);
            // Reduces the result to -1, 0 or 1 and flips it for a descending sort, so the
            // partition below is the same for both directions.
            cmp = cmp < 0 ? -direction : (cmp > 0 ? direction : 0);
            if (cmp < 0)
                std::swap(order[lt++], order[i++]);
            else if (cmp > 0)
                std::swap(order[i], order[gt--]);
            else
                ++i;
        }
        // The pivot goes just before the equal run.
        std::swap(order[lo], order[lt - 1]);
        // The equal run, pivot included, is in its final place and belongs to neither part. For
        // values 3, 1, 2 the pivot is 1: the left part is empty and the right part is slots 1 to
        // 2.
        const int32_t leftHi = lt - 2, rightLo = gt + 1;
        // Recurses into the smaller part and loops on the larger, which keeps the recursion depth
        // logarithmic in the number of rows even when the splits are uneven.
        if (leftHi - lo < hi - rightLo) {
            SortRows(order, lo, leftHi, g, column, direction);
            lo = rightLo;
        } else {
            SortRows(order, rightLo, hi, g, column, direction);
            hi = leftHi;
        }
    }
}

}  // namespace

// One switch for all grids; it affects the mixed-kinds warning, not which cell is chosen.
void DsGrid_SetChecks(bool on) { g_gridChecks = on; }
bool DsGrid_ChecksOn() { return g_gridChecks; }

// Applies one operation to one cell; an unknown code leaves the cell alone. It knows nothing of
// the grid, so the callers set up the proxy and protect it before they come here. The value may be
// the cell itself, which is why the results are computed before the cell is released.
void Grid_ApplyOp(int32_t op, RValue* cell, const RValue* value) {
    switch (op) {
        case GRID_OP_SET:
            StoreValue(cell, value);
            return;
        case GRID_OP_ADD: {
            if (IsStringWord(*cell) && IsStringWord(*value)) {
                // Joined with no length cap; the byte lengths keep embedded zeros.
                const int64_t la = cell->str ? cell->str->Length() : 0;
                const int64_t lb = value->str ? value->str->Length() : 0;
                // Lengths are added in 64 bits, so the test itself cannot overflow; a RefString
                // takes its length as int32_t.
                if (la + lb >= INT32_MAX) return;  // a string cannot hold it: keep the cell
                char* joined = static_cast<char*>(MemAlloc(static_cast<size_t>(la + lb + 1)));
                if (joined == nullptr) return;
                if (la > 0 && cell->str->text) std::memcpy(joined, cell->str->text, static_cast<size_t>(la));
                if (lb > 0 && value->str->text) std::memcpy(joined + la, value->str->text, static_cast<size_t>(lb));
                joined[la + lb] = '\0';
                RefString* rec = RefString::Adopt(joined, static_cast<int32_t>(la + lb));
                // Released only now, as both texts have been copied: a cell "ab" added to itself
                // reads its own text twice and becomes "abab".
                RValue_Destroy(cell);
                cell->str = rec;
                cell->kind = VALUE_STRING;
                cell->flags = 0;
                return;
            }
            const uint32_t kc = cell->Kind(), kv = value->Kind();
            // A string or struct on either side that was not joined above makes the add act as a
            // set: 5 plus "a" leaves "a", and "a" plus 5 leaves 5.
            if (kc == VALUE_STRUCT || kv == VALUE_STRUCT || kc == VALUE_STRING || kv == VALUE_STRING) {
                StoreValue(cell, value);
                return;
            }
            const double sum = NumberOf(cell) + NumberOf(value);
            SetReal(cell, sum);
            return;
        }
        case GRID_OP_MULTIPLY: {
            // A string on either side leaves the cell as it was, unlike the add, which would
            // replace it.
            if (cell->Kind() == VALUE_STRING || value->Kind() == VALUE_STRING) return;
            const double product = NumberOf(cell) * NumberOf(value);
            SetReal(cell, product);
            return;
        }
        default:
            return;
    }
}

// The members must be empty before SetSize runs, since it first releases whatever cells the grid
// holds.
CDS_Grid::CDS_Grid(int32_t w, int32_t h) : cells(nullptr), width(0), height(0), proxy(nullptr) { SetSize(w, h); }

CDS_Grid::~CDS_Grid() {
    // The cells go first and the proxy last. In between, the grid reads as empty, so
    // GridMarkValues would find nothing to visit.
    const int64_t n = CellCount();
    for (int64_t i = 0; i < n; ++i) RValue_Destroy(&cells[i]);
    MemFree(cells);
    cells = nullptr;
    width = 0;
    height = 0;
    DS_DetachProxy(&proxy);
}

int64_t CDS_Grid::CellCount() const {
    // The single measure of how many cells may be read. SetSize and Resize can leave a width or
    // height without storage, so a loop bounded by width * height alone could run over a null
    // array.
    if (cells == nullptr || width <= 0 || height <= 0) return 0;
    return static_cast<int64_t>(width) * height;
}

// Cells lie row by row: in a grid 4 wide, (1,2) is index 9. The pointer lasts until SetSize,
// Resize, Copy or Sort replaces the array.
RValue* CDS_Grid::CellAt(int32_t x, int32_t y) const {
    if (cells == nullptr || x < 0 || y < 0 || x >= width || y >= height) return nullptr;
    return &cells[x + static_cast<int64_t>(y) * width];
}

// Discards the old contents, even when the new size is then refused; Resize is the one that keeps
// them.
void CDS_Grid::SetSize(int32_t w, int32_t h) {
    const int64_t n = CellCount();
    for (int64_t i = 0; i < n; ++i) RValue_Destroy(&cells[i]);
    MemFree(cells);
    cells = nullptr;
    width = w;
    height = h;
    // A zero or negative size is kept as given, with no cells and no message.
    if (w <= 0 || h <= 0) return;
    const int64_t count = static_cast<int64_t>(w) * h;
    if (count <= kMaxCells)
        cells = static_cast<RValue*>(MemAlloc(static_cast<size_t>(count) * sizeof(RValue)));  // zeroed: real 0
    // Reached with null both when the limit was exceeded and when the allocation failed. Width and
    // height go back to 0 so that they do not describe cells that were never allocated.
    if (cells == nullptr) {
        NormalConsole->Output("Grid size %d x %d is too large\n", w, h);
        width = 0;
        height = 0;
    }
}

void CDS_Grid::MakeProxy() { DS_MakeProxy(&proxy, DS_KIND_GRID, this, GridMarkValues); }

void CDS_Grid::Copy(const CDS_Grid* source) {
    // Copying a grid onto itself has to stop here, because SetSize would release the cells about
    // to be read.
    if (source == nullptr || source == this) return;
    SetSize(source->width, source->height);
    // A source with a proxy may hold collected values, so this grid gets its own before the first
    // cell arrives.
    if (source->proxy != nullptr) MakeProxy();
    // Counted after SetSize: if the allocation failed this is 0 and nothing is copied.
    const int64_t n = CellCount();
    for (int64_t i = 0; i < n; ++i) RValue_Copy(&cells[i], &source->cells[i]);
}

void CDS_Grid::Clear(const RValue* value) {
    const RValue keep(*value);  // value may be one of the cells
    // May create the proxy, so it has to run before the protect scope takes the pointer.
    DS_ProxyFor(&proxy, keep, DS_KIND_GRID, this, GridMarkValues);
    GCProtectScope protect(proxy);
    const int64_t n = CellCount();
    for (int64_t i = 0; i < n; ++i) RValue_Assign(&cells[i], &keep);
}

// Changes the size but keeps the overlapping cells; new ones start as real 0. The new array is
// obtained before anything is touched, so a refused or failed resize leaves the grid unchanged.
void CDS_Grid::Resize(int32_t w, int32_t h) {
    const bool empty = w <= 0 || h <= 0;
    if (!empty && static_cast<int64_t>(w) * h > kMaxCells) {
        NormalConsole->Output("Grid size %d x %d is too large\n", w, h);
        return;
    }
    RValue* fresh = nullptr;
    if (!empty) {
        fresh = static_cast<RValue*>(MemAlloc(static_cast<size_t>(static_cast<int64_t>(w) * h) * sizeof(RValue)));
        if (fresh == nullptr) {
            NormalConsole->Output("Grid size %d x %d is too large\n", w, h);
            return;
        }
    }
    RValue* old = cells;
    const int32_t ow = width, oh = height;
    // Taken while width and height still describe the old array; the release loop below depends on
    // it.
    const int64_t oldCount = CellCount();
    // The kept cells move across; every other old cell is released.
    if (fresh != nullptr && old != nullptr) {
        // Going from 3 x 2 to 2 x 4 keeps a 2 x 2 block, and cell (0,1) moves from index 3 to
        // index 2 because the row length changed.
        const int32_t cw = ow < w ? ow : w, ch = oh < h ? oh : h;
        for (int32_t y = 0; y < ch; ++y)
            for (int32_t x = 0; x < cw; ++x) {
                RValue* from = &old[x + static_cast<int64_t>(y) * ow];
                RValue_CopyBits(&fresh[x + static_cast<int64_t>(y) * w], from);
                // The moved cell is turned into a plain 0, so that the release loop below does not
                // free a payload the new array now owns.
                from->bits = 0;
                from->flags = 0;
                from->kind = VALUE_NUMBER;
            }
    }
    for (int64_t i = 0; i < oldCount; ++i) RValue_Destroy(&old[i]);
    MemFree(old);
    cells = fresh;
    width = w;
    height = h;
}

// The store for a cell already looked up, as CSV loading does with CellAt. A null cell is ignored,
// but value is read without a check and must not be null.
void CDS_Grid::StoreCell(RValue* cell, const RValue* value) {
    if (cell == nullptr) return;
    DS_ProxyFor(&proxy, *value, DS_KIND_GRID, this, GridMarkValues);
    DS_StoreCopy(proxy, cell, *value);
}

// gridIndex serves only the message. No copy of value is kept as in RegionOp: one cell is written,
// and Grid_ApplyOp copes with value being that cell.
void CDS_Grid::CellOp(int32_t gridIndex, int32_t op, int32_t x, int32_t y, const RValue* value) {
    RValue* cell = CellAt(x, y);
    if (cell == nullptr) {
        NormalConsole->Output("Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n", gridIndex, x, y,
                              width, height);
        return;
    }
    DS_ProxyFor(&proxy, *value, DS_KIND_GRID, this, GridMarkValues);
    GCProtectScope protect(proxy);
    Grid_ApplyOp(op, cell, value);
}

void CDS_Grid::RegionOp(int32_t op, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value) {
    // The value may be a cell of the region itself. With cells 2 and 3 and the first as the
    // addend, the result is 4 and 5; without the copy the second cell would add the changed 4 and
    // become 7.
    const RValue keep(*value);
    DS_ProxyFor(&proxy, keep, DS_KIND_GRID, this, GridMarkValues);
    GCProtectScope protect(proxy);
    ForRegion(*this, RegionBox(*this, x1, y1, x2, y2), [&](int32_t, int32_t, RValue* c) {
        Grid_ApplyOp(op, c, &keep);
        return true;
    });
}

void CDS_Grid::DiskOp(int32_t op, double cx, double cy, double r, const RValue* value) {
    // Copied for the same reason as in RegionOp: the walk may overwrite the cell that value points
    // to.
    const RValue keep(*value);
    DS_ProxyFor(&proxy, keep, DS_KIND_GRID, this, GridMarkValues);
    GCProtectScope protect(proxy);
    ForDisk(*this, cx, cy, r, [&](int32_t, int32_t, RValue* c) {
        Grid_ApplyOp(op, c, &keep);
        return true;
    });
}

void CDS_Grid::GridRegionOp(int32_t op, const CDS_Grid* source, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                            int32_t xpos, int32_t ypos) {
    if (source == nullptr || source->cells == nullptr || cells == nullptr) return;
    // Clipped against the source first, so xpos and ypos name the place of the first clipped cell.
    // A region starting at column -2 puts source column 0, not -2, at xpos.
    const Box b = RegionBox(*source, x1, y1, x2, y2);
    if (b.x0 > b.x1 || b.y0 > b.y1) return;
    // The values are not inspected one by one; a proxy on the source is reason enough to have one
    // here.
    if (proxy == nullptr && source->proxy != nullptr) MakeProxy();
    GCProtectScope protect(proxy);
    // Source columns whose destination column lies inside this grid.
    const int64_t offX = static_cast<int64_t>(xpos) - b.x0, offY = static_cast<int64_t>(ypos) - b.y0;
    int64_t sxLo = b.x0, sxHi = b.x1, syLo = b.y0, syHi = b.y1;
    // Trims the source range to what lands inside this grid. Source columns 2 to 6 at xpos -1 have
    // offset -3; into a grid 3 wide that leaves source columns 3 to 5, landing on 0 to 2.
    if (sxLo + offX < 0) sxLo = -offX;
    if (sxHi + offX > width - 1) sxHi = width - 1 - offX;
    if (syLo + offY < 0) syLo = -offY;
    if (syHi + offY > height - 1) syHi = height - 1 - offY;
    if (sxLo > sxHi || syLo > syHi) return;
    // Copying away from the source start runs backwards, so that within one
    // grid no source cell is overwritten before it is read.
    const bool colsUp = b.x0 >= xpos, rowsUp = b.y0 >= ypos;
    // The end values lie one step past the last column or row in the direction of travel, because
    // the loops below test with !=.
    const int64_t cx0 = colsUp ? sxLo : sxHi, cx1 = colsUp ? sxHi + 1 : sxLo - 1, cdx = colsUp ? 1 : -1;
    const int64_t ry0 = rowsUp ? syLo : syHi, ry1 = rowsUp ? syHi + 1 : syLo - 1, rdy = rowsUp ? 1 : -1;
    for (int64_t sx = cx0; sx != cx1; sx += cdx)
        for (int64_t sy = ry0; sy != ry1; sy += rdy) {
            const RValue* from = &source->cells[sx + sy * source->width];
            RValue* to = &cells[(sx + offX) + (sy + offY) * width];
            Grid_ApplyOp(op, to, from);
        }
}

void CDS_Grid::GetMax(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const {
    const Box b = RegionBox(*this, x1, y1, x2, y2);
    // Extreme supplies the comparison and this lambda supplies the walk, so rectangles and disks
    // share one search.
    Extreme(out, +1, kWarnMax, [&](auto&& f) { ForRegion(*this, b, f); });
}

void CDS_Grid::GetMin(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const {
    const Box b = RegionBox(*this, x1, y1, x2, y2);
    Extreme(out, -1, kWarnMin, [&](auto&& f) { ForRegion(*this, b, f); });
}

void CDS_Grid::GetDiskMax(RValue* out, double cx, double cy, double r) const {
    Extreme(out, +1, kWarnMax, [&](auto&& f) { ForDisk(*this, cx, cy, r, f); });
}

void CDS_Grid::GetDiskMin(RValue* out, double cx, double cy, double r) const {
    Extreme(out, -1, kWarnDiskMin, [&](auto&& f) { ForDisk(*this, cx, cy, r, f); });
}

void CDS_Grid::GetMean(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const {
    double sum = 0.0;
    int64_t n = 0;
    ForRegion(*this, RegionBox(*this, x1, y1, x2, y2), [&](int32_t, int32_t, const RValue* c) {
        // Other kinds count neither in the sum nor in n, so 2, "a", 4 has a mean of 3. With no
        // numbers the result is 0, which avoids dividing by zero.
        if (IsRealWord(*c)) {
            sum += c->real;
            ++n;
        }
        return true;
    });
    SetOut(out, n > 0 ? sum / static_cast<double>(n) : 0.0);
}

void CDS_Grid::GetDiskMean(RValue* out, double cx, double cy, double r) const {
    double sum = 0.0;
    int64_t n = 0;
    ForDisk(*this, cx, cy, r, [&](int32_t, int32_t, const RValue* c) {
        if (IsRealWord(*c)) {
            sum += c->real;
            ++n;
        }
        return true;
    });
    SetOut(out, n > 0 ? sum / static_cast<double>(n) : 0.0);
}

void CDS_Grid::GetSum(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const {
    double sum = 0.0;
    ForRegion(*this, RegionBox(*this, x1, y1, x2, y2), [&](int32_t, int32_t, const RValue* c) {
        // Every visited cell goes through ZVGR here, while GetDiskSum adds only cells whose kind
        // is a plain number.
        sum += ZVGR(c, 0);
        return true;
    });
    SetOut(out, sum);
}

void CDS_Grid::GetDiskSum(RValue* out, double cx, double cy, double r) const {
    double sum = 0.0;
    ForDisk(*this, cx, cy, r, [&](int32_t, int32_t, const RValue* c) {
        if (IsRealWord(*c)) sum += c->real;
        return true;
    });
    SetOut(out, sum);
}

namespace {
// The first cell equal to value: its coordinates, or false.
template <class Visit>
bool FindFirst(const RValue* value, int32_t* fx, int32_t* fy, Visit&& visit) {
    // The walk goes down each column before moving right, so of two matches at (1,0) and (0,3) the
    // one at (0,3) is reported. Without a match fx and fy keep the caller's values.
    bool found = false;
    visit([&](int32_t x, int32_t y, const RValue* c) {
        if (!DS_Equal(*c, *value)) return true;
        *fx = x;
        *fy = y;
        found = true;
        return false;
    });
    return found;
}
}  // namespace

void CDS_Grid::ValueExists(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value) const {
    int32_t x = 0, y = 0;
    const Box b = RegionBox(*this, x1, y1, x2, y2);
    SetOut(out, FindFirst(value, &x, &y, [&](auto&& f) { ForRegion(*this, b, f); }) ? 1.0 : 0.0);
}

void CDS_Grid::ValueX(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value) const {
    int32_t x = 0, y = 0;
    const Box b = RegionBox(*this, x1, y1, x2, y2);
    // -1 can stand for no match because clipped coordinates are never negative. ValueY makes the
    // same walk, so for the same arguments the two name the same cell.
    SetOut(out, FindFirst(value, &x, &y, [&](auto&& f) { ForRegion(*this, b, f); }) ? x : -1.0);
}

void CDS_Grid::ValueY(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value) const {
    int32_t x = 0, y = 0;
    const Box b = RegionBox(*this, x1, y1, x2, y2);
    SetOut(out, FindFirst(value, &x, &y, [&](auto&& f) { ForRegion(*this, b, f); }) ? y : -1.0);
}

void CDS_Grid::ValueDiskExists(RValue* out, double cx, double cy, double r, const RValue* value) const {
    int32_t x = 0, y = 0;
    SetOut(out, FindFirst(value, &x, &y, [&](auto&& f) { ForDisk(*this, cx, cy, r, f); }) ? 1.0 : 0.0);
}

void CDS_Grid::ValueDiskX(RValue* out, double cx, double cy, double r, const RValue* value) const {
    int32_t x = 0, y = 0;
    // As in ValueX, with the disk walk: the leftmost matching column wins, then the smallest y
    // within it.
    SetOut(out, FindFirst(value, &x, &y, [&](auto&& f) { ForDisk(*this, cx, cy, r, f); }) ? x : -1.0);
}

void CDS_Grid::ValueDiskY(RValue* out, double cx, double cy, double r, const RValue* value) const {
    int32_t x = 0, y = 0;
    SetOut(out, FindFirst(value, &x, &y, [&](auto&& f) { ForDisk(*this, cx, cy, r, f); }) ? y : -1.0);
}

void CDS_Grid::Shuffle() {
    const int64_t n = CellCount();
    if (n == 0) return;
    // Makes eight swap attempts per cell, 48 for a 2 x 3 grid, between cells anywhere in the grid,
    // so rows do not stay together. An attempt that draws the same cell twice is skipped but still
    // counts.
    for (int64_t i = 0; i < 8 * n; ++i) {
        const int32_t x1 = static_cast<int32_t>(Random_Int(width));
        const int32_t x2 = static_cast<int32_t>(Random_Int(width));
        const int32_t y1 = static_cast<int32_t>(Random_Int(height));
        const int32_t y2 = static_cast<int32_t>(Random_Int(height));
        if (x1 == x2 && y1 == y2) continue;
        RValue* a = &cells[x1 + static_cast<int64_t>(y1) * width];
        RValue* b = &cells[x2 + static_cast<int64_t>(y2) * width];
        RValue t;
        // Swaps the raw bits without copying or releasing payloads, so each one keeps a single
        // owner.
        RValue_CopyBits(&t, a);
        RValue_CopyBits(a, b);
        RValue_CopyBits(b, &t);
        t.kind = VALUE_UNSET;  // t's payload now lives in b
    }
}

// Reorders whole rows by one column; a negative direction sorts descending, any other ascending. A
// column outside the grid changes nothing.
void CDS_Grid::Sort(int32_t column, int32_t direction) {
    if (column < 0 || column >= width || CellCount() == 0) return;
    // Sorting row numbers first means each row is moved just once. Column values 3, 1, 2 give the
    // order 1, 2, 0.
    std::vector<int32_t> order(static_cast<size_t>(height));
    for (int32_t i = 0; i < height; ++i) order[static_cast<size_t>(i)] = i;
    SortRows(order.data(), 0, height - 1, *this, column, direction < 0 ? -1 : 1);
    // Needs no clearing, as the copy below fills every row. If it fails, the grid keeps its old
    // order.
    RValue* sorted = static_cast<RValue*>(MemAllocNoClear(static_cast<size_t>(CellCount()) * sizeof(RValue)));
    if (sorted == nullptr) return;
    const size_t rowBytes = static_cast<size_t>(width) * sizeof(RValue);
    for (int32_t j = 0; j < height; ++j)
        std::memcpy(static_cast<void*>(&sorted[static_cast<int64_t>(j) * width]),
                    static_cast<const void*>(&cells[static_cast<int64_t>(order[static_cast<size_t>(j)]) * width]),
                    rowBytes);
    // Frees the array alone. The order holds each row number once, so every payload now has its
    // owner in sorted, and destroying the old cells would release it from under the new ones.
    MemFree(cells);
    cells = sorted;
}
