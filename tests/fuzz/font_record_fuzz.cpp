// One font record from outside bytes. The first word picks the record's
// offset (low 31 bits, modulo the data size plus 8, so offsets past the end
// occur) and the layout (top bit: format version 17, else 14); the other
// bytes are the data file, copied to a block of exactly their size. A record
// that loads is then measured and its glyphs and kerning pairs looked up the
// way text drawing uses them. Seeds: writer-made records (fuzz_seeds).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "fuzz/FuzzSupport.h"
#include "graphics/text/Font.h"
#include "graphics/textures/TextureTable.h"
#include "shell/GameData.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::QuietRecordTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::RecordInput in;
    if (!fuzz::PickRecord(data, size, &in)) return 0;
    std::vector<uint8_t>& image = in.image;
    const size_t offset = in.offset;
    const int version = in.flag ? 17 : 14;
    GameData_ClearLoadError();
    CFontTW f;
    const char* asset = nullptr;
    if (!f.LoadFromChunk(image.data(), image.size(), offset, version, &asset)) {
        if (!f.glyphs.empty() || f.page != nullptr || !GameData_HasFailed()) {
            std::fprintf(stderr, "font record: a refused record left data behind or set no load error\n");
            std::abort();
        }
        return 0;
    }
    volatile uint32_t sink = 0;  // unsigned: the sums may wrap
    if (asset != nullptr) sink = sink + static_cast<int>(std::strlen(asset));
    if (f.page != nullptr) sink = sink + f.page->x + f.page->y + f.page->w + f.page->h + f.page->texture;
    std::vector<uint32_t> text;
    uint16_t previous = 0;
    for (const FontGlyph* g : f.glyphs) {
        int amount = 0;
        if (FontGlyph_FindKerning(previous, g, &amount)) sink = sink + amount;
        for (int k = 0; k < g->kerning && k < 64; ++k) {
            const auto* pairs = reinterpret_cast<const FontKerningPair*>(g + 1);
            sink = sink + pairs[k].other + pairs[k].amount;
        }
        previous = g->ch;
        text.push_back(g->ch);
        if (text.size() >= 256) break;
    }
    text.push_back(0x25AF);
    text.push_back(0x41);
    text.push_back(0x1F600);
    text.push_back(0);
    sink = sink + f.TextWidth(text.data(), 1.5f) + f.LineHeight(nullptr);
    volatile float run = f.RunWidth(text.data(), static_cast<int>(text.size()), -0.5f);
    (void)run;
    (void)sink;
    return 0;
}
