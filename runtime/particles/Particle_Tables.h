// The particle layer's own tables (inside the particle folder only).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "particles/Particle_Main.h"

struct ParticleTables {
    std::vector<CParticleType*> types;      // null: a free slot
    std::vector<CParticleSystem*> systems;  // null: a free slot
    std::vector<CParticleEmitter> emitterAssets;
    std::vector<CParticleSystemAsset*> systemAssets;
    void* shapeTextures[kParticleShapeCount] = {};
    void* shapeImages[kParticleShapeCount] = {};
    std::vector<int32_t> pendingDepth;  // queued depth changes, each id once
    // The layer names systems were on when the room ended, by system slot.
    std::vector<std::string> rememberedLayers;
    std::vector<uint8_t> remembered;
    int32_t liveEmitters = 0;
    bool texturesTried = false;  // the shape textures were asked for
};
extern ParticleTables g_particles;
