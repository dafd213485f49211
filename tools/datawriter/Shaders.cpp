// Writes the SHDR chunk: shader records with their names, source texts and
// attribute names, and the two entries of each (descriptions with GLSL 4.50
// in their code region, or a lone error text), and reads the manifest's
// "shaders" array.
#include <json-c/json.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

#include "datawriter/DataWriter.h"

namespace twdata {

namespace {

// Overwrites four bytes in place, low byte first. It never grows the vector, so at + 3 must
// already lie inside it.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// Pads with zeros to a multiple of four: 5 bytes become 8, while an empty vector stays empty.
void Align4(std::vector<uint8_t>& b) {
  while (b.size() % 4) b.push_back(0);
}

// Appends the text and a NUL; its offset (0 for an empty text).
uint32_t AppendName(std::vector<uint8_t>& b, const std::string& text) {
  // Zero can mean "no name" because the header fills the start of the block, so no real name ever
  // lands at offset 0.
  if (text.empty()) return 0;
  const uint32_t at = uint32_t(b.size());
  b.insert(b.end(), text.begin(), text.end());
  b.push_back(0);
  return at;
}

// The entry's bytes, 4-aligned (empty for none).
std::vector<uint8_t> EntryBytes(ShaderEntry kind, const ShaderDescription& d, const std::string& text) {
  // Stays empty for an entry of kind None, which AddShaders takes as the sign to write a zero
  // offset. An empty error text is still an entry: its NUL is padded to four bytes.
  std::vector<uint8_t> out;
  if (kind == ShaderEntry::Description) {
    out = ShaderDescriptionBytes(d);
  } else if (kind == ShaderEntry::Text) {
    out.assign(text.begin(), text.end());
    out.push_back(0);
  }
  Align4(out);
  return out;
}

}  // namespace

// Builds one self-contained block: a 52-byte header, the four lists, the names, then the code. The
// offsets in it count from the block's own start, so the bytes can be placed anywhere in the chunk
// without being patched.
std::vector<uint8_t> ShaderDescriptionBytes(const ShaderDescription& d) {
  std::vector<uint8_t> b(52, 0);
  const uint32_t nb = uint32_t(d.constantBuffers.size()), nu = uint32_t(d.uniforms.size());
  const uint32_t ns = uint32_t(d.samplers.size()), ni = uint32_t(d.inputs.size());
  Put32(b, 0, d.firstWord);
  Put32(b, 4, nb);
  Put32(b, 8, nu);
  Put32(b, 12, ns);
  Put32(b, 16, 0);
  Put32(b, 20, ni);
  // The size leaves out the NUL that is appended after the code.
  Put32(b, 24, uint32_t(d.code.size()));
  // The lists, then the names they point to, then the code.
  const uint32_t buffersAt = 52, uniformsAt = buffersAt + 20 * nb, samplersAt = uniformsAt + 32 * nu;
  // Each list starts where the one before it ends. One buffer, two uniforms, one sampler and one
  // input give buffers at 52, uniforms at 72, samplers at 136, inputs at 148 and names at 168.
  const uint32_t inputsAt = samplersAt + 12 * ns, namesAt = inputsAt + 20 * ni;
  // An empty list gets offset 0 instead of the place where it would have started.
  Put32(b, 28, nb ? buffersAt : 0);
  Put32(b, 32, nu ? uniformsAt : 0);
  Put32(b, 36, ns ? samplersAt : 0);
  Put32(b, 40, 0);
  Put32(b, 44, ni ? inputsAt : 0);
  // Makes zeroed room for all the lists before the first name is appended. Names then grow the
  // vector behind the lists, Put32 always hits existing bytes, and list words that are not set
  // below stay 0.
  b.resize(namesAt, 0);
  for (uint32_t i = 0; i < nb; ++i) {
    const ShaderConstantBuffer& c = d.constantBuffers[i];
    const size_t at = buffersAt + 20 * i;
    // The name goes to the end of the block and its offset into the list entry. Entries are
    // addressed by index, so it does not matter that appending may move the vector's storage.
    Put32(b, at, AppendName(b, c.name));
    Put32(b, at + 4, c.slot);
    // Bytes 8 to 15 of the 20-byte entry keep their zeros.
    Put32(b, at + 16, c.size);
  }
  for (uint32_t i = 0; i < nu; ++i) {
    const ShaderUniform& u = d.uniforms[i];
    const size_t at = uniformsAt + 32 * i;
    Put32(b, at, AppendName(b, u.name));
    Put32(b, at + 4, u.buffer);
    Put32(b, at + 8, u.offset);
    Put32(b, at + 12, u.size);
    Put32(b, at + 16, u.type);
    Put32(b, at + 20, u.columns);
    Put32(b, at + 24, u.rows);
    Put32(b, at + 28, u.elements);
  }
  for (uint32_t i = 0; i < ns; ++i) {
    const size_t at = samplersAt + 12 * i;
    Put32(b, at, AppendName(b, d.samplers[i].name));
    // The last word of the 12-byte entry stays 0.
    Put32(b, at + 4, d.samplers[i].slot);
  }
  for (uint32_t i = 0; i < ni; ++i) {
    const size_t at = inputsAt + 20 * i;
    Put32(b, at, AppendName(b, d.inputs[i].semantic));
    // The remaining three words of the 20-byte entry stay 0.
    Put32(b, at + 4, d.inputs[i].index);
  }
  Align4(b);
  if (!d.code.empty()) {
    // The code's place is known only once the names are in and padded, so this header word is
    // filled last. Without code it stays 0.
    Put32(b, 48, uint32_t(b.size()));
    b.insert(b.end(), d.code.begin(), d.code.end());
    b.push_back(0);
  }
  Align4(b);
  return b;
}

// Offsets are computed before the bytes they point to exist: record sizes come from recordWords,
// entry offsets from a running total. The writes below must match both exactly, or the offsets
// point to the wrong place.
ShaderMarks AddShaders(Writer& w, const std::vector<Shader>& shaders) {
  // u32 count, the record offsets (0 for an empty entry), the records, then
  // the entries' bytes.
  Payload& p = w.AddRawChunk("SHDR");
  const int32_t id = p.Here().payload;
  ShaderMarks marks;
  const uint32_t n = uint32_t(shaders.size());
  p.U32(n);
  auto recordWords = [](const Shader& s) {
    // The 11 fixed words are name, kind, six sources, two entries and the attribute count. The
    // tail adds its version word, eight more from version 1 and three more from version 2. Two
    // attributes and tail version 1 give 11 + 2 + 9 = 22 words, 88 bytes. Change this together
    // with the record writes below.
    return 11 + uint32_t(s.attributes.size()) + (s.tailVersion < 0 ? 0u : s.tailVersion >= 2 ? 12u : s.tailVersion >= 1 ? 9u : 1u);
  };
  // Size() already includes the count word, so the first record starts right after the n offsets.
  uint32_t at = p.Size() + 4 * n;
  for (const Shader& s : shaders) {
    if (s.empty) {
      // An empty shader keeps its place in the offset list but takes no room among the records.
      p.U32(0);
      continue;
    }
    p.Offset(Mark{id, at});
    at += 4 * recordWords(s);
  }
  // Entries follow the records, in record order.
  uint32_t entryAt = at;
  // Holds the entry bytes until all records are written, in the order in which entryAt handed out
  // their offsets.
  std::vector<std::vector<uint8_t>> entries;
  for (const Shader& s : shaders) {
    if (s.empty) {
      // Default marks keep the three lists in step with the shaders, so index i means the same
      // shader in all of them.
      marks.records.push_back(Mark{});
      marks.vertex.push_back(Mark{});
      marks.pixel.push_back(Mark{});
      continue;
    }
    marks.records.push_back(p.Here());
    p.Text(s.name.empty() ? StringRef{} : w.AddString(s.name));
    // The top bit of the kind word announces the tail written at the end of the record.
    p.U32(s.kind | (s.tailVersion >= 0 ? 0x80000000u : 0u));
    // There are always six source words: missing or empty texts get a default StringRef, and texts
    // past the sixth are not written.
    for (size_t i = 0; i < 6; ++i)
      p.Text(i < s.sources.size() && !s.sources[i].empty() ? w.AddString(s.sources[i]) : StringRef{});
    // A stage without an entry leaves its mark at the default.
    Mark entryMarks[2];
    for (int stage = 0; stage < 2; ++stage) {
      std::vector<uint8_t> bytes = stage == 0 ? EntryBytes(s.vertexEntry, s.vertex, s.vertexText)
                                              : EntryBytes(s.pixelEntry, s.pixel, s.pixelText);
      if (bytes.empty()) {
        p.U32(0);
        continue;
      }
      entryMarks[stage] = Mark{id, entryAt};
      p.Offset(entryMarks[stage]);
      // EntryBytes pads to four, so advancing by the size keeps the next entry's alignment the
      // same as this one's.
      entryAt += uint32_t(bytes.size());
      entries.push_back(std::move(bytes));
    }
    marks.vertex.push_back(entryMarks[0]);
    marks.pixel.push_back(entryMarks[1]);
    p.U32(uint32_t(s.attributes.size()));
    // Attribute names go to AddString even when empty, unlike the shader's name and sources.
    for (const std::string& a : s.attributes) p.Text(w.AddString(a));
    if (s.tailVersion >= 0) {
      p.I32(s.tailVersion);
      if (s.tailVersion >= 1) p.Zeros(8 * 4);
      if (s.tailVersion >= 2) p.Zeros(3 * 4);
    }
  }
  // Must run after the last record and in collection order, since the offsets above assume exactly
  // that.
  for (const std::vector<uint8_t>& e : entries) p.Bytes(e);
  return marks;
}

// ---- the manifest's "shaders" ----

namespace {

// Turns the json-c array into Shader values. The readers return false once Fail has noted an
// error, and callers pass that straight up; an absent optional key counts as success and leaves
// the target's default untouched.
struct ShaderReader {
  std::string error;
  std::string baseDir;

