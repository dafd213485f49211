/*
 * Keeps a table of audio groups and moves each through its states: 0 to 1 in AudioGroup_StartLoad,
 * 1 to 2 in AudioGroup_Tick, 2 to 3 in AudioGroup_Unload and 3 to 0 in the tick again.
 * AudioGroup_Load must build the table first, then AudioGroup_CollectSounds ties the sounds to it,
 * since a group without sounds refuses to load. The sounds are loaded on a thread per group, which
 * shares only its counters and progress with the callers. Loads and unloads therefore end only
 * when the tick runs.
 */
#include "audio/Audio_Group.h"

#include <cstdio>
#include <cstring>

#include "audio/Audio_System.h"
#include "audio/Audio_Voice.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "data/DsMap.h"
#include "network/Async_Events.h"
#include "platform/Files.h"
#include "data/io/GameDataReads.h"

namespace {

// The position in the table is the group's index, so entries are never removed singly.
std::vector<CAudioGroup*> g_groups;
void (*g_progressObserver)(int32_t, int32_t) = nullptr;

// Indexed by the state value, so the order must match states 0 to 3.
const char* const kStateNames[4] = {"Unloaded", "Loading...", "Loaded", "Unloading..."};

CAudioGroup* Group(int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= g_groups.size()) return nullptr;
    return g_groups[static_cast<size_t>(index)];
}

void SetState(CAudioGroup* g, int32_t state) {
    g->state = state;
    DebugConsole->Output("Audio group %d -> %s\n", g->index, kStateNames[state]);
}

// userData carries the group index packed into the pointer itself, not an address;
// AudioGroup_StartLoad makes the matching cast.
int64_t LoadThreadEntry(Thread* record) {
    AudioGroup_LoadSounds(static_cast<int32_t>(reinterpret_cast<intptr_t>(record->userData)));
    return 0;
}

// A voice belongs to a group only through its sound, so an inactive voice or one whose sound is
// gone counts for no group.
bool VoicePlaysGroup(const CNoise* v, int32_t index) {
    if (!v->active) return false;
    const cAudio_Sound* s = Audio_GetSound(static_cast<int32_t>(v->soundId));
    return s != nullptr && s->groupIndex == index;
}

}  // namespace

// The wait has to come first: a running load still uses this record and its thread's mutex.
CAudioGroup::~CAudioGroup() {
    if (loadThread != nullptr) {
        if (threadStarted) loadThread->WaitForExit();
        delete loadThread;
    }
    MemFree(fileData);
    MemFree(name);
}

bool AudioGroup_Load(const uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length) {
    DebugConsole->Output("AudioGroup_Load()\n");
    AudioGroup_FreeAll();
    uint32_t count = 0;
    // The count is checked against the room after its own four bytes: a chunk of 12 bytes holds at
    // most (12 - 4) / 4 = 2 offsets. Dividing avoids the overflow that multiplying a huge count
    // could cause.
    if (length < 4 || !GameData_ReadU32(image, imageSize, chunkOffset, &count) || count > (length - 4) / 4) {
        GameData_Fail("AGRP", "the audio-group list does not fit its chunk");
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t at = 0, nameAt = 0;
        const char* text = nullptr;
        GameData_ReadU32(image, imageSize, chunkOffset + 4 + 4 * i, &at);
        // An offset of zero is allowed and gives a group with an empty name, which keeps later
        // groups at their right index. Any other offset must lead to a readable name, or the whole
        // table is dropped.
        if (at != 0 && (!GameData_ReadU32(image, imageSize, at, &nameAt) ||
                        !GameData_ReadText(image, imageSize, nameAt, &text))) {
            GameData_Fail("AGRP", "audio group %u: its entry at %u lies outside the file", i, at);
            AudioGroup_FreeAll();
            return false;
        }
        auto* g = new CAudioGroup();
        g->index = static_cast<int32_t>(i);
        g->name = MemStrDup(text != nullptr ? text : "");
        g_groups.push_back(g);
    }
    return true;
}

void AudioGroup_SetProgressObserver(void (*observer)(int32_t, int32_t)) { g_progressObserver = observer; }

