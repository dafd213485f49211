// Video clips from outside: the input is opened as a clip held in memory and
// decoded frame by frame into RGBA pixels, as the video player does.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "audio/VideoDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> pixels;
    int width = 0, height = 0;
    const int frames = Video_DecodeMemory(data, size, 16, &pixels, &width, &height);
    if (frames > 0 && pixels.size() != static_cast<size_t>(frames) * width * height * 4) {
        std::fprintf(stderr, "video decode: %d frames of %dx%d gave %zu bytes\n", frames, width, height,
                     pixels.size());
        std::abort();
    }
    return 0;
}
