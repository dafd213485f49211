/*
 * Turns bytecode text into 32-bit words and back, and hands assembled code to the data file
 * writer. Assemble feeds the source line by line to an AsmState, which appends words, records
 * label positions and queues label uses; these are patched once all lines are read. Named
 * variables, functions and strings are kept beside the words as pairs of byte position and name.
 * Disassembly uses the same tables and falls back to .word where its text would not assemble to
 * the same words. BytecodeRefs fills in string indexes when code is added and gathers the other
 * names until they are taken or flushed.
 */
#include "Assembler.h"

#include <cerrno>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace twdata {
namespace {

// The opcode bytes and the form each takes.
enum class Form { TwoType, Pop, Push, PushScoped, PushI, OneType, Call, Branch, Break };

struct OpInfo {
  const char* mnemonic;
  uint8_t byte;
  Form form;
};

// Lookup by mnemonic takes the first match, lookup by byte the exact one. "call" stands twice so
// that both bytes can be disassembled; the assembler picks between them by type. Bit 6 of the byte
// is bit 30 of the word, which OperandSize tests.
const OpInfo kOps[] = {
    {"popv", 0x05, Form::TwoType},   {"pop", 0x45, Form::Pop},        {"conv", 0x07, Form::TwoType},
    {"mul", 0x08, Form::TwoType},    {"div", 0x09, Form::TwoType},    {"rem", 0x0A, Form::TwoType},
    {"mod", 0x0B, Form::TwoType},    {"add", 0x0C, Form::TwoType},    {"sub", 0x0D, Form::TwoType},
    {"and", 0x0E, Form::TwoType},    {"or", 0x0F, Form::TwoType},     {"xor", 0x10, Form::TwoType},
    {"neg", 0x11, Form::TwoType},    {"not", 0x12, Form::TwoType},    {"shl", 0x13, Form::TwoType},
    {"shr", 0x14, Form::TwoType},    {"set", 0x15, Form::TwoType},    {"pushv", 0x80, Form::OneType},
    {"push", 0xC0, Form::Push},      {"push.l", 0xC1, Form::PushScoped}, {"push.g", 0xC2, Form::PushScoped},
    {"push.b", 0xC3, Form::PushScoped}, {"push.i", 0x84, Form::PushI}, {"dup", 0x86, Form::OneType},
    {"call", 0x99, Form::Call},      {"call", 0xD9, Form::Call},      {"ret", 0x9C, Form::OneType},
    {"exit", 0x9D, Form::OneType},   {"popz", 0x9E, Form::OneType},   {"b", 0xB6, Form::Branch},
    {"bt", 0xB7, Form::Branch},      {"bf", 0xB8, Form::Branch},      {"pushenv", 0xBA, Form::Branch},
    {"popenv", 0xBB, Form::Branch},  {"break", 0xFF, Form::Break},
};

const OpInfo* OpByByte(uint8_t b) {
  for (const OpInfo& o : kOps)
    if (o.byte == b) return &o;
  return nullptr;
}

// The index is the 4-bit type code. Codes without a letter have their number as suffix, so all
// sixteen values can be printed and parsed back.
const char* kSuffix[16] = {"d", "f", "i", "l", "b", "v", "s", "ds", "~", "u", "10", "11", "12", "13", "14", "e"};

int TypeOf(const std::string& s) {
  for (int i = 0; i < 16; ++i)
    if (s == kSuffix[i]) return i;
  return -1;
}

// Operand size of data type 1 when bit 30 is set, as the runtime decodes it.
int OperandSize(uint32_t w) {
  static const int kSize[16] = {8, 4, 4, 8, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0};
  // For example 0xC0000000 (push.d) has bit 30 set and type 0, so 8 bytes follow; 0xC00F0000
  // (push.e) has type 15 and none follow.
  return (w & 0x40000000u) != 0 ? kSize[(w >> 16) & 0xF] : 0;
}

// Entry i is encoded as the sub-operation -(i + 1): chkindex is -1 and restorearef -9. The order
// is therefore part of the encoding, and both the assembler's loop and the disassembler's range
// rely on there being nine.
const char* kBreakNames[] = {"chkindex", "pushaf", "popaf", "pushac", "setowner", "isstaticok", "setstatic", "savearef", "restorearef"};
// The index is the comparison code kept in bits 8 to 11 of a set instruction; code 0 has no name.
const char* kSetNames[] = {"", "lt", "le", "eq", "ne", "ge", "gt"};

struct Scope {
  const char* name;
  int value;
};
// The values go into the low 16 bits of the instruction as signed numbers, so self becomes 0xFFFF.
// A value without a name here is written and printed as a plain number.
const Scope kScopes[] = {{"self", -1},      {"other", -2},    {"all", -3},    {"noone", -4},  {"global", -5},
                         {"builtin", -6},   {"local", -7},    {"localself", -8}, {"stacktop", -9}, {"dynamic", -10},
                         {"argscope", -13}, {"none", -14},    {"arg", -15},   {"static", -16}};

// Carriage returns are stripped too, so sources with Windows line ends assemble alike.
std::string Trim(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
  return std::string(s.substr(a, b - a));
}

// Base 0 accepts decimal, 0x for hexadecimal and a leading 0 for octal, so "010" is 8. Text left
// over after the number makes it fail, and out is written on success only.
bool ParseInt(const std::string& s, int64_t* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(s.c_str(), &end, 0);
  if (end == s.c_str() || *end != '\0') {
    unsigned long long u = std::strtoull(s.c_str(), &end, 0);
    if (end == s.c_str() || *end != '\0') return false;
    v = static_cast<long long>(u);
  }
  *out = v;
  return true;
}

// Splits operands at top-level commas (not inside quotes).
std::vector<std::string> SplitOperands(const std::string& text) {
  std::vector<std::string> parts;
  std::string cur;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      cur += c;
      // The character after a backslash is taken along unseen, so an escaped quote doesn't end the
      // string.
      if (c == '\\' && i + 1 < text.size()) cur += text[++i];
      else if (c == '"') quoted = false;
      continue;
    }
    if (c == '"') quoted = true;
    if (c == ',') {
      parts.push_back(Trim(cur));
      cur.clear();
      continue;
    }
    cur += c;
  }
  // Empty text gives no operands, but "a," gives "a" and an empty one, so a stray comma shows up
  // in the operand count.
  if (!Trim(cur).empty() || !parts.empty()) parts.push_back(Trim(cur));
  return parts;
}

