// The rain's spray on the platforms, run by the rainy stages' directors.
#include "library/Library.h"
#include "stages/Stage.h"

namespace game {

// Along the top of every platform, one every 16 pixels, where no other
// platform covers the cell.
void stage_spray() {
    Line(1);
    TWL_WITH(o_plat) {
        Line(2);
        for (Value i = 0; i < me[image_xscale] / 2; i += 1) {
            Line(3); const Value sx = me[bbox_left] + 16 * i;
            const Value sy = me[bbox_top] - 1;
            Line(4); if (!position_meeting(sx, sy, o_plat)) Call(twl_Script_create, sx, sy, o_spray);
        }
    }
}

}  // namespace game