bool AudioGroup_HasGroups() { return !g_groups.empty(); }

// Counts first, then fills each group's list up to that count. Call it once per AudioGroup_Load:
// the counts are added to, not reset. Sounds with an unknown group index are skipped.
void AudioGroup_CollectSounds(const std::vector<cAudio_Sound*>& assets) {
    if (g_groups.empty()) return;
    for (cAudio_Sound* s : assets)
        if (s != nullptr)
            if (CAudioGroup* g = Group(s->groupIndex)) ++g->soundCount;
    for (cAudio_Sound* s : assets) {
        if (s == nullptr) continue;
        CAudioGroup* g = Group(s->groupIndex);
        if (g == nullptr || g->soundsListed >= g->soundCount) continue;
        g->sounds.push_back(s);
        ++g->soundsListed;
    }
}

bool AudioGroup_IsLoaded(int32_t index) {
    if (index == 0) return true;
    const CAudioGroup* g = Group(index);
    return g != nullptr && g->state == 2;
}

int32_t AudioGroup_State(int32_t index) {
    const CAudioGroup* g = Group(index);
    return g != nullptr ? g->state : -1;
}

// Returns true once a load has begun, not when it is done. Group 0, an unknown group, one without
// sounds and one in a state other than 0 are refused.
bool AudioGroup_StartLoad(int32_t index) {
    CAudioGroup* g = index > 0 ? Group(index) : nullptr;
    if (g == nullptr || g->soundCount == 0 || g->state != 0) return false;
    char file[32];
    std::snprintf(file, sizeof file, "audiogroup%d.dat", index);
    size_t size = 0;
    uint8_t* data = File_LoadFromBundle(file, &size);
    if (data == nullptr) {
        DebugConsole->Output("Failed to load %s\n", file);
        return false;
    }
    uint32_t length = 0;
    // The file needs a 16-byte header with the tag at byte 8 and the data length at byte 12. The
    // size test runs first so the later reads stay inside the file. In a file of 1000 bytes the
    // length may be 1 to 984.
    if (size < 16 || std::memcmp(data + 8, "AUDO", 4) != 0 || (std::memcpy(&length, data + 12, 4), length == 0) ||
        length > size - 16) {
        DebugConsole->Output("Format error loading %s\n", file);
        MemFree(data);
        return false;
    }
    MemFree(g->fileData);
    g->fileData = data;
    g->fileSize = size;
    SetState(g, 1);
    g->soundsLoaded = 0;
    // The data is bound before the thread starts, because the thread goes straight on to load
    // sounds from it.
    Audio_BindData(data, size, 16, length, index);
    if (g->loadThread == nullptr) g->loadThread = new Thread();
    g->threadStarted = g->loadThread->Start(LoadThreadEntry, reinterpret_cast<void*>(static_cast<intptr_t>(index)),
                                            "Audio group load thread", 1)
                           ? 1
                           : 0;
    // Without a thread the sounds load here, and the caller blocks until they are done. The state
    // stays 1 either way; the tick makes the change to 2.
    if (!g->threadStarted) AudioGroup_LoadSounds(index);
    return true;
}

void AudioGroup_LoadSounds(int32_t index) {
    CAudioGroup* g = Group(index);
    if (g == nullptr) return;
    for (cAudio_Sound* s : Audio_AssetTable()) {
        if (s == nullptr || s->groupIndex != index) continue;
        cAudio_Sound::LoadData(s, index);
        ++g->soundsLoaded;
        // Whole percent, rounded down: with three sounds the steps are 33, 66 and 100.
        const int32_t progress = g->soundCount > 0 ? g->soundsLoaded * 100 / g->soundCount : 100;
        // The observer runs before the new value is stored and outside the lock, so it may call
        // AudioGroup_LoadProgress, which takes the same mutex.
        if (g_progressObserver != nullptr) g_progressObserver(index, progress);
        if (g->loadThread == nullptr) {
            g->progress = progress;
            continue;
        }
        MutexLock l(g->loadThread->termMutex);
        g->progress = progress;
    }
}

