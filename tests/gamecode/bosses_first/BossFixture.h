// The first bosses on the harness: the regular-enemy fixture (a room of o_plat
// floors and o_solid walls in the spare room, bare player targets, player
// shots, every enemy's own code). A stage director is stood in by an
// o_stage0a whose user event 0 (the boss's reports) only records the frame it
// ran in; every other event of the stage objects is empty, as are the death
// flares' (o_eft07: they stay where they were made).
#pragma once
#include <string>
#include <vector>

#include "gamecode/enemies/RegularEnemyFixture.h"

namespace bosstest {

using namespace enemytest;

extern std::vector<int64_t> g_directorCalls;  // harness frame of each report

int BossLinkage(CompiledCodeLinkage* linkage);

class BossTest : public RegularEnemyTest {
protected:
    void SetUp() override;

    // The stand-in director.
    int Director();
    // Runs frames, recording the boss's state after each (and before the
    // first): runs of (state, number of observations).
    struct Run {
        std::string state;
        int length = 0;
        int64_t first = 0;  // harness frame of the first observation
    };
    std::vector<Run> Trace(int boss, int frames);
    // Instances of the object alive now.
    std::vector<int> Living(int object) const { return game.InstancesOf(object); }
    // A player's shot of ap at the instance's bounding-box centre.
    int ShotAt(int id, double ap, double delay = 0);

    // The boss's work(): its fight begins.
    void Work(int b);
    // A player's shot of ap at the boss, gone after the frame it can hit in.
    void Hit(int b, double ap);
    std::string Anim(int b) const { return Text(b, "anim"); }
    // Frames until the boss is in the state (-1 past the limit).
    int Until(int b, const char* state, int limit);
    // Beats the boss through the enemy parent's hit path: a shot of ap every
    // 15 steps (one more than its immunity lasts) until it dies. Answers how
    // many hits took hit points; the boss is then in "die" with the
    // director's first report made.
    int BeatWithShots(int b, double ap);
    // The director's second report comes `gap` steps after the first, and the
    // boss is gone with it.
    void ExpectSecondReport(int b, int gap);
};

}  // namespace bosstest
