// Writes game data files: the "FORM" container, its string pool, the general
// header and options chunks, scripts, bytecode entries with their variable and
// function reference chains, and raw payloads for every other chunk.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace twdata {

// A text of the data file; resolved to its file offset when the file is built.
// A default-constructed reference writes offset 0 (no text).
struct StringRef {
  int32_t index = -1;
  bool Valid() const { return index >= 0; }
};

// A position inside a payload; resolved to a file offset at build time.
struct Mark {
  int32_t payload = -1;
  uint32_t pos = 0;
  bool Valid() const { return payload >= 0; }
};

class Writer;

// The bytes of one chunk, written little-endian, with references that are
// resolved to file offsets once the chunks are laid out.
class Payload {
 public:
  uint32_t Size() const { return static_cast<uint32_t>(data_.size()); }
  const std::vector<uint8_t>& Data() const { return data_; }

  Payload& U8(uint8_t v);
  Payload& U16(uint16_t v);
  Payload& U32(uint32_t v);
  Payload& I32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
  Payload& U64(uint64_t v);
  Payload& F32(float v);
  Payload& F64(double v);
  Payload& Bytes(const void* p, size_t n);
  Payload& Bytes(const std::vector<uint8_t>& b) { return Bytes(b.data(), b.size()); }
  Payload& Zeros(size_t n);
  Payload& Align(uint32_t a);
  Payload& Tag(std::string_view fourChars);
  // u32 file offset of the text's first character (0 for no text).
  Payload& Text(StringRef s);
  // u32 file offset of the text's length word (the form the STRG list uses).
  Payload& TextEntry(StringRef s);
  // Writes u32 length, the characters and a NUL here; the text can then be
  // referred to from anywhere like any other.
  StringRef InlineString(std::string_view text);
  Mark Here() const { return Mark{id_, Size()}; }
  // u32 file offset of a mark (0 for an invalid mark) plus add.
  Payload& Offset(Mark m, int32_t add = 0);
  void SetU32(uint32_t pos, uint32_t v);
  uint32_t GetU32(uint32_t pos) const;

 private:
  friend class Writer;
  enum class FixKind { Text, Entry, Mark };
  struct Fixup {
    uint32_t pos;
    FixKind kind;
    int32_t target;  // string index or payload id
    uint32_t targetPos;
    int32_t add;
  };
  Payload(Writer* w, int32_t id, std::string tag) : writer_(w), id_(id), tag_(std::move(tag)) {}
  Writer* writer_;
  int32_t id_;
  std::string tag_;
  std::vector<uint8_t> data_;
  std::vector<Fixup> fixups_;
};

// GEN8. Text fields: an empty text writes offset 0.
struct General {
  std::string tag = "GEN8";
  uint8_t debuggerOff = 0;
  uint8_t version = 14;
  uint16_t unused2 = 0;
  std::string fileName = "data";
  std::string configName;
  uint32_t lastInstanceId = 100000;
  uint32_t lastTileId = 10000000;
  uint32_t gameId = 0;
  uint8_t guid[16] = {};
  std::string gameName = "Zandorin";
  uint32_t generation = 2;
  uint32_t unused48[3] = {};
  uint32_t windowWidth = 640;
  uint32_t windowHeight = 480;
  uint32_t displayFlags = 2;
  uint32_t unused72 = 0;
  uint8_t unused76[16] = {};
  uint64_t unused92 = 0;
  std::string displayName;         // version 10+
  uint64_t unused104 = 0;          // version 11+
  uint64_t functionUsage = ~0ull;  // version 12+
  uint32_t unused120 = 0;          // version 13+
  uint32_t unused124 = 0;          // version 14+
  std::vector<uint32_t> roomOrder;
  uint64_t afterRooms[5] = {};     // version 14+ with generation >= 2
  float fps = 60.0f;               // likewise
  std::vector<uint8_t> tail;       // appended as is
};

// OPTN. `bits` uses the bit numbers of the current layout; the old layout
// writes 1 into the word of each set bit.
struct Options {
  enum class Layout { Current, Old };
  Layout layout = Layout::Current;
  int32_t marker = -1;
  uint32_t layoutVersion = 2;
  uint32_t bits = 0;
  int32_t valueA = 100;
  int32_t windowColour = 0xFFFFFF;
  int32_t valueB = 0;
  int32_t valueC = 0;
  std::string text;
  uint32_t valueD = 0;
  std::vector<std::pair<std::string, std::string>> constants;
  std::map<uint32_t, uint32_t> words;  // raw u32 overrides, by payload offset

  // Old-layout word offset of a current-layout bit; -1 when the bit has none.
  static int OldOffsetOfBit(int bit);
};

struct Script {
  std::string name;
  uint32_t codeIndex = 0;
};

struct CodeEntry {
  std::string name;
  std::vector<uint8_t> bytecode;
  uint16_t locals = 0;
  uint16_t args = 0;
  int shareOf = -1;           // version 15+: bytecode lies inside this entry's
  uint32_t scriptOffset = 0;  // ... at this offset, written at byte 16
};

// An occurrence: byte `at` of code entry `code`'s bytecode.
struct Ref {
  int code = 0;
  uint32_t at = 0;
};

