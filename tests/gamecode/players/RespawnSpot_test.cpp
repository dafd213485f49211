// o_born, the respawn spot: placed one pixel above its room position, usable
// while it lies within 8 pixels of the view's sides, at least 4 below its top
// and not below its bottom edge, wherever the view has scrolled.
#include <string>

#include "gamecode/players/MoveFixture.h"

namespace movetest {
namespace RespawnSpot_test {
namespace {

struct SpotCase {
    const char* name;
    double camX, camY;  // the view's position
    double x, y;        // where the room places the spot
    bool valid;
};

class RespawnSpot : public PlayerTest, public ::testing::WithParamInterface<SpotCase> {};

TEST_P(RespawnSpot, IsValidInsideThePlayersBounds) {
    const SpotCase& c = GetParam();
    const int spot = game.CreateInstance(zandorin::object::o_born, static_cast<float>(c.x), static_cast<float>(c.y));
    ASSERT_GE(spot, 0) << game.Error();
    EXPECT_EQ(Num(spot, "y"), c.y - 1);
    RunOn(stage, [&] { twl::Call(twl_Script_cam_set_pos, c.camX, c.camY); });
    bool valid = false;
    RunOn(spot, [&] { valid = static_cast<bool>(twl::Value(twl::me[game::valid]())); });
    EXPECT_EQ(valid, c.valid);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RespawnSpot,
    ::testing::Values(SpotCase{"left_bound", 0, 0, 8, 100, true}, SpotCase{"left_of_it", 0, 0, 7, 100, false},
                      SpotCase{"right_bound", 0, 0, 392, 100, true}, SpotCase{"right_of_it", 0, 0, 393, 100, false},
                      // The spot is tested one pixel above where it is placed.
                      SpotCase{"top_bound", 0, 0, 200, 5, true}, SpotCase{"above_it", 0, 0, 200, 4, false},
                      SpotCase{"bottom_edge", 0, 0, 200, 241, true}, SpotCase{"below_it", 0, 0, 200, 242, false},
                      SpotCase{"scrolled_past", 100, 0, 50, 100, false}, SpotCase{"scrolled_to", 100, 40, 150, 201, true}),
    [](const ::testing::TestParamInfo<SpotCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace RespawnSpot_test
}  // namespace movetest
