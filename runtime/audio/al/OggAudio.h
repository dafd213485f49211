// Ogg/Vorbis streaming: four "OggThread" threads each serve every fourth
// voice slot through one channel per slot, decoding (Tremor) a little ahead
// into two 16 KB AL buffers queued on the slot's source, with loop points
// applied inside a buffer. The main thread only posts commands to channels
// under the thread's "OggMutex"; the Ogg threads take "OggMutex" before the
// AL layer's "ALC" whenever they hold both. Also whole-sound decoding for
// sounds decoded when they load, and the stream information of a sound.
#pragma once
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <deque>
#include <vector>

#include <tremor/ivorbisfile.h>

#include "platform/Thread.h"

struct cAudio_Sound;
struct CNoise;
struct COggThread;
struct COggSyncGroup;

constexpr int kOggHalfBytes = 16384;
// A channel's command bits that the main thread reads: a seek waiting for the
// channel's thread, and a stop.
constexpr uint32_t kOggCommandSeek = 0x10, kOggCommandStop = 8;

// One (frame offset in a buffer, stream position in samples) pair.
struct OggMark {
    int64_t offset;
    int64_t position;
};

struct SOggChannel {
    SOggChannel() = default;
    ~SOggChannel();
    SOggChannel(const SOggChannel&) = delete;
    SOggChannel& operator=(const SOggChannel&) = delete;

    // Generates the two AL buffers and the block; false on an AL error.
    bool Setup(int32_t source, int32_t slot);
    bool Open() const { return decoderOpen; }
    void CloseDecoder();
    // Loop points in seconds (lock held by the caller when shared).
    void SetLoopStart(double seconds);
    void SetLoopEnd(double seconds);
    int FillBuffer(COggThread* thread, int32_t buffer, bool looping);
    void Start(COggThread* thread);
    void Update(COggThread* thread, bool looping);
    void Stop(COggThread* thread);

    OggVorbis_File decoder{};
    bool decoderOpen = false;
    vorbis_info info{};
    int32_t infoChannels = 1;
    int32_t infoRate = 0;
    uint8_t* block = nullptr;
    int currentHalf = 0;
    int32_t buffers[2] = {0, 0};
    int32_t source = -1;
    int32_t slot = -1;
    cAudio_Sound* sound = nullptr;
    CNoise* voice = nullptr;
    int64_t readPosition = 0;
    std::atomic<int32_t> state{0};  // 0 idle, 1 opening, 2 opened, 3 playing, 4 looping, 5 decoder at the end
    std::atomic<int32_t> looping{0};
    int64_t startMs = 0;
    int64_t nextPosition = 0;
    int64_t total = 0;
    // Shared with the main thread (under the thread's lock):
    int64_t loopStart = 0;
    int64_t loopEnd = 0;
    std::deque<std::vector<OggMark>> markers;
    bool active = false;
    uint32_t command = 0;  // 1 play, 2 loop, 0x10 seek; 8 stop
    cAudio_Sound* pendingSound = nullptr;
    CNoise* pendingVoice = nullptr;
    double pendingLoopStart = 0.0;
    double pendingLoopEnd = 0.0;
    int32_t listenerMask = 1;
    int32_t buffersPlayed = 0;
    double seconds = 0.0;
    // Taken over by the thread with the play command.
    double takenLoopStart = 0.0;
    double takenLoopEnd = 0.0;
};

struct COggThread {
    COggThread() = default;
    ~COggThread();
    COggThread(const COggThread&) = delete;
    COggThread& operator=(const COggThread&) = delete;

    // Appends a formatted message to the error text (the thread's own lock taken).
    void AppendError(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // One iteration; true when the thread must end.
    bool Step();

    char errorText[2048] = {};
    bool errorFlag = false;
    bool quit = false;
    bool made = false;
    std::vector<SOggChannel*> channels;
    int32_t firstSlot = 0;
    std::vector<uint32_t> commandCopies;
    std::vector<int64_t> msCopies;
    Mutex lock{"OggMutex"};
    Thread thread;
    bool threadStarted = false;
    int64_t lastPollTime = 0;
};

class COggAudio {
public:
    static COggAudio& Get();

    void Init(int32_t threadCount, int32_t voices);
    // Voice play (group -1): the channel index, or -1.
    int32_t PlaySound(cAudio_Sound* sound, CNoise* voice, int32_t group);
    void PauseChannel(int32_t slot);
    void ResumeChannel(int32_t slot, CNoise* voice);
    void StopChannel(int32_t slot);
    void SetChannelPosition(int32_t slot, double seconds);
    void SetChannelLoopStart(int32_t slot, double seconds);
    void SetChannelLoopEnd(int32_t slot, double seconds);
    void SetChannelLooping(int32_t slot, bool flag);
    // The slot's channel when its thread is made, else null (group -1 only).
    SOggChannel* FindChannel(int32_t slot, int32_t group);
    // The slot's thread (made on demand; null when it cannot be) and channel index.
    COggThread* ThreadForSlot(int32_t slot, int32_t* channelIndex);
    void GetInfo(cAudio_Sound* sound);
    // The audio tick's part: thread errors, polling, released voices.
    void Update(std::vector<CNoise*>& voices);
    void Shutdown();

