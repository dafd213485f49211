// Stage tests on the game harness: the game's data file with the stage code
// and the stand-ins of StageLinkage.h. A test fills g_setup (the game's
// globals), then enters a room; the controllers and globals come from the
// start-up room as in the game.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "GameIndex.h"
#include "gamecode/stages/StageLinkage.h"
#include "harness/GameHarness.h"
#include "library/Library.h"

// Library names the stage tests call or read that the game's own code does not
// declare: declared once here, since a program's test files may compile as one.
namespace game {
TWL_FUNCTION(event_perform);
TWL_FUNCTION(layer_get_x);
TWL_FUNCTION(layer_get_y);
TWL_FUNCTION(surface_getpixel);
TWL_VARIABLE(lie_result);
TWL_VARIABLE(one_move);
}  // namespace game

namespace stagetest {

namespace object = zandorin::object;
namespace room = zandorin::room;

// Runs body as a compiled function of the instance would (self and other the
// instance), so that game code inside acts on it.
void RunOn(int id, const std::function<void()>& body);

class StageTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Enters the room with the controllers and g_setup's globals.
    void Enter(int room);
    // The one instance of a stage director (o_stage or a child) in the room.
    int Stage() const;
    // Enters a room with its director: the director's id, the room's placed
    // enemies left waiting (met 0) as the enemy parent's Create leaves them,
    // and its placed enemy shots special (normal 0): their own Create does
    // not run here.
    int EnterDirected(int room);
    // Every player instance (o_boy and o_girl) in the runtime's order of
    // o_player.
    std::vector<int> Players() const;
    // The instance of player n (its variable n), or -1.
    int PlayerN(int n) const {
        for (int id : Players())
            if (Num(id, "n") == n) return id;
        return -1;
    }
    double Num(int id, const char* name) const { return game.InstanceNumber(id, name); }
    double Global(const char* name) const { return game.GlobalNumber(name); }
    // Element i of an array variable of the instance, or of a global.
    double Element(int id, const twl::Variable& var, int i) const;
    double GlobalElement(const twl::Variable& var, int i) const;
    void Set(int id, const char* name, double v) { ASSERT_TRUE(game.SetVariable(id, name, v)) << name; }
    void SetElement(int id, const twl::Variable& var, int i, double v);
    void SetGlobalElement(const twl::Variable& var, int i, double v);
    double CamX() const;
    double CamY() const;
    void SetCam(double x, double y);
    void Steps(int n) { ASSERT_TRUE(game.Step(n)) << game.Error(); }
    // Runs frames while the game stays in the room, at most limit of them;
    // the frames run.
    int FramesInRoom(int room, int limit) {
        int frames = 0;
        while (frames < limit && game.Room() == room) {
            if (!game.Step(1)) {
                ADD_FAILURE() << game.Error();
                break;
            }
            ++frames;
        }
        return frames;
    }

    GameHarness game;
};

}  // namespace stagetest
