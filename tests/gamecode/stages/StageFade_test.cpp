// The fade out of the rooms that end on an exit (rooms 6, 7, 9 and 10) and of the rooms whose fight follows the boss-room template (room 12: on to the stage card): once alpha
// is above 1.2 the room changes only when some player slot (0 up to global
// two) has hp above 0; with none the fade keeps rising and the room stays.
#include <string>

#include "gamecode/stages/StageFixture.h"

namespace stagetest {
namespace StageFade_test {
namespace {

struct FadeCase {
    const char* name;
    int room;
    double fadeStep;  // the director's step value of the fade
    int next;
    double hp0, hp1;
    bool changes;
};

class RoomFade : public StageTest, public testing::WithParamInterface<FadeCase> {};

// From the fade's first step, alpha is 0.03 k after k steps: above 1.2
// beyond the comparison tolerance on the 41st.
TEST_P(RoomFade, WaitsForALivingPlayer) {
    const FadeCase& c = GetParam();
    g_setup.two = 1;
    const int stage = EnterDirected(c.room);
    ASSERT_GE(stage, 0);
    Set(stage, "step", c.fadeStep);
    SetGlobalElement(game::hp, 0, c.hp0);
    SetGlobalElement(game::hp, 1, c.hp1);
    const int frames = FramesInRoom(c.room, 60);
    if (c.changes) {
        EXPECT_EQ(game.Room(), c.next);
        EXPECT_EQ(frames, 41);
    } else {
        EXPECT_EQ(game.Room(), c.room);
        EXPECT_NEAR(Num(stage, "alpha"), 60 * 0.03, 1e-9);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rooms, RoomFade,
    testing::Values(FadeCase{"room6_nobody_alive", room::r_stage0b, 6, room::r_stage0c, 0, 0, false},
                    FadeCase{"room6_second_alive", room::r_stage0b, 6, room::r_stage0c, 0, 7, true},
                    FadeCase{"room6_first_alive", room::r_stage0b, 6, room::r_stage0c, 3, 0, true},
                    FadeCase{"room7_nobody_alive", room::r_stage0c, 2, room::r_stage0d, 0, 0, false},
                    FadeCase{"room7_second_alive", room::r_stage0c, 2, room::r_stage0d, 0, 9, true},
                    FadeCase{"room7_first_alive", room::r_stage0c, 2, room::r_stage0d, 2, 0, true},
                    FadeCase{"room9_nobody_alive", room::r_stage1a, 8, room::r_stage1b, 0, 0, false},
                    FadeCase{"room9_second_alive", room::r_stage1a, 8, room::r_stage1b, 0, 5, true},
                    FadeCase{"room9_first_alive", room::r_stage1a, 8, room::r_stage1b, 4, 0, true},
                    FadeCase{"room10_nobody_alive", room::r_stage1b, 36, room::r_stage1c, 0, 0, false},
                    FadeCase{"room10_second_alive", room::r_stage1b, 36, room::r_stage1c, 0, 5, true},
                    FadeCase{"room10_first_alive", room::r_stage1b, 36, room::r_stage1c, 4, 0, true},
                    FadeCase{"room12_nobody_alive", room::r_stage2, 10, room::r_cutscene, 0, 0, false},
                    FadeCase{"room12_second_alive", room::r_stage2, 10, room::r_cutscene, 0, 5, true},
                    FadeCase{"room13_nobody_alive", room::r_stage3a, 4, room::r_stage3b, 0, 0, false},
                    FadeCase{"room13_first_alive", room::r_stage3a, 4, room::r_stage3b, 3, 0, true},
                    FadeCase{"room14_nobody_alive", room::r_stage3b, 5, room::r_stage3c, 0, 0, false},
                    FadeCase{"room14_second_alive", room::r_stage3b, 5, room::r_stage3c, 0, 2, true},
                    FadeCase{"room16_nobody_alive", room::r_stage4a, 9, room::r_stage4b, 0, 0, false},
                    FadeCase{"room16_first_alive", room::r_stage4a, 9, room::r_stage4b, 1, 0, true},
                    FadeCase{"room17_nobody_alive", room::r_stage4b, 7, room::r_cutscene, 0, 0, false},
                    FadeCase{"room17_first_alive", room::r_stage4b, 7, room::r_cutscene, 1, 0, true},
                    FadeCase{"room18_nobody_alive", room::r_stage5a, 2, room::r_stage5b, 0, 0, false},
                    FadeCase{"room18_second_alive", room::r_stage5a, 2, room::r_stage5b, 0, 1, true},
                    FadeCase{"room19_nobody_alive", room::r_stage5b, 23, room::r_stage5c, 0, 0, false},
                    FadeCase{"room19_first_alive", room::r_stage5b, 23, room::r_stage5c, 1, 0, true},
                    FadeCase{"room20_nobody_alive", room::r_stage5c, 6, room::r_cutscene, 0, 0, false},
                    FadeCase{"room20_second_alive", room::r_stage5c, 6, room::r_cutscene, 0, 1, true},
                    FadeCase{"room21_nobody_alive", room::r_stage6a, 37, room::r_stage6b, 0, 0, false},
                    FadeCase{"room21_first_down", room::r_stage6a, 37, room::r_stage6b, 0, 3, true},
                    FadeCase{"room22_nobody_alive", room::r_stage6b, 9, room::r_end, 0, 0, false},
                    FadeCase{"room22_first_alive", room::r_stage6b, 9, room::r_end, 2, 0, true}),
    [](const testing::TestParamInfo<FadeCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace StageFade_test
}  // namespace stagetest
