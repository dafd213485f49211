// Writes the ACRV and SEQN chunks: a count, the record offsets, then the
// records (laid out first so that the offsets can name them).
#include "datawriter/SequenceRecord.h"

namespace twdata {

namespace {

template <class T, class WriteOne>
Payload& AddRecords(Writer& w, const char* tag, const std::vector<T>& records, WriteOne writeOne) {
  Payload& p = w.AddRawChunk(tag);
  const int32_t id = p.Here().payload;
  const uint32_t n = uint32_t(records.size());
  std::vector<uint32_t> at(n);
  SequenceCounter c;
  c.size = 8 + 4 * n;
  for (uint32_t i = 0; i < n; ++i) {
    c.Align(4);
    at[i] = c.Size();
    writeOne(c, records[i]);
  }
  p.U32(0).U32(n);
  for (uint32_t i = 0; i < n; ++i) p.Offset(Mark{id, at[i]});
  for (uint32_t i = 0; i < n; ++i) {
    p.Align(4);
    writeOne(p, records[i]);
  }
  p.Align(4);
  return p;
}

}  // namespace

Payload& AddAnimCurves(Writer& w, const std::vector<AnimCurve>& curves) {
  return AddRecords(w, "ACRV", curves, [&w](auto& out, const AnimCurve& c) {
    out.Text(RecordText(w, c.name));
    WriteCurveBody(out, w, c);
  });
}

Payload& AddSequences(Writer& w, const std::vector<Sequence>& sequences) {
  return AddRecords(w, "SEQN", sequences,
                    [&w](auto& out, const Sequence& s) { WriteSequenceRecord(out, w, s); });
}

}  // namespace twdata
