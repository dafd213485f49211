// A test assembler and disassembler for the runtime's bytecode, so that test
// data files can carry code entries written as text.
//
// One instruction a line; ';' starts a comment; "name:" defines a label.
//
//   mnemonic[.t1[.t2]] [operands]
//
// Type suffixes (data type 1 first, then data type 2): .d .f .i .l .b .v .s
// .ds .~ .u .e, and .10 to .14. Instructions and their operands:
//
//   conv mul div rem mod add sub and or xor neg not shl shr popv .t1.t2 [imm]
//   set.t1.t2 lt|le|eq|ne|ge|gt|<kind> [imm]       comparison kind in bits 8-11
//   pop.t1.t2 <ref>                                store through a reference
//   push.d 1.5 / push.f / push.i 5 / push.l 5 / push.b 1 / push.s "text" /
//   push.ds <n> / push.v <ref> / push.e <imm>      constants and variables
//   pushv.t <imm>  push.l.t <ref>  push.g.t <ref>  push.b.t <ref>
//   push.i.t <imm>  dup.t <imm>  ret.t  exit.t  popz.t  [imm]
//   push.i.i <label> / push.i <label>   a label's byte position (try hooks)
//   pop.e.t <imm>                  the stack-move form (no reference)
//   call.i <function>, <argc>      by name (a FUNC reference) or by number
//   call.v <argc>                  call the value on the stack
//   b bt bf pushenv popenv <label>|@<words>   pushenv.struct, popenv.break
//   break.t <imm>; chkindex pushaf popaf pushac setowner isstaticok
//   setstatic savearef restorearef: break.e with their sub-operation
//   .word <n>                      a raw word
//
// A reference <ref> is scope.name with the suffix [] for an element (the
// index popped) and & for reference access: scope is self, other, all,
// noone, global, builtin, local, localself, stacktop, dynamic, argscope,
// none, arg, static, a number (the immediate), inst+N (an instance id,
// 100000 + N) or stack (the selector popped); name is a variable name (a
// VARI reference) or #N (a raw id).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "DataWriter.h"

namespace twdata {

struct Assembly {
  std::vector<uint32_t> words;
  // Variable references: byte position of the instruction, name.
  std::vector<std::pair<uint32_t, std::string>> variables;
  // Function references: byte position of the operand word, name.
  std::vector<std::pair<uint32_t, std::string>> functions;
  // String constants: byte position of the operand word, text.
  std::vector<std::pair<uint32_t, std::string>> strings;
};

// False with a message naming the line when the text does not assemble.
bool Assemble(std::string_view source, Assembly* out, std::string* error);
// Text that assembles to the same words (and the same references).
std::string Disassemble(const Assembly& code);
// The disassembly of bare words (references shown by raw id).
std::string DisassembleWords(const std::vector<uint32_t>& words);

// Collects the references of assembled code entries across a data file, so
// that each variable and function gets one record with all its occurrences.
class BytecodeRefs {
 public:
  // Adds a code entry carrying the assembly (string constants are listed in
  // the writer's string table); returns the code index.
  int AddCode(Writer& w, const std::string& name, const Assembly& code, uint16_t locals = 0, uint16_t args = 0);
  // The collected occurrences of a name, removed from the collection.
  std::vector<Ref> TakeVariable(const std::string& name);
  std::vector<Ref> TakeFunction(const std::string& name);
  // Adds a record for every name still collected.
  void Flush(Writer& w);

 private:
  std::map<std::string, std::vector<Ref>> variables_;
  std::map<std::string, std::vector<Ref>> functions_;
  std::vector<std::string> variableOrder_;
  std::vector<std::string> functionOrder_;
};

// Assembles source into a code entry (see BytecodeRefs::AddCode); -1 with
// the message in error when it does not assemble.
int AddAssembledCode(Writer& w, BytecodeRefs& refs, const std::string& name, std::string_view source,
                     std::string* error, uint16_t locals = 0, uint16_t args = 0);

}  // namespace twdata
