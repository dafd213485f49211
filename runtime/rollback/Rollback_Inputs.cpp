/*
 * Turns device state into a compact bit field per player, and turns such fields back into a struct
 * scripts can read. The input definition, sorted by code, fixes which bits belong to which label,
 * and its size in bytes sizes the buffers. Rollback_GatherLocalInput packs the local devices;
 * Rollback_ShiftInputs splits the flat current and last synchronised buffers into one field per
 * player; Rollback_GetInputStruct compares those two fields to find presses and releases. The
 * order needed is a definition first, then Rollback_InitInputBuffers, then one shift per frame
 * before its structs are read.
 */
#include "rollback/Rollback_Inputs.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "core/Array.h"
#include "core/Console.h"
#include "core/Convert.h"
#include "core/Error.h"
#include "core/Method.h"
#include "core/ObjectBase.h"
#include "core/VariableNames.h"
#include "rollback/Rollback_Sync.h"

// The pointers start out null and are tested before each call here, so a device without a hook
// reads as not held or as zero.
RollbackInputDevices g_rollbackInputDevices;

namespace {

struct InputBuffer {
    std::vector<uint8_t> data;
};

std::vector<InputDefinitionEntry> g_definition;
int32_t g_inputSize = 0;
int32_t g_players = 0;
// g_local is one player's field. The other two hold the fields of all players back to back, player
// i starting at byte i * g_inputSize.
std::vector<uint8_t> g_local, g_current, g_lastSynced;
// Per-player copies made by Rollback_ShiftInputs. Both lists have g_players entries, which is what
// makes indexing them by a checked player number valid.
std::vector<InputBuffer> g_currentPer, g_previousPer;
// Mock entries by player. They are never packed, so they count neither towards g_inputSize nor
// towards the bit limit.
std::map<int32_t, std::vector<InputDefinitionEntry>> g_mocks;

constexpr int kMaxBits = GAMEINPUT_MAX_BYTES * 8;

// The number of halvings of v down to 1, plus one: the bits v takes.
int BitsOf(int v) {
    int n = 1;
    while (v > 1) {
        v /= 2;
        ++n;
    }
    return n;
}
// The width must hold the largest scaled value: 250 takes 8 bits, 500 takes 9 and 16000 takes 14.
// Changing a scale in DeviceValue means changing it here and in Rollback_GetInputStruct too.
const int kAnalogBits = BitsOf(250);
const int kAxisBits = BitsOf(500);
const int kWindowBits = BitsOf(16000);

// The gap between the two ranges, 32775 and 32776, is left to IsPadAnalog, so a code matches only
// one of these tests.
bool IsPadButton(uint32_t c) { return (c >= 32769 && c <= 32774) || (c >= 32777 && c <= 32784); }
bool IsPadAnalog(uint32_t c) { return c == 32775 || c == 32776; }
bool IsPadAxis(uint32_t c) { return c >= 32785 && c <= 32788; }
bool IsMouseButton(uint32_t c) { return c >= 1 && c <= 5; }

bool PadConnected() { return g_rollbackInputDevices.padConnected != nullptr && g_rollbackInputDevices.padConnected(); }
bool KeyDown(uint32_t c) {
    return c <= 255 && g_rollbackInputDevices.keyDown != nullptr && g_rollbackInputDevices.keyDown(static_cast<int>(c));
}

void MouseWindow(int* x, int* y) {
    *x = *y = 0;
    if (g_rollbackInputDevices.mouseWindow != nullptr) g_rollbackInputDevices.mouseWindow(x, y);
}
float ToRoom(int wx, int wy, bool wantX) {
    float rx = static_cast<float>(wx), ry = static_cast<float>(wy);
    // Without the hook the window coordinates pass through unchanged as room coordinates.
    if (g_rollbackInputDevices.windowToRoom != nullptr) g_rollbackInputDevices.windowToRoom(wx, wy, &rx, &ry);
    return wantX ? rx : ry;
}

// The device value of an entry as it is packed.
uint32_t DeviceValue(uint32_t code) {
    const RollbackInputDevices& d = g_rollbackInputDevices;
    if (IsMouseButton(code)) return d.mouseDown != nullptr && d.mouseDown(static_cast<int>(code)) ? 1 : 0;
    if (IsPadButton(code)) return PadConnected() && d.padDown != nullptr && d.padDown(static_cast<int>(code)) ? 1 : 0;
    // Scales 0..1 to 0..250 and drops the fraction: 0.5 is packed as 125 and read back as 125 /
    // 250 = 0.5.
    if (IsPadAnalog(code))
        return PadConnected() && d.padValue != nullptr ? static_cast<uint32_t>(d.padValue(static_cast<int>(code)) * 250.0f) : 0;
    // Shifts -1..1 to 0..500 because the field holds no sign: -1 gives 0, 0 gives 250 and 1 gives
    // 500.
    if (IsPadAxis(code))
        return PadConnected() && d.padAxis != nullptr
                   ? static_cast<uint32_t>((d.padAxis(static_cast<int>(code)) + 1.0f) * 500.0f * 0.5f)
                   : 0;
    int wx = 0, wy = 0;
    switch (code) {
    case 40960:
        MouseWindow(&wx, &wy);
        // The cast goes through int32_t because converting a negative float straight to an
        // unsigned type is undefined. A position of -5 keeps its bit pattern and comes back as -5
        // when the struct is built.
        return static_cast<uint32_t>(static_cast<int32_t>(ToRoom(wx, 0, true)));
    case 40961:
        MouseWindow(&wx, &wy);
        return static_cast<uint32_t>(static_cast<int32_t>(ToRoom(0, wy, false)));
    case 40962: MouseWindow(&wx, &wy); return static_cast<uint32_t>(wx);
    case 40963: MouseWindow(&wx, &wy); return static_cast<uint32_t>(wy);
    case 40964: return d.wheelUp != nullptr && d.wheelUp() ? 1 : 0;
    case 40965: return d.wheelDown != nullptr && d.wheelDown() ? 1 : 0;
    default: return KeyDown(code) ? 1 : 0;
    }
}

int TotalBits(const std::vector<InputDefinitionEntry>& list) {
    int bits = 0;
    for (const InputDefinitionEntry& e : list) bits += Rollback_InputBits(e.code);
    return bits;
}

// The struct's variables in the order of its map, by name.
std::vector<std::pair<std::string, RValue*>> MapOrder(ZVObjectBase* o) {
    std::vector<std::pair<std::string, RValue*>> out;
    o->vars->ForEach([&](const VariableMap::Element& e) {
        if (e.v != nullptr && e.v->Kind() != VALUE_UNSET) out.emplace_back(Variable_GetName(0, e.k), e.v);
    });
    return out;
}

// Sets a label unless it already holds a non-zero value.
void SetInputProperty(ZVObjectBase* o, const std::string& label, const RValue& value) {
    // Several codes may share one label, given as an array. With codes 32 and 38 under one label
    // and only 32 held, the 1 is stored first and the 0 of 38 must not wipe it out.
    RValue* slot = ZVObjectBase::FindSlotByName(o, label.c_str());
    if (slot != nullptr && slot->Kind() != VALUE_UNSET && slot->Kind() != VALUE_UNDEFINED && slot->AsReal() != 0.0)
        return;
    o->AddRValue(label.c_str(), &value);
}

bool Bit(const uint8_t* field, size_t size, int p) {
    const auto byte = static_cast<size_t>(p / 8);
    // A position past the end of the field reads as not set, so a shorter previous field is no
    // out-of-bounds read.
    return byte < size && (field[byte] >> (p % 8) & 1) != 0;
}

void SetBool(ZVObjectBase* o, const std::string& label, bool v) {
    RValue b;
    b.real = v ? 1.0 : 0.0;
    b.kind = VALUE_BOOL;
    o->AddRValue(label.c_str(), &b);
}

}  // namespace

