// o_view: the 400 x 240 view drawn into a 1200 x 720 application surface, in
// a 1200 x 720 window centred shortly after start-up; F1 to F4 resize the
// window at any time. It also holds the two text fonts every text uses.
#include "library/Library.h"

GAME_EVENT(twl_Object_o_view_Create_0) {
    Line(1); me[persistent] = true;
    Line(2); me[en] = font_add("dat1", 6, false, false, 0, 0);
    Line(3); me[zh] = font_add("dat2", 8, false, false, 0, 0);
    Line(4); display_reset(0, true);
    Line(5); display_set_gui_size(400, 240);
    Line(6); surface_resize(global[application_surface], 1200, 720);
    Line(7); me[alarm][0] = 1;
}

// One step after creation: the default window size, centred two steps later.
GAME_EVENT(twl_Object_o_view_Alarm_0) {
    Line(1); window_set_size(1200, 720);
    Line(2); me[alarm][1] = 2;
}

GAME_EVENT(twl_Object_o_view_Alarm_1) {
    Line(1); window_center();
}

GAME_EVENT(twl_Object_o_view_Step_0) {
    Line(1); Call(twl_Script_window_size);
}

// Room start: every room is shown through view 0 with a 400 x 240 camera,
// whatever the room's own view settings.
GAME_EVENT(twl_Object_o_view_Other_4) {
    Line(1);
    global[view_enabled] = true;
    global[view_visible][0] = true;
    Line(2); camera_set_view_size(global[view_camera][0], 400, 240);
}
