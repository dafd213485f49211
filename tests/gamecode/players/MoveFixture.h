// The player characters on the harness: the game's data file and its own
// player code (o_player, o_boy, o_girl, their after-images, o_hitbox_p,
// o_born, and the flight orb o_eft09a) in the spare room, with a flat floor of o_plat blocks. Every other
// object's events are emptied; a few
// are replaced by drivers:
//
//   - o_input's Create binds the per-player action methods (left, right, up,
//     down, attack, jump held; jump1, rush, cast pressed this step) to the
//     scripted actions of the test: Play() sets the held actions before each
//     frame, and a press is a held action that was not held the frame before;
//   - the sword blades (o_blt_p01, o_blt_p04) bind an init that records its
//     arguments;
//   - the enemy shot (o_bullet_e) binds a hit_enemy that counts its calls.
//
// o_stage and the game state are plain instances and globals the fixture
// sets (lock and auto 0; both players' hp 16, level 0, sword, no sub-weapon,
// step counter 0), so each test states what differs.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "GameIndex.h"
#include "GameLinkage.h"
#include "harness/GameHarness.h"
#include "library/Library.h"

namespace movetest {

// The actions one player holds in a frame.
struct Keys {
    bool left = false, right = false, up = false, down = false;
    bool attack = false, jump = false, rush = false, cast = false;
};

// An init call of a sword blade.
struct BladeInit {
    int object = -1;
    double x = 0, y = 0;
    double n = 0, facing = 0, time = 0;
};

int PlayerLinkage(CompiledCodeLinkage* linkage);
// The same with o_input's own events.
int PlayerLinkageRealInput(CompiledCodeLinkage* linkage);
// The player fixture's linkage with the events of the objects whose code
// names start with one of the prefixes kept from the game's own code.
int PlayerLinkageKeeping(CompiledCodeLinkage* linkage, std::initializer_list<const char*> prefixes);
// What a fight room keeps: every enemy (o_enemy and its children), the
// enemies' hitboxes, their shots and the effects.
#define TW_FIGHT_ROOM_OBJECTS \
    "twl_Object_o_enemy", "twl_Object_o_hitbox_e_", "twl_Object_o_blt_e", "twl_Object_o_bullet_e_", "twl_Object_o_eft"

class PlayerTest : public ::testing::Test {
protected:
    // With real input, o_input is the game's own (its bindings read from a
    // settings file in an empty save area of the test's own, so the default
    // keys hold) and a test presses keys with game.SetKey.
    explicit PlayerTest(bool realInput = false) : m_realInput(realInput) {}
    void SetUp() override;
    void TearDown() override;

    // The floor: o_plat across the room with its top row at top.
    void Floor(double top);
    // A character (o_boy by default) with its feet at (x, y), player n, facing.
    int Boy(double x, double y, int n = 0, int facing = 1, int object = zandorin::object::o_boy);
    // Runs frames one by one; keys(step) gives player 0's actions of step
    // 1, 2, ... of this call; after(step) runs after each.
    void Play(int frames, const std::function<Keys(int)>& keys, const std::function<void(int)>& after = {});
    // The same with player 1's actions as well (keys1; left as they are when
    // not given).
    void PlayBoth(int frames, const std::function<Keys(int)>& keys0, const std::function<Keys(int)>& keys1,
                  const std::function<void(int)>& after = {});
    // The 30 steps of "born" with no input.
    void Born();

    // An element of a global per-player array, and writing one.
    double GlobalAt(const twl::Variable& name, int i);
    void SetGlobalAt(const twl::Variable& name, int i, double v);
    // Runs body as a compiled function of the instance.
    void RunOn(int id, const std::function<void()>& body);
    // anim_switch on the instance.
    void Switch(int id, const char* state);

    double Num(int id, const char* name) const { return game.InstanceNumber(id, name); }
    std::string Text(int id, const char* name) const { return game.InstanceText(id, name); }
    void Set(int id, const char* name, double v) { ASSERT_TRUE(game.SetVariable(id, name, v)) << name; }
    // How many instances of the object were made since the test began.
    size_t Made(int object) const {
        size_t k = 0;
        for (const InstanceRecord& r : game.Created())
            if (r.object == object) ++k;
        return k;
    }
    // The steps after `since` (harness frame) in which the sound started.
    std::vector<int64_t> SoundSteps(int sound, int64_t since) const {
        std::vector<int64_t> out;
        for (const SoundRecord& r : game.Sounds())
            if (r.sound == sound && r.frame > since) out.push_back(r.frame - since);
        return out;
    }

    GameHarness game;
    int stage = -1;
    // A fixture that keeps more of the game's code sets its own linkage here
    // before SetUp runs.
    int (*m_linkage)(CompiledCodeLinkage*) = nullptr;
    // Set before SetUp: frames run on the real clock at the room's pace.
    bool m_realClock = false;

private:
    bool m_realInput;
    std::string m_saveRoot;
};

// What the drivers saw (cleared by SetUp).
extern std::vector<BladeInit> g_blades;
extern int g_hitEnemyCalls;
extern Keys g_keys[2];

}  // namespace movetest
