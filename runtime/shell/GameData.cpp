/*
 * Finds, reads and loads the game data file, a "FORM" container of tagged chunks held as one
 * writable image. RunnerLoadGame picks the path and fills the image; Code_Load walks the chunks
 * for header, strings, code entries, variables and extensions; LoadGameData walks them again and
 * hands each to its handler; PrepareGame then readies the loaded resources. The passes share one
 * LoadState and rewrite the bytecode's function and variable references in place. Interpreted
 * code, fonts and language tables point into the image, so GameData_Free releases it after its
 * users.
 */
#include "shell/GameData.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio/Audio_Load.h"
#include "core/Console.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/ObjectBase.h"
#include "core/Timing.h"
#include "data/io/IniFile.h"
#include "shell/Language_Manager.h"
#include "shell/TagManager.h"
#include "graphics/device/RenderStateManager.h"
#include "graphics/effects/EffectsManager.h"
#include "graphics/room/Layer.h"
#include "graphics/shader/Shader.h"
#include "graphics/sprites/SpriteTable.h"
#include "graphics/text/Font.h"
#include "graphics/text/FontFreeType.h"
#include "graphics/textures/Background.h"
#include "graphics/textures/TextureGroups.h"
#include "graphics/textures/TextureTable.h"
#include "graphics/view/Camera.h"
#include "particles/Particle_Main.h"
#include "platform/Files.h"
#include "script/Code_Class.h"
#include "script/Code_Function.h"
#include "script/Code_Variable.h"
#include "script/Script_Main.h"
#include "script/Variable_BuiltIn.h"
#include "sequence/Sequence_Load.h"
#include "sequence/TimeLine_Main.h"
#include "shell/CommandLine.h"
#include "shell/GameOptions.h"
#include "shell/Highscore.h"
#include "shell/extensions/Extension_Call.h"
#include "shell/extensions/Extension_Main.h"
#include "world/MotionPlanning.h"
#include "world/World_Load.h"

namespace {

constexpr uint32_t kTagFORM = GameData_Tag("FORM");

// A name of the variable chunk and the reference words it patched.
struct VariablePatch {
    // The name the patched words refer to, kept so that RepatchVariables can declare it again.
    const char* name;
    // The id that the chain walk wrote into the words; an unchanged id needs no second patch.
    int id;
    // Chooses between Variable_DeclareLegacy and Variable_Declare, so that a name is declared
    // again the way it was first.
    bool legacy;
    std::vector<uint32_t> positions;
};

// What the passes share, held once and reached through S(). Three image pointers are kept apart:
// image is the loader's own block, passImage is what the pre-pass walked, and gameData is what the
// main pass read. They often agree, but only image and debugImage are released from here.
struct LoadState {
    uint8_t* image = nullptr;  // owned
    size_t imageSize = 0;
    bool imageMapped = false;  // a private mapping of the file (File_Unmap), else a memory-manager block
    std::string path;
    std::string gameFolder;
    bool gameFolderSet = false;
    bool pathKept = false;

    // GameData_GetString reads from this one, so the string list belongs to the image last given
    // to Code_Load.
    const uint8_t* passImage = nullptr;  // the image the passes walk
    size_t passSize = 0;
    // The game's data the main pass read: the loader's image or the bytes a
    // caller loaded the game from (which stay the caller's).
    const uint8_t* gameData = nullptr;
    size_t gameDataSize = 0;
    uint32_t stringCount = 0;
    // Offset of the first entry word, just after the count; set only once the whole list has been
    // checked.
    size_t stringListOffset = 0;
    bool hasCodeChunk = false;
    size_t variOffset = 0;
    size_t variWords = 0;
    int maxLocals = 0;
    // Where the variable chunk patched each name's occurrences (file offsets
    // of the reference words), so that they can take the name's final id.
    std::vector<VariablePatch> variablePatches;
    int instanceVariables = 0;

    size_t tpagOffset = 0;
    size_t tpagLength = 0;
    std::vector<int32_t> globalInit;
    std::vector<int32_t> gameEnd;
    std::vector<const char*> features;

    uint8_t* debugImage = nullptr;  // owned
    size_t debugSize = 0;
    // Turns a code index into a slot of debugRecords.
    std::vector<uint32_t> debugMap;
    // Offsets into debugImage; 0 means that the slot has no record.
    std::vector<uint32_t> debugRecords;
    size_t debugScriptList = 0;
    size_t debugInstanceList = 0;
};

LoadState& S() {
    // Made on first use and never deleted, so it stays usable while other static objects are being
    // destroyed at exit.
    static LoadState* state = new LoadState();
    return *state;
}

CompiledLinkageFunction g_linkageFunction = nullptr;
GlobalCreatedCallback g_globalCreated = nullptr;

void TagText(uint32_t tag, char out[5]) {
    for (int i = 0; i < 4; ++i) {
        // The first character is in the lowest byte: 0x4D524F46 gives "FORM". Bytes that do not
        // print become '?', so a broken tag is still readable in a message.
        char c = static_cast<char>((tag >> (8 * i)) & 0xFF);
        out[i] = (c >= 32 && c < 127) ? c : '?';
    }
    out[4] = '\0';
}

// ---- the chunk walk ----

struct Chunk {
    // One chunk of the container. The offset counts from the start of the image and the length
    // leaves out the 8-byte head.
    uint32_t tag = 0;
    size_t offset;  // payload
    size_t length;
};

// Walks the chunks after the 8-byte head, calling visit for each chunk of
// non-zero length. Every chunk must lie wholly inside the image, and no tag
// may appear twice: a second chunk would load over the first one's records. Stops when visit returns false or the walk fails; false then.
template <typename Visit>
bool WalkChunks(const uint8_t* image, size_t size, Visit visit) {
    std::vector<uint32_t> seen;
    size_t pos = 8;
    while (pos < size) {
        uint32_t tag = 0, length = 0;
        if (!GameData_ReadU32(image, size, pos, &tag) || !GameData_ReadU32(image, size, pos + 4, &length)) {
            GameData_Fail("FORM", "chunk head at %zu runs past the end of the file", pos);
            return false;
        }
        pos += 8;
        // Compared with the bytes that remain rather than by adding to pos, so a huge length
        // cannot wrap around and pass.
        if (length > size - pos) {
            char name[5];
            TagText(tag, name);
            GameData_Fail(name, "chunk of %u bytes at %zu runs past the end of the file", length, pos);
            return false;
        }
        // Empty chunks are neither visited nor recorded as seen, so a tag may come again after an
        // empty chunk of the same tag.
        if (length != 0) {
            if (std::find(seen.begin(), seen.end(), tag) != seen.end()) {
                char name[5];
                TagText(tag, name);
                // pos already points at the payload here, so 8 is taken off to name the place of
                // the head.
                GameData_Fail(name, "a second chunk with this tag at %zu (each tag may appear once)", pos - 8);
                return false;
            }
            seen.push_back(tag);
            if (!visit(Chunk{tag, pos, length})) return false;
        }
        pos += length;
    }
    return true;
}

// The head of a data file: "FORM" and a size word that matches the image.
bool CheckContainer(const uint8_t* image, size_t size) {
    uint32_t tag = 0, sizeWord = 0;
    if (image == nullptr || size <= 8 || !GameData_ReadU32(image, size, 0, &tag) ||
        !GameData_ReadU32(image, size, 4, &sizeWord)) {
        GameData_Fail("FORM", "the file is too short to be a game data file");
        return false;
    }
    if (tag != kTagFORM) {
        GameData_Fail("FORM", "the file does not start with the tag \"FORM\"");
        return false;
    }
    // Widened to 64 bits so that adding 8 cannot wrap. A file of 1008 bytes must carry the size
    // word 1000; a truncated or extended file is refused.
    if (static_cast<uint64_t>(sizeWord) + 8 != size) {
        GameData_Fail("FORM", "Error attempting to load wad file with unexpected size %d szFORM %d\n",
                      static_cast<int>(size), static_cast<int>(sizeWord));
        return false;
    }
    return true;
}

// A u32 count and count u32 words following it, all inside the chunk.
bool ReadCountedList(const uint8_t* image, size_t size, const Chunk& c, const char* tag, uint32_t* count) {
    if (c.length < 4 || !GameData_ReadU32(image, size, c.offset, count)) {
        GameData_Fail(tag, "the chunk has no count");
        return false;
    }
    // Dividing the space avoids an overflow in count * 4. A chunk of 16 bytes has room for (16 -
    // 4) / 4 = 3 entries, so a count of 4 is refused.
    if (*count > (c.length - 4) / 4) {
        GameData_Fail(tag, "a list of %u entries does not fit in the chunk's %zu bytes", *count, c.length);
        return false;
    }
    return true;
}

// Reads a list of signed 32-bit ids. On failure the caller's vector is left as it was, since it is
// resized only after the count has been checked.
bool ReadIdList(const uint8_t* image, size_t size, const Chunk& c, const char* tag, std::vector<int32_t>* out) {
    uint32_t count = 0;
    if (!ReadCountedList(image, size, c, tag, &count)) return false;
    out->resize(count);
    // The results need no test: ReadCountedList has shown that each of these words lies in the
    // chunk.
    for (uint32_t i = 0; i < count; ++i) GameData_ReadI32(image, size, c.offset + 4 + i * 4, &(*out)[i]);
    return true;
}

// ---- the bytecode ----

// Operand size of a bytecode data type (low 4 bits).
uint32_t DataTypeSize(uint32_t type) {
    // Only the low four bits count. Types without a listed size give 0, so such an instruction is
    // its word alone.
    switch (type & 0xF) {
    case 0:
    case 3: return 8;
    case 1:
    case 2:
    case 4:
    case 5:
    case 6: return 4;
    default: return 0;
    }
}

// Gives the new low five bits for the low five bits of an old opcode. Indexes 17 to 22 share the
// value 21, so CODE_Load stores the old code in the word as well.
constexpr uint8_t kOldOpcodeMap[32] = {0,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                                       20, 21, 21, 21, 21, 21, 21, 22, 23, 24, 25, 26, 27, 28, 29, 31};

// Follows a reference chain of count occurrences from first, rewriting each
// chain word. wordAdd: where the chain word lies relative to its occurrence.
// distanceBits: 0 for a whole-word distance replaced by id; else the low
// distanceBits hold the signed distance and the low 27 bits take the id.
bool PatchChain(uint8_t* image, size_t size, const char* tag, const char* name, uint32_t count, uint32_t first,
                size_t wordAdd, int distanceBits, int32_t id, std::vector<uint32_t>* positions = nullptr) {
    // No chain can have more links than the file has words. The limit also bounds the loop when a
    // distance of 0 keeps it in one place.
    if (count > size / 4) {
        GameData_Fail(tag, "%s has %u occurrences, more than the file can hold", name, count);
        return false;
    }
    // Signed and 64 bits wide, so a backward distance can go below zero and be noticed instead of
    // wrapping.
    int64_t at = first;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t word = 0;
        // The sign is tested before the cast, which would turn a negative position into a huge
        // offset.
        if (at < 0 || !GameData_ReadU32(image, size, static_cast<size_t>(at) + wordAdd, &word)) {
            GameData_Fail(tag, "occurrence %u of %s lies outside the file", i, name);
            return false;
        }
        int64_t distance;
        uint32_t patched = 0;
        if (distanceBits == 0) {
            // A whole-word distance is taken as unsigned, so chains of this kind only run forward.
            distance = static_cast<int64_t>(word);
            patched = static_cast<uint32_t>(id);
        } else {
            uint32_t low = word & ((1u << distanceBits) - 1);
            // With 28 bits, 0x0FFFFFFC has its sign bit set and becomes 0xFFFFFFFC, a distance of
            // -4.
            if (low & (1u << (distanceBits - 1))) low |= ~((1u << distanceBits) - 1);  // sign-extend
            distance = static_cast<int32_t>(low);
            // The top five bits stay as they were. With 28 distance bits and id 5, the word
            // 0xA0000010 gives a distance of 16 and becomes 0xA0000005.
            patched = (word & ~0x07FFFFFFu) | (static_cast<uint32_t>(id) & 0x07FFFFFFu);
        }
        // Writing the id destroys the distance, which is why it was read first. A chain can be
        // followed only once; a later change of id has to use the recorded positions.
        std::memcpy(image + at + wordAdd, &patched, 4);
        if (positions != nullptr) positions->push_back(static_cast<uint32_t>(at + static_cast<int64_t>(wordAdd)));
        // The distance counts from the occurrence, not from the chain word, so wordAdd is not part
        // of it.
        at += distance;
    }
    return true;
}

