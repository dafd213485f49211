// The general header (GEN8) and the options (OPTN) of the game data file as
// the shell's readers left them (shell/GameOptions.h): the window size and
// display flags, the format version that decides how other chunks are laid
// out, the game's id and names, the room order, the frame rate, the option
// switches and the named constants, read by every layer.
#pragma once
#include <cstddef>
#include <cstdint>

// Display flags of the header (GR_DisplayFlags).
constexpr uint32_t DISPLAY_FULLSCREEN = 1u << 0;
constexpr uint32_t DISPLAY_VSYNC = 1u << 1;
constexpr uint32_t DISPLAY_INTERPOLATE = 1u << 3;
constexpr uint32_t DISPLAY_KEEP_ASPECT = 1u << 4;
constexpr uint32_t DISPLAY_SHOW_CURSOR = 1u << 5;
constexpr uint32_t DISPLAY_RESIZABLE = 1u << 6;
constexpr uint32_t DISPLAY_NO_EXTERNAL_CALLS = 1u << 12;
constexpr uint32_t DISPLAY_ROAMING_SAVES = 1u << 13;
constexpr uint32_t DISPLAY_BORDERLESS = 1u << 14;
constexpr uint32_t DISPLAY_EXTENSION_SWITCH = 1u << 16;

// Bits of the options word.
constexpr int OPTION_FULLSCREEN = 0;
constexpr int OPTION_AUDIO_GROUPS = 2;
constexpr int OPTION_SHOW_CURSOR = 4;
constexpr int OPTION_ALT_ENTER = 9;
constexpr int OPTION_FREEZE_INACTIVE = 15;
constexpr int OPTION_NO_IGNORE_ERRORS = 21;
constexpr int OPTION_INTEGER_BBOX = 27;
constexpr int OPTION_NO_SANDBOX = 28;
constexpr int OPTION_ARRAY_WRITE = 29;

// Option bits that start on and return to on at every reset.
constexpr uint32_t OPTION_DEFAULT_ON_BITS = (1u << 4) | (1u << 9) | (1u << 10) | (1u << 11) | (1u << 12) |
                                            (1u << 13) | (1u << 14) | (1u << 16) | (1u << 18);

// Function-usage bits of the header (all set when the header has none).
constexpr int FUNCTION_USAGE_XINPUT = 2;
constexpr int FUNCTION_USAGE_COLLISION_PAIRS = 57;

// The general header as read from the data file. Texts marked "owned" are
// copies; the file name points into the data-file image.
struct GameDataFile {
    uint8_t debuggerOff = 0;  // non-zero: quiet (no debugger event lines, no profiler)
    uint8_t version = 0;      // format version byte
    const char* fileName = nullptr;
    char* configName = nullptr;   // owned; "Default" when the header has none
    char* gameName = nullptr;     // owned
    char* displayName = nullptr;  // owned; version 10 and above
    uint32_t lastInstanceId = 0;
    uint32_t lastTileId = 0;
    uint32_t gameId = 0;
    uint8_t gameGuid[16] = {};
    uint32_t formatGeneration = 0;
    bool layerMode = false;  // format generation 2 or more
    uint32_t windowWidth = 800;
    uint32_t windowHeight = 480;
    uint64_t unused104 = 0;
    uint64_t functionUsage = ~0ull;
    uint32_t unused120 = 0;
    uint32_t unused124 = 0;
    int32_t* roomOrder = nullptr;  // owned
    int roomOrderCount = 0;
    bool hasGameSpeed = false;
    double gameSpeed = 0.0;  // frames per second of the game-speed clock
    bool headerRead = false;
};
extern GameDataFile g_GameDataFile;
// Display flags; 2 (vertical sync) until a header of version 8 or above sets them.
extern uint32_t GR_DisplayFlags;

// The options chunk's values.
struct GameOptions {
    uint32_t bits = 0;
    int32_t valueA = 100;
    int32_t windowColour = 0xFFFFFF;  // 0x00BBGGRR
    int32_t valueB = 0;
    int32_t valueC = 0;
    int32_t valueD = 255;
    const char* optionText = nullptr;  // points into the image
    // Named constants other than the "@@" ones, as owned text pairs.
    int constantCount = 0;
    char** constantNames = nullptr;
    char** constantValues = nullptr;
    int versionMajor = 0;
    int versionMinor = 0;
    // "@@SleepMargin" and "@@DrawColour", when the data file gives them.
    bool sleepMarginSet = false;
    int sleepMargin = 0;
    bool drawColourSet = false;
    uint32_t drawColour = 0;
};
extern GameOptions g_GameOptions;

// The layer-based format (format generation 2 or more).
bool GameData_IsLayerMode();
// Whether a function-usage bit is set.
bool GameData_UsesFunction(int bit);
bool Option_IsSet(int bit);
// A kept constant's value, or null.
const char* Option_GetConstant(const char* name);
