// Round trips of the data-file writer, read back by a small reader of its own.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "datawriter/DataWriter.h"

namespace DataWriter_test {

using namespace twdata;

namespace {

// Assembles the value from single bytes, lowest first, so the result does not depend on the host's
// byte order: 2A 01 00 00 gives 298. A position without four bytes left fails the test and yields
// 0.
uint32_t U32At(const std::vector<uint8_t>& b, size_t pos) {
  EXPECT_LE(pos + 4, b.size());
  if (pos + 4 > b.size()) return 0;
  return uint32_t(b[pos]) | uint32_t(b[pos + 1]) << 8 | uint32_t(b[pos + 2]) << 16 | uint32_t(b[pos + 3]) << 24;
}

// Writes the low byte first, the reverse of U32At. There is no bounds check, so the caller has to
// make sure that four bytes are left at pos.
void SetU32(std::vector<uint8_t>& b, size_t pos, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[pos + i] = uint8_t(v >> (8 * i));
}

// payload is the file offset after the tag and the length word, and length leaves those 8 bytes
// out.
struct Chunk {
  std::string tag;
  uint32_t payload;
  uint32_t length;
};

// The container as a loader sees it; fails the test on any overrun.
std::vector<Chunk> Walk(const std::vector<uint8_t>& b) {
  std::vector<Chunk> out;
  EXPECT_GE(b.size(), 8u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "FORM");
  // The size word does not count the tag and itself, so a bare container of 8 bytes stores 0.
  EXPECT_EQ(U32At(b, 4) + 8, b.size());
  size_t pos = 8;
  // Each step moves by the header and the stated length, with no padding skipped, so a wrong
  // length turns the next bytes into a false tag or misses the end of the file.
  while (pos < b.size()) {
    EXPECT_LE(pos + 8, b.size());
    if (pos + 8 > b.size()) break;
    uint32_t len = U32At(b, pos + 4);
    EXPECT_LE(pos + 8 + len, b.size());
    out.push_back({std::string(b.begin() + long(pos), b.begin() + long(pos) + 4), uint32_t(pos + 8), len});
    pos += 8 + len;
  }
  EXPECT_EQ(pos, b.size());
  return out;
}

// Returns the first chunk with the tag, or null. The pointer leads into cs, so callers keep the
// walked vector in a variable for as long as they use the result.
const Chunk* Find(const std::vector<Chunk>& cs, const std::string& tag) {
  for (const auto& c : cs)
    if (c.tag == tag) return &c;
  return nullptr;
}

// A text at a string reference: length word before, NUL after.
std::string TextAt(const std::vector<uint8_t>& b, uint32_t off) {
  EXPECT_GE(off, 4u);
  // Below 4 there is no room for the length word in front of the text, and off - 4 would wrap.
  if (off < 4 || off > b.size()) return "<bad>";
  uint32_t len = U32At(b, off - 4);
  EXPECT_LT(size_t(off) + len, b.size());
  // Equality is refused as well, because the terminator needs one byte after the last character.
  if (size_t(off) + len >= b.size()) return "<bad>";
  EXPECT_EQ(b[off + len], 0) << "text not NUL-terminated";
  return std::string(reinterpret_cast<const char*>(&b[off]), len);
}

std::vector<uint8_t> BuildOk(Writer& w) {
  std::vector<uint8_t> b;
  std::string err;
  EXPECT_TRUE(w.Build(&b, &err)) << err;
  return b;
}

std::vector<std::string> Tags(const std::vector<Chunk>& cs) {
  std::vector<std::string> t;
  for (const auto& c : cs) t.push_back(c.tag);
  return t;
}

}  // namespace

TEST(DataWriter, ContainerAndChunkOrder) {
  Writer w;
  w.AddRawChunk("ZZZZ", {1, 2, 3});  // unknown tag: after the known ones
  w.AddRawChunk("TXTR").U32(7);
  w.AddRawChunk("DAFL", {});
  w.AddRawChunk("TXTR").U32(8);      // second chunk of a tag keeps its place
  // The header comes first in the file although it is set after four raw chunks: chunk order goes
  // by tag, not by call.
  w.SetGeneral(General{});
  w.AddString("x");
  auto b = BuildOk(w);
  auto cs = Walk(b);
  EXPECT_EQ(Tags(cs), (std::vector<std::string>{"GEN8", "DAFL", "STRG", "TXTR", "TXTR", "ZZZZ"}));
  EXPECT_EQ(U32At(b, Find(cs, "TXTR")->payload), 7u);
  EXPECT_EQ(U32At(b, cs[4].payload), 8u);
  EXPECT_EQ(cs[1].length, 0u);
  EXPECT_EQ(cs[5].length, 3u);
  // The second argument picks the occurrence, counted from 0. A tag that is not in the file gives
  // offset 0, which no payload can have because headers come before it.
  EXPECT_EQ(w.ChunkOffset("TXTR", 1), cs[4].payload);
  EXPECT_EQ(w.ChunkLength("ZZZZ"), 3u);
  EXPECT_EQ(w.ChunkOffset("SOND"), 0u);

  // An explicit order puts the named tags first.
  w.SetChunkOrder({"ZZZZ", "STRG"});
  // The same writer is built again with the new order. Tags left out of the order keep their usual
  // sequence after the named ones.
  cs = Walk(b = BuildOk(w));
  EXPECT_EQ(Tags(cs), (std::vector<std::string>{"ZZZZ", "STRG", "GEN8", "DAFL", "TXTR", "TXTR"}));

  // An empty writer is a bare container.
  Writer empty;
  b = BuildOk(empty);
  EXPECT_EQ(b.size(), 8u);
  EXPECT_TRUE(Walk(b).empty());
}

TEST(DataWriter, StringsResolveToLengthPrefixedTexts) {
  Writer w;
  StringRef a = w.AddString("alpha");
  StringRef u = w.AddUnlistedString("pool only");
  StringRef e = w.AddString("\xC3\xA9t\xC3\xA9");  // 5 bytes of UTF-8
  // Adding a text twice gives the first index again, so the list holds alpha once.
  StringRef again = w.AddString("alpha");
  StringRef empty = w.AddString("");
  EXPECT_EQ(again.index, a.index);
  Payload& p = w.AddRawChunk("FEAT");
  p.U32(3).Text(a).Text(e);
  Mark inPlace = p.Here();
  // The text is written at this point of the payload: a length word, four characters and a
  // terminator, 9 bytes. The fields after it therefore start at f + 21, with no alignment.
  StringRef in = p.InlineString("here");
  // Text stores the offset of the first character, TextEntry that of the length word 4 bytes
  // earlier, and a reference that was not set stores 0.
  p.Text(in).Text(StringRef{}).TextEntry(u).Text(u).Text(empty);
  auto b = BuildOk(w);
  auto cs = Walk(b);

  const Chunk* strg = Find(cs, "STRG");
  ASSERT_NE(strg, nullptr);
  ASSERT_EQ(U32At(b, strg->payload), 3u);  // alpha, été, "" (the pool-only text is not listed)
  std::vector<std::string> listed;
  for (uint32_t i = 0; i < 3; ++i) {
    uint32_t entry = U32At(b, strg->payload + 4 + 4 * i);
    EXPECT_GE(entry, strg->payload);
    EXPECT_LT(entry, strg->payload + strg->length);
    EXPECT_EQ((entry - strg->payload) % 4, 0u);
    listed.push_back(TextAt(b, entry + 4));
  }
  EXPECT_EQ(listed, (std::vector<std::string>{"alpha", "\xC3\xA9t\xC3\xA9", ""}));
  EXPECT_EQ(U32At(b, w.EntryOffset(e)), 5u);

  const Chunk* feat = Find(cs, "FEAT");
  ASSERT_NE(feat, nullptr);
  uint32_t f = feat->payload;
  EXPECT_EQ(TextAt(b, U32At(b, f + 4)), "alpha");
  EXPECT_EQ(U32At(b, f + 4), w.TextOffset(a));
  EXPECT_EQ(TextAt(b, U32At(b, f + 8)), "\xC3\xA9t\xC3\xA9");
  // The in-place text sits inside this payload and is referred to like any other.
  EXPECT_EQ(w.EntryOffset(in), w.MarkOffset(inPlace));
  EXPECT_EQ(w.EntryOffset(in), f + 12);
  uint32_t after = f + 12 + 4 + 5;
  EXPECT_EQ(U32At(b, after), f + 16);
  EXPECT_EQ(TextAt(b, U32At(b, after)), "here");
  EXPECT_EQ(U32At(b, after + 4), 0u);                    // no text
  EXPECT_EQ(U32At(b, after + 8) + 4, U32At(b, after + 12));  // entry form vs text form
  EXPECT_EQ(TextAt(b, U32At(b, after + 12)), "pool only");
  uint32_t emptyAt = U32At(b, after + 16);
  EXPECT_NE(emptyAt, 0u);
  EXPECT_EQ(TextAt(b, emptyAt), "");
}

namespace {
// roomCountAt is relative to the header's payload; the flags say which optional fields a version
// and generation pair stores.
struct GenCase {
  uint8_t version;
  uint32_t generation;
  uint32_t roomCountAt;  // -> where the room order starts
  bool displayName;
  bool usage;
  bool fps;
};
}  // namespace

TEST(DataWriter, GeneralHeaderFollowsVersionGates) {
  // From version 8 the room count moves from 44 to 100, then on by 4, 8, 8, 4 and 4 bytes for
  // versions 10 to 14. Frame rate depends on generation too: version 14 has it with generation 2,
  // not with 1.
  const GenCase cases[] = {
      {6, 2, 44, false, false, false},   {7, 2, 44, false, false, false},  {8, 2, 100, false, false, false},
      {9, 2, 100, false, false, false},  {10, 2, 104, true, false, false}, {11, 2, 112, true, false, false},
      {12, 2, 120, true, true, false},   {13, 2, 124, true, true, false},  {14, 2, 128, true, true, true},
      {14, 1, 128, true, true, false},   {15, 3, 128, true, true, true},
  };
  for (const GenCase& c : cases) {
    SCOPED_TRACE("version " + std::to_string(c.version) + " generation " + std::to_string(c.generation));
    Writer w;
    General g;
    g.version = c.version;
    g.generation = c.generation;
    g.debuggerOff = 1;
    g.fileName = "zfile";
    g.configName = "";
    g.gameName = "Zandorin";
    g.displayName = "Caption";
    g.lastInstanceId = 123456;
    g.lastTileId = 10000042;
    g.gameId = 0xCAFE;
    for (int i = 0; i < 16; ++i) g.guid[i] = uint8_t(0xA0 + i);
    g.windowWidth = 1280;
    g.windowHeight = 720;
    g.displayFlags = 0x4063;
    g.functionUsage = 0x0200000000000004ull;
    g.roomOrder = {5, 3, 9};
    g.fps = 30.0f;
    w.SetGeneral(g);
    auto b = BuildOk(w);
    auto cs = Walk(b);
    const Chunk* gen = Find(cs, "GEN8");
    ASSERT_NE(gen, nullptr);
    uint32_t p = gen->payload;
    EXPECT_EQ(b[p], 1);
    EXPECT_EQ(b[p + 1], c.version);
    EXPECT_EQ(TextAt(b, U32At(b, p + 4)), "zfile");
    EXPECT_EQ(U32At(b, p + 8), 0u);  // no configuration name
    EXPECT_EQ(U32At(b, p + 12), 123456u);
    EXPECT_EQ(U32At(b, p + 16), 10000042u);
    EXPECT_EQ(U32At(b, p + 20), 0xCAFEu);
    EXPECT_EQ(b[p + 24], 0xA0);
    EXPECT_EQ(b[p + 39], 0xAF);
    EXPECT_EQ(TextAt(b, U32At(b, p + 40)), "Zandorin");
    if (c.version >= 8) {
      EXPECT_EQ(U32At(b, p + 44), c.generation);
      EXPECT_EQ(U32At(b, p + 60), 1280u);
      EXPECT_EQ(U32At(b, p + 64), 720u);
      EXPECT_EQ(U32At(b, p + 68), 0x4063u);
    }
    if (c.displayName) {
      EXPECT_EQ(TextAt(b, U32At(b, p + 100)), "Caption");
    }
    if (c.usage) {
      // The 64-bit mask is stored low word first: 0x0200000000000004 becomes 4 and then
      // 0x02000000.
      EXPECT_EQ(U32At(b, p + 112), 4u);
      EXPECT_EQ(U32At(b, p + 116), 0x02000000u);
    }
    uint32_t rc = p + c.roomCountAt;
    ASSERT_EQ(U32At(b, rc), 3u);
    EXPECT_EQ(U32At(b, rc + 4), 5u);
    EXPECT_EQ(U32At(b, rc + 8), 3u);
    EXPECT_EQ(U32At(b, rc + 12), 9u);
    uint32_t end = c.roomCountAt + 16;
    if (c.fps) {
      float fps;
      // Behind the room order comes a block of 44 bytes whose last word is the frame rate, at 40.
      // For version 14 with generation 2 the length is 128 + 16 + 44, or 188.
      std::memcpy(&fps, &b[rc + 16 + 40], 4);
      EXPECT_EQ(fps, 30.0f);
      end += 44;
    }
    EXPECT_EQ(gen->length, end);
    // The display name is only stored where the header has room for it.
    EXPECT_EQ(w.TextOffset(w.AddString("Caption")) == 0, !c.displayName);
  }
}

TEST(DataWriter, GeneralHeaderTagCanBeAnOlderOne) {
  Writer w;
  General g;
  g.tag = "GEN7";
  w.SetGeneral(g);
  w.AddRawChunk("CODE", {});
  auto cs = Walk(BuildOk(w));
  EXPECT_EQ(Tags(cs).front(), "GEN7");
  // A tag has to have four characters. The refusal comes from Build, not from SetGeneral, and the
  // message quotes the tag.
  g.tag = "GEN";
  Writer bad;
  bad.SetGeneral(g);
  std::vector<uint8_t> b;
  std::string err;
  EXPECT_FALSE(bad.Build(&b, &err));
  EXPECT_NE(err.find("GEN"), std::string::npos);
}

TEST(DataWriter, OptionsCurrentLayout) {
  Writer w;
  Options o;
  o.bits = (1u << 4) | (1u << 21) | (1u << 28);
  o.valueA = 77;
  o.windowColour = 0x123456;
  o.valueB = -3;
  o.valueC = 9;
  o.text = "opt";
  o.valueD = 5;
  o.constants = {{"@@SleepMargin", "3"}, {"VersionMajor", "1"}};
  // Keys of words are byte offsets into the chunk, so this sets the word at 12.
  o.words[12] = 0xDEAD;
  w.SetOptions(o);
  auto b = BuildOk(w);
  auto walked = Walk(b);
  const Chunk* c = Find(walked, "OPTN");
  ASSERT_NE(c, nullptr);
  uint32_t p = c->payload;
  EXPECT_EQ(int32_t(U32At(b, p)), -1);
  EXPECT_EQ(U32At(b, p + 4), 2u);
  EXPECT_EQ(U32At(b, p + 8), o.bits);
  EXPECT_EQ(U32At(b, p + 12), 0xDEADu);
  EXPECT_EQ(U32At(b, p + 16), 77u);
  EXPECT_EQ(U32At(b, p + 20), 0x123456u);
  EXPECT_EQ(int32_t(U32At(b, p + 36)), -3);
  EXPECT_EQ(U32At(b, p + 40), 9u);
  EXPECT_EQ(TextAt(b, U32At(b, p + 52)), "opt");
  EXPECT_EQ(U32At(b, p + 56), 5u);
  // Constants follow their count as pairs of name and value references, 8 bytes each: 64 + 2 * 8
  // gives the length of 80.
  ASSERT_EQ(U32At(b, p + 60), 2u);
  EXPECT_EQ(TextAt(b, U32At(b, p + 64)), "@@SleepMargin");
  EXPECT_EQ(TextAt(b, U32At(b, p + 68)), "3");
  EXPECT_EQ(TextAt(b, U32At(b, p + 72)), "VersionMajor");
  EXPECT_EQ(TextAt(b, U32At(b, p + 76)), "1");
  EXPECT_EQ(c->length, 80u);
}

TEST(DataWriter, OptionsOldLayoutPutsEachBitInItsWord) {
  // Bit number to byte offset. The offsets are not regular and bits 7 and 19 have no entry, so
  // they cannot be computed from the bit.
  const std::map<int, uint32_t> table = {{0, 0},   {1, 4},   {2, 8},   {3, 12},  {4, 16},  {5, 24},
                                         {6, 28},  {8, 52},  {9, 60},  {10, 64}, {11, 68}, {12, 72},
                                         {13, 76}, {14, 80}, {15, 88}, {16, 92}, {17, 108}, {18, 116},
                                         {20, 124}, {21, 128}, {22, 132}, {23, 136}};
  std::set<uint32_t> bitWords;
  for (auto [bit, off] : table) bitWords.insert(off);
  for (auto [bit, off] : table) {
    SCOPED_TRACE("bit " + std::to_string(bit));
    EXPECT_EQ(Options::OldOffsetOfBit(bit), int(off));
    Writer w;
    Options o;
    o.layout = Options::Layout::Old;
    o.bits = 1u << bit;
    o.valueA = 100;
    o.windowColour = 0xABCDEF;
    o.valueB = 11;
    o.valueC = 12;
    o.valueD = 1;
    o.text = "t";
    o.constants = {{"@@DrawColour", "0xFF"}};
    w.SetOptions(o);
    auto b = BuildOk(w);
    auto walked = Walk(b);
    const Chunk* c = Find(walked, "OPTN");
    ASSERT_NE(c, nullptr);
    uint32_t p = c->payload;
    // With one bit set per pass, every flag word is checked, so a bit that also lands in a
    // neighbour's word is caught.
    for (uint32_t w2 : bitWords) EXPECT_EQ(U32At(b, p + w2), w2 == off ? 1u : 0u) << "word " << w2;
    EXPECT_EQ(U32At(b, p + 20), 100u);
    EXPECT_EQ(U32At(b, p + 32), 0xABCDEFu);
    EXPECT_EQ(U32At(b, p + 56), 11u);
    EXPECT_EQ(U32At(b, p + 84), 12u);
    EXPECT_EQ(TextAt(b, U32At(b, p + 104)), "t");
    EXPECT_EQ(U32At(b, p + 112), 1u);
    ASSERT_EQ(U32At(b, p + 140), 1u);
    EXPECT_EQ(TextAt(b, U32At(b, p + 144)), "@@DrawColour");
    EXPECT_EQ(TextAt(b, U32At(b, p + 148)), "0xFF");
    EXPECT_EQ(c->length, 152u);
  }
  for (int bit : {7, 19, 24, 27, 31}) EXPECT_EQ(Options::OldOffsetOfBit(bit), -1);
}

TEST(DataWriter, OptionsWordOverrideReplacesATextReference) {
  Writer w;
  Options o;
  o.text = "gone";
  o.words[52] = 0xFFFFFFF0u;  // a text offset past the end of any file
  w.SetOptions(o);
  auto b = BuildOk(w);
  auto walked = Walk(b);
  EXPECT_EQ(U32At(b, Find(walked, "OPTN")->payload + 52), 0xFFFFFFF0u);
  // With no constants the chunk ends after the count word at 60, so offset 64 is the first one
  // outside and Build refuses it.
  o.words = {{64, 1}};  // past the chunk
  Writer bad;
  bad.SetOptions(o);
  std::string err;
  EXPECT_FALSE(bad.Build(&b, &err));
}

TEST(DataWriter, ScriptsAndScriptLists) {
  Writer w;
  w.AddScript({"twl_Script_a", 4});
  // The empty script takes index 1 with offset 0, leaving the third script at index 2.
  w.AddEmptyScript();
  w.AddScript({"twl_Script_b", 0x80000002u});
  w.AddGlobalInit(7);
  w.AddGlobalInit(8);
  w.AddGameEnd(9);
  // Without entries the chunk would be left out; this writes it with a count of 0, 4 bytes long.
  w.IncludeEmpty("CODE");
  auto b = BuildOk(w);
  auto cs = Walk(b);
  const Chunk* s = Find(cs, "SCPT");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(U32At(b, s->payload), 3u);
  uint32_t r0 = U32At(b, s->payload + 4), r2 = U32At(b, s->payload + 12);
  EXPECT_EQ(U32At(b, s->payload + 8), 0u);
  EXPECT_EQ(TextAt(b, U32At(b, r0)), "twl_Script_a");
  EXPECT_EQ(U32At(b, r0 + 4), 4u);
  EXPECT_EQ(TextAt(b, U32At(b, r2)), "twl_Script_b");
  EXPECT_EQ(U32At(b, r2 + 4), 0x80000002u);
  const Chunk* g = Find(cs, "GLOB");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->length, 12u);
  EXPECT_EQ(U32At(b, g->payload + 4), 7u);
  EXPECT_EQ(U32At(b, g->payload + 8), 8u);
  const Chunk* q = Find(cs, "QEND");
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(U32At(b, q->payload), 1u);
  EXPECT_EQ(U32At(b, q->payload + 4), 9u);
  const Chunk* code = Find(cs, "CODE");
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(code->length, 4u);
  EXPECT_EQ(U32At(b, code->payload), 0u);
}

