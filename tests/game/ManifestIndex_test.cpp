// The game's manifest (game/manifest/*.json) against the indices, names and
// numbers the game's code relies on: objects, sprites, sounds, shaders, rooms,
// the placed instances' creation-code positions and the global scripts.
#include <gtest/gtest.h>
#include <json-c/json.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#ifndef TW_GAME_MANIFEST_DIR
#error "TW_GAME_MANIFEST_DIR must name the game/manifest folder"
#endif

namespace ManifestIndex_test {

namespace {

// Drops one reference, which frees the whole tree when it is the last one. The raw json_object
// pointers handed around in this test are borrowed from such a tree and take no reference of their
// own, so they die with their root.
struct JsonDeleter {
  void operator()(json_object* o) const { json_object_put(o); }
};
using Json = std::unique_ptr<json_object, JsonDeleter>;

// Yields an empty Json when the file cannot be opened or parsed. Nothing is asserted here: the
// readers below accept a null object and give back empty results, so a failed load shows up as a
// failed root, size or value check in the test that uses it.
Json Load(const std::string& file) {
  std::string path = std::string(TW_GAME_MANIFEST_DIR) + "/" + file;
  return Json(json_object_from_file(path.c_str()));
}

// Three cases come back as null: a null object, an absent key, and a key whose value is JSON null,
// because json-c represents JSON null as a null pointer. Lookups can therefore be nested without
// checks in between; IsNull is there for callers that must tell the last case from the others.
json_object* Field(json_object* o, const char* key) {
  json_object* v = nullptr;
  return (o && json_object_object_get_ex(o, key, &v)) ? v : nullptr;
}
// An absent key, a JSON null and a value that is not a string all read as the empty string. The
// parent walks depend on this: an object without a parent gives an empty name, which ends the
// walk.
std::string Str(json_object* o, const char* key) {
  json_object* v = Field(o, key);
  return v && json_object_is_type(v, json_type_string) ? json_object_get_string(v) : std::string();
}
// True only when the key is present and holds JSON null. An absent key gives false, so a check
// that skips null values still goes on to read a forgotten key and fails on the fallback value,
// instead of passing over it.
bool IsNull(json_object* o, const char* key) {
  json_object* v = nullptr;
  return o && json_object_object_get_ex(o, key, &v) && v == nullptr;
}
// The fallback lies far outside the ranges of indices, sizes and frame counts compared here, so an
// equality or minimum check on a missing number fails. A value stored as a double is accepted and
// loses its fraction.
int64_t Int(json_object* o, const char* key, int64_t fallback = -999999) {
  json_object* v = Field(o, key);
  return v && (json_object_is_type(v, json_type_int) || json_object_is_type(v, json_type_double))
             ? json_object_get_int64(v) : fallback;
}
// Gives -1.0 for an absent or null value. That is enough to fail the checks on a sound's length,
// which must be above zero and reach the loop's end.
double Num(json_object* o, const char* key) {
  json_object* v = Field(o, key);
  return v ? json_object_get_double(v) : -1.0;
}
// An absent flag counts as false, so the manifest may leave out a flag that is not set.
bool Bool(json_object* o, const char* key) {
  json_object* v = Field(o, key);
  return v && json_object_get_boolean(v);
}
// Copies the element pointers in file order and leaves their ownership with the tree. An absent
// key, a null or a value that is not an array gives an empty vector, so code that takes an element
// by position must check the size first.
std::vector<json_object*> Items(json_object* o, const char* key) {
  std::vector<json_object*> out;
  json_object* a = Field(o, key);
  if (a && json_object_is_type(a, json_type_array))
    for (size_t i = 0; i < json_object_array_length(a); ++i) out.push_back(json_object_array_get_idx(a, i));
  return out;
}

// One manifest file: its entries by index and by name.
struct Table {
  // Owns what the two maps point into. The maps hold plain pointers, so an entry may be used only
  // while its Table lives.
  Json root;
  std::map<int64_t, json_object*> byIndex;
  std::map<std::string, json_object*> byName;
  std::vector<std::string> problems;  // duplicates and entries without an index
  // Each entry goes into both maps independently, and emplace keeps the first holder of a key. An
  // entry with a repeated index but a fresh name can still be found by name, and the clash is
  // noted in problems. Entries without an index share the key -999999: one alone spoils the check
  // that indices begin at 0, and a second one is also reported as a duplicate.
  Table(const char* file, const char* list) : root(Load(file)) {
    for (json_object* e : Items(root.get(), list)) {
      int64_t i = Int(e, "index");
      std::string n = Str(e, "name");
      if (!byIndex.emplace(i, e).second) problems.push_back(std::string(list) + ": index " + std::to_string(i) + " twice");
      if (!byName.emplace(n, e).second) problems.push_back(std::string(list) + ": name " + n + " twice");
    }
  }
  // The placeholder cannot equal an expected name, so a missing index turns into a readable
  // mismatch in the test output.
  std::string NameAt(int64_t i) const {
    auto it = byIndex.find(i);
    return it == byIndex.end() ? "<missing>" : Str(it->second, "name");
  }
  // Returns null for an unknown index. The readers above accept that null, so calls such as
  // Int(sprites->At(i), "frames") need no check of their own and give the fallback.
  json_object* At(int64_t i) const {
    auto it = byIndex.find(i);
    return it == byIndex.end() ? nullptr : it->second;
  }
  json_object* Named(const std::string& n) const {
    auto it = byName.find(n);
    return it == byName.end() ? nullptr : it->second;
  }
};

// The tables are static because the suite loads them once and the tests share them. The tests only
// read them, so they do not depend on the order in which they run.
class Manifest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite. A file that fails to load still produces a
  // Table, with a null root and empty maps, and FilesParseWithoutDuplicates reports it. The second
  // argument is the key of the array inside the file.
  static void SetUpTestSuite() {
    objects = new Table("objects.json", "objects");
    sprites = new Table("sprites.json", "sprites");
    sounds = new Table("sounds.json", "sounds");
    rooms = new Table("rooms.json", "rooms");
    shaders = new Table("shaders.json", "shaders");
  }
  static void TearDownTestSuite() {
    // Frees each tree along with the maps that point into it. The pointers keep their old values,
    // and SetUpTestSuite assigns fresh tables if the suite is run again.
    delete objects; delete sprites; delete sounds; delete rooms; delete shaders;
  }
  // True when object `name` is `ancestor` or derives from it.
  static bool DerivesFrom(std::string name, const std::string& ancestor) {
    // The limit of 300 is above the 247 objects in the table, so a chain without a cycle is never
    // cut short, while a cycle ends in false instead of hanging the test. The name is compared
    // before it is looked up, so an object counts as derived from itself. An unknown name or the
    // end of the chain gives false.
    for (int guard = 0; guard < 300 && !name.empty(); ++guard) {
      if (name == ancestor) return true;
      json_object* o = objects->Named(name);
      if (!o) return false;
      name = Str(o, "parent");
    }
    return false;
  }
  static json_object* Room(const std::string& name) { return rooms->Named(name); }
  // Matches the object's exact name, so instances of its children are not counted; use DerivesFrom
  // where children should count. A null room gives an empty list.
  static std::vector<json_object*> Placed(json_object* room, const std::string& object) {
    std::vector<json_object*> out;
    for (json_object* i : Items(room, "instances"))
      if (Str(i, "object") == object) out.push_back(i);
    return out;
  }
  static Table* objects;
  static Table* sprites;
  static Table* sounds;
  static Table* rooms;
  static Table* shaders;
};
Table* Manifest::objects = nullptr;
Table* Manifest::sprites = nullptr;
Table* Manifest::sounds = nullptr;
Table* Manifest::rooms = nullptr;
Table* Manifest::shaders = nullptr;

// Every object index the game's code names, with the name it uses.
const std::vector<std::pair<int, const char*>> kNamedObjects = {
    {0, "o_item_dart"}, {1, "o_eft16"}, {4, "o_blt_e53"}, {6, "o_item_book"}, {10, "o_blt_e10"},
    {12, "o_enemy30a"}, {16, "o_blt_e05"}, {17, "o_blt_e23"}, {18, "o_blt_e24"}, {19, "o_boy"},
    {20, "o_box_fly"}, {22, "o_blt_e46"}, {23, "o_eft20"}, {27, "o_plat01"}, {28, "o_audio"}, {29, "o_eft03"},
    {30, "o_item_dart3"}, {32, "o_spray"}, {33, "o_blt_e07"}, {35, "o_blt_e31"}, {36, "o_enemy53"},
    {37, "o_blt_e36"}, {38, "o_bullet_e"}, {42, "o_eft05"}, {44, "o_enemy23"}, {46, "o_enemy29"},
    {47, "o_blt_e48"}, {48, "o_stage"}, {49, "o_enemy36b"}, {50, "o_blt_e54"}, {51, "o_blt_e20"},
    {53, "o_blt_e14"}, {54, "o_enemy36a"}, {55, "o_item_dart2"}, {56, "o_enemy09b"}, {57, "o_item_bomb"},
    {58, "o_blt_p04"}, {59, "o_plat05"}, {60, "o_enemy11"}, {61, "o_enemy16"}, {62, "o_item_hook2"},
    {63, "o_blt_e41"}, {64, "o_input"}, {65, "o_enemy52"}, {66, "o_blt_e52"}, {68, "o_eft17"}, {69, "o_blt_e03"},
    {70, "o_blt_e50"}, {71, "o_enemy31"}, {72, "o_eft18"}, {73, "o_blt_e28a"}, {74, "o_enemy57"},
    {75, "o_blt_e26"}, {79, "o_enemy21"}, {81, "o_eft09"}, {82, "o_enemy13a"}, {83, "o_blt_e29"},
    {87, "o_enemy20"}, {88, "o_eft04"}, {89, "o_item_potion2"}, {90, "o_enemy41"}, {91, "o_girl_shadow"},
    {92, "o_eft09a"}, {93, "o_enemy54"}, {95, "o_box_potion"}, {96, "o_enemy15"}, {97, "o_blt_e02"},
    {98, "o_enemy01"}, {100, "o_solid"}, {101, "o_enemy19"}, {102, "o_blt_e28"}, {103, "o_eft02"},
    {104, "o_enemy28"}, {105, "o_enemy17"}, {108, "o_enemy56"}, {109, "o_item_potion"}, {110, "o_enemy08"},
    {111, "o_plat"}, {113, "o_born"}, {115, "o_blt_e11"}, {116, "o_rain"}, {118, "o_blt_e20_hat"},
    {121, "o_blt_e22"}, {122, "o_player"}, {123, "o_blt_p05"}, {124, "o_plat00"}, {126, "o_view"},
    {130, "o_enemy13"}, {131, "o_blt_p06"}, {132, "o_enemy25"}, {135, "o_boy_shadow"}, {136, "o_blt_e16"},
    {138, "o_enemy32"}, {139, "o_blt_e13"}, {140, "o_blt_p00"}, {141, "o_blt_e37"}, {143, "o_enemy33"},
    {144, "o_blt_e00"}, {145, "o_blt_e12"}, {146, "o_eft10"}, {147, "o_enemy47"}, {149, "o_blt_e08"},
    {150, "o_blt_e06"}, {151, "o_blt_e40"}, {152, "o_blt_e01"}, {153, "o_enemy42"}, {155, "o_blt_e21"},
    {157, "o_blt_e15"}, {159, "o_blt_e02a"}, {160, "o_blt_e01a"}, {161, "o_blt_e04"}, {162, "o_ladder"},
    {163, "o_enemy03"}, {165, "o_item_hook"}, {166, "o_blt_e35"}, {167, "o_eft08"}, {168, "o_blt_e30"},
    {169, "o_plat06"}, {171, "o_game"}, {172, "o_ledge"}, {176, "o_plat01a"}, {177, "o_eft07"}, {179, "o_girl"},
    {180, "o_blt_e47"}, {181, "o_blt_e09"}, {184, "o_blt_p08"}, {187, "o_blt_e49"}, {188, "o_bullet_p"},
    {189, "o_enemy55"}, {190, "o_enemy09a"}, {194, "o_blt_e25"}, {195, "o_blt_e01b"}, {196, "o_item_sword2"},
    {197, "o_blt_e32"}, {198, "o_hitbox_e"}, {199, "o_enemy33a"}, {200, "o_blt_e42"}, {201, "o_blt_p01"},
    {202, "o_blt_e34"}, {203, "o_enemy50"}, {204, "o_item_sword"}, {205, "o_blt_e27"}, {206, "o_blt_e51"},
    {209, "o_blt_p02"}, {211, "o_blt_e39"}, {212, "o_enemy58"}, {215, "o_enemy10"}, {216, "o_enemy23a"},
    {217, "o_enemy51"}, {219, "o_blt_e43"}, {222, "o_blt_e17"}, {225, "o_plat02"}, {227, "o_eft19"},
    {228, "o_blt_e45"}, {229, "o_blt_e19"}, {230, "o_blt_p03"}, {233, "o_blt_e33"}, {234, "o_item_up"},
    {235, "o_blt_e38"}, {236, "o_hitbox_p"}, {239, "o_enemy"}, {242, "o_blt_e44"}, {243, "o_blt_e18"},
    {244, "o_plat09"}, {246, "o_blt_p07"},};

// Objects the code names without an index: they take free slots.
const std::vector<const char*> kUnindexedObjects = {
    "o_enemy00", "o_enemy02", "o_enemy04", "o_enemy05", "o_enemy06", "o_enemy07", "o_enemy09", "o_enemy12",
    "o_enemy14", "o_enemy17_hat", "o_enemy18", "o_enemy22", "o_enemy24", "o_enemy26", "o_enemy27", "o_enemy30",
    "o_enemy34", "o_enemy35", "o_enemy36", "o_enemy37", "o_enemy38", "o_enemy39", "o_enemy40", "o_enemy43",
    "o_enemy44", "o_enemy45", "o_enemy46", "o_enemy48", "o_enemy49", "o_blt_e04_hat", "o_blt_e13_hat",
    "o_blt_e14_hat", "o_logo", "o_title", "o_select", "o_cutscene", "o_end", "o_wall", "o_plat03", "o_plat03r",
    "o_plat04", "o_plat07", "o_plat07a", "o_plat08", "o_plat08a", "o_eft06", "o_box_potion2", "o_box_dart",
    "o_box_dart2", "o_box_dart3", "o_box_bomb", "o_box_sword", "o_box_sword2", "o_box_hook", "o_box_hook2",
    "o_box_up", "o_box_book", "o_stage0a", "o_stage0b", "o_stage0c", "o_stage0d", "o_stage1a", "o_stage1b",
    "o_stage1c", "o_stage2", "o_stage3a", "o_stage3b", "o_stage3c", "o_stage4a", "o_stage4b", "o_stage5a",
    "o_stage5b", "o_stage5c", "o_stage6a", "o_stage6b",};

TEST_F(Manifest, FilesParseWithoutDuplicates) {
  // A missing file must stop the test here, because its empty maps would only produce misleading
  // count errors further down.
  for (Table* t : {objects, sprites, sounds, rooms, shaders}) {
    ASSERT_NE(t->root, nullptr);
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // vector.
    EXPECT_TRUE(t->problems.empty()) << t->problems.front();
  }
  // Dense index ranges, so that a generated index table lines up with the data file.
  struct Range { Table* table; const char* kind; int64_t count; };
  // Three checks together prove that a range has no gaps. The keys are distinct integers, so if
  // there are as many as the count, the lowest is 0 and the highest is count - 1, each value
  // between must be present. For the shaders, three keys with ends 0 and 2 leave only 1 for the
  // middle. Adding or removing an entry in the manifest means changing its count here.
  for (const Range& r : {Range{objects, "objects", 247}, Range{sprites, "sprites", 321},
                         Range{sounds, "sounds", 66}, Range{rooms, "rooms", 24}, Range{shaders, "shaders", 3}}) {
    // Has to be fatal: begin() and rbegin() are dereferenced next, which is not allowed on an
    // empty map.
    ASSERT_EQ(int64_t(r.table->byIndex.size()), r.count) << r.kind;
    EXPECT_EQ(r.table->byIndex.begin()->first, 0) << r.kind;
    EXPECT_EQ(r.table->byIndex.rbegin()->first, r.count - 1) << r.kind;
  }
}

TEST_F(Manifest, StatedIndicesCarryTheirNames) {
  // A sample of index and name pairs across the five tables. An index can stay within a dense
  // range and still belong to the wrong entry after a reordering, and comparing the names catches
  // that.
  const struct { const char* kind; int index; const char* name; } cases[] = {
      {"object", 19, "o_boy"},    {"object", 28, "o_audio"},  {"object", 48, "o_stage"},
      {"object", 111, "o_plat"},  {"object", 172, "o_ledge"}, {"object", 179, "o_girl"},
      {"object", 64, "o_input"},  {"object", 171, "o_game"},  {"object", 126, "o_view"},
      {"object", 239, "o_enemy"}, {"object", 38, "o_bullet_e"}, {"object", 100, "o_solid"},
      {"sprite", 47, "spr_mask_47"}, {"sprite", 191, "spr_mask_191"}, {"sprite", 34, "spr_hud_cell"},
      {"sprite", 162, "spr_item_box"}, {"sprite", 171, "spr_hit_171"},
      {"sound", 0, "snd_ending"}, {"sound", 12, "snd_title"}, {"sound", 35, "snd_stage0"},
      {"sound", 64, "snd_enemy_die"},
      {"room", 0, "r_logo"}, {"room", 5, "r_stage0a"}, {"room", 14, "r_stage3b"}, {"room", 19, "r_stage5b"},
      {"shader", 0, "sh_low_tint"}, {"shader", 1, "sh_afterimage"}, {"shader", 2, "sh_red_flash"},
  };
  // Maps the kind in each row to its table. The lookup uses at(), which throws on an unknown kind,
  // so a misspelt row fails the test.
  const std::map<std::string, Table*> tables = {{"object", objects}, {"sprite", sprites}, {"sound", sounds},
                                                {"room", rooms}, {"shader", shaders}};
  for (const auto& c : cases)
    EXPECT_EQ(tables.at(c.kind)->NameAt(c.index), c.name) << c.kind << " " << c.index;
}

TEST_F(Manifest, EveryObjectTheCodeNamesExists) {
  for (const auto& [index, name] : kNamedObjects) EXPECT_EQ(objects->NameAt(index), name) << "object " << index;
  // Collects the indices that are already spoken for, so that the objects without a stated index
  // can be shown to sit elsewhere.
  std::set<int64_t> fixedIndices;
  for (const auto& entry : kNamedObjects) fixedIndices.insert(entry.first);
  // These slots are used by number and so have no row in kNamedObjects. 2, 5, 174 and 241 are the
  // body segments checked below, and 142 is o_pausable, whose name ParentsAndFlags checks.
  for (int unnamedSlot : {2, 5, 142, 174, 241}) fixedIndices.insert(unnamedSlot);
  for (const char* name : kUnindexedObjects) {
    json_object* o = objects->Named(name);
    ASSERT_NE(o, nullptr) << name;
    // The position of such an object is free, but it must not take a reserved slot. If o_logo were
    // stored at index 19, for example, code that uses 19 for o_boy would reach the wrong object.
    EXPECT_EQ(fixedIndices.count(Int(o, "index")), 0u) << name << " sits on an index the code uses for another object";
  }
  // The four body segments of o_enemy25 are o_blt_e09 with their own sprites.
  for (int segment : {2, 5, 174, 241}) {
    // Looked up by index because that is how the segments are identified; their names play no part
    // in the check.
    json_object* o = objects->At(segment);
    ASSERT_NE(o, nullptr);
    // Compares the direct parent and not the whole ancestry, so an object inserted between a
    // segment and o_blt_e09 would fail here.
    EXPECT_EQ(Str(o, "parent"), "o_blt_e09") << segment;
    EXPECT_FALSE(IsNull(o, "sprite")) << segment;
  }
}

TEST_F(Manifest, ParentsAndFlags) {
  for (const auto& [index, o] : objects->byIndex) {
    std::string parent = Str(o, "parent");
    if (!parent.empty()) {
      EXPECT_NE(objects->Named(parent), nullptr) << Str(o, "name") << " parent " << parent;
    }
    // A chain longer than the table is a cycle.
    std::string n = Str(o, "name");
    // Counts the names visited, including the object itself, so an object without a parent ends at
    // 1.
    int steps = 0;
    // An unknown parent gives a null object and then an empty name, so a broken link ends the walk
    // and is reported by the check above. With 247 objects, a chain free of cycles visits at most
    // 247 names; a cycle carries the count to 248, where the loop stops and the next check fails.
    while (!n.empty() && steps <= 247) { n = Str(objects->Named(n), "parent"); ++steps; }
    EXPECT_LE(steps, 247) << "parent cycle through " << Str(o, "name");
    // Both keys hold a sprite index or JSON null. Null is allowed and skipped, but an absent key
    // is not: it reads as -999999, which matches no sprite.
    for (const char* key : {"sprite", "mask"}) {
      if (!IsNull(o, key)) {
        EXPECT_NE(sprites->At(Int(o, key)), nullptr) << Str(o, "name") << " " << key;
      }
    }
    // Works in both directions: the four controllers o_audio (28), o_input (64), o_view (126) and
    // o_game (171) must be persistent, and any other object must not be.
    EXPECT_EQ(Bool(o, "persistent"), index == 28 || index == 64 || index == 126 || index == 171) << Str(o, "name");
    // Applies to walls too: even o_solid at index 100 must leave this flag unset.
    EXPECT_FALSE(Bool(o, "solid")) << Str(o, "name");
  }
  // The rows marked false matter as much as the others, since they keep an object out of a family
  // whose behaviour it must not inherit. DerivesFrom also gives false for an unknown name, so
  // these rows rely on EveryObjectTheCodeNamesExists to prove that the objects are there.
  const struct { const char* object; const char* ancestor; bool derives; } cases[] = {
      {"o_girl", "o_boy", true},          {"o_boy", "o_player", true},       {"o_ledge", "o_plat", true},
      {"o_plat00", "o_plat", true},       {"o_solid", "o_wall", true},       {"o_box_fly", "o_box_potion", true},
      {"o_item_dart", "o_item_potion", true}, {"o_enemy30a", "o_enemy30", true}, {"o_stage3b", "o_stage", true},
      {"o_ladder", "o_plat", false},      {"o_blt_e04_hat", "o_bullet_e", false},
      // The pause deactivates the play field (directors and pickups included),
      // never the controllers.
      {"o_boy", "o_pausable", true},      {"o_enemy56", "o_pausable", true}, {"o_blt_e11", "o_pausable", true},
      {"o_eft05", "o_pausable", true},    {"o_game", "o_pausable", false},   {"o_input", "o_pausable", false},
      {"o_stage0a", "o_pausable", true}, {"o_item_potion", "o_pausable", true},
      {"o_view", "o_pausable", false},    {"o_audio", "o_pausable", false},
  };
  for (const auto& c : cases) EXPECT_EQ(DerivesFrom(c.object, c.ancestor), c.derives) << c.object << " / " << c.ancestor;
  // Ties the name used in the rows above to slot 142, which EveryObjectTheCodeNamesExists reserves
  // by number alone.
  EXPECT_EQ(objects->NameAt(142), "o_pausable");
}

TEST_F(Manifest, SpritesHoldTheFramesTheCodeDraws) {
  // Sprites named by index: frames the code draws (at least).
  const struct { int index; int64_t frames; } byIndex[] = {
      {34, 17}, {173, 4}, {282, 5}, {92, 3}, {213, 4}, {246, 3}, {260, 2}, {307, 2}, {75, 2}, {9, 2},
      {3, 2}, {38, 2}, {153, 2}, {162, 1}};
  // A lower bound, so a sprite may gain frames without breaking the test. A missing sprite reads
  // as -999999 frames and fails.
  for (const auto& c : byIndex) EXPECT_GE(Int(sprites->At(c.index), "frames"), c.frames) << "sprite " << c.index;
  // Objects' own sprites.
  const struct { const char* object; int64_t frames; } byObject[] = {
      {"o_boy", 69}, {"o_girl", 69}, {"o_boy_shadow", 69}, {"o_girl_shadow", 69}, {"o_enemy56", 43},
      {"o_enemy57", 37}, {"o_enemy41", 23}, {"o_enemy50", 18}, {"o_eft18", 18}, {"o_enemy53", 15},
      {"o_enemy52", 12}, {"o_enemy51", 9}, {"o_enemy08", 9}, {"o_enemy47", 8}, {"o_enemy03", 7},
      {"o_enemy09a", 8}, {"o_enemy28", 8}, {"o_blt_e13", 5}, {"o_blt_e14", 5}, {"o_blt_e34", 6}, {"o_blt_e40", 7},
      {"o_blt_e20_hat", 3}, {"o_blt_e13_hat", 3}, {"o_blt_e01", 2}, {"o_blt_e01a", 2}, {"o_blt_e10", 2}, {"o_blt_e49", 2}, {"o_blt_p00", 2}};
  for (const auto& c : byObject) {
    json_object* o = objects->Named(c.object);
    ASSERT_NE(o, nullptr) << c.object;
    // Fatal because the sprite index is read next, and without one the frame comparison would fail
    // with a meaningless number.
    ASSERT_FALSE(IsNull(o, "sprite")) << c.object;
    EXPECT_GE(Int(sprites->At(Int(o, "sprite")), "frames"), c.frames) << c.object;
  }
  // After-images hold the same frames in the same order as their players.
  EXPECT_EQ(Int(objects->Named("o_boy_shadow"), "sprite"), Int(objects->Named("o_boy"), "sprite"));
  // Requires the very same sprite index, not just equal frame counts, so one frame number gives
  // the same picture for the player and for its after-image.
  EXPECT_EQ(Int(objects->Named("o_girl_shadow"), "sprite"), Int(objects->Named("o_girl"), "sprite"));
}

TEST_F(Manifest, MaskSpritesFitTheirBodies) {
  // Standing mask 47: the player body of set_mask(47,6,21), origin at the feet.
  json_object* m47 = sprites->At(47);
  EXPECT_EQ(Int(m47, "width"), 12);
  EXPECT_EQ(Int(m47, "height"), 21);
  EXPECT_EQ(Int(m47, "xorigin"), 6);
  EXPECT_EQ(Int(m47, "yorigin"), 20);
  // The squatting mask is lower than the standing one.
  EXPECT_LT(Int(sprites->At(191), "height"), Int(m47, "height"));
  // Pickups and bombs are their own masks: bodies (7,15) and (4,7).
  const struct { const char* object; int64_t w, h; } own[] = {
      {"o_item_potion", 14, 15}, {"o_item_dart", 14, 15}, {"o_blt_e53", 8, 7}, {"o_blt_e32", 8, 7}, {"o_blt_p07", 8, 7}};
  // The first number of a body is half its width, the second its full height: (7,15) gives a
  // sprite of 14 by 15, and (4,7) gives 8 by 7. These objects collide with their drawn sprite, so
  // redrawing it at another size changes their body.
  for (const auto& c : own) {
    json_object* s = sprites->At(Int(objects->Named(c.object), "sprite"));
    EXPECT_EQ(Int(s, "width"), c.w) << c.object;
    EXPECT_EQ(Int(s, "height"), c.h) << c.object;
  }
  const std::set<std::string> families = {"player", "enemy", "boss", "shot", "effect", "item", "platform",
                                          "hud", "ui", "mask", "hit", "tile", "background"};
  for (const auto& [index, s] : sprites->byIndex) {
    EXPECT_EQ(families.count(Str(s, "family")), 1u) << "sprite " << index;
    EXPECT_GE(Int(s, "frames"), 1) << "sprite " << index;
    // In a sprite the key "mask" holds an object with a box, whereas in an object entry the same
    // key holds a sprite index.
    std::vector<json_object*> box = Items(Field(s, "mask"), "box");
    // Fatal because the next checks index the box directly.
    ASSERT_EQ(box.size(), 4u) << "sprite " << index;
    // Elements 2 and 3 are inclusive edges, so they must stay below the size. For mask sprite 47,
    // with width 12 and height 21, the largest allowed values are 11 and 20.
    EXPECT_GE(json_object_get_int(box[0]), 0);
    EXPECT_LT(json_object_get_int(box[2]), Int(s, "width")) << "sprite " << index;
    EXPECT_LT(json_object_get_int(box[3]), Int(s, "height")) << "sprite " << index;
  }
}

TEST_F(Manifest, SoundsAndMusic) {
  // Loop points in seconds: playback returns from end to start. A start above zero leaves an
  // introduction that is heard once; sound 0, for example, repeats the part from 13.29 to 98.51.
  const struct { int index; double start, end; } loops[] = {
      {0, 13.29, 98.51}, {6, 1.39, 20.57}, {16, 0, 50.31},   {19, 0, 59.26}, {25, 0, 52.69},
      {26, 0, 43.19},    {35, 0, 52.21},   {36, 6.42, 44.85}, {42, 0, 44.72}, {50, 3.18, 28.75},
      {54, 1.65, 27.15}, {55, 0, 46.31},   {56, 6.38, 19.17}};
  // The sixteen music tracks are the thirteen with a row in loops plus 12, 40 and 47, which play
  // once. A new track has to be added here and to one of those two lists.
  const std::set<int64_t> music = {0, 6, 12, 16, 19, 25, 26, 35, 36, 40, 42, 47, 50, 54, 55, 56};
  for (const auto& [index, s] : sounds->byIndex) {
    // Checked both ways: a listed index must be music, and any other must be an effect.
    EXPECT_EQ(Str(s, "kind"), music.count(index) ? "music" : "effect") << "sound " << index;
    EXPECT_GT(Num(s, "seconds"), 0.0) << "sound " << index;
  }
  for (const auto& c : loops) {
    json_object* s = sounds->At(c.index);
    std::vector<json_object*> loop = Items(s, "loop");
    // Fatal because both elements are read next. An absent or null loop gives a size of 0 and
    // stops here.
    ASSERT_EQ(loop.size(), 2u) << "sound " << c.index;
    EXPECT_DOUBLE_EQ(json_object_get_double(loop[0]), c.start) << "sound " << c.index;
    EXPECT_DOUBLE_EQ(json_object_get_double(loop[1]), c.end) << "sound " << c.index;
    // A track shorter than its loop end would restart before reaching it.
    EXPECT_GE(Num(s, "seconds"), c.end) << "sound " << c.index;
  }
  // The key must be present and hold null. An entry that merely leaves it out fails, so playing
  // once has to be stated in the manifest.
  for (int once : {12, 40, 47}) EXPECT_TRUE(IsNull(sounds->At(once), "loop")) << "sound " << once;
}

TEST_F(Manifest, ShadersFontsAndScripts) {
  for (const auto& [index, s] : shaders->byIndex)
    for (const char* stage : {"vertex", "pixel"}) {
      // The entry names its files relative to the shaders folder inside the manifest folder. An
      // absent name leaves the path pointing at the folder itself, which is not a regular file, so
      // the check fails.
      std::filesystem::path file = std::filesystem::path(TW_GAME_MANIFEST_DIR) / "shaders" / Str(s, stage);
      EXPECT_TRUE(std::filesystem::is_regular_file(file)) << file;
    }
  // Read here and not in the fixture because no other test needs it. The pointers in f borrow from
  // this local, which must stay alive until the end of the test.
  Json fonts = Load("fonts.json");
  std::vector<json_object*> f = Items(fonts.get(), "fonts");
  // Fatal because both fonts are taken by position next; their order in the file is part of what
  // is checked.
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(Str(f[0], "name"), "dat1");
  EXPECT_EQ(Str(f[1], "name"), "dat2");
  EXPECT_EQ(Str(f[0], "package"), "fonts-dejavu-core");

  Json scripts = Load("scripts.json");
  // For each script the number of bound functions and the first and last of them, in the order of
  // the file. This shows an added, dropped or moved end without repeating the full lists; macros
  // binds a single name, so its first and last are the same.
  const struct { const char* asset; size_t binds; const char* first; const char* last; } assets[] = {
      {"common", 20, "window_size", "coll_rect"}, {"animation", 9, "anim_init", "anim_end"},
      {"macros", 1, "macros", "macros"},          {"camera", 5, "cam_set_pos", "x_in_cam"},
      {"main", 23, "set_mask", "add_sp"}};
  std::vector<json_object*> g = Items(scripts.get(), "global_scripts");
  // Guards the loop, which uses one index for the manifest's entries and for the table above. The
  // scripts must therefore appear in this same order.
  ASSERT_EQ(g.size(), std::size(assets));
  for (size_t i = 0; i < g.size(); ++i) {
    EXPECT_EQ(Str(g[i], "asset"), assets[i].asset);
    // The function name is a fixed prefix plus the asset name, for example
    // twl_GlobalScript_camera.
    EXPECT_EQ(Str(g[i], "function"), std::string("twl_GlobalScript_") + assets[i].asset);
    std::vector<json_object*> b = Items(g[i], "binds");
    // Fatal because front() and back() need at least one element.
    ASSERT_EQ(b.size(), assets[i].binds) << assets[i].asset;
    // Both sides are C strings, so the text has to be compared; a plain equality check would
    // compare the addresses.
    EXPECT_STREQ(json_object_get_string(b.front()), assets[i].first);
    EXPECT_STREQ(json_object_get_string(b.back()), assets[i].last);
  }
  // The numbers sit one level down, under "counts". If that object is absent, Field gives null and
  // Int the fallback, so the check fails without a crash.
  EXPECT_EQ(Int(Field(scripts.get(), "counts"), "globals"), 863);
  EXPECT_EQ(Int(Field(scripts.get(), "counts"), "instance_variables"), 863);
}

TEST_F(Manifest, RoomOrderAndStartUpRoom) {
  std::vector<json_object*> order = Items(rooms->root.get(), "room_order");
  ASSERT_EQ(order.size(), 24u);
  // The first entry of the order is the start-up room, index 0, which StatedIndicesCarryTheirNames
  // shows to be r_logo.
  EXPECT_EQ(json_object_get_int(order[0]), 0);
  std::set<int> seen;
  for (json_object* r : order) seen.insert(json_object_get_int(r));
  // With 24 entries and 24 distinct values, no room can be listed twice.
  EXPECT_EQ(seen.size(), 24u);
  json_object* logo = rooms->At(0);
  EXPECT_EQ(Placed(logo, "o_logo").size(), 1u);
  // The start-up room creates the one view object of the game. It is persistent, so it carries
  // over into the rooms that follow.
  EXPECT_EQ(Placed(logo, "o_view").size(), 1u);
  const struct { int room; const char* object; } heads[] = {
      {2, "o_title"}, {3, "o_select"}, {4, "o_cutscene"}, {23, "o_end"}};
  for (const auto& c : heads) EXPECT_EQ(Placed(rooms->At(c.room), c.object).size(), 1u) << "room " << c.room;
  // o_view is persistent: placing it in a second room would make a second one.
  for (const auto& [index, r] : rooms->byIndex) {
    if (index != 0) {
      EXPECT_TRUE(Placed(r, "o_view").empty()) << "room " << index;
    }
  }
  for (const auto& [index, r] : rooms->byIndex) {
    std::vector<json_object*> views = Items(r, "views");
    // Fatal because the first view is read next. Just that one is held to 400 by 240.
    ASSERT_FALSE(views.empty()) << "room " << index;
    EXPECT_EQ(Int(views[0], "w"), 400);
    EXPECT_EQ(Int(views[0], "h"), 240);
    // The order of the layers does not matter here, so their names go into a set. A repeated name
    // would collapse into one.
    std::set<std::string> layers;
    for (json_object* l : Items(r, "layers")) layers.insert(Str(l, "name"));
    EXPECT_EQ(layers.count("Background"), 1u) << "room " << index;
    for (json_object* i : Items(r, "instances"))
      EXPECT_NE(objects->Named(Str(i, "object")), nullptr) << "room " << index << " places " << Str(i, "object");
  }
  // Layers the directors scroll by name.
  const struct { int room; const char* layer; } scrolled[] = {
      {7, "bg02"}, {8, "bg02"}, {13, "bg04"}, {18, "bg00"}, {18, "bg01"}, {18, "bg02"}, {21, "bg00"}, {21, "bg01"}};
  for (const auto& c : scrolled) {
    bool found = false;
    // Layers are looked up by name, so renaming one in the manifest without its director would
    // break the scrolling; this search catches that.
    for (json_object* l : Items(rooms->At(c.room), "layers")) found = found || Str(l, "name") == c.layer;
    EXPECT_TRUE(found) << "room " << c.room << " layer " << c.layer;
  }
}

TEST_F(Manifest, StageRoomsHoldOneDirectorAndGroundUnderEveryStart) {
  const char* directors[] = {"o_stage0a", "o_stage0b", "o_stage0c", "o_stage0d", "o_stage1a", "o_stage1b",
                             "o_stage1c", "o_stage2",  "o_stage3a", "o_stage3b", "o_stage3c", "o_stage4a",
                             "o_stage4b", "o_stage5a", "o_stage5b", "o_stage5c", "o_stage6a", "o_stage6b"};
  // Rooms 5 to 22 are the eighteen stage rooms, and directors lists their objects in the same
  // order, so room - 5 picks the right one: room 14 gives entry 9, o_stage3b.
  for (int room = 5; room <= 22; ++room) {
    int count = 0;
    // Adds 1 for each instance that is o_stage or derives from it. A total of 1 together with one
    // placement of the expected director means that no other director is in the room.
    for (json_object* i : Items(rooms->At(room), "instances")) count += DerivesFrom(Str(i, "object"), "o_stage");
    EXPECT_EQ(count, 1) << "room " << room;
    EXPECT_EQ(Placed(rooms->At(room), directors[room - 5]).size(), 1u) << "room " << room;
  }
  // Player start points (feet) and other stated positions: inside the room, and
  // the start points stand over ground so the players do not fall out.
  const struct { int room; int x, y; bool start; } points[] = {
      {5, 96, 167, true},    {5, 4040, 184, false}, {5, 3696 + 399, 8 + 239, false},
      {6, 96, 591, true},    {6, 2400, 591, false},
      {7, 96, 143, true},    {7, 4080, 143, false},
      {8, 136, 191, true},   {8, 304, 160, false},
      {9, 96, 415, true},    {9, 3696, 415, false},
      {10, 96, 655, true},   {10, 1264, 655, false}, {10, 992, 688, false},
      {11, 96, 207, true},   {11, 512, 96, false},
      {12, 96, 895, true},   {12, 1408, 351, true},  {12, 4072, 191, true},  {12, 4480, 191, false},
      {13, 96, 1135, true},  {13, 3184, 175, false},
      {14, 48, 383, true},   {14, 3368, 687, true},  {14, 3712, 655, false},
      {15, 96, 175, true},   {15, 312, 176, false},
      {16, 96, 655, true},   {16, 3488, 415, true},  {16, 5840, 415, false},
      {17, 96, 1471, true},  {17, 1280, 191, true},  {17, 1552, 64, false},
      {18, 96, 159, true},   {18, 4080, 159, false},
      {19, 96, 191, true},   {19, 784, 703, true},   {19, 688, 703, true},   {19, 1200, 1215, true},
      {19, 1304, 1215, true}, {19, 2624, 447, true}, {19, 3168, 447, false},
      {20, 96, 191, true},   {20, 376, 114, false},
      {21, 96, 143, true},   {21, 1071, 72, false},
      {22, 96, 191, true},   {22, 784, 192, false},
  };
  for (const auto& p : points) {
    json_object* r = rooms->At(p.room);
    // A position must be below the size, since coordinates start at 0. The sum 3696 + 399, 8 + 239
    // is the last pixel of a 400 by 240 view placed at (3696, 8), so room 5 must be at least 4096
    // wide and 248 high.
    EXPECT_LT(p.x, Int(r, "width")) << "room " << p.room << " x " << p.x;
    EXPECT_LT(p.y, Int(r, "height")) << "room " << p.room << " y " << p.y;
    // The other positions only have to be inside the room, as some of them are in the air.
    if (!p.start) continue;
    // Ground: an o_plat (or child) block whose span covers x, with its top below the feet.
    int64_t groundTop = -1;
    // Looks through the placed blocks for the nearest ground below the feet. The value -1 means
    // that none has been found yet.
    for (json_object* i : Items(r, "instances")) {
      json_object* o = objects->Named(Str(i, "object"));
      // A block without a sprite has no size to compute a span from, so it cannot serve as ground
      // here.
      if (!o || !DerivesFrom(Str(o, "name"), "o_plat") || IsNull(o, "sprite")) continue;
      json_object* s = sprites->At(Int(o, "sprite"));
      // An instance is placed by its sprite's origin, and the scale applies to the origin's offset
      // as well as to the width. A sprite 16 wide with origin 8, placed at x 100 with scale 2,
      // covers 100 - 16 = 84 up to 84 + 32 = 116.
      double left = Num(i, "x") - Num(s, "xorigin") * Num(i, "xscale");
      double right = left + Num(s, "width") * Num(i, "xscale");
      double top = Num(i, "y") - Num(s, "yorigin") * Num(i, "yscale");
      // The left edge belongs to the block and the right edge does not, so two adjoining blocks
      // never both claim one column. The top must be strictly below the feet: at y 167 a block
      // with top 168 counts and one with top 167 does not. The smallest such top, the nearest
      // ground, is kept.
      if (left <= p.x && p.x < right && top > p.y && (groundTop < 0 || top < groundTop)) groundTop = int64_t(top);
    }
    EXPECT_GT(groundTop, 0) << "room " << p.room << ": no ground under (" << p.x << ", " << p.y << ")";
  }
  // Twenty-five circling platforms in r_stage0c, forty-five fireballs in r_stage3b.
  EXPECT_EQ(Placed(Room("r_stage0c"), "o_plat00").size(), 25u);
  // These two counts match the creation-code positions checked in the next test: 71 to 95 are the
  // 25 platforms and 113 to 157 the 45 fireballs. Adding or removing one means renumbering there
  // too.
  EXPECT_EQ(Placed(Room("r_stage3b"), "o_blt_e11").size(), 45u);
}

TEST_F(Manifest, CreationCodeSitsAtItsTablePositionsOnTheRightInstances) {
  // Per room: the table positions of its entries, in entry order.
  const struct { const char* room; int first, last; } ranges[] = {
      {"r_stage0a", 65, 65},   {"r_stage0b", 66, 70},   {"r_stage0c", 71, 98},   {"r_stage1a", 99, 101},
      {"r_stage1b", 102, 104}, {"r_stage2", 105, 106},  {"r_stage3a", 107, 110}, {"r_stage3b", 111, 163},
      {"r_stage4a", 164, 180}, {"r_stage4b", 181, 181}, {"r_stage5a", 182, 182}, {"r_stage5b", 183, 187}};
  std::map<int64_t, std::pair<std::string, std::string>> byPosition;  // position -> room, object
  for (const auto& [index, r] : rooms->byIndex)
    for (json_object* i : Items(r, "instances")) {
      // Instances without creation code must state null. An absent key would read as -999999,
      // which would then become the lowest position and fail the check on the first one below.
      if (IsNull(i, "creation")) continue;
      int64_t p = Int(i, "creation");
      // The insertion fails when the position is already taken, so each entry of the table belongs
      // to exactly one instance.
      EXPECT_TRUE(byPosition.emplace(p, std::make_pair(Str(r, "name"), Str(i, "object"))).second)
          << "position " << p << " used twice";
    }
  for (const auto& c : ranges)
    for (int p = c.first; p <= c.last; ++p) {
      auto it = byPosition.find(p);
      // Fatal because the iterator is dereferenced next. It also guarantees that the positions
      // used further down are present, so reading them with [] adds nothing to the map.
      ASSERT_NE(it, byPosition.end()) << "position " << p;
      EXPECT_EQ(it->second.first, c.room) << "position " << p;
    }
  // The ranges follow one another without a gap from 65 to 187. With each of those positions
  // found, a lowest of 65 and a highest of 187 show that no instance uses a position outside them.
  EXPECT_EQ(byPosition.begin()->first, 65);
  EXPECT_EQ(byPosition.rbegin()->first, 187);

  // What each entry does decides what it must be placed on (entry = position - first).
  auto hides = [](int pos) { return std::make_pair(pos, "o_box_potion"); };
  auto wakes = [](int pos) { return std::make_pair(pos, "o_enemy"); };
  std::vector<std::pair<int, const char*>> kinds = {hides(65), hides(70), hides(96), hides(101), hides(104),
                                                    hides(105), hides(106), hides(110), hides(162), hides(163),
                                                    hides(180), hides(181), hides(182), hides(184), hides(186),
                                                    hides(187)};
  for (int p : {66, 67, 68, 69, 97, 98, 99, 100, 102, 103, 107, 108, 109, 185}) kinds.push_back(wakes(p));
  // Shows how r_stage0c is divided: 71 to 95 are the platforms, 96 is a box, and 97 and 98 are
  // enemies. As an entry within the room, position 96 is 96 - 71 = 25.
  for (int p = 71; p <= 95; ++p) kinds.emplace_back(p, "o_plat00");
  // In r_stage3b, 111 and 112 are the lifts, 113 to 157 the fireballs, 158 to 161 the o_enemy30
  // instances, and 162 and 163 the boxes, which makes 53 entries.
  for (int p = 113; p <= 157; ++p) kinds.emplace_back(p, "o_blt_e11");
  for (int p = 158; p <= 161; ++p) kinds.emplace_back(p, "o_enemy30");
  kinds.emplace_back(183, "o_enemy45");
  // Uses the ancestry instead of the exact name, so a position may hold any child of the kind,
  // such as another type of box or enemy.
  for (const auto& [pos, kind] : kinds)
    EXPECT_TRUE(DerivesFrom(byPosition[pos].second, kind))
        << "position " << pos << " is on " << byPosition[pos].second << ", not a " << kind;
  // The speed entries go to objects that read spd (the lifts).
  for (int p : {111, 112}) {
    const std::string& o = byPosition[p].second;
    // Compares exact names, unlike the check above, because the two lifts are listed as separate
    // objects and not as one family.
    EXPECT_TRUE(o == "o_plat05" || o == "o_plat06") << "position " << p << " on " << o;
  }
}

// Every event function the game's code is known to need by name, and the naming
// rule of the rest: twl_Object_<object>_<event>_<subtype>, a collision named
// by the other object; methods are identifiers.
const std::vector<const char*> kNamedEventFunctions = {
    "twl_Object_o_blt_p00_Create_0", "twl_Object_o_blt_p00_Draw_0", "twl_Object_o_blt_p01_Alarm_0",
    "twl_Object_o_blt_p01_Create_0", "twl_Object_o_blt_p02_Create_0", "twl_Object_o_blt_p02_Draw_0",
    "twl_Object_o_blt_p02_Other_40", "twl_Object_o_blt_p02_Step_0", "twl_Object_o_blt_p03_Create_0",
    "twl_Object_o_blt_p04_Alarm_0", "twl_Object_o_blt_p04_Create_0", "twl_Object_o_blt_p05_Create_0",
    "twl_Object_o_blt_p05_Step_0", "twl_Object_o_blt_p06_Alarm_0", "twl_Object_o_blt_p06_Create_0",
    "twl_Object_o_blt_p06_Draw_0", "twl_Object_o_blt_p06_Step_0", "twl_Object_o_blt_p07_Alarm_0",
    "twl_Object_o_blt_p07_Create_0", "twl_Object_o_blt_p07_Step_0", "twl_Object_o_blt_p08_Create_0",
    "twl_Object_o_blt_p08_Other_7", "twl_Object_o_born_Create_0", "twl_Object_o_box_fly_Collision_o_bullet_p",
    "twl_Object_o_box_fly_Collision_o_hitbox_p", "twl_Object_o_box_fly_Create_0",
    "twl_Object_o_box_fly_Draw_0", "twl_Object_o_box_fly_Step_0",
    "twl_Object_o_box_potion_Collision_o_bullet_p", "twl_Object_o_box_potion_Collision_o_hitbox_p",
    "twl_Object_o_box_potion_Create_0", "twl_Object_o_box_potion_Draw_0", "twl_Object_o_boy_Create_0",
    "twl_Object_o_boy_Draw_0", "twl_Object_o_boy_Other_10", "twl_Object_o_boy_Other_11",
    "twl_Object_o_boy_Other_12", "twl_Object_o_boy_Other_13", "twl_Object_o_boy_Other_14",
    "twl_Object_o_boy_Other_15", "twl_Object_o_boy_Other_16", "twl_Object_o_boy_shadow_Create_0",
    "twl_Object_o_boy_shadow_Draw_0", "twl_Object_o_boy_shadow_Step_0",
    "twl_Object_o_bullet_p_Collision_o_wall", "twl_Object_o_bullet_p_Create_0",
    "twl_Object_o_bullet_p_Other_40", "twl_Object_o_enemy33_Create_0", "twl_Object_o_enemy33_Other_10",
    "twl_Object_o_enemy33_Other_13", "twl_Object_o_enemy33a_Create_0", "twl_Object_o_enemy47_Alarm_0",
    "twl_Object_o_enemy47_Create_0", "twl_Object_o_enemy47_Other_10", "twl_Object_o_enemy47_Other_11",
    "twl_Object_o_enemy47_Other_13", "twl_Object_o_enemy50_Alarm_0", "twl_Object_o_enemy50_CleanUp_0",
    "twl_Object_o_enemy50_Create_0", "twl_Object_o_enemy50_Other_10", "twl_Object_o_enemy50_Other_11",
    "twl_Object_o_enemy50_Other_13", "twl_Object_o_enemy51_Alarm_0", "twl_Object_o_enemy51_Create_0",
    "twl_Object_o_enemy51_Other_10", "twl_Object_o_enemy51_Other_11", "twl_Object_o_enemy51_Other_12",
    "twl_Object_o_enemy51_Other_13", "twl_Object_o_enemy52_Create_0", "twl_Object_o_enemy52_Other_10",
    "twl_Object_o_enemy52_Other_11", "twl_Object_o_enemy52_Other_12", "twl_Object_o_enemy52_Other_13",
    "twl_Object_o_enemy53_Create_0", "twl_Object_o_enemy53_Other_11", "twl_Object_o_enemy53_Other_12",
    "twl_Object_o_enemy53_Other_13", "twl_Object_o_enemy56_Create_0", "twl_Object_o_enemy57_Create_0",
    "twl_Object_o_enemy57_Other_10", "twl_Object_o_enemy57_Other_11", "twl_Object_o_girl_Create_0",
    "twl_Object_o_girl_Draw_0", "twl_Object_o_girl_shadow_Draw_0", "twl_Object_o_hitbox_p_Create_0",
    "twl_Object_o_item_dart_Create_0", "twl_Object_o_item_potion_Alarm_0",
    "twl_Object_o_item_potion_Collision_o_player", "twl_Object_o_item_potion_Create_0",
    "twl_Object_o_item_potion_Draw_0", "twl_Object_o_item_potion_Step_0", "twl_Object_o_ladder_Create_0",
    "twl_Object_o_plat00_Create_0", "twl_Object_o_plat00_Step_0", "twl_Object_o_plat01_Create_0",
    "twl_Object_o_plat01_Draw_0", "twl_Object_o_plat01a_Create_0", "twl_Object_o_plat01a_Draw_0",
    "twl_Object_o_plat02_Create_0", "twl_Object_o_plat02_Step_0", "twl_Object_o_plat03_Create_0",
    "twl_Object_o_plat03_Draw_0", "twl_Object_o_plat03_Step_0", "twl_Object_o_plat03r_Create_0",
    "twl_Object_o_plat04_Create_0", "twl_Object_o_plat05_Create_0", "twl_Object_o_plat05_Step_0",
    "twl_Object_o_plat06_Create_0", "twl_Object_o_plat06_Step_0", "twl_Object_o_plat07_Create_0",
    "twl_Object_o_plat07_Draw_0", "twl_Object_o_plat07_Step_0", "twl_Object_o_plat07a_Create_0",
    "twl_Object_o_plat08_Create_0", "twl_Object_o_plat08_Step_0", "twl_Object_o_plat08a_Create_0",
    "twl_Object_o_plat09_Alarm_0", "twl_Object_o_plat09_Create_0", "twl_Object_o_plat09_Draw_0",
    "twl_Object_o_plat_Create_0", "twl_Object_o_player_CleanUp_0", "twl_Object_o_player_Collision_o_bullet_e",
    "twl_Object_o_player_Collision_o_enemy", "twl_Object_o_player_Collision_o_hitbox_e",
    "twl_Object_o_player_Create_0", "twl_Object_o_player_Step_0", "twl_Object_o_player_Step_1",};

TEST_F(Manifest, EventsFollowTheNamingRuleAndIncludeEveryNamedFunction) {
  static const std::set<std::string> kEvents = {"Create", "Destroy", "Alarm", "Step", "Collision",
                                                "Keyboard", "Mouse", "Other", "Draw", "KeyPress",
                                                "KeyRelease", "CleanUp", "PreCreate"};
  // Gathers the function names of all objects first, since a required name can belong to any of
  // them; the search at the end works on the full set.
  std::set<std::string> functions;
  for (const auto& [index, o] : objects->byIndex) {
    const std::string name = Str(o, "name");
    // Made anew for each object: the same event may occur on many objects but only once on each.
    std::set<std::string> seen;
    for (json_object* e : Items(o, "events")) {
      const std::string event = Str(e, "event");
      // Fatal because an unknown event kind would make the subtype and the function name below
      // meaningless.
      ASSERT_TRUE(kEvents.count(event)) << name << ": event " << event;
      json_object* sub = Field(e, "subtype");
      // A collision stores the other object's name as its subtype, and the other events store a
      // number. The two forms give twl_Object_o_player_Collision_o_enemy and
      // twl_Object_o_enemy47_Alarm_0. An absent number becomes -1, which then shows up in the
      // expected name.
      const std::string subtype = event == "Collision" ? Str(e, "subtype")
                                                       : std::to_string(sub ? json_object_get_int64(sub) : -1);
      if (event == "Collision") {
        // Confirms that the other object exists, because a function name built from a misspelt one
        // would still follow the naming rule.
        EXPECT_TRUE(objects->byName.count(subtype)) << name << " collides with " << subtype;
      }
      const std::string fn = Str(e, "function");
      // Rebuilds the name from its parts and compares it whole, so renaming an object in the
      // manifest also means renaming its event functions.
      EXPECT_EQ(fn, "twl_Object_" + name + "_" + event + "_" + subtype) << name;
      EXPECT_TRUE(seen.insert(event + "/" + subtype).second) << name << ": " << fn << " twice";
      functions.insert(fn);
      for (json_object* m : Items(e, "methods")) {
        // Null if the array element is JSON null. The check below tests for null and for an empty
        // name before it builds a string, since a std::string must not be made from a null
        // pointer.
        const char* method = json_object_get_string(m);
        EXPECT_TRUE(method != nullptr && *method != '\0' && std::string(method).find_first_not_of(
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") == std::string::npos)
            << name << ": method " << (method ? method : "<null>");
      }
    }
  }
  // Each required function must be listed on the object that defines it. A child that merely
  // inherits an event does not add a name of its own.
  for (const char* fn : kNamedEventFunctions) EXPECT_TRUE(functions.count(fn)) << fn << " is in no object's events";
}

}  // namespace

}  // namespace ManifestIndex_test
