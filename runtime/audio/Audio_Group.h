// Audio groups: group 0 loads with the game; every other group keeps its
// audio data in "audiogroup%d.dat" beside the game, loaded on request on the
// "Audio group load thread" (progress in percent, an "audiogroup_load" event
// when done) and unloaded again once none of its voices plays. Each group's
// gain multiplies the gain of its voices.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/Audio_Sound.h"
#include "platform/Thread.h"

constexpr int32_t AUDIO_GROUP_LOAD_EVENT = 72;

struct CAudioGroup {
    CAudioGroup() = default;
    ~CAudioGroup();
    CAudioGroup(const CAudioGroup&) = delete;
    CAudioGroup& operator=(const CAudioGroup&) = delete;

    int32_t state = 0;  // 0 Unloaded, 1 Loading..., 2 Loaded, 3 Unloading...
    int32_t index = 0;
    int32_t soundCount = 0;
    int32_t soundsListed = 0;
    int32_t soundsLoaded = 0;
    int32_t progress = 0;  // under the thread record's lock
    uint8_t threadStarted = 0;
    uint8_t* fileData = nullptr;  // owned while loaded
    size_t fileSize = 0;
    char* name = nullptr;  // owned
    Thread* loadThread = nullptr;
    std::vector<cAudio_Sound*> sounds;  // not owning
    GainRamp gain{1.0f};
};

// The group chunk: a u32 count and count offsets of entries whose first
// word is the group's name.
bool AudioGroup_Load(const uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length);
void AudioGroup_CollectSounds(const std::vector<cAudio_Sound*>& assets);
bool AudioGroup_IsLoaded(int32_t index);
bool AudioGroup_StartLoad(int32_t index);
void AudioGroup_LoadSounds(int32_t index);
int32_t AudioGroup_LoadProgress(int32_t index);
bool AudioGroup_Unload(int32_t index);
void AudioGroup_StopAll(int32_t index);
bool AudioGroup_CanUnload(int32_t index);
void AudioGroup_Tick();
const char* AudioGroup_GetName(int32_t index);
void AudioGroup_SetGain(int32_t index, float gain, float ms);
float AudioGroup_GetGain(int32_t index);
std::vector<int32_t> AudioGroup_GetAssets(int32_t index);
bool AudioGroup_HasGroups();
// The state (-1 for no such group).
int32_t AudioGroup_State(int32_t index);
// Called on the loading thread after each sound of a load, with the new
// progress (for observers such as tests; null: none).
void AudioGroup_SetProgressObserver(void (*observer)(int32_t group, int32_t progress));
// Frees every record (waiting for a running load first).
void AudioGroup_FreeAll();
