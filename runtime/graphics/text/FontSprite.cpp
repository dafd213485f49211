// Fonts made from the frames of a sprite: one character per frame, advances
// from the frames' boxes (proportional) or the sprite's width, and a space
// as wide as the widest glyph when the characters hold none.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "graphics/sprites/Sprite.h"
#include "graphics/sprites/SpriteTable.h"
#include "graphics/text/FontFreeType.h"
#include "graphics/textures/TextureTable.h"

namespace {

// UTF-8 to code points; a broken sequence gives U+FFFD for its first byte.
std::vector<uint32_t> DecodeUtf8(const char* text) {
    std::vector<uint32_t> out;
    if (text == nullptr) return out;
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    while (*p != 0) {
        const uint8_t b = *p;
        // Number of continuation bytes the lead byte calls for, or -1 when it cannot start a
        // sequence. For example 0xE2 matches the 0xE0 pattern and asks for 2.
        int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
        uint32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1Fu) : extra == 2 ? (b & 0x0Fu) : (b & 0x07u);
        bool ok = extra >= 0;
        for (int i = 1; ok && i <= extra; ++i) {
            // The closing zero fails this test too, so a sequence cut off by the end of the text
            // stops here and nothing after the terminator is read.
            if ((p[i] & 0xC0) != 0x80) ok = false;
            else c = (c << 6) | (p[i] & 0x3Fu);
        }
        if (!ok) {
            out.push_back(0xFFFD);
            // Just one byte is skipped, so the rest of the broken sequence is looked at again: E2
            // 82 followed by "A" gives U+FFFD, U+FFFD, "A".
            ++p;
            continue;
        }
        out.push_back(c);
        p += extra + 1;
    }
    return out;
}

// Builds the sprite font from the characters (each kept as 16 bits).
bool BuildSpriteFont(CFontTW* font, int spriteIndex, const std::vector<uint32_t>& text, bool proportional,
                     int separation) {
    font->Clear();
    CSprite* sprite = Sprite_Get(spriteIndex);
    if (sprite == nullptr) {
        font->valid = false;
        return false;
    }
    font->name = Sprite_GetName(spriteIndex);
    const int frames = sprite->num_subimages;
    if (frames <= 0) {
        font->valid = false;
        return false;
    }
    font->spriteIndex = spriteIndex;
    std::vector<uint16_t> chars;
    chars.reserve(text.size() + 1);
    for (uint32_t c : text) chars.push_back(static_cast<uint16_t>(c));
    // The shorter of the two decides: characters without a frame and frames without a character
    // get no glyph.
    size_t n = std::min(static_cast<size_t>(frames), chars.size());
    const bool hasSpace = std::find(chars.begin(), chars.end(), uint16_t(32)) != chars.end();
    bool appended = false;
    if (!hasSpace) {
        // The space goes right behind the characters in use, so its record is the last one, n - 1,
        // until the sort. It also means n is at least 1 from here on, even for an empty text.
        chars.insert(chars.begin() + static_cast<std::ptrdiff_t>(n), uint16_t(32));
        n += 1;
        appended = true;
    }

    // The glyph records (no pairs) are owned storage held with the record.
    auto* store = new FontGlyphCache;
    font->cache = store;
    std::vector<FontGlyph> list(n);
    int widest = 0;
    for (size_t j = 0; j < n; ++j) {
        FontGlyph& g = list[j];
        // The record carries j, its place before the sort, so the link from a character to its
        // frame survives the reordering of the pointers below.
        g = FontGlyph{chars[j], 0, 0, static_cast<int16_t>(j), static_cast<int16_t>(sprite->height), 0, 0, 0};
        // An added space can sit at j == frames, where there is no frame to read; the bound keeps
        // it away from the frame array.
        if (j < static_cast<size_t>(frames) && proportional) {
            float left = 0.0f, right = 0.0f;
            const TexturePageEntry* e = sprite->frames != nullptr ? sprite->frames[j] : nullptr;
            if (sprite->type != SPRITE_VECTOR && e != nullptr) {
                left = e->x_offset;
                right = static_cast<float>(e->x_offset + e->crop_width);
            } else {
                const SpriteRect r = sprite->GetFrameBounds(static_cast<int>(j));
                left = r.left;
                right = r.right;
            }
            // With x_offset 3, crop_width 10 and separation 2 the advance is 13 - 3 + 2 = 12 and
            // the offset -3, which takes away the empty margin left of the image.
            g.shift = static_cast<int16_t>(static_cast<int>(right - left + static_cast<float>(separation)));
            g.offset = static_cast<int16_t>(static_cast<int>(-left));
        } else {
            g.shift = static_cast<int16_t>(sprite->width + separation);
        }
        // Spaces do not count towards the widest glyph, neither the added one nor one from the
        // text. The advances compared already include the separation.
        if (!(appended && j == n - 1) && g.ch != 32) widest = std::max(widest, static_cast<int>(g.shift));
    }
    // Replaces whatever advance the loop gave the added space: glyph advances of 8, 12 and 10 make
    // it 12.
    if (appended) list[n - 1].shift = static_cast<int16_t>(widest);

    // The font's glyph list points into this block, so it must keep its size and place for as long
    // as the font uses it.
    store->glyphStore.resize(n * sizeof(FontGlyph));
    std::memcpy(store->glyphStore.data(), list.data(), n * sizeof(FontGlyph));
    font->glyphs.clear();
    for (size_t j = 0; j < n; ++j)
        font->glyphs.push_back(reinterpret_cast<const FontGlyph*>(store->glyphStore.data() + j * sizeof(FontGlyph)));
    // Only the pointers are sorted by character; the records stay in frame order. Being stable,
    // the sort keeps repeated characters in the order of their frames.
    std::stable_sort(font->glyphs.begin(), font->glyphs.end(),
                     [](const FontGlyph* a, const FontGlyph* b) { return a->ch < b->ch; });
    font->glyphCount = static_cast<int32_t>(n);
    font->maxGlyphHeight = sprite->height;
    font->first = font->glyphs.front()->ch;
    font->last = font->first + static_cast<int32_t>(n);
    return true;
}