struct Variable {
  std::string name;
  int32_t instanceKind = -1;
  int32_t id = 0;
  std::vector<Ref> refs;
  int64_t count = -1;  // >= 0 overrides the occurrence count written
  int64_t first = -1;  // >= 0 overrides the first-occurrence offset written
};

struct VariableHead {
  uint32_t globals = 0;
  uint32_t instances = 0;
  uint32_t maxLocals = 0;
};

struct Function {
  std::string name;
  std::vector<Ref> refs;
  int64_t count = -1;
  int64_t first = -1;
};

struct CodeLocals {
  std::string codeName;
  std::vector<std::string> names;
};

// Instruction words as bytecode bytes.
std::vector<uint8_t> Words(std::initializer_list<uint32_t> words);
std::vector<uint8_t> Words(const std::vector<uint32_t>& words);

class Writer {
 public:
  Writer();
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  StringRef AddString(std::string_view text);
  StringRef AddUnlistedString(std::string_view text);
  // Position of a listed text in the STRG list (the index bytecode string
  // operands use); -1 for an unlisted text.
  int32_t ListedStringIndex(StringRef s) const;
  void SetGeneral(const General& g);
  void SetOptions(const Options& o);
  int AddScript(const Script& s);
  int AddEmptyScript();
  void AddGlobalInit(uint32_t codeIndex);
  void AddGameEnd(uint32_t codeIndex);
  int AddCode(const CodeEntry& c);
  void SetVariableHead(const VariableHead& h);
  int AddVariable(const Variable& v);
  int AddFunction(const Function& f);
  void AddCodeLocals(const CodeLocals& l);
  Payload& AddRawChunk(std::string_view tag);
  Payload& AddRawChunk(std::string_view tag, const std::vector<uint8_t>& bytes);
  // Writes this structured chunk even when it has no content
  // ("STRG", "SCPT", "GLOB", "QEND", "CODE", "VARI", "FUNC").
  void IncludeEmpty(std::string_view tag);
  void SetChunkOrder(std::vector<std::string> tags);
  // The format version the layouts follow (the header's, else 14).
  uint8_t FormatVersion() const;

  bool Build(std::vector<uint8_t>* out, std::string* error = nullptr);

  // Layout of the last successful Build.
  uint32_t TextOffset(StringRef s) const;
  uint32_t EntryOffset(StringRef s) const;
  uint32_t MarkOffset(Mark m) const;
  uint32_t ChunkOffset(std::string_view tag, int nth = 0) const;
  uint32_t ChunkLength(std::string_view tag, int nth = 0) const;
  uint32_t CodeEntryOffset(int index) const;
  uint32_t CodeBytecodeOffset(int index) const;

