// Game save and load on a small layer-format game: the room record's own
// rules, a whole-world round trip (a kept persistent room and the current one,
// with layers, tiles, instances and their variables), the load queue, and
// damaged streams that must leave the running world exactly as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/Console.h"
#include "core/ErrorReport.h"
#include "core/ObjectBase.h"
#include "data/Buffer.h"
#include "datawriter/DataWriter.h"
#include "functions/Function/Function_Game.h"
#include "graphics/room/Layer.h"
#include "graphics/view/Camera.h"
#include "platform/Files.h"
#include "script/Code_Variable.h"
#include "script/Error.h"
#include "shell/GameOptions.h"
#include "shell/GameSave.h"
#include "shell/Runner.h"
#include "support/BuiltinCalls.h"
#include "support/CaptureConsole.h"
#include "support/DebugLines.h"
#include "support/WorldGame.h"
#include "world/Instance.h"
#include "world/Object_Class.h"
#include "world/Instance_Lists.h"
#include "world/MainLoop.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace GameSave_test {

namespace {

constexpr int kRoomA = 0, kRoomB = 1;

// rm_a (persistent, caption "Room A", a view, two legacy tiles, an instance
// layer and a 2 x 2 tilemap) holds obj_a 100001 and 100002; rm_b holds 100003.
std::vector<uint8_t> WriteGame() {
    twdata::Writer w;
    StartGameFile(w, {kRoomA, kRoomB}, 2);
    twdata::Object a;
    a.name = "obj_a";
    twdata::AddObjects(w, {a});
    twdata::Room ra;
    ra.name = "rm_a";
    ra.caption = "Room A";
    ra.persistent = true;
    ra.speed = 60;
    ra.recordVersion = 2;
    ra.flags = 1;
    ra.views = {{.enabled = 1, .x = 0, .y = 0, .w = 200, .h = 100}};
    ra.tiles = {{.x = 16, .y = 32, .id = 10000001}, {.x = 48, .y = 32, .id = 10000002}};
    ra.instances = {{.x = 10, .y = 20, .object = 0, .id = 100001}, {.x = 30, .y = 40, .object = 0, .id = 100002}};
    twdata::RoomLayer instances;
    instances.name = "Instances";
    instances.id = 1;
    instances.kind = 2;
    instances.depth = 0;
    instances.instances = {100001, 100002};
    twdata::RoomLayer tiles;
    tiles.name = "Tiles";
    tiles.id = 2;
    tiles.kind = 4;
    tiles.depth = 100;
    tiles.tilemapWidth = 2;
    tiles.tilemapHeight = 2;
    tiles.cells = {1, 2, 3, 4};
    ra.layers = {instances, tiles};
    twdata::Room rb;
    rb.name = "rm_b";
    rb.caption = "Room B";
    rb.speed = 60;
    rb.recordVersion = 2;
    twdata::RoomLayer bInstances;
    bInstances.name = "Instances";
    bInstances.id = 3;
    bInstances.kind = 2;
    bInstances.instances = {100003};
    rb.layers = {bInstances};
    rb.instances = {{.x = 5, .y = 6, .object = 0, .id = 100003}};
    twdata::AddRooms(w, {ra, rb});
    return BuildGameFile(w);
}

RValue* Var(CInstance* inst, const char* name) { return ZVObjectBase::FindOrAddSlotByName(inst, name); }

// Everything a load may change, as text: the current room, every run-time
// room's record, its layers and instances (with their variable "hp"), the id
// map, the game globals.
std::string Describe() {
    std::ostringstream o;
    o << "current " << Room_GetCurrentIndex() << " ids " << InstanceIdMap_Count() << " last " << lastInstanceId
      << "\n";
    o << "score " << g_Game.score << " lives " << g_Game.lives << " health " << g_Game.health;
    for (RefString* c : {g_Game.captionScore, g_Game.captionLives, g_Game.captionHealth})
        o << " [" << (c != nullptr && c->text != nullptr ? c->text : "-") << "]";
    o << "\n";
    for (int i = 0; i < Room_GetCount(); ++i) {
        CRoom* r = i == Room_GetCurrentIndex() ? Room_GetCurrent() : Room_GetRunRoom(i);
        if (r == nullptr) continue;
        o << "room " << i << " [" << (r->caption ? r->caption : "-") << "] " << r->width << "x" << r->height
          << " persistent " << r->persistent << " view0 " << r->views[0].x << "," << r->views[0].w << " tiles";
        for (int t = 0; t < r->tileCount; ++t) o << " " << r->tiles[t].id << "@" << r->tiles[t].x;
        o << " layers";
        for (CLayer* l = r->layerHead; l != nullptr; l = l->next) o << " " << l->id << ":" << l->name << ":" << l->depth;
        o << "\n";
        for (const RoomInstanceList* list : {&r->active, &r->deactivated}) {
            for (CInstance* inst = list->head; inst != nullptr; inst = inst->nextInRoom) {
                const RValue* hp = ZVObjectBase::FindSlotByName(inst, "hp");
                o << "  " << (list == &r->active ? "a " : "d ") << inst->id << " obj " << inst->object_index << " at "
                  << inst->x << "," << inst->y << " hp "
                  << (hp != nullptr && (hp->Kind() == VALUE_NUMBER || hp->Kind() == VALUE_INT32) ? hp->AsReal() : -1)
                  << " found "
                  << (Instance_FindById(inst->id) == inst) << "\n";
            }
        }
    }
    return o.str();
}

class GameSaveTest : public WorldGameTest {
protected:
    void SetUp() override {
        // A save area of the test's own.
        char folder[] = "/tmp/zgamesave_XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        root = folder;
        setenv("XDG_DATA_HOME", root.c_str(), 1);
        File_SetRoaming(false);
        File_ResetSaveArea();
        LoadGame(WriteGame(), FillNoCodeLinkage);
        Game_ResetLoadQueue();
        saved = DebugConsole;
        DebugConsole = &log;
        Run_Start();
    }
    void TearDown() override {
        Game_ResetLoadQueue();
        for (RefString** c : {&g_Game.captionScore, &g_Game.captionLives, &g_Game.captionHealth}) {
            if (*c != nullptr) (*c)->Release();
            *c = nullptr;
        }
        Buffer_DeleteAll();
        DebugConsole = saved;
        Error_SetSuppressed(false);
        Error_SetHappened(false);
        WorldGameTest::TearDown();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
        File_ResetSaveArea();
    }
    // Room A's instances given values, then room B entered: A is kept.
    void MakeWorld() {
        ASSERT_EQ(Room_GetCurrentIndex(), kRoomA);
        Get(100001)->x = 11.5f;
        Var(Get(100001), "hp")->AssignInt(7);
        Var(Get(100002), "hp")->AssignInt(9);
        Run_SetNewRoom(kRoomB);
        Run_HandleRoomChange();
        ASSERT_EQ(Room_GetCurrentIndex(), kRoomB);
        Var(Get(100003), "hp")->AssignInt(3);
        Get(100003)->y = 66;
        g_Game.score = 1234;
        g_Game.lives = 3;
        g_Game.health = 55.5;
        // Captions with text: a caption without one comes back as empty text.
        for (RefString** c : {&g_Game.captionScore, &g_Game.captionLives, &g_Game.captionHealth}) {
            if (*c != nullptr) (*c)->Release();
            *c = new RefString(c == &g_Game.captionScore ? "Score: '" : "Caption");
        }
    }
    std::vector<uint8_t> Save() {
        IBuffer buffer(1024, eBuffer_Grow, 1);
        EXPECT_FALSE(Game_WriteStream(&buffer));
        return std::vector<uint8_t>(buffer.Data(), buffer.Data() + buffer.UsedSize());
    }
    bool Load(const std::vector<uint8_t>& bytes) {
        IBuffer buffer(static_cast<int32_t>(bytes.size()), eBuffer_Grow, 1);
        buffer.WriteBytes(bytes.data(), 1, static_cast<int32_t>(bytes.size()));
        buffer.Seek(eBuffer_SeekStart, 0);
        return Game_LoadStream(&buffer);
    }
    // A script-visible buffer holding the bytes.
    int32_t BufferOf(const std::vector<uint8_t>& bytes) {
        const int32_t index = Buffer_New(static_cast<int32_t>(bytes.size()), eBuffer_Grow, 1);
        Buffer_Get(index)->WriteBytes(bytes.data(), 1, static_cast<int32_t>(bytes.size()));
        return index;
    }

