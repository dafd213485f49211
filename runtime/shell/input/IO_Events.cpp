#include "shell/input/IO_Events.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "graphics/sprites/Sprite.h"
#include "graphics/sprites/SpriteTable.h"
#include "graphics/view/Views.h"
#include "platform/Joystick.h"
#include "shell/CommandLine.h"
#include "shell/GameOptions.h"
#include "shell/input/Gesture.h"
#include "shell/input/IO_Input.h"
#include "world/Event.h"
#include "world/Instance.h"
#include "world/MainLoop.h"
#include "world/Object_Class.h"
#include "world/Object_Lists.h"
#include "world/Object_Main.h"
#include "world/Run_Main.h"

namespace {

// The mouse position in room coordinates (main thread only).
int32_t g_mouseRoomX = 0, g_mouseRoomY = 0;

// Filled by the first joystick step, kept for the process.
bool g_joystickChecked = false;
bool g_joystickSubtypes = false;
bool g_joystickPresent[LEGACY_JOYSTICK_COUNT] = {};

bool Skipped(CInstance* inst, int64_t stamp) {
    return (inst->instanceFlags & INSTANCE_FLAGS_INACTIVE) != 0 || inst->creationStamp > stamp;
}

// Every instance of the objects listed for (type, subtype) that a delivery
// with this stamp may visit: object by object in list order, each object's
// instances in list order (the next node taken first, the event may take the
// instance out).
template <typename F>
void ForEachListed(int type, int subtype, int64_t stamp, F&& visit) {
    struct Ctx {
        std::remove_reference_t<F>* visit;
        int64_t stamp;
    } ctx{&visit, stamp};
    Run_WalkListed(
        type, subtype,
        [](CInstance* inst, void* c) {
            Ctx* x = static_cast<Ctx*>(c);
            if (!Skipped(inst, x->stamp)) (*x->visit)(inst);
        },
        &ctx);
}

bool Listed(int type, int subtype) {
    const EventObjectList* list = Object_GetEventList(type, subtype);
    return list && list->count > 0;
}

void Perform(CInstance* inst, int type, int subtype) { Event_Perform(inst, inst, type, subtype); }

// The event to every listed instance.
void ToAll(int type, int subtype) {
    if (!Listed(type, subtype)) return;
    const int64_t stamp = Run_TakeDispatchStamp();
    ForEachListed(type, subtype, stamp, [&](CInstance* inst) { Perform(inst, type, subtype); });
}

// The Mouse event to the listed instances under the mouse.
void UnderMouse(int subtype) {
    if (!Listed(EVENT_MOUSE, subtype)) return;
    const int64_t stamp = Run_TakeDispatchStamp();
    const float px = static_cast<float>(g_mouseRoomX), py = static_cast<float>(g_mouseRoomY);
    ForEachListed(EVENT_MOUSE, subtype, stamp, [&](CInstance* inst) {
        if (IO_InstanceCoversPoint(inst, px, py)) Perform(inst, EVENT_MOUSE, subtype);
    });
}

// ---- keyboard ----

// Whether any of codes 8 and up is down, pressed or released, read eight
// codes at a time: a frame without keys skips the per-key walk.
bool AnyKeyActivity(const InputState& s) {
    static_assert(IO_KEY_COUNT % 8 == 0, "the key tables are read in words");
    uint64_t bits = 0;
    for (int k = 8; k < IO_KEY_COUNT; k += 8) {
        uint64_t down, pressed, released;
        std::memcpy(&down, &s.keyDown[k], sizeof down);
        std::memcpy(&pressed, &s.keyPressed[k], sizeof pressed);
        std::memcpy(&released, &s.keyReleased[k], sizeof released);
        bits |= down | pressed | released;
    }
    return bits != 0;
}

void KeyboardStep() {
    // Every event below goes only to listed objects: with none listed for
    // the three key types there is nothing to deliver.
    if (!Object_AnyListed(EVENT_KEYBOARD) && !Object_AnyListed(EVENT_KEYPRESS) && !Object_AnyListed(EVENT_KEYRELEASE))
        return;
    const InputState& s = IO_State();
    bool anyDown = s.anyKeyDown || s.anyKeyPressed;
    bool anyPressed = s.anyKeyPressed;
    bool anyReleased = s.anyKeyReleased;
    // Codes 0 to 7 (the mouse buttons among them) have no events of their own.
    for (int k = AnyKeyActivity(s) ? 8 : IO_KEY_COUNT; k < IO_KEY_COUNT; ++k) {
        if (s.keyDown[k] || s.keyPressed[k]) {
            anyDown = true;
            ToAll(EVENT_KEYBOARD, k);
        }
        if (s.keyPressed[k]) {
            anyPressed = true;
            ToAll(EVENT_KEYPRESS, k);
        }
        if (s.keyReleased[k]) {
            anyReleased = true;
            ToAll(EVENT_KEYRELEASE, k);
        }
    }
    ToAll(EVENT_KEYBOARD, anyDown ? 1 : 0);
    ToAll(EVENT_KEYPRESS, anyPressed ? 1 : 0);
    ToAll(EVENT_KEYRELEASE, anyReleased ? 1 : 0);
}

// ---- joystick ----

bool IsJoystickSubtype(int s) {
    return (s >= 16 && s <= 19) || (s >= 21 && s <= 28) || (s >= 31 && s <= 34) || (s >= 36 && s <= 43);
}

bool AnyJoystickSubtype() {
    for (int s = 16; s <= 43; ++s)
        if (IsJoystickSubtype(s) && Listed(EVENT_MOUSE, s)) return true;
    return false;
}

void ProbeJoysticks() {
    const int present = LegacyJoystick_Probe();
    for (int j = 0; j < LEGACY_JOYSTICK_COUNT; ++j) g_joystickPresent[j] = (present >> j) & 1;
}

void JoystickEvents(const LegacyJoystickPosition& p, int directionBase, int buttonBase) {
    if (p.x < JOYSTICK_LOW_THRESHOLD) ToAll(EVENT_MOUSE, directionBase);
    if (p.x > JOYSTICK_HIGH_THRESHOLD) ToAll(EVENT_MOUSE, directionBase + 1);
    if (p.y < JOYSTICK_LOW_THRESHOLD) ToAll(EVENT_MOUSE, directionBase + 2);
    if (p.y > JOYSTICK_HIGH_THRESHOLD) ToAll(EVENT_MOUSE, directionBase + 3);
    for (int b = 0; b < 8; ++b)
        if (p.buttons & (1u << b)) ToAll(EVENT_MOUSE, buttonBase + b);
}

// ---- mouse ----

// The held-button events: each button down (or pressed) under the mouse and
// to all; no button: the no-button event under the mouse.
void HeldButtonEvents() {
    bool any = false;
    for (int b = 1; b <= 3; ++b) {
        if (!IO_ButtonDown(b, 0) && !IO_ButtonPressed(b, 0)) continue;
        any = true;
        UnderMouse(MOUSE_EVENT_LEFT + b - 1);
        ToAll(EVENT_MOUSE, MOUSE_EVENT_GLOBAL_LEFT + b - 1);
    }
    if (!any) UnderMouse(MOUSE_EVENT_NO_BUTTON);
}

// The mouse-over test of one instance.
void TestMouseOver(CInstance* inst, float px, float py) {
    const uint16_t now = IO_InstanceCoversPoint(inst, px, py) ? MOUSE_OVER_INSIDE : MOUSE_OVER_OUTSIDE;
    inst->mouseOver = static_cast<uint16_t>((((inst->mouseOver & 3) ^ now) << 2) | now);
}

void MouseEnterLeave() {
    const bool enter = Listed(EVENT_MOUSE, MOUSE_EVENT_ENTER), leave = Listed(EVENT_MOUSE, MOUSE_EVENT_LEAVE);
    if (!enter && !leave) return;
    const float px = static_cast<float>(g_mouseRoomX), py = static_cast<float>(g_mouseRoomY);
    const int64_t stamp = Run_TakeDispatchStamp();
    ForEachListed(EVENT_MOUSE, MOUSE_EVENT_ENTER, stamp, [&](CInstance* inst) { TestMouseOver(inst, px, py); });
    if (leave) {
        // An instance belongs to one object's list: the objects listed for
        // both events were tested above.
        const EventObjectList* entered = Object_GetEventList(EVENT_MOUSE, MOUSE_EVENT_ENTER);
        ForEachListed(EVENT_MOUSE, MOUSE_EVENT_LEAVE, stamp, [&](CInstance* inst) {
            if (entered && std::find(entered->objects, entered->objects + entered->count, inst->object_index) !=
                               entered->objects + entered->count)
                return;
            TestMouseOver(inst, px, py);
        });
    }
    if (enter) {
        const int64_t s = Run_TakeDispatchStamp();
        ForEachListed(EVENT_MOUSE, MOUSE_EVENT_ENTER, s, [&](CInstance* inst) {
            if ((inst->mouseOver & MOUSE_OVER_ENTERED) == MOUSE_OVER_ENTERED)
                Perform(inst, EVENT_MOUSE, MOUSE_EVENT_ENTER);
        });
    }
    if (leave) {
        const int64_t s = Run_TakeDispatchStamp();
        ForEachListed(EVENT_MOUSE, MOUSE_EVENT_LEAVE, s, [&](CInstance* inst) {
            if ((inst->mouseOver & MOUSE_OVER_LEFT) == MOUSE_OVER_LEFT) Perform(inst, EVENT_MOUSE, MOUSE_EVENT_LEAVE);
        });
    }
}

}  // namespace