TEST(DataWriter, CodeEntriesOldFormat) {
  Writer w;
  General g;
  g.version = 14;
  w.SetGeneral(g);
  w.AddCode({"gml_a", Words({0x11000000u, 0xC2050000u, 42u})});
  w.AddCode({"gml_b", Words({0x9D000000u})});
  auto b = BuildOk(w);
  auto walked = Walk(b);
  const Chunk* c = Find(walked, "CODE");
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(U32At(b, c->payload), 2u);
  uint32_t e0 = U32At(b, c->payload + 4), e1 = U32At(b, c->payload + 8);
  EXPECT_EQ(e0, w.CodeEntryOffset(0));
  EXPECT_EQ(TextAt(b, U32At(b, e0)), "gml_a");
  EXPECT_EQ(U32At(b, e0 + 4), 12u);
  // In this format the bytecode follows the name and length words directly; there is no offset to
  // follow. Three words give the length 12.
  EXPECT_EQ(w.CodeBytecodeOffset(0), e0 + 8);
  EXPECT_EQ(U32At(b, e0 + 8), 0x11000000u);
  EXPECT_EQ(U32At(b, e0 + 16), 42u);
  EXPECT_EQ(TextAt(b, U32At(b, e1)), "gml_b");
  EXPECT_EQ(U32At(b, e1 + 4), 4u);
  EXPECT_EQ(U32At(b, e1 + 8), 0x9D000000u);
}

