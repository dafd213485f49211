// Reads GIF bytes held in memory through giflib's reader:
//     GifMemoryReader reader{&bytes};
//     GifFileType* file = DGifOpen(&reader, GifMemoryReader::Read, &error);
#pragma once
#include <gif_lib.h>

#include <cstdint>
#include <cstring>
#include <vector>

struct GifMemoryReader {
    const std::vector<uint8_t>* bytes;
    size_t at = 0;

    // giflib's input function: up to n bytes from where the last read ended.
    static int Read(GifFileType* file, GifByteType* out, int n) {
        auto* r = static_cast<GifMemoryReader*>(file->UserData);
        const size_t left = r->bytes->size() - r->at;
        const size_t take = static_cast<size_t>(n) < left ? static_cast<size_t>(n) : left;
        std::memcpy(out, r->bytes->data() + r->at, take);
        r->at += take;
        return static_cast<int>(take);
    }
};
