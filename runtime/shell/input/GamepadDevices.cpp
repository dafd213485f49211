/*
 * Connects the platform's controllers and joysticks to the records that the pad table points at.
 * Gamepad_CreatePool has to run before DirectInput_Init, which opens the joysticks and has
 * XInput_SetupPads build the table and bind them to pool records. From then on Gamepad_Poll copies
 * device state into the records, while the two rescans follow devices being attached or removed.
 * These steps share the slots, the pool with its in-use flags and the joystick list. The table
 * holds plain pointers, so a record that is freed must also be replaced in it or cleared from it.
 */
#include "shell/input/GamepadDevices.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/Console.h"
#include "platform/Gamepad.h"
#include "shell/CommandLine.h"
#include "shell/GameOptions.h"
#include "shell/Window.h"
#include "shell/input/Gamepad.h"

namespace {

// What a joystick's state can hold: 128 buttons, eight axes (x, y, z, the
// three rotations and two sliders) and four hats.
constexpr int kJoystickButtons = 128;
constexpr int kJoystickAxes = 8;
constexpr int kJoystickHats = 4;
// Reported for a joystick that can no longer be read (input lost).
constexpr unsigned kInputLost = 0x8007001Eu;

// Records and devices live until Gamepad_Shutdown (never freed at exit,
// where the mapping database may already be gone).
struct Slot {
    // Owned by the slot: XInput_SetupPads replaces it and Gamepad_Shutdown deletes it.
    GamepadDevice* pad = nullptr;
    // Null while the slot is free; the record keeps its place in the table regardless.
    PlatformController* controller = nullptr;
};

struct Joystick {
    // Recognises the same device in a later rescan, since its enumeration index may have shifted
    // by then.
    int32_t instanceId = -1;
    // Joystick has no destructor that closes this handle, so code that drops an entry must call
    // PlatformPad_CloseJoystick first.
    PlatformJoystick* device = nullptr;
    uint8_t guid[16] = {};
    std::string name;
    GamepadDevice* pad = nullptr;  // a pool record, or null when the pool was empty
    // Capped by OpenJoystick to the sizes of the arrays below, which lets a read fill them without
    // another check.
    int buttonCount = 0, axisCount = 0, hatCount = 0;
    // The last state read.
    std::array<float, kJoystickButtons> buttons{};
    std::array<float, kJoystickAxes> axes{};
    std::array<int32_t, kJoystickHats> hats{};
};

bool g_xinputPresent = false;
bool g_joysticksOpen = false;  // DirectInput_Init opened them
Slot g_slots[GAMEPAD_SLOT_COUNT];
GamepadDevice* g_pool[GAMEPAD_POOL_SIZE] = {};
// Runs parallel to g_pool: true while the record at the same index belongs to a joystick.
bool g_poolUsed[GAMEPAD_POOL_SIZE] = {};
std::vector<std::unique_ptr<Joystick>> g_joysticks;

bool NoDirectInput() { return g_CommandLine.noDirectInput; }
// Slots are polled only if controller support was opened and the game data reports that the game
// uses it.
bool SlotsRead() { return g_xinputPresent && GameData_UsesFunction(FUNCTION_USAGE_XINPUT); }

const char* SlotDescription(PlatformPadKind kind) {
    switch (kind) {
    case PlatformPadKind::Gamepad: return "XInput STANDARD GAMEPAD";
    case PlatformPadKind::Wheel: return "XInput WHEEL";
    case PlatformPadKind::ArcadeStick: return "XInput ARCADE STICK";
    case PlatformPadKind::FlightStick: return "XInput FLIGHT STICK";
    case PlatformPadKind::DancePad: return "XInput DANCE PAD";
    case PlatformPadKind::Guitar: return "XInput GUITAR";
    case PlatformPadKind::DrumKit: return "XInput DRUM KIT";
    case PlatformPadKind::ArcadePad: return "XInput ARCADE PAD";
    default: return "XInput device";
    }
}

bool HeldBySlot(int32_t instanceId) {
    for (const Slot& slot : g_slots)
        if (slot.controller && PlatformPad_ControllerInstanceId(slot.controller) == instanceId) return true;
    return false;
}

// Opens the joystick at an enumeration index; null when it cannot be opened.
std::unique_ptr<Joystick> OpenJoystick(int deviceIndex) {
    PlatformJoystick* device = PlatformPad_OpenJoystick(deviceIndex);
    if (!device) return nullptr;
    auto j = std::make_unique<Joystick>();
    j->device = device;
    j->instanceId = PlatformPad_JoystickInstanceId(device);
    PlatformPad_JoystickGUID(device, j->guid);
    j->name = PlatformPad_JoystickName(device);
    // A device may report more than the arrays hold; with 12 axes, for example, only the first
    // eight are read.
    j->buttonCount = std::min(PlatformPad_JoystickButtonCount(device), kJoystickButtons);
    j->axisCount = std::min(PlatformPad_JoystickAxisCount(device), kJoystickAxes);
    j->hatCount = std::min(PlatformPad_JoystickHatCount(device), kJoystickHats);
    return j;
}

// Gives the joystick the first free pool record: its GUID (which looks up the
// mapping) and its description.
void BindToPool(Joystick& j) {
    for (int i = 0; i < GAMEPAD_POOL_SIZE; ++i) {
        // Null records are passed over too, so before Gamepad_CreatePool has run nothing is bound
        // and the joystick's pad stays null.
        if (g_poolUsed[i] || !g_pool[i]) continue;
        g_poolUsed[i] = true;
        GamepadDevice* pad = g_pool[i];
        j.pad = pad;
        pad->SetGUID(j.guid);
        const GamepadMappingHooks& hooks = Gamepad_GetMappingHooks();
        const char* mappingName = pad->mapping && hooks.name ? hooks.name(pad->mapping) : nullptr;
        pad->SetDescription(mappingName ? mappingName : j.name.c_str());
        return;
    }
}

// Only clears the flag. The record stays allocated and in the table, so the next joystick bound to
// it appears under the same pad number: pool record 2 is pad 6.
void ReturnToPool(GamepadDevice* pad) {
    for (int i = 0; i < GAMEPAD_POOL_SIZE; ++i)
        if (g_pool[i] == pad) g_poolUsed[i] = false;
}

// The joysticks attached now that no controller slot could take: every device
// that is not a game controller.
void EnumerateJoysticks(std::vector<int>* indices) {
    const int n = PlatformPad_DeviceCount();
    // The choice goes by the kind of device alone, not by whether a slot is still free.
    for (int i = 0; i < n; ++i)
        if (!PlatformPad_IsController(i)) indices->push_back(i);
}

void CloseJoysticks() {
    for (auto& j : g_joysticks) PlatformPad_CloseJoystick(j->device);
    g_joysticks.clear();
}

void ReadJoystick(Joystick& j) {
    const bool readable = PlatformPad_ReadJoystick(j.device, j.buttons.data(), j.buttonCount, j.axes.data(),
                                                   j.axisCount, j.hats.data(), j.hatCount);
    // The device and its pool record are kept, so a later read that succeeds connects the same pad
    // again.
    if (!readable) {
        j.buttons.fill(0.0f);
        j.axes.fill(0.0f);
        j.hats.fill(0);
        if (j.pad) j.pad->SetConnected(false);
        NormalConsole->Output("Lost device -> %s - %08x\n", j.name.c_str(), kInputLost);
        return;
    }
    GamepadDevice* pad = j.pad;
    // With the pool exhausted a joystick has no record; it is still read, but its values reach no
    // pad.
    if (!pad) return;
    const GamepadMappingHooks& hooks = Gamepad_GetMappingHooks();
    if (pad->mapping && hooks.mappedUpdate) {
        hooks.mappedUpdate(pad, j.buttons.data(), j.buttonCount, j.axes.data(), j.axisCount, j.hats.data(),
                           j.hatCount);
    } else {
        // The counts must be set before Update, which takes as many values from each array as the
        // record's count says.
        pad->Resize(j.buttonCount, j.axisCount, j.hatCount);
        pad->Update(j.buttons.data(), j.axes.data(), j.hats.data());
    }
    // Comes after the values are stored, so a pad that has just connected already holds its first
    // reading. Repeating it each frame is harmless because only a change posts an event.
    pad->SetConnected(true);
}

void ReadSlot(Slot& slot) {
    GamepadDevice* pad = slot.pad;
    PlatformControllerState state;
    // A failed read frees the slot at once, and a later XInput_Rescan can give it another
    // controller.
    if (!PlatformPad_ReadController(slot.controller, &state)) {
        pad->SetDescription("");
        pad->SetConnected(false);
        PlatformPad_CloseController(slot.controller);
        slot.controller = nullptr;
        return;
    }
    float buttons[GAMEPAD_SLOT_BUTTONS];
    // Button n is bit n of the mask, so a mask of 0x1001 presses buttons 0 and 12.
    for (int bit = 0; bit < GAMEPAD_SLOT_BUTTONS; ++bit) buttons[bit] = (state.buttons >> bit) & 1 ? 1.0f : 0.0f;
    // The two trigger values overwrite whatever bits 10 and 11 gave, so these lines have to follow
    // the loop.
    buttons[10] = state.leftTrigger;
    buttons[11] = state.rightTrigger;
    // Dividing by 32768 maps -32768 to exactly -1, while 32767 ends just below 1.
    const float axes[GAMEPAD_SLOT_AXES] = {
        static_cast<float>(state.thumbLX) / 32768.0f, static_cast<float>(state.thumbLY) / 32768.0f,
        static_cast<float>(state.thumbRX) / 32768.0f, static_cast<float>(state.thumbRY) / 32768.0f};
    pad->Resize(GAMEPAD_SLOT_BUTTONS, GAMEPAD_SLOT_AXES, 0);
    pad->Update(buttons, axes);
    // The strengths lie in 0..1, which keeps the products within 16 bits: 0.5 becomes 32767 after
    // truncation. They are sent again on each successful read.
    PlatformPad_Rumble(slot.controller, static_cast<uint16_t>(pad->vibrationLeft * 65535.0f),
                       static_cast<uint16_t>(pad->vibrationRight * 65535.0f));
}

}  // namespace

