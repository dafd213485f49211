// The rollback test game (tests/rollback_game): its session object starts a
// two-player game through the rollback builtins, the sync test simulates
// every frame twice and compares the saved states. Its pilots and orbs keep
// arrays (one shared with a struct), structs and methods in their variables
// and draw from the game's own generator, so 600 frames replay without a
// mismatch; with one orb also drawing from a generator outside the saved
// state, the sync test reports a mismatch at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GameIndex.h"
#include "GameLinkage.h"
#include "harness/GameHarness.h"
#include "rollback/Rollback_Backends.h"
#include "rollback/Rollback_Session.h"
#include "shell/input/IO_Input.h"

namespace RollbackGame_test {

namespace {

namespace object = zandorin::object;

class RollbackGame : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(GameLinkage_Problem(), nullptr) << GameLinkage_Problem();
        ASSERT_TRUE(game.Load(TW_ROLLBACK_GAME_DATA, GameLinkage_Fill)) << game.Error();
        ASSERT_TRUE(game.Start(zandorin::room::r_arena)) << game.Error();
    }
    int Mismatches() {
        auto* sync = g_rollback.session != nullptr
                         ? dynamic_cast<SyncTestBackend*>(g_rollback.session->GetBackend())
                         : nullptr;
        return sync != nullptr ? sync->Mismatches() : -1;
    }
    GameHarness game;
};

TEST_F(RollbackGame, SixHundredSyncTestFramesReplayWithoutAMismatch) {
    ASSERT_EQ(g_rollback.type, ROLLBACK_SESSION_SYNCTEST) << "started by the session object's rollback_create_game";
    testing::internal::CaptureStderr();
    // Player 0 flies right (key 39) for 100 frames; player 1 is fed random inputs.
    const bool ran = game.Step(600, [this](int64_t frame) {
        if (frame == 101) game.SetKey(39, true);
        if (frame == 201) game.SetKey(39, false);
    });
    const std::string errors = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ran) << game.Error();
    EXPECT_EQ(errors.find("does not match"), std::string::npos) << errors;
    EXPECT_EQ(Mismatches(), 0);
    EXPECT_TRUE(g_rollback.running);
    EXPECT_EQ(g_rollback.frame, 600u);

    const std::vector<int> pilots = game.InstancesOf(object::o_pilot);
    ASSERT_EQ(pilots.size(), 2u);
    EXPECT_EQ(game.InstanceNumber(pilots[0], "player_id"), 0);
    EXPECT_EQ(game.InstanceNumber(pilots[0], "x"), 200) << "2 pixels in each of 100 frames";
    EXPECT_EQ(game.InstanceNumber(pilots[0], "y"), 40);
    EXPECT_EQ(game.InstanceNumber(pilots[1], "y"), 120);
    EXPECT_EQ(game.InstancesOf(object::o_orb).size(), 3u);
}

TEST_F(RollbackGame, AnOrbDrawingFromOutsideTheSavedStateIsCaught) {
    ASSERT_TRUE(game.SetGlobal("leak", 1.0));
    testing::internal::CaptureStderr();
    const bool ran = game.Step(3);
    const std::string errors = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ran) << game.Error();
    EXPECT_GE(Mismatches(), 1);
    // The first frame is not checked; the second checked frame at the latest.
    const size_t at = errors.find("Checksum for frame ");
    ASSERT_NE(at, std::string::npos) << errors;
    const int frame = std::stoi(errors.substr(at + 19));
    EXPECT_LE(frame, 3) << errors;
    EXPECT_NE(errors.find(" does not match saved ("), std::string::npos) << errors;
}

}  // namespace

}  // namespace RollbackGame_test