TEST(DataWriter, CodeEntriesNewFormatWithSharedBytecode) {
  Writer w;
  General g;
  g.version = 15;
  w.SetGeneral(g);
  w.AddCode({.name = "gml_main", .bytecode = Words({1, 2, 3, 4}), .locals = 3, .args = 0x2002});
  // The bytecode given here matters for its length alone, as the second entry reads from the first
  // one's code. Starting at byte 8 of words 1, 2, 3, 4, it sees 3.
  w.AddCode({.name = "gml_inner", .bytecode = Words({0, 0}), .shareOf = 0, .scriptOffset = 8});
  auto b = BuildOk(w);
  auto walked = Walk(b);
  const Chunk* c = Find(walked, "CODE");
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(U32At(b, c->payload), 2u);
  for (int i = 0; i < 2; ++i) {
    uint32_t e = U32At(b, c->payload + 4 + 4 * i);
    EXPECT_EQ(e, w.CodeEntryOffset(i));
    EXPECT_GE(e, c->payload);
    EXPECT_LE(e + 20, c->payload + c->length);
    int32_t rel = int32_t(U32At(b, e + 12));
    // The stored offset is relative to its own position, 12 bytes into the entry, and signed, so
    // it can point back to earlier bytecode. The sum is done in 64 bits to keep a negative value
    // from wrapping.
    uint32_t code = uint32_t(int64_t(e) + 12 + rel);
    EXPECT_EQ(code, w.CodeBytecodeOffset(i));
    if (i == 0) {
      EXPECT_EQ(TextAt(b, U32At(b, e)), "gml_main");
      EXPECT_EQ(U32At(b, e + 4), 16u);
      EXPECT_EQ(b[e + 8] | b[e + 9] << 8, 3);
      EXPECT_EQ(b[e + 10] | b[e + 11] << 8, 0x2002);
      EXPECT_EQ(U32At(b, e + 16), 0u);
      EXPECT_EQ(U32At(b, code), 1u);
      EXPECT_EQ(U32At(b, code + 12), 4u);
    } else {
      EXPECT_EQ(U32At(b, e + 4), 8u);
      EXPECT_EQ(U32At(b, e + 16), 8u);  // shared: non-zero script offset
      EXPECT_EQ(U32At(b, code), 3u);    // lies inside the first entry's bytecode
    }
  }

  Writer bad;
  bad.SetGeneral(g);
  // Each entry names the other as the owner of its bytecode, so there is no real code to place and
  // Build has to fail.
  bad.AddCode({.name = "a", .bytecode = Words({1}), .shareOf = 1});
  bad.AddCode({.name = "b", .bytecode = Words({1}), .shareOf = 0});
  std::string err;
  EXPECT_FALSE(bad.Build(&b, &err));
}

