// Timelines: each a list of moments (ascending step numbers), one piece of
// code per moment, performed when an instance's timeline position passes the
// step. This is the table the per-frame advance and the moment dispatch read;
// loading from the data file and the timeline_ builtins build on it.
#pragma once
#include <cstdint>

class CInstance;
class CCode;

// Makes an empty timeline at the end of the table and returns its index. The
// name is copied (null: "__newtimeline<index>").
int Timeline_Add(const char* name);
// Adds a moment at the step with code (taken over: deleted with the timeline)
// or, with code null, a script reference (scriptIndex >= 0). Moments stay
// sorted by step. False, with code deleted, for no such timeline, a step that
// already has a moment, or neither code nor script.
bool Timeline_AddMoment(int timeline, int32_t step, CCode* code, int scriptIndex = -1);
// Frees a timeline and empties its slot (other indices do not move); false
// when there is none.
bool Timeline_Delete(int timeline);
// Removes every moment.
void Timeline_Clear(int timeline);
// The moment whose step is exactly step; -1.
int Timeline_FindMoment(int timeline, int32_t step);
// Removes the moment whose step is exactly step.
void Timeline_RemoveMoment(int timeline, int32_t step);
// Makes moment i run the script (an index or a script id); its code is deleted.
void Timeline_SetMomentScript(int timeline, int moment, int script);
// The first timeline named exactly name; -1.
int Timeline_FindByName(const char* name);
// Deletes every timeline (and the moments' code); the table is empty after.
void Timeline_FreeAll();

bool Timeline_Exists(int timeline);
int Timeline_Count();
// Timelines in the table (deleted slots not counted).
int Timeline_CountExisting();
// "<undefined>" when the index holds no timeline.
const char* Timeline_GetName(int timeline);
// Number of moments; 0 for no timeline.
int Timeline_GetMomentCount(int timeline);
// Step of moment i; 0 out of range.
int32_t Timeline_GetMomentTime(int timeline, int moment);
// 0 without moments; the count when x is beyond the last step; else the first
// moment whose step is at least x.
int Timeline_FirstMomentAtOrAfter(int timeline, double x);
// -1 without moments or when x is below the first step; else the last moment
// whose step is at most x.
int Timeline_LastMomentAtOrBefore(int timeline, double x);

// Performs one moment on self: nothing while a room change is pending, for no
// such timeline or a moment without code. The event globals name the moment
// (type EVENT_TIMELINE_MOMENT, object = the timeline, number = its step)
// and are restored afterwards, also when a script exception passes through.
void Timeline_PerformMoment(CInstance* self, CInstance* other, int timeline, int moment);