 private:
  friend class Payload;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Post-build edits that make deliberately broken files.
struct ChunkSpan {
  bool found = false;
  uint32_t tagPos = 0;
  uint32_t payloadPos = 0;
  uint32_t length = 0;
};
ChunkSpan FindChunk(const std::vector<uint8_t>& bytes, std::string_view tag, int nth = 0);
void SetSizeWord(std::vector<uint8_t>& bytes, uint32_t value);
void SetFormTag(std::vector<uint8_t>& bytes, std::string_view tag);
void Truncate(std::vector<uint8_t>& bytes, size_t size);
bool SetChunkLength(std::vector<uint8_t>& bytes, std::string_view tag, uint32_t value, int nth = 0);
bool PutU32(std::vector<uint8_t>& bytes, size_t pos, uint32_t value);
bool PutU32InChunk(std::vector<uint8_t>& bytes, std::string_view tag, uint32_t at, uint32_t value,
                   int nth = 0);

// OBJT: object definitions. Each event becomes one entry with one action
// record whose ninth word holds the code index.
struct ObjectEvent {
  uint32_t type = 0;
  int32_t subtype = 0;
  int32_t codeIndex = -1;
};

struct Object {
  bool empty = false;  // writes offset 0 (an empty slot)
  std::string name;
  int32_t sprite = -1;
  bool visible = true;
  bool managed = false;
  bool solid = false;
  int32_t depth = 0;
  bool persistent = false;
  int32_t parent = -1;
  int32_t mask = -1;
  // Physics fields: format version 6 and later (friction, awake and
  // kinematic from version 9).
  bool usesPhysics = false;
  bool sensor = false;
  int32_t shape = 1;
  float density = 0.5f;
  float restitution = 0.1f;
  int32_t group = 0;
  float linearDamping = 0.1f;
  float angularDamping = 0.1f;
  float friction = 0.2f;
  bool awake = true;
  bool kinematic = false;
  std::vector<std::pair<float, float>> points;
  std::vector<ObjectEvent> events;
  int32_t eventTypes = -1;  // event type count written; -1: highest type + 1
};

// Adds the OBJT chunk (layout by the writer's format version).
Payload& AddObjects(Writer& w, const std::vector<Object>& objects);

// TMLN: timelines, each a name and its moments (a step and the code entry
// of the moment's one action). An empty timeline writes offset 0; a
// nameless one (name empty and named false) writes name offset 0.
struct TimelineMoment {
  int32_t step = 0;
  int32_t codeIndex = 0;
};
struct Timeline {
  std::string name;
  bool named = true;
  bool empty = false;
  std::vector<TimelineMoment> moments;
};
Payload& AddTimelines(Writer& w, const std::vector<Timeline>& timelines);

// PATH: paths, each a name, kind (0 straight, 1 smooth), closed flag,
// precision and control points (x, y, speed); every field is written as
// given. An empty path writes offset 0; a nameless one (named false) writes
// name offset 0.
struct PathPointRecord {
  float x = 0.0f, y = 0.0f, speed = 100.0f;
};
struct PathRecord {
  std::string name;
  bool named = true;
  bool empty = false;
  uint32_t kind = 0, closed = 1, precision = 4;
  std::vector<PathPointRecord> points;
};
Payload& AddPaths(Writer& w, const std::vector<PathRecord>& paths);

// ROOM: rooms with their backgrounds, views, instances and tiles.
struct RoomBackground {
  int32_t visible = 0, foreground = 0, index = -1, x = 0, y = 0;
  int32_t htiled = 1, vtiled = 1, hspeed = 0, vspeed = 0, stretch = 0;
};

struct RoomView {
  int32_t enabled = 0, x = 0, y = 0, w = 640, h = 480;
  int32_t portX = 0, portY = 0, portW = 640, portH = 480;
  int32_t borderH = 32, borderV = 32, speedH = -1, speedV = -1, follow = -1;
};

struct RoomInstance {
  int32_t x = 0, y = 0, object = 0, id = 0;
  int32_t creationCode = -1;
  float xscale = 1.0f, yscale = 1.0f, imageSpeed = 1.0f;
  int32_t imageIndex = 0;
  uint32_t colour = 0xFFFFFFFFu;
  float rotation = 0.0f;
  int32_t preCreationCode = -1;
};

struct RoomTile {
  int32_t x = 0, y = 0, background = 0, left = 0, top = 0, width = 16, height = 16;
  int32_t depth = 0, id = 0;
  float xscale = 1.0f, yscale = 1.0f;
  uint32_t colour = 0xFFFFFFFFu;
};

// Room layers (record version 2 and up). Kinds: 1 background, 2 instances,
// 3 assets, 4 tilemap, 6 effect; any other kind is written with no kind data.
struct RoomLayerEffectProperty {
  int32_t type = 0;  // 0 number, 1 colour, 2 text
  std::string name, value;  // an empty text writes offset 0
};

struct RoomLayerBackground {
  int32_t visible = 1, foreground = 0, sprite = -1, htiled = 0, vtiled = 0, stretch = 0;
  uint32_t colour = 0xFFFFFFFFu;  // blend in the low 24 bits, alpha in the high 8
  float imageIndex = 0.0f, imageSpeed = 1.0f;
  int32_t speedType = 0;
};

// A legacy tile of an assets layer (48 bytes).
struct RoomLayerTile {
  int32_t x = 0, y = 0, index = -1, left = 0, top = 0, width = 16, height = 16;
  int32_t unused[2] = {};
  float xscale = 1.0f, yscale = 1.0f;
  uint32_t colour = 0xFFFFFFFFu;
};

struct RoomLayerSprite {  // 44 bytes
  std::string name;
  int32_t sprite = -1, x = 0, y = 0;
  float xscale = 1.0f, yscale = 1.0f;
  uint32_t colour = 0xFFFFFFFFu;
  float imageSpeed = 1.0f;
  int32_t speedType = 0;
  float imageIndex = 0.0f, angle = 0.0f;
};

struct RoomLayerSequence {  // 44 bytes
  std::string name;
  int32_t sequence = -1, x = 0, y = 0;
  float xscale = 1.0f, yscale = 1.0f;
  uint32_t colour = 0xFFFFFFFFu;
  float speedScale = 1.0f;
  int32_t speedType = 0;
  float headPosition = 0.0f, angle = 0.0f;
};

struct RoomLayerParticles {  // 32 bytes
  std::string name;
  int32_t system = -1, x = 0, y = 0;
  float xscale = 1.0f, yscale = 1.0f;
  uint32_t colour = 0xFFFFFFFFu;
  float angle = 0.0f;
};

struct RoomLayer {
  std::string name;  // empty writes offset 0
  int32_t id = 0, kind = 2, depth = 0;
  float x = 0.0f, y = 0.0f, hspeed = 0.0f, vspeed = 0.0f;
  bool visible = true, effectEnabled = true;
  std::string effectType;  // empty: no effect description (offset 0)
  std::vector<RoomLayerEffectProperty> effectProperties;
  RoomLayerBackground background;                // kind 1
  std::vector<int32_t> instances;                // kind 2: instance ids
  std::vector<RoomLayerTile> tiles;              // kind 3, the four asset lists
  std::vector<RoomLayerSprite> sprites;
  std::vector<RoomLayerSequence> sequences;
  std::vector<RoomLayerParticles> particles;
  int32_t tileset = -1, tilemapWidth = 0, tilemapHeight = 0;  // kind 4, written as given
  std::vector<uint32_t> cells;                                 // kind 4, written as given
};

struct Room {
  bool empty = false;  // writes offset 0 (an empty slot)
  std::string name;
  std::string caption;
  int32_t width = 640, height = 480, speed = 30;
  bool persistent = false;
  uint32_t colour = 0xC0C0C0;
  bool showColour = true;
  int32_t creationCode = -1;
  uint16_t flags = 0;          // 1 views enabled, 2 clear view background, 4 keep the display
  uint16_t recordVersion = 1;  // 2 and up write the layer list, 3 also the sequence list
  bool physics = false;
  float gravityX = 0.0f, gravityY = 10.0f, pixelsToMetres = 0.1f;
  std::vector<RoomBackground> backgrounds;
  std::vector<RoomView> views;
  std::vector<RoomInstance> instances;
  std::vector<RoomTile> tiles;
  std::vector<RoomLayer> layers;  // written with record version 2 and up
  std::vector<int32_t> sequences;  // record version 3 and up: the room's sequence list
};

// Adds the ROOM chunk.
Payload& AddRooms(Writer& w, const std::vector<Room>& rooms);

// Texture chunks: TXTR, TPAG, EMBI and TGIN.
struct TextureRecord {
  std::vector<uint8_t> blob;  // the texture data as it is; empty: an external texture (data offset 0)
  uint32_t flags = 0;         // bit 0: may be halved while decoding
  uint32_t mips = 0;          // extra mip levels
  uint32_t width = 0;         // written as given (ReadTextureFile takes a PNG's from its IHDR)
  uint32_t height = 0;
  uint32_t indexInGroup = 0;
};

// A texture-page record; `texture` is the TXTR record number.
struct TexturePage {
  int16_t x = 0, y = 0, w = 0, h = 0;
  int16_t xOffset = 0, yOffset = 0, cropWidth = 0, cropHeight = 0;
  int16_t originalWidth = 0, originalHeight = 0;
  int16_t texture = 0;
};

struct EmbeddedImageRecord {
  std::string name;
  int page = -1;  // index into TextureSet::pages; -1 writes offset 0
};

struct TextureGroupRecord {
  std::string name, directory, extension;  // empty writes offset 0
  int32_t loadType = 0;
  std::vector<int32_t> textures, sprites, fonts, tilesets;
};

struct TextureSet {
  std::vector<TextureRecord> textures;
  std::vector<TexturePage> pages;
  std::vector<EmbeddedImageRecord> embedded;
  std::vector<TextureGroupRecord> groups;
  bool writeEmpty = false;  // write the four chunks even when their lists are empty
};

// The width and height of a PNG's IHDR; false when the bytes are no PNG.
bool PngSize(const std::vector<uint8_t>& png, uint32_t* width, uint32_t* height);
// Reads a PNG file into texture->blob with its size; false (and a message) otherwise.
bool ReadTextureFile(const std::string& path, TextureRecord* texture, std::string* error);
// Adds TPAG, TXTR, EMBI and TGIN (each only when it has entries, unless writeEmpty).
// Returns the mark of the first page record (invalid without TPAG); page n lies
// 22 x n bytes after it (see PageMark).
Mark AddTextures(Writer& w, const TextureSet& set);
// The mark of page record n after the first page's mark; invalid for n < 0.
inline Mark PageMark(Mark firstPage, int n) {
  if (!firstPage.Valid() || n < 0) return Mark{};
  return Mark{firstPage.payload, firstPage.pos + uint32_t(n) * 22u};
}

// BGND: backgrounds. The layer-based layout (header generation 2 and up)
// adds the tileset fields and the tile ids to each record.
struct Background {
  bool empty = false;  // writes offset 0 (an empty slot)
  std::string name;
  bool transparent = false, smooth = false, preload = false;
  int page = -1;  // index into the texture set's pages; -1 writes offset 0
  int32_t version = 2;  // tileset data version (its fields are read from 2 on)
  int32_t tileWidth = 0, tileHeight = 0;
  int32_t tileHorizontalSeparator = 0, tileVerticalSeparator = 0;
  int32_t tileColumns = 0;
  int32_t frameCount = 0, tileCount = 0;  // written as given
  int64_t frameLength = 0;                // microseconds per animation frame
  std::vector<uint32_t> tiles;            // tile ids, tile t's frames at t x frameCount + f
};

// Adds the BGND chunk; firstPage is what AddTextures returned.
Payload& AddBackgrounds(Writer& w, const std::vector<Background>& backgrounds, Mark firstPage,
                        bool layerFormat = true);

// EXTN: extension packages. Every record is written inside the chunk.
// An option's value is given as plain text; the writer stores its base64.
struct ExtensionFunction {
  std::string name{};
  uint32_t id = 0;
  uint32_t callKind = 0;
  uint32_t returnType = 2;  // 1 text, else real
  std::string externalName{};
  std::vector<uint32_t> argTypes{};  // 1 text, else real
};
struct ExtensionFile {
  bool empty = false;  // writes offset 0 in the file list
  std::string fileName{}, finalName{}, initName{};
  uint32_t kind = 0;
  std::vector<ExtensionFunction> functions{};
};
struct ExtensionOption {
  bool empty = false;
  std::string name{}, value{};
  uint32_t kind = 0;  // 0 bool, 1 real, 2 text
};
struct ExtensionPackage {
  bool empty = false;  // writes offset 0 in the package list
  std::string internalName{}, name{}, version{}, fourth{};
  std::vector<ExtensionFile> files{};
  std::vector<ExtensionOption> options{};
};
Payload& AddExtensions(Writer& w, const std::vector<ExtensionPackage>& packages);
// Standard base64 of the bytes.
std::string Base64(std::string_view bytes);

// SPRT: sprite records. Frames and skeleton atlas pages are indices into the
// TPAG records of AddTextures (-1 writes offset 0).
// ACRV: animation curves, and the same curve body embedded in sequences.
struct CurvePoint {
  float x = 0.0f, value = 0.0f;
  float inX = 0.0f, inY = 0.0f, outX = 0.0f, outY = 0.0f;  // Bezier handles
};

struct CurveChannel {
  std::string name;  // empty writes offset 0
  int32_t type = 0;  // 0 linear, 1 Catmull-Rom, 2 Bezier
  int32_t iterations = 16;
  std::vector<CurvePoint> points;
};

struct AnimCurve {
  std::string name;  // empty writes offset 0 (the embedded form has no name)
  std::vector<CurveChannel> channels;
};

// Adds the ACRV chunk: u32 (unread), count, record offsets, then the records.
Payload& AddAnimCurves(Writer& w, const std::vector<AnimCurve>& curves);

// SEQN: sequences, their tracks and keyframe lists. One channel payload;
// each track kind writes the fields of its own layout and ignores the rest.
struct SequenceChannel {
  int32_t channel = 0;
  int32_t index = -1;  // sprite, sound, sequence, image, object or particle system
  int32_t emitter = -1, playbackMode = 0;  // audio
  float value = 0.0f;                      // real
  uint32_t colour = 0xFFFFFFFFu;           // colour
  int32_t curve = -1;                      // real and colour: curve-table index
  std::vector<AnimCurve> embedded;         // real and colour: one curve, written after the payload
  uint32_t boolWord = 0;                   // bool: the word after the channel (its low byte is the value)
  std::string text;                        // string and text; empty writes offset 0
  int32_t wrap = 0, alignment = 0, font = -1;  // text
};

struct SequenceKeyframe {
  float frame = 0.0f, length = 1.0f;
  uint32_t stretch = 0, disabled = 0;
  std::vector<SequenceChannel> channels;
  int64_t channelCount = -1;  // >= 0 overrides the count written
};

struct SequenceTrackTag {
  int32_t kind = 0;    // 0 link (followed by the linked track id), 1 invisible, 2 disable, others as is
  int32_t linkId = 0;
};

struct SequenceTrack {
  std::string kind = "GraphicTrack";  // written after "TW" (rawKind: as given)
  bool rawKind = false;
  std::string name;
  int32_t subType = 0, traits = 0;
  uint32_t setOnce = 0;
  std::vector<SequenceTrackTag> tags;
  std::vector<AnimCurve> ownedCurves;        // "TWAnimCurve" resources
  std::vector<std::string> otherResources;   // other resource kind names, after the curves
  std::vector<SequenceTrack> children;
  int32_t interpolation = 0;  // real and colour tracks
  std::vector<SequenceKeyframe> keys;
  int64_t keyCount = -1;  // >= 0 overrides the count written
  bool hasKeyList = true;  // clip masks and groups never write one
};

struct SequenceMessageChannel {
  int32_t channel = 0;
  std::vector<std::string> messages;
};
struct SequenceMessage {
  float frame = 0.0f, length = 0.0f;
  uint32_t stretch = 0, disabled = 0;
  std::vector<SequenceMessageChannel> channels;
};
struct SequenceMomentChannel {
  int32_t channel = 0;
  std::string event;  // empty: count 0 and no name (an 8-byte entry)
};
struct SequenceMoment {
  float frame = 0.0f, length = 0.0f;
  uint32_t stretch = 0, disabled = 0;
  std::vector<SequenceMomentChannel> channels;
};

struct Sequence {
  std::string name;
  int32_t loopmode = 0;
  float playbackSpeed = 60.0f;
  int32_t playbackSpeedType = 0;
  float length = 60.0f;
  int32_t xorigin = 0, yorigin = 0;
  float volume = 1.0f;
  std::vector<SequenceMessage> messages;
  std::vector<SequenceTrack> tracks;
  std::vector<std::pair<int32_t, std::string>> eventFunctions;  // event index, function name
  std::vector<SequenceMoment> moments;
};

// Adds the SEQN chunk. Keyframe lists are aligned to 4 bytes within the
// payload, which is their file alignment as long as the chunks before this
// one have sizes that are multiples of 4 (every chunk of this writer has).
Payload& AddSequences(Writer& w, const std::vector<Sequence>& sequences);

// PSEM: emitter assets, each with its particle type (188-byte entries).
// Colours are 0xAABBGGRR (the alpha byte is the type's alpha at that point).
struct ParticleEmitterAsset {
  std::string name;  // empty writes offset 0
  int32_t mode = 0;  // 0 stream, 1 burst
  int32_t number = 1;
  int32_t distribution = 0, regionShape = 0;
  float x = 0.0f, y = 0.0f, width = 64.0f, height = 64.0f;  // region centre and size
  int32_t sprite = -1, shape = 0;
  float frame = 0.0f;
  uint32_t animate = 0, stretch = 0, random = 0;
  uint32_t colours[3] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  uint32_t additive = 0;
  float lifeMin = 80.0f, lifeMax = 80.0f;
  float xscale = 1.0f, yscale = 1.0f;
  float size[4] = {1.0f, 1.0f, 0.0f, 0.0f};   // min, max, increment, wiggle
  float speed[4] = {};
  float gravity = 0.0f, gravityDirection = 270.0f;
  float direction[4] = {};
  float orientation[4] = {};
  uint32_t orientationRelative = 0;
  int32_t deathType = 0, deathNumber = 0, stepType = 0, stepNumber = 0;
};

// PSYS: particle-system assets naming their emitters (PSEM entry numbers).
struct ParticleSystemAsset {
  std::string name;
  int32_t originX = 0, originY = 0, drawOrder = 0;
  std::vector<int32_t> emitters;
  int64_t emitterCount = -1;  // >= 0 overrides the count written
};

// Adds the PSEM chunk: u32 (unread), count, entry offsets, then the entries.
Payload& AddParticleEmitters(Writer& w, const std::vector<ParticleEmitterAsset>& emitters);
// Adds the PSYS chunk in the same layout.
Payload& AddParticleSystems(Writer& w, const std::vector<ParticleSystemAsset>& systems);

struct SpriteNineSlice {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  uint32_t enabled = 1;
  int32_t tileModes[5] = {};
};

struct Sprite {
  bool empty = false;  // writes offset 0 (an empty slot)
  std::string name;
  int32_t width = 16, height = 16;
  int32_t bboxLeft = 0, bboxRight = 15, bboxBottom = 15, bboxTop = 0;
  uint32_t transparent = 1, smooth = 0, preload = 1;
  int32_t bboxMode = 0;
  int32_t collisionKind = 1;  // 1 per-pixel masks, 2 rotated box
  int32_t xoffset = 0, yoffset = 0;
  // Versioned: word 56 is -1, then version and type (and with the layer format
  // the speed fields, the sequence (version 2+) and nine-slice (version 3+) offsets).
  // Legacy: word 56 is the frame count.
  bool versioned = true;
  bool countInBody = false;  // legacy only: word 56 = 0 and the count in the body (layer format)
  int32_t version = 3;
  int32_t type = 0;  // 0 bitmap, 1 vector, 2 skeleton
  float playbackSpeed = 30.0f;
  int32_t playbackSpeedType = 0;
  bool hasSequence = false;
  std::vector<uint8_t> sequence;  // written after the skipped first word
  std::vector<Sequence> sequenceRecord;  // one entry: written in place of the raw bytes
  bool hasNineSlice = false;
  SpriteNineSlice nineSlice;
  std::vector<int> frames;
  // Masks: height rows of (width + 7) / 8 bytes each, bit 7 = leftmost pixel.
  std::vector<std::vector<uint8_t>> masks;
  int64_t maskCount = -1;   // >= 0 overrides the mask count written
  int64_t frameCount = -1;  // >= 0 overrides the frame count written (and word 56 of a legacy record)
  // Vector body (type 1): the format word, its page list (format 8+) and the shape data as is.
  uint32_t vectorFormat = 8;
  std::vector<uint8_t> vectorData;
  // Skeleton body (type 2): frames are the atlas pages; the texts are scrambled on write.
  uint32_t skeletonVersion = 2;
  std::string json, atlas;
  uint32_t singlePage[3] = {0, 0, 0};                // versions 0-1: a kept word, width, height
  std::vector<std::vector<uint32_t>> pageRecords;     // versions 2-3: 3 words each
  std::vector<uint8_t> tail;  // appended to the record as is
};

struct SpriteSet {
  std::vector<Sprite> sprites;
  // The layer format (the header's generation 2 or more): decides the speed
  // fields, the body count word and the sequence and nine-slice blocks.
  bool layerFormat = true;
};

// The scrambling of the skeleton texts: the rule the loader undoes
// (runtime/skeleton/Skeleton_TextScramble.h).
std::vector<uint8_t> ScrambleSkeletonText(const std::string& text);

// Adds the SPRT chunk. firstPage: the mark AddTextures returned.
Payload& AddSprites(Writer& w, const SpriteSet& set, Mark firstPage);

// A vector data block (the vector body of a sprite record and vector sprite
// files). Coordinates are written as given (twentieths of a pixel); a 2 x 3
// matrix is a, c, tx, b, d, ty.
struct VectorFillSpec {
  int32_t kind = 1;               // 1 solid, 2 gradient, 3 bitmap
  uint32_t colour = 0xFF0000FFu;  // 0xAABBGGRR
  int32_t gradientKind = 0;       // 0 linear, 1 radial
  int32_t rampPage = -1;          // format 8 and later
  float matrix[6] = {1, 0, 0, 0, 1, 0};
  std::vector<std::pair<int32_t, uint32_t>> stops;  // ratio, colour
  int32_t fillKind = 0;
  int32_t bitmapId = 0;
};
struct VectorMeshSpec {
  int32_t w0 = 0, fillStyle = 0, lineStyle = -1;
  std::vector<float> vertices;  // x, y
  std::vector<uint16_t> pairs, triangles;
  std::vector<float> lineVertices;
  std::vector<uint16_t> lineTriangles, aaEdges;
  std::vector<float> aaOffsets;
  std::vector<uint16_t> lineAAEdges;
  std::vector<float> lineAAOffsets;
};
struct VectorSubshapeSpec {
  std::vector<VectorFillSpec> fills;
  std::vector<uint32_t> lineColours;
  std::vector<VectorMeshSpec> meshes;
};
struct VectorItemSpec {
  int32_t kind = 1;  // 1 shape, 2 bitmap, other: nothing more
  int32_t id = 0;
  float bounds[4] = {0, 0, 0, 0};
  std::vector<VectorSubshapeSpec> subshapes;
  // bitmap: below format 8 the image data, else the page
  int32_t imageKind = 6, width = 0, height = 0, page = 0;
  std::vector<uint8_t> image, alpha, palette;
};
struct VectorObjectSpec {
  int32_t present = 1, item = 0, depth = 1, clipDepth = 0;
  // Fields 4..11: multiply blue, green, red, alpha, then add blue, green, red, alpha.
  int32_t colour[8] = {256, 256, 256, 256, 0, 0, 0, 0};
  float bounds[4] = {0, 0, 0, 0};
  float matrix[6] = {1, 0, 0, 0, 1, 0};
};
struct VectorFrameSpec {
  float bounds[4] = {0, 0, 0, 0};
  std::vector<VectorObjectSpec> objects;
};
struct VectorBlockSpec {
  int32_t format = 8;  // 4 writes the old first word (the tables' length)
  std::vector<uint8_t> jpegTables;
  std::vector<VectorItemSpec> items;
  int32_t word = 0;
  float bounds[4] = {0, 0, 0, 0};  // left, right, top, bottom (twentieths)
  int32_t width = 0, height = 0;
  std::vector<VectorFrameSpec> frames;
  std::vector<std::vector<uint8_t>> maskRuns;  // run-length data of each mask
};
std::vector<uint8_t> VectorBlock(const VectorBlockSpec& spec);

// FONT: font records with their glyphs and kerning pairs. The layout follows
// the writer's format version (17 and later: float size, ascender and SDF fields).
struct FontGlyphRecord {
  uint16_t ch = 0;
  int16_t x = 0, y = 0, w = 0, h = 0, shift = 0, offset = 0;
  std::vector<std::pair<int16_t, int16_t>> pairs;  // {other, amount}, sorted by other
  int32_t pairCount = -1;  // >= 0 overrides the pair count written
};

struct Font {
  bool empty = false;  // writes offset 0 (an empty slot)
  std::string name;    // asset name
  std::string family;
  float size = 12.0f;  // written as an integer before version 17
  bool bold = false, italic = false;
  uint16_t first = 32;
  uint8_t charset = 0;
  uint8_t antialiasWord = 0;  // the top byte of the range word: antialias + 1, 0 for none
  uint32_t last = 127;
  int page = -1;  // index into the texture set's pages; -1 writes offset 0
  float scaleX = 1.0f, scaleY = 1.0f;
  int32_t ascenderOffset = 0, ascender = 0, sdfSpread = 0;
  std::vector<FontGlyphRecord> glyphs;  // sorted by ch
  int64_t glyphCount = -1;  // >= 0 overrides the glyph count written
};

// Adds the FONT chunk; firstPage is what AddTextures returned.
Payload& AddFonts(Writer& w, const std::vector<Font>& fonts, Mark firstPage);

// SHDR: shaders. Each has a vertex and a pixel entry: a description (the
// reflection lists and, in the code region, GLSL 4.50 source), a text (the
// compile error a lone entry stands for) or nothing.
struct ShaderConstantBuffer {
  std::string name;
  uint32_t slot = 0;
  uint32_t size = 0;
};
struct ShaderUniform {
  std::string name;
  uint32_t buffer = 0;  // constant-buffer index within the stage
  uint32_t offset = 0, size = 4;
  uint32_t type = 5;  // 5: float
  uint32_t columns = 1, rows = 1;
  uint32_t elements = 0;  // 0: not an array
};
struct ShaderSampler {
  std::string name;
  uint32_t slot = 0;
};
struct ShaderInput {
  std::string semantic;  // "POSITION", "COLOR", "TEXCOORD", ...
  uint32_t index = 0;
};
struct ShaderDescription {
  uint32_t firstWord = 0;
  std::vector<ShaderConstantBuffer> constantBuffers;
  std::vector<ShaderUniform> uniforms;
  std::vector<ShaderSampler> samplers;
  std::vector<ShaderInput> inputs;
  std::string code;  // written with a NUL after it; the size word counts the text only
};
enum class ShaderEntry { Description, Text, None };
struct Shader {
  bool empty = false;  // writes offset 0 (the entry takes no index)
  std::string name;
  uint32_t kind = 1;  // the type word (bit 31 is set for an extended tail)
  std::vector<std::string> sources;  // up to six texts for other back ends (empty writes 0)
  ShaderEntry vertexEntry = ShaderEntry::Description, pixelEntry = ShaderEntry::Description;
  ShaderDescription vertex, pixel;
  std::string vertexText, pixelText;  // the entry's text when it is ShaderEntry::Text
  std::vector<std::string> attributes;
  int32_t tailVersion = -1;  // >= 0 writes the extended tail with this version (extra blobs absent)
};
// Where the records and their entries lie (invalid marks for absent ones),
// for post-build edits.
struct ShaderMarks {
  std::vector<Mark> records, vertex, pixel;
};
// The bytes of one description, offsets counted from its first byte.
std::vector<uint8_t> ShaderDescriptionBytes(const ShaderDescription& d);
// Adds the SHDR chunk.
ShaderMarks AddShaders(Writer& w, const std::vector<Shader>& shaders);
// The manifest's "shaders" array (see README.md); GLSL files are read
// relative to baseDir. False with a message naming the key.
bool AddShadersFromManifest(Writer& w, const void* jsonArray, const std::string& baseDir, std::string* error);

// FEDS: effect descriptions, each a name and its JSON text.
struct Effect {
  std::string name;
  std::string json;  // written as it stands
};
// Adds the FEDS chunk: u32 1, u32 count, count record offsets, then the
// records {u32 name text, u32 JSON text}.
void AddEffects(Writer& w, const std::vector<Effect>& effects);
// The manifest's "effects" array (see README.md). False with a message naming the key.
bool AddEffectsFromManifest(Writer& w, const void* jsonArray, std::string* error);

// TAGS: the tag names, then per tagged asset its key (type << 24 | index's
// low 24 bits) and its tag names. Equal texts share one string offset.
struct AssetTagRecord {
  int32_t type = 0;
  int32_t index = 0;
  std::vector<std::string> tags;
};
struct TagChunk {
  uint32_t version = 1;
  std::vector<std::string> names;
  std::vector<AssetTagRecord> assets;
};
// Adds the TAGS chunk: u32 version, u32 N, N name texts, u32 M, M record
// offsets, then the records {i32 key, i32 K, K name texts}.
Payload& AddTags(Writer& w, const TagChunk& tags);
// The manifest's "tags" object (see README.md). False with a message naming the key.
bool AddTagsFromManifest(Writer& w, const void* jsonObject, std::string* error);

// LANG: entry names, then per language its name, region and one text per
// entry (missing texts write 0).
struct LanguageTexts {
  std::string name, region;
  std::vector<std::string> texts;
};
struct LanguageChunk {
  uint32_t unused = 0;
  std::vector<std::string> entries;
  std::vector<LanguageTexts> languages;
  std::optional<int32_t> languageCount;  // overrides the L written
  std::optional<int32_t> entryCount;     // overrides the E written
};
// Adds the LANG chunk: u32 unused, i32 L, i32 E, E entry-name texts, then L
// records of (2 + E) texts.
Payload& AddLanguages(Writer& w, const LanguageChunk& languages);
// The manifest's "languages" object (see README.md). False with a message naming the key.
bool AddLanguagesFromManifest(Writer& w, const void* jsonObject, std::string* error);

// Builds a file from a JSON manifest (see README.md). Texture files named in
// the manifest are read relative to baseDir (the current folder when empty).
bool WriteManifest(std::string_view jsonText, std::vector<uint8_t>* bytes, std::string* error,
                   std::string_view baseDir = {});

}  // namespace twdata

