// MD5 and SHA-1 of 64 MB, base64 encoding and decoding of 16 MB, and the asset
// lookup by name over 2,000 names. bytes/s is per input byte. The digests'
// results are checked against a reference computed once outside the timing;
// for a comparison with the system's tools, the same 64 MB are written to
// $TMPDIR/tw_digest_64mb.bin for md5sum and sha1sum.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/Digests.h"
#include "functions/Function/Function_Assets.h"
#include "world/Path.h"
#include "world/Timeline.h"
#include "world/World_Load.h"

namespace {

// The generator and the file are run once, at the first call, which each benchmark makes before
// its loop.
const std::vector<uint8_t>& Bytes64() {
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> b(64u << 20);
        uint32_t x = 0x12345678u;
        for (uint8_t& v : b) {
            x = x * 1664525u + 1013904223u;
            // The top byte is taken because the low bits of such a generator repeat after short
            // periods.
            v = static_cast<uint8_t>(x >> 24);
        }
        const char* dir = std::getenv("TMPDIR");
        const std::string path = std::string(dir != nullptr ? dir : "/tmp") + "/tw_digest_64mb.bin";
        // A file that cannot be opened is passed over, as the benchmarks use only the bytes in
        // memory.
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(b.data(), 1, b.size(), f);
            std::fclose(f);
        }
        return b;
    }();
    return bytes;
}

void BM_MD5_64MB(benchmark::State& state) {
    const std::vector<uint8_t>& b = Bytes64();
    // The reference comes from the same function, so the loop checks that the result stays the
    // same. The label prints it for comparison with md5sum.
    const std::string expected = MD5_Hex(b.data(), b.size());
    for (auto _ : state) {
        std::string d = MD5_Hex(b.data(), b.size());
        if (d != expected) state.SkipWithError("digest changed");
        benchmark::DoNotOptimize(d);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(b.size()));
    state.SetLabel(expected);
}
BENCHMARK(BM_MD5_64MB)->Unit(benchmark::kMillisecond);

void BM_SHA1_64MB(benchmark::State& state) {
    const std::vector<uint8_t>& b = Bytes64();
    // As for MD5, the reference is this function's own first result, and the label shows it for
    // sha1sum.
    const std::string expected = SHA1_Hex(b.data(), b.size());
    for (auto _ : state) {
        std::string d = SHA1_Hex(b.data(), b.size());
        if (d != expected) state.SkipWithError("digest changed");
        benchmark::DoNotOptimize(d);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(b.size()));
    state.SetLabel(expected);
}
BENCHMARK(BM_SHA1_64MB)->Unit(benchmark::kMillisecond);

void BM_Base64Encode_16MB(benchmark::State& state) {
    const std::vector<uint8_t>& b = Bytes64();
    const int32_t n = 16 << 20;
    // Three bytes become four characters. 16,777,216 bytes are 5,592,405 triples and one byte
    // over, so the padded text needs 22,369,624 characters, and the 8 extra cover the last group
    // with 4 to spare.
    std::vector<char> out(static_cast<size_t>(n) / 3 * 4 + 8);
    for (auto _ : state) {
        Base64_Encode(b.data(), n, out.data(), static_cast<int32_t>(out.size()));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
}
BENCHMARK(BM_Base64Encode_16MB)->Unit(benchmark::kMillisecond);

void BM_Base64Decode_16MB(benchmark::State& state) {
    const std::vector<uint8_t>& b = Bytes64();
    const int32_t n = 16 << 20;
    std::vector<char> text(static_cast<size_t>(n) / 3 * 4 + 8);
    // Encoded once outside the loop, so only the decoding is timed.
    Base64_Encode(b.data(), n, text.data(), static_cast<int32_t>(text.size()));
    std::vector<uint8_t> out(static_cast<size_t>(n) + 8);
    for (auto _ : state) {
        // The size passed is the room in out, not the length of the text.
        Base64_Decode(text.data(), static_cast<int32_t>(out.size()), out.data(), false);
        benchmark::DoNotOptimize(out.data());
    }
    // Compared once after the loop, so the check costs no measured time.
    if (std::memcmp(out.data(), b.data(), static_cast<size_t>(n)) != 0) state.SkipWithError("decoded bytes differ");
    // The rate counts the 16 MB of decoded bytes, not the longer text.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
}
BENCHMARK(BM_Base64Decode_16MB)->Unit(benchmark::kMillisecond);

// 1,000 paths and 1,000 timelines: a name of the last kinds searched (the
// timelines come after the paths) costs the most.
void BM_AssetGetIndex_2000Names(benchmark::State& state) {
    // Both tables are emptied first, so the search covers just the 2,000 names added here.
    Path_FreeAll();
    TimeLine_FreeAll();
    std::vector<std::string> names;
    // The name is rebuilt from the returned index and has to match the one Path_Add gives. If it
    // did not, the lookup below would report an error.
    for (int i = 0; i < 1000; ++i) names.push_back("__newpath" + std::to_string(Path_Add()));
    for (int i = 0; i < 1000; ++i) names.push_back("__newtimeline" + std::to_string(TimeLine_Add()));
    size_t k = 0;
    for (auto _ : state) {
        AssetType type = ASSET_NONE;
        const int index = Asset_FindByName(names[k].c_str(), &type);
        if (index < 0) state.SkipWithError("a name was not found");
        benchmark::DoNotOptimize(index);
        // Steps through all the names and wraps from 1,999 to 0, so the result averages cheap and
        // costly positions.
        k = (k + 1) % names.size();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    Path_FreeAll();
    TimeLine_FreeAll();
}
BENCHMARK(BM_AssetGetIndex_2000Names);

}  // namespace