bool XInput_Load() {
    if (!g_xinputPresent) g_xinputPresent = PlatformPad_InitControllers();
    return g_xinputPresent;
}

bool XInput_IsPresent() { return g_xinputPresent; }

void Gamepad_CreatePool() {
    for (int i = 0; i < GAMEPAD_POOL_SIZE; ++i) {
        if (!g_pool[i]) g_pool[i] = new GamepadDevice(GAMEPAD_POOL_BUTTONS, GAMEPAD_POOL_AXES, 0);
        g_poolUsed[i] = false;
    }
}

int DirectInput_Init() {
    if (NoDirectInput()) {
        XInput_SetupPads(0);
        return -1;
    }
    if (!PlatformPad_InitJoysticks()) return -1;
    g_joysticksOpen = true;
    // Starts from an empty list, so a second call does not open a joystick twice.
    CloseJoysticks();
    std::vector<int> indices;
    EnumerateJoysticks(&indices);
    for (int index : indices) {
        std::unique_ptr<Joystick> j = OpenJoystick(index);
        if (j) g_joysticks.push_back(std::move(j));
    }
    const int kept = static_cast<int>(g_joysticks.size());
    XInput_SetupPads(GAMEPAD_POOL_SIZE);
    return kept;
}

void XInput_SetupPads(int n) {
    // The table is sized first because Gamepad_Set needs a pad number inside it. DirectInput_Init
    // passes 8, giving 12 pads, or 0, giving the four slots alone.
    Gamepad_SetCount(n + GAMEPAD_SLOT_COUNT);
    for (int i = 0; i < GAMEPAD_SLOT_COUNT; ++i) {
        Slot& slot = g_slots[i];
        if (slot.controller) PlatformPad_CloseController(slot.controller);
        slot.controller = nullptr;
        delete slot.pad;
        slot.pad = new GamepadDevice(GAMEPAD_SLOT_BUTTONS, GAMEPAD_SLOT_AXES, 0);
        Gamepad_Set(i, slot.pad);
    }
    if (!NoDirectInput()) {
        // All bindings are made anew: the flags are cleared and the joysticks take records in list
        // order, so the first gets pad 4.
        for (bool& used : g_poolUsed) used = false;
        int bound = 0;
        for (auto& j : g_joysticks) {
            j->pad = nullptr;
            if (bound < GAMEPAD_POOL_SIZE) {
                BindToPool(*j);
                ++bound;
            }
        }
        for (int i = 0; i < GAMEPAD_POOL_SIZE && i < n; ++i) Gamepad_Set(GAMEPAD_SLOT_COUNT + i, g_pool[i]);
    }
    if (SlotsRead()) XInput_Rescan();
}

