// Game-controller mappings: which raw button, axis or hat of a joystick is the
// standard "a" button, the left stick and so on. Mappings are written in the
// SDL game-controller mapping text (one controller a line: GUID, name, then
// key:value fields) and kept in a database looked up by the controller's GUID.
// Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The inputs a mapping can name, in entry order.
enum GamepadMappingInput : int {
    GAMEPAD_INPUT_A = 0,
    GAMEPAD_INPUT_B,
    GAMEPAD_INPUT_X,
    GAMEPAD_INPUT_Y,
    GAMEPAD_INPUT_LEFTSHOULDER,
    GAMEPAD_INPUT_RIGHTSHOULDER,
    GAMEPAD_INPUT_LEFTTRIGGER,
    GAMEPAD_INPUT_RIGHTTRIGGER,
    GAMEPAD_INPUT_GUIDE,
    GAMEPAD_INPUT_START,
    GAMEPAD_INPUT_LEFTSTICK,
    GAMEPAD_INPUT_RIGHTSTICK,
    GAMEPAD_INPUT_DPUP,
    GAMEPAD_INPUT_DPDOWN,
    GAMEPAD_INPUT_DPLEFT,
    GAMEPAD_INPUT_DPRIGHT,
    GAMEPAD_INPUT_LEFTX,
    GAMEPAD_INPUT_LEFTX_POSITIVE,
    GAMEPAD_INPUT_LEFTX_NEGATIVE,
    GAMEPAD_INPUT_LEFTY,
    GAMEPAD_INPUT_LEFTY_POSITIVE,
    GAMEPAD_INPUT_LEFTY_NEGATIVE,
    GAMEPAD_INPUT_RIGHTX,
    GAMEPAD_INPUT_RIGHTX_POSITIVE,
    GAMEPAD_INPUT_RIGHTX_NEGATIVE,
    GAMEPAD_INPUT_RIGHTY,
    GAMEPAD_INPUT_RIGHTY_POSITIVE,
    GAMEPAD_INPUT_RIGHTY_NEGATIVE,
    GAMEPAD_INPUT_BACK,
    GAMEPAD_INPUT_COUNT
};

// The key of an input ("a", "+leftx", ...); null outside 0..28.
const char* GamepadMapping_InputKey(int input);

enum GamepadSourceKind : int32_t {
    GAMEPAD_SOURCE_NONE = 0,
    GAMEPAD_SOURCE_AXIS = 1,
    GAMEPAD_SOURCE_BUTTON = 2,
    GAMEPAD_SOURCE_HAT = 3,
};

// Entry flags.
constexpr int32_t GAMEPAD_MAPPING_POSITIVE = 1;  // "+": the axis's upper half
constexpr int32_t GAMEPAD_MAPPING_NEGATIVE = 2;  // "-": the axis's lower half
constexpr int32_t GAMEPAD_MAPPING_INVERTED = 4;  // "~" after an axis

enum GamepadPlatform : int32_t {
    GAMEPAD_PLATFORM_WINDOWS = 0,
    GAMEPAD_PLATFORM_MACOSX = 1,
    GAMEPAD_PLATFORM_ANDROID = 4,
    GAMEPAD_PLATFORM_LINUX = 6,
};
// The platform this runtime runs on: the one new mappings start with and the
// one database lookups match.
constexpr int32_t GAMEPAD_PLATFORM_CURRENT = GAMEPAD_PLATFORM_LINUX;

struct GamepadMappingEntry {
    int32_t kind = GAMEPAD_SOURCE_NONE;
    int32_t index = -1;    // raw axis, button or hat number
    int32_t hatMask = -1;  // hat sources: the direction bits that press the input
    int32_t flags = 0;
};

struct GamepadMapping {
    GamepadMapping* next = nullptr;  // the database's link
    std::string guid;
    std::string name;
    int32_t platform = GAMEPAD_PLATFORM_CURRENT;
    uint8_t shared = 0;  // set for database mappings, which no pad frees
    GamepadMappingEntry entries[GAMEPAD_INPUT_COUNT];
};

