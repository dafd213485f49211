// The game's generated art and sound (tools/gamedata/art.py, sound.py): a
// python driver (art_checks.py) draws every sprite of the game's manifest,
// writes the data file anew and decodes every sound; the test checks what it
// found: sizes and frame counts as the manifest gives them, no numbered
// (debug) frame, sprites of a family that differ, sounds and tracks of their
// manifest lengths whose audio after the loop end carries on from the loop
// start, and the same bytes as the build's data file. Enemies' and bosses'
// frames are measured against their standing frames: death, hurt and strike
// frames look the part, and every frame the game's state tables show is drawn
// by a role.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace GameArt_test {

namespace {

std::vector<std::vector<std::string>> g_facts;
int g_status = -1;
std::string g_dir;

class GameArt : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/tw_gameart_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        g_dir = pattern;
        const std::string command = std::string("'") + TW_PYTHON3 + "' '" + TW_ART_DRIVER + "' '" + TW_GAMEDATA_DIR +
                                    "' '" + TW_GAME_MANIFEST_DIR + "' '" + TW_ZWRITE + "' '" + TW_BUILT_DATA + "' '" +
                                    g_dir + "'";
        g_status = std::system(command.c_str());
        std::ifstream in(g_dir + "/facts.txt");
        std::string line;
        while (std::getline(in, line)) {
            std::vector<std::string> fields;
            std::stringstream ss(line);
            std::string f;
            while (std::getline(ss, f, '\t')) fields.push_back(f);
            if (!fields.empty()) g_facts.push_back(fields);
        }
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        std::filesystem::remove_all(g_dir, ec);
    }
    void SetUp() override { ASSERT_EQ(g_status, 0) << "the art driver failed"; }
    static std::vector<std::vector<std::string>> Facts(const std::string& key) {
        std::vector<std::vector<std::string>> out;
        for (const auto& f : g_facts)
            if (f[0] == key) out.push_back(f);
        return out;
    }
};

TEST_F(GameArt, EverySpriteKeepsItsManifestSizeAndFrames) {
    const auto sprites = Facts("sprite");
    ASSERT_GT(sprites.size(), 300u);
    for (const auto& s : sprites) {
        ASSERT_EQ(s.size(), 7u);
        EXPECT_EQ(s[4], s[5]) << s[1] << ": frames drawn";
        EXPECT_EQ(s[6], "1") << s[1] << ": a frame is not " << s[2] << " x " << s[3];
    }
}

TEST_F(GameArt, NoSpriteIsDrawnAsANumberedBox) {
    for (const auto& n : Facts("numbered")) ADD_FAILURE() << n[1] << " carries frame numbers";
}

TEST_F(GameArt, SpritesOfOneFamilyDiffer) {
    for (const auto& s : Facts("same")) ADD_FAILURE() << s[1] << ": " << s[2] << " and " << s[3] << " look the same";
}

TEST_F(GameArt, SoundsHaveTheirManifestLengths) {
    const auto sounds = Facts("sound");
    ASSERT_GT(sounds.size(), 60u);
    int music = 0;
    for (const auto& s : sounds) {
        ASSERT_EQ(s.size(), 6u);
        const double seconds = std::stod(s[3]);
        const long samples = std::stol(s[4]), rate = std::stol(s[5]);
        EXPECT_NEAR(static_cast<double>(samples), seconds * rate, 1.0) << s[1];
        music += s[2] == "music";
    }
    EXPECT_GT(music, 0);
}

// Past its loop end a track carries on as from its loop start (the game jumps
// back when it passes the end): the two stretches differ only by the codec's
// loss, far less than the start differs from audio a beat later.
TEST_F(GameArt, TracksCarryOnFromTheirLoopStartPastTheirLoopEnd) {
    const auto seams = Facts("seam");
    ASSERT_FALSE(seams.empty());
    for (const auto& s : seams) {
        ASSERT_EQ(s.size(), 6u);
        EXPECT_LT(std::stod(s[4]), 0.3) << s[1];
        EXPECT_GT(std::stod(s[5]), 0.8) << s[1] << ": the track is too still to tell";
    }
}

