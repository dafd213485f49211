/*
 * Applies gravity to the running instance; landing sets y to floor exactly, so standing() can
 * compare with ==.
 */
#include "helpers/Motion.h"

namespace game {

void fall() {
    me[yspd] = min(me[yspd] + 1, 8);
    me[y] += me[yspd];
    if (me[y] >= me[floor]) {
        me[y] = me[floor];
        me[yspd] = 0;
        me[landed] = 1;
    }
}

bool standing() { return me[y] == me[floor]; }

}  // namespace game