// Records where each code entry's bytecode lies, for the code objects that
// run it in the interpreter. Every offset is checked against the image.
bool RecordCodeEntries(uint8_t* image, size_t size, const Chunk& c) {
    uint32_t count = 0;
    // The format version must already be set, since it decides how the entries are laid out.
    if (!ReadCountedList(image, size, c, "CODE", &count)) return false;
    const bool newFormat = g_GameDataFile.version >= 15;
    for (uint32_t i = 0; i < count; ++i) {
        CodeBytecodeEntry e{};
        uint32_t entry = 0, nameOffset = 0, codeLength = 0;
        GameData_ReadU32(image, size, c.offset + 4 + static_cast<size_t>(i) * 4, &entry);
        // An empty entry is recorded too, so that the position in the recorded list stays equal to
        // the index in the chunk.
        if (entry == 0) {
            Code_AddBytecodeEntry(e);
            continue;
        }
        // A name offset of 0 is accepted here and leaves the entry without a name.
        if (!GameData_ReadU32(image, size, entry, &nameOffset) || !GameData_ReadU32(image, size, entry + 4, &codeLength) ||
            (nameOffset != 0 && !GameData_ReadText(image, size, nameOffset, &e.name))) {
            GameData_Fail("CODE", "code entry %u at %u lies outside the file", i, entry);
            return false;
        }
        // In the older layout the bytecode follows directly after the name offset and the length.
        size_t start = static_cast<size_t>(entry) + 8;
        if (newFormat) {
            int32_t relative = 0;
            uint32_t counts = 0;
            if (!GameData_ReadU32(image, size, static_cast<size_t>(entry) + 8, &counts) ||
                !GameData_ReadI32(image, size, static_cast<size_t>(entry) + 12, &relative) ||
                !GameData_ReadU32(image, size, static_cast<size_t>(entry) + 16, &e.scriptOffset)) {
                GameData_Fail("CODE", "code entry %u at %u lies outside the file", i, entry);
                return false;
            }
            // Two 16-bit values share the word: 0x00020005 gives 5 locals and an argument word of
            // 2.
            e.locals = static_cast<uint16_t>(counts & 0xFFFFu);
            e.argsWord = static_cast<uint16_t>(counts >> 16);
            // The distance counts from its own field at entry + 12 and may be negative: entry 1000
            // with -200 starts at 812.
            const int64_t at = static_cast<int64_t>(entry) + 12 + relative;
            if (at < 0) {
                GameData_Fail("CODE", "the bytecode of entry %u lies outside the file", i);
                return false;
            }
            start = static_cast<size_t>(at);
        }
        // start is compared first, so that size - start cannot wrap. The last test keeps the
        // length positive when it is stored as a signed 32-bit size.
        if (start > size || codeLength > size - start || codeLength > 0x7FFFFFFCu) {
            GameData_Fail("CODE", "the bytecode of entry %u lies outside the file", i);
            return false;
        }
        // Words are read in place: a block that is not 4-aligned in the image
        // has no bytecode to run.
        if (codeLength >= 4 && (reinterpret_cast<uintptr_t>(image + start) & 3u) == 0) {
            e.words = reinterpret_cast<const uint32_t*>(image + start);
            e.size = static_cast<int32_t>(codeLength);
        }
        // Recorded even when the block has no words to run, again to keep the indexes in step.
        Code_AddBytecodeEntry(e);
    }
    return true;
}

// The compiled linkage's first pass resets the variable tables that the
// variable chunk's names were declared in: each name is declared again and
// its occurrences in the bytecode take the id it has now.
void RepatchVariables(uint8_t* image, size_t size) {
    LoadState& s = S();
    for (const VariablePatch& p : s.variablePatches) {
        const int id = p.legacy ? Variable_DeclareLegacy(p.name) : Variable_Declare(p.name);
        // An unchanged id is in the words already, and a name that cannot be declared keeps its
        // earlier patch.
        if (id < 0 || id == p.id) continue;
        for (uint32_t at : p.positions) {
            uint32_t word = 0;
            if (image == nullptr || !GameData_ReadU32(image, size, at, &word)) continue;
            // Only the low 27 bits are replaced, as in PatchChain. The distances are gone by now,
            // so the words are found through their recorded positions.
            word = (word & ~0x07FFFFFFu) | (static_cast<uint32_t>(id) & 0x07FFFFFFu);
            std::memcpy(image + at, &word, 4);
        }
    }
}

