// The game's compiled-script table as the generator writes it from the
// manifest, read through the linkage record it fills: its size and counts,
// the room creation code at 65-187, the global scripts and their functions,
// every function the game's code is known to need by name, the state-record
// constructors of every object with states, and the form of every name.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "GameIndex.h"
#include "GameLinkage.h"

namespace GameTable_test {

namespace {

// The count includes the 25 reserved positions at the tail, so the functions take positions 0 to
// 1826. The creation range is inclusive at both ends: 187 - 65 + 1 = 123 entries.
constexpr int kEntries = 1852;
constexpr int kCreationFirst = 65;
constexpr int kCreationLast = 187;

// Shares one filled linkage record among all tests of the suite, with two views of its names: by
// position in a vector and by name in a map. The tests only read them, so their order does not
// matter.
class GameTable : public ::testing::Test {
 protected:
  // Runs once before the suite's first test. The fill result is kept rather than checked here, and
  // a null script table leaves the names empty, which is why tests that index the names first
  // assert their size.
  static void SetUpTestSuite() {
    linkage = new CompiledCodeLinkage{};
    fillResult = GameLinkage_Fill(linkage);
    positions = new std::map<std::string, int>;
    names = new std::vector<std::string>;
    for (uint32_t i = 0; linkage->scripts != nullptr && i < linkage->scriptEntryCount; ++i) {
      const char* n = linkage->scripts[i].name;
      // A null name becomes an empty string instead of being skipped, so that an index into the
      // vector stays equal to the table position.
      names->push_back(n != nullptr ? n : "");
      // emplace keeps the first position when a name occurs twice. The map therefore hides
      // duplicates, and the uniqueness test has to walk the vector instead.
      positions->emplace(names->back(), static_cast<int>(i));
    }
  }
  static void TearDownTestSuite() {
    // Only the record and the two name views are owned by the suite; the script table the record
    // points to is not freed here.
    delete linkage;
    delete positions;
    delete names;
  }
  // Table position of a function, or -1.
  static int At(const std::string& name) {
    // Looks the name up without inserting it, so asking for a missing function leaves the map as
    // it was. Position 0 is a valid answer, hence the checks for >= 0 rather than for non-zero.
    auto it = positions->find(name);
    return it == positions->end() ? -1 : it->second;
  }
  static CompiledCodeLinkage* linkage;
  static int fillResult;
  static std::map<std::string, int>* positions;
  static std::vector<std::string>* names;
};
CompiledCodeLinkage* GameTable::linkage = nullptr;
// Starts at a value other than 0, so a fill that never ran cannot pass for a successful one.
int GameTable::fillResult = -1;
std::map<std::string, int>* GameTable::positions = nullptr;
std::vector<std::string>* GameTable::names = nullptr;

TEST_F(GameTable, TheRecordCarriesTheCountsOfTheGame) {
  EXPECT_EQ(fillResult, 0);
  EXPECT_EQ(linkage->scriptEntryCount, uint32_t(kEntries));
  EXPECT_EQ(zandorin::code::kCount, kEntries);
  // This one is an assertion that ends the test, because the loop below indexes the table up to
  // kEntries and must not run past a shorter one.
  ASSERT_EQ(names->size(), size_t(kEntries));
  EXPECT_EQ(linkage->globalCount, 863u);
  EXPECT_EQ(linkage->instanceVariableCount, 863u);
  EXPECT_EQ(linkage->embeddedData, nullptr);
  EXPECT_NE(linkage->traceHead, nullptr);
  // Every entry has its own record, of its name, with the id of its position.
  for (int i = 0; i < kEntries; ++i) {
    const CompiledScriptEntry& e = linkage->scripts[i];
    ASSERT_NE(e.name, nullptr) << "entry " << i;
    ASSERT_NE(e.record, nullptr) << e.name;
    EXPECT_STREQ(e.record->name, e.name) << "entry " << i;
    // Ids follow the table position from a base of 100000, so entry 65 carries id 100065. Moving
    // an entry changes its id.
    EXPECT_EQ(e.record->id, 100000 + i) << e.name;
  }
  // The index header and the table agree.
  EXPECT_EQ(zandorin::code::twl_GlobalScript_common, At("twl_GlobalScript_common"));
  // Number 52 is the last of the 53 creation codes of r_stage3b. The rooms before it fill 65 to
  // 110, which puts this one at 163.
  EXPECT_EQ(zandorin::code::twl_RoomCC_r_stage3b_52_Create, At("twl_RoomCC_r_stage3b_52_Create"));
  EXPECT_EQ(zandorin::code::twl_Script____struct___66_twl_Object_o_boy_Other_11,
            At("twl_Script____struct___66_twl_Object_o_boy_Other_11"));
}

// Walks the rooms in table order and derives the exact name expected at each position, so a
// missing, extra or swapped entry shows up as a mismatch from that point on.
TEST_F(GameTable, RoomCreationCodeFillsPositions65To187RoomByRoom) {
  // The order of the rows matters as much as the counts. r_stage0a takes position 65, r_stage0b
  // takes 66 to 70 and r_stage0c takes 71 to 98; the counts add up to 123.
  const struct { const char* room; int entries; } rooms[] = {
      {"r_stage0a", 1}, {"r_stage0b", 5}, {"r_stage0c", 28}, {"r_stage1a", 3},  {"r_stage1b", 3}, {"r_stage2", 2},
      {"r_stage3a", 4}, {"r_stage3b", 53}, {"r_stage4a", 17}, {"r_stage4b", 1}, {"r_stage5a", 1}, {"r_stage5b", 5}};
  ASSERT_EQ(names->size(), size_t(kEntries));
  int position = kCreationFirst;
  for (const auto& r : rooms)
    for (int n = 0; n < r.entries; ++n, ++position)
      EXPECT_EQ((*names)[position], std::string("twl_RoomCC_") + r.room + "_" + std::to_string(n) + "_Create");
  // Checks the counts listed above against the two constants: 65 + 123 = 188, one past the last
  // creation position.
  EXPECT_EQ(position, kCreationLast + 1);
  // No creation code anywhere else.
  for (int i = 0; i < kEntries; ++i) {
    // rfind with start 0 can match only at the beginning of the name, so it serves as a prefix
    // test; npos means the name does not start that way.
    if (i < kCreationFirst || i > kCreationLast) {
      EXPECT_EQ((*names)[i].rfind("twl_RoomCC_", 0), std::string::npos) << (*names)[i] << " at " << i;
    }
  }
}

TEST_F(GameTable, GlobalScriptsAndTheFunctionsTheyBind) {
  // Both the scripts and the functions under each one are listed in table order. A function added
  // to a script belongs at its place in the list, and the total checked below has to grow with it.
  const struct { const char* asset; std::vector<const char*> binds; } scripts[] = {
      {"common", {"window_size", "num_string", "show_text", "show_en_text", "show_zh_text", "show_shadow_text",
                  "show_en_shadow_text", "show_zh_shadow_text", "create", "draw_spr", "play_sound", "play_sound_loop",
                  "less_time", "num_time", "draw_black", "draw_view", "swing", "background_x", "background_y",
                  "coll_rect"}},
      {"animation", {"anim_init", "anim_add", "anim_switch", "anim_switch_keep", "anim_switch_force", "anim_restart",
                     "anim_update", "anim_destroy", "anim_end"}},
      {"macros", {"macros"}},
      {"camera", {"cam_set_pos", "cam_y_add", "cam_x", "cam_y", "x_in_cam"}},
      {"main", {"set_mask", "init_spd", "deact_hitbox", "destroy_hook", "act_hitbox", "sync_hitbox", "sync_hook",
                "in_view", "is_come", "view_dir", "find_near_player", "nearest_player", "face_tag", "on_land",
                "pos_land", "player_live", "player_on_me", "move_x", "player_move_y", "move_y", "clean_stage",
                "check_tag", "add_sp"}},
  };
  size_t bound = 0;
  // One running position covers scripts and functions alike, so each script must also come after
  // the last function bound by the script before it. It starts at -1 so that position 0 would be
  // accepted.
  int previous = -1;
  for (const auto& s : scripts) {
    const int global = At(std::string("twl_GlobalScript_") + s.asset);
    ASSERT_GE(global, 0) << s.asset;
    EXPECT_GT(global, previous) << s.asset << " out of order";
    previous = global;
    for (const char* b : s.binds) {
      const int p = At(std::string("twl_Script_") + b);
      ASSERT_GE(p, 0) << b;
      // Bound functions follow their global script, in the order it binds them.
      EXPECT_GT(p, previous) << b;
      previous = p;
      ++bound;
    }
  }
  // 20 functions from common, 9 from animation, 1 from macros, 5 from camera and 23 from main.
  EXPECT_EQ(bound, 58u);
  // The global scripts are these five and no other.
  size_t globals = 0;
  // The comparison yields 0 or 1, so the sum is the number of names with the prefix.
  for (const std::string& n : *names) globals += n.rfind("twl_GlobalScript_", 0) == 0;
  EXPECT_EQ(globals, 5u);
}

// Every compiled function the game's code names.
const std::vector<const char*> kNamedFunctions = {
    "twl_GlobalScript_animation", "twl_GlobalScript_camera", "twl_GlobalScript_common",
    "twl_GlobalScript_macros", "twl_GlobalScript_main", "twl_Object_o_blt_p00_Create_0",
    "twl_Object_o_blt_p00_Draw_0", "twl_Object_o_blt_p01_Alarm_0", "twl_Object_o_blt_p01_Create_0",
    "twl_Object_o_blt_p02_Create_0", "twl_Object_o_blt_p02_Draw_0", "twl_Object_o_blt_p02_Other_40",
    "twl_Object_o_blt_p02_Step_0", "twl_Object_o_blt_p03_Create_0", "twl_Object_o_blt_p04_Alarm_0",
    "twl_Object_o_blt_p04_Create_0", "twl_Object_o_blt_p05_Create_0", "twl_Object_o_blt_p05_Step_0",
    "twl_Object_o_blt_p06_Alarm_0", "twl_Object_o_blt_p06_Create_0", "twl_Object_o_blt_p06_Draw_0",
    "twl_Object_o_blt_p06_Step_0", "twl_Object_o_blt_p07_Alarm_0", "twl_Object_o_blt_p07_Create_0",
    "twl_Object_o_blt_p07_Step_0", "twl_Object_o_blt_p08_Create_0", "twl_Object_o_blt_p08_Other_7",
    "twl_Object_o_born_Create_0", "twl_Object_o_box_fly_Collision_o_bullet_p",
    "twl_Object_o_box_fly_Collision_o_hitbox_p", "twl_Object_o_box_fly_Create_0",
    "twl_Object_o_box_fly_Draw_0", "twl_Object_o_box_fly_Step_0",
    "twl_Object_o_box_potion_Collision_o_bullet_p", "twl_Object_o_box_potion_Collision_o_hitbox_p",
    "twl_Object_o_box_potion_Create_0", "twl_Object_o_box_potion_Draw_0", "twl_Object_o_boy_Create_0",
    "twl_Object_o_boy_Draw_0", "twl_Object_o_boy_Other_10", "twl_Object_o_boy_Other_11",
    "twl_Object_o_boy_Other_12", "twl_Object_o_boy_Other_13", "twl_Object_o_boy_Other_14",
    "twl_Object_o_boy_Other_15", "twl_Object_o_boy_Other_16", "twl_Object_o_boy_shadow_Create_0",
    "twl_Object_o_boy_shadow_Draw_0", "twl_Object_o_boy_shadow_Step_0",
    "twl_Object_o_bullet_p_Collision_o_wall", "twl_Object_o_bullet_p_Create_0",
    "twl_Object_o_bullet_p_Other_40", "twl_Object_o_enemy33_Create_0", "twl_Object_o_enemy33_Other_13",
    "twl_Object_o_enemy33a_Create_0", "twl_Object_o_enemy47_Alarm_0", "twl_Object_o_enemy47_Create_0",
    "twl_Object_o_enemy47_Other_10", "twl_Object_o_enemy47_Other_11", "twl_Object_o_enemy47_Other_13",
    "twl_Object_o_enemy50_Alarm_0", "twl_Object_o_enemy50_CleanUp_0", "twl_Object_o_enemy50_Create_0",
    "twl_Object_o_enemy50_Other_10", "twl_Object_o_enemy50_Other_11", "twl_Object_o_enemy50_Other_13",
    "twl_Object_o_enemy51_Alarm_0", "twl_Object_o_enemy51_Create_0", "twl_Object_o_enemy51_Other_10",
    "twl_Object_o_enemy51_Other_11", "twl_Object_o_enemy51_Other_12", "twl_Object_o_enemy51_Other_13",
    "twl_Object_o_enemy52_Create_0", "twl_Object_o_enemy52_Other_10", "twl_Object_o_enemy52_Other_11",
    "twl_Object_o_enemy52_Other_12", "twl_Object_o_enemy52_Other_13", "twl_Object_o_enemy53_Create_0",
    "twl_Object_o_enemy53_Other_11", "twl_Object_o_enemy53_Other_12", "twl_Object_o_enemy53_Other_13",
    "twl_Object_o_enemy56_Create_0", "twl_Object_o_enemy57_Create_0", "twl_Object_o_enemy57_Other_10",
    "twl_Object_o_enemy57_Other_11", "twl_Object_o_girl_Create_0", "twl_Object_o_girl_Draw_0",
    "twl_Object_o_girl_shadow_Draw_0", "twl_Object_o_hitbox_p_Create_0", "twl_Object_o_item_dart_Create_0",
    "twl_Object_o_item_potion_Alarm_0", "twl_Object_o_item_potion_Collision_o_player",
    "twl_Object_o_item_potion_Create_0", "twl_Object_o_item_potion_Draw_0", "twl_Object_o_item_potion_Step_0",
    "twl_Object_o_ladder_Create_0", "twl_Object_o_plat00_Create_0", "twl_Object_o_plat00_Step_0",
    "twl_Object_o_plat01_Create_0", "twl_Object_o_plat01_Draw_0", "twl_Object_o_plat01a_Create_0",
    "twl_Object_o_plat01a_Draw_0", "twl_Object_o_plat02_Create_0", "twl_Object_o_plat02_Step_0",
    "twl_Object_o_plat03_Create_0", "twl_Object_o_plat03_Draw_0", "twl_Object_o_plat03_Step_0",
    "twl_Object_o_plat03r_Create_0", "twl_Object_o_plat04_Create_0", "twl_Object_o_plat05_Create_0",
    "twl_Object_o_plat05_Step_0", "twl_Object_o_plat06_Create_0", "twl_Object_o_plat06_Step_0",
    "twl_Object_o_plat07_Create_0", "twl_Object_o_plat07_Draw_0", "twl_Object_o_plat07_Step_0",
    "twl_Object_o_plat07a_Create_0", "twl_Object_o_plat08_Create_0", "twl_Object_o_plat08_Step_0",
    "twl_Object_o_plat08a_Create_0", "twl_Object_o_plat09_Alarm_0", "twl_Object_o_plat09_Create_0",
    "twl_Object_o_plat09_Draw_0", "twl_Object_o_plat_Create_0", "twl_Object_o_player_CleanUp_0",
    "twl_Object_o_player_Collision_o_bullet_e", "twl_Object_o_player_Collision_o_enemy",
    "twl_Object_o_player_Collision_o_hitbox_e", "twl_Object_o_player_Create_0", "twl_Object_o_player_Step_0",
    "twl_Object_o_player_Step_1", "twl_RoomCC_r_stage0a_0_Create", "twl_RoomCC_r_stage0c_0_Create",
    "twl_RoomCC_r_stage0c_27_Create", "twl_RoomCC_r_stage1b_0_Create", "twl_RoomCC_r_stage3b_0_Create",
    "twl_RoomCC_r_stage3b_52_Create", "twl_Script_act_hitbox", "twl_Script_add_sp", "twl_Script_anim_init",
    "twl_Script_anim_switch", "twl_Script_check_tag", "twl_Script_clean_stage", "twl_Script_create",
    "twl_Script_deact_hitbox", "twl_Script_destroy_hook", "twl_Script_face_tag", "twl_Script_find_near_player",
    "twl_Script_in_view", "twl_Script_init_spd", "twl_Script_is_come", "twl_Script_move_x",
    "twl_Script_move_y", "twl_Script_nearest_player", "twl_Script_num_time", "twl_Script_on_land",
    "twl_Script_play_sound", "twl_Script_play_sound_loop", "twl_Script_player_live",
    "twl_Script_player_move_y", "twl_Script_player_on_me", "twl_Script_pos_land", "twl_Script_set_mask",
    "twl_Script_sync_hitbox", "twl_Script_sync_hook", "twl_Script_view_dir", "twl_Script_window_size",
};

TEST_F(GameTable, EveryFunctionTheGameNamesHasAnEntry) {
  // A missing function does not stop the loop, so one run reports every absent name.
  for (const char* fn : kNamedFunctions) EXPECT_GE(At(fn), 0) << fn;
}

// Objects with states and the number of state records their user event 1
// builds; each record is a struct literal with a constructor of its own.
const std::vector<std::pair<const char*, int>> kStateRecords = {
    {"o_boy", 59}, {"o_enemy00", 5}, {"o_enemy01", 6}, {"o_enemy02", 3}, {"o_enemy03", 8}, {"o_enemy04", 2},
    {"o_enemy05", 5}, {"o_enemy06", 5}, {"o_enemy07", 7}, {"o_enemy08", 10}, {"o_enemy09", 5},
    {"o_enemy09a", 4}, {"o_enemy10", 4}, {"o_enemy11", 1}, {"o_enemy12", 2}, {"o_enemy13", 5},
    {"o_enemy14", 2}, {"o_enemy15", 4}, {"o_enemy16", 1}, {"o_enemy17", 4}, {"o_enemy18", 5}, {"o_enemy19", 5},
    {"o_enemy20", 4}, {"o_enemy21", 1}, {"o_enemy22", 2}, {"o_enemy23", 2}, {"o_enemy23a", 2},
    {"o_enemy24", 3}, {"o_enemy25", 7}, {"o_enemy26", 3}, {"o_enemy27", 2}, {"o_enemy28", 5}, {"o_enemy29", 6},
    {"o_enemy30", 2}, {"o_enemy31", 5}, {"o_enemy32", 7}, {"o_enemy33", 9}, {"o_enemy33a", 5},
    {"o_enemy34", 5}, {"o_enemy35", 3}, {"o_enemy36", 7}, {"o_enemy36a", 3}, {"o_enemy36b", 2},
    {"o_enemy37", 6}, {"o_enemy38", 3}, {"o_enemy39", 7}, {"o_enemy40", 2}, {"o_enemy41", 10},
    {"o_enemy42", 2}, {"o_enemy43", 2}, {"o_enemy44", 4}, {"o_enemy45", 2}, {"o_enemy46", 5}, {"o_enemy47", 8},
    {"o_enemy48", 4}, {"o_enemy49", 3}, {"o_enemy50", 8}, {"o_enemy51", 9}, {"o_enemy52", 9},
    {"o_enemy53", 15}, {"o_enemy54", 4}, {"o_enemy55", 7}, {"o_enemy56", 13}, {"o_enemy57", 6},
    {"o_enemy58", 2},
};

// Checks the records from both sides: each listed one must have a constructor, in order after its
// event, and then the whole table is searched for constructors the list does not account for.
TEST_F(GameTable, EveryStateRecordHasItsConstructor) {
  int total = 0;
  for (const auto& [object, records] : kStateRecords) {
    const std::string event = std::string("twl_Object_") + object + "_Other_11";
    const int builder = At(event);
    ASSERT_GE(builder, 0) << event;
    // Starting from the event's own position makes the first constructor come after the event that
    // builds it.
    int previous = builder;
    for (int k = 0; k < records; ++k) {
      // Numbering starts at 8 for each event. o_enemy00 with 5 records therefore needs
      // constructors 8 to 12, and o_boy with 59 needs 8 to 66.
      const std::string fn = "twl_Script____struct___" + std::to_string(8 + k) + "_" + event;
      const int p = At(fn);
      ASSERT_GE(p, 0) << fn;
      EXPECT_GT(p, previous) << fn << " out of build order";
      previous = p;
    }
    // Probes the number just past the last one, 13 for o_enemy00, so that a count set too low in
    // the list is noticed too.
    EXPECT_EQ(At("twl_Script____struct___" + std::to_string(8 + records) + "_" + event), -1)
        << object << " has more records than its states";
    total += records;
  }
  EXPECT_EQ(total, 368);
  // The player's records: constructors 8 to 66, one after another.
  const int first = At("twl_Script____struct___8_twl_Object_o_boy_Other_11");
  // The loop above proved the 59 positions strictly increasing. With the last exactly 58 after the
  // first there is no room for a gap, which is asked of o_boy alone.
  EXPECT_EQ(At("twl_Script____struct___66_twl_Object_o_boy_Other_11"), first + 58);
  // No other event builds struct literals.
  std::set<std::string> builders;
  for (const auto& entry : kStateRecords) builders.insert(std::string("twl_Object_") + entry.first + "_Other_11");
  // The group captures the event's name, from twl_Object_ to the end, so it can be looked up among
  // the builders. It accepts any event here, so that a constructor from an unexpected one is
  // caught rather than passed over.
  const std::regex structFn("twl_Script____struct___[0-9]+_(twl_Object_.+)");
  std::smatch m;
  int structs = 0;
  for (const std::string& n : *names)
    if (std::regex_match(n, m, structFn)) {
      ++structs;
      EXPECT_TRUE(builders.count(m[1].str())) << n;
    }
  // The 368 listed constructors were each found above, so an equal count over the table leaves no
  // place for an unlisted one, such as a number below 8 or one beyond a gap.
  EXPECT_EQ(structs, 368);
}

// Sorts each name into one of the known forms and checks what that form demands. regex_match must
// match the whole name, so trailing characters fail as well.
TEST_F(GameTable, EveryNameIsUniqueAndWellFormed) {
  ASSERT_EQ(names->size(), size_t(kEntries));
  const std::string object = "o_[a-z0-9_]+";
  // Event names are limited to the subtypes listed: Step 0 to 2, Alarm 0 to 11, the given Draw
  // numbers and Other 0 to 99 without leading zeros. A new event kind in the game needs its number
  // added here.
  const std::regex event("twl_Object_" + object +
                         "_(Create_0|Destroy_0|CleanUp_0|Step_[012]|Alarm_([0-9]|1[01])|Draw_(0|64|72|73|76|77)|"
                         "Other_([0-9]|[1-9][0-9])|Collision_" + object + ")");
  const std::regex method("twl_Script_[A-Za-z][A-Za-z0-9_]*_twl_Object_" + object + "_[A-Za-z]+_[a-z0-9_]+");
  const std::regex construct("twl_Script____struct___([0-9]+)_twl_Object_" + object + "_Other_11");
  const std::regex script("twl_Script_[a-z][a-z0-9_]*");
  const std::regex global("twl_GlobalScript_[a-z]+");
  const std::regex room("twl_RoomCC_r_[a-z0-9]+_(0|[1-9][0-9]*)_Create");
  const std::regex reserved("twl_Reserved_([0-9]+)");
  std::set<std::string> seen;
  int reservedCount = 0;
  // Remembers the last position that is not reserved; together with the reserved count it shows
  // below whether the reserved entries form one block at the end.
  int lastFunction = -1;
  for (int i = 0; i < kEntries; ++i) {
    const std::string& n = (*names)[i];
    EXPECT_TRUE(seen.insert(n).second) << n << " twice";
    std::smatch m;
    // Reserved names are handled first and leave the loop early, as none of the function patterns
    // would accept them. Position 1830, for example, must be named twl_Reserved_1830 and have no
    // function.
    if (std::regex_match(n, m, reserved)) {
      // A position no known function takes: named by its position, no function.
      EXPECT_EQ(m[1].str(), std::to_string(i));
      EXPECT_EQ(linkage->scripts[i].function, nullptr) << n;
      ++reservedCount;
      continue;
    }
    lastFunction = i;
    // Plain events also contain twl_Object_, but at their start and without the underscore before
    // it. The twl_Script_ prefix then leaves only functions defined inside an event.
    if (n.find("_twl_Object_") != std::string::npos && n.rfind("twl_Script_", 0) == 0) {
      // A method or a struct literal's constructor, after the event that defines it.
      if (std::regex_match(n, m, construct)) {
        EXPECT_GE(std::stoi(m[1].str()), 8) << n;
      } else {
        // The method pattern wants a letter right after twl_Script_, where a struct constructor
        // has an underscore, so neither form can pass for the other.
        EXPECT_TRUE(std::regex_match(n, method)) << n;
      }
      // Cuts the name down to the event at its end:
      // twl_Script____struct___66_twl_Object_o_boy_Other_11 gives twl_Object_o_boy_Other_11. The +
      // 1 skips the underscore that joins the two parts.
      const int definer = At(n.substr(n.find("_twl_Object_") + 1));
      // Needed besides the order check below, because a missing event gives -1, which is less than
      // any position and would pass there.
      EXPECT_GE(definer, 0) << n;
      EXPECT_LT(definer, i) << n;
      continue;
    }
    EXPECT_TRUE(std::regex_match(n, event) || std::regex_match(n, script) || std::regex_match(n, global) ||
                std::regex_match(n, room))
        << n << " at " << i;
  }
  // The reserved entries are the table's tail, after every known function.
  EXPECT_EQ(lastFunction + 1 + reservedCount, kEntries);
  // With the last function at 1826, the sum above is 1826 + 1 + 25 = 1852. A reserved entry among
  // the functions would push the last function further back and make that sum too large.
  EXPECT_EQ(reservedCount, 25);
}

}  // namespace

}  // namespace GameTable_test
