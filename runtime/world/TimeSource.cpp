/*
 * Keeps three trees of timers, under a game, a real-time and a call-later root, and calls a script
 * callback when a timer's period has elapsed. An update first hands the waiting time of the roots
 * down all three trees and only then walks them again to fire what is due, so no callback runs
 * while time is being handed out. A parent owns its children and deletes them; a source marked for
 * destruction stays in the tree until the expiry walk of its parent reaches it. Callback methods
 * and argument arrays are held as collector roots, and those given up during a callback stay
 * rooted until it returns. The roots and the index counter are shared static state without a lock.
 */
#include "world/TimeSource.h"

#include <algorithm>
#include <cmath>

#include "core/Array.h"
#include "core/Console.h"
#include "core/Error.h"
#include "core/GC.h"
#include "core/ObjectBase.h"
#include "core/ScriptRef.h"
#include "core/VariableNames.h"
#include "script/Code_Function.h"
#include "script/CompiledLinkage.h"

// Keeps a method callback alive for the collector while a source holds it.
class TSCallback_GCProxy : public ZVObjectBase {
public:
    // The proxy makes itself a root, so it lives until Unroot or the end of a callback removes
    // that root. The held value is filled in before registration, so that Mark does not meet it
    // half set.
    explicit TSCallback_GCProxy(const RValue& method) : ZVObjectBase(0, VALUE_UNSET) {
        objectKind = OBJECT_KIND_CONTAINER;
        className = "TSCallback_GCProxy";
        held.kind = VALUE_STRUCT;
        held.flags = 0;
        held.obj = method.obj;
        RegisterWithCollector();
        GC_WriteBarrier(this, held.obj);
        GC_AddRoot(this);
    }
    // The base call knows nothing of the held value; without this override the method would not be
    // reached through the proxy.
    bool Mark(uint32_t* bitmap, int bitCount) override {
        const bool taken = ZVObjectBase::Mark(bitmap, bitCount);
        if (taken) GC_MarkValue(&held, this);
        return taken;
    }
    RValue held;
};

namespace {

// Indices are handed out from here for the life of the process.
int32_t g_nextIndex = 0;

// Built on first use, in the order game, real time, call later.
struct Roots {
    CStatefulTimeSource game{TIME_SOURCE_GAME_ROOT};
    CTimeSource realTime{TIME_SOURCE_REAL_TIME_ROOT};
    CTimeSource callLater{TIME_SOURCE_CALL_LATER_ROOT};
    // Only the game root has a state of its own, and it starts out active.
    Roots() { game.state = TIME_SOURCE_ACTIVE; }
};

Roots& TheRoots() {
    static Roots* roots = new Roots();  // never destroyed: sources may outlive static teardown
    return *roots;
}

// The kind is tested before the cast because the roots are not CConfigurableTimeSource objects and
// have no such mark.
bool IsDestroyPending(const CTimeSource* s) {
    return s->IsConfigurable() && static_cast<const CConfigurableTimeSource*>(s)->destroyPending;
}

// Microseconds of a seconds period, or frames; clipped to the int64 range.
int64_t StoredPeriod(double period, int32_t units) {
    // The fraction is cut off after clipping: 0.5 seconds gives 500000, 2.7 frames give 2 and 0.2
    // frames give 1.
    const double minimum = units == TIME_SOURCE_FRAMES ? 1.0 : 0.000001;
    if (!(period >= minimum)) period = minimum;  // also NaN
    const double scaled = units == TIME_SOURCE_FRAMES ? std::trunc(period) : std::trunc(period * 1000000.0);
    // The literal rounds to the largest double below 2^63, which is the value returned. Anything
    // above it, infinity included, would overflow the cast.
    if (scaled > 9.223372036854775e18) return INT64_C(9223372036854774784);
    return static_cast<int64_t>(scaled);
}

}  // namespace

// ---- CTimeSource ----

CTimeSource::CTimeSource(int32_t rootIndex) {
    // A root takes its fixed index and pushes the counter past it: index 2 with the counter at 0
    // leaves the counter at 3. A negative argument takes the next free index.
    if (rootIndex >= 0) {
        index = rootIndex;
        g_nextIndex = std::max(g_nextIndex, rootIndex + 1);
    } else {
        index = g_nextIndex++;
    }
}

CTimeSource::~CTimeSource() {
    std::vector<CConfigurableTimeSource*> list;
    // The list is emptied before the deletes, so nothing that runs during them can reach a deleted
    // sibling through it.
    list.swap(children);
    for (CConfigurableTimeSource* c : list) delete c;
}

