// The bytecode listing: a text dump of a code buffer, one instruction a line
// ("[offset] word : bytes   mnemonic.types   operand").
#pragma once
#include <cstdint>

class tagIConsole;
struct VMBuffer;

// The mnemonic of an instruction word ("unknown" for an opcode the listing
// does not name).
const char* Debug_OpcodeName(uint32_t word);
// The suffix of a type nibble (".d", ".i", ...; "" for the others).
const char* Debug_TypeSuffix(uint32_t type);
// Lists the instruction at offset of size bytes of words on the console;
// returns the next instruction's offset.
int32_t Debug_ListInstruction(const char* name, const uint32_t* words, int32_t size, int32_t offset,
                              tagIConsole* console);
// Lists every instruction of the buffer.
void Debug_ListCode(const char* name, const VMBuffer* buffer, tagIConsole* console);
