// Writes the BGND chunk: backgrounds, each naming its texture-page record,
// with the tileset grid and tile ids of the layer-based layout.
#include "datawriter/DataWriter.h"

namespace twdata {

namespace {

constexpr uint32_t kBaseRecordSize = 20;
constexpr uint32_t kLayerRecordSize = 64;

uint32_t RecordSize(const Background& b, bool layerFormat) {
  return layerFormat ? kLayerRecordSize + 4 * uint32_t(b.tiles.size()) : kBaseRecordSize;
}

}  // namespace

Payload& AddBackgrounds(Writer& w, const std::vector<Background>& backgrounds, Mark firstPage, bool layerFormat) {
  // u32 count, the record offsets (0 for an empty slot), then the records.
  Payload& p = w.AddRawChunk("BGND");
  const int32_t id = p.Here().payload;
  const uint32_t n = uint32_t(backgrounds.size());
  p.U32(n);
  uint32_t at = p.Size() + 4 * n;
  for (const Background& b : backgrounds) {
    if (b.empty) {
      p.U32(0);
      continue;
    }
    p.Offset(Mark{id, at});
    at += RecordSize(b, layerFormat);
  }
  for (const Background& b : backgrounds) {
    if (b.empty) continue;
    p.Text(b.name.empty() ? StringRef{} : w.AddString(b.name));
    p.U32(b.transparent).U32(b.smooth).U32(b.preload);
    p.Offset(PageMark(firstPage, b.page));
    if (!layerFormat) continue;
    p.I32(b.version).I32(b.tileWidth).I32(b.tileHeight).I32(b.tileHorizontalSeparator).I32(b.tileVerticalSeparator);
    p.I32(b.tileColumns).I32(b.frameCount).I32(b.tileCount).U32(0).U64(uint64_t(b.frameLength));
    for (uint32_t t : b.tiles) p.U32(t);
  }
  return p;
}

}  // namespace twdata
