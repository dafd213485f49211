// The fade out of the rooms that end on an exit (rooms 6 and 7): once alpha
// is above 1.2 the room changes only when some player slot (0 up to global
// two) has hp above 0; with none the fade keeps rising and the room stays.
#include <string>

#include "gamecode/stages/StageFixture.h"

namespace stagetest {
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
                    FadeCase{"room7_first_alive", room::r_stage0c, 2, room::r_stage0d, 2, 0, true}),
    [](const testing::TestParamInfo<FadeCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace stagetest
