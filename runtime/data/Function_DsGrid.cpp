// The ds_grid builtins. Each validates its grid index, reads its arguments and
// forwards to one CDS_Grid operation. Single cells outside the grid print a
// console line instead of raising. Main thread only, no lock.
#include "core/Console.h"
#include "core/Fetch.h"
#include "core/MemoryManager.h"
#include "data/DsBuiltinHelpers.h"
#include "data/DsGrid.h"
#include "data/DsTable.h"
#include "data/Function_DS.h"
#include "script/Code_Function.h"
#include "script/Error.h"

namespace {

// The grid named by argument i; null, with the error raised, when there is none.
CDS_Grid* GridArg(const RValue* args, int i, int32_t* index = nullptr) {
    // The id is stored before the lookup, so a caller that asked for it has it even when no grid
    // is found. Callers want it because the out-of-bounds line names the grid by number.
    const int32_t id = ZVGI32(args, i);
    if (index != nullptr) *index = id;
    CDS_Grid* grid = g_DsGrids.Get(id);
    // Null is still returned after the error is raised, so each caller has to test the pointer
    // before using it.
    if (grid == nullptr) Error_RaiseText(kDsNoStructure);
    return grid;
}

// The cell at (x, y) of a valid grid; null, with the out-of-bounds line
// printed, outside it.
RValue* CellOrReport(CDS_Grid* grid, int32_t index, int32_t x, int32_t y) {
    // The bounds test itself is CellAt's, which gives null outside the grid; this function only
    // adds the message.
    RValue* cell = grid->CellAt(x, y);
    // A console line and not a script error, so the script goes on. Cell (5,2) of a 4 by 4 grid
    // with index 0 prints "[5,2] - size is [4,4]".
    if (cell == nullptr)
        NormalConsole->Output("Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n", index, x, y,
                              grid->width, grid->height);
    return cell;
}

// Whatever the result held is released first, because InitReal then writes a new value over it.
void SetResultReal(RValue& result, double d) {
    RValue_Destroy(&result);
    result.InitReal(d);
}

// The cell of a valid grid named by args 0..2; null when the index or the
// cell is bad (reported).
RValue* CheckedCell(const RValue* args) {
    int32_t index = 0;
    CDS_Grid* grid = GridArg(args, 0, &index);
    if (grid == nullptr) return nullptr;
    // GridArg has already replaced the starting 0 in index, so the message names the grid the
    // script asked for.
    return CellOrReport(grid, index, ZVGI32(args, 1), ZVGI32(args, 2));
}

// Shared by ds_grid_add and ds_grid_multiply. It does not go through CellOrReport: the coordinates
// go to CellOp unchecked, together with the index. The operand is passed as the RValue itself, not
// converted to a number here.
void CellOpBuiltin(int32_t op, RValue* args) {
    int32_t index = 0;
    CDS_Grid* grid = GridArg(args, 0, &index);
    if (grid == nullptr) return;
    grid->CellOp(index, op, ZVGI32(args, 1), ZVGI32(args, 2), &args[3]);
}

// Arguments are the grid, four whole-number coordinates and the value at args[5]. The coordinates
// are not checked or put in order here; that is left to RegionOp.
void RegionOpBuiltin(int32_t op, RValue* args) {
    CDS_Grid* grid = GridArg(args, 0);
    if (grid == nullptr) return;
    grid->RegionOp(op, ZVGI32(args, 1), ZVGI32(args, 2), ZVGI32(args, 3), ZVGI32(args, 4), &args[5]);
}

// The three numbers that describe the disk are fetched as reals, so 2.5 stays 2.5, where the
// region helpers take 32-bit integers. With one number fewer than a region, the value sits at
// args[4].
void DiskOpBuiltin(int32_t op, RValue* args) {
    CDS_Grid* grid = GridArg(args, 0);
    if (grid == nullptr) return;
    grid->DiskOp(op, ZVGR(args, 1), ZVGR(args, 2), ZVGR(args, 3), &args[4]);
}

// The first argument is the grid that is changed, the second the one read from. Both are looked up
// before the operation starts, so a missing source leaves the destination untouched. Nothing here
// stops the two from being the same grid.
void GridRegionOpBuiltin(int32_t op, RValue* args) {
    CDS_Grid* grid = GridArg(args, 0);
    if (grid == nullptr) return;
    CDS_Grid* source = GridArg(args, 1);
    if (source == nullptr) return;
    grid->GridRegionOp(op, source, ZVGI32(args, 2), ZVGI32(args, 3), ZVGI32(args, 4), ZVGI32(args, 5),
                       ZVGI32(args, 6), ZVGI32(args, 7));
}

using RegionQuery = void (CDS_Grid::*)(RValue*, int32_t, int32_t, int32_t, int32_t) const;
using DiskQuery = void (CDS_Grid::*)(RValue*, double, double, double) const;
using RegionSearch = void (CDS_Grid::*)(RValue*, int32_t, int32_t, int32_t, int32_t, const RValue*) const;
using DiskSearch = void (CDS_Grid::*)(RValue*, double, double, double, const RValue*) const;

// The member pointer selects the query, so sum, max, min and mean share one way of fetching
// arguments. With a bad grid index the result is left as the caller set it.
void RegionQueryBuiltin(RegionQuery query, RValue& result, RValue* args) {
    CDS_Grid* grid = GridArg(args, 0);
    if (grid == nullptr) return;
    (grid->*query)(&result, ZVGI32(args, 1), ZVGI32(args, 2), ZVGI32(args, 3), ZVGI32(args, 4));
}

void DiskQueryBuiltin(DiskQuery query, RValue& result, RValue* args) {
    CDS_Grid* grid = GridArg(args, 0);
    if (grid == nullptr) return;
    (grid->*query)(&result, ZVGR(args, 1), ZVGR(args, 2), ZVGR(args, 3));
}

// As the region query, with the value to look for at args[5], passed on unconverted so that the
// search sees its original kind.
void RegionSearchBuiltin(RegionSearch search, RValue& result, RValue* args) {
    CDS_Grid* grid = GridArg(args, 0);
    if (grid == nullptr) return;
    (grid->*search)(&result, ZVGI32(args, 1), ZVGI32(args, 2), ZVGI32(args, 3), ZVGI32(args, 4), &args[5]);
}

// The value to look for is at args[4] here, not args[5], because a disk takes three numbers.
void DiskSearchBuiltin(DiskSearch search, RValue& result, RValue* args) {
    CDS_Grid* grid = GridArg(args, 0);
    if (grid == nullptr) return;
    (grid->*search)(&result, ZVGR(args, 1), ZVGR(args, 2), ZVGR(args, 3), &args[4]);
}

}  // namespace

