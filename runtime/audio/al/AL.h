// The engine's own AL-style audio layer: sources that play buffers of PCM
// samples, one listener, recorded error codes and the standard AL enumeration
// values. Everything lives in the current context under its re-entrant "ALC"
// lock; the software mixer reads it once per device period. Also the
// per-source spatial calculation (attenuation, cone, Doppler, speaker gains).
#pragma once
#include <cstdint>
#include <vector>

#include "platform/Thread.h"

// Errors.
constexpr uint32_t AL_NO_ERROR = 0;
constexpr uint32_t AL_INVALID_NAME = 0xA001;
constexpr uint32_t AL_INVALID_ENUM = 0xA002;
constexpr uint32_t AL_INVALID_VALUE = 0xA003;

// Source states and type.
constexpr int32_t AL_INITIAL = 0x1011;
constexpr int32_t AL_PLAYING = 0x1012;
constexpr int32_t AL_PAUSED = 0x1013;
constexpr int32_t AL_STOPPED = 0x1014;
constexpr int32_t AL_UNDETERMINED = 0x1030;

// Source and listener parameters.
constexpr int32_t AL_SOURCE_RELATIVE = 0x202;
constexpr int32_t AL_CONE_INNER_ANGLE = 0x1001;
constexpr int32_t AL_CONE_OUTER_ANGLE = 0x1002;
constexpr int32_t AL_PITCH = 0x1003;
constexpr int32_t AL_POSITION = 0x1004;
constexpr int32_t AL_DIRECTION = 0x1005;
constexpr int32_t AL_VELOCITY = 0x1006;
constexpr int32_t AL_LOOPING = 0x1007;
constexpr int32_t AL_BUFFER = 0x1009;
constexpr int32_t AL_GAIN = 0x100A;
constexpr int32_t AL_MIN_GAIN = 0x100D;
constexpr int32_t AL_MAX_GAIN = 0x100E;
constexpr int32_t AL_ORIENTATION = 0x100F;
constexpr int32_t AL_SOURCE_STATE = 0x1010;
constexpr int32_t AL_BUFFERS_QUEUED = 0x1015;
constexpr int32_t AL_BUFFERS_PROCESSED = 0x1016;
constexpr int32_t AL_LOOP_START = 0x1018;
constexpr int32_t AL_LOOP_END = 0x1019;
constexpr int32_t AL_REFERENCE_DISTANCE = 0x1020;
constexpr int32_t AL_ROLLOFF_FACTOR = 0x1021;
constexpr int32_t AL_CONE_OUTER_GAIN = 0x1022;
constexpr int32_t AL_MAX_DISTANCE = 0x1023;
constexpr int32_t AL_SEC_OFFSET = 0x1024;
constexpr int32_t AL_SAMPLE_OFFSET = 0x1025;
constexpr int32_t AL_BYTE_OFFSET = 0x1026;
constexpr int32_t AL_SOURCE_TYPE = 0x1027;
constexpr int32_t AL_DOPPLER_FACTOR = 0xC000;
constexpr int32_t AL_DISTANCE_MODEL = 0xD000;
constexpr int32_t AL_NO_PANNING = 0xE000;

// Buffer parameters.
constexpr int32_t AL_FREQUENCY = 0x2001;
constexpr int32_t AL_BITS = 0x2002;
constexpr int32_t AL_CHANNELS = 0x2003;
constexpr int32_t AL_SIZE = 0x2004;

// Distance models.
constexpr int32_t AL_INVERSE_DISTANCE = 0xD001;
constexpr int32_t AL_INVERSE_DISTANCE_CLAMPED = 0xD002;
constexpr int32_t AL_LINEAR_DISTANCE = 0xD003;
constexpr int32_t AL_LINEAR_DISTANCE_CLAMPED = 0xD004;
constexpr int32_t AL_EXPONENT_DISTANCE = 0xD005;
constexpr int32_t AL_EXPONENT_DISTANCE_CLAMPED = 0xD006;
constexpr int32_t AL_INVERSE_DISTANCE_SCALED = 0xD007;
constexpr int32_t AL_EXPONENT_DISTANCE_SCALED = 0xD008;

