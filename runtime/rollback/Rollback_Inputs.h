// Rollback inputs: the input definition (labels and device codes, sorted by
// code), the packed bit field of one player's input, the buffers of all
// players' current and last synchronised inputs, and the struct scripts read
// per player. A definition may take at most 240 bits (the 30 bytes of an
// input record); a larger one is refused with a script error.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/Code_Main.h"

class ZVObjectBase;

struct InputDefinitionEntry {
    std::string label;
    uint32_t code = 0;
};

// What the inputs read of the devices, filled in by the runtime library.
struct RollbackInputDevices {
    bool (*keyDown)(int key) = nullptr;
    bool (*keyPressed)(int key) = nullptr;
    bool (*keyReleased)(int key) = nullptr;
    bool (*mouseDown)(int button) = nullptr;
    bool (*mousePressed)(int button) = nullptr;
    bool (*mouseReleased)(int button) = nullptr;
    bool (*wheelUp)() = nullptr;
    bool (*wheelDown)() = nullptr;
    bool (*padConnected)() = nullptr;
    // A gamepad button code (32769...) of pad 0: down, pressed, released, value.
    bool (*padDown)(int code) = nullptr;
    bool (*padPressed)(int code) = nullptr;
    bool (*padReleased)(int code) = nullptr;
    float (*padValue)(int code) = nullptr;
    float (*padAxis)(int code) = nullptr;
    void (*mouseWindow)(int* x, int* y) = nullptr;
    void (*windowToRoom)(int wx, int wy, float* rx, float* ry) = nullptr;
};
extern RollbackInputDevices g_rollbackInputDevices;

// The bits an entry of that code takes.
int Rollback_InputBits(uint32_t code);

void Rollback_DefineInput(ZVObjectBase* definition);
void Rollback_DefineMockInput(int32_t player, ZVObjectBase* definition);
void Rollback_SetDefaultInputs();
void Rollback_SortInputDefinition();
const std::vector<InputDefinitionEntry>& Rollback_GetInputDefinition();
void Rollback_ClearInputDefinition();
int32_t Rollback_GetInputSize();
std::vector<uint8_t>& Rollback_GetCurrentInputs();
std::vector<uint8_t>& Rollback_GetLastSyncedInputs();
int32_t Rollback_GetInputPlayerCount();
void Rollback_InitInputBuffers(int32_t players);
void Rollback_ClearInputs();
void Rollback_ShiftInputs();
const std::vector<uint8_t>& Rollback_GatherLocalInput();
// Stores value at bit position p (most significant bit first over width bits).
void Rollback_PackBits(uint8_t* field, int p, int width, uint32_t value);
uint32_t Rollback_UnpackBits(const uint8_t* field, int p, int width);
// A new struct of the player's named input values (an empty struct for a
// player out of range, after the error).
void Rollback_GetInputStruct(int32_t player, bool useMocks, RValue* out);
