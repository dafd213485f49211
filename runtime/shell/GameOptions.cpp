/*
 * Fills two shared records from the game's data file: g_GameDataFile from the GEN8 header chunk
 * and g_GameOptions from the OPTN chunk. Field reads go through a ChunkReader, which turns a chunk
 * that is too short into a load error and a false result. The GEN8 readers gather their fields
 * before replacing the names and the room order, and Option_Load works on a copy, so a short chunk
 * leaves the earlier ones in place. A GEN8 reader has to run before Option_Load, which picks its
 * fields by the format version stored in g_GameDataFile.
 */
#include "shell/GameOptions.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/Console.h"
#include "core/ErrorReport.h"
#include "core/MemoryManager.h"
#include "graphics/view/AppSurface.h"
#include "shell/CommandLine.h"
#include "shell/GameData.h"
#include "world/MainLoop.h"

namespace {

// Option bits that start on and return to on at every reset.
constexpr uint32_t kDefaultOnBits = OPTION_DEFAULT_ON_BITS;
// Bits a reset leaves alone.
constexpr uint32_t kNotResetBits = (1u << 2) | (1u << 23) | (1u << 24) | (1u << 25) | (1u << 27) | (1u << 28) |
                                   (1u << 29) | (1u << 7) | (1u << 19) | (1u << 26);
// Bits the options word never carries.
constexpr uint32_t kUnreadBits = (1u << 7) | (1u << 19) | (1u << 26);


// Reads the fields of one chunk: every read is checked against the chunk's
// end and the image, and the first failure names the chunk.
struct ChunkReader {
    const uint8_t* image;
    size_t imageSize;
    // Offset of the payload in the image. The readers take positions relative to it, so the
    // offsets in the code below are offsets within the chunk.
    size_t start;
    size_t length;
    const char* tag;

