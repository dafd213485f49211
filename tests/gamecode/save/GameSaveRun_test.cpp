// A saved game on the game's own code: room 5 with two players walking into
// the first enemies, saved with game_save (and game_save_buffer), run on, and
// loaded back with game_load (and game_load_buffer): every instance of the
// room, the global variables, score, lives, health and captions are the
// saved ones again. The load is applied as the next frame body applies it
// first thing (Game_LoadQueued), and compared before that frame runs on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "GameIndex.h"
#include "GameLinkage.h"
#include "data/Buffer.h"
#include "harness/GameCode.h"
#include "harness/GameHarness.h"
#include "library/Library.h"
#include "platform/Files.h"
#include "core/MemoryManager.h"
#include "core/ValueText.h"
#include "script/Code_Function.h"
#include "script/Code_Variable.h"
#include "shell/GameSave.h"
#include "shell/Runner.h"
#include "world/Instance.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace GameSaveRun_test {
namespace {

namespace object = zandorin::object;
namespace room = zandorin::room;

constexpr int kKeyRightPlayer0 = 68;  // 'D', player 1's default right

// What the load must bring back, instance by instance (its save record holds
// its fields and every variable), with the game's globals beside it.
struct Snapshot {
    int room = -1;
    // The record's fixed part (id to vspeed, the alarms, the path and
    // timeline state), and the variables by name as text.
    std::map<int, std::vector<uint8_t>> records;
    std::map<int, std::map<std::string, std::string>> variables;
    std::map<int, std::pair<float, float>> positions;
    std::vector<uint8_t> globals;
    int score = 0, lives = 0;
    double health = 0;
    std::string captions;
};

std::vector<uint8_t> Bytes(IBuffer& b) { return std::vector<uint8_t>(b.Data(), b.Data() + b.UsedSize()); }

// Every variable of the instance that a saved game carries, by name, as
// text: the value format of a save has no struct or method values (they
// read back as empty values), so those are left out on both sides.
std::map<std::string, std::string> Variables(CInstance* inst) {
    std::map<std::string, std::string> out;
    int namesId = -1, getId = -1;
    if (!Function_Find("variable_instance_get_names", &namesId) || !Function_Find("variable_instance_get", &getId))
        return out;
    RValue self;
    self.InitReal(inst->id);
    RValue names;
    RValue* args[1] = {&self};
    Function_CallBuiltin(inst, inst, &names, 1, namesId, args);
    if (names.Kind() != VALUE_ARRAY || names.arr == nullptr) return out;
    for (int k = 0; k < names.arr->length; ++k) {
        RValue name = names.arr->items[k];
        RValue value;
        RValue* getArgs[2] = {&self, &name};
        Function_CallBuiltin(inst, inst, &value, 2, getId, getArgs);
        if (value.Kind() == VALUE_STRUCT) continue;
        char* text = RValue_TextDup(&value);
        out[name.AsString()] = text != nullptr ? text : "";
        MemFree(text);
    }
    return out;
}

Snapshot Take() {
    Snapshot s;
    s.room = Room_GetCurrentIndex();
    for (CInstance* i = Room_GetCurrent()->active.head; i != nullptr; i = i->nextInRoom) {
        IBuffer b(256, eBuffer_Grow, 1);
        i->Serialise(&b);
        std::vector<uint8_t> record = Bytes(b);
        // Up to vspeed (104 bytes), then the alarms and the path and timeline
        // state (from 120 to the layer word); the bounding box is a cache the
        // load recomputes, and the variables follow in map order.
        const size_t stateEnd = i->HasPathTimeline() ? 176 + 13 * 4 : 176;
        std::vector<uint8_t> fixed(record.begin(), record.begin() + 104);
        fixed.insert(fixed.end(), record.begin() + 120, record.begin() + static_cast<std::ptrdiff_t>(stateEnd));
        // Whether the instance sits in the collision tree and whether its box
        // waits to be recomputed are not saved state: the load rebuilds the
        // tree (no object counting as queried yet), which computes the boxes.
        fixed[4] &= static_cast<uint8_t>(~INSTANCE_FLAG_BBOX_DIRTY);
        fixed[5] &= static_cast<uint8_t>(~(INSTANCE_FLAG_IN_RTREE >> 8));
        s.records[i->id] = fixed;
        s.variables[i->id] = Variables(i);
        s.positions[i->id] = {i->x, i->y};
    }
    IBuffer g(256, eBuffer_Grow, 1);
    Variable_SaveGlobals(&g);
    s.globals = Bytes(g);
    s.score = g_Game.score;
    s.lives = g_Game.lives;
    s.health = g_Game.health;
    for (RefString* c : {g_Game.captionScore, g_Game.captionLives, g_Game.captionHealth})
        s.captions += std::string("[") + (c != nullptr && c->text != nullptr ? c->text : "") + "]";
    return s;
}

void ExpectSame(const Snapshot& saved, const Snapshot& now) {
    EXPECT_EQ(now.room, saved.room);
    EXPECT_EQ(now.positions, saved.positions);
    ASSERT_EQ(now.records.size(), saved.records.size());
    for (const auto& [id, record] : saved.records) {
        auto it = now.records.find(id);
        ASSERT_NE(it, now.records.end()) << id;
        if (it->second == record) continue;
        size_t at = 0;
        while (at < record.size() && at < it->second.size() && record[at] == it->second[at]) ++at;
        float a = 0, b = 0;
        if (at + 4 <= record.size() && at + 4 <= it->second.size()) {
            std::memcpy(&a, record.data() + (at & ~size_t(3)), 4);
            std::memcpy(&b, it->second.data() + (at & ~size_t(3)), 4);
        }
        ADD_FAILURE() << "instance " << id << ": the record differs from byte " << at << " (saved "
                      << record.size() << " bytes, now " << it->second.size() << "): " << a << " / " << b;
    }
    EXPECT_EQ(now.variables, saved.variables);
    EXPECT_EQ(now.globals, saved.globals);
    EXPECT_EQ(now.score, saved.score);
    EXPECT_EQ(now.lives, saved.lives);
    EXPECT_EQ(now.health, saved.health);
    EXPECT_EQ(now.captions, saved.captions);
}

// A builtin called by name as the game's code would call it, on an instance.
RValue Builtin(GameHarness&, int self, const char* name, std::vector<RValue> args) {
    int id = -1;
    EXPECT_TRUE(Function_Find(name, &id)) << name;
    RValue result;
    std::vector<RValue*> pointers;
    for (RValue& a : args) pointers.push_back(&a);
    GameCode_RunOn(self, [&] {
        CInstance* me = Instance_FindById(self);
        Function_CallBuiltin(me, me, &result, static_cast<int>(args.size()), id, pointers.empty() ? nullptr : pointers.data());
    });
    return result;
}

RValue Text(const char* text) {
    RValue v;
    RValue_InitString(&v, text);
    return v;
}

class GameSaveRun : public ::testing::Test {
protected:
    void SetUp() override {
        char folder[] = "/tmp/zsaverun_XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        root = folder;
        setenv("XDG_DATA_HOME", root.c_str(), 1);
        File_ResetSaveArea();
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
        File_ResetSaveArea();
    }
    // Room 5 with two players (a second o_boy stands in for the girl, as in
    // the stage's own test), walked right for a while: enemies are about.
    void StartFight(GameHarness& game) {
        ASSERT_TRUE(game.Load(TW_GAME_DATA, GameLinkage_Fill)) << game.Error();
        ASSERT_TRUE(game.EnterRoomWithControllers(room::r_stage0a)) << game.Error();
        ASSERT_TRUE(game.SetGlobal("two", 1));
        GameCode_RunOn(game.InstancesOf(object::o_view).at(0), [] {
            twl::global[game::hp][1] = 0;
            game::room_goto(game::r_stage0a);
        });
        ASSERT_TRUE(game.Step(1)) << game.Error();
        const int second = game.CreateInstance(object::o_boy, 80, 167);
        ASSERT_GE(second, 0) << game.Error();
        ASSERT_TRUE(game.SetVariable(second, "n", 1));
        GameCode_RunOn(second, [] {
            twl::global[game::hp][1] = 16;
            twl::global[game::bp][1] = 0;
        });
        game.SetKey(kKeyRightPlayer0, true);
        ASSERT_TRUE(game.Step(150)) << game.Error();
        ASSERT_EQ(game.InstancesOf(object::o_boy).size(), 2u);
    }

