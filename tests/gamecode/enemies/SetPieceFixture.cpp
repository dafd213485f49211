#include "gamecode/enemies/SetPieceFixture.h"

#include "harness/GameCode.h"
#include "world/Instance_Lists.h"

namespace enemytest {

std::vector<int64_t> g_directorReports;

namespace {

namespace code = zandorin::code;

// Gives 0 when no harness is current.
int64_t FrameNow() { return GameHarness::Current() ? GameHarness::Current()->Frame() : 0; }

void DirectorUser0(CInstance*, CInstance*) { g_directorReports.push_back(FrameNow()); }

}  // namespace

void SetPieceStandIns(CompiledCodeLinkage* linkage) {
    shottest::SetRecordedShots(linkage, {{zandorin::object::o_blt_e47, code::twl_Object_o_blt_e47_Create_0}});
}

int SetPieceLinkage(CompiledCodeLinkage* linkage) {
    EnemyLinkage(linkage);
    SetPieceStandIns(linkage);
    GameCode_EmptyObjects(linkage, {"twl_Object_o_stage"});
    // Must follow the emptying above, which covers o_stage1c too and would otherwise wipe this
    // recorder out.
    linkage->scripts[code::twl_Object_o_stage1c_Other_10].function = reinterpret_cast<void*>(&DirectorUser0);
    return 0;
}

void SetPieceTest::SetUp() {
    // The lists are globals that outlive a test, so old records would leak into the next one.
    g_shotInits.clear();
    g_directorReports.clear();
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
        // Takes three or more arguments but passes only the first three; a fourth is silently
        // dropped.
        default: out = twl::me[method](a[0], a[1], a[2]); break;
        }
    });
    return out;
}

}  // namespace enemytest
