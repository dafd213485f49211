/*
 * Turns textual mapping lines into records and uses them to present a joystick's raw inputs in the
 * standard gamepad layout. GamepadMapping_LoadDatabase feeds its text sources through the parser
 * into a linked list headed by g_database, and lookups by GUID walk that list. The functions that
 * GamepadMapping_InstallHooks registers are how pads reach it: a pad finds its mapping by GUID,
 * and Gamepad_MappedUpdate then computes its values, trying the candidate sources for each input.
 * The hooks must be installed before pads receive their GUIDs, or those pads get no mapping.
 */
#include "shell/input/GamepadMapping.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/Console.h"
#include "core/MemoryManager.h"
#include "platform/Files.h"
#include "shell/input/Gamepad.h"

namespace {

// Indexed by input number, so the order must match the GAMEPAD_INPUT_ constants. Each whole stick
// axis is followed directly by its "+" and then its "-" half, an order the value lookup relies on.
const char* const kInputKeys[GAMEPAD_INPUT_COUNT] = {
    "a",          "b",          "x",        "y",        "leftshoulder", "rightshoulder", "lefttrigger",
    "righttrigger", "guide",    "start",    "leftstick", "rightstick",  "dpup",          "dpdown",
    "dpleft",     "dpright",    "leftx",    "+leftx",   "-leftx",       "lefty",         "+lefty",
    "-lefty",     "rightx",     "+rightx",  "-rightx",  "righty",       "+righty",       "-righty",
    "back",
};

// Devices SDL already knows become game-controller pads with SDL's own
// layout; this database serves the other joysticks, so it starts without
// lines and is filled from "gamecontrollerdb.txt", the environment and scripts.
const char kBuiltinMappings[] = "# Linux\n";

// Head of the list, newest record first. The list owns its records until GamepadMapping_FreeAll.
GamepadMapping* g_database = nullptr;
bool g_databaseLoaded = false;

int InputOfKey(const std::string& key) {
    for (int i = 0; i < GAMEPAD_INPUT_COUNT; ++i)
        if (strcasecmp(key.c_str(), kInputKeys[i]) == 0) return i;
    // GamepadMapping_Parse skips a field whose key gives -1, so unknown keys do no harm.
    return -1;
}

int32_t PlatformOfName(const std::string& value) {
    if (strcasecmp(value.c_str(), "windows") == 0) return GAMEPAD_PLATFORM_WINDOWS;
    if (strcasecmp(value.c_str(), "mac os x") == 0) return GAMEPAD_PLATFORM_MACOSX;
    if (strcasecmp(value.c_str(), "linux") == 0) return GAMEPAD_PLATFORM_LINUX;
    if (strcasecmp(value.c_str(), "android") == 0) return GAMEPAD_PLATFORM_ANDROID;
    // An unrecognised name counts as Windows, so such a line is found only where that is the
    // current platform.
    return GAMEPAD_PLATFORM_WINDOWS;
}

const char* PlatformName(int32_t platform) {
    switch (platform) {
    case GAMEPAD_PLATFORM_MACOSX: return "Mac OS X";
    case GAMEPAD_PLATFORM_ANDROID: return "android";
    case GAMEPAD_PLATFORM_LINUX: return "linux";
    default: return "Windows";
    }
}

// Reads decimal digits at p (at most maxDigits of them); false when there are
// none or more than that.
bool ReadNumber(const char*& p, int maxDigits, int32_t* out) {
    int32_t n = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
        // Stops before the extra digit is added, so n cannot overflow. On failure *out is
        // untouched, though p may have moved.
        if (++digits > maxDigits) return false;
        n = n * 10 + (*p - '0');
        ++p;
    }
    if (digits == 0) return false;
    *out = n;
    return true;
}

