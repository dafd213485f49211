// Writes the seed corpora of the fuzz targets that read game saves, options
// and debug information, each made by the runtime's own writers:
//   fuzz_seeds <folder>  ->  <folder>/<target>/<seed>
// (the data-file seeds are written by zwrite from the test manifests).
#include <sys/stat.h>
#include <cstdlib>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/Array.h"
#include "core/Code_Main.h"
#include "core/ErrorReport.h"
#include "core/Method.h"
#include "data/buffer/ValueBuffer.h"
#include "data/Buffer.h"
#include "data/DsGrid.h"
#include "data/DsLinear.h"
#include "data/DsList.h"
#include "data/DsMap.h"
#include "data/DsSecure.h"
#include "data/Json.h"
#include "fuzz/FuzzSupport.h"
#include "rollback/Rollback_State.h"
#include "support/ClipWriter.h"
#include "support/WavWriter.h"
#include "script/Code_Variable.h"
#include "shell/GameSave.h"
#include "shell/input/IO_Input.h"
#include "shell/input/IO_Record.h"
#include "skeleton/SkeletonFixture.h"
#include "world/Instance.h"
#include "world/Room_Main.h"
#include "world/World_Hooks.h"
#include "network/WebSocket.h"

namespace {

// Set once by main from the command line before a seed function runs. Put, OggTone and VideoSeeds
// all build their paths under it.
std::string g_root;

// The two overloads below end up here. The mkdir results are ignored because a folder that already
// exists also reports an error; a folder that really could not be made shows up as a failed fopen.
// Each mkdir makes one level, so the parent of the root must exist already. Mode "wb" replaces a
// seed left by an earlier run.
bool Put(const std::string& target, const std::string& name, const uint8_t* data, size_t size) {
    const std::string folder = g_root + "/" + target;
    mkdir(g_root.c_str(), 0755);
    mkdir(folder.c_str(), 0755);
    FILE* f = std::fopen((folder + "/" + name).c_str(), "wb");
    if (f == nullptr) return false;
    // An empty seed counts as written: fwrite returns 0 for it, which equals its size.
    const bool ok = std::fwrite(data, 1, size, f) == size;
    // fclose stands first so that the file is closed even after a short write. Its result counts
    // too, since buffered bytes may reach the disk, and fail to, only at this point.
    return std::fclose(f) == 0 && ok;
}
bool Put(const std::string& target, const std::string& name, const IBuffer& b) {
    return Put(target, name, b.Data(), static_cast<size_t>(b.UsedSize()));
}
// Passes the string's full size, so zero bytes inside the text are kept; the option seeds and the
// binary frames need that. A string built from a bare literal ends at its first zero byte before
// it gets here, so such seeds give an explicit length or add the zero separately.
bool Put(const std::string& target, const std::string& name, const std::string& text) {
    return Put(target, name, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

RValue Text(const char* text) {
    RValue v;
    RValue_InitString(&v, text);
    return v;
}
// Nested arrays come from passing the result of one call as an item of another. With no items the
// loop does nothing and the value is an array of length 0.
RValue ArrayOf(std::vector<RValue> items) {
    RValue v;
    v.kind = VALUE_ARRAY;
    v.arr = Array_Create(static_cast<int32_t>(items.size()));
    for (size_t i = 0; i < items.size(); ++i) v.arr->items[i] = items[i];
    return v;
}
// Stores the payload bits as given, with no conversion to suit the kind, so the caller must supply
// the pattern that the kind expects.
RValue OfKind(uint32_t kind, uint64_t bits) {
    RValue v;
    v.bits = bits;
    v.kind = kind;
    return v;
}

// One value of each kind the buffer format carries, and nested arrays.
std::vector<std::pair<std::string, RValue>> SampleValues() {
    // The names become file names in value_buffer, so they must differ or a later seed would
    // overwrite an earlier one. DsTextSeeds takes the same values to fill its list.
    std::vector<std::pair<std::string, RValue>> v;
    v.emplace_back("number", RValue(-2.5));
    v.emplace_back("string", Text("Zandorin"));
    v.emplace_back("empty_string", Text(""));
    // The bits are those of the double 1.0, so this bool holds its truth as a floating-point
    // number and not as the integer 1.
    v.emplace_back("bool", OfKind(VALUE_BOOL, 0x3FF0000000000000ull));
    v.emplace_back("int32", OfKind(VALUE_INT32, 77));
    v.emplace_back("int64", OfKind(VALUE_INT64, 0x123456789ull));
    v.emplace_back("undefined", OfKind(VALUE_UNDEFINED, 0));
    v.emplace_back("array", ArrayOf({RValue(1.0), Text("two"), OfKind(VALUE_INT64, 3)}));
    // Three levels deep, [[1, ["deep"]], []], with an empty array beside the filled one.
    v.emplace_back("nested", ArrayOf({ArrayOf({RValue(1.0), ArrayOf({Text("deep")})}), ArrayOf({})}));
    return v;
}

bool ValueSeeds() {
    bool ok = true;
    for (auto& [name, value] : SampleValues()) {
        // A new buffer for each value makes every seed hold exactly one encoded value.
        IBuffer b;
        RValue_WriteToBuffer(&value, &b);
        // Put comes before ok in the condition so that one failed write does not keep the
        // remaining seeds from being written. The same order is used for most seeds below.
        ok = Put("value_buffer", name, b) && ok;
    }
    return ok;
}

bool GlobalSeeds() {
    bool ok = true;
    // Must be saved before the SetGlobal calls below, or the "unset" seed would carry their
    // values.
    IBuffer empty;
    Variable_SaveGlobals(&empty);
    ok = Put("globals_save", "unset", empty) && ok;
    RValue score(1250.0);
    RValue name = Text("Aria");
    RValue levels = ArrayOf({RValue(1.0), RValue(4.0), Text("cave")});
    // A number, a string and an array go into slots 0, 1 and 2. Nothing here clears them
    // afterwards, and main runs SaveSeeds later in the same process.
    Variable_SetGlobal(0, VARIABLE_ARRAY_INDEX_NONE, &score);
    Variable_SetGlobal(1, VARIABLE_ARRAY_INDEX_NONE, &name);
    Variable_SetGlobal(2, VARIABLE_ARRAY_INDEX_NONE, &levels);
    // Flags are addressed by an id counted from VARIABLE_ID_BASE, while the SetGlobal calls above
    // take the bare numbers 0 to 2.
    Variable_SetFlags(VARIABLE_ID_BASE + 1, 5);
    IBuffer set;
    Variable_SaveGlobals(&set);
    ok = Put("globals_save", "set", set) && ok;
    return ok;
}

// Writes one instance with nothing added to it and one carrying a path, a timeline, an alarm and
// three variables of its own. A failure only clears ok and does not return, so both instances are
// always deleted at the end.
bool InstanceSeeds() {
    bool ok = true;
    CInstance* plain = new CInstance(16.0f, 32.0f, 100020, 1, true);
    IBuffer a;
    // Put runs only when Serialise succeeded, so a half-written record never becomes a seed.
    ok = plain->Serialise(&a) && Put("instance_record", "child", a) && ok;

    CInstance* rich = new CInstance(-4.0f, 8.5f, 100021, 0, true);
    // Path 0 and timeline 0 are indices into game data, which is why main loads the game before
    // this function runs.
    rich->SetPathIndex(0);
    rich->SetTimelineIndex(0);
    rich->alarm[3] = 12;
    RValue hp(42.0);
    RValue label = Text("carried text");
    RValue list = ArrayOf({RValue(1.0), Text("x")});
    *rich->GetOwnVariableRef(100001) = hp;
    *rich->GetOwnVariableRef(100002) = label;
    *rich->GetOwnVariableRef(100003) = list;
    // The record goes into its own buffer, so it does not follow the bytes of the plain instance
    // in a.
    IBuffer b;
    ok = rich->Serialise(&b) && Put("instance_record", "variables_and_path", b) && ok;
    delete plain;
    delete rich;
    return ok;
}

// Whole saved games: the loaded game with and without its room running.
bool SaveSeeds() {
    // The order of the two saves matters: the first must be taken before Room_SetCurrent gives the
    // game a running room.
    bool ok = true;
    IBuffer none;
    Game_WriteStream(&none);
    ok = Put("game_load", "no_room", none) && ok;
    World_InstallHooks();
    // Room 0 is run through a copy made for the purpose; Room_DeleteRunRooms below removes such
    // copies once the save has been written.
    Room_SetCurrent(Room_MakeRunCopy(0), 0);
    IBuffer running;
    Game_WriteStream(&running);
    ok = Put("game_load", "room_running", running) && ok;
    Room_DeleteRunRooms();
    return ok;
}

bool OptionSeeds() {
    // Three sections with known-looking keys and a comment line, so that the reader's section,
    // comment and key handling are all reached from one text.
    const std::string ini =
        "[DEFAULT]\nDebug=1\nTrace=0\nOrientLandscape=1\n; comment\n"
        "[Windows]\nSleepMargin=3\nVertexBufferMethod=2\nAlternateSyncMethod=1\n"
        "[Native]\nPreGraphicsInitFile=lib.so\nPreGraphicsInitArg=x\n";
    // The quoted path has a space in it, so splitting the line at spaces alone would cut the
    // argument in two.
    const std::string line = "zandorin -game \"/games/a game/data.win\" -debug -noaudio -sleepmargin 4 -exit b.win";
    // A single zero byte parts the ini text from the command line. It is made with std::string(1,
    // '\0') because a zero inside a literal would end the string there.
    bool ok = Put("options", "both", ini + std::string(1, '\0') + line);
    ok = Put("options", "ini_only", ini) && ok;
    // Starting with the zero byte leaves the ini half empty, so everything after it is command
    // line.
    ok = Put("options", "line_only", std::string(1, '\0') + line + " -profiledump out.txt 30 -monitor span") && ok;
    return ok;
}

bool DebugInfoSeeds() {
    // DBGI: index map {1, 0}, record offsets {0 (none), 40}, one record after
    // the chunk; then empty SCPT and INST chunks.
    std::vector<uint32_t> d = {0, 0, 0, 24, 2, 1, 0, 2, 0, 40, 0xC0DE, 0, 0, 0, 0};
    // Packs the first letter into the lowest byte, so on a little-endian machine the word lies in
    // memory as the four letters in reading order: "FORM" becomes 0x4D524F46.
    auto tag = [](const char* t) { return uint32_t(uint8_t(t[0])) | uint32_t(uint8_t(t[1])) << 8 |
                                          uint32_t(uint8_t(t[2])) << 16 | uint32_t(uint8_t(t[3])) << 24; };
    // The tags fill slots left as 0 in the list above. Each is followed by its size word: d[3] is
    // 24 for the six words d[4] to d[9], and d[12] and d[14] stay 0 for the two empty chunks. The
    // offset 40 in d[9] is the byte position of d[10], the record itself, so adding a word before
    // it means changing that number.
    d[0] = tag("FORM");
    d[2] = tag("DBGI");
    d[11] = tag("SCPT");
    d[13] = tag("INST");
    // The FORM size leaves out its own tag and size word: 15 words are 60 bytes, less 8 gives 52.
    d[1] = static_cast<uint32_t>(d.size() * 4 - 8);
    return Put("debug_info", "records", reinterpret_cast<const uint8_t*>(d.data()), d.size() * 4);
}

}  // namespace

// Sprite records in both layouts, with masks, a nine-slice block and a
// skeleton body: the first word is the record's offset (top bit: layer format).
bool SpriteRecordSeeds() {
    // Builds a whole data file for each of four sprites: kind 0 is the unversioned layout, 1 has a
    // nine-slice block and a single mask, 2 a skeleton body and 3 vector data. A failed Build
    // returns at once, while a failed write lets the other kinds go on.
    bool ok = true;
    for (int kind = 0; kind < 4; ++kind) {
        twdata::Writer w;
        twdata::TextureSet t;
        t.pages.resize(3);
        // The textures are added first because AddSprites needs the mark returned here.
        const twdata::Mark first = twdata::AddTextures(w, t);
        twdata::Sprite s;
        s.frames = {0, 1, 2};
        // Kind 1 shares one mask among its three frames; the others have a mask for each frame.
        // Every mask is 32 bytes of the same mixed bit pattern.
        s.masks.assign(kind == 1 ? 1 : 3, std::vector<uint8_t>(32, 0x5A));
        s.versioned = kind != 0;
        s.hasNineSlice = kind == 1;
        // The commas join all four assignments into one statement, so the whole group depends on
        // the if.
        if (kind == 2) s.type = 2, s.json = FixtureJson(), s.atlas = kFixtureAtlas, s.pageRecords = {{8, 8, 0}};
        if (kind == 3) s.type = 1, s.vectorData = twdata::VectorBlock({});
        twdata::SpriteSet set;
        set.sprites = {s};
        twdata::AddSprites(w, set, first);
        std::vector<uint8_t> bytes;
        if (!w.Build(&bytes)) return false;
        uint32_t record = 0;
        // A count word opens the chunk payload and the offset table follows, so the word at +4 is
        // the first sprite's offset from the start of the file.
        std::memcpy(&record, &bytes[w.ChunkOffset("SPRT") + 4], 4);
        std::vector<uint8_t> seed(4);
        // The top bit is free to act as a flag because file offsets this small never reach it. It
        // is set for all four kinds, the unversioned one included.
        const uint32_t head = record | 0x80000000u;
        std::memcpy(seed.data(), &head, 4);
        // The file follows the word unchanged. Its offsets still count from its own first byte, so
        // the record's offset must not be moved on by the 4 bytes in front.
        seed.insert(seed.end(), bytes.begin(), bytes.end());
        ok = Put("sprite_record", "kind" + std::to_string(kind), seed.data(), seed.size()) && ok;
    }
    return ok;
}

// Skeleton texts: the fixture's atlas and JSON (also the one with every
// constraint, deform and linked-mesh key), and a data-file payload of
// both scrambled as the writer stores them (lengths, page count, records, texts).
bool SkeletonSeeds() {
    // The plain texts go to the atlas and JSON targets as they are; only the skeleton_record seed
    // scrambles them. FixtureJson is called once more with other arguments for the "modes"
    // variant.
    const std::string json = FixtureJson();
    bool ok = Put("skeleton_atlas", "fixture", std::string(kFixtureAtlas));
    ok = Put("skeleton_json", "fixture", json) && ok;
    ok = Put("skeleton_json", "modes", FixtureJson("noScale", "\"shearX\":3")) && ok;
    ok = Put("skeleton_json", "features", FeatureJson()) && ok;
    const std::vector<uint8_t> j = twdata::ScrambleSkeletonText(json), a = twdata::ScrambleSkeletonText(kFixtureAtlas);
    // A header of 9 bytes: the JSON length at 0, the atlas length at 4 and the page count at 8.
    // The six numbers below add 24 bytes, so the JSON starts at byte 33 and the atlas directly
    // after it.
    std::vector<uint8_t> seed(9);
    // Taken from the scrambled texts, not the plain ones, because these are the bytes that are
    // stored.
    const uint32_t jl = uint32_t(j.size()), al = uint32_t(a.size());
    std::memcpy(seed.data(), &jl, 4);
    std::memcpy(seed.data() + 4, &al, 4);
    seed[8] = 2;
    // Three numbers for each page, so their count must stay at three times the page count in
    // seed[8].
    const int32_t records[6] = {64, 32, 0, 32, 32, 0};
    seed.insert(seed.end(), reinterpret_cast<const uint8_t*>(records), reinterpret_cast<const uint8_t*>(records) + 24);
    seed.insert(seed.end(), j.begin(), j.end());
    seed.insert(seed.end(), a.begin(), a.end());
    ok = Put("skeleton_record", "fixture", seed.data(), seed.size()) && ok;
    // Polygon collision: a square in a square, two crossing squares, a
    // concave polygon beside a triangle; each followed by a few test points.
    const std::vector<uint8_t> nested = {1, 1, 20, 20, 236, 20, 236, 236, 20, 236, 5, 5, 251, 5, 251, 251, 5, 251,
                                         0, 0, 0, 0, 40, 40, 80, 0, 0, 80};
    const std::vector<uint8_t> crossing = {1, 1, 10, 10, 246, 10, 246, 246, 10, 246, 10, 10, 246, 10, 246, 246,
                                           10, 246, 8, 0, 0, 0, 36, 0, 0, 36};
    const std::vector<uint8_t> concave = {3, 0, 0, 0, 20, 0, 20, 10, 10, 10, 10, 20, 0, 20, 15, 15, 25, 15, 20, 25,
                                          0, 0, 60, 60, 20, 20, 4, 4};
    ok = Put("skeleton_collision", "nested", nested.data(), nested.size()) && ok;
    ok = Put("skeleton_collision", "crossing", crossing.data(), crossing.size()) && ok;
    return Put("skeleton_collision", "concave", concave.data(), concave.size()) && ok;
}

// Font records in both layouts, with a page and kerning pairs: the first word
// is the record's offset (top bit: format version 17).
bool FontRecordSeeds() {
    // Kind 0 writes format version 17 and kind 1 version 14. The top bit set further down must
    // agree with that choice, since the font record target takes the version from the bit and not
    // from the file.
    bool ok = true;
    for (int kind = 0; kind < 2; ++kind) {
        twdata::Writer w;
        twdata::General g;
        g.version = kind == 0 ? 17 : 14;
        w.SetGeneral(g);
        twdata::TextureSet t;
        t.pages.resize(1);
        const twdata::Mark first = twdata::AddTextures(w, t);
        twdata::Font f;
        f.name = "fnt_seed";
        f.family = "Seed";
        f.page = 0;
        twdata::FontGlyphRecord a, v, box;
        a.ch = 'A', a.w = 5, a.h = 7, a.shift = 6;
        // The pair {'A', -2} is found when this glyph comes after an 'A'. The target looks up each
        // glyph with the one before it in the list, so having a directly ahead of v makes that
        // lookup succeed.
        v.ch = 'V', v.x = 6, v.w = 5, v.h = 7, v.shift = 6, v.pairs = {{-3, 1}, {'A', -2}};
        // The target adds 0x25AF to the text that it measures, so this glyph lets that character
        // be found in the font.
        box.ch = 0x25AF, box.x = 12, box.w = 4, box.h = 8, box.shift = 5;
        // The glyphs stand in rising order of character: 65, 86, 0x25AF.
        f.glyphs = {a, v, box};
        twdata::AddFonts(w, {f}, first);
        std::vector<uint8_t> bytes;
        if (!w.Build(&bytes)) return false;
        uint32_t record = 0;
        // Skips the count word to read the offset of the only font. The offset is less than the
        // file's size, so the target's modulo by that size plus 8 leaves it as it is.
        std::memcpy(&record, &bytes[w.ChunkOffset("FONT") + 4], 4);
        std::vector<uint8_t> seed(4);
        // Kind 0 sets the top bit and kind 1 leaves it clear, to match g.version above.
        const uint32_t head = record | (kind == 0 ? 0x80000000u : 0u);
        std::memcpy(seed.data(), &head, 4);
        seed.insert(seed.end(), bytes.begin(), bytes.end());
        ok = Put("font_record", "kind" + std::to_string(kind), seed.data(), seed.size()) && ok;
    }
    return ok;
}

// A shader chunk with a description pair, lone error texts, an empty entry
// and an extended tail: the first word is the chunk payload's offset.
bool ShaderChunkSeeds() {
    // One file holds three table slots: a shader with full descriptions for both stages, an empty
    // slot, and a shader whose vertex entry is bare text and whose pixel entry is absent.
    twdata::Writer w;
    twdata::Shader pair;
    pair.name = "sh_seed";
    pair.sources = {"// other"};
    pair.attributes = {"in_Position"};
    pair.vertex.constantBuffers = {{.name = "M", .slot = 0, .size = 64}};
    // A matrix of 4 by 4 four-byte floats takes 64 bytes, which is also the size of the buffer
    // declared above, so it fills that buffer exactly.
    pair.vertex.uniforms = {{.name = "_tw_Matrices", .size = 64, .columns = 4, .rows = 4}};
    pair.vertex.inputs = {{.semantic = "POSITION"}};
    pair.vertex.code = "void main() {}";
    pair.pixel.samplers = {{.name = "sampler__tw_BaseTexture", .slot = 1}};
    pair.pixel.code = "void main() {}";
    twdata::Shader text;
    text.name = "sh_text";
    text.vertexEntry = twdata::ShaderEntry::Text;
    text.vertexText = "0:1: error";
    text.pixelEntry = twdata::ShaderEntry::None;
    text.tailVersion = 2;
    twdata::AddShaders(w, {pair, {.empty = true}, text});
    std::vector<uint8_t> bytes;
    if (!w.Build(&bytes)) return false;
    // Here the word is the position of the chunk payload itself. The sprite and font seeds instead
    // read a record's offset out of the table.
    const uint32_t at = w.ChunkOffset("SHDR");
    std::vector<uint8_t> seed(4);
    std::memcpy(seed.data(), &at, 4);
    seed.insert(seed.end(), bytes.begin(), bytes.end());
    return Put("shader_chunk", "chunk", seed.data(), seed.size());
}

// An extension chunk: two packages (an empty slot between), files with
// functions, and options of every kind (the first word is the payload's offset).
bool ExtensionSeeds() {
    twdata::ExtensionPackage pk;
    pk.name = "Seed";
    pk.version = "1.0";
    twdata::ExtensionFunction f;
    f.name = "seed_fn";
    f.id = 3;
    f.externalName = "seed_fn";
    // Three argument types, so the target's GetArgType(argCount - 1) reads index 2, the last of
    // them.
    f.argTypes = {1, 2, 2};
    twdata::ExtensionFile file;
    file.fileName = "seed.so";
    file.initName = "seed_init";
    file.functions = {f};
    // An empty slot follows the real file, so the file table has a gap as the package table does.
    pk.files = {file, twdata::ExtensionFile{.empty = true}};
    // One option for each of the kinds 0, 1 and 2, with a text value that suits it. The target
    // decodes every option of a package that loads.
    pk.options = {{.name = "b", .value = "True", .kind = 0}, {.name = "r", .value = "0.1", .kind = 1},
                  {.name = "t", .value = "text", .kind = 2}};
    twdata::ExtensionPackage empty;
    empty.empty = true;
    twdata::Writer w;
    // The same package stands on both sides of the gap, so the reader has to carry on past an
    // empty slot to reach the second one.
    twdata::AddExtensions(w, {pk, empty, pk});
    std::vector<uint8_t> bytes;
    if (!w.Build(&bytes)) return false;
    const uint32_t at = w.ChunkOffset("EXTN");
    std::vector<uint8_t> seed(4);
    std::memcpy(seed.data(), &at, 4);
    seed.insert(seed.end(), bytes.begin(), bytes.end());
    return Put("extension_chunk", "chunk", seed.data(), seed.size());
}

// An effect chunk of two descriptions (the first word is the chunk payload's
// offset), and one description's JSON on its own (the top bit set).
bool EffectSeeds() {
    // The parameters differ in shape on purpose of coverage: "min" is one number where "max" is an
    // array, one uses "defaults" and the others "default", one has an "arraysize", and the last
    // element is the number 3 instead of an object.
    const char* json =
        R"({"name":"fx_seed","displayname":"Seed","type":"filter","parameters":[)"
        R"({"name":"f","type":"float","elements":2,"defaults":[1,2],"min":0,"max":[3,4]},)"
        R"({"name":"s","type":"sampler","elements":1,"default":"spr","options":"repeat|filter"},)"
        R"({"name":"b","type":"bool","elements":1,"arraysize":2,"default":[true,false]},3]})";
    twdata::Writer w;
    twdata::AddEffects(w, {{"fx_seed", json}, {"effect_other", R"({"name":"effect_other","type":"effect"})"}});
    std::vector<uint8_t> bytes;
    if (!w.Build(&bytes)) return false;
    const uint32_t at = w.ChunkOffset("FEDS");
    std::vector<uint8_t> seed(4);
    std::memcpy(seed.data(), &at, 4);
    seed.insert(seed.end(), bytes.begin(), bytes.end());
    // Only the flag is set and the low bits stay 0, since there is no chunk offset to give: the
    // JSON text starts right after this word.
    const uint32_t text = 0x80000000u;
    std::vector<uint8_t> jsonSeed(4);
    std::memcpy(jsonSeed.data(), &text, 4);
    // strlen leaves out the closing zero, so the text ends where the seed ends and a reader must
    // go by the length.
    jsonSeed.insert(jsonSeed.end(), json, json + std::strlen(json));
    return Put("effect_chunk", "chunk", seed.data(), seed.size()) &&
           Put("effect_chunk", "json", jsonSeed.data(), jsonSeed.size());
}

// A chunk with its payload's offset as the first word, as the chunk targets read it.
bool ChunkSeed(twdata::Writer& w, const char* tag, const std::string& target, const std::string& name) {
    // Build runs here, so callers add all of their content to the writer first. False is returned
    // both when the file cannot be built and when it cannot be written.
    std::vector<uint8_t> bytes;
    if (!w.Build(&bytes)) return false;
    const uint32_t at = w.ChunkOffset(tag);
    std::vector<uint8_t> seed(4);
    std::memcpy(seed.data(), &at, 4);
    seed.insert(seed.end(), bytes.begin(), bytes.end());
    return Put(target, name, seed.data(), seed.size());
}

// Tag tables (assets of several kinds, a shared tag, a repeated key) and
// language tables (two languages, one text missing; and no languages).
bool TagLanguageSeeds() {
    twdata::Writer tags;
    twdata::TagChunk t;
    t.names = {"enemy", "boss", "flying"};
    // The key of type 1 and index 3 comes twice, with {"enemy", "flying"} first and {"boss"} last,
    // so a reader has to settle what a repeated key does.
    t.assets = {{.type = 1, .index = 3, .tags = {"enemy", "flying"}},
                {.type = 0, .index = 0, .tags = {"enemy"}},
                {.type = 13, .index = 2, .tags = {"boss", "enemy"}},
                {.type = 1, .index = 3, .tags = {"boss"}}};
    twdata::AddTags(tags, t);
    twdata::Writer languages;
    twdata::LanguageChunk l;
    l.entries = {"title", "start", "quit"};
    // The second language has two texts for three entries, so "quit" has no German text.
    l.languages = {{"English", "GB", {"Zandorin", "Start", "Quit"}}, {"Deutsch", "DE", {"Zandorin", "Los"}}};
    twdata::AddLanguages(languages, l);
    twdata::Writer none;
    twdata::LanguageChunk empty;
    empty.entries = {"title"};
    twdata::AddLanguages(none, empty);
    // The && chain stops at the first seed that fails, unlike the functions that gather their
    // results in ok.
    return ChunkSeed(tags, "TAGS", "tags_chunk", "tags") && ChunkSeed(languages, "LANG", "lang_chunk", "languages") &&
           ChunkSeed(none, "LANG", "lang_chunk", "no_languages");
}

// Path tables (straight and smooth, open and closed, an empty slot, a
// nameless path, a precision beyond 8) and timeline tables (moments in and
// out of step order, an empty slot, a nameless timeline).
bool PathTimelineSeeds() {
    twdata::Writer paths;
    twdata::PathRecord straight;
    straight.name = "pth_square";
    straight.points = {{0, 0, 100}, {32, 0, 100}, {32, 32, 50}, {0, 32, 50}};
    // A copy of the square, so the four points carry over and only the name, kind, closed flag and
    // precision change. deep is in turn a copy of this one and so is smooth and open as well.
    twdata::PathRecord smooth = straight;
    smooth.name = "pth_round";
    smooth.kind = 1;
    smooth.closed = 0;
    smooth.precision = 8;
    twdata::PathRecord deep = smooth;
    deep.named = false;
    deep.precision = 40;
    twdata::PathRecord gap;
    gap.empty = true;
    // The gap takes slot 2, so the last path has index 3 although only three paths have content.
    twdata::AddPaths(paths, {straight, smooth, gap, deep});
    twdata::Writer timelines;
    twdata::Timeline walk;
    walk.name = "tl_walk";
    // Steps rise through 0, 10 and 30, and code entry 0 is used twice. The second timeline below
    // puts step 5 ahead of step 2, which breaks that order.
    walk.moments = {{.step = 0, .codeIndex = 0}, {.step = 10, .codeIndex = 1}, {.step = 30, .codeIndex = 0}};
    twdata::Timeline backwards;
    backwards.named = false;
    backwards.moments = {{.step = 5, .codeIndex = 0}, {.step = 2, .codeIndex = 0}};
    twdata::Timeline none;
    none.empty = true;
    twdata::AddTimelines(timelines, {walk, none, backwards});
    return ChunkSeed(paths, "PATH", "paths_chunk", "paths") &&
           ChunkSeed(timelines, "TMLN", "timelines_chunk", "timelines");
}

// Data-structure texts: one of each kind from the writers (every value kind
// the form carries, nested arrays), and a map in the older colon form.
bool DsTextSeeds() {
    // Takes ownership of the text: it is freed whether or not the write worked. A null text counts
    // as a failure and is never made into a string, because the test comes first in the condition.
    const auto put = [](const char* name, char* text) {
        const bool ok = text != nullptr && Put("ds_text", name, std::string(text));
        MemFree(text);
        return ok;
    };
    bool ok = true;
    CDS_List list;
    for (auto& entry : SampleValues()) list.Add(entry.second);
    ok = put("list", list.WriteToString()) && ok;
    CDS_List empty;
    ok = put("list_empty", empty.WriteToString()) && ok;
    CDS_Stack stack;
    stack.Push(RValue(1.0));
    stack.Push(Text("top"));
    ok = put("stack", stack.WriteToString()) && ok;
    CDS_Queue queue;
    for (double d : {1.0, 2.0, 3.0}) queue.Enqueue(RValue(d));
    RValue out;
    // One of the three values is taken out before the text is written, so the queue is saved after
    // its front has moved, with 2 and 3 left in it.
    queue.Dequeue(&out);
    ok = put("queue", queue.WriteToString()) && ok;
    CDS_Map map;
    map.Add(Text("name"), Text("Zandorin"));
    map.Add(RValue(2.0), ArrayOf({RValue(1.0), Text("x")}));
    ok = put("map", map.WriteToString()) && ok;
    CDS_Priority priority;
    priority.Add(Text("low"), RValue(1.0));
    priority.Add(Text("high"), RValue(9.0));
    ok = put("priority", priority.WriteToString()) && ok;
    CDS_Grid grid(3, 2);
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 2; ++y) {
            // Gives each cell its own value, 0, 1, 10, 11, 20 and 21, so that swapped columns and
            // rows would show in the text.
            RValue v(static_cast<double>(x * 10 + y));
            grid.StoreCell(grid.CellAt(x, y), &v);
        }
    ok = put("grid", grid.WriteToString()) && ok;
    ok = Put("ds_text", "map_colon", std::string("1:61:3FF0000000000000,3:6B:7879,0:4000000000000000:")) && ok;
    return ok;
}

// JSON texts: objects with every value kind, the tagged strings, nested
// arrays, escapes, a byte-order mark and text that is no JSON.
bool JsonSeeds() {
    const char* const texts[][2] = {
        {"object", R"({"a": 1, "b": [1, 2.5, "x", null, true], "c": {"d": false, "e": {}}, "z": null})"},
        {"tagged", R"({"i": "@i64@20000000000001$i64$", "n": "@@nan$$", "p": "@@infinity$$", "m": "@@-infinity$$"})"},
        {"numbers", R"({"big": 3000000000, "neg": -9223372036854775808, "r": 1e300, "t": 0.1})"},
        {"array", "[1, [2, [3, [4]]], {\"k\": \"v\"}]"},
        {"escapes", R"({"s": "quote \" back \\ \u00e9 \ud83d\ude00 \n"})"},
        {"bom", "\xEF\xBB\xBF{\"k\": 1}"},
        {"text", "hello, \"world\""},
    };
    bool ok = true;
    // Each text is written twice under the same name, once for json_decode and once for
    // json_parse, so both targets start from equal input.
    for (const auto& t : texts)
        ok = Put("json_decode", t[0], std::string(t[1])) && Put("json_parse", t[0], std::string(t[1])) && ok;
    return ok;
}

