/*
 * Turns a bytecode buffer into readable text on a console. Debug_ListCode walks the buffer by
 * passing the offset that Debug_ListInstruction returns back in as the next one, so the length of
 * an instruction is decided in one place. Debug_ListInstruction splits the word into bit fields,
 * gets the texts from Debug_OpcodeName and Debug_TypeSuffix, and adds an inline operand or a
 * branch target. The code is only read; the names of builtins, variables and strings are looked up
 * in the runtime's own tables.
 */
#include "vm/VM_Listing.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/Console.h"
#include "core/VariableNames.h"
#include "script/Code_Function.h"
#include "script/Debug_NetworkInterface.h"
#include "script/VMBuffer.h"
#include "shell/GameData.h"
#include "vm/VM_Exec.h"

const char* Debug_OpcodeName(uint32_t word) {
    switch (word >> 24) {
        case 5: return "popv";
        case 7: return "conv";
        case 8: return "mul";
        case 9: return "div";
        case 10: return "rem";
        case 11: return "mod";
        case 12: return "add";
        case 13: return "sub";
        case 14: return "and";
        case 15: return "or";
        case 16: return "xor";
        case 17: return "neg";
        case 18: return "not";
        case 19: return "shl";
        case 20: return "shr";
        case 21: return "set";
        case 69: return "pop";
        case 128: return "pushv";
        case 132: return "push.i";
        case 134: return "dup";
        // 153 and 217 differ only in bit 0x40 of the opcode, which is bit 0x40000000 of the word:
        // Debug_ListInstruction takes it to mean that an operand follows.
        case 153:
        case 217: return "call";
        case 156: return "ret";
        case 157: return "exit";
        case 158: return "popz";
        case 182: return "b";
        case 183: return "bt";
        case 184: return "bf";
        case 186: return "pushenv";
        case 187: return "popenv";
        case 192: return "push";
        case 193: return "push.l";
        case 194: return "push.g";
        case 195: return "push.b";
        case 255:
            // These instructions share opcode 255 and are told apart by the low 16 bits read as
            // signed: 0xFF00FFFF gives -1, chkindex. A value outside -9 to -1 lists as break.
            switch (static_cast<int16_t>(word & 0xFFFFu)) {
                case -1: return "chkindex";
                case -2: return "pushaf";
                case -3: return "popaf";
                case -4: return "pushac";
                case -5: return "setowner";
                case -6: return "isstaticok";
                case -7: return "setstatic";
                case -8: return "savearef";
                case -9: return "restorearef";
                default: return "break";
            }
        default: return "unknown";
    }
}

const char* Debug_TypeSuffix(uint32_t type) {
    static const char* const kSuffix[16] = {".d", ".f", ".i", ".l", ".b", ".v", ".s", ".ds",
                                            ".~", ".u", "",   "",   "",   "",   "",   ".e"};
    // The mask keeps the index inside the 16 entries, so a whole type byte may be passed and its
    // upper nibble is ignored: 0x52 gives ".i".
    return kSuffix[type & 0xFu];
}

