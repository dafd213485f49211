/*
 * Turns the pressed state and window positions of the pointer devices into tap, drag, flick, pinch
 * and rotate events for instances. In each step Gesture_Update samples the held devices into
 * tracks, lets the live gestures advance and queue events, delivers the queue, and then looks for
 * new gestures. A press starts as CGestureUnknown, which becomes a tap or a drag, while pinches
 * and rotations are found from the tracks and run beside the single-finger gestures. Distances are
 * compared in inches and times in microseconds.
 */
#include "shell/input/Gesture.h"

#include <cmath>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/Code_Main.h"
#include "core/Fetch.h"
#include "core/Timing.h"
#include "data/DsMap.h"
#include "graphics/view/GuiTransform.h"
#include "graphics/view/Views.h"
#include "script/Code_Function.h"
#include "script/Variable_BuiltIn.h"
#include "shell/GameOptions.h"
#include "shell/WindowGeometry.h"
#include "shell/input/IO_Input.h"
#include "world/Event.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"
#include "world/MainLoop.h"
#include "world/Object_Class.h"
#include "world/Object_Lists.h"
#include "world/Run_Main.h"

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kDegrees = 57.295776f;  // per radian
// One slot stays empty to tell a full ring from an empty one, so a track remembers at most 63
// samples.
constexpr int kRing = 64;

GestureSettings g_settings;
// Replaces Timing_Time when set. It has to count in microseconds, because time differences are
// divided by 1e6 to get seconds.
int64_t (*g_clock)() = nullptr;
// The screen's pixels per inch for this step (the display's, read at the
// start of each step, unless set).
float g_dpiX = 96.0f, g_dpiY = 96.0f;
// Zero means not set, and Gesture_Update then takes the display's value for that axis.
float g_setDpiX = 0.0f, g_setDpiY = 0.0f;
// The scan for objects with gesture events runs once and its answer is kept; Gesture_Reset clears
// both flags so that the next step scans again.
bool g_checked = false;
bool g_anyDefined = false;
// Neither counter is set back by Gesture_Shutdown or Gesture_Reset, so an old id is not handed to
// a newer finger or gesture.
int32_t g_nextTrackId = 0;
int32_t g_nextGestureId = 0;

int64_t Now() { return g_clock ? g_clock() : Timing_Time(); }

// Scales each axis by its own density before taking the length. At 96 by 96 pixels per inch a
// movement of (48, 36) is (0.5, 0.375) inches, 0.625 in all.
float Inches(float dx, float dy) {
    const float x = dx / g_dpiX, y = dy / g_dpiY;
    return std::sqrt(x * x + y * y);
}

bool Down(int device) { return IO_ButtonDown(1, device); }

// ---- finger tracks ----

struct Sample {
    int64_t time = 0;
    int32_t x = 0, y = 0;
    float ix = 0, iy = 0;  // inches
    float vx = 0, vy = 0;  // inches per second
};

// The history of one press of one device. Gestures keep its id and look it up in each step, since
// UpdateTracks deletes the object one step after it ends.
struct Track {
    int32_t device = 0;
    int32_t id = 0;
    Sample start;
    Sample ring[kRing];
    int32_t write = 0, read = 0;
    bool ended = false;
    int64_t endTime = 0;

    int Count() const { return (write - read + kRing) % kRing; }
    // Negative indices are allowed, as callers count back from write: with write at 0 the newest
    // sample is At(-1), which is slot 63. Whether the slot holds a live sample is for the caller
    // to check through Count.
    const Sample* At(int index) const { return &ring[(index % kRing + kRing) % kRing]; }
    const Sample* Newest() const { return Count() > 0 ? At(write - 1) : nullptr; }
    const Sample* Previous() const { return Count() > 1 ? At(write - 2) : nullptr; }

    void Add(int64_t t, int32_t x, int32_t y) {
        const Sample* previous = Newest();
        Sample s;
        s.time = t;
        s.x = x;
        s.y = y;
        s.ix = static_cast<float>(x) / g_dpiX;
        s.iy = static_cast<float>(y) / g_dpiY;
        // Two samples with the same time would divide by zero, so the speed then stays 0, as it
        // does for the first sample.
        if (previous && previous->time != t) {
            const float seconds = static_cast<float>(t - previous->time) / 1e6f;
            s.vx = (s.ix - previous->ix) / seconds;
            s.vy = (s.iy - previous->iy) / seconds;
        }
        ring[write] = s;
        write = (write + 1) % kRing;
        // A full ring gives up its oldest sample. Without this step write and read would be equal
        // and the track would count as empty.
        if (write == read) read = (read + 1) % kRing;
    }
};

std::vector<std::unique_ptr<Track>> g_tracks;

Track* FindTrack(int32_t id) {
    for (auto& t : g_tracks)
        if (t->id == id) return t.get();
    return nullptr;
}

// ---- events ----

struct PendingEvent {
    int32_t kind;
    // Owned by the queue: DestroyEvents destroys it at the start of the next step or at shutdown.
    int32_t map;
    // Ids rather than pointers, because code run by an earlier event may destroy an instance
    // before its turn.
    std::vector<int32_t> instances;
};
std::vector<PendingEvent> g_events;

// The instances under a window point whose objects define (13, subtype); in
// append mode only ids not yet in the list are added.
void Collect(int subtype, int wx, int wy, std::vector<int32_t>& list, bool append) {
    if (!append) list.clear();
    const EventObjectList* objects = Object_GetEventList(EVENT_GESTURE, subtype);
    if (!objects || objects->count <= 0) return;
    int rx = wx, ry = wy;
    GR_WindowToRoom(wx, wy, &rx, &ry);
    // The callback captures nothing, so what it needs travels through this struct. The stamp is
    // taken before the walk, and instances created after it are left out.
    struct Ctx {
        std::vector<int32_t>* list;
        int64_t stamp;
        float x, y;
    } ctx{&list, Run_TakeDispatchStamp(), static_cast<float>(rx), static_cast<float>(ry)};
    Run_WalkListed(
        EVENT_GESTURE, subtype,
        [](CInstance* inst, void* c) {
            Ctx* x = static_cast<Ctx*>(c);
            if ((inst->instanceFlags & INSTANCE_FLAGS_INACTIVE) != 0 || inst->creationStamp > x->stamp) return;
            if (!inst->CollisionPoint(x->x, x->y, true)) return;
            // A gesture gathers several subtypes into one list. Without this check an instance
            // defining both drag start and dragging would be listed twice and get its events
            // twice.
            for (int32_t id : *x->list)
                if (id == inst->id) return;
            x->list->push_back(inst->id);
        },
        &ctx);
}