TW_DS_BUILTIN(ds_grid_create) {
    (void)self, (void)other, (void)argc;
    // The sizes go to DsGrid_Create unchecked, and the index it returns reaches the script as a
    // real.
    SetResultReal(result, DsGrid_Create(ZVGI32(args, 0), ZVGI32(args, 1)));
}

TW_DS_BUILTIN(ds_grid_destroy) {
    (void)result, (void)self, (void)other, (void)argc;
    // Take and not Get: the grid is deleted below, so the table must give it up first, or later
    // calls would find a freed grid under this index.
    CDS_Grid* grid = g_DsGrids.Take(ZVGI32(args, 0));
    // This path does not use GridArg, so it raises the same error itself.
    if (grid == nullptr) {
        Error_RaiseText(kDsNoStructure);
        return;
    }
    delete grid;
}

TW_DS_BUILTIN(ds_grid_copy) {
    (void)result, (void)self, (void)other, (void)argc;
    CDS_Grid* dest = GridArg(args, 0);
    if (dest == nullptr) return;
    // Both grids are resolved before the copy, so a bad source index leaves the destination as it
    // was.
    CDS_Grid* source = GridArg(args, 1);
    if (source == nullptr) return;
    dest->Copy(source);
}

TW_DS_BUILTIN(ds_grid_resize) {
    (void)result, (void)self, (void)other, (void)argc;
    CDS_Grid* grid = GridArg(args, 0);
    if (grid != nullptr) grid->Resize(ZVGI32(args, 1), ZVGI32(args, 2));
}