// A field value: an optional "+" or "-", then "a<n>" with an optional "~",
// "b<n>" or "h<digit>.<mask>", and nothing after it.
bool ParseValue(const std::string& value, GamepadMappingEntry* entry) {
    // Filled in locally and copied out only at the end, so a malformed value leaves the caller's
    // entry as it was.
    GamepadMappingEntry e;
    const char* p = value.c_str();
    if (*p == '+') {
        e.flags |= GAMEPAD_MAPPING_POSITIVE;
        ++p;
    } else if (*p == '-') {
        e.flags |= GAMEPAD_MAPPING_NEGATIVE;
        ++p;
    }
    // Raw indices are small; six digits keep every number far from overflow.
    constexpr int kMaxDigits = 6;
    // A value that is empty after its sign, such as "+", reads the terminator here and falls to
    // the default, which returns before p is used again.
    switch (*p++) {
    case 'a':
        e.kind = GAMEPAD_SOURCE_AXIS;
        if (!ReadNumber(p, kMaxDigits, &e.index)) return false;
        if (*p == '~') {
            e.flags |= GAMEPAD_MAPPING_INVERTED;
            ++p;
        }
        break;
    case 'b':
        e.kind = GAMEPAD_SOURCE_BUTTON;
        if (!ReadNumber(p, kMaxDigits, &e.index)) return false;
        break;
    case 'h':
        e.kind = GAMEPAD_SOURCE_HAT;
        // A hat index has one digit: "h0.4" is hat 0 with mask 4 (down), while "h10.1" is
        // rejected.
        if (!ReadNumber(p, 1, &e.index) || *p++ != '.') return false;
        if (!ReadNumber(p, kMaxDigits, &e.hatMask)) return false;
        break;
    default:
        return false;
    }
    // Trailing characters invalidate the whole value, so "b3x" does not pass as button 3.
    if (*p != '\0') return false;
    *entry = e;
    return true;
}

bool IsStickAxis(int input) {
    return input == GAMEPAD_INPUT_LEFTX || input == GAMEPAD_INPUT_LEFTY || input == GAMEPAD_INPUT_RIGHTX ||
           input == GAMEPAD_INPUT_RIGHTY;
}

bool IsNegativeHalf(int input) {
    return input == GAMEPAD_INPUT_LEFTX_NEGATIVE || input == GAMEPAD_INPUT_LEFTY_NEGATIVE ||
           input == GAMEPAD_INPUT_RIGHTX_NEGATIVE || input == GAMEPAD_INPUT_RIGHTY_NEGATIVE;
}

bool IsHalf(int input) {
    return input == GAMEPAD_INPUT_LEFTX_POSITIVE || input == GAMEPAD_INPUT_LEFTY_POSITIVE ||
           input == GAMEPAD_INPUT_RIGHTX_POSITIVE || input == GAMEPAD_INPUT_RIGHTY_POSITIVE || IsNegativeHalf(input);
}

// One candidate entry: true when it answers, with its value in *out.
//
// The source gives d, how far along its travel it is (0..1): a whole axis
// from -1 to 1, a "+" half from 0 to 1, a "-" half from 0 to -1 (each half
// answers only while the axis is on its side), "~" runs the travel the other
// way; a button its value; a hat 1 while it points a direction of the mask.
// The input turns d into its range: a stick axis -1 + 2d, a negative half -d
// (its rest is 0, fully pushed -1), everything else d. A half of a stick that
// reads 0 leaves the next candidate to answer, so that buttons on the two
// halves push the stick each their own way.
bool CandidateValue(const GamepadMapping* m, int input, const float* axes, int axisCount,
                    const float* buttons, int buttonCount, const int32_t* hats, int hatCount, float* out) {
    const GamepadMappingEntry& e = m->entries[input];
    float d = 0.0f;
    switch (e.kind) {
    case GAMEPAD_SOURCE_NONE: return false;
    case GAMEPAD_SOURCE_AXIS: {
        if (e.index < 0 || e.index >= axisCount || axes == nullptr) break;  // d = 0
        const float v = axes[e.index];
        if (e.flags & GAMEPAD_MAPPING_POSITIVE) {
            if (v < 0.0f) return false;
            d = v;
        } else if (e.flags & GAMEPAD_MAPPING_NEGATIVE) {
            if (v > 0.0f) return false;
            d = -v;
        } else {
            // An axis at 0.5 gives d = 0.75, which a stick input turns back into 0.5. With "~" d
            // becomes 0.25 and the stick reads -0.5. A trigger that rests at -1 gives 0.
            d = (v + 1.0f) / 2.0f;
        }
        if (e.flags & GAMEPAD_MAPPING_INVERTED) d = 1.0f - d;
        break;
    }
    case GAMEPAD_SOURCE_BUTTON:
        if (e.index >= 0 && e.index < buttonCount && buttons != nullptr) d = buttons[e.index];
        break;
    case GAMEPAD_SOURCE_HAT:
        // One shared bit is enough: a hat held up and right has the value 3 and answers to mask 1
        // as well as to mask 2.
        if (e.index >= 0 && e.index < hatCount && hats != nullptr) d = (hats[e.index] & e.hatMask) != 0 ? 1.0f : 0.0f;
        break;
    default:
        if (DebugConsole)
            DebugConsole->Output("Unhandled pEntry->type (%d) in getMappedPadValueForMappingInput()\n", e.kind);
        return false;
    }
    if (IsHalf(input) && d == 0.0f) return false;
    if (IsStickAxis(input)) *out = -1.0f + 2.0f * d;
    else if (IsNegativeHalf(input)) *out = -d;
    else *out = d;
    return true;
}