namespace {

// What a loader does with a chain: visits `count` words from `first`,
// following the distance stored in each; returns the visited chain offsets.
std::vector<uint32_t> FollowChain(std::vector<uint8_t>& b, uint32_t first, uint32_t count, uint32_t wordOffset,
                                  uint32_t bits, uint32_t id) {
  std::vector<uint32_t> seen;
  uint32_t at = first;
  for (uint32_t i = 0; i < count; ++i) {
    seen.push_back(at);
    if (at + wordOffset + 4 > b.size()) {
      ADD_FAILURE() << "chain leaves the file";
      break;
    }
    uint32_t word = U32At(b, at + wordOffset);
    int64_t dist;
    if (bits == 32) {
      dist = int32_t(word);
      // The distance is read before the id overwrites it; the other way round the chain would be
      // lost.
      SetU32(b, at + wordOffset, id);
    } else {
      uint32_t field = word & ((1u << bits) - 1);
      // Sign extension: the field is moved to the top and shifted back arithmetically. With 28
      // bits 0x0FFFFFF8 becomes 0xFFFFFF80 and then -8.
      dist = int32_t(field << (32 - bits)) >> (32 - bits);
      // For 28 bits the mask also keeps bit 27, the sign of the distance, so after a backward step
      // that bit stays set beside the id.
      uint32_t keep = bits == 28 ? 0xF8000000u : 0xE0000000u;
      SetU32(b, at + wordOffset, (word & keep) | id);
    }
    at = uint32_t(int64_t(at) + dist);
  }
  return seen;
}

// wordOffset is the way from a chain offset to the word holding the distance: 0 where the chain
// names that word itself, 4 where it names the instruction before it. bits is the width of the
// distance in that word.
struct ChainCase {
  const char* name;
  uint8_t version;
  bool function;
  uint32_t wordOffset;
  uint32_t bits;
};

}  // namespace

