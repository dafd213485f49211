/*
 * Loads the game's data for each stage test and lets the test read and write the game's variables
 * and camera. Game code needs an instance as self, so the accessors wrap their work in RunOn;
 * those for globals, the camera and instance lookups borrow the first o_view. A room must
 * therefore be entered before they are used, since at(0) throws when there is no view. Results
 * come back through variables captured by the lambda.
 */
#include "gamecode/stages/StageFixture.h"

#include <cmath>

#include "harness/GameCode.h"
#include "world/Instance.h"

namespace stagetest {

// A failed ASSERT returns only from this function, not from the test. Callers go on with whatever
// their captured variable held, hence the starting values NAN and -1.
void RunOn(int id, const std::function<void()>& body) {
    ASSERT_TRUE(GameCode_RunOn(id, body)) << "no instance " << id;
}

void StageTest::SetUp() {
    ResetStandIns();
    ASSERT_TRUE(game.Load(TW_GAME_DATA, StageLinkage)) << game.Error();
}

void StageTest::TearDown() { ResetStandIns(); }

void StageTest::Enter(int room) { ASSERT_TRUE(game.EnterRoomWithControllers(room)) << game.Error(); }

// A count other than 1 fails the test but does not stop it: none gives -1, and several give the
// first.
int StageTest::Stage() const {
    int found = -1;
    int count = 0;
    RunOn(game.InstancesOf(object::o_view).at(0), [&] {
        count = static_cast<int>(game::instance_number(game::o_stage).AsReal());
        if (count > 0) found = static_cast<int>(twl::Value(game::instance_find(game::o_stage, 0)[game::id]).AsReal());
    });
    EXPECT_EQ(count, 1);
    return found;
}

int StageTest::EnterDirected(int room) {
    Enter(room);
    const int stage = Stage();
    if (stage < 0) return stage;
    RunOn(stage, [] {
        // twl::With makes each instance current in turn, so twl::me is the enemy inside the loop
        // and not the stage.
        for (CInstance* e : twl::With(twl::Value(game::o_enemy))) {
            (void)e;
            twl::me[game::met] = 0;
        }
        for (CInstance* b : twl::With(twl::Value(game::o_bullet_e))) {
            (void)b;
            twl::me[game::normal] = 0;
        }
    });
    return stage;
}

std::vector<int> StageTest::Players() const {
    std::vector<int> ids;
    RunOn(game.InstancesOf(object::o_view).at(0), [&] {
        const int count = static_cast<int>(game::instance_number(game::o_player).AsReal());
        for (int i = 0; i < count; ++i)
            ids.push_back(static_cast<int>(twl::Value(game::instance_find(game::o_player, i)[game::id]).AsReal()));
    });
    return ids;
}

double StageTest::Element(int id, const twl::Variable& var, int i) const {
    // Stays NAN if the instance is gone, so a later equality check fails too.
    double out = NAN;
    RunOn(id, [&] { out = twl::Value(twl::me[var][i]).AsReal(); });
    return out;
}

double StageTest::GlobalElement(const twl::Variable& var, int i) const {
    double out = NAN;
    RunOn(game.InstancesOf(object::o_view).at(0), [&] { out = twl::Value(twl::global[var][i]).AsReal(); });
    return out;
}

void StageTest::SetElement(int id, const twl::Variable& var, int i, double v) {
    RunOn(id, [&] { twl::me[var][i] = v; });
}

void StageTest::SetGlobalElement(const twl::Variable& var, int i, double v) {
    RunOn(game.InstancesOf(object::o_view).at(0), [&] { twl::global[var][i] = v; });
}

double StageTest::CamX() const {
    double out = NAN;
    RunOn(game.InstancesOf(object::o_view).at(0), [&] { out = twl::Call(twl_Script_cam_x).AsReal(); });
    return out;
}

double StageTest::CamY() const {
    double out = NAN;
    RunOn(game.InstancesOf(object::o_view).at(0), [&] { out = twl::Call(twl_Script_cam_y).AsReal(); });
    return out;
}

void StageTest::SetCam(double x, double y) {
    RunOn(game.InstancesOf(object::o_view).at(0), [&] { twl::Call(twl_Script_cam_set_pos, x, y); });
}

}  // namespace stagetest