void AppendSource(std::string& text, const GamepadMappingEntry& e) {
    // The sign goes before the source letter and "~" after the index, the order in which
    // ParseValue reads them.
    if (e.flags & GAMEPAD_MAPPING_POSITIVE) text += '+';
    else if (e.flags & GAMEPAD_MAPPING_NEGATIVE) text += '-';
    switch (e.kind) {
    case GAMEPAD_SOURCE_AXIS:
        text += 'a' + std::to_string(e.index);
        if (e.flags & GAMEPAD_MAPPING_INVERTED) text += '~';
        break;
    case GAMEPAD_SOURCE_BUTTON: text += 'b' + std::to_string(e.index); break;
    case GAMEPAD_SOURCE_HAT: text += 'h' + std::to_string(e.index) + '.' + std::to_string(e.hatMask); break;
    default: break;
    }
}

}  // namespace

const char* GamepadMapping_InputKey(int input) {
    return input >= 0 && input < GAMEPAD_INPUT_COUNT ? kInputKeys[input] : nullptr;
}

// Splits "guid,name,key:value,..." into a new record, or gives null when there are fewer than two
// commas. The caller owns the result until it hands it to GamepadMapping_Add; otherwise
// GamepadMapping_Free deletes it.
GamepadMapping* GamepadMapping_Parse(const char* line) {
    if (line == nullptr) return nullptr;
    const char* firstComma = std::strchr(line, ',');
    if (firstComma == nullptr) return nullptr;
    const char* secondComma = std::strchr(firstComma + 1, ',');
    if (secondComma == nullptr) return nullptr;

    auto* m = new GamepadMapping;
    m->guid.assign(line, static_cast<size_t>(firstComma - line));
    m->name.assign(firstComma + 1, static_cast<size_t>(secondComma - firstComma - 1));

    const char* p = secondComma + 1;
    while (*p != '\0') {
        const char* end = std::strchr(p, ',');
        if (end == nullptr) end = p + std::strlen(p);
        const std::string field(p, static_cast<size_t>(end - p));
        const size_t colon = field.find(':');
        // The fields read so far are kept, so the line still yields a mapping.
        if (colon == std::string::npos) break;  // a field without a colon ends the fields
        const std::string key = field.substr(0, colon);
        const std::string value = field.substr(colon + 1);
        if (strcasecmp(key.c_str(), "platform") == 0) {
            m->platform = PlatformOfName(value);
        } else if (!value.empty()) {
            // An empty value leaves the input unbound. If a key is repeated, the last value that
            // parses wins.
            const int input = InputOfKey(key);
            // A bad value costs only its own input; parsing goes on with the next field.
            if (input >= 0 && !ParseValue(value, &m->entries[input]) && NormalConsole)
                NormalConsole->Output("Unable to parse gamepad mapping value - %s", value.c_str());
        }
        // Without this stop, p would step past the terminator on a line that does not end in a
        // comma.
        if (*end == '\0') break;
        p = end + 1;
    }
    return m;
}

// Does nothing for records marked shared, since those belong to the database and other pads may
// use them too. Only a record that was never added is deleted.
void GamepadMapping_Free(GamepadMapping* mapping) {
    if (mapping == nullptr || mapping->shared) return;
    delete mapping;
}

// Writes a line that GamepadMapping_Parse can read back, for example
// "guid,name,platform:linux,a:b0,". The closing comma does no harm there, because the field loop
// ends at the terminator. A null mapping gives an empty string.
std::string GamepadMapping_ToText(const GamepadMapping* mapping) {
    if (mapping == nullptr) return std::string();
    std::string text = mapping->guid + "," + mapping->name + ",platform:" + PlatformName(mapping->platform) + ",";
    for (int i = 0; i < GAMEPAD_INPUT_COUNT; ++i) {
        const GamepadMappingEntry& e = mapping->entries[i];
        if (e.kind == GAMEPAD_SOURCE_NONE) continue;
        text += kInputKeys[i];
        text += ':';
        AppendSource(text, e);
        text += ',';
    }
    return text;
}