// ---- debug information ----

void FreeDebugInfo() {
    // Drops the image together with the tables read from it, since their offsets mean nothing
    // without it.
    LoadState& s = S();
    MemFree(s.debugImage);
    s.debugImage = nullptr;
    s.debugSize = 0;
    s.debugMap.clear();
    s.debugRecords.clear();
    s.debugScriptList = 0;
    s.debugInstanceList = 0;
}

// Reads the ".zvdebug" file beside the data file when it is in the game folder.
void LoadDebugInfo(const std::string& path) {
    size_t dot = path.rfind('.');
    size_t slash = path.find_last_of("/\\");
    // A dot before the last slash belongs to a folder name: "/games.v2/data" has no extension and
    // gets no debug file, while "/games/data.win" leads to "/games/data.zvdebug".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return;
    std::string debugPath = path.substr(0, dot) + ".zvdebug";
    if (!File_ExistsInBundle(debugPath.c_str())) return;
    size_t size = 0;
    uint8_t* image = File_LoadFromBundle(debugPath.c_str(), &size);
    // The block now belongs to GameData_TakeDebugInfo, which keeps it or frees it.
    if (image != nullptr) GameData_TakeDebugInfo(image, size);
}

}  // namespace

// The block stays the loader's: it is valid until other debug information is taken or
// GameData_Free runs. Without an image the result is null and the size 0.
const uint8_t* GameData_GetDebugImage(size_t* size) {
    const LoadState& s = S();
    *size = s.debugImage != nullptr ? s.debugSize : 0;
    return s.debugImage;
}

// Takes over the block whatever the outcome. A wrong size word frees it and keeps the earlier
// debug information; a fault found later in the chunks frees it after the earlier information has
// been dropped.
void GameData_TakeDebugInfo(uint8_t* image, size_t size) {
    uint32_t sizeWord = 0;
    if (image == nullptr || !GameData_ReadU32(image, size, 4, &sizeWord) ||
        static_cast<uint64_t>(sizeWord) + 8 != size) {
        MemFree(image);
        return;
    }
    LoadState& s = S();
    FreeDebugInfo();
    // Walked by hand: a broken debug file is dropped without failing the game's load.
    std::vector<uint32_t> map, records;
    // The results gather in locals and reach the shared state only when the whole walk succeeded,
    // so half-read tables are never visible.
    size_t scripts = 0, instances = 0;
    bool ok = true;
    size_t pos = 8;
    // Fewer than 8 bytes left at the end cannot hold a chunk head and are ignored.
    while (ok && pos + 8 <= size) {
        uint32_t tag = 0, length = 0;
        GameData_ReadU32(image, size, pos, &tag);
        GameData_ReadU32(image, size, pos + 4, &length);
        pos += 8;
        if (length > size - pos) {
            ok = false;
            break;
        }
        char name[5];
        TagText(tag, name);
        VerboseConsole->Output("Process Chunk: %s   %d\n", name, static_cast<int>(length));
        if (tag == GameData_Tag("DBGI")) {
            uint32_t n = 0, m = 0;
            // The length is tested first, because length - 4 would wrap for a shorter chunk.
            ok = length >= 4 && GameData_ReadU32(image, size, pos, &n) && n <= (length - 4) / 4;
            if (ok) {
                map.resize(n);
                for (uint32_t i = 0; i < n; ++i) GameData_ReadU32(image, size, pos + 4 + i * 4, &map[i]);
                size_t at = pos + 4 + static_cast<size_t>(n) * 4;
                // The second list starts right after the first: with n = 3 its count is at pos +
                // 16. The count must lie inside the chunk before the space behind it is worked
                // out, or that subtraction would wrap.
                ok = GameData_ReadU32(image, size, at, &m) && at + 4 <= pos + length &&
                     m <= (pos + length - at - 4) / 4;
                if (ok) {
                    records.resize(m);
                    for (uint32_t i = 0; i < m; ++i) {
                        GameData_ReadU32(image, size, at + 4 + i * 4, &records[i]);
                        // An offset beyond the file becomes 0, which Code_GetDebugInfo reads as no
                        // record, so one bad entry does not cost the whole file.
                        if (records[i] >= size) records[i] = 0;
                    }
                }
            }
        } else if (tag == GameData_Tag("SCPT")) {
            // Only the place of the payload is noted; its contents are not looked at here.
            scripts = pos;
        } else if (tag == GameData_Tag("INST")) {
            instances = pos;
        }
        pos += length;
    }
    if (!ok) {
        MemFree(image);
        return;
    }
    s.debugImage = image;
    s.debugSize = size;
    s.debugMap = std::move(map);
    s.debugRecords = std::move(records);
    s.debugScriptList = scripts;
    s.debugInstanceList = instances;
}

