// Timelines: each a list of moments (ascending step numbers), one event or
// script per moment, performed when an instance's timeline position passes
// the step. The table holds the data file's timelines (TMLN) first, then those
// scripts add; the timeline_ builtins and the per-frame advance read it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CInstance;
class CEvent;

// What a moment runs: an event of the data file (owned), or a script
// reference (script >= 0) that a script added.
struct TimeLineMoment {
    CEvent* event = nullptr;
    int32_t script = -1;
};

class CTimeLine {
public:
    CTimeLine();
    virtual ~CTimeLine();
    CTimeLine(const CTimeLine&) = delete;
    CTimeLine& operator=(const CTimeLine&) = delete;

    // No moments; their events are deleted.
    void Clear();
    int GetMomentCount() const { return static_cast<int>(m_times.size()); }
    // Step of moment i; 0 out of range.
    int32_t GetMomentTime(int i) const;
    // Entry of moment i; null out of range.
    const TimeLineMoment* GetMomentEvent(int i) const;
    // The moment at exactly step; -1.
    int FindMoment(int32_t step) const;
    // 0 without moments; the count when x is beyond the last step; else the
    // first moment whose step is at least x.
    int FirstMomentAtOrAfter(double x) const;
    // -1 without moments or when x is below the first step; else the last
    // moment whose step is at most x.
    int LastMomentAtOrBefore(double x) const;
    // Inserts a moment running the script in step order; nothing when the
    // step already has a moment.
    void AddMomentScript(int32_t step, int32_t script);
    // The moment at exactly step runs the script from now on (an event it
    // held is deleted); nothing when the step has no moment.
    void SetMomentScript(int32_t step, int32_t script);
    // Removes the moment at exactly step (its event deleted).
    void RemoveMoment(int32_t step);
    // Reads the record at offset: its moments with their events. False, the
    // timeline left empty, when the record or an event lies outside the image.
    bool LoadFromChunk(const uint8_t* image, size_t imageSize, size_t offset, int index);
    // The events' preparation step; compiled events need none.
    bool PrepareMoments();

    CTimeLine* self = nullptr;

private:
    std::vector<TimeLineMoment> m_events;
    std::vector<int32_t> m_times;
};

// A new empty table (before the data file's chunks are read).
void TimeLine_Init();
// The TMLN chunk: a count and that many record offsets (0: no timeline).
// False, with the load error set, for a record outside the file.
bool TimeLine_Load(const uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length);
// Appends an empty timeline named "__newtimeline<index>"; its index.
int TimeLine_Add();
// Null for a negative index, one beyond the table or an empty entry.
CTimeLine* TimeLine_Find(int index);
bool TimeLine_Exists(int index);
// Deletes the timeline; later ones (and their names) move down one index and
// the table's last entry becomes empty. False when there is none.
bool TimeLine_Delete(int index);
// The first timeline named exactly name; -1.
int TimeLine_FindByName(const char* name);
// "<undefined>" when the index holds no timeline.
const char* TimeLine_GetName(int index);
// Entries of the table, empty ones included.
int TimeLine_Count();
// Entries holding a timeline.
int TimeLine_CountExisting();
// Start-up: every moment's preparation with the event context naming it.
bool TimeLine_Prepare();
// Deletes the table and every timeline.
void TimeLine_FreeAll();

// Performs one moment on self: nothing while a room change is pending, for no
// such timeline or a moment without code. The event globals name the moment
// (type EVENT_TIMELINE_MOMENT, object = the timeline, number = its step)
// and are restored afterwards, also when a script exception passes through.
void Timeline_PerformMoment(CInstance* self, CInstance* other, int timeline, int moment);