void XInput_Rescan() {
    if (!g_xinputPresent) return;
    // Detached controllers are released first, so that their slots can be filled again in the same
    // call.
    for (Slot& slot : g_slots) {
        if (!slot.pad || !slot.controller) continue;
        if (PlatformPad_ControllerAttached(slot.controller)) continue;
        if (slot.pad->connected) slot.pad->SetDescription("");
        slot.pad->SetConnected(false);
        PlatformPad_CloseController(slot.controller);
        slot.controller = nullptr;
    }
    const int n = PlatformPad_DeviceCount();
    // Shared by all the slots, so each enumeration index is tried once. One that is no controller,
    // is already held or fails to open is passed over for the next.
    int next = 0;
    for (Slot& slot : g_slots) {
        if (!slot.pad || slot.controller) continue;
        while (next < n && !slot.controller) {
            const int index = next++;
            if (PlatformPad_IsController(index) && !HeldBySlot(PlatformPad_InstanceId(index)))
                slot.controller = PlatformPad_OpenController(index);
        }
        // The devices have run out, so the slots after this one cannot be filled either.
        if (!slot.controller) break;
        slot.pad->SetConnected(true);
        slot.pad->SetDescription(SlotDescription(PlatformPad_ControllerKind(slot.controller)));
    }
}

