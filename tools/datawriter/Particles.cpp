// Writes the PSEM and PSYS chunks: a count, the entry offsets, then the
// entries (laid out first so that the offsets can name them).
#include "datawriter/DataWriter.h"

namespace twdata {

namespace {

// An empty name becomes a default StringRef and adds no string to the writer.
StringRef NameOf(Writer& w, const std::string& text) { return text.empty() ? StringRef{} : w.AddString(text); }

// Shared layout for both chunks. size(entry) must return exactly the bytes writeOne emits for it,
// because the offsets are written before any entry and nothing compares the two.
template <class T, class Size, class WriteOne>
Payload& AddEntries(Writer& w, const char* tag, const std::vector<T>& entries, Size size, WriteOne writeOne) {
  Payload& p = w.AddRawChunk(tag);
  const int32_t id = p.Here().payload;
  const uint32_t n = uint32_t(entries.size());
  p.U32(0).U32(n);
  // Counted from the start of the payload: the zero word, the count and n offsets come first.
  // Three emitters of 188 bytes land at 20, 208 and 396.
  uint32_t at = 8 + 4 * n;
  for (uint32_t i = 0; i < n; ++i) {
    p.Offset(Mark{id, at});
    at += size(entries[i]);
  }
  for (const T& e : entries) writeOne(p, e);
  return p;
}

}  // namespace

Payload& AddParticleEmitters(Writer& w, const std::vector<ParticleEmitterAsset>& emitters) {
  return AddEntries(
      w, "PSEM", emitters, [](const ParticleEmitterAsset&) { return 188u; },
      [&w](Payload& p, const ParticleEmitterAsset& e) {
        p.Text(NameOf(w, e.name)).I32(e.mode).I32(e.number).I32(e.distribution).I32(e.regionShape);
        p.F32(e.x).F32(e.y).F32(e.width).F32(e.height).U32(0);
        p.I32(e.sprite).I32(e.shape).F32(e.frame).U32(e.animate).U32(e.stretch).U32(e.random);
        p.U32(e.colours[0]).U32(e.colours[1]).U32(e.colours[2]).U32(e.additive);
        p.F32(e.lifeMin).F32(e.lifeMax).F32(e.xscale).F32(e.yscale);
        for (float f : e.size) p.F32(f);
        for (float f : e.speed) p.F32(f);
        p.F32(e.gravity).F32(e.gravityDirection);
        for (float f : e.direction) p.F32(f);
        for (float f : e.orientation) p.F32(f);
        p.U32(e.orientationRelative).I32(e.deathType).I32(e.deathNumber).I32(e.stepType).I32(e.stepNumber);
      });
}

Payload& AddParticleSystems(Writer& w, const std::vector<ParticleSystemAsset>& systems) {
  return AddEntries(
      w, "PSYS", systems, [](const ParticleSystemAsset& s) { return uint32_t(20 + 4 * s.emitters.size()); },
      [&w](Payload& p, const ParticleSystemAsset& s) {
        // A non-negative emitterCount replaces the list length in the count field only. The record
        // size and the indices written still follow s.emitters, so 5 with two emitters stores 5
        // but takes 28 bytes.
        const int64_t count = s.emitterCount >= 0 ? s.emitterCount : int64_t(s.emitters.size());
        p.Text(NameOf(w, s.name)).I32(s.originX).I32(s.originY).I32(s.drawOrder).U32(uint32_t(count));
        for (int32_t e : s.emitters) p.I32(e);
      });
}

}  // namespace twdata
