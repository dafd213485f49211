// Writes the ROOM chunk: the room table and each room's record with its
// background, view, instance and tile lists and, from record version 2, its
// layer list.
#include "datawriter/DataWriter.h"

namespace twdata {

namespace {

// Fixed part of a room, from the name to the two offsets for layers and sequences. The two U16
// fields share one word, and the 16 zero bytes are included.
constexpr uint32_t kRecordSize = 96;
constexpr uint32_t kBackgroundSize = 40;
constexpr uint32_t kViewSize = 56;
constexpr uint32_t kInstanceSize = 48;
constexpr uint32_t kTileSize = 48;

// Size of a block written by List: the count, then an offset and a record per item. Two views give
// 4 + 2 * (4 + 56) = 124, and an empty list still takes 4 bytes.
uint32_t ListSize(size_t n, uint32_t each) { return 4 + uint32_t(n) * (4 + each); }

// These sizes mirror the fields WriteLayer emits, at 4 bytes each: the head is 12 fields, a sprite
// or sequence 11, a particles item 8. Adding a field there without raising the number here
// misplaces what follows.
constexpr uint32_t kLayerHeadSize = 48;
constexpr uint32_t kPropertySize = 12;
constexpr uint32_t kLayerBackgroundSize = 40;
constexpr uint32_t kLegacyTileSize = 48;
constexpr uint32_t kSpriteSize = 44;
constexpr uint32_t kSequenceSize = 44;
constexpr uint32_t kParticlesSize = 32;

// Bytes of the kind data that follows the layer head and its properties.
uint32_t LayerKindSize(const RoomLayer& l) {
  switch (l.kind) {
    case 1: return kLayerBackgroundSize;
    case 2: return 4 + 4 * uint32_t(l.instances.size());
    case 3:
      return 16 + ListSize(l.tiles.size(), kLegacyTileSize) + ListSize(l.sprites.size(), kSpriteSize) +
             ListSize(l.sequences.size(), kSequenceSize) + ListSize(l.particles.size(), kParticlesSize);
    case 4: return 12 + 4 * uint32_t(l.cells.size());
    default: return 0;
  }
}

uint32_t LayerSize(const RoomLayer& l) {
  return kLayerHeadSize + kPropertySize * uint32_t(l.effectProperties.size()) + LayerKindSize(l);
}

// The layer list block: count, offsets, then the records.
uint32_t LayerListSize(const Room& r) {
  uint32_t size = 4 + 4 * uint32_t(r.layers.size());
  for (const RoomLayer& l : r.layers) size += LayerSize(l);
  return size;
}

// Used for the room table before any room is written. The two version tests repeat those in
// AddRooms, so that layers count only from record version 2 and sequences only from version 3.
uint32_t RoomSize(const Room& r) {
  uint32_t size = kRecordSize + ListSize(r.backgrounds.size(), kBackgroundSize) +
                  ListSize(r.views.size(), kViewSize) + ListSize(r.instances.size(), kInstanceSize) +
                  ListSize(r.tiles.size(), kTileSize);
  if (r.recordVersion >= 2) size += LayerListSize(r);
  if (r.recordVersion >= 3) size += 4 + 4 * uint32_t(r.sequences.size());
  return size;
}

StringRef TextOrNone(Writer& w, const std::string& s) { return s.empty() ? StringRef{} : w.AddString(s); }

// Writes u32 count, the offsets of the records that follow, then the records.
template <class T, class F>
void List(Payload& p, int32_t id, const std::vector<T>& items, uint32_t each, F write) {
  p.U32(uint32_t(items.size()));
  uint32_t at = p.Size() + 4 * uint32_t(items.size());
  for (size_t i = 0; i < items.size(); ++i, at += each) p.Offset(Mark{id, at});
  for (const T& item : items) write(item);
}

// Writes the head, the effect properties and then the kind data with no gap between them. Only the
// members belonging to l.kind are written; data held for other kinds is ignored.
void WriteLayer(Writer& w, Payload& p, int32_t id, const RoomLayer& l) {
  p.Text(TextOrNone(w, l.name)).I32(l.id).I32(l.kind).I32(l.depth);
  p.F32(l.x).F32(l.y).F32(l.hspeed).F32(l.vspeed).U32(l.visible ? 1 : 0).U32(l.effectEnabled ? 1 : 0);
  p.Text(TextOrNone(w, l.effectType)).U32(uint32_t(l.effectProperties.size()));
  for (const RoomLayerEffectProperty& e : l.effectProperties)
    p.I32(e.type).Text(TextOrNone(w, e.name)).Text(TextOrNone(w, e.value));
  switch (l.kind) {
    case 1: {
      const RoomLayerBackground& b = l.background;
      p.I32(b.visible).I32(b.foreground).I32(b.sprite).I32(b.htiled).I32(b.vtiled).I32(b.stretch);
      p.U32(b.colour).F32(b.imageIndex).F32(b.imageSpeed).I32(b.speedType);
      break;
    }
    // Instances are bare numbers after a count, with no offset table, which is why LayerKindSize
    // uses 4 + 4 * n here instead of ListSize.
    case 2:
      p.U32(uint32_t(l.instances.size()));
      for (int32_t i : l.instances) p.I32(i);
      break;
    case 3: {
      // Four list offsets, then the four lists right after them.
      uint32_t at = p.Size() + 16;
      // The order of the sizes must match the order of the four List calls below, because each
      // offset is the sum of the sizes before it. With two tiles the first list takes 4 + 2 * 52 =
      // 108 bytes, so the second offset is 108 past the first.
      const uint32_t sizes[4] = {ListSize(l.tiles.size(), kLegacyTileSize), ListSize(l.sprites.size(), kSpriteSize),
                                 ListSize(l.sequences.size(), kSequenceSize),
                                 ListSize(l.particles.size(), kParticlesSize)};
      for (uint32_t size : sizes) {
        p.Offset(Mark{id, at});
        at += size;
      }
      List(p, id, l.tiles, kLegacyTileSize, [&](const RoomLayerTile& t) {
        p.I32(t.x).I32(t.y).I32(t.index).I32(t.left).I32(t.top).I32(t.width).I32(t.height);
        p.I32(t.unused[0]).I32(t.unused[1]).F32(t.xscale).F32(t.yscale).U32(t.colour);
      });
      List(p, id, l.sprites, kSpriteSize, [&](const RoomLayerSprite& s) {
        p.Text(TextOrNone(w, s.name)).I32(s.sprite).I32(s.x).I32(s.y).F32(s.xscale).F32(s.yscale);
        p.U32(s.colour).F32(s.imageSpeed).I32(s.speedType).F32(s.imageIndex).F32(s.angle);
      });
      List(p, id, l.sequences, kSequenceSize, [&](const RoomLayerSequence& s) {
        p.Text(TextOrNone(w, s.name)).I32(s.sequence).I32(s.x).I32(s.y).F32(s.xscale).F32(s.yscale);
        p.U32(s.colour).F32(s.speedScale).I32(s.speedType).F32(s.headPosition).F32(s.angle);
      });
      List(p, id, l.particles, kParticlesSize, [&](const RoomLayerParticles& s) {
        p.Text(TextOrNone(w, s.name)).I32(s.system).I32(s.x).I32(s.y).F32(s.xscale).F32(s.yscale);
        p.U32(s.colour).F32(s.angle);
      });
      break;
    }
    case 4:
      // Width and height are written as given, while the number of cells comes from l.cells, the
      // same source LayerKindSize uses.
      p.I32(l.tileset).I32(l.tilemapWidth).I32(l.tilemapHeight);
      for (uint32_t c : l.cells) p.U32(c);
      break;
    default: break;
  }
}

// Does the job of List for records of varying length: each offset advances by that layer's own
// LayerSize.
void WriteLayers(Writer& w, Payload& p, int32_t id, const std::vector<RoomLayer>& layers) {
  p.U32(uint32_t(layers.size()));
  uint32_t at = p.Size() + 4 * uint32_t(layers.size());
  for (const RoomLayer& l : layers) {
    p.Offset(Mark{id, at});
    at += LayerSize(l);
  }
  for (const RoomLayer& l : layers) WriteLayer(w, p, id, l);
}

}  // namespace

Payload& AddRooms(Writer& w, const std::vector<Room>& rooms) {
  Payload& p = w.AddRawChunk("ROOM");
  const int32_t id = p.Here().payload;
  uint32_t pos = p.Size() + 4 + 4 * uint32_t(rooms.size());
  p.U32(uint32_t(rooms.size()));
  for (const Room& r : rooms) {
    // An empty room leaves a zero in the table and takes no space, so pos does not advance.
    if (r.empty) {
      p.U32(0);
      continue;
    }
    p.Offset(Mark{id, pos});
    pos += RoomSize(r);
  }
  for (const Room& r : rooms) {
    if (r.empty) continue;
    // The record holds offsets to lists that come after it, so their positions are summed up
    // front. The sums follow the order in which the lists are written below; reordering either
    // side alone breaks the offsets.
    const uint32_t start = p.Size();
    const uint32_t bgAt = start + kRecordSize;
    const uint32_t viewAt = bgAt + ListSize(r.backgrounds.size(), kBackgroundSize);
    const uint32_t instAt = viewAt + ListSize(r.views.size(), kViewSize);
    const uint32_t tileAt = instAt + ListSize(r.instances.size(), kInstanceSize);
    const uint32_t layerAt = tileAt + ListSize(r.tiles.size(), kTileSize);
    // The room name is added even when empty, whereas an empty caption becomes a default
    // reference.
    p.Text(w.AddString(r.name)).Text(r.caption.empty() ? StringRef{} : w.AddString(r.caption));
    p.I32(r.width).I32(r.height).I32(r.speed).U32(r.persistent ? 1 : 0).U32(r.colour);
    p.U32(r.showColour ? 1 : 0).I32(r.creationCode).U16(r.flags).U16(r.recordVersion);
    p.Offset(Mark{id, bgAt}).Offset(Mark{id, viewAt}).Offset(Mark{id, instAt}).Offset(Mark{id, tileAt});
    p.U32(r.physics ? 1 : 0).Zeros(16).F32(r.gravityX).F32(r.gravityY).F32(r.pixelsToMetres);
    // Both slots are written for every record version, as zero when the block is absent, so the
    // fixed part stays at 96 bytes.
    if (r.recordVersion >= 2) p.Offset(Mark{id, layerAt});
    else p.U32(0);
    // Sequences come directly after the layer list, which starts at layerAt and has no fixed size.
    if (r.recordVersion >= 3) p.Offset(Mark{id, layerAt + LayerListSize(r)});
    else p.U32(0);
    List(p, id, r.backgrounds, kBackgroundSize, [&](const RoomBackground& b) {
      p.I32(b.visible).I32(b.foreground).I32(b.index).I32(b.x).I32(b.y);
      p.I32(b.htiled).I32(b.vtiled).I32(b.hspeed).I32(b.vspeed).I32(b.stretch);
    });
    List(p, id, r.views, kViewSize, [&](const RoomView& v) {
      p.I32(v.enabled).I32(v.x).I32(v.y).I32(v.w).I32(v.h).I32(v.portX).I32(v.portY);
      p.I32(v.portW).I32(v.portH).I32(v.borderH).I32(v.borderV).I32(v.speedH).I32(v.speedV).I32(v.follow);
    });
    List(p, id, r.instances, kInstanceSize, [&](const RoomInstance& i) {
      p.I32(i.x).I32(i.y).I32(i.object).I32(i.id).I32(i.creationCode).F32(i.xscale).F32(i.yscale);
      p.F32(i.imageSpeed).I32(i.imageIndex).U32(i.colour).F32(i.rotation).I32(i.preCreationCode);
    });
    List(p, id, r.tiles, kTileSize, [&](const RoomTile& t) {
      p.I32(t.x).I32(t.y).I32(t.background).I32(t.left).I32(t.top).I32(t.width).I32(t.height);
      p.I32(t.depth).I32(t.id).F32(t.xscale).F32(t.yscale).U32(t.colour);
    });
    // These blocks must come last and in this order, under the same version tests as the offsets
    // above.
    if (r.recordVersion >= 2) WriteLayers(w, p, id, r.layers);
    if (r.recordVersion >= 3) {
      // A plain count and indices with no offset table, matching the 4 + 4 * n in RoomSize.
      p.U32(uint32_t(r.sequences.size()));
      for (int32_t index : r.sequences) p.I32(index);
    }
  }
  return p;
}

}  // namespace twdata