// The whole operand must be one quoted text. After a backslash n, t and 0 have their special
// meaning, and other characters stand for themselves, which covers \" and \\.
bool ParseQuoted(const std::string& s, std::string* out) {
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') return false;
  out->clear();
  for (size_t i = 1; i + 1 < s.size(); ++i) {
    char c = s[i];
    if (c == '\\' && i + 2 < s.size()) {
      char n = s[++i];
      out->push_back(n == 'n' ? '\n' : n == 't' ? '\t' : n == '0' ? '\0' : n);
    } else {
      out->push_back(c);
    }
  }
  return true;
}

// The reverse of ParseQuoted. A newline has to be escaped because the source is cut into lines
// before quotes are looked at.
std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\', out += c;
    else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (c == '\0') out += "\\0";
    else out += c;
  }
  return out + "\"";
}

// A use of a label, filled in once all labels are known. The index counts words, whereas label
// positions count bytes; the line is kept for the error message.
struct Pending {
  size_t wordIndex;
  std::string label;
  int line;
  int kind = 0;  // 0 branch offset, 1 position in the immediate, 2 position in the word
};

// Tells a label from a number where an operand may be either.
bool IsIdentifier(const std::string& s) {
  if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  return true;
}

// The state of one Assemble call. Assemble sets out and error before the first line; neither is
// owned, and error may be null.
class AsmState {
 public:
  Assembly* out;
  std::string* error;
  int line = 0;
  // Byte position of the word that follows each label.
  std::map<std::string, uint32_t> labels;
  std::vector<Pending> pending;

  // Returns false so that a caller can report and give up in one statement.
  bool Fail(const std::string& message) {
    if (error) *error = "line " + std::to_string(line) + ": " + message;
    return false;
  }
  uint32_t Pos() const { return static_cast<uint32_t>(out->words.size() * 4); }

  // Parses a reference; sets the operand flags and the immediate.
  bool Ref(const std::string& text, uint32_t* operand, int32_t* imm, std::string* name) {
    std::string s = text;
    // A plain reference has bits 31 and 29 set; "[]" clears bit 31, the stack scope clears bit 29,
    // "inst+" sets bit 30 and "&" sets bit 28. So self.x gives 0xA0000000 with immediate -1, and
    // self.#5[]& gives 0x30000005. The "&" is taken off first, so it has to come after the "[]".
    uint32_t flags = 0x80000000u | 0x20000000u;
    if (!s.empty() && s.back() == '&') {
      flags |= 0x10000000u;
      s.pop_back();
    }
    if (s.size() > 2 && s.compare(s.size() - 2, 2, "[]") == 0) {
      flags &= ~0x80000000u;
      s.resize(s.size() - 2);
    }
    size_t dot = s.find('.');
    if (dot == std::string::npos) return Fail("reference \"" + text + "\" has no scope");
    std::string scope = s.substr(0, dot), var = s.substr(dot + 1);
    *imm = 0;
    bool found = false;
    for (const Scope& sc : kScopes)
      if (scope == sc.name) *imm = sc.value, found = true;
    // Scopes outside the table: "stack" keeps the immediate at 0, while "inst+n" and a bare number
    // put n there. That number must fit a signed 16-bit field.
    if (!found) {
      int64_t v;
      if (scope == "stack") {
        flags &= ~0x20000000u;
      } else if (scope.rfind("inst+", 0) == 0 && ParseInt(scope.substr(5), &v) && v >= -32768 && v <= 32767) {
        flags |= 0x40000000u;
        *imm = static_cast<int32_t>(v);
      } else if (ParseInt(scope, &v) && v >= -32768 && v <= 32767) {
        *imm = static_cast<int32_t>(v);
      } else {
        return Fail("unknown scope \"" + scope + "\"");
      }
    }
    if (var.empty()) return Fail("reference \"" + text + "\" has no variable");
    // A raw id takes the low 27 bits, below the flags. The name is cleared so that the caller
    // records no occurrence to resolve later.
    if (var[0] == '#') {
      int64_t id;
      if (!ParseInt(var.substr(1), &id) || id < 0 || id > 0x07FFFFFF) return Fail("bad variable id \"" + var + "\"");
      *operand = flags | static_cast<uint32_t>(id);
      name->clear();
    } else {
      *operand = flags;
      *name = var;
    }
    return true;
  }

