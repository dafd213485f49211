// Sound records and their tables: every playable sound is one cAudio_Sound,
// named by an id whose band (id / 100000) picks the table: 0 sound assets
// from the data file, 1 buffer sounds, 2 play queues, 3 streams; ids from
// 400000 up name voices (Audio_Voice.h). Also the timed linear gain
// (GainRamp) that sounds, voices and audio groups carry, the sound chunk
// loader and the binding of the audio-data chunk.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct CNoise;

constexpr int32_t AUDIO_BAND_WIDTH = 100000;
constexpr int32_t AUDIO_FIRST_VOICE_ID = 400000;

// A gain that moves linearly to its target over a time on the clock
// (microseconds, Clock_NowMicros).
struct GainRamp {
    float current = 1.0f;
    float start = 1.0f;
    float target = 1.0f;
    float delta = 0.0f;
    int64_t startTime = 0;
    int64_t endTime = 0;
    float rate = 0.0f;

    GainRamp() = default;
    explicit GainRamp(float initial) : current(initial), start(initial), target(initial) {}
    // A time of 0 ms or less takes effect at once.
    void Set(float value, float milliseconds);
    // Moves `current` along the running ramp to the clock's now.
    void Update();
    float Get() const { return current; }
};

struct cAudio_Sound {
    cAudio_Sound() = default;
    ~cAudio_Sound();
    cAudio_Sound(const cAudio_Sound&) = delete;
    cAudio_Sound& operator=(const cAudio_Sound&) = delete;

    char* fileName = nullptr;  // owned
    GainRamp gain{1.0f};
    float pitch = 1.0f;
    double loopStart = 0.0;
    double loopEnd = 0.0;  // 0: the end of the sound
    // The audio-data entry: a u32 byte count then the bytes (not owned).
    const uint8_t* data = nullptr;
    // Bytes readable from `data` (count word included): bounds every parse.
    // Binding sets it to the bytes left in the file without reading the entry
    // (its pages stay on disk); loading checks the count word against it and
    // narrows it to the entry.
    size_t dataLimit = 0;
    int32_t sourceBuffer = 0;
    int32_t audioIndex = 0;
    int32_t alBuffer = -1;  // -1: none
    uint8_t streamed = 0;
    uint8_t compressed = 0;
    uint8_t decompressOnLoad = 0;
    uint8_t destroyed = 0;
    // Bound data not yet turned into something playable: done by the first
    // lookup of the sound (Audio_GetSound), so start-up reads no sound data.
    uint8_t loadPending = 0;
    const uint8_t* compressedData = nullptr;
    uint32_t compressedSize = 0;
    char* filePath = nullptr;  // owned
    float length = -1.0f;
    int32_t sampleRate = 0;
    int32_t channels = 1;
    int64_t lengthSamples = 0;
    float trackPosition = 0.0f;
    int32_t groupIndex = 0;
    uint32_t queueFormat = 0;
    uint32_t queueChannels = 0;
    CNoise* queueVoice = nullptr;
    uint8_t isQueue = 0;

    // Ogg sounds play through the streaming layer.
    bool IsOgg() const { return streamed != 0 || compressed != 0; }
    // Turns bound data into something playable (see the .cpp).
    static void LoadData(cAudio_Sound* sound, int32_t group);
    static void FreeALBuffer(cAudio_Sound* sound);
};

// The storage flags of a sound-chunk entry applied to a record.
void Audio_ApplyStorageFlags(cAudio_Sound* sound, uint32_t flags);

// The sound chunk: a u32 count and that many u32 entry offsets (0: empty
// slot); "Audio_Load()\n" on the debug-output console. False (with the
// load error) when an entry lies outside the file.
bool Audio_Load(const uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length);
// Binds the audio-data chunk's entries to the sounds of group `groupKey`
// (offsets are from `fileBase`, which holds `fileSize` bytes).
bool Audio_BindData(const uint8_t* fileBase, size_t fileSize, size_t payloadOffset, size_t length, int32_t groupKey);
// The data file's audio-data chunk (group key 0).
bool Audio_WAVs(const uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length);
// At the end of game preparation: groups collect their sounds, then every
// asset sound of group 0 is marked to load its data when first looked up.
void Audio_PrepareSounds();

// The record of an id (null when there is none). An asset sound whose data
// is still to load loads it here, so every use through an id sees it loaded.
cAudio_Sound* Audio_GetSound(int32_t id);
int32_t Audio_GetSoundIndex(const char* name);
const char* Audio_GetSoundName(int32_t index);
const char* Audio_GetName(int32_t id);
int32_t Audio_GetType(int32_t id);

// The tables (index = slot in the band).
std::vector<cAudio_Sound*>& Audio_AssetTable();
std::vector<cAudio_Sound*>& Audio_BufferSoundTable();
std::vector<cAudio_Sound*>& Audio_QueueTable();
std::vector<cAudio_Sound*>& Audio_StreamTable();
// Empties every table and the names (audio shut down; tests).
void Audio_FreeSoundTables();
