// Time sources: a tree of sources that call a function or method after a
// period counted in seconds or frames, once, a number of times or forever.
// Three built-in roots (the game root 1, the real-time root 0 and the
// call-later root 2) hold the sources scripts make; once a frame the elapsed
// time is passed down the tree and every due source fires. Main thread only.
#pragma once
#include <cstdint>
#include <vector>

#include "core/Code_Main.h"

class CConfigurableTimeSource;
class TSCallback_GCProxy;
class RefDynamicArrayOfRValue;
class ZVObjectBase;

enum TimeSourceKind : int32_t {
    TIME_SOURCE_KIND_BASE = 0,
    TIME_SOURCE_KIND_STATEFUL = 1,
    TIME_SOURCE_KIND_CONFIGURABLE = 2,
    TIME_SOURCE_KIND_SELF_DESTRUCTING = 3,
};

enum TimeSourceState : int32_t {
    TIME_SOURCE_INITIAL = 0,
    TIME_SOURCE_ACTIVE = 1,
    TIME_SOURCE_PAUSED = 2,
    TIME_SOURCE_STOPPED = 3,
};

enum TimeSourceUnits : int32_t { TIME_SOURCE_SECONDS = 0, TIME_SOURCE_FRAMES = 1 };

// Indices of the three roots.
constexpr int32_t TIME_SOURCE_REAL_TIME_ROOT = 0;
constexpr int32_t TIME_SOURCE_GAME_ROOT = 1;
constexpr int32_t TIME_SOURCE_CALL_LATER_ROOT = 2;

class CTimeSource {
public:
    explicit CTimeSource(int32_t rootIndex = -1);
    virtual ~CTimeSource();
    CTimeSource(const CTimeSource&) = delete;
    CTimeSource& operator=(const CTimeSource&) = delete;

    // Child itself: deletes all children; else removes and deletes that child.
    virtual void DestroyChild(CTimeSource* child);
    // This source for a root, the parent otherwise.
    virtual CTimeSource* GetParent() { return this; }
    virtual void PassTime(int64_t delta) { pendingTime += delta; }
    // The first source of the subtree that is running its callback.
    virtual CTimeSource* FindInCallback();
    virtual void MarkDestroyed(bool recursive);

    // The source itself, then its children in order, depth first.
    CTimeSource* FindByIndex(int32_t index);
    // Passes the pending time to every child, then clears it.
    void PassPending();
    // Fires due children and removes those pending destruction, depth first.
    void ExpiryCheck();
    // Takes the child out of the list and deletes it with its subtree.
    void RemoveChild(CTimeSource* child);
    CConfigurableTimeSource* CreateChild();
    CConfigurableTimeSource* CreateCallLater();
    // Appends a source made for this parent (taken over).
    void AdoptChild(CConfigurableTimeSource* child) { children.push_back(child); }
    // Every descendant's state becomes s, depth first.
    void SetStateTree(int32_t s);
    // Sources below this one (itself not counted).
    int32_t CountNodes() const;
    bool IsConfigurable() const {
        return kind == TIME_SOURCE_KIND_CONFIGURABLE || kind == TIME_SOURCE_KIND_SELF_DESTRUCTING;
    }
    bool IsStateful() const { return kind == TIME_SOURCE_KIND_STATEFUL || kind == TIME_SOURCE_KIND_CONFIGURABLE; }

    int64_t pendingTime = 0;
    std::vector<CConfigurableTimeSource*> children;
    int32_t kind = TIME_SOURCE_KIND_BASE;
    int32_t index = -1;
};

class CStatefulTimeSource : public CTimeSource {
public:
    explicit CStatefulTimeSource(int32_t rootIndex = -1) : CTimeSource(rootIndex) { kind = TIME_SOURCE_KIND_STATEFUL; }
    // Active, and every descendant active.
    virtual void Start();

    int32_t state = TIME_SOURCE_INITIAL;
};