  bool Imm(const std::string& s, int32_t* out16) {
    int64_t v;
    // The range takes both the signed and the unsigned spelling of 16 bits: -1 and 65535 give the
    // same 0xFFFF once the caller masks the value.
    if (!ParseInt(s, &v) || v < -32768 || v > 65535) return Fail("bad immediate \"" + s + "\"");
    *out16 = static_cast<int32_t>(v);
    return true;
  }

  void Emit(uint32_t w) { out->words.push_back(w); }

  // Assembles one source line: it drops the comment, records leading labels, splits the rest into
  // head and operands and emits the words. Blank lines succeed without output. A failure may leave
  // words already emitted, so the output is only of use when the whole assembly succeeds.
  bool Line(const std::string& raw) {
    std::string text = raw;
    // Comments outside quotes.
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '"' && (i == 0 || text[i - 1] != '\\')) quoted = !quoted;
      if (!quoted && text[i] == ';') {
        text.resize(i);
        break;
      }
    }
    text = Trim(text);
    if (text.empty()) return true;
    // Labels.
    while (true) {
      size_t colon = text.find(':');
      size_t space = text.find_first_of(" \t\"");
      // A colon after a blank or a quote belongs to an operand, as in push.s "a:b", and doesn't
      // end a label.
      if (colon == std::string::npos || (space != std::string::npos && space < colon)) break;
      std::string label = Trim(text.substr(0, colon));
      if (label.empty()) return Fail("empty label");
      if (labels.count(label)) return Fail("label \"" + label + "\" defined twice");
      // The label marks the next word to be emitted, so one alone on its line applies to the
      // instruction on a later line, and several may share a position.
      labels[label] = Pos();
      text = Trim(text.substr(colon + 1));
      if (text.empty()) return true;
    }
    size_t space = text.find_first_of(" \t");
    std::string head = space == std::string::npos ? text : text.substr(0, space);
    std::string rest = space == std::string::npos ? "" : Trim(text.substr(space));
    std::vector<std::string> ops = SplitOperands(rest);

    if (head == ".word") {
      int64_t v;
      if (ops.size() != 1 || !ParseInt(ops[0], &v)) return Fail(".word takes one number");
      // Only the low 32 bits are kept, so -1 gives 0xFFFFFFFF.
      Emit(static_cast<uint32_t>(v));
      return true;
    }
    // These names stand for a break of type e with a fixed sub-operation: chkindex gives
    // 0xFF0FFFFF and restorearef 0xFF0FFFF7. They have no entry in kOps, so they must be matched
    // before the mnemonic lookup.
    for (int i = 0; i < 9; ++i) {
      if (head == kBreakNames[i]) {
        if (!ops.empty()) return Fail(head + " takes no operand");
        Emit(0xFF0F0000u | (static_cast<uint32_t>(-(i + 1)) & 0xFFFFu));
        return true;
      }
    }
    // Mnemonic and suffixes.
    std::vector<std::string> parts;
    {
      std::string cur;
      for (char c : head) {
        if (c == '.') {
          parts.push_back(cur);
          cur.clear();
        } else {
          cur += c;
        }
      }
      parts.push_back(cur);
    }
    std::string mnemonic = parts[0];
    size_t firstSuffix = 1;
    // Three parts are needed because l, b and i are also type suffixes: push.l is a push of type
    // l, while push.l.v is the mnemonic push.l with type v.
    if (mnemonic == "push" && parts.size() == 3 && (parts[1] == "l" || parts[1] == "g" || parts[1] == "b" || parts[1] == "i")) {
      mnemonic += "." + parts[1];
      firstSuffix = 2;
    }
    // These second parts are not types, so the type loop has to skip them; the branch case reads
    // them from parts.
    if ((mnemonic == "pushenv" && parts.size() == 2 && parts[1] == "struct") ||
        (mnemonic == "popenv" && parts.size() == 2 && parts[1] == "break")) {
      firstSuffix = 2;
    }
    std::vector<int> types;
    for (size_t i = firstSuffix; i < parts.size(); ++i) {
      int t = TypeOf(parts[i]);
      if (t < 0) return Fail("unknown type suffix \"." + parts[i] + "\"");
      types.push_back(t);
    }
    const OpInfo* op = nullptr;
    for (const OpInfo& o : kOps)
      if (mnemonic == o.mnemonic) {
        op = &o;
        break;
      }
    if (op == nullptr) return Fail("unknown mnemonic \"" + mnemonic + "\"");
    auto wantTypes = [&](size_t n) {
      if (types.size() != n) return Fail(mnemonic + " takes " + std::to_string(n) + " type suffix(es)");
      return true;
    };
    // The first suffix goes to bits 16 to 19 and the second to bits 20 to 23. A missing suffix
    // reads as 0, which is also type d, so each form checks the suffix count before using them.
    const uint32_t t1 = types.size() > 0 ? static_cast<uint32_t>(types[0]) : 0;
    const uint32_t t2 = types.size() > 1 ? static_cast<uint32_t>(types[1]) : 0;
    int32_t imm = 0;
    switch (op->form) {
      case Form::TwoType: {
        if (!wantTypes(2)) return false;
        size_t k = 0;
        // Byte 0x15 is set, whose comparison sits in bits 8 to 11. "set.v.i lt" has types 5 and 2
        // and comparison 1, which gives 0x15250100.
        if (op->byte == 0x15 && !ops.empty()) {
          int kind = -1;
          for (int i = 1; i <= 6; ++i)
            if (ops[0] == kSetNames[i]) kind = i;
          int64_t v;
          // A number stands for comparison codes without a name; the disassembler prints those
          // this way.
          if (kind < 0 && ParseInt(ops[0], &v) && v >= 0 && v <= 15) kind = static_cast<int>(v);
          if (kind < 0) return Fail("unknown comparison \"" + ops[0] + "\"");
          imm = kind << 8;
          k = 1;
          if (ops.size() > 1) {
            int32_t extra;
            if (!Imm(ops[1], &extra)) return false;
            // A second operand supplies the other immediate bits; its own bits 8 to 11 are dropped
            // in favour of the comparison.
            imm = (imm & 0x0F00) | (extra & ~0x0F00);
            k = 2;
          }
        } else if (!ops.empty()) {
          if (!Imm(ops[0], &imm)) return false;
          k = 1;
        }
        // k is the number of operands used so far, so anything beyond it is an error.
        if (ops.size() > k) return Fail("too many operands");
        Emit((static_cast<uint32_t>(op->byte) << 24) | (t2 << 20) | (t1 << 16) | (static_cast<uint32_t>(imm) & 0xFFFFu));
        return true;
      }
      case Form::Pop:
      case Form::PushScoped: {
        if (!wantTypes(op->form == Form::Pop ? 2 : 1)) return false;
        if (op->form == Form::Pop && OperandSize((0x45u << 24) | (t1 << 16)) == 0) {
          // No reference follows (the stack-move form): an immediate.
          if (ops.size() > 1) return Fail("too many operands");
          if (!ops.empty() && !Imm(ops[0], &imm)) return false;
          // For example "pop.e.v 5" has types 15 and 5 and gives the single word 0x455F0005.
          Emit((0x45u << 24) | (t2 << 20) | (t1 << 16) | (static_cast<uint32_t>(imm) & 0xFFFFu));
          return true;
        }
        if (ops.size() != 1) return Fail(mnemonic + " takes one reference");
        uint32_t operand;
        std::string name;
        if (!Ref(ops[0], &operand, &imm, &name)) return false;
        // Taken before the words are emitted: a variable is recorded at its instruction, whereas
        // strings and functions are recorded at the operand word that follows. The disassembler
        // looks them up at the same places.
        const uint32_t at = Pos();
        Emit((static_cast<uint32_t>(op->byte) << 24) | (t2 << 20) | (t1 << 16) | (static_cast<uint32_t>(imm) & 0xFFFFu));
        Emit(operand);
        if (!name.empty()) out->variables.emplace_back(at, name);
        return true;
      }
      case Form::Push: {
        if (!wantTypes(1)) return false;
        const uint32_t base = (static_cast<uint32_t>(op->byte) << 24) | (t1 << 16);
        // Type v takes a variable reference, not a constant.
        if (t1 == 5) {
          if (ops.size() != 1) return Fail("push.v takes one reference");
          uint32_t operand;
          std::string name;
          if (!Ref(ops[0], &operand, &imm, &name)) return false;
          const uint32_t at = Pos();
          Emit(base | (static_cast<uint32_t>(imm) & 0xFFFFu));
          Emit(operand);
          if (!name.empty()) out->variables.emplace_back(at, name);
          return true;
        }
        // Type e carries its value in the instruction itself, so "push.e -1" is the single word
        // 0xC00FFFFF.
        if (t1 == 15) {
          if (ops.size() != 1 || !Imm(ops[0], &imm)) return Fail("push.e takes an immediate");
          Emit(base | (static_cast<uint32_t>(imm) & 0xFFFFu));
          return true;
        }
        // Types 8 to 14 have no operand size and are emitted bare.
        if (ops.empty() && OperandSize(base) == 0) {
          Emit(base);
          return true;
        }
        size_t k = 1;
        if (ops.size() < 1) return Fail("push takes a constant");
        switch (t1) {
          case 0: {
            char* end;
            double d = std::strtod(ops[0].c_str(), &end);
            if (*end) return Fail("bad double \"" + ops[0] + "\"");
            uint64_t bits;
            std::memcpy(&bits, &d, 8);
            // The low half comes first: "push.d 1" gives 0xC0000000, 0x00000000, 0x3FF00000.
            Emit(base);
            Emit(static_cast<uint32_t>(bits));
            Emit(static_cast<uint32_t>(bits >> 32));
            break;
          }
          case 1: {
            char* end;
            float f = std::strtof(ops[0].c_str(), &end);
            if (*end) return Fail("bad float \"" + ops[0] + "\"");
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            Emit(base);
            Emit(bits);
            break;
          }
          case 2:
          case 4:
          case 7: {
            int64_t v;
            // Only type i takes a label here. The instruction is emitted before the entry is
            // queued, so the queued index is that of the operand word, which later receives the
            // whole byte position.
            if (t1 == 2 && IsIdentifier(ops[0])) {
              Emit(base);
              pending.push_back({out->words.size(), ops[0], line, 2});
              Emit(0);
              break;
            }
            if (!ParseInt(ops[0], &v)) return Fail("bad integer \"" + ops[0] + "\"");
            Emit(base);
            Emit(static_cast<uint32_t>(v));
            break;
          }
          case 3: {
            int64_t v;
            if (!ParseInt(ops[0], &v)) return Fail("bad integer \"" + ops[0] + "\"");
            Emit(base);
            // The low half comes first here as well.
            Emit(static_cast<uint32_t>(static_cast<uint64_t>(v)));
            Emit(static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32));
            break;
          }
          case 6: {
            std::string s;
            Emit(base);
            if (ParseQuoted(ops[0], &s)) {
              // The instruction is already emitted, so Pos() is the operand word. It stays 0 until
              // AddCode stores the string's index there.
              out->strings.emplace_back(Pos(), s);
              Emit(0);
            } else {
              int64_t v;
              if (!ParseInt(ops[0], &v)) return Fail("push.s takes a quoted text or a string index");
              Emit(static_cast<uint32_t>(v));
            }
            break;
          }
          default: return Fail("push of this type takes no constant");
        }
        if (ops.size() > k) return Fail("too many operands");
        return true;
      }
      case Form::PushI:
      case Form::OneType: {
        if (!wantTypes(1)) return false;
        if (ops.size() > 1) return Fail("too many operands");
        if (op->form == Form::PushI && ops.size() == 1 && IsIdentifier(ops[0])) {
          // A label's byte position (try handlers push them).
          pending.push_back({out->words.size(), ops[0], line, 1});
          Emit((static_cast<uint32_t>(op->byte) << 24) | (t1 << 16));
          return true;
        }
        if (!ops.empty() && !Imm(ops[0], &imm)) return false;
        Emit((static_cast<uint32_t>(op->byte) << 24) | (t1 << 16) | (static_cast<uint32_t>(imm) & 0xFFFFu));
        return true;
      }
      case Form::Call: {
        if (!wantTypes(1)) return false;
        // The type selects the encoding, not the byte found in kOps: only type i uses the two-word
        // 0xD9 form, and the others use 0x99 in a single word.
        if (t1 != 2) {
          // call of a value: the argument count only.
          if (ops.size() != 1 || !Imm(ops[0], &imm)) return Fail("call." + std::string(kSuffix[t1]) + " takes an argument count");
          Emit(0x99000000u | (t1 << 16) | (static_cast<uint32_t>(imm) & 0xFFFFu));
          return true;
        }
        if (ops.size() != 2) return Fail("call.i takes a function and an argument count");
        if (!Imm(ops[1], &imm)) return false;
        Emit(0xD9000000u | (t1 << 16) | (static_cast<uint32_t>(imm) & 0xFFFFu));
        int64_t id;
        // A number is stored as the function's id. A name leaves 0 in the operand word and records
        // that word's position, so "call.i f, 2" gives 0xD9020002 and 0.
        if (ParseInt(ops[0], &id)) {
          Emit(static_cast<uint32_t>(id));
        } else {
          out->functions.emplace_back(Pos(), ops[0]);
          Emit(0);
        }
        return true;
      }
      case Form::Branch: {
        if (!types.empty()) return Fail(mnemonic + " takes no type suffix");
        uint32_t w = static_cast<uint32_t>(op->byte) << 24;
        if (parts.size() == 2 && parts[1] == "break") {
          if (!ops.empty()) return Fail("popenv.break takes no operand");
          // A fixed word; there is no offset to fill in.
          Emit(0xBBF00000u);
          return true;
        }
        // Bit 23 marks the struct form; the offset below it has 23 bits.
        if (parts.size() == 2 && parts[1] == "struct") w |= 0x00800000u;
        if (ops.size() != 1) return Fail(mnemonic + " takes a label");
        if (ops[0][0] == '@') {
          int64_t v;
          // The offset is signed and counts words, from -4194304 to 4194303. "b @-2" gives
          // 0xB67FFFFE.
          if (!ParseInt(ops[0].substr(1), &v) || v < -(1 << 22) || v >= (1 << 22)) return Fail("bad offset " + ops[0]);
          Emit(w | (static_cast<uint32_t>(v) & 0x7FFFFFu));
          return true;
        }
        // Queued even if the label is already known, so forward and backward branches are resolved
        // alike. The offset bits stay zero for the later OR.
        pending.push_back({out->words.size(), ops[0], line});
        Emit(w);
        return true;
      }
      case Form::Break: {
        if (!wantTypes(1)) return false;
        if (ops.size() != 1 || !Imm(ops[0], &imm)) return Fail("break takes a sub-operation");
        Emit(0xFF000000u | (t1 << 16) | (static_cast<uint32_t>(imm) & 0xFFFFu));
        return true;
      }
    }
    return Fail("unhandled form");
  }
};

