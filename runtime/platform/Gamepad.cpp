/*
 * Polls gamepads and joysticks through SDL and offers virtual devices whose input a test can set
 * and whose rumble it can read back. Callers start the joystick or controller layer, turn a device
 * index into an instance id or an open handle, call PlatformPad_Update once per poll, and then
 * read the state in the runtime's own units. Two flags record which SDL subsystems are up, and
 * functions that take a device index give a neutral answer until the one they need is running.
 * Device indices shift as devices come and go, while instance ids stay with one connection, so
 * virtual devices are kept in a map by instance id.
 */
#include "platform/Gamepad.h"

#include <SDL.h>

#include <algorithm>
#include <map>
#include <memory>

// Made only after SDL has opened the device, so sdl is non-null in each handle the open function
// returns. The caller owns the handle and gives it back through PlatformPad_CloseController.
struct PlatformController {
    SDL_GameController* sdl = nullptr;
};

struct PlatformJoystick {
    SDL_Joystick* sdl = nullptr;
};

namespace {

bool g_joysticks = false;
bool g_controllers = false;

// A virtual device of the tests: SDL needs an open joystick to set values,
// and its rumble callback writes here.
struct VirtualDevice {
    SDL_Joystick* joystick = nullptr;
    // Tells "no request yet" from a request of 0, 0. It is set by the callback and not cleared
    // again while the device lives.
    bool rumbled = false;
    uint16_t left = 0, right = 0;
};
// SDL keeps a raw pointer to each VirtualDevice as the callback's user data. Holding them by
// unique_ptr keeps that address fixed when the pointer is moved into the map.
std::map<int32_t, std::unique_ptr<VirtualDevice>> g_virtual;

// Finds the current device index for an instance id by a linear search, or -1 when it is gone. The
// result holds only until the device list next changes, so callers look it up right before use.
int DeviceIndexOf(int32_t instanceId) {
    const int n = SDL_NumJoysticks();
    for (int i = 0; i < n; ++i)
        if (SDL_JoystickGetDeviceInstanceID(i) == instanceId) return i;
    return -1;
}

int SDLCALL VirtualRumble(void* user, Uint16 low, Uint16 high) {
    auto* device = static_cast<VirtualDevice*>(user);
    device->rumbled = true;
    device->left = low;
    device->right = high;
    return 0;
}

// Registers the described device, opens it and files it under its instance id; -1 on any failure.
// The caller fills in shape and name, while version, user data and rumble callback are set here.
int32_t AttachVirtual(SDL_VirtualJoystickDesc& desc) {
    if (!g_joysticks) return -1;
    auto device = std::make_unique<VirtualDevice>();
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.userdata = device.get();
    desc.Rumble = VirtualRumble;
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index < 0) return -1;
    device->joystick = SDL_JoystickOpen(index);
    if (!device->joystick) {
        // The device must leave SDL before this function returns, because the return frees the
        // VirtualDevice that SDL's user data points to.
        SDL_JoystickDetachVirtual(index);
        return -1;
    }
    const int32_t id = SDL_JoystickInstanceID(device->joystick);
    g_virtual[id] = std::move(device);
    return id;
}

VirtualDevice* FindVirtual(int32_t instanceId) {
    auto it = g_virtual.find(instanceId);
    return it == g_virtual.end() ? nullptr : it->second.get();
}

// Translates SDL's hat bits to the runtime's: 1 up, 2 right, 4 down, 8 left. Diagonals combine, so
// up and right together give 3, and a centred hat gives 0. PlatformPad_SetVirtualHat does the
// reverse with the same numbers.
int32_t HatMask(Uint8 hat) {
    int32_t mask = 0;
    if (hat & SDL_HAT_UP) mask |= 1;
    if (hat & SDL_HAT_RIGHT) mask |= 2;
    if (hat & SDL_HAT_DOWN) mask |= 4;
    if (hat & SDL_HAT_LEFT) mask |= 8;
    return mask;
}

}  // namespace

bool PlatformPad_InitJoysticks() {
    // SDL counts subsystem starts, so a second start would need a second quit; the flag keeps it
    // to one of each.
    if (g_joysticks) return true;
    // Pads are read whether or not the window has the focus.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // Keeps SDL from catching SIGINT and SIGTERM. Both hints have to be set before the subsystem
    // starts to take effect there.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return false;
    g_joysticks = true;
    return true;
}

// Brings up the joystick layer first, as the other functions test g_joysticks. If the controller
// step fails, joysticks stay usable and a later call can try again.
bool PlatformPad_InitControllers() {
    if (g_controllers) return true;
    if (!PlatformPad_InitJoysticks()) return false;
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return false;
    g_controllers = true;
    return true;
}

