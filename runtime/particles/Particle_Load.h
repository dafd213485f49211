// Stand-in for the particle emitter and system loaders; the particle subsystem replaces it.
#pragma once
#include <cstddef>
#include <cstdint>

// Accepts the chunk (payload at chunkOffset of the image) without loading it.
bool ParticleEmitter_LoadChunk(const uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length);
// Accepts the chunk (payload at chunkOffset of the image) without loading it.
bool ParticleSystem_LoadChunk(const uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length);
void Particle_RegisterShapeNames();