std::string Hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08x", v);
  return b;
}

std::string Suffix(uint32_t t) { return std::string(".") + kSuffix[t & 0xF]; }

// The reverse of Ref. It clears ok, and never sets it, where Ref would build a different word from
// the text; the caller then prints raw words.
std::string RefText(uint32_t w, uint32_t operand, const std::string* name, bool* ok) {
  const int32_t imm = static_cast<int16_t>(w & 0xFFFF);
  std::string scope;
  if ((operand & 0x08000000u) != 0) *ok = false;  // bit 27: not written by the assembler
  if ((operand & 0x20000000u) == 0) {
    // Ref writes the stack scope with immediate 0 and bit 30 clear, so other values would be lost
    // in the text.
    if (imm != 0 || (operand & 0x40000000u) != 0) *ok = false;
    scope = "stack";
  } else if ((operand & 0x40000000u) != 0) {
    scope = "inst+" + std::to_string(imm);
  } else {
    for (const Scope& s : kScopes)
      if (s.value == imm) scope = s.name;
    if (scope.empty()) scope = std::to_string(imm);
  }
  std::string var = name != nullptr ? *name : "#" + std::to_string(operand & 0x07FFFFFFu);
  std::string text = scope + "." + var;
  if ((operand & 0x80000000u) == 0) text += "[]";
  if ((operand & 0x10000000u) != 0) text += "&";
  return text;
}

}  // namespace

