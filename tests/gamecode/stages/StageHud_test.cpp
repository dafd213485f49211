// The stage HUD: the columns of sprite 34, the sub-weapon icon of sprite 173
// and the texts, as the Draw event asks for them, anchored to the camera.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "gamecode/stages/StageFixture.h"

namespace stagetest {
namespace StageHud_test {
namespace {

// Draw records are told apart by these sprite numbers alone.
constexpr int kCell = 34;
constexpr int kVice = 173;
// Taken off every recorded position, so the expected coordinates below are those within the view.
constexpr double kCamX = 1000, kCamY = 8;

// A column of 16 cells from the bottom: `a` cells of sub-image sa, then the
// rest of sub-image sb.
std::vector<int> Col(int a, int sa, int sb) {
    // Index 0 is the bottom cell. Col(8, 14, 2) gives sub-image 14 for cells 0 to 7 and 2 for
    // cells 8 to 15, and an a of 0 gives sixteen cells of sb.
    std::vector<int> v;
    for (int j = 0; j < 16; ++j) v.push_back(j < a ? sa : sb);
    return v;
}

// The values of one slot in the game's per-player global arrays. The defaults are full health, no
// sub-weapon (vice -1) and nothing else gained.
struct Player {
    double hp = 16, bp = 0, sp = 0, lv = 0, endu = 0, vice = -1, viceNum = 0;
};

// The globals for one frame and all that the HUD may draw from them. An empty column means that no
// cell at all is expected there, which is not the same as an empty gauge of sixteen background
// cells.
struct HudCase {
    const char* what;
    int two, ri;
    double time;
    Player p[2];
    // -1 means no boss bar, while 0 is a bar that is drawn empty.
    double bossHp;
    // Expected, per player: health and skill columns, level text ("" none),
    // sub-weapon sub-image (-1 none) and count text.
    std::vector<int> health[2], skill[2];
    std::string level[2];
    int vice[2];
    std::string count[2];
    std::vector<int> boss;  // empty: no boss column
};

// Lets a case name only the leading values: P(16, 0, 15) is full health with sp 15.
Player P(double hp, double bp = 0, double sp = 0, double lv = 0, double endu = 0, double vice = -1,
         double viceNum = 0) {
    return Player{hp, bp, sp, lv, endu, vice, viceNum};
}

// Pins the camera by equal limits, so that each HUD position can be checked as a fixed offset from
// it.
class StageHud : public StageTest {
protected:
    void SetUp() override {
        StageTest::SetUp();
        Enter(room::r_spare);
        stage = game.CreateInstance(object::o_stage, 0, 0);
        ASSERT_GE(stage, 0) << game.Error();
        // The camera pinned at (1000, 8): the HUD follows it.
        Set(stage, "min_x", kCamX);
        Set(stage, "max_x", kCamX);
        Set(stage, "min_y", kCamY);
        Set(stage, "max_y", kCamY);
    }
    int stage = -1;
};

TEST_F(StageHud, DrawsTheColumnsTextsAndBossBar) {
    const std::vector<int> none;
    // The boss bar stacks layers of 16: 40 is two full layers and 8 more, so 8 cells of sub-image
    // 10 lie over 9, and 17 leaves a single cell of 9 over 8. The level text shows lv + 1. ri
    // swaps the characters: player 1's health uses sub-images 0 and 2 with ri 0, but 1 and 3 with
    // ri 1. The one-player cases give player 2 hp 16 as well, so that only global two keeps its
    // columns away.
    const HudCase cases[] = {
        {"one player at the start", 0, 0, 0, {P(16), P(16)}, -1,
         {Col(16, 0, 2), none}, {Col(0, 4, 5), none}, {"Lv1", ""}, {-1, -1}, {"", ""}, none},
        {"hp 4 blinking: empty", 0, 0, 0, {P(4), P(16)}, -1,
         {Col(0, 0, 2), none}, {Col(0, 4, 5), none}, {"Lv1", ""}, {-1, -1}, {"", ""}, none},
        {"hp 4 between blinks", 0, 0, 10, {P(4), P(16)}, -1,
         {Col(4, 0, 2), none}, {Col(0, 4, 5), none}, {"Lv1", ""}, {-1, -1}, {"", ""}, none},
        {"hp 5 never blinks", 0, 0, 0, {P(5), P(16)}, -1,
         {Col(5, 0, 2), none}, {Col(0, 4, 5), none}, {"Lv1", ""}, {-1, -1}, {"", ""}, none},
        {"hp 0, no gauge", 0, 0, 10, {P(0), P(16)}, -1,
         {Col(0, 0, 2), none}, {Col(0, 4, 5), none}, {"Lv1", ""}, {-1, -1}, {"", ""}, none},
        {"revive gauge 8", 0, 0, 0, {P(0, 8), P(16)}, -1,
         {Col(8, 14, 2), none}, {Col(0, 4, 5), none}, {"Lv1", ""}, {-1, -1}, {"", ""}, none},
        {"full gauge, lit", 0, 0, 0, {P(0, 16), P(16)}, -1,
         {Col(16, 14, 2), none}, {Col(0, 4, 5), none}, {"Lv1", ""}, {-1, -1}, {"", ""}, none},
        {"full gauge, dark", 0, 0, 10, {P(0, 16), P(16)}, -1,
         {Col(0, 14, 2), none}, {Col(0, 4, 5), none}, {"Lv1", ""}, {-1, -1}, {"", ""}, none},
        {"sp 15", 0, 0, 0, {P(16, 0, 15), P(16)}, -1,
         {Col(16, 0, 2), none}, {Col(15, 4, 5), none}, {"Lv1", ""}, {-1, -1}, {"", ""}, none},
        {"sp 16", 0, 0, 0, {P(16, 0, 16), P(16)}, -1,
         {Col(16, 0, 2), none}, {Col(16, 6, 6), none}, {"Lv1", ""}, {-1, -1}, {"", ""}, none},
        {"player 1 plays character 1", 0, 1, 10, {P(6), P(16)}, -1,
         {Col(6, 1, 3), none}, {Col(0, 4, 5), none}, {"Lv1", ""}, {-1, -1}, {"", ""}, none},
        {"lv 2, endu 3, slow blink on", 0, 0, 24, {P(16, 0, 0, 2, 3), P(16)}, -1,
         {Col(16, 0, 2), none}, {Col(0, 4, 5), none}, {"Lv3", ""}, {-1, -1}, {"", ""}, none},
        {"lv 2, endu 3, slow blink off", 0, 0, 25, {P(16, 0, 0, 2, 3), P(16)}, -1,
         {Col(16, 0, 2), none}, {Col(0, 4, 5), none}, {"", ""}, {-1, -1}, {"", ""}, none},
        {"lv 2, endu 4, fast blink on", 0, 0, 49, {P(16, 0, 0, 2, 4), P(16)}, -1,
         {Col(16, 0, 2), none}, {Col(0, 4, 5), none}, {"Lv3", ""}, {-1, -1}, {"", ""}, none},
        {"lv 2, endu 4, fast blink off", 0, 0, 15, {P(16, 0, 0, 2, 4), P(16)}, -1,
         {Col(16, 0, 2), none}, {Col(0, 4, 5), none}, {"", ""}, {-1, -1}, {"", ""}, none},
        {"lv 0 shows whatever endu holds", 0, 0, 15, {P(16, 0, 0, 0, 4), P(16)}, -1,
         {Col(16, 0, 2), none}, {Col(0, 4, 5), none}, {"Lv1", ""}, {-1, -1}, {"", ""}, none},
        {"sub-weapon count 5", 0, 0, 0, {P(16, 0, 0, 0, 0, 2, 5), P(16)}, -1,
         {Col(16, 0, 2), none}, {Col(0, 4, 5), none}, {"Lv1", ""}, {2, -1}, {"05", ""}, none},
        {"sub-weapon count 123", 0, 0, 0, {P(16, 0, 0, 0, 0, 1, 123), P(16)}, -1,
         {Col(16, 0, 2), none}, {Col(0, 4, 5), none}, {"Lv1", ""}, {1, -1}, {"123", ""}, none},
        {"sub-weapon count 0 hides it", 0, 0, 0, {P(16, 0, 0, 0, 0, 3, 0), P(16)}, -1,
         {Col(16, 0, 2), none}, {Col(0, 4, 5), none}, {"Lv1", ""}, {-1, -1}, {"", ""}, none},
        {"boss bar empty", 0, 0, 0, {P(16), P(16)}, 0,
         {Col(16, 0, 2), none}, {Col(0, 4, 5), none}, {"Lv1", ""}, {-1, -1}, {"", ""}, Col(0, 7, 7)},
        {"boss 16", 0, 0, 0, {P(16), P(16)}, 16,
         {Col(16, 0, 2), none}, {Col(0, 4, 5), none}, {"Lv1", ""}, {-1, -1}, {"", ""}, Col(16, 8, 7)},
        {"boss 17", 0, 0, 0, {P(16), P(16)}, 17,
         {Col(16, 0, 2), none}, {Col(0, 4, 5), none}, {"Lv1", ""}, {-1, -1}, {"", ""}, Col(1, 9, 8)},
        {"boss 40", 0, 0, 0, {P(16), P(16)}, 40,
         {Col(16, 0, 2), none}, {Col(0, 4, 5), none}, {"Lv1", ""}, {-1, -1}, {"", ""}, Col(8, 10, 9)},
        {"two players", 1, 0, 10, {P(16, 0, 3, 1, 0, 2, 7), P(9, 0, 16, 0, 0, 3, 12)}, -1,
         {Col(16, 0, 2), Col(9, 1, 3)}, {Col(3, 4, 5), Col(16, 6, 6)}, {"Lv2", "Lv1"}, {2, 3}, {"07", "12"}, none},
        {"two players, player 2 down", 1, 1, 0, {P(12), P(0, 5)}, 33,
         {Col(12, 1, 3), Col(5, 14, 2)}, {Col(0, 4, 5), Col(0, 4, 5)}, {"Lv1", "Lv1"}, {-1, -1}, {"", ""},
         Col(1, 10, 9)},
    };
    for (const HudCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(game.SetGlobal("two", c.two));
        ASSERT_TRUE(game.SetGlobal("ri", c.ri));
        ASSERT_TRUE(game.SetGlobal("time", c.time));
        // Both slots are written in full each time, so no value survives from the case before.
        for (int i = 0; i < 2; ++i) {
            SetGlobalElement(game::hp, i, c.p[i].hp);
            SetGlobalElement(game::bp, i, c.p[i].bp);
            SetGlobalElement(game::sp, i, c.p[i].sp);
            SetGlobalElement(game::lv, i, c.p[i].lv);
            SetGlobalElement(game::endu, i, c.p[i].endu);
            SetGlobalElement(game::vice, i, c.p[i].vice);
            SetGlobalElement(game::vice_num, i, c.p[i].viceNum);
        }
        Set(stage, "boss_hp", c.bossHp);
        // Drops the earlier cases' records, after which one step draws the frame to be checked.
        game.ClearRecords();
        Steps(1);
        // Cells by position in the view.
        std::map<std::pair<int, int>, int> cells;
        std::vector<DrawRecord> icons;
        for (const DrawRecord& d : game.DrawsInFrame(game.Frame())) {
            if (d.sprite == kCell) {
                // A HUD that did not follow the camera would land on other keys and show up as
                // missing cells.
                const auto key = std::make_pair(static_cast<int>(d.x - kCamX), static_cast<int>(d.y - kCamY));
                // The map would silently overwrite a second cell at the same place, so a repeat
                // has to be caught before the store.
                EXPECT_EQ(cells.count(key), 0u) << "cell drawn twice at " << key.first << "," << key.second;
                cells[key] = d.subimage;
            } else if (d.sprite == kVice) {
                icons.push_back(d);
            }
        }
        // Sums the expected cells of all columns. The comparison with cells.size() at the end
        // finds cells drawn where no column was expected.
        size_t wanted = 0;
        // Cells lie 4 pixels apart going up from bottom: with bottom 72, cell 0 is at 72 and cell
        // 15 at 72 - 60 = 12.
        auto column = [&](int x, int bottom, const std::vector<int>& want, const char* name) {
            for (size_t j = 0; j < want.size(); ++j) {
                const auto key = std::make_pair(x, bottom - 4 * static_cast<int>(j));
                auto it = cells.find(key);
                if (it == cells.end()) {
                    ADD_FAILURE() << name << " cell " << j << " missing";
                    // Goes on to the next cell, so one run reports every gap in the column.
                    continue;
                }
                EXPECT_EQ(it->second, want[j]) << name << " cell " << j;
            }
            // Counts missing cells too, since it adds the expected size and not the number found.
            wanted += want.size();
        };
        // White texts (the shadows are black) by position in the view.
        std::map<std::pair<int, int>, std::string> texts;
        // The black shadows are left out, because they would add entries of their own and upset
        // the count of texts.
        for (const TextRecord& t : game.TextsInFrame(game.Frame()))
            if (t.colour == 0xFFFFFF)
                texts[std::make_pair(static_cast<int>(t.x - kCamX), static_cast<int>(t.y - kCamY))] = t.text;
        size_t wantedTexts = 0;
        int wantedIcons = 0;
        for (int i = 0; i < 2; ++i) {
            // The bottom of the player's columns: 72 for player 1 and 224 for player 2.
            const int yi = 72 + 152 * i;
            column(16, yi, c.health[i], i == 0 ? "health 0" : "health 1");
            column(25, yi, c.skill[i], i == 0 ? "skill 0" : "skill 1");
            if (!c.level[i].empty()) {
                ++wantedTexts;
                // Player 1's level is level with the top cell of its columns, at 72 - 60 = 12;
                // player 2's is near the bottom of its own, at 224 - 4 = 220.
                const auto at = std::make_pair(34, i == 0 ? yi - 60 : yi - 4);
                // Looking up a missing position adds an empty entry, so a text that was not drawn
                // is reported here and not a second time by the size check. One drawn elsewhere
                // still makes the map too large.
                EXPECT_EQ(texts[at], c.level[i]) << "level " << i;
            }
            // A hidden sub-weapon expects neither icon nor count, and the totals at the end catch
            // either of them if drawn.
            if (c.vice[i] >= 0) {
                ++wantedTexts;
                ++wantedIcons;
                // The icon is at y 21 for player 1 and 213 for player 2, with its count text one
                // pixel higher.
                const int iy = i == 0 ? yi - 51 : yi - 11;
                EXPECT_EQ(texts[std::make_pair(42, iy - 1)], c.count[i]) << "count " << i;
                bool found = false;
                for (const DrawRecord& d : icons)
                    if (d.x - kCamX == 35 && d.y - kCamY == iy && d.subimage == c.vice[i]) found = true;
                EXPECT_TRUE(found) << "sub-weapon icon " << i;
            }
        }
        // Shares player 1's bottom of 72 at the right side of the view. An empty list checks
        // nothing here and adds nothing to wanted.
        column(376, 72, c.boss, "boss");
        EXPECT_EQ(cells.size(), wanted) << "cells drawn beyond the expected columns";
        EXPECT_EQ(texts.size(), wantedTexts);
        EXPECT_EQ(static_cast<int>(icons.size()), wantedIcons);
        // Guards the index as well, because boss is empty when there is no bar. Cell 0 is filled
        // first and so shows the top layer: 10 for 40.
        if (c.bossHp > 0) {
            EXPECT_EQ(Num(stage, "s"), c.boss[0]) << "top layer's sub-image";
        }
    }
}

}  // namespace
}  // namespace StageHud_test
}  // namespace stagetest

