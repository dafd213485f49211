/*
 * Turns packets from the platform's audio capture into 16-bit mono samples that a reader can pull
 * through AL-style calls. The platform hands each packet to OnPacket, which cuts it into slices,
 * copies them to a scratch buffer, converts them and writes the result to a ring that ReadCaptured
 * drains. 32-bit float input is also resampled to 16 kHz. Devices are opened by name from the last
 * listing, so Capture_ListDevices has to run before alcCaptureOpenDevice can succeed.
 */
#include "audio/al/Capture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/Console.h"
#include "core/RingBuffer.h"
#include "platform/AudioCapture.h"
#include "platform/Clock.h"

namespace {

// Zero-terminated names one after another, closed by an empty name. The caller gets a pointer to
// this one array, so the next listing overwrites what it reads.
char g_list[kCaptureListBytes] = {};
std::vector<std::string> g_names;

// `user` is the device that OpenCapture passed to the platform as `this`.
void Deliver(void* user, const uint8_t* data, int frames) { static_cast<ALCdevice_capture*>(user)->OnPacket(data, frames); }

int32_t FrameBytes(int32_t channels, int32_t bits) { return channels * bits / 8; }

// A converted sample: values beyond full scale (a device may overshoot) are
// held at the 16-bit limits and a NaN is silence.
int16_t ToSample(float x) {
    if (!(x == x)) return 0;
    // The clamp comes before the cast because converting an out-of-range float to an integer is
    // undefined.
    return static_cast<int16_t>(std::clamp(std::trunc(x), -32768.0f, 32767.0f));
}

}  // namespace

// Returns the number of samples written to `out`, which needs room for kCaptureConvertedSamples.
// `n` counts frames, not bytes. An unsupported format gives 0.
int32_t Capture_ConvertPacket(const uint8_t* data, int32_t n, int32_t channels, int32_t bits, int32_t rate,
                              int16_t* out) {
    if (n <= 0) return 0;
    if (channels == 1 && bits == 16) {
        const int32_t count = std::min(n, kCaptureConvertedSamples);
        std::memcpy(out, data, static_cast<size_t>(count) * 2);
        return count;
    }
    if (bits != 32 || (channels != 1 && channels != 2)) return 0;
    const auto* f = reinterpret_cast<const float*>(data);
    // Input frames per output sample in 14-bit fixed point: 48000 Hz gives 49152, exactly 3
    // frames.
    const uint32_t step = static_cast<uint32_t>(static_cast<double>(rate) / 16000.0 * 16384.0);
    int64_t position = 0;
    uint32_t fraction = 0;
    for (int32_t i = 0; i < kCaptureConvertedSamples; ++i) {
        if (channels == 1) {
            out[i] = ToSample(f[position] * 32767.0f);
        } else {
            const float l = f[2 * position] * 32767.0f, r = f[2 * position + 1] * 32767.0f;
            out[i] = ToSample((l + r) * 0.5f);
        }
        // The remainder is carried so that uneven ratios don't drift. At 44100 Hz the step is
        // 45158, so the first advance is 2 frames with 12390 left over, and the second is 3.
        fraction += step;
        position += fraction >> 14;
        fraction &= 0x3FFF;
        if (position >= n) return i + 1;
    }
    // The output filled up before the input was used, and the packet then counts as giving
    // nothing. Slices sized by Capture_SliceFrames avoid this.
    return 0;
}

// The most frames that one conversion can take, limited by both the scratch and the output array.
// The result is at least 1, so the loop in OnPacket always advances.
int32_t Capture_SliceFrames(int32_t channels, int32_t bits, int32_t rate) {
    const int32_t fb = FrameBytes(channels, bits);
    if (fb <= 0) return 1;
    int64_t frames = kCaptureScratchBytes / fb;
    if (bits == 16) frames = std::min<int64_t>(frames, kCaptureConvertedSamples);
    if (bits == 32) {
        // Below 16 kHz a frame gives more than one sample.
        const int64_t step = static_cast<int64_t>(static_cast<double>(rate) / 16000.0 * 16384.0);
        frames = std::min<int64_t>(frames, (kCaptureConvertedSamples - 1) * step / 16384);
        // Each slice starts the resampling over: with a whole ratio a slice
        // holds whole steps, so the slices give what one packet would.
        const int64_t whole = step >> 14;
        // At 48000 Hz a 1000-frame slice would become 999. Otherwise its last sample would come
        // from frame 999 and the next from frame 1000 instead of 1002.
        if ((step & 0x3FFF) == 0 && whole > 1 && frames >= whole) frames -= frames % whole;
    }
    return static_cast<int32_t>(std::max<int64_t>(1, frames));
}

// ---- the device ----

ALCdevice_capture::ALCdevice_capture() = default;

ALCdevice_capture::~ALCdevice_capture() { CloseCapture(); }

// The ring counts bytes and each sample takes two.
int32_t ALCdevice_capture::CapturedAvailable() { return ring != nullptr ? ring->GetReadable() / 2 : 0; }