// The first pass emits words and the second fills in label uses. On failure it returns false with
// the line number in error, if given, and out may hold part of the code.
bool Assemble(std::string_view source, Assembly* out, std::string* error) {
  *out = Assembly{};
  AsmState st;
  st.out = out;
  st.error = error;
  size_t start = 0;
  // With <=, a source ending in a newline yields one more empty line, which is harmless, and a
  // last line without a newline is still read.
  while (start <= source.size()) {
    size_t end = source.find('\n', start);
    if (end == std::string_view::npos) end = source.size();
    ++st.line;
    if (!st.Line(std::string(source.substr(start, end - start)))) return false;
    start = end + 1;
  }
  for (const Pending& p : st.pending) {
    auto it = st.labels.find(p.label);
    // Errors found now are reported at the line that used the label, not at the end of the source.
    st.line = p.line;
    if (it == st.labels.end()) return st.Fail("unknown label \"" + p.label + "\"");
    if (p.kind == 1) {
      // The position must stay positive when read as a signed 16-bit immediate.
      if (it->second > 0x7FFF) return st.Fail("label \"" + p.label + "\" lies beyond an immediate's reach");
      out->words[p.wordIndex] |= it->second;
      continue;
    }
    if (p.kind == 2) {
      out->words[p.wordIndex] = it->second;
      continue;
    }
    // Offsets count words from the branch's own word: a branch at byte 12 to a label at byte 4
    // gives -2, stored as 0x7FFFFE in the low 23 bits.
    const int64_t offset = (static_cast<int64_t>(it->second) - static_cast<int64_t>(p.wordIndex * 4)) / 4;
    out->words[p.wordIndex] |= static_cast<uint32_t>(offset) & 0x7FFFFFu;
  }
  return true;
}

