// Stand-in for the buffer-sound lane: each handler raises "<name> is not available yet".
#include "core/Error.h"
#include "functions/Function/Function_Sound.h"

TW_BUILTIN(F_audio_create_buffer_sound) { Error_Raise("audio_create_buffer_sound is not available yet"); }
TW_BUILTIN(F_audio_free_buffer_sound) { Error_Raise("audio_free_buffer_sound is not available yet"); }
TW_BUILTIN(F_audio_create_play_queue) { Error_Raise("audio_create_play_queue is not available yet"); }
TW_BUILTIN(F_audio_free_play_queue) { Error_Raise("audio_free_play_queue is not available yet"); }
TW_BUILTIN(F_audio_queue_sound) { Error_Raise("audio_queue_sound is not available yet"); }
TW_BUILTIN(F_audio_create_stream) { Error_Raise("audio_create_stream is not available yet"); }
TW_BUILTIN(F_audio_destroy_stream) { Error_Raise("audio_destroy_stream is not available yet"); }
TW_BUILTIN(F_audio_create_sync_group) { Error_Raise("audio_create_sync_group is not available yet"); }
TW_BUILTIN(F_audio_destroy_sync_group) { Error_Raise("audio_destroy_sync_group is not available yet"); }
TW_BUILTIN(F_audio_play_in_sync_group) { Error_Raise("audio_play_in_sync_group is not available yet"); }
TW_BUILTIN(F_audio_start_sync_group) { Error_Raise("audio_start_sync_group is not available yet"); }
TW_BUILTIN(F_audio_stop_sync_group) { Error_Raise("audio_stop_sync_group is not available yet"); }
TW_BUILTIN(F_audio_pause_sync_group) { Error_Raise("audio_pause_sync_group is not available yet"); }
TW_BUILTIN(F_audio_resume_sync_group) { Error_Raise("audio_resume_sync_group is not available yet"); }
TW_BUILTIN(F_audio_sync_group_get_track_pos) { Error_Raise("audio_sync_group_get_track_pos is not available yet"); }
TW_BUILTIN(F_audio_sync_group_is_playing) { Error_Raise("audio_sync_group_is_playing is not available yet"); }
TW_BUILTIN(F_audio_sync_group_is_paused) { Error_Raise("audio_sync_group_is_paused is not available yet"); }
TW_BUILTIN(F_audio_sync_group_debug) { Error_Raise("audio_sync_group_debug is not available yet"); }
TW_BUILTIN(F_audio_start_recording) { Error_Raise("audio_start_recording is not available yet"); }
TW_BUILTIN(F_audio_stop_recording) { Error_Raise("audio_stop_recording is not available yet"); }
TW_BUILTIN(F_audio_get_recorder_count) { Error_Raise("audio_get_recorder_count is not available yet"); }
TW_BUILTIN(F_audio_get_recorder_info) { Error_Raise("audio_get_recorder_info is not available yet"); }
