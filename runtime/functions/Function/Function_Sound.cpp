/*
 * Bridges script calls to the audio engine: a handler unpacks its arguments by index with the ZVG
 * readers, forwards them to the engine, and writes any answer into result. The common handler
 * shape goes through Runs, so under "-noaudio" or with too few arguments it does nothing and
 * result stays as the caller left it. Three of the play functions and effect creation raise an
 * error for a short call instead. Those three build an AudioPlayParams, add the optional tail
 * through ReadOptional and pass it to Audio_PlaySound. The only data kept here is the constant
 * table that InitSoundFunctions walks to register handlers under their script names.
 */
#include "functions/Function/Function_Sound.h"

#include <cmath>
#include <vector>

#include "audio/Audio_Controls.h"
#include "audio/Audio_Emitter.h"
#include "audio/Audio_Group.h"
#include "audio/Audio_Sound.h"
#include "audio/Audio_System.h"
#include "audio/Audio_Voice.h"
#include "audio/effects/AudioEffectStruct.h"
#include "audio/effects/Audio_Bus.h"
#include "core/Array.h"
#include "core/Console.h"
#include "core/Error.h"
#include "core/Fetch.h"
#include "core/ObjectBase.h"
#include "script/BuiltinResult.h"

namespace {

// ---- results ----

void SetReal(RValue& result, double value) { Builtin_SetNumber(result, value); }

// Stores a true int32 value rather than a real. The old value is released first, since its kind
// and payload are about to be overwritten, and bits is cleared before i32 is written so that
// nothing of the old payload stays beside the number.
void SetInt32(RValue& result, int32_t value) {
    RValue_Destroy(&result);
    result.bits = 0;
    result.i32 = value;
    result.flags = 0;
    result.kind = VALUE_INT32;
}

// A struct result; a null object leaves undefined.
void SetStruct(RValue& result, ZVObjectBase* object) {
    RValue_Destroy(&result);
    result.flags = 0;
    if (object != nullptr) {
        // The pointer is stored as it is; no reference is taken at this point.
        result.obj = object;
        result.kind = VALUE_STRUCT;
    } else {
        // Undefined still gets a cleared payload, so no stale pointer remains behind the kind.
        result.bits = 0;
        result.kind = VALUE_UNDEFINED;
    }
}

// An array of numbers (reals, or int32 values).
template <typename T>
void SetArray(RValue& result, const std::vector<T>& items, bool asInt32) {
    // An empty vector still produces an array, of size 0, so a script can ask for its length
    // without testing for undefined first.
    RValue_Destroy(&result);
    RefDynamicArrayOfRValue* array = Array_Create(static_cast<int32_t>(items.size()));
    for (size_t i = 0; i < items.size(); ++i) {
        RValue& item = array->items[i];
        item.flags = 0;
        // The script sees a different value kind for the same number: an item 7 becomes the int32
        // 7 when asInt32 is set and the real 7.0 otherwise.
        if (asInt32) {
            item.bits = 0;
            item.i32 = static_cast<int32_t>(items[i]);
            item.kind = VALUE_INT32;
        } else {
            item.InitReal(static_cast<double>(items[i]));
        }
    }
    // The array is attached to result only once its items are filled, and the kind is set last,
    // after the pointer it describes.
    result.arr = array;
    result.flags = 0;
    result.kind = VALUE_ARRAY;
}

// ---- arguments ----

bool IsUndefined(const RValue& v) { return v.Kind() == VALUE_UNDEFINED; }

// An optional gain, offset or pitch: its value when above 0, else 0; an
// undefined argument keeps the request's default.
void ReadPositive(const RValue* args, int i, float* out) {
    // Returning without touching out is what keeps the default, so the caller must have filled the
    // request before this runs.
    if (IsUndefined(args[i])) return;
    // The test is written as "above 0", so -0.5 gives 0 and so does NaN, for which the comparison
    // is false.
    const double v = ZVGR(args, i);
    *out = v > 0.0 ? static_cast<float>(v) : 0.0f;
}

// The optional tail of a play request from argument `first` on (gain,
// offset, pitch, listener mask), read only when the count is first + 1 to
// first + 4; longer calls read none of them.
void ReadOptional(AudioPlayParams* p, const RValue* args, int argc, int first) {
    // For audio_play_sound first is 3: a call with 5 arguments has extra = 2 and reads the offset
    // from args[4] and the gain from args[3], leaving pitch and mask at their defaults. With 8
    // arguments extra is 5 and the tail is skipped.
    const int extra = argc - first;
    if (extra < 1 || extra > 4) return;
    // The mask is read as unsigned so that bit 31 can be given as a positive number, then kept as
    // the same bits in an int32. Unlike the three floats it has no clamp, so its undefined test is
    // made here.
    if (extra == 4 && !IsUndefined(args[first + 3])) p->listenerMask = static_cast<int32_t>(ZVGU32(args, first + 3));
    // These tests fall through on purpose: each further argument implies the ones before it, so
    // extra = 3 reads pitch, offset and gain. The gain needs no test because extra is at least 1
    // here.
    if (extra >= 3) ReadPositive(args, first + 2, &p->pitch);
    if (extra >= 2) ReadPositive(args, first + 1, &p->offset);
    ReadPositive(args, first, &p->gain);
}

// Whether a handler of the common pattern runs: not under "-noaudio", and
// only with the arguments it reads (a short call leaves the result alone).
bool Runs(int argc, int needed) { return !Audio_NoAudio() && Builtin_HasArgs(argc, needed); }

// Checks the kind tag before the static_cast, because the cast itself verifies nothing and another
// kind of struct would be treated as a bus. Null covers both a null object and a struct of another
// kind, and callers must test for it.
AudioBus* BusArg(const RValue* args, int i) {
    ZVObjectBase* object = ZVGStruct(args, i);
    return object != nullptr && object->objectKind == OBJECT_KIND_AUDIO_BUS ? static_cast<AudioBus*>(object) : nullptr;
}

// Only writes the console line; a caller that owes the script a value has to set result itself.
void Deprecated(const char* name) { DebugConsole->Output("%s :: deprecated function\n", name); }

}  // namespace

