// Rooms and the room table: loading from data files made by the writer, the
// checks on broken records, room order, room_add/room_duplicate/room_assign,
// running copies with their instances, the persistent carry and removal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/GC.h"
#include "core/ScriptRef.h"
#include "script/Code_Variable.h"
#include "script/CompiledLinkage.h"
#include "script/Exception.h"
#include "datawriter/DataWriter.h"
#include "shell/GameData.h"
#include "support/WorldGame.h"
#include "world/Event.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"
#include "world/MainLoop.h"
#include "world/Object_Class.h"
#include "world/Object_Main.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"
#include "world/Run_Main.h"

namespace Room_test {

namespace {

struct Built {
  std::vector<uint8_t> bytes;
  uint32_t chunk = 0, length = 0;
};

Built BuildRooms(const std::vector<twdata::Room>& rooms) {
  twdata::Writer w;
  twdata::AddRooms(w, rooms);
  Built b;
  std::string error;
  EXPECT_TRUE(w.Build(&b.bytes, &error)) << error;
  b.chunk = w.ChunkOffset("ROOM");
  b.length = w.ChunkLength("ROOM");
  return b;
}

bool Load(const Built& b) { return Room_Load(b.bytes.data(), b.bytes.size(), b.chunk, b.length); }

twdata::Room SampleRoom() {
  twdata::Room r;
  r.name = "rm_field";
  r.caption = "Field";
  r.width = 1024;
  r.height = 768;
  r.speed = 60;
  r.persistent = true;
  r.colour = 0x102030;
  r.flags = 1 | 4;
  r.physics = true;
  r.gravityX = -2.5f;
  r.gravityY = 9.8f;
  r.backgrounds = {{.visible = 1, .index = 3, .x = 5, .hspeed = 2}};
  r.views = {{.enabled = 1, .x = 16, .y = 8, .w = 320, .h = 240, .follow = 4}};
  r.instances = {{.x = 10, .y = 20, .object = 0, .id = 100001, .xscale = 2.0f, .colour = 0x80123456u},
                 {.x = 30, .y = 40, .object = -1, .id = 100002},
                 {.x = 50, .y = 60, .object = 1, .id = 100003, .imageIndex = 3, .rotation = 45.0f}};
  r.tiles = {{.x = 4, .y = 8, .background = 2, .id = 10000001, .colour = 0x7F00FF00u}};
  return r;
}

twdata::Room Named(const char* name) {
  twdata::Room r;
  r.name = name;
  return r;
}

twdata::Room Empty() {
  twdata::Room r;
  r.empty = true;
  return r;
}

std::vector<int> ActiveIds(const CRoom* room) {
  std::vector<int> ids;
  for (CInstance* i = room->active.head; i != nullptr; i = i->nextInRoom) ids.push_back(i->id);
  return ids;
}

class RoomTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Room_Init();
    lastInstanceId = 100010;
  }
  void TearDown() override {
    Room_FreeAll();
    InstanceIdMap_Clear();
  }
};

}  // namespace

TEST_F(RoomTest, LoadsRecordsNamesAndEmptySlots) {
  Built b = BuildRooms({SampleRoom(), Empty(), Named("rm_Other")});
  ASSERT_TRUE(Load(b));
  EXPECT_EQ(Room_GetCount(), 3);
  EXPECT_EQ(Room_CountExisting(), 2);
  EXPECT_TRUE(Room_Exists(0));
  EXPECT_FALSE(Room_Exists(1));
  EXPECT_FALSE(Room_Exists(3));
  EXPECT_FALSE(Room_Exists(-1));
  EXPECT_EQ(Room_Find(1), nullptr);
  EXPECT_STREQ(Room_GetName(1), "<undefined>");
  EXPECT_STREQ(Room_GetName(2), "rm_Other");
  EXPECT_EQ(Room_FindByName("rm_field"), 0);
  EXPECT_EQ(Room_FindByName("rm_other"), -1) << "names compare case-sensitively";

  CRoom* r = Room_Find(0);
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r->caption, "Field");
  EXPECT_EQ(r->width, 1024);
  EXPECT_EQ(r->height, 768);
  EXPECT_EQ(r->speed, 60);
  EXPECT_TRUE(r->persistent);
  EXPECT_EQ(r->colour, 0x102030u);
  EXPECT_TRUE(r->viewsEnabled);
  EXPECT_FALSE(r->clearViewBackground);
  EXPECT_FALSE(r->clearDisplay) << "flag bit 2 keeps the display";
  EXPECT_TRUE(Room_Find(2)->clearDisplay);
  EXPECT_TRUE(r->physicsWorldEnabled);
  EXPECT_EQ(r->gravityY, 9) << "gravity is truncated to whole units";
  EXPECT_EQ(r->gravityX, -2);
  EXPECT_TRUE(r->backgrounds[0].visible);
  EXPECT_EQ(r->backgrounds[0].index, 3);
  EXPECT_FLOAT_EQ(r->backgrounds[0].x, 5.0f);
  EXPECT_EQ(r->backgrounds[1].index, -1);
  EXPECT_TRUE(r->views[0].visible);
  EXPECT_FLOAT_EQ(r->views[0].w, 320.0f);
  EXPECT_EQ(r->views[0].follow, 4);
  EXPECT_EQ(r->views[1].portW, 640);
  ASSERT_EQ(r->instanceCount, 3);
  EXPECT_EQ(r->instanceTable[2].id, 100003);
  EXPECT_EQ(r->instanceTable[0].colour, 0x80123456u);
  ASSERT_EQ(r->tileCount, 1);
  EXPECT_EQ(r->tiles[0].blend, 0x00FF00);
  EXPECT_NEAR(r->tiles[0].alpha, 127.0f / 255.0f, 1e-6);
  EXPECT_EQ(r->tiles[0].id, 10000001);
}