// Takes over the map and copies the list, so the queued event no longer depends on the gesture
// that made it.
void Post(int kind, int32_t map, const std::vector<int32_t>& instances) {
    g_events.push_back({kind, map, instances});
}

void DestroyEvents() {
    for (const PendingEvent& e : g_events) DsMap_Destroy(e.map);
    g_events.clear();
}

// Performs the global form of an event, whose subtype is the plain one plus GESTURE_GLOBAL, for
// active instances wherever the touch was. Deliver has set the event data beforehand.
void ToAllGlobal(int kind) {
    const int subtype = GESTURE_GLOBAL + kind;
    const EventObjectList* objects = Object_GetEventList(EVENT_GESTURE, subtype);
    if (!objects || objects->count <= 0) return;
    std::pair<int64_t, int> ctx(Run_TakeDispatchStamp(), subtype);
    Run_WalkListed(
        EVENT_GESTURE, subtype,
        [](CInstance* inst, void* c) {
            const auto* x = static_cast<const std::pair<int64_t, int>*>(c);
            if ((inst->instanceFlags & INSTANCE_FLAGS_INACTIVE) != 0 || inst->creationStamp > x->first) return;
            Event_Perform(inst, inst, EVENT_GESTURE, x->second);
        },
        &ctx);
}

void Deliver() {
    // Events delivered may queue no new ones (the step does not run again
    // before the next frame), so the list is walked by index.
    for (size_t i = 0; i < g_events.size(); ++i) {
        // A copy, so that the instance list being walked stays whole even if code run by an event
        // empties the queue through Gesture_Shutdown.
        const PendingEvent e = g_events[i];
        BuiltinVar_SetEventData(e.map);
        const int64_t stamp = Run_TakeDispatchStamp();
        for (int32_t id : e.instances) {
            CInstance* inst = Instance_FindById(id);
            // Tested again here because earlier events may have destroyed or deactivated the
            // instance since it was collected.
            if (inst == nullptr || (inst->instanceFlags & INSTANCE_FLAGS_INACTIVE) != 0 || inst->creationStamp > stamp)
                continue;
            // A drag or two-finger gesture has one list for several subtypes, so an instance
            // listed for drag end alone is passed over when drag start is delivered.
            if (inst->object == nullptr || !inst->object->HasEvent(EVENT_GESTURE, e.kind)) continue;
            Event_Perform(inst, inst, EVENT_GESTURE, e.kind);
        }
        ToAllGlobal(e.kind);
        BuiltinVar_SetEventData(-1);
    }
}

// Room position of a window point through a view, or all views for -1.
void ToRoom(int view, int wx, int wy, double* rx, double* ry) {
    int x = wx, y = wy;
    if (view >= 0)
        GR_View_WindowToRoom(view, wx, wy, &x, &y);
    else
        GR_WindowToRoom(wx, wy, &x, &y);
    *rx = x;
    *ry = y;
}
void ToGui(float wx, float wy, double* gx, double* gy) {
    float x = 0, y = 0;
    Display_WindowToGui(wx, wy, &x, &y);
    *gx = x;
    *gy = y;
}

// Keys are held in one list of strings so that the pairs may point at them.
struct MapBuilder {
    std::vector<std::string> keys;
    std::vector<double> values;
    void Add(const std::string& key, double v) {
        keys.push_back(key);
        values.push_back(v);
    }
    int32_t Make() const {
        // Built only after the last Add: the pairs point into the key strings, and a growing
        // vector would move those strings.
        std::vector<DsMapPair> pairs;
        for (size_t i = 0; i < keys.size(); ++i) pairs.push_back({keys[i].c_str(), values[i], nullptr});
        return DsMap_CreateFromPairs(pairs.data(), static_cast<int>(pairs.size()));
    }
};

// ---- gestures ----

enum GestureClass { KIND_UNKNOWN = 0, KIND_TAP = 1, KIND_DOUBLE_TAP = 2, KIND_DRAG = 3, KIND_PINCH = 4, KIND_ROTATE = 5 };
// Negative, so it cannot clash with the stage numbers from 0 up that the gesture classes keep in
// state.
constexpr int STATE_FINISHED = -1;

// A small state machine given one Update a step. It ends by setting STATE_FINISHED instead of
// being deleted at once, because Update runs while g_gestures is being walked.
class CGesture {
public:
    virtual ~CGesture() = default;
    virtual void Update(int64_t t) = 0;
    virtual bool UsesDevice(int device) const = 0;
    virtual bool UsesTrack(int32_t) const { return false; }
    virtual int GetFingerCount() const = 0;

    // Taken anew by each object: the events of one drag share an id, while a tap and the double
    // tap that follows it have different ones.
    int32_t id = g_nextGestureId++;
    int32_t kind = KIND_UNKNOWN;
    // Drags and two-finger gestures fill this once at their beginning, so an instance goes on
    // getting their events after the fingers have left it.
    std::vector<int32_t> instances;
    int32_t state = 0;
    int64_t startTime = 0;
    int64_t lastUpdate = 0;
};

std::vector<std::unique_ptr<CGesture>> g_gestures;

class CSingleFingerGesture : public CGesture {
public:
    bool UsesDevice(int d) const override { return d == device; }
    int GetFingerCount() const override { return 1; }

