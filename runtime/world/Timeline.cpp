#include "world/Timeline.h"

#include <cstdio>
#include <string>
#include <vector>

#include "core/Code_Main.h"
#include "script/Code_Class.h"
#include "script/Script_Main.h"
#include "world/Event.h"
#include "world/Room_Main.h"

namespace {

struct Moment {
    int32_t step = 0;
    CCode* code = nullptr;  // owned
    int script = -1;        // script index when code is null
};

struct Timeline {
    std::string name;
    std::vector<Moment> moments;  // ascending steps
    ~Timeline() {
        for (Moment& m : moments) delete m.code;
    }
};

// Main thread only, like the rest of the world model.
std::vector<Timeline*> g_timelines;

Timeline* Find(int index) {
    if (index < 0 || index >= static_cast<int>(g_timelines.size())) return nullptr;
    return g_timelines[static_cast<size_t>(index)];
}

}  // namespace

int Timeline_Add(const char* name) {
    const int index = static_cast<int>(g_timelines.size());
    auto* t = new Timeline;
    if (name != nullptr) {
        t->name = name;
    } else {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "__newtimeline%d", index);
        t->name = buffer;
    }
    g_timelines.push_back(t);
    return index;
}

bool Timeline_AddMoment(int timeline, int32_t step, CCode* code, int scriptIndex) {
    Timeline* t = Find(timeline);
    if (t == nullptr || (code == nullptr && scriptIndex < 0)) {
        delete code;
        return false;
    }
    size_t at = t->moments.size();
    for (size_t i = 0; i < t->moments.size(); ++i) {
        if (t->moments[i].step == step) {
            delete code;
            return false;
        }
        if (t->moments[i].step > step) {
            at = i;
            break;
        }
    }
    Moment m;
    m.step = step;
    m.code = code;
    m.script = code != nullptr ? -1 : scriptIndex;
    t->moments.insert(t->moments.begin() + static_cast<std::ptrdiff_t>(at), m);
    return true;
}

void Timeline_FreeAll() {
    for (Timeline* t : g_timelines) delete t;
    g_timelines.clear();
    g_timelines.shrink_to_fit();
}

bool Timeline_Delete(int timeline) {
    Timeline* t = Find(timeline);
    if (t == nullptr) return false;
    delete t;
    g_timelines[static_cast<size_t>(timeline)] = nullptr;
    return true;
}

void Timeline_Clear(int timeline) {
    Timeline* t = Find(timeline);
    if (t == nullptr) return;
    for (Moment& m : t->moments) delete m.code;
    t->moments.clear();
}

int Timeline_FindMoment(int timeline, int32_t step) {
    Timeline* t = Find(timeline);
    if (t == nullptr) return -1;
    for (size_t i = 0; i < t->moments.size(); ++i)
        if (t->moments[i].step == step) return static_cast<int>(i);
    return -1;
}

void Timeline_RemoveMoment(int timeline, int32_t step) {
    const int i = Timeline_FindMoment(timeline, step);
    if (i < 0) return;
    Timeline* t = Find(timeline);
    delete t->moments[static_cast<size_t>(i)].code;
    t->moments.erase(t->moments.begin() + i);
}

void Timeline_SetMomentScript(int timeline, int moment, int script) {
    Timeline* t = Find(timeline);
    if (t == nullptr || moment < 0 || moment >= static_cast<int>(t->moments.size())) return;
    Moment& m = t->moments[static_cast<size_t>(moment)];
    delete m.code;
    m.code = nullptr;
    m.script = script;
}

int Timeline_FindByName(const char* name) {
    if (name == nullptr) return -1;
    for (size_t i = 0; i < g_timelines.size(); ++i)
        if (g_timelines[i] != nullptr && g_timelines[i]->name == name) return static_cast<int>(i);
    return -1;
}

bool Timeline_Exists(int timeline) { return Find(timeline) != nullptr; }
int Timeline_Count() { return static_cast<int>(g_timelines.size()); }

int Timeline_CountExisting() {
    int n = 0;
    for (const Timeline* t : g_timelines) n += t != nullptr ? 1 : 0;
    return n;
}

const char* Timeline_GetName(int timeline) {
    Timeline* t = Find(timeline);
    return t != nullptr ? t->name.c_str() : "<undefined>";
}

int Timeline_GetMomentCount(int timeline) {
    Timeline* t = Find(timeline);
    return t != nullptr ? static_cast<int>(t->moments.size()) : 0;
}

int32_t Timeline_GetMomentTime(int timeline, int moment) {
    Timeline* t = Find(timeline);
    if (t == nullptr || moment < 0 || moment >= static_cast<int>(t->moments.size())) return 0;
    return t->moments[static_cast<size_t>(moment)].step;
}

int Timeline_FirstMomentAtOrAfter(int timeline, double x) {
    Timeline* t = Find(timeline);
    if (t == nullptr) return 0;
    const int n = static_cast<int>(t->moments.size());
    for (int i = 0; i < n; ++i)
        if (x <= static_cast<double>(t->moments[static_cast<size_t>(i)].step)) return i;
    return n;
}

int Timeline_LastMomentAtOrBefore(int timeline, double x) {
    Timeline* t = Find(timeline);
    if (t == nullptr) return -1;
    for (int i = static_cast<int>(t->moments.size()) - 1; i >= 0; --i)
        if (x >= static_cast<double>(t->moments[static_cast<size_t>(i)].step)) return i;
    return -1;
}

void Timeline_PerformMoment(CInstance* self, CInstance* other, int timeline, int moment) {
    if (Run_GetNewRoom() != -1) return;
    Timeline* t = Find(timeline);
    if (t == nullptr || moment < 0 || moment >= static_cast<int>(t->moments.size())) return;
    // Copied: the moment's code may change the timeline's moments.
    const Moment m = t->moments[static_cast<size_t>(moment)];
    if (m.code == nullptr && m.script < 0) return;

    struct Restore {
        int object = g_currentEventObject;
        int type = g_currentEventType;
        int number = g_currentEventNumber;
        const char* timelineName = g_pCurrentTimelineName;
        bool relative = g_argumentRelative;
        ~Restore() {
            g_argumentRelative = relative;
            g_currentEventObject = object;
            g_currentEventType = type;
            g_currentEventNumber = number;
            g_pCurrentTimelineName = timelineName;
        }
    } restore;
    g_currentEventType = EVENT_TIMELINE_MOMENT;
    g_currentEventObject = timeline;
    g_currentEventNumber = m.step;
    g_pCurrentTimelineName = t->name.c_str();
    // A moment runs like an event: relative arguments off.
    g_argumentRelative = false;

    RValue result;
    result.kind = VALUE_UNDEFINED;
    struct Release {
        RValue* v;
        ~Release() { RValue_Free(v); }
    } release{&result};
    if (m.code != nullptr)
        Code_ExecuteOrReport(self, other, m.code, &result, 1);
    else
        Script_Call(m.script, self, other, 0, &result, nullptr);
}