// ---- play and control ----

TW_BUILTIN(F_audio_play_sound) {
    // Tested before the argument count, so under "-noaudio" even a short call returns quietly
    // instead of raising the error below.
    if (Audio_NoAudio()) return;
    if (argc < 3) {
        Error_Raise("audio_play_sound requires at least 3 arguments");
        return;
    }
    // The fixed arguments are 0 to 2, which is why the optional tail starts at 3. Calls with 4 to
    // 7 arguments use the tail; a longer one still plays, with the defaults.
    AudioPlayParams p = AudioPlayParams::Plain(ZVGI32(args, 0), static_cast<float>(ZVGR(args, 1)), ZVGB(args, 2));
    ReadOptional(&p, args, argc, 3);
    SetReal(result, Audio_PlaySound(p));
}

TW_BUILTIN(F_audio_play_sound_on) {
    if (Audio_NoAudio()) return;
    if (argc < 4) {
        Error_Raise("audio_play_sound_on requires at least 4 arguments");
        return;
    }
    // Here the flag comes before the float, the reverse of audio_play_sound, and there is one more
    // integer in front, so the tail starts at 4.
    AudioPlayParams p =
        AudioPlayParams::On(ZVGI32(args, 0), ZVGI32(args, 1), ZVGB(args, 2), static_cast<float>(ZVGR(args, 3)));
    ReadOptional(&p, args, argc, 4);
    SetReal(result, Audio_PlaySound(p));
}

TW_BUILTIN(F_audio_play_sound_at) {
    if (Audio_NoAudio()) return;
    if (argc < 9) {
        Error_Raise("audio_play_sound_at requires at least 9 arguments");
        return;
    }
    // The script order differs from the order At takes: arguments 7 and 8 move up behind the
    // sound, and the six floats 1 to 6 follow. Reordering either side alone would still compile,
    // since the types convert silently.
    AudioPlayParams p = AudioPlayParams::At(ZVGI32(args, 0), ZVGB(args, 7), static_cast<float>(ZVGR(args, 8)),
                                            static_cast<float>(ZVGR(args, 1)), static_cast<float>(ZVGR(args, 2)),
                                            static_cast<float>(ZVGR(args, 3)), static_cast<float>(ZVGR(args, 4)),
                                            static_cast<float>(ZVGR(args, 5)), static_cast<float>(ZVGR(args, 6)));
    // Nine fixed arguments put the tail at 9, so it is read for calls with 10 to 13 arguments.
    ReadOptional(&p, args, argc, 9);
    SetReal(result, Audio_PlaySound(p));
}

// Hands the whole value to FromStruct, so the optional settings do not pass through ReadOptional
// or its clamping. A call without arguments is ignored, not reported as an error.
TW_BUILTIN(F_audio_play_sound_ext) {
    if (!Runs(argc, 1)) return;
    SetReal(result, Audio_PlaySound(AudioPlayParams::FromStruct(args[0])));
}