namespace {

// Works in three steps: find where instructions start, turn each into text while noting branch
// targets, then print with labels. Labels can't be printed on the way, because a later branch may
// point back. The maps hold pointers into code, which must stay unchanged meanwhile.
std::string DisassembleImpl(const Assembly& code) {
  const std::vector<uint32_t>& words = code.words;
  const uint32_t size = static_cast<uint32_t>(words.size() * 4);
  std::map<uint32_t, const std::string*> varAt, funcAt, strAt;
  for (const auto& v : code.variables) varAt[v.first] = &v.second;
  for (const auto& f : code.functions) funcAt[f.first] = &f.second;
  for (const auto& s : code.strings) strAt[s.first] = &s.second;
  // Instruction starts, for labels.
  std::vector<bool> start(words.size() + 1, false);
  for (uint32_t pos = 0; pos < size;) {
    start[pos / 4] = true;
    const uint32_t len = 4 + static_cast<uint32_t>(OperandSize(words[pos / 4]));
    // A last instruction whose operand is cut off still counts as a start, but ends the walk.
    if (pos + len > size) break;
    pos += len;
  }
  // The end of the code counts as a start too, so a branch past the last instruction can have a
  // label.
  start[words.size()] = true;
  std::map<uint32_t, bool> labels;
  std::vector<std::string> lines;
  std::vector<uint32_t> linePos;
  for (uint32_t pos = 0; pos < size;) {
    const uint32_t w = words[pos / 4];
    const uint8_t byte = static_cast<uint8_t>(w >> 24);
    const OpInfo* op = OpByByte(byte);
    const uint32_t len = 4 + static_cast<uint32_t>(OperandSize(w));
    // Prints the instruction and its operand words as .word lines, up to the end of the code. This
    // keeps the exact bits wherever the readable text could not.
    auto raw = [&]() {
      std::string s;
      for (uint32_t k = 0; k < len && pos + k < size; k += 4) {
        if (!s.empty()) s += "\n";
        s += ".word " + Hex(words[(pos + k) / 4]);
      }
      return s;
    };
    std::string text;
    const uint32_t t1 = (w >> 16) & 0xF, t2 = (w >> 20) & 0xF;
    const int32_t imm = static_cast<int16_t>(w & 0xFFFF);
    const uint32_t imm16 = w & 0xFFFF;
    if (op == nullptr || pos + len > size) {
      text = raw();
    } else {
      bool ok = true;
      const uint32_t operand = len > 4 ? words[pos / 4 + 1] : 0;
      switch (op->form) {
        case Form::TwoType:
          text = std::string(op->mnemonic) + Suffix(t1) + Suffix(t2);
          if ((w & 0x40000000u) != 0 && len > 4) ok = false;
          if (byte == 0x15) {
            const uint32_t kind = (imm16 >> 8) & 0xF;
            text += " " + (kind >= 1 && kind <= 6 ? std::string(kSetNames[kind]) : std::to_string(kind));
            if ((imm16 & ~0x0F00u) != 0) text += ", " + std::to_string(imm16 & ~0x0F00u);
          } else if (imm16 != 0) {
            text += " " + std::to_string(imm16);
          }
          break;
        case Form::Pop:
        case Form::PushScoped: {
          // A pop of a type without an operand has no reference, only an immediate.
          if (op->form == Form::Pop && len == 4) {
            text = std::string(op->mnemonic) + Suffix(t1) + Suffix(t2);
            if (imm16 != 0) text += " " + std::to_string(imm16);
            break;
          }
          // A scoped push prints one type, so a second type in the word would be lost.
          if (len != 8 || (op->form == Form::PushScoped && t2 != 0)) {
            ok = false;
            break;
          }
          auto it = varAt.find(pos);
          text = std::string(op->mnemonic) + Suffix(t1) + (op->form == Form::Pop ? Suffix(t2) : "") + " " +
                 RefText(w, operand, it != varAt.end() ? it->second : nullptr, &ok);
          // The assembler leaves the id at zero for a named variable, so an id besides the name
          // can't be expressed in the text.
          if (it != varAt.end() && (operand & 0x07FFFFFFu) != 0) ok = false;
          break;
        }
        case Form::Push: {
          if (t2 != 0) {
            ok = false;
            break;
          }
          text = std::string("push") + Suffix(t1);
          if (t1 == 5) {
            if (len != 8) {
              ok = false;
              break;
            }
            auto it = varAt.find(pos);
            text += " " + RefText(w, operand, it != varAt.end() ? it->second : nullptr, &ok);
            if (it != varAt.end() && (operand & 0x07FFFFFFu) != 0) ok = false;
          } else if (t1 == 15) {
            if ((w & 0x40000000u) == 0) ok = false;
            text += " " + std::to_string(imm);
          } else if (len == 4) {
            if (imm16 != 0) ok = false;  // no operand: nothing follows the mnemonic
          } else {
            if (imm16 != 0) ok = false;
            char b[64];
            switch (t1) {
              case 0: {
                uint64_t bits = (static_cast<uint64_t>(words[pos / 4 + 2]) << 32) | operand;
                double d;
                std::memcpy(&d, &bits, 8);
                // 17 significant digits are enough to read back the same double, as 9 are for a
                // float further down. NaN is left to raw words, since its exact bits would not
                // survive as text.
                std::snprintf(b, sizeof b, "%.17g", d);
                text += " " + std::string(b);
                if (std::strtod(b, nullptr) != d || d != d) ok = false;
                break;
              }
              case 1: {
                float f;
                std::memcpy(&f, &operand, 4);
                std::snprintf(b, sizeof b, "%.9g", static_cast<double>(f));
                text += " " + std::string(b);
                if (f != f) ok = false;
                break;
              }
              case 3: {
                uint64_t bits = (static_cast<uint64_t>(words[pos / 4 + 2]) << 32) | operand;
                text += " " + std::to_string(static_cast<int64_t>(bits));
                break;
              }
              case 6: {
                // Strings are recorded at the operand word, hence pos + 4, unlike variables.
                auto it = strAt.find(pos + 4);
                text += " " + (it != strAt.end() ? Quote(*it->second) : std::to_string(operand));
                if (it != strAt.end() && operand != 0) ok = false;
                break;
              }
              default: text += " " + std::to_string(static_cast<int32_t>(operand)); break;
            }
          }
          break;
        }
        case Form::PushI:
        case Form::OneType:
          if (t2 != 0 || len > 4) {
            ok = false;
            break;
          }
          text = std::string(op->mnemonic) + Suffix(t1);
          // push.i, pushv and dup show their immediate even when it is 0; the others show it only
          // when set. push.i prints it signed, the rest unsigned.
          if (imm16 != 0 || op->form == Form::PushI || byte == 0x80 || byte == 0x86)
            text += " " + std::to_string(op->form == Form::PushI ? imm : static_cast<int32_t>(imm16));
          break;
        case Form::Call:
          if (t2 != 0) {
            ok = false;
            break;
          }
          if (byte == 0xD9) {
            // The assembler uses byte 0xD9 for type i only and 0x99 for the other types, so other
            // pairings stay raw words.
            if (t1 != 2 || len != 8) {
              ok = false;
              break;
            }
            auto it = funcAt.find(pos + 4);
            text = "call.i " + (it != funcAt.end() ? *it->second : std::to_string(static_cast<int32_t>(operand))) + ", " +
                   std::to_string(imm16);
            if (it != funcAt.end() && operand != 0) ok = false;
            // A number that reads as a name would not round-trip: it is a number.
          } else {
            if (t1 == 2 || len > 4) {
              ok = false;
              break;
            }
            text = "call" + Suffix(t1) + " " + std::to_string(imm16);
          }
          break;
        case Form::Branch: {
          if (w == 0xBBF00000u) {
            text = "popenv.break";
            break;
          }
          const bool structForm = (w & 0x00800000u) != 0;
          if (structForm && byte != 0xBA) {
            ok = false;
            break;
          }
          // Shifting the 23-bit offset up to the top and back down extends its sign: 0x7FFFFE
          // becomes -2.
          const int32_t offset = static_cast<int32_t>(w << 9) >> 9;
          const int64_t target = static_cast<int64_t>(pos) + 4 * static_cast<int64_t>(offset);
          text = std::string(op->mnemonic) + (structForm ? ".struct" : "") + " ";
          // A target outside the code or inside an instruction's operand can't carry a label, so
          // it is printed as a relative "@" offset.
          if (target >= 0 && target <= size && target % 4 == 0 && start[static_cast<size_t>(target / 4)]) {
            labels[static_cast<uint32_t>(target)] = true;
            text += "L" + std::to_string(target);
          } else {
            text += "@" + std::to_string(offset);
          }
          break;
        }
        case Form::Break: {
          if (t2 != 0 || len > 4) {
            ok = false;
            break;
          }
          // The sub-operations -1 to -9 of type e have names; -1 maps to index 0. Others print as
          // a break with a number.
          if (t1 == 15 && imm <= -1 && imm >= -9 && ((w >> 16) & 0xFF) == 0x0F) {
            text = kBreakNames[-imm - 1];
          } else {
            text = "break" + Suffix(t1) + " " + std::to_string(imm);
          }
          break;
        }
      }
      // The readable text is dropped whenever it would not assemble to the same words.
      if (!ok) text = raw();
    }
    lines.push_back(text);
    linePos.push_back(pos);
    pos += len;
  }
  std::ostringstream os;
  for (size_t i = 0; i < lines.size(); ++i) {
    // Labels are named after their byte position, so they are unique; only positions that a branch
    // refers to get one.
    if (labels.count(linePos[i])) os << "L" << linePos[i] << ":\n";
    os << "  " << lines[i] << "\n";
  }
  if (labels.count(size)) os << "L" << size << ":\n";
  return os.str();
}

}  // namespace