// Packing and unpacking both step through the definition by these widths, so a change here moves
// the bits of all entries that follow.
int Rollback_InputBits(uint32_t code) {
    if (IsPadAnalog(code)) return kAnalogBits;
    if (IsPadAxis(code)) return kAxisBits;
    if (code == 40960 || code == 40961) return 32;
    if (code == 40962 || code == 40963) return kWindowBits;
    return 1;
}

// Only sets bits and never clears them, so the target range must be zero beforehand. Value bits
// above width are dropped. With p = 0, width 8 and value 250 (11111010), the leading 1 goes to bit
// 0 of the byte, which ends up as 95.
void Rollback_PackBits(uint8_t* field, int p, int width, uint32_t value) {
    for (int i = 0; i < width; ++i) {
        const int bit = width - 1 - i;  // most significant first
        const int at = p + i;
        if ((value >> bit) & 1u) field[at / 8] = static_cast<uint8_t>(field[at / 8] | (1u << (at % 8)));
    }
}

// Reads in the order Rollback_PackBits writes: the first bit found is shifted up the furthest. The
// caller must make sure that p + width lies within the field, as no size is checked here.
uint32_t Rollback_UnpackBits(const uint8_t* field, int p, int width) {
    uint32_t v = 0;
    for (int i = 0; i < width; ++i) {
        const int at = p + i;
        v = (v << 1) | ((field[at / 8] >> (at % 8)) & 1u);
    }
    return v;
}

