// Atlas texts from outside: any bytes either give an atlas whose pages and
// regions are sound (each region on a page of the atlas, texture coordinates
// finite) or no atlas with an error text. Seeds: the skeleton fixture's atlas
// (fuzz_seeds).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz/FuzzSupport.h"
#include "skeleton/SkeletonKit.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::QuietRecordTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    spAtlas* atlas = spAtlas_create(reinterpret_cast<const char*>(data), int(size), "dir", nullptr);
    if (atlas == nullptr) {
        if (spKit_lastError()[0] == '\0') {
            std::fprintf(stderr, "atlas: refused without an error text\n");
            std::abort();
        }
        return 0;
    }
    for (const spAtlasRegion* r = atlas->regions; r != nullptr; r = r->next) {
        bool onPage = false;
        for (const spAtlasPage* p = atlas->pages; p != nullptr; p = p->next) onPage = onPage || p == r->page;
        if (!onPage || !std::isfinite(r->u) || !std::isfinite(r->v2)) {
            std::fprintf(stderr, "atlas: a region off its atlas' pages or with bad coordinates\n");
            std::abort();
        }
        if (spAtlas_findRegion(atlas, r->name.c_str()) == nullptr) std::abort();
    }
    spAtlas_dispose(atlas);
    return 0;
}
