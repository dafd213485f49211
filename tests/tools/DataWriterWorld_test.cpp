// Object and room chunks of the data-file writer, read back through their
// file offsets the way a loader follows them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "datawriter/DataWriter.h"

namespace DataWriterWorld_test {

using namespace twdata;

namespace {

struct File {
  std::vector<uint8_t> b;

  uint32_t U32(size_t pos) const {
    EXPECT_LE(pos + 4, b.size()) << "read past the end at " << pos;
    // EXPECT_LE records a failure but does not return, so this check keeps the copy below inside
    // the buffer.
    if (pos + 4 > b.size()) return 0;
    uint32_t v;
    std::memcpy(&v, b.data() + pos, 4);
    return v;
  }
  int32_t I32(size_t pos) const { return int32_t(U32(pos)); }
  // Four bytes are read and the upper half dropped, so the field needs four readable bytes. A word
  // 0x00030005 gives 5.
  uint16_t U16(size_t pos) const { return uint16_t(U32(pos) & 0xFFFF); }
  float F32(size_t pos) const {
    uint32_t u = U32(pos);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
  }
  // A text reference: offset of the first character, length word before it.
  std::string Text(size_t pos) const {
    uint32_t at = U32(pos);
    // Offset 0 stands for no text and has to be caught here, as at - 4 would wrap round. For
    // "obj_base" the length word is 8 and the terminator is at at + 8.
    if (at == 0) return "<none>";
    uint32_t len = U32(at - 4);
    EXPECT_LE(at + len + 1, b.size());
    EXPECT_EQ(b[at + len], 0);
    return std::string(reinterpret_cast<const char*>(b.data() + at), len);
  }
};

// Builds the file with a non-fatal check, because ASSERT_TRUE cannot be used in a function that
// returns a value. Offsets asked of the writer afterwards refer to this build.
File BuildFile(Writer& w) {
  File f;
  std::string error;
  EXPECT_TRUE(w.Build(&f.b, &error)) << error;
  return f;
}

General Header(uint8_t version) {
  General g;
  g.version = version;
  return g;
}

// Every event of an object as (type, subtype, code index or -1 when the entry has no action).
struct ReadEvent {
  uint32_t type;
  int32_t subtype;
  int32_t code;
  bool operator==(const ReadEvent&) const = default;
};

// Follows three levels: the table holds a count and one list offset per type, each list a count
// and entry offsets, and each entry a subtype, an action count and action offsets. The type is not
// stored in an entry; it is the list's place in the table.
std::vector<ReadEvent> ReadEvents(const File& f, uint32_t table) {
  std::vector<ReadEvent> out;
  uint32_t types = f.U32(table);
  for (uint32_t t = 0; t < types; ++t) {
    uint32_t list = f.U32(table + 4 + 4 * t);
    uint32_t n = f.U32(list);
    for (uint32_t e = 0; e < n; ++e) {
      uint32_t entry = f.U32(list + 4 + 4 * e);
      uint32_t actions = f.U32(entry + 4);
      // The code index is 32 bytes into the first action. An entry without actions has no such
      // offset to follow and reads as -1.
      int32_t code = actions ? f.I32(f.U32(entry + 8) + 32) : -1;
      out.push_back({t, f.I32(entry), code});
    }
  }
  return out;
}

// An empty object keeps its slot, so later objects keep their indices; the file holds offset 0 for
// it.
Object EmptyObject() {
  Object o;
  o.empty = true;
  return o;
}

Room EmptyRoom() {
  Room r;
  r.empty = true;
  return r;
}

}  // namespace

// The record layout moves with the format version: physics from 6, friction,
// awake and kinematic from 9; the event table always follows the points.
class ObjectLayout : public ::testing::TestWithParam<int> {};

// The child sets fields away from their defaults to expose swapped or shifted words, while the
// base, given just a name and events, shows the defaults. Between them is an empty slot, so the
// child has index 2.
TEST_P(ObjectLayout, RecordsAndEventTablesReadBack) {
  const uint8_t version = uint8_t(GetParam());
  Writer w;
  w.SetGeneral(Header(version));
  Object base;
  base.name = "obj_base";
  base.events = {{0, 0, 3}, {3, 0, 4}, {4, 1, 5}};
  Object child;
  child.name = "obj_child";
  child.sprite = 7;
  child.visible = false;
  child.managed = true;
  child.solid = true;
  child.depth = -20;
  child.persistent = true;
  child.parent = 0;
  child.mask = 2;
  child.usesPhysics = true;
  child.shape = 2;
  child.friction = 0.75f;
  child.kinematic = true;
  child.points = {{1.5f, 2.5f}, {-3.0f, 4.0f}};
  child.events = {{3, 0, 9}, {8, 64, -1}, {3, 2, 10}};
  AddObjects(w, {base, EmptyObject(), child});
  File f = BuildFile(w);

  const uint32_t chunk = w.ChunkOffset("OBJT");
  ASSERT_NE(chunk, 0u);
  ASSERT_EQ(f.U32(chunk), 3u);
  EXPECT_EQ(f.U32(chunk + 8), 0u) << "empty slot";
  // The count and three offsets fill the first 16 bytes, which is why no record can start before
  // chunk + 16.
  const uint32_t rb = f.U32(chunk + 4), rc = f.U32(chunk + 12);
  // Records lie inside the chunk.
  for (uint32_t r : {rb, rc}) {
    EXPECT_GE(r, chunk + 16);
    EXPECT_LT(r, chunk + w.ChunkLength("OBJT"));
  }
  EXPECT_EQ(f.Text(rb), "obj_base");
  EXPECT_EQ(f.I32(rb + 4), -1);
  EXPECT_EQ(f.U32(rb + 8), 1u);
  EXPECT_EQ(f.I32(rb + 28), -1);

  EXPECT_EQ(f.Text(rc), "obj_child");
  EXPECT_EQ(f.I32(rc + 4), 7);
  EXPECT_EQ(f.U32(rc + 8), 0u);
  EXPECT_EQ(f.U32(rc + 12), 1u);
  EXPECT_EQ(f.U32(rc + 16), 1u);
  EXPECT_EQ(f.I32(rc + 20), -20);
  EXPECT_EQ(f.U32(rc + 24), 1u);
  EXPECT_EQ(f.I32(rc + 28), 0);
  EXPECT_EQ(f.I32(rc + 32), 2);

  uint32_t tableB, tableC;
  // Before version 6 the points and physics words are absent, and the event table follows the mask
  // at 32 directly.
  if (version < 6) {
    tableB = rb + 36;
    tableC = rc + 36;
  } else {
    EXPECT_EQ(f.U32(rc + 36), 1u);
    EXPECT_EQ(f.I32(rc + 44), 2);
    EXPECT_EQ(f.I32(rc + 68), 2);
    // Friction, awake and kinematic add 12 bytes, moving the points from 72 to 84. The base has no
    // points, so its table starts right there; the child's two points of 8 bytes put its table 16
    // further on.
    uint32_t pts = version >= 9 ? 84 : 72;
    if (version >= 9) {
      EXPECT_FLOAT_EQ(f.F32(rc + 72), 0.75f);
      EXPECT_EQ(f.U32(rc + 76), 1u);
      EXPECT_EQ(f.U32(rc + 80), 1u);
    }
    EXPECT_FLOAT_EQ(f.F32(rc + pts), 1.5f);
    EXPECT_FLOAT_EQ(f.F32(rc + pts + 12), 4.0f);
    tableB = rb + pts;
    tableC = rc + pts + 16;
  }
  EXPECT_EQ(ReadEvents(f, tableB), (std::vector<ReadEvent>{{0, 0, 3}, {3, 0, 4}, {4, 1, 5}}));
  EXPECT_EQ(f.U32(tableC), 9u) << "type count is the highest type + 1";
  // Entries come grouped by type, in the given order within a type.
  EXPECT_EQ(ReadEvents(f, tableC), (std::vector<ReadEvent>{{3, 0, 9}, {3, 2, 10}, {8, 64, -1}}));
}

// Version 5 takes the branch without physics, 8 the one without the friction words, and 14 and 17
// the full record.
INSTANTIATE_TEST_SUITE_P(Versions, ObjectLayout, ::testing::Values(5, 8, 14, 17));

TEST(ObjectLayout, ExplicitTypeCountWritesEmptyTypeLists) {
  Writer w;
  Object o;
  o.name = "obj_plain";
  // With no events the highest type would not call for any lists, so the count is asked for
  // outright; all 15 lists must exist and hold zero entries.
  o.eventTypes = 15;
  AddObjects(w, {o});
  File f = BuildFile(w);
  uint32_t rec = f.U32(w.ChunkOffset("OBJT") + 4);
  uint32_t table = rec + 84;
  ASSERT_EQ(f.U32(table), 15u);
  for (uint32_t t = 0; t < 15; ++t) EXPECT_EQ(f.U32(f.U32(table + 4 + 4 * t)), 0u) << t;
}

TEST(RoomLayout, RecordAndListsReadBack) {
  Writer w;
  Room r;
  r.name = "rm_start";
  r.caption = "Start";
  r.width = 320;
  r.height = 240;
  r.speed = 60;
  r.persistent = true;
  r.colour = 0x123456;
  r.showColour = false;
  r.creationCode = 11;
  r.flags = 5;
  r.recordVersion = 3;
  r.physics = true;
  r.gravityY = 9.8f;
  // Fields not named keep their defaults, and several checks below rely on that, such as the
  // second view's 32 and -1.
  r.backgrounds = {{.visible = 1, .index = 4, .x = 8, .stretch = 1}};
  r.views = {{.enabled = 1, .x = 10, .w = 160, .follow = 2}, {}};
  r.instances = {{.x = 16, .y = 32, .object = 1, .id = 100001, .creationCode = 6, .colour = 0x80FF0000u},
                 {.x = -5, .y = 7, .object = 0, .id = 100002, .rotation = 90.0f}};
  r.tiles = {{.x = 1, .y = 2, .background = 3, .id = 10000001, .xscale = 2.0f}};
  AddRooms(w, {EmptyRoom(), r});
  File f = BuildFile(w);

  const uint32_t chunk = w.ChunkOffset("ROOM");
  ASSERT_EQ(f.U32(chunk), 2u);
  EXPECT_EQ(f.U32(chunk + 4), 0u);
  const uint32_t rec = f.U32(chunk + 8);
  EXPECT_EQ(f.Text(rec), "rm_start");
  EXPECT_EQ(f.Text(rec + 4), "Start");
  EXPECT_EQ(f.I32(rec + 8), 320);
  EXPECT_EQ(f.I32(rec + 12), 240);
  EXPECT_EQ(f.I32(rec + 16), 60);
  EXPECT_EQ(f.U32(rec + 20), 1u);
  EXPECT_EQ(f.U32(rec + 24), 0x123456u);
  EXPECT_EQ(f.U32(rec + 28), 0u);
  EXPECT_EQ(f.I32(rec + 32), 11);
  // Flags and record version share the word at 36: 5 in the low half and 3 in the high half give
  // 0x00030005.
  EXPECT_EQ(f.U16(rec + 36), 5);
  EXPECT_EQ(f.U32(rec + 36) >> 16, 3u);
  EXPECT_EQ(f.U32(rec + 56), 1u);
  EXPECT_FLOAT_EQ(f.F32(rec + 80), 9.8f);

  // The four lists at 40, 44, 48 and 52 have one shape: a count, then the offset of each record.
  uint32_t bg = f.U32(rec + 40);
  ASSERT_EQ(f.U32(bg), 1u);
  uint32_t b0 = f.U32(bg + 4);
  EXPECT_EQ(f.I32(b0), 1);
  EXPECT_EQ(f.I32(b0 + 8), 4);
  EXPECT_EQ(f.I32(b0 + 12), 8);
  EXPECT_EQ(f.I32(b0 + 20), 1) << "htiled default";
  EXPECT_EQ(f.I32(b0 + 36), 1);

  uint32_t views = f.U32(rec + 44);
  ASSERT_EQ(f.U32(views), 2u);
  uint32_t v0 = f.U32(views + 4), v1 = f.U32(views + 8);
  EXPECT_EQ(v1 - v0, 56u);
  EXPECT_EQ(f.I32(v0), 1);
  EXPECT_EQ(f.I32(v0 + 4), 10);
  EXPECT_EQ(f.I32(v0 + 12), 160);
  EXPECT_EQ(f.I32(v0 + 52), 2);
  EXPECT_EQ(f.I32(v1 + 36), 32);
  EXPECT_EQ(f.I32(v1 + 52), -1);

  uint32_t insts = f.U32(rec + 48);
  ASSERT_EQ(f.U32(insts), 2u);
  uint32_t i0 = f.U32(insts + 4), i1 = f.U32(insts + 8);
  EXPECT_EQ(f.I32(i0), 16);
  EXPECT_EQ(f.I32(i0 + 4), 32);
  EXPECT_EQ(f.I32(i0 + 8), 1);
  EXPECT_EQ(f.I32(i0 + 12), 100001);
  EXPECT_EQ(f.I32(i0 + 16), 6);
  EXPECT_FLOAT_EQ(f.F32(i0 + 20), 1.0f);
  EXPECT_EQ(f.U32(i0 + 36), 0x80FF0000u);
  EXPECT_EQ(f.I32(i0 + 44), -1);
  EXPECT_EQ(f.I32(i1), -5);
  EXPECT_EQ(f.I32(i1 + 12), 100002);
  EXPECT_FLOAT_EQ(f.F32(i1 + 40), 90.0f);

  uint32_t tiles = f.U32(rec + 52);
  ASSERT_EQ(f.U32(tiles), 1u);
  uint32_t t0 = f.U32(tiles + 4);
  EXPECT_EQ(f.I32(t0 + 8), 3);
  EXPECT_EQ(f.I32(t0 + 32), 10000001);
  EXPECT_FLOAT_EQ(f.F32(t0 + 36), 2.0f);
  EXPECT_EQ(f.U32(t0 + 44), 0xFFFFFFFFu);

  // Record version 3: both the layer and the sequence list exist and are empty.
  ASSERT_NE(f.U32(rec + 88), 0u);
  // The offsets are checked first because reading through a 0 would land on the file's opening
  // tag.
  ASSERT_NE(f.U32(rec + 92), 0u);
  EXPECT_EQ(f.U32(f.U32(rec + 88)), 0u);
  EXPECT_EQ(f.U32(f.U32(rec + 92)), 0u);
  // Everything lies inside the chunk.
  EXPECT_LE(t0 + 48, chunk + w.ChunkLength("ROOM"));
}

TEST(WorldManifest, ObjectsAndRoomsMatchTheStructs) {
  // Accepted spellings are mixed here: a parent index and a colour as strings, 1 for true, null
  // for an empty slot. Keys left out must take the same defaults as the struct fields, or the
  // bytes differ.
  const char* json = R"({
    "general": {"version": 14, "room_order": [0]},
    "objects": [{"name": "obj_a", "solid": true, "events": [{"type": 0, "subtype": 0, "code": 1}]},
                null,
                {"name": "obj_b", "parent": "0", "points": [[1, 2]]}],
    "rooms": [{"name": "rm_a", "width": 320, "persistent": 1,
               "instances": [{"x": 4, "y": 5, "object": 2, "id": 100001, "colour": "0xFF00FF00"}],
               "views": [{"enabled": 1, "follow": 0}], "tiles": [{"id": 7}]}]
  })";
  std::vector<uint8_t> fromJson;
  std::string error;
  ASSERT_TRUE(WriteManifest(json, &fromJson, &error)) << error;

  Writer w;
  General g = Header(14);
  g.roomOrder = {0};
  w.SetGeneral(g);
  Object a;
  a.name = "obj_a";
  a.solid = true;
  a.events = {{0, 0, 1}};
  Object b;
  b.name = "obj_b";
  b.parent = 0;
  b.points = {{1.0f, 2.0f}};
  AddObjects(w, {a, EmptyObject(), b});
  Room r;
  r.name = "rm_a";
  r.width = 320;
  r.persistent = true;
  r.instances = {{.x = 4, .y = 5, .object = 2, .id = 100001, .colour = 0xFF00FF00u}};
  r.views = {{.enabled = 1, .follow = 0}};
  r.tiles = {{.id = 7}};
  AddRooms(w, {r});
  std::vector<uint8_t> fromStructs;
  ASSERT_TRUE(w.Build(&fromStructs, &error)) << error;
  EXPECT_EQ(fromJson, fromStructs);
}

TEST(WorldManifest, BadEntriesNameTheirKey) {
  struct Case {
    const char* json;
    const char* where;
  } cases[] = {
      {R"({"objects": [{"name": 3}]})", "objects[0].name"},
      {R"({"objects": [{"events": [{"type": "x"}]}]})", "objects[0].events[0].type"},
      {R"({"objects": [{"points": [[1]]}]})", "objects[0].points[0]"},
      {R"({"rooms": [{"instances": [7]}]})", "rooms[0].instances[0]"},
      {R"({"rooms": [{"flags": 70000}]})", "rooms[0].flags"},
      {R"({"rooms": {}})", "rooms"},
  };
  // The path is searched for within the message, so the rest of the wording is free. Paths carry
  // the index of the array element they pass through; 70000 fails because the flags have 16 bits.
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_FALSE(WriteManifest(c.json, &bytes, &error)) << c.json;
    EXPECT_NE(error.find(c.where), std::string::npos) << c.json << " -> " << error;
  }
}

}  // namespace DataWriterWorld_test