namespace stagetest {
namespace StageHud_test {
namespace {

// A skill move tints the view green (0x008000) at 0.2 over what the room
// drew, boss bar or not; the spare room's background is black.
// The read comes right after the frame, so it also shows that a read-back
// waits for the frame's queued draws.
TEST_F(StageHud, ASkillMoveTintsTheViewGreen) {
    // Skill 0 comes first and must leave the background black. The tint is 0.2 * 128 = 25.6, hence
    // 26 with a tolerance of 1.
    const struct {
        double skill, bossHp;
        int green;  // the tint's green over black: 0.2 of 128, one step of rounding either way
    } cases[] = {{0, -1, 0}, {1, -1, 26}, {2, 40, 26}};
    // The pixel read below needs real drawing. The switch is static and would outlast this test,
    // so the destructor of restore turns it off again however the body is left.
    GameHarness::SetPixelsDrawn(true);
    struct Restore {
        ~Restore() { GameHarness::SetPixelsDrawn(false); }
    } restore;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.skill);
        Set(stage, "skill", c.skill);
        Set(stage, "boss_hp", c.bossHp);
        // The new skill and boss_hp reach the surface only once a frame has been drawn with them.
        Steps(1);
        double pixel = NAN;
        // A point of the view away from the HUD's columns.
        RunOn(stage, [&] {
            // At x 200 the point is well clear of the columns at 16, 25 and 376, so only the
            // background and the tint count.
            pixel = twl::Value(game::surface_getpixel(twl::me[game::application_surface], 200, 150)).AsReal();
        });
        const int colour = static_cast<int>(pixel);
        // The colour holds red in the low byte, then green, then blue. Red and blue must stay 0,
        // which tells the green tint from a mere brightening.
        EXPECT_EQ(colour & 0xFF, 0) << "red";
        EXPECT_NEAR((colour >> 8) & 0xFF, c.green, 1) << "green";
        EXPECT_EQ((colour >> 16) & 0xFF, 0) << "blue";
    }
}

}  // namespace
}  // namespace StageHud_test
}  // namespace stagetest
