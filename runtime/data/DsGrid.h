// The ds_grid container: a two-dimensional array of script values, column x
// and row y, stored row by row (cell (x, y) is cells[x + y * width]). Besides
// single cells it works on rectangular regions and disks: set, add or
// multiply, greatest, least, mean and sum, search, copies from another grid
// (or the same one, overlaps handled), resize, shuffle and sort by a column.
// Cells are owned by copy and compared at g_DsPrecision. Main thread only.
#pragma once
#include <cstdint>

#include "core/Code_Main.h"
#include "data/DsShared.h"

// The largest cell count a grid may hold: the byte size of the cell array and
// every cell index stay within 31 bits. Larger sizes are refused.
constexpr int64_t DS_GRID_MAX_CELLS = INT32_MAX / static_cast<int64_t>(sizeof(RValue));

// The cell operation of the region, disk and grid-to-grid operations.
enum GridOp : int32_t {
    GRID_OP_SET = 1,
    GRID_OP_ADD = 2,
    GRID_OP_MULTIPLY = 3,
};

// Applies op to one cell: set copies value in; add concatenates two strings,
// replaces the cell by value when either side is a string or a struct, and
// otherwise adds the numbers; multiply leaves strings alone and multiplies
// numbers. Any other op does nothing.
void Grid_ApplyOp(int32_t op, RValue* cell, const RValue* value);

// Whether the mixed strings-and-numbers warning of the greatest and least is
// printed (on by default; the release-mode switch turns it off).
void DsGrid_SetChecks(bool on);
bool DsGrid_ChecksOn();

class CDS_Grid {
public:
    CDS_Grid(int32_t width, int32_t height);
    ~CDS_Grid();
    CDS_Grid(const CDS_Grid&) = delete;
    CDS_Grid& operator=(const CDS_Grid&) = delete;

    // Releases every cell; a width or height of 0 or below leaves no cells,
    // otherwise every cell becomes real 0. A size whose cell count does not
    // fit in 31 bits is refused: no cells, width and height 0.
    void SetSize(int32_t w, int32_t h);
    // The number of cells (0 when either dimension is 0 or below).
    int64_t CellCount() const;
    // The cell at (x, y), null outside the grid.
    RValue* CellAt(int32_t x, int32_t y) const;

    void Copy(const CDS_Grid* source);
    void Clear(const RValue* value);
    void Resize(int32_t w, int32_t h);
    // One cell; outside the grid prints the out-of-bounds line with gridIndex.
    void CellOp(int32_t gridIndex, int32_t op, int32_t x, int32_t y, const RValue* value);
    // A stored copy of value into the cell, with the proxy made for a
    // collected value and protected meanwhile (the set builtins). A null
    // cell (one that CellAt refused) stores nothing.
    void StoreCell(RValue* cell, const RValue* value);
    void RegionOp(int32_t op, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value);
    void DiskOp(int32_t op, double cx, double cy, double r, const RValue* value);
    void GridRegionOp(int32_t op, const CDS_Grid* source, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t xpos,
                      int32_t ypos);

    void GetMax(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
    void GetMin(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
    void GetDiskMax(RValue* out, double cx, double cy, double r) const;
    void GetDiskMin(RValue* out, double cx, double cy, double r) const;
    void GetMean(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
    void GetDiskMean(RValue* out, double cx, double cy, double r) const;
    void GetSum(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
    void GetDiskSum(RValue* out, double cx, double cy, double r) const;

    void ValueExists(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value) const;
    void ValueX(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value) const;
    void ValueY(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value) const;
    void ValueDiskExists(RValue* out, double cx, double cy, double r, const RValue* value) const;
    void ValueDiskX(RValue* out, double cx, double cy, double r, const RValue* value) const;
    void ValueDiskY(RValue* out, double cx, double cy, double r, const RValue* value) const;

    void Shuffle();
    // direction +1 ascending, -1 descending; a column outside 0 .. width-1
    // changes nothing.
    void Sort(int32_t column, int32_t direction);

    // Makes the proxy when the grid has none.
    void MakeProxy();

    // The text form (defined with the other containers' text forms).
    char* WriteToString() const;
    bool ReadFromString(const char* text, bool legacy);

    RValue* cells;
    int32_t width;
    int32_t height;
    DS_GCProxy* proxy;
};