int32_t Debug_ListInstruction(const char* name, const uint32_t* words, int32_t size, int32_t offset,
                              tagIConsole* console) {
    (void)name;
    // Offsets count bytes and must be multiples of four, since the word is fetched at offset / 4.
    // Returning size ends the loop in Debug_ListCode.
    if (words == nullptr || offset < 0 || offset + 4 > size) return size;
    const uint32_t w = words[offset / 4];
    const uint32_t opcode = w >> 24;
    const uint32_t d = (w >> 16) & 0xFFu;
    const int operandSize = (w & 0x40000000u) != 0 ? VM_DataTypeSize(d & 0xFu) : 0;
    // An operand cut off by the end of the code is not read.
    const bool hasOperand = operandSize > 0 && offset + 4 + operandSize <= size;
    std::string line;
    char piece[4096];
    std::snprintf(piece, sizeof piece, "[%08x] %08x : ", static_cast<unsigned>(offset), w);
    line += piece;
    int count = 11;
    const auto* bytes = reinterpret_cast<const uint8_t*>(words) + offset;
    const int length = 4 + (hasOperand ? operandSize : 0);
    for (int i = 0; i < length; ++i) {
        std::snprintf(piece, sizeof piece, "%02x", bytes[i]);
        line += piece;
        count += 2;
    }
    // A bare word brings count to 19 and gets 17 spaces; a word with an 8-byte operand brings it
    // to 35 and gets one. The mnemonics therefore start in the same column.
    for (; count < 36; ++count) line += ' ';
    const char* mnemonic = Debug_OpcodeName(w);
    line += mnemonic;
    count += static_cast<int>(std::strlen(mnemonic));
    // Bits 0x80 and 0x20 of the opcode decide the number of suffixes: push (192) has one, add (12)
    // has two with the low nibble first, and b (182) has none.
    if ((opcode & 0xA0u) == 0x80u) {
        line += Debug_TypeSuffix(d);
        count += 2;
    } else if ((opcode & 0xA0u) == 0) {
        line += Debug_TypeSuffix(d & 0xFu);
        line += Debug_TypeSuffix((d >> 4) & 0xFu);
        count += 4;
    }
    for (; count < 46; ++count) line += ' ';
    const int32_t imm = static_cast<int16_t>(w & 0xFFFFu);
    if (opcode == 132) {
        std::snprintf(piece, sizeof piece, "%d", imm);
        line += piece;
    } else if (hasOperand) {
        const uint8_t* op = bytes + 4;
        switch (d & 0xFu) {
            case 0: {
                double v;
                std::memcpy(&v, op, 8);
                std::snprintf(piece, sizeof piece, "%f", v);
                break;
            }
            case 1: {
                float v;
                std::memcpy(&v, op, 4);
                std::snprintf(piece, sizeof piece, "%f", static_cast<double>(v));
                break;
            }
            case 2: {
                int32_t v;
                std::memcpy(&v, op, 4);
                // A call operand is shown by name only when it indexes the builtin table; other
                // values are printed as the number.
                if (opcode == 217 && v >= 0 && v < 100000 && v < g_BuiltinFunctionTable.count)
                    std::snprintf(piece, sizeof piece, "%s", g_BuiltinFunctionTable.entries[v].name);
                else
                    std::snprintf(piece, sizeof piece, "%d", v);
                break;
            }
            case 3: {
                long long v;
                std::memcpy(&v, op, 8);
                std::snprintf(piece, sizeof piece, "%lld", v);
                break;
            }
            case 4: {
                uint32_t v;
                std::memcpy(&v, op, 4);
                std::snprintf(piece, sizeof piece, "%s", v == 1 ? "true" : "false");
                break;
            }
            case 5: {
                uint32_t v;
                std::memcpy(&v, op, 4);
                if ((v & 0x20000000u) != 0) {
                    // The variable id is the low half of the instruction word, not the operand,
                    // which only supplies flags: 12 with bit 0x40000000 set looks up 100012.
                    const int id = imm + ((v & 0x40000000u) != 0 ? 100000 : 0);
                    const char* var = Variable_GetName(-1, id);
                    std::snprintf(piece, sizeof piece, "$%s$", var != nullptr ? var : "<unknown variable>");
                } else {
                    std::snprintf(piece, sizeof piece, "$unknown$");
                }
                break;
            }
            case 6: {
                uint32_t v;
                std::memcpy(&v, op, 4);
                // Comparing as 64-bit keeps an index above INT32_MAX positive, so it fails the
                // bound instead of passing as a negative int.
                const char* text = static_cast<int64_t>(v) < GameData_GetStringCount()
                                       ? GameData_GetString(static_cast<int>(v))
                                       : nullptr;
                std::snprintf(piece, sizeof piece, "\"%s\"", text != nullptr ? text : "");
                break;
            }
            case 7: {
                int32_t v;
                std::memcpy(&v, op, 4);
                const char* text = Debug_WatchString(v);
                std::snprintf(piece, sizeof piece, "\"%s\"", text != nullptr ? text : "");
                break;
            }
            case 15: std::snprintf(piece, sizeof piece, "%d", imm); break;
            default: piece[0] = '\0'; break;
        }
        line += piece;
    } else if ((opcode & 0x20u) != 0) {
        // The low 23 bits are a signed distance in words from this instruction: at offset 0x10,
        // 0xB6000002 leads to 0x18 and 0xB67FFFFF (-1) to 0xc.
        std::snprintf(piece, sizeof piece, "0x%08x",
                      static_cast<unsigned>(static_cast<int64_t>(offset) + 4 * (static_cast<int32_t>(w << 9) >> 9)));
        line += piece;
    }
    line += "\n";
    if (console != nullptr) console->Output("%s", line.c_str());
    // The full operand size is counted even when the operand was cut off, so the offset then
    // passes size and the listing ends.
    return offset + 4 + operandSize;
}

void Debug_ListCode(const char* name, const VMBuffer* buffer, tagIConsole* console) {
    if (buffer == nullptr || buffer->code == nullptr) return;
    for (int32_t at = 0; at < buffer->size;) at = Debug_ListInstruction(name, buffer->code, buffer->size, at, console);
}
