// The enemies and the enemy shots on the harness: the game's data file and
// its own code for every object, in the spare room (view 0 at 0, 0), with
// stand-ins for the players' side:
//
//   - o_player keeps its own collision events (the player's side of enemy
//     damage); its Create makes a bare target: n 0, miss 0, miss_time 0 and
//     a get_hurt that records its arguments and the facing at the call; its
//     other events are emptied;
//   - o_bullet_p (a player's shot) binds a hit_enemy that records its flag;
//     its other events are emptied.
//
// Placing an object whose events (or its ancestors') the manifest lists but
// the game has no code for fails the test. No room creation code runs. The
// step counter global.time is injected: Play sets it before each frame.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "GameIndex.h"
#include "GameLinkage.h"
#include "harness/GameHarness.h"
#include "library/Library.h"

namespace enemytest {

// A call of a method replaced by a recorder.
struct Call {
    int self = -1;
    int64_t frame = 0;
    double time = 0;
    std::vector<double> args;
    double facing = 0;  // the caller's image_xscale at the call
    int shader = -1;    // the shader set when it ran
};

extern std::vector<Call> g_playerHurt;  // o_player get_hurt(ap, kind)
extern std::vector<Call> g_shotHits;    // o_bullet_p hit_enemy(flag)
extern std::vector<Call> g_recorded;    // methods replaced with Record()

int EnemyLinkage(CompiledCodeLinkage* linkage);

class EnemyTest : public ::testing::Test {
protected:
    void SetUp() override;
    // Loads the game with the linkage and starts the spare room: the step
    // counter at time0, both players alive with no skill points, and an
    // eventless anchor instance for library calls.
    void StartOn(int (*linkage)(CompiledCodeLinkage*), double time0);

    // An instance of the object at (x, y). The test fails when the object
    // or an ancestor has events without code.
    int Place(int object, double x, double y);
    // An o_enemy at (x, y) (its Create moves it up by 1), shaped by mask 234
    // (14 x 13, origin 7, 12), visible and in play (miss 0).
    int Enemy(double x, double y);
    // A player's shot at (x, y) with the 12 x 12 shot mask and its fields.
    int PlayerShot(double x, double y, double ap, double delay = 0, double xd = 1, double sp = 1, double n = 0,
                   double hitSfx = 3);
    // A player's melee hitbox at (x, y) owned by the player instance owner.
    int PlayerHitbox(double x, double y, int owner, double ap, double delay = 0, double n = 0);
    // A bare player target at (x, y) with the player mask 47 (12 x 21, feet at y).
    int Player(double x, double y, double facing = 1, double n = 0);

    // Replaces the method held by the instance's variable with a recorder
    // writing into g_recorded.
    void Record(int id, const twl::Variable& method);
    // Runs frames; global.time is time0, time0 + 1, ... in them. after(k)
    // runs after frame k (1-based).
    void Play(int frames, double time0, const std::function<void(int)>& after = {});
    void Play(int frames) { Play(frames, m_time); }
    void RunOn(int id, const std::function<void()>& body);

    // A floor of o_plat blocks (8 x 16 each) from x0 over `blocks` blocks,
    // its top row at top.
    int Floor(double x0, double top, int blocks);
    // Switches the instance's animation state machine to the state; the
    // state it is in starts over (anim_switch_force).
    void Switch(int id, const char* state);
    std::string Text(int id, const char* name) const { return game.InstanceText(id, name); }
    double Num(int id, const char* name) const { return game.InstanceNumber(id, name); }
    void Set(int id, const char* name, double v) { ASSERT_TRUE(game.SetVariable(id, name, v)) << name; }
    bool Alive(int id) const;
    double GlobalAt(const twl::Variable& name, int i);
    // Sounds of the index started since harness frame `since`, as frames after it.
    std::vector<int64_t> SoundFrames(int sound, int64_t since) const;
    // Instances of the object created since harness frame `since`.
    std::vector<InstanceRecord> CreatedOf(int object, int64_t since) const;

    GameHarness game;
    // Whether the game has code at a table position (Place's check).
    bool (*m_written)(int position) = GameLinkage_Written;
    double m_time = 0;
    int m_anchor = -1;  // an eventless instance that library calls run on
};

}  // namespace enemytest