TEST(DataWriter, ReferenceChainsReachEveryOccurrence) {
  const ChainCase cases[] = {
      {"FUNC 15", 15, true, 0, 32},
      {"FUNC 14", 14, true, 4, 32},
      {"VARI 15", 15, false, 4, 28},
      {"VARI 14", 14, false, 4, 29},
  };
  for (const ChainCase& c : cases) {
    SCOPED_TRACE(c.name);
    Writer w;
    General g;
    g.version = c.version;
    w.SetGeneral(g);
    // Operand words carry their own top bits, which a chain must keep.
    std::vector<uint32_t> words(12, 0);
    // All ones in the top four bits show at once if writing the distance touches bits that belong
    // to the operand.
    for (auto& x : words) x = 0xF0000000u;
    int c0 = w.AddCode({"gml_one", Words(words)});
    int c1 = w.AddCode({"gml_two", Words(words)});
    // Unsorted, across entries, with a backwards step.
    std::vector<Ref> refs = {{c1, 8}, {c0, 0}, {c0, 24}, {c1, 0}};
    if (c.function)
      w.AddFunction({"show_message", refs});
    else
      w.AddVariable({.name = "hp", .instanceKind = -1, .id = 7, .refs = refs});
    // A second name without references.
    if (c.function)
      w.AddFunction({"unused_fn", {}});
    else
      w.AddVariable({.name = "unused", .refs = {}});
    auto b = BuildOk(w);
    auto cs = Walk(b);
    const Chunk* ch = Find(cs, c.function ? "FUNC" : "VARI");
    ASSERT_NE(ch, nullptr);
    uint32_t rec = ch->payload;
    uint32_t recSize = 12;
    if (c.function && c.version >= 15) {
      EXPECT_EQ(U32At(b, rec), 2u);
      rec += 4;
    }
    if (!c.function && c.version >= 15) {
      // Version 15 puts three words before the variable records and widens each from 12 to 20
      // bytes by an instance kind and an id.
      rec += 12;
      recSize = 20;
    }
    EXPECT_EQ(TextAt(b, U32At(b, rec)), c.function ? "show_message" : "hp");
    // Count and first offset are the last two words of either record, so they start at 12 of 20
    // bytes or at 4 of 12.
    uint32_t tail = recSize == 20 ? rec + 12 : rec + 4;
    if (recSize == 20) {
      EXPECT_EQ(int32_t(U32At(b, rec + 4)), -1);
      EXPECT_EQ(U32At(b, rec + 8), 7u);
    }
    uint32_t count = U32At(b, tail), first = U32At(b, tail + 4);
    ASSERT_EQ(count, 4u);
    std::vector<uint32_t> expected;
    // The chain keeps the order in which the references were given and does not sort them by file
    // position.
    for (const Ref& r : refs) expected.push_back(w.CodeBytecodeOffset(r.code) + r.at);
    EXPECT_EQ(first, expected[0]);
    // The bits above the distance field are the operand's own.
    if (c.bits < 32) {
      uint32_t above = ~((1u << c.bits) - 1);
      // This has to come before FollowChain, which replaces the operands in b.
      for (uint32_t at : expected) EXPECT_EQ(U32At(b, at + c.wordOffset) & above, 0xF0000000u & above);
    }
    auto seen = FollowChain(b, first, count, c.wordOffset, c.bits, 0x123);
    EXPECT_EQ(seen, expected);
    for (uint32_t at : expected) {
      uint32_t v = U32At(b, at + c.wordOffset);
      if (c.bits == 32) {
        EXPECT_EQ(v, 0x123u);
      } else {
        // Bit 27 is left out of both masks: in the 28-bit case it may still hold the sign of a
        // distance.
        EXPECT_EQ(v & 0x07FFFFFFu, 0x123u);
        EXPECT_EQ(v & 0xE0000000u, 0xE0000000u);
      }
    }
    // The record without references: count 0 and no first occurrence.
    uint32_t rec2 = rec + recSize;
    EXPECT_EQ(U32At(b, rec2 + (recSize - 8)), 0u);
    EXPECT_EQ(U32At(b, rec2 + (recSize - 4)), 0u);
    // The function chunk of version 15 has one more word after its records, the count of code
    // locals, which is 0 here.
    EXPECT_EQ(rec2 + recSize + (c.function && c.version >= 15 ? 4u : 0u), ch->payload + ch->length);
  }
}

