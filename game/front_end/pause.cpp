// The pause menu of o_game. The start action during a stage opens it: the
// last frame is kept as a screenshot, every gameplay instance (o_pausable
// and its descendants) stops, all sound pauses and the pause sound plays.
// Start again closes it: everything resumes, and with the cursor on the
// second entry the game goes back to the title as a new game. The cursor
// moves in o_game's step (front_end/game_state.cpp).
#include "library/Library.h"

GAME_EVENT(twl_Object_o_game_Step_2) {
    Line(1);
    if (obj(o_input)[start]() && global[play]) {
        Line(2); me[pause] = !me[pause];
        Line(3);
        if (me[pause]) {
            Line(4); me[sel] = 0;
            Line(5); me[pause_bg] = sprite_create_from_surface(global[application_surface], 0, 0, 1200, 720, false, false, 0, 0);
            Line(6); instance_deactivate_object(o_pausable);
            Line(7); audio_pause_all();
            Line(8); Call(twl_Script_play_sound, 62, 5);
        } else {
            Line(9); sprite_delete(me[pause_bg]);
            Line(10); instance_activate_all();
            Line(11); audio_resume_all();
            Line(12);
            if (me[sel] == 1) {
                Line(13); obj(o_audio)[bgm_stop]();
                Line(14); me[reset]();
                Line(15); room_goto(2);
            }
        }
    }
}

// The menu over the screenshot, shrunk from the 1200 x 720 surface to the
// 400 x 240 GUI and darkened; the entry under the cursor is green.
GAME_EVENT(twl_Object_o_game_Draw_64) {
    Line(1); if (!me[pause]) return;
    // A screenshot that could not be made leaves the menu over black.
    Line(2); if (sprite_exists(me[pause_bg])) draw_sprite_ext(me[pause_bg], 0, 0, 0, 1.0 / 3, 1.0 / 3, 0, 16777215, 1);
    Line(3); Call(twl_Script_draw_black, 0.7);
    Line(4); Call(twl_Script_show_en_text, 200, 48, "PAUSE", 1, 16777215, 2, 2);
    Line(5);
    for (int i = 0; i <= 1; ++i) {
        const Value colour = me[sel] == i ? 65280 : 16777215;
        Call(twl_Script_show_zh_text, 200, 112 + 12 * i, me[pause_menu][i], 1, colour);
    }
    Line(6); Call(twl_Script_show_en_text, 200, 200, "https://zandorin.example", 1, 65535);
}