// Machine-bound map texts written on the fuzz target's machine: maps of
// every JSON value kind, nested ones, and the empty map of a missing index.
bool SecureMapSeeds() {
    // Must be set before the first DsSecure_SaveText, because the saved text depends on the
    // machine. The target has to use the same id for these seeds to be accepted.
    DsSecure_SetMachineId("fuzz machine");
    const char* const texts[][2] = {
        {"object", R"({"a": 1, "b": [1, 2.5, "x", null, true], "c": {"d": false, "e": {}}})"},
        {"tagged", R"({"i": "@i64@20000000000001$i64$", "n": "@@nan$$", "p": "@@infinity$$"})"},
        {"escapes", R"({"s": "quote \" back \\ \u00e9 \n"})"},
    };
    bool ok = true;
    for (const auto& t : texts) {
        // A negative index means that the JSON gave no map. It is checked before saving, since
        // SaveText(-1) yields a text as well, as the "empty" seed shows, and the failure would
        // pass unnoticed.
        const int32_t map = DsMap_FromJsonString(t[1], -1);
        ok = map >= 0 && Put("secure_map", t[0], DsSecure_SaveText(map)) && ok;
    }
    ok = Put("secure_map", "empty", DsSecure_SaveText(-1)) && ok;
    // Drops the id set above so that it does not stay in force for the seed functions that run
    // after this one.
    DsSecure_SetMachineId(nullptr);
    return ok;
}

