// Two-player revive: a downed player whose gauge is full (16) comes back by
// holding its jump action while its partner, the only player in the room,
// stands, walks, jumps or falls. It reappears on the partner, facing the same
// way, as the other character, with health 10.
#include "library/Library.h"
#include "stages/Stage.h"

namespace game {

void stage_revive() {
    Line(14); if (!global[two] || !global[play] || me[lock] != 0) return;
    Line(15);
    for (Value i = 0; i <= 1; i += 1) {
        if (!(global[hp][i] <= 0)) continue;
        if (!(global[hp][1 - i] > 0)) continue;
        if (!(global[bp][i] == 16)) continue;
        if (!obj(o_input)[jump](i)) continue;
        if (!(instance_number(o_player) == 1)) continue;
        Line(16); const Value p = instance_find(o_player, 0);
        if (!(p[anim_event] == 2 || p[anim_event] == 3)) continue;
        Line(17); global[bp][i] = 0;
        global[hp][i] = 10;
        global[endu][i] = 0;
        Line(18); const Value who = p[object_index] == o_boy ? o_girl : o_boy;
        const Value q = Call(twl_Script_create, p[x], p[y], who);
        Line(19); q[image_xscale] = p[image_xscale];
        q[n] = i;
        q[reborn] = 1;
    }
}

}  // namespace game