    void TrackFinger(int64_t t) {
        // A released finger leaves the positions and the movement as they were at the last held
        // step. The release code relies on that to place taps and to measure flicks.
        if (!Down(device)) return;
        prevX = curX;
        prevY = curY;
        curX = IO_GetWindowX(device);
        curY = IO_GetWindowY(device);
        moveX = curX - prevX;
        moveY = curY - prevY;
        // A gesture appended in this step already has lastUpdate equal to t, and the division
        // would be by zero.
        if (t > lastUpdate)
            speed = Inches(static_cast<float>(moveX), static_cast<float>(moveY)) /
                    (static_cast<float>(t - lastUpdate) / 1e6f);
        // The first view found is kept, so room positions stay in one view even when the finger
        // crosses into another. Until one is found, -1 makes ToRoom use all views, and each held
        // step tries again.
        if (view == -1) view = GR_View_FindAtWindowPoint(curX, curY);
    }

    // The point reported is x, y and the one before it is px, py; the diff entries are the first
    // minus the second in room, window and GUI units. Passing the same point twice gives zero
    // differences, as TapEvent does.
    MapBuilder BuildEventMap(int x, int y, int px, int py) const {
        MapBuilder m;
        double rx, ry, rpx, rpy, gx, gy, gpx, gpy, gsx, gsy, vsx, vsy;
        ToRoom(view, x, y, &rx, &ry);
        ToRoom(view, px, py, &rpx, &rpy);
        ToGui(static_cast<float>(x), static_cast<float>(y), &gx, &gy);
        ToGui(static_cast<float>(px), static_cast<float>(py), &gpx, &gpy);
        ToGui(static_cast<float>(startX), static_cast<float>(startY), &gsx, &gsy);
        ToRoom(view, startX, startY, &vsx, &vsy);
        m.Add("gesture", id);
        m.Add("touch", device);
        m.Add("posX", rx);
        m.Add("posY", ry);
        m.Add("rawposX", x);
        m.Add("rawposY", y);
        m.Add("guiposX", gx);
        m.Add("guiposY", gy);
        m.Add("diffX", rx - rpx);
        m.Add("diffY", ry - rpy);
        m.Add("rawdiffX", x - px);
        m.Add("rawdiffY", y - py);
        m.Add("guidiffX", gx - gpx);
        m.Add("guidiffY", gy - gpy);
        m.Add("rawstartposX", startX);
        m.Add("rawstartposY", startY);
        m.Add("guistartposX", gsx);
        m.Add("guistartposY", gsy);
        m.Add("viewstartposX", vsx);
        m.Add("viewstartposY", vsy);
        return m;
    }

    // A tap event ("tapcount") at a point, for the instances there that define subtype 0.
    void TapEvent(int x, int y, int count) {
        std::vector<int32_t> list;
        Collect(GESTURE_TAP, x, y, list, false);
        MapBuilder m = BuildEventMap(x, y, x, y);
        m.Add("tapcount", count);
        Post(GESTURE_TAP, m.Make(), list);
    }

    int32_t device = 0;
    int32_t view = -1;
    int32_t curX = 0, curY = 0, prevX = 0, prevY = 0, startX = 0, startY = 0;
    int32_t moveX = 0, moveY = 0;
    float speed = 0.0f;
};

// A single-finger gesture starting now at a device and position.
template <typename G>
G* Append(int device, int64_t t, int x, int y) {
    auto g = std::make_unique<G>();
    g->device = device;
    g->startTime = g->lastUpdate = t;
    g->curX = g->prevX = g->startX = x;
    g->curY = g->prevY = g->startY = y;
    G* raw = g.get();
    // A gesture appended from an Update lands at the end of the list being walked, so it gets its
    // first update in the same step. The raw pointer stays valid, as a growing vector moves only
    // the owning pointers.
    g_gestures.push_back(std::move(g));
    return raw;
}

// Tells a press that may still be a tap from one that has become a drag. The distance is that of
// the latest step, not the way from the press, so a slow finger becomes a drag through the time
// limit.
bool StillWithinDrag(const CSingleFingerGesture& g, int64_t t) {
    const float moved = Inches(static_cast<float>(g.moveX), static_cast<float>(g.moveY));
    return t - g.startTime <= g_settings.dragTime && moved <= g_settings.dragDistance;
}

class CGestureDrag : public CSingleFingerGesture {
public:
    CGestureDrag() { kind = KIND_DRAG; }
    void Update(int64_t t) override {
        TrackFinger(t);
        if (state == 0) {
            // TrackFinger has just moved the current point to the finger. Putting it back makes
            // drag start report the press point with zero differences, and the first dragging
            // event then covers the whole way from there.
            curX = prevX = startX;
            curY = prevY = startY;
            // One list serves the whole drag: the instances under the press point that define one
            // or more of the four events. Deliver sorts out which of them gets which event.
            Collect(GESTURE_DRAG_START, startX, startY, instances, false);
            Collect(GESTURE_DRAGGING, startX, startY, instances, true);
            Collect(GESTURE_DRAG_END, startX, startY, instances, true);
            Collect(GESTURE_FLICK, startX, startY, instances, true);
            Post(GESTURE_DRAG_START, BuildEventMap(curX, curY, prevX, prevY).Make(), instances);
            state = 1;
            return;
        }
        if (Down(device)) {
            if (curX != prevX || curY != prevY)
                Post(GESTURE_DRAGGING, BuildEventMap(curX, curY, prevX, prevY).Make(), instances);
            return;
        }
        const float seconds = static_cast<float>(t - lastUpdate) / 1e6f;
        float flick = 0.0f;
        // The finger is up, so cur and prev still hold the last held step, and its movement is
        // divided by the time since the last update. 48 pixels at 96 per inch in 0.02 seconds are
        // 2400 pixels, or 25 inches, a second.
        if (seconds > 0.0f) flick = Inches(static_cast<float>(curX - prevX) / seconds, static_cast<float>(curY - prevY) / seconds);
        const bool isFlick = flick > g_settings.flickSpeed;
        MapBuilder end = BuildEventMap(curX, curY, prevX, prevY);
        end.Add("isflick", isFlick ? 1 : 0);
        Post(GESTURE_DRAG_END, end.Make(), instances);
        if (isFlick) {
            // The flick also goes to instances under the release point. They are added to a copy
            // of the drag's own list, where those already listed are not repeated.
            std::vector<int32_t> list = instances;
            Collect(GESTURE_FLICK, curX, curY, list, true);
            Post(GESTURE_FLICK, BuildEventMap(curX, curY, prevX, prevY).Make(), list);
        }
        state = STATE_FINISHED;
    }
};