TW_BUILTIN(F_audio_stop_sound) {
    if (Runs(argc, 1)) Audio_StopSound(ZVGI32(args, 0));
}
TW_BUILTIN(F_audio_pause_sound) {
    if (Runs(argc, 1)) Audio_PauseSound(ZVGI32(args, 0));
}
TW_BUILTIN(F_audio_resume_sound) {
    if (Runs(argc, 1)) Audio_ResumeSound(ZVGI32(args, 0));
}
TW_BUILTIN(F_audio_pause_all) {
    if (Runs(argc, 0)) Audio_PauseAll();
}
TW_BUILTIN(F_audio_resume_all) {
    if (Runs(argc, 0)) Audio_ResumeAll();
}
TW_BUILTIN(F_audio_stop_all) {
    if (Runs(argc, 0)) Audio_StopAll(false);
}
// The answer goes out as the real 1 or 0, not as a bool value; the paused and exists queries below
// do the same, while audio_sound_get_loop returns a real bool kind.
TW_BUILTIN(F_audio_is_playing) {
    if (Runs(argc, 1)) SetReal(result, Audio_IsPlaying(ZVGI32(args, 0)) ? 1.0 : 0.0);
}
TW_BUILTIN(F_audio_is_paused) {
    if (Runs(argc, 1)) SetReal(result, Audio_IsPaused(ZVGI32(args, 0)) ? 1.0 : 0.0);
}
TW_BUILTIN(F_audio_exists) {
    if (Runs(argc, 1)) SetReal(result, Audio_SoundExists(ZVGI32(args, 0)) ? 1.0 : 0.0);
}
// Answers under "-noaudio" too (no sound exists then).
TW_BUILTIN(F_audio_sound_is_playable) {
    if (!Builtin_HasArgs(argc, 1)) return;
    SetReal(result, Audio_SoundExists(ZVGI32(args, 0)) ? 1.0 : 0.0);
}
TW_BUILTIN(F_audio_get_type) {
    if (Runs(argc, 1)) SetReal(result, Audio_GetType(ZVGI32(args, 0)));
}
TW_BUILTIN(F_audio_get_name) {
    if (Runs(argc, 1)) Builtin_SetString(result, Audio_GetName(ZVGI32(args, 0)));
}
TW_BUILTIN(F_audio_sound_length) {
    if (Runs(argc, 1)) SetReal(result, Audio_SoundLength(ZVGI32(args, 0)));
}
TW_BUILTIN(F_audio_sound_gain) {
    // The third argument is read as an integer and only then widened to float, so a fraction in it
    // does not reach the engine. The gain in argument 1 keeps its fraction.
    if (Runs(argc, 3)) Audio_SoundSetGain(ZVGI32(args, 0), ZVGF(args, 1), static_cast<float>(ZVGI32(args, 2)));
}
TW_BUILTIN(F_audio_sound_get_gain) {
    if (Runs(argc, 1)) SetReal(result, Audio_SoundGetGain(ZVGI32(args, 0)));
}
TW_BUILTIN(F_audio_sound_pitch) {
    if (Runs(argc, 2)) Audio_SoundSetPitch(ZVGI32(args, 0), ZVGF(args, 1));
}
TW_BUILTIN(F_audio_sound_get_pitch) {
    if (Runs(argc, 1)) SetReal(result, Audio_SoundGetPitch(ZVGI32(args, 0)));
}
TW_BUILTIN(F_audio_sound_set_track_position) {
    if (Runs(argc, 2)) Audio_SoundSetTrackPosition(ZVGI32(args, 0), ZVGF(args, 1));
}
TW_BUILTIN(F_audio_sound_get_track_position) {
    if (Runs(argc, 1)) SetReal(result, Audio_SoundGetTrackPosition(ZVGI32(args, 0)));
}
TW_BUILTIN(F_audio_sound_loop) {
    if (Runs(argc, 2)) Audio_SoundSetLoop(ZVGI32(args, 0), ZVGB(args, 1));
}
TW_BUILTIN(F_audio_sound_get_loop) {
    if (Runs(argc, 1)) Builtin_SetBool(result, Audio_SoundGetLoop(ZVGI32(args, 0)));
}
TW_BUILTIN(F_audio_sound_loop_start) {
    // The loop points are read as doubles, where the track position above is read as a float, so
    // no precision is dropped at this step.
    if (Runs(argc, 2)) Audio_SoundSetLoopStart(ZVGI32(args, 0), ZVGR(args, 1));
}
TW_BUILTIN(F_audio_sound_get_loop_start) {
    if (Runs(argc, 1)) SetReal(result, Audio_SoundGetLoopStart(ZVGI32(args, 0)));
}
TW_BUILTIN(F_audio_sound_loop_end) {
    if (Runs(argc, 2)) Audio_SoundSetLoopEnd(ZVGI32(args, 0), ZVGR(args, 1));
}
TW_BUILTIN(F_audio_sound_get_loop_end) {
    if (Runs(argc, 1)) SetReal(result, Audio_SoundGetLoopEnd(ZVGI32(args, 0)));
}
TW_BUILTIN(F_audio_sound_get_listener_mask) {
    // Going through uint32_t keeps a mask with bit 31 set positive: the int32 -2147483648 reaches
    // the script as 2147483648. Converting the signed value directly would show it negative.
    if (Runs(argc, 1)) SetReal(result, static_cast<uint32_t>(Audio_SoundGetListenerMask(ZVGI32(args, 0))));
}
TW_BUILTIN(F_audio_sound_set_listener_mask) {
    // The reverse of the getter: read as unsigned, then passed on as the same 32 bits, so a value
    // from the getter can be given back unchanged.
    if (Runs(argc, 2)) Audio_SoundSetListenerMask(ZVGI32(args, 0), static_cast<int32_t>(ZVGU32(args, 1)));
}
TW_BUILTIN(F_audio_sound_get_audio_group) {
    // The group is returned as an int32 value, not as a real like the other numeric sound queries.
    if (Runs(argc, 1)) SetInt32(result, Audio_SoundGetGroup(ZVGI32(args, 0)));
}