    bool U8(size_t at, uint8_t* out) const {
        if (at + 1 > length) return Short(at);
        *out = image[start + at];
        return true;
    }
    bool U32(size_t at, uint32_t* out) const {
        // The last byte of the field must still belong to the chunk: with a length of 48, a word
        // at 44 passes and one at 45 fails.
        if (at + 4 > length) return Short(at);
        return GameData_ReadU32(image, imageSize, start + at, out);
    }
    bool I32(size_t at, int32_t* out) const {
        if (at + 4 > length) return Short(at);
        return GameData_ReadI32(image, imageSize, start + at, out);
    }
    bool U64(size_t at, uint64_t* out) const {
        if (at + 8 > length) return Short(at);
        return GameData_ReadU64(image, imageSize, start + at, out);
    }
    bool F32(size_t at, float* out) const {
        uint32_t bits = 0;
        if (!U32(at, &bits)) return false;
        // Copies the bit pattern instead of converting the integer: 0x42700000 has to become 60.0,
        // not about 1.1 billion.
        std::memcpy(out, &bits, sizeof bits);
        return true;
    }
    // Follows a text field in two steps: the word in the chunk is an offset into the whole image,
    // so the text itself may lie outside this chunk. Callers also allow for a null text after a
    // successful read.
    bool Text(size_t at, const char** out) const {
        uint32_t offset = 0;
        if (!U32(at, &offset)) return false;
        if (!GameData_ReadText(image, imageSize, offset, out)) {
            GameData_Fail(tag, "text offset %u at %zu lies outside the file", offset, at);
            return false;
        }
        return true;
    }
    // Returns false so that a reader can report and fail in one return statement.
    bool Short(size_t at) const {
        GameData_Fail(tag, "field at %zu lies beyond the chunk's %zu bytes", at, length);
        return false;
    }
};

char* Dup(const char* text) { return text != nullptr ? MemStrDup(text) : nullptr; }

// Frees the old string before copying the new one, so text must not point into the string that the
// slot holds.
void Replace(char** slot, const char* text) {
    MemFree(*slot);
    *slot = Dup(text);
}

// Where the room order's count lies, by format version.
size_t RoomOrderOffset(int version) {
    // Each later version adds header fields in front of the count, the same ones GEN8_ReadStartup
    // reads: 4 bytes at 100 for version 10, 8 at 104 for 11, 8 at 112 for 12, 4 at 120 for 13 and
    // 4 at 124 for 14. So version 12 has its count at 120.
    if (version < 8) return 44;
    if (version < 10) return 100;
    switch (version) {
    case 10: return 104;
    case 11: return 112;
    case 12: return 120;
    case 13: return 124;
    default: return 128;
    }
}

// Window width, height and display flags (version 8 and above).
bool ReadWindow(const ChunkReader& r) {
    uint32_t w = 0, h = 0, flags = 0;
    // The three words are read before anything is stored, so a failure changes neither the window
    // size nor the display flags.
    if (!r.U32(60, &w) || !r.U32(64, &h) || !r.U32(68, &flags)) return false;
    // The command line wins over the file: its windowed switch removes the fullscreen flag before
    // the flags are published.
    if (g_CommandLine.inAWindow) flags &= ~DISPLAY_FULLSCREEN;
    g_GameDataFile.windowWidth = w;
    g_GameDataFile.windowHeight = h;
    AppSurface_SetSize(static_cast<int32_t>(w), static_cast<int32_t>(h));
    GR_DisplayFlags = flags;
    return true;
}

// A decimal number; empty or not a number gives 0.
int ParseDecimal(const char* text) {
    if (text == nullptr) return 0;
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    // strtol leaves end at the start when it finds no digits. Trailing text is ignored, so "12abc"
    // gives 12.
    if (end == text) return 0;
    return static_cast<int>(v);
}

// A number in C notation (decimal, 0x hexadecimal, leading-0 octal).
uint32_t ParseCNumber(const char* text) {
    if (text == nullptr) return 0;
    char* end = nullptr;
    // Base 0 picks the notation from the prefix: "0xFF" gives 255 and "010" gives 8. The 64-bit
    // parse lets values up to 0xFFFFFFFF through unclamped, and "-1" becomes 0xFFFFFFFF in the
    // cast.
    long long v = std::strtoll(text, &end, 0);
    if (end == text) return 0;
    return static_cast<uint32_t>(v);
}

void FreeConstants() {
    for (int i = 0; i < g_GameOptions.constantCount; ++i) {
        MemFree(g_GameOptions.constantNames[i]);
        MemFree(g_GameOptions.constantValues[i]);
    }
    MemFree(g_GameOptions.constantNames);
    MemFree(g_GameOptions.constantValues);
    // Leaves an empty list behind, so a second call does not free the same strings twice.
    g_GameOptions.constantNames = nullptr;
    g_GameOptions.constantValues = nullptr;
    g_GameOptions.constantCount = 0;
}

// The constant pairs at `at`: the "@@" names first, then copies of the rest.
bool ReadConstants(const ChunkReader& r, size_t at) {
    uint32_t count = 0;
    // The count is the word just before the pairs. This read succeeding also proves that the chunk
    // reaches `at`, so the subtraction in the next check cannot wrap.
    if (!r.U32(at - 4, &count)) return false;
    // A pair is two text offsets, 8 bytes. With 100 bytes and pairs from 64, at most (100 - 64) /
    // 8 = 4 fit.
    if (count > (r.length - at) / 8) {
        GameData_Fail(r.tag, "%u constants do not fit in the chunk", count);
        return false;
    }
    // The extra element keeps the request above zero bytes when there are no constants.
    const char** names = static_cast<const char**>(MemAlloc(sizeof(const char*) * (count + 1)));
    const char** values = static_cast<const char**>(MemAlloc(sizeof(const char*) * (count + 1)));
    // Resolves every text before g_GameOptions is touched. Option_Load relies on this: when this
    // function fails, the old constants are still whole.
    for (uint32_t i = 0; i < count; ++i) {
        if (!r.Text(at + i * 8, &names[i]) || !r.Text(at + i * 8 + 4, &values[i])) {
            MemFree(names);
            MemFree(values);
            return false;
        }
    }
    // First pass: take the two "@@" constants out.
    bool* taken = static_cast<bool*>(MemAlloc(count + 1));
    uint32_t kept = count;
    for (uint32_t i = 0; i < count; ++i) {
        if (names[i] == nullptr) continue;
        // Only these two exact names are special; another name starting with "@@" is kept as an
        // ordinary constant. If a name occurs twice, the later value wins.
        if (std::strcmp(names[i], "@@SleepMargin") == 0) {
            g_GameOptions.sleepMargin = ParseDecimal(values[i]);
            g_GameOptions.sleepMarginSet = true;
        } else if (std::strcmp(names[i], "@@DrawColour") == 0) {
            g_GameOptions.drawColour = ParseCNumber(values[i]);
            g_GameOptions.drawColourSet = true;
        } else {
            continue;
        }
        taken[i] = true;
        --kept;
    }
    // Second pass: copies of the others.
    FreeConstants();
    if (kept > 0) {
        g_GameOptions.constantNames = static_cast<char**>(MemAlloc(sizeof(char*) * kept));
        g_GameOptions.constantValues = static_cast<char**>(MemAlloc(sizeof(char*) * kept));
    }
    int n = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (taken[i]) continue;
        // The list owns copies, which FreeConstants releases. A null text is stored as an empty
        // string.
        g_GameOptions.constantNames[n] = MemStrDup(names[i] != nullptr ? names[i] : "");
        g_GameOptions.constantValues[n] = MemStrDup(values[i] != nullptr ? values[i] : "");
        // The two version constants stay in the list as well as being parsed into their own
        // fields.
        if (names[i] != nullptr && std::strcmp(names[i], "VersionMajor") == 0)
            g_GameOptions.versionMajor = ParseDecimal(values[i]);
        if (names[i] != nullptr && std::strcmp(names[i], "VersionMinor") == 0)
            g_GameOptions.versionMinor = ParseDecimal(values[i]);
        ++n;
    }
    MemFree(taken);
    g_GameOptions.constantCount = n;
    MemFree(names);
    MemFree(values);
    return true;
}