TW_DS_BUILTIN(ds_grid_width) {
    (void)self, (void)other, (void)argc;
    // Set before the lookup, so a bad index yields 0 along with the error.
    SetResultReal(result, 0.0);
    CDS_Grid* grid = GridArg(args, 0);
    // The result is already a real, so storing the number is enough.
    if (grid != nullptr) result.real = grid->width;
}

TW_DS_BUILTIN(ds_grid_height) {
    (void)self, (void)other, (void)argc;
    SetResultReal(result, 0.0);
    CDS_Grid* grid = GridArg(args, 0);
    if (grid != nullptr) result.real = grid->height;
}

TW_DS_BUILTIN(ds_grid_clear) {
    (void)result, (void)self, (void)other, (void)argc;
    CDS_Grid* grid = GridArg(args, 0);
    if (grid != nullptr) grid->Clear(&args[1]);
}

TW_DS_BUILTIN(ds_grid_set) {
    (void)result, (void)self, (void)other, (void)argc;
    int32_t index = 0;
    CDS_Grid* grid = GridArg(args, 0, &index);
    if (grid == nullptr) return;
    RValue* cell = CellOrReport(grid, index, ZVGI32(args, 1), ZVGI32(args, 2));
    // Cell writes in this file go through the grid's StoreCell and not a plain RValue_Assign; new
    // setters should do the same.
    if (cell != nullptr) grid->StoreCell(cell, &args[3]);
}

TW_DS_BUILTIN(ds_grid_set_pre) {
    (void)self, (void)other, (void)argc;
    int32_t index = 0;
    CDS_Grid* grid = GridArg(args, 0, &index);
    if (grid == nullptr) return;
    RValue* cell = CellOrReport(grid, index, ZVGI32(args, 1), ZVGI32(args, 2));
    if (cell == nullptr) return;
    grid->StoreCell(cell, &args[3]);
    // Gives back the new value: storing 7 over 3 returns 7, where ds_grid_set_post returns 3.
    RValue_Assign(&result, &args[3]);
}

TW_DS_BUILTIN(ds_grid_set_post) {
    (void)self, (void)other, (void)argc;
    int32_t index = 0;
    CDS_Grid* grid = GridArg(args, 0, &index);
    if (grid == nullptr) return;
    RValue* cell = CellOrReport(grid, index, ZVGI32(args, 1), ZVGI32(args, 2));
    if (cell == nullptr) return;
    // The old value must be copied out before StoreCell overwrites the cell; in the other order
    // the call would return the new value.
    RValue_Assign(&result, cell);
    grid->StoreCell(cell, &args[3]);
}

TW_DS_BUILTIN(ds_grid_add) {
    (void)result, (void)self, (void)other, (void)argc;
    CellOpBuiltin(GRID_OP_ADD, args);
}

TW_DS_BUILTIN(ds_grid_multiply) {
    (void)result, (void)self, (void)other, (void)argc;
    CellOpBuiltin(GRID_OP_MULTIPLY, args);
}

TW_DS_BUILTIN(ds_grid_set_region) {
    (void)result, (void)self, (void)other, (void)argc;
    RegionOpBuiltin(GRID_OP_SET, args);
}

TW_DS_BUILTIN(ds_grid_add_region) {
    (void)result, (void)self, (void)other, (void)argc;
    RegionOpBuiltin(GRID_OP_ADD, args);
}

TW_DS_BUILTIN(ds_grid_multiply_region) {
    (void)result, (void)self, (void)other, (void)argc;
    RegionOpBuiltin(GRID_OP_MULTIPLY, args);
}

