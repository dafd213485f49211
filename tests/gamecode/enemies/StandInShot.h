// A stand-in for an enemy shot whose code comes with a later issue: its
// Create gives the shot parent's fields (but normal 0, so a shot made stays
// readable), hits nothing, and its init records its arguments and where the
// shot stands; nothing moves it.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "script/CompiledLinkage.h"
#include "world/Instance.h"

namespace shottest {

// One init call of a stand-in shot.
struct ShotInit {
    int id = -1;
    int object = -1;
    int64_t frame = 0;
    double x = 0, y = 0;
    std::vector<double> args;
};

// Every init of a stand-in shot since the last clear, in call order.
extern std::vector<ShotInit> g_shotInits;

// The stand-in's Create event.
void StandInShotCreate(CInstance* self, CInstance* other);
// Makes the Create events (code indices) stand-ins.
void SetStandInShots(CompiledCodeLinkage* linkage, std::initializer_list<uint32_t> creates);
// Keeps the shots' own code (Create event at each code index, of the object
// given with it) and records each call of their init into g_shotInits, as
// the stand-in does, before the shot's own init runs.
void SetRecordedShots(CompiledCodeLinkage* linkage, std::initializer_list<std::pair<int, uint32_t>> objectCreates);
// The recorded inits of the object after harness frame `since`.
std::vector<ShotInit> ShotInitsOf(int object, int64_t since = 0);

}  // namespace shottest
