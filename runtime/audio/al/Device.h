// Audio output devices: the base record with its speaker layout and panning
// table, the clock-paced null device ("ALCdevice_null thread"), the SDL2
// playback device (platform/AudioDevice) and an offline device that renders
// into memory when its owner asks. Opening audio makes one device and the AL
// context on it.
#pragma once
#include <cstdint>
#include <vector>

#include "audio/al/AL.h"
#include "platform/Thread.h"

class PlatformAudioOutput;

// Speakers.
enum ALSpeaker : int32_t {
    SPEAKER_FRONT_LEFT = 0,
    SPEAKER_FRONT_RIGHT = 1,
    SPEAKER_FRONT_CENTER = 2,
    SPEAKER_LFE = 3,
    SPEAKER_BACK_LEFT = 4,
    SPEAKER_BACK_RIGHT = 5,
    SPEAKER_BACK_CENTER = 6,
    SPEAKER_SIDE_LEFT = 7,
    SPEAKER_SIDE_RIGHT = 8,
};

constexpr int32_t ALC_DEVICE_SPECIFIER = 0x1005;
constexpr int32_t ALC_CAPTURE_DEVICE_SPECIFIER = 0x310;
constexpr int32_t ALC_CAPTURE_SAMPLES = 0x312;

struct ALCdevice_struct {
    ALCdevice_struct() = default;
    virtual ~ALCdevice_struct() = default;
    ALCdevice_struct(const ALCdevice_struct&) = delete;
    ALCdevice_struct& operator=(const ALCdevice_struct&) = delete;

    // Virtual operations; the base ones do nothing (CapturedAvailable gives 0).
    virtual void SetChannelOrder();
    virtual void OpenPlayback(const char* name);
    virtual void StopOutput() {}
    virtual void StartOutput() {}
    virtual void StartThread() {}
    virtual void StopThread() {}
    virtual int32_t CapturedAvailable() { return 0; }

    int32_t format = AL_FORMAT_STEREO16;
    int32_t frequency = 48000;
    int32_t updateSize = 1600;
    int32_t listenerMask = 1;
    int32_t channelCount = 2;
    // During set-up: speakers in angle order; afterwards: for each device
    // channel the speaker it carries.
    int32_t channelOrder[AL_MAX_CHANNELS] = {};
    float panning[512][AL_MAX_CHANNELS] = {};
    Thread thread;
    // Layout working set (speaker angles in radians by layout position, count
    // of layout entries, of panned ones).
    float speakerAngles[AL_MAX_CHANNELS] = {};
    int32_t layoutCount = 0;
    int32_t pannedCount = 0;
};

// No hardware: mixes one update-size block per period at the pace of the
// clock and throws it away.
struct ALCdevice_null : ALCdevice_struct {
    ~ALCdevice_null() override;
    void StartThread() override;
    void StopThread() override;
    std::vector<uint8_t> block;
    int64_t startMicros = 0;  // clock time at the start of the first period
};

// The machine's default output through SDL2 (float or 16-bit stereo). The
// platform's audio callback is the device thread: each call mixes and
// advances by the frames SDL asks for.
struct ALCdevice_sdl : ALCdevice_struct {
    ~ALCdevice_sdl() override;
    // Opens the default output; on failure sets the AL error AL_INVALID_VALUE.
    void OpenPlayback(const char* name) override;
    void StopOutput() override;
    void StartOutput() override;
    void StartThread() override;
    void StopThread() override;
    PlatformAudioOutput* output = nullptr;
};

// No thread: Device_Render mixes and advances on the caller's thread, into
// the caller's memory, as many frames as asked.
struct ALCdevice_offline : ALCdevice_struct {};

// Opens audio once per process: refused when already open or when exactly
// one argument is null. Makes the output device (SDL, else the null device),
// the context, and makes it current.
bool alcOpen(const char* a, const char* b);
// Closes what alcOpen made (the context is destroyed after the device thread ends).
void alcClose();
bool alcIsOpen();
ALCdevice_struct* alcGetOpenDevice();

// The SDL device, or with the fallback line the null device.
ALCdevice_struct* Device_Open();
// The null device, set up and started.
ALCdevice_struct* Device_OpenNull();
// An offline device of the format and rate, set up (no thread).
ALCdevice_offline* Device_OpenOffline(int32_t format, int32_t frequency);
// Stops the thread and output, then destroys the device (waits for its thread).
void Device_Close(ALCdevice_struct* device);
void Device_SetupPanning(ALCdevice_struct* device);
// The 512-direction panning table from the layout's speaker angles.
void Device_BuildPanningTable(ALCdevice_struct* device);
// The speaker-layout text ("fl = -45, fr=45"): replaces the angles of the
// named speakers the layout has, then sorts the layout by angle.
void Device_ParseLayout(ALCdevice_struct* device, const char* key, const char* text);
void Device_SetChannelOrder(ALCdevice_struct* device);
// Offline devices: mixes and advances `frames` frames into `out` (device format).
void Device_Render(ALCdevice_struct* device, void* out, int frames);

const char* alcGetString(ALCdevice_struct* device, int32_t param);
void alcGetIntegerv(ALCdevice_struct* device, int32_t param, int32_t size, int32_t* out);

// No audio configuration source exists: both give the default.
const char* Config_GetString(const char* block, const char* key, const char* def);
int Config_GetInt(const char* block, const char* key, int def);

// The open output's sample rate (48000 without one) and channel count (2).
int32_t Audio_GetOutputSampleRate();
int32_t Audio_GetOutputChannelCount();
