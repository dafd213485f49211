// Checked reads of the data-file image for the curve and sequence readers:
// every offset, length and text is tested against the image, and the first
// failure is kept as the reason the load fails.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

class CAnimCurve;

struct SequenceReader {
    const uint8_t* image = nullptr;
    size_t size = 0;
    const char* error = nullptr;  // the first failure, null while all is well

    bool ok() const { return error == nullptr; }
    // Records the first failure; always false.
    bool Fail(const char* why) {
        if (error == nullptr) error = why;
        return false;
    }
    bool Fits(uint64_t at, uint64_t n) const { return image != nullptr && at <= size && n <= size - at; }
    uint32_t U32(uint64_t at) {
        if (!Fits(at, 4)) {
            Fail("a record runs past the end of the file");
            return 0;
        }
        uint32_t v;
        std::memcpy(&v, image + at, 4);
        return v;
    }
    int32_t I32(uint64_t at) { return static_cast<int32_t>(U32(at)); }
    float F32(uint64_t at) {
        const uint32_t u = U32(at);
        float f;
        std::memcpy(&f, &u, 4);
        return f;
    }
    uint8_t U8(uint64_t at) {
        if (!Fits(at, 1)) {
            Fail("a record runs past the end of the file");
            return 0;
        }
        return image[at];
    }
    // The text at a file offset (0: none). It must end inside the image.
    const char* Text(uint32_t offset) {
        if (offset == 0) return nullptr;
        if (offset >= size || std::memchr(image + offset, 0, size - offset) == nullptr) {
            Fail("a text lies outside the file");
            return nullptr;
        }
        return reinterpret_cast<const char*>(image + offset);
    }
    // A count that must be at least 0 and whose items of at least itemBytes
    // each fit between at and the end of the image; -1 (failed) otherwise.
    int32_t Count(uint64_t countAt, uint64_t itemsAt, uint64_t itemBytes, const char* what) {
        const int32_t n = I32(countAt);
        if (!ok()) return -1;
        if (n < 0 || !Fits(itemsAt, static_cast<uint64_t>(n) * itemBytes)) {
            Fail(what);
            return -1;
        }
        return n;
    }
};

// Reads a curve body at pos (a word that is not read, the channel count, the
// channel records) into the curve; pos ends behind it. False on a broken body.
bool AnimCurve_ReadBody(SequenceReader& r, uint64_t* pos, CAnimCurve* curve);
// Reads one embedded curve record at pos: into the curve table with inTable,
// else standalone. Null (and r failed) on a broken record; the half-read
// curve is released.
CAnimCurve* AnimCurve_ReadEmbedded(SequenceReader& r, uint64_t* pos, bool inTable);
