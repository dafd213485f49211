// The data file's curve and sequence chunks, the sequence records that sprite
// records carry, and the prepare pass after every chunk is loaded. Every
// count, offset and text is checked against the image and a curve index
// against the curve table; a broken chunk fails with a reason.
#pragma once
#include <cstddef>
#include <cstdint>

class CSequence;

// The "ACRV" chunk (payload at chunkOffset of the image): every curve enters
// the curve table. False on a broken chunk (AnimCurve_LoadError says why).
bool AnimCurve_LoadChunk(const uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length);
const char* AnimCurve_LoadError();
// The "SEQN" chunk: every sequence enters the sequence table (a collector
// root while the collector is on). False on a broken chunk.
bool Sequence_LoadChunk(const uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length);
// Fills a constructed sequence from the record at recordOffset (the sprite
// loader's sequence block). False on a broken record. Both readers leave the
// reason in Sequence_LoadError.
bool Sequence_ReadRecord(CSequence* sequence, const uint8_t* image, size_t imageSize, size_t recordOffset);
const char* Sequence_LoadError();
// After every chunk: event functions become the sequences' event members, and
// moment keys' function names become their "event" methods.
bool Sequence_PrepareAll();