// ---- emitters ----

TW_BUILTIN(F_audio_emitter_create) {
    if (Runs(argc, 0)) SetInt32(result, Audio_CreateEmitter());
}
TW_BUILTIN(F_audio_emitter_free) {
    if (Runs(argc, 1)) Audio_FreeEmitter(ZVGI32(args, 0));
}
TW_BUILTIN(F_audio_emitter_exists) {
    if (Runs(argc, 1)) Builtin_SetBool(result, Audio_EmitterExists(ZVGI32(args, 0)));
}
TW_BUILTIN(F_audio_emitter_position) {
    if (Runs(argc, 4)) Audio_EmitterSetPosition(ZVGI32(args, 0), ZVGF(args, 1), ZVGF(args, 2), ZVGF(args, 3));
}
TW_BUILTIN(F_audio_emitter_velocity) {
    if (Runs(argc, 4)) Audio_EmitterSetVelocity(ZVGI32(args, 0), ZVGF(args, 1), ZVGF(args, 2), ZVGF(args, 3));
}
TW_BUILTIN(F_audio_emitter_falloff) {
    if (Runs(argc, 4)) Audio_EmitterSetFalloff(ZVGI32(args, 0), ZVGF(args, 1), ZVGF(args, 2), ZVGF(args, 3));
}
TW_BUILTIN(F_audio_emitter_gain) {
    if (Runs(argc, 2)) Audio_EmitterSetGain(ZVGI32(args, 0), ZVGF(args, 1));
}
TW_BUILTIN(F_audio_emitter_pitch) {
    if (Runs(argc, 2)) Audio_EmitterSetPitch(ZVGI32(args, 0), ZVGF(args, 1));
}
TW_BUILTIN(F_audio_emitter_get_x) {
    if (Runs(argc, 1)) SetReal(result, Audio_EmitterGetX(ZVGI32(args, 0)));
}
TW_BUILTIN(F_audio_emitter_get_y) {
    if (Runs(argc, 1)) SetReal(result, Audio_EmitterGetY(ZVGI32(args, 0)));
}
TW_BUILTIN(F_audio_emitter_get_z) {
    if (Runs(argc, 1)) SetReal(result, Audio_EmitterGetZ(ZVGI32(args, 0)));
}
TW_BUILTIN(F_audio_emitter_get_vx) {
    if (Runs(argc, 1)) SetReal(result, Audio_EmitterGetVX(ZVGI32(args, 0)));
}
TW_BUILTIN(F_audio_emitter_get_vy) {
    if (Runs(argc, 1)) SetReal(result, Audio_EmitterGetVY(ZVGI32(args, 0)));
}
TW_BUILTIN(F_audio_emitter_get_vz) {
    if (Runs(argc, 1)) SetReal(result, Audio_EmitterGetVZ(ZVGI32(args, 0)));
}
TW_BUILTIN(F_audio_emitter_get_gain) {
    if (Runs(argc, 1)) SetReal(result, Audio_EmitterGetGain(ZVGI32(args, 0)));
}
TW_BUILTIN(F_audio_emitter_get_pitch) {
    if (Runs(argc, 1)) SetReal(result, Audio_EmitterGetPitch(ZVGI32(args, 0)));
}
TW_BUILTIN(F_audio_emitter_get_listener_mask) {
    if (Runs(argc, 1)) SetInt32(result, Audio_EmitterGetListenerMask(ZVGI32(args, 0)));
}
TW_BUILTIN(F_audio_emitter_set_listener_mask) {
    if (Runs(argc, 2)) Audio_EmitterSetListenerMask(ZVGI32(args, 0), ZVGI32(args, 1));
}
TW_BUILTIN(F_audio_emitter_get_bus) {
    // When the lookup gives a null bus, SetStruct turns it into undefined, so the script always
    // receives a value here once Runs has passed.
    if (Runs(argc, 1)) SetStruct(result, Audio_EmitterGetBus(ZVGI32(args, 0)));
}
TW_BUILTIN(F_audio_emitter_bus) {
    if (!Runs(argc, 2)) return;
    AudioBus* bus = BusArg(args, 1);
    // An argument that is not a bus is ignored without an error, and the emitter keeps the bus it
    // had.
    if (bus != nullptr) Audio_EmitterSetBus(ZVGI32(args, 0), bus);
}