void PlatformPad_Shutdown() {
    // Virtual devices are closed and detached while the joystick subsystem still runs, since both
    // calls need it. Handles given out by the open functions are not tracked here; they stay their
    // callers' to close.
    for (auto& entry : g_virtual) {
        if (entry.second->joystick) SDL_JoystickClose(entry.second->joystick);
        const int index = DeviceIndexOf(entry.first);
        if (index >= 0) SDL_JoystickDetachVirtual(index);
    }
    g_virtual.clear();
    if (g_controllers) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    if (g_joysticks) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    g_controllers = g_joysticks = false;
}

// Refreshes the state that the read functions return. Values set on a virtual device also show up
// only after this call.
void PlatformPad_Update() {
    if (g_joysticks) SDL_JoystickUpdate();
}

int PlatformPad_DeviceCount() { return g_joysticks ? std::max(SDL_NumJoysticks(), 0) : 0; }

int32_t PlatformPad_InstanceId(int deviceIndex) {
    if (!g_joysticks) return -1;
    return SDL_JoystickGetDeviceInstanceID(deviceIndex);
}

bool PlatformPad_IsController(int deviceIndex) { return g_joysticks && SDL_IsGameController(deviceIndex) == SDL_TRUE; }

// Needs PlatformPad_InitControllers, not just the joystick layer. SDL counts opens of one device,
// so two handles to the same pad are each closed separately.
PlatformController* PlatformPad_OpenController(int deviceIndex) {
    if (!g_controllers) return nullptr;
    SDL_GameController* sdl = SDL_GameControllerOpen(deviceIndex);
    if (!sdl) return nullptr;
    auto* controller = new PlatformController;
    controller->sdl = sdl;
    return controller;
}

void PlatformPad_CloseController(PlatformController* controller) {
    if (!controller) return;
    SDL_GameControllerClose(controller->sdl);
    delete controller;
}

bool PlatformPad_ControllerAttached(PlatformController* controller) {
    return controller && SDL_GameControllerGetAttached(controller->sdl) == SDL_TRUE;
}

int32_t PlatformPad_ControllerInstanceId(PlatformController* controller) {
    if (!controller) return -1;
    return SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller->sdl));
}

// Types without a case here, such as a throttle, come out as Unknown, the same as a null handle.
PlatformPadKind PlatformPad_ControllerKind(PlatformController* controller) {
    if (!controller) return PlatformPadKind::Unknown;
    switch (SDL_JoystickGetType(SDL_GameControllerGetJoystick(controller->sdl))) {
    case SDL_JOYSTICK_TYPE_GAMECONTROLLER: return PlatformPadKind::Gamepad;
    case SDL_JOYSTICK_TYPE_WHEEL: return PlatformPadKind::Wheel;
    case SDL_JOYSTICK_TYPE_ARCADE_STICK: return PlatformPadKind::ArcadeStick;
    case SDL_JOYSTICK_TYPE_FLIGHT_STICK: return PlatformPadKind::FlightStick;
    case SDL_JOYSTICK_TYPE_DANCE_PAD: return PlatformPadKind::DancePad;
    case SDL_JOYSTICK_TYPE_GUITAR: return PlatformPadKind::Guitar;
    case SDL_JOYSTICK_TYPE_DRUM_KIT: return PlatformPadKind::DrumKit;
    case SDL_JOYSTICK_TYPE_ARCADE_PAD: return PlatformPadKind::ArcadePad;
    default: return PlatformPadKind::Unknown;
    }
}