namespace {

// ---- the working folder ----

std::string FolderOf(const std::string& path) {
    // The slash stays on the result, so a file name can be appended: "a/b.win" gives "a/". A
    // backslash counts only when there is no forward slash, and a bare name gives an empty string.
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) slash = path.rfind('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The working folder (once per pass of the restart loop) is the game folder.
void SetWorkingFolder(const std::string& path) {
    // The directory has to be set first, since the next call reads it back as the game folder.
    BuiltinVar_InitProgramDirectory(path.c_str());
    File_SetGameFolder(BuiltinVar_GetWorkingDirectory());
}

// ---- main-pass handlers ----

using ChunkLoader = bool (*)(const uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length);

// For chunks that need nothing in this pass, such as those Code_Load has already read. Listing
// them keeps them from being treated as unknown, which would fail the load.
bool Skip(uint8_t*, size_t, const Chunk&) { return true; }

// Gives a plain chunk loader the signature of the handler table; the loader is bound at compile
// time.
template <ChunkLoader loader>
bool Call(uint8_t* image, size_t size, const Chunk& c) {
    return loader(image, size, c.offset, c.length);
}

bool OnGEN8(uint8_t* image, size_t size, const Chunk& c) { return GEN8_Read(image, size, c.offset, c.length); }

bool OnOPTN(uint8_t* image, size_t size, const Chunk& c) {
    Option_Load(image, size, c.offset, c.length);  // a refused layout keeps the defaults
    // The options chunk's "@@SleepMargin" overrides the command line and options.ini.
    if (g_GameOptions.sleepMarginSet) Timing_SetSleepMargin(g_GameOptions.sleepMargin);
    // The loader's own result does not decide here; only a failure it has reported stops the load.
    return !GameData_HasFailed();
}

bool OnAGRP(uint8_t* image, size_t size, const Chunk& c) {
    // Without the option the chunk is passed over, which is not an error.
    if (!Option_IsSet(OPTION_AUDIO_GROUPS)) return true;
    return AudioGroup_Load(image, size, c.offset, c.length);
}

bool OnSCPT(uint8_t* image, size_t size, const Chunk& c) {
    if (Script_LoadChunk(image, size, c.offset, c.length)) return true;
    // The script loader keeps its own error text; it is passed on so that the load error names the
    // cause.
    GameData_Fail("SCPT", "%s", Script_GetLoadError());
    return false;
}

bool OnGLOB(uint8_t* image, size_t size, const Chunk& c) {
    // The ids go straight into the shared state, where GameData_GetGlobalInitIds finds them.
    if (!ReadIdList(image, size, c, "GLOB", &S().globalInit)) return false;
    Script_SetGlobalInitList(S().globalInit.data(), static_cast<int>(S().globalInit.size()));
    return true;
}

bool OnQEND(uint8_t* image, size_t size, const Chunk& c) { return ReadIdList(image, size, c, "QEND", &S().gameEnd); }

// A refused version leaves no embedded images (or groups) without failing the
// load; a broken chunk fails it.
bool OnEMBI(uint8_t* image, size_t size, const Chunk& c) {
    EmbeddedImage_LoadChunk(image, size, c.offset, c.length);
    if (GameData_HasFailed()) return false;
    // Follows the image load, because the particle shapes are bound to the embedded images just
    // read.
    Particles_BindShapeImages();
    return true;
}

bool OnPSEM(uint8_t* image, size_t size, const Chunk& c) {
    if (ParticleEmitterAssets_Load(image, size, c.offset, c.length)) return true;
    GameData_Fail("PSEM", "%s", Particles_LoadError());
    return false;
}

bool OnPSYS(uint8_t* image, size_t size, const Chunk& c) {
    if (ParticleSystemAssets_Load(image, size, c.offset, c.length)) return true;
    GameData_Fail("PSYS", "%s", Particles_LoadError());
    return false;
}

bool OnTGIN(uint8_t* image, size_t size, const Chunk& c) {
    TextureGroup_LoadChunk(image, size, c.offset, c.length);
    return !GameData_HasFailed();
}

bool OnTPAG(uint8_t* image, size_t size, const Chunk& c) {
    // Kept for GameData_GetTPAGOffset and GameData_GetTPAGLength.
    S().tpagOffset = c.offset;
    S().tpagLength = c.length;
    return TexturePage_SetChunk(image, size, c.offset, c.length);
}

bool OnCODE(uint8_t* image, size_t size, const Chunk& c) { return CODE_Load(image, size, c.offset, c.length); }
bool OnFUNC(uint8_t* image, size_t size, const Chunk& c) { return FUNC_Load(image, size, c.offset, c.length); }

bool OnFEAT(uint8_t* image, size_t size, const Chunk& c) {
    uint32_t count = 0;
    if (!ReadCountedList(image, size, c, "FEAT", &count)) return false;
    // Built apart from the shared list, so a bad entry leaves the feature list as it was instead
    // of half filled.
    std::vector<const char*> names(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset = 0;
        GameData_ReadU32(image, size, c.offset + 4 + i * 4, &offset);
        if (!GameData_ReadText(image, size, offset, &names[i])) {
            GameData_Fail("FEAT", "feature %u names text at %u, outside the file", i, offset);
            return false;
        }
    }
    S().features = std::move(names);
    return true;
}

bool OnACRV(uint8_t* image, size_t size, const Chunk& c) {
    if (AnimCurve_LoadChunk(image, size, c.offset, c.length)) return true;
    GameData_Fail("ACRV", "%s", AnimCurve_LoadError());
    return false;
}

// Succeeds only for a name that is found with an id of 0 or more. The id is written in either
// case, so the caller has to look at the result.
bool FindSequenceFunction(const char* name, int32_t* id) {
    int found = -1;
    const bool ok = Function_Find(name, &found) && found >= 0;
    *id = found;
    return ok;
}

bool OnSEQN(uint8_t* image, size_t size, const Chunk& c) {
    // Set before the chunk is read, so that the sequences can look up their functions while they
    // load.
    g_sequenceScriptHooks.findFunction = FindSequenceFunction;
    if (Sequence_LoadChunk(image, size, c.offset, c.length)) return true;
    GameData_Fail("SEQN", "%s", Sequence_LoadError());
    return false;
}

// A TAGS chunk of another version leaves the tag tables empty and loading
// goes on; a broken one has failed the load.
bool OnTAGS(uint8_t* image, size_t size, const Chunk& c) {
    Tags_LoadChunk(image, size, c.offset, c.length);
    return !GameData_HasFailed();
}

bool OnNINE(uint8_t*, size_t, const Chunk&) {
    DebugConsole->Output("Nine-slice resource type not handled yet\n");
    return true;
}

// Ties a tag to its handler. A handler returns false to stop the load and may report the reason
// itself.
struct Handler {
    uint32_t tag = 0;
    bool (*handle)(uint8_t* image, size_t size, const Chunk& c);
};

// Searched by tag for each chunk. The order of the rows does not matter: the chunks load in the
// order they have in the file.
const Handler kMainPass[] = {
    {GameData_Tag("GEN8"), OnGEN8},
    {GameData_Tag("OPTN"), OnOPTN},
    {GameData_Tag("LANG"), Call<Language_LoadChunk>},
    {GameData_Tag("EXTN"), Skip},
    {GameData_Tag("SOND"), Call<Audio_Load>},
    {GameData_Tag("AGRP"), OnAGRP},
    {GameData_Tag("SPRT"), Call<Sprite_LoadChunk>},
    {GameData_Tag("BGND"), Call<Background_LoadChunk>},
    {GameData_Tag("PATH"), Call<Path_Load>},
    {GameData_Tag("SCPT"), OnSCPT},
    {GameData_Tag("GLOB"), OnGLOB},
    {GameData_Tag("QEND"), OnQEND},
    {GameData_Tag("SHDR"), Call<Shader_LoadChunk>},
    {GameData_Tag("FONT"), Call<Font_LoadChunk>},
    {GameData_Tag("TMLN"), Call<TimeLine_Load>},
    {GameData_Tag("OBJT"), Call<Object_Load>},
    {GameData_Tag("FEDS"), Call<EffectsManager::LoadChunk>},
    {GameData_Tag("ACRV"), OnACRV},
    {GameData_Tag("SEQN"), OnSEQN},
    {GameData_Tag("TAGS"), OnTAGS},
    {GameData_Tag("ROOM"), Call<Room_Load>},
    {GameData_Tag("EMBI"), OnEMBI},
    {GameData_Tag("TPAG"), OnTPAG},
    {GameData_Tag("TGIN"), OnTGIN},
    {GameData_Tag("CODE"), OnCODE},
    {GameData_Tag("VARI"), Skip},
    {GameData_Tag("FUNC"), OnFUNC},
    {GameData_Tag("FEAT"), OnFEAT},
    {GameData_Tag("STRG"), Skip},
    {GameData_Tag("TXTR"), Call<Texture_LoadChunk>},
    {GameData_Tag("AUDO"), Call<Audio_WAVs>},
    {GameData_Tag("PSEM"), OnPSEM},
    {GameData_Tag("PSYS"), OnPSYS},
    {GameData_Tag("NINE"), OnNINE},
    {GameData_Tag("DAFL"), Skip},
    {GameData_Tag("HELP"), Skip},
    {GameData_Tag("RASP"), Skip},
    {GameData_Tag("PSPS"), Skip},
    {GameData_Tag("STAT"), Skip},
};

// Makes the global object, its root container and (with the collector
// thread) starts that thread.
void CreateGlobalObject() {
    // An existing global object is kept, so a further load does not replace it.
    if (g_pGlobal != nullptr) return;
    // One object has to offer room for either count, so the larger is used: 40 and 25 give 40
    // slots.
    int slots = std::max(CompiledLinkage_GlobalCount(), CompiledLinkage_InstanceVariableCount());
    ZVObjectBase* global = ZVObjectBase::Alloc(static_cast<uint32_t>(slots), VALUE_UNSET, OBJECT_KIND_STRUCT, true);
    JS_InitGenericObject(global);
    g_pGlobal = global;
    global->AddObject("ObjectContainer", GC_CreateObjectContainer());
    // The collector learns of the object before its thread starts, so the thread does not begin
    // without its root.
    GC_SetGlobalObject(global);
    if (GC_GetUseThread()) GC_StartThread();
    // Called last, when the object and its container are complete.
    if (g_globalCreated != nullptr) g_globalCreated(global);
}

}  // namespace

// ---------------------------------------------------------------------------
// Checked reads

void GameData_TagText(uint32_t tag, char out[5]) { TagText(tag, out); }

// ---------------------------------------------------------------------------
// Locating and reading

void GameData_SetLinkageFunction(CompiledLinkageFunction fill) { g_linkageFunction = fill; }

namespace {

void FreeImage(LoadState& s) {
    // A mapping and a memory-manager block have to be released by different calls; imageMapped
    // remembers which one this is.
    if (s.imageMapped) File_Unmap(s.image, s.imageSize);
    else MemFree(s.image);
    s.image = nullptr;
    s.imageSize = 0;
    // The next image may come from GameData_SetImage or from embedded data, neither of which sets
    // the flag, so it must not stay true.
    s.imageMapped = false;
}

// The sound entries of the data file's audio chunk, from the page after its
// offset table to its end: the one part start-up does not read (a sound's
// data is read when it first plays). Read from the file with no mapping, so
// nothing of it becomes resident. Empty when the chunk list does not read as
// one or the audio chunk is not among its first chunks (the loader's walk
// then says what is wrong).
void SoundDataSpan(const std::string& path, size_t* from, size_t* to) {
    *from = *to = 0;
    FILE* f = File_OpenUtf8(path.c_str(), "rb");
    if (f == nullptr) return;
    // Without buffering each small read fetches just what it asks for, instead of a bufferful of
    // sound data.
    std::setvbuf(f, nullptr, _IONBF, 0);
    // Puts the four bytes together lowest first, whatever the byte order or alignment of the
    // machine.
    const auto word = [](const uint8_t* b) {
        return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
               static_cast<uint32_t>(b[3]) << 24;
    };
    uint8_t head[8];
    const auto readAt = [&](uint64_t at, size_t n) {
        // fseek takes a long, so a larger position is refused instead of being cut. head is
        // overwritten by each read and holds at most 8 bytes.
        return at <= LONG_MAX && std::fseek(f, static_cast<long>(at), SEEK_SET) == 0 && std::fread(head, 1, n, f) == n;
    };
    if (readAt(0, 8) && word(head) == kTagFORM) {
        const uint64_t end = 8 + static_cast<uint64_t>(word(head + 4));
        // A real file has a few dozen chunks; a run of empty heads is not walked to its end.
        constexpr int kMostChunks = 256;
        uint64_t pos = 8;
        for (int n = 0; n < kMostChunks && pos + 8 <= end && readAt(pos, 8); ++n) {
            // Both are taken from head before the next read replaces it, and 64 bits keep payload
            // + length from wrapping.
            const uint64_t length = word(head + 4), payload = pos + 8;
            if (word(head) == GameData_Tag("AUDO")) {
                if (length >= 4 && readAt(payload, 4)) {
                    // head now holds the count of sounds. With the payload at 1000 and 3 sounds
                    // the table ends at 1000 + 4 + 12 = 1016, where the span starts.
                    const uint64_t table = payload + 4 + 4 * static_cast<uint64_t>(word(head));
                    // A table or chunk that runs past its bounds leaves the span empty, so the
                    // whole file is then read in as usual.
                    if (table <= payload + length && payload + length <= end) {
                        *from = static_cast<size_t>(table);
                        *to = static_cast<size_t>(payload + length);
                    }
                }
                break;
            }
            pos = payload + length;
        }
    }
    std::fclose(f);
}

// The data file as a private copy-on-write mapping: the loader's fix-ups
// write into private pages and nothing is copied at start-up. Every part but
// the sound data is read in at once (start-up reads all of it); the sound
// data stays on disk until played. A file whose size is a whole number of
// pages is read instead (the image is followed by a zero byte, which the
// mapping's last page holds otherwise). Null when the file cannot be mapped;
// the caller then reads it.
uint8_t* MapDataFile(const std::string& path, size_t* size) {
    size_t from = 0, to = 0;
    SoundDataSpan(path, &from, &to);
    return File_MapPrivate(path.c_str(), size, from, to);
}

}  // namespace

bool RunnerLoadGame(const char* pathArg) {
    // Sources are tried in this order: data embedded in the compiled linkage, the path given, then
    // the file from Game_ChooseFile. Success means that an image is held; its chunks have not been
    // looked at yet. The failures here set a load error.
    LoadState& s = S();
    VerboseConsole->Output("RunnerLoadGame: %s\n", pathArg != nullptr ? pathArg : "(null)");
    CompiledCodeLinkage* linkage = CompiledLinkage_Load(g_linkageFunction);

    std::string path;
    bool inBundle = false;
    bool embedded = linkage != nullptr && linkage->embeddedData != nullptr;
    if (embedded) {
        // Embedded data has no file of its own, so the program's path stands in and gives the
        // folder for options and debug files.
        path = File_GetExecutablePath();
    } else if (pathArg != nullptr && pathArg[0] != '\0') {
        // Relative names are taken from the current folder, whose data file
        // then sets the game folder.
        path = File_GetFullPath(pathArg);
        // When no full path can be made, the name is used as it was given.
        if (path.empty()) path = pathArg;
        SetWorkingFolder(path);
        char mapped[2048];
        if (File_ExistsInBundle(path.c_str()) && File_MapToBundle(mapped, sizeof mapped, path.c_str()) == 0) {
            path = mapped;
            inBundle = true;
        } else {
            // A file found in neither place keeps the name it was given, which
            // the "Unable to find game" message then shows.
            if (File_ExistsInSaveArea(path.c_str()) && File_MapToSaveArea(mapped, sizeof mapped, path.c_str()) == 0 &&
                mapped[0] != '\0')
                path = mapped;
            VerboseConsole->Output("not in bundle\n");
        }
    } else {
        // A headless run does not call Game_ChooseFile and ends with the message below.
        char* chosen = g_CommandLine.headless ? nullptr : Game_ChooseFile();
        if (chosen == nullptr) {
            if (pathArg != nullptr) {
                // "-game" with nothing after it (or an empty quoted token):
                // its empty value replaced the data file beside the program,
                // so that file is not what is missing.
                GameData_SetLoadError(
                    "Unable to find game!!: -game needs a path: the data file to run, as in -game /path/to/data.win");
            } else {
                // The message names the place looked in: the default data
                // file beside the program.
                GameData_SetLoadError(("Unable to find game!!: " + File_FolderOf(File_GetExecutablePath()) +
                                       "data.win (no data file there, and none named with -game)")
                                          .c_str());
            }
            return false;
        }
        path = chosen;
        // The text was copied into path, and the block from Game_ChooseFile is released here.
        MemFree(chosen);
        inBundle = true;
    }
    VerboseConsole->Output("RunnerLoadGame() - %s\n", path.c_str());
    s.path = path;
    // Set again because the mapping above may have changed the path, and for the other two sources
    // it has not been set yet.
    SetWorkingFolder(path);

    NormalConsole->Output("Launching game: %s\n", path.c_str());
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) slash = path.rfind('\\');
    // A path with no folder part has no place to look for options.ini, so none is read.
    if (slash != std::string::npos) {
        std::string ini = path.substr(0, slash) + "/options.ini";
        VerboseConsole->Output("Checking if INIFile exists at %s\n", ini.c_str());
        if (File_Exists(ini.c_str())) {
            VerboseConsole->Output("INIFile %s Exists, loading....\n", ini.c_str());
            IniFile file(ini.c_str(), true);
            Options_LoadIni(file);
        }
    }