// Cuts the text into lines at CR, LF or a zero byte, adds each one that parses to the database and
// returns how many were added. Only length limits the scan, so the text needs no terminator.
int GamepadMapping_ParseText(const char* text, size_t length) {
    if (text == nullptr) return 0;
    int added = 0;
    size_t i = 0;
    while (i < length) {
        size_t end = i;
        while (end < length && text[end] != '\r' && text[end] != '\n' && text[end] != '\0') ++end;
        // The gap between the CR and LF of a Windows line ending counts as an empty line and is
        // dropped here, as are lines starting with "#".
        if (end > i && text[i] != '#') {
            // The parser needs a terminated string, so it gets a copy of the line.
            const std::string line(text + i, end - i);
            GamepadMapping* m = GamepadMapping_Parse(line.c_str());
            if (m != nullptr) {
                GamepadMapping_Add(m);
                ++added;
            } else if (DebugConsole) {
                DebugConsole->Output("Unable to parse mapping string - %s\n", line.c_str());
            }
        }
        i = end + 1;
    }
    return added;
}

// Takes ownership and puts the record at the front. Duplicates are not removed: a later line for
// the same GUID and platform hides the earlier one, because lookups stop at the first match.
void GamepadMapping_Add(GamepadMapping* mapping) {
    if (mapping == nullptr) return;
    mapping->shared = 1;
    mapping->next = g_database;
    g_database = mapping;
}

