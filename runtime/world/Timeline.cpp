/*
 * Keeps a table of timelines and runs their individual moments. A load fills the table from the
 * data file and scripts append to it; callers name a timeline by its table index, so entries that
 * hold none still take up a place. Each timeline keeps its steps and what they run in two parallel
 * vectors, which every insertion or removal must change together. Running a moment looks the
 * timeline up, sets the event globals, executes the event or script and puts the globals back.
 * While any moment runs, events given up by a timeline are parked in a shared list and deleted
 * when the outermost run ends.
 */
#include "world/Timeline.h"

#include <cstdio>
#include <cstring>

#include "core/Code_Main.h"
#include "script/Script_Main.h"
#include "data/io/GameDataReads.h"
#include "world/Event.h"
#include "world/Room_Main.h"

namespace {

// One entry of the table: the timeline (null: empty) and its name.
struct Slot {
    // Owned by the table but freed by hand: Slot has no destructor, so overwriting or dropping an
    // entry without deleting its timeline first would leak it.
    CTimeLine* timeline = nullptr;
    std::string name;
};

// Main thread only, like the rest of the world model.
std::vector<Slot> g_table;

// Moments running now, and the events dropped meanwhile: a moment's code may
// clear or delete its own timeline, so its event outlives the run.
int g_runningMoments = 0;
std::vector<CEvent*> g_droppedWhileRunning;

// Gives up whatever the entry holds and leaves it blank. Every path that discards an entry comes
// through here, because a plain delete could free the event whose code is executing at that
// moment.
void DropEntry(TimeLineMoment& m) {
    if (g_runningMoments > 0 && m.event != nullptr) g_droppedWhileRunning.push_back(m.event);
    else delete m.event;
    m.event = nullptr;
    m.script = -1;
}

}  // namespace

// ---- CTimeLine ----

CTimeLine::CTimeLine() : self(this) {}

CTimeLine::~CTimeLine() { Clear(); }

// TimeLineMoment does not delete its event, so each entry is dropped before the vectors are
// emptied.
void CTimeLine::Clear() {
    for (TimeLineMoment& m : m_events) DropEntry(m);
    m_events.clear();
    m_times.clear();
}

int32_t CTimeLine::GetMomentTime(int i) const {
    if (i < 0 || i >= GetMomentCount()) return 0;
    return m_times[static_cast<size_t>(i)];
}

const TimeLineMoment* CTimeLine::GetMomentEvent(int i) const {
    if (i < 0 || i >= GetMomentCount()) return nullptr;
    return &m_events[static_cast<size_t>(i)];
}

int CTimeLine::FindMoment(int32_t step) const {
    for (size_t i = 0; i < m_times.size(); ++i)
        if (m_times[i] == step) return static_cast<int>(i);
    return -1;
}

// With steps 10, 20 and 30, x = 20 gives 1, x = 20.5 gives 2 and x = 31 gives 3. A NaN fails each
// comparison and falls through to the final return, the count.
int CTimeLine::FirstMomentAtOrAfter(double x) const {
    const int n = GetMomentCount();
    if (n == 0) return 0;
    if (x > static_cast<double>(m_times.back())) return n;
    for (int i = 0; i < n; ++i)
        if (x <= static_cast<double>(m_times[static_cast<size_t>(i)])) return i;
    return n;
}

// The mirror search from the end: with steps 10, 20 and 30, x = 20.5 gives 1 and x = 9 gives -1. A
// NaN also ends at -1.
int CTimeLine::LastMomentAtOrBefore(double x) const {
    const int n = GetMomentCount();
    if (n == 0 || x < static_cast<double>(m_times.front())) return -1;
    for (int i = n - 1; i >= 0; --i)
        if (x >= static_cast<double>(m_times[static_cast<size_t>(i)])) return i;
    return -1;
}

void CTimeLine::AddMomentScript(int32_t step, int32_t script) {
    // Walks back to the last step not above the new one. With steps 10 and 30, adding 20 stops at
    // r = 0 and inserts at 1; adding 5 runs down to r = -1 and inserts at 0.
    int r = GetMomentCount() - 1;
    while (r >= 0 && m_times[static_cast<size_t>(r)] > step) --r;
    if (r >= 0 && m_times[static_cast<size_t>(r)] == step) return;
    const auto at = static_cast<std::ptrdiff_t>(r + 1);
    m_times.insert(m_times.begin() + at, step);
    TimeLineMoment m;
    m.script = script;
    m_events.insert(m_events.begin() + at, m);
}

void CTimeLine::SetMomentScript(int32_t step, int32_t script) {
    const int i = FindMoment(step);
    if (i < 0) return;
    TimeLineMoment& m = m_events[static_cast<size_t>(i)];
    // Must come before the assignment below, since dropping the entry resets its script to -1.
    DropEntry(m);
    m.script = script;
}

