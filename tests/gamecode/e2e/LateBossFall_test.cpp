// The later bosses beaten by the players' own attacks with the players
// vulnerable and no hit injected, one and two players: rooms 17 (the leaping
// swordsman), 19 (its three arena bosses, in the order and on the frames its
// director's steps fix), 20 (both forms) and 22 (the rival fighter). Each
// room is entered as the stage card enters it and played by its route, the
// fights by the tactics of e2e/LateBossTactics.h; the room must change to
// the next one on the frames its director's closing fixes, with no continue
// used, no script error, and the players hurt on the way.
//
// Room 22's rival falls so, one and two players. The other rooms are
// disabled (LateBossNotYet): the scripted player does not win them yet, as
// room 20's second form and room 17's swordsman still cost continues and
// room 19's hovering bosses are barely touched. Run them by hand with
// tests_gamecode_stages --gtest_also_run_disabled_tests
// --gtest_filter='*LateBoss*' while working on the tactics
// (LATEBOSS_TRACE=1 shows the fight).
#include "gamecode/e2e/BossRoomTest.h"
#include "gamecode/e2e/LateBossTactics.h"

namespace LateBossFall_test {
namespace {

using namespace gamerun;

class LateBossFall : public BossRoomTest {
protected:
    // Plays the case's room by the later bosses' planner.
    void Fight() {
        const auto& [r, two] = GetParam();
        RoomCase c = *RoomOf(r);
        // The rival is slower to beat vulnerable (its skill's immunity, its leaps
        // away) than the untouchable run's budget for the room allows.
        if (c.room == room::r_stage6b) c.limit = 26000;
        latebosses::Tactics tactics(rooms.run);
        rooms.run.routeTactic = [&](int id, int n, const Move& m) { return tactics.Play(id, n, m); };
        FightVulnerable(c, two);
    }
};

class LateBossWon : public LateBossFall {};
TEST_P(LateBossWon, ThePlayersOwnAttacksWhileVulnerable) { Fight(); }
INSTANTIATE_TEST_SUITE_P(Rooms, LateBossWon, ::testing::Combine(::testing::Values(room::r_stage6b), ::testing::Values(0, 1)),
                         BossRoomName);

// The fights not won yet.
class LateBossNotYet : public LateBossFall {};
TEST_P(LateBossNotYet, DISABLED_ThePlayersOwnAttacksWhileVulnerable) { Fight(); }
INSTANTIATE_TEST_SUITE_P(Rooms, LateBossNotYet,
                         ::testing::Combine(::testing::Values(room::r_stage4b, room::r_stage5b, room::r_stage5c),
                                            ::testing::Values(0, 1)),
                         BossRoomName);

}  // namespace
}  // namespace LateBossFall_test
