// WAV images from outside: the chunk walk, the buffer made from an accepted
// image, and a short mix of that buffer at two pitches through the software
// mixer on an offline device, so that every frame count the reader accepts
// is also read by the mixer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "audio/al/AL.h"
#include "audio/al/Device.h"
#include "audio/al/Wav.h"
#include "audio/effects/Audio_Bus.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "fuzz/FuzzSupport.h"
#include "platform/Thread.h"

namespace {
ALCdevice_offline* g_device = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Headless();
    Thread_MarkMainThread();
    MemoryManager::Init();
    static DummyConsole quiet;
    DebugConsole = &quiet;
    AudioMixer_Startup();
    g_device = Device_OpenOffline(AL_FORMAT_STEREO16, 48000);
    alcMakeContextCurrent(Context_Create(g_device));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the input, so that reads past its end are caught.
    std::vector<uint8_t> image(data, data + size);
    WavImage info;
    const bool parsed = Wav_Parse(image.data(), image.size(), &info);
    if (parsed && (info.body < image.data() || info.body + info.size > image.data() + image.size())) std::abort();
    int32_t buffer = Wav_CreateBuffer(image.data(), image.size());
    if (buffer == 0) return 0;
    int32_t source = 0;
    alGenSources(1, &source);
    alSourcei(source, AL_BUFFER, buffer);
    alSourcei(source, AL_LOOPING, size % 2 == 0 ? 1 : 0);
    alSourcef(source, AL_PITCH, size % 3 == 0 ? 2.5f : 0.5f);
    alSourcePlay(source);
    int16_t out[2 * 256];
    for (int i = 0; i < 4; ++i) Device_Render(g_device, out, 256);
    alSourceStop(source);
    alSourcei(source, AL_BUFFER, 0);
    alDeleteSources(1, &source);
    alDeleteBuffers(1, &buffer);
    alGetError();
    return 0;
}