// Formats.
constexpr int32_t AL_FORMAT_MONO8 = 0x1100;
constexpr int32_t AL_FORMAT_MONO16 = 0x1101;
constexpr int32_t AL_FORMAT_STEREO8 = 0x1102;
constexpr int32_t AL_FORMAT_STEREO16 = 0x1103;
constexpr int32_t AL_FORMAT_QUAD8 = 0x1204;
constexpr int32_t AL_FORMAT_QUAD16 = 0x1205;
constexpr int32_t AL_FORMAT_QUAD32 = 0x1206;
constexpr int32_t AL_FORMAT_51CHN8 = 0x120A;
constexpr int32_t AL_FORMAT_51CHN16 = 0x120B;
constexpr int32_t AL_FORMAT_51CHN32 = 0x120C;
constexpr int32_t AL_FORMAT_61CHN8 = 0x120D;
constexpr int32_t AL_FORMAT_61CHN16 = 0x120E;
constexpr int32_t AL_FORMAT_61CHN32 = 0x120F;
constexpr int32_t AL_FORMAT_71CHN8 = 0x1210;
constexpr int32_t AL_FORMAT_71CHN16 = 0x1211;
constexpr int32_t AL_FORMAT_71CHN32 = 0x1212;
constexpr int32_t AL_FORMAT_QUAD8_LOKI = 0x10004;
constexpr int32_t AL_FORMAT_QUAD16_LOKI = 0x10005;
constexpr int32_t AL_FORMAT_MONO_FLOAT32 = 0x10010;
constexpr int32_t AL_FORMAT_STEREO_FLOAT32 = 0x10011;
constexpr int32_t AL_FORMAT_MONO_DOUBLE_EXT = 0x10012;
constexpr int32_t AL_FORMAT_STEREO_DOUBLE_EXT = 0x10013;

// Bytes per sample and channel count of a format; 0 for an unknown one.
int Format_BytesPerSample(int32_t format);
int Format_Channels(int32_t format);

struct ALCdevice_struct;
class AudioBus;

constexpr int AL_MAX_CHANNELS = 9;  // speakers: FL FR FC LFE BL BR BC SL SR
constexpr uint32_t AL_BUFFER_OWNS_DATA = 1;

struct ALbuffer {
    ALbuffer* queueNext = nullptr;  // links inside the one queue it is on
    ALbuffer* queuePrev = nullptr;
    const uint8_t* data = nullptr;
    int32_t size = 0;
    int32_t format = 0;
    int32_t frequency = 0;
    int32_t frameBytes = 0;
    uint32_t loopStart = 0;
    uint32_t loopEnd = 0;
    uint32_t length = 0;
    int32_t lockCount = 0;
    uint32_t flags = 0;
    int32_t id = 0;
    char* name = nullptr;
};

struct ALsource {
    ALbuffer* queueHead = nullptr;
    ALbuffer* queueTail = nullptr;
    int32_t buffersQueued = 0;
    int32_t buffersProcessed = 0;
    int32_t listenerMask = 1;
    int32_t id = 0;
    int32_t state = AL_INITIAL;
    uint8_t firstMix = 0;
    uint8_t noPanning = 0;
    float previousGains[AL_MAX_CHANNELS] = {};
    float previousPitchFactor = 0.0f;
    int64_t playTime = 0;
    int32_t startDelayFrames = 0;
    float pitch = 1.0f;
    float mixedGain = 1.0f;
    float gain = 1.0f;
    float coneOuterGain = 0.0f;
    float minGain = 0.0f;
    float maxGain = 1.0f;
    float coneInnerAngle = 360.0f;
    float coneOuterAngle = 360.0f;
    float referenceDistance = 1.0f;
    float maxDistance = 3.4028235e38f;
    float rolloffFactor = 1.0f;
    float position[3] = {};
    float velocity[3] = {};
    float direction[3] = {};
    uint8_t relative = 0;
    uint8_t looping = 0;
    int32_t distanceModel = AL_INVERSE_DISTANCE_CLAMPED;
    uint32_t offset = 0;
    uint32_t fraction = 0;  // 14-bit fraction of the play position
    float dopplerFactor = 1.0f;
    ALbuffer* currentBuffer = nullptr;
    int32_t sourceType = AL_UNDETERMINED;
    // Starts at 1 so that a source advanced before its first mix moves at its
    // pitch (the mixer sets it every period).
    float pitchFactor = 1.0f;
    AudioBus* bus = nullptr;
};

