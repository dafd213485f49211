// Emitters (script-made points that voices play on), the one listener whose
// gain is the master gain, the default listener mask and the falloff model
// that new positioned voices use.
#pragma once
#include <cstdint>
#include <vector>

class AudioBus;
struct CNoise;

struct CEmitter {
    float x = 0, y = 0, z = 0;
    float vx = 0, vy = 0, vz = 0;
    uint8_t active = 0;
    float falloffRef = 100.0f;
    float falloffMax = 100000.0f;
    float falloffFactor = 1.0f;
    float gain = 1.0f;
    float pitch = 1.0f;
    int32_t listenerMask = 1;
    std::vector<CNoise*> voices;  // not owned; null holes allowed
    AudioBus* bus = nullptr;

    CEmitter();
    void Reset();
    void SetBus(AudioBus* target);
    void AddVoice(CNoise* voice);
    void RemoveVoice(CNoise* voice);
};

struct AudioListener {
    float x = 0, y = 0, z = 0;
    float vx = 0, vy = 0, vz = 0;
    float lookatX = 0, lookatY = 0, lookatZ = -1;
    float upX = 0, upY = 0, upZ = 1;
    float gain = 1.0f;
    // Sends position, velocity and orientation to the context.
    void Apply() const;
};

// The emitter of a script index, or null (outside, empty or inactive).
CEmitter* Audio_GetEmitter(int32_t index);
// Null for an index outside the table or an empty slot (inactive ones too).
CEmitter* Audio_EmitterSlot(int32_t index);
int32_t Audio_CreateEmitter();
void Audio_FreeEmitter(int32_t index);
bool Audio_EmitterExists(int32_t index);
void Audio_EmitterSetPosition(int32_t index, float x, float y, float z);
void Audio_EmitterSetVelocity(int32_t index, float vx, float vy, float vz);
void Audio_EmitterSetFalloff(int32_t index, float ref, float max, float factor);
void Audio_EmitterSetGain(int32_t index, float gain);
void Audio_EmitterSetPitch(int32_t index, float pitch);
void Audio_EmitterSetListenerMask(int32_t index, int32_t mask);
void Audio_EmitterSetBus(int32_t index, AudioBus* bus);
AudioBus* Audio_EmitterGetBus(int32_t index);
float Audio_EmitterGetX(int32_t index);
float Audio_EmitterGetY(int32_t index);
float Audio_EmitterGetZ(int32_t index);
float Audio_EmitterGetVX(int32_t index);
float Audio_EmitterGetVY(int32_t index);
float Audio_EmitterGetVZ(int32_t index);
float Audio_EmitterGetGain(int32_t index);
float Audio_EmitterGetPitch(int32_t index);
int32_t Audio_EmitterGetListenerMask(int32_t index);
void Audio_BusClearEmitters(AudioBus* bus);
std::vector<int32_t> Audio_BusGetEmitters(AudioBus* bus);
int32_t Audio_CountEmitters(int32_t* lastIndex, int32_t* length);
// The per-frame emitter work: finished voices leave, the rest follow.
void Audio_UpdateEmitters();
std::vector<CEmitter*>& Audio_EmitterTable();
void Audio_FreeEmitters();

// Listener (index 0 only).
AudioListener* Audio_GetListener();
void Audio_CreateListener();
void Audio_DeleteListener();
void Audio_ListenerSetPosition(int32_t index, float x, float y, float z);
void Audio_ListenerSetVelocity(int32_t index, float vx, float vy, float vz);
void Audio_ListenerSetOrientation(int32_t index, float lx, float ly, float lz, float ux, float uy, float uz);
void Audio_SetMasterGain(int32_t index, float gain);
float Audio_GetMasterGain(int32_t index);
int32_t Audio_ListenerGetData(int32_t index);
int32_t Audio_GetListenerInfo(int32_t index);
void Audio_SetListenerMask(int32_t mask);
int32_t Audio_GetListenerMask();

// Falloff: script values 0..8 map to the AL models (0: no attenuation).
void Audio_SetFalloffModel(int32_t value);
int32_t Audio_GetFalloffModel();
int32_t Audio_GetALFalloffModel();
// Forgets the falloff value and mask (shutdown; tests).
void Audio_ResetEmitterGlobals();