// ---- buses and effects ----

TW_BUILTIN(F_audio_bus_create) {
    if (!Runs(argc, 0)) return;
    AudioMixer* mixer = AudioMixer_Get();
    // Without a mixer, result is left alone rather than set to undefined; SetStruct is reached
    // only when there is a mixer to create the bus.
    if (mixer != nullptr) SetStruct(result, mixer->CreateBus());
}
TW_BUILTIN(F_audio_bus_get_emitters) {
    if (!Runs(argc, 1)) return;
    AudioBus* bus = BusArg(args, 0);
    // A struct that is not a bus answers with an empty array. The false makes the emitter ids
    // reals, so id 3 is read by the script as 3.0.
    SetArray(result, bus != nullptr ? Audio_BusGetEmitters(bus) : std::vector<int32_t>{}, false);
}
TW_BUILTIN(F_audio_bus_clear_emitters) {
    if (!Runs(argc, 1)) return;
    AudioBus* bus = BusArg(args, 0);
    // Nothing is cleared and no error is raised when the argument is not a bus.
    if (bus != nullptr) Audio_BusClearEmitters(bus);
}
TW_BUILTIN(F_audio_effect_create) {
    if (Audio_NoAudio()) return;
    if (argc < 1) {
        Error_Raise("audio_effect_create requires at least 1 argument");
        return;
    }
    // The count is tested before args[1] is looked at, since a call with one argument has no such
    // element. A missing and an undefined second argument both mean null options.
    ZVObjectBase* options = argc >= 2 && !IsUndefined(args[1]) ? ZVGStruct(args, 1) : nullptr;
    // A null effect becomes undefined through SetStruct, so a script can test the result for
    // failure.
    SetStruct(result, AudioEffectStruct_Create(ZVGU32(args, 0), options));
}

// ---- the listener and the system ----

TW_BUILTIN(F_audio_listener_position) {
    // This form and the velocity and orientation forms below have no index argument and act on
    // listener 0. The "set" forms further down take the index first, which shifts each coordinate
    // by one place.
    if (Runs(argc, 3)) Audio_ListenerSetPosition(0, ZVGF(args, 0), ZVGF(args, 1), ZVGF(args, 2));
}
TW_BUILTIN(F_audio_listener_velocity) {
    if (Runs(argc, 3)) Audio_ListenerSetVelocity(0, ZVGF(args, 0), ZVGF(args, 1), ZVGF(args, 2));
}
TW_BUILTIN(F_audio_listener_orientation) {
    // Six floats are passed straight through in script order; they are neither normalised nor
    // checked at this point.
    if (Runs(argc, 6))
        Audio_ListenerSetOrientation(0, ZVGF(args, 0), ZVGF(args, 1), ZVGF(args, 2), ZVGF(args, 3), ZVGF(args, 4),
                                     ZVGF(args, 5));
}
TW_BUILTIN(F_audio_listener_set_position) {
    if (Runs(argc, 4)) Audio_ListenerSetPosition(ZVGI32(args, 0), ZVGF(args, 1), ZVGF(args, 2), ZVGF(args, 3));
}
TW_BUILTIN(F_audio_listener_set_velocity) {
    if (Runs(argc, 4)) Audio_ListenerSetVelocity(ZVGI32(args, 0), ZVGF(args, 1), ZVGF(args, 2), ZVGF(args, 3));
}
TW_BUILTIN(F_audio_listener_set_orientation) {
    if (Runs(argc, 7))
        Audio_ListenerSetOrientation(ZVGI32(args, 0), ZVGF(args, 1), ZVGF(args, 2), ZVGF(args, 3), ZVGF(args, 4),
                                     ZVGF(args, 5), ZVGF(args, 6));
}
TW_BUILTIN(F_audio_listener_get_data) {
    if (Runs(argc, 1)) SetReal(result, Audio_ListenerGetData(ZVGI32(args, 0)));
}
// Registered without arguments: called so, it asks about listener 0.
TW_BUILTIN(F_audio_get_listener_info) {
    if (Runs(argc, 0)) SetReal(result, Audio_GetListenerInfo(argc >= 1 ? ZVGI32(args, 0) : 0));
}
TW_BUILTIN(F_audio_get_listener_count) {
    // A constant: the engine is not asked, so this answer does not follow any change made
    // elsewhere in the audio code.
    if (Runs(argc, 0)) SetReal(result, 1.0);
}
TW_BUILTIN(F_audio_get_listener_mask) {
    // Widened through uint32_t for the same reason as the sound mask: a mask with all bits set
    // reads as 4294967295 instead of -1.
    if (Runs(argc, 0)) SetReal(result, static_cast<uint32_t>(Audio_GetListenerMask()));
}
TW_BUILTIN(F_audio_set_listener_mask) {
    if (Runs(argc, 1)) Audio_SetListenerMask(static_cast<int32_t>(ZVGU32(args, 0)));
}
TW_BUILTIN(F_audio_master_gain) {
    // The short form of audio_set_master_gain, with the listener index fixed at 0.
    if (Runs(argc, 1)) Audio_SetMasterGain(0, ZVGF(args, 0));
}
TW_BUILTIN(F_audio_set_master_gain) {
    if (Runs(argc, 2)) Audio_SetMasterGain(ZVGI32(args, 0), ZVGF(args, 1));
}
TW_BUILTIN(F_audio_get_master_gain) {
    if (Runs(argc, 1)) SetReal(result, Audio_GetMasterGain(ZVGI32(args, 0)));
}
TW_BUILTIN(F_audio_falloff_set_model) {
    if (Runs(argc, 1)) Audio_SetFalloffModel(ZVGI32(args, 0));
}
TW_BUILTIN(F_audio_channel_num) {
    if (Runs(argc, 1)) Audio_SetChannelCount(ZVGI32(args, 0));
}
TW_BUILTIN(F_audio_system) {
    if (Runs(argc, 0)) SetReal(result, Audio_System());
}
// This query and the next skip Runs, so they answer true under "-noaudio" as well and with any
// argument count.
TW_BUILTIN(F_audio_system_is_available) { Builtin_SetBool(result, true); }
TW_BUILTIN(F_audio_system_is_initialised) { Builtin_SetBool(result, true); }
TW_BUILTIN(F_audio_debug) {
    // The switch is a comparison with 0, so 0.2 turns debugging on, while 0 and negative numbers
    // turn it off.
    if (Runs(argc, 1)) Audio_SetDebug(ZVGR(args, 0) > 0.0);
}

