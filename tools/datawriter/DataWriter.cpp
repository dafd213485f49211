// The writer: builds every structured chunk from its records, lays the chunks
// out, then resolves string and mark references to file offsets.
#include "datawriter/DataWriter.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace twdata {

namespace {

constexpr int32_t kBuiltBase = 1 << 20;

const char* const kDefaultOrder[] = {
    "GEN8", "OPTN", "LANG", "EXTN", "SOND", "AGRP", "SPRT", "BGND", "PATH", "SCPT", "GLOB",
    "QEND", "SHDR", "FONT", "TMLN", "OBJT", "FEDS", "ACRV", "SEQN", "TAGS", "ROOM", "DAFL",
    "EMBI", "TPAG", "TGIN", "CODE", "VARI", "FUNC", "FEAT", "STRG", "TXTR", "AUDO"};

int DefaultRank(std::string_view tag) {
  int i = 0;
  for (const char* t : kDefaultOrder) {
    if (tag == t) return i;
    ++i;
  }
  return -1;
}

void Put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

// ---------------------------------------------------------------- Payload

Payload& Payload::U8(uint8_t v) {
  data_.push_back(v);
  return *this;
}

Payload& Payload::U16(uint16_t v) {
  data_.push_back(static_cast<uint8_t>(v));
  data_.push_back(static_cast<uint8_t>(v >> 8));
  return *this;
}

Payload& Payload::U32(uint32_t v) {
  uint8_t b[4];
  Put32(b, v);
  return Bytes(b, 4);
}

Payload& Payload::U64(uint64_t v) {
  U32(static_cast<uint32_t>(v));
  return U32(static_cast<uint32_t>(v >> 32));
}

Payload& Payload::F32(float v) {
  uint32_t u;
  std::memcpy(&u, &v, 4);
  return U32(u);
}

Payload& Payload::F64(double v) {
  uint64_t u;
  std::memcpy(&u, &v, 8);
  return U64(u);
}

Payload& Payload::Bytes(const void* p, size_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  data_.insert(data_.end(), b, b + n);
  return *this;
}

Payload& Payload::Zeros(size_t n) {
  data_.resize(data_.size() + n, 0);
  return *this;
}

Payload& Payload::Align(uint32_t a) {
  if (a > 1)
    while (data_.size() % a) data_.push_back(0);
  return *this;
}

Payload& Payload::Tag(std::string_view fourChars) {
  for (size_t i = 0; i < 4; ++i) U8(i < fourChars.size() ? static_cast<uint8_t>(fourChars[i]) : 0);
  return *this;
}

Payload& Payload::Text(StringRef s) {
  if (s.Valid()) fixups_.push_back({Size(), FixKind::Text, s.index, 0, 0});
  return U32(0);
}

Payload& Payload::TextEntry(StringRef s) {
  if (s.Valid()) fixups_.push_back({Size(), FixKind::Entry, s.index, 0, 0});
  return U32(0);
}

Payload& Payload::Offset(Mark m, int32_t add) {
  if (m.Valid()) fixups_.push_back({Size(), FixKind::Mark, m.payload, m.pos, add});
  return U32(0);
}

void Payload::SetU32(uint32_t pos, uint32_t v) {
  if (size_t(pos) + 4 > data_.size()) data_.resize(size_t(pos) + 4, 0);
  Put32(&data_[pos], v);
}

uint32_t Payload::GetU32(uint32_t pos) const {
  if (size_t(pos) + 4 > data_.size()) return 0;
  return Get32(&data_[pos]);
}

// ---------------------------------------------------------------- Writer state

struct Writer::Impl {
  enum class StrKind { Listed, Unlisted, Inline };
  struct Str {
    std::string text;
    StrKind kind;
    Mark mark;  // the length word
  };
  std::vector<Str> strings;
  std::unordered_map<std::string, int32_t> listedIndex;

  bool hasGeneral = false;
  General general;
  StringRef genFile, genConfig, genName, genDisplay;