// Begins when a short press is released and waits for what follows. With the tapCount setting off,
// the single tap is held back while a double tap is still possible; with it on, each tap is
// reported at its release with a running count.
class CGestureTap : public CSingleFingerGesture {
public:
    CGestureTap() { kind = KIND_TAP; }
    void Update(int64_t t) override;
    int32_t tapCount = 0;
};

// Takes over at the second press. A release within the drag limits makes the double tap, and a
// longer or faster-moving press makes it give up.
class CGestureDoubleTap : public CGestureTap {
public:
    CGestureDoubleTap() { kind = KIND_DOUBLE_TAP; }
    void Update(int64_t t) override {
        TrackFinger(t);
        if (Down(device)) {
            if (StillWithinDrag(*this, t)) return;
            // With the setting off, the first tap has not been reported yet, so it is queued here,
            // ahead of the start event that the new drag posts in its own Update. With it on, the
            // CGestureTap still running has reported the tap and starts the drag itself.
            if (!g_settings.tapCount) {
                Append<CGestureDrag>(device, t, startX, startY);
                TapEvent(startX, startY, 1);
            }
            state = STATE_FINISHED;
            return;
        }
        std::vector<int32_t> list;
        Collect(GESTURE_DOUBLE_TAP, curX, curY, list, false);
        Post(GESTURE_DOUBLE_TAP, BuildEventMap(curX, curY, curX, curY).Make(), list);
        state = STATE_FINISHED;
    }
};

void CGestureTap::Update(int64_t t) {
    TrackFinger(t);
    const int64_t dt = t - startTime;
    const bool down = Down(device);
    // Measured from the first press of the run, since startX and startY stay put while further
    // taps are counted.
    const bool near = Inches(static_cast<float>(curX - startX), static_cast<float>(curY - startY)) <
                      g_settings.doubleTapDistance;
    if (!g_settings.tapCount) {
        if (dt > g_settings.doubleTapTime) {
            TapEvent(curX, curY, 1);
            state = STATE_FINISHED;
        } else if (down && near) {
            // The waiting tap ends without an event of its own; the double tap gesture reports it
            // if the second press turns into a drag.
            Append<CGestureDoubleTap>(device, t, curX, curY);
            state = STATE_FINISHED;
        } else if (down) {
            TapEvent(curX, curY, 1);
            state = STATE_FINISHED;
        }
        return;
    }
    // Stage 0 reports the first tap, 1 waits for a press and 2 for its release. startTime is set
    // at each change, so the double tap time runs from a release to the next press and the drag
    // time from that press.
    switch (state) {
    case 0:
        tapCount = 1;
        TapEvent(curX, curY, 1);
        startTime = t;
        state = 1;
        break;
    case 1:
        if (dt > g_settings.doubleTapTime) {
            state = STATE_FINISHED;
        } else if (down && near) {
            state = 2;
            startTime = t;
            // Only the second press of a run gets a double tap gesture, so three quick taps give
            // the counts 1, 2 and 3 but one double tap event. This tap is earlier in the list, so
            // its count of 2 is queued before that event.
            if (tapCount == 1) Append<CGestureDoubleTap>(device, t, curX, curY);
        } else if (down) {
            state = STATE_FINISHED;
        }
        break;
    case 2:
        if (down) {
            if (StillWithinDrag(*this, t)) break;
            Append<CGestureDrag>(device, t, startX, startY);
            state = STATE_FINISHED;
        } else {
            ++tapCount;
            TapEvent(curX, curY, tapCount);
            startTime = t;
            state = 1;
        }
        break;
    default:
        break;
    }
}

// The first stage of a press, made when a held finger belongs to no other gesture. It hands over
// to a drag or a tap and posts nothing itself.
class CGestureUnknown : public CSingleFingerGesture {
public:
    void Update(int64_t t) override {
        TrackFinger(t);
        if (Down(device)) {
            if (StillWithinDrag(*this, t)) return;
            Append<CGestureDrag>(device, t, startX, startY);
        } else {
            CGestureTap* tap = Append<CGestureTap>(device, t, startX, startY);
            // Append set the current point to the press point, but the tap has to report where the
            // finger was last held.
            tap->curX = curX;
            tap->curY = curY;
        }
        state = STATE_FINISHED;
    }
};

// ---- two fingers ----

class CTwoFingerGesture : public CGesture {
public:
    bool UsesDevice(int d) const override {
        const Track* a = FindTrack(track1);
        const Track* b = FindTrack(track2);
        return (a && a->device == d) || (b && b->device == d);
    }
    bool UsesTrack(int32_t id) const override { return id == track1 || id == track2; }
    int GetFingerCount() const override { return 2; }

    // The two fingers' newest samples; false when a track is gone or ended.
    bool Fingers(const Track** a, const Track** b) const {
        *a = FindTrack(track1);
        *b = FindTrack(track2);
        return *a && *b && !(*a)->ended && !(*b)->ended && (*a)->Newest() && (*b)->Newest();
    }