void CTimeLine::RemoveMoment(int32_t step) {
    const int n = GetMomentCount();
    if (n == 0) return;
    // If no step reaches the wanted one, i stays on the last moment and the equality test below
    // rejects it. With steps 10, 20 and 30, both 25 and 40 end on 30 and remove nothing.
    int i = n - 1;
    for (int k = 0; k < n; ++k)
        if (m_times[static_cast<size_t>(k)] >= step) {
            i = k;
            break;
        }
    if (m_times[static_cast<size_t>(i)] != step) return;
    DropEntry(m_events[static_cast<size_t>(i)]);
    m_events.erase(m_events.begin() + i);
    m_times.erase(m_times.begin() + i);
}

bool CTimeLine::LoadFromChunk(const uint8_t* image, size_t imageSize, size_t offset, int index) {
    Clear();
    uint32_t count = 0;
    // The record's first four bytes are its name offset, which TimeLine_Load reads; the moment
    // count follows them.
    if (!GameData_ReadU32(image, imageSize, offset + 4, &count)) {
        GameData_Fail("TMLN", "timeline %d: the record at %zu is outside the file", index, offset);
        return false;
    }
    // Checked before the vectors are sized, so a corrupt count cannot cause a huge allocation. A
    // moment takes 8 bytes: a record at 100 in a 140-byte image has room for (140 - 100 - 8) / 8 =
    // 4. The successful read above means the subtraction cannot wrap.
    if (count > (imageSize - offset - 8) / 8) {
        GameData_Fail("TMLN", "timeline %d: %u moments do not fit the file", index, count);
        return false;
    }
    m_times.resize(count);
    m_events.resize(count);
    for (uint32_t k = 0; k < count; ++k) {
        int32_t step = 0;
        uint32_t eventOffset = 0;
        // The results of these two reads are not tested because the count check already covers
        // them. Steps are kept in file order without sorting, and the ordered lookups rely on that
        // order being ascending.
        GameData_ReadI32(image, imageSize, offset + 8 + 8ull * k, &step);
        GameData_ReadU32(image, imageSize, offset + 12 + 8ull * k, &eventOffset);
        m_times[k] = step;
        auto* ev = new CEvent;
        if (!ev->Load(image, imageSize, eventOffset)) {
            // The event is not in the vector yet, so Clear would miss it; Clear then frees those
            // of the earlier moments.
            delete ev;
            GameData_Fail("TMLN", "timeline %d: the event of moment %u is outside the file", index, k);
            Clear();
            return false;
        }
        m_events[k].event = ev;
    }
    return true;
}

bool CTimeLine::PrepareMoments() { return true; }

// ---- the table ----

void TimeLine_Init() { TimeLine_FreeAll(); }

bool TimeLine_Load(const uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length) {
    TimeLine_FreeAll();
    // Compared by subtraction so that a large offset plus length cannot overflow and pass.
    if (chunkOffset > imageSize || imageSize - chunkOffset < length) return false;
    if (length < 4) return length == 0;
    uint32_t count = 0;
    GameData_ReadU32(image, imageSize, chunkOffset, &count);
    // The count itself takes 4 bytes and each offset 4 more, so a 12-byte chunk holds at most 2
    // offsets.
    if (count > (length - 4) / 4) {
        GameData_Fail("TMLN", "the timeline count %u does not fit the chunk", count);
        return false;
    }
    g_table.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset = 0;
        GameData_ReadU32(image, imageSize, chunkOffset + 4 + 4ull * i, &offset);
        // The entry stays empty instead of being skipped over, which keeps later timelines at
        // their file indices.
        if (offset == 0) continue;
        uint32_t nameOffset = 0;
        const char* name = nullptr;
        if (!GameData_ReadU32(image, imageSize, offset, &nameOffset) ||
            !GameData_ReadText(image, imageSize, nameOffset, &name)) {
            GameData_Fail("TMLN", "timeline %u: the record or its name is outside the file", i);
            TimeLine_FreeAll();
            return false;
        }
        auto* t = new CTimeLine;
        // The timeline enters the table only once fully loaded, so on failure it is deleted here
        // and TimeLine_FreeAll handles those before it.
        if (!t->LoadFromChunk(image, imageSize, offset, static_cast<int>(i))) {
            delete t;
            TimeLine_FreeAll();
            return false;
        }
        g_table[i].timeline = t;
        g_table[i].name = name != nullptr ? name : "";
    }
    return true;
}

// The index is the table's size, not the number of existing timelines: after one of three is
// deleted the table still has three entries, so the next one added gets index 3.
int TimeLine_Add() {
    const int index = static_cast<int>(g_table.size());
    char name[32];
    std::snprintf(name, sizeof name, "__newtimeline%d", index);
    g_table.push_back(Slot{new CTimeLine, name});
    return index;
}