    CaptureConsole log;
    tagIConsole* saved = nullptr;
    std::string root;
};

TEST_F(GameSaveTest, TheWholeWorldComesBack) {
    MakeWorld();
    const std::string before = Describe();
    ASSERT_NE(before.find("room 0 [Room A]"), std::string::npos) << before;
    ASSERT_NE(before.find("a 100001 obj 0 at 11.5,20 hp 7"), std::string::npos) << before;
    const std::vector<uint8_t> bytes = Save();

    // The world moves on: values change, an instance goes, a new one comes.
    Get(100003)->x = 400;
    Var(Get(100003), "hp")->AssignInt(0);
    g_Game.score = 1;
    Room_GetRunRoom(kRoomA)->caption[0] = 'X';
    Room_GetCurrent()->CreateInstance(1, 2, 0);
    ASSERT_NE(Describe(), before);

    ASSERT_TRUE(Load(bytes)) << log.text;
    EXPECT_EQ(Describe(), before);
    // The current room's instances are back in the world: found by id, on their objects.
    EXPECT_EQ(Instance_FindById(100003), Room_GetCurrent()->active.head);
    EXPECT_EQ(Object_Get(0)->instances.count, 1) << "only the current room's instance is listed";
    // The kept room runs again when it is entered.
    Run_SetNewRoom(kRoomA);
    Run_HandleRoomChange();
    EXPECT_EQ(Var(Get(100001), "hp")->AsReal(), 7);
    EXPECT_EQ(Get(100002)->y, 40);
}

TEST_F(GameSaveTest, RoomRecordRules) {
    CRoom* room = Room_GetCurrent();
    room->views[0].x = 10.7f;
    MemFree(room->caption);
    room->caption = nullptr;
    IBuffer buffer(256, eBuffer_Grow, 1);
    room->Serialise(&buffer);
    buffer.Seek(eBuffer_SeekStart, 0);
    CRoom copy;
    ASSERT_TRUE(copy.Deserialise(&buffer, false));
    EXPECT_EQ(copy.views[0].x, 10.0f) << "view rectangles are whole pixels";
    ASSERT_NE(copy.caption, nullptr);
    EXPECT_STREQ(copy.caption, "\x04") << "a null caption comes back as the one-character text 0x04";
    EXPECT_EQ(copy.tileCount, 2);
    EXPECT_EQ(copy.lastTileSlot, 1);
    EXPECT_EQ(copy.tiles[1].id, 10000002);
    EXPECT_EQ(copy.active.count, 2);
    EXPECT_EQ(buffer.BytesLeft(), 0) << "the reader takes exactly what the writer wrote";
    copy.DiscardInstances();
    EXPECT_EQ(Instance_FindById(100001), room->active.head) << "the copy never joined the world";

    // A room with a physics world is reported and written all the same.
    Error_SetSuppressed(true);
    room->physicsWorldEnabled = true;
    const int errors = Error_RaisedCount();
    IBuffer withPhysics(256, eBuffer_Grow, 1);
    room->Serialise(&withPhysics);
    EXPECT_EQ(Error_RaisedCount(), errors + 1);
    EXPECT_STREQ(Error_LastRaised(), "ERROR: game_save unavailable for rooms using physics");
    EXPECT_EQ(withPhysics.UsedSize(), buffer.UsedSize());
    room->physicsWorldEnabled = false;
}

TEST_F(GameSaveTest, ADamagedStreamChangesNothing) {
    MakeWorld();
    const std::vector<uint8_t> bytes = Save();
    // The world changes after the save, so that a load that did anything shows.
    Get(100003)->x = 321;
    g_Game.score = 77;
    const std::string before = Describe();

    // Cut short anywhere.
    for (size_t length = 0; length < bytes.size(); length += (length < 64 ? 1 : 37)) {
        const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_FALSE(Load(cut)) << "cut at " << length;
    }
    EXPECT_EQ(Describe(), before);

    // Structural words replaced: the markers, counts that exceed the bytes
    // left, more rooms than this game has.
    const auto U32At = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    IBuffer header(64, eBuffer_Grow, 1);
    Game_WriteHeader(&header);
    IBuffer globals(64, eBuffer_Grow, 1);
    Variable_SaveGlobals(&globals);
    const size_t globalsAt = static_cast<size_t>(header.UsedSize());
    const size_t camerasAt = globalsAt + static_cast<size_t>(globals.UsedSize());
    IBuffer cameras(64, eBuffer_Grow, 1);
    g_CameraManager.Save(&cameras);
    const size_t roomsAt = camerasAt + static_cast<size_t>(cameras.UsedSize());
    ASSERT_EQ(U32At(roomsAt), 2u) << "the room count";
    const size_t roomAAt = roomsAt + 12 + 4;  // counts and ids, then room 0's present flag
    ASSERT_EQ(U32At(roomsAt + 12), 1u);
    // Room A's record: "Room A\0", six words, "\0" (no creation code), 8
    // backgrounds of 13 words, the views flag, 8 views of 17 words, tiles.
    const size_t tilesAt = roomAAt + 7 + 6 * 4 + 1 + 8 * 13 * 4 + 4 + 8 * 17 * 4;
    ASSERT_EQ(U32At(tilesAt), 2u) << "room A's tile count";
    const size_t layersAt = tilesAt + 4 + 2 * 14 * 4;
    ASSERT_EQ(U32At(layersAt), 2u) << "room A's layer count";
    const size_t keysAt = bytes.size() - 8 - 128 * 44;
    ASSERT_EQ(U32At(keysAt), 852u);
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
    } const cases[] = {
        {"header marker", 0, 853},
        {"global count", globalsAt, 1000000},
        {"camera table capacity", camerasAt, 0x7fffffff},
        {"room count of another game", roomsAt, 3},
        {"room count beyond the bytes", roomsAt, 0x7fffffff},
        {"negative room count", roomsAt, 0xffffffff},
        {"tile count beyond the bytes", tilesAt, 0x10000000},
        {"layer count beyond the bytes", layersAt, 0x10000000},
        {"virtual-key marker", keysAt, 0},
        {"virtual-key count above the table", keysAt + 4, 129},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> broken = bytes;
        std::memcpy(broken.data() + c.at, &c.value, 4);
        EXPECT_FALSE(Load(broken)) << c.what;
        EXPECT_EQ(Describe(), before) << c.what;
    }
    // Bytes changed one at a time through the rooms: either the load is
    // refused with nothing changed, or the stream still reads (a changed
    // coordinate) and the world is the saved one with that value.
    int refused = 0;
    for (size_t at = roomsAt; at < keysAt; at += 7) {
        std::vector<uint8_t> broken = bytes;
        broken[at] ^= 0xA5;
        if (!Load(broken)) {
            ++refused;
            EXPECT_EQ(Describe(), before) << "byte " << at;
        } else {
            // Back to the state before, for the next case.
            ASSERT_TRUE(Load(bytes));
            Get(100003)->x = 321;
            g_Game.score = 77;
            ASSERT_EQ(Describe(), before);
        }
    }
    EXPECT_GT(refused, 0);
    // The intact stream still loads.
    EXPECT_TRUE(Load(bytes));
    EXPECT_EQ(Get(100003)->x, 5);
}