    // The 23-entry map: "midpoint" or "pivot" names, "scale" or "angle" values.
    MapBuilder BuildMap(const Track* a, const Track* b, bool rotation, double relative, double absolute) const {
        MapBuilder m;
        m.Add("gesture", id);
        m.Add("touch1", a ? a->device : -1);
        m.Add("touch2", b ? b->device : -1);
        const Track* tracks[2] = {a, b};
        for (int i = 0; i < 2; ++i) {
            // A missing track is written as device -1 at window position 0, 0. One that ended in
            // this step still has its last sample, which the end events report.
            const Sample* s = tracks[i] ? tracks[i]->Newest() : nullptr;
            const int x = s ? s->x : 0, y = s ? s->y : 0;
            double rx, ry, gx, gy;
            ToRoom(view, x, y, &rx, &ry);
            ToGui(static_cast<float>(x), static_cast<float>(y), &gx, &gy);
            const std::string n = std::to_string(i + 1);
            m.Add("posX" + n, rx);
            m.Add("posY" + n, ry);
            m.Add("rawposX" + n, x);
            m.Add("rawposY" + n, y);
            m.Add("guiposX" + n, gx);
            m.Add("guiposY" + n, gy);
        }
        const std::string mid = rotation ? "pivot" : "midpoint";
        double rx, ry, gx, gy;
        // Start fixed this point, so later events repeat it rather than follow the fingers.
        ToRoom(view, static_cast<int>(midX), static_cast<int>(midY), &rx, &ry);
        ToGui(midX, midY, &gx, &gy);
        m.Add(mid + "X", rx);
        m.Add(mid + "Y", ry);
        m.Add("raw" + mid + "X", midX);
        m.Add("raw" + mid + "Y", midY);
        m.Add("gui" + mid + "X", gx);
        m.Add("gui" + mid + "Y", gy);
        m.Add(rotation ? "relativeangle" : "relativescale", relative);
        m.Add(rotation ? "absoluteangle" : "absolutescale", absolute);
        return m;
    }

    // The first update: the midpoint, its view, and the instances that hear
    // the gesture's events there (the list is rebuilt from the first event).
    void Start(const Track* a, const Track* b, std::initializer_list<int> events) {
        const Sample* s1 = a->Newest();
        const Sample* s2 = b->Newest();
        midX = (static_cast<float>(s1->x) + static_cast<float>(s2->x)) / 2.0f;
        midY = (static_cast<float>(s1->y) + static_cast<float>(s2->y)) / 2.0f;
        const int mx = static_cast<int>(midX), my = static_cast<int>(midY);
        view = GR_View_FindAtWindowPoint(mx, my);
        bool append = false;
        for (const int e : events) {
            Collect(e, mx, my, instances, append);
            append = true;
        }
    }

    // A device released and pressed again gets a track with a new id, so it cannot slip back into
    // the old gesture.
    int32_t track1 = -1, track2 = -1;
    float midX = 0, midY = 0;
    int32_t view = -1;
};

class CGesturePinch : public CTwoFingerGesture {
public:
    CGesturePinch() { kind = KIND_PINCH; }
    void Update(int64_t) override {
        const Track *a, *b;
        const bool live = Fingers(&a, &b);
        if (state == 0) {
            // A finger was let go between detection and the first update, so the gesture ends with
            // neither a start nor an end event.
            if (!live) {
                state = STATE_FINISHED;
                return;
            }
            Start(a, b, {GESTURE_PINCH_IN, GESTURE_PINCH_OUT, GESTURE_PINCH_START, GESTURE_PINCH_END});
            startDistance = lastDistance = Distance(a, b);
            Post(GESTURE_PINCH_START, BuildMap(a, b, false, 1, 1).Make(), instances);
            state = 1;
            return;
        }
        if (!live) {
            // The end event carries the neutral scale 1 twice, not the last absolute scale.
            Post(GESTURE_PINCH_END, BuildMap(FindTrack(track1), FindTrack(track2), false, 1, 1).Make(), instances);
            state = STATE_FINISHED;
            return;
        }
        if (!Moved(a) && !Moved(b)) return;
        const float d = Distance(a, b);
        if (!(lastDistance > 0.0f)) return;
        // Relative compares with the last distance taken, absolute with the first. Fingers going
        // from 2 to 3 and then to 2.4 inches give 1.5, a pinch out, and then 0.8 with an absolute
        // scale of 1.2, a pinch in.
        const float relative = d / lastDistance;
        lastDistance = d;
        const float absolute = startDistance == 0.0f ? 1.0f : d / startDistance;
        if (relative > 1.0f)
            Post(GESTURE_PINCH_OUT, BuildMap(a, b, false, relative, absolute).Make(), instances);
        else if (relative < 1.0f)
            Post(GESTURE_PINCH_IN, BuildMap(a, b, false, relative, absolute).Make(), instances);
    }
    static float Distance(const Track* a, const Track* b) {
        const Sample* s1 = a->Newest();
        const Sample* s2 = b->Newest();
        const float x = s2->ix - s1->ix, y = s2->iy - s1->iy;
        return std::sqrt(x * x + y * y);
    }
    // Compares whole window pixels; a track with a single sample has not moved.
    static bool Moved(const Track* t) {
        const Sample* n = t->Newest();
        const Sample* p = t->Previous();
        return p && (n->x != p->x || n->y != p->y);
    }
    float startDistance = 0, lastDistance = 0;
};

// The angle of the vector from finger 1 to finger 2; false when they coincide.
bool PairAngle(const Sample& a, const Sample& b, float* angle) {
    const float dx = b.ix - a.ix, dy = b.iy - a.iy;
    const float length = std::sqrt(dx * dx + dy * dy);
    if (length == 0.0f) return false;
    // The angle is 0 when finger 2 lies straight toward larger y, and acos covers only half a
    // turn, so negative dx is mirrored: (1, 0) gives 90 degrees and (-1, 0) gives 360 - 90 = 270.
    // The clamp keeps rounding from pushing the ratio past 1, where acos yields NaN.
    float r = std::acos(std::fmax(-1.0f, std::fmin(1.0f, dy / length)));
    if (dx < 0.0f) r = 2.0f * kPi - r;
    *angle = r;
    return true;
}