// ---- text ----

// One mapping line, or null when it has fewer than two commas. A field whose
// value cannot be read writes "Unable to parse gamepad mapping value - <value>"
// to the output console and leaves its input unmapped. The caller owns the
// result (GamepadMapping_Free).
GamepadMapping* GamepadMapping_Parse(const char* line);
// Frees a mapping that is not in the database; database mappings and null are ignored.
void GamepadMapping_Free(GamepadMapping* mapping);
// The line for a mapping: GUID, name, platform, then every mapped input in
// entry order, each field followed by ",". Empty for null.
std::string GamepadMapping_ToText(const GamepadMapping* mapping);

// ---- the database ----

// Every mapping line of the text (lines end at CR or LF; "#" starts a comment
// line) goes to the front of the database; a line that gives no mapping
// writes "Unable to parse mapping string - <line>" to the debug console.
// Returns the number added.
int GamepadMapping_ParseText(const char* text, size_t length);
// Puts a mapping at the front of the database (it becomes shared).
void GamepadMapping_Add(GamepadMapping* mapping);
// The first database mapping of the current platform for a GUID (16 bytes,
// compared as 32 hex digits without regard to case), or null.
GamepadMapping* GamepadMapping_FindByGUID(const uint8_t guid[16]);
GamepadMapping* GamepadMapping_FindByGUIDText(const char* guid);
// The 32 lower-case hex digits of a GUID.
std::string GamepadMapping_GUIDText(const uint8_t guid[16]);
// The most recently added mapping; the others follow through next.
GamepadMapping* GamepadMapping_First();
// Fills the database once per process: the built-in lines, then
// "gamecontrollerdb.txt" (save area first, then the game folder), then the
// environment variable "SDL_GAMECONTROLLERCONFIG". Later calls do nothing.
void GamepadMapping_LoadDatabase();
// Empties the database and forgets that it was filled (tests).
void GamepadMapping_FreeAll();
// "gamecontrollerdb.txt"-style file read from the save area when it exists
// there, else from the game folder; the number of mappings added (0 when
// neither has it).
int GamepadMapping_ParseFile(const char* name);

// ---- values ----

// The value of one input of the standard layout read through a mapping from
// the raw values: 0..1 for buttons, triggers and the positive halves, 0..-1
// for the negative halves, -1..1 for the four stick axes, whose halves are
// asked first ("+leftx", "-leftx", then "leftx"). Raw indices beyond a count
// read 0 (an axis as its lowest value).
float getMappedPadValueForMappingInput(const GamepadMapping* mapping, int input, const float* axes,
                                       int axisCount, const float* buttons, int buttonCount,
                                       const int32_t* hats, int hatCount);

// The standard layout of a mapped pad: buttons 0..15 the inputs 0..15, button
// 16 "back", then the raw buttons no button source names, in raw order; axes
// 0..3 the four stick axes, then the raw axes no axis source names.
void GamepadMapping_MapValues(const GamepadMapping* mapping, const float* axes, int axisCount,
                              const float* buttons, int buttonCount, const int32_t* hats, int hatCount,
                              std::vector<float>& outButtons, std::vector<float>& outAxes);

// ---- pads ----

struct GamepadDevice;
// The update of a mapped joystick pad: the pad is resized to the standard
// layout plus the unused raw inputs (GamepadMapping_MapValues) and updated
// with those values; its hats are not touched. Nothing for a null pad.
void Gamepad_MappedUpdate(GamepadDevice* pad, const float* rawButtons, int buttonCount, const float* rawAxes,
                          int axisCount, const int32_t* rawHats, int hatCount);
// Gives the pad table the database's lookup, release, name and mapped update.
void GamepadMapping_InstallHooks();
