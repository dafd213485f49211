// An encoder of our run-length texture format ("fioq"), written from its
// operation table, and its bzip2-packed form ("2zoq") made by the bzip2 tool.
// Used by the decoder tests and the decode benchmark.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace qoi_test {

// Equality takes in alpha as well, so a pixel that differs only in alpha breaks a run and misses
// the colour table.
struct Pixel {
    uint8_t r, g, b, a;
    bool operator==(const Pixel& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

// Writes 12 bytes: the magic, then width and height as 16-bit and length as 32-bit, low byte
// first. A width of 300 becomes 0x2C 0x01; bits above the sixteenth are dropped.
inline void PutHeader(std::vector<uint8_t>& out, const char* magic, int w, int h, uint32_t length) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(magic[i]));
    out.push_back(static_cast<uint8_t>(w));
    out.push_back(static_cast<uint8_t>(w >> 8));
    out.push_back(static_cast<uint8_t>(h));
    out.push_back(static_cast<uint8_t>(h >> 8));
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(length >> (8 * i)));
}

// Counts of each operation the encoder wrote.
struct OpCounts {
    int index = 0, shortRun = 0, longRun = 0, small = 0, medium = 0, large = 0, set = 0;
};

// Leaves run at 0, so Encode can count on from there without a reset. A run of 8230 comes out as
// 0x7F 0xFF (8224 pixels), then 0x45 (6 pixels).
inline void FlushRun(std::vector<uint8_t>& out, int& run, OpCounts& counts) {
    while (run > 0) {
        if (run >= 33) {
            const int n = run < 8224 ? run : 8224;
            // The bias of 33 starts where the short form ends and makes v fit 13 bits (0 to 8191):
            // five in the first byte, eight in the second. A run of 100 gives v = 67, bytes 0x60
            // 0x43.
            const int v = n - 33;
            out.push_back(static_cast<uint8_t>(0x60 | (v >> 8)));
            out.push_back(static_cast<uint8_t>(v & 0xFF));
            run -= n;
            ++counts.longRun;
        } else {
            const int n = run < 32 ? run : 32;
            out.push_back(static_cast<uint8_t>(0x40 | (n - 1)));
            run -= n;
            ++counts.shortRun;
        }
    }
}

// rgba: w x h pixels, bytes red, green, blue, alpha.
inline std::vector<uint8_t> Encode(const uint8_t* rgba, int w, int h, OpCounts* countsOut = nullptr) {
    std::vector<uint8_t> out;
    PutHeader(out, "fioq", w, h, 0);
    // Zeroed entries can match before anything is stored: a first pixel of 0, 0, 0, 0 hashes to 0
    // and is written as index 0.
    Pixel table[64] = {};
    // An image that begins with opaque black therefore begins with a run.
    Pixel prev{0, 0, 0, 255};
    OpCounts counts;
    int run = 0;
    const size_t count = static_cast<size_t>(w) * h;
    for (size_t i = 0; i < count; ++i) {
        const Pixel px{rgba[i * 4], rgba[i * 4 + 1], rgba[i * 4 + 2], rgba[i * 4 + 3]};
        if (px == prev) {
            ++run;
            continue;
        }
        // The pending run repeats prev, so it must be written before any operation that changes
        // prev.
        FlushRun(out, run, counts);
        const int hash = (px.r ^ px.g ^ px.b ^ px.a) & 63;
        if (table[hash] == px) {
            out.push_back(static_cast<uint8_t>(hash));
            ++counts.index;
            prev = px;
            continue;
        }
        // The cast wraps differences modulo 256: from 250 to 3 is -247, which becomes 9, so a step
        // across the byte boundary can still use a short form.
        const int dr = static_cast<int8_t>(px.r - prev.r), dg = static_cast<int8_t>(px.g - prev.g);
        const int db = static_cast<int8_t>(px.b - prev.b), da = static_cast<int8_t>(px.a - prev.a);
        auto in = [](int v, int lo, int hi) { return v >= lo && v <= hi; };
        // Forms are tried from shortest to longest. Here each difference is two bits in two's
        // complement: 1, 0, -1 packs to 0x93.
        if (da == 0 && in(dr, -2, 1) && in(dg, -2, 1) && in(db, -2, 1)) {
            out.push_back(static_cast<uint8_t>(0x80 | (dr & 3) << 4 | (dg & 3) << 2 | (db & 3)));
            ++counts.small;
        } else if (da == 0 && in(dr, -16, 15) && in(dg, -8, 7) && in(db, -8, 7)) {
            out.push_back(static_cast<uint8_t>(0xC0 | (dr & 31)));
            out.push_back(static_cast<uint8_t>((dg & 15) << 4 | (db & 15)));
            ++counts.medium;
        } else if (in(dr, -16, 15) && in(dg, -16, 15) && in(db, -16, 15) && in(da, -16, 15)) {
            // Four 5-bit differences fill the 20 bits below the 0xE prefix; this is the one
            // difference form that carries alpha.
            const uint32_t bits = 0xE00000u | static_cast<uint32_t>(dr & 31) << 15 | static_cast<uint32_t>(dg & 31) << 10 |
                                  static_cast<uint32_t>(db & 31) << 5 | static_cast<uint32_t>(da & 31);
            out.push_back(static_cast<uint8_t>(bits >> 16));
            out.push_back(static_cast<uint8_t>(bits >> 8));
            out.push_back(static_cast<uint8_t>(bits));
            ++counts.large;
        } else {
            // Never stays 0, since a pixel equal to prev went into the run. Changed channels
            // follow as full values, not differences.
            uint8_t mask = 0;
            if (px.r != prev.r) mask |= 8;
            if (px.g != prev.g) mask |= 4;
            if (px.b != prev.b) mask |= 2;
            if (px.a != prev.a) mask |= 1;
            out.push_back(static_cast<uint8_t>(0xF0 | mask));
            if (mask & 8) out.push_back(px.r);
            if (mask & 4) out.push_back(px.g);
            if (mask & 2) out.push_back(px.b);
            if (mask & 1) out.push_back(px.a);
            ++counts.set;
        }
        // Replaces whatever shared the slot. Pixels absorbed by a run are not stored by it.
        table[hash] = px;
        prev = px;
    }
    // A run reaching the last pixel has no later pixel to flush it.
    FlushRun(out, run, counts);
    if (countsOut) *countsOut = counts;
    return out;
}

// Packs a "fioq" blob with the bzip2 tool: "2zoq", the same width and height,
// the unpacked length, then the bzip2 stream. Empty when the tool fails.
inline std::vector<uint8_t> Pack(const std::vector<uint8_t>& fioq) {
    char path[] = "/tmp/zqoi_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return {};
    const bool written = write(fd, fioq.data(), fioq.size()) == static_cast<ssize_t>(fioq.size());
    close(fd);
    std::vector<uint8_t> packed;
    if (written) {
        const std::string command = std::string("bzip2 -c < ") + path;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            uint8_t buffer[65536];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) packed.insert(packed.end(), buffer, buffer + n);
            // A failing exit status discards partial output, which then returns as empty below.
            if (pclose(pipe) != 0) packed.clear();
        }
    }
    unlink(path);
    if (packed.empty()) return {};
    std::vector<uint8_t> out;
    // Needs a complete header in fioq, as the size is read from bytes 4 to 7. The length counts
    // that header too, because it is packed along with the operations.
    PutHeader(out, "2zoq", fioq[4] | fioq[5] << 8, fioq[6] | fioq[7] << 8, static_cast<uint32_t>(fioq.size()));
    out.insert(out.end(), packed.begin(), packed.end());
    return out;
}

}  // namespace qoi_test