// Every offset of the chunk is checked: each corruption fails the load
// cleanly (no read outside the image) and leaves no rooms behind.
TEST_F(RoomTest, BrokenOffsetsFailTheLoad) {
  struct Case {
    const char* what;
    uint32_t at;  // offset of the word inside the first room record (or -1: the chunk count)
    uint32_t value;
  } cases[] = {
      {"room count past the chunk", 0xFFFFFFFF, 1000},
      {"record offset past the file", 0xFFFFFFFE, 0x7FFFFFF0},
      {"name past the file", 0, 0x7FFFFFF0},
      {"caption past the file", 4, 0xFFFFFFF0},
      {"background list past the file", 40, 0x7FFFFFF0},
      {"view list past the file", 44, 0xFFFFFFFC},
      {"instance list past the file", 48, 0x7FFFFFF0},
      {"tile list past the file", 52, 0x7FFFFFF0},
  };
  for (const Case& c : cases) {
    Built b = BuildRooms({SampleRoom()});
    uint32_t record;
    std::memcpy(&record, b.bytes.data() + b.chunk + 4, 4);
    uint32_t pos = c.at == 0xFFFFFFFF ? b.chunk : c.at == 0xFFFFFFFE ? b.chunk + 4 : record + c.at;
    std::memcpy(b.bytes.data() + pos, &c.value, 4);
    EXPECT_FALSE(Load(b)) << c.what;
    EXPECT_EQ(Room_CountExisting(), 0) << c.what;
  }
  // A list whose count runs past the file, and one with a record offset past it.
  for (uint32_t word : {0u, 4u}) {
    Built b = BuildRooms({SampleRoom()});
    uint32_t record, list;
    std::memcpy(&record, b.bytes.data() + b.chunk + 4, 4);
    std::memcpy(&list, b.bytes.data() + record + 48, 4);
    uint32_t bad = word == 0 ? 0x10000000u : uint32_t(b.bytes.size() - 8);
    std::memcpy(b.bytes.data() + list + word, &bad, 4);
    EXPECT_FALSE(Load(b)) << "instance list word " << word;
  }
  EXPECT_FALSE(Room_Load(nullptr, 0, 0, 0));
}

// The ROOM chunk of a data file that zwrite makes from a manifest.
Built BuildFromManifest(const std::string& json) {
  Built b;
  std::string error;
  EXPECT_TRUE(twdata::WriteManifest(json, &b.bytes, &error)) << error;
  // FORM header, then chunks {tag, u32 length, payload}.
  for (size_t at = 8; at + 8 <= b.bytes.size();) {
    uint32_t length;
    std::memcpy(&length, b.bytes.data() + at + 4, 4);
    if (std::memcmp(b.bytes.data() + at, "ROOM", 4) == 0) {
      b.chunk = uint32_t(at + 8);
      b.length = length;
      break;
    }
    at += 8 + size_t(length);
  }
  EXPECT_NE(b.chunk, 0u) << "no ROOM chunk";
  return b;
}

