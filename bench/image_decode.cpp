// Decoding a 2048 x 2048 texture page (sprites with soft edges on a
// transparent background, gradient panels; written by tools/imagewriter) from
// PNG, from our run-length format plain ("fioq") and packed ("2zoq"), and from
// JPEG; and, as the baseline, libpng's own simplified reader on the same PNG.
// Reported per page in ms (the time per iteration).
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/MemoryManager.h"
#include "graphics/textures/ImageDecode.h"
#include "support/QoiEncoder.h"

#ifndef TW_BENCH_IMAGE_DIR
#error "TW_BENCH_IMAGE_DIR names the folder of the written images"
#endif

namespace {

using Bytes = std::vector<uint8_t>;

// Reads a whole file from the image folder in binary mode. A missing file and an empty one both
// end the process with status 1, so callers get at least one byte.
Bytes ReadFile(const char* name) {
    const std::string path = std::string(TW_BENCH_IMAGE_DIR) + "/" + name;
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.empty()) {
        std::fprintf(stderr, "missing %s\n", path.c_str());
        std::exit(1);
    }
    return b;
}

// The four encoded forms of one page. The PNG and JPEG come from disk, while fioq and packed are
// built in memory from the raw pixels.
struct Page {
    Bytes png, jpeg, fioq, packed;
};

// Builds the page once, on the first call, and hands out the same object afterwards. Callers fetch
// it before their timing loop, so file reading and encoding stay out of the figures.
const Page& GetPage() {
    static const Page page = [] {
        Page p;
        p.png = ReadFile("page.png");
        p.jpeg = ReadFile("page.jpg");
        const Bytes expected = ReadFile("page.rgba");  // u32 width, u32 height, pixels
        // Skips the 8-byte header of two u32 values. The size is fixed here rather than read from
        // that header, so the file must hold 2048 * 2048 * 4 = 16777216 pixel bytes after it.
        p.fioq = qoi_test::Encode(expected.data() + 8, 2048, 2048);
        p.packed = qoi_test::Pack(p.fioq);
        if (p.packed.empty()) {
            std::fprintf(stderr, "the bzip2 tool failed\n");
            std::exit(1);
        }
        return p;
    }();
    return page;
}

// Throughput counts decoded RGBA bytes, 16777216 per iteration, not the blob's size, so the
// formats can be compared directly. The compressed size goes into its own counter.
void Report(benchmark::State& state, const Bytes& blob) {
    state.counters["blob_KiB"] = double(blob.size()) / 1024.0;
    state.SetBytesProcessed(int64_t(state.iterations()) * 2048 * 2048 * 4);
}

void BM_Png(benchmark::State& state) {
    const Page& page = GetPage();
    for (auto _ : state) {
        int w = 0, h = 0;
        void* pixels = nullptr;
        if (!ReadPNG(page.png.data(), int(page.png.size()), &w, &h, &pixels)) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(pixels);
        // Released inside the loop, so the time covers allocating and freeing the pixels as well
        // as decoding.
        MemFree(pixels);
    }
    Report(state, page.png);
}

// libpng's simplified API into an RGBA buffer of its own.
void BM_PngLibpngSimplified(benchmark::State& state) {
    const Page& page = GetPage();
    // One buffer serves all iterations, so unlike the other decoders this baseline does not pay
    // for an output allocation.
    std::vector<uint8_t> buffer(size_t(2048) * 2048 * 4);
    for (auto _ : state) {
        png_image image;
        // libpng needs a zeroed struct with its version set before the read begins, and finishing
        // the read releases its internal state, so each iteration starts afresh.
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, page.png.data(), page.png.size())) {
            state.SkipWithError("begin_read failed");
            break;
        }
        // Set after the header is read, because begin_read fills in the file's own format;
        // finish_read then converts to this one.
        image.format = PNG_FORMAT_RGBA;
        // A row stride of 0 means tightly packed rows, here 2048 * 4 = 8192 bytes.
        if (!png_image_finish_read(&image, nullptr, buffer.data(), 0, nullptr)) {
            state.SkipWithError("finish_read failed");
            break;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    Report(state, page.png);
}

void BM_Fioq(benchmark::State& state) {
    const Page& page = GetPage();
    for (auto _ : state) {
        int w = 0, h = 0;
        void* pixels = QOI_Decode(page.fioq.data(), int(page.fioq.size()), &w, &h);
        if (!pixels) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(pixels);
        MemFree(pixels);
    }
    Report(state, page.fioq);
}

// Goes through the same QOI_Decode entry as BM_Fioq with the same pixels, so the gap between the
// two is the price of unpacking.
void BM_Packed(benchmark::State& state) {
    const Page& page = GetPage();
    for (auto _ : state) {
        int w = 0, h = 0;
        void* pixels = QOI_Decode(page.packed.data(), int(page.packed.size()), &w, &h);
        if (!pixels) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(pixels);
        MemFree(pixels);
    }
    Report(state, page.packed);
}

void BM_Jpeg(benchmark::State& state) {
    const Page& page = GetPage();
    for (auto _ : state) {
        int w = 0, h = 0;
        void* pixels = ReadJPEG(page.jpeg.data(), int(page.jpeg.size()), &w, &h);
        if (!pixels) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(pixels);
        MemFree(pixels);
    }
    Report(state, page.jpeg);
}

}  // namespace

BENCHMARK(BM_Png)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngLibpngSimplified)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fioq)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Packed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jpeg)->Unit(benchmark::kMillisecond);