void CTimeSource::DestroyChild(CTimeSource* child) {
    // Passing the source itself means "remove all children"; the source stays. TimeSource_ResetAll
    // uses this to clear the roots, which live as long as the process.
    if (child == this) {
        std::vector<CConfigurableTimeSource*> list;
        list.swap(children);
        for (CConfigurableTimeSource* c : list) delete c;
        return;
    }
    RemoveChild(child);
}

CTimeSource* CTimeSource::FindInCallback() {
    for (CConfigurableTimeSource* c : children)
        if (CTimeSource* found = c->FindInCallback()) return found;
    return nullptr;
}

// Marks descendants only, since this base type has no mark of its own. Nothing is deleted here;
// ExpiryCheck does that.
void CTimeSource::MarkDestroyed(bool recursive) {
    if (!recursive) return;
    for (CConfigurableTimeSource* c : children) c->MarkDestroyed(true);
}

// Depth first, including this source. Sources waiting for destruction are found too, so callers
// must filter them out.
CTimeSource* CTimeSource::FindByIndex(int32_t wanted) {
    if (index == wanted) return this;
    for (CConfigurableTimeSource* c : children)
        if (CTimeSource* found = c->FindByIndex(wanted)) return found;
    return nullptr;
}

// Each child gets the full delta, not a share of it, and passes it on to its own children in
// PassTime.
void CTimeSource::PassPending() {
    const int64_t delta = pendingTime;
    // A copy: a source's own PassTime never changes the list, but stay safe.
    const std::vector<CConfigurableTimeSource*> list = children;
    for (CConfigurableTimeSource* c : list) c->PassTime(delta);
    pendingTime = 0;
}

void CTimeSource::ExpiryCheck() {
    // Callbacks may add, remove or reconfigure sources: work on a copy and
    // look each child up by its index, which is never reused. The list
    // usually still holds it where the walk expects it, at the hint.
    std::vector<int32_t> order;
    order.reserve(children.size());
    for (CConfigurableTimeSource* c : children) order.push_back(c->index);
    size_t hint = 0;
    // Gives the child with that index, or null once it has left the list. The pointer holds only
    // until the next callback, hence the repeated look-ups below.
    auto current = [this, &hint](int32_t wanted) -> CConfigurableTimeSource* {
        if (hint < children.size() && children[hint]->index == wanted) return children[hint];
        for (size_t k = 0; k < children.size(); ++k)
            if (children[k]->index == wanted) {
                hint = k;
                return children[k];
            }
        return nullptr;
    };
    // A child that a callback adds to this source is not in the copied order and waits for the
    // next walk. When a child is removed, the hint stays: with children 5, 6, 7 and 5 removed, 6
    // moves into slot 0, where the hint already points.
    for (int32_t wanted : order) {
        CConfigurableTimeSource* c = current(wanted);
        if (c == nullptr) continue;
        // A source marked before its turn is deleted without firing, even when its period has
        // elapsed.
        if (c->destroyPending) {
            RemoveChild(c);
            continue;
        }
        if (c->state == TIME_SOURCE_ACTIVE && c->elapsed >= c->period) c->Fire();
        c = current(wanted);
        if (c == nullptr) continue;
        // The children are walked whatever state the parent is in. Their callbacks may remove the
        // parent as well, so it is looked up once more afterwards.
        c->ExpiryCheck();
        c = current(wanted);
        if (c == nullptr) continue;
        if (c->destroyPending) RemoveChild(c);
        else ++hint;
    }
}

// Looks among the direct children only and does nothing for any other pointer. The entry leaves
// the list before the delete, so the list holds no dangling pointer while the destructor runs.
void CTimeSource::RemoveChild(CTimeSource* child) {
    auto it = std::find(children.begin(), children.end(), child);
    if (it == children.end()) return;
    CConfigurableTimeSource* c = *it;
    children.erase(it);
    delete c;
}

// The new source belongs to this one; the returned pointer is for use, not for deletion.
CConfigurableTimeSource* CTimeSource::CreateChild() {
    auto* c = new CConfigurableTimeSource(this);
    children.push_back(c);
    return c;
}

CConfigurableTimeSource* CTimeSource::CreateCallLater() {
    // This type marks itself for destruction at its last firing, and the same expiry walk then
    // deletes it.
    auto* c = new CSelfDestructingTimeSource(this);
    children.push_back(c);
    return c;
}

// Leaves this source's own state alone; callers set that themselves.
void CTimeSource::SetStateTree(int32_t s) {
    for (CConfigurableTimeSource* c : children) {
        c->state = s;
        c->SetStateTree(s);
    }
}

