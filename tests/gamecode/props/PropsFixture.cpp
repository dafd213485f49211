/*
 * Builds the function table the props tests run on and the helpers that step the game. The props'
 * own events are put back after the player fixture has replaced the table's entries, and three
 * player events are routed through wrappers that read the hold flag and the begin-step hook. Both
 * are globals, so they outlive a test and are reset around each one.
 */
#include "gamecode/props/PropsFixture.h"

#include <cstring>
#include <vector>

#include "world/Instance_Lists.h"

namespace propstest {

bool g_holdPlayers = false;
std::function<void(CInstance*)> g_beginStep;

namespace {

bool StartsWith(const char* s, const char* prefix) { return s != nullptr && std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// Matched as prefixes, so one entry takes in a whole family: "twl_Object_o_plat" covers o_plat00
// and o_plat05 but not o_player, which differs at the "t".
const char* const kProps[] = {"twl_Object_o_eft", "twl_Object_o_plat", "twl_Object_o_item_"};

// The players' events that a hold skips (all but Create and Clean Up).
const int kHeld[] = {zandorin::code::twl_Object_o_player_Step_0, zandorin::code::twl_Object_o_player_Step_1,
                     zandorin::code::twl_Object_o_boy_Alarm_0};
using EventFn = void (*)(CInstance*, CInstance*);
EventFn g_real[3];

template <int I>
void Holdable(CInstance* self, CInstance* other) {
    if (I == 1 && g_beginStep) g_beginStep(self);
    if (!g_holdPlayers && g_real[I] != nullptr) g_real[I](self, other);
}
const EventFn kWrappers[] = {&Holdable<0>, &Holdable<1>, &Holdable<2>};

}  // namespace

int PropsLinkage(CompiledCodeLinkage* linkage) {
    // The game's own functions of the props, taken before the player
    // fixture empties every other object's events.
    GameLinkage_Fill(linkage);
    // Keyed by table index, since PlayerLinkage overwrites the function pointers in place.
    std::vector<std::pair<uint32_t, void*>> kept;
    for (uint32_t i = 0; i < linkage->scriptEntryCount; ++i) {
        const CompiledScriptEntry& e = linkage->scripts[i];
        for (const char* p : kProps)
            if (StartsWith(e.name, p)) kept.emplace_back(i, e.function);
    }
    movetest::PlayerLinkage(linkage);
    for (const auto& k : kept) linkage->scripts[k.first].function = k.second;
    // Wrapped last, so g_real holds what PlayerLinkage left in the table.
    for (int i = 0; i < 3; ++i) {
        g_real[i] = reinterpret_cast<EventFn>(linkage->scripts[kHeld[i]].function);
        linkage->scripts[kHeld[i]].function = reinterpret_cast<void*>(kWrappers[i]);
    }
    return 0;
}

void PropsTest::TearDown() {
    // The hook may capture a test's locals by reference, so it is dropped before the base
    // teardown.
    g_beginStep = nullptr;
    movetest::PlayerTest::TearDown();
}

void PropsTest::SetUp() {
    g_holdPlayers = false;
    g_beginStep = nullptr;
    movetest::PlayerTest::SetUp();
    ASSERT_TRUE(game.SetGlobal("time", 0));
    // No sub-weapon held, as a fresh game starts.
    RunOn(stage, [] { twl::global[game::vice] = twl::Array{-1, -1}; });
}

int PropsTest::Create(int object, double x, double y) {
    int id = -1;
    RunOn(stage, [&] { id = twl::Value(twl::Call(twl_Script_create, x, y, object)).AsInt32(); });
    return id;
}

int PropsTest::Place(int object, double x, double y) {
    const int id = game.CreateInstance(object, static_cast<float>(x), static_cast<float>(y));
    EXPECT_GE(id, 0) << game.Error();
    return id;
}

bool PropsTest::Alive(int id) const {
    const CInstance* inst = Instance_FindById(id);
    return inst != nullptr && !(inst->instanceFlags & INSTANCE_FLAGS_GONE);
}

void PropsTest::Run(int frames, const std::function<void(int)>& after,
                    const std::function<movetest::Keys(int)>& keys) {
    // With m_time at 5, Run(3) sets time to 5, 6 and 7 and leaves m_time at 8.
    const double t0 = m_time;
    Play(
        frames,
        [&](int k) {
            game.SetGlobal("time", t0 + k - 1);
            return keys ? keys(k) : movetest::Keys{};
        },
        after);
    m_time = t0 + frames;
}

int PropsTest::FramesUntilGone(int id, int limit) {
    // A frame runs before the first check, so an instance already gone gives 1, not 0.
    for (int k = 1; k <= limit; ++k) {
        Run(1);
        if (!Alive(id)) return k;
    }
    return -1;
}

std::vector<InstanceRecord> PropsTest::CreatedOf(int object, int64_t since) const {
    std::vector<InstanceRecord> out;
    for (const InstanceRecord& r : game.Created())
        if (r.object == object && r.frame > since) out.push_back(r);
    return out;
}

}  // namespace propstest