// The arguments of a configure call, as the builtins read them.
struct TimeSourceConfig {
    double period = 0.0;
    int32_t units = TIME_SOURCE_SECONDS;
    const RValue* callback = nullptr;
    const RValue* args = nullptr;  // null: no arguments array
    int64_t reps = 1;
    int32_t expiry = 1;
};

class CConfigurableTimeSource : public CStatefulTimeSource {
public:
    explicit CConfigurableTimeSource(CTimeSource* parent);
    ~CConfigurableTimeSource() override;

    void DestroyChild(CTimeSource* child) override;
    CTimeSource* GetParent() override { return parent; }
    void PassTime(int64_t delta) override;
    CTimeSource* FindInCallback() override;
    void MarkDestroyed(bool recursive) override;
    void Start() override;
    virtual void Fire();

    // Checks and stores the configuration; false (nothing stored) when a
    // value was refused with its error.
    bool Configure(const TimeSourceConfig& config);
    void Reset();
    // The source and every descendant: running ones that have repetitions
    // left stop with elapsed 0.
    void StopTree();
    // The source and every descendant: active becomes paused / paused active.
    void PauseTree() { SetTreeState(TIME_SOURCE_ACTIVE, TIME_SOURCE_PAUSED); }
    void ResumeTree() { SetTreeState(TIME_SOURCE_PAUSED, TIME_SOURCE_ACTIVE); }
    void SetTreeState(int32_t from, int32_t to);

    int64_t elapsed = 0;
    int64_t period = 0;
    bool destroyPending = false;
    CTimeSource* parent = nullptr;
    TSCallback_GCProxy* callbackHolder = nullptr;
    RValue callback;
    RefDynamicArrayOfRValue* arguments = nullptr;
    std::vector<RValue*> argumentPointers;
    int32_t argumentCount = 0;
    int32_t units = TIME_SOURCE_SECONDS;
    int64_t repetitions = 1;
    int64_t repetitionsLeft = 1;
    int64_t repetitionsCompleted = 0;
    int32_t expiryType = 1;
    bool inCallback = false;

protected:
    // Counts the repetition; false when none is left (the caller ends the source).
    bool CountRepetition();
    // Calls the callback with the stored arguments.
    void CallBack();

private:
    void ReleaseCallback();
    void ReleaseArguments();
    // Drops a root now, or when the running callback returns.
    void Unroot(ZVObjectBase* object);
    // Roots given up while the callback ran, kept until it returns.
    std::vector<ZVObjectBase*> m_retired;
};

// A call_later source: removes itself after its last repetition.
class CSelfDestructingTimeSource : public CConfigurableTimeSource {
public:
    explicit CSelfDestructingTimeSource(CTimeSource* parent) : CConfigurableTimeSource(parent) {
        kind = TIME_SOURCE_KIND_SELF_DESTRUCTING;
    }
    void Fire() override;
};

// The roots.
CStatefulTimeSource* TimeSource_GameRoot();
CTimeSource* TimeSource_RealTimeRoot();
CTimeSource* TimeSource_CallLaterRoot();
// A source scripts can name: searched below the real-time root, then below
// the game root; one pending destruction is not found.
CTimeSource* TimeSource_Find(int32_t index);
// The same below the call-later root only.
CTimeSource* TimeSource_FindCallLater(int32_t index);

// The main loop's share: the real time since its previous iteration goes to
// the real-time and call-later roots.
void TimeSource_AddRealTime(int64_t micros);
// The frame's update: pending times passed down (the frame's delta to the
// game root), then the expiry checks of the real-time, call-later and game
// roots.
void TimeSource_Update(int64_t frameDelta);
// Every source below the roots deleted, pending times cleared and the game
// root active (a new game). Indices are never reused.
void TimeSource_ResetAll();
// Sources below the three roots.
int32_t TimeSource_CountAll();
// Pending time of a root (0..2; 0 for any other index).
int64_t TimeSource_RootPending(int32_t root);
