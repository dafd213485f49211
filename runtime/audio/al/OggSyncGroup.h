// Sync groups: several Ogg sounds (tracks) played sample-aligned. One
// "Ogg Sync Thread" per group decodes every track block by block, adds them
// with per-track gain ramps into one 16-bit block and queues that on the
// group's single AL source (two 16 KB blocks in turn). The main thread posts
// commands and reads status and position under the group's "OggMutex"; the
// groups live in the streaming manager's table (COggAudio).
#pragma once
#include <atomic>
#include <cstdint>
#include <vector>

#include "audio/al/OggAudio.h"
#include "platform/Thread.h"

constexpr int kSyncBlockBytes = 16384;

struct SSyncTrack {
    SOggChannel channel;     // decoder, its info, the decode block and the sound
    float previousGain = 1.0f;
    int64_t position = 0;    // samples mixed so far
    int64_t trackTotal = INT64_MAX;
    // The sound's current gain: the main thread copies it in at every audio
    // tick (under the group's lock), the group's loop takes it at the start
    // of each iteration; the sound's own gain ramp is the main thread's.
    float sharedGain = 1.0f;
    float gain = 1.0f;
};

struct COggSyncGroup {
    COggSyncGroup(int32_t index, int32_t capacity, bool looping);
    ~COggSyncGroup();
    COggSyncGroup(const COggSyncGroup&) = delete;
    COggSyncGroup& operator=(const COggSyncGroup&) = delete;

    void AppendError(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // One iteration of the group's loop; true when the loop has ended.
    bool Step();
    // What the loop does on leaving: the source stopped, every track closed.
    void Finish();

    char errorText[2048] = {};
    bool errorFlag = false;
    bool failed = false;
    bool quit = false;
    std::atomic<bool> running{false};
    std::vector<SSyncTrack*> tracks;  // capacity entries
    int32_t trackCount = 0;   // tracks added (main thread, under the lock)
    int32_t takenTracks = 0;  // the count the group's loop works with
    int32_t index = 0;
    int64_t position = 0;
    int32_t rate = 0;
    int32_t format = 0;
    Mutex lock{"OggMutex"};
    Thread thread;
    bool threadStarted = false;
    bool finished = false;
    int32_t command = 0;  // 0 none, 1 stop, 2 start, 3 pause, 4 resume
    int32_t status = 0;   // 0 stopped, 1 playing, 2 paused
    bool looping = false;
    uint8_t* mixBlocks[2] = {nullptr, nullptr};
    int mixIndex = 0;
    int32_t alBuffers[2] = {0, 0};
    int32_t source = 0;
    std::atomic<int32_t> underruns{0};  // read by the sync debug display
    bool restartedInStretch = false;
    int64_t lastPollTime = 0;

private:
    // Decodes up to one block of the track into its decode block and adds it
    // into the current mix block; the bytes decoded (0: nothing).
    int FillSyncBuffer(SSyncTrack* track);
    // Every active track once into the current mix block.
    void FillAllTracks();
    void UpdatePosition();
    void StartPlaying();
    void UnqueueProcessed();
};

// The sync-group command codes and statuses (exposed for tests).
constexpr int32_t SYNC_CMD_STOP = 1, SYNC_CMD_START = 2, SYNC_CMD_PAUSE = 3, SYNC_CMD_RESUME = 4;
constexpr int32_t SYNC_STOPPED = 0, SYNC_PLAYING = 1, SYNC_PAUSED = 2;