void HandleKeyboard() { KeyboardStep(); }

void HandleJoystick() {
    if (g_CommandLine.noDirectInput) return;
    if (!g_joystickChecked) {
        g_joystickChecked = true;
        g_joystickSubtypes = AnyJoystickSubtype();
        if (g_joystickSubtypes) ProbeJoysticks();
    }
    if (!g_joystickSubtypes) return;
    for (int j = 0; j < LEGACY_JOYSTICK_COUNT; ++j) {
        LegacyJoystickPosition p;
        if (!g_joystickPresent[j] || !LegacyJoystick_Read(j, &p)) continue;
        if (j == 0)
            JoystickEvents(p, MOUSE_EVENT_JOY1_LEFT, MOUSE_EVENT_JOY1_BUTTON1);
        else
            JoystickEvents(p, MOUSE_EVENT_JOY2_LEFT, MOUSE_EVENT_JOY2_BUTTON1);
    }
}

void Joystick_Probe() {
    if (g_joystickChecked && g_joystickSubtypes) ProbeJoysticks();
}

void HandleMouse() {
    Gesture_Update();
    GR_GetDeviceMouseRoom(0, &g_mouseRoomX, &g_mouseRoomY);
    // The rest delivers Mouse events to listed objects only (and takes a
    // dispatch stamp only for a listed event): none listed, nothing to do.
    if (!Object_AnyListed(EVENT_MOUSE)) return;
    // Files of the layer-based format give the held events after the pressed
    // ones, older files before them.
    const bool layerFormat = GameData_IsLayerMode();
    if (!layerFormat) HeldButtonEvents();
    for (int b = 1; b <= 3; ++b) {
        if (!IO_ButtonPressed(b, 0)) continue;
        UnderMouse(MOUSE_EVENT_LEFT_PRESSED + b - 1);
        ToAll(EVENT_MOUSE, MOUSE_EVENT_ANY_PRESSED);
        ToAll(EVENT_MOUSE, MOUSE_EVENT_GLOBAL_LEFT_PRESSED + b - 1);
    }
    if (layerFormat) HeldButtonEvents();
    for (int b = 1; b <= 3; ++b) {
        if (!IO_ButtonReleased(b, 0)) continue;
        UnderMouse(MOUSE_EVENT_LEFT_RELEASED + b - 1);
        ToAll(EVENT_MOUSE, MOUSE_EVENT_ANY_RELEASED);
        ToAll(EVENT_MOUSE, MOUSE_EVENT_GLOBAL_LEFT_RELEASED + b - 1);
    }
    MouseEnterLeave();
    if (IO_WheelUp(0)) ToAll(EVENT_MOUSE, MOUSE_EVENT_WHEEL_UP);
    if (IO_WheelDown(0)) ToAll(EVENT_MOUSE, MOUSE_EVENT_WHEEL_DOWN);
}

int32_t IO_GetMouseRoomX() { return g_mouseRoomX; }
int32_t IO_GetMouseRoomY() { return g_mouseRoomY; }

bool IO_InstanceCoversPoint(CInstance* inst, float px, float py) {
    return inst != nullptr && inst->CollisionPoint(px, py, true);
}

void IO_ResetEventCaches() {
    g_joystickChecked = false;
    g_joystickSubtypes = false;
    for (bool& p : g_joystickPresent) p = false;
    LegacyJoystick_Shutdown();
    Gesture_Reset();
}
