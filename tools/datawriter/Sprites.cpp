// Writes the SPRT chunk: u32 count, the record offsets, then each record in
// the legacy layout (word 56 = frame count) or the versioned one (word 56 =
// -1, version, type, speed fields, sequence and nine-slice offsets), with its
// bitmap, vector or skeleton body and any sequence and nine-slice block after it.
#include <cstring>
#include "datawriter/DataWriter.h"
#include "datawriter/SequenceRecord.h"
#include "skeleton/Skeleton_TextScramble.h"

namespace twdata {

namespace {

// Positions of one record's parts inside the payload.
struct RecordLayout {
  // Counted from the start of the payload; stays 0 for an empty sprite.
  uint32_t at = 0;
  uint32_t sequence = 0;   // the sequence block (0: none)
  uint32_t nineSlice = 0;  // the nine-slice block (0: none)
};

// Measures what the payload writer would write (the same calls, no bytes).
struct Counter {
  // Also passed to WriteSequenceRecord for a sprite's sequence, so it needs the calls made there
  // as well as those of WriteRecord.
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
  // A frameCount of zero or more replaces the count word only; the loops below still write one
  // offset for each entry in s.frames.
  const int64_t frameCount = s.frameCount >= 0 ? s.frameCount : int64_t(s.frames.size());
  // Position 0 can stand for "no block" because the payload begins with the count word. While
  // measuring, the positions are still 0 and give default marks, which take the same four bytes.
  auto blockMark = [id](uint32_t pos) { return pos != 0 ? Mark{id, pos} : Mark{}; };
  out.Text(s.name.empty() ? StringRef{} : w.AddString(s.name));
  out.I32(s.width).I32(s.height).I32(s.bboxLeft).I32(s.bboxRight).I32(s.bboxBottom).I32(s.bboxTop);
  out.U32(s.transparent).U32(s.smooth).U32(s.preload).I32(s.bboxMode).I32(s.collisionKind);
  out.I32(s.xoffset).I32(s.yoffset);
  bool countWord = false;
  bool sequenceSlot = false, nineSliceSlot = false;
  if (s.versioned) {
    // The -1 lands where the legacy layout has its frame count: the name and 13 more words come
    // before it, 14 * 4 = 56 bytes.
    out.I32(-1).I32(s.version).I32(s.type);
    if (layerFormat) {
      out.F32(s.playbackSpeed).I32(s.playbackSpeedType);
      // The slot flags tie the blocks after the body to their offsets: a sequence needs version 2
      // and a nine-slice version 3, both in the layer format, or the block is left out.
      if (s.version >= 2) out.Offset(blockMark(layout->sequence)), sequenceSlot = true;
      if (s.version >= 3) out.Offset(blockMark(layout->nineSlice)), nineSliceSlot = true;
    }
    countWord = layerFormat;
  } else if (s.countInBody) {
    // A zero in the frame count's place, with the real count then written at the start of the
    // body.
    out.I32(0);
    countWord = true;
  } else {
    out.I32(int32_t(frameCount));
  }
  // A legacy record has no type word, so its body is always the bitmap one.
  const int32_t type = s.versioned ? s.type : 0;
  if (type == 0) {
    // A versioned record without the layer format has no frame list.
    if (countWord) out.I32(int32_t(frameCount));
    if (countWord || !s.versioned)
      for (int f : s.frames) out.Offset(PageMark(firstPage, f));
    out.I32(int32_t(s.maskCount >= 0 ? s.maskCount : int64_t(s.masks.size())));
    // Masks follow one another without padding, so the position may be unaligned until the Align
    // before a block.
    for (const std::vector<uint8_t>& m : s.masks) out.Bytes(m);
  } else if (type == 1) {
    out.U32(s.vectorFormat);
    // From vector format 8 on, frames are page offsets placed before the vector data.
    if (s.vectorFormat >= 8) {
      out.I32(int32_t(frameCount));
      for (int f : s.frames) out.Offset(PageMark(firstPage, f));
    }
    out.Bytes(s.vectorData);
  } else if (type == 2) {
    out.I32(int32_t(frameCount));
    for (int f : s.frames) out.Offset(PageMark(firstPage, f));
    const std::vector<uint8_t> json = ScrambleSkeletonText(s.json), atlas = ScrambleSkeletonText(s.atlas);
    // The sizes are those of the scrambled bytes, without a terminator; the two texts follow back
    // to back, and these words are what separates them.
    out.U32(s.skeletonVersion).U32(0).U32(uint32_t(json.size())).U32(uint32_t(atlas.size()));
    // Up to version 1 three page words stand before the texts. Later versions put only a page
    // count there and the page records after both texts.
    if (s.skeletonVersion <= 1) {
      out.U32(s.singlePage[0]).U32(s.singlePage[1]).U32(s.singlePage[2]);
      out.Bytes(json).Bytes(atlas);
    } else {
      out.U32(uint32_t(s.pageRecords.size()));
      out.Bytes(json).Bytes(atlas);
      // A page record is always three words: a shorter one is filled with zeros, so {5} gives 5,
      // 0, 0, and a longer one is cut.
      for (const std::vector<uint32_t>& r : s.pageRecords)
        for (size_t k = 0; k < 3; ++k) out.U32(k < r.size() ? r[k] : 0);
    }
  }
  out.Bytes(s.tail);
  if (sequenceSlot && s.hasSequence) {
    out.Align(4);
    // Measuring records the block's position here, too late for the offset word further up; the
    // writing pass then uses it. Both passes must therefore make the same calls in the same order.
    layout->sequence = out.Size();
    out.U32(0);  // the reader skips the first word
    // A structured record wins over the raw sequence bytes, which are used only when there is
    // none.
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

// Scrambles a copy in place, so the result is as long as the text and has no NUL added.
std::vector<uint8_t> ScrambleSkeletonText(const std::string& text) {
  std::vector<uint8_t> out(text.begin(), text.end());
  Skeleton_ScrambleText(out.data(), out.size());
  return out;
}

// Runs WriteRecord twice for each sprite that is not empty: first into a Counter to find the
// record and block positions, then into the payload with those positions known.
Payload& AddSprites(Writer& w, const SpriteSet& set, Mark firstPage) {
  Payload& p = w.AddRawChunk("SPRT");
  const int32_t id = p.Here().payload;
  const uint32_t n = uint32_t(set.sprites.size());
  // Lay the records out first so that the offset list can name them.
  std::vector<RecordLayout> layouts(n);
  Counter c;
  // Starts behind the count word and the n offsets, so measured sizes are payload positions: two
  // sprites start at 4 + 4 * 2 = 12.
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
    // Repeats the Align of the measuring loop; without it the records would drift from their
    // offsets.
    p.Align(4);
    // WriteRecord sets the block positions again as it goes, so it gets a copy with the measured
    // ones, which it reads before it reaches the blocks.
    RecordLayout measured = layouts[i];
    WriteRecord(p, w, set.sprites[i], set.layerFormat, firstPage, id, &measured);
  }
  return p;
}

}  // namespace twdata

namespace twdata {

namespace {

// A plain byte buffer for VectorBlock, low byte first. It holds no marks or string references, so
// the finished block does not depend on a Writer.
struct VectorOut {
  std::vector<uint8_t> bytes;
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
  }
  void I32(int32_t v) { U32(uint32_t(v)); }
  void F32(float f) {
    // Copies the float's bit pattern instead of converting its value.
    uint32_t u;
    std::memcpy(&u, &f, 4);
    U32(u);
  }
  // Pads the buffer's total length to four. As all other writes are whole words, this equals
  // padding the piece itself: 5 bytes get 3 zeros.
  void Padded(const std::vector<uint8_t>& b) {
    bytes.insert(bytes.end(), b.begin(), b.end());
    while (bytes.size() % 4 != 0) bytes.push_back(0);
  }
  void Matrix(const float m[6]) {
    for (int i = 0; i < 6; ++i) F32(m[i]);
    for (int i = 0; i < 3; ++i) U32(0);  // three words the reader skips
  }
};

}  // namespace

// Writes the tables, the items, a header for the frames, the frames and last the mask runs. The
// format number decides which fields exist, so a format test here must agree with the one that
// governs the matching counts.
std::vector<uint8_t> VectorBlock(const VectorBlockSpec& spec) {
  VectorOut o;
  if (spec.format <= 4) {
    o.I32(int32_t(spec.jpegTables.size()));
  } else {
    // Later formats set the top bit on the table size and add a format word after it: 300 bytes of
    // tables give 0x8000012C.
    o.U32(0x80000000u | uint32_t(spec.jpegTables.size()));
    o.I32(spec.format);
  }
  o.Padded(spec.jpegTables);
  o.I32(int32_t(spec.items.size()));
  for (const VectorItemSpec& item : spec.items) {
    o.I32(item.kind);
    o.I32(item.id);
    // An item of any other kind than 1 or 2 ends after its kind and id.
    if (item.kind == 1) {
      for (float b : item.bounds) o.F32(b);
      o.I32(int32_t(item.subshapes.size()));
      for (const VectorSubshapeSpec& sub : item.subshapes) {
        o.I32(int32_t(sub.fills.size()));
        o.I32(int32_t(sub.lineColours.size()));
        o.I32(int32_t(sub.meshes.size()));
        for (const VectorFillSpec& f : sub.fills) {
          // Fills outside kinds 1 to 3 consist of this word alone.
          o.I32(f.kind);
          if (f.kind == 1) {
            o.U32(f.colour);
          } else if (f.kind == 2) {
            o.I32(f.gradientKind);
            if (spec.format >= 8) o.I32(f.rampPage);
            o.Matrix(f.matrix);
            o.I32(int32_t(f.stops.size()));
            for (const auto& [ratio, colour] : f.stops) {
              o.I32(ratio);
              o.U32(colour);
            }
          } else if (f.kind == 3) {
            o.I32(f.fillKind);
            o.I32(f.bitmapId);
            o.Matrix(f.matrix);
          }
        }
        for (uint32_t c : sub.lineColours) o.U32(c);
        for (const VectorMeshSpec& m : sub.meshes) {
          // Counts elements and not array entries: 8 floats are 4 vertices, and 6 triangle indices
          // are 2 triangles. The order matters, because older formats write only the front of this
          // list.
          const int32_t counts[9] = {int32_t(m.vertices.size() / 2),     int32_t(m.pairs.size() / 2),
                                     int32_t(m.triangles.size() / 3),    int32_t(m.lineVertices.size() / 2),
                                     int32_t(m.lineTriangles.size() / 3), int32_t(m.aaEdges.size() / 2),
                                     int32_t(m.aaOffsets.size() / 2),    int32_t(m.lineAAEdges.size() / 2),
                                     int32_t(m.lineAAOffsets.size() / 2)};
          o.I32(m.w0);
          o.I32(m.fillStyle);
          o.I32(m.lineStyle);
          // Format 5 adds the two aa counts and format 6 the two lineAA counts, matching the data
          // written under the same tests below.
          const int words = spec.format >= 6 ? 9 : spec.format >= 5 ? 7 : 5;
          for (int i = 0; i < words; ++i) o.I32(counts[i]);
          for (float v : m.vertices) o.F32(v);
          // The 16-bit indices are widened to a full word each.
          for (uint16_t v : m.pairs) o.U32(v);
          for (uint16_t v : m.triangles) o.U32(v);
          for (float v : m.lineVertices) o.F32(v);
          for (uint16_t v : m.lineTriangles) o.U32(v);
          if (spec.format >= 5) {
            for (uint16_t v : m.aaEdges) o.U32(v);
            for (float v : m.aaOffsets) o.F32(v);
          }
          if (spec.format >= 6) {
            for (uint16_t v : m.lineAAEdges) o.U32(v);
            for (float v : m.lineAAOffsets) o.F32(v);
          }
        }
      }
    } else if (item.kind == 2) {
      o.I32(item.imageKind);
      o.I32(item.width);
      o.I32(item.height);
      // From format 8 on an image is a page number; before that its bytes are stored in the block.
      if (spec.format >= 8) {
        o.I32(item.page);
      } else {
        o.I32(int32_t(item.image.size()));
        o.I32(int32_t(item.alpha.size()));
        o.I32(int32_t(item.palette.size()));
        // The three parts are joined first and padded once at the end. Sizes 5, 2 and 2 give 9
        // bytes and 3 zeros, and the three counts above tell where to split them.
        std::vector<uint8_t> all = item.image;
        all.insert(all.end(), item.alpha.begin(), item.alpha.end());
        all.insert(all.end(), item.palette.begin(), item.palette.end());
        o.Padded(all);
      }
    }
  }
  o.I32(spec.word);
  o.I32(int32_t(spec.frames.size()));
  for (float b : spec.bounds) o.F32(b);
  // Only the number of mask runs stands here; their bytes come after all the frames.
  o.I32(int32_t(spec.maskRuns.size()));
  o.I32(spec.width);
  o.I32(spec.height);
  for (const VectorFrameSpec& f : spec.frames) {
    o.I32(int32_t(f.objects.size()));
    for (float b : f.bounds) o.F32(b);
    for (const VectorObjectSpec& ob : f.objects) {
      o.I32(ob.present);
      o.I32(ob.item);
      o.I32(ob.depth);
      o.I32(ob.clipDepth);
      for (int32_t c : ob.colour) o.I32(c);
      for (float b : ob.bounds) o.F32(b);
      o.Matrix(ob.matrix);
    }
  }
  for (const std::vector<uint8_t>& runs : spec.maskRuns) {
    // The size leaves out the padding that follows the runs.
    o.U32(uint32_t(runs.size()));
    o.Padded(runs);
  }
  return o.bytes;
}

}  // namespace twdata
