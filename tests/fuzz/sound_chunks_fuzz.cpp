// The sound, audio-group and audio-data chunk readers on outside bytes: the
// input is a whole image whose last three words give the payload offsets of
// the three chunks (lengths run to the end of the image). Accepted sounds
// then load their data with audio on (WAV and Ogg parsing) and one of them
// is played for a few periods on an offline device.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/Audio_Group.h"
#include "audio/Audio_Sound.h"
#include "audio/Audio_System.h"
#include "audio/Audio_Voice.h"
#include "audio/al/Device.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "fuzz/FuzzSupport.h"
#include "platform/Thread.h"
#include "shell/GameData.h"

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
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 12) return 0;
    // A copy of exactly the input, so that reads past its end are caught.
    std::vector<uint8_t> image(data, data + size);
    uint32_t at[3];
    std::memcpy(at, image.data() + size - sizeof at, sizeof at);
    GameData_ClearLoadError();
    auto length = [&](uint32_t offset) { return offset < size ? size - offset : 0; };
    bool ok = Audio_Load(image.data(), image.size(), at[0], length(at[0]));
    if (ok && (at[1] & 1) == 0) ok = AudioGroup_Load(image.data(), image.size(), at[1], length(at[1]));
    if (ok) ok = Audio_WAVs(image.data(), image.size(), at[2], length(at[2]));
    if (ok) {
        Audio_InitWith(false, true);
        Audio_PrepareSounds();
        // Every sound's data loads on its first lookup.
        for (size_t i = 0; i < Audio_AssetTable().size(); ++i) Audio_GetSound(static_cast<int32_t>(i));
        const int32_t id = Audio_PlaySound(AudioPlayParams::Plain(static_cast<int32_t>(size % 4), 1, (size & 8) != 0));
        (void)id;
        int16_t out[2 * 256];
        for (int i = 0; i < 3; ++i) {
            if (ALCcontext* c = alcGetCurrentContext()) Device_Render(c->device, out, 256);
            Audio_Tick();
        }
    }
    Audio_Quit();
    AudioGroup_FreeAll();
    Audio_FreeSoundTables();
    GameData_ClearLoadError();
    return 0;
}
