#include "gamecode/enemies/StandInShot.h"

#include "GameIndex.h"
#include "GameLinkage.h"
#include "library/Library.h"
#include "harness/GameCode.h"
#include "harness/GameHarness.h"

namespace shottest {

std::vector<ShotInit> g_shotInits;

namespace {

RValue& InitRecorder(CInstance* self, CInstance*, RValue& result, int argc, RValue** args) {
    ShotInit s;
    s.id = self->id;
    s.object = self->object_index;
    s.frame = GameHarness::Current() ? GameHarness::Current()->Frame() : 0;
    s.x = self->x;
    s.y = self->y;
    for (int i = 0; i < argc; ++i) s.args.push_back(args[i]->AsReal());
    g_shotInits.push_back(s);
    return result;
}

RValue& NoHit(CInstance*, CInstance*, RValue& result, int, RValue**) { return result; }

}  // namespace

void StandInShotCreate(CInstance* self, CInstance* other) {
    TwlFrame frame("test_stand_in_shot_create", self);
    twl::Code body(frame, self, other);
    using twl::me;
    me[game::depth] = 3;
    me[game::normal] = 0;
    me[game::ap] = 1;
    me[game::xd] = 0;
    me[game::hit_enemy] = twl::Method(&NoHit, self);
    me[game::hit_wall] = twl::Method(&NoHit, self);
    me[game::init] = twl::Method(&InitRecorder, self);
}

void SetStandInShots(CompiledCodeLinkage* linkage, std::initializer_list<uint32_t> creates) {
    for (uint32_t c : creates) linkage->scripts[c].function = reinterpret_cast<void*>(&StandInShotCreate);
}

std::vector<ShotInit> ShotInitsOf(int object, int64_t since) {
    std::vector<ShotInit> out;
    for (const ShotInit& s : g_shotInits)
        if (s.object == object && s.frame > since) out.push_back(s);
    return out;
}

}  // namespace shottest