bool ALCdevice_capture::OpenCapture(const char* name, int32_t r, int32_t bytes) {
    rate = r;
    channels = 1;
    bits = 32;
    // Created before the platform starts, since OnPacket drops packets while there is no ring. If
    // the open fails, it stays until CloseCapture or the destructor frees it.
    ring = new RingBuffer(2 * static_cast<uint64_t>(bytes));
    platform = new PlatformAudioCapture();
    if (!platform->Open(name, r, Deliver, this)) {
        DebugConsole->Output("audio capture: could not open '%s': %s\n", name != nullptr ? name : "", platform->Error());
        delete platform;
        platform = nullptr;
        return false;
    }
    // The device's own format replaces the provisional one above, because OnPacket derives the
    // frame size and resampling step from it.
    rate = platform->GetFormat().frequency;
    channels = platform->GetFormat().channels;
    bits = platform->GetFormat().bits;
    // The format is known before the first packet arrives.
    platform->Start();
    return true;
}

void ALCdevice_capture::OpenDetached(int32_t r, int32_t ch, int32_t b, int32_t bytes) {
    rate = r;
    channels = ch;
    bits = b;
    delete ring;
    ring = new RingBuffer(2 * static_cast<uint64_t>(bytes));
}

// The platform is closed before the ring is deleted because its packets are written there. Both
// pointers are nulled, so the destructor can call this again after an explicit close.
void ALCdevice_capture::CloseCapture() {
    if (platform != nullptr) {
        platform->Close();
        delete platform;
        platform = nullptr;
    }
    delete ring;
    ring = nullptr;
}

int32_t ALCdevice_capture::ReadCaptured(void* out, int32_t samples) {
    if (ring == nullptr || out == nullptr || samples <= 0) return 0;
    return ring->Read(out, samples * 2);
}

void ALCdevice_capture::OnPacket(const uint8_t* data, int32_t frames) {
    const int32_t fb = FrameBytes(channels, bits);
    if (ring == nullptr || fb <= 0 || fb > kCaptureScratchBytes) return;
    // The packet is handled in slices that fit the scratch.
    const int32_t slice = Capture_SliceFrames(channels, bits, rate);
    for (int32_t done = 0; done < frames;) {
        const int32_t n = std::min(slice, frames - done);
        const size_t bytes = static_cast<size_t>(n) * static_cast<size_t>(fb);
        // While not recording, silence takes the packet's place, so the ring keeps receiving
        // samples at the same pace.
        if (recording.load() == 0 || data == nullptr) std::memset(scratch, 0, bytes);
        else std::memcpy(scratch, data + static_cast<size_t>(done) * static_cast<size_t>(fb), bytes);
        const int32_t count = Capture_ConvertPacket(scratch, n, channels, bits, rate, converted);
        if (count > 0) ring->Write(converted, count * 2);
        done += n;
    }
    // Stamped once per handled packet, silent ones included.
    lastPacketMicros.store(Clock_NowMicros());
}

// ---- the list and the AL-style calls ----

const char* Capture_ListDevices() {
    std::memset(g_list, 0, sizeof g_list);
    g_names = PlatformAudioCapture::ListDevices();
    size_t used = 0;
    for (size_t i = 0; i < g_names.size(); ++i) {
        const std::string& name = g_names[i];
        // Each name and its zero byte, and the empty name that ends the list.
        if (used + name.size() + 1 >= sizeof g_list) {
            DebugConsole->Output("out of space for device string %d\n", static_cast<int>(i));
            // Names that didn't fit are dropped here too, so only listed devices can be opened.
            g_names.resize(i);
            break;
        }
        std::memcpy(g_list + used, name.c_str(), name.size() + 1);
        used += name.size() + 1;
    }
    return g_list;
}

// The unnamed format argument is ignored: samples always come out as 16-bit mono. A null name is
// looked up as an empty one.
ALCdevice_capture* alcCaptureOpenDevice(const char* name, uint32_t frequency, int32_t, int32_t bufferSize) {
    const std::string wanted = name != nullptr ? name : "";
    if (std::find(g_names.begin(), g_names.end(), wanted) == g_names.end()) {
        DebugConsole->Output("could not find device %s\n", wanted.c_str());
        return nullptr;
    }
    auto* d = new ALCdevice_capture();
    if (!d->OpenCapture(wanted.c_str(), static_cast<int32_t>(frequency), bufferSize)) {
        delete d;
        return nullptr;
    }
    return d;
}

bool alcCaptureCloseDevice(ALCdevice_struct* device) {
    // A null pointer or another kind of device fails the cast and is left untouched.
    auto* d = dynamic_cast<ALCdevice_capture*>(device);
    if (d == nullptr) return false;
    d->StopCapture();
    d->CloseCapture();
    delete d;
    return true;
}

void alcCaptureStart(ALCdevice_struct* device) {
    if (auto* d = dynamic_cast<ALCdevice_capture*>(device)) d->StartCapture();
}

void alcCaptureStop(ALCdevice_struct* device) {
    if (auto* d = dynamic_cast<ALCdevice_capture*>(device)) d->StopCapture();
}

int32_t alcCaptureSamples(ALCdevice_struct* device, void* out, int32_t samples) {
    auto* d = dynamic_cast<ALCdevice_capture*>(device);
    return d != nullptr ? d->ReadCaptured(out, samples) : 0;
}