void SetBit(uint32_t* bits, int bit, bool on) {
    if (on)
        *bits |= 1u << bit;
    else
        *bits &= ~(1u << bit);
}

}  // namespace

// Reads the header fields needed early, each only if the format version has it, and replaces the
// stored names once the reads have succeeded. The room order and the instance and tile counters
// are left to GEN8_Read.
bool GEN8_ReadStartup(const uint8_t* image, size_t imageSize, size_t payloadOffset, size_t length) {
    ChunkReader r{image, imageSize, payloadOffset, length, "GEN8"};
    GameDataFile& h = g_GameDataFile;
    uint8_t debuggerOff = 0, version = 0;
    const char *fileName, *configName, *gameName;
    uint32_t gameId = 0, generation = 0, flags = 0;
    if (!r.U8(0, &debuggerOff) || !r.U8(1, &version) || !r.Text(4, &fileName) || !r.Text(8, &configName) ||
        !r.U32(20, &gameId) || !r.Text(40, &gameName))
        return false;
    // Headers older than version 8 end at offset 44, where their room order starts.
    if (version >= 8 && (!r.U32(44, &generation) || !r.U32(68, &flags))) return false;
    const char* displayName = nullptr;
    // Files below version 12 have no usage word and get a value with every bit set.
    uint64_t unused104 = 0, usage = ~0ull;
    uint32_t unused120 = 0, unused124 = 0;
    if (version >= 10 && !r.Text(100, &displayName)) return false;
    if (version >= 11 && !r.U64(104, &unused104)) return false;
    if (version >= 12 && !r.U64(112, &usage)) return false;
    if (version >= 13 && !r.U32(120, &unused120)) return false;
    if (version >= 14 && !r.U32(124, &unused124)) return false;
    if (version >= 8 && !r.U32(60, &h.windowWidth)) return false;

    h.debuggerOff = debuggerOff;
    h.version = version;
    // Kept as the pointer the text read returned, not copied like the names below, so it is not
    // freed in Option_Free.
    h.fileName = fileName;
    Replace(&h.configName, configName != nullptr ? configName : "Default");
    Replace(&h.gameName, gameName);
    h.gameId = gameId;
    // Takes just these two flags from the file and leaves the others as they are. Below version 8
    // flags is still 0, so both are cleared; from version 8 on, ReadWindow then replaces the whole
    // word.
    GR_DisplayFlags = (GR_DisplayFlags & ~(DISPLAY_NO_EXTERNAL_CALLS | DISPLAY_EXTENSION_SWITCH)) |
                      (flags & (DISPLAY_NO_EXTERNAL_CALLS | DISPLAY_EXTENSION_SWITCH));
    if (version >= 10) Replace(&h.displayName, displayName);
    h.unused104 = unused104;
    h.functionUsage = usage;
    h.unused120 = unused120;
    h.unused124 = unused124;
    if (version >= 8 && !ReadWindow(r)) return false;
    h.formatGeneration = generation;
    h.layerMode = generation >= 2;
    return true;
}

