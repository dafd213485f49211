/*
 * Keeps the state of game controllers and a table that gives each one a pad number. Update shifts
 * the current readings into the previous ones and copies in new values, and the button queries
 * compare the two to find presses and releases. Gamepad_MapButton and Gamepad_MapAxis turn script
 * constants into indexes that may carry flag bits, which AxisValue and the button queries then
 * take apart. Changes of connection are posted as system events, and mappings are found and given
 * back through a pair of hooks.
 */
#include "shell/input/Gamepad.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/Console.h"
#include "data/DsMap.h"
#include "network/Async_Events.h"

namespace {

// Holds plain pointers and does not own the devices: clearing, shrinking or overwriting a slot
// deletes nothing, and a device that is destroyed has to be taken out of its slot by other code.
std::vector<GamepadDevice*> g_table;
// Either hook may be null and is tested before use; without a release hook a dropped mapping is
// just forgotten.
GamepadMappingHooks g_hooks;

void ReleaseMapping(GamepadMapping* mapping) {
    if (mapping && g_hooks.release) g_hooks.release(mapping);
}

// An unchanged count keeps the readings. Any other count sets both arrays to zeros of the same
// length, since the queries use one index for both.
template <typename T>
void ResizeArray(std::vector<T>& current, std::vector<T>& previous, int count) {
    if (count < 0) count = 0;
    if (static_cast<int>(current.size()) == count) return;
    current.assign(static_cast<size_t>(count), T{});
    previous.assign(static_cast<size_t>(count), T{});
}

// The previous readings move up even when given is null; the current ones then stay, so a press
// lasts for one update. A non-null given must hold as many values as the current array.
template <typename T>
void UpdateArray(std::vector<T>& current, std::vector<T>& previous, const T* given) {
    previous = current;
    if (given) std::copy(given, given + current.size(), current.begin());
}

// The positive or negative half of an axis read as a button.
float HalfValue(const GamepadDevice& pad, const std::vector<float>& axes, int index) {
    // The flag bits have to go before the number can serve as an array index; the half flag is
    // read first and then removed too.
    index &= ~(GAMEPAD_INDEX_OTHER_KIND | GAMEPAD_INDEX_HALF_SPARE);
    const bool negative = (index & GAMEPAD_INDEX_NEGATIVE_HALF) != 0;
    index &= ~GAMEPAD_INDEX_NEGATIVE_HALF;
    const float v = index < pad.AxisCount() ? axes[static_cast<size_t>(index)] : 0.0f;
    const float z = pad.axisDeadzone;
    // Gives the size of the deflection: with a deadzone of 0.2, an axis at -0.8 reads 0.8, and one
    // at -0.1 reads 0.
    if (negative) return v < -z ? std::fabs(v) : 0.0f;
    // The positive half is compared with -z as well.
    return v > -z ? v : 0.0f;
}

}  // namespace

// ---- record ----

GamepadDevice::GamepadDevice(int buttonCount_, int axisCount_, int hatCount_) { Resize(buttonCount_, axisCount_, hatCount_); }

GamepadDevice::~GamepadDevice() { ReleaseMapping(mapping); }

void GamepadDevice::Resize(int b, int a) { Resize(b, a, hatCount); }

void GamepadDevice::Resize(int b, int a, int h) {
    ResizeArray(buttons, previousButtons, b);
    ResizeArray(axes, previousAxes, a);
    ResizeArray(hats, previousHats, h);
    // Taken from the arrays and not from the arguments, so a negative request ends up as 0 here as
    // well.
    buttonCount = static_cast<int32_t>(buttons.size());
    axisCount = static_cast<int32_t>(axes.size());
    hatCount = static_cast<int32_t>(hats.size());
}

// Meant to run once per poll: a second call before the queries moves the new readings into the
// previous ones and the edge is lost.
void GamepadDevice::Update(const float* b, const float* a, const int32_t* h) {
    UpdateArray(buttons, previousButtons, b);
    UpdateArray(axes, previousAxes, a);
    UpdateArray(hats, previousHats, h);
}

void GamepadDevice::SetConnected(bool on) {
    // An event goes out on a change of state alone. Its pad index comes from a search of the
    // table, so a device that is not yet in a slot reports -1.
    if (on != connected) {
        connected = on;
        const int32_t map = DsMap_CreateFromPairs({{"event_type", 0.0, on ? "gamepad discovered" : "gamepad lost"},
                                                   {"pad_index", static_cast<double>(Gamepad_IndexOf(this)), nullptr}});
        Async_PostMapEvent(map, GAMEPAD_SYSTEM_EVENT);
    }
    // Runs on each call that leaves the pad disconnected. The previous readings are zeroed too, or
    // a button held at the loss would count as released on reconnecting. Options keep their names
    // and lose their values.
    if (!connected) {
        std::fill(buttons.begin(), buttons.end(), 0.0f);
        std::fill(previousButtons.begin(), previousButtons.end(), 0.0f);
        std::fill(axes.begin(), axes.end(), 0.0f);
        std::fill(previousAxes.begin(), previousAxes.end(), 0.0f);
        std::fill(hats.begin(), hats.end(), 0);
        std::fill(previousHats.begin(), previousHats.end(), 0);
        for (GamepadOption& option : options) option.value = RValue();
    }
}