// Clears the state before checking the connection, so a false return leaves default values rather
// than the previous poll's. A null controller is accepted, a null state is not.
bool PlatformPad_ReadController(PlatformController* controller, PlatformControllerState* state) {
    *state = PlatformControllerState{};
    if (!PlatformPad_ControllerAttached(controller)) return false;
    SDL_GameController* c = controller->sdl;
    // Only buttons listed here reach state->buttons; SDL's guide button, for one, is not reported.
    static const struct {
        SDL_GameControllerButton button;
        uint16_t bit;
    } kButtons[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, PLATFORM_PAD_DPAD_UP},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, PLATFORM_PAD_DPAD_DOWN},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, PLATFORM_PAD_DPAD_LEFT},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, PLATFORM_PAD_DPAD_RIGHT},
        {SDL_CONTROLLER_BUTTON_START, PLATFORM_PAD_START},
        {SDL_CONTROLLER_BUTTON_BACK, PLATFORM_PAD_BACK},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, PLATFORM_PAD_LEFT_THUMB},
        {SDL_CONTROLLER_BUTTON_RIGHTSTICK, PLATFORM_PAD_RIGHT_THUMB},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, PLATFORM_PAD_LEFT_SHOULDER},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, PLATFORM_PAD_RIGHT_SHOULDER},
        {SDL_CONTROLLER_BUTTON_A, PLATFORM_PAD_A},
        {SDL_CONTROLLER_BUTTON_B, PLATFORM_PAD_B},
        {SDL_CONTROLLER_BUTTON_X, PLATFORM_PAD_X},
        {SDL_CONTROLLER_BUTTON_Y, PLATFORM_PAD_Y},
    };
    for (const auto& b : kButtons)
        if (SDL_GameControllerGetButton(c, b.button)) state->buttons |= b.bit;
    // Triggers run 0 .. 32767; the sticks' vertical axes are positive down.
    state->leftTrigger = static_cast<float>(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT)) / 32767.0f;
    state->rightTrigger = static_cast<float>(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT)) / 32767.0f;
    // A half-pulled trigger of 16384 gives 16384 / 32767, about 0.5; the clamp keeps any stray
    // value within 0 to 1.
    state->leftTrigger = std::clamp(state->leftTrigger, 0.0f, 1.0f);
    state->rightTrigger = std::clamp(state->rightTrigger, 0.0f, 1.0f);
    state->thumbLX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
    // Flips the axis so that up is positive. The widening comes first because -(-32768) is 32768,
    // which does not fit in 16 bits.
    state->thumbLY = -static_cast<int32_t>(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
    state->thumbRX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
    state->thumbRY = -static_cast<int32_t>(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY));
    return true;
}

// The left value drives the low-frequency motor and the right one the high-frequency motor; 0, 0
// stops both. The duration is 65535 ms, so a longer rumble needs the request repeated. False also
// covers a pad that cannot rumble.
bool PlatformPad_Rumble(PlatformController* controller, uint16_t left, uint16_t right) {
    if (!controller) return false;
    // SDL renews an unchanged request without sending it again; the longest
    // duration it takes keeps the motors on between polls.
    return SDL_GameControllerRumble(controller->sdl, left, right, 0xFFFF) == 0;
}

PlatformJoystick* PlatformPad_OpenJoystick(int deviceIndex) {
    if (!g_joysticks) return nullptr;
    SDL_Joystick* sdl = SDL_JoystickOpen(deviceIndex);
    if (!sdl) return nullptr;
    auto* joystick = new PlatformJoystick;
    joystick->sdl = sdl;
    return joystick;
}

void PlatformPad_CloseJoystick(PlatformJoystick* joystick) {
    if (!joystick) return;
    SDL_JoystickClose(joystick->sdl);
    delete joystick;
}

bool PlatformPad_JoystickAttached(PlatformJoystick* joystick) {
    return joystick && SDL_JoystickGetAttached(joystick->sdl) == SDL_TRUE;
}

int32_t PlatformPad_JoystickInstanceId(PlatformJoystick* joystick) {
    return joystick ? SDL_JoystickInstanceID(joystick->sdl) : -1;
}

std::string PlatformPad_JoystickName(PlatformJoystick* joystick) {
    const char* name = joystick ? SDL_JoystickName(joystick->sdl) : nullptr;
    return name ? name : "";
}

// Writes all 16 bytes in each case; a null joystick gives zeros.
void PlatformPad_JoystickGUID(PlatformJoystick* joystick, uint8_t guid[16]) {
    SDL_JoystickGUID g{};
    if (joystick) g = SDL_JoystickGetGUID(joystick->sdl);
    std::copy(g.data, g.data + 16, guid);
}

int PlatformPad_JoystickButtonCount(PlatformJoystick* joystick) {
    return joystick ? std::max(SDL_JoystickNumButtons(joystick->sdl), 0) : 0;
}

int PlatformPad_JoystickAxisCount(PlatformJoystick* joystick) {
    return joystick ? std::max(SDL_JoystickNumAxes(joystick->sdl), 0) : 0;
}

int PlatformPad_JoystickHatCount(PlatformJoystick* joystick) {
    return joystick ? std::max(SDL_JoystickNumHats(joystick->sdl), 0) : 0;
}

