// Gamepad records and the pad table.
//
// Every gamepad that scripts can address is a GamepadDevice in the pad table,
// addressed by its index ("pad"). Pads 0..3 are the four standard-controller
// slots (game controllers with the fixed layout); pads from 4 on are other
// joysticks (GamepadDevices.h fills and polls both). Scripts pass buttons and
// axes either as raw indices (below 32768) or as the layout constants from
// 32768 up, which Gamepad_MapButton / Gamepad_MapAxis translate. Main thread
// only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/Code_Main.h"

struct GamepadMapping;  // the mapping database's record

// Record sizes.
constexpr int GAMEPAD_SLOT_COUNT = 4;          // the standard-controller slots, pads 0..3
constexpr int GAMEPAD_SLOT_BUTTONS = 16;
constexpr int GAMEPAD_SLOT_AXES = 4;
constexpr int GAMEPAD_POOL_SIZE = 8;           // joystick records, pads 4..11
constexpr int GAMEPAD_POOL_BUTTONS = 128;
constexpr int GAMEPAD_POOL_AXES = 40;
constexpr int GAMEPAD_DESCRIPTION_LIMIT = 512;  // with the terminator

// Hat direction bits (0 centred).
enum : int32_t {
    GAMEPAD_HAT_UP = 1,
    GAMEPAD_HAT_RIGHT = 2,
    GAMEPAD_HAT_DOWN = 4,
    GAMEPAD_HAT_LEFT = 8,
};

// Flags a translated index can carry.
enum : int {
    GAMEPAD_INDEX_OTHER_KIND = 0x1000,     // an axis read as a button (or a button read as an axis)
    GAMEPAD_INDEX_NEGATIVE_HALF = 0x2000,  // with 0x1000: the axis's negative half
    GAMEPAD_INDEX_HALF_SPARE = 0x4000,     // removed along with 0x1000 when a half is read
    GAMEPAD_INDEX_INVERTED = 0x8000,       // the axis's positive direction is up
};

// Layout constants scripts pass (gp_face1 ...).
enum : int {
    GAMEPAD_CONSTANT_BASE = 32768,
    GAMEPAD_FACE1 = 32769,
    GAMEPAD_FACE2,
    GAMEPAD_FACE3,
    GAMEPAD_FACE4,
    GAMEPAD_SHOULDER_L,
    GAMEPAD_SHOULDER_R,
    GAMEPAD_TRIGGER_L,
    GAMEPAD_TRIGGER_R,
    GAMEPAD_SELECT,
    GAMEPAD_START,
    GAMEPAD_STICK_L,
    GAMEPAD_STICK_R,
    GAMEPAD_PAD_UP,
    GAMEPAD_PAD_DOWN,
    GAMEPAD_PAD_LEFT,
    GAMEPAD_PAD_RIGHT,
    GAMEPAD_AXIS_LH,  // 32785
    GAMEPAD_AXIS_LV,
    GAMEPAD_AXIS_RH,
    GAMEPAD_AXIS_RV,
};

// Subtype of the asynchronous System Event that reports pads coming and going.
constexpr int GAMEPAD_SYSTEM_EVENT = 75;

// A named pad option (none are ever created on this platform).
struct GamepadOption {
    std::string name;
    RValue value;
    bool changed = false;
};

struct GamepadDevice {
    // New records: the counts given, every value 0, not connected.
    GamepadDevice(int buttons, int axes, int hats = 0);
    ~GamepadDevice();
    GamepadDevice(const GamepadDevice&) = delete;
    GamepadDevice& operator=(const GamepadDevice&) = delete;

    bool connected = false;
    int32_t buttonCount = 0, axisCount = 0, hatCount = 0, optionCount = 0;
    std::vector<float> buttons, previousButtons;  // 0 released .. 1 fully pressed
    std::vector<float> axes, previousAxes;        // -1 .. 1
    std::vector<int32_t> hats, previousHats;      // GAMEPAD_HAT_* masks
    GamepadMapping* mapping = nullptr;  // shared with the database or owned (see the mapping hooks)
    std::string guid;                   // 32 lower-case hex digits; empty when none
    float buttonThreshold = 0.5f;
    float axisDeadzone = 0.0f;
    float vibrationLeft = 0.0f, vibrationRight = 0.0f;  // 0 .. 1
    std::string description;                            // at most 511 bytes
    std::vector<GamepadOption> options;

