/*
 * Gives the boss tests their shared fixture: a linkage that swaps the stage objects' events for a
 * recorder, and helpers that step the game and watch or shoot a boss. Each recorded report adds a
 * frame number to g_directorCalls, which SetUp empties because it outlives a single test, and the
 * death helpers check its size and spacing.
 */
#include "gamecode/bosses_first/BossFixture.h"

#include "harness/GameCode.h"
#include "shell/GameOptions.h"

namespace bosstest {

std::vector<int64_t> g_directorCalls;

namespace {

void DirectorReport(CInstance*, CInstance*) {
    g_directorCalls.push_back(GameHarness::Current() ? GameHarness::Current()->Frame() : -1);
}

}  // namespace

int BossLinkage(CompiledCodeLinkage* linkage) {
    EnemyLinkage(linkage);
    // The stage objects are the stand-in director's: nothing of theirs runs.
    // The death flares (o_eft07) stay where they were made, their directions
    // readable.
    GameCode_EmptyObjects(linkage, {"twl_Object_o_stage", "twl_Object_o_eft07_"});
    // Set after the emptying above, whose stage prefix also matches this event and would otherwise
    // wipe the recorder.
    linkage->scripts[zandorin::code::twl_Object_o_stage0a_Other_10].function =
        reinterpret_cast<void*>(&DirectorReport);
    return 0;
}

void BossTest::SetUp() {
    g_directorCalls.clear();
    // The step counter starts at 1: at 0 a hit-stop until step 0 would hold.
    StartOn(BossLinkage, 1);
}

int BossTest::Director() { return Place(zandorin::object::o_stage0a, 0, 0); }

std::vector<BossTest::Run> BossTest::Trace(int boss, int frames) {
    std::vector<Run> runs;
    auto observe = [&] {
        const std::string s = Alive(boss) ? Text(boss, "anim") : std::string("(gone)");
        if (runs.empty() || runs.back().state != s) runs.push_back(Run{s, 0, game.Frame()});
        // Runs include the observation before the first frame, so the lengths of a 3-frame trace
        // add up to 4.
        runs.back().length += 1;
    };
    observe();
    Play(frames, m_time, [&](int) { observe(); });
    return runs;
}

int BossTest::ShotAt(int id, double ap, double delay) {
    const double cx = (Num(id, "bbox_left") + Num(id, "bbox_right")) / 2;
    const double cy = (Num(id, "bbox_top") + Num(id, "bbox_bottom")) / 2;
    return PlayerShot(cx, cy, ap, delay);
}

void BossTest::Work(int b) {
    RunOn(b, [] { twl::me[game::work](); });
}

void BossTest::Hit(int b, double ap) {
    const int s = ShotAt(b, ap);
    Play(1);
    if (Alive(s)) RunOn(s, [] { game::instance_destroy(); });
}

int BossTest::Until(int b, const char* state, int limit) {
    for (int k = 1; k <= limit; ++k) {
        Play(1);
        // Also returns when the boss is gone, so a positive result alone does not prove the state
        // was reached.
        if (!Alive(b) || Anim(b) == state) return k;
    }
    return -1;
}

int BossTest::BeatWithShots(int b, double ap) {
    int landed = 0;
    while (Alive(b) && Anim(b) != "die" && landed < 40) {
        const double hp = Num(b, "hp");
        Hit(b, ap);
        if (Num(b, "hp") < hp) ++landed;
        Play(14);
    }
    EXPECT_EQ(Anim(b), "die");
    EXPECT_EQ(g_directorCalls.size(), 1u);
    return landed;
}

void BossTest::ExpectSecondReport(int b, int gap) {
    // After BeatWithShots, 14 steps have already followed the killing hit: with a gap of 40 the
    // report comes 26 frames into this call.
    Play(gap);
    EXPECT_FALSE(Alive(b));
    ASSERT_EQ(g_directorCalls.size(), 2u);
    EXPECT_EQ(g_directorCalls[1] - g_directorCalls[0], gap);
}

}  // namespace bosstest