// A saved instance whose id is negative loads, but no id reaches it: the id
// map holds only instances it can take out again, so a later load, which
// empties the world, leaves nothing behind in the map.
TEST_F(GameSaveTest, AnInstanceWithANegativeIdIsNeverInTheIdMap) {
    MakeWorld();
    std::vector<uint8_t> bytes = Save();
    const int32_t id = 100003, negative = -5;
    int replaced = 0;
    for (size_t at = 0; at + 4 <= bytes.size(); ++at) {
        if (std::memcmp(bytes.data() + at, &id, 4) != 0) continue;
        std::memcpy(bytes.data() + at, &negative, 4);
        ++replaced;
    }
    ASSERT_GT(replaced, 0);
    ASSERT_TRUE(Load(bytes));
    ASSERT_NE(Room_GetCurrent(), nullptr);
    EXPECT_EQ(Room_GetCurrent()->active.head->id, negative);
    EXPECT_EQ(Instance_FindById(negative), nullptr);
    EXPECT_EQ(InstanceIdMap_Count(), 0) << "room B's one instance has no id to be found by";
    // Loading again deletes that instance; the map keeps no pointer to it.
    ASSERT_TRUE(Load(bytes));
    EXPECT_EQ(InstanceIdMap_Count(), 0);
    Room_GetCurrent()->active.head->id = id;
    Instance_AddToIdTable(Room_GetCurrent()->active.head);
    ASSERT_TRUE(Load(Save()));
    EXPECT_EQ(InstanceIdMap_Count(), 1);
    EXPECT_EQ(Instance_FindById(id), Room_GetCurrent()->active.head);
}