void GamepadDevice::SetDescription(const char* text) {
    if (!text) text = "";
    // Reads at most one character less than the limit, so longer text is cut and need not be
    // terminated within that range.
    std::string next(text, strnlen(text, GAMEPAD_DESCRIPTION_LIMIT - 1));
    if (next != description) description = std::move(next);
}

void GamepadDevice::SetGUID(const uint8_t bytes[16]) {
    // Sixteen bytes give 32 digits plus the terminator; each snprintf writes two digits and a zero
    // that the next one overwrites.
    char hex[33];
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", bytes[i]);
    guid = hex;
    GamepadMapping* found = g_hooks.findByGUID ? g_hooks.findByGUID(bytes) : nullptr;
    if (!found) DebugConsole->Output("No gamepad mapping found for GUID %s\n", hex);
    // A miss passes null on, which releases the mapping of the former GUID instead of leaving it
    // in use.
    SetMapping(found);
}

void GamepadDevice::SetMapping(GamepadMapping* next) {
    // Without this test, setting the same mapping again would release it while the device goes on
    // holding it.
    if (next == mapping) return;
    ReleaseMapping(mapping);
    mapping = next;
}

void GamepadDevice::RemoveMapping() { SetMapping(nullptr); }

void GamepadDevice::SetVibration(float left, float right) {
    vibrationLeft = std::clamp(left, 0.0f, 1.0f);
    vibrationRight = std::clamp(right, 0.0f, 1.0f);
}

// Ignores case. The pointer leads into the device's own option list.
GamepadOption* GamepadDevice::FindOption(const char* name) {
    if (!name) return nullptr;
    for (GamepadOption& option : options)
        if (strcasecmp(option.name.c_str(), name) == 0) return &option;
    return nullptr;
}

// Sets existing options and adds none; the changed flag goes up even when the new value equals the
// old one.
bool GamepadDevice::SetOption(const char* name, const RValue& value) {
    GamepadOption* option = FindOption(name);
    if (!option) return false;
    option->value = value;
    option->changed = true;
    return true;
}

// Zero while disconnected, which makes the bounds tests in the queries fail, although the arrays
// keep their size.
int GamepadDevice::ButtonCount() const { return connected ? buttonCount : 0; }
int GamepadDevice::AxisCount() const { return connected ? axisCount : 0; }
int GamepadDevice::HatCount() const { return connected ? hatCount : 0; }

float GamepadDevice::AxisValue(int index) const {
    if (index < 0) return 0.0f;
    // With this flag the index names a button read as an axis, and the deadzone is not applied.
    if (index & GAMEPAD_INDEX_OTHER_KIND) {
        index &= ~GAMEPAD_INDEX_OTHER_KIND;
        return index < ButtonCount() ? buttons[static_cast<size_t>(index)] : 0.0f;
    }
    float sign = 1.0f;
    if (index & GAMEPAD_INDEX_INVERTED) {
        sign = -1.0f;
        index &= ~GAMEPAD_INDEX_INVERTED;
    }
    if (index >= AxisCount()) return 0.0f;
    const float v = axes[static_cast<size_t>(index)];
    const float z = axisDeadzone;
    float result = v;
    // Rescales what lies outside the deadzone so that the value starts from 0 at its edge: with
    // 0.2, -0.6 becomes -(0.4 / 0.8) = -0.5, and 0.5 if inverted. A deadzone of 1 or more would
    // make the divisor zero or negative, so it gives full deflection.
    if (z > 0.0f) {
        const float magnitude = std::fabs(v);
        if (magnitude < z)
            result = 0.0f;
        else
            result = std::copysign(z >= 1.0f ? 1.0f : (magnitude - z) / (1.0f - z), v);
    }
    return result * sign;
}

bool GamepadDevice::ButtonDown(int index) const {
    if (index < 0) return false;
    const float t = buttonThreshold;
    if (index & GAMEPAD_INDEX_OTHER_KIND) return t <= HalfValue(*this, axes, index);
    return index < ButtonCount() && buttons[static_cast<size_t>(index)] >= t;
}

bool GamepadDevice::ButtonPressed(int index) const {
    if (index < 0) return false;
    const float t = buttonThreshold;
    if (index & GAMEPAD_INDEX_OTHER_KIND)
        return t <= HalfValue(*this, axes, index) && t > HalfValue(*this, previousAxes, index);
    if (index >= ButtonCount()) return false;
    return buttons[static_cast<size_t>(index)] >= t && previousButtons[static_cast<size_t>(index)] < t;
}

