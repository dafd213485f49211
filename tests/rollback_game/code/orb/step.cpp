// o_orb Step: spins by a number of the game's own generator, writes the spin
// into the shared ring and wobbles up and down. With global leak set, the
// first orb (left of x 150) also spins by a generator outside the game's
// state, which a rollback replay cannot repeat.
#include <random>

#include "GameNames.h"

namespace {
std::minstd_rand g_outside(20261217);
}  // namespace

GAME_EVENT(twl_Object_o_orb_Step_0) {
    Line(1);
    me[spin] += random(5);
    Line(2);
    const Value shared = me[ring];
    array_push(shared, me[spin]);
    array_delete(shared, 0, 1);
    Line(3);
    const Value info_now = me[info];
    Member(info_now, count) += 1;
    Line(4);
    me[wobble](Member(info_now, count) % 20 < 10 ? 1 : -1);
    Line(5);
    if (global[leak] != 0 && me[x] < 150) me[spin] += static_cast<double>(g_outside() % 7);
}
