// o_audio: the background music, one track at a time. A track is started as
// a one-shot sound; the end-step event moves it back to its loop start
// whenever it passes its loop end, and runs the fades.
//
// PrimaryTrack: [fade mode, sound instance (-4 none), fade seconds, loop
// points [start, end] or [], music asset (-4 none)]. Fade modes: 0 steady,
// 1 fading to silence (keeps playing), 2 fading up to full gain, 3 fading
// out and then stopping.
#include "GameNames.h"

GAME_SCRIPT(twl_Script_bgm_setloop_twl_Object_o_audio_Create_0) {
    Line(1); ds_map_set(me[TrackLoopData], Arg(0), Array{Arg(1), Arg(2)});
    return {};
}

GAME_SCRIPT(twl_Script_bgm_is_playing_twl_Object_o_audio_Create_0) {
    Line(1); return me[PrimaryTrack][1];
}

// bgm_play(sound): the current track asked for again changes nothing, even
// while it fades out; another one replaces it at once.
GAME_SCRIPT(twl_Script_bgm_play_twl_Object_o_audio_Create_0) {
    const Value sound = Arg(0);
    Line(1); if (me[PrimaryTrack][4] == sound) return {};
    Line(2); audio_stop_sound(me[PrimaryTrack][1]);
    Line(3); me[PrimaryTrack][0] = 0;
    Line(4); me[PrimaryTrack][1] = audio_play_sound(sound, 0, false);
    Line(5); me[PrimaryTrack][4] = sound;
    Line(6);
    if (ds_map_exists(me[TrackLoopData], sound)) {
        me[PrimaryTrack][3] = ds_map_find_value(me[TrackLoopData], sound);
    } else {
        me[PrimaryTrack][3] = Array{};
    }
    return {};
}

// bgm_stop([fade]): fade out over fade seconds (0 when not given), then stop.
GAME_SCRIPT(twl_Script_bgm_stop_twl_Object_o_audio_Create_0) {
    Line(1); me[PrimaryTrack][0] = 3;
    Line(2); me[PrimaryTrack][2] = Arg(0, 0);
    return {};
}

GAME_SCRIPT(twl_Script_bgm_mute_twl_Object_o_audio_Create_0) {
    Line(1); me[PrimaryTrack][0] = 1;
    Line(2); me[PrimaryTrack][2] = Arg(0);
    return {};
}

GAME_SCRIPT(twl_Script_bgm_unmute_twl_Object_o_audio_Create_0) {
    Line(1); me[PrimaryTrack][0] = 2;
    Line(2); me[PrimaryTrack][2] = Arg(0);
    return {};
}

GAME_EVENT(twl_Object_o_audio_Create_0) {
    Line(1); me[persistent] = true;
    Line(2); me[PrimaryTrack] = Array{0, -4, 0, Array{}, -4};
    Line(3); me[TrackLoopData] = ds_map_create();
    Line(4);
    me[bgm_setloop] = Method(twl_Script_bgm_setloop_twl_Object_o_audio_Create_0, me);
    me[bgm_is_playing] = Method(twl_Script_bgm_is_playing_twl_Object_o_audio_Create_0, me);
    me[bgm_play] = Method(twl_Script_bgm_play_twl_Object_o_audio_Create_0, me);
    me[bgm_stop] = Method(twl_Script_bgm_stop_twl_Object_o_audio_Create_0, me);
    me[bgm_mute] = Method(twl_Script_bgm_mute_twl_Object_o_audio_Create_0, me);
    me[bgm_unmute] = Method(twl_Script_bgm_unmute_twl_Object_o_audio_Create_0, me);
    // Loop points in seconds of the looping tracks (stage, boss, ending).
    Line(5);
    me[bgm_setloop](35, 0, 52.21);
    me[bgm_setloop](55, 0, 46.31);
    me[bgm_setloop](16, 0, 50.31);
    me[bgm_setloop](50, 3.18, 28.75);
    me[bgm_setloop](42, 0, 44.72);
    me[bgm_setloop](25, 0, 52.69);
    me[bgm_setloop](26, 0, 43.19);
    me[bgm_setloop](19, 0, 59.26);
    me[bgm_setloop](6, 1.39, 20.57);
    me[bgm_setloop](56, 6.38, 19.17);
    me[bgm_setloop](36, 6.42, 44.85);
    me[bgm_setloop](54, 1.65, 27.15);
    me[bgm_setloop](0, 13.29, 98.51);
}

// End step: looping, then the fade of the sound read at the start.
GAME_EVENT(twl_Object_o_audio_Step_2) {
    Line(1); if (!me[PrimaryTrack][1]) return;
    const Value mode = me[PrimaryTrack][0];
    const Value voice = me[PrimaryTrack][1];
    const Value fade = me[PrimaryTrack][2];
    const Value loop = me[PrimaryTrack][3];
    const Value pos = audio_sound_get_track_position(voice);
    Line(2);
    if (array_length(loop) > 0) {
        const Value loop_start = array_get(loop, 0);
        const Value loop_end = array_get(loop, 1);
        if (pos >= loop_end) {
            // The overshoot past the loop end carries over to the loop start.
            Line(3); audio_sound_set_track_position(voice, loop_start + (pos - loop_end));
        } else if (pos == 0 && !audio_is_playing(voice) && mode != 3) {
            // The sound ended before its loop end: start again at the loop start.
            Line(4); me[PrimaryTrack][1] = audio_play_sound(me[PrimaryTrack][4], 0, false);
            audio_sound_set_track_position(me[PrimaryTrack][1], loop_start);
        }
    } else if (!audio_is_playing(voice)) {
        // A track without loop points has played out: the record is cleared,
        // so the same track can be asked for again.
        Line(5);
        me[PrimaryTrack] = Array{0, -4, 0, Array{}, -4};
        return;
    }
    // The gain change per step of a fade lasting fade seconds at 60 steps a
    // second; a fade of 0 reaches its target in one step.
    const double step = 1.0 / (fade.AsReal() * 60.0);
    Line(6);
    switch (Switch(mode, {2, 1, 3})) {
    case 2:
        Line(7);
        if (audio_sound_get_gain(voice) != 1) {
            audio_sound_gain(voice, min(audio_sound_get_gain(voice) + step, 1), 0);
        } else {
            me[PrimaryTrack][0] = 0;
            me[PrimaryTrack][2] = 0;
        }
        break;
    case 1:
        Line(8); audio_sound_gain(voice, max(audio_sound_get_gain(voice) - step, 0), 0);
        break;
    case 3:
        Line(9);
        if (audio_sound_get_gain(voice) != 0) {
            audio_sound_gain(voice, max(audio_sound_get_gain(voice) - step, 0), 0);
        } else {
            me[PrimaryTrack][0] = 0;
            me[PrimaryTrack][1] = -4;
            me[PrimaryTrack][2] = 0;
            me[PrimaryTrack][3] = Array{};
            me[PrimaryTrack][4] = -4;
            audio_stop_sound(voice);
        }
        break;
    default: break;
    }
}

GAME_EVENT(twl_Object_o_audio_CleanUp_0) {
    Line(1); ds_map_destroy(me[TrackLoopData]);
    Line(2); me[TrackLoopData] = -1;
    Line(3); audio_stop_all();
}
