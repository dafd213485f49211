/*
 * Script builtins that create, steer, query and remove the time sources of a tree, plus the
 * call_later and call_cancel pair. Builtins that take a source turn its index into a CTimeSource,
 * test what kind it is, and only then cast down to the stateful or configurable class. A new
 * source stays in a unique_ptr until its configuration is accepted, and then its parent takes it
 * over. Removal is immediate unless the source is running its callback, in which case it is only
 * marked.
 */
#include "functions/Function/Function_Time.h"

#include <limits>
#include <memory>

#include "core/Array.h"
#include "core/Console.h"
#include "core/Error.h"
#include "core/Fetch.h"
#include "script/BuiltinResult.h"
#include "script/Code_Function.h"
#include "world/TimeSource.h"

namespace {

// Releases the old value before overwriting the fields. Getters call this first, so an early
// return leaves undefined as their answer.
void SetUndefined(RValue& result) {
    RValue_Destroy(&result);
    result.kind = VALUE_UNDEFINED;
    result.flags = 0;
    result.i64 = 0;
}

void NotFound(int32_t index) {
    DebugConsole->Output("Error: Index %d does not correspond to an existing time source\n", index);
}

// The arguments shared by create and reconfigure: (_, period, units,
// callback [, args [, reps [, expiry]]]).
TimeSourceConfig ReadConfig(int argc, RValue* args) {
    // Arguments that were not passed keep the defaults of TimeSourceConfig: with argc 6, args and
    // reps are set and expiry is not. The callback and args fields point into the caller's
    // argument array, so the config must be used before the builtin returns.
    TimeSourceConfig c;
    c.period = ZVGR(args, 1);
    c.units = ZVGI32(args, 2);
    c.callback = &args[3];
    if (argc >= 5) c.args = &args[4];
    if (argc >= 6) c.reps = ZVGI64(args, 5);
    if (argc >= 7) c.expiry = ZVGI32(args, 6);
    return c;
}

// The source a getter asks about, configurable or call_later; null after
// its message (not found) or silently (a built-in source).
CConfigurableTimeSource* ConfigurableArg(RValue* args) {
    const int32_t index = ZVGI32(args, 0);
    CTimeSource* s = TimeSource_Find(index);
    if (s == nullptr) {
        NotFound(index);
        return nullptr;
    }
    // static_cast checks nothing at run time, so the kind has to be tested before the cast.
    return s->IsConfigurable() ? static_cast<CConfigurableTimeSource*>(s) : nullptr;
}

// A getter's answer: the failure value -1 reads as undefined.
void SetGetterResult(RValue& result, double value) {
    // The test looks at the value alone, so a getter that answers through here can never report a
    // real -1.
    if (value == -1.0) SetUndefined(result);
    else Builtin_SetNumber(result, value);
}

TW_BUILTIN(F_time_source_create) {
    // Preset to the failure answer, which holds for every early return below.
    Builtin_SetNumber(result, -1);
    if (argc < 4 || argc > 7) {
        Error_Raise("time_source_create: 4-7 arguments are required");
        return;
    }
    const int32_t parentIndex = ZVGI32(args, 0);
    CTimeSource* parent = TimeSource_Find(parentIndex);
    if (parent == nullptr) {
        NotFound(parentIndex);
        return;
    }
    // Configured before it joins the tree: a refused value (raised as a
    // script error) leaves nothing behind.
    std::unique_ptr<CConfigurableTimeSource> s(new CConfigurableTimeSource(parent));
    // On refusal the unique_ptr deletes the source when the function returns; the parent has not
    // been told about it.
    if (!s->Configure(ReadConfig(argc, args))) {
        DebugConsole->Output("Error: Failed to create the time source\n");
        return;
    }
    // The index has to be read before release(), which empties the unique_ptr. The source is not
    // started here; that takes a call to time_source_start.
    Builtin_SetNumber(result, s->index);
    parent->AdoptChild(s.release());
}

TW_BUILTIN(F_time_source_destroy) {
    const int32_t index = ZVGI32(args, 0);
    // The argc test comes first, so a missing second argument is not read and means a
    // non-recursive destroy.
    const bool recursive = argc >= 2 && ZVGB(args, 1);
    CTimeSource* s = TimeSource_Find(index);
    if (s == nullptr) {
        NotFound(index);
        return;
    }
    if (recursive) {
        // While FindInCallback reports a source, nothing is deleted; the source is marked with
        // true, the recursive form. Otherwise the parent destroys it at once.
        if (s->FindInCallback() != nullptr) {
            s->MarkDestroyed(true);
            return;
        }
        s->GetParent()->DestroyChild(s);
        return;
    }
    if (!s->IsConfigurable()) {
        DebugConsole->Output("Error: Cannot destroy a built-in time source\n");
        return;
    }
    // Without the recursive flag, a branch has to be taken down from its leaves upwards.
    if (!s->children.empty()) {
        DebugConsole->Output("Error: Cannot destroy the time source (index %d) until its children have been destroyed\n",
                             index);
        return;
    }
    auto* c = static_cast<CConfigurableTimeSource*>(s);
    // Removing a source inside its own callback would delete the object whose code is still on the
    // call stack, so it is only marked.
    if (c->inCallback) c->MarkDestroyed(false);
    else c->parent->RemoveChild(c);
}

// The source named by the first argument when it has a state; else null,
// with the report.
CStatefulTimeSource* StatefulArg(RValue* args) {
    const int32_t index = ZVGI32(args, 0);
    CTimeSource* s = TimeSource_Find(index);
    if (s == nullptr) {
        NotFound(index);
        return nullptr;
    }
    // This is a wider test than IsConfigurable: a built-in source that has a state passes here,
    // but not in ConfigurableArg.
    if (!s->IsStateful()) {
        DebugConsole->Output("Error: Cannot change the state of a stateless built-in time source\n");
        return nullptr;
    }
    return static_cast<CStatefulTimeSource*>(s);
}

// The source named by the first argument when a script made it; else null,
// with the report (refusal: what a built-in source cannot do).
CConfigurableTimeSource* ConfigurableArg(RValue* args, const char* refusal) {
    // Unlike the one-argument overload used by the getters, this one also reports a built-in
    // source. The refusal word completes the message: "stop" gives "Cannot stop a built-in time
    // source".
    const int32_t index = ZVGI32(args, 0);
    CTimeSource* s = TimeSource_Find(index);
    if (s == nullptr) {
        NotFound(index);
        return nullptr;
    }
    if (!s->IsConfigurable()) {
        DebugConsole->Output("Error: Cannot %s a built-in time source\n", refusal);
        return nullptr;
    }
    return static_cast<CConfigurableTimeSource*>(s);
}

TW_BUILTIN(F_time_source_start) {
    if (CStatefulTimeSource* s = StatefulArg(args)) s->Start();
}

TW_BUILTIN(F_time_source_stop) {
    // Stop and reset need a configurable source, while start, pause and resume accept any source
    // with a state.
    if (CConfigurableTimeSource* s = ConfigurableArg(args, "stop")) s->StopTree();
}

// Pause and resume: a stateful source and every descendant.
void ChangeTree(RValue* args, int32_t from, int32_t to) {
    CStatefulTimeSource* s = StatefulArg(args);
    if (s == nullptr) return;
    // The state changes only if it equals from, so pausing leaves a stopped source alone and
    // resuming does not start one that was never paused. The children are visited even when this
    // source did not change.
    if (s->state == from) s->state = to;
    for (CConfigurableTimeSource* c : s->children) c->SetTreeState(from, to);
}

TW_BUILTIN(F_time_source_pause) { ChangeTree(args, TIME_SOURCE_ACTIVE, TIME_SOURCE_PAUSED); }
TW_BUILTIN(F_time_source_resume) { ChangeTree(args, TIME_SOURCE_PAUSED, TIME_SOURCE_ACTIVE); }

TW_BUILTIN(F_time_source_reset) {
    if (CConfigurableTimeSource* s = ConfigurableArg(args, "reset")) s->Reset();
}

TW_BUILTIN(F_time_source_reconfigure) {
    if (argc < 4 || argc > 7) {
        Error_Raise("time_source_reconfigure: 4-7 arguments are required");
        return;
    }
    // Takes the same argument layout as create, except that the first argument names the source
    // itself and not a parent.
    if (CConfigurableTimeSource* s = ConfigurableArg(args, "reset")) s->Configure(ReadConfig(argc, args));
}

TW_BUILTIN(F_time_source_get_period) {
    SetUndefined(result);
    // With units of seconds the stored period counts millionths: 1500000 answers 1.5. With other
    // units the stored number is returned unchanged.
    if (CConfigurableTimeSource* s = ConfigurableArg(args))
        SetGetterResult(result, s->units == TIME_SOURCE_SECONDS ? static_cast<double>(s->period) / 1000000.0
                                                                : static_cast<double>(s->period));
}

TW_BUILTIN(F_time_source_get_reps_completed) {
    SetUndefined(result);
    if (CConfigurableTimeSource* s = ConfigurableArg(args))
        SetGetterResult(result, static_cast<double>(s->repetitionsCompleted));
}

TW_BUILTIN(F_time_source_get_reps_remaining) {
    SetUndefined(result);
    if (CConfigurableTimeSource* s = ConfigurableArg(args))
        SetGetterResult(result, static_cast<double>(s->repetitionsLeft));
}

TW_BUILTIN(F_time_source_get_units) {
    SetUndefined(result);
    if (CConfigurableTimeSource* s = ConfigurableArg(args)) SetGetterResult(result, s->units);
}

TW_BUILTIN(F_time_source_get_time_remaining) {
    SetUndefined(result);
    CConfigurableTimeSource* s = ConfigurableArg(args);
    if (s == nullptr) return;
    // Elapsed time may have passed the period, so the difference is held at 0. In seconds, a
    // period of 500000 with 200000 elapsed leaves 300000 and answers 0.3; with 620000 elapsed it
    // answers 0.
    const int64_t left = s->period > s->elapsed ? s->period - s->elapsed : 0;
    SetGetterResult(result, s->units == TIME_SOURCE_SECONDS ? static_cast<double>(left) / 1000000.0
                                                            : static_cast<double>(left));
}

TW_BUILTIN(F_time_source_get_state) {
    SetUndefined(result);
    const int32_t index = ZVGI32(args, 0);
    CTimeSource* s = TimeSource_Find(index);
    if (s == nullptr) return NotFound(index);
    // A stateless source keeps the undefined set above, without a message.
    if (s->IsStateful()) SetGetterResult(result, static_cast<CStatefulTimeSource*>(s)->state);
}

TW_BUILTIN(F_time_source_get_parent) {
    SetUndefined(result);
    if (CConfigurableTimeSource* s = ConfigurableArg(args)) SetGetterResult(result, s->parent->index);
}

TW_BUILTIN(F_time_source_get_children) {
    const int32_t index = ZVGI32(args, 0);
    CTimeSource* s = TimeSource_Find(index);
    if (s == nullptr) return NotFound(index);
    RValue_Destroy(&result);
    result.kind = VALUE_ARRAY;
    result.flags = 0;
    result.arr = Array_Create(static_cast<int32_t>(s->children.size()));
    // Lists direct children only, by index. Just the number field is written, which relies on
    // Array_Create giving elements that already read as numbers.
    for (size_t i = 0; i < s->children.size(); ++i) result.arr->items[i].real = s->children[i]->index;
}

TW_BUILTIN(F_time_source_exists) { Builtin_SetBool(result, TimeSource_Find(ZVGI32(args, 0)) != nullptr); }

// 60 / x both ways: beats per minute and seconds per beat.
TW_BUILTIN(F_time_bpm_convert) {
    const double x = ZVGR(args, 0);
    // The formula is its own inverse: 120 beats per minute give 0.5 seconds, and 0.5 seconds give
    // 120. Zero, negative numbers and NaN fail the comparison and answer infinity, so there is no
    // division by zero.
    Builtin_SetNumber(result, x > 0.0 ? 60.0 / x : std::numeric_limits<double>::infinity());
}

TW_BUILTIN(F_call_later) {
    Builtin_SetNumber(result, -1);
    if (argc < 3) {
        DebugConsole->Output("Error: Failed to create the time source\n");
        return;
    }
    TimeSourceConfig config;
    config.period = ZVGR(args, 0);
    config.units = ZVGI32(args, 1);
    config.callback = &args[2];
    // The conditional covers the whole && expression: a true fourth argument gives -1 repetitions,
    // while false or missing gives a single one.
    config.reps = argc >= 4 && ZVGB(args, 3) ? -1 : 1;
    config.expiry = 1;
    CTimeSource* root = TimeSource_CallLaterRoot();
    std::unique_ptr<CConfigurableTimeSource> s(new CSelfDestructingTimeSource(root));
    if (!s->Configure(config)) {
        DebugConsole->Output("Error: Failed to create the time source\n");
        return;
    }
    // Unlike time_source_create, the source is started here, since the script makes no further
    // call to set it going. This happens only after Configure has accepted the values.
    s->Start();
    Builtin_SetNumber(result, s->index);
    root->AdoptChild(s.release());
}

TW_BUILTIN(F_call_cancel) {
    const int32_t index = ZVGI32(args, 0);
    // Uses the call_later lookup, not the TimeSource_Find of the time_source builtins.
    CTimeSource* s = TimeSource_FindCallLater(index);
    if (s == nullptr) return NotFound(index);
    if (!s->IsConfigurable()) {
        DebugConsole->Output("Error: Cannot destroy a built-in time source\n");
        return;
    }
    auto* c = static_cast<CConfigurableTimeSource*>(s);
    // A callback may cancel its own call, so the same rule applies as in time_source_destroy: mark
    // while it runs, remove otherwise.
    if (c->inCallback) c->MarkDestroyed(false);
    else c->parent->RemoveChild(c);
}

}  // namespace