    LoadDebugInfo(path);

    VerboseConsole->Output("Reading File %s\n", path.c_str());
    if (embedded) {
        // Copied: the bytecode patches write into the image.
        FreeImage(s);
        s.imageSize = linkage->embeddedSize;
        s.image = static_cast<uint8_t*>(MemAllocNoClear(s.imageSize + 1));
        std::memcpy(s.image, linkage->embeddedData, s.imageSize);
    } else if (s.image == nullptr) {
        // Reached only when no image is held yet. One kept from an earlier call or given through
        // GameData_SetImage is used as it stands.
        size_t size = 0;
        // The path was mapped into the game folder or the save area above.
        uint8_t* image = MapDataFile(path, &size);
        const bool mapped = image != nullptr;
        if (!mapped)
            image = inBundle ? File_LoadFromBundle(path.c_str(), &size) : File_LoadFromSaveArea(path.c_str(), &size);
        // A file outside the bundle that the save area does not give either is tried by its plain
        // path.
        if (image == nullptr && !inBundle) image = File_ReadWhole(path.c_str(), &size);
        if (image != nullptr) {
            s.image = image;
            s.imageSize = size;
            // Kept with the block, because FreeImage has to release it the way it was obtained.
            s.imageMapped = mapped;
            VerboseConsole->Output("Loaded File %s(%d)\n", path.c_str(), static_cast<int>(size));
        } else {
            NormalConsole->Output("FAILED to load File %s\n", path.c_str());
        }
    }
    if (s.image == nullptr) {
        // The message keeps its text and says why the file did not read.
        std::string message = "Unable to find game!!: " + path;
        std::string why = File_WhyNotReadable(path.c_str());
        if (!why.empty()) message += " (" + why + ")";
        GameData_SetLoadError(message.c_str());
        return false;
    }
    // Only a message: a file with another start is still accepted here and refused by
    // CheckContainer in the passes.
    if (s.imageSize >= 4 && std::memcmp(s.image, "FORM", 4) == 0) VerboseConsole->Output("IFF wad found\n");
    s.pathKept = true;
    return true;
}

const char* GameData_GetPath() { return S().path.c_str(); }