std::string Disassemble(const Assembly& code) { return DisassembleImpl(code); }

// There are no names to show here: variables print as "#" with their id, and functions and strings
// as plain numbers.
std::string DisassembleWords(const std::vector<uint32_t>& words) {
  Assembly a;
  a.words = words;
  return DisassembleImpl(a);
}

// Adds one code entry and notes where it uses variables and functions, to be written later by
// Flush or taken by name. The occurrences of a name build up over all code added before that.
int BytecodeRefs::AddCode(Writer& w, const std::string& name, const Assembly& code, uint16_t locals, uint16_t args) {
  // The string indexes go into a copy, so the caller's assembly keeps its zeros and can still be
  // disassembled or added again.
  Assembly patched = code;
  for (const auto& s : code.strings) {
    const StringRef ref = w.AddString(s.second);
    patched.words[s.first / 4] = static_cast<uint32_t>(w.ListedStringIndex(ref));
  }
  CodeEntry e;
  e.name = name;
  e.bytecode = Words(patched.words);
  e.locals = locals;
  e.args = args;
  const int index = w.AddCode(e);
  const bool newFormat = w.FormatVersion() >= 15;
  for (const auto& v : code.variables) {
    // The name is listed at its first use so that Flush can write in that order, not in the order
    // of the container.
    if (!variables_.count(v.second)) variableOrder_.push_back(v.second);
    variables_[v.second].push_back(Ref{index, v.first});
  }
  for (const auto& f : code.functions) {
    if (!functions_.count(f.second)) functionOrder_.push_back(f.second);
    // Below version 15 the chain word lies 4 bytes after the occurrence.
    functions_[f.second].push_back(Ref{index, newFormat ? f.first : f.first - 4});
  }
  return index;
}