// Gravity is read in whole units. A value outside the int32 range is held to
// it; NaN or an infinity is no gravity at all, and the room fails to load.
TEST_F(RoomTest, GravityIsHeldToTheIntRangeAndNonFiniteGravityFailsTheLoad) {
  struct Case {
    const char* gravityX;
    bool loads;
    int32_t expected;
  } cases[] = {
      {"-2.5", true, -2},
      {"1e10", true, INT32_MAX},
      {"-1e10", true, INT32_MIN},
      {"2147483648.0", true, INT32_MAX},
      {"Infinity", false, 0},
      {"NaN", false, 0},
      {"-Infinity", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gravityX);
    GameData_ClearLoadError();
    const std::string json = std::string(R"({"general": {"version": 14}, "rooms": [{"name": "rm_g", "physics": true,
        "gravity_x": )") + c.gravityX + R"(, "gravity_y": 9.8}]})";
    Built b = BuildFromManifest(json);
    ASSERT_EQ(Load(b), c.loads);
    if (c.loads) {
      EXPECT_EQ(Room_Find(0)->gravityX, c.expected);
      EXPECT_EQ(Room_Find(0)->gravityY, 9);
    } else {
      EXPECT_EQ(Room_CountExisting(), 0);
      EXPECT_NE(std::string(GameData_GetLoadError()).find("room 0: room gravity is not a finite number"),
                std::string::npos)
          << GameData_GetLoadError();
    }
  }
  GameData_ClearLoadError();
}

// A second read of the chunk replaces the templates of the first.
TEST_F(RoomTest, ASecondReadReplacesTheFirstTemplates) {
  ASSERT_TRUE(Load(BuildRooms({SampleRoom(), Named("rm_b"), Named("rm_c")})));
  ASSERT_TRUE(Load(BuildRooms({Named("rm_new")})));
  EXPECT_EQ(Room_GetCount(), 1);
  EXPECT_STREQ(Room_GetName(0), "rm_new");
  EXPECT_EQ(Room_Find(0)->instanceCount, 0);
  EXPECT_FALSE(Room_Exists(2));
  EXPECT_EQ(Room_FindByName("rm_c"), -1);
}

// The room order sits at a version-dependent place of the general header.
TEST_F(RoomTest, RoomOrderFollowsTheHeaderVersion) {
  for (int version : {7, 8, 9, 10, 11, 12, 13, 14, 16}) {
    twdata::Writer w;
    twdata::General g;
    g.version = uint8_t(version);
    g.roomOrder = {2, 0, 1};
    w.SetGeneral(g);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(w.Build(&bytes));
    ASSERT_TRUE(Room_LoadOrder(bytes.data() + w.ChunkOffset("GEN8"), w.ChunkLength("GEN8"))) << version;
    EXPECT_EQ(Room_First(), 2) << version;
    EXPECT_EQ(Room_Last(), 1) << version;
    EXPECT_EQ(Room_Next(2), 0) << version;
  }
  const uint8_t tooShort[8] = {0, 14};
  EXPECT_FALSE(Room_LoadOrder(tooShort, sizeof tooShort));
}

