// The input demo's compiled events, written on the authoring layer. The code
// indices are the data file's event "code" numbers.
//
// obj_hero's Keyboard events for the arrow keys (virtual keys 37 left, 38 up,
// 39 right, 40 down) move it INPUT_DEMO_SPEED pixels a frame; its Step reads
// gamepad 0 (the left stick past the pad's dead zone, and the d-pad) and
// moves it the same way. The hero's sprite never leaves the room.
#include <algorithm>

#include "InputDemo.h"
#include "core/Console.h"
#include "graphics/sprites/Sprite.h"
#include "graphics/sprites/SpriteTable.h"
#include "twl/Twl.h"
#include "shell/input/Gamepad.h"
#include "world/Instance.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace {

// Moves the hero one step in the direction (each -1, 0 or 1), keeping its
// sprite's frame inside the room.
void Move(CInstance* self, int dx, int dy) {
    const CRoom* room = Room_GetCurrent();
    if (room == nullptr || (dx == 0 && dy == 0)) return;
    float left = 0.0f, top = 0.0f;
    float right = static_cast<float>(room->width), bottom = static_cast<float>(room->height);
    if (const CSprite* sprite = Sprite_Get(self->sprite_index)) {
        left = static_cast<float>(sprite->xoffset);
        top = static_cast<float>(sprite->yoffset);
        right -= static_cast<float>(sprite->width - sprite->xoffset);
        bottom -= static_cast<float>(sprite->height - sprite->yoffset);
    }
    const float x = std::clamp(self->x + static_cast<float>(dx * INPUT_DEMO_SPEED), left, std::max(left, right));
    const float y = std::clamp(self->y + static_cast<float>(dy * INPUT_DEMO_SPEED), top, std::max(top, bottom));
    self->SetPosition(x, y);
}

// -1, 0 or 1: the side a stick axis is pushed to past the dead zone.
int Side(float value) { return value > 0.0f ? 1 : value < 0.0f ? -1 : 0; }

}  // namespace

TWL_EVENT(twl_Object_obj_hero_Create_0, 0) {
    Line(1);
    NormalConsole->Output("input demo: the arrow keys or gamepad 0 move the hero\n");
}

TWL_EVENT(twl_Object_obj_hero_Keyboard_37, 1) {
    Line(1);
    Move(me.p, -1, 0);
}

TWL_EVENT(twl_Object_obj_hero_Keyboard_38, 2) {
    Line(1);
    Move(me.p, 0, -1);
}

TWL_EVENT(twl_Object_obj_hero_Keyboard_39, 3) {
    Line(1);
    Move(me.p, 1, 0);
}

TWL_EVENT(twl_Object_obj_hero_Keyboard_40, 4) {
    Line(1);
    Move(me.p, 0, 1);
}

TWL_EVENT(twl_Object_obj_hero_Step_0, 5) {
    Line(1);
    GamepadDevice* pad = Gamepad_Get(0);
    if (pad == nullptr || !pad->connected) return;
    Line(2);
    pad->axisDeadzone = INPUT_DEMO_DEAD_ZONE;
    // The stick's vertical axis reads positive down, as room coordinates do.
    Line(3);
    int dx = Side(pad->AxisValue(Gamepad_MapAxis(0, GAMEPAD_AXIS_LH)));
    int dy = Side(pad->AxisValue(Gamepad_MapAxis(0, GAMEPAD_AXIS_LV)));
    Line(4);
    dx += (pad->ButtonDown(Gamepad_MapButton(0, GAMEPAD_PAD_RIGHT)) ? 1 : 0) -
          (pad->ButtonDown(Gamepad_MapButton(0, GAMEPAD_PAD_LEFT)) ? 1 : 0);
    dy += (pad->ButtonDown(Gamepad_MapButton(0, GAMEPAD_PAD_DOWN)) ? 1 : 0) -
          (pad->ButtonDown(Gamepad_MapButton(0, GAMEPAD_PAD_UP)) ? 1 : 0);
    Line(5);
    Move(me.p, std::clamp(dx, -1, 1), std::clamp(dy, -1, 1));
}

int InputDemo_Link(CompiledCodeLinkage* linkage) { return twl::Link(linkage); }