// ---- audio groups ----

TW_BUILTIN(F_audio_group_load) {
    // The 1 or 0 reports what the start request returned. Whether the group is loaded, and how far
    // it has got, are asked separately through audio_group_is_loaded and
    // audio_group_load_progress.
    if (Runs(argc, 1)) SetReal(result, AudioGroup_StartLoad(ZVGI32(args, 0)) ? 1.0 : 0.0);
}
TW_BUILTIN(F_audio_group_unload) {
    if (Runs(argc, 1)) SetReal(result, AudioGroup_Unload(ZVGI32(args, 0)) ? 1.0 : 0.0);
}
TW_BUILTIN(F_audio_group_is_loaded) {
    if (Runs(argc, 1)) SetReal(result, AudioGroup_IsLoaded(ZVGI32(args, 0)) ? 1.0 : 0.0);
}
TW_BUILTIN(F_audio_group_load_progress) {
    if (Runs(argc, 1)) SetReal(result, AudioGroup_LoadProgress(ZVGI32(args, 0)));
}
TW_BUILTIN(F_audio_group_name) {
    if (Runs(argc, 1)) Builtin_SetString(result, AudioGroup_GetName(ZVGI32(args, 0)));
}
TW_BUILTIN(F_audio_group_stop_all) {
    if (Runs(argc, 1)) AudioGroup_StopAll(ZVGI32(args, 0));
}
TW_BUILTIN(F_audio_group_set_gain) {
    // As with audio_sound_gain, the third argument passes through an integer and loses any
    // fraction before it becomes a float.
    if (Runs(argc, 3)) AudioGroup_SetGain(ZVGI32(args, 0), ZVGF(args, 1), static_cast<float>(ZVGI32(args, 2)));
}
TW_BUILTIN(F_audio_group_get_gain) {
    if (Runs(argc, 1)) SetReal(result, AudioGroup_GetGain(ZVGI32(args, 0)));
}
TW_BUILTIN(F_audio_group_get_assets) {
    // The true makes the asset ids int32 values, unlike the emitter ids of audio_bus_get_emitters,
    // which are reals.
    if (Runs(argc, 1)) SetArray(result, AudioGroup_GetAssets(ZVGI32(args, 0)), true);
}

// ---- the retired music functions: a console line each ----

