// The second character o_girl beside the first: what its creation gives it
// (its own depth, sounds and after-image object over the first character's
// tuning and states), the depth the two swap every step, which character each
// player gets from the stage's player_born, and its drawing, which differs
// from the first character's in the jump frame, the slashes and one wind-up.
#include <string>
#include <vector>

#include "gamecode/players/CharacterFixture.h"
#include "world/Instance_Lists.h"

// Compares the two characters by reading their variables, sounds and recorded draws out of a
// running game. Make builds a character with a chosen player number, facing and released inputs,
// while the creation test uses Place alone to see untouched values. The birth test calls the
// stage's own player_born script, bound to the stage instance, and the drawing test holds the
// state machine, forces a state and frame, and compares the draws of one step in order. Loops
// destroy their characters at the end of a round, since leftovers would add instances or draws to
// the next one.
TWL_SCRIPT_DECLARE(twl_Script_player_born_twl_Object_o_stage_Create_0);

namespace playertest {
namespace Girl_test {
namespace {

namespace object = zandorin::object;
using twl::me;

// The body sprites; a drawing case that names one of them with frame -1 expects the body in the
// frame the state selects.
constexpr int kBoySprite = 25, kGirlSprite = 192;

class Girl : public CharacterTest {
protected:
    // The fields are written after Place returns, replacing whatever creation put there. The
    // inputs are zeroed so that the character starts with no control held.
    int Make(int obj, double x, double y, int n, double facing) {
        const int id = Place(obj, x, y);
        Set(id, "n", n);
        Set(id, "image_xscale", facing);
        for (const char* input : {"xi", "yi", "at", "jp", "jp1", "rs", "ct"}) Set(id, input, 0);
        return id;
    }
};

// Creation: the values of each character; the rest is the first character's.
TEST_F(Girl, CreationGivesItsOwnDepthSoundsAndAfterImage) {
    struct Case {
        int obj;
        // The sounds and the shadow are compared as plain ids; shadow holds the object to create,
        // not an instance.
        double depth, born, hurt, die, shadow;
    };
    const Case cases[] = {
        {object::o_boy, 4, 18, 4, 29, object::o_boy_shadow},
        {object::o_girl, 5, 61, 41, 59, object::o_girl_shadow},
    };
    // These pin the two constants to their numbers. Without them a wrong constant could agree with
    // an equally wrong field further down.
    ASSERT_EQ(object::o_girl_shadow, 91);
    ASSERT_EQ(object::o_boy_shadow, 135);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.obj);
        const int id = Place(c.obj, 100, 200);
        EXPECT_EQ(Num(id, "object_index"), c.obj);
        EXPECT_EQ(Num(id, "depth"), c.depth);
        EXPECT_EQ(Num(id, "born_sfx"), c.born);
        EXPECT_EQ(Num(id, "hurt_sfx"), c.hurt);
        EXPECT_EQ(Num(id, "die_sfx"), c.die);
        EXPECT_EQ(Num(id, "shadow"), c.shadow);
        EXPECT_EQ(Text(id, "anim"), "born");
        EXPECT_EQ(Num(id, "sprite_index"), c.obj == object::o_boy ? kBoySprite : kGirlSprite);
        // One list for both characters, outside the case table, because the tuning must not differ
        // between them. Negative jump_spd means upwards.
        const std::pair<const char*, double> tuning[] = {
            {"walk_spd", 1.6}, {"hmove_spd", 1.2}, {"cmove_spd", 1.2}, {"jump_spd", -6},
            {"jump_grav", 0.8}, {"grav", 0.3},     {"rush_spd", 4.6},  {"rush_acc", 0.2},
        };
        for (const auto& t : tuning) EXPECT_DOUBLE_EQ(Num(id, t.first), t.second) << t.first;
        // Removed before the next character is made, so the two do not share the game here.
        RunOn(id, [] { game::instance_destroy(); });
    }
}

// Each character's entry plays its own sound (at the "born" state's third
// frame); the two, made together, swap depths 4 and 5 every step.
TEST_F(Girl, EntrySoundAndAlternatingDepth) {
    Floor(200);
    const int boy = Make(object::o_boy, 100, 199, 0, 1);
    const int girl = Make(object::o_girl, 200, 199, 1, 1);
    std::vector<std::pair<double, double>> depths;
    // Four steps cover two full swaps. The first recorded pair is already exchanged, {5, 4}, as
    // creation gave 4 and 5; a depth that changed once and stayed would fail at the second pair.
    for (int k = 0; k < 4; ++k) {
        ASSERT_TRUE(game.Step(1)) << game.Error();
        depths.push_back({Num(boy, "depth"), Num(girl, "depth")});
    }
    EXPECT_EQ(depths, (std::vector<std::pair<double, double>>{{5, 4}, {4, 5}, {5, 4}, {4, 5}}));
    // Together with the four steps above this makes 34, enough for the entry to finish and its
    // sound to be on record.
    ASSERT_TRUE(game.Step(30)) << game.Error();
    int boySounds = 0, girlSounds = 0;
    for (const SoundRecord& r : game.Sounds()) {
        boySounds += r.sound == 18;
        girlSounds += r.sound == 61;
    }
    // Exactly one: zero would mean a silent entry, two a sound repeated during the state or played
    // by both characters.
    EXPECT_EQ(boySounds, 1);
    EXPECT_EQ(girlSounds, 1);
    EXPECT_EQ(Text(girl, "anim"), "stand");
}

// player_born: player 1 plays o_boy unless ri is 1; a second player gets the
// other character, 16 pixels behind.
TEST_F(Girl, TheSelectedCharacterGoesToEachPlayer) {
    struct Case {
        double ri, two;
        // Its length is also the expected number of players, and its index is the player number n.
        std::vector<int> objects;  // by player number
    };
    const Case cases[] = {
        {0, 0, {object::o_boy}},
        {1, 0, {object::o_girl}},
        {0, 1, {object::o_boy, object::o_girl}},
        {1, 1, {object::o_girl, object::o_boy}},
    };
    // The method is bound to this instance, so the script works on the stage's variables.
    CInstance* director = Instance_FindById(stage);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ri " << c.ri << " two " << c.two);
        RunOn(stage, [&] {
            twl::global[game::ri] = c.ri;
            twl::global[game::two] = c.two;
            // The stage's field is set to the real script before the call, so the test does not
            // depend on what the field held earlier.
            me[game::player_born] = twl::Method(&twl_Script_player_born_twl_Object_o_stage_Create_0, director);
            me[game::player_born](120, 199, -1);
        });
        std::vector<int> made;
        // Collected by object, so with ri 1 and two players the list does not follow the player
        // numbers; the loop below reads n from the instance for that reason.
        for (int obj : {object::o_boy, object::o_girl})
            for (int id : game.InstancesOf(obj)) made.push_back(id);
        ASSERT_EQ(made.size(), c.objects.size());
        for (int id : made) {
            const int n = static_cast<int>(Num(id, "n"));
            // The range is checked before n is used as an index into the expected objects.
            ASSERT_GE(n, 0);
            ASSERT_LT(n, static_cast<int>(c.objects.size()));
            EXPECT_EQ(Num(id, "object_index"), c.objects[n]) << "player " << n;
            // Player 0 stands at 120 and player 1 at 136. Facing is -1, to the left, so 16 pixels
            // to the right is behind.
            EXPECT_EQ(Num(id, "x"), 120 + 16 * n);
            EXPECT_EQ(Num(id, "image_xscale"), -1);
            RunOn(id, [] { game::instance_destroy(); });
        }
        // Gives the game a step to drop the destroyed characters, so the next round counts just
        // its own.
        ASSERT_TRUE(game.Step(1)) << game.Error();
    }
}