  bool Fail(const std::string& where, const std::string& what) {
    // Keeps the first error only, so a later one cannot replace the message nearest the cause.
    if (error.empty()) error = where + ": " + what;
    return false;
  }

  bool Int(json_object* o, const char* key, const std::string& where, uint32_t* out) {
    json_object* v = nullptr;
    if (!json_object_object_get_ex(o, key, &v)) return true;
    const std::string at = where + "." + key;
    int64_t value = 0;
    if (json_object_is_type(v, json_type_int)) {
      value = json_object_get_int64(v);
    } else if (json_object_is_type(v, json_type_string)) {
      const char* s = json_object_get_string(v);
      char* end = nullptr;
      errno = 0;
      // Base 0 lets a manifest write numbers as text in other bases: "0x10" is 16 and "010" is 8.
      value = std::strtoll(s, &end, 0);
      // Turns down overflow through errno, an empty text, and anything left after the digits, such
      // as "12px".
      if (errno || !*s || *end) return Fail(at, "\"" + std::string(s) + "\" is not a number");
    } else {
      return Fail(at, "not a number");
    }
    // Takes the signed and the unsigned 32-bit range together, so -1 and 4294967295 both store
    // 0xFFFFFFFF.
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<uint32_t>::max())
      return Fail(at, "out of range");
    *out = uint32_t(value);
    return true;
  }

