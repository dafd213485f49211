// A font file that font_add reads: the first byte picks the size (1..64),
// the bold and italic flags, and whether the range is the game's (first 0,
// last 0) or 32..127; the other bytes are the file, copied to a block of
// exactly their size, opened through FreeType by the font's loader. A font
// that opens has its glyphs and their kerning pairs walked and a line of
// text measured. Seeds: the two fonts the game ships (when installed).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "fuzz/FuzzSupport.h"
#include "graphics/text/Font.h"
#include "graphics/text/FontFreeType.h"
#include "graphics/textures/TextureTable.h"
#include "platform/Thread.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::QuietRecordTarget();
    Thread_MarkMainThread();
    FontFreeType_Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (4u << 20)) return 0;
    CFontTW* font = new CFontTW;
    font->name = "fuzz.ttf";
    font->size = float((data[0] & 63) + 1);
    font->bold = (data[0] & 64) != 0;
    font->italic = (data[0] & 128) != 0;
    const bool gameRange = (data[1] & 1) != 0;
    font->first = gameRange ? 0 : 32;
    font->last = gameRange ? 0 : 127;
    font->antialias = 3;
    uint8_t* bytes = static_cast<uint8_t*>(MemAllocNoClear(size - 2 + 1));
    std::memcpy(bytes, data + 2, size - 2);
    if (font->LoadFreeTypeFromMemory(bytes, size - 2) && font->valid) {
        volatile int sink = 0;
        for (size_t i = 0; i < font->glyphs.size(); ++i) {
            if (font->glyphs[i] == nullptr) continue;
            const FontGlyph* g = Font_MeasuredGlyph(font, i);  // measured as on first use
            int amount = 0;
            sink = sink + g->shift + (FontGlyph_FindKerning('A', g, &amount) ? amount : 0);
        }
        const uint32_t text[] = {'H', 'e', 'l', 'l', 'o', 0x4E2D, 0};
        sink = sink + font->TextWidth(text, 0.0f) + font->LineHeight(text);
    }
    delete font;
    Texture_FreeTable();
    return 0;
}