// WAV images of each accepted layout, one with LIST and odd-sized chunks.
bool WavSeeds() {
    using namespace audio_test;
    auto put = [](const char* name, const std::vector<uint8_t>& image) {
        return Put("wav", name, image.data(), image.size());
    };
    bool ok = put("mono16", Wav16(Sine16(440.0, 0.5, 8000, 64), 1, 8000));
    ok = put("stereo16", Wav16(Sine16(440.0, 0.5, 8000, 32, 2), 2, 8000)) && ok;
    // Five bytes of data make an odd-sized chunk, which the RIFF format follows with a padding
    // byte that the size does not count.
    ok = put("mono8", WavFile({FmtChunk(1, 1, 8000, 8), {"data", {0, 64, 128, 192, 255}}})) && ok;
    // The LIST chunk stands ahead of the format chunk and has an odd size of 5, so a reader that
    // expects the format first, or forgets the padding byte, loses its place.
    ok = put("stereo8_list", WavFile({{"LIST", {'I', 'N', 'F', 'O', 'x'}}, FmtChunk(1, 2, 11025, 8),
                                      {"data", {0, 255, 128, 128}}})) && ok;
    return ok;
}

// A short Ogg/Vorbis tone made with oggenc from a WAV written here (empty
// when oggenc is missing: the Ogg seeds are then left out).
std::vector<uint8_t> OggTone() {
    using namespace audio_test;
    // The two scratch files lie directly in the root folder, which the seed functions run earlier
    // by main have already made through Put.
    const std::string base = g_root + "/tone_for_ogg";
    // 4000 samples at 8000 a second give half a second of tone.
    const std::vector<uint8_t> wav = Wav16(Sine16(440.0, 0.5, 8000, 4000), 1, 8000);
    FILE* f = std::fopen((base + ".wav").c_str(), "wb");
    if (f == nullptr) return {};
    std::fwrite(wav.data(), 1, wav.size(), f);
    std::fclose(f);
    std::vector<uint8_t> ogg;
    const std::string cmd = "oggenc -Q -o '" + base + ".ogg' '" + base + ".wav' 2>/dev/null";
    // Only an exit status of 0 leads to reading the output; otherwise ogg stays empty, which the
    // caller takes to mean that there is no Ogg seed.
    if (std::system(cmd.c_str()) == 0)
        if (FILE* in = std::fopen((base + ".ogg").c_str(), "rb")) {
            uint8_t chunk[4096];
            size_t n = 0;
            while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0) ogg.insert(ogg.end(), chunk, chunk + n);
            std::fclose(in);
        }
    // Both files are removed whatever happened above; removing one that was never made only
    // returns an error, which is ignored.
    std::remove((base + ".wav").c_str());
    std::remove((base + ".ogg").c_str());
    return ogg;
}