void DirectInput_Rescan() {
    if (!g_joysticksOpen || NoDirectInput()) return;
    std::vector<int> indices;
    EnumerateJoysticks(&indices);
    std::vector<std::unique_ptr<Joystick>> next;
    for (int index : indices) {
        const int32_t id = PlatformPad_InstanceId(index);
        auto it = std::find_if(g_joysticks.begin(), g_joysticks.end(),
                               [&](const std::unique_ptr<Joystick>& j) { return j && j->instanceId == id; });
        if (it != g_joysticks.end()) {
            // Moving the entry leaves a null behind in g_joysticks; that is why the search above
            // tests j, and why what remains afterwards is exactly the joysticks that have gone. A
            // surviving joystick keeps its pad and number.
            next.push_back(std::move(*it));
            continue;
        }
        std::unique_ptr<Joystick> j = OpenJoystick(index);
        if (!j) continue;
        BindToPool(*j);
        next.push_back(std::move(j));
    }
    for (auto& gone : g_joysticks) {
        if (!gone) continue;
        if (gone->pad) {
            gone->pad->SetConnected(false);
            gone->pad->SetDescription("");
            ReturnToPool(gone->pad);
        }
        PlatformPad_CloseJoystick(gone->device);
    }
    g_joysticks = std::move(next);
}

void Gamepad_DeviceChange() {
    XInput_Rescan();
    if (!NoDirectInput()) DirectInput_Rescan();
}

void Gamepad_Poll() {
    // Refreshes the platform's device state before the reads below.
    if (g_joysticksOpen || g_xinputPresent) PlatformPad_Update();
    if (!NoDirectInput())
        for (auto& j : g_joysticks) ReadJoystick(*j);
    // Joysticks are read without focus as well, but slots are not: theirs keep the last values
    // until the window is active again.
    if (SlotsRead() && Window_HasFocus())
        for (Slot& slot : g_slots)
            if (slot.pad && slot.pad->connected && slot.controller) ReadSlot(slot);
}

void Gamepad_Shutdown() {
    // The table is emptied before the records are deleted, so that it never points at freed ones.
    Gamepad_ClearTable();
    for (Slot& slot : g_slots) {
        if (slot.controller) PlatformPad_CloseController(slot.controller);
        slot.controller = nullptr;
        delete slot.pad;
        slot.pad = nullptr;
    }
    for (int i = 0; i < GAMEPAD_POOL_SIZE; ++i) {
        delete g_pool[i];
        g_pool[i] = nullptr;
        g_poolUsed[i] = false;
    }
    // The joysticks' pad pointers are stale by now; closing touches only the device handles.
    CloseJoysticks();
    g_joysticksOpen = false;
}

int DirectInput_DeviceCount() { return static_cast<int>(g_joysticks.size()); }