  bool Text(json_object* o, const char* key, const std::string& where, std::string* out) {
    json_object* v = nullptr;
    if (!json_object_object_get_ex(o, key, &v)) return true;
    if (!json_object_is_type(v, json_type_string)) return Fail(where + "." + key, "not a text");
    // Copies by length, so a NUL inside the text does not cut it short.
    out->assign(json_object_get_string(v), size_t(json_object_get_string_len(v)));
    return true;
  }

  bool TextList(json_object* o, const char* key, const std::string& where, std::vector<std::string>* out) {
    json_object* v = nullptr;
    if (!json_object_object_get_ex(o, key, &v)) return true;
    if (!json_object_is_type(v, json_type_array)) return Fail(where + "." + key, "not an array");
    for (size_t i = 0; i < json_object_array_length(v); ++i) {
      json_object* t = json_object_array_get_idx(v, i);
      if (!json_object_is_type(t, json_type_string))
        return Fail(where + "." + key + "[" + std::to_string(i) + "]", "not a text");
      // Appends to the list; texts before a bad element are already in it when the call fails.
      out->emplace_back(json_object_get_string(t), size_t(json_object_get_string_len(t)));
    }
    return true;
  }

  // Calls each(entry, where) for every object of the array at key.
  template <class F>
  bool Each(json_object* o, const char* key, const std::string& where, F each) {
    json_object* v = nullptr;
    if (!json_object_object_get_ex(o, key, &v)) return true;
    if (!json_object_is_type(v, json_type_array)) return Fail(where + "." + key, "not an array");
    for (size_t i = 0; i < json_object_array_length(v); ++i) {
      json_object* e = json_object_array_get_idx(v, i);
      const std::string at = where + "." + key + "[" + std::to_string(i) + "]";
      if (!json_object_is_type(e, json_type_object)) return Fail(at, "not an object");
      // The callback reports its own error, so the walk just stops here.
      if (!each(e, at)) return false;
    }
    return true;
  }

