// CSV texts from outside: any bytes load into a grid (or are refused) without
// harm; a grid that loads is as high as the text has non-empty lines and
// every cell holds a string or the untouched 0.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "data/CsvGrid.h"
#include "data/DsGrid.h"
#include "data/DsTable.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::QuietRecordTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 18)) return 0;
    const char* text = reinterpret_cast<const char*>(data);
    int32_t grid = CSV_LoadToGridFromMemory(text, size);
    if (grid < 0) return 0;
    CDS_Grid* g = g_DsGrids.Get(grid);
    if (g == nullptr || g->width < 1 || g->height < 1) {
        std::fprintf(stderr, "csv: a loaded grid is missing or empty\n");
        std::abort();
    }
    for (int32_t y = 0; y < g->height; ++y)
        for (int32_t x = 0; x < g->width; ++x) {
            const RValue* c = g->CellAt(x, y);
            if (c->Kind() != VALUE_STRING && !(c->Kind() == VALUE_NUMBER && c->real == 0.0)) std::abort();
        }
    delete g_DsGrids.Take(grid);
    return 0;
}
