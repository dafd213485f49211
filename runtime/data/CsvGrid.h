// CSV files into grids: one grid row per non-empty line, one column per field
// of the first line, every cell a string (numbers are not converted).
#pragma once
#include <cstddef>
#include <cstdint>

// A new grid from the named file (save area first, then game folder), or -1
// for no file, an empty file or one of line breaks only.
int32_t CSV_LoadToGrid(const char* name);
// The same from bytes in memory (the text ends at length or its first zero
// byte); the loader behind CSV_LoadToGrid.
int32_t CSV_LoadToGridFromMemory(const char* text, size_t length);
// Parses every row into fields and stores them in the grid; false when the
// row table is missing or the grid index names no grid.
bool CSV_FillGrid(char** rows, int32_t rowCount, int32_t columnCount, int32_t gridIndex);
// Stores a string copy of text at (column, row); nothing for a missing grid
// or text or a cell outside the grid.
void DsGrid_SetCellString(int32_t grid, int32_t column, int32_t row, const char* text);