// Reads the header again for the fields the startup read leaves out. The room order and the
// identifying fields are stored only after every check has passed.
bool GEN8_Read(const uint8_t* image, size_t imageSize, size_t payloadOffset, size_t length) {
    ChunkReader r{image, imageSize, payloadOffset, length, "GEN8"};
    GameDataFile& h = g_GameDataFile;
    uint8_t version = 0;
    uint32_t gameId = 0, lastInstance = 0, lastTile = 0, generation = 0, guidEnd = 0;
    if (!r.U8(1, &version) || !r.U32(12, &lastInstance) || !r.U32(16, &lastTile) || !r.U32(20, &gameId) ||
        !r.U32(36, &guidEnd))
        return false;
    if (version >= 8 && !r.U32(44, &generation)) return false;
    if (version >= 8 && !ReadWindow(r)) return false;

    size_t at = RoomOrderOffset(version);
    uint32_t count = 0;
    if (!r.U32(at, &count)) return false;
    // For version 14 the count sits at 128, so a chunk of 200 bytes has room for (200 - 132) / 4 =
    // 17 entries.
    if (count > (length - at - 4) / 4) {  // the count itself lies inside the chunk
        GameData_Fail("GEN8", "room order of %u entries does not fit in the chunk", count);
        return false;
    }
    bool layer = generation >= 2;
    float fps = 0.0f;
    size_t after = at + 4 + static_cast<size_t>(count) * 4;
    bool hasSpeed = version >= 14 && layer;
    // The speed follows the room order after five 8-byte slots. With version 14 and 3 rooms, after
    // is 128 + 4 + 12 = 144 and the speed is read at 184.
    if (hasSpeed && !r.F32(after + 5 * 8, &fps)) return false;

    h.version = version;
    h.gameId = gameId;
    // The earlier read at 36 has shown that the chunk covers bytes 24 to 39, which this unchecked
    // copy depends on.
    std::memcpy(h.gameGuid, image + payloadOffset + 24, sizeof h.gameGuid);
    h.lastInstanceId = lastInstance;
    h.lastTileId = lastTile;
    h.formatGeneration = generation;
    h.layerMode = layer;
    MemFree(h.roomOrder);
    h.roomOrder = nullptr;
    h.roomOrderCount = static_cast<int>(count);
    if (count > 0) {
        h.roomOrder = static_cast<int32_t*>(MemAlloc(sizeof(int32_t) * count));
        // The results can be ignored because the count check has already shown that every entry
        // lies inside the chunk.
        for (uint32_t i = 0; i < count; ++i) r.I32(at + 4 + i * 4, &h.roomOrder[i]);
    }
    h.hasGameSpeed = hasSpeed;
    if (hasSpeed) h.gameSpeed = static_cast<double>(fps);
    h.headerRead = true;
    // The layer-based format runs on the game-speed clock.
    Run_SetGameSpeedMode(layer);
    Console_SetGameSpeedMode(layer);
    return true;
}


void Option_Reset() {
    GameOptions& o = g_GameOptions;
    // Keeps the bits in kNotResetBits, turns the default-on bits on and clears the rest.
    o.bits = (o.bits & kNotResetBits) | kDefaultOnBits;
    o.valueA = 100;
    o.windowColour = 0xFFFFFF;
    o.valueB = 0;
    o.valueC = 0;
    o.valueD = 255;
    // Dropped without being freed, since the options do not own this text.
    o.optionText = nullptr;
    o.versionMajor = 0;
    o.versionMinor = 0;
    // A game whose file gives no "@@" constants must not keep the values of
    // the game loaded before it.
    o.sleepMarginSet = false;
    o.sleepMargin = 0;
    o.drawColourSet = false;
    o.drawColour = 0;
    FreeConstants();
    Error_SetDisplayErrors(true);
}

