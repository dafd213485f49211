#include "gamecode/enemies/StandInShot.h"

#include <map>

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
    // Without a running harness the frame is 0, which the default `since` of 0 in ShotInitsOf
    // filters out.
    s.frame = GameHarness::Current() ? GameHarness::Current()->Frame() : 0;
    s.x = self->x;
    s.y = self->y;
    for (int i = 0; i < argc; ++i) s.args.push_back(args[i]->AsReal());
    g_shotInits.push_back(s);
    return result;
}

// The shots' own Create events by object, and each recorded shot's own init.
using CreateFn = void (*)(CInstance*, CInstance*);
std::map<int, CreateFn> g_ownCreates;
std::map<int, RValue> g_ownInits;

RValue& RecordedInit(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args) {
    // Recorded first, so x and y are those from before the shot's own init can change them.
    InitRecorder(self, other, result, argc, args);
    auto it = g_ownInits.find(self->id);
    if (it != g_ownInits.end()) Method_Call(self, other, &result, argc, &it->second, args);
    return result;
}

void RecordedShotCreate(CInstance* self, CInstance* other) {
    auto it = g_ownCreates.find(self->object_index);
    // An object with no saved Create gets neither its own code nor a wrapped init.
    if (it == g_ownCreates.end() || it->second == nullptr) return;
    it->second(self, other);
    TwlFrame frame("test_recorded_shot_create", self);
    twl::Code body(frame, self, other);
    // Saved only after the own Create has run, as that is what sets init; replacing it earlier
    // would be overwritten.
    g_ownInits[self->id] = twl::me[game::init];
    twl::me[game::init] = twl::Method(&RecordedInit, self);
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

void SetRecordedShots(CompiledCodeLinkage* linkage, std::initializer_list<std::pair<int, uint32_t>> objectCreates) {
    g_ownInits.clear();
    for (const auto& [object, create] : objectCreates) {
        // Must read the entry before it is replaced, and the entry must still be the shot's own: a
        // saved wrapper would call itself without end.
        g_ownCreates[object] = reinterpret_cast<CreateFn>(linkage->scripts[create].function);
        linkage->scripts[create].function = reinterpret_cast<void*>(&RecordedShotCreate);
    }
}

std::vector<ShotInit> ShotInitsOf(int object, int64_t since) {
    std::vector<ShotInit> out;
    // `since` is exclusive: with 10, an init in frame 10 is left out and one in frame 11 is kept.
    for (const ShotInit& s : g_shotInits)
        if (s.object == object && s.frame > since) out.push_back(s);
    return out;
}

}  // namespace shottest