// The record lists are compiled once, in the writer's library: every test that
// builds a data file would otherwise compile all of them again.
#define TWDATA_RECORD_LISTS(X) \
    X(AnimCurve) \
    X(Background) \
    X(CurveChannel) \
    X(CurvePoint) \
    X(Effect) \
    X(EmbeddedImageRecord) \
    X(ExtensionFile) \
    X(ExtensionFunction) \
    X(ExtensionOption) \
    X(ExtensionPackage) \
    X(Font) \
    X(FontGlyphRecord) \
    X(Mark) \
    X(Object) \
    X(ObjectEvent) \
    X(ParticleEmitterAsset) \
    X(ParticleSystemAsset) \
    X(PathPointRecord) \
    X(PathRecord) \
    X(Ref) \
    X(Room) \
    X(RoomBackground) \
    X(RoomInstance) \
    X(RoomLayer) \
    X(RoomLayerEffectProperty) \
    X(RoomLayerParticles) \
    X(RoomLayerSequence) \
    X(RoomLayerSprite) \
    X(RoomLayerTile) \
    X(RoomTile) \
    X(RoomView) \
    X(Sequence) \
    X(SequenceChannel) \
    X(SequenceKeyframe) \
    X(SequenceMessage) \
    X(SequenceMessageChannel) \
    X(SequenceMoment) \
    X(SequenceMomentChannel) \
    X(SequenceTrack) \
    X(SequenceTrackTag) \
    X(Shader) \
    X(ShaderConstantBuffer) \
    X(ShaderInput) \
    X(ShaderSampler) \
    X(ShaderUniform) \
    X(Sprite) \
    X(TextureGroupRecord) \
    X(TexturePage) \
    X(TextureRecord) \
    X(Timeline) \
    X(TimelineMoment)
#define TWDATA_EXTERN_LIST(T) extern template class std::vector<twdata::T>;
TWDATA_RECORD_LISTS(TWDATA_EXTERN_LIST)
#undef TWDATA_EXTERN_LIST