// Sound, audio-group and audio-data chunks (the sound-chunk target reads
// their payload offsets from the last 12 bytes), and Ogg data on its own.
bool SoundSeeds() {
    using namespace audio_test;
    const std::vector<uint8_t> ogg = OggTone();
    twdata::Writer w;
    // Holds the sound records, audio blobs and group names themselves. The three tables built
    // below contain just a count and offsets into this chunk, so each mark must be taken with
    // Here() right before its record is written.
    twdata::Payload& data = w.AddRawChunk("XDAT");
    const uint32_t flags[4] = {101, 102, 103, 0};
    std::vector<twdata::Mark> entries, blobs, groups;
    for (int i = 0; i < 4; ++i) {
        entries.push_back(data.Here());
        const std::string name = "snd" + std::to_string(i);
        // The last two numbers pick a group and a blob, and stay within the two of each written
        // below: sound 0 has group 0 and blob 0, sounds 1 and 2 have group 0 and blob 1, and sound
        // 3 has 1 for both.
        data.Text(w.AddString(name)).U32(flags[i]).U32(0).Text(w.AddString(name + ".ogg")).U32(0).F32(1.0f).U32(0)
            .I32(i == 3 ? 1 : 0).I32(i == 0 ? 0 : 1);
    }
    const std::vector<uint8_t> wav = Wav16(Sine16(440.0, 0.5, 8000, 64), 1, 8000);
    // Without oggenc the second blob is just a length of 0. It is still written so that the count
    // of 2 in AUDO and the sounds' index 1 stay valid. Align(4) starts the next item on a word
    // boundary after data of any length.
    for (const std::vector<uint8_t>* a : {&wav, &ogg}) {
        blobs.push_back(data.Here());
        data.U32(static_cast<uint32_t>(a->size())).Bytes(*a).Align(4);
    }
    for (const char* g : {"audiogroup_default", "music"}) {
        groups.push_back(data.Here());
        data.Text(w.AddString(g));
    }
    twdata::Payload& sond = w.AddRawChunk("SOND");
    // Five slots for four sounds: the fifth is the zero offset written after the loop, an empty
    // slot.
    sond.U32(5);
    for (const twdata::Mark& m : entries) sond.Offset(m);
    sond.U32(0);
    twdata::Payload& agrp = w.AddRawChunk("AGRP");
    agrp.U32(2);
    for (const twdata::Mark& m : groups) agrp.Offset(m);
    twdata::Payload& audo = w.AddRawChunk("AUDO");
    audo.U32(2);
    for (const twdata::Mark& m : blobs) audo.Offset(m);
    std::vector<uint8_t> bytes;
    if (!w.Build(&bytes)) return false;
    for (const char* tag : {"SOND", "AGRP", "AUDO"}) {
        const uint32_t at = w.ChunkOffset(tag);
        // Lowest byte first, so an offset of 0x1234 is stored as 34 12 00 00. The three offsets
        // come after the whole file, in the order SOND, AGRP, AUDO; the reader must look for them
        // in that order.
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(at >> (8 * i)));
    }
    bool ok = Put("sound_chunks", "three_chunks", bytes.data(), bytes.size());
    // A missing Ogg tone is not a failure, so ok is left alone and the run can still succeed.
    if (!ogg.empty()) ok = Put("ogg", "tone", ogg.data(), ogg.size()) && ok;
    return ok;
}

