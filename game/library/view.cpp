// View tests for enemies waiting to come into play, and the stage clean-up.
// The view is the camera's 400 x 240 rectangle.
#include "library/Library.h"

// in_view(): the bounding box overlaps the view (touching an edge is outside).
GAME_SCRIPT(twl_Script_in_view) {
    Line(1); const Value cx = Call(twl_Script_cam_x);
    const Value cy = Call(twl_Script_cam_y);
    Line(2);
    return me[bbox_right] > cx && me[bbox_left] < cx + 400 && me[bbox_top] < cy + 240 && me[bbox_bottom] > cy;
}

// is_come(): the entry rule in `in`: 0 in view; 1 wholly left of the view
// within its rows; 2 wholly right; 3 wholly above within its columns; any
// other value within its columns and not below its bottom edge.
GAME_SCRIPT(twl_Script_is_come) {
    Line(1); const Value cx = Call(twl_Script_cam_x);
    const Value cy = Call(twl_Script_cam_y);
    Line(2);
    switch (Switch(me[in], {0, 1, 2, 3})) {
    case 0: Line(3); return Call(twl_Script_in_view);
    case 1: Line(4); return me[bbox_bottom] >= cy && me[bbox_top] <= cy + 240 && me[bbox_right] <= cx;
    case 2: Line(5); return me[bbox_bottom] >= cy && me[bbox_top] <= cy + 240 && me[bbox_left] >= cx + 400;
    case 3: Line(6); return me[bbox_right] >= cx && me[bbox_left] <= cx + 400 && me[bbox_bottom] <= cy;
    default: Line(7); return me[bbox_right] >= cx && me[bbox_left] <= cx + 400 && me[bbox_top] <= cy + 240;
    }
}

// view_dir(): faces the view's centre line (left when on it or right of it).
GAME_SCRIPT(twl_Script_view_dir) {
    Line(1); me[image_xscale] = Call(twl_Script_cam_x) + 200 > me[x] ? 1 : -1;
    return {};
}

// clean_stage(): destroys the enemies in play (met) and the ordinary enemy
// shots (normal); waiting enemies and special shots stay.
GAME_SCRIPT(twl_Script_clean_stage) {
    Line(1);
    TWL_WITH(o_enemy) {
        Line(2); if (me[met]) instance_destroy();
    }
    Line(3);
    TWL_WITH(o_bullet_e) {
        Line(4); if (me[normal]) instance_destroy();
    }
    return {};
}