// Fills each array to the count given, even when the device is gone, in which case the values are
// all zero and the result is false. Counts beyond what the device has are harmless to the result,
// as SDL reports 0 for those indices.
bool PlatformPad_ReadJoystick(PlatformJoystick* joystick, float* buttons, int buttonCount, float* axes, int axisCount,
                              int32_t* hats, int hatCount) {
    const bool attached = PlatformPad_JoystickAttached(joystick);
    for (int i = 0; i < buttonCount; ++i)
        buttons[i] = attached && SDL_JoystickGetButton(joystick->sdl, i) ? 1.0f : 0.0f;
    for (int i = 0; i < axisCount; ++i) {
        const float v = attached ? static_cast<float>(SDL_JoystickGetAxis(joystick->sdl, i)) / 32767.0f : 0.0f;
        // The raw range is lopsided: -32768 / 32767 is slightly below -1, and the clamp brings it
        // back to exactly -1.
        axes[i] = std::clamp(v, -1.0f, 1.0f);
    }
    for (int i = 0; i < hatCount; ++i) hats[i] = attached ? HatMask(SDL_JoystickGetHat(joystick->sdl, i)) : 0;
    return attached;
}

// ---- virtual devices ----

int32_t PlatformPad_AttachVirtualController(const char* name) {
    SDL_VirtualJoystickDesc desc{};
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    // The D-pad's right button is the last one offered, which makes 15 buttons (mask 0x7FFF) and 6
    // axes (mask 0x3F). Button and axis numbers passed to the setters are therefore SDL's
    // controller enum values.
    desc.nbuttons = SDL_CONTROLLER_BUTTON_DPAD_RIGHT + 1;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.button_mask = (1u << desc.nbuttons) - 1;
    desc.axis_mask = (1u << desc.naxes) - 1;
    desc.name = name;
    const int32_t id = AttachVirtual(desc);
    if (id >= 0) {
        // Triggers rest at the bottom of their range.
        SDL_Joystick* j = FindVirtual(id)->joystick;
        // SDL maps a trigger's full raw range to 0 .. 32767, so a raw value left at 0 would read
        // as half pulled.
        SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERLEFT, SDL_JOYSTICK_AXIS_MIN);
        SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, SDL_JOYSTICK_AXIS_MIN);
    }
    return id;
}

int32_t PlatformPad_AttachVirtualJoystick(const char* name, int buttons, int axes, int hats) {
    SDL_VirtualJoystickDesc desc{};
    desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
    // Clamping before the cast matters: -1 would otherwise wrap to 65535. Here -1 becomes 0 and
    // 300 becomes 255.
    desc.nbuttons = static_cast<Uint16>(std::clamp(buttons, 0, 255));
    desc.naxes = static_cast<Uint16>(std::clamp(axes, 0, 255));
    desc.nhats = static_cast<Uint16>(std::clamp(hats, 0, 255));
    desc.name = name;
    return AttachVirtual(desc);
}

// Works only on ids in g_virtual, so a real device cannot be detached by mistake.
bool PlatformPad_DetachVirtual(int32_t instanceId) {
    VirtualDevice* device = FindVirtual(instanceId);
    if (!device) return false;
    // SDL detaches by device index, not by instance id.
    const int index = DeviceIndexOf(instanceId);
    SDL_JoystickClose(device->joystick);
    g_virtual.erase(instanceId);
    return index >= 0 && SDL_JoystickDetachVirtual(index) == 0;
}

bool PlatformPad_SetVirtualButton(int32_t instanceId, int button, bool down) {
    VirtualDevice* device = FindVirtual(instanceId);
    return device && SDL_JoystickSetVirtualButton(device->joystick, button, down ? 1 : 0) == 0;
}

bool PlatformPad_SetVirtualAxis(int32_t instanceId, int axis, int16_t value) {
    VirtualDevice* device = FindVirtual(instanceId);
    return device && SDL_JoystickSetVirtualAxis(device->joystick, axis, value) == 0;
}

bool PlatformPad_SetVirtualHat(int32_t instanceId, int hat, int mask) {
    VirtualDevice* device = FindVirtual(instanceId);
    if (!device) return false;
    Uint8 value = 0;
    if (mask & 1) value |= SDL_HAT_UP;
    if (mask & 2) value |= SDL_HAT_RIGHT;
    if (mask & 4) value |= SDL_HAT_DOWN;
    if (mask & 8) value |= SDL_HAT_LEFT;
    return SDL_JoystickSetVirtualHat(device->joystick, hat, value) == 0;
}

// Reports the latest rumble request SDL passed to the device, or false if there was none. Reading
// does not consume it, so repeated calls give the same answer until a new request arrives. Either
// output pointer may be null.
bool PlatformPad_VirtualRumble(int32_t instanceId, uint16_t* left, uint16_t* right) {
    VirtualDevice* device = FindVirtual(instanceId);
    if (!device || !device->rumbled) return false;
    if (left) *left = device->left;
    if (right) *right = device->right;
    return true;
}
