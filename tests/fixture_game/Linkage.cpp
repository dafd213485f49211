// The fixture game's compiled events and their linkage record. The code
// indices of the data file's events are positions in the script table below.
//
// obj_counter (persistent, placed in rm_start) counts frames in its Step,
// prints a progress line every FIXTURE_PROGRESS_EVERY frames, moves to
// rm_finish after FIXTURE_ROOM_CHANGE_FRAME frames and ends the game (new-room
// code -100) after FIXTURE_END_FRAME frames.
#include "FixtureGame.h"

#include "core/Console.h"
#include "script/CompiledLinkage.h"
#include "script/StackTrace.h"
#include "world/Room_Main.h"

class CInstance;

namespace {

int g_frames = 0;

void twl_Object_obj_counter_Create_0(CInstance*, CInstance*) {
    g_frames = 0;
    NormalConsole->Output("fixture: counter created\n");
}

void twl_Object_obj_counter_Step_0(CInstance*, CInstance*) {
    ++g_frames;
    if (g_frames % FIXTURE_PROGRESS_EVERY == 0)
        NormalConsole->Output("fixture: frame %d in %s\n", g_frames, Room_GetCurrentName());
    if (g_frames == FIXTURE_ROOM_CHANGE_FRAME) Run_SetNewRoom(Room_Next(Room_GetCurrentIndex()));
    if (g_frames == FIXTURE_END_FRAME) Run_SetNewRoom(-100);
}

void twl_Object_obj_counter_Other_4(CInstance*, CInstance*) {
    NormalConsole->Output("fixture: room start %s at frame %d\n", Room_GetCurrentName(), g_frames);
}

void twl_Object_obj_counter_Other_3(CInstance*, CInstance*) {
    NormalConsole->Output("fixture: game end after %d frames\n", g_frames);
}

// In code-index order (the manifest's event "code" numbers).
CompiledNameRecord g_records[] = {
    {"twl_Object_obj_counter_Create_0", 0},
    {"twl_Object_obj_counter_Step_0", 0},
    {"twl_Object_obj_counter_Other_4", 0},
    {"twl_Object_obj_counter_Other_3", 0},
};
void* const kFunctions[] = {
    reinterpret_cast<void*>(&twl_Object_obj_counter_Create_0),
    reinterpret_cast<void*>(&twl_Object_obj_counter_Step_0),
    reinterpret_cast<void*>(&twl_Object_obj_counter_Other_4),
    reinterpret_cast<void*>(&twl_Object_obj_counter_Other_3),
};
constexpr int kCodeCount = sizeof(kFunctions) / sizeof(kFunctions[0]);
static_assert(sizeof(g_records) / sizeof(g_records[0]) == kCodeCount, "one name record per function");
CompiledScriptEntry g_scripts[kCodeCount];
CompiledNameRecord* g_noNames[] = {nullptr};

}  // namespace

int FixtureGame_Link(CompiledCodeLinkage* linkage) {
    for (int i = 0; i < kCodeCount; ++i) {
        g_records[i].id = 100000 + i;
        g_scripts[i] = {g_records[i].name, kFunctions[i], &g_records[i]};
    }
    linkage->embeddedData = nullptr;
    linkage->embeddedSize = 0;
    linkage->globalCount = 4;
    linkage->instanceVariableCount = 4;
    linkage->scriptEntryCount = kCodeCount;
    linkage->variables = g_noNames;
    linkage->functions = g_noNames;
    linkage->scripts = g_scripts;
    linkage->traceHead = &g_pStackTraceHead;
    return 0;
}