void Rollback_SortInputDefinition() {
    // Sorting by code makes the bit layout independent of the order in which the struct yields its
    // variables, so equal definitions give equal layouts.
    std::stable_sort(g_definition.begin(), g_definition.end(),
                     [](const InputDefinitionEntry& a, const InputDefinitionEntry& b) { return a.code < b.code; });
}

// Builds the new definition in a local list and commits it only at the end, so a definition that
// is empty or too large leaves the former one in place. Buffers are not resized here;
// Rollback_InitInputBuffers has to follow.
void Rollback_DefineInput(ZVObjectBase* definition) {
    if (definition == nullptr || definition->vars == nullptr) {
        Error_Raise("Empty input definition.");
        return;
    }
    std::vector<InputDefinitionEntry> list;
    int bits = 0;
    auto add = [&](const std::string& label, const RValue& v) {
        if (v.Kind() != VALUE_NUMBER) {
            Error_Raise("Input definition with label %s is not a real value or array of reals.", label.c_str());
            return;
        }
        const auto code = static_cast<uint32_t>(Real_TruncInt64(v.real));
        for (const InputDefinitionEntry& e : list)
            if (e.code == code) {
                Error_Raise("Input definition contains constant %d twice which is not allowed.", static_cast<int>(code));
                break;
            }
        list.push_back({label, code});
        bits += Rollback_InputBits(code);
        DebugConsole->Output("Pushing '%s' with keycode '%d' to input definition, size %d bits.\n", label.c_str(),
                             static_cast<int>(code), bits);
    };
    // An array adds one entry per element, all under the same label; SetInputProperty later merges
    // them.
    for (const auto& [label, value] : MapOrder(definition)) {
        if (value->Kind() == VALUE_ARRAY && value->arr != nullptr) {
            for (int32_t i = 0; i < value->arr->length; ++i) add(label, value->arr->items[i]);
        } else {
            add(label, *value);
        }
    }
    // A packed field must fit the 30 bytes of an input record.
    if (bits > kMaxBits) {
        Error_Raise("Input definition takes %d bits, more than the %d an input record holds.", bits, kMaxBits);
        return;
    }
    g_definition = std::move(list);
    Rollback_SortInputDefinition();
    // Rounds up to whole bytes: 12 bits take 2 bytes.
    g_inputSize = (bits + 7) / 8;
}

// Replaces the player's earlier mock list as a whole. The entries stay in struct order, since no
// bit position depends on them.
void Rollback_DefineMockInput(int32_t player, ZVObjectBase* definition) {
    if (definition == nullptr || definition->vars == nullptr) {
        Error_Raise("Empty mock input definition for player_id %d.", player);
        return;
    }
    std::vector<InputDefinitionEntry> list;
    for (const auto& [label, value] : MapOrder(definition)) {
        if (value->Kind() != VALUE_NUMBER) Error_Raise("Mock definition contains non-real value.");
        const auto code = static_cast<uint32_t>(Real_TruncInt64(RValue_ToReal(value)));
        list.push_back({label, code});
        DebugConsole->Output("Pushing '%s' with keycode '%d' to mock input definition for player_id %d.\n",
                             label.c_str(), static_cast<int>(code), player);
    }
    g_mocks[player] = std::move(list);
}

