// The test assembler and its disassembler: every opcode with every type pair
// goes through disassembly and back to the same words; labels, references,
// string constants and the errors of bad text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "datawriter/Assembler.h"
#include "datawriter/DataWriter.h"

namespace Assembler_test {

namespace {

using twdata::Assemble;
using twdata::Assembly;

// The branch opcodes 0xB6 and 0xB8 are left out here and appear in the program test below, where
// labels give their targets. The table holds 0x45 beside 16 other two-type opcodes, which is where
// the 16 * 256 floor of the round-trip test comes from.
constexpr uint8_t kOpcodes[] = {0x05, 0x45, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10,
                                0x11, 0x12, 0x13, 0x14, 0x15, 0x80, 0xC0, 0xC1, 0xC2, 0xC3, 0x84, 0x86,
                                0x99, 0xD9, 0x9C, 0x9D, 0x9E, 0xFF};

// Two-type words have bits 0x80 and 0x20 of the opcode clear. 0x45 passes although bit 0x40 is
// set; 0xC0 fails because of bit 0x80.
bool TwoType(uint8_t op) { return (op & 0xA0) == 0; }

// Bit 0x40 of the opcode says that operand words follow, and the first type, bits 16 to 19, gives
// their size in bytes. 0xC0 with type 0 yields 8 and with type 2 yields 4, while 0x80 yields 0
// whatever the type.
int OperandSize(uint32_t w) {
    static const int kSize[16] = {8, 4, 4, 8, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0};
    return (w & 0x40000000u) != 0 ? kSize[(w >> 16) & 0xF] : 0;
}

// The words of one instruction: the word, then operand words that read back
// exactly (a double of 1.5, a float of 2.5, small integers).
std::vector<uint32_t> Instruction(uint8_t op, uint32_t t1, uint32_t t2, uint32_t imm) {
    // Masking the immediate keeps it out of the type bits. Opcode 0x07 with t1 2, t2 5 and
    // immediate 0 becomes 0x07520000.
    const uint32_t w = (static_cast<uint32_t>(op) << 24) | (t2 << 20) | (t1 << 16) | (imm & 0xFFFF);
    std::vector<uint32_t> words{w};
    const int size = OperandSize(w);
    if (size == 8) {
        double d = 1.5;
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        words.push_back(static_cast<uint32_t>(bits));
        words.push_back(static_cast<uint32_t>(bits >> 32));
    } else if (size == 4) {
        if (t1 == 1 && op == 0xC0) {
            float f = 2.5f;
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            words.push_back(bits);
        } else if (t1 == 5 || op == 0x45 || (op >= 0xC1 && op <= 0xC3)) {
            // The input carries no variable list, so this reference has to come back as a bare
            // number, 0xA000000C, instead of a name.
            words.push_back(0xA0000000u | 12);  // plain variable #12, immediate selector
        } else {
            words.push_back(7);
        }
    }
    return words;
}

// Whether the disassembler writes the instruction as a mnemonic (not as raw
// words): the forms the assembler itself can write.
bool Canonical(uint8_t op, uint32_t t1, uint32_t t2) {
    // This test precedes the two-type one because 0x45 would pass that too. Types 0 and 3 have
    // 8-byte operands and are excluded.
    if (op == 0x45) return OperandSize(0x45000000u | t1 << 16) != 8;
    if (TwoType(op)) return true;
    // One-type mnemonics have no suffix for a second type, so a word with t2 set is not expected
    // to have one.
    if (t2 != 0) return false;
    switch (op) {
    case 0x45:
    case 0xC1:
    case 0xC2:
    // A reference fills one operand word, which leaves types 1, 2 and 4 to 7; types 0 and 3 take 8
    // bytes and 8 to 15 take none.
    case 0xC3: return OperandSize(static_cast<uint32_t>(op) << 24 | t1 << 16) == 4;
    case 0xD9: return t1 == 2;
    case 0x99: return t1 != 2;
    case 0xFF: return OperandSize(0xFF000000u | t1 << 16) == 0;
    default: return true;
    }
}

TEST(Assembler, EveryOpcodeAndTypePairRoundTrips) {
    int canonical = 0;
    for (uint8_t op : kOpcodes) {
        for (uint32_t t1 = 0; t1 < 16; ++t1) {
            for (uint32_t t2 = 0; t2 < 16; ++t2) {
                // The pop form needs a two-type word with a reference operand.
                const uint32_t imm = op == 0x15 ? 0x0300 : (op == 0xFF ? 0xFFFF : (op == 0x45 || op >= 0xC1) ? 0xFFFF : 0);
                Assembly in;
                in.words = Instruction(op, t1, t2, imm);
                const std::string text = twdata::Disassemble(in);
                Assembly out;
                std::string error;
                ASSERT_TRUE(Assemble(text, &out, &error)) << error << "\n" << text;
                ASSERT_EQ(out.words, in.words) << text;
                if (Canonical(op, t1, t2)) {
                    EXPECT_EQ(text.find(".word"), std::string::npos) << text;
                    ++canonical;
                }
            }
        }
    }
    // The 16 two-type opcodes with all 256 pairs at least.
    EXPECT_GE(canonical, 16 * 256);
}

TEST(Assembler, ProgramWithLabelsReferencesAndStringsRoundTrips) {
    const char* source = R"(
        ; a loop over self.i with a call and a string
        push.i.i 0
        pop.v.i self.i
    top:
        push.v self.i
        push.d 10
        set.d.v lt
        bf done
        push.s "line \"one\"\n"
        call.i show_debug_message, 1
        popz.v
        push.v self.i
        push.i 1
        add.i.v
        pop.v.v self.i
        b top
    done:
        push.v stack.arr[]
        pushenv.struct done
        popenv.break
        chkindex
        push.l.v local.x
        call.v 2
        exit.i
    )";
    Assembly a;
    std::string error;
    ASSERT_TRUE(Assemble(source, &a, &error)) << error;
    // One entry per occurrence, not per name: four uses of self.i, then stack.arr and local.x. The
    // first is at byte 4 because push.i.i 0 takes a single word.
    ASSERT_EQ(a.variables.size(), 6u);
    EXPECT_EQ(a.variables[0], (std::pair<uint32_t, std::string>{4, "i"}));
    EXPECT_EQ(a.variables.back().second, "x");
    ASSERT_EQ(a.functions.size(), 1u);
    EXPECT_EQ(a.functions[0].second, "show_debug_message");
    ASSERT_EQ(a.strings.size(), 1u);
    EXPECT_EQ(a.strings[0].second, "line \"one\"\n");
    // bf done: word 9, forward to "done".
    const uint32_t bf = a.words[9];
    EXPECT_EQ(bf >> 24, 0xB8u);
    // The backward branch "b top" holds a negative word offset.
    bool sawBack = false;
    for (uint32_t w : a.words)
        if ((w >> 24) == 0xB6 && (w & 0x400000u) != 0) sawBack = true;
    EXPECT_TRUE(sawBack);