// Small clips in a lossless and a lossy codec, each in its own container.
bool VideoSeeds() {
    const std::vector<uint32_t> colours = {0xFF0000, 0x00FF00, 0x0000FF};
    const clipwriter::Clip clips[] = {
        {"matroska", AV_CODEC_ID_FFV1, AV_PIX_FMT_0RGB32, 16, 16, 10, colours},
        {"avi", AV_CODEC_ID_MPEG4, AV_PIX_FMT_YUV420P, 16, 16, 10, colours},
    };
    // Runs parallel to clips: entry i names the file for clip i, so the two lists must keep the
    // same order and length.
    const char* names[] = {"ffv1.mkv", "mpeg4.avi"};
    const std::string folder = g_root + "/video_decode";
    // clipwriter::Write makes the files itself and does not go through Put, so the folders have to
    // be created here first.
    mkdir(g_root.c_str(), 0755);
    mkdir(folder.c_str(), 0755);
    bool ok = true;
    for (size_t i = 0; i < 2; ++i) ok = clipwriter::Write(folder + "/" + names[i], clips[i]) && ok;
    // Sound tracks: a WAV file is a clip with one audio stream, in mono and
    // in stereo at another rate.
    const std::vector<uint8_t> mono = audio_test::Wav16(audio_test::Sine16(440.0, 0.5, 8000, 400), 1, 8000);
    const std::vector<uint8_t> stereo =
        audio_test::Wav16(audio_test::Sine16(440.0, 0.5, 44100, 300, 2), 2, 44100);
    ok = Put("video_sound", "mono8000.wav", mono.data(), mono.size()) && ok;
    ok = Put("video_sound", "stereo44100.wav", stereo.data(), stereo.size()) && ok;
    return ok;
}

// Curves, sequences with every track kind, and a sprite's sequence block:
// the first word is the chunk payload's (or the record's) offset; the
// sequence chunk's has the top bit set (two curves stand in the table).
twdata::AnimCurve SeedCurve(int32_t type) {
    // Only type 0 gets a name, so the other curves also cover the nameless case. The points run in
    // rising order from 0 through 0.5 to 1, and both channels are copies of the same one.
    twdata::AnimCurve c;
    c.name = type == 0 ? "ease" : "";
    twdata::CurveChannel ch;
    ch.name = "x";
    ch.type = type;
    ch.iterations = 4;
    ch.points = {{0, 0, 0, 0, 0.2f, 1}, {0.5f, 3, -0.1f, 0, 0.1f, 0}, {1, 1, -0.2f, -1, 0, 0}};
    c.channels = {ch, ch};
    return c;
}

twdata::Sequence SeedSequence() {
    twdata::Sequence q;
    q.name = "seq_seed";
    q.length = 30;
    q.loopmode = 1;
    // Builds a keyframe from its start frame, length, stretch flag and channels; the channels are
    // moved in because the parameter is already a copy.
    auto key = [](float frame, float length, uint32_t stretch, std::vector<twdata::SequenceChannel> channels) {
        twdata::SequenceKeyframe k;
        k.frame = frame;
        k.length = length;
        k.stretch = stretch;
        k.channels = std::move(channels);
        return k;
    };
    twdata::SequenceChannel plain, curved, embedded, text;
    plain.index = 1;
    plain.value = 2;
    curved.channel = 1;
    // Refers to a curve by its index in the curve table, while embedded below carries its curve
    // along in the key. Together with plain, these are three ways for a channel to get its value.
    curved.curve = 1;
    embedded.channel = 2;
    embedded.embedded = {SeedCurve(2)};
    text.text = "words";
    text.wrap = 1;
    std::vector<twdata::SequenceTrack> tracks;
    for (const char* kind : {"GraphicTrack", "AudioTrack", "RealTrack", "ColourTrack", "BoolTrack", "StringTrack",
                             "SequenceTrack", "SpriteFramesTrack", "InstanceTrack", "TextTrack", "ParticleTrack"}) {
        twdata::SequenceTrack t;
        t.kind = kind;
        t.interpolation = 1;
        // Real and colour tracks get all three channel forms in their first key. The other kinds
        // get a single channel, which is the text one for TextTrack and the plain one for the
        // rest.
        const bool parameter = std::strcmp(kind, "RealTrack") == 0 || std::strcmp(kind, "ColourTrack") == 0;
        t.keys = {key(0, 10, 0, parameter ? std::vector<twdata::SequenceChannel>{plain, curved, embedded}
                                          : std::vector<twdata::SequenceChannel>{std::strcmp(kind, "TextTrack") == 0 ? text : plain}),
                  key(10, 1, 1, {plain}), key(20, 1, 1, {plain})};
        tracks.push_back(t);
    }
    // The indices follow the order of the kind names in the loop: 2 is RealTrack and 3 is
    // ColourTrack, and further down 0, 1, 4 and 5 are the graphic, audio, bool and string tracks.
    // Inserting a kind near the front of that list would shift them all.
    tracks[2].ownedCurves = {SeedCurve(1)};
    tracks[3].tags = {{0, 0}, {1, 0}, {2, 0}};
    twdata::SequenceTrack clip;
    clip.kind = "ClipMaskTrack";
    twdata::SequenceTrack mask;
    mask.kind = "ClipMask_Mask";
    // Children are copies, so the track also remains at the top level and appears in the sequence
    // twice.
    mask.children = {tracks[0]};
    twdata::SequenceTrack subject;
    subject.kind = "ClipMask_Subject";
    subject.children = {tracks[1]};
    clip.children = {mask, subject};
    twdata::SequenceTrack group;
    group.kind = "GroupTrack";
    group.children = {tracks[4], tracks[5]};
    tracks.push_back(clip);
    tracks.push_back(group);
    q.tracks = tracks;
    twdata::SequenceMessage m;
    // Just short of the length of 30, so the message lies inside the sequence but would land on
    // its end if the frame were rounded.
    m.frame = 29.9999f;
    m.channels = {{0, {"hello", "there"}}};
    q.messages = {m};
    twdata::SequenceMoment moment;
    moment.frame = 3;
    moment.channels = {{0, "scr_moment"}, {1, ""}};
    q.moments = {moment};
    q.eventFunctions = {{0, "scr_create"}, {-1, "scr_other"}};
    return q;
}

