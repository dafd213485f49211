// The camera of view 0 (the game's 400 x 240 view): its position read, set
// and moved, and an instance kept inside it horizontally.
#include "library/Library.h"

GAME_SCRIPT(twl_Script_cam_x) {
    Line(1); return camera_get_view_x(global[view_camera][0]);
}

GAME_SCRIPT(twl_Script_cam_y) {
    Line(1); return camera_get_view_y(global[view_camera][0]);
}

// cam_set_pos(x, y)
GAME_SCRIPT(twl_Script_cam_set_pos) {
    Line(1); camera_set_view_pos(global[view_camera][0], Arg(0), Arg(1));
    return {};
}

// cam_y_add(dy)
GAME_SCRIPT(twl_Script_cam_y_add) {
    Line(1); camera_set_view_pos(global[view_camera][0], Call(twl_Script_cam_x), Call(twl_Script_cam_y) + Arg(0));
    return {};
}

// x_in_cam(margin): x clamped margin pixels inside the view's sides; 1 at
// the left limit, -1 at the right one, 0 between.
GAME_SCRIPT(twl_Script_x_in_cam) {
    Line(1); const Value c = Call(twl_Script_cam_x);
    const Value left = c + Arg(0);
    const Value right = c + 400 - Arg(0);
    Line(2); me[x] = clamp(me[x], left, right);
    Line(3); if (me[x] == left) return 1;
    Line(4); if (me[x] == right) return -1;
    Line(5); return 0;
}