TEST_F(RoomTest, NextAndPreviousFollowTheOrder) {
  const int32_t order[] = {3, 1, 4, 1, 5};
  Room_SetOrder(order, 5);
  struct Case {
    int room, next, previous;
  } cases[] = {{3, 1, -1}, {1, 4, 3}, {4, 1, 1}, {5, -1, 1}, {9, -1, -1}, {-1, -1, -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(Room_Next(c.room), c.next) << c.room;
    EXPECT_EQ(Room_Previous(c.room), c.previous) << c.room;
  }
  Room_SetOrder(nullptr, 0);
  EXPECT_EQ(Room_First(), -1);
  EXPECT_EQ(Room_Last(), -1);
}

TEST_F(RoomTest, RoomAddAndDuplicate) {
  std::vector<twdata::Room> rooms;
  for (int i = 0; i < 23; ++i) rooms.push_back(Named(("rm_" + std::to_string(i)).c_str()));
  rooms[5] = SampleRoom();
  ASSERT_TRUE(Load(BuildRooms(rooms)));
  const int32_t order[] = {0, 5, 22};
  Room_SetOrder(order, 3);
  EXPECT_EQ(Room_Add(), 23);
  EXPECT_EQ(Room_Add(), 24);
  EXPECT_STREQ(Room_GetName(23), "__newroom23");
  EXPECT_STREQ(Room_GetName(24), "__newroom24");
  EXPECT_EQ(Room_Find(24)->speed, 30);
  EXPECT_EQ(Room_Next(23), -1) << "added rooms are not in the order";
  EXPECT_EQ(Room_Next(22), -1);
  EXPECT_EQ(Room_Previous(0), -1);

  EXPECT_EQ(Room_Duplicate(99), -1);
  EXPECT_EQ(Room_Duplicate(1000000), -1);
  const int dup = Room_Duplicate(5);
  ASSERT_EQ(dup, 25);
  EXPECT_STREQ(Room_GetName(dup), "__newroom25");
  CRoom* copy = Room_Find(dup);
  EXPECT_EQ(copy->width, 1024);
  EXPECT_EQ(copy->active.count, 0) << "duplicating makes no instances";
  ASSERT_EQ(copy->instanceCount, 3);
  // The duplicate's table is its own: clearing and growing the source leaves it.
  Room_Find(5)->FreeInstanceTable();
  Room_Find(5)->AddInstanceEntry(1, 1, 0);
  EXPECT_EQ(copy->instanceCount, 3);
  EXPECT_EQ(copy->instanceTable[2].id, 100003);

  EXPECT_FALSE(Room_Assign(1, 99));
  EXPECT_FALSE(Room_Assign(99, 1));
  EXPECT_TRUE(Room_Assign(1, dup));
  EXPECT_EQ(Room_Find(1)->width, 1024);
}

TEST_F(RoomTest, AddedEntriesContinueTheInstanceIds) {
  ASSERT_TRUE(Load(BuildRooms({Named("rm_a"), Named("rm_b")})));
  lastInstanceId = 100500;
  EXPECT_EQ(Room_Find(0)->AddInstanceEntry(3.9f, -2.7f, 1), 100501);
  EXPECT_EQ(Room_Find(1)->AddInstanceEntry(0, 0, 1), 100502);
  CRoom* room = Room_Find(1);
  CInstance* made = room->CreateInstance(1, 2, -1);
  EXPECT_EQ(made->id, 100503);
  const RoomInstanceEntry& e = Room_Find(0)->instanceTable[0];
  EXPECT_EQ(e.x, 3);
  EXPECT_EQ(e.y, -2);
  EXPECT_EQ(e.colour, 0xFFFFFFFFu);
  EXPECT_FLOAT_EQ(e.imageSpeed, 1.0f);
  EXPECT_EQ(Instance_FindById(100503), made);
}

TEST_F(RoomTest, RunCopyMakesTheTemplateInstancesInOrder) {
  ASSERT_TRUE(Load(BuildRooms({SampleRoom()})));
  CRoom* run = Room_MakeRunCopy(0);
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(Room_MakeRunCopy(7), nullptr);
  // The entry with object -1 is skipped.
  EXPECT_EQ(ActiveIds(run), (std::vector<int>{100001, 100003}));
  ASSERT_EQ(run->creationOrderCount, 2);
  EXPECT_EQ(run->creationOrder[0], 100001);
  EXPECT_EQ(run->creationOrder[1], 100003);
  CInstance* a = Instance_FindById(100001);
  ASSERT_NE(a, nullptr);
  EXPECT_FLOAT_EQ(a->x, 10.0f);
  EXPECT_FLOAT_EQ(a->image_xscale, 2.0f);
  EXPECT_EQ(a->image_blend, 0x123456u);
  EXPECT_NEAR(a->image_alpha, 128.0f / 255.0f, 1e-6);
  CInstance* c = Instance_FindById(100003);
  ASSERT_NE(c, nullptr);
  EXPECT_FLOAT_EQ(c->image_index, 3.0f);
  EXPECT_FLOAT_EQ(c->image_angle, 45.0f);
  EXPECT_EQ(run->width, 1024);
  EXPECT_STREQ(run->caption, "Field");
  delete run;
  EXPECT_EQ(Instance_FindById(100001), nullptr) << "a deleted room's instances leave the id table";
}

TEST_F(RoomTest, PersistentCarrySkipsTemplateIdsAndDropsDuplicates) {
  ASSERT_TRUE(Load(BuildRooms({SampleRoom(), Named("rm_b")})));
  CRoom* first = Room_MakeRunCopy(0);
  Room_SetCurrent(first, 0);
  EXPECT_STREQ(Room_GetCurrentName(), "rm_field");
  CInstance* keep = Instance_FindById(100001);
  keep->instanceFlags |= INSTANCE_FLAG_PERSISTENT;
  EXPECT_EQ(Room_CarryPersistent(first), 1);
  EXPECT_EQ(ActiveIds(first), (std::vector<int>{100003}));
  EXPECT_EQ(Instance_FindById(100001), nullptr);

  // Re-entering a fresh copy of the same room: the template entry with the
  // carried id is not made again; the carried instance joins.
  CRoom* again = Room_MakeRunCopy(0);
  Room_PlaceCarried(again);
  EXPECT_EQ(ActiveIds(again), (std::vector<int>{100003, 100001}));
  EXPECT_EQ(Instance_FindById(100001), keep);
  EXPECT_EQ(again->active.tail, keep);

  // Carrying it into a kept room that already holds its id: the carried
  // record is freed, the resident stays.
  Room_SetCurrent(nullptr, -1);
  EXPECT_EQ(Room_CarryPersistent(again), 1);
  CRoom* kept = new CRoom();
  CInstance* resident = new CInstance(0, 0, 100001, -1, false);
  kept->AddInstance(resident);
  Room_PlaceCarried(kept);
  EXPECT_EQ(Room_CarriedCount(), 0);
  EXPECT_EQ(kept->active.count, 1);
  EXPECT_EQ(Instance_FindById(100001), resident);
  delete kept;
  delete again;
  delete first;
}

TEST_F(RoomTest, RemoveMarkedAndActivation) {
  CRoom room;
  std::vector<CInstance*> made;
  for (int i = 0; i < 6; ++i) made.push_back(room.CreateInstance(float(i), 0, -1));
  made[1]->instanceFlags |= INSTANCE_FLAG_REMOVED;
  made[4]->instanceFlags |= INSTANCE_FLAG_REMOVED;
  made[2]->instanceFlags |= INSTANCE_FLAG_DEACTIVATED;
  const int id1 = made[1]->id, id2 = made[2]->id;
  room.UpdateActive();
  EXPECT_EQ(room.deactivated.count, 1);
  EXPECT_EQ(room.deactivated.head, made[2]);
  EXPECT_NE(made[2]->instanceFlags & INSTANCE_FLAG_ON_DEACTIVATED_LIST, 0u);
  room.RemoveMarked(false);
  EXPECT_EQ(room.active.count, 3);
  EXPECT_EQ(Instance_FindById(id1), nullptr);
  EXPECT_EQ(ActiveIds(&room), (std::vector<int>{made[0]->id, made[3]->id, made[5]->id}));
  made[2]->instanceFlags &= ~INSTANCE_FLAG_DEACTIVATED;
  room.UpdateActive();
  EXPECT_EQ(room.deactivated.count, 0);
  EXPECT_EQ(room.active.tail, made[2]);
  EXPECT_EQ(Instance_FindById(id2), made[2]);
  room.RemoveAllInstances();
  EXPECT_EQ(room.active.count, 0);
  EXPECT_EQ(room.active.head, nullptr);
  EXPECT_EQ(Instance_FindById(id2), nullptr);
}

TEST_F(RoomTest, ScrollBackgroundsMovesEachBySpeed) {
  CRoom room;
  room.backgrounds[0].hspeed = 1.5f;
  room.backgrounds[7].vspeed = -2.0f;
  room.ScrollBackgrounds();
  room.ScrollBackgrounds();
  EXPECT_FLOAT_EQ(room.backgrounds[0].x, 3.0f);
  EXPECT_FLOAT_EQ(room.backgrounds[7].y, -4.0f);
  EXPECT_FLOAT_EQ(room.backgrounds[3].x, 0.0f);
}

// Only persistent instances that still take part are carried: one marked for
// removal, deactivated or pending destruction stays with its room.
TEST_F(RoomTest, CarryTakesOnlyPersistentInstancesThatStillTakePart) {
  struct Case {
    const char* what;
    uint32_t flags;
    bool carried;
  } cases[] = {
      {"persistent", INSTANCE_FLAG_PERSISTENT, true},
      {"persistent and created", INSTANCE_FLAG_PERSISTENT | INSTANCE_FLAG_CREATED, true},
      {"not persistent", 0, false},
      {"marked for removal", INSTANCE_FLAG_PERSISTENT | INSTANCE_FLAG_REMOVED, false},
      {"deactivated", INSTANCE_FLAG_PERSISTENT | INSTANCE_FLAG_DEACTIVATED, false},
      {"destroy pending", INSTANCE_FLAG_PERSISTENT | INSTANCE_FLAG_DESTROY_PENDING, false},
  };
  for (const Case& c : cases) {
    CRoom* from = new CRoom();
    CInstance* inst = from->CreateInstance(0, 0, -1);
    inst->instanceFlags |= c.flags;
    EXPECT_EQ(Room_CarryPersistent(from), c.carried ? 1 : 0) << c.what;
    EXPECT_EQ(from->active.count, c.carried ? 0 : 1) << c.what;
    CRoom* to = new CRoom();
    Room_PlaceCarried(to);
    EXPECT_EQ(to->active.count, c.carried ? 1 : 0) << c.what;
    if (c.carried) {
      // Carried in: no create events for it, its box computed afresh as it
      // joins the collision structures, on no layer, and (without an object)
      // in no tree.
      const uint32_t f = to->active.head->instanceFlags;
      EXPECT_NE(f & INSTANCE_FLAG_SKIP_CREATE, 0u) << c.what;
      EXPECT_EQ(f & INSTANCE_FLAG_BBOX_DIRTY, 0u) << c.what;
      EXPECT_EQ(f & (INSTANCE_FLAG_ON_LAYER | INSTANCE_FLAG_IN_RTREE), 0u) << c.what;
    }
    delete to;
    delete from;
  }
}

// room_assign copies the settings and the instance table only: the template
// holds no live instances, so no id of its table is taken before the room runs.
TEST_F(RoomTest, RoomAssignMakesNoInstancesUntilTheRoomIsEntered) {
  ASSERT_TRUE(Load(BuildRooms({SampleRoom(), Named("rm_b")})));
  ASSERT_TRUE(Room_Assign(1, 0));
  CRoom* assigned = Room_Find(1);
  EXPECT_EQ(assigned->active.count, 0);
  EXPECT_EQ(assigned->creationOrderCount, 0);
  ASSERT_EQ(assigned->instanceCount, 3);
  EXPECT_EQ(Instance_FindById(100001), nullptr);
  EXPECT_EQ(InstanceIdMap_Count(), 0);
  CRoom* run = Room_MakeRunCopy(1);
  EXPECT_EQ(ActiveIds(run), (std::vector<int>{100001, 100003}));
  EXPECT_EQ(InstanceIdMap_Count(), 2);
  delete run;
  EXPECT_EQ(InstanceIdMap_Count(), 0);
}

TEST_F(RoomTest, EffectLayerAndSequenceElementIdLists) {
  CRoom room;
  for (int id : {7, 3, 7, 9, 3, 11}) room.AddEffectLayer(id);
  ASSERT_EQ(room.effectLayerCount, 4) << "an id already listed is ignored";
  EXPECT_EQ(room.effectLayerCapacity, 4) << "capacity doubles from 1";
  room.RemoveEffectLayer(7);  // the last id fills the gap
  EXPECT_EQ(std::vector<int>(room.effectLayerIds, room.effectLayerIds + room.effectLayerCount),
            (std::vector<int>{11, 3, 9}));
  room.RemoveEffectLayer(42);
  EXPECT_EQ(room.effectLayerCount, 3);
  room.ClearEffectLayers();
  EXPECT_EQ(room.effectLayerCount, 0);

  for (int id : {5, 5, 6}) room.AddSequenceElement(id);
  EXPECT_EQ(room.sequenceElementCount, 3) << "sequence element ids are not deduplicated";
  room.RemoveSequenceElement(5);
  EXPECT_EQ(std::vector<int>(room.sequenceElementIds, room.sequenceElementIds + room.sequenceElementCount),
            (std::vector<int>{6, 5}));
  room.Clear();
  EXPECT_EQ(room.sequenceElementCount, 0);
}

TEST_F(RoomTest, FreeAllResetsTheFrameCounter) {
  Run_SetFrameCounter(77);
  Room_FreeAll();
  EXPECT_EQ(Run_GetFrameCounter(), 0);
}

// ---- rooms entered and left by the lifecycle, with compiled events ----

namespace {

std::vector<std::string> g_roomTrace;

void Trace(const char* event, CInstance* self) {
  g_roomTrace.push_back(std::string(event) + " " + std::to_string(self->id));
}

void twl_Object_obj_r_Create_0(CInstance* self, CInstance*) { Trace("create", self); }
void twl_Object_obj_r_Step_0(CInstance* self, CInstance*) { Trace("step", self); }
void twl_Object_obj_r_CleanUp_0(CInstance* self, CInstance*) { Trace("cleanup", self); }
void twl_Object_obj_r_Other_4(CInstance* self, CInstance*) { Trace("roomstart", self); }

enum RoomCode { R_CREATE, R_STEP, R_CLEANUP, R_ROOMSTART, R_CODE_COUNT };
const TestCode kRoomCode[R_CODE_COUNT] = {
    TW_TEST_CODE(twl_Object_obj_r_Create_0),
    TW_TEST_CODE(twl_Object_obj_r_Step_0),
    TW_TEST_CODE(twl_Object_obj_r_CleanUp_0),
    TW_TEST_CODE(twl_Object_obj_r_Other_4),
};
TestLinkage<R_CODE_COUNT> g_roomLinkage;
int RoomRun_Link(CompiledCodeLinkage* linkage) { return g_roomLinkage.Fill(linkage, kRoomCode, 4, 4); }

// rm_plain (index 0) holds obj_r 100001 and 100002; rm_kept (1, persistent)
// holds obj_r 100003; rm_other (2) holds obj_r 100004.
std::vector<uint8_t> WriteRoomGame() {
  twdata::Writer w;
  StartGameFile(w, {0, 1, 2});
  twdata::Object r;
  r.name = "obj_r";
  r.events = {{.type = 0, .subtype = 0, .codeIndex = R_CREATE},
              {.type = 3, .subtype = 0, .codeIndex = R_STEP},
              {.type = 12, .subtype = 0, .codeIndex = R_CLEANUP},
              {.type = 7, .subtype = 4, .codeIndex = R_ROOMSTART}};
  twdata::AddObjects(w, {r});
  twdata::Room plain;
  plain.name = "rm_plain";
  plain.instances = {{.x = 1, .y = 1, .object = 0, .id = 100001}, {.x = 2, .y = 2, .object = 0, .id = 100002}};
  twdata::Room kept;
  kept.name = "rm_kept";
  kept.persistent = true;
  kept.instances = {{.x = 3, .y = 3, .object = 0, .id = 100003}};
  twdata::Room other;
  other.name = "rm_other";
  other.instances = {{.x = 4, .y = 4, .object = 0, .id = 100004}};
  twdata::AddRooms(w, {plain, kept, other});
  return BuildGameFile(w);
}

class RoomLifecycleTest : public WorldGameTest {
 protected:
  void SetUp() override {
    g_roomTrace.clear();
    LoadGame(WriteRoomGame(), RoomRun_Link);
    Run_SetGameSpeedMode(false);
  }
  std::vector<std::string> Take() {
    std::vector<std::string> out;
    out.swap(g_roomTrace);
    return out;
  }
  static int ObjectCount() { return Object_Get(0)->instances.count; }
  using Lines = std::vector<std::string>;
};

}  // namespace

// A kept room's instances are out of reach while another room runs (no id
// look-up, no object list, no events) and come back, once, when it is entered
// again; they get no create events the second time.
TEST_F(RoomLifecycleTest, KeptRoomInstancesAreSetAsideWhileAway) {
  StartRoom(1, true);
  EXPECT_EQ(Take(), (Lines{"create 100003", "roomstart 100003"}));
  EXPECT_EQ(Room_GetCurrent()->creationOrderCount, 0) << "the creation order is freed once used";
  CInstance* kept = Instance_FindById(100003);
  ASSERT_NE(kept, nullptr);

  SwitchRoom(2);
  EXPECT_EQ(Take(), (Lines{"create 100004", "roomstart 100004"}));
  EXPECT_EQ(Instance_FindById(100003), nullptr);
  EXPECT_EQ(ObjectCount(), 1) << "only rm_other's instance is in the object's list";
  Event_PerformAll(3, 0);
  UpdateActiveLists();
  EXPECT_EQ(Take(), (Lines{"step 100004"}));

  SwitchRoom(1);
  EXPECT_EQ(Take(), (Lines{"roomstart 100003"})) << "no Create on re-entry";
  EXPECT_EQ(Instance_FindById(100003), kept);
  EXPECT_EQ(Instance_FindById(100004), nullptr);
  EXPECT_EQ(ObjectCount(), 1) << "joined its object's list exactly once";
  EXPECT_TRUE(ActiveListDirty);
}

// In game-speed mode a room that is deleted when left runs CleanUp for the
// instances that go down with it; persistent ones are carried and get none,
// and a kept room's instances get theirs only when the game ends.
TEST_F(RoomLifecycleTest, TeardownRunsCleanUpInGameSpeedMode) {
  struct Case {
    bool gameSpeed;
    Lines leavePlain;
  } cases[] = {{false, {}}, {true, {"cleanup 100002"}}};
  for (const Case& c : cases) {
    Run_SetGameSpeedMode(c.gameSpeed);
    StartRoom(0, true);
    Instance_FindById(100001)->instanceFlags |= INSTANCE_FLAG_PERSISTENT;
    Take();
    SwitchRoom(1);
    Lines got = Take();
    Lines leaving(got.begin(), std::find(got.begin(), got.end(), "create 100003"));
    EXPECT_EQ(leaving, c.leavePlain) << "game speed " << c.gameSpeed;
    EXPECT_EQ(Room_GetCurrent()->active.count, 2) << "the persistent instance came along";
    EndGame();
    got = Take();
    // Game end: CleanUp for the persistent one, and (game speed only) for the
    // kept room's own instance at its teardown.
    EXPECT_NE(std::find(got.begin(), got.end(), "cleanup 100001"), got.end()) << c.gameSpeed;
    EXPECT_EQ(std::find(got.begin(), got.end(), "cleanup 100003") != got.end(), c.gameSpeed) << c.gameSpeed;
    EXPECT_EQ(Room_GetCurrent(), nullptr);
    EXPECT_EQ(InstanceIdMap_Count(), 0);
  }
}

// Whether a room is kept is read when it is left: a room made persistent
// while it ran keeps its instances (no Create on return), and a persistent
// room made non-persistent is deleted (its instances are made again).
TEST_F(RoomLifecycleTest, PersistenceIsDecidedWhenTheRoomIsLeft) {
  struct Case {
    int room;
    bool persistentWhenLeft;
    Lines onReturn;
  } cases[] = {
      {0, true, {"roomstart 100001", "roomstart 100002"}},
      {1, false, {"create 100003", "roomstart 100003"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.room);
    StartRoom(c.room, true);
    CInstance* first = Room_GetCurrent()->active.head;
    ASSERT_NE(first, nullptr);
    const int firstId = first->id;
    Room_GetCurrent()->persistent = c.persistentWhenLeft;
    SwitchRoom(2);
    EXPECT_EQ(Room_GetRunRoom(c.room) != nullptr, c.persistentWhenLeft);
    Take();
    SwitchRoom(c.room);
    EXPECT_EQ(Take(), c.onReturn);
    if (c.persistentWhenLeft) {
      EXPECT_EQ(Instance_FindById(firstId), first) << "the same record came back";
    }
    EndGame();
    Take();
  }
}

namespace {

// A compiled method body: the result is the id of the instance it runs on.
RValue& IdOfSelf(CInstance* self, CInstance*, RValue& result, int, RValue**) {
  result = RValue(self != nullptr ? double(self->id) : -1.0);
  return result;
}

}  // namespace

// A removed instance that a method value is bound to stays a live record
// until the method value goes: removing it, making another instance (which
// may take the freed address) and a full collection leave the method bound to
// the removed one. Once nothing references it the collector frees it.
TEST_F(RoomLifecycleTest, RemovedInstanceLivesWhileAMethodIsBoundToIt) {
  ASSERT_NE(GC_GetObjectContainer(), nullptr) << "the game keeps a root set";
  StartRoom(0, true);
  CInstance* removed = Instance_FindById(100001);
  ASSERT_NE(removed, nullptr);
  RValue method;
  Method_Create(&method, reinterpret_cast<void*>(&IdOfSelf), removed);
  GC_AddRoot(method.obj);  // held as a game's global would hold it

  removed->instanceFlags |= INSTANCE_FLAG_REMOVED;
  Room_GetCurrent()->RemoveMarked(false);
  EXPECT_EQ(Instance_FindById(100001), nullptr);
  EXPECT_EQ(Room_GetCurrent()->active.count, 1);
  EXPECT_EQ(Object_Get(0)->instances.count, 1) << "it left its object's list";
  CInstance* made = Room_GetCurrent()->CreateInstance(0, 0, 0);
  ASSERT_NE(made, nullptr);
  GC_Collect(4);

  RValue result;
  Method_Call(nullptr, nullptr, &result, 0, &method, nullptr);
  EXPECT_EQ(result.AsReal(), 100001.0);
  EXPECT_TRUE(GC_IsInTable(removed));

  GC_RemoveRoot(method.obj);
  method = RValue();
  GC_Collect(4);
  GC_WaitForThread();
  EXPECT_FALSE(GC_IsInTable(removed)) << "freed once nothing references it";
  EXPECT_EQ(Instance_FindById(made->id), made);
}

// Changing an instance into an object that does not exist leaves it as it
// is and raises an error that the game's code can catch.
TEST_F(RoomLifecycleTest, ChangeIntoAMissingObjectIsRaisedToTheGame) {
  StartRoom(0, true);
  CInstance* inst = Instance_FindById(100001);
  ASSERT_NE(inst, nullptr);
  std::string message = "<nothing thrown>";
  try {
    inst->ChangeObject(99);
  } catch (const ZVTWLException& e) {
    RValue text;
    if (e.value.Kind() == VALUE_STRUCT)
      Variable_GetValue(e.value.obj, Variable_LookupId("message"), VARIABLE_ARRAY_INDEX_NONE, &text);
    message = text.AsString();
  }
  EXPECT_EQ(message, "Asking to change into non-existing object: 99");
  EXPECT_EQ(inst->object, Object_Get(0));
  EXPECT_EQ(inst->object_index, 0);
  EXPECT_EQ(inst->instanceFlags & INSTANCE_FLAG_OBJECT_CHANGED, 0u);
  EXPECT_EQ(PendingChangeList.count, 0);
}

}  // namespace Room_test
