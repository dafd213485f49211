// Capture packets from outside: whatever a capture device delivers (format
// words and sample bytes), converted and written to the ring in slices, then
// read back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/al/Capture.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "fuzz/FuzzSupport.h"
#include "platform/Thread.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Headless();
    Thread_MarkMainThread();
    MemoryManager::Init();
    static DummyConsole quiet;
    DebugConsole = &quiet;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6) return 0;
    // Channels 0..3, 8/16/32 bits, a rate up to 196 kHz, then the samples.
    const int32_t channels = data[0] % 4;
    const int32_t kBits[3] = {8, 16, 32};
    const int32_t bits = kBits[data[1] % 3];
    uint32_t rate = 0;
    std::memcpy(&rate, data + 2, 4);
    rate %= 196001;
    std::vector<uint8_t> samples(data + 6, data + size);
    const int32_t frameBytes = channels * bits / 8;
    const int32_t frames = frameBytes > 0 ? static_cast<int32_t>(samples.size()) / frameBytes : 0;
    int16_t out[kCaptureConvertedSamples];
    if (frames > 0 && frames <= Capture_SliceFrames(channels, bits, static_cast<int32_t>(rate)))
        Capture_ConvertPacket(samples.data(), frames, channels, bits, static_cast<int32_t>(rate), out);
    ALCdevice_capture device;
    device.OpenDetached(static_cast<int32_t>(rate), channels, bits, 32000);
    device.StartCapture();
    device.OnPacket(samples.data(), frames);
    std::vector<int16_t> back(static_cast<size_t>(device.CapturedAvailable()) + 1);
    device.ReadCaptured(back.data(), static_cast<int32_t>(back.size()));
    return 0;
}
