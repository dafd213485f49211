// The props (effects, platforms, pickups) on the harness: the player fixture
// of players/MoveFixture.h (the game's player code, o_input answering the
// scripted keys, o_stage a plain instance, both players' globals set) with
// the props' own events kept as well. Enemies stay eventless bodies whose
// variables a test sets.
//
// The players' own events can be held (g_holdPlayers): a held player keeps
// its position and state, so a test sees only what a prop does to it.
// The step counter global.time is injected: Run sets it before each frame.
#pragma once
#include <functional>
#include <vector>

#include "gamecode/players/MoveFixture.h"

namespace propstest {

extern bool g_holdPlayers;
// Run by each player's begin step (held or not), before any step event of
// the frame and after the positions of the frame's start are saved.
extern std::function<void(CInstance* player)> g_beginStep;

int PropsLinkage(CompiledCodeLinkage* linkage);

class PropsTest : public movetest::PlayerTest {
protected:
    PropsTest() { m_linkage = &PropsLinkage; }
    void SetUp() override;
    void TearDown() override;

    // An instance made as the game's create script makes one (depth 0, then
    // its Create event), at (x, y).
    int Create(int object, double x, double y);
    // An instance of the object at (x, y), with its Create event.
    int Place(int object, double x, double y);
    bool Alive(int id) const;
    // Runs frames; global.time is m_time, m_time + 1, ... in them; keys(k)
    // are player 0's actions in frame k (1-based); after(k) runs after it.
    void Run(int frames, const std::function<void(int)>& after = {},
             const std::function<movetest::Keys(int)>& keys = {});
    // Frames run until the instance is gone (at most limit): the number of
    // the frame that removed it, or -1.
    int FramesUntilGone(int id, int limit);
    std::vector<InstanceRecord> CreatedOf(int object, int64_t since) const;
    // Element i of a per-player global.
    double At(const twl::Variable& name, int i) { return GlobalAt(name, i); }
    void SetAt(const twl::Variable& name, int i, double v) { SetGlobalAt(name, i, v); }

    double m_time = 0;
};

}  // namespace propstest
