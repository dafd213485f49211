// The bosses beaten by the players' own attacks with the players vulnerable
// and no hit injected, one and two players: the room is entered as the
// stage card enters it, the scripted players play it by its route without
// renewing their immunity (the room's own boss tactic, e2e/BossTactics.h, or
// the shared fighter at the sword's far reach, e2e/Stage0Driver.h), and the
// room must change to the next one on the frames its director's closing
// fixes, with no continue used, no script error, and the players hurt on the
// way (a real fight).
//
// Today this holds for the bosses of rooms 5, 8, 11, 12 and 15, one and two
// players. Room 12's re-forming boss is fought here by its own tactic
// (bosstactics::Reformer); the whole-game run still plays it untouchable.
#include "gamecode/e2e/BossRoomTest.h"

namespace BossFall_test {
namespace {

using namespace gamerun;

class BossFall : public BossRoomTest {};

TEST_P(BossFall, ThePlayersOwnAttacksWhileVulnerable) {
    const auto& [r, two] = GetParam();
    RoomCase c = *RoomOf(r);
    // Room 12's re-forming boss is fought by its own tactic here.
    if (c.room == room::r_stage2) c.tactic = bosstactics::Reformer::Make;
    // With two, the fortress has more hull and is fought by one player at a
    // time: a longer fight.
    if (c.room == room::r_stage1c && two) c.limit = 20000;
    FightVulnerable(c, two);
}

INSTANTIATE_TEST_SUITE_P(Rooms, BossFall,
                         ::testing::Values(std::make_tuple(room::r_stage0a, 0), std::make_tuple(room::r_stage0a, 1),
                                           std::make_tuple(room::r_stage0d, 0), std::make_tuple(room::r_stage0d, 1),
                                           std::make_tuple(room::r_stage1c, 0), std::make_tuple(room::r_stage1c, 1),
                                           std::make_tuple(room::r_stage2, 0),
                                           std::make_tuple(room::r_stage2, 1), std::make_tuple(room::r_stage3c, 0),
                                           std::make_tuple(room::r_stage3c, 1)),
                         BossRoomName);

}  // namespace
}  // namespace BossFall_test