// Handles two layouts, told apart by the sign of the first word: negative means a packed options
// word, otherwise one word per option. GEN8 must have been read first for the version test.
bool Option_Load(const uint8_t* image, size_t imageSize, size_t payloadOffset, size_t length) {
    ChunkReader r{image, imageSize, payloadOffset, length, "OPTN"};
    GameOptions& o = g_GameOptions;
    int32_t marker = 0;
    if (!r.I32(0, &marker)) return false;
    // Fields are read into this copy, so a failing read leaves the live options untouched. Its
    // constant pointers are shared with the live record and must not be freed through it.
    GameOptions next = o;
    size_t constantsAt;
    if (marker < 0) {
        uint32_t layout = 0, word = 0;
        if (!r.U32(4, &layout)) return false;
        if (layout != 2) return false;  // refused: the defaults stay
        if (!r.U32(8, &word) || !r.I32(16, &next.valueA) || !r.I32(20, &next.windowColour) ||
            !r.I32(36, &next.valueB) || !r.I32(40, &next.valueC) || !r.Text(52, &next.optionText))
            return false;
        uint32_t d = 0;
        if (!r.U32(56, &d)) return false;
        // Zero leaves the current value in place, which is 255 after Option_Reset.
        if (d != 0) next.valueD = 1;
        // Bits 7, 19 and 26 keep their current state whatever the file's word says; the others
        // come from the word.
        next.bits = (o.bits & kUnreadBits) | (word & ~kUnreadBits);
        constantsAt = 64;
    } else {
        // One u32 word per option; non-zero means on.
        static const struct {
            int bit;
            size_t at;
        } kWords[] = {{0, 0},    {1, 4},    {2, 8},    {3, 12},   {4, 16},   {5, 24},   {6, 28},
                      {8, 52},   {9, 60},   {10, 64},  {11, 68},  {12, 72},  {13, 76},  {14, 80},
                      {15, 88},  {16, 92},  {17, 108}, {18, 116}, {20, 124}, {21, 128}, {22, 132}};
        // The first entry reads offset 0 again: in this layout the marker is itself the word for
        // bit 0. The table has no entry for bits 7 and 19, which therefore keep their state.
        for (const auto& w : kWords) {
            uint32_t v = 0;
            if (!r.U32(w.at, &v)) return false;
            SetBit(&next.bits, w.bit, v != 0);
        }
        // Older files have no word for bit 23, so it keeps its current state.
        if (g_GameDataFile.version >= 5) {
            uint32_t v = 0;
            if (!r.U32(136, &v)) return false;
            SetBit(&next.bits, 23, v != 0);
        }
        SetBit(&next.bits, 24, false);
        SetBit(&next.bits, 25, false);
        uint32_t d = 0;
        if (!r.I32(20, &next.valueA) || !r.I32(32, &next.windowColour) || !r.I32(56, &next.valueB) ||
            !r.I32(84, &next.valueC) || !r.Text(104, &next.optionText) || !r.U32(112, &d))
            return false;
        if (d != 0) next.valueD = 1;
        constantsAt = 144;
    }
    // The constants are checked before anything is taken.
    if (constantsAt > length) return r.Short(constantsAt);
    GameOptions saved = o;
    o.bits = next.bits;
    o.valueA = next.valueA;
    o.windowColour = next.windowColour;
    o.valueB = next.valueB;
    o.valueC = next.valueC;
    o.valueD = next.valueD;
    o.optionText = next.optionText;
    // ReadConstants fails only before it changes the options, so putting back the seven fields set
    // above restores the earlier state completely.
    if (!ReadConstants(r, constantsAt)) {
        o.bits = saved.bits;
        o.valueA = saved.valueA;
        o.windowColour = saved.windowColour;
        o.valueB = saved.valueB;
        o.valueC = saved.valueC;
        o.valueD = saved.valueD;
        o.optionText = saved.optionText;
        return false;
    }
    return true;
}


void Option_Free() {
    FreeConstants();
    GameDataFile& h = g_GameDataFile;
    MemFree(h.configName);
    MemFree(h.gameName);
    MemFree(h.displayName);
    MemFree(h.roomOrder);
    // Must come after the frees: the fresh record drops the pointers just released, along with the
    // version and the other header values.
    h = GameDataFile();
}
