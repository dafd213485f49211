// The waypoint patrol gunners (o_enemy30, o_enemy30a): unseen until they come
// into play, then along the route of their creation code one axis at a time,
// firing at step 220 of every 240 in view only, a potion left where they die.
// 30a: twice the speed, a three-way spread to each side.
#include <string>

#include "GameLinkage.h"
#include "gamecode/enemies/SetPieceFixture.h"
#include "world/Instance_Lists.h"

namespace enemytest {
namespace WaypointGunner_test {
namespace {

namespace obj = zandorin::object;

class WaypointGunner : public SetPieceTest {
protected:
    int Made(int object, double x, double y, const twl::Value& route) {
        const int e = Place(object, x, y);
        RunOn(e, [&] { twl::me[game::pos] = route; });
        return e;
    }
    // The shots (o_blt_e01) made since `since`: their xd, direction and spd.
    std::vector<std::vector<double>> Shots(int64_t since) {
        std::vector<std::vector<double>> out;
        for (const InstanceRecord& r : CreatedOf(obj::o_blt_e01, since))
            if (Alive(r.id)) out.push_back({Num(r.id, "xd"), Num(r.id, "direction"), Num(r.id, "spd"), r.x - 0.0});
        return out;
    }
};

TEST_F(WaypointGunner, CreateValues) {
    const int e = Made(obj::o_enemy30, 200, 150, twl::Array{twl::Value(twl::Array{0, 220})});
    EXPECT_EQ(Num(e, "y"), 150);
    EXPECT_EQ(Num(e, "hp"), 16);
    EXPECT_EQ(Num(e, "ap"), 2);
    EXPECT_EQ(Num(e, "spd"), 0.5);
    EXPECT_EQ(Num(e, "n"), 0);
    const int a = Made(obj::o_enemy30a, 200, 150, twl::Array{twl::Value(twl::Array{0, 220})});
    EXPECT_EQ(Num(a, "spd"), 1);
    EXPECT_EQ(Num(a, "hp"), 16);
    // Out of view it waits unseen.
    const int far = Made(obj::o_enemy30, 900, 150, twl::Array{twl::Value(twl::Array{0, 920})});
    Play(3);
    EXPECT_EQ(Text(far, "anim"), "wait");
    EXPECT_EQ(Num(far, "visible"), 0);
    EXPECT_EQ(Num(far, "x"), 900);
    EXPECT_EQ(Text(e, "anim"), "move");
    EXPECT_EQ(Num(e, "met"), 1);
}

// A route of x and y legs, each target reached exactly, cycling back.
TEST_F(WaypointGunner, FollowsTheRouteOneAxisAtATime) {
    const int e = Made(obj::o_enemy30a, 200, 150,
                       twl::Array{twl::Array{0, 203}, twl::Array{1, 148}, twl::Array{0, 200}, twl::Array{7, 150}});
    Play(1);  // comes into play
    std::vector<std::pair<double, double>> seen;
    for (int k = 0; k < 11; ++k) {
        Play(1);
        seen.emplace_back(Num(e, "x"), Num(e, "y"));
    }
    const std::vector<std::pair<double, double>> want = {{201, 150}, {202, 150}, {203, 150}, {203, 149}, {203, 148},
                                                         {202, 148}, {201, 148}, {200, 148}, {200, 149}, {200, 150},
                                                         {201, 150}};
    EXPECT_EQ(seen, want);
    EXPECT_EQ(Num(e, "n"), 0);
}

// A one-point route: there, then a wiggle by spd, n advancing every second step.
TEST_F(WaypointGunner, OnePointRouteWiggles) {
    const int e = Made(obj::o_enemy30, 200, 150, twl::Array{twl::Value(twl::Array{0, 201})});
    Play(1);
    Play(2);
    EXPECT_EQ(Num(e, "x"), 201);
    std::vector<double> xs;
    for (int k = 0; k < 4; ++k) {
        Play(1);
        xs.push_back(Num(e, "x"));
        EXPECT_EQ(Num(e, "n"), 0);
    }
    EXPECT_EQ(xs, (std::vector<double>{200.5, 201, 200.5, 201}));
}

// An unreachable target (not a multiple of spd away) is never passed: the
// gunner steps around it for ever.
TEST_F(WaypointGunner, UnreachableTargetHoldsTheRoute) {
    const int e = Made(obj::o_enemy30, 200, 150, twl::Array{twl::Array{0, 201.3}, twl::Array{1, 100}});
    Play(1);
    Play(20);
    EXPECT_EQ(Num(e, "n"), 0);
    EXPECT_NEAR(Num(e, "x"), 201.3, 0.5);
    EXPECT_EQ(Num(e, "y"), 150);
}

// At step 220 of each 240 in view: o_enemy30 one shot each way at speed 4,
// 16 px to each side.
TEST_F(WaypointGunner, FiresEachWayAtStep220InViewOnly) {
    const int e = Made(obj::o_enemy30, 200, 150, twl::Array{twl::Value(twl::Array{0, 200})});
    Play(1);
    const int64_t since = game.Frame();
    // The waking step is the first of the cycle.
    Play(218);
    EXPECT_TRUE(CreatedOf(obj::o_blt_e01, since).empty());
    Play(1);
    const std::vector<std::vector<double>> shots = Shots(since);
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_EQ(shots[0][0], 1);
    EXPECT_EQ(shots[0][1], 0);
    EXPECT_EQ(shots[0][2], 4);
    EXPECT_NEAR(shots[0][3], Num(e, "x") + 16, 1e-3);
    EXPECT_EQ(shots[1][0], -1);
    EXPECT_EQ(shots[1][1], 180);
    EXPECT_NEAR(shots[1][3], Num(e, "x") - 16, 1e-3);
    // Out of view at the next step 220: nothing; the cycle runs on.
    Play(200);
    SetView(600, 0);
    const int64_t out = game.Frame();
    Play(40);
    EXPECT_TRUE(CreatedOf(obj::o_blt_e01, out).empty());
    EXPECT_EQ(Text(e, "anim"), "move");
}

// o_enemy30a: right -36, left 144, right 0, left 180, right 36, left 216.
TEST_F(WaypointGunner, SpreadIsSymmetric) {
    Made(obj::o_enemy30a, 200, 150, twl::Array{twl::Value(twl::Array{0, 200})});
    Play(1);
    const int64_t since = game.Frame();
    Play(220);
    const std::vector<std::vector<double>> shots = Shots(since);
    ASSERT_EQ(shots.size(), 6u);
    const double want[6][2] = {{1, -36}, {-1, 144}, {1, 0}, {-1, 180}, {1, 36}, {-1, 216}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(shots[i][0], want[i][0]) << i;
        EXPECT_NEAR(std::fmod(shots[i][1] + 360, 360), std::fmod(want[i][1] + 360, 360), 1e-9) << i;
        EXPECT_EQ(shots[i][2], 4) << i;
    }
    // Mirrored about the vertical: right d pairs with left 180 - d.
    for (int i = 0; i < 6; i += 2) EXPECT_NEAR(want[i][1] + want[5 - i][1] - 180, 0, 1e-9);
}

// Its death: the parent's effect and sound, then a potion at its origin.
TEST_F(WaypointGunner, DiesLeavingAPotion) {
    const int e = Made(obj::o_enemy30, 200, 150, twl::Array{twl::Value(twl::Array{0, 200})});
    Play(1);
    const int p = Player(150, 150);
    const int64_t since = game.Frame();
    Set(e, "hp", 1);
    PlayerHitbox(Num(e, "x"), 130, p, 1);
    Play(1);
    EXPECT_FALSE(Alive(e));
    const std::vector<InstanceRecord> fx = CreatedOf(obj::o_eft02, since);
    ASSERT_EQ(fx.size(), 1u);
    EXPECT_EQ(Num(fx[0].id, "direction"), 0);  // away from the player on its left
    EXPECT_EQ(SoundFrames(64, since).size(), 1u);
    const std::vector<InstanceRecord> potions = CreatedOf(obj::o_item_potion, since);
    ASSERT_EQ(potions.size(), 1u);
    EXPECT_NEAR(potions[0].x, 199.5, 1e-3);  // its first move stepped off the point
    EXPECT_NEAR(potions[0].y, 150, 1e-3);
}

struct RoomEntry {
    int object;
    double x, y;  // where room 3b places it
    int creation;  // its creation code
};

// The game's own table, taken as the game loads (the fixture's linkage
// empties the room creation code).
std::vector<CompiledScriptEntry> g_ownTable;

int RouteLinkage(CompiledCodeLinkage* linkage) {
    CompiledCodeLinkage own{};
    GameLinkage_Fill(&own);
    g_ownTable.assign(own.scripts, own.scripts + own.scriptEntryCount);
    return SetPieceLinkage(linkage);
}

class WaypointRoute : public WaypointGunner, public ::testing::WithParamInterface<RoomEntry> {
protected:
    void SetUp() override {
        m_linkage = RouteLinkage;
        WaypointGunner::SetUp();
    }
};

// The routes the creation code of room 3b's entries 47 to 50 binds: the
// gunner reaches each waypoint along its axis, the other coordinate kept.
TEST_P(WaypointRoute, FollowsItsRoomsRoute) {
    const RoomEntry& c = GetParam();
    ASSERT_GT(g_ownTable.size(), static_cast<size_t>(c.creation));
    auto creation = reinterpret_cast<void (*)(CInstance*, CInstance*)>(g_ownTable[c.creation].function);
    ASSERT_NE(creation, nullptr);
    SetView(c.x - 200, c.y - 120);
    const int e = Place(c.object, c.x, c.y);
    CInstance* self = Instance_FindById(e);
    creation(self, self);
    std::vector<std::pair<double, double>> legs;  // (axis, target) in order
    RunOn(e, [&] {
        const twl::Value pos = twl::me[game::pos];
        const int n = game::array_length(pos).AsInt32();
        for (int i = 0; i < n; ++i) {
            const twl::Value w = game::array_get(pos, i);
            legs.emplace_back(game::array_get(w, 0).AsReal(), game::array_get(w, 1).AsReal());
        }
    });
    ASSERT_GE(legs.size(), 2u);
    double px = c.x, py = c.y;
    size_t reached = 0;
    double lastN = 0;
    for (int k = 0; k < 3000 && reached < legs.size(); ++k) {
        Play(1);
        if (Num(e, "n") == lastN) continue;
        lastN = Num(e, "n");
        const auto& leg = legs[reached];
        if (leg.first == 0) {
            EXPECT_EQ(Num(e, "x"), leg.second) << reached;
            EXPECT_EQ(Num(e, "y"), py) << reached;
        } else {
            EXPECT_EQ(Num(e, "y"), leg.second) << reached;
            EXPECT_EQ(Num(e, "x"), px) << reached;
        }
        px = Num(e, "x");
        py = Num(e, "y");
        ++reached;
    }
    EXPECT_EQ(reached, legs.size());
    EXPECT_EQ(Num(e, "n"), 0) << "back to the first waypoint";
}

INSTANTIATE_TEST_SUITE_P(
    Room3b, WaypointRoute,
    ::testing::Values(RoomEntry{obj::o_enemy30, 1632, 544, zandorin::code::twl_RoomCC_r_stage3b_47_Create},
                      RoomEntry{obj::o_enemy30, 2224, 544, zandorin::code::twl_RoomCC_r_stage3b_48_Create},
                      RoomEntry{obj::o_enemy30a, 2256, 704, zandorin::code::twl_RoomCC_r_stage3b_49_Create},
                      RoomEntry{obj::o_enemy30a, 2800, 672, zandorin::code::twl_RoomCC_r_stage3b_50_Create}));

// A route must be given: the first "move" step without one is a script error.
TEST_F(WaypointGunner, NoRouteIsAScriptError) {
    Place(obj::o_enemy30, 200, 150);
    const bool woke = game.Step(1, [](int64_t) {});
    EXPECT_TRUE(woke) << game.Error();
    EXPECT_FALSE(game.Step(1, [](int64_t) {}));
}

}  // namespace
}  // namespace WaypointGunner_test
}  // namespace enemytest
