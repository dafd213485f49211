// What the data-file loader and the game preparation call of the audio
// system: the sound, audio-group and audio-data chunks, start-up and the
// loading of the sounds' data.
#pragma once
#include "audio/Audio_Group.h"
#include "audio/Audio_Sound.h"
#include "audio/Audio_System.h"