// Counts the descendants without this source.
int32_t CTimeSource::CountNodes() const {
    int32_t n = 0;
    for (const CConfigurableTimeSource* c : children) n += 1 + c->CountNodes();
    return n;
}

// ---- CStatefulTimeSource ----

void CStatefulTimeSource::Start() {
    state = TIME_SOURCE_ACTIVE;
    // Descendants become active whatever state they were in, but their elapsed time and
    // repetitions stay as they are.
    SetStateTree(TIME_SOURCE_ACTIVE);
}

// ---- CConfigurableTimeSource ----

CConfigurableTimeSource::CConfigurableTimeSource(CTimeSource* parent_) : parent(parent_) {
    kind = TIME_SOURCE_KIND_CONFIGURABLE;
    callback.kind = VALUE_UNSET;
}

CConfigurableTimeSource::~CConfigurableTimeSource() {
    // Children first (the base destructor would do it after this part is gone).
    std::vector<CConfigurableTimeSource*> list;
    list.swap(children);
    for (CConfigurableTimeSource* c : list) delete c;
    // With the flag cleared, the two releases drop their roots at once instead of adding them to
    // m_retired, which is emptied next.
    inCallback = false;
    ReleaseCallback();
    ReleaseArguments();
    for (ZVObjectBase* o : m_retired) GC_RemoveRoot(o);
    m_retired.clear();
}

void CConfigurableTimeSource::DestroyChild(CTimeSource* child) { RemoveChild(child); }

void CConfigurableTimeSource::PassTime(int64_t delta) {
    pendingTime = delta;
    // A source in seconds gains the delta, one in frames gains 1 per update: a delta of 16667 adds
    // 16667 or 1. An inactive source gains nothing, yet its children still receive the time.
    if (state == TIME_SOURCE_ACTIVE) elapsed += units == TIME_SOURCE_SECONDS ? delta : 1;
    PassPending();
}

CTimeSource* CConfigurableTimeSource::FindInCallback() {
    if (inCallback) return this;
    return CTimeSource::FindInCallback();
}

void CConfigurableTimeSource::MarkDestroyed(bool recursive) {
    // Only a mark, because the source may be inside its own callback or on a walk's path at this
    // moment.
    destroyPending = true;
    CTimeSource::MarkDestroyed(recursive);
}

void CConfigurableTimeSource::Start() {
    // No repetitions left means the last run is complete, so a new one begins. Otherwise the
    // source goes on from its present elapsed time; an endless source (-1) never gets to 0.
    if (repetitionsLeft == 0) {
        repetitionsLeft = repetitions;
        elapsed = 0;
    }
    CStatefulTimeSource::Start();
}

void CConfigurableTimeSource::Unroot(ZVObjectBase* object) {
    if (object == nullptr) return;
    // CallBack works on a bit copy of the callback and on pointers into the argument array, so
    // their roots must outlast the call.
    if (inCallback) m_retired.push_back(object);
    else GC_RemoveRoot(object);
}

void CConfigurableTimeSource::ReleaseCallback() {
    // The holder is null when the callback is not a struct; Unroot ignores null.
    Unroot(callbackHolder);
    callbackHolder = nullptr;
    callback.kind = VALUE_UNSET;
    callback.i64 = 0;
}

void CConfigurableTimeSource::ReleaseArguments() {
    // The pointers lead into the array's items, so they go before the array is given up.
    argumentPointers.clear();
    argumentPointers.shrink_to_fit();
    argumentCount = 0;
    Unroot(arguments);
    arguments = nullptr;
}

