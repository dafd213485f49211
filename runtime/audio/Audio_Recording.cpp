/*
 * Lists the capture devices and runs recorders on them. Audio_EnumerateRecordingDevices fills the
 * device list that Audio_StartRecording picks from, so it must run first. A started recorder takes
 * a slot whose number is its channel, and Audio_UpdateRecordings then moves captured samples into
 * new buffers and posts an event for each. Stopping a channel closes its device and leaves a null
 * slot.
 */
#include "audio/Audio_Recording.h"

#include <algorithm>
#include <cstring>

#include "audio/Audio_System.h"
#include "audio/al/AL.h"
#include "audio/al/Capture.h"
#include "audio/al/Device.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "data/DsMap.h"
#include "data/buffer/Buffer_Table.h"
#include "network/Async_Events.h"

namespace {

std::vector<SRecordingDevice*> g_devices;
// Indexed by channel, with null for stopped ones, so loops over it must expect holes.
std::vector<SRecordingInfo*> g_recordings;

void FreeDevices() {
    for (SRecordingDevice* d : g_devices) delete d;
    g_devices.clear();
}

const SRecordingDevice* DeviceAt(int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= g_devices.size()) return nullptr;
    return g_devices[static_cast<size_t>(index)];
}

}  // namespace

SRecordingDevice::~SRecordingDevice() { MemFree(name); }

// Closes a device that is still open; whoever closes it earlier must null the pointer, as
// Audio_StopRecording does.
SRecordingInfo::~SRecordingInfo() {
    MemFree(deviceName);
    if (device != nullptr) alcCaptureCloseDevice(device);
}

std::vector<SRecordingDevice*>& Audio_RecordingDevices() { return g_devices; }
std::vector<SRecordingInfo*>& Audio_Recordings() { return g_recordings; }

// Rebuilds the list from scratch, so an index from an earlier call may now mean another device.
// Returns 0, with the list left empty, when there is no device string.
int32_t Audio_EnumerateRecordingDevices() {
    FreeDevices();
    const char* list = alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER);
    if (list == nullptr) return 0;
    // Names end in a zero byte; an empty name ends the list (which fits its
    // fixed area by construction).
    for (const char* p = list; *p != '\0'; p += std::strlen(p) + 1) {
        auto* d = new SRecordingDevice();
        d->name = MemStrDup(p);
        g_devices.push_back(d);
    }
    return static_cast<int32_t>(g_devices.size());
}

int32_t Audio_GetRecorderInfo(int32_t index) {
    const int32_t count = static_cast<int32_t>(g_devices.size());
    if (index < 0 || index > count) {
        DebugConsole->Output("audio_get_recorder_info: device %d not available\n", index);
        return -1;
    }
    // The range test lets an index equal to the count through; DeviceAt turns it into null. With
    // two devices, index 2 ends here and index 3 above.
    const SRecordingDevice* d = DeviceAt(index);
    if (d == nullptr) {
        DebugConsole->Output("audio_get_recorder_info: device %d no longer attached\n", index);
        return -1;
    }
    return DsMap_CreateFromPairs({{"name", 0, d->name != nullptr ? d->name : ""},
                                  {"index", static_cast<double>(index), nullptr},
                                  {"data_format", 4, nullptr},
                                  {"sample_rate", 16000, nullptr},
                                  {"channels", 0, nullptr}});
}