  bool Description(json_object* o, const std::string& at, ShaderDescription* d) {
    if (!json_object_is_type(o, json_type_object)) return Fail(at, "not an object");
    std::string file;
    if (!Int(o, "first_word", at, &d->firstWord) || !Text(o, "glsl", at, &d->code) || !Text(o, "file", at, &file))
      return false;
    // A file takes the place of any "glsl" text. Its path is baseDir joined to the name with no
    // separator added, so baseDir must end in one if it names a directory.
    if (!file.empty()) {
      std::ifstream in(baseDir + file, std::ios::binary);
      if (!in) return Fail(at + ".file", "cannot read \"" + baseDir + file + "\"");
      std::ostringstream text;
      text << in.rdbuf();
      d->code = text.str();
    }
    // The four lists are read in a chain of &&, so the first one that fails ends the reading and
    // its message stays. Every callback starts from a fresh value, which gives missing keys the
    // type's own defaults.
    return Each(o, "constant_buffers", at,
                [&](json_object* e, const std::string& ea) {
                  ShaderConstantBuffer c;
                  if (!Text(e, "name", ea, &c.name) || !Int(e, "slot", ea, &c.slot) || !Int(e, "size", ea, &c.size))
                    return false;
                  d->constantBuffers.push_back(c);
                  return true;
                }) &&
           Each(o, "uniforms", at,
                [&](json_object* e, const std::string& ea) {
                  ShaderUniform u;
                  if (!Text(e, "name", ea, &u.name) || !Int(e, "buffer", ea, &u.buffer) ||
                      !Int(e, "offset", ea, &u.offset) || !Int(e, "size", ea, &u.size) ||
                      !Int(e, "type", ea, &u.type) || !Int(e, "columns", ea, &u.columns) ||
                      !Int(e, "rows", ea, &u.rows) || !Int(e, "elements", ea, &u.elements))
                    return false;
                  d->uniforms.push_back(u);
                  return true;
                }) &&
           Each(o, "samplers", at,
                [&](json_object* e, const std::string& ea) {
                  ShaderSampler s;
                  if (!Text(e, "name", ea, &s.name) || !Int(e, "slot", ea, &s.slot)) return false;
                  d->samplers.push_back(s);
                  return true;
                }) &&
           Each(o, "inputs", at, [&](json_object* e, const std::string& ea) {
             ShaderInput in;
             if (!Text(e, "semantic", ea, &in.semantic) || !Int(e, "index", ea, &in.index)) return false;
             d->inputs.push_back(in);
             return true;
           });
  }