TEST_F(GameSaveTest, LoadsAreQueuedAndAppliedByTheNextFrame) {
    MakeWorld();
    const std::vector<uint8_t> first = Save();
    g_Game.score = 2;
    const std::vector<uint8_t> second = Save();
    g_Game.score = 3;

    // game_load_buffer twice in one frame: the second buffer replaces the first.
    const int32_t a = BufferOf(first), b = BufferOf(second);
    EXPECT_TRUE(Game_QueueLoadBuffer(a));
    EXPECT_TRUE(Game_QueueLoadBuffer(b));
    EXPECT_EQ(g_Game.score, 3) << "nothing is applied before the frame";
    MainLoop_Iterate();
    EXPECT_EQ(g_Game.score, 2);
    EXPECT_FALSE(Game_LoadIsQueued());
    EXPECT_NE(Buffer_Get(b), nullptr) << "the script's buffer stays";

    // Files: the second game_load of a frame is ignored, the first loads.
    ASSERT_TRUE(Game_SaveToFile("gs_first.sav"));
    g_Game.score = 50;
    ASSERT_TRUE(Game_SaveToFile("gs_second.sav"));
    g_Game.score = 60;
    log.text.clear();
    EXPECT_TRUE(Game_QueueLoad("gs_first.sav"));
    EXPECT_FALSE(Game_QueueLoad("gs_second.sav"));
    EXPECT_FALSE(Game_QueueLoadBuffer(a)) << "a queued file load blocks buffer loads too";
    EXPECT_EQ(log.text, "WARNING: Load game being ignored due to load game already queued\n"
                        "WARNING: Load game being ignored due to load game already queued\n");
    MainLoop_Iterate();
    EXPECT_EQ(g_Game.score, 2);

    // Nothing to load: warnings, nothing queued.
    log.text.clear();
    EXPECT_FALSE(Game_QueueLoad(nullptr));
    EXPECT_FALSE(Game_QueueLoad("gs_missing.sav"));
    EXPECT_FALSE(Game_QueueLoadBuffer(999));
    EXPECT_EQ(log.text, "WARNING: Game load failed, null filename passed\n"
                        "WARNING: Game load failed, gs_missing.sav not found\n"
                        "WARNING: No buffer available for 999\n");
    EXPECT_FALSE(Game_LoadIsQueued());
    // A queued buffer deleted before the frame: the load finds nothing.
    EXPECT_TRUE(Game_QueueLoadBuffer(a));
    Buffer_Delete(a);
    g_Game.score = 8;
    MainLoop_Iterate();
    EXPECT_EQ(g_Game.score, 8);
    EXPECT_FALSE(Game_SaveToBuffer(999));
}

