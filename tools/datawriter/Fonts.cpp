// Writes the FONT chunk: u32 count, the record offsets, then each record
// (the layout of format version 17 and later, or the older one with an
// integer size and no ascender or SDF fields), its glyph offsets and its
// glyphs with their kerning pairs.
#include "datawriter/DataWriter.h"

namespace twdata {

namespace {

uint32_t GlyphCountWritten(const Font& f) {
  return f.glyphCount >= 0 ? uint32_t(f.glyphCount) : uint32_t(f.glyphs.size());
}

// Bytes of one glyph with its pairs.
uint32_t GlyphSize(const FontGlyphRecord& g) { return 16 + 4 * uint32_t(g.pairs.size()); }

// Bytes of one record with its glyph list and glyphs.
uint32_t RecordSize(const Font& f, bool current) {
  uint32_t size = (current ? 56 : 44) + 4 * uint32_t(f.glyphs.size());
  for (const FontGlyphRecord& g : f.glyphs) size += GlyphSize(g);
  return size;
}

}  // namespace

Payload& AddFonts(Writer& w, const std::vector<Font>& fonts, Mark firstPage) {
  const bool current = w.FormatVersion() >= 17;
  Payload& p = w.AddRawChunk("FONT");
  const int32_t id = p.Here().payload;
  const uint32_t n = uint32_t(fonts.size());
  std::vector<uint32_t> at(n, 0);
  uint32_t pos = 4 + 4 * n;
  for (uint32_t i = 0; i < n; ++i) {
    if (fonts[i].empty) continue;
    at[i] = pos;
    pos += RecordSize(fonts[i], current);
  }
  p.U32(n);
  for (uint32_t i = 0; i < n; ++i) {
    if (fonts[i].empty)
      p.U32(0);
    else
      p.Offset(Mark{id, at[i]});
  }
  for (uint32_t i = 0; i < n; ++i) {
    const Font& f = fonts[i];
    if (f.empty) continue;
    p.Text(f.name.empty() ? StringRef{} : w.AddString(f.name));
    p.Text(f.family.empty() ? StringRef{} : w.AddString(f.family));
    if (current)
      p.F32(f.size);
    else
      p.I32(int32_t(f.size));
    p.U32(f.bold ? 1 : 0).U32(f.italic ? 1 : 0);
    p.U32((f.first & 0xFFFFu) | uint32_t(f.charset) << 16 | uint32_t(f.antialiasWord) << 24);
    p.U32(f.last);
    p.Offset(PageMark(firstPage, f.page));
    p.F32(f.scaleX).F32(f.scaleY);
    if (current) p.I32(f.ascenderOffset).I32(f.ascender).I32(f.sdfSpread);
    p.U32(GlyphCountWritten(f));
    uint32_t glyphAt = at[i] + (current ? 56 : 44) + 4 * uint32_t(f.glyphs.size());
    for (const FontGlyphRecord& g : f.glyphs) {
      p.Offset(Mark{id, glyphAt});
      glyphAt += GlyphSize(g);
    }
    for (const FontGlyphRecord& g : f.glyphs) {
      p.U16(g.ch).U16(uint16_t(g.x)).U16(uint16_t(g.y)).U16(uint16_t(g.w)).U16(uint16_t(g.h));
      p.U16(uint16_t(g.shift)).U16(uint16_t(g.offset));
      p.U16(uint16_t(g.pairCount >= 0 ? int16_t(g.pairCount) : int16_t(g.pairs.size())));
      for (const std::pair<int16_t, int16_t>& k : g.pairs) p.U16(uint16_t(k.first)).U16(uint16_t(k.second));
    }
  }
  return p;
}

}  // namespace twdata