// A draw: sprite, frame (-1: the state's body frame), position, xscale.
struct D {
    // A frame of 0 or more is taken literally, as for blades and hooks, whose frame is not the
    // body's.
    int sprite, frame;
    double x, y, xscale;
};

class GirlDrawing : public Girl {
protected:
    void SetUp() override {
        Girl::SetUp();
        // Set after the base SetUp, so that it cannot be overwritten there. The pose is written by
        // hand and has to survive the step that draws it.
        g_hold_step = true;
    }
};

// The poses where the two differ, at (100, 200), and some where they do not.
TEST_F(GirlDrawing, ItsPosesDifferWhereItsTableSays) {
    struct Case {
        int obj;
        const char* state;
        int index;
        double facing;
        // In draw order, so a part that moves from behind the body to in front of it fails even
        // with the right position.
        std::vector<D> expect;
    };
    const int B = object::o_boy, G = object::o_girl;
    // Offsets are mirrored by the facing: the girl's blade is at 109 facing right in "sword" and
    // at 91 facing left in "asword", 9 pixels either side of 100. Paired rows show the
    // differences: facing left in "jump" the boy's body shifts to 99 and the girl's stays at 100,
    // and in "hhook" the extra sprite is at 96 for him and 98 for her. In "fsword" and "fhook"
    // sprite 65 is drawn before the body, 31 pixels above the feet.
    const std::vector<Case> cases = {
        {G, "jump", 0, 1, {{kGirlSprite, -1, 100, 200, 1}}},
        {G, "jump", 0, -1, {{kGirlSprite, -1, 100, 200, -1}}},
        {B, "jump", 0, -1, {{kBoySprite, -1, 99, 200, -1}}},
        {G, "sword", 1, 1, {{kGirlSprite, -1, 100, 200, 1}, {239, 0, 109, 178, 1}}},
        {B, "sword", 1, 1, {{kBoySprite, -1, 100, 200, 1}, {75, 0, 109, 177, 1}}},
        {G, "asword", 2, -1, {{kGirlSprite, -1, 100, 200, -1}, {239, 1, 91, 170, -1}}},
        {G, "ssword", 1, 1, {{kGirlSprite, -1, 100, 200, 1}, {239, 0, 109, 186, 1}}},
        {G, "ssword", 2, 1, {{kGirlSprite, -1, 100, 200, 1}, {239, 1, 109, 178, 1}}},
        {G, "hsword", 0, -1, {{kGirlSprite, -1, 100, 209, -1}, {245, 0, 106, 192, -1}}},
        {G, "hsword", 1, 1, {{kGirlSprite, -1, 100, 209, 1}, {239, 0, 109, 186, 1}}},
        {G, "fsword", 2, 1, {{65, 0, 100, 169, 1}, {kGirlSprite, -1, 100, 209, 1}, {239, 1, 109, 178, 1}}},
        {G, "sword2", 2, 1, {{kGirlSprite, -1, 100, 200, 1}, {176, 1, 102, 167, 1}}},
        {G, "ssword2", 1, -1, {{kGirlSprite, -1, 100, 200, -1}, {176, 0, 98, 185, -1}}},
        {G, "hsword2", 0, 1, {{kGirlSprite, -1, 100, 209, 1}, {245, 1, 94, 192, 1}}},
        {G, "hhook", 0, 1, {{kGirlSprite, -1, 100, 209, 1}, {246, 0, 98, 190, -1}}},
        {B, "hhook", 0, 1, {{kBoySprite, -1, 100, 209, 1}, {246, 0, 96, 190, -1}}},
        {G, "fhook", 0, -1, {{65, 0, 100, 169, 1}, {kGirlSprite, -1, 100, 209, -1}, {246, 0, 102, 190, 1}}},
        {G, "hhook2", 0, 1, {{kGirlSprite, -1, 100, 209, 1}, {246, 2, 96, 190, -1}}},
        {G, "hook", 0, 1, {{kGirlSprite, -1, 100, 200, 1}, {246, 0, 93, 177, -1}}},
        {G, "skill", 2, 1, {{kGirlSprite, -1, 98, 200, 1}}},
        {G, "cmove", 0, 1, {{kGirlSprite, -1, 100, 203, -1}}},
        {G, "csword", 1, 1, {{kGirlSprite, -1, 100, 203, 1}, {90, 0, 108, 169, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.obj == G ? "girl " : "boy ") << c.state << " frame " << c.index
                                        << " facing " << c.facing);
        const int id = Make(c.obj, 100, 200, 0, c.facing);
        double body = -1;
        RunOn(id, [&] {
            // Fixes the step counter, so that drawing which depends on it gives the same result in
            // each round.
            twl::global[game::time] = 0;
            game::Call(twl_Script_anim_switch, c.state);
            const twl::Value record = game::ds_map_find_value(me[game::anim_map], c.state);
            // Written after the switch, which selects the state's own starting frame; the other
            // order would lose the chosen one.
            me[game::anim_index] = c.index;
            // The frame number comes from the state's own table, so the expected body frame
            // follows the game's data and is not repeated in the cases.
            me[game::image_index] = record[game::image][c.index];
            me[game::miss_time] = 0;
            // Kept outside the lambda, as the checks further down put it in place of -1.
            body = twl::Value(me[game::image_index]).AsReal();
        });
        // Clears earlier records first, so that what is read back belongs to this pose.
        game.ClearRecords();
        ASSERT_TRUE(game.Step(1)) << game.Error();
        const std::vector<DrawRecord> got = game.DrawsInFrame(game.Frame());
        // An exact count catches extra parts as well as missing ones, and being fatal it keeps the
        // loop from indexing past the expected list.
        ASSERT_EQ(got.size(), c.expect.size());
        for (size_t i = 0; i < got.size(); ++i) {
            const D& e = c.expect[i];
            EXPECT_EQ(got[i].sprite, e.sprite) << i;
            EXPECT_EQ(got[i].subimage, e.frame < 0 ? static_cast<int>(body) : e.frame) << i;
            EXPECT_EQ(got[i].x, e.x) << i;
            EXPECT_EQ(got[i].y, e.y) << i;
            EXPECT_EQ(got[i].xscale, e.xscale) << i;
        }
        RunOn(id, [] { game::instance_destroy(); });
    }
}

}  // namespace
}  // namespace Girl_test
}  // namespace playertest
