// The creation code of the stage rooms' placed instances: every table
// position from 65 to 187 holds the entry of its room and number, and each
// entry does its one statement (a method call with its arguments, or one
// field) and nothing else; a method entry on an instance without the method
// fails the room start with the runtime's error.
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "GameLinkage.h"
#include "gamecode/stages/StageFixture.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"

namespace stagetest {
namespace CreationCode_test {
namespace {

// The functions at every position, taken from the game's own table before a
// test linkage empties some of them.
std::vector<CompiledScriptEntry> g_table;
// The method calls the probe's stand-in methods saw, as "name(a,b,...)".
std::vector<std::string> g_calls;

std::string Number(double v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

std::string CallText(const char* name, int argc, RValue** args) {
    std::string s = std::string(name) + "(";
    for (int i = 0; i < argc; ++i) {
        if (i > 0) s += ",";
        s += args[i] == nullptr ? "?" : Number(args[i]->AsReal());
    }
    return s + ")";
}

RValue& Hide(CInstance*, CInstance*, RValue& result, int argc, RValue** args) {
    g_calls.push_back(CallText("hide", argc, args));
    result = RValue();
    return result;
}

RValue& Init(CInstance*, CInstance*, RValue& result, int argc, RValue** args) {
    g_calls.push_back(CallText("init", argc, args));
    result = RValue();
    return result;
}

int g_boxCreates = 0;

// A stand-in Create of the dart box: counted, and a recording hide.
void BoxCreate(CInstance* self, CInstance* other) {
    TwlFrame frame("test_box", self);
    twl::Code body(frame, self, other);
    ++g_boxCreates;
    twl::me[game::hide] = twl::Method(&Hide, self);
}

// The stage linkage (stand-ins around the stage code) with the room creation
// code left in, the enemies' own Create events and a stand-in dart box.
int CreationLinkage(CompiledCodeLinkage* linkage) {
    CompiledCodeLinkage own{};
    GameLinkage_Fill(&own);
    g_table.assign(own.scripts, own.scripts + own.scriptEntryCount);
    StageLinkage(linkage);
    for (int i = 65; i <= 187 && i < static_cast<int>(linkage->scriptEntryCount); ++i)
        linkage->scripts[i].function = g_table[i].function;
    for (int i : {zandorin::code::twl_Object_o_enemy_Create_0, zandorin::code::twl_Object_o_enemy01_Create_0})
        linkage->scripts[i].function = g_table[i].function;
    linkage->scripts[zandorin::code::twl_Object_o_box_dart_Create_0].function = reinterpret_cast<void*>(&BoxCreate);
    return 0;
}

// One room's entries: its name and the statement of each entry, in the
// description the probe gives.
struct RoomEntries {
    const char* room;
    std::vector<std::string> entries;
};

std::string InitText(std::initializer_list<double> args) {
    std::string s = "init(";
    bool first = true;
    for (double a : args) {
        if (!first) s += ",";
        s += Number(a);
        first = false;
    }
    return s + ")";
}

std::string PosText(std::initializer_list<std::pair<int, int>> legs) {
    std::string s = "pos=[";
    bool first = true;
    for (const auto& l : legs) {
        if (!first) s += ",";
        s += "[" + Number(l.first) + "," + Number(l.second) + "]";
        first = false;
    }
    return s + "]";
}

std::vector<RoomEntries> Expected() {
    const std::string hide = "hide()", in1 = "in=1", in2 = "in=2";
    std::vector<RoomEntries> rooms;
    rooms.push_back({"r_stage0a", {hide}});
    rooms.push_back({"r_stage0b", {in1, in1, in1, in1, hide}});
    // 25 circling platforms of radius 56: centre and start angle.
    const double plats[25][3] = {{368, 112, 0},   {368, 112, 180},  {624, 224, 0},   {624, 224, 180}, {1184, 0, 0},
                                 {1408, 128, 0},  {1408, 128, 180}, {1680, 216, 180}, {1680, 216, 0}, {1680, 16, 0},
                                 {2224, 240, 0},  {2648, 248, 0},   {2648, 248, 180}, {2832, 216, 90}, {2736, 48, 0},
                                 {2832, 216, 0},  {3056, 8, 0},     {3056, 8, 180},   {3848, 216, 0}, {3848, 216, 180},
                                 {3872, 16, 0},   {3360, 240, 0},   {3360, 240, 180}, {3472, 80, 90}, {3472, 80, 270}};
    RoomEntries c{"r_stage0c", {}};
    for (const auto& p : plats) c.entries.push_back(InitText({p[0], p[1], 56, p[2]}));
    c.entries.insert(c.entries.end(), {hide, in1, in1});
    rooms.push_back(c);
    rooms.push_back({"r_stage1a", {in1, in1, hide}});
    rooms.push_back({"r_stage1b", {in1, in1, hide}});
    rooms.push_back({"r_stage2", {hide, hide}});
    rooms.push_back({"r_stage3a", {in1, in1, in1, hide}});
    // Two speeds, 45 fireballs of radius 32 (start angle, turn per step),
    // four routes, two hidden boxes.
    RoomEntries b{"r_stage3b", {"spd=1", "spd=2"}};
    const double fire[45][2] = {{0, -1},  {180, -1}, {0, -1},   {0, 1},   {0, -2},   {180, -1}, {0, -1},  {0, -1},
                                {0, -1},  {180, 1},  {0, -2},   {0, 1},   {0, -2},   {180, 1},  {0, -1},  {0, 2},
                                {180, 2}, {0, -1},   {0, -1},   {0, -2},  {0, -1},   {0, 2},    {270, -1}, {0, -1},
                                {90, -1}, {180, -1}, {0, -1},   {0, -1},  {0, -1},   {180, -1}, {0, -1},  {0, -1},
                                {0, -1},  {0, -2},   {90, -2},  {0, -1},  {180, 1},  {0, -1},   {0, -1},  {0, -1},
                                {0, -1},  {180, -1}, {0, -1},   {0, -1},  {0, -1}};
    for (const auto& f : fire) b.entries.push_back(InitText({32, f[0], f[1]}));
    b.entries.push_back(PosText({{1, 656}, {0, 1536}, {1, 528}, {0, 1504}, {1, 640}, {0, 1536}, {1, 656}, {0, 1632}, {1, 544}}));
    b.entries.push_back(PosText({{0, 2128}, {1, 576}, {0, 2096}, {1, 560}, {0, 2256}, {1, 704}, {0, 2224}, {1, 544}}));
    b.entries.push_back(PosText({{1, 624}, {0, 2352}, {1, 544}, {0, 2256}, {1, 608}, {0, 2352}, {1, 704}, {0, 2256}}));
    b.entries.push_back(PosText({{0, 2768}, {0, 2832}}));
    b.entries.insert(b.entries.end(), {hide, hide});
    rooms.push_back(b);
    RoomEntries a{"r_stage4a", {}};
    for (int d : {60, 60, 80, 80, 50, 60, 60, 60, 60, 60, 110, 110, 60, 60, 60, 60}) a.entries.push_back("alarm0=" + Number(d));
    a.entries.push_back(hide);
    rooms.push_back(a);
    rooms.push_back({"r_stage4b", {hide}});
    rooms.push_back({"r_stage5a", {hide}});
    rooms.push_back({"r_stage5b", {InitText({-1, 848, 1088}), hide, in2, hide, hide}});
    return rooms;
}

class CreationCode : public StageTest {
protected:
    void SetUp() override {
        ResetStandIns();
        g_calls.clear();
        g_boxCreates = 0;
        ASSERT_TRUE(game.Load(TW_GAME_DATA, CreationLinkage)) << game.Error();
    }

    // Runs the entry at the position on a fresh probe instance that has the
    // two methods an entry may call and sentinels in the fields an entry may
    // set; returns everything that changed.
    std::string Probe(int position) {
        const int id = game.CreateInstance(object::o_spray, 100, 100);
        EXPECT_GE(id, 0) << game.Error();
        if (id < 0) return "no probe";
        CInstance* self = Instance_FindById(id);
        RunOn(id, [self] {
            using namespace game;
            me[hide] = twl::Method(&Hide, self);
            me[init] = twl::Method(&Init, self);
            me[in] = -99;
            me[spd] = -99;
            me[pos] = -99;
            me[game::alarm][0] = -1;
        });
        g_calls.clear();
        auto fn = reinterpret_cast<void (*)(CInstance*, CInstance*)>(g_table[position].function);
        if (fn == nullptr) return "no function";
        RunOn(id, [&] { fn(self, self); });
        std::vector<std::string> seen = g_calls;
        RunOn(id, [&] {
            using namespace game;
            if (me[in] != -99) seen.push_back("in=" + Number(twl::Value(me[in]).AsReal()));
            if (me[spd] != -99) seen.push_back("spd=" + Number(twl::Value(me[spd]).AsReal()));
            if (me[game::alarm][0] != -1) seen.push_back("alarm0=" + Number(twl::Value(me[game::alarm][0]).AsReal()));
            const twl::Value p = me[pos];
            if (p != -99) {
                std::string s = "pos=[";
                const int n = static_cast<int>(array_length(p).AsReal());
                for (int i = 0; i < n; ++i) {
                    const twl::Value leg = array_get(p, i);
                    if (i > 0) s += ",";
                    s += "[" + Number(twl::Value(array_get(leg, 0)).AsReal()) + "," +
                         Number(twl::Value(array_get(leg, 1)).AsReal()) + "]";
                    if (array_length(leg) != 2) s += "(length " + Number(array_length(leg).AsReal()) + ")";
                }
                seen.push_back(s + "]");
            }
        });
        RunOn(id, [] { game::instance_destroy(); });
        std::string out;
        for (const std::string& s : seen) out += (out.empty() ? "" : " ") + s;
        return out.empty() ? "nothing" : out;
    }
};

// Every position from 65 to 187: the name of its room and number, and the
// entry's one effect.
TEST_F(CreationCode, EveryPositionHoldsItsEntry) {
    Enter(room::r_stage0d);
    int position = 65;
    for (const RoomEntries& r : Expected()) {
        for (size_t n = 0; n < r.entries.size(); ++n, ++position) {
            const std::string name = std::string("twl_RoomCC_") + r.room + "_" + std::to_string(n) + "_Create";
            ASSERT_LT(position, static_cast<int>(g_table.size()));
            EXPECT_EQ(std::string(g_table[position].name), name) << "position " << position;
            EXPECT_EQ(Probe(position), r.entries[n]) << name << " at " << position;
        }
    }
    EXPECT_EQ(position, 188) << "the entries end at 187";
    EXPECT_EQ(std::string(g_table[188].name).rfind("twl_RoomCC_", 0), std::string::npos);
    EXPECT_EQ(std::string(g_table[64].name).rfind("twl_RoomCC_", 0), std::string::npos);
}

// The entries run after their instances' Create events when a room starts:
// the four enemies of r_stage0b (their own Create sets in 0) wait with in 1,
// and its box was hidden once.
TEST_F(CreationCode, EntriesRunAfterTheCreateEvent) {
    Enter(room::r_stage0b);
    const std::vector<int> enemies = game.InstancesOf(object::o_enemy01);
    ASSERT_EQ(enemies.size(), 4u);
    for (int id : enemies) {
        EXPECT_EQ(Num(id, "in"), 1) << id;
        EXPECT_EQ(Num(id, "met"), 0) << "set by the enemy's own Create";
    }
    EXPECT_EQ(g_boxCreates, 1);
    EXPECT_EQ(g_calls, std::vector<std::string>{"hide()"});
}

// A method entry on an instance whose object defines no such method fails
// the room start with the runtime's error, naming the entry.
TEST_F(CreationCode, AMissingMethodFailsTheRoomStart) {
    // In this linkage the box of r_stage0a has no Create event, so no hide.
    EXPECT_FALSE(game.EnterRoomWithControllers(room::r_stage0a));
    EXPECT_NE(game.ScriptError().message.find("argument is not a method, unable to call"), std::string::npos)
        << game.Error();
    EXPECT_NE(game.Error().find("twl_RoomCC_r_stage0a_0_Create"), std::string::npos) << game.Error();
}

}  // namespace
}  // namespace CreationCode_test
}  // namespace stagetest