// Gives 0 for an unknown, unloaded or unloading group; only state 1 reads the stored value, under
// the lock the loader writes it with.
int32_t AudioGroup_LoadProgress(int32_t index) {
    if (index == 0) return 100;
    CAudioGroup* g = Group(index);
    if (g == nullptr) return 0;
    if (g->state == 2) return 100;
    if (g->state == 1 && g->loadThread != nullptr) {
        MutexLock l(g->loadThread->termMutex);
        return g->progress;
    }
    return 0;
}

// Only stops the voices and marks the group. Its buffers and file data stay until the tick finds
// no active voice left on it.
bool AudioGroup_Unload(int32_t index) {
    CAudioGroup* g = index > 0 ? Group(index) : nullptr;
    if (g == nullptr || g->state != 2) return false;
    SetState(g, 3);
    AudioGroup_StopAll(index);
    return true;
}

void AudioGroup_StopAll(int32_t index) {
    for (CNoise* v : Audio_VoiceTable())
        if (VoicePlaysGroup(v, index)) Voice_Stop(v, false);
}

bool AudioGroup_CanUnload(int32_t index) {
    for (CNoise* v : Audio_VoiceTable())
        if (VoicePlaysGroup(v, index)) return false;
    return true;
}

void AudioGroup_Tick() {
    // Starts at 1 because group 0 is never loaded or unloaded here; its gain still ramps in the
    // loop at the end.
    for (size_t i = 1; i < g_groups.size(); ++i) {
        CAudioGroup* g = g_groups[i];
        if (g == nullptr) continue;
        const int32_t index = static_cast<int32_t>(i);
        if (g->state == 3) {
            if (AudioGroup_CanUnload(index)) {
                // The sounds' buffers go before the file data that was bound for them.
                for (cAudio_Sound* s : g->sounds) cAudio_Sound::FreeALBuffer(s);
                MemFree(g->fileData);
                g->fileData = nullptr;
                g->fileSize = 0;
                SetState(g, 0);
            }
        } else if (g->state == 1 && g->loadThread != nullptr && !g->loadThread->running.load()) {
            // Clearing threadStarted after the wait keeps the destructor from waiting a second
            // time on a finished thread.
            if (g->threadStarted) g->loadThread->WaitForExit();
            g->threadStarted = 0;
            SetState(g, 2);
            const int32_t map = DsMap_CreateFromPairs(
                {{"type", 0, "audiogroup_load"}, {"group_id", static_cast<double>(index), nullptr}});
            Async_PostMapEvent(map, AUDIO_GROUP_LOAD_EVENT);
        }
    }
    for (CAudioGroup* g : g_groups)
        if (g != nullptr) g->gain.Update();
}

const char* AudioGroup_GetName(int32_t index) {
    const CAudioGroup* g = Group(index);
    return g != nullptr && g->name != nullptr ? g->name : "<undefined>";
}

void AudioGroup_SetGain(int32_t index, float gain, float ms) {
    CAudioGroup* g = Group(index);
    if (g == nullptr) return;
    // Negative gains and times are raised to 0 before they reach the ramp.
    g->gain.Set(gain < 0.0f ? 0.0f : gain, ms < 0.0f ? 0.0f : ms);
}

float AudioGroup_GetGain(int32_t index) {
    const CAudioGroup* g = Group(index);
    // An unknown group yields 1, which leaves a voice's gain unchanged when multiplied in.
    return g != nullptr ? g->gain.Get() : 1.0f;
}

// Returns positions in the asset table, not positions within the group.
std::vector<int32_t> AudioGroup_GetAssets(int32_t index) {
    std::vector<int32_t> out;
    const std::vector<cAudio_Sound*>& assets = Audio_AssetTable();
    for (size_t i = 0; i < assets.size(); ++i)
        if (assets[i] != nullptr && assets[i]->groupIndex == index) out.push_back(static_cast<int32_t>(i));
    return out;
}

void AudioGroup_FreeAll() {
    // The table is cleared only after the deletes, since a load thread still starting up looks its
    // group up there.
    for (CAudioGroup* g : g_groups) delete g;
    g_groups.clear();
}