class CGestureRotate : public CTwoFingerGesture {
public:
    CGestureRotate() { kind = KIND_ROTATE; }
    void Update(int64_t) override {
        const Track *a, *b;
        const bool live = Fingers(&a, &b);
        if (state == 0) {
            if (!live) {
                state = STATE_FINISHED;
                return;
            }
            Start(a, b, {GESTURE_ROTATING, GESTURE_ROTATE_START, GESTURE_ROTATE_END});
            float angle = 0.0f;
            PairAngle(*a->Newest(), *b->Newest(), &angle);
            startAngle = lastAngle = angle;
            Post(GESTURE_ROTATE_START, BuildMap(a, b, true, 0, 0).Make(), instances);
            state = 1;
            return;
        }
        if (!live) {
            Post(GESTURE_ROTATE_END, BuildMap(FindTrack(track1), FindTrack(track2), true, 0, total * kDegrees).Make(),
                 instances);
            state = STATE_FINISHED;
            return;
        }
        float angle = 0.0f;
        if (!PairAngle(*a->Newest(), *b->Newest(), &angle) || angle == lastAngle) return;
        float change = angle - lastAngle;
        if (change > kPi) change -= 2.0f * kPi;
        total += change;
        lastAngle = angle;
        Post(GESTURE_ROTATING, BuildMap(a, b, true, change * kDegrees, total * kDegrees).Make(), instances);
    }
    // Kept in radians and turned into degrees when a map is built.
    float startAngle = 0, lastAngle = 0, total = 0;
};

template <typename G>
void AppendPair(const Track* a, const Track* b, int64_t t) {
    auto g = std::make_unique<G>();
    g->track1 = a->id;
    g->track2 = b->id;
    g->startTime = g->lastUpdate = t;
    g_gestures.push_back(std::move(g));
}

// Whether the pair is taken: a gesture of kind K holds both tracks, or any
// two-finger gesture holds exactly one of them.
bool PairTaken(const Track* a, const Track* b, int kindUsingBoth) {
    // Kinds are compared so that a pinch and a rotation may share the same two fingers. With a
    // pinch on fingers 1 and 2, the pairs 1-3 and 2-3 hold just one of its tracks each and are
    // refused.
    for (const auto& g : g_gestures) {
        if (g->state == STATE_FINISHED || g->GetFingerCount() != 2) continue;
        const bool ua = g->UsesTrack(a->id), ub = g->UsesTrack(b->id);
        if (ua && ub && g->kind == kindUsingBoth) return true;
        if (ua != ub) return true;
    }
    return false;
}

// Starts a pinch when at least one of two fingers has moved far enough from its press point,
// roughly along the line joining them. AppendPair only adds the gesture, so its start event comes
// in the next step.
void DetectPinches(int64_t t) {
    // The allowed angles become cosines, to be compared with dot products of unit vectors. A limit
    // of 45 degrees gives about 0.707; a direction 30 degrees off gives 0.866 and is inside.
    const float cT = std::cos(g_settings.pinchAngleTowards / kDegrees);
    const float cA = std::cos(g_settings.pinchAngleAway / kDegrees);
    const float cO = std::cos(g_settings.pinchOppositeAngle / kDegrees);
    for (size_t i = 0; i < g_tracks.size(); ++i) {
        for (size_t j = i + 1; j < g_tracks.size(); ++j) {
            const Track* a = g_tracks[i].get();
            const Track* b = g_tracks[j].get();
            if (a->ended || b->ended || !a->Newest() || !b->Newest()) continue;
            if (PairTaken(a, b, KIND_PINCH)) continue;
            const Sample *n1 = a->Newest(), *n2 = b->Newest();
            const float d1x = n1->ix - a->start.ix, d1y = n1->iy - a->start.iy;
            const float d2x = n2->ix - b->start.ix, d2y = n2->iy - b->start.iy;
            const float l1 = std::sqrt(d1x * d1x + d1y * d1y), l2 = std::sqrt(d2x * d2x + d2y * d2y);
            if (!(l1 > g_settings.pinchDistance || l2 > g_settings.pinchDistance)) continue;
            float ux = n2->ix - n1->ix, uy = n2->iy - n1->iy;
            const float ul = std::sqrt(ux * ux + uy * uy);
            if (ul > 0.0f) {
                ux /= ul;
                uy /= ul;
            } else {
                ux = uy = 0.0f;
            }
            // Below a thousandth of an inch a finger counts as still, which also keeps a zero
            // length out of the divisions that follow.
            const bool still1 = l1 < 0.001f, still2 = l2 < 0.001f;
            const float dot1 = still1 ? 0.0f : (d1x * ux + d1y * uy) / l1;
            // The sign is turned because u points from finger 1 to finger 2. For both fingers 1
            // then means straight toward the other and -1 straight away.
            const float dot2 = still2 ? 0.0f : -(d2x * ux + d2y * uy) / l2;
            const bool move1 = !still1 && (dot1 > cT || dot1 < -cA);
            const bool move2 = !still2 && (dot2 > cT || dot2 < -cA);
            bool start = false;
            // When both move they must also go nearly opposite ways, which keeps two fingers
            // sliding side by side from starting a pinch.
            if (still2)
                start = move1;
            else if (still1)
                start = move2;
            else
                start = (d1x * d2x + d1y * d2y) / (l1 * l2) < -cO && (move1 || move2);
            if (start) AppendPair<CGesturePinch>(a, b, t);
        }
    }
}