// Saves and queued loads, through the builtins as scripts call them, each
// put a game-flow line (kind 2) on the debugger's console in the layer
// format; a refused load puts none, and quiet data files or the legacy
// format put none at all.
TEST_F(GameSaveTest, SavesAndLoadsAreLinesOfTheDebuggerConsole) {
    using Lines = std::vector<DebugLinesCapture::Line>;
    using testvalues::Num;
    using testvalues::Str;
    BuiltinCalls calls;
    DebugLinesCapture debugger;
    Function_FreeAll();
    InitGameFunctions();
    ASSERT_TRUE(Run_GetGameSpeedMode());
    const int32_t buffer = Buffer_New(64, eBuffer_Grow, 1);
    calls.Call("game_save", {Str("gs_lines.sav")});
    calls.Call("game_save_buffer", {Num(buffer)});
    EXPECT_EQ(debugger.Take(), (Lines{{2, "Save game"}, {2, "Save game"}}));
    calls.Call("game_load", {Str("gs_lines.sav")});
    calls.Call("game_load", {Str("gs_lines.sav")});  // ignored: a file load is queued
    EXPECT_EQ(debugger.Take(), (Lines{{2, "Load game"}}));
    MainLoop_Iterate();
    calls.Call("game_load_buffer", {Num(buffer)});
    calls.Call("game_load", {Str("gs_no_such_file.sav")});
    EXPECT_EQ(debugger.Take(), (Lines{{2, "Load game"}}));
    MainLoop_Iterate();

    struct Case {
        const char* name;
        bool layerFormat;
        uint8_t debuggerOff;
    };
    for (const Case& c : {Case{"quiet data file", true, 1}, Case{"legacy format", false, 0}}) {
        SCOPED_TRACE(c.name);
        Run_SetGameSpeedMode(c.layerFormat);
        g_GameDataFile.debuggerOff = c.debuggerOff;
        calls.Call("game_save", {Str("gs_lines.sav")});
        calls.Call("game_load", {Str("gs_lines.sav")});
        EXPECT_TRUE(Game_LoadIsQueued());
        Game_ResetLoadQueue();
        EXPECT_EQ(debugger.Take(), Lines{});
        Run_SetGameSpeedMode(true);
        g_GameDataFile.debuggerOff = 0;
    }
    Function_FreeAll();
}

}  // namespace

}  // namespace GameSave_test
