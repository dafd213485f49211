// The capture device: a platform capture device (platform/AudioCapture)
// opened by name at 16 kHz; every packet it delivers is converted to signed
// 16-bit mono at 16 kHz and kept in a ring from which the recording
// functions read. While not recording the packets are stored as silence.
// Also the process-wide capture device list and the AL-style capture calls.
#pragma once
#include <atomic>
#include <cstdint>

#include "audio/al/Device.h"

class PlatformAudioCapture;
class RingBuffer;

constexpr int kCaptureScratchBytes = 8192;
constexpr int kCaptureConvertedSamples = 2048;
constexpr int kCaptureListBytes = 1024;

struct ALCdevice_capture : ALCdevice_struct {
    ALCdevice_capture();
    ~ALCdevice_capture() override;
    int32_t CapturedAvailable() override;

    // The platform device opened by name at the rate with a ring of 2 x
    // bytes; false (a console line) when it cannot be opened.
    bool OpenCapture(const char* name, int32_t rate, int32_t bytes);
    // Without a platform device (tests): packets come through OnPacket only.
    void OpenDetached(int32_t rate, int32_t channels, int32_t bits, int32_t bytes);
    void CloseCapture();
    void StartCapture() { recording.store(1); }
    void StopCapture() { recording.store(0); }
    // Bytes read: at most samples x 2.
    int32_t ReadCaptured(void* out, int32_t samples);
    // One packet as delivered, on the delivering thread: converted (in
    // slices that fit the scratch) and written to the ring.
    void OnPacket(const uint8_t* data, int32_t frames);

    RingBuffer* ring = nullptr;
    PlatformAudioCapture* platform = nullptr;
    int32_t rate = 16000;
    int32_t channels = 1;
    int32_t bits = 32;
    std::atomic<uint8_t> recording{0};
    // Clock time of the last packet's arrival (latency measurements).
    std::atomic<int64_t> lastPacketMicros{0};
    uint8_t scratch[kCaptureScratchBytes] = {};
    int16_t converted[kCaptureConvertedSamples] = {};
};

// Converts `frames` frames of a packet (1 channel 16-bit, or 1 or 2 channels
// of 32-bit float at `rate`) into 16 kHz mono samples; the count written (at
// most kCaptureConvertedSamples), 0 for a format it does not take or when the
// packet would give more samples than fit.
int32_t Capture_ConvertPacket(const uint8_t* data, int32_t frames, int32_t channels, int32_t bits, int32_t rate,
                              int16_t* out);
// The most frames of one slice for the format, so that the slice fits the
// scratch and its samples fit the converted block.
int32_t Capture_SliceFrames(int32_t channels, int32_t bits, int32_t rate);

// The capture device list: names each ending in a zero byte, the list ending
// with an empty name (refreshed by each call).
const char* Capture_ListDevices();

ALCdevice_capture* alcCaptureOpenDevice(const char* name, uint32_t frequency, int32_t format, int32_t bufferSize);
bool alcCaptureCloseDevice(ALCdevice_struct* device);
void alcCaptureStart(ALCdevice_struct* device);
void alcCaptureStop(ALCdevice_struct* device);
// Bytes read.
int32_t alcCaptureSamples(ALCdevice_struct* device, void* out, int32_t samples);