// Walks the two sample histories back from the newest, adding up the turn of the line between the
// fingers, and starts a rotation when it exceeds rotateAngle over a span of at least rotateTime.
void DetectRotations(int64_t t) {
    const int64_t since = t - g_settings.rotateTime;
    const float limit = g_settings.rotateAngle / kDegrees;
    for (size_t i = 0; i < g_tracks.size(); ++i) {
        for (size_t j = i + 1; j < g_tracks.size(); ++j) {
            const Track* a = g_tracks[i].get();
            const Track* b = g_tracks[j].get();
            if (a->ended || b->ended || a->Count() == 0 || b->Count() == 0) continue;
            if (PairTaken(a, b, KIND_ROTATE)) continue;
            int k1 = a->write - 1, k2 = b->write - 1;
            int left1 = a->Count(), left2 = b->Count();
            float sum = 0.0f, previous = 0.0f;
            bool havePrevious = false;
            int64_t reached1 = 0, reached2 = 0;
            while (left1 > 0 && left2 > 0) {
                const Sample* s1 = a->At(k1);
                const Sample* s2 = b->At(k2);
                reached1 = s1->time;
                reached2 = s2->time;
                if (s1->time < since && s2->time < since) break;
                float angle = 0.0f;
                if (PairAngle(*s1, *s2, &angle)) {
                    if (havePrevious) {
                        float change = angle - previous;
                        if (change > kPi) change -= 2.0f * kPi;
                        const float next = sum + change;
                        // The summed turn has crossed zero, so the fingers wavered. The walk
                        // stops, and if this sample is newer than the start of the time window,
                        // the test after the loop refuses the pair.
                        const bool flipped = (sum > 0.0f && next < 0.0f) || (sum < 0.0f && next > 0.0f);
                        sum = next;
                        if (flipped) break;
                    }
                    previous = angle;
                    havePrevious = true;
                }
                // The newer sample steps back, or both when their times are equal, so that the
                // samples compared stay close in time.
                if (s1->time >= s2->time) {
                    --k1;
                    --left1;
                }
                if (s2->time >= s1->time) {
                    --k2;
                    --left2;
                }
            }
            const int64_t older = reached1 < reached2 ? reached1 : reached2;
            // Summing from new to old reverses the sign, so only the size counts. The history must
            // reach back to since: 63 samples at 60 steps a second span about 1.03 seconds, and a
            // longer rotateTime could not be met.
            if (older <= since && std::fabs(sum) > limit) AppendPair<CGestureRotate>(a, b, t);
        }
    }
}

