// The bytecode of one code body: its instruction words, the counts the data
// file gives with them, and the handler array and position map the
// interpreter builds from them before the body first runs.
#pragma once
#include <cstdint>

struct VMContext;

// One instruction handler: (instruction word, VM stack pointer, first
// operand word, run state) -> the new stack pointer.
using VMHandler = uint8_t* (*)(uint32_t word, uint8_t* sp, const uint32_t* operand, VMContext* ctx);

struct VMBuffer {
    // words: size bytes of 32-bit instruction words, not copied.
    VMBuffer(const uint32_t* words, int32_t size, int32_t locals, int32_t argsAndFlags);
    // Drops the decoded arrays (through the interpreter's hook) and frees the
    // words when the buffer owns them.
    virtual ~VMBuffer();
    VMBuffer(const VMBuffer&) = delete;
    VMBuffer& operator=(const VMBuffer&) = delete;

    int32_t size;          // code size in bytes
    int32_t locals;        // local-variable count of the code entry
    int32_t argsAndFlags;  // argument count in the low 13 bits, flags above
    const uint32_t* code;  // the instruction words
    VMHandler* handlers = nullptr;          // one per instruction plus a null end entry
    int32_t* positionToIndex = nullptr;     // one per word plus one; -1 inside an instruction
    // The interpreter's: the byte position of each instruction, and the code
    // size after the last (the run loop's next position without decoding).
    int32_t* instructionPositions = nullptr;
    // The interpreter's: what its stack check found for these words.
    const void* stackStates = nullptr;
    bool ownsWords = false;                 // words are a memory-manager block of this buffer
    // Set when decoded: whether any instruction may read or write the body's
    // Locals object (a call of a body that never does makes none).
    bool usesLocals = true;
};

// Called by the destructor so that the interpreter frees the arrays it made.
using VMBufferFreeHook = void (*)(VMBuffer* buffer);
void VMBuffer_SetFreeHook(VMBufferFreeHook hook);