TW_DS_BUILTIN(ds_grid_set_disk) {
    (void)result, (void)self, (void)other, (void)argc;
    DiskOpBuiltin(GRID_OP_SET, args);
}

TW_DS_BUILTIN(ds_grid_add_disk) {
    (void)result, (void)self, (void)other, (void)argc;
    DiskOpBuiltin(GRID_OP_ADD, args);
}

TW_DS_BUILTIN(ds_grid_multiply_disk) {
    (void)result, (void)self, (void)other, (void)argc;
    DiskOpBuiltin(GRID_OP_MULTIPLY, args);
}

TW_DS_BUILTIN(ds_grid_set_grid_region) {
    (void)result, (void)self, (void)other, (void)argc;
    GridRegionOpBuiltin(GRID_OP_SET, args);
}

TW_DS_BUILTIN(ds_grid_add_grid_region) {
    (void)result, (void)self, (void)other, (void)argc;
    GridRegionOpBuiltin(GRID_OP_ADD, args);
}

TW_DS_BUILTIN(ds_grid_multiply_grid_region) {
    (void)result, (void)self, (void)other, (void)argc;
    GridRegionOpBuiltin(GRID_OP_MULTIPLY, args);
}

TW_DS_BUILTIN(ds_grid_get) {
    (void)self, (void)other, (void)argc;
    RValue* cell = CheckedCell(args);
    // The result is written only when a cell was found; otherwise it keeps what the caller put
    // there.
    if (cell != nullptr) RValue_Assign(&result, cell);
}

TW_DS_BUILTIN(ds_grid_get_sum) {
    (void)self, (void)other, (void)argc;
    RegionQueryBuiltin(&CDS_Grid::GetSum, result, args);
}

TW_DS_BUILTIN(ds_grid_get_max) {
    (void)self, (void)other, (void)argc;
    RegionQueryBuiltin(&CDS_Grid::GetMax, result, args);
}

TW_DS_BUILTIN(ds_grid_get_min) {
    (void)self, (void)other, (void)argc;
    RegionQueryBuiltin(&CDS_Grid::GetMin, result, args);
}

TW_DS_BUILTIN(ds_grid_get_mean) {
    (void)self, (void)other, (void)argc;
    RegionQueryBuiltin(&CDS_Grid::GetMean, result, args);
}

TW_DS_BUILTIN(ds_grid_get_disk_sum) {
    (void)self, (void)other, (void)argc;
    DiskQueryBuiltin(&CDS_Grid::GetDiskSum, result, args);
}

TW_DS_BUILTIN(ds_grid_get_disk_max) {
    (void)self, (void)other, (void)argc;
    DiskQueryBuiltin(&CDS_Grid::GetDiskMax, result, args);
}

TW_DS_BUILTIN(ds_grid_get_disk_min) {
    (void)self, (void)other, (void)argc;
    DiskQueryBuiltin(&CDS_Grid::GetDiskMin, result, args);
}

TW_DS_BUILTIN(ds_grid_get_disk_mean) {
    (void)self, (void)other, (void)argc;
    DiskQueryBuiltin(&CDS_Grid::GetDiskMean, result, args);
}

TW_DS_BUILTIN(ds_grid_value_exists) {
    (void)self, (void)other, (void)argc;
    RegionSearchBuiltin(&CDS_Grid::ValueExists, result, args);
}

TW_DS_BUILTIN(ds_grid_value_x) {
    (void)self, (void)other, (void)argc;
    RegionSearchBuiltin(&CDS_Grid::ValueX, result, args);
}

TW_DS_BUILTIN(ds_grid_value_y) {
    (void)self, (void)other, (void)argc;
    RegionSearchBuiltin(&CDS_Grid::ValueY, result, args);
}

TW_DS_BUILTIN(ds_grid_value_disk_exists) {
    (void)self, (void)other, (void)argc;
    DiskSearchBuiltin(&CDS_Grid::ValueDiskExists, result, args);
}

