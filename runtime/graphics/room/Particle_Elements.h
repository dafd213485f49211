// Particle systems on room layers: the hooks through which the particle layer
// reaches rooms, layers, sprites, textures and the vertex batcher, and the
// particle-system elements of a room. Main thread only.
#pragma once

class CRoom;
struct CLayer;
struct CLayerParticleElement;

// Fills g_particleHooks (called once when the world's hooks are installed).
void Particles_InstallHooks();
// A room's element that names a system asset and has no system yet gets one.
void ParticleElement_Instantiate(CRoom* room, CLayerParticleElement* element);
// Draws the element's system when it exists and draws itself, offset by the layer.
void ParticleElement_Draw(CLayer* layer, CLayerParticleElement* element);
