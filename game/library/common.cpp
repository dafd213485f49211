// The small helpers of "common": window scales, timers on the game's step
// counter (global time), full-screen fades, a sine swing, layer scrolling,
// rectangle collision, spawning and sprite drawing.
#include "library/Library.h"

// window_size(): F1 to F4 set the window to 1 to 4 times the 400 x 240 view;
// the lowest key pressed in this step wins.
GAME_SCRIPT(twl_Script_window_size) {
    Line(1);
    if (keyboard_check_pressed(112)) {
        window_set_size(400, 240);
    } else if (keyboard_check_pressed(113)) {
        window_set_size(800, 480);
    } else if (keyboard_check_pressed(114)) {
        window_set_size(1200, 720);
    } else if (keyboard_check_pressed(115)) {
        window_set_size(1600, 960);
    }
    return {};
}

// less_time(period, limit): true for the first limit steps of every period.
GAME_SCRIPT(twl_Script_less_time) {
    Line(1); return global[time] % Arg(0) < Arg(1);
}

// num_time(period, length): 0, 1, 2, ... changing every length steps,
// starting again every period steps.
GAME_SCRIPT(twl_Script_num_time) {
    Line(1); return floor(global[time] % Arg(0) / Arg(1));
}

// draw_black(alpha): black over the 400 x 240 area at the drawing origin.
GAME_SCRIPT(twl_Script_draw_black) {
    Line(1);
    if (Arg(0) > 0) {
        Line(2); draw_set_alpha(Arg(0));
        Line(3); draw_rectangle_colour(0, 0, 400, 240, 0, 0, 0, 0, false);
        Line(4); draw_set_alpha(1);
    }
    return {};
}

// draw_view(alpha, colour): the colour over the camera's view.
GAME_SCRIPT(twl_Script_draw_view) {
    Line(1);
    if (Arg(0) > 0) {
        Line(2); const Value x0 = Call(twl_Script_cam_x);
        const Value y0 = Call(twl_Script_cam_y);
        Line(3); draw_set_alpha(Arg(0));
        Line(4); draw_rectangle_colour(x0, y0, x0 + 400, y0 + 240, Arg(1), Arg(1), Arg(1), Arg(1), false);
        Line(5); draw_set_alpha(1);
    }
    return {};
}

// swing(low, high, phase, steps): a sine between low and high, starting at
// phase degrees and moving one degree every steps counts of swing_time.
GAME_SCRIPT(twl_Script_swing) {
    Line(1); const Value a = (Arg(1) - Arg(0)) / 2;
    Line(2); const Value d = floor(me[swing_time] / Arg(3)) % 360;
    Line(3); return Arg(0) + a + a * sin((Arg(2) + d) * 0.017453292519943295);
}

// background_x(layer name, x)
GAME_SCRIPT(twl_Script_background_x) {
    Line(1); layer_x(layer_get_id(Arg(0)), Arg(1));
    return {};
}

// background_y(layer name, y)
GAME_SCRIPT(twl_Script_background_y) {
    Line(1); layer_y(layer_get_id(Arg(0)), Arg(1));
    return {};
}

// coll_rect(x1, y1, x2, y2, object, precise): the instance met (never the
// caller), or noone.
GAME_SCRIPT(twl_Script_coll_rect) {
    Line(1); return collision_rectangle(Arg(0), Arg(1), Arg(2), Arg(3), Arg(4), Arg(5), true);
}

// create(x, y, object): a new instance at depth 0, its Create event run.
GAME_SCRIPT(twl_Script_create) {
    Line(1); return instance_create_depth(Arg(0), Arg(1), 0, Arg(2));
}

// draw_spr(sprite, frame, x, y, xscale, yscale): unturned, untinted, opaque;
// a negative frame is the caller's image_index.
GAME_SCRIPT(twl_Script_draw_spr) {
    Line(1); draw_sprite_ext(Arg(0), Arg(1), Arg(2), Arg(3), Arg(4), Arg(5), 0, 16777215, 1);
    return {};
}
