/*
 * Presents the first two SDL joysticks as legacy ones and makes virtual devices for tests. A probe
 * fills the handle table g_open, and the presence test and reads work from that table, so nothing
 * is present until a probe has run. SDL counts subsystem starts: the probe side holds one
 * reference, marked by g_started, and each virtual joystick holds its own, so either side can stop
 * without taking SDL's joysticks from the other.
 */
#include "platform/Joystick.h"

#include <SDL.h>

#include <vector>

namespace {

bool g_started = false;  // this module holds a reference on the joystick subsystem
SDL_Joystick* g_open[LEGACY_JOYSTICK_COUNT] = {};

void CloseAll() {
    for (SDL_Joystick*& j : g_open) {
        if (j) SDL_JoystickClose(j);
        j = nullptr;
    }
}

}  // namespace

int LegacyJoystick_Probe() {
    if (!g_started) {
        // On failure g_started stays false, so the next probe tries the start again.
        if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return 0;
        g_started = true;
    }
    // Device indices can shift when something is unplugged, so both slots are emptied and filled
    // afresh.
    CloseAll();
    // Devices plugged in since the last pump are listed only after an update.
    SDL_JoystickUpdate();
    int present = 0;
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < LEGACY_JOYSTICK_COUNT && i < count; ++i) {
        g_open[i] = SDL_JoystickOpen(i);
        // With only device 1 opening the result is 2; with both it is 3.
        if (g_open[i]) present |= 1 << i;
    }
    return present;
}

bool LegacyJoystick_Present(int index) {
    return index >= 0 && index < LEGACY_JOYSTICK_COUNT && g_open[index] != nullptr;
}

bool LegacyJoystick_Read(int index, LegacyJoystickPosition* out) {
    if (!LegacyJoystick_Present(index) || !out) return false;
    SDL_Joystick* j = g_open[index];
    // The device's current state, as a direct position query gives it.
    SDL_JoystickUpdate();
    // An unplugged device keeps its non-null handle until the next probe, so the handle alone does
    // not prove it is still there.
    if (!SDL_JoystickGetAttached(j)) return false;
    const int axes = SDL_JoystickNumAxes(j);
    // A missing axis counts as 0, which maps to 32768, the centre.
    out->x = LegacyJoystick_Axis(axes > 0 ? SDL_JoystickGetAxis(j, 0) : 0);
    out->y = LegacyJoystick_Axis(axes > 1 ? SDL_JoystickGetAxis(j, 1) : 0);
    out->buttons = 0;
    const int buttons = SDL_JoystickNumButtons(j);
    // The mask has 32 bits, so later buttons are left out; a shift by 32 would be undefined.
    for (int b = 0; b < buttons && b < 32; ++b)
        if (SDL_JoystickGetButton(j, b)) out->buttons |= 1u << b;
    return true;
}

void LegacyJoystick_Shutdown() {
    CloseAll();
    if (g_started) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    g_started = false;
}

// ---- virtual joysticks ----

namespace {
struct VirtualJoystick {
    SDL_JoystickID id;
    SDL_Joystick* handle;
};
std::vector<VirtualJoystick> g_virtual;

VirtualJoystick* FindVirtual(int id) {
    for (VirtualJoystick& v : g_virtual)
        if (v.id == id) return &v;
    return nullptr;
}
}  // namespace

int LegacyJoystick_AttachVirtual() {
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return -1;
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
    desc.naxes = 2;
    desc.nbuttons = 8;
    desc.name = "Virtual legacy joystick";
    const int device = SDL_JoystickAttachVirtualEx(&desc);
    SDL_Joystick* handle = device >= 0 ? SDL_JoystickOpen(device) : nullptr;
    if (!handle) {
        if (device >= 0) SDL_JoystickDetachVirtual(device);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        return -1;
    }
    g_virtual.push_back({SDL_JoystickInstanceID(handle), handle});
    return g_virtual.back().id;
}

bool LegacyJoystick_SetVirtual(int id, int16_t x, int16_t y, uint32_t buttons) {
    VirtualJoystick* v = FindVirtual(id);
    if (!v) return false;
    bool ok = SDL_JoystickSetVirtualAxis(v->handle, 0, x) == 0 && SDL_JoystickSetVirtualAxis(v->handle, 1, y) == 0;
    // The call stands before "&& ok" so that every button is still set after an earlier failure.
    for (int b = 0; b < 8; ++b)
        ok = SDL_JoystickSetVirtualButton(v->handle, b, (buttons >> b) & 1 ? SDL_PRESSED : SDL_RELEASED) == 0 && ok;
    return ok;
}

void LegacyJoystick_DetachVirtual(int id) {
    VirtualJoystick* v = FindVirtual(id);
    if (!v) return;
    // Detaching takes a device index, which may have changed since the attach, so it is looked up
    // by the lasting instance id.
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (SDL_JoystickGetDeviceInstanceID(i) == v->id) {
            SDL_JoystickDetachVirtual(i);
            break;
        }
    }
    SDL_JoystickClose(v->handle);
    g_virtual.erase(g_virtual.begin() + (v - g_virtual.data()));
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}
