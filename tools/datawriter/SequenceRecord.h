// Writes curve bodies and sequence records to a payload, or to a counter
// that measures them (the same calls, no bytes); shared by the SEQN chunk
// and the sequence blocks of sprite records.
#pragma once
#include "datawriter/DataWriter.h"

namespace twdata {

// An empty text gives a default StringRef and leaves the string table alone. Measuring runs
// through here too, so AddString gets the same text in both passes; the counter ignores the
// reference and adds four bytes either way.
inline StringRef RecordText(Writer& w, const std::string& text) { return text.empty() ? StringRef{} : w.AddString(text); }

// The body after a curve's name: an unread word, the channel count, the channels.
template <class Out>
void WriteCurveBody(Out& out, Writer& w, const AnimCurve& c) {
  // The caller writes whatever stands before the body: a name for a chunk record, the type text
  // for a track's own curve, the curve word for one embedded in a key channel.
  out.U32(0).I32(int32_t(c.channels.size()));
  for (const CurveChannel& ch : c.channels) {
    out.Text(RecordText(w, ch.name)).I32(ch.type).I32(ch.iterations).I32(int32_t(ch.points.size()));
    // A point takes six floats, 24 bytes, so a channel with two points fills 16 + 48 = 64 bytes.
    for (const CurvePoint& p : ch.points) out.F32(p.x).F32(p.value).F32(p.inX).F32(p.inY).F32(p.outX).F32(p.outY);
  }
}

// The kind name as the track's type picks its payload layout.
inline int TrackPayloadKind(const std::string& kind) {
  // The position in this list is the kind number that WriteTrack switches on: RealTrack is 2,
  // TextTrack is 9. Inserting or reordering names would change the payload layout of the kinds
  // after them.
  static const char* const kNames[] = {"GraphicTrack", "AudioTrack",    "RealTrack",         "ColourTrack",
                                       "BoolTrack",    "StringTrack",   "SequenceTrack",     "SpriteFramesTrack",
                                       "InstanceTrack", "TextTrack",    "ParticleTrack"};
  for (int i = 0; i < int(sizeof kNames / sizeof kNames[0]); ++i)
    if (kind == kNames[i]) return i;
  return -1;  // no keyframe list
}

// Writes a track depth first: header and counts, tags, curves, resource names, then the whole of
// each child, and only after the children the track's own keyframes.
template <class Out>
void WriteTrack(Out& out, Writer& w, const SequenceTrack& t) {
  // A kind "RealTrack" is stored as "TWRealTrack" unless rawKind asks for the text as it stands.
  // TrackPayloadKind compares the unprefixed text, so a raw "TWRealTrack" matches nothing and gets
  // no keyframe list.
  out.Text(w.AddString(t.rawKind ? t.kind : "TW" + t.kind)).Text(RecordText(w, t.name));
  out.I32(t.subType).I32(t.traits).U32(t.setOnce);
  // The second count covers both resource lists together; the owned curves must come first, then
  // the names.
  out.I32(int32_t(t.tags.size())).I32(int32_t(t.ownedCurves.size() + t.otherResources.size()));
  out.I32(int32_t(t.children.size()));
  for (const SequenceTrackTag& tag : t.tags) {
    out.I32(tag.kind);
    // Only a tag of kind 0 has a second word.
    if (tag.kind == 0) out.I32(tag.linkId);
  }
  for (const AnimCurve& c : t.ownedCurves) {
    out.Text(w.AddString("TWAnimCurve"));
    WriteCurveBody(out, w, c);
  }
  for (const std::string& r : t.otherResources) out.Text(RecordText(w, r));
  for (const SequenceTrack& child : t.children) WriteTrack(out, w, child);
  const int kind = TrackPayloadKind(t.kind);
  if (kind < 0 || !t.hasKeyList) return;
  out.Align(4);
  if (kind == 2 || kind == 3) out.I32(t.interpolation);
  // A keyCount of zero or more replaces the count word alone; the loop below still writes the keys
  // in the vector. With -1 and three keys the word is 3. channelCount works the same way.
  out.I32(int32_t(t.keyCount >= 0 ? t.keyCount : int64_t(t.keys.size())));
  for (const SequenceKeyframe& k : t.keys) {
    out.F32(k.frame).F32(k.length).U32(k.stretch).U32(k.disabled);
    out.I32(int32_t(k.channelCount >= 0 ? k.channelCount : int64_t(k.channels.size())));
    for (const SequenceChannel& c : k.channels) {
      out.I32(c.channel);
      switch (kind) {
        case 1: out.I32(c.index).I32(c.emitter).I32(c.playbackMode); break;
        case 2:
        case 3:
          if (kind == 2) out.F32(c.value); else out.U32(c.colour);
          // The flag word tells whether a curve body follows the curve word; only the first
          // embedded curve is written.
          out.I32(c.embedded.empty() ? 0 : 1).I32(c.curve);
          if (!c.embedded.empty()) WriteCurveBody(out, w, c.embedded.front());
          break;
        case 4: out.U32(c.boolWord); break;
        case 5: out.Text(RecordText(w, c.text)); break;
        case 9: out.Text(RecordText(w, c.text)).I32(c.wrap).I32(c.alignment).I32(c.font); break;
        default: out.I32(c.index); break;  // graphic, sequence, sprite frames, instance, particle
      }
    }
  }
}

template <class Out>
void WriteSequenceRecord(Out& out, Writer& w, const Sequence& s) {
  out.Text(RecordText(w, s.name)).I32(s.loopmode).F32(s.playbackSpeed).I32(s.playbackSpeedType);
  out.F32(s.length).I32(s.xorigin).I32(s.yorigin).F32(s.volume);
  out.I32(int32_t(s.messages.size()));
  for (const SequenceMessage& m : s.messages) {
    out.F32(m.frame).F32(m.length).U32(m.stretch).U32(m.disabled).I32(int32_t(m.channels.size()));
    for (const SequenceMessageChannel& c : m.channels) {
      out.I32(c.channel).I32(int32_t(c.messages.size()));
      for (const std::string& text : c.messages) out.Text(RecordText(w, text));
    }
  }
  out.I32(int32_t(s.tracks.size()));
  for (const SequenceTrack& t : s.tracks) WriteTrack(out, w, t);
  out.I32(int32_t(s.eventFunctions.size()));
  for (const auto& [event, function] : s.eventFunctions) out.I32(event).Text(RecordText(w, function));
  out.I32(int32_t(s.moments.size()));
  for (const SequenceMoment& m : s.moments) {
    out.F32(m.frame).F32(m.length).U32(m.stretch).U32(m.disabled).I32(int32_t(m.channels.size()));
    for (const SequenceMomentChannel& c : m.channels) {
      // The flag takes the place of a null text: an empty event writes 0 and no string word at
      // all.
      out.I32(c.channel).I32(c.event.empty() ? 0 : 1);
      if (!c.event.empty()) out.Text(w.AddString(c.event));
    }
  }
}

// Measures what a payload writer would write.
struct SequenceCounter {
  // Starts at the header's size when records are laid out, so Size() gives a position in the
  // payload and not just a length. For three records that start is 8 + 4 * 3 = 20.
  uint32_t size = 0;
  SequenceCounter& U32(uint32_t) { size += 4; return *this; }
  SequenceCounter& I32(int32_t) { size += 4; return *this; }
  SequenceCounter& F32(float) { size += 4; return *this; }
  SequenceCounter& Text(StringRef) { size += 4; return *this; }
  // Rounds up to a multiple of a: 22 with a = 4 becomes (22 + 3) / 4 * 4 = 24, and 24 stays 24.
  SequenceCounter& Align(uint32_t a) { size = (size + a - 1) / a * a; return *this; }
  uint32_t Size() const { return size; }
};

}  // namespace twdata