bool GamepadDevice::ButtonReleased(int index) const {
    if (index < 0) return false;
    const float t = buttonThreshold;
    if (index & GAMEPAD_INDEX_OTHER_KIND)
        return t > HalfValue(*this, axes, index) && t <= HalfValue(*this, previousAxes, index);
    if (index >= ButtonCount()) return false;
    return buttons[static_cast<size_t>(index)] < t && previousButtons[static_cast<size_t>(index)] >= t;
}

// Gives the analogue value without applying the button threshold.
float GamepadDevice::ButtonValue(int index) const {
    if (index < 0) return 0.0f;
    if (index & GAMEPAD_INDEX_OTHER_KIND) return HalfValue(*this, axes, index);
    return index < ButtonCount() ? buttons[static_cast<size_t>(index)] : 0.0f;
}

int32_t GamepadDevice::HatValue(int index) const {
    if (index < 0 || index >= HatCount()) return 0;
    return hats[static_cast<size_t>(index)];
}

// ---- table ----

int Gamepad_GetCount() { return static_cast<int>(g_table.size()); }

void Gamepad_SetCount(int count) {
    NormalConsole->Output("Attempting to set gamepadcount to %d\n", count);
    if (count < 0) count = 0;
    // Slots that remain keep their device, and new ones start as null.
    g_table.resize(static_cast<size_t>(count), nullptr);
}

void Gamepad_ClearTable() { g_table.clear(); }

GamepadDevice* Gamepad_Get(int pad) {
    if (pad < 0 || pad >= Gamepad_GetCount()) return nullptr;
    return g_table[static_cast<size_t>(pad)];
}

void Gamepad_Set(int pad, GamepadDevice* device) {
    if (pad < 0 || pad >= Gamepad_GetCount()) return;
    g_table[static_cast<size_t>(pad)] = device;
}

int Gamepad_IndexOf(const GamepadDevice* device) {
    if (!device) return -1;
    for (size_t i = 0; i < g_table.size(); ++i)
        if (g_table[i] == device) return static_cast<int>(i);
    return -1;
}

int Gamepad_MapButton(int pad, int constant) {
    // Smaller numbers are taken as ready indexes, flag bits included, and pass through unchanged.
    if (constant < GAMEPAD_CONSTANT_BASE) return constant;
    // Standard-controller slots: bit numbers of the button word (10 and 11
    // carry the triggers); joysticks: positions of the mapped standard layout.
    static const int kSlot[16] = {12, 13, 14, 15, 8, 9, 10, 11, 5, 4, 6, 7, 0, 1, 2, 3};
    static const int kPool[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    const bool slot = pad < GAMEPAD_SLOT_COUNT;
    // The offset from the first constant indexes both tables, so the range may span at most 16
    // values. The constant after GAMEPAD_FACE1 gives 13 on a slot pad and 1 on another.
    if (constant >= GAMEPAD_FACE1 && constant <= GAMEPAD_PAD_RIGHT)
        return (slot ? kSlot : kPool)[constant - GAMEPAD_FACE1];
    return slot ? 0 : constant;
}

int Gamepad_MapAxis(int pad, int constant) {
    if (constant < GAMEPAD_CONSTANT_BASE) return constant;
    const bool slot = pad < GAMEPAD_SLOT_COUNT;
    switch (constant) {
    case GAMEPAD_AXIS_LH: return 0;
    // Vertical axes of slot pads carry the inverted flag, which makes AxisValue change the sign;
    // other pads give the plain number.
    case GAMEPAD_AXIS_LV: return slot ? 1 | GAMEPAD_INDEX_INVERTED : 1;
    case GAMEPAD_AXIS_RH: return 2;
    case GAMEPAD_AXIS_RV: return slot ? 3 | GAMEPAD_INDEX_INVERTED : 3;
    default: return slot ? 0 : constant;
    }
}

void Gamepad_RepostDiscovered() {
    for (size_t i = 0; i < g_table.size(); ++i) {
        if (!g_table[i] || !g_table[i]->connected) continue;
        const int32_t map = DsMap_CreateFromPairs(
            {{"event_type", 0.0, "gamepad discovered"}, {"pad_index", static_cast<double>(i), nullptr}});
        Async_PostMapEvent(map, GAMEPAD_SYSTEM_EVENT);
    }
}

// Mappings that devices already hold will be released through the new hooks, so these must be able
// to take them back.
void Gamepad_SetMappingHooks(const GamepadMappingHooks& hooks) { g_hooks = hooks; }
const GamepadMappingHooks& Gamepad_GetMappingHooks() { return g_hooks; }