  bool hasOptions = false;
  Options options;
  StringRef optText;
  std::vector<std::pair<StringRef, StringRef>> optConstants;

  struct ScriptRec {
    bool empty;
    StringRef name;
    uint32_t codeIndex;
  };
  std::vector<ScriptRec> scripts;
  std::vector<uint32_t> globalInit, gameEnd;
  struct CodeRec {
    CodeEntry entry;
    StringRef name;
  };
  std::vector<CodeRec> code;
  bool hasVarHead = false;
  VariableHead varHead;
  std::vector<std::pair<Variable, StringRef>> variables;
  std::vector<std::pair<Function, StringRef>> functions;
  struct LocalsRec {
    StringRef code;
    std::vector<StringRef> names;
  };
  std::vector<LocalsRec> locals;
  std::vector<std::string> includeEmpty;
  std::vector<std::string> order;
  std::string pendingError;

  std::vector<std::unique_ptr<Payload>> raw;
  std::vector<std::unique_ptr<Payload>> built;

  // Layout of the last build.
  std::unordered_map<int32_t, uint32_t> payloadOffset;
  struct Placed {
    std::string tag;
    uint32_t offset;
    uint32_t length;
  };
  std::vector<Placed> placed;
  int32_t codePayload = -1;
  std::vector<uint32_t> codeEntryPos, codeBytecodePos;