bool SequenceSeeds() {
    auto seedAt = [](const std::vector<uint8_t>& bytes, uint32_t word) {
        std::vector<uint8_t> seed(4);
        std::memcpy(seed.data(), &word, 4);
        seed.insert(seed.end(), bytes.begin(), bytes.end());
        return seed;
    };
    twdata::Writer w;
    // The curves go into the same file as the sequences, at indices 0 to 2, so the link to curve 1
    // in SeedSequence has an entry there.
    twdata::AddAnimCurves(w, {SeedCurve(0), SeedCurve(1), SeedCurve(2)});
    // The second sequence is left at its defaults, so the table also holds one without tracks.
    twdata::AddSequences(w, {SeedSequence(), twdata::Sequence()});
    std::vector<uint8_t> bytes;
    if (!w.Build(&bytes)) return false;
    const std::vector<uint8_t> curves = seedAt(bytes, w.ChunkOffset("ACRV"));
    const std::vector<uint8_t> sequences = seedAt(bytes, w.ChunkOffset("SEQN") | 0x80000000u);
    twdata::Writer sw;
    twdata::Sprite sprite;
    sprite.hasSequence = true;
    twdata::Sequence own = SeedSequence();
    // The sprite's file has no curve table, so links to one are set to -1. Going over the
    // top-level tracks is enough: the nested ones are copies of graphic, audio, bool and string
    // tracks, whose keys never use the linked channel.
    for (twdata::SequenceTrack& t : own.tracks)
        for (twdata::SequenceKeyframe& k : t.keys)
            for (twdata::SequenceChannel& c : k.channels) c.curve = -1;
    own.tracks[2].ownedCurves.clear();
    sprite.sequenceRecord = {own};
    twdata::SpriteSet set;
    set.sprites = {sprite};
    // An empty mark will do because this sprite has no frames and the file no textures.
    twdata::AddSprites(sw, set, twdata::Mark{});
    std::vector<uint8_t> spriteBytes;
    if (!sw.Build(&spriteBytes)) return false;
    uint32_t record = 0, block = 0;
    // Two steps lead to the sequence: the word after the sprite count gives the record, and the
    // word at byte 76 of the record gives its sequence block. Both offsets count from the start of
    // the file. If the writer's sprite layout changes, the 76 must change with it.
    std::memcpy(&record, &spriteBytes[sw.ChunkOffset("SPRT") + 4], 4);
    std::memcpy(&block, &spriteBytes[record + 76], 4);
    // The 4 steps over the first word of the block, so the target starts at the sequence record
    // itself.
    const std::vector<uint8_t> spriteSeed = seedAt(spriteBytes, block + 4);
    return Put("animcurve_chunk", "curves", curves.data(), curves.size()) &&
           Put("sequence_chunk", "sequences", sequences.data(), sequences.size()) &&
           Put("sprite_sequence", "sprite", spriteSeed.data(), spriteSeed.size());
}

// Seeds of the network targets that talk to a loopback peer: the WebSocket
// client (server frames are unmasked), HTTP responses, the client's handshake
// and a server's receive path (client frames are masked).
bool NetworkPeerSeeds() {
    // Lets the runtime's own writer build the frame, so lengths and masks are consistent. The
    // payload's size is passed on, so it may contain zero bytes.
    auto frame = [](int opcode, const std::string& payload, bool mask) {
        std::vector<uint8_t> out;
        WebSocket_AppendFrame(out, opcode, reinterpret_cast<const uint8_t*>(payload.data()),
                              static_cast<int64_t>(payload.size()), mask);
        return std::string(out.begin(), out.end());
    };
    // Three words stand ahead of the payload: a marker, 12, which is also the size of this header
    // in bytes, and the payload's length. "one" therefore becomes 15 bytes.
    auto packet = [](const std::string& payload) {
        const uint32_t words[3] = {0xDEADC0DEu, 12, static_cast<uint32_t>(payload.size())};
        return std::string(reinterpret_cast<const char*>(words), 12) + payload;
    };
    bool ok = true;
    // Fragments: a text frame without FIN, then its continuation.
    std::string fragments = frame(1, "part1", false) + frame(0, "part2", false);
    // Clears the FIN bit of the first frame, 0x81 to 0x01, since the frame writer sets it. Only
    // byte 0 is touched, so the continuation frame keeps its FIN bit and ends the message.
    fragments[0] = static_cast<char>(fragments[0] & 0x7F);
    // Text, ping and binary frames, the split message and last a close frame. The 300-byte payload
    // is above 125 and so needs the longer 16-bit length form. The close payload 0x0F 0xA1 is
    // status 4001, high byte first. The close must stay last, as it ends the conversation.
    const std::string serverFrames = frame(1, "hello", false) + frame(9, "ping", false) +
                                     frame(2, std::string(300, 'b'), false) + fragments +
                                     frame(8, "\x0f\xa1", false);
    ok = Put("websocket_client", "frames", "\x41" + serverFrames) && ok;
    ok = Put("websocket_client", "answer",
             "\x20HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
             "Sec-WebSocket-Accept: @ACCEPT@\r\n\r\n" + serverFrames) && ok;
    ok = Put("websocket_client", "refused", std::string("\x00HTTP/1.1 400 Bad Request\r\n\r\n")) && ok;

    // "continue" puts an interim 100 answer ahead of the real one, and "cut" promises 99999999
    // bytes but sends three, so its body can never be completed.
    const char* responses[][2] = {
        {"length", "\x00HTTP/1.1 200 OK\r\nContent-Length: 5\r\nX-Dup: first\r\nX-Dup: second\r\n\r\nhello"},
        {"chunked", "\x01HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"},
        {"to_close", "\x02HTTP/1.1 404 Not Found\r\nConnection: close\r\n\r\nmissing"},
        {"continue", "\x01HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"},
        {"redirect", "\x00HTTP/1.1 302 Found\r\nLocation: /other\r\nContent-Length: 0\r\n\r\n"},
        {"cut", "\x06HTTP/1.1 200 OK\r\nContent-Length: 99999999\r\n\r\nabc"},
    };
    for (const auto& r : responses) ok = Put("http_response", r[0], std::string(r[1])) && ok;

    ok = Put("handshake", "packets", "\x03" + packet("one") + packet("second packet")) && ok;
    ok = Put("handshake", "greeting_only", std::string("\x01") + "TW:SOCKETGREETING") && ok;
    ok = Put("handshake", "bare", std::string("\x00") + "TW:SOCKETGREETING" + '\0') && ok;

    // Server kinds by the first byte's low bits: 0 framed TCP, 1 raw TCP, 2
    // framed WebSocket, 3 raw WebSocket; 4 puts the upgrade in front, 8 the login.
    ok = Put("server_receive", "tcp_framed", std::string("\x08\x00") + packet("up") + packet("again")) && ok;
    ok = Put("server_receive", "tcp_login", std::string("\x00\x00") + packet("before the login")) && ok;
    ok = Put("server_receive", "tcp_raw", std::string("\x01\x00") + "raw bytes") && ok;
    ok = Put("server_receive", "ws_framed",
             std::string("\x0e\x00") + frame(2, packet("up"), true) + frame(9, "ping", true) +
                 frame(8, "\x03\xe8", true)) && ok;
    std::string clientFragments = frame(1, "part1", true) + frame(0, "part2", true);
    // As for the server's fragments, this takes FIN off the first frame. The mask flag is in the
    // second byte and is not affected.
    clientFragments[0] = static_cast<char>(clientFragments[0] & 0x7F);
    ok = Put("server_receive", "ws_raw", std::string("\x07\x01") + frame(1, "hello", true) + clientFragments) && ok;
    ok = Put("server_receive", "ws_upgrade",
             std::string("\x02\x00") + "GET / HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n") && ok;
    return ok;
}

