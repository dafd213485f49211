// Writes the texture chunks: TXTR (texture records and their data blobs),
// TPAG (texture-page records), EMBI (named embedded images) and TGIN
// (texture groups with their id lists).
#include <fstream>
#include <iterator>

#include "datawriter/DataWriter.h"

namespace twdata {

namespace {

// Lays out the texture chunks in one pass, computing each offset before the bytes it points to are
// written. The sizes below must therefore match the fields AddTextures writes, or the offsets miss
// their records. TPAG comes first because the EMBI entries point into its records, and its first
// record's position is also returned to the caller. PngSize and ReadTextureFile prepare a
// TextureRecord beforehand from an image on disk.
constexpr uint32_t kTextureRecordSize = 28;
// Eleven 16-bit fields.
constexpr uint32_t kPageRecordSize = 22;
// Eight 4-byte fields: three texts, the load type and four list offsets.
constexpr uint32_t kGroupRecordSize = 32;

StringRef TextOrNone(Writer& w, const std::string& text) {
  return text.empty() ? StringRef{} : w.AddString(text);
}

}  // namespace

// Needs only the first 24 bytes: the signature, then the IHDR chunk's length, type, width and
// height. The outputs stay unset when it returns false.
bool PngSize(const std::vector<uint8_t>& png, uint32_t* width, uint32_t* height) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (png.size() < 24 || !std::equal(kSignature, kSignature + 8, png.begin())) return false;
  if (png[12] != 'I' || png[13] != 'H' || png[14] != 'D' || png[15] != 'R') return false;
  // PNG stores numbers with the high byte first, so the bytes 0, 0, 1, 0 read as 256.
  auto be32 = [&png](size_t at) {
    return uint32_t(png[at]) << 24 | uint32_t(png[at + 1]) << 16 | uint32_t(png[at + 2]) << 8 | uint32_t(png[at + 3]);
  };
  *width = be32(16);
  *height = be32(20);
  return true;
}

// The file's bytes become the blob unchanged. When the file is not a PNG, the blob has already
// been replaced but width and height keep their old values.
bool ReadTextureFile(const std::string& path, TextureRecord* texture, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot read \"" + path + "\"";
    return false;
  }
  texture->blob.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  uint32_t w = 0, h = 0;
  if (!PngSize(texture->blob, &w, &h)) {
    if (error) *error = "\"" + path + "\" is not a PNG file";
    return false;
  }
  texture->width = w;
  texture->height = h;
  return true;
}

Mark AddTextures(Writer& w, const TextureSet& set) {
  // TPAG: u32 count, the record offsets, the 22-byte records.
  Mark firstPage;
  if (!set.pages.empty() || set.writeEmpty) {
    Payload& p = w.AddRawChunk("TPAG");
    const int32_t id = p.Here().payload;
    const uint32_t n = uint32_t(set.pages.size());
    p.U32(n);
    uint32_t at = p.Size() + 4 * n;
    firstPage = Mark{id, at};
    // Offsets step by the record size: with 3 pages the records start 12 bytes after the count,
    // then follow 22 bytes apart.
    for (uint32_t i = 0; i < n; ++i, at += kPageRecordSize) p.Offset(Mark{id, at});
    for (const TexturePage& page : set.pages) {
      // The order of this list is the record's field order. The cast keeps the bits of negative
      // values, so -1 is written as 0xFFFF.
      for (int16_t v : {page.x, page.y, page.w, page.h, page.xOffset, page.yOffset, page.cropWidth, page.cropHeight,
                        page.originalWidth, page.originalHeight, page.texture})
        p.U16(uint16_t(v));
    }
  }
  // An index outside the page list yields a default Mark; page 2 lies 44 bytes after the first
  // record.
  auto pageMark = [&](int page) {
    if (page < 0 || size_t(page) >= set.pages.size()) return Mark{};
    return Mark{firstPage.payload, firstPage.pos + uint32_t(page) * kPageRecordSize};
  };

  // TXTR: u32 count, record offsets, 28-byte records, then the blobs (4-aligned).
  if (!set.textures.empty() || set.writeEmpty) {
    Payload& p = w.AddRawChunk("TXTR");
    const int32_t id = p.Here().payload;
    const uint32_t n = uint32_t(set.textures.size());
    p.U32(n);
    uint32_t at = p.Size() + 4 * n;
    for (uint32_t i = 0; i < n; ++i, at += kTextureRecordSize) p.Offset(Mark{id, at});
    // After the loop, at is just past the last record, where the first blob goes.
    uint32_t blobAt = at;
    for (const TextureRecord& t : set.textures) {
      p.U32(t.flags).U32(t.mips).U32(uint32_t(t.blob.size())).U32(t.width).U32(t.height).U32(t.indexInGroup);
      if (t.blob.empty()) {
        p.U32(0);
      } else {
        p.Offset(Mark{id, blobAt});
        // Rounds up to a multiple of 4, so a 10-byte blob takes 12. This must match the Align(4)
        // after each blob below, and both loops must skip empty blobs.
        blobAt += (uint32_t(t.blob.size()) + 3) & ~3u;
      }
    }
    for (const TextureRecord& t : set.textures) {
      if (t.blob.empty()) continue;
      p.Bytes(t.blob).Align(4);
    }
  }

  // EMBI: version 1, count, (name, page record offset) pairs.
  if (!set.embedded.empty() || set.writeEmpty) {
    Payload& p = w.AddRawChunk("EMBI");
    p.U32(1).U32(uint32_t(set.embedded.size()));
    for (const EmbeddedImageRecord& e : set.embedded) {
      p.Text(TextOrNone(w, e.name));
      p.Offset(pageMark(e.page));
    }
  }

  // TGIN: version 1, count, record offsets, 32-byte records, then the id lists.
  if (!set.groups.empty() || set.writeEmpty) {
    Payload& p = w.AddRawChunk("TGIN");
    const int32_t id = p.Here().payload;
    const uint32_t n = uint32_t(set.groups.size());
    p.U32(1).U32(n);
    uint32_t at = p.Size() + 4 * n;
    for (uint32_t i = 0; i < n; ++i, at += kGroupRecordSize) p.Offset(Mark{id, at});
    uint32_t listAt = at;
    for (const TextureGroupRecord& g : set.groups) {
      p.Text(TextOrNone(w, g.name)).Text(TextOrNone(w, g.directory)).Text(TextOrNone(w, g.extension));
      p.I32(g.loadType);
      for (const std::vector<int32_t>* list : {&g.textures, &g.sprites, &g.fonts, &g.tilesets}) {
        p.Offset(Mark{id, listAt});
        // A list takes its count plus 4 bytes per id: 16 bytes for 3 ids, and still 4 for an empty
        // one. The loop below must visit the lists in this same order.
        listAt += 4 + 4 * uint32_t(list->size());
      }
    }
    for (const TextureGroupRecord& g : set.groups) {
      for (const std::vector<int32_t>* list : {&g.textures, &g.sprites, &g.fonts, &g.tilesets}) {
        p.U32(uint32_t(list->size()));
        for (int32_t v : *list) p.I32(v);
      }
    }
  }
  return firstPage;
}

}  // namespace twdata
