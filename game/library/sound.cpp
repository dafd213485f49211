// The sound functions of "common": every sound effect and music track of the
// game starts through them. Each keeps at most one voice of a sound: a new
// request stops the sound's running voices and starts it from the beginning.
#include "library/Library.h"

// play_sound(sound, priority): once, without looping.
GAME_SCRIPT(twl_Script_play_sound) {
    Line(1); audio_stop_sound(Arg(0));
    Line(2); audio_play_sound(Arg(0), Arg(1), false);
    return {};
}

// play_sound_loop(sound, priority): looping until stopped.
GAME_SCRIPT(twl_Script_play_sound_loop) {
    Line(1); audio_stop_sound(Arg(0));
    Line(2); audio_play_sound(Arg(0), Arg(1), true);
    return {};
}