TEST(DataWriter, VariableHeadAndCodeLocals) {
  Writer w;
  General g;
  g.version = 15;
  w.SetGeneral(g);
  w.SetVariableHead({3, 0, 6});
  // Explicit count and first values replace those worked out from the references, so a record can
  // claim 9 uses without any code.
  w.AddVariable({.name = "a", .instanceKind = -5, .id = -6, .refs = {}, .count = 9, .first = 0x7FFFFFF0});
  w.AddCodeLocals({"gml_Script_s", {"arguments", "i"}});
  auto b = BuildOk(w);
  auto cs = Walk(b);
  const Chunk* v = Find(cs, "VARI");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->length, 32u);
  EXPECT_EQ(U32At(b, v->payload), 3u);
  EXPECT_EQ(U32At(b, v->payload + 4), 0u);
  EXPECT_EQ(U32At(b, v->payload + 8), 6u);
  EXPECT_EQ(int32_t(U32At(b, v->payload + 16)), -5);
  EXPECT_EQ(int32_t(U32At(b, v->payload + 20)), -6);
  EXPECT_EQ(U32At(b, v->payload + 24), 9u);           // count as overridden
  EXPECT_EQ(U32At(b, v->payload + 28), 0x7FFFFFF0u);  // first as overridden
  const Chunk* f = Find(cs, "FUNC");
  ASSERT_NE(f, nullptr);
  uint32_t p = f->payload;
  EXPECT_EQ(U32At(b, p), 0u);
  // After the empty function list come the number of locals records, then the name count, the code
  // name and an index and name for each: 8 words, 32 bytes.
  EXPECT_EQ(U32At(b, p + 4), 1u);
  EXPECT_EQ(U32At(b, p + 8), 2u);
  EXPECT_EQ(TextAt(b, U32At(b, p + 12)), "gml_Script_s");
  EXPECT_EQ(U32At(b, p + 16), 0u);
  EXPECT_EQ(TextAt(b, U32At(b, p + 20)), "arguments");
  EXPECT_EQ(U32At(b, p + 24), 1u);
  EXPECT_EQ(TextAt(b, U32At(b, p + 28)), "i");
  EXPECT_EQ(f->length, 32u);
}