// Returns the channel for Audio_StopRecording, or -1. The channel is a slot number and need not
// equal the device index.
int32_t Audio_StartRecording(int32_t device) {
    const int32_t count = static_cast<int32_t>(g_devices.size());
    if (device < 0 || device > count) {
        DebugConsole->Output("audio_start_recording: device %d out of range\n", device);
        return -1;
    }
    const SRecordingDevice* d = DeviceAt(device);
    if (d == nullptr || d->name == nullptr) {
        DebugConsole->Output("audio_start_recording: device %d not available\n", device);
        return -1;
    }
    size_t slot = g_recordings.size();
    // Matched by name, because a new enumeration replaces the device records and may change their
    // indexes. A slot equal to the table size means no match.
    for (size_t i = 0; i < g_recordings.size(); ++i)
        if (g_recordings[i] != nullptr && g_recordings[i]->deviceName != nullptr &&
            std::strcmp(g_recordings[i]->deviceName, d->name) == 0)
            slot = i;
    SRecordingInfo* r = nullptr;
    if (slot < g_recordings.size()) {
        r = g_recordings[slot];
        if (r->recording) {
            DebugConsole->Output("audio_start_recording: device %d already recording\n", device);
            return -1;
        }
    } else {
        // The first hole is reused before the table grows: with channels 0 and 2 in use, the new
        // recorder gets 1.
        slot = 0;
        while (slot < g_recordings.size() && g_recordings[slot] != nullptr) ++slot;
        if (slot == g_recordings.size()) g_recordings.push_back(nullptr);
        r = new SRecordingInfo();
        r->deviceName = MemStrDup(d->name);
        r->device = alcCaptureOpenDevice(d->name, r->sampleRate, static_cast<int32_t>(r->format), 32000);
        Audio_CheckALError("alcCaptureOpenDevice");
        if (r->device == nullptr) {
            DebugConsole->Output("audio_start_recording : Unable to open recording device '%s'\n", d->name);
            // The device is null here, so the destructor has nothing to close. A slot at the end
            // of the table is removed again, while a hole in the middle simply stays null.
            delete r;
            if (slot + 1 == g_recordings.size()) g_recordings.pop_back();
            return -1;
        }
        g_recordings[slot] = r;
    }
    alcCaptureStart(r->device);
    Audio_CheckALError("alcCaptureStart");
    r->recording = 1;
    return static_cast<int32_t>(slot);
}

int32_t Audio_StopRecording(int32_t channel) {
    SRecordingInfo* r = channel >= 0 && static_cast<size_t>(channel) < g_recordings.size()
                            ? g_recordings[static_cast<size_t>(channel)]
                            : nullptr;
    if (r == nullptr || !r->recording) {
        DebugConsole->Output("audio_stop_recording : recorder %d is not currently recording\n", channel);
        return -1;
    }
    alcCaptureStop(r->device);
    alcCaptureCloseDevice(r->device);
    r->device = nullptr;
    delete r;
    // The slot is nulled rather than erased so that the other channels keep their numbers.
    g_recordings[static_cast<size_t>(channel)] = nullptr;
    return 0;
}

// Call it regularly: captured samples wait in the device until an update collects them.
void Audio_UpdateRecordings() {
    for (size_t i = 0; i < g_recordings.size(); ++i) {
        SRecordingInfo* r = g_recordings[i];
        if (r == nullptr || !r->recording || r->device == nullptr) continue;
        int32_t n = 0;
        alcGetIntegerv(r->device, ALC_CAPTURE_SAMPLES, 1, &n);
        // Waits until more than a tenth of a second has gathered, which avoids many tiny events.
        // At a rate of 16000, 1600 samples are left for a later update and 1601 are taken.
        if (!(static_cast<double>(n) / r->sampleRate > 0.1)) continue;
        // Each sample takes two bytes, so 2000 samples need a buffer of 4000.
        const int32_t bytes = n * 2;
        const int32_t index = Buffer_New(bytes, eBuffer_Fast, 0);
        IBuffer* b = Buffer_Get(index);
        if (b == nullptr) continue;
        // Both limits follow the buffer's real size, so the capture cannot write past its end if
        // it is smaller than asked for.
        alcCaptureSamples(r->device, b->Data(), std::min(n, b->Size() / 2));
        b->RaiseUsedSize(std::min(bytes, b->Size()));
        const int32_t map = DsMap_CreateFromPairs({{"buffer_id", static_cast<double>(index), nullptr},
                                                   {"channel_index", static_cast<double>(i), nullptr},
                                                   {"data_len", static_cast<double>(bytes), nullptr}});
        // The event carries both the map and the buffer index, and the script finds its channel
        // under channel_index.
        Async_PostMapBufferEvent(map, index, AUDIO_RECORDING_EVENT);
    }
}

void Audio_QuitRecordings() {
    // Stopping keeps the table's length, so the loop can run over it; holes only log a message.
    // The device list goes last.
    for (size_t i = 0; i < g_recordings.size(); ++i) Audio_StopRecording(static_cast<int32_t>(i));
    for (SRecordingInfo* r : g_recordings) delete r;
    g_recordings.clear();
    FreeDevices();
}