// Seeds of the network targets: frames, packets, datagrams, requests and headers.
bool NetworkSeeds() {
    bool ok = true;
    std::vector<uint8_t> frames;
    const std::string hello = "hello";
    WebSocket_AppendFrame(frames, 1, reinterpret_cast<const uint8_t*>(hello.data()), 5, true);
    // A ping may be empty: the null pointer goes with a length of 0.
    WebSocket_AppendFrame(frames, 9, nullptr, 0, true);
    std::vector<uint8_t> big(300, 'b');
    WebSocket_AppendFrame(frames, 2, big.data(), 300, true);
    ok = Put("websocket_frame", "text_ping_binary", std::string(1, '\x07') + std::string(frames.begin(), frames.end())) && ok;
    std::vector<uint8_t> pieces;
    std::vector<uint8_t> first(3, 'a');
    // Overwrites the first byte of the payload, which is used for both frames below, so each
    // carries 1, 'a', 'a'.
    first[0] = 0x01;  // continuation frames follow
    WebSocket_AppendFrame(pieces, 1, first.data(), 3, true);
    // Turns the finished frame into an opening fragment. It can use index 0 because this frame was
    // the first to go into pieces.
    pieces[0] &= 0x7F;
    WebSocket_AppendFrame(pieces, 0, first.data(), 3, true);
    // The payload is close status 1000, a normal end, high byte first.
    WebSocket_AppendFrame(pieces, 8, reinterpret_cast<const uint8_t*>("\x03\xe8"), 2, true);
    ok = Put("websocket_frame", "fragments_close", std::string(1, '\x05') + std::string(pieces.begin(), pieces.end())) && ok;

    std::string packets = "\x01\x05";
    for (const char* payload : {"one", "second packet"}) {
        // strlen leaves out the closing zero, and so does the append below, so the length matches
        // the bytes that follow: 13 for "second packet", 25 with its header.
        const uint32_t words[3] = {0xDEADC0DEu, 12, static_cast<uint32_t>(std::strlen(payload))};
        packets.append(reinterpret_cast<const char*>(words), 12);
        packets += payload;
    }
    ok = Put("packet_stream", "two_packets", packets) && ok;
    ok = Put("packet_stream", "raw", std::string("\x00\x10") + std::string(100, 'r')) && ok;

    for (int type = 0; type <= 2; ++type) {
        // Sixteen zero bytes with the low bytes of the second, third and fourth little-endian word
        // set to the type, 7 and 5. With the leading byte a seed is 17 bytes long.
        std::string d(16, '\0');
        d[4] = static_cast<char>(type);
        d[8] = 7;
        d[12] = 5;
        ok = Put("rely_datagram", "type" + std::to_string(type), std::string(1, '\x01') + d) && ok;
    }
    ok = Put("upgrade_request", "rfc",
             std::string("GET /chat HTTP/1.1\r\nHost: server.example.com\r\nUpgrade: websocket\r\n"
                         "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n")) &&
         ok;
    ok = Put("upgrade_request", "url", std::string("wss://host:8443/a/b")) && ok;
    ok = Put("http_headers", "response",
             std::string("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nX-Dup: first\r\nX-Dup: second\r\n\r\n")) &&
         ok;
    // Called before ok is looked at, so the seeds for loopback peers are written even when one
    // above failed.
    return NetworkPeerSeeds() && ok;
}

// Emitter and system assets: the first word is the chunk payload's offset.
bool ParticleSeeds() {
    auto seedAt = [](const std::vector<uint8_t>& bytes, uint32_t word) {
        std::vector<uint8_t> seed(4);
        std::memcpy(seed.data(), &word, 4);
        seed.insert(seed.end(), bytes.begin(), bytes.end());
        return seed;
    };
    twdata::ParticleEmitterAsset stream, burst;
    stream.name = "em_stream";
    stream.number = 2;
    stream.regionShape = 1;
    stream.distribution = 1;
    stream.lifeMin = 3, stream.lifeMax = 6;
    stream.deathType = 1, stream.deathNumber = -2;
    burst.mode = 1;
    burst.number = 20;
    burst.regionShape = 3;
    burst.distribution = 2;
    burst.gravity = 0.5f;
    burst.speed[0] = 1, burst.speed[1] = 3, burst.speed[3] = 0.5f;
    twdata::ParticleSystemAsset both, none;
    both.name = "ps_both";
    // Only emitters 0 and 1 are written to the file, so index 7 points past the table and the
    // reader has to cope with it.
    both.emitters = {0, 1, 7};
    twdata::Writer w;
    twdata::AddParticleEmitters(w, {stream, burst});
    // The second system has neither a name nor emitters set, which covers the empty list.
    twdata::AddParticleSystems(w, {both, none});
    std::vector<uint8_t> bytes;
    if (!w.Build(&bytes)) return false;
    const std::vector<uint8_t> emitters = seedAt(bytes, w.ChunkOffset("PSEM"));
    const std::vector<uint8_t> systems = seedAt(bytes, w.ChunkOffset("PSYS"));
    return Put("psem_chunk", "emitters", emitters.data(), emitters.size()) &&
           Put("psys_chunk", "systems", systems.data(), systems.size());
}

// Rollback states: value records (the first byte 0) with sharing, a cycle
// and every plain kind, and an instance section (first byte 1) of two
// detached-readable records.
bool RollbackSeeds() {
    bool ok = true;
    // Puts the mode byte in front of the writer's bytes; the target tells values (0) from instance
    // sections (1) by it.
    auto put = [&](const char* name, uint8_t mode, const RollbackWriteBuffer& b) {
        std::vector<uint8_t> seed(1, mode);
        seed.insert(seed.end(), b.bytes.begin(), b.bytes.end());
        ok = Put("rollback_state", name, seed.data(), seed.size()) && ok;
    };
    RValue shared;
    ZVObjectBase* inner = JS_CreateObject(&shared);
    RValue text;
    RValue_InitString(&text, "text");
    inner->AddRValue("name", &text);
    // Makes the struct a member of itself. A writer that followed every reference without noting
    // what it had already written would never finish here.
    inner->AddRValue("self", &shared);
    RValue list;
    list.kind = VALUE_ARRAY;
    list.arr = Array_Create(4);
    // The same struct fills two items, so the record has to keep it as one shared object and not
    // as two copies.
    list.arr->items[0] = shared;
    list.arr->items[1] = shared;
    list.arr->items[2] = RValue(2.5);
    list.arr->items[3].InitRef(100001);
    RollbackStateWriter writer;
    RollbackWriteBuffer values;
    writer.WriteValue(values, nullptr, list);
    put("shared_struct_array", 0, values);
    RollbackWriteBuffer section;
    // The number of instances that follow; it must match the loop below.
    section.I32(2);
    // One writer serves both instances, which carry the same list, so sharing across records is
    // covered as well as within one.
    RollbackStateWriter instances;
    for (int i = 0; i < 2; ++i) {
        auto* instance = new CInstance(10.0f * i, 5.0f, 0, 0, false);
        instance->AddRValue("list", &list);
        instances.WriteInstance(section, instance);
        delete instance;
    }
    put("two_instances", 1, section);
    return ok;
}

// Runs of particle builtin calls (see physics_particle_builtins_fuzz.cpp: an
// operation byte, then a byte per argument picking an edge value or a buffer).
bool PhysicsParticleSeeds() {
    const uint8_t group[] = {12, 0, 0, 13, 13, 0, 0, 0, 0, 0, 1, 1, 0,  // group_begin at (100, 100)
                             14, 12, 12, 0,                             // group_box 10 x 10
                             17, 0,                                     // group_end, a frame
                             10, 200, 1, 8,                             // get_data into the grow buffer, flags 31
                             52, 1, 0, 1, 2, 3, 3, 26, 0, 1};           // draw_ext, sub-image -1, angle 0.0005
    const uint8_t bad[] = {12, 0, 0, 13, 13, 0, 0, 0, 0, 0, 1, 1, 0, 14, 21, 21, 0, 17,  // a box of 1e30
                           44, 0, 25, 1, 0, 0, 0, 1, 0};                                 // a NaN position
    // Groups of every behaviour at once, solid and rigid, touching, stepped;
    // then the flags of them all and of one group changed and stepped again.
    const uint8_t every[] = {12, 230, 0xFF, 0x3F, 230, 3, 0, 13, 13, 0, 12, 0, 0, 0, 1, 1, 0,    // group_begin
                             14, 12, 12, 0, 17, 0,                                             // box, end, frame
                             12, 230, 0x39, 0x2D, 230, 1, 0, 13, 13, 0, 0, 0, 0, 0, 1, 1, 0,  // a solid one on it
                             14, 12, 12, 0, 17, 0, 0, 0,                                       // box, end, frames
                             6, 0, 230, 0x10, 0x00, 0, 0,                                      // every particle elastic
                             76, 0, 230, 2, 0, 0, 0};                                          // group 0 rigid, frames
    return Put("physics_particle_builtins", "group", group, sizeof group) &&
           Put("physics_particle_builtins", "bad", bad, sizeof bad) &&
           Put("physics_particle_builtins", "every_flag", every, sizeof every);
}