    // Runs every thread's iterations on the main thread (also when a thread
    // cannot be started).
    void SetPolling(bool on) { m_polling = on; }
    bool Polling() const { return m_polling; }
    int32_t ThreadCount() const { return m_threadCount; }
    // True while any thread record is made and its thread runs.
    bool AnyThreadRunning();

    // ---- sync groups (OggSyncGroup.cpp) ----
    // The new group's slot (tracks, mix blocks, source and thread made).
    int32_t CreateSyncGroup(bool looping);
    void DestroySyncGroup(int32_t index);
    // A track added to the group: its index, -1 when the group is full, 0
    // for an index that names no group.
    int32_t AddSyncTrack(cAudio_Sound* sound, int32_t group);
    void StartSyncGroup(int32_t index);
    void StopSyncGroup(int32_t index);
    void PauseSyncGroup(int32_t index);
    void ResumeSyncGroup(int32_t index);
    bool SyncGroupIsPaused(int32_t index);
    bool SyncGroupIsPlaying(int32_t index);
    // Seconds played, or -1.
    double SyncGroupPosition(int32_t index);
    void SetDebugGroup(int32_t index) { m_debugGroup = index; }
    int32_t DebugGroup() const { return m_debugGroup; }
    // The debug overlay's sync-group display of the debug group (overlay
    // flag 0x20; main thread, through the overlay's drawing helpers).
    void DrawSyncDebug();
    // Tracks per group: the channels of one streaming thread.
    int32_t SyncGroupCapacity() const;
    // The group in the slot, or null.
    COggSyncGroup* SyncGroup(int32_t index);
    int32_t SyncGroupTableLength() const { return static_cast<int32_t>(m_groups.size()); }
    // The audio tick's part: pending thread errors printed, failed groups
    // destroyed, and (when polling) one iteration of every group.
    void UpdateSyncGroups();
    void DestroyAllSyncGroups();

private:
    std::vector<COggSyncGroup*> m_groups;
    int32_t m_debugGroup = -1;
    std::vector<COggThread*> m_threads;
    int32_t m_threadCount = 4;
    int32_t m_channels = 0;
    bool m_polling = false;
};

// The streamed sound's file path from its file name (game folder), when
// that file exists.
void Ogg_ResolvePath(cAudio_Sound* sound);
// The whole sound decoded into a new AL buffer (the caller makes it own its
// samples); 0 on failure.
int32_t DecompressOgg(cAudio_Sound* sound);
// Fills length, sampleRate, channels and lengthSamples; failures are silent.
void Ogg_FetchInfo(cAudio_Sound* sound);
const char* OggErrorName(int code);
// Appends a formatted message to a decoder thread's error text under its lock
// and raises its error flag.
void Ogg_AppendError(Mutex& lock, char (&text)[2048], bool& flag, const char* format, va_list args);
// Decodes up to request bytes into out: the bytes decoded, 0 at the end of
// the stream; a decoder error is appended to the owner's (a decoder thread's
// or a sync group's) error text and gives a negative result.
template <class Owner>
long Ogg_Decode(Owner* owner, OggVorbis_File* decoder, uint8_t* out, int request) {
    int section = 0;
    const long r = ov_read(decoder, reinterpret_cast<char*>(out), request, &section);
    if (r < 0)
        owner->AppendError("ov_read returned %d -> %s\n", static_cast<int>(r), OggErrorName(static_cast<int>(r)));
    return r;
}
// Seeks the decoder to the sample; a failure is appended to the owner's error
// text under the name of the seek the message gives (call) and gives false.
template <class Owner>
bool Ogg_Seek(Owner* owner, OggVorbis_File* decoder, int64_t sample, const char* call) {
    const int e = ov_pcm_seek(decoder, sample);
    if (e != 0) owner->AppendError("%s returned %d -> %s\n", call, e, OggErrorName(e));
    return e == 0;
}
// Opens the channel's decoder over its sound (file streams through the
// sound's path, others from memory) and reads the stream information; false
// when it cannot be opened.
bool Ogg_OpenChannel(SOggChannel* channel);

// The memory callbacks over a channel's sound data (exposed for tests).
size_t OggMem_Read(void* dest, size_t size, size_t count, void* channel);
int OggMem_Seek(void* channel, ogg_int64_t offset, int whence);
long OggMem_Tell(void* channel);
int OggMem_Close(void* channel);