TEST(DataWriter, BadReferencesAreRefused) {
  struct Case {
    const char* name;
    uint8_t version;
    bool withCode;
    Ref ref;
    bool function;
  };
  const Case cases[] = {
      {"missing code entry", 15, true, {3, 0}, true},
      {"word past the bytecode (FUNC 15)", 15, true, {0, 12}, true},
      {"operand past the bytecode (FUNC 14)", 14, true, {0, 8}, true},
      {"operand past the bytecode (VARI)", 15, true, {0, 8}, false},
      {"no code chunk", 15, false, {0, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Writer w;
    General g;
    g.version = c.version;
    w.SetGeneral(g);
    // Three words of bytecode end at byte 12. A function reference of version 15 names the word
    // itself, so 12 is outside; in the other layouts the operand is 4 further, which makes 8 too
    // far.
    if (c.withCode) w.AddCode({"gml_x", Words({0, 0, 0})});
    if (c.function)
      w.AddFunction({"f", {c.ref}});
    else
      w.AddVariable({.name = "v", .refs = {c.ref}});
    std::vector<uint8_t> b;
    std::string err;
    EXPECT_FALSE(w.Build(&b, &err));
    EXPECT_FALSE(err.empty());
  }
  Writer w;
  w.AddRawChunk("TOOLONG");
  std::vector<uint8_t> b;
  std::string err;
  EXPECT_FALSE(w.Build(&b, &err));
  EXPECT_NE(err.find("TOOLONG"), std::string::npos);
}

TEST(DataWriter, MarksResolveAcrossChunks) {
  Writer w;
  Payload& rec = w.AddRawChunk("SPRT");
  rec.U32(0xAAAA);
  // The mark is taken before the second word, 4 bytes into the payload. It becomes a file offset
  // when the file is built, so another chunk can refer to it; -4 leads back to the first word.
  Mark m = rec.Here();
  rec.U32(0xBBBB);
  Payload& list = w.AddRawChunk("TPAG");
  list.U32(2).Offset(m).Offset(m, -4).Offset(Mark{});
  auto b = BuildOk(w);
  auto cs = Walk(b);
  uint32_t p = Find(cs, "TPAG")->payload;
  EXPECT_EQ(U32At(b, U32At(b, p + 4)), 0xBBBBu);
  EXPECT_EQ(U32At(b, U32At(b, p + 8)), 0xAAAAu);
  EXPECT_EQ(U32At(b, p + 12), 0u);
  EXPECT_EQ(w.MarkOffset(m), U32At(b, p + 4));
}

TEST(DataWriter, BrokenFileHelpers) {
  Writer w;
  w.SetGeneral(General{});
  w.AddRawChunk("TXTR").U32(1).U32(2);
  w.AddRawChunk("TXTR").U32(3);
  std::vector<uint8_t> good = BuildOk(w);
  Walk(good);

  ChunkSpan s = FindChunk(good, "TXTR", 1);
  ASSERT_TRUE(s.found);
  EXPECT_EQ(s.payloadPos, w.ChunkOffset("TXTR", 1));
  EXPECT_EQ(s.length, 4u);
  EXPECT_FALSE(FindChunk(good, "TXTR", 2).found);
  EXPECT_FALSE(FindChunk(good, "NONE").found);

  auto b = good;
  SetSizeWord(b, uint32_t(b.size() - 8 - 4));
  EXPECT_EQ(U32At(b, 4) + 12, b.size());

  b = good;
  SetFormTag(b, "MROF");
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "MROF");

  b = good;
  Truncate(b, b.size() - 2);  // the last chunk is cut, the size word still claims it
  EXPECT_EQ(b.size(), good.size() - 2);
  EXPECT_EQ(U32At(b, 4), U32At(good, 4));

  b = good;
  ASSERT_TRUE(SetChunkLength(b, "TXTR", 0x7FFFFFFF));
  EXPECT_EQ(U32At(b, FindChunk(good, "TXTR").tagPos + 4), 0x7FFFFFFFu);
  EXPECT_FALSE(SetChunkLength(b, "NONE", 1));

  b = good;
  // Offset 4 fits the first chunk's 8-byte payload but not the second's 4 bytes, so the same edit
  // on occurrence 1 is refused.
  ASSERT_TRUE(PutU32InChunk(b, "TXTR", 4, 0xFFFFFFFF, 0));
  EXPECT_EQ(U32At(b, FindChunk(good, "TXTR").payloadPos + 4), 0xFFFFFFFFu);
  EXPECT_FALSE(PutU32InChunk(b, "TXTR", 4, 1, 1));  // past that payload
  // Four bytes from 3 before the end would run one byte over.
  EXPECT_FALSE(PutU32(b, b.size() - 3, 1));
}

// ---------------------------------------------------------------- manifests

TEST(DataWriterManifest, MatchesTheSameFileBuiltInCode) {
  const char* json = R"({
    "strings": ["first"],
    "general": {"version": 15, "game_name": "Zg", "display_name": "Shown", "room_order": [2, 0],
                "function_usage": "0xFFFFFFFFFFFFFFFB", "display_flags": "0x4002", "fps": 50,
                "guid": "000102030405060708090a0b0c0d0e0f"},
    "options": {"layout": "old", "bits": 20, "constants": [["@@SleepMargin", "3"]], "words": {"4": -1}},
    "scripts": [{"name": "twl_Script_a", "code": 0}, null],
    "global_init": [0], "game_end": [],
    "code": [{"name": "gml_a", "words": [0, "0xF0000000", 0, 0], "locals": 2}],
    "variables": {"globals": 1, "instances": 2, "max_locals": 3,
                  "list": [{"name": "hp", "kind": "-5", "id": 0, "refs": [[0, 0], [0, 8]]}]},
    "functions": {"list": [{"name": "fn", "refs": [[0, 4]]}], "locals": [{"code": "gml_a", "names": ["i"]}]},
    "chunks": [{"tag": "FEAT", "items": [{"u32": 1}, {"string": "feature"}, {"inline": "here"},
                                          {"align": 4}, {"u16": 513}, {"hex": "ff"}, {"f32": 1.5}]}],
    "order": ["STRG"]
  })";
  std::vector<uint8_t> fromJson;
  std::string err;
  ASSERT_TRUE(WriteManifest(json, &fromJson, &err)) << err;

  Writer w;
  // Listed strings stand in the order of adding, so the calls have to follow the manifest for the
  // bytes to match.
  w.AddString("first");
  General g;
  g.version = 15;
  g.gameName = "Zg";
  g.displayName = "Shown";
  g.roomOrder = {2, 0};
  // The manifest gives this value as a hex string, as a JSON number read as a double could not
  // hold all 64 bits.
  g.functionUsage = 0xFFFFFFFFFFFFFFFBull;
  g.displayFlags = 0x4002;
  g.fps = 50;
  for (int i = 0; i < 16; ++i) g.guid[i] = uint8_t(i);
  w.SetGeneral(g);
  Options o;
  o.layout = Options::Layout::Old;
  // 20 is binary 10100, bits 2 and 4, which this layout stores as separate words at 8 and 16.
  o.bits = 20;
  o.constants = {{"@@SleepMargin", "3"}};
  o.words[4] = 0xFFFFFFFFu;
  w.SetOptions(o);
  w.AddScript({"twl_Script_a", 0});
  w.AddEmptyScript();
  w.AddGlobalInit(0);
  // An empty list in the manifest still asks for the chunk, so the writer has to be told to
  // include it.
  w.IncludeEmpty("QEND");
  w.AddCode({.name = "gml_a", .bytecode = Words({0, 0xF0000000u, 0, 0}), .locals = 2});
  w.SetVariableHead({1, 2, 3});
  w.AddVariable({.name = "hp", .instanceKind = -5, .id = 0, .refs = {{0, 0}, {0, 8}}});
  w.AddFunction({"fn", {{0, 4}}});
  w.AddCodeLocals({"gml_a", {"i"}});
  Payload& p = w.AddRawChunk("FEAT");
  p.U32(1).Text(w.AddString("feature"));
  p.InlineString("here");
  // Number, reference and in-place text take 4 + 4 + 9 = 17 bytes, so the alignment has a gap to
  // fill before the 16-bit value.
  p.Align(4).U16(513).U8(0xFF).F32(1.5f);
  w.SetChunkOrder({"STRG"});
  std::vector<uint8_t> fromCode = BuildOk(w);
  EXPECT_EQ(fromJson, fromCode);

  auto cs = Walk(fromJson);
  EXPECT_EQ(cs.front().tag, "STRG");
  EXPECT_NE(Find(cs, "QEND"), nullptr);  // present though empty
  const Chunk* optn = Find(cs, "OPTN");
  ASSERT_NE(optn, nullptr);
  EXPECT_EQ(U32At(fromJson, optn->payload + 8), 1u);   // bit 2
  EXPECT_EQ(U32At(fromJson, optn->payload + 16), 1u);  // bit 4
  EXPECT_EQ(U32At(fromJson, optn->payload + 4), 0xFFFFFFFFu);
}