TW_BUILTIN(F_audio_play_music) {
    // The retired functions skip the argument check, as they read no arguments; they stay
    // registered so that a script calling them gets a console line.
    if (!Audio_NoAudio()) Deprecated("audio_play_music");
}
TW_BUILTIN(F_audio_stop_music) {
    if (!Audio_NoAudio()) Deprecated("audio_stop_music");
}
TW_BUILTIN(F_audio_pause_music) {
    if (!Audio_NoAudio()) Deprecated("audio_pause_music");
}
TW_BUILTIN(F_audio_resume_music) {
    if (!Audio_NoAudio()) Deprecated("audio_resume_music");
}
TW_BUILTIN(F_audio_music_gain) {
    if (!Audio_NoAudio()) Deprecated("audio_music_gain");
}
TW_BUILTIN(F_audio_music_is_playing) {
    if (Audio_NoAudio()) return;
    Deprecated("audio_music_is_playing");
    // As a query it also owes the script a number, so it answers 0 after the console line. Under
    // "-noaudio" it returns earlier and leaves result alone.
    SetReal(result, 0.0);
}

// ---- decibels and the media command interpreter ----

TW_BUILTIN(F_lin_to_db) {
    // Amplitude ratio to decibels: 1 gives 0, 0.5 gives about -6.02 and 10 gives 20. There is no
    // clamp, so 0 gives minus infinity and a negative input gives NaN. Being behind Runs, it gives
    // no answer under "-noaudio" although it needs no audio.
    if (Runs(argc, 1)) SetReal(result, 20.0 * std::log10(ZVGR(args, 0)));
}
TW_BUILTIN(F_db_to_lin) {
    // The inverse of lin_to_db: 0 gives 1, 20 gives 10 and -6 gives about 0.501. The result is
    // never negative, so a sign cannot survive a round trip.
    if (Runs(argc, 1)) SetReal(result, std::pow(10.0, ZVGR(args, 0) / 20.0));
}
// There is no media command interpreter on this platform: every command
// fails, and a failed command leaves its reply empty, so the result is "".
// Answers under "-noaudio" too.
TW_BUILTIN(F_MCI_command) {
    if (!Builtin_HasArgs(argc, 1)) return;
    (void)ZVGS(args, 0);
    Builtin_SetString(result, "");
}

// ---- registration ----