  Payload* PayloadById(int32_t id) {
    if (id >= kBuiltBase) {
      size_t k = size_t(id - kBuiltBase);
      return k < built.size() ? built[k].get() : nullptr;
    }
    return id >= 0 && size_t(id) < raw.size() ? raw[size_t(id)].get() : nullptr;
  }
  bool Included(std::string_view tag) const {
    return std::find(includeEmpty.begin(), includeEmpty.end(), tag) != includeEmpty.end();
  }
};

Writer::Writer() : impl_(std::make_unique<Impl>()) {}
Writer::~Writer() = default;

StringRef Writer::AddString(std::string_view text) {
  std::string key(text);
  auto it = impl_->listedIndex.find(key);
  if (it != impl_->listedIndex.end()) return StringRef{it->second};
  int32_t idx = static_cast<int32_t>(impl_->strings.size());
  impl_->strings.push_back({key, Impl::StrKind::Listed, Mark{}});
  impl_->listedIndex.emplace(std::move(key), idx);
  return StringRef{idx};
}

int32_t Writer::ListedStringIndex(StringRef s) const {
  if (s.index < 0 || size_t(s.index) >= impl_->strings.size() ||
      impl_->strings[size_t(s.index)].kind != Impl::StrKind::Listed)
    return -1;
  int32_t n = 0;
  for (int32_t i = 0; i < s.index; ++i)
    if (impl_->strings[size_t(i)].kind == Impl::StrKind::Listed) ++n;
  return n;
}

StringRef Writer::AddUnlistedString(std::string_view text) {
  int32_t idx = static_cast<int32_t>(impl_->strings.size());
  impl_->strings.push_back({std::string(text), Impl::StrKind::Unlisted, Mark{}});
  return StringRef{idx};
}

StringRef Payload::InlineString(std::string_view text) {
  auto& strs = writer_->impl_->strings;
  int32_t idx = static_cast<int32_t>(strs.size());
  strs.push_back({std::string(text), Writer::Impl::StrKind::Inline, Here()});
  U32(static_cast<uint32_t>(text.size()));
  Bytes(text.data(), text.size());
  U8(0);
  return StringRef{idx};
}

namespace {
StringRef OptionalString(Writer& w, const std::string& s) {
  return s.empty() ? StringRef{} : w.AddString(s);
}
}  // namespace

void Writer::SetGeneral(const General& g) {
  impl_->hasGeneral = true;
  impl_->general = g;
  impl_->genFile = OptionalString(*this, g.fileName);
  impl_->genConfig = OptionalString(*this, g.configName);
  impl_->genName = OptionalString(*this, g.gameName);
  // Texts the header has no room for at this version are not written at all.
  impl_->genDisplay = g.version >= 10 ? OptionalString(*this, g.displayName) : StringRef{};
}

void Writer::SetOptions(const Options& o) {
  impl_->hasOptions = true;
  impl_->options = o;
  impl_->optText = OptionalString(*this, o.text);
  impl_->optConstants.clear();
  for (const auto& [name, value] : o.constants)
    impl_->optConstants.emplace_back(AddString(name), AddString(value));
}

int Writer::AddScript(const Script& s) {
  impl_->scripts.push_back({false, OptionalString(*this, s.name), s.codeIndex});
  return static_cast<int>(impl_->scripts.size()) - 1;
}

int Writer::AddEmptyScript() {
  impl_->scripts.push_back({true, StringRef{}, 0});
  return static_cast<int>(impl_->scripts.size()) - 1;
}

void Writer::AddGlobalInit(uint32_t codeIndex) { impl_->globalInit.push_back(codeIndex); }
void Writer::AddGameEnd(uint32_t codeIndex) { impl_->gameEnd.push_back(codeIndex); }

int Writer::AddCode(const CodeEntry& c) {
  impl_->code.push_back({c, OptionalString(*this, c.name)});
  return static_cast<int>(impl_->code.size()) - 1;
}

void Writer::SetVariableHead(const VariableHead& h) {
  impl_->hasVarHead = true;
  impl_->varHead = h;
}

int Writer::AddVariable(const Variable& v) {
  impl_->variables.emplace_back(v, OptionalString(*this, v.name));
  return static_cast<int>(impl_->variables.size()) - 1;
}

int Writer::AddFunction(const Function& f) {
  impl_->functions.emplace_back(f, OptionalString(*this, f.name));
  return static_cast<int>(impl_->functions.size()) - 1;
}

void Writer::AddCodeLocals(const CodeLocals& l) {
  Impl::LocalsRec rec{OptionalString(*this, l.codeName), {}};
  for (const auto& n : l.names) rec.names.push_back(OptionalString(*this, n));
  impl_->locals.push_back(std::move(rec));
}

Payload& Writer::AddRawChunk(std::string_view tag) {
  if (tag.size() != 4 && impl_->pendingError.empty())
    impl_->pendingError = "chunk tag \"" + std::string(tag) + "\" is not 4 characters";
  int32_t id = static_cast<int32_t>(impl_->raw.size());
  impl_->raw.push_back(std::unique_ptr<Payload>(new Payload(this, id, std::string(tag))));
  return *impl_->raw.back();
}

Payload& Writer::AddRawChunk(std::string_view tag, const std::vector<uint8_t>& bytes) {
  return AddRawChunk(tag).Bytes(bytes);
}

void Writer::IncludeEmpty(std::string_view tag) { impl_->includeEmpty.emplace_back(tag); }

void Writer::SetChunkOrder(std::vector<std::string> tags) { impl_->order = std::move(tags); }

uint8_t Writer::FormatVersion() const { return impl_->hasGeneral ? impl_->general.version : 14; }

int Options::OldOffsetOfBit(int bit) {
  static const int kOffsets[24] = {0,  4,  8,  12, 16,  24,  28,  -1,  52,  60,  64,  68,
                                   72, 76, 80, 88, 92,  108, 116, -1,  124, 128, 132, 136};
  return bit >= 0 && bit < 24 ? kOffsets[bit] : -1;
}

// ---------------------------------------------------------------- Build

namespace {

struct ChainRule {
  uint32_t wordOffset;  // the patched word, from the occurrence offset
  uint32_t bits;        // width of the distance field (32 = whole word)
};

}  // namespace

bool Writer::Build(std::vector<uint8_t>* out, std::string* error) {
  Impl& m = *impl_;
  auto fail = [&](const std::string& text) {
    if (error) *error = text;
    return false;
  };
  if (!m.pendingError.empty()) return fail(m.pendingError);
  const uint8_t version = FormatVersion();
  const bool newCode = version >= 15;

  m.built.clear();
  auto newPayload = [&](const std::string& tag) -> Payload& {
    int32_t id = kBuiltBase + static_cast<int32_t>(m.built.size());
    m.built.push_back(std::unique_ptr<Payload>(new Payload(this, id, tag)));
    return *m.built.back();
  };

  // General header.
  if (m.hasGeneral) {
    const General& g = m.general;
    if (g.tag.size() != 4) return fail("general header tag \"" + g.tag + "\" is not 4 characters");
    Payload& p = newPayload(g.tag);
    p.U8(g.debuggerOff).U8(g.version).U16(g.unused2).Text(m.genFile).Text(m.genConfig);
    p.U32(g.lastInstanceId).U32(g.lastTileId).U32(g.gameId).Bytes(g.guid, 16).Text(m.genName);
    if (g.version >= 8) {
      p.U32(g.generation);
      for (uint32_t w : g.unused48) p.U32(w);
      p.U32(g.windowWidth).U32(g.windowHeight).U32(g.displayFlags).U32(g.unused72);
      p.Bytes(g.unused76, 16).U64(g.unused92);
      if (g.version >= 10) p.Text(m.genDisplay);
      if (g.version >= 11) p.U64(g.unused104);
      if (g.version >= 12) p.U64(g.functionUsage);
      if (g.version >= 13) p.U32(g.unused120);
      if (g.version >= 14) p.U32(g.unused124);
    }
    p.U32(static_cast<uint32_t>(g.roomOrder.size()));
    for (uint32_t r : g.roomOrder) p.U32(r);
    if (g.version >= 14 && g.generation >= 2) {
      for (uint64_t w : g.afterRooms) p.U64(w);
      p.F32(g.fps);
    }
    p.Bytes(g.tail);
  }

  // Options.
  if (m.hasOptions) {
    const Options& o = m.options;
    Payload& p = newPayload("OPTN");
    if (o.layout == Options::Layout::Current) {
      p.I32(o.marker).U32(o.layoutVersion).U32(o.bits).U32(0).I32(o.valueA).I32(o.windowColour);
      p.U32(0).U32(0).U32(0).I32(o.valueB).I32(o.valueC).U32(0).U32(0).Text(m.optText);
      p.U32(o.valueD);
    } else {
      uint32_t words[35] = {};
      for (int bit = 0; bit < 24; ++bit) {
        int off = Options::OldOffsetOfBit(bit);
        if (off >= 0 && (o.bits >> bit) & 1) words[off / 4] = 1;
      }
      words[20 / 4] = static_cast<uint32_t>(o.valueA);
      words[32 / 4] = static_cast<uint32_t>(o.windowColour);
      words[56 / 4] = static_cast<uint32_t>(o.valueB);
      words[84 / 4] = static_cast<uint32_t>(o.valueC);
      words[112 / 4] = o.valueD;
      for (int i = 0; i < 35; ++i) {
        if (i * 4 == 104)
          p.Text(m.optText);
        else
          p.U32(words[i]);
      }
    }
    p.U32(static_cast<uint32_t>(m.optConstants.size()));
    for (const auto& [name, value] : m.optConstants) p.Text(name).Text(value);
    for (const auto& [off, value] : o.words) {
      if (size_t(off) + 4 > p.Size())
        return fail("options word override at " + std::to_string(off) + " is past the chunk");
      p.SetU32(off, value);
      auto& fx = p.fixups_;
      fx.erase(std::remove_if(fx.begin(), fx.end(), [o = off](const Payload::Fixup& f) { return f.pos == o; }),
               fx.end());
    }
  }

  // Scripts.
  if (!m.scripts.empty() || m.Included("SCPT")) {
    Payload& p = newPayload("SCPT");
    uint32_t n = static_cast<uint32_t>(m.scripts.size());
    p.U32(n);
    uint32_t rec = 4 + 4 * n;
    for (const auto& s : m.scripts) {
      if (s.empty) {
        p.U32(0);
      } else {
        p.Offset(Mark{p.id_, rec});
        rec += 8;
      }
    }
    for (const auto& s : m.scripts)
      if (!s.empty) p.Text(s.name).U32(s.codeIndex);
  }
  auto idList = [&](const char* tag, const std::vector<uint32_t>& ids) {
    if (ids.empty() && !m.Included(tag)) return;
    Payload& p = newPayload(tag);
    p.U32(static_cast<uint32_t>(ids.size()));
    for (uint32_t id : ids) p.U32(id);
  };
  idList("GLOB", m.globalInit);
  idList("QEND", m.gameEnd);

  // Bytecode entries.
  m.codePayload = -1;
  m.codeEntryPos.assign(m.code.size(), 0);
  m.codeBytecodePos.assign(m.code.size(), 0);
  std::vector<uint32_t> blobEnd(m.code.size(), 0);
  Payload* code = nullptr;
  if (!m.code.empty() || m.Included("CODE")) {
    Payload& p = newPayload("CODE");
    code = &p;
    m.codePayload = p.id_;
    uint32_t n = static_cast<uint32_t>(m.code.size());
    p.U32(n);
    uint32_t listPos = p.Size();
    p.Zeros(4 * size_t(n));
    auto setListEntry = [&](uint32_t i, uint32_t pos) {
      p.fixups_.push_back({listPos + 4 * i, Payload::FixKind::Mark, p.id_, pos, 0});
    };
    if (!newCode) {
      for (uint32_t i = 0; i < n; ++i) {
        const CodeEntry& c = m.code[i].entry;
        p.Align(4);
        m.codeEntryPos[i] = p.Size();
        setListEntry(i, p.Size());
        p.Text(m.code[i].name).U32(static_cast<uint32_t>(c.bytecode.size()));
        m.codeBytecodePos[i] = p.Size();
        p.Bytes(c.bytecode);
        blobEnd[i] = p.Size();
      }
    } else {
      for (uint32_t i = 0; i < n; ++i) {
        const CodeEntry& c = m.code[i].entry;
        if (c.shareOf >= 0) continue;
        p.Align(4);
        m.codeBytecodePos[i] = p.Size();
        p.Bytes(c.bytecode);
        blobEnd[i] = p.Size();
      }
      for (uint32_t i = 0; i < n; ++i) {
        const CodeEntry& c = m.code[i].entry;
        if (c.shareOf < 0) continue;
        if (uint32_t(c.shareOf) >= n || m.code[size_t(c.shareOf)].entry.shareOf >= 0)
          return fail("code entry " + std::to_string(i) + " shares an entry that has no bytecode of its own");
        m.codeBytecodePos[i] = m.codeBytecodePos[size_t(c.shareOf)] + c.scriptOffset;
        blobEnd[i] = blobEnd[size_t(c.shareOf)];
      }
      p.Align(4);
      for (uint32_t i = 0; i < n; ++i) {
        const CodeEntry& c = m.code[i].entry;
        m.codeEntryPos[i] = p.Size();
        setListEntry(i, p.Size());
        p.Text(m.code[i].name).U32(static_cast<uint32_t>(c.bytecode.size()));
        p.U16(c.locals).U16(c.args);
        p.I32(static_cast<int32_t>(int64_t(m.codeBytecodePos[i]) - int64_t(p.Size())));
        p.U32(c.scriptOffset);
      }
    }
  }

  // Reference chains: the distances go into the bytecode, the records name
  // the first occurrence.
  auto writeChain = [&](const std::string& what, const std::vector<Ref>& refs, ChainRule rule,
                        uint32_t* firstPos) -> bool {
    if (refs.empty()) return true;
    if (!code) return fail(what + " has references but there is no code chunk");
    std::vector<uint32_t> pos;
    for (const Ref& r : refs) {
      if (r.code < 0 || size_t(r.code) >= m.code.size())
        return fail(what + " refers to code entry " + std::to_string(r.code) + ", which does not exist");
      uint64_t at = uint64_t(m.codeBytecodePos[size_t(r.code)]) + r.at;
      if (at + rule.wordOffset + 4 > blobEnd[size_t(r.code)])
        return fail(what + " refers past the bytecode of code entry " + std::to_string(r.code));
      pos.push_back(static_cast<uint32_t>(at));
    }
    for (size_t k = 0; k < pos.size(); ++k) {
      int64_t d = k + 1 < pos.size() ? int64_t(pos[k + 1]) - int64_t(pos[k]) : 0;
      uint32_t wordPos = pos[k] + rule.wordOffset;
      if (rule.bits == 32) {
        code->SetU32(wordPos, static_cast<uint32_t>(d));
      } else {
        int64_t lim = int64_t(1) << (rule.bits - 1);
        if (d < -lim || d >= lim) return fail(what + ": distance between occurrences too large");
        uint32_t mask = (uint32_t(1) << rule.bits) - 1;
        uint32_t old = code->GetU32(wordPos);
        code->SetU32(wordPos, (old & ~mask) | (static_cast<uint32_t>(d) & mask));
      }
    }
    *firstPos = pos[0];
    return true;
  };
  auto writeRecordTail = [&](Payload& p, size_t nrefs, int64_t count, int64_t first, bool hasFirst,
                             uint32_t firstPos) {
    p.U32(count >= 0 ? static_cast<uint32_t>(count) : static_cast<uint32_t>(nrefs));
    if (first >= 0)
      p.U32(static_cast<uint32_t>(first));
    else if (hasFirst)
      p.Offset(Mark{m.codePayload, firstPos});
    else
      p.U32(0);
  };

  if (!m.variables.empty() || m.hasVarHead || m.Included("VARI")) {
    Payload& p = newPayload("VARI");
    ChainRule rule{4, newCode ? 28u : 29u};
    if (newCode) p.U32(m.varHead.globals).U32(m.varHead.instances).U32(m.varHead.maxLocals);
    for (const auto& [v, name] : m.variables) {
      uint32_t firstPos = 0;
      if (!writeChain("variable \"" + v.name + "\"", v.refs, rule, &firstPos)) return false;
      p.Text(name);
      if (newCode) p.I32(v.instanceKind).I32(v.id);
      writeRecordTail(p, v.refs.size(), v.count, v.first, !v.refs.empty(), firstPos);
    }
  }

  if (!m.functions.empty() || !m.locals.empty() || m.Included("FUNC")) {
    Payload& p = newPayload("FUNC");
    ChainRule rule{newCode ? 0u : 4u, 32};
    if (newCode) p.U32(static_cast<uint32_t>(m.functions.size()));
    for (const auto& [f, name] : m.functions) {
      uint32_t firstPos = 0;
      if (!writeChain("function \"" + f.name + "\"", f.refs, rule, &firstPos)) return false;
      p.Text(name);
      writeRecordTail(p, f.refs.size(), f.count, f.first, !f.refs.empty(), firstPos);
    }
    if (newCode) {
      p.U32(static_cast<uint32_t>(m.locals.size()));
      for (const auto& l : m.locals) {
        p.U32(static_cast<uint32_t>(l.names.size())).Text(l.code);
        for (size_t i = 0; i < l.names.size(); ++i) p.U32(static_cast<uint32_t>(i)).Text(l.names[i]);
      }
    }
  }

  // String pool.
  size_t listed = 0, pooled = 0;
  for (const auto& s : m.strings) {
    if (s.kind == Impl::StrKind::Listed) ++listed;
    if (s.kind != Impl::StrKind::Inline) ++pooled;
  }
  if (pooled || m.Included("STRG")) {
    Payload& p = newPayload("STRG");
    p.U32(static_cast<uint32_t>(listed));
    for (size_t i = 0; i < m.strings.size(); ++i)
      if (m.strings[i].kind == Impl::StrKind::Listed) p.TextEntry(StringRef{int32_t(i)});
    for (int pass = 0; pass < 2; ++pass) {
      auto kind = pass == 0 ? Impl::StrKind::Listed : Impl::StrKind::Unlisted;
      for (auto& s : m.strings) {
        if (s.kind != kind) continue;
        s.mark = p.Here();
        p.U32(static_cast<uint32_t>(s.text.size())).Bytes(s.text.data(), s.text.size()).U8(0).Align(4);
      }
    }
  }

  // Order the chunks.
  struct Item {
    Payload* p;
    int rank;
    size_t seq;
  };
  std::vector<Item> items;
  auto rankOf = [&](const std::string& tag, bool general) {
    auto it = std::find(m.order.begin(), m.order.end(), tag);
    if (it != m.order.end()) return int(it - m.order.begin());
    int r = DefaultRank(general ? "GEN8" : tag);
    return r >= 0 ? 1000 + r : 2000;
  };
  size_t seq = 0;
  for (auto& b : m.built) items.push_back({b.get(), rankOf(b->tag_, m.hasGeneral && b.get() == m.built[0].get()), seq++});
  for (auto& r : m.raw) items.push_back({r.get(), rankOf(r->tag_, false), seq++});
  std::stable_sort(items.begin(), items.end(),
                   [](const Item& a, const Item& b) { return a.rank < b.rank; });

  // Lay out.
  m.payloadOffset.clear();
  m.placed.clear();
  uint64_t pos = 8;
  for (const Item& it : items) {
    m.payloadOffset[it.p->id_] = static_cast<uint32_t>(pos + 8);
    m.placed.push_back({it.p->tag_, static_cast<uint32_t>(pos + 8), it.p->Size()});
    pos += 8 + uint64_t(it.p->Size());
    if (pos > 0xFFFFFFFFull) return fail("the file would exceed 4 GB");
  }

  auto resolve = [&](const Payload::Fixup& f, uint32_t* value) -> bool {
    int32_t payloadId;
    uint32_t at;
    if (f.kind == Payload::FixKind::Mark) {
      payloadId = f.target;
      at = f.targetPos;
    } else {
      const auto& s = m.strings[size_t(f.target)];
      if (!s.mark.Valid()) return fail("the text \"" + s.text + "\" has no place in the file");
      payloadId = s.mark.payload;
      at = s.mark.pos + (f.kind == Payload::FixKind::Text ? 4 : 0);
    }
    auto po = m.payloadOffset.find(payloadId);
    if (po == m.payloadOffset.end()) return fail("a reference points into a chunk that is not written");
    *value = static_cast<uint32_t>(int64_t(po->second) + at + f.add);
    return true;
  };

  std::vector<uint8_t> bytes;
  bytes.reserve(size_t(pos));
  const char form[4] = {'F', 'O', 'R', 'M'};
  bytes.insert(bytes.end(), form, form + 4);
  bytes.resize(8);
  Put32(&bytes[4], static_cast<uint32_t>(pos - 8));
  for (const Item& it : items) {
    size_t start = bytes.size();
    bytes.insert(bytes.end(), it.p->tag_.begin(), it.p->tag_.end());
    bytes.resize(start + 8);
    Put32(&bytes[start + 4], it.p->Size());
    size_t data = bytes.size();
    bytes.insert(bytes.end(), it.p->data_.begin(), it.p->data_.end());
    for (const auto& f : it.p->fixups_) {
      uint32_t v;
      if (!resolve(f, &v)) return false;
      Put32(&bytes[data + f.pos], v);
    }
  }
  *out = std::move(bytes);
  return true;
}

// ---------------------------------------------------------------- layout queries

uint32_t Writer::MarkOffset(Mark mk) const {
  auto it = impl_->payloadOffset.find(mk.payload);
  return it == impl_->payloadOffset.end() ? 0 : it->second + mk.pos;
}

uint32_t Writer::EntryOffset(StringRef s) const {
  if (!s.Valid() || size_t(s.index) >= impl_->strings.size()) return 0;
  const Mark& mk = impl_->strings[size_t(s.index)].mark;
  return mk.Valid() ? MarkOffset(mk) : 0;
}

uint32_t Writer::TextOffset(StringRef s) const {
  uint32_t e = EntryOffset(s);
  return e ? e + 4 : 0;
}

uint32_t Writer::ChunkOffset(std::string_view tag, int nth) const {
  for (const auto& p : impl_->placed)
    if (p.tag == tag && nth-- == 0) return p.offset;
  return 0;
}

uint32_t Writer::ChunkLength(std::string_view tag, int nth) const {
  for (const auto& p : impl_->placed)
    if (p.tag == tag && nth-- == 0) return p.length;
  return 0;
}

uint32_t Writer::CodeEntryOffset(int index) const {
  if (index < 0 || size_t(index) >= impl_->codeEntryPos.size() || impl_->codePayload < 0) return 0;
  return MarkOffset(Mark{impl_->codePayload, impl_->codeEntryPos[size_t(index)]});
}

uint32_t Writer::CodeBytecodeOffset(int index) const {
  if (index < 0 || size_t(index) >= impl_->codeBytecodePos.size() || impl_->codePayload < 0) return 0;
  return MarkOffset(Mark{impl_->codePayload, impl_->codeBytecodePos[size_t(index)]});
}

// ---------------------------------------------------------------- helpers

std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
  return Words(std::vector<uint32_t>(words));
}

