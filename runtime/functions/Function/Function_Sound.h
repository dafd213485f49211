// The sound builtins: every audio operation scripts reach, registered in one
// fixed order by InitSoundFunctions. Handlers follow one pattern: under
// "-noaudio" they return at once (the result stays undefined) unless their
// builtin is one of the few that always answer; otherwise they convert their
// arguments, call the audio back end and set its result.
#pragma once
#include "script/Code_Function.h"

// Registers the 116 sound builtins in their fixed order.
void InitSoundFunctions();

// The handlers of buffer sounds, play queues, streams, sync groups and
// recording (defined in Function_SoundBuffer.cpp).
TW_BUILTIN(F_audio_create_buffer_sound);
TW_BUILTIN(F_audio_free_buffer_sound);
TW_BUILTIN(F_audio_create_play_queue);
TW_BUILTIN(F_audio_free_play_queue);
TW_BUILTIN(F_audio_queue_sound);
TW_BUILTIN(F_audio_create_stream);
TW_BUILTIN(F_audio_destroy_stream);
TW_BUILTIN(F_audio_create_sync_group);
TW_BUILTIN(F_audio_destroy_sync_group);
TW_BUILTIN(F_audio_play_in_sync_group);
TW_BUILTIN(F_audio_start_sync_group);
TW_BUILTIN(F_audio_stop_sync_group);
TW_BUILTIN(F_audio_pause_sync_group);
TW_BUILTIN(F_audio_resume_sync_group);
TW_BUILTIN(F_audio_sync_group_get_track_pos);
TW_BUILTIN(F_audio_sync_group_is_playing);
TW_BUILTIN(F_audio_sync_group_is_paused);
TW_BUILTIN(F_audio_sync_group_debug);
TW_BUILTIN(F_audio_start_recording);
TW_BUILTIN(F_audio_stop_recording);
TW_BUILTIN(F_audio_get_recorder_count);
TW_BUILTIN(F_audio_get_recorder_info);