void InitTimeSourceFunctions() {
    // The builtins registered with -1 take a varying number of arguments and test argc themselves.
    Function_Add("time_source_create", F_time_source_create, -1, 0);
    Function_Add("time_source_destroy", F_time_source_destroy, -1, 0);
    Function_Add("time_source_start", F_time_source_start, 1, 0);
    Function_Add("time_source_stop", F_time_source_stop, 1, 0);
    Function_Add("time_source_pause", F_time_source_pause, 1, 0);
    Function_Add("time_source_resume", F_time_source_resume, 1, 0);
    Function_Add("time_source_reset", F_time_source_reset, 1, 0);
    Function_Add("time_source_reconfigure", F_time_source_reconfigure, -1, 0);
    Function_Add("time_source_get_period", F_time_source_get_period, 1, 0);
    Function_Add("time_source_get_reps_completed", F_time_source_get_reps_completed, 1, 0);
    Function_Add("time_source_get_reps_remaining", F_time_source_get_reps_remaining, 1, 0);
    Function_Add("time_source_get_units", F_time_source_get_units, 1, 0);
    Function_Add("time_source_get_time_remaining", F_time_source_get_time_remaining, 1, 0);
    Function_Add("time_source_get_state", F_time_source_get_state, 1, 0);
    Function_Add("time_source_get_parent", F_time_source_get_parent, 1, 0);
    Function_Add("time_source_get_children", F_time_source_get_children, 1, 0);
    Function_Add("time_source_exists", F_time_source_exists, 1, 0);
    // Both names share one function because the conversion is the same in either direction.
    Function_Add("time_seconds_to_bpm", F_time_bpm_convert, 1, 0);
    Function_Add("time_bpm_to_seconds", F_time_bpm_convert, 1, 0);
    Function_Add("call_later", F_call_later, -1, 0);
    Function_Add("call_cancel", F_call_cancel, 1, 0);
}