std::vector<uint8_t> Words(const std::vector<uint32_t>& words) {
  std::vector<uint8_t> b(words.size() * 4);
  for (size_t i = 0; i < words.size(); ++i) Put32(&b[i * 4], words[i]);
  return b;
}

ChunkSpan FindChunk(const std::vector<uint8_t>& bytes, std::string_view tag, int nth) {
  size_t pos = 8;
  while (pos + 8 <= bytes.size()) {
    uint32_t len = Get32(&bytes[pos + 4]);
    if (tag.size() == 4 && std::memcmp(&bytes[pos], tag.data(), 4) == 0 && nth-- == 0)
      return ChunkSpan{true, uint32_t(pos), uint32_t(pos + 8), len};
    pos += 8 + size_t(len);
  }
  return ChunkSpan{};
}

void SetSizeWord(std::vector<uint8_t>& bytes, uint32_t value) {
  if (bytes.size() >= 8) Put32(&bytes[4], value);
}

void SetFormTag(std::vector<uint8_t>& bytes, std::string_view tag) {
  for (size_t i = 0; i < 4 && i < bytes.size(); ++i)
    bytes[i] = i < tag.size() ? static_cast<uint8_t>(tag[i]) : 0;
}

void Truncate(std::vector<uint8_t>& bytes, size_t size) {
  if (size < bytes.size()) bytes.resize(size);
}

bool SetChunkLength(std::vector<uint8_t>& bytes, std::string_view tag, uint32_t value, int nth) {
  ChunkSpan s = FindChunk(bytes, tag, nth);
  if (!s.found) return false;
  Put32(&bytes[s.tagPos + 4], value);
  return true;
}

bool PutU32(std::vector<uint8_t>& bytes, size_t pos, uint32_t value) {
  if (pos + 4 > bytes.size()) return false;
  Put32(&bytes[pos], value);
  return true;
}

bool PutU32InChunk(std::vector<uint8_t>& bytes, std::string_view tag, uint32_t at, uint32_t value,
                   int nth) {
  ChunkSpan s = FindChunk(bytes, tag, nth);
  if (!s.found || uint64_t(at) + 4 > s.length) return false;
  return PutU32(bytes, size_t(s.payloadPos) + at, value);
}

}  // namespace twdata

#define TWDATA_INSTANTIATE_LIST(T) template class std::vector<twdata::T>;
TWDATA_RECORD_LISTS(TWDATA_INSTANTIATE_LIST)
#undef TWDATA_INSTANTIATE_LIST