// Debugger requests: the command byte, then the payload.
bool DebuggerSeeds() {
    // Words are copied in the machine's own byte order straight after the one-byte command, so
    // they are not aligned in the seed. The tail takes data that is not made of whole words.
    auto seed = [](uint8_t command, std::vector<uint32_t> words, const std::string& tail = "") {
        std::string bytes(1, static_cast<char>(command));
        bytes.append(reinterpret_cast<const char*>(words.data()), words.size() * 4);
        return bytes + tail;
    };
    // The length counts the closing zero, which is then written: "w" becomes the word 2, the
    // letter and a zero, 6 bytes in all.
    auto text = [](const std::string& t) {
        const uint32_t n = static_cast<uint32_t>(t.size() + 1);
        return std::string(reinterpret_cast<const char*>(&n), 4) + t + std::string(1, '\0');
    };
    // The explicit 12 is needed because these bytes contain zeros. With the 6 bytes of text("w")
    // and the 16 zeros after them, the tail is 34 bytes.
    const std::string watch = text("w") + std::string("\x08\0\0\0\x07\0\x02\x84\x00\0\0\x9c", 12) +
                              std::string(16, '\0');
    bool ok = true;
    ok = Put("debug_packet", "status", seed(1, {7, 0})) && ok;
    ok = Put("debug_packet", "page_list", seed(13, {1, 0, 0, 0xFFFFFFFFu})) && ok;
    ok = Put("debug_packet", "page_grid", seed(13, {1, 5, 0, 3})) && ok;
    ok = Put("debug_packet", "batch", seed(19, {3, 3, 15, 1, 9, 0})) && ok;
    ok = Put("debug_packet", "structs", seed(8, {1, 0x1000, 0})) && ok;
    ok = Put("debug_packet", "arrays", seed(12, {1, 0x2000, 0, 0})) && ok;
    ok = Put("debug_packet", "breakpoints", seed(9, {1, 0x1000, 0, 1})) && ok;
    ok = Put("debug_packet", "watch", seed(10, {1, 5}, watch)) && ok;
    ok = Put("debug_packet", "set_text", seed(17, {0, 0, 0, 0, 1}, text("changed"))) && ok;
    ok = Put("debug_packet", "step", seed(6, {1})) && ok;
    ok = Put("debug_packet", "game_state", seed(11, {0x7F})) && ok;
    ok = Put("debug_packet", "game_data", seed(2, {})) && ok;
    ok = Put("debug_packet", "pause", seed(3, {})) && ok;
    ok = Put("debug_packet", "resume", seed(4, {})) && ok;
    ok = Put("debug_packet", "instances", seed(7, {2, 100001, 0xFFFFFFFFu})) && ok;
    ok = Put("debug_packet", "restart", seed(14, {})) && ok;
    ok = Put("debug_packet", "mouse", seed(15, {})) && ok;
    ok = Put("debug_packet", "buffers", seed(16, {1, 0, 0})) && ok;
    // Read together as one little-endian double, the last two words are 5.0, with the low half
    // first.
    ok = Put("debug_packet", "set_number", seed(17, {3, 0, 1, 0, 0, 0, 0x40140000u})) && ok;
    ok = Put("debug_packet", "pixels", seed(18, {3, 0, 1, 0, 0, 7, 0})) && ok;
    ok = Put("debug_packet", "render_state", seed(11, {0x06})) && ok;
    ok = Put("debug_packet", "quit", seed(20, {})) && ok;
    ok = Put("debug_packet", "debug_info", seed(21, {})) && ok;
    // Given by hand with a length of 17, one byte and then four words, so the zeros in it are
    // kept.
    ok = Put("debug_packet", "raw", std::string("\xff\xde\xc0\x11\xbe\x2c\0\0\0\x14\0\0\0\x05\0\0\0", 17)) && ok;
    return ok;
}

// A recording of three frames of every device and the keyboard, as the input
// buffer saves it (compressed), and one "-playback" frame.
bool InputSeeds() {
    // Clears what an earlier recording may have left, so that the seed holds just the three frames
    // made below.
    InputRecorder_Reset();
    InputRecorder_StartRecording(INPUT_RECORD_ALL_DEVICES | INPUT_RECORD_KEYBOARD);
    for (int f = 0; f < 3; ++f) {
        // Messages are posted before IO_Update, which ends the frame. Each frame presses another
        // key, 'A' to 'C', and moves the mouse from (0, 0) through (10, 5) to (20, 10).
        IO_KeyDownMessage('A' + f, false);
        IO_MouseDownMessage(1, 10 * f, 5 * f);
        IO_Update();
    }
    IBuffer* b = Buffer_Get(InputRecorder_RecordBuffer());
    if (b == nullptr) return false;
    int32_t length = 0;
    // Packs from the start up to the current position, which is where the recording ended. The
    // result belongs to this function and is freed below.
    uint8_t* packed = b->Compress(0, b->Tell(), &length);
    const bool ok = packed != nullptr && Put("input_playback", "recording", packed, static_cast<size_t>(length));
    MemFree(packed);
    // Must wait until the recording has been packed, since the record buffer belongs to the
    // recorder.
    InputRecorder_Reset();
    uint8_t frame[INPUT_RECORD_FRAME_SIZE];
    InputFile_EncodeFrame(frame);
    // The leading 'F' sets this single raw frame apart from the compressed recording. The size is
    // given because an encoded frame may contain zero bytes.
    std::string raw = "F" + std::string(reinterpret_cast<const char*>(frame), sizeof frame);
    return Put("input_playback", "frame", raw) && ok;
}

// Vector data blocks of each layout: format 4 (tables' length first), 6 and 8,
// with solid, gradient and bitmap fills, clip masks and collision masks.
bool VectorSeeds() {
    twdata::VectorBlockSpec spec;
    twdata::VectorItemSpec shape;
    shape.id = 1;
    twdata::VectorSubshapeSpec sub;
    twdata::VectorFillSpec solid, gradient, bitmap;
    gradient.kind = 2;
    gradient.gradientKind = 1;
    gradient.stops = {{0, 0xFF0000FFu}, {255, 0xFFFF0000u}};
    bitmap.kind = 3;
    // Matches the id of the image item below, so the bitmap fill has a picture to find.
    bitmap.bitmapId = 2;
    sub.fills = {solid, gradient, bitmap};
    sub.lineColours = {0xFF00FF00u};
    twdata::VectorMeshSpec mesh;
    // Four corners as x and y pairs make a square of 200 by 200, and the six indices below split
    // it into two triangles along one diagonal. The outline uses the same geometry again.
    mesh.vertices = {0, 0, 200, 0, 200, 200, 0, 200};
    mesh.triangles = {0, 1, 2, 2, 3, 0};
    mesh.lineStyle = 0;
    mesh.lineVertices = mesh.vertices;
    mesh.lineTriangles = mesh.triangles;
    mesh.aaEdges = {0, 1, 1, 2};
    // One x and y pair for each of the four vertices, all pointing outward from the square, so the
    // list must grow along with mesh.vertices.
    mesh.aaOffsets = {-1, -1, 1, -1, 1, 1, -1, 1};
    sub.meshes = {mesh};
    shape.subshapes = {sub};
    twdata::VectorItemSpec image;
    image.kind = 2;
    image.id = 2;
    image.imageKind = 6;
    image.width = image.height = 2;
    // The 2 by 2 picture at four bytes for each pixel takes exactly 16 bytes.
    image.image.assign(16, 0x7F);
    spec.items = {image, shape};
    twdata::VectorObjectSpec mask, placed;
    mask.item = 1;
    // The clip depth of 5 lies above the other object's depth of 2, so that object falls under
    // this mask. Both objects show item 1, the shape.
    mask.clipDepth = 5;
    placed.item = 1;
    placed.depth = 2;
    spec.frames = {{{0, 0, 0, 0}, {mask, placed}}};
    spec.width = 10;
    spec.height = 2;
    spec.maskRuns = {{0x82, 0x03, 0x8C}};
    bool ok = true;
    for (int format : {4, 6, 8}) {
        // Nothing but the format number changes between the blocks, so the three seeds describe
        // the same picture in different layouts.
        spec.format = format;
        const std::vector<uint8_t> block = twdata::VectorBlock(spec);
        ok = Put("vector_block", "format" + std::to_string(format), block.data(), block.size()) && ok;
    }
    return ok;
}

// Host messages, framed: an update, a reset and "connected", two in one
// read, and a length beyond the limit.
bool WallpaperSeeds() {
    auto frame = [](const std::string& json) {
        std::string out(4, '\0');
        // Writes the length lowest byte first, whatever the machine's byte order: a message of 300
        // bytes starts with 2C 01 00 00.
        for (int i = 0; i < 4; ++i) out[size_t(i)] = char(uint32_t(json.size()) >> (8 * i));
        return out + json;
    };
    const std::string update = frame(R"({"type":"config_update","value":{"volume":7,"audio":{"mute":true}}})");
    bool ok = Put("wallpaper_message", "update", update);
    // Two complete frames in one seed, so the reader must find the second one right behind the
    // first.
    ok = Put("wallpaper_message", "reset_connected",
             frame(R"({"type":"config_reset"})") + frame(R"({"type":"connected","value":{"volume":1}})")) && ok;
    // The length reads as 0x7FFFFFFF, or 2147483647, while only two bytes follow it. The explicit
    // 6 fixes the seed's size at header plus "{}".
    ok = Put("wallpaper_message", "bad_length", std::string("\xff\xff\xff\x7f{}", 6)) && ok;
    return ok;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <folder>\n");
        return 2;
    }
    g_root = argv[1];
    // The game must be loaded before the seed functions run, because several of them save its
    // globals, instances and rooms.
    fuzz::LoadGame();
    Error_SetSuppressed(true);
    // The groups run in this order and stop at the first that fails, so later groups then write
    // nothing. GlobalSeeds has to stay ahead of code that sets globals, as its first seed shows
    // them unset.
    const bool ok = ValueSeeds() && GlobalSeeds() && InstanceSeeds() && SaveSeeds() && OptionSeeds() && DebugInfoSeeds() &&
                    SpriteRecordSeeds() && FontRecordSeeds() && ShaderChunkSeeds() && EffectSeeds() && ExtensionSeeds() && TagLanguageSeeds() &&
                    PathTimelineSeeds() &&
                    DsTextSeeds() && WavSeeds() && SoundSeeds() && VideoSeeds() && SequenceSeeds() &&
                    NetworkSeeds() && DebuggerSeeds() && SkeletonSeeds() && ParticleSeeds() && RollbackSeeds() &&
                    PhysicsParticleSeeds() && JsonSeeds() && SecureMapSeeds() && InputSeeds() && VectorSeeds() && WallpaperSeeds();
    // Reached after a failure too, so the game is released on both paths.
    fuzz::FreeGame();
    if (!ok) std::fprintf(stderr, "fuzz_seeds: could not write the seeds into %s\n", g_root.c_str());
    // Exit status 1 means that a seed could not be made, 2 that the command line was wrong.
    return ok ? 0 : 1;
}
