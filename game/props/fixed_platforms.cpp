// Platforms that carry nobody: the long fixed platforms o_plat01 and
// o_plat01a, the animated o_plat04, the arena gate o_plat09; and the ladder,
// which puts a ground piece at its own top so that the top can be stood on.
#include "library/Library.h"

namespace game {
namespace {
// The gate closes its arena: besides being ground (an o_plat), it stands in a
// wall, an unseen o_solid with the gate's own mask and scale, which stops
// movers at the gate's sides as long as the gate has a height.
void shape_wall() {
    const Value w = me[wall];
    w[visible] = false;
    w[mask_index] = me[sprite_index];
    w[image_xscale] = me[image_xscale];
    w[image_yscale] = me[image_yscale];
}

// The gate goes, and its wall with it.
void remove_gate() {
    instance_destroy(me[wall]);
    instance_destroy();
}
}  // namespace
}  // namespace game

TWL_SCRIPT_DECLARE(twl_Script_open_twl_Object_o_plat09_Create_0);

// The long platforms are always eleven 16-pixel pieces, whatever scale the
// room gave them: the scale also sizes their collision mask.
GAME_EVENT(twl_Object_o_plat01_Create_0) {
    Line(1); event_inherited();
    Line(2); me[depth] = 10;
    Line(3); me[image_xscale] = 11;
}

GAME_EVENT(twl_Object_o_plat01_Draw_0) {
    Line(1);
    for (int i = 0; i < me[image_xscale]; ++i) {
        Line(2); draw_sprite(me[sprite_index], 0, me[x] + 16 * i, me[y]);
    }
}

GAME_EVENT(twl_Object_o_plat01a_Create_0) {
    Line(1); event_inherited();
    Line(2); me[depth] = 10;
    Line(3); me[image_xscale] = 11;
}

GAME_EVENT(twl_Object_o_plat01a_Draw_0) {
    Line(1);
    for (int i = 0; i < me[image_xscale]; ++i) {
        Line(2); draw_sprite(me[sprite_index], 0, me[x] + 16 * i, me[y]);
    }
}

// Drawn by the default drawing, one frame every two steps.
GAME_EVENT(twl_Object_o_plat04_Create_0) {
    Line(1); event_inherited();
    Line(2); me[image_speed] = 0.5;
}

// The arena gate starts as an empty column (height 0 has no mask) and grows
// one 8-pixel row downward every two steps up to twelve rows.
GAME_EVENT(twl_Object_o_plat09_Create_0) {
    Line(1); event_inherited();
    Line(2); me[step] = 0;
    Line(3); me[image_yscale] = 0;
    Line(4); me[alarm][0] = 2;
    Line(5); me[open] = Method(twl_Script_open_twl_Object_o_plat09_Create_0, me);
    Line(6); me[wall] = Call(twl_Script_create, me[x], me[y], o_solid);
    shape_wall();
}

// open(): shrink from the next tick, whatever the phase. A gate that has no
// row yet has nothing to shrink and goes at once (it would otherwise shrink
// into negative heights for ever, its mirrored mask a ground above it).
GAME_SCRIPT(twl_Script_open_twl_Object_o_plat09_Create_0) {
    Line(1); me[step] = 2;
    Line(2); me[alarm][0] = 2;
    Line(3); if (me[image_yscale] <= 0) remove_gate();
    return {};
}

// The gate's tick: a row more while closing (closed at twelve, no further
// tick), a row less while opening (gone at none).
GAME_EVENT(twl_Object_o_plat09_Alarm_0) {
    Line(1);
    if (me[step] == 0) {
        Line(2); me[image_yscale] += 1;
        shape_wall();
        Line(3);
        if (me[image_yscale] >= 12)
            me[step] = 1;
        else
            me[alarm][0] = 2;
    } else {
        Line(4); me[image_yscale] -= 1;
        shape_wall();
        Line(5);
        if (me[image_yscale] <= 0)
            remove_gate();
        else
            me[alarm][0] = 2;
    }
}

// One 8-pixel row per unit of height, from y downward.
GAME_EVENT(twl_Object_o_plat09_Draw_0) {
    Line(1);
    for (int i = 0; i < me[image_yscale]; ++i) {
        Line(2); draw_sprite(me[sprite_index], 0, me[x], me[y] + 8 * i);
    }
}

// The ground piece at the ladder's top: an o_plat twice its sprite's width.
// The ladder itself stands behind whoever climbs it (the characters' depths
// are 4 and 5) and behind its ground piece (9): a room places it on its
// instance layer, at depth 0, in front of them all.
GAME_EVENT(twl_Object_o_ladder_Create_0) {
    Line(1); const Value top = Call(twl_Script_create, me[x], me[y], 111);
    Line(2); TWL_WITH(top) { me[image_xscale] = 2; }
    Line(3); me[depth] = 10;
}
