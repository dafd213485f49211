// Writes the SPRT chunk: u32 count, the record offsets, then each record in
// the legacy layout (word 56 = frame count) or the versioned one (word 56 =
// -1, version, type, speed fields, sequence and nine-slice offsets), with its
// bitmap, vector or skeleton body and any sequence and nine-slice block after it.
#include "datawriter/DataWriter.h"
#include "datawriter/SequenceRecord.h"
#include "skeleton/Skeleton_TextScramble.h"

namespace twdata {

namespace {

// Positions of one record's parts inside the payload.
struct RecordLayout {
  uint32_t at = 0;
  uint32_t sequence = 0;   // the sequence block (0: none)
  uint32_t nineSlice = 0;  // the nine-slice block (0: none)
};

// Measures what the payload writer would write (the same calls, no bytes).
struct Counter {
  uint32_t size = 0;
  Counter& U32(uint32_t) { size += 4; return *this; }
  Counter& I32(int32_t) { size += 4; return *this; }
  Counter& F32(float) { size += 4; return *this; }
  Counter& Bytes(const std::vector<uint8_t>& b) { size += uint32_t(b.size()); return *this; }
  Counter& Offset(Mark) { size += 4; return *this; }
  Counter& Text(StringRef) { size += 4; return *this; }
  Counter& Align(uint32_t a) { size = (size + a - 1) / a * a; return *this; }
  uint32_t Size() const { return size; }
};

// Writes one record (its blocks included) to out, which is the payload or a
// Counter; measuring fills layout's block positions, writing uses them.
template <class Out>
void WriteRecord(Out& out, Writer& w, const Sprite& s, bool layerFormat, Mark firstPage, int32_t id,
                 RecordLayout* layout) {
  const int64_t frameCount = s.frameCount >= 0 ? s.frameCount : int64_t(s.frames.size());
  auto blockMark = [id](uint32_t pos) { return pos != 0 ? Mark{id, pos} : Mark{}; };
  out.Text(s.name.empty() ? StringRef{} : w.AddString(s.name));
  out.I32(s.width).I32(s.height).I32(s.bboxLeft).I32(s.bboxRight).I32(s.bboxBottom).I32(s.bboxTop);
  out.U32(s.transparent).U32(s.smooth).U32(s.preload).I32(s.bboxMode).I32(s.collisionKind);
  out.I32(s.xoffset).I32(s.yoffset);
  bool countWord = false;
  bool sequenceSlot = false, nineSliceSlot = false;
  if (s.versioned) {
    out.I32(-1).I32(s.version).I32(s.type);
    if (layerFormat) {
      out.F32(s.playbackSpeed).I32(s.playbackSpeedType);
      if (s.version >= 2) out.Offset(blockMark(layout->sequence)), sequenceSlot = true;
      if (s.version >= 3) out.Offset(blockMark(layout->nineSlice)), nineSliceSlot = true;
    }
    countWord = layerFormat;
  } else if (s.countInBody) {
    out.I32(0);
    countWord = true;
  } else {
    out.I32(int32_t(frameCount));
  }
  const int32_t type = s.versioned ? s.type : 0;
  if (type == 0) {
    // A versioned record without the layer format has no frame list.
    if (countWord) out.I32(int32_t(frameCount));
    if (countWord || !s.versioned)
      for (int f : s.frames) out.Offset(PageMark(firstPage, f));
    out.I32(int32_t(s.maskCount >= 0 ? s.maskCount : int64_t(s.masks.size())));
    for (const std::vector<uint8_t>& m : s.masks) out.Bytes(m);
  } else if (type == 1) {
    out.U32(s.vectorFormat);
    if (s.vectorFormat >= 8) {
      out.I32(int32_t(frameCount));
      for (int f : s.frames) out.Offset(PageMark(firstPage, f));
    }
    out.Bytes(s.vectorData);
  } else if (type == 2) {
    out.I32(int32_t(frameCount));
    for (int f : s.frames) out.Offset(PageMark(firstPage, f));
    const std::vector<uint8_t> json = ScrambleSkeletonText(s.json), atlas = ScrambleSkeletonText(s.atlas);
    out.U32(s.skeletonVersion).U32(0).U32(uint32_t(json.size())).U32(uint32_t(atlas.size()));
    if (s.skeletonVersion <= 1) {
      out.U32(s.singlePage[0]).U32(s.singlePage[1]).U32(s.singlePage[2]);
      out.Bytes(json).Bytes(atlas);
    } else {
      out.U32(uint32_t(s.pageRecords.size()));
      out.Bytes(json).Bytes(atlas);
      for (const std::vector<uint32_t>& r : s.pageRecords)
        for (size_t k = 0; k < 3; ++k) out.U32(k < r.size() ? r[k] : 0);
    }
  }
  out.Bytes(s.tail);
  if (sequenceSlot && s.hasSequence) {
    out.Align(4);
    layout->sequence = out.Size();
    out.U32(0);  // the reader skips the first word
    if (!s.sequenceRecord.empty())
      WriteSequenceRecord(out, w, s.sequenceRecord.front());
    else
      out.Bytes(s.sequence);
  }
  if (nineSliceSlot && s.hasNineSlice) {
    out.Align(4);
    layout->nineSlice = out.Size();
    const SpriteNineSlice& ns = s.nineSlice;
    out.I32(ns.left).I32(ns.top).I32(ns.right).I32(ns.bottom).U32(ns.enabled);
    for (int32_t m : ns.tileModes) out.I32(m);
  }
}

}  // namespace

std::vector<uint8_t> ScrambleSkeletonText(const std::string& text) {
  std::vector<uint8_t> out(text.begin(), text.end());
  Skeleton_ScrambleText(out.data(), out.size());
  return out;
}

Payload& AddSprites(Writer& w, const SpriteSet& set, Mark firstPage) {
  Payload& p = w.AddRawChunk("SPRT");
  const int32_t id = p.Here().payload;
  const uint32_t n = uint32_t(set.sprites.size());
  // Lay the records out first so that the offset list can name them.
  std::vector<RecordLayout> layouts(n);
  Counter c;
  c.size = 4 + 4 * n;
  for (uint32_t i = 0; i < n; ++i) {
    if (set.sprites[i].empty) continue;
    c.Align(4);
    layouts[i].at = c.Size();
    WriteRecord(c, w, set.sprites[i], set.layerFormat, firstPage, id, &layouts[i]);
  }
  p.U32(n);
  for (uint32_t i = 0; i < n; ++i) {
    if (set.sprites[i].empty)
      p.U32(0);
    else
      p.Offset(Mark{id, layouts[i].at});
  }
  for (uint32_t i = 0; i < n; ++i) {
    if (set.sprites[i].empty) continue;
    p.Align(4);
    RecordLayout measured = layouts[i];
    WriteRecord(p, w, set.sprites[i], set.layerFormat, firstPage, id, &measured);
  }
  return p;
}

}  // namespace twdata