    const std::string text = twdata::Disassemble(a);
    Assembly again;
    ASSERT_TRUE(Assemble(text, &again, &error)) << error << "\n" << text;
    EXPECT_EQ(again.words, a.words) << text;
    EXPECT_EQ(again.variables, a.variables);
    EXPECT_EQ(again.functions, a.functions);
    EXPECT_EQ(again.strings, a.strings);
    EXPECT_EQ(twdata::Disassemble(again), text);
}

TEST(Assembler, BadTextIsRefusedNamingTheLine) {
    struct Case {
        const char* source;
        const char* expected;
    };
    // Messages are compared whole. Lines count from 1, a repeated label is reported where it is
    // defined the second time, and 70000 is refused because an immediate has 16 bits.
    const Case cases[] = {
        {"push.i.i 1\nfrob.i.i", "line 2: unknown mnemonic \"frob\""},
        {"add.i.q", "line 1: unknown type suffix \".q\""},
        {"add.i", "line 1: add takes 2 type suffix(es)"},
        {"b nowhere", "line 1: unknown label \"nowhere\""},
        {"x:\nx:", "line 2: label \"x\" defined twice"},
        {"push.v hp", "line 1: reference \"hp\" has no scope"},
        {"push.i.i 70000", "line 1: bad immediate \"70000\""},
        {"call.i foo", "line 1: call.i takes a function and an argument count"},
    };
    for (const Case& c : cases) {
        Assembly a;
        std::string error;
        EXPECT_FALSE(Assemble(c.source, &a, &error)) << c.source;
        EXPECT_EQ(error, c.expected) << c.source;
    }
}

TEST(Assembler, CodeEntriesCarryTheirReferenceChainsAndStrings) {
    twdata::Writer w;
    twdata::General g;
    g.version = 15;
    w.SetGeneral(g);
    twdata::BytecodeRefs refs;
    std::string error;
    const int a = twdata::AddAssembledCode(w, refs, "a", "push.v self.hp\npush.s \"hi\"\npopz.s\npopz.v\n", &error);
    const int b = twdata::AddAssembledCode(w, refs, "b", "push.i.i 3\npop.v.i self.hp\ncall.i f, 0\npopz.v\n", &error);
    ASSERT_EQ(a, 0) << error;
    ASSERT_EQ(b, 1) << error;
    // refs gathers the references of both entries, so it is flushed once, after the last entry and
    // before Build lays out the file.
    refs.Flush(w);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(w.Build(&bytes, &error)) << error;
    // The variable chain runs from entry a's push to entry b's pop.
    const twdata::ChunkSpan vari = twdata::FindChunk(bytes, "VARI");
    ASSERT_TRUE(vari.found);
    uint32_t count = 0, first = 0;
    // A 12-byte head precedes the first record, whose count and first offset lie 12 and 16 bytes
    // in, after three other words.
    std::memcpy(&count, &bytes[vari.payloadPos + 12 + 12], 4);
    std::memcpy(&first, &bytes[vari.payloadPos + 12 + 16], 4);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(first, w.CodeBytecodeOffset(a));
    uint32_t operand = 0;
    std::memcpy(&operand, &bytes[first + 4], 4);
    // The low 28 bits hold the distance to the next occurrence, measured between instruction
    // words. In entry b the one-word push.i.i comes first, so the pop is at byte 4.
    EXPECT_EQ(operand & 0x0FFFFFFFu, w.CodeBytecodeOffset(b) + 4 - first);
    // The string operand is the text's place in the string list.
    uint32_t stringIndex = 99;
    std::memcpy(&stringIndex, &bytes[w.CodeBytecodeOffset(a) + 12], 4);
    const twdata::ChunkSpan strg = twdata::FindChunk(bytes, "STRG");
    uint32_t entry = 0, length = 0;
    std::memcpy(&entry, &bytes[strg.payloadPos + 4 + 4 * stringIndex], 4);
    std::memcpy(&length, &bytes[entry], 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[entry + 4]), length), "hi");
}

}  // namespace

}  // namespace Assembler_test