void Rollback_SetDefaultInputs() {
    // A definition that is already set wins; the defaults only fill an empty one. Their twelve
    // keys take one bit each, hence 2 bytes.
    if (!g_definition.empty()) return;
    g_definition = {{"w", 87},     {"a", 65},  {"s", 83},    {"d", 68},    {"z", 90},     {"x", 88},
                    {"c", 67},     {"space", 32}, {"up", 38}, {"left", 37}, {"down", 40}, {"right", 39}};
    Rollback_SortInputDefinition();
    g_inputSize = (TotalBits(g_definition) + 7) / 8;
}

const std::vector<InputDefinitionEntry>& Rollback_GetInputDefinition() { return g_definition; }
void Rollback_ClearInputDefinition() {
    g_definition.clear();
    g_inputSize = 0;
}
int32_t Rollback_GetInputSize() { return g_inputSize; }
std::vector<uint8_t>& Rollback_GetCurrentInputs() { return g_current; }
std::vector<uint8_t>& Rollback_GetLastSyncedInputs() { return g_lastSynced; }
int32_t Rollback_GetInputPlayerCount() { return g_players; }

// Sizes the buffers from g_inputSize and the player count. A buffer that already has the right
// size keeps its contents, so a repeated call with the same numbers does not lose inputs.
void Rollback_InitInputBuffers(int32_t players) {
    if (players < 0) players = 0;
    g_players = players;
    const auto size = static_cast<size_t>(g_inputSize);
    if (g_local.size() != size) g_local.assign(size, 0);
    for (auto* list : {&g_currentPer, &g_previousPer}) {
        list->resize(static_cast<size_t>(players));
        for (InputBuffer& b : *list)
            if (b.data.size() != size) b.data.assign(size, 0);
    }
    const size_t all = size * static_cast<size_t>(players);
    if (g_current.size() != all) g_current.assign(all, 0);
    if (g_lastSynced.size() != all) g_lastSynced.assign(all, 0);
}

// Drops the mocks and the per-player fields but keeps the definition and the flat buffers. Until
// the next Rollback_InitInputBuffers, every player number counts as out of range.
void Rollback_ClearInputs() {
    g_mocks.clear();
    g_currentPer.clear();
    g_previousPer.clear();
    g_players = 0;
}

// Call once per frame: a second call without new inputs makes previous and current equal, and
// presses and releases vanish.
void Rollback_ShiftInputs() {
    const auto size = static_cast<size_t>(g_inputSize);
    for (int32_t i = 0; i < g_players; ++i) {
        const size_t at = static_cast<size_t>(i) * size;
        if (at + size > g_current.size() || at + size > g_lastSynced.size()) break;
        // The previous field comes from g_lastSynced rather than from the old g_currentPer.
        // Loading a saved state restores g_lastSynced, so a replayed frame finds the same presses
        // as the first time.
        g_previousPer[static_cast<size_t>(i)].data.assign(g_lastSynced.begin() + static_cast<long>(at),
                                                           g_lastSynced.begin() + static_cast<long>(at + size));
        g_currentPer[static_cast<size_t>(i)].data.assign(g_current.begin() + static_cast<long>(at),
                                                          g_current.begin() + static_cast<long>(at + size));
    }
    // Has to come after the loop, which still needs the older inputs.
    g_lastSynced = g_current;
}

// The zero fill is required because packing only sets bits. The result refers to g_local, which
// the next call overwrites.
const std::vector<uint8_t>& Rollback_GatherLocalInput() {
    g_local.assign(static_cast<size_t>(g_inputSize), 0);
    int p = 0;
    for (const InputDefinitionEntry& e : g_definition) {
        const int width = Rollback_InputBits(e.code);
        if ((p + width + 7) / 8 > g_inputSize) break;
        Rollback_PackBits(g_local.data(), p, width, DeviceValue(e.code));
        p += width;
    }
    return g_local;
}