const char* Game_GetFolder() {
    LoadState& s = S();
    if (!s.gameFolderSet) {
        s.gameFolder = FolderOf(s.path);
        // An answer made before a path is known is not kept as final, so a call that comes too
        // early does not fix an empty folder.
        s.gameFolderSet = !s.path.empty();
    }
    return s.gameFolder.c_str();
}

const char* GameData_GetWorkingFolder() { return BuiltinVar_GetWorkingDirectory(); }

void GameData_ResetWorkingFolder() {
    LoadState& s = S();
    BuiltinVar_ResetProgramDirectory();
    // Dropping the kept answer makes the next Game_GetFolder work it out from the present path.
    s.gameFolder.clear();
    s.gameFolderSet = false;
}

uint8_t* GameData_GetImage() { return S().image; }
// Tells whether a pointer lies in the game's data, so that text or records borrowed from it can be
// told from blocks of their own.
bool Wad_Contains(const void* p) {
    if (p == nullptr) return false;
    const LoadState& s = S();
    const uint8_t* b = static_cast<const uint8_t*>(p);
    auto within = [b](const uint8_t* block, size_t size) { return block != nullptr && b >= block && b < block + size; };
    // Both blocks are tested, because the main pass may have read bytes that belong to a caller
    // and not to the loader.
    return within(s.image, s.imageSize) || within(s.gameData, s.gameDataSize);
}
size_t GameData_GetImageSize() { return S().imageSize; }

// Takes over the given block and releases the one held before. Passing the block already held only
// updates its size, as freeing it would leave the loader with a dead pointer.
void GameData_SetImage(uint8_t* image, size_t size) {
    LoadState& s = S();
    if (s.image == image) {
        if (!s.imageMapped) s.imageSize = size;  // a mapping keeps its length for File_Unmap
        return;
    }
    FreeImage(s);
    s.image = image;
    s.imageSize = size;
}

// ---------------------------------------------------------------------------
// Pre-pass

bool Code_Load(uint8_t* image, size_t size) {
    // The pre-pass gathers what the main pass relies on: the format version, the builtin
    // functions, the variable ids and the places of the bytecode. It therefore has to run before
    // LoadGameData on the same image.
    LoadState& s = S();
    GameData_ClearLoadError();
    s.passImage = image;
    s.passSize = size;
    // Emptied before the container check, so after a failed load GameData_GetString finds no
    // strings instead of those of an earlier image.
    s.stringCount = 0;
    Code_ClearBytecodeEntries();
    if (!CheckContainer(image, size)) return false;
    // Chunks are visited in file order, so the header has to come before the code and variable
    // chunks, whose layout depends on the version it sets.
    return WalkChunks(image, size, [&](const Chunk& c) {
        switch (c.tag) {
        case GameData_Tag("STRG"): {
            VerboseConsole->Output("ID_STRG\n");
            uint32_t count = 0;
            if (!ReadCountedList(image, size, c, "STRG", &count)) return false;
            for (uint32_t i = 0; i < count; ++i) {
                uint32_t entry = 0, length = 0;
                // Each list word points at a length, followed by the characters and a NUL. An
                // entry at 100 with length 3 has its text at 104 to 106 and the NUL at 107.
                GameData_ReadU32(image, size, c.offset + 4 + i * 4, &entry);
                // The NUL after the characters must lie inside the file too.
                if (!GameData_ReadU32(image, size, entry, &length) || length >= size - entry - 4 ||
                    image[entry + 4 + length] != 0) {
                    GameData_Fail("STRG", "string %u at %u lies outside the file", i, entry);
                    return false;
                }
            }
            // Published only after each entry has passed, so GameData_GetString never works on an
            // unchecked list.
            s.stringCount = count;
            s.stringListOffset = c.offset + 4;
            return true;
        }
        case GameData_Tag("GEN7"):
        case GameData_Tag("GEN8"):
        case GameData_Tag("GENL"):
            VerboseConsole->Output("Get Header Information\n");
            if (!GEN8_ReadStartup(image, size, c.offset, c.length)) return false;
            // Follows the header read, which fills in the version it depends on.
            Variable_SetNewCodeFormat(g_GameDataFile.version >= 15);
            VerboseConsole->Output("InitTWLFunctions\n");
            // The builtins are registered once per pass of the restart loop.
            if (Function_GetCount() == 0) InitTWLFunctions();
            Highscore_Load();
            return true;
        case GameData_Tag("CODE"):
            VerboseConsole->Output("Code_Load()\n");
            s.hasCodeChunk = true;
            Code_SetCodeChunkSeen(true);
            return RecordCodeEntries(image, size, c);
        case GameData_Tag("VARI"):
            VerboseConsole->Output("VARI_Load()\n");
            VARI_Load(image, size, c.offset, c.length);
            // The result of VARI_Load is not used: for a chunk under 32 bytes it is false without
            // a reported failure, which just means no variables.
            if (GameData_HasFailed()) return false;
            s.variOffset = c.offset;
            s.variWords = c.length / 4;
            return true;
        case GameData_Tag("EXTN"):
            if (!Extension_LoadChunk(image, size, c.offset, c.length)) {
                GameData_Fail("EXTN", "the extension records could not be read");
                return false;
            }
            // Binding comes after the whole chunk has loaded and before the main pass, which looks
            // functions up by name.
            Extension_BindAll();
            return true;
        default:
            // Other chunks, unknown ones included, are left for the main pass to judge.
            return true;
        }
    });
}

// ---------------------------------------------------------------------------
// Main pass

bool LoadGameData(uint8_t* image, size_t size) {
    VerboseConsole->Output("initialise everything! %p, %u\n", static_cast<void*>(image), static_cast<unsigned>(size));
    // The resource modules are set up before the walk, because the chunk handlers fill them.
    Sprite_Init();
    Background_Init();
    Path_Init();
    Script_Init();
    Font_Init();
    TimeLine_Init();
    Object_Init();
    Room_Init();
    Option_Reset();
    Texture_ForgetDataFile();
    TextureGroup_FreeAll();
    // Empty tag and language tables until (and unless) the file has them.
    TagManager::Reset();
    Language_Reset();
    if (GameData_IsLayerMode()) {
        CCameraManager_Clear();
        Layer_InitPools();
    }

    // Recorded before the chunks are read: their loaders borrow from it.
    S().gameData = image;
    S().gameDataSize = image != nullptr ? size : 0;
    // This resets the variable tables, so the next line has to follow it: the bytecode still holds
    // the ids of the pre-pass.
    CompiledLinkage_ResolveVariables(CompiledLinkage_Get());
    RepatchVariables(image, size);
    // From here on failures only set result and do not return, so the end of the function, which
    // switches the phase off again, is always reached.
    GC_SetLoadingPhase(true);
    CreateGlobalObject();

    bool result = true;
    // Cleared just before the checks, so a failure seen below belongs to this pass and not to an
    // earlier one.
    GameData_ClearLoadError();
    if (image == nullptr) {
        GameData_Fail("FORM", "no game data file is loaded");
        result = false;
    } else if (!CheckContainer(image, size)) {
        result = false;
    } else {
        bool walked = WalkChunks(image, size, [&](const Chunk& c) {
            char name[5];
            TagText(c.tag, name);
            VerboseConsole->Output("Process Chunk: %s   %u  (%4.2fMB)\n", name, static_cast<unsigned>(c.length),
                                   static_cast<double>(c.length) / 1048576.0);
            for (const Handler& h : kMainPass) {
                if (h.tag != c.tag) continue;
                // A handler may return true although something it called has reported a failure,
                // so both are tested.
                if (h.handle(image, size, c) && !GameData_HasFailed()) return true;
                // A handler that gave no reason gets a general one, so a stopped walk has a
                // message; a more exact one is not overwritten.
                if (!GameData_HasFailed()) GameData_Fail(name, "the chunk could not be loaded");
                return false;
            }
            DebugConsole->Output("unknown Chunk %s:%d\n", name, static_cast<int>(c.tag));
            // An unknown tag makes the load fail in the end, but the walk goes on over the chunks
            // after it.
            result = false;
            return true;
        });
        if (!walked) result = false;
        // Both lookups search what the chunks have loaded, so they run only after a complete walk.
        if (walked) {
            Texture_FindFallback();
            Font_FindSDFShader();
        }
    }
    // Runs even after a failed walk, but its error is reported only when nothing failed before it,
    // which keeps the first cause in the message.
    if (!CompiledLinkage_ResolveNames(CompiledLinkage_Get()) && result) {
        GameData_Fail("CODE", "%s", CompiledLinkage_ResolveError());
        result = false;
    }
    // Bytecode that runs in the interpreter is checked once all its
    // references are patched: malformed code fails the load.
    char codeError[512];
    if (result && !Code_CheckBytecode(codeError, sizeof codeError)) {
        GameData_Fail("CODE", "%s", codeError);
        result = false;
    }
    GC_SetLoadingPhase(false);
    return result;
}

