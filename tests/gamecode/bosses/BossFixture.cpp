/*
 * Builds the boss tests' linkage by editing the script table the enemy fixture fills, and gives
 * the tests helpers to place instances, call their methods and pick out recorded shots. The two
 * replaced director events append the current harness frame to global vectors. SetUp empties those
 * vectors before it starts the game with this linkage, so a test reads only its own run.
 */
#include "gamecode/bosses/BossFixture.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "harness/GameCode.h"
#include "shell/GameOptions.h"
#include "world/Instance_Lists.h"

namespace bosstest {

std::vector<int64_t> g_directorCalls;
std::vector<int64_t> g_casterLeaves;

namespace {

// A null name matches nothing, which keeps it away from strncmp.
bool StartsWith(const char* s, const char* prefix) { return s != nullptr && std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

void DirectorUser0(CInstance* self, CInstance*) {
    (void)self;
    // With no current harness the call is still recorded, as frame 0.
    g_directorCalls.push_back(GameHarness::Current() ? GameHarness::Current()->Frame() : 0);
}

void DirectorUser1(CInstance*, CInstance*) {
    g_casterLeaves.push_back(GameHarness::Current() ? GameHarness::Current()->Frame() : 0);
}

}  // namespace

int BossLinkage(CompiledCodeLinkage* linkage) {
    // Has to come first: everything below replaces entries in the table this call fills.
    enemytest::EnemyLinkage(linkage);
    // The stage objects are the stand-in director's: nothing of theirs runs.
    GameCode_EmptyObjects(linkage, {"twl_Object_o_stage"});
    for (uint32_t i = 0; i < linkage->scriptEntryCount; ++i) {
        const char* name = linkage->scripts[i].name;
        // The closing underscore ends the object's name, so "twl_Object_o_blt_e06_Create_0"
        // matches but an object whose name merely begins with o_blt_e06 does not.
        if (StartsWith(name, "twl_Object_o_blt_e06_") || StartsWith(name, "twl_Object_o_blt_e08_"))
            linkage->scripts[i].function = nullptr;
    }
    using namespace zandorin::code;
    shottest::SetStandInShots(linkage, {twl_Object_o_blt_e01_Create_0});
    // The spinning blade and the rival's shots are the game's own, their inits recorded.
    shottest::SetRecordedShots(linkage, {{zandorin::object::o_blt_e03, twl_Object_o_blt_e03_Create_0},
                                         {zandorin::object::o_blt_e48, twl_Object_o_blt_e48_Create_0},
                                         {zandorin::object::o_blt_e50, twl_Object_o_blt_e50_Create_0},
                                         {zandorin::object::o_blt_e51, twl_Object_o_blt_e51_Create_0},
                                         {zandorin::object::o_blt_e52, twl_Object_o_blt_e52_Create_0},
                                         {zandorin::object::o_blt_e53, twl_Object_o_blt_e53_Create_0}});
    // Set after the stage objects are emptied above; in the other order these two recorders would
    // be cleared as well.
    linkage->scripts[twl_Object_o_stage1c_Other_10].function = reinterpret_cast<void*>(&DirectorUser0);
    linkage->scripts[twl_Object_o_stage6b_Other_11].function = reinterpret_cast<void*>(&DirectorUser1);
    return 0;
}

void BossTest::SetUp() {
    g_shotInits.clear();
    g_directorCalls.clear();
    g_casterLeaves.clear();
    // The step counter starts at 1: at 0 a hit-stop until step 0 would hold.
    StartOn(BossLinkage, 1);
}

int BossTest::Player(double x, double y, double facing, double n) {
    const int id = EnemyTest::Player(x, y, facing, n);
    // A negative id goes straight back to the caller, so no field is set on an instance that was
    // not made.
    if (id < 0) return id;
    Set(id, "anim_event", 2);
    Set(id, "hw", 6);
    Set(id, "hang_pole", -4);
    return id;
}

int BossTest::Director() { return Place(zandorin::object::o_stage1c, -200, -200); }

int BossTest::FinalDirector() { return Place(zandorin::object::o_stage6b, -200, -200); }

twl::Value BossTest::CallOn(int id, const twl::Variable& method, std::initializer_list<twl::Value> args) {
    twl::Value out;
    // RunOn makes the instance the current one, so me[method] finds the method held by that
    // instance. The result leaves through out, captured by reference.
    RunOn(id, [&] {
        const std::vector<twl::Value> a(args);
        switch (a.size()) {
        case 0: out = twl::me[method](); break;
        case 1: out = twl::me[method](a[0]); break;
        case 2: out = twl::me[method](a[0], a[1]); break;
        case 3: out = twl::me[method](a[0], a[1], a[2]); break;
        // Four arguments are the most a call can carry: this case passes a[0] to a[3].
        default: out = twl::me[method](a[0], a[1], a[2], a[3]); break;
        }
    });
    return out;
}

std::vector<ShotInit> BossTest::InitsOf(int object, int64_t since) const { return shottest::ShotInitsOf(object, since); }

void BossTest::SetView(double x, double y) {
    // The camera script is called from instance code, so the fixture's anchor instance runs it.
    RunOn(m_anchor, [&] { twl::Call(twl_Script_cam_set_pos, x, y); });
}

}  // namespace bosstest