bool CConfigurableTimeSource::Configure(const TimeSourceConfig& config) {
    // All checks come before the first change, so a rejected configuration leaves the source as it
    // was. A period that is too low only gives a warning and is clipped by StoredPeriod.
    if (config.units != TIME_SOURCE_SECONDS && config.units != TIME_SOURCE_FRAMES) {
        DebugConsole->Output("Error: Time source units were invalid and so the period could not be validated.\n");
        Error_Raise("Illegal time source unit type: %d", config.units);
        return false;
    }
    if (config.units == TIME_SOURCE_FRAMES) {
        if (config.period < 1.0)
            DebugConsole->Output("Warning: Frame-based time source period was too low and will be clipped (min: 1).\n");
        // NaN differs from its own truncation, so without the finite test it would be reported as
        // non-integral.
        if (std::isfinite(config.period) && config.period != std::trunc(config.period))
            DebugConsole->Output(
                "Warning: Non-integral period for a frame-based time source will be converted to an integer.\n");
    } else if (config.period < 0.000001) {
        DebugConsole->Output(
            "Warning: Second-based time source period was too low and will be clipped (min: 1e-6).\n");
    }
    if (config.callback == nullptr || !Function_IsCallable(config.callback)) {
        Error_Raise("Time source callback must be a method or function");
        return false;
    }
    if (config.args != nullptr && (config.args->Kind() != VALUE_ARRAY || config.args->arr == nullptr)) {
        Error_Raise("Time source callback arguments must be an array");
        return false;
    }
    // -1 repeats without end; otherwise at least one repetition is required.
    if (config.reps == 0 || config.reps < -1) {
        Error_Raise("Illegal time source repetition value: %d", static_cast<int>(config.reps));
        return false;
    }
    if (config.expiry != 0 && config.expiry != 1) {
        Error_Raise("Illegal time source expiry type: %d", config.expiry);
        return false;
    }

    period = StoredPeriod(config.period, config.units);
    units = config.units;
    repetitions = config.reps;
    expiryType = config.expiry;

    ReleaseCallback();
    // A method needs the rooted proxy to stay alive; any other callable is copied as a value and
    // has no holder.
    if (config.callback->Kind() == VALUE_STRUCT) {
        callbackHolder = new TSCallback_GCProxy(*config.callback);
        callback.kind = VALUE_STRUCT;
        callback.flags = 0;
        callback.obj = config.callback->obj;
    } else {
        RValue_Copy(&callback, config.callback);
    }

    ReleaseArguments();
    if (config.args != nullptr) {
        const RefDynamicArrayOfRValue* source = config.args->arr;
        // The source gets an array of its own, so elements assigned later in the caller's array do
        // not change the arguments.
        arguments = Array_Create(source->length);
        {
            // Element copies report their references with the new array as holder.
            GCProtectScope filling(arguments);
            for (int32_t i = 0; i < source->length; ++i) {
                RValue_Free(&arguments->items[i]);
                RValue_Copy(&arguments->items[i], &source->items[i]);
            }
        }
        GC_AddRoot(arguments);
        argumentCount = source->length;
        argumentPointers.resize(static_cast<size_t>(argumentCount));
        for (int32_t i = 0; i < argumentCount; ++i) argumentPointers[static_cast<size_t>(i)] = &arguments->items[i];
    }

    // Configuring stops the source until it is started again. Descendants return to the initial
    // state too, but keep their elapsed time and repetitions.
    state = TIME_SOURCE_INITIAL;
    SetStateTree(TIME_SOURCE_INITIAL);
    elapsed = 0;
    repetitionsLeft = repetitions;
    repetitionsCompleted = 0;
    return true;
}

// Rewinds to the state right after Configure, with period, callback and arguments kept.
void CConfigurableTimeSource::Reset() {
    state = TIME_SOURCE_INITIAL;
    SetStateTree(TIME_SOURCE_INITIAL);
    repetitionsLeft = repetitions;
    elapsed = 0;
    repetitionsCompleted = 0;
}

void CConfigurableTimeSource::StopTree() {
    // A source that has not started or has completed its run is left alone, so a completed one
    // keeps elapsed equal to period. Its children are stopped in any case.
    if (state != TIME_SOURCE_INITIAL && repetitionsLeft != 0) {
        state = TIME_SOURCE_STOPPED;
        elapsed = 0;
    }
    for (CConfigurableTimeSource* c : children) c->StopTree();
}

void CConfigurableTimeSource::SetTreeState(int32_t from, int32_t to) {
    // Only sources in the state "from" change, but the walk goes on below those that do not match.
    if (state == from) state = to;
    for (CConfigurableTimeSource* c : children) c->SetTreeState(from, to);
}

// Books one firing and tells whether more are to follow. An endless source stays at -1 and so
// always answers true.
bool CConfigurableTimeSource::CountRepetition() {
    ++repetitionsCompleted;
    if (repetitionsLeft > 0) --repetitionsLeft;
    // With period 100 and elapsed 250 the remainder 50 is kept and only one firing happens. A
    // firing at elapsed 30 leaves -70, so the next one is due 170 later.
    if (repetitionsLeft != 0) {
        // At most one firing a frame: whole periods beyond one are dropped.
        if (period > 0) elapsed = elapsed < period ? elapsed - period : elapsed % period;
        return true;
    }
    return false;
}

