// Ogg/Vorbis data from outside: the stream information, whole-sound decoding
// through the memory callbacks, and a few streamed buffers with a loop (the
// streaming steps run on this thread).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/Audio_Sound.h"
#include "audio/Audio_System.h"
#include "audio/Audio_Voice.h"
#include "audio/al/AL.h"
#include "audio/al/Device.h"
#include "audio/al/OggAudio.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "fuzz/FuzzSupport.h"
#include "platform/Thread.h"

namespace {
ALCdevice_struct* Offline() { return Device_OpenOffline(AL_FORMAT_STEREO16, 48000); }
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Headless();
    Thread_MarkMainThread();
    MemoryManager::Init();
    static DummyConsole quiet;
    DebugConsole = &quiet;
    Audio_SetDeviceFactory(Offline);
    Audio_InitWith(false, true);
    COggAudio::Get().SetPolling(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    cAudio_Sound sound;
    sound.compressed = 1;
    sound.compressedData = bytes.data();
    sound.compressedSize = static_cast<uint32_t>(bytes.size());
    Ogg_FetchInfo(&sound);
    int32_t buffer = DecompressOgg(&sound);
    if (buffer > 0) {
        alBufferOwnData(buffer);
        alDeleteBuffers(1, &buffer);
    }
    // Streaming: one voice on slot 0, looped with loop points from the input.
    CNoise voice;
    voice.slot = 0;
    voice.loop = size % 2 == 0 ? 1 : 0;
    voice.loopStart = size > 0 ? data[0] / 512.0 : 0.0;
    voice.loopEnd = size > 1 ? data[1] / 256.0 : 0.0;
    voice.isOgg = 1;
    if (COggAudio::Get().PlaySound(&sound, &voice, -1) >= 0) {
        int32_t ci = 0;
        COggThread* t = COggAudio::Get().ThreadForSlot(0, &ci);
        int16_t out[2 * 512];
        for (int i = 0; i < 6 && t != nullptr; ++i) {
            t->Step();
            if (ALCcontext* c = alcGetCurrentContext()) Device_Render(c->device, out, 512);
        }
        COggAudio::Get().StopChannel(0);
        if (t != nullptr) t->Step();
    }
    alGetError();
    return 0;
}
