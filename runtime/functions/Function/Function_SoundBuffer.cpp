// The sound builtins of buffer sounds, play queues, streams, sync groups and
// recording. Under "-noaudio" each returns at once (the result stays
// undefined) except audio_stop_recording; a call with fewer arguments than
// the handler reads leaves the result as it is.
#include "audio/Audio_BufferSound.h"
#include "audio/Audio_Recording.h"
#include "audio/Audio_System.h"
#include "core/Fetch.h"
#include "functions/Function/Function_Sound.h"

namespace {
// True when the handler must return without touching its result.
bool Skip(int argc, int needed) { return Audio_NoAudio() || !Builtin_HasArgs(argc, needed); }
}  // namespace

// Arguments are converted one by one into named locals, so they are read in script order. Written
// inside the call, C++ would leave the order of the conversions open.
TW_BUILTIN(F_audio_create_buffer_sound) {
    if (Skip(argc, 6)) return;
    const int32_t buffer = ZVGI32(args, 0), type = ZVGI32(args, 1), rate = ZVGI32(args, 2);
    const int32_t offset = ZVGI32(args, 3), length = ZVGI32(args, 4), channels = ZVGI32(args, 5);
    Builtin_SetNumber(result, Audio_CreateBufferSound(buffer, type, rate, offset, length, channels));
}

TW_BUILTIN(F_audio_free_buffer_sound) {
    if (Skip(argc, 1)) return;
    Builtin_SetNumber(result, Audio_FreeBufferSound(ZVGI32(args, 0)));
}

TW_BUILTIN(F_audio_create_play_queue) {
    if (Skip(argc, 3)) return;
    const int32_t type = ZVGI32(args, 0), rate = ZVGI32(args, 1), channels = ZVGI32(args, 2);
    Builtin_SetNumber(result, Audio_CreatePlayQueue(type, rate, channels));
}

TW_BUILTIN(F_audio_free_play_queue) {
    if (Skip(argc, 1)) return;
    Builtin_SetNumber(result, Audio_FreePlayQueue(ZVGI32(args, 0)));
}

// The queue comes first and the buffer second. All four values are int32_t, so the compiler would
// accept a swapped pair without a word.
TW_BUILTIN(F_audio_queue_sound) {
    if (Skip(argc, 4)) return;
    const int32_t queue = ZVGI32(args, 0), buffer = ZVGI32(args, 1), offset = ZVGI32(args, 2), length = ZVGI32(args, 3);
    Builtin_SetNumber(result, Audio_QueueBufferSound(queue, buffer, offset, length));
}

TW_BUILTIN(F_audio_create_stream) {
    if (Skip(argc, 1)) return;
    Builtin_SetNumber(result, Audio_CreateStream(ZVGS(args, 0)));
}

TW_BUILTIN(F_audio_destroy_stream) {
    if (Skip(argc, 1)) return;
    Builtin_SetNumber(result, Audio_DestroyStream(ZVGI32(args, 0)));
}

// The flag is read as a real and compared with 0.0: 0.5 and 1 give true, while 0, negative numbers
// and NaN give false.
TW_BUILTIN(F_audio_create_sync_group) {
    if (Skip(argc, 1)) return;
    Builtin_SetNumber(result, Audio_CreateSyncGroup(ZVGR(args, 0) > 0.0));
}

// Sets no result even when the back end is called, so the script sees whatever the result held on
// entry. The start, stop, pause, resume and debug handlers of sync groups do the same.
TW_BUILTIN(F_audio_destroy_sync_group) {
    if (Skip(argc, 1)) return;
    Audio_DestroySyncGroup(ZVGI32(args, 0));
}

TW_BUILTIN(F_audio_play_in_sync_group) {
    if (Skip(argc, 2)) return;
    const int32_t group = ZVGI32(args, 0), sound = ZVGI32(args, 1);
    Builtin_SetNumber(result, Audio_PlayInSyncGroup(group, sound));
}

TW_BUILTIN(F_audio_start_sync_group) {
    if (Skip(argc, 1)) return;
    Audio_StartSyncGroup(ZVGI32(args, 0));
}

TW_BUILTIN(F_audio_stop_sync_group) {
    if (Skip(argc, 1)) return;
    Audio_StopSyncGroup(ZVGI32(args, 0));
}

TW_BUILTIN(F_audio_pause_sync_group) {
    if (Skip(argc, 1)) return;
    Audio_PauseSyncGroup(ZVGI32(args, 0));
}

TW_BUILTIN(F_audio_resume_sync_group) {
    if (Skip(argc, 1)) return;
    Audio_ResumeSyncGroup(ZVGI32(args, 0));
}

TW_BUILTIN(F_audio_sync_group_get_track_pos) {
    if (Skip(argc, 1)) return;
    Builtin_SetNumber(result, Audio_SyncGroupGetTrackPos(ZVGI32(args, 0)));
}

// The answer is given as the number 1 or 0, not as a bool. Under "-noaudio" it is neither, since
// Skip returns before the result is set.
TW_BUILTIN(F_audio_sync_group_is_playing) {
    if (Skip(argc, 1)) return;
    Builtin_SetNumber(result, Audio_SyncGroupIsPlaying(ZVGI32(args, 0)) ? 1.0 : 0.0);
}

TW_BUILTIN(F_audio_sync_group_is_paused) {
    if (Skip(argc, 1)) return;
    Builtin_SetNumber(result, Audio_SyncGroupIsPaused(ZVGI32(args, 0)) ? 1.0 : 0.0);
}

TW_BUILTIN(F_audio_sync_group_debug) {
    if (Skip(argc, 1)) return;
    Audio_SyncGroupDebug(ZVGI32(args, 0));
}

TW_BUILTIN(F_audio_start_recording) {
    if (Skip(argc, 1)) return;
    Builtin_SetNumber(result, Audio_StartRecording(ZVGI32(args, 0)));
}

// Tests the argument count directly, because Skip joins that test with the "-noaudio" one and
// would return too early here.
TW_BUILTIN(F_audio_stop_recording) {
    // Runs under "-noaudio" too, so that a recording can always be stopped.
    if (!Builtin_HasArgs(argc, 1)) return;
    Builtin_SetNumber(result, Audio_StopRecording(ZVGI32(args, 0)));
}

// Reads no argument, so Skip is asked for 0 and in effect tests "-noaudio". The devices are
// enumerated on each call and the count is not kept here.
TW_BUILTIN(F_audio_get_recorder_count) {
    if (Skip(argc, 0)) return;
    Builtin_SetNumber(result, Audio_EnumerateRecordingDevices());
}

// What the back end returns reaches the script as a plain number, like the ids and counts of the
// other handlers.
TW_BUILTIN(F_audio_get_recorder_info) {
    if (Skip(argc, 1)) return;
    Builtin_SetNumber(result, Audio_GetRecorderInfo(ZVGI32(args, 0)));
}
