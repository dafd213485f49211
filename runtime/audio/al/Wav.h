// The WAV reader: an AL buffer from a RIFF/WAVE image (PCM, 8 or 16 bits,
// mono or stereo). The chunk walk never reads past the image.
#pragma once
#include <cstddef>
#include <cstdint>

// What the walk found: the "data" body and the format of the "fmt " chunk.
struct WavImage {
    const uint8_t* body = nullptr;
    uint32_t size = 0;
    int32_t channels = 0;
    int32_t bits = 0;
    int32_t rate = 0;
};

// Walks the chunks; false for an image the reader refuses (not RIFF/WAVE,
// a chunk past the end, "data" before "fmt ", a format other than PCM).
bool Wav_Parse(const uint8_t* data, size_t size, WavImage* out);
// A buffer that refers to the "data" body in place (the image must outlive
// it); 0 on any refusal.
int32_t Wav_CreateBuffer(const uint8_t* data, size_t size);
// A buffer over `body` for PCM of the given layout; 0 for other channel
// counts or sample sizes, or when the AL layer refuses the data (the buffer
// made for it is then deleted again).
int32_t Wav_MakeBuffer(const uint8_t* body, uint32_t size, int32_t channels, int32_t bits, int32_t rate);
// Reads a WAV file by name from the game folder (File_LoadFromBundle; the
// save-area mapping of the file rules takes its place when reads go through
// it) into a buffer that owns a copy of its samples; 0 on failure.
int32_t Wav_LoadFile(const char* name);
