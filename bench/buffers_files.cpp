// Buffers and files: typed buffer_write / buffer_read of 1e7 u32 and f64
// values (time per value), buffer_compress of 64 MB beside zlib's compress2 on
// the same bytes (MB/s), an ini parse of a 1,000-key file, and a CSV of
// 10,000 rows into a grid.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

#include "core/MemoryManager.h"
#include "data/Buffer.h"
#include "data/CsvGrid.h"
#include "data/DsGrid.h"
#include "data/DsTable.h"
#include "data/io/IniFile.h"

namespace {

// Times the widest type, 8 bytes, this is 80,000,000, which still fits the 32-bit size passed to
// the buffers.
constexpr int kValues = 10'000'000;

// The constructor of the global g_init runs before main, so the memory manager is up before any
// benchmark makes a buffer.
struct Init {
    Init() { MemoryManager::Init(); }
} g_init;

void WriteN(benchmark::State& state, int type, int32_t bytes) {
    // The block is made once: zero-filling 40-80 MB would outweigh the writes.
    Buffer_Standard b(kValues * bytes, eBuffer_Fixed, 1);
    for (auto _ : state) {
        // The block has room for exactly kValues values, so each pass has to start again at offset
        // 0.
        b.Seek(eBuffer_SeekStart, 0);
        RValue v(0.0);
        for (int i = 0; i < kValues; ++i) {
            v.real = i;
            b.Write(type, &v);
        }
        benchmark::DoNotOptimize(b.Tell());
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}

// The buffer is filled once before the timed loop, so only the rewind and the reads are measured.
void ReadN(benchmark::State& state, int type, int32_t bytes) {
    Buffer_Standard b(kValues * bytes, eBuffer_Fixed, 1);
    RValue v(0.0);
    for (int i = 0; i < kValues; ++i) {
        v.real = i;
        b.Write(type, &v);
    }
    for (auto _ : state) {
        b.Seek(eBuffer_SeekStart, 0);
        RValue r;
        double sum = 0;
        for (int i = 0; i < kValues; ++i) {
            b.Read(type, &r);
            // The kind of the result picks the union member to read. The total,
            // 49,999,995,000,000, is below 2^53, so the double holds it exactly.
            sum += r.Kind() == VALUE_INT64 ? double(r.i64) : r.real;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}

// The last argument has to be the byte width of the type, as it alone sizes the block.
void BM_BufferWrite_U32(benchmark::State& s) { WriteN(s, eBuffer_U32, 4); }
void BM_BufferWrite_F64(benchmark::State& s) { WriteN(s, eBuffer_F64, 8); }
void BM_BufferRead_U32(benchmark::State& s) { ReadN(s, eBuffer_U32, 4); }
void BM_BufferRead_F64(benchmark::State& s) { ReadN(s, eBuffer_F64, 8); }

// 64 MB of mildly compressible bytes (small random words from a short alphabet).
const std::vector<uint8_t>& Payload() {
    // Built at the first call and then shared, so both compressors get the same bytes. The fixed
    // seed repeats them from run to run.
    static std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> b(64u << 20);
        std::mt19937 rng(3);
        // The literal has 18 characters, so the index stops short of its terminating null. An even
        // choice among 18 carries about 4.17 bits per byte, which leaves a compressor something to
        // gain.
        for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>("etaoinshrdlu \n0123"[rng() % 18]);
        return b;
    }();
    return bytes;
}

void BM_BufferCompress_64MB(benchmark::State& state) {
    const auto& p = Payload();
    Buffer_Standard b(static_cast<int32_t>(p.size()), eBuffer_Fixed, 1);
    std::memcpy(b.Data(), p.data(), p.size());
    b.RaiseUsedSize(static_cast<int32_t>(p.size()));
    for (auto _ : state) {
        int32_t length = 0;
        // Compress hands over a new block each time, which is freed below. Both are inside the
        // timing, while the zlib baseline reuses one output vector.
        uint8_t* out = b.Compress(0, -1, &length);
        benchmark::DoNotOptimize(out);
        MemFree(out);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(p.size()));
}

void BM_ZlibCompress2_64MB(benchmark::State& state) {
    const auto& p = Payload();
    std::vector<uint8_t> out(compressBound(p.size()));
    for (auto _ : state) {
        // compress2 takes the capacity in length and returns the compressed size there, so it has
        // to be reset for each pass.
        uLongf length = out.size();
        compress2(out.data(), &length, p.data(), p.size(), Z_DEFAULT_COMPRESSION);
        benchmark::DoNotOptimize(length);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(p.size()));
}

void BM_IniParse_1000Keys(benchmark::State& state) {
    std::string text;
    for (int s = 0; s < 20; ++s) {
        text += "[section" + std::to_string(s) + "]\r\n";
        // 20 sections of 50 keys make the 1,000. std::to_string prints six decimals, so key9 is
        // written as "13.500000".
        for (int k = 0; k < 50; ++k) text += "key" + std::to_string(k) + "=\"" + std::to_string(k * 1.5) + "\"\r\n";
    }
    for (auto _ : state) {
        // A new object per pass keeps keys from piling up. Its construction and destruction are
        // timed too.
        IniFile ini(nullptr, false);
        ini.ParseText(text.c_str(), static_cast<int64_t>(text.size()));
        benchmark::DoNotOptimize(ini.FindKey("section7", "key9"));
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}

void BM_Csv_10000Rows(benchmark::State& state) {
    std::string text;
    for (int r = 0; r < 10000; ++r)
        text += std::to_string(r) + ",name" + std::to_string(r) + ",\"quoted, field\"," + std::to_string(r * 7) + "\r\n";
    for (auto _ : state) {
        int32_t grid = CSV_LoadToGridFromMemory(text.data(), text.size());
        benchmark::DoNotOptimize(grid);
        // Take gives up the table's grid and delete frees it, so grids do not pile up over the
        // passes.
        delete g_DsGrids.Take(grid);
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}

}  // namespace

BENCHMARK(BM_BufferWrite_U32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BufferWrite_F64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BufferRead_U32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BufferRead_F64)->Unit(benchmark::kMillisecond);
// Two fixed passes bound the running time of the 64 MB compressions.
BENCHMARK(BM_BufferCompress_64MB)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ZlibCompress2_64MB)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_IniParse_1000Keys)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Csv_10000Rows)->Unit(benchmark::kMillisecond);
