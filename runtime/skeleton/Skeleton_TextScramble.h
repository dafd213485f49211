// The scrambling of the skeleton texts stored in the data file, shared by the
// loader and the data-file writer (tools/datawriter): each byte has a running
// key added on write and subtracted on read; the key starts at the seed for
// each text and advances by the step after every byte (mod 256).
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint8_t kSkeletonTextSeed = 0x5A;
constexpr uint8_t kSkeletonTextStep = 0x3D;

inline void Skeleton_ScrambleText(uint8_t* text, size_t length) {
    uint8_t key = kSkeletonTextSeed;
    for (size_t i = 0; i < length; ++i, key = uint8_t(key + kSkeletonTextStep)) text[i] = uint8_t(text[i] + key);
}

inline void Skeleton_UnscrambleText(uint8_t* text, size_t length) {
    uint8_t key = kSkeletonTextSeed;
    for (size_t i = 0; i < length; ++i, key = uint8_t(key + kSkeletonTextStep)) text[i] = uint8_t(text[i] - key);
}