// Walks the definition with the same widths as the packing side, then lets mocks write over the
// result if asked to.
void Rollback_GetInputStruct(int32_t player, bool useMocks, RValue* out) {
    ZVObjectBase* o = JS_CreateObject(out);
    if (player < 0 || player >= g_players) {
        Error_Raise("Input player_id %d is out of range.", player);
        return;
    }
    const std::vector<uint8_t>& c = g_currentPer[static_cast<size_t>(player)].data;
    const std::vector<uint8_t>& v = g_previousPer[static_cast<size_t>(player)].data;
    int h = 0;
    for (const InputDefinitionEntry& e : g_definition) {
        const int width = Rollback_InputBits(e.code);
        if (static_cast<size_t>((h + width + 7) / 8) > c.size()) break;
        const uint32_t raw = Rollback_UnpackBits(c.data(), h, width);
        if (e.code == 40960 || e.code == 40961) {
            // Back through int32_t to regain the sign that the unsigned field does not show.
            SetInputProperty(o, e.label, RValue(static_cast<double>(static_cast<int32_t>(raw))));
        } else if (e.code == 40962 || e.code == 40963) {
            SetInputProperty(o, e.label, RValue(static_cast<double>(raw)));
        } else if (IsPadAnalog(e.code)) {
            SetInputProperty(o, e.label, RValue(raw / 250.0));
        } else if (IsPadAxis(e.code)) {
            SetInputProperty(o, e.label, RValue(raw / 500.0 * 2.0 - 1.0));
        } else {
            // Pressed is set now but not before, released the reverse. Bits 1 now and 0 before
            // give 1, 1, 0 for the three labels.
            const bool b = Bit(c.data(), c.size(), h), q = Bit(v.data(), v.size(), h);
            SetInputProperty(o, e.label, RValue(b ? 1.0 : 0.0));
            SetInputProperty(o, e.label + "_pressed", RValue(b && !q ? 1.0 : 0.0));
            SetInputProperty(o, e.label + "_released", RValue(!b && q ? 1.0 : 0.0));
        }
        h += width;
    }
    const auto mocks = g_mocks.find(player);
    // Mocks read this machine's devices at the moment of the call, not the synchronised fields.
    if (!useMocks || mocks == g_mocks.end()) return;
    const RollbackInputDevices& d = g_rollbackInputDevices;
    for (const InputDefinitionEntry& e : mocks->second) {
        const int code = static_cast<int>(e.code);
        // Writes through AddRValue, not SetInputProperty, so a mock replaces even a non-zero
        // synchronised value.
        auto three = [&](bool (*down)(int), bool (*pressed)(int), bool (*released)(int)) {
            SetBool(o, e.label, down != nullptr && down(code));
            SetBool(o, e.label + "_pressed", pressed != nullptr && pressed(code));
            SetBool(o, e.label + "_released", released != nullptr && released(code));
        };
        int wx = 0, wy = 0;
        if (IsMouseButton(e.code)) {
            three(d.mouseDown, d.mousePressed, d.mouseReleased);
        } else if (IsPadButton(e.code)) {
            // With no pad connected nothing is written, and the value from the synchronised field
            // stands.
            if (PadConnected()) three(d.padDown, d.padPressed, d.padReleased);
        } else if (IsPadAnalog(e.code)) {
            if (PadConnected() && d.padValue != nullptr) o->AddReal(e.label.c_str(), d.padValue(code));
        } else if (IsPadAxis(e.code)) {
            if (PadConnected() && d.padAxis != nullptr) o->AddReal(e.label.c_str(), d.padAxis(code));
        } else if (e.code == 40960 || e.code == 40961) {
            MouseWindow(&wx, &wy);
            o->AddInt(e.label.c_str(), static_cast<int>(ToRoom(wx, wy, e.code == 40960)));
        } else if (e.code == 40962 || e.code == 40963) {
            MouseWindow(&wx, &wy);
            o->AddInt(e.label.c_str(), e.code == 40962 ? wx : wy);
        } else {
            three(d.keyDown, d.keyPressed, d.keyReleased);
        }
    }
}