// ---------------------------------------------------------------------------
// Bytecode and references

bool CODE_Load(uint8_t* image, size_t size, size_t chunkOffset, size_t length) {
    // Since version 15 the entries are only checked. Older bytecode is rewritten in place to the
    // current opcodes, which must happen once per image: a second run would map old code 5 to 9
    // and then on to 13.
    Chunk c{GameData_Tag("CODE"), chunkOffset, length};
    uint32_t count = 0;
    if (!ReadCountedList(image, size, c, "CODE", &count)) return false;
    bool newFormat = g_GameDataFile.version >= 15;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t entry = 0, nameOffset = 0, codeLength = 0;
        // The list word needs no test, since the count was checked against the chunk.
        GameData_ReadU32(image, size, chunkOffset + 4 + i * 4, &entry);
        if (entry == 0) continue;
        const char* name;
        if (!GameData_ReadU32(image, size, entry, &nameOffset) || !GameData_ReadU32(image, size, entry + 4, &codeLength) ||
            !GameData_ReadText(image, size, nameOffset, &name)) {
            GameData_Fail("CODE", "code entry %u at %u lies outside the file", i, entry);
            return false;
        }
        if (newFormat) {
            int32_t relative = 0;
            uint32_t shared = 0;
            if (!GameData_ReadI32(image, size, static_cast<size_t>(entry) + 12, &relative) ||
                !GameData_ReadU32(image, size, static_cast<size_t>(entry) + 16, &shared)) {
                GameData_Fail("CODE", "code entry %u at %u lies outside the file", i, entry);
                return false;
            }
            int64_t start = static_cast<int64_t>(entry) + 12 + relative;
            // start is known not to be negative by now, and the sum is made in 64 bits, so neither
            // the cast nor the addition can wrap.
            if (start < 0 || static_cast<uint64_t>(start) + codeLength > size) {
                GameData_Fail("CODE", "the bytecode of entry %u lies outside the file", i);
                return false;
            }
            continue;  // the current format is used as it is
        }
        size_t start = static_cast<size_t>(entry) + 8;
        if (start > size || codeLength > size - start) {
            GameData_Fail("CODE", "the bytecode of entry %u lies outside the file", i);
            return false;
        }
        uint8_t* code = image + start;
        size_t pos = 0;
        while (pos < codeLength) {
            // Tested before the copy, so a body whose last bytes do not make a whole word is not
            // read past its end.
            if (codeLength - pos < 4) {
                GameData_Fail("CODE", "entry %u ends inside an instruction", i);
                return false;
            }
            uint32_t word = 0;
            std::memcpy(&word, code + pos, 4);
            uint32_t oldOp = word >> 24;
            uint32_t newLow = kOldOpcodeMap[oldOp & 0x1F];
            // The top three bits of the opcode are kept; only the low five go through the table.
            uint32_t newOp = (oldOp & 0xE0) | newLow;
            word = (word & 0x00FFFFFFu) | (newOp << 24);
            // Several old codes became 21, so the old one is kept in bits 8 to 15: opcode 0x13
            // turns into 0x15 with 3 in that byte.
            if (newLow == 21) word = (word & 0xFFFF00FFu) | (((oldOp - 0x10) & 0xFF) << 8);
            std::memcpy(code + pos, &word, 4);
            size_t step = 4;
            // The operand that follows must be skipped and not translated as an instruction. Bits
            // 16 to 23 were not changed above, so the type can still be read: type 0 gives a step
            // of 12 and type 2 one of 8.
            if (oldOp & 0x40) step += DataTypeSize((word >> 16) & 0xFF);
            // A step past the end would make codeLength - pos wrap on the next round.
            if (step > codeLength - pos) {
                GameData_Fail("CODE", "an operand of entry %u runs past its bytecode", i);
                return false;
            }
            pos += step;
        }
    }
    return true;
}

// Replaces each function reference in the bytecode by the function's runtime id. A record holds a
// name offset, the number of occurrences and the place of the first; a name without a registered
// function fails the load.
bool FUNC_Load(uint8_t* image, size_t size, size_t chunkOffset, size_t length) {
    bool newFormat = g_GameDataFile.version >= 15;
    size_t at = chunkOffset;
    size_t end = chunkOffset + length;
    uint32_t n = 0;
    if (newFormat) {
        // The chunk starts with its count, so 28 bytes hold at most (28 - 4) / 12 = 2 records.
        if (length < 4 || !GameData_ReadU32(image, size, at, &n) || n > (length - 4) / 12) {
            GameData_Fail("FUNC", "the function records do not fit in the chunk");
            return false;
        }
        at += 4;
    } else {
        // The older layout has no count: the chunk is records from start to end, and a rest under
        // 12 bytes is left over.
        n = static_cast<uint32_t>(length / 12);
    }
    for (uint32_t i = 0; i < n; ++i, at += 12) {
        uint32_t nameOffset = 0, count = 0, first = 0;
        const char* name;
        if (at + 12 > end || !GameData_ReadU32(image, size, at, &nameOffset) ||
            !GameData_ReadU32(image, size, at + 4, &count) || !GameData_ReadU32(image, size, at + 8, &first) ||
            !GameData_ReadText(image, size, nameOffset, &name) || name == nullptr) {
            GameData_Fail("FUNC", "function record %u is broken", i);
            return false;
        }
        int id = -1;
        if (!Function_Find(name, &id) || id < 0) {
            GameData_Fail("FUNC", "Error on load\nUnable to find function %s\n", name);
            return false;
        }
        // Since version 15 the chain runs through the occurrence word itself; before, it ran
        // through the word 4 bytes after it. The whole word is the distance and is replaced by the
        // id.
        if (!PatchChain(image, size, "FUNC", name, count, first, newFormat ? 0 : 4, 0, id)) return false;
    }
    // The code-locals section that follows is only read by the bytecode interpreter.
    return true;
}

