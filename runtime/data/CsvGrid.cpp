/*
 * Turns CSV bytes into a new grid of strings. The loader fetches the file's bytes, and the memory
 * parser splits a private copy into rows, sizes the grid from the first row and has the filler cut
 * each row into fields. The column counter and the filler open and close quotes by the same tests,
 * so the first row's fields match the grid's width. Fields past that width in later rows are
 * dropped by the bounds check in CellAt.
 */
#include "data/CsvGrid.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/MemoryManager.h"
#include "data/DsGrid.h"
#include "data/DsTable.h"
#include "platform/Files.h"

namespace {
bool IsTerminator(char c) { return c == '\r' || c == '\n'; }

// Columns of the first row: 1 + the commas outside quoted stretches.
int32_t CountColumns(const char* row) {
    int32_t columns = 1;
    bool quoted = false;
    for (size_t i = 0; row[i] != '\0'; ++i) {
        char c = row[i];
        if (c == '"') {
            if (quoted) {
                // A quote closes only before a comma or the row's end: "a,b",c holds one comma
                // outside quotes, so it has 2 columns.
                if (row[i + 1] == ',' || row[i + 1] == '\0') quoted = false;
            } else if (i == 0 || row[i - 1] == ',') {
                // Opens only right after a comma outside quotes (or at the start).
                quoted = true;
            }
        } else if (c == ',' && !quoted) {
            ++columns;
        }
    }
    return columns;
}
}  // namespace

void DsGrid_SetCellString(int32_t grid, int32_t column, int32_t row, const char* text) {
    CDS_Grid* g = g_DsGrids.Get(grid);
    if (g == nullptr || text == nullptr) return;
    RValue* cell = g->CellAt(column, row);
    if (cell == nullptr) return;
    RValue value;
    RValue_InitString(&value, text);
    g->StoreCell(cell, &value);
}

bool CSV_FillGrid(char** rows, int32_t rowCount, int32_t columnCount, int32_t gridIndex) {
    (void)columnCount;
    if (rows == nullptr || !g_DsGrids.Valid(gridIndex)) return false;
    std::string field;
    for (int32_t i = 0; i < rowCount; ++i) {
        const char* row = rows[i];
        if (row == nullptr) continue;
        field.clear();
        int32_t j = 0;
        // Inside quotes, the first quote of a doubled pair sets pending and the second adds one
        // quote character: "a""b" yields a"b.
        bool quoted = false, pending = false, fieldStart = false;
        for (size_t k = 0; row[k] != '\0'; ++k) {
            char c = row[k];
            char next = row[k + 1];
            if (c == ',' && !quoted) {
                DsGrid_SetCellString(gridIndex, j, i, field.c_str());
                field.clear();
                ++j;
                // The continue skips the reset at the loop's end, so the next character still sees
                // fieldStart.
                fieldStart = true;
                continue;
            }
            if (c != '"') {
                field += c;
            } else if (quoted && (next == ',' || next == '\0')) {
                quoted = false;
            } else if (fieldStart || k == 0) {
                quoted = true;
            } else if (pending) {
                field += '"';
                pending = false;
            } else {
                pending = true;
            }
            fieldStart = false;
        }
        // No comma follows the last field, so it is stored here; a row "a," ends with an empty
        // string in column 1.
        DsGrid_SetCellString(gridIndex, j, i, field.c_str());
    }
    return true;
}

int32_t CSV_LoadToGridFromMemory(const char* data, size_t length) {
    if (data == nullptr || length == 0 || data[0] == '\0') return -1;
    const void* zero = std::memchr(data, 0, length);
    if (zero) length = static_cast<size_t>(static_cast<const char*>(zero) - data);
    // Split in place on a terminated copy.
    std::vector<char> text(data, data + length);
    // Must precede the split, which keeps pointers into text; growing the vector later could move
    // it.
    text.push_back('\0');
    std::vector<char*> rows;
    for (size_t i = 0; i < length; ++i) {
        if (IsTerminator(text[i])) {
            text[i] = '\0';
        } else if (i == 0 || text[i - 1] == '\0') {
            // The previous terminator is already zeroed, so "a,b\r\n\r\nc" gives two rows, at
            // offsets 0 and 7.
            rows.push_back(&text[i]);
        }
    }
    if (rows.empty() || rows.size() > static_cast<size_t>(INT32_MAX)) return -1;
    const int32_t columns = CountColumns(rows[0]);
    const int32_t count = static_cast<int32_t>(rows.size());
    if (static_cast<int64_t>(columns) * count > DS_GRID_MAX_CELLS) return -1;
    const int32_t grid = DsGrid_Create(columns, count);
    if (grid < 0) return -1;
    if (!CSV_FillGrid(rows.data(), count, columns, grid)) {
        // Take empties the table slot before the grid is deleted, so the index no longer leads to
        // it.
        delete g_DsGrids.Take(grid);
        return -1;
    }
    return grid;
}

int32_t CSV_LoadToGrid(const char* name) {
    size_t length = 0;
    uint8_t* data = nullptr;
    if (File_ExistsInSaveArea(name))
        data = File_LoadFromSaveArea(name, &length);
    else if (File_ExistsInBundle(name))
        data = File_LoadFromBundle(name, &length);
    if (data == nullptr) return -1;
    int32_t grid = CSV_LoadToGridFromMemory(reinterpret_cast<const char*>(data), length);
    MemFree(data);
    return grid;
}
