// Writes the EXTN chunk: the package list, then each package's record, its
// file list, file records (each followed by its function records) and its
// option list and option records, all inside the chunk.
#include "datawriter/DataWriter.h"

namespace twdata {

namespace {

// The 24 bytes are the six words written before the arguments: name, id, call kind, return type,
// external name and argument count. Two arguments make 24 + 8 = 32. AddExtensions places later
// records by these sizes, so a field added there must be counted here.
uint32_t FunctionSize(const ExtensionFunction& f) { return 24 + 4 * uint32_t(f.argTypes.size()); }

// The 20 bytes are three text words, the kind and the function count; one offset per function
// follows, then the function records.
uint32_t FileSize(const ExtensionFile& file) {
  uint32_t n = 20 + 4 * uint32_t(file.functions.size());
  for (const ExtensionFunction& f : file.functions) n += FunctionSize(f);
  return n;
}

// A package without files or options takes 24 + 4 + 4 = 32 bytes: four texts, two list offsets and
// two counts. An empty file or option still has its zero word in the list but adds no record.
uint32_t PackageSize(const ExtensionPackage& p) {
  uint32_t n = 24 + 4 + 4 * uint32_t(p.files.size()) + 4 + 4 * uint32_t(p.options.size());
  for (const ExtensionFile& f : p.files)
    if (!f.empty) n += FileSize(f);
  for (const ExtensionOption& o : p.options)
    if (!o.empty) n += 12;
  return n;
}

StringRef Str(Writer& w, const std::string& s) { return s.empty() ? StringRef{} : w.AddString(s); }

}  // namespace

// Three bytes become four characters. A single "M" (0x4D) leaves a short group: its bits give
// indices 19 and 16, so the result is "TQ==".
std::string Base64(std::string_view bytes) {
  static const char* const kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]);
    for (int k = 18; k >= 0; k -= 6) out += kAlphabet[(v >> k) & 63];
  }
  if (i < bytes.size()) {
    uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
    if (i + 1 < bytes.size()) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

Payload& AddExtensions(Writer& w, const std::vector<ExtensionPackage>& packages) {
  Payload& p = w.AddRawChunk("EXTN");
  const int32_t id = p.Here().payload;
  auto at = [&](uint32_t pos) { return Mark{id, pos}; };
  p.U32(uint32_t(packages.size()));
  // First byte after the count and the offset list; with three packages it is 4 + 12 = 16.
  uint32_t next = 4 + 4 * uint32_t(packages.size());
  for (const ExtensionPackage& pk : packages) {
    if (pk.empty) {
      p.U32(0);
      continue;
    }
    p.Offset(at(next));
    next += PackageSize(pk);
  }
  for (const ExtensionPackage& pk : packages) {
    if (pk.empty) continue;
    // The list starts behind the 24 bytes of this record's four texts and two offsets, none of
    // them written yet.
    const uint32_t fileList = p.Size() + 24;
    uint32_t cursor = fileList + 4 + 4 * uint32_t(pk.files.size());
    for (const ExtensionFile& f : pk.files)
      if (!f.empty) cursor += FileSize(f);
    const uint32_t optionList = cursor;
    p.Text(Str(w, pk.internalName)).Text(Str(w, pk.name)).Text(Str(w, pk.version)).Text(Str(w, pk.fourth));
    p.Offset(at(fileList)).Offset(at(optionList));
    // File list, then the files.
    p.U32(uint32_t(pk.files.size()));
    uint32_t fileAt = fileList + 4 + 4 * uint32_t(pk.files.size());
    for (const ExtensionFile& f : pk.files) {
      if (f.empty) {
        p.U32(0);
        continue;
      }
      p.Offset(at(fileAt));
      fileAt += FileSize(f);
    }
    for (const ExtensionFile& f : pk.files) {
      if (f.empty) continue;
      p.Text(Str(w, f.fileName)).Text(Str(w, f.finalName)).Text(Str(w, f.initName)).U32(f.kind);
      p.U32(uint32_t(f.functions.size()));
      // Taken after the function count is written, so only the offset list lies between here and
      // the first function record.
      uint32_t fnAt = p.Size() + 4 * uint32_t(f.functions.size());
      for (const ExtensionFunction& fn : f.functions) {
        p.Offset(at(fnAt));
        fnAt += FunctionSize(fn);
      }
      for (const ExtensionFunction& fn : f.functions) {
        p.Text(Str(w, fn.name)).U32(fn.id).U32(fn.callKind).U32(fn.returnType).Text(Str(w, fn.externalName));
        p.U32(uint32_t(fn.argTypes.size()));
        for (uint32_t t : fn.argTypes) p.U32(t);
      }
    }
    // Option list, then the options.
    p.U32(uint32_t(pk.options.size()));
    uint32_t optAt = p.Size() + 4 * uint32_t(pk.options.size());
    for (const ExtensionOption& o : pk.options) {
      if (o.empty) {
        p.U32(0);
        continue;
      }
      p.Offset(at(optAt));
      optAt += 12;
    }
    for (const ExtensionOption& o : pk.options) {
      if (o.empty) continue;
      p.Text(Str(w, o.name)).Text(Str(w, Base64(o.value))).U32(o.kind);
    }
  }
  return p;
}

}  // namespace twdata