TW_DS_BUILTIN(ds_grid_value_disk_x) {
    (void)self, (void)other, (void)argc;
    DiskSearchBuiltin(&CDS_Grid::ValueDiskX, result, args);
}

TW_DS_BUILTIN(ds_grid_value_disk_y) {
    (void)self, (void)other, (void)argc;
    DiskSearchBuiltin(&CDS_Grid::ValueDiskY, result, args);
}

TW_DS_BUILTIN(ds_grid_shuffle) {
    (void)result, (void)self, (void)other, (void)argc;
    CDS_Grid* grid = GridArg(args, 0);
    if (grid != nullptr) grid->Shuffle();
}

TW_DS_BUILTIN(ds_grid_write) {
    (void)self, (void)other, (void)argc;
    CDS_Grid* grid = GridArg(args, 0);
    if (grid == nullptr) return;
    char* text = grid->WriteToString();
    RValue_Destroy(&result);
    // A null text becomes an empty string, so the script gets a string whenever the grid exists.
    RValue_InitString(&result, text != nullptr ? text : "");
    result.flags = 0;
    // The text belongs to this function and is freed only after the result has been built from it.
    MemFree(text);
}

TW_DS_BUILTIN(ds_grid_read) {
    (void)result, (void)self, (void)other;
    CDS_Grid* grid = GridArg(args, 0);
    if (grid == nullptr) return;
    const char* text = ZVGS(args, 1);
    // argc is tested first, so args[2] is not read in a two-argument call. A third argument of 1
    // selects the legacy form; 0 or -1 does not.
    const bool legacy = argc > 2 && ZVGI32(args, 2) > 0;
    grid->ReadFromString(text, legacy);
}

TW_DS_BUILTIN(ds_grid_sort) {
    (void)result, (void)self, (void)other, (void)argc;
    CDS_Grid* grid = GridArg(args, 0);
    if (grid == nullptr) return;
    const int32_t column = ZVGI32(args, 1);
    const bool ascending = ZVGB(args, 2);
    // The flag becomes a sign: true sorts with 1, false with -1. The column is passed on
    // unchecked.
    grid->Sort(column, ascending ? 1 : -1);
}

// Release-mode accessors: no message and no per-call report, but still a
// silent index and bounds test, so a bad index reads undefined and writes
// nothing instead of touching memory outside the grid.
TW_DS_BUILTIN(DsGrid_GetUnchecked) {
    (void)self, (void)other, (void)argc;
    // Looked up directly and not through GridArg, which would raise the error this accessor has to
    // leave out.
    CDS_Grid* grid = g_DsGrids.Get(ZVGI32(args, 0));
    if (grid == nullptr) return;
    RValue* cell = grid->CellAt(ZVGI32(args, 1), ZVGI32(args, 2));
    if (cell != nullptr) RValue_Assign(&result, cell);
}

TW_DS_BUILTIN(DsGrid_SetUnchecked) {
    (void)result, (void)self, (void)other, (void)argc;
    CDS_Grid* grid = g_DsGrids.Get(ZVGI32(args, 0));
    if (grid == nullptr) return;
    RValue* cell = grid->CellAt(ZVGI32(args, 1), ZVGI32(args, 2));
    // The value is stored through StoreCell just as in ds_grid_set; only the reports are missing.
    if (cell != nullptr) grid->StoreCell(cell, &args[3]);
}

// Handlers are swapped by name, so the names must already be registered by InitDSFunctions. Only
// these two change: ds_grid_set_pre, ds_grid_set_post and the rest keep their handlers in both
// modes.
void DsGrid_SetValidation(bool validate) {
    Function_Replace("ds_grid_set", validate ? F_ds_grid_set : F_DsGrid_SetUnchecked);
    Function_Replace("ds_grid_get", validate ? F_ds_grid_get : F_DsGrid_GetUnchecked);
    // The same flag goes on to the grid code, so that its checks and the installed handlers switch
    // together.
    DsGrid_SetChecks(validate);
}