// Hands the occurrences to the caller and forgets them, so Flush won't write this variable. An
// unknown name gives an empty list. The name stays in the order list, where Flush skips it.
std::vector<Ref> BytecodeRefs::TakeVariable(const std::string& name) {
  auto it = variables_.find(name);
  if (it == variables_.end()) return {};
  std::vector<Ref> refs = std::move(it->second);
  variables_.erase(it);
  return refs;
}

std::vector<Ref> BytecodeRefs::TakeFunction(const std::string& name) {
  auto it = functions_.find(name);
  if (it == functions_.end()) return {};
  std::vector<Ref> refs = std::move(it->second);
  functions_.erase(it);
  return refs;
}

// Writes the names not taken before, in order of first use, and leaves the object empty. Names
// used only by code added after this call need another Flush.
void BytecodeRefs::Flush(Writer& w) {
  for (const std::string& name : variableOrder_) {
    auto it = variables_.find(name);
    // The name was taken, or was listed again after being taken and has been written already.
    if (it == variables_.end()) continue;
    Variable v;
    v.name = name;
    v.refs = std::move(it->second);
    w.AddVariable(v);
    variables_.erase(it);
  }
  for (const std::string& name : functionOrder_) {
    auto it = functions_.find(name);
    if (it == functions_.end()) continue;
    Function f;
    f.name = name;
    f.refs = std::move(it->second);
    w.AddFunction(f);
    functions_.erase(it);
  }
  variableOrder_.clear();
  functionOrder_.clear();
}

// Returns the code's index, or -1 if the source doesn't assemble; in that case neither the writer
// nor refs is touched, and the error is prefixed with the code's name.
int AddAssembledCode(Writer& w, BytecodeRefs& refs, const std::string& name, std::string_view source,
                     std::string* error, uint16_t locals, uint16_t args) {
  Assembly a;
  if (!Assemble(source, &a, error)) {
    if (error) *error = name + ": " + *error;
    return -1;
  }
  return refs.AddCode(w, name, a, locals, args);
}

}  // namespace twdata