// Gains per device channel and the Doppler pitch factor of one period.
struct ALsourceParams {
    float gains[AL_MAX_CHANNELS] = {};
    float pitchFactor = 1.0f;
};

struct ALCcontext {
    uint32_t lastError = 0;
    int32_t distanceModel = 0;
    float listenerPosition[3] = {0, 0, 0};
    float listenerVelocity[3] = {0, 0, 0};
    float listenerUp[3] = {0, 1, 0};
    float listenerAt[3] = {0, 0, -1};
    float listenerGain = 1.0f;
    float dopplerFactor = 1.0f;
    float dopplerVelocity = 1.0f;
    float speedOfSound = 343.3f;
    int32_t playMask = 1;
    Mutex lock{"ALC"};
    std::vector<ALsource*> sources;      // live sources in creation order
    int32_t nextSourceId = 1;
    std::vector<ALsource*> freeSources;  // deleted records kept for reuse (last deleted on top)
    std::vector<ALbuffer*> buffers;      // live buffers in creation order
    int32_t nextBufferId = 1;
    ALCdevice_struct* device = nullptr;
};

// ---- context ----
ALCcontext* Context_Create(ALCdevice_struct* device);
// Frees the context with its source and buffer records (and owned data).
void Context_Destroy(ALCcontext* context);
bool alcMakeContextCurrent(ALCcontext* context);
ALCcontext* alcGetCurrentContext();
// The process-wide last error, reset to 0.
uint32_t alGetError();
void alDistanceModel(int32_t model);
void alSetPlayMask(int32_t mask);
// The time stamp (microseconds) that alSourcePlay records as a source's play
// time: the audio tick sets it once per tick.
void AL_SetTickTime(int64_t micros);
int64_t AL_GetTickTime();

// ---- sources ----
void alGenSources(int n, int32_t* ids);
void alDeleteSources(int n, const int32_t* ids);
void alSourcef(int32_t id, int32_t param, float value);
void alSource3f(int32_t id, int32_t param, float x, float y, float z);
void alSourcei(int32_t id, int32_t param, int32_t value);
void alSourced(int32_t id, int32_t param, double seconds);
void alGetSourcef(int32_t id, int32_t param, float* out);
void alGetSourcei(int32_t id, int32_t param, int32_t* out);
void alSourcePlay(int32_t id);
void alSourcePause(int32_t id);
void alSourceStop(int32_t id);
void alSourceQueueBuffers(int32_t id, int n, const int32_t* ids);
void alSourceUnqueueBuffers(int32_t id, int n, int32_t* ids);
void alSourceListenerMask(int32_t id, int32_t mask);
void alSourceBus(int32_t id, AudioBus* bus);

// ---- buffers ----
void alGenBuffers(int n, int32_t* ids);
void alDeleteBuffers(int n, const int32_t* ids);
void alBufferData(int32_t id, int32_t format, const void* data, int32_t size, int32_t frequency);
void alBufferOwnData(int32_t id);
void alBufferName(int32_t id, const char* text);
void alGetBufferi(int32_t id, int32_t param, int32_t* out);
bool alIsBuffer(int32_t id);

// ---- listener ----
void alListener3f(int32_t param, float x, float y, float z);
void alListenerf(int32_t param, float value);
void alListenerfv(int32_t param, const float* values);

// Records an error (the current context's and the process-wide one).
void AL_SetError(uint32_t code);
// Every source (deleted ones included) that feeds the bus is set back to the
// main bus, so that no source keeps a freed bus (called when a bus is freed).
void AL_ForgetBus(AudioBus* bus);

// ---- for the mixer (context lock held) ----
// The live source or buffer with that id, or null.
ALsource* AL_FindSource(ALCcontext* context, int32_t id);
ALbuffer* AL_FindBuffer(ALCcontext* context, int32_t id);
// Fills `out` with one gain per device channel and the Doppler pitch factor.
void Source_CalcParams(const ALsource* source, const ALCcontext* context, const ALCdevice_struct* device, float gain,
                       ALsourceParams* out, bool panning);
