// Recording: the capture devices found by the last enumeration, and the
// recordings (one per open capture device, the slot is the channel index)
// whose captured 16-bit mono samples reach scripts in fast binary buffers
// through "Audio Recording" events (Other 73) once more than a tenth of a
// second has gathered.
#pragma once
#include <cstdint>
#include <vector>

struct ALCdevice_struct;

constexpr int32_t AUDIO_RECORDING_EVENT = 73;

struct SRecordingDevice {
    SRecordingDevice() = default;
    ~SRecordingDevice();
    SRecordingDevice(const SRecordingDevice&) = delete;
    SRecordingDevice& operator=(const SRecordingDevice&) = delete;
    char* name = nullptr;  // owned
};

struct SRecordingInfo {
    SRecordingInfo() = default;
    ~SRecordingInfo();
    SRecordingInfo(const SRecordingInfo&) = delete;
    SRecordingInfo& operator=(const SRecordingInfo&) = delete;
    uint32_t sampleRate = 16000;
    uint32_t format = 0x1101;  // 16-bit mono
    char* deviceName = nullptr;  // owned
    uint8_t recording = 0;
    ALCdevice_struct* device = nullptr;
};

// Refills the device table from the capture device list: the count.
int32_t Audio_EnumerateRecordingDevices();
// A new ds_map describing the device, or -1.
int32_t Audio_GetRecorderInfo(int32_t index);
// The channel index, or -1.
int32_t Audio_StartRecording(int32_t device);
// 0, or -1 for a channel that is not recording.
int32_t Audio_StopRecording(int32_t channel);
// The per-frame step: captured samples handed to scripts.
void Audio_UpdateRecordings();
// Shutdown: every slot stopped, the tables emptied.
void Audio_QuitRecordings();

// The tables (tests).
std::vector<SRecordingDevice*>& Audio_RecordingDevices();
std::vector<SRecordingInfo*>& Audio_Recordings();