    // Reallocates (zeroed) the arrays whose count changed.
    void Resize(int buttons, int axes);
    void Resize(int buttons, int axes, int hats);
    // previous <- current for every array, then current <- the given arrays
    // (a null array leaves its current values). Each array holds its count.
    void Update(const float* buttons, const float* axes, const int32_t* hats = nullptr);
    // On a change posts "gamepad discovered" / "gamepad lost" with the pad's
    // table index (-1 outside the table); disconnecting zeroes every current
    // and previous value and makes every option undefined.
    void SetConnected(bool connected);
    void SetDescription(const char* text);
    // The GUID text from 16 bytes; the mapping becomes the database's for it.
    void SetGUID(const uint8_t guid[16]);
    // Replace or drop the mapping (the one held before is released).
    void SetMapping(GamepadMapping* mapping);
    void RemoveMapping();
    // Each clamped to 0 .. 1.
    void SetVibration(float left, float right);
    GamepadOption* FindOption(const char* name);  // without case
    bool SetOption(const char* name, const RValue& value);

    // Counts read 0 while not connected.
    int ButtonCount() const;
    int AxisCount() const;
    int HatCount() const;

    // Queries by translated index (flags as above). Negative indices give 0 / false.
    float AxisValue(int index) const;
    bool ButtonDown(int index) const;
    bool ButtonPressed(int index) const;
    bool ButtonReleased(int index) const;
    float ButtonValue(int index) const;
    int32_t HatValue(int index) const;
};

// ---- the pad table ----

int Gamepad_GetCount();
// Resizes the table, keeping existing entries and filling new ones with null;
// logs "Attempting to set gamepadcount to %d".
void Gamepad_SetCount(int count);
// Empties the table without a message (shutdown).
void Gamepad_ClearTable();
// The record of a pad, null outside the table or for an empty place.
GamepadDevice* Gamepad_Get(int pad);
// Places a record in the table (the table does not own it; pad inside the table).
void Gamepad_Set(int pad, GamepadDevice* device);
// The record's table index, -1 when it is not in the table.
int Gamepad_IndexOf(const GamepadDevice* device);

// Translation of a script's button or axis argument for a pad.
int Gamepad_MapButton(int pad, int constant);
int Gamepad_MapAxis(int pad, int constant);

// Posts "gamepad discovered" again for every connected pad (a game restart).
void Gamepad_RepostDiscovered();

// ---- the mapping database's side ----

// The pad code does not know the mapping record; the mapping module installs
// these. Without them (or with a null member) pads get no mapping.
struct GamepadMappingHooks {
    // The database's mapping for a 16-byte GUID on this platform, or null.
    GamepadMapping* (*findByGUID)(const uint8_t guid[16]) = nullptr;
    // A pad lets go of a mapping: frees it unless the database owns it.
    void (*release)(GamepadMapping* mapping) = nullptr;
    // The mapping's name (the description of a mapped joystick).
    const char* (*name)(const GamepadMapping* mapping) = nullptr;
    // The update of a mapped joystick pad from its device's raw values:
    // resizes the pad to the standard layout plus the unused raw inputs and
    // updates it (hats untouched).
    void (*mappedUpdate)(GamepadDevice* pad, const float* rawButtons, int buttonCount, const float* rawAxes,
                         int axisCount, const int32_t* rawHats, int hatCount) = nullptr;
};
void Gamepad_SetMappingHooks(const GamepadMappingHooks& hooks);
const GamepadMappingHooks& Gamepad_GetMappingHooks();

// ---- the devices (GamepadDevices.cpp) ----

// Opens the standard-controller support (the builtins' registration calls
// it); false when it is not available: pads 0..3 then never connect.
bool XInput_Load();
// Whether that support was opened (gamepad_is_supported).
bool XInput_IsPresent();