std::string GamepadMapping_GUIDText(const uint8_t guid[16]) {
    // 32 digits plus a terminator. Each snprintf writes two digits and a zero that the next one
    // overwrites; the last zero lands in text[32].
    char text[33];
    for (int i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02x", guid[i]);
    return std::string(text, 32);
}

// Letter case is ignored because a database line may spell its GUID in capitals. Records for other
// platforms stay in the list but never match here.
GamepadMapping* GamepadMapping_FindByGUIDText(const char* guid) {
    if (guid == nullptr) return nullptr;
    for (GamepadMapping* m = g_database; m != nullptr; m = m->next)
        if (m->platform == GAMEPAD_PLATFORM_CURRENT && strcasecmp(m->guid.c_str(), guid) == 0) return m;
    return nullptr;
}

GamepadMapping* GamepadMapping_FindByGUID(const uint8_t guid[16]) {
    if (guid == nullptr) return nullptr;
    // The temporary string lives until the call returns, so the pointer is valid throughout the
    // search.
    return GamepadMapping_FindByGUIDText(GamepadMapping_GUIDText(guid).c_str());
}

GamepadMapping* GamepadMapping_First() { return g_database; }

// A copy in the save area is used instead of the bundled one, not in addition to it. Gives the
// number of mappings added, 0 when the file is in neither place or cannot be loaded.
int GamepadMapping_ParseFile(const char* name) {
    if (name == nullptr || *name == '\0') return 0;
    size_t size = 0;
    uint8_t* data = nullptr;
    if (File_ExistsInSaveArea(name)) data = File_LoadFromSaveArea(name, &size);
    else if (File_ExistsInBundle(name)) data = File_LoadFromBundle(name, &size);
    if (data == nullptr) return 0;
    const int added = GamepadMapping_ParseText(reinterpret_cast<const char*>(data), size);
    // The parser has copied what it keeps, so the buffer can go; it is released through
    // MemoryManager, not with delete.
    MemoryManager::Free(data);
    return added;
}

// Loads once; further calls return until GamepadMapping_FreeAll resets the flag. The order of the
// sources sets their rank: each later one goes in front, so a mapping from the environment
// overrides one from the file.
void GamepadMapping_LoadDatabase() {
    if (g_databaseLoaded) return;
    g_databaseLoaded = true;
    GamepadMapping_ParseText(kBuiltinMappings, sizeof kBuiltinMappings - 1);
    GamepadMapping_ParseFile("gamecontrollerdb.txt");
    // SDL reads several lines from this variable; each is taken as a mapping.
    if (const char* config = std::getenv("SDL_GAMECONTROLLERCONFIG"))
        GamepadMapping_ParseText(config, std::strlen(config));
}

// Deletes shared records as well, so no pad may still hold a mapping from the database when this
// runs.
void GamepadMapping_FreeAll() {
    while (g_database != nullptr) {
        GamepadMapping* next = g_database->next;
        delete g_database;
        g_database = next;
    }
    g_databaseLoaded = false;
}

// The value of one standard input: the first candidate that answers supplies it, and 0 is returned
// when none does or the input is out of range.
float getMappedPadValueForMappingInput(const GamepadMapping* mapping, int input, const float* axes,
                                       int axisCount, const float* buttons, int buttonCount,
                                       const int32_t* hats, int hatCount) {
    if (mapping == nullptr || input < 0 || input >= GAMEPAD_INPUT_COUNT) return 0.0f;
    int candidates[3] = {input, -1, -1};
    int count = 1;
    if (input == GAMEPAD_INPUT_LEFTX || input == GAMEPAD_INPUT_LEFTY || input == GAMEPAD_INPUT_RIGHTX ||
        input == GAMEPAD_INPUT_RIGHTY) {
        // The halves come first, each one entry after the whole axis.
        candidates[0] = input + 1;
        candidates[1] = input + 2;
        candidates[2] = input;
        count = 3;
    }
    // With buttons on both halves of the left stick and only the "-leftx" one pressed, "+leftx"
    // has d = 0 and passes, "-leftx" answers -1, and the whole axis is not consulted.
    for (int i = 0; i < count; ++i) {
        float value = 0.0f;
        if (CandidateValue(mapping, candidates[i], axes, axisCount, buttons, buttonCount, hats, hatCount, &value))
            return value;
    }
    return 0.0f;
}

// Builds the arrays of a mapped pad: 17 standard buttons ("a" to "dpright", then "back") and four
// stick axes, followed by the raw buttons and axes the mapping does not use, in raw order. If the
// mapping names 15 of a joystick's 20 buttons, the result has 17 + 5 = 22.
void GamepadMapping_MapValues(const GamepadMapping* mapping, const float* axes, int axisCount,
                              const float* buttons, int buttonCount, const int32_t* hats, int hatCount,
                              std::vector<float>& outButtons, std::vector<float>& outAxes) {
    outButtons.clear();
    outAxes.clear();
    auto value = [&](int input) {
        return getMappedPadValueForMappingInput(mapping, input, axes, axisCount, buttons, buttonCount, hats,
                                                hatCount);
    };
    for (int i = 0; i <= GAMEPAD_INPUT_DPRIGHT; ++i) outButtons.push_back(value(i));
    outButtons.push_back(value(GAMEPAD_INPUT_BACK));
    for (int input : {GAMEPAD_INPUT_LEFTX, GAMEPAD_INPUT_LEFTY, GAMEPAD_INPUT_RIGHTX, GAMEPAD_INPUT_RIGHTY})
        outAxes.push_back(value(input));
    // Compares kind and index only, so an axis used by just one half counts as taken and is not
    // appended again. With a null mapping nothing is taken and the raw inputs are all appended.
    auto named = [&](int kind, int index) {
        if (mapping == nullptr) return false;
        for (const GamepadMappingEntry& e : mapping->entries)
            if (e.kind == kind && e.index == index) return true;
        return false;
    };
    for (int b = 0; b < buttonCount && buttons != nullptr; ++b)
        if (!named(GAMEPAD_SOURCE_BUTTON, b)) outButtons.push_back(buttons[b]);
    for (int a = 0; a < axisCount && axes != nullptr; ++a)
        if (!named(GAMEPAD_SOURCE_AXIS, a)) outAxes.push_back(axes[a]);
}

// The mappedUpdate hook. Note the argument order: buttons come first here, while
// GamepadMapping_MapValues takes the axes first.
void Gamepad_MappedUpdate(GamepadDevice* pad, const float* rawButtons, int buttonCount, const float* rawAxes,
                          int axisCount, const int32_t* rawHats, int hatCount) {
    if (pad == nullptr) return;
    std::vector<float> buttons, axes;
    GamepadMapping_MapValues(pad->mapping, rawAxes, axisCount, rawButtons, buttonCount, rawHats, hatCount, buttons,
                             axes);
    // Resized to exactly what was built, since Update reads as many values as the record's counts
    // say.
    pad->Resize(static_cast<int>(buttons.size()), static_cast<int>(axes.size()));
    pad->Update(buttons.data(), axes.data(), nullptr);
}

void GamepadMapping_InstallHooks() {
    GamepadMappingHooks hooks;
    hooks.findByGUID = GamepadMapping_FindByGUID;
    hooks.release = GamepadMapping_Free;
    hooks.name = [](const GamepadMapping* mapping) { return mapping ? mapping->name.c_str() : ""; };
    hooks.mappedUpdate = Gamepad_MappedUpdate;
    Gamepad_SetMappingHooks(hooks);
}