  // "vertex"/"pixel" (a description, or null for none) and "vertex_error"/"pixel_error".
  bool Entry(json_object* o, const std::string& at, const char* key, const char* errorKey, ShaderEntry* kind,
             ShaderDescription* d, std::string* text) {
    json_object* v = nullptr;
    // The error key is looked up first and wins: when it is present, the description under key is
    // not read at all.
    if (json_object_object_get_ex(o, errorKey, &v)) {
      if (!json_object_is_type(v, json_type_string)) return Fail(at + "." + errorKey, "not a text");
      *kind = ShaderEntry::Text;
      text->assign(json_object_get_string(v), size_t(json_object_get_string_len(v)));
      return true;
    }
    // An absent key is an error, but an explicit null means no entry; json-c hands a JSON null
    // back as a null pointer.
    if (!json_object_object_get_ex(o, key, &v)) return Fail(at + "." + key, "missing");
    if (v == nullptr) {
      *kind = ShaderEntry::None;
      return true;
    }
    *kind = ShaderEntry::Description;
    return Description(v, at + "." + key, d);
  }

  // Reads the whole array before writing, so a manifest with an error in any shader adds no SHDR
  // chunk.
  bool Run(json_object* arr, Writer& w) {
    if (!json_object_is_type(arr, json_type_array)) return Fail("shaders", "not an array");
    std::vector<Shader> list;
    for (size_t i = 0; i < json_object_array_length(arr); ++i) {
      json_object* o = json_object_array_get_idx(arr, i);
      const std::string at = "shaders[" + std::to_string(i) + "]";
      Shader s;
      // A null element becomes an empty shader, which keeps the indexes of those after it.
      if (!o) {
        s.empty = true;
        list.push_back(s);
        continue;
      }
      if (!json_object_is_type(o, json_type_object)) return Fail(at, "not an object");
      // Int fills an unsigned value, so the default is -1 in that form. Without the key it
      // converts back to a tailVersion of -1, and the record gets no tail.
      uint32_t tail = uint32_t(-1);
      if (!Text(o, "name", at, &s.name) || !Int(o, "kind", at, &s.kind) || !TextList(o, "sources", at, &s.sources) ||
          !TextList(o, "attributes", at, &s.attributes) || !Int(o, "tail_version", at, &tail))
        return false;
      s.tailVersion = int32_t(tail);
      // The record has exactly six source words, so a seventh text would have no place.
      if (s.sources.size() > 6) return Fail(at + ".sources", "more than six texts");
      // A lone error entry stands for the whole shader: the other entry is left out.
      json_object* v = nullptr;
      // These look only at whether the keys exist. With "vertex_error" alone, the pixel entry
      // becomes None instead of failing as missing; with both error keys, or with the other stage
      // described, both entries are read as usual.
      const bool vertexError = json_object_object_get_ex(o, "vertex_error", &v);
      const bool pixelError = json_object_object_get_ex(o, "pixel_error", &v);
      if (vertexError && !pixelError && !json_object_object_get_ex(o, "pixel", &v)) {
        s.pixelEntry = ShaderEntry::None;
        if (!Entry(o, at, "vertex", "vertex_error", &s.vertexEntry, &s.vertex, &s.vertexText)) return false;
      } else if (pixelError && !vertexError && !json_object_object_get_ex(o, "vertex", &v)) {
        s.vertexEntry = ShaderEntry::None;
        if (!Entry(o, at, "pixel", "pixel_error", &s.pixelEntry, &s.pixel, &s.pixelText)) return false;
      } else if (!Entry(o, at, "vertex", "vertex_error", &s.vertexEntry, &s.vertex, &s.vertexText) ||
                 !Entry(o, at, "pixel", "pixel_error", &s.pixelEntry, &s.pixel, &s.pixelText)) {
        return false;
      }
      list.push_back(std::move(s));
    }
    AddShaders(w, list);
    return true;
  }
};

}  // namespace

// jsonArray must point to a json-c json_object; it is only read. On failure the first message is
// copied to error if that is not null, and on success error is left as it was.
bool AddShadersFromManifest(Writer& w, const void* jsonArray, const std::string& baseDir, std::string* error) {
  ShaderReader r;
  r.baseDir = baseDir;
  const bool ok = r.Run(static_cast<json_object*>(const_cast<void*>(jsonArray)), w);
  if (!ok && error) *error = r.error;
  return ok;
}

}  // namespace twdata