// Declares the chunk's variable names and writes their ids into the bytecode, noting each place
// for RepatchVariables. The version must be set first, because it decides the record size and the
// width of the distances.
bool VARI_Load(uint8_t* image, size_t size, size_t chunkOffset, size_t length) {
    LoadState& s = S();
    // The positions belong to the image loaded before and must not be applied to this one.
    s.variablePatches.clear();
    if (length < 32) {
        Variable_InitTables(0, 0);
        s.maxLocals = 0;
        // Returns false without reporting a failure; Code_Load takes that as a game without
        // variables.
        return false;
    }
    bool newFormat = g_GameDataFile.version >= 15;
    size_t at = chunkOffset;
    size_t end = chunkOffset + length;
    // The reads below do not test their results, so the whole chunk has to be shown to lie inside
    // the file first.
    if (end > size) {
        GameData_Fail("VARI", "the chunk runs past the end of the file");
        return false;
    }
    if (newFormat) {
        uint32_t globals = 0, instances = 0, locals = 0;
        GameData_ReadU32(image, size, at, &globals);
        GameData_ReadU32(image, size, at + 4, &instances);
        GameData_ReadU32(image, size, at + 8, &locals);
        // Rounded up, so a partial record at the end still counts: 52 bytes give 2 records and 53
        // give 3.
        size_t records = (length - 12 + 19) / 20;
        // The limit of 16777216 keeps the counts within an int and refuses absurd table sizes
        // before anything is allocated.
        if (globals > (1u << 24) || locals > (1u << 24)) {
            GameData_Fail("VARI", "variable counts %u / %u are out of range", globals, locals);
            return false;
        }
        Variable_InitTables(static_cast<int>(globals), static_cast<int>(records));
        s.maxLocals = static_cast<int>(locals);
        // A count of 0 in the file is taken as 2.
        s.instanceVariables = instances == 0 ? 2 : static_cast<int>(instances);
        at += 12;
        for (uint32_t i = 0; end - at >= 20; ++i, at += 20) {
            uint32_t nameOffset = 0, count = 0, first = 0;
            int32_t kind = 0, idField = 0;
            GameData_ReadU32(image, size, at, &nameOffset);
            // A zero name offset ends the list, even when more bytes follow in the chunk.
            if (nameOffset == 0) break;
            GameData_ReadI32(image, size, at + 4, &kind);
            GameData_ReadI32(image, size, at + 8, &idField);
            GameData_ReadU32(image, size, at + 12, &count);
            GameData_ReadU32(image, size, at + 16, &first);
            const char* name;
            if (!GameData_ReadText(image, size, nameOffset, &name)) {
                GameData_Fail("VARI", "variable record %u names text at %u, outside the file", i, nameOffset);
                return false;
            }
            int id = Variable_Declare(name);
            if (id < 0) {
                GameData_Fail("VARI", "Error on load\nUnable to find variable %s\n", name);
                return false;
            }
            VariablePatch patch{name, id, false, {}};
            // The chain word lies 4 bytes after each occurrence, with a signed 28-bit distance, so
            // these chains may also run backwards.
            if (!PatchChain(image, size, "VARI", name, count, first, 4, 28, id, &patch.positions)) return false;
            // Kept only once the whole chain is patched, so the list holds no half-followed names.
            s.variablePatches.push_back(std::move(patch));
        }
    } else {
        // Older files have no head in this chunk: the 12-byte records start at once and carry just
        // a name, a count and a first occurrence.
        for (uint32_t i = 0; end - at >= 12; ++i, at += 12) {
            uint32_t nameOffset = 0, count = 0, first = 0;
            GameData_ReadU32(image, size, at, &nameOffset);
            GameData_ReadU32(image, size, at + 4, &count);
            GameData_ReadU32(image, size, at + 8, &first);
            const char* name;
            if (!GameData_ReadText(image, size, nameOffset, &name) || name == nullptr) {
                GameData_Fail("VARI", "variable record %u names text at %u, outside the file", i, nameOffset);
                return false;
            }
            int id = Variable_DeclareLegacy(name);
            if (id < 0) {
                GameData_Fail("VARI", "Error on load\nUnable to find variable %s\n", name);
                return false;
            }
            VariablePatch patch{name, id, true, {}};
            // The same walk as for newer files, but the distance takes 29 bits here.
            if (!PatchChain(image, size, "VARI", name, count, first, 4, 29, id, &patch.positions)) return false;
            s.variablePatches.push_back(std::move(patch));
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Preparing and freeing

bool PrepareGame() {
    // Records the message as the load error and prints it. It returns false, so a failing step can
    // end the function in one statement.
    auto fail = [](const char* message) {
        GameData_SetLoadError(message);
        NormalConsole->Output("%s\n", message);
        return false;
    };
    NormalConsole->Output("Audio_Init()\n");
    // Needs the options chunk to be loaded, since the audio group option is passed in.
    Audio_InitWith(g_CommandLine.noAudio, Option_IsSet(OPTION_AUDIO_GROUPS));
    NormalConsole->Output("Game_Prepare()\n");
    Game_Prepare();
    NormalConsole->Output("Script_Prepare() \n");
    // The steps run in this order and the first failure ends the preparation; what was done before
    // it is left for GameData_Free.
    if (!Script_Prepare()) return fail("Failed to compile the scripts.");
    NormalConsole->Output("TimeLine_Prepare() \n");
    if (!TimeLine_Prepare()) return fail("Failed to compile the actions in the time lines.");
    NormalConsole->Output("Object_Prepare() \n");
    if (!Object_Prepare()) return fail("Failed to compile the actions in the objects.");
    NormalConsole->Output("Room_Prepare() \n");
    // Set here as well, because a data file without a sequence chunk never ran the handler that
    // sets it.
    g_sequenceScriptHooks.findFunction = FindSequenceFunction;
    if (!Sequence_PrepareAll()) return fail("Failed to prepare Sequences");
    Audio_PrepareSounds();
    RenderStateManager::PushStates();
    NormalConsole->Output("Finished PrepareGame() \n");
    return true;
}

void GameData_Free() {
    // The data file's sequences and curves (the sprites' own go with their sprites).
    SequenceManager_Shutdown();
    // Live systems borrow their emitters' names from the assets.
    Particles_Shutdown();
    ParticleAssets_Free();
    MPGrid_FreeAll();
    Path_FreeAll();
    TimeLine_FreeAll();
    // Data-file fonts read their glyphs from the image freed below.
    Font_Shutdown();
    Texture_ForgetDataFile();
    TextureGroup_FreeAll();
    // The language tables point into the image freed below.
    Language_Reset();
    TagManager::Reset();
    LoadState& s = S();
    // Only now is the image released: what was shut down above may still have pointed into it.
    FreeImage(s);
    CompiledLinkage_Free();
    FreeDebugInfo();
    // The path and the game folder are not touched here, so GameData_GetPath still answers;
    // GameData_ResetWorkingFolder drops the folder.
    s.passImage = nullptr;
    s.passSize = 0;
    // Only forgotten, not freed: these bytes are either the image released above or belong to the
    // caller.
    s.gameData = nullptr;
    s.gameDataSize = 0;
    s.stringCount = 0;
    s.stringListOffset = 0;
    s.hasCodeChunk = false;
    s.variOffset = 0;
    s.variWords = 0;
    s.maxLocals = 0;
    // The recorded positions are offsets into the image that is gone, so they must not outlive it.
    s.variablePatches.clear();
    s.tpagOffset = 0;
    s.tpagLength = 0;
    s.globalInit.clear();
    s.gameEnd.clear();
    s.features.clear();
    Option_Free();
}

void GameData_SetGlobalCreatedCallback(GlobalCreatedCallback callback) { g_globalCreated = callback; }

// ---------------------------------------------------------------------------
// Load state

int GameData_GetStringCount() { return static_cast<int>(S().stringCount); }

// Returns null for an index out of range, before a pre-pass has run, or when the text cannot be
// read.
const char* GameData_GetString(int index) {
    LoadState& s = S();
    if (s.passImage == nullptr || index < 0 || static_cast<uint32_t>(index) >= s.stringCount) return nullptr;
    uint32_t entry = 0;
    if (!GameData_ReadU32(s.passImage, s.passSize, s.stringListOffset + static_cast<size_t>(index) * 4, &entry))
        return nullptr;
    const char* text;
    // The entry starts with the length word, so the characters begin 4 bytes further on.
    if (!GameData_ReadText(s.passImage, s.passSize, entry + 4, &text)) return nullptr;
    return text;
}

bool GameData_HasCodeChunk() { return S().hasCodeChunk; }
int GameData_GetMaxLocals() { return S().maxLocals; }
size_t GameData_GetTPAGOffset() { return S().tpagOffset; }
size_t GameData_GetTPAGLength() { return S().tpagLength; }
int GameData_GetGlobalInitCount() { return static_cast<int>(S().globalInit.size()); }
// The pointer reaches into the shared list and is good only until the next load or GameData_Free;
// the count tells how many ids it covers.
const int32_t* GameData_GetGlobalInitIds() { return S().globalInit.data(); }
int GameData_GetGameEndCount() { return static_cast<int>(S().gameEnd.size()); }
const int32_t* GameData_GetGameEndIds() { return S().gameEnd.data(); }
int GameData_GetFeatureCount() { return static_cast<int>(S().features.size()); }

const char* GameData_GetFeature(int index) {
    // The sign is tested before the cast, which would turn a negative index into a large one.
    if (index < 0 || static_cast<size_t>(index) >= S().features.size()) return nullptr;
    return S().features[static_cast<size_t>(index)];
}

// Finds the debug record of a code entry in two steps: the map gives a slot and the slot gives an
// offset. If entry 3 maps to slot 1 and slot 1 holds 0x240, the record is at debugImage + 0x240.
const uint8_t* Code_GetDebugInfo(int codeIndex) {
    LoadState& s = S();
    if (s.debugImage == nullptr || codeIndex < 0 || static_cast<size_t>(codeIndex) >= s.debugMap.size()) return nullptr;
    uint32_t slot = s.debugMap[static_cast<size_t>(codeIndex)];
    // The slot comes from the file, so it is tested against the table. An offset of 0 means no
    // record, which also covers the offsets refused while reading.
    if (slot >= s.debugRecords.size() || s.debugRecords[slot] == 0) return nullptr;
    return s.debugImage + s.debugRecords[slot];
}

bool GameData_HasDebugInfo() { return S().debugImage != nullptr; }