    std::string root;
};

TEST_F(GameSaveRun, Room5MidFightComesBackFromAFile) {
    GameHarness game;
    StartFight(game);
    if (HasFatalFailure()) return;
    const int view = game.InstancesOf(object::o_view).at(0);
    g_Game.score = 4321;
    const Snapshot saved = Take();
    Builtin(game, view, "game_save", {Text("stage.sav")});
    ASSERT_TRUE(std::filesystem::exists(std::string(File_GetSavePrePend()) + "stage.sav"));

    // The fight goes on: things move, the score changes.
    ASSERT_TRUE(game.Step(90)) << game.Error();
    g_Game.score = 5;
    const Snapshot later = Take();
    ASSERT_NE(later.positions, saved.positions);

    // game_load queues; the next frame body applies the load first thing.
    Builtin(game, view, "game_load", {Text("stage.sav")});
    ASSERT_TRUE(Game_LoadIsQueued());
    ASSERT_TRUE(Game_LoadQueued());
    ExpectSame(saved, Take());
    EXPECT_EQ(game.Room(), room::r_stage0a);
    EXPECT_EQ(game.InstancesOf(object::o_boy).size(), 2u);
}

TEST_F(GameSaveRun, Room5MidFightComesBackFromABuffer) {
    GameHarness game;
    StartFight(game);
    if (HasFatalFailure()) return;
    const int view = game.InstancesOf(object::o_view).at(0);
    const int32_t buffer = Buffer_New(4096, eBuffer_Grow, 1);
    const Snapshot saved = Take();
    RValue index;
    index.InitReal(buffer);
    Builtin(game, view, "game_save_buffer", {index});
    EXPECT_GT(Buffer_Get(buffer)->UsedSize(), 0);
    ASSERT_TRUE(game.Step(90)) << game.Error();

    Builtin(game, view, "game_load_buffer", {index});
    ASSERT_TRUE(Game_LoadQueued());
    ExpectSame(saved, Take());
    Buffer_Delete(buffer);
}

}
}  // namespace GameSaveRun_test  // namespace
