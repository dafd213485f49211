// The character's drawing, pose by pose: the flying sprite, the body with
// its per-state offset, the sword and hook effects, and the invulnerability
// blink. The player's step is held, so each case draws exactly the pose set.
#include <vector>

#include "gamecode/players/CharacterFixture.h"

namespace playertest {
namespace Draw_test {
namespace {

using twl::me;

// A draw: sprite, frame, position, xscale, angle.
struct D {
    int sprite, frame;
    double x, y, xscale, angle;
    // Exact comparison of doubles works because the expected positions and angles are all whole
    // numbers; a fractional offset in the table would need a tolerance.
    bool operator==(const D& o) const {
        return sprite == o.sprite && frame == o.frame && x == o.x && y == o.y && xscale == o.xscale &&
               angle == o.angle;
    }
};
// Lets the test library print a readable list of draws when two vectors differ, for example {25/4
// at 100,200 xs 1 a 0}.
std::ostream& operator<<(std::ostream& os, const D& d) {
    return os << "{" << d.sprite << "/" << d.frame << " at " << d.x << "," << d.y << " xs " << d.xscale << " a "
              << d.angle << "}";
}

class Drawing : public CharacterTest {
protected:
    // The flag is set after the base SetUp, so nothing done there can undo it. Were the step to
    // run, the state's clock and update could change the pose before it is drawn.
    void SetUp() override {
        CharacterTest::SetUp();
        g_hold_step = true;
    }
};

// The character stands at (100, 200); its sprite is 25.
TEST_F(Drawing, EachPoseDrawsWhatItsTablesGive) {
    struct Case {
        const char* state;
        // Position in the state's image list, not the sprite frame: "walk" with index 1 draws
        // frame 6.
        int index;
        // The blink needs both times: 3 against 10 hides the body, 4 against 10 does not, and 12
        // against 12 shows it although 12 divides by 3, since the protection has run out. While
        // flying, only the body vanishes; sprite 65 is still drawn. That sprite's mirroring uses
        // time alone: 0 to 3 give 1, 4 to 7 give -1.
        double facing, time, miss_time;
        int lv;
        // Angle of the first arm; the other two follow at 120 degrees each, so 30 gives 30, 150
        // and 270.
        double hookdir;
        // In drawing order, from back to front. An empty list means that nothing at all may be
        // drawn.
        std::vector<D> expect;
    };
    // Offsets along x follow the facing: the slash of "sword" is at 100 + 9, that of "asword"
    // facing left at 100 - 9. Offsets along y do not: "hang" lowers the body by 9 and "climb" by
    // 3. The body of "cmove" is mirrored against its facing at indexes 0 and 1 and follows it
    // again at index 2.
    const std::vector<Case> cases = {
        {"stand", 0, 1, 0, 0, 0, 0, {{25, 4, 100, 200, 1, 0}}},
        {"walk", 1, -1, 0, 0, 0, 0, {{25, 6, 100, 200, -1, 0}}},
        {"jump", 0, 1, 0, 0, 0, 0, {{25, 9, 101, 200, 1, 0}}},
        {"jump", 0, -1, 0, 0, 0, 0, {{25, 9, 99, 200, -1, 0}}},
        {"skill", 2, 1, 0, 0, 0, 0, {{25, 51, 98, 200, 1, 0}}},
        {"hang", 0, -1, 0, 0, 0, 0, {{25, 12, 100, 209, -1, 0}}},
        {"hmove", 2, 1, 0, 0, 0, 0, {{25, 15, 100, 209, 1, 0}}},
        {"climb", 0, 1, 0, 0, 0, 0, {{25, 59, 100, 203, 1, 0}}},
        {"cmove", 0, 1, 0, 0, 0, 0, {{25, 59, 100, 203, -1, 0}}},
        {"cmove", 1, -1, 0, 0, 0, 0, {{25, 60, 100, 203, 1, 0}}},
        {"cmove", 2, 1, 0, 0, 0, 0, {{25, 59, 100, 203, 1, 0}}},
        // swords: the slash from the second frame, its second image from the third
        {"sword", 0, 1, 0, 0, 0, 0, {{25, 19, 100, 200, 1, 0}}},
        {"sword", 1, 1, 0, 0, 0, 0, {{25, 20, 100, 200, 1, 0}, {75, 0, 109, 177, 1, 0}}},
        {"asword", 2, -1, 0, 0, 0, 0, {{25, 27, 100, 200, -1, 0}, {75, 1, 91, 169, -1, 0}}},
        {"sword", 3, 1, 0, 0, 0, 0, {{25, 21, 100, 200, 1, 0}, {75, 1, 109, 169, 1, 0}}},
        {"ssword", 1, 1, 0, 0, 0, 0, {{25, 23, 100, 200, 1, 0}, {75, 0, 109, 185, 1, 0}}},
        {"hsword", 0, -1, 0, 0, 0, 0, {{25, 28, 100, 209, -1, 0}, {245, 0, 106, 192, -1, 0}}},
        {"fsword", 2, 1, 0, 0, 0, 0,
         {{65, 0, 100, 169, 1, 0}, {25, 30, 100, 209, 1, 0}, {75, 1, 109, 177, 1, 0}}},
        {"sword2", 2, 1, 0, 0, 0, 0, {{25, 21, 100, 200, 1, 0}, {9, 1, 102, 167, 1, 0}}},
        {"ssword2", 1, -1, 0, 0, 0, 0, {{25, 23, 100, 200, -1, 0}, {9, 0, 98, 185, -1, 0}}},
        {"hsword2", 0, 1, 0, 0, 0, 0, {{25, 28, 100, 209, 1, 0}, {245, 1, 94, 192, 1, 0}}},
        {"csword", 1, 1, 0, 0, 0, 0, {{25, 61, 100, 203, 1, 0}, {90, 0, 108, 169, 1, 0}}},
        {"csword2", 2, -1, 0, 0, 0, 0, {{25, 62, 100, 203, -1, 0}, {121, 1, 98, 170, -1, 0}}},
        // hooks: the wind-up, mirrored, in the first frame only
        {"hook", 0, 1, 0, 0, 0, 0, {{25, 31, 100, 200, 1, 0}, {246, 0, 93, 177, -1, 0}}},
        {"hook", 1, 1, 0, 0, 0, 0, {{25, 32, 100, 200, 1, 0}}},
        {"ahook45d", 0, -1, 0, 0, 0, 0, {{25, 37, 100, 200, -1, 0}, {246, 0, 107, 177, 1, 0}}},
        {"shook", 0, 1, 0, 0, 0, 0, {{25, 35, 100, 200, 1, 0}, {246, 0, 93, 185, -1, 0}}},
        {"hhook", 0, 1, 0, 0, 0, 0, {{25, 40, 100, 209, 1, 0}, {246, 0, 96, 190, -1, 0}}},
        {"ahook90", 0, 1, 0, 0, 0, 0, {{25, 37, 100, 200, 1, 0}}},
        {"chook", 0, 1, 0, 0, 0, 0, {{25, 59, 100, 203, 1, 0}}},
        // second hook: its wind-up, then three arms turned by hookdir, frame = level
        {"hook2", 0, -1, 0, 0, 0, 0, {{25, 31, 100, 200, -1, 0}, {246, 2, 107, 177, 1, 0}}},
        {"hook2", 1, 1, 0, 0, 2, 30, {{25, 32, 100, 200, 1, 0}, {213, 2, 115, 178, 1, 30}, {213, 2, 115, 178, 1, 150},
                                      {213, 2, 115, 178, 1, 270}}},
        {"shook2", 2, -1, 0, 0, 3, 0, {{25, 36, 100, 200, -1, 0}, {213, 3, 85, 186, -1, 0}, {213, 3, 85, 186, -1, 120},
                                       {213, 3, 85, 186, -1, 240}}},
        {"hhook2", 1, 1, 0, 0, 0, 60, {{25, 41, 100, 209, 1, 0}, {213, 0, 115, 187, 1, 60}, {213, 0, 115, 187, 1, 180},
                                       {213, 0, 115, 187, 1, 300}}},
        {"chook2", 0, 1, 0, 0, 1, 0, {{25, 59, 100, 203, 1, 0}}},
        {"chook2", 1, 1, 0, 0, 1, 0, {{25, 63, 100, 203, 1, 0}, {213, 1, 114, 179, 1, 0}, {213, 1, 114, 179, 1, 120},
                                      {213, 1, 114, 179, 1, 240}}},
        {"cast", 1, 1, 0, 0, 0, 0, {{25, 43, 100, 200, 1, 0}}},
        // flying: sprite 65 first, turned every 4 steps
        {"fly", 0, 1, 0, 0, 0, 0, {{65, 0, 100, 169, 1, 0}, {25, 12, 100, 209, 1, 0}}},
        {"fly", 0, 1, 4, 0, 0, 0, {{65, 0, 100, 169, -1, 0}, {25, 12, 100, 209, 1, 0}}},
        {"frush", 0, -1, 3, 0, 0, 0, {{65, 0, 100, 169, 1, 0}, {25, 67, 100, 200, -1, 0}}},
        // the blink: every third step while time < miss_time
        {"stand", 0, 1, 3, 10, 0, 0, {}},
        {"sword", 1, 1, 9, 10, 0, 0, {}},
        {"stand", 0, 1, 4, 10, 0, 0, {{25, 4, 100, 200, 1, 0}}},
        {"stand", 0, 1, 12, 12, 0, 0, {{25, 4, 100, 200, 1, 0}}},
        {"fly", 0, 1, 6, 10, 0, 0, {{65, 0, 100, 169, -1, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.state << " frame " << c.index << " facing " << c.facing << " time "
                                        << c.time << " miss_time " << c.miss_time);
        const int boy = Boy(100, 200, 0, c.facing);
        SetPlayerGlobal(game::lv, 0, c.lv);
        RunOn(boy, [&] {
            twl::global[game::time] = c.time;
            // The switch comes before the pose fields, so whatever it sets for the start of the
            // state is replaced by the index and frame of the case.
            game::Call(twl_Script_anim_switch, c.state);
            const twl::Value record = game::ds_map_find_value(me[game::anim_map], c.state);
            me[game::anim_index] = c.index;
            // The frame is taken from the character's own record, so it always fits the index; for
            // "walk" and index 1 it is the 6 in {5, 6, 7}.
            me[game::image_index] = record[game::image][c.index];
            me[game::miss_time] = c.miss_time;
            me[game::hookdir] = c.hookdir;
        });
        // Drops what was recorded for earlier cases before the one step whose draws are compared.
        game.ClearRecords();
        ASSERT_TRUE(game.Step(1)) << game.Error();
        std::vector<D> got;
        for (const DrawRecord& r : game.DrawsInFrame(game.Frame()))
            got.push_back(D{r.sprite, r.subimage, r.x, r.y, r.xscale, r.angle});
        // Compares number, order and content at once, so a surplus effect or a body drawn over its
        // sword fails like a wrong position.
        EXPECT_EQ(got, c.expect);
        // Each case makes its own character; one left over would add its draws to the next case.
        RunOn(boy, [] { game::instance_destroy(); });
    }
}

// The body is drawn at floor(image_index).
TEST_F(Drawing, TheBodyFrameIsTheWholePartOfImageIndex) {
    const int boy = Boy(100, 200);
    RunOn(boy, [] {
        game::Call(twl_Script_anim_switch, "stand");
        // Set after the switch, which could otherwise replace it. The value 7.9 tells cutting off
        // from rounding, which would give 8.
        me[game::image_index] = 7.9;
    });
    game.ClearRecords();
    ASSERT_TRUE(game.Step(1)) << game.Error();
    const auto draws = game.DrawsInFrame(game.Frame());
    // Must stop the test when it fails, because the next line reads element 0. "stand" has no
    // effects, so the body is the single draw.
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].subimage, 7);
}

}  // namespace
}  // namespace Draw_test
}  // namespace playertest
