// The game's generated art and sound (tools/gamedata/art.py, sound.py): a
// python driver (art_checks.py) draws every sprite of the game's manifest,
// writes the data file anew and decodes every sound; the test checks what it
// found: sizes and frame counts as the manifest gives them, no numbered
// (debug) frame, sprites of a family that differ, sounds and tracks of their
// manifest lengths whose audio after the loop end carries on from the loop
// start, and the same bytes as the build's data file.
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

TEST_F(GameArt, TwoRunsWriteTheSameBytes) {
    const auto same = Facts("identical");
    ASSERT_EQ(same.size(), 1u);
    EXPECT_EQ(same[0][1], "1");
}

}  // namespace

}  // namespace GameArt_test
