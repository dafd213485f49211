// The fixed platforms, gates, ladders and item boxes on the harness: the
// player fixture (players/MoveFixture.h) with every platform, ladder and box kept as
// the game has it. What a box creates (explosions, carriers, pickups) has its
// events emptied, so it stays where it was made; a player projectile
// (o_bullet_p) binds a hit_enemy that records its calls. Run() advances the
// game's step counter (global time) by one before each frame, as o_game's
// step does in the game.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "gamecode/players/MoveFixture.h"

namespace fixedprops {

// A hit_enemy call of a player projectile.
struct HitCall {
    int64_t frame;
    int id;
    double arg;
};
extern std::vector<HitCall> g_hits;

int FixedPropsLinkage(CompiledCodeLinkage* linkage);

class FixedPropsTest : public movetest::PlayerTest {
protected:
    FixedPropsTest() { m_linkage = FixedPropsLinkage; }
    void SetUp() override;

    // Frames with the step counter moving one per frame.
    void Run(int frames, const std::function<movetest::Keys(int)>& keys = {},
             const std::function<void(int)>& after = {});
    double Time() const { return game.GlobalNumber("time"); }

    // Instances of the object created after harness frame `since`.
    std::vector<InstanceRecord> MadeSince(int64_t since, int object) const;
    // The harness frame an instance was seen gone in, or -1.
    int64_t GoneAt(int id) const;
    // Sprite draws of the frame with the sprite.
    std::vector<DrawRecord> DrawsOf(int64_t frame, int sprite) const;
    // Whether the point meets an instance of the object (or a child).
    bool PointMeets(double px, double py, int object);
};

}  // namespace fixedprops