// With first 65 and three frames this gives 65, 66, 67. A missing sprite gives an empty list, and
// BuildSpriteFont then fails on the same sprite.
std::vector<uint32_t> Consecutive(int sprite, int first) {
    std::vector<uint32_t> text;
    const CSprite* s = Sprite_Get(sprite);
    const int frames = s != nullptr ? s->num_subimages : 0;
    for (int i = 0; i < frames; ++i) text.push_back(static_cast<uint32_t>(first + i));
    return text;
}

// Until release() hands the font to the table, the unique_ptr owns it, so a failed build frees it
// and gives -1.
int AddSpriteFont(int sprite, const std::vector<uint32_t>& text, bool proportional, int separation) {
    auto font = std::make_unique<CFontTW>();
    if (!BuildSpriteFont(font.get(), sprite, text, proportional, separation) || !font->valid) return -1;
    return Font_Append(font.release());
}

// The new font is built completely before the slot is touched, so a bad sprite leaves the old font
// in place.
bool ReplaceSpriteFont(int index, int sprite, const std::vector<uint32_t>& text, bool proportional, int separation) {
    if (!Font_Exists(index)) return false;
    auto font = std::make_unique<CFontTW>();
    if (!BuildSpriteFont(font.get(), sprite, text, proportional, separation) || !font->valid) return false;
    return Font_ReplaceAt(index, font.release());
}

}  // namespace

// Builds into this record itself and leaves the font table alone. A null text counts as empty,
// which gives a font holding just the added space.
bool CFontTW::InitFromSprite(int sprite, const char* text, bool proportional, int separation) {
    return BuildSpriteFont(this, sprite, DecodeUtf8(text), proportional, separation);
}

int Font_AddSprite(int sprite, int first, bool proportional, int separation) {
    return AddSpriteFont(sprite, Consecutive(sprite, first), proportional, separation);
}

int Font_AddSpriteExt(int sprite, const char* text, bool proportional, int separation) {
    return AddSpriteFont(sprite, DecodeUtf8(text), proportional, separation);
}

bool Font_ReplaceSprite(int font, int sprite, int first, bool proportional, int separation) {
    return ReplaceSpriteFont(font, sprite, Consecutive(sprite, first), proportional, separation);
}

bool Font_ReplaceSpriteExt(int font, int sprite, const char* text, bool proportional, int separation) {
    return ReplaceSpriteFont(font, sprite, DecodeUtf8(text), proportional, separation);
}