// A death frame is far from every standing frame, drained of colour, and
// has sunk or faded; a death of several frames goes further with each.
TEST_F(GameArt, DeathFramesLieDrainedAndFadedUnlikeTheStandingFrames) {
    const auto deaths = Facts("death");
    ASSERT_GE(deaths.size(), 10u);
    std::map<std::string, double> last_fade;
    for (const auto& d : deaths) {
        ASSERT_EQ(d.size(), 7u);
        const std::string what = d[1] + " frame " + d[2];
        const double diff = std::stod(d[3]), drop = std::stod(d[4]), fade = std::stod(d[5]), grey = std::stod(d[6]);
        EXPECT_GT(diff, 0.1) << what << ": looks like a standing frame";
        EXPECT_GT(grey, 0.3) << what << ": keeps its colour";
        EXPECT_TRUE(drop > 0.08 || fade > 0.08) << what << ": neither fallen (" << drop << ") nor faded (" << fade << ")";
        const auto before = last_fade.find(d[1]);
        if (before != last_fade.end()) {
            EXPECT_GE(fade, before->second - 0.01) << what << ": less gone than the frame before";
        }
        last_fade[d[1]] = fade;
    }
}

// A hurt frame reels back from the front and flashes pale.
TEST_F(GameArt, HurtFramesFlinchBackAndFlash) {
    const auto hurts = Facts("hurt");
    ASSERT_FALSE(hurts.empty());
    for (const auto& f : hurts) {
        ASSERT_EQ(f.size(), 6u);
        const std::string what = f[1] + " frame " + f[2];
        EXPECT_GT(std::stod(f[3]), 0.1) << what << ": looks like a standing frame";
        EXPECT_GT(std::stod(f[4]), 0.08) << what << ": no flash";
        EXPECT_LT(std::stod(f[5]), -1.0) << what << ": does not reel back";
    }
}

// A strike shows more ahead of the body (the arc, the burst, the flash, the
// spell) than its wind-up, or than the standing frame where none comes first.
TEST_F(GameArt, StrikeFramesReachFurtherThanTheirWindUp) {
    const auto strikes = Facts("strike");
    ASSERT_GE(strikes.size(), 40u);
    int after_windup = 0;
    for (const auto& f : strikes) {
        ASSERT_EQ(f.size(), 8u);
        const std::string what = f[1] + " " + f[2] + " frame " + f[4];
        const double windup = std::stod(f[5]), strike = std::stod(f[6]), standing = std::stod(f[7]);
        EXPECT_GT(strike, 1.15 * windup) << what << " against " << (f[3] == "-" ? "standing" : "wind-up " + f[3]);
        EXPECT_GT(strike, standing) << what;
        after_windup += f[3] != "-";
    }
    EXPECT_GT(after_windup, 10);
}

// A boss's attack patterns (and a caster's spells) each show in a colour of
// their own.
TEST_F(GameArt, AttackPatternsOfABossDifferInColour) {
    const auto pairs = Facts("variant");
    ASSERT_FALSE(pairs.empty());
    for (const auto& f : pairs) {
        ASSERT_EQ(f.size(), 5u);
        EXPECT_GT(std::stod(f[4]), 15.0) << f[1] << ": frames " << f[2] << " and " << f[3] << " look alike";
    }
}

// The roles come from the game's code: every frame its state tables show for
// an enemy or boss is drawn by a role, frames only its death or hurt states
// show are drawn as such, and every frame the role table names is one the
// code shows and the sprite has.
TEST_F(GameArt, RolesCoverTheFramesTheGameCodeShows) {
    const auto shown = Facts("codeframe");
    ASSERT_GT(shown.size(), 300u);
    for (const auto& f : shown) {
        ASSERT_EQ(f.size(), 6u);
        EXPECT_NE(f[5], "-") << f[1] << " frame " << f[4] << " (" << f[2] << " state " << f[3] << ") has no role";
    }
    const auto deaths = Facts("deathframe");
    ASSERT_FALSE(deaths.empty());
    for (const auto& f : deaths) {
        ASSERT_EQ(f.size(), 4u);
        EXPECT_TRUE(f[3] == "death" || f[3] == "hurt") << f[1] << " frame " << f[2] << " is drawn as " << f[3];
    }
    for (const auto& f : Facts("tableframe")) {
        ASSERT_EQ(f.size(), 5u);
        EXPECT_EQ(f[3], "1") << f[1] << " frame " << f[2] << ": no state of the code shows it";
        EXPECT_LT(std::stoi(f[2]), std::stoi(f[4])) << f[1] << " frame " << f[2] << ": past the sprite's frames";
    }
}

TEST_F(GameArt, TwoRunsWriteTheSameBytes) {
    const auto same = Facts("identical");
    ASSERT_EQ(same.size(), 1u);
    EXPECT_EQ(same[0][1], "1");
}

}  // namespace

}  // namespace GameArt_test
