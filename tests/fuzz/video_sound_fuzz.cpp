// Sound tracks of clips from outside: the input is opened as a clip held in
// memory and its best audio stream decoded and converted to stereo floats at
// 48000 Hz, as the video player's sound does.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "audio/VideoDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<float> samples;
    const int frames = Video_DecodeSoundMemory(data, size, 48000, 1 << 16, &samples);
    if (frames > (1 << 16) || (frames > 0 && samples.size() != static_cast<size_t>(frames) * 2)) {
        std::fprintf(stderr, "video sound: %d frames gave %zu samples\n", frames, samples.size());
        std::abort();
    }
    return 0;
}
