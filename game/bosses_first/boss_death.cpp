// The bosses' shared death chain.
#include "bosses_first/BossDeath.h"

namespace game {

// Counts on n being 0 before the first call: with last_tick 10, calls 1 to 9 explode and the tenth
// ends the boss.
void boss_death_tick(int last_tick) {
    Line(1); me[n] += 1;
    Line(2);
    if (me[n] < last_tick) {
        Line(3); if (me[n] % 3 == 1) Call(twl_Script_play_sound, 63, 2);
        // An alarm fires once, so the chain lives only while each tick sets it again.
        Line(4); me[alarm][0] = 8;
        Line(5);
        for (int k = 0; k < 2; ++k) {
            const Value ex = random_range(me[bbox_left], me[bbox_right]);
            const Value ey = random_range(me[bbox_top], me[bbox_bottom]);
            Call(twl_Script_create, ex, ey, o_eft05);
        }
    } else {
        Line(6);
        // Directions run from 0 to 330; 360 would double the first spark.
        for (Value i = 0; i <= 11; i += 1) {
            const Value e = Call(twl_Script_create, me[x], me[y] - me[sprite_height] / 2, o_eft07);
            e[direction] = 30 * i;
        }
        Line(7); instance_destroy();
        Line(8); TWL_WITH(o_stage) { event_user(0); }
    }
}

}  // namespace game