void CConfigurableTimeSource::CallBack() {
    // The callback may reconfigure or cancel this source: the value and the
    // argument pointers are copies, and roots it gives up stay until it returns.
    RValue function;
    RValue_CopyBits(&function, &callback);
    const std::vector<RValue*> pointers = argumentPointers;
    const int32_t count = argumentCount;
    struct Running {
        CConfigurableTimeSource* source;
        // The flag is what FindInCallback looks for and what makes Unroot hold roots back. As the
        // destructor undoes it, it is also cleared when the call is left by an exception.
        explicit Running(CConfigurableTimeSource* s) : source(s) { s->inCallback = true; }
        ~Running() {
            source->inCallback = false;
            for (ZVObjectBase* o : source->m_retired) GC_RemoveRoot(o);
            source->m_retired.clear();
        }
    } running(this);
    RValue result;
    auto* global = reinterpret_cast<CInstance*>(g_pGlobal);
    // The global object serves as both self and other, since a time source belongs to no instance.
    Method_Call(global, global, &result, count, &function,
                count > 0 ? const_cast<RValue**>(pointers.data()) : nullptr);
    RValue_Free(&result);
}

void CConfigurableTimeSource::Fire() {
    // The final state is set before the call, so the callback already sees the source as stopped
    // and may start it again; doing so afterwards would undo that restart.
    if (!CountRepetition()) {
        state = TIME_SOURCE_STOPPED;
        elapsed = period;
    }
    CallBack();
}

void CSelfDestructingTimeSource::Fire() {
    // Marked rather than deleted, because CallBack still uses this object; ExpiryCheck removes it
    // after the call returns.
    if (!CountRepetition()) destroyPending = true;
    CallBack();
}

// ---- the roots ----

CStatefulTimeSource* TimeSource_GameRoot() { return &TheRoots().game; }
CTimeSource* TimeSource_RealTimeRoot() { return &TheRoots().realTime; }
CTimeSource* TimeSource_CallLaterRoot() { return &TheRoots().callLater; }

// Covers the real-time and game trees, roots included, but not the call-later tree. A source
// marked for destruction counts as gone although it is still in its tree.
CTimeSource* TimeSource_Find(int32_t index) {
    CTimeSource* found = TheRoots().realTime.FindByIndex(index);
    if (found == nullptr) found = TheRoots().game.FindByIndex(index);
    if (found != nullptr && IsDestroyPending(found)) return nullptr;
    return found;
}

CTimeSource* TimeSource_FindCallLater(int32_t index) {
    CTimeSource* found = TheRoots().callLater.FindByIndex(index);
    if (found != nullptr && IsDestroyPending(found)) return nullptr;
    return found;
}

// Adds up until the next TimeSource_Update, so it may be called several times in between. The game
// root gets its time from the frame delta instead.
void TimeSource_AddRealTime(int64_t micros) {
    TheRoots().realTime.pendingTime += micros;
    TheRoots().callLater.pendingTime += micros;
}

void TimeSource_Update(int64_t frameDelta) {
    Roots& r = TheRoots();
    r.realTime.PassPending();
    r.callLater.PassPending();
    r.game.pendingTime += frameDelta;
    r.game.PassPending();
    // Due callbacks run in this order: real time, call later, game. By now all three trees have
    // received their time.
    r.realTime.ExpiryCheck();
    r.callLater.ExpiryCheck();
    r.game.ExpiryCheck();
}

void TimeSource_ResetAll() {
    Roots& r = TheRoots();
    // The roots stay and the index counter runs on, so an index from before the reset does not
    // come to name a new source.
    for (CTimeSource* root : {static_cast<CTimeSource*>(&r.realTime), static_cast<CTimeSource*>(&r.callLater),
                              static_cast<CTimeSource*>(&r.game)}) {
        root->DestroyChild(root);
        root->pendingTime = 0;
    }
    r.game.state = TIME_SOURCE_ACTIVE;
}

int32_t TimeSource_CountAll() {
    Roots& r = TheRoots();
    return r.realTime.CountNodes() + r.callLater.CountNodes() + r.game.CountNodes();
}

// The time still waiting for the next update; PassPending sets it back to 0. Any index that is not
// a root gives 0.
int64_t TimeSource_RootPending(int32_t root) {
    switch (root) {
        case TIME_SOURCE_REAL_TIME_ROOT: return TheRoots().realTime.pendingTime;
        case TIME_SOURCE_GAME_ROOT: return TheRoots().game.pendingTime;
        case TIME_SOURCE_CALL_LATER_ROOT: return TheRoots().callLater.pendingTime;
        default: return 0;
    }
}
