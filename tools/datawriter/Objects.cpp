// Writes the OBJT chunk: the object table and each object's record, points
// and event table with its entries and action records.
#include <algorithm>

#include "datawriter/DataWriter.h"

namespace twdata {

namespace {

// An action record is 16 words, 64 bytes. The writers below fill every word except the code index
// with zero.
constexpr uint32_t kActionWords = 16;  // the code index is word 8
constexpr uint32_t kActionSize = kActionWords * 4;

// Must match the fields AddObjects writes before the points: nine 4-byte fields (36) below version
// 6, nine more from version 6 (72) and three more from version 9 (84).
uint32_t FixedSize(uint8_t version) { return version < 6 ? 36 : (version >= 9 ? 84 : 72); }

// A non-negative eventTypes wins, and events whose type lies at or beyond it are then neither
// sized nor written. Otherwise the count is the highest type plus one, so events of types 0 and 3
// give 4, with types 1 and 2 as empty blocks.
uint32_t TypeCount(const Object& o) {
  if (o.eventTypes >= 0) return uint32_t(o.eventTypes);
  uint32_t t = 0;
  for (const ObjectEvent& e : o.events) t = std::max(t, e.type + 1);
  return t;
}

// Keeps the order of o.events. The pointers refer into that vector, so it must not change while
// they are in use.
std::vector<const ObjectEvent*> EventsOfType(const Object& o, uint32_t type) {
  std::vector<const ObjectEvent*> out;
  for (const ObjectEvent& e : o.events)
    if (e.type == type) out.push_back(&e);
  return out;
}

// An entry is subtype and action count (8 bytes). With code it also holds one action offset and
// the action itself: 8 + 4 + 64 = 76.
uint32_t EntrySize(const ObjectEvent& e) { return e.codeIndex >= 0 ? 8 + 4 + kActionSize : 8; }

// Covers the entry count, one offset per entry and the entries. One entry with code and one
// without give 4 + 8 + 76 + 8 = 96; a type with no events still takes 4 bytes.
uint32_t TypeBlockSize(const Object& o, uint32_t type) {
  auto evs = EventsOfType(o, type);
  uint32_t size = 4 + 4 * uint32_t(evs.size());
  for (const ObjectEvent* e : evs) size += EntrySize(*e);
  return size;
}

// The object table is written before any record, so this must predict exactly what AddObjects
// emits. A mismatch shifts the offsets of all later objects.
uint32_t ObjectSize(const Object& o, uint8_t version) {
  uint32_t size = FixedSize(version);
  if (version >= 6) size += 8 * uint32_t(o.points.size());
  uint32_t types = TypeCount(o);
  size += 4 + 4 * types;
  for (uint32_t t = 0; t < types; ++t) size += TypeBlockSize(o, t);
  return size;
}

uint32_t Bool(bool b) { return b ? 1u : 0u; }

}  // namespace

Payload& AddObjects(Writer& w, const std::vector<Object>& objects) {
  const uint8_t version = w.FormatVersion();
  Payload& p = w.AddRawChunk("OBJT");
  const int32_t id = p.Here().payload;
  const uint32_t base = p.Size();
  uint32_t pos = base + 4 + 4 * uint32_t(objects.size());
  p.U32(uint32_t(objects.size()));
  for (const Object& o : objects) {
    // An empty slot keeps its place in the table as a zero but has no record, so pos stays put and
    // the second loop skips it too.
    if (o.empty) {
      p.U32(0);
      continue;
    }
    p.Offset(Mark{id, pos});
    pos += ObjectSize(o, version);
  }
  for (const Object& o : objects) {
    if (o.empty) continue;
    p.Text(w.AddString(o.name)).I32(o.sprite).U32(Bool(o.visible)).U32(Bool(o.managed));
    p.U32(Bool(o.solid)).I32(o.depth).U32(Bool(o.persistent)).I32(o.parent).I32(o.mask);
    if (version >= 6) {
      p.U32(Bool(o.usesPhysics)).U32(Bool(o.sensor)).I32(o.shape).F32(o.density).F32(o.restitution);
      p.I32(o.group).F32(o.linearDamping).F32(o.angularDamping).I32(int32_t(o.points.size()));
      if (version >= 9) p.F32(o.friction).U32(Bool(o.awake)).U32(Bool(o.kinematic));
      for (const auto& pt : o.points) p.F32(pt.first).F32(pt.second);
    }
    const uint32_t types = TypeCount(o);
    p.U32(types);
    // The blocks start right after the offset table, which is not yet written, hence the 4 * types
    // on top of the current size.
    uint32_t at = p.Size() + 4 * types;
    for (uint32_t t = 0; t < types; ++t) {
      p.Offset(Mark{id, at});
      at += TypeBlockSize(o, t);
    }
    for (uint32_t t = 0; t < types; ++t) {
      auto evs = EventsOfType(o, t);
      p.U32(uint32_t(evs.size()));
      uint32_t entry = p.Size() + 4 * uint32_t(evs.size());
      for (const ObjectEvent* e : evs) {
        p.Offset(Mark{id, entry});
        entry += EntrySize(*e);
      }
      for (const ObjectEvent* e : evs) {
        p.I32(e->subtype);
        if (e->codeIndex < 0) {
          p.U32(0);
          continue;
        }
        p.U32(1);
        // The offset word itself takes 4 bytes, so the action begins that far past the current
        // end.
        p.Offset(Mark{id, p.Size() + 4});
        for (uint32_t word = 0; word < kActionWords; ++word) p.I32(word == 8 ? e->codeIndex : 0);
      }
    }
  }
  return p;
}

// TMLN: the table, then per timeline its name, moment count, the (step,
// event offset) pairs and each moment's action list with one action.
Payload& AddTimelines(Writer& w, const std::vector<Timeline>& timelines) {
  Payload& p = w.AddRawChunk("TMLN");
  const int32_t id = p.Here().payload;
  uint32_t pos = p.Size() + 4 + 4 * uint32_t(timelines.size());
  p.U32(uint32_t(timelines.size()));
  // Per moment: 8 bytes for the step and offset pair, 8 for the action count and action offset, 64
  // for the action. Two moments give 8 + 2 * 80 = 168.
  auto size = [](const Timeline& t) { return 8 + uint32_t(t.moments.size()) * (8 + 8 + kActionSize); };
  for (const Timeline& t : timelines) {
    if (t.empty) {
      p.U32(0);
      continue;
    }
    p.Offset(Mark{id, pos});
    pos += size(t);
  }
  for (const Timeline& t : timelines) {
    if (t.empty) continue;
    // The named flag decides, not the text, so a named timeline with an empty name still goes
    // through AddString.
    if (t.named) p.Text(w.AddString(t.name));
    else p.U32(0);
    p.U32(uint32_t(t.moments.size()));
    // The action lists follow all the pairs, and each takes 72 bytes: count, offset and one
    // action.
    uint32_t at = p.Size() + 8 * uint32_t(t.moments.size());
    for (const TimelineMoment& m : t.moments) {
      p.I32(m.step);
      p.Offset(Mark{id, at});
      at += 8 + kActionSize;
    }
    for (const TimelineMoment& m : t.moments) {
      p.U32(1);
      p.Offset(Mark{id, p.Size() + 4});
      for (uint32_t word = 0; word < kActionWords; ++word) p.I32(word == 8 ? m.codeIndex : 0);
    }
  }
  return p;
}

Payload& AddPaths(Writer& w, const std::vector<PathRecord>& paths) {
  Payload& p = w.AddRawChunk("PATH");
  const int32_t id = p.Here().payload;
  uint32_t pos = p.Size() + 4 + 4 * uint32_t(paths.size());
  p.U32(uint32_t(paths.size()));
  for (const PathRecord& path : paths) {
    if (path.empty) {
      p.U32(0);
      continue;
    }
    p.Offset(Mark{id, pos});
    // Five 4-byte fields, then three floats per point: a path with 3 points takes 20 + 36 = 56
    // bytes.
    pos += 20 + 12 * uint32_t(path.points.size());
  }
  for (const PathRecord& path : paths) {
    if (path.empty) continue;
    if (path.named) p.Text(w.AddString(path.name));
    else p.U32(0);
    p.U32(path.kind).U32(path.closed).U32(path.precision).U32(uint32_t(path.points.size()));
    for (const PathPointRecord& point : path.points) p.F32(point.x).F32(point.y).F32(point.speed);
  }
  return p;
}

}  // namespace twdata