void InitSoundFunctions() {
    struct Entry {
        const char* name;
        BuiltinHandler handler;
        // The argument count given at registration; -1 marks the handlers that accept a varying
        // number and check argc themselves, which are three play functions and
        // audio_effect_create.
        int argc;
    };
// Builds the script name and the handler name from one token, so the two cannot drift apart:
// TW_SOUND(lin_to_db, 1) becomes {"lin_to_db", F_lin_to_db, 1}. A handler must therefore be named
// F_ plus its script name.
#define TW_SOUND(name, count) {#name, F_##name, count}
    // The counts here are separate from those the handlers pass to Runs, so a handler that gains
    // or loses an argument needs both changed. With only the table updated, Runs would still test
    // for the old number.
    static const Entry kEntries[] = {
        TW_SOUND(audio_play_sound, -1),
        TW_SOUND(audio_play_sound_on, -1),
        TW_SOUND(audio_play_sound_at, -1),
        TW_SOUND(audio_play_sound_ext, 1),
        TW_SOUND(audio_stop_sound, 1),
        TW_SOUND(audio_pause_sound, 1),
        TW_SOUND(audio_resume_sound, 1),
        TW_SOUND(audio_pause_all, 0),
        TW_SOUND(audio_resume_all, 0),
        TW_SOUND(audio_stop_all, 0),
        TW_SOUND(audio_is_playing, 1),
        TW_SOUND(audio_is_paused, 1),
        TW_SOUND(audio_exists, 1),
        TW_SOUND(audio_sound_is_playable, 1),
        TW_SOUND(audio_get_type, 1),
        TW_SOUND(audio_get_name, 1),
        TW_SOUND(audio_sound_length, 1),
        TW_SOUND(audio_sound_gain, 3),
        TW_SOUND(audio_sound_get_gain, 1),
        TW_SOUND(audio_sound_pitch, 2),
        TW_SOUND(audio_sound_get_pitch, 1),
        TW_SOUND(audio_sound_set_track_position, 2),
        TW_SOUND(audio_sound_get_track_position, 1),
        TW_SOUND(audio_sound_loop, 2),
        TW_SOUND(audio_sound_get_loop, 1),
        TW_SOUND(audio_sound_loop_start, 2),
        TW_SOUND(audio_sound_get_loop_start, 1),
        TW_SOUND(audio_sound_loop_end, 2),
        TW_SOUND(audio_sound_get_loop_end, 1),
        TW_SOUND(audio_sound_get_listener_mask, 1),
        TW_SOUND(audio_sound_set_listener_mask, 2),
        TW_SOUND(audio_sound_get_audio_group, 1),
        TW_SOUND(audio_emitter_create, 0),
        TW_SOUND(audio_emitter_free, 1),
        TW_SOUND(audio_emitter_exists, 1),
        TW_SOUND(audio_emitter_position, 4),
        TW_SOUND(audio_emitter_velocity, 4),
        TW_SOUND(audio_emitter_falloff, 4),
        TW_SOUND(audio_emitter_gain, 2),
        TW_SOUND(audio_emitter_pitch, 2),
        TW_SOUND(audio_emitter_get_x, 1),
        TW_SOUND(audio_emitter_get_y, 1),
        TW_SOUND(audio_emitter_get_z, 1),
        TW_SOUND(audio_emitter_get_vx, 1),
        TW_SOUND(audio_emitter_get_vy, 1),
        TW_SOUND(audio_emitter_get_vz, 1),
        TW_SOUND(audio_emitter_get_gain, 1),
        TW_SOUND(audio_emitter_get_pitch, 1),
        TW_SOUND(audio_emitter_get_listener_mask, 1),
        TW_SOUND(audio_emitter_set_listener_mask, 2),
        TW_SOUND(audio_emitter_get_bus, 1),
        TW_SOUND(audio_emitter_bus, 2),
        TW_SOUND(audio_bus_create, 0),
        TW_SOUND(audio_bus_get_emitters, 1),
        TW_SOUND(audio_bus_clear_emitters, 1),
        TW_SOUND(audio_effect_create, -1),
        TW_SOUND(audio_listener_position, 3),
        TW_SOUND(audio_listener_velocity, 3),
        TW_SOUND(audio_listener_orientation, 6),
        TW_SOUND(audio_listener_set_position, 4),
        TW_SOUND(audio_listener_set_velocity, 4),
        TW_SOUND(audio_listener_set_orientation, 7),
        TW_SOUND(audio_listener_get_data, 1),
        TW_SOUND(audio_get_listener_info, 0),
        TW_SOUND(audio_get_listener_count, 0),
        TW_SOUND(audio_get_listener_mask, 0),
        TW_SOUND(audio_set_listener_mask, 1),
        TW_SOUND(audio_master_gain, 1),
        TW_SOUND(audio_set_master_gain, 2),
        TW_SOUND(audio_get_master_gain, 1),
        TW_SOUND(audio_falloff_set_model, 1),
        TW_SOUND(audio_channel_num, 1),
        TW_SOUND(audio_system, 0),
        TW_SOUND(audio_system_is_available, 0),
        TW_SOUND(audio_system_is_initialised, 0),
        TW_SOUND(audio_debug, 1),
        TW_SOUND(audio_group_load, 1),
        TW_SOUND(audio_group_unload, 1),
        TW_SOUND(audio_group_is_loaded, 1),
        TW_SOUND(audio_group_load_progress, 1),
        TW_SOUND(audio_group_name, 1),
        TW_SOUND(audio_group_stop_all, 1),
        TW_SOUND(audio_group_set_gain, 3),
        TW_SOUND(audio_group_get_gain, 1),
        TW_SOUND(audio_group_get_assets, 1),
        TW_SOUND(audio_create_buffer_sound, 6),
        TW_SOUND(audio_free_buffer_sound, 1),
        TW_SOUND(audio_create_play_queue, 3),
        TW_SOUND(audio_free_play_queue, 0),
        TW_SOUND(audio_queue_sound, 4),
        TW_SOUND(audio_create_stream, 1),
        TW_SOUND(audio_destroy_stream, 1),
        TW_SOUND(audio_create_sync_group, 1),
        TW_SOUND(audio_destroy_sync_group, 1),
        TW_SOUND(audio_play_in_sync_group, 4),
        TW_SOUND(audio_start_sync_group, 1),
        TW_SOUND(audio_stop_sync_group, 1),
        TW_SOUND(audio_pause_sync_group, 1),
        TW_SOUND(audio_resume_sync_group, 1),
        TW_SOUND(audio_sync_group_get_track_pos, 1),
        TW_SOUND(audio_sync_group_is_playing, 1),
        TW_SOUND(audio_sync_group_is_paused, 1),
        TW_SOUND(audio_sync_group_debug, 1),
        TW_SOUND(audio_start_recording, 1),
        TW_SOUND(audio_stop_recording, 1),
        TW_SOUND(audio_get_recorder_count, 0),
        TW_SOUND(audio_get_recorder_info, 1),
        TW_SOUND(audio_play_music, 2),
        TW_SOUND(audio_stop_music, 0),
        TW_SOUND(audio_pause_music, 0),
        TW_SOUND(audio_resume_music, 0),
        TW_SOUND(audio_music_gain, 2),
        TW_SOUND(audio_music_is_playing, 0),
        TW_SOUND(lin_to_db, 1),
        TW_SOUND(db_to_lin, 1),
        TW_SOUND(MCI_command, 1),
    };
#undef TW_SOUND
    // Adds the entries in table order.
    for (const Entry& e : kEntries) Function_Add(e.name, e.handler, e.argc, 0);
}