// An ended track is kept for the rest of its step, so that pinch and rotate end events can read
// the last positions. The next call erases it before looking for new presses, so a device pressed
// again gets a fresh track.
void UpdateTracks(int64_t t) {
    for (size_t i = 0; i < g_tracks.size();) {
        if (g_tracks[i]->ended) {
            g_tracks.erase(g_tracks.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        Track& tr = *g_tracks[i];
        if (Down(tr.device)) {
            tr.Add(t, IO_GetWindowX(tr.device), IO_GetWindowY(tr.device));
        } else {
            tr.ended = true;
            tr.endTime = t;
        }
        ++i;
    }
    for (int d = 0; d < IO_DEVICE_COUNT; ++d) {
        if (!Down(d)) continue;
        bool tracked = false;
        for (const auto& tr : g_tracks) tracked = tracked || tr->device == d;
        if (tracked) continue;
        auto tr = std::make_unique<Track>();
        tr->device = d;
        tr->id = g_nextTrackId++;
        tr->Add(t, IO_GetWindowX(d), IO_GetWindowY(d));
        // Copied out because the ring overwrites its oldest samples, while pinch detection
        // measures from the press point however long the finger stays down.
        tr->start = *tr->Newest();
        g_tracks.push_back(std::move(tr));
    }
}

// Covers subtypes 0 to GESTURE_ROTATE_END and the same range with GESTURE_GLOBAL added; a subtype
// beyond that would not switch gestures on.
bool AnyGestureEventDefined() {
    for (int s = 0; s <= GESTURE_ROTATE_END; ++s) {
        for (int base : {0, static_cast<int>(GESTURE_GLOBAL)}) {
            const EventObjectList* list = Object_GetEventList(EVENT_GESTURE, base + s);
            if (list && list->count > 0) return true;
        }
    }
    return false;
}

}  // namespace

GestureSettings& Gesture_Settings() { return g_settings; }
void Gesture_SetClock(int64_t (*clock)()) { g_clock = clock; }
void Gesture_SetDpi(float x, float y) {
    g_setDpiX = x > 0.0f ? x : 0.0f;
    g_setDpiY = y > 0.0f ? y : 0.0f;
}

// Each call adds one sample per held device and discards the events of the call before. Tracks
// come first because the gestures read them, and new gestures last, once finished ones have let go
// of their fingers.
void Gesture_Update() {
    if (g_GameDataFile.version < 2) return;
    if (!g_checked) {
        g_checked = true;
        g_anyDefined = AnyGestureEventDefined();
    }
    if (!g_anyDefined) return;
    g_dpiX = g_setDpiX > 0.0f ? g_setDpiX : Display_GetDpiX();
    g_dpiY = g_setDpiY > 0.0f ? g_setDpiY : Display_GetDpiY();
    // The last step's maps are destroyed only now, so they stay valid from delivery until this
    // point.
    DestroyEvents();
    const int64_t t = Now();
    UpdateTracks(t);
    // Walked by index with the size read anew, because an Update may append gestures and move the
    // vector's storage.
    for (size_t i = 0; i < g_gestures.size(); ++i) {
        CGesture* g = g_gestures[i].get();
        if (g->state == STATE_FINISHED) continue;
        g->Update(t);
        // Set after Update, which needs the previous step's time to work out speeds.
        g->lastUpdate = t;
    }
    Deliver();
    for (size_t i = 0; i < g_gestures.size();) {
        if (g_gestures[i]->state == STATE_FINISHED)
            g_gestures.erase(g_gestures.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
    // Two-finger gestures count as users too. A finger whose last gesture has just finished can
    // start a new one in this same step.
    for (int d = 0; d < IO_DEVICE_COUNT; ++d) {
        if (!Down(d)) continue;
        bool used = false;
        for (const auto& g : g_gestures) used = used || g->UsesDevice(d);
        if (!used) Append<CGestureUnknown>(d, t, IO_GetWindowX(d), IO_GetWindowY(d));
    }
    DetectPinches(t);
    DetectRotations(t);
}

// Queued events are dropped undelivered with their maps. The settings, the clock and the set
// density are kept.
void Gesture_Shutdown() {
    g_gestures.clear();
    g_tracks.clear();
    DestroyEvents();
}

void Gesture_Reset() {
    Gesture_Shutdown();
    g_checked = false;
    g_anyDefined = false;
}

// ---- builtins ----

namespace {

// Scripts give seconds and the settings hold microseconds, so 0.5 is stored as 500000.
int64_t Micros(double seconds) { return static_cast<int64_t>(seconds * 1e6); }
double Seconds(int64_t micros) { return static_cast<double>(micros) / 1e6; }

// The convert argument fits the script's number to the field's type; without an argument the
// setting stays as it is.
#define GESTURE_SETTER(name, field, convert)                                       \
    TW_BUILTIN(name) {                                                             \
        if (Builtin_HasArgs(argc, 1)) g_settings.field = convert(ZVGR(args, 0));   \
    }
#define GESTURE_GETTER(name, expr) \
    TW_BUILTIN(name) { Builtin_SetNumber(result, (expr)); }

float AsFloat(double v) { return static_cast<float>(v); }
// 1 gives true, while 0 and 0.5 give false.
bool AsBool(double v) { return v > 0.5; }

GESTURE_SETTER(F_gesture_drag_time, dragTime, Micros)
GESTURE_SETTER(F_gesture_drag_distance, dragDistance, AsFloat)
GESTURE_SETTER(F_gesture_flick_speed, flickSpeed, AsFloat)
GESTURE_SETTER(F_gesture_double_tap_time, doubleTapTime, Micros)
GESTURE_SETTER(F_gesture_double_tap_distance, doubleTapDistance, AsFloat)
GESTURE_SETTER(F_gesture_pinch_distance, pinchDistance, AsFloat)
GESTURE_SETTER(F_gesture_pinch_angle_towards, pinchAngleTowards, AsFloat)
GESTURE_SETTER(F_gesture_pinch_angle_away, pinchAngleAway, AsFloat)
GESTURE_SETTER(F_gesture_rotate_time, rotateTime, Micros)
GESTURE_SETTER(F_gesture_rotate_angle, rotateAngle, AsFloat)
GESTURE_SETTER(F_gesture_tap_count, tapCount, AsBool)

GESTURE_GETTER(F_gesture_get_drag_time, Seconds(g_settings.dragTime))
GESTURE_GETTER(F_gesture_get_drag_distance, g_settings.dragDistance)
GESTURE_GETTER(F_gesture_get_flick_speed, g_settings.flickSpeed)
GESTURE_GETTER(F_gesture_get_double_tap_time, Seconds(g_settings.doubleTapTime))
GESTURE_GETTER(F_gesture_get_double_tap_distance, g_settings.doubleTapDistance)
GESTURE_GETTER(F_gesture_get_pinch_distance, g_settings.pinchDistance)
GESTURE_GETTER(F_gesture_get_pinch_angle_towards, g_settings.pinchAngleTowards)
GESTURE_GETTER(F_gesture_get_pinch_angle_away, g_settings.pinchAngleAway)
GESTURE_GETTER(F_gesture_get_rotate_time, Seconds(g_settings.rotateTime))
GESTURE_GETTER(F_gesture_get_rotate_angle, g_settings.rotateAngle)
GESTURE_GETTER(F_gesture_get_tap_count, g_settings.tapCount ? 1.0 : 0.0)

}  // namespace

void Gesture_RegisterBuiltins() {
    Function_Add("gesture_drag_time", F_gesture_drag_time, 1, 0);
    Function_Add("gesture_drag_distance", F_gesture_drag_distance, 1, 0);
    Function_Add("gesture_flick_speed", F_gesture_flick_speed, 1, 0);
    Function_Add("gesture_double_tap_time", F_gesture_double_tap_time, 1, 0);
    Function_Add("gesture_double_tap_distance", F_gesture_double_tap_distance, 1, 0);
    Function_Add("gesture_pinch_distance", F_gesture_pinch_distance, 1, 0);
    Function_Add("gesture_pinch_angle_towards", F_gesture_pinch_angle_towards, 1, 0);
    Function_Add("gesture_pinch_angle_away", F_gesture_pinch_angle_away, 1, 0);
    Function_Add("gesture_rotate_time", F_gesture_rotate_time, 1, 0);
    Function_Add("gesture_rotate_angle", F_gesture_rotate_angle, 1, 0);
    Function_Add("gesture_tap_count", F_gesture_tap_count, 1, 0);
    Function_Add("gesture_get_drag_time", F_gesture_get_drag_time, 0, 0);
    Function_Add("gesture_get_drag_distance", F_gesture_get_drag_distance, 0, 0);
    Function_Add("gesture_get_flick_speed", F_gesture_get_flick_speed, 0, 0);
    Function_Add("gesture_get_double_tap_time", F_gesture_get_double_tap_time, 0, 0);
    Function_Add("gesture_get_double_tap_distance", F_gesture_get_double_tap_distance, 0, 0);
    Function_Add("gesture_get_pinch_distance", F_gesture_get_pinch_distance, 0, 0);
    Function_Add("gesture_get_pinch_angle_towards", F_gesture_get_pinch_angle_towards, 0, 0);
    Function_Add("gesture_get_pinch_angle_away", F_gesture_get_pinch_angle_away, 0, 0);
    Function_Add("gesture_get_rotate_time", F_gesture_get_rotate_time, 0, 0);
    Function_Add("gesture_get_rotate_angle", F_gesture_get_rotate_angle, 0, 0);
    Function_Add("gesture_get_tap_count", F_gesture_get_tap_count, 0, 0);
}
