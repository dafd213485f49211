/*
 * Turns a RIFF/WAVE image in memory into an AL buffer in two stages: a chunk walk finds the format
 * and the sample bytes, then a buffer is made over those bytes. The walk copies nothing, so its
 * result points into the image. That is why the load by name copies the samples out before it
 * frees the image.
 */
#include "audio/al/Wav.h"

#include <cstring>

#include "audio/al/AL.h"
#include "core/MemoryManager.h"
#include "platform/Files.h"

namespace {

// Assembled byte by byte, lowest byte first, so the pointer needs no alignment and the host's byte
// order does not matter.
uint32_t U32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

bool Wav_Parse(const uint8_t* data, size_t size, WavImage* out) {
    if (data == nullptr || size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0)
        return false;
    bool haveFormat = false;
    // Filled locally and handed over only on success, so a refused image leaves the caller's
    // struct untouched.
    WavImage info;
    size_t pos = 12;
    while (pos < size) {
        if (size - pos < 8) return false;
        const uint8_t* header = data + pos;
        const uint32_t chunkSize = U32(header + 4);
        // At least 8 bytes remain here, so size - pos - 8 cannot wrap around.
        if (chunkSize > size || chunkSize > size - pos - 8) return false;
        const uint8_t* body = header + 8;
        if (std::memcmp(header, "fmt ", 4) == 0) {
            if (chunkSize < 16) return false;
            if (U16(body) != 1) return false;
            info.channels = U16(body + 2);
            info.rate = static_cast<int32_t>(U32(body + 4) > 0x7FFFFFFFu ? 0x7FFFFFFFu : U32(body + 4));
            info.bits = U16(body + 14);
            haveFormat = true;
        } else if (std::memcmp(header, "data", 4) == 0) {
            if (!haveFormat) return false;
            info.body = body;
            info.size = chunkSize;
            *out = info;
            return true;
        }
        // Chunks are padded to an even length: a chunk of 5 bytes moves pos by 8 + 5 + 1 = 14.
        pos += 8 + static_cast<size_t>(chunkSize) + (chunkSize & 1u);
    }
    return false;
}

int32_t Wav_MakeBuffer(const uint8_t* body, uint32_t size, int32_t channels, int32_t bits, int32_t rate) {
    int32_t format;
    if (channels == 1 && (bits == 8 || bits == 16)) format = bits == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16;
    else if (channels == 2 && (bits == 8 || bits == 16)) format = bits == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16;
    else return 0;
    // A larger size would not fit the int32_t that alBufferData is given.
    if (size > 0x7FFFFFFFu) return 0;
    // An error left by an earlier, unrelated call must not fail this one.
    alGetError();
    int32_t id = 0;
    alGenBuffers(1, &id);
    if (alGetError() != AL_NO_ERROR || id == 0) return 0;
    alBufferData(id, format, body, static_cast<int32_t>(size), rate);
    if (alGetError() != AL_NO_ERROR) {
        alDeleteBuffers(1, &id);
        return 0;
    }
    return id;
}

int32_t Wav_CreateBuffer(const uint8_t* data, size_t size) {
    WavImage info;
    if (!Wav_Parse(data, size, &info)) return 0;
    return Wav_MakeBuffer(info.body, info.size, info.channels, info.bits, info.rate);
}

int32_t Wav_LoadFile(const char* name) {
    size_t size = 0;
    uint8_t* image = File_LoadFromBundle(name, &size);
    if (image == nullptr) return 0;
    WavImage info;
    int32_t id = 0;
    if (Wav_Parse(image, size, &info) && info.size > 0) {
        auto* copy = static_cast<uint8_t*>(MemAllocNoClear(info.size));
        std::memcpy(copy, info.body, info.size);
        id = Wav_MakeBuffer(copy, info.size, info.channels, info.bits, info.rate);
        // With a valid id the buffer takes over the copy; otherwise it still belongs to this
        // function and has to be freed here.
        if (id != 0) alBufferOwnData(id);
        else MemFree(copy);
    }
    MemFree(image);
    return id;
}
