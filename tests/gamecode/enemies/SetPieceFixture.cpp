#include "gamecode/enemies/SetPieceFixture.h"

#include "harness/GameCode.h"
#include "world/Instance_Lists.h"

namespace enemytest {

std::vector<int64_t> g_bossDie2;
std::vector<int64_t> g_directorReports;

namespace {

namespace code = zandorin::code;

int64_t FrameNow() { return GameHarness::Current() ? GameHarness::Current()->Frame() : 0; }

RValue& Die2Start(CInstance*, CInstance*, RValue& result, int, RValue**) {
    g_bossDie2.push_back(FrameNow());
    return result;
}

// Stand-in for o_enemy32 (its code comes with the bosses).
void BossCreate(CInstance* self, CInstance* other) {
    reinterpret_cast<void (*)(CInstance*, CInstance*)>(
        CompiledLinkage_Get()->scripts[code::twl_Object_o_enemy_Create_0].function)(self, other);
    GameCode_Run("test_boss32", self, other, [self] {
        using namespace game;
        me[visible] = true;
        me[miss] = 0;
        me[boss] = 1;
        me[hp] = 30;
        for (const char* s : {"stand", "die"}) twl::Call(twl_Script_anim_add, s, twl::Struct{{"event", 0}, {"image", twl::Array{0}}});
        twl::Call(twl_Script_anim_add, "die2",
             twl::Struct{{"event", 0}, {"image", twl::Array{0}}, {"start", twl::Method(&Die2Start, self)}});
        twl::Call(twl_Script_anim_switch, "stand");
    });
}

void DirectorUser0(CInstance*, CInstance*) { g_directorReports.push_back(FrameNow()); }

const int kBossEvents[] = {code::twl_Object_o_enemy32_Create_0, code::twl_Object_o_enemy32_Alarm_0,
                           code::twl_Object_o_enemy32_Other_10, code::twl_Object_o_enemy32_Other_11,
                           code::twl_Object_o_enemy32_Other_12, code::twl_Object_o_enemy32_Other_13};

}  // namespace

void SetPieceStandIns(CompiledCodeLinkage* linkage) {
    GameCode_EmptyObjects(linkage, {"twl_Object_o_blt_e47_", "twl_Object_o_enemy32_"});
    shottest::SetStandInShots(linkage, {code::twl_Object_o_blt_e47_Create_0});
    linkage->scripts[code::twl_Object_o_enemy32_Create_0].function = reinterpret_cast<void*>(&BossCreate);
}

int SetPieceLinkage(CompiledCodeLinkage* linkage) {
    EnemyLinkage(linkage);
    SetPieceStandIns(linkage);
    GameCode_EmptyObjects(linkage, {"twl_Object_o_stage"});
    linkage->scripts[code::twl_Object_o_stage1c_Other_10].function = reinterpret_cast<void*>(&DirectorUser0);
    return 0;
}

bool SetPieceWritten(int position) {
    for (int p : kBossEvents)
        if (p == position) return true;
    return GameLinkage_Written(position);
}

void SetPieceTest::SetUp() {
    g_shotInits.clear();
    g_bossDie2.clear();
    g_directorReports.clear();
    m_written = &SetPieceWritten;
    StartOn(m_linkage, 1);
}

int SetPieceTest::Boss(double x, double y) { return Place(zandorin::object::o_enemy32, x, y); }

int SetPieceTest::Director() { return Place(zandorin::object::o_stage1c, -200, -200); }

void SetPieceTest::SetView(double x, double y) {
    RunOn(m_anchor, [&] { twl::Call(twl_Script_cam_set_pos, x, y); });
}

twl::Value SetPieceTest::CallOn(int id, const twl::Variable& method, std::initializer_list<twl::Value> args) {
    twl::Value out;
    RunOn(id, [&] {
        const std::vector<twl::Value> a(args);
        switch (a.size()) {
        case 0: out = twl::me[method](); break;
        case 1: out = twl::me[method](a[0]); break;
        case 2: out = twl::me[method](a[0], a[1]); break;
        default: out = twl::me[method](a[0], a[1], a[2]); break;
        }
    });
    return out;
}

}  // namespace enemytest