TEST(DataWriterManifest, CorruptEditsMakeBrokenFiles) {
  // The outer braces are left off so that a list of edits can be joined to the same content. The
  // hex bytes read as the words 1 and 2.
  const std::string base = R"("general": {}, "chunks": [{"tag": "TXTR", "hex": "0100000002000000"}])";
  std::vector<uint8_t> good;
  std::string err;
  ASSERT_TRUE(WriteManifest("{" + base + "}", &good, &err)) << err;
  ChunkSpan tx = FindChunk(good, "TXTR");
  ASSERT_TRUE(tx.found);

  struct Case {
    const char* edits;
    size_t size;
    size_t pos;
    uint32_t value;
  };
  // A negative truncate size counts from the end and a positive one is the new size. RIFF read as
  // a little-endian word is 0x46464952.
  const Case cases[] = {
      {R"({"op": "size_word", "value": 4})", good.size(), 4, 4},
      {R"({"op": "truncate", "size": -3})", good.size() - 3, 4, uint32_t(good.size() - 8)},
      {R"({"op": "truncate", "size": 20})", 20, 4, uint32_t(good.size() - 8)},
      {R"({"op": "chunk_length", "tag": "TXTR", "value": "0xFFFFFFF0"})", good.size(), tx.tagPos + 4, 0xFFFFFFF0u},
      {R"({"op": "put_u32", "tag": "TXTR", "at": 4, "value": 99999999})", good.size(), tx.payloadPos + 4, 99999999u},
      {R"({"op": "put_u32", "pos": 8, "value": 1})", good.size(), 8, 1},
      {R"({"op": "form_tag", "value": "RIFF"})", good.size(), 0, 0x46464952u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edits);
    std::vector<uint8_t> b;
    ASSERT_TRUE(WriteManifest("{" + base + R"(, "corrupt": [)" + c.edits + "]}", &b, &err)) << err;
    ASSERT_EQ(b.size(), c.size);
    EXPECT_EQ(U32At(b, c.pos), c.value);
    // Everything else is as before.
    size_t differ = 0;
    for (size_t i = 0; i < b.size(); ++i) differ += b[i] != good[i];
    // Each edit replaces at most one word, and a truncated file keeps its remaining bytes, so no
    // more than 4 bytes may differ.
    EXPECT_LE(differ, 4u);
  }
}

TEST(DataWriterManifest, ErrorsNameTheKey) {
  struct Case {
    const char* json;
    const char* mention;
  };
  // Values fail for range (version 300, u8 256), form (a guid of 4 digits, a word offset of 6 that
  // is not a multiple of 4) or content: the bare file has 8 bytes, so cutting off 9 is impossible.
  const Case cases[] = {
      {"{", "JSON"},
      {"[]", "manifest"},
      {R"({"genral": {}})", "genral"},
      {R"({"general": {"version": 300}})", "general.version"},
      {R"({"general": {"version": "x"}})", "general.version"},
      {R"({"general": {"window_width": 1.5}})", "general.window_width"},
      {R"({"general": {"guid": "0011"}})", "general.guid"},
      {R"({"general": {"tag": "GEN"}})", "general.tag"},
      {R"({"options": {"layout": "newest"}})", "options.layout"},
      {R"({"options": {"constants": [["a"]]}})", "options.constants[0]"},
      {R"({"options": {"words": {"6": 1}}})", "options.words.6"},
      {R"({"chunks": [{"tag": "ABCDE"}]})", "chunks[0].tag"},
      {R"({"chunks": [{"tag": "ABCD", "hex": "zz"}]})", "chunks[0].hex"},
      {R"({"chunks": [{"tag": "ABCD", "items": [{"u9": 1}]}]})", "u9"},
      {R"({"chunks": [{"tag": "ABCD", "items": [{"u8": 256}]}]})", "u8"},
      {R"({"code": [{"name": "a", "words": [1]}], "functions": {"list": [{"name": "f", "refs": [[0, 4]]}]}})",
       "past the bytecode"},
      {R"({"variables": {"list": [{"name": "v", "refs": [[0]]}]}})", "refs[0]"},
      {R"({"order": ["STRG", 5]})", "order[1]"},
      {R"({"corrupt": [{"op": "chunk_length", "tag": "NONE", "value": 1}]})", "NONE"},
      {R"({"corrupt": [{"op": "explode"}]})", "explode"},
      {R"({"corrupt": [{"op": "truncate", "size": -9}]})", "corrupt[0].size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    std::vector<uint8_t> b = {1, 2, 3};
    std::string err;
    EXPECT_FALSE(WriteManifest(c.json, &b, &err));
    EXPECT_NE(err.find(c.mention), std::string::npos) << err;
    EXPECT_EQ(b, (std::vector<uint8_t>{1, 2, 3})) << "output changed on failure";
  }
}

}  // namespace DataWriter_test