// The table keeps ownership. The pointer survives growth of the table, as only the slots move, but
// not deletion of the timeline.
CTimeLine* TimeLine_Find(int index) {
    if (index < 0 || index >= static_cast<int>(g_table.size())) return nullptr;
    return g_table[static_cast<size_t>(index)].timeline;
}

bool TimeLine_Exists(int index) { return TimeLine_Find(index) != nullptr; }

bool TimeLine_Delete(int index) {
    CTimeLine* t = TimeLine_Find(index);
    if (t == nullptr) return false;
    delete t;
    // Deleting index 0 of A, B, C leaves B, C and an empty entry. Indices held elsewhere for later
    // timelines therefore name a different one afterwards.
    for (size_t i = static_cast<size_t>(index); i + 1 < g_table.size(); ++i) g_table[i] = std::move(g_table[i + 1]);
    g_table.back() = Slot{};
    return true;
}

int TimeLine_FindByName(const char* name) {
    if (name == nullptr) return -1;
    for (size_t i = 0; i < g_table.size(); ++i)
        if (g_table[i].timeline != nullptr && g_table[i].name == name) return static_cast<int>(i);
    return -1;
}

// The text belongs to the table entry, so the pointer must not be kept across an addition,
// deletion or reload.
const char* TimeLine_GetName(int index) {
    if (TimeLine_Find(index) == nullptr) return "<undefined>";
    return g_table[static_cast<size_t>(index)].name.c_str();
}

int TimeLine_Count() { return static_cast<int>(g_table.size()); }

int TimeLine_CountExisting() {
    int n = 0;
    for (const Slot& s : g_table) n += s.timeline != nullptr ? 1 : 0;
    return n;
}

bool TimeLine_Prepare() {
    EventGlobalsScope restore;
    for (size_t i = 0; i < g_table.size(); ++i) {
        CTimeLine* t = g_table[i].timeline;
        if (t == nullptr) continue;
        g_currentEventObject = static_cast<int>(i);
        g_currentEventType = EVENT_TIMELINE_MOMENT;
        for (int m = 0; m < t->GetMomentCount(); ++m) g_currentEventNumber = t->GetMomentTime(m);
        if (!t->PrepareMoments()) return false;
    }
    return true;
}

void TimeLine_FreeAll() {
    for (Slot& s : g_table) delete s.timeline;
    g_table.clear();
    g_table.shrink_to_fit();
}

// Everything needed from the timeline is read before any code runs, because that code may delete
// the timeline; t and entry must not be used after the call.
void Timeline_PerformMoment(CInstance* self, CInstance* other, int timeline, int moment) {
    if (Run_GetNewRoom() != -1) return;
    CTimeLine* t = TimeLine_Find(timeline);
    if (t == nullptr) return;
    const TimeLineMoment* entry = t->GetMomentEvent(moment);
    if (entry == nullptr) return;
    // Copied: the moment's code may change the timeline's moments. An event
    // deleted meanwhile is not run again, so its code is taken now.
    CEvent* event = entry->event;
    const int32_t script = entry->script;
    if ((event == nullptr || event->code == nullptr) && script < 0) return;

    // The member initializers save the globals before they are overwritten below, and the
    // destructor restores them on return or exception. Moments can nest: an inner run only lowers
    // the counter from 2 to 1, and the parked events are deleted when the outer one brings it to
    // 0.
    struct Restore {
        int object = g_currentEventObject;
        int type = g_currentEventType;
        int number = g_currentEventNumber;
        const char* timelineName = g_pCurrentTimelineName;
        Restore() { ++g_runningMoments; }
        ~Restore() {
            g_currentEventObject = object;
            g_currentEventType = type;
            g_currentEventNumber = number;
            g_pCurrentTimelineName = timelineName;
            if (--g_runningMoments == 0) {
                for (CEvent* e : g_droppedWhileRunning) delete e;
                g_droppedWhileRunning.clear();
            }
        }
    } restore;
    // A copy: the table may move while the moment runs.
    const std::string name = TimeLine_GetName(timeline);
    g_currentEventType = EVENT_TIMELINE_MOMENT;
    g_currentEventObject = timeline;
    g_currentEventNumber = t->GetMomentTime(moment);
    g_pCurrentTimelineName = name.c_str();

    if (event != nullptr) {
        event->Execute(self, other);
        return;
    }
    RValue result;
    result.kind = VALUE_UNDEFINED;
    // Frees the script's result, which nobody reads, even when the call exits by an exception.
    struct Release {
        RValue* v;
        ~Release() { RValue_Free(v); }
    } release{&result};
    Script_Call(script, self, other, 0, &result, nullptr);
}
