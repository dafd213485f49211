// Stand-in: rooms have no particle systems.
#include "particles/Particle_Frame.h"

void ParticleSystem_StepAll() {}
void ParticleSystem_ApplyDepthChanges() {}
