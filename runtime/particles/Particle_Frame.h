// Stand-in for the particle systems of a frame; the particle subsystem replaces it.
#pragma once

// Particle systems: the per-frame step and the queued depth changes.
void ParticleSystem_StepAll();
void ParticleSystem_ApplyDepthChanges();
