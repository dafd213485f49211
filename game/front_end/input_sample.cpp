// o_input's per-step sample: which gamepad each player has, then both
// players' 13 actions from the gamepad (left stick, d-pad, four bound
// buttons) and from the eight bound keys, and the shared start flag.
#include "GameNames.h"

// check_conn_pad(): player 1 takes XInput device 0, else DirectInput device 4;
// player 2 the next of the same family (1, or 5), or DirectInput device 4
// when player 1 has device 0 and device 1 is absent.
GAME_SCRIPT(twl_Script_check_conn_pad_twl_Object_o_input_Create_0) {
    Line(1);
    if (gamepad_is_connected(0)) {
        me[cpad][0] = 0;
        me[cpad][1] = gamepad_is_connected(1) ? 1 : (gamepad_is_connected(4) ? 4 : -1);
    } else if (gamepad_is_connected(4)) {
        Line(2);
        me[cpad][0] = 4;
        me[cpad][1] = gamepad_is_connected(5) ? 5 : -1;
    } else {
        Line(3);
        me[cpad][0] = -1;
        me[cpad][1] = -1;
    }
    return {};
}

// Begin step. Each source only fills a slot still 0, so every slot ends as the
// OR of its sources.
GAME_EVENT(twl_Object_o_input_Step_1) {
    Line(1);
    for (int i = 0; i < 26; ++i) me[action][i] = 0;
    me[act_start] = 0;
    Line(2); me[check_conn_pad]();
    for (int n = 0; n < 2; ++n) {
        const int base = n * 13;
        Line(3);
        if (me[cpad][n] >= 0) {
            const Value d = me[cpad][n];
            // Left stick: the latch gives the pressed slot once per push.
            Line(4);
            const Value latch = me[stick][n];
            for (int j = 0; j < 4; ++j) {
                const Value axis = gamepad_axis_value(d, j < 2 ? 32786 : 32785);
                const bool pushed = (j % 2 == 0) ? bool(axis <= -0.5) : bool(axis >= 0.5);
                if (pushed) {
                    if (array_get(latch, j) == 0) {
                        array_set(latch, j, 1);
                        me[action][base + 2 * j + 1] = 1;
                    }
                    me[action][base + 2 * j] = 1;
                } else {
                    array_set(latch, j, 0);
                }
            }
            // D-pad: held slots take the held test, pressed slots the pressed test.
            Line(5);
            for (int k = 0; k < 8; ++k) {
                if (me[action][base + k] == 0) {
                    const int button = 32781 + k / 2;
                    me[action][base + k] = (k % 2 == 0) ? gamepad_button_check(d, button)
                                                        : gamepad_button_check_pressed(d, button);
                }
            }
            // The four bound buttons.
            Line(6);
            const int p = n * 4;
            me[action][base + 8] = gamepad_button_check(d, me[pad][p + 0]);
            me[action][base + 9] = gamepad_button_check(d, me[pad][p + 1]);
            me[action][base + 10] = gamepad_button_check_pressed(d, me[pad][p + 1]);
            me[action][base + 11] = gamepad_button_check_pressed(d, me[pad][p + 2]);
            me[action][base + 12] = gamepad_button_check_pressed(d, me[pad][p + 3]);
            Line(7);
            if (me[act_start] == 0) me[act_start] = gamepad_button_check_pressed(d, 32778);
        }
        // Keyboard, whether or not the player has a gamepad: slot k tests
        // binding kKey[k], held or pressed as kHeld[k] says.
        Line(8);
        static const int kKey[13] = {0, 0, 1, 1, 2, 2, 3, 3, 4, 5, 5, 6, 7};
        static const bool kHeld[13] = {true, false, true, false, true, false, true, false, true, true, false, false, false};
        const int q = n * 8;
        for (int k = 0; k < 13; ++k) {
            if (me[action][base + k] == 0) {
                const Value code = me[key][q + kKey[k]];
                me[action][base + k] = kHeld[k] ? keyboard_check(code) : keyboard_check_pressed(code);
            }
        }
    }
    Line(9);
    if (me[act_start] == 0) me[act_start] = keyboard_check_pressed(13);
}
