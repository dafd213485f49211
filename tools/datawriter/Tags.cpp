// Writes the TAGS chunk (tag names and the tags of each asset) and the LANG
// chunk (localised texts), and reads the manifest's "tags" and "languages"
// objects.
#include <json-c/json.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "datawriter/DataWriter.h"

namespace twdata {

// Turns two manifest objects into chunks of the data file. The manifest functions copy the JSON
// into a TagChunk or LanguageChunk through a JsonReader, and hand it to AddTags or AddLanguages
// only once everything has parsed. Malformed input therefore returns false before a chunk has been
// added to the Writer. The two Add functions check nothing themselves and can also be called with
// structures built elsewhere.
Payload& AddTags(Writer& w, const TagChunk& tags) {
  Payload& p = w.AddRawChunk("TAGS");
  p.U32(tags.version).U32(uint32_t(tags.names.size()));
  for (const std::string& name : tags.names) p.Text(w.AddString(name));
  const uint32_t count = uint32_t(tags.assets.size());
  p.U32(count);
  // The records follow the offset list, each 8 + 4 K bytes.
  uint32_t at = p.Size() + 4 * count;
  // This pass must advance by exactly what the next loop writes per record: the packed id, the tag
  // count and one reference per tag. With tag counts 2 and 0, the second record starts 16 bytes
  // after the first.
  for (const AssetTagRecord& a : tags.assets) {
    p.Offset(Mark{p.Here().payload, at});
    at += 8 + 4 * uint32_t(a.tags.size());
  }
  for (const AssetTagRecord& a : tags.assets) {
    // The type takes the top 8 bits and the index the low 24, so type 1 with index 5 gives
    // 0x01000005. Masking keeps a negative index from overwriting the type: -1 is stored as
    // 0xFFFFFF.
    p.I32(int32_t(uint32_t(a.type) << 24 | (uint32_t(a.index) & 0xFFFFFFu))).U32(uint32_t(a.tags.size()));
    for (const std::string& tag : a.tags) p.Text(w.AddString(tag));
  }
  return p;
}

Payload& AddLanguages(Writer& w, const LanguageChunk& languages) {
  Payload& p = w.AddRawChunk("LANG");
  const size_t entries = languages.entries.size();
  p.U32(languages.unused);
  // An explicit count replaces only the number in the header; the loops below still write what the
  // vectors hold.
  p.I32(languages.languageCount.value_or(int32_t(languages.languages.size())));
  p.I32(languages.entryCount.value_or(int32_t(entries)));
  auto text = [&](const std::string& t) { p.Text(t.empty() ? StringRef{} : w.AddString(t)); };
  for (const std::string& e : languages.entries) text(e);
  for (const LanguageTexts& l : languages.languages) {
    text(l.name);
    text(l.region);
    // Every language gets exactly one reference per entry, because no per-language length is
    // stored. With 3 entries and 1 text, two empty references follow; texts beyond the entry count
    // are dropped.
    for (size_t i = 0; i < entries; ++i) text(i < l.texts.size() ? l.texts[i] : std::string());
  }
  return p;
}

namespace {

// Reads optional members of a JSON object. A missing key succeeds and leaves the output untouched,
// so callers preset their defaults; a key of the wrong type, including an explicit null, fails
// with its path.
struct JsonReader {
  std::string* error;

  // The constant false lets callers report and return in one statement; a null error pointer just
  // drops the message.
  bool Fail(const std::string& at, const std::string& why) {
    if (error) *error = at + ": " + why;
    return false;
  }
  // A number given as a JSON integer or as a text ("0x1F", "-6").
  bool Int(json_object* o, const char* key, const std::string& at, int64_t* out) {
    json_object* v = nullptr;
    if (!json_object_object_get_ex(o, key, &v)) return true;
    if (json_object_is_type(v, json_type_int)) {
      *out = json_object_get_int64(v);
      return true;
    }
    if (json_object_is_type(v, json_type_string)) {
      const char* t = json_object_get_string(v);
      char* end = nullptr;
      // strtoll reports overflow only through errno and never clears it, so a stale value would
      // reject a good number.
      errno = 0;
      // Base 0 takes the base from the prefix: "0x1F" is 31, but "010" is octal 8.
      const long long n = std::strtoll(t, &end, 0);
      // Rejects overflow, texts without digits such as "", and trailing characters as in "12px".
      if (errno == 0 && end != t && *end == '\0') {
        *out = n;
        return true;
      }
    }
    return Fail(at + "." + key, "not a number");
  }
  bool Text(json_object* o, const char* key, const std::string& at, std::string* out) {
    json_object* v = nullptr;
    if (!json_object_object_get_ex(o, key, &v)) return true;
    if (!json_object_is_type(v, json_type_string)) return Fail(at + "." + key, "not a text");
    // Passing the length keeps texts with embedded NUL characters whole.
    out->assign(json_object_get_string(v), size_t(json_object_get_string_len(v)));
    return true;
  }
  bool Texts(json_object* o, const char* key, const std::string& at, std::vector<std::string>* out) {
    json_object* v = nullptr;
    if (!json_object_object_get_ex(o, key, &v)) return true;
    if (!json_object_is_type(v, json_type_array)) return Fail(at + "." + key, "not an array");
    for (size_t i = 0; i < json_object_array_length(v); ++i) {
      json_object* t = json_object_array_get_idx(v, i);
      if (!json_object_is_type(t, json_type_string))
        return Fail(at + "." + key + "[" + std::to_string(i) + "]", "not a text");
      out->emplace_back(json_object_get_string(t), size_t(json_object_get_string_len(t)));
    }
    return true;
  }
  // The collected pointers are borrowed from the parsed document, so they are valid only while it
  // lives.
  bool Objects(json_object* o, const char* key, const std::string& at, std::vector<json_object*>* out) {
    json_object* v = nullptr;
    if (!json_object_object_get_ex(o, key, &v)) return true;
    if (!json_object_is_type(v, json_type_array)) return Fail(at + "." + key, "not an array");
    for (size_t i = 0; i < json_object_array_length(v); ++i) {
      json_object* e = json_object_array_get_idx(v, i);
      if (!json_object_is_type(e, json_type_object))
        return Fail(at + "." + key + "[" + std::to_string(i) + "]", "not an object");
      out->push_back(e);
    }
    return true;
  }
};

}  // namespace

bool AddTagsFromManifest(Writer& w, const void* jsonObject, std::string* error) {
  auto* o = static_cast<json_object*>(const_cast<void*>(jsonObject));
  JsonReader r{error};
  if (!json_object_is_type(o, json_type_object)) return r.Fail("tags", "not an object");
  TagChunk tags;
  int64_t version = tags.version;
  std::vector<json_object*> assets;
  if (!r.Int(o, "version", "tags", &version) || !r.Texts(o, "names", "tags", &tags.names) ||
      !r.Objects(o, "assets", "tags", &assets))
    return false;
  tags.version = uint32_t(version);
  for (size_t i = 0; i < assets.size(); ++i) {
    // Gives errors an exact path, such as "tags.assets[2].type: not a number".
    const std::string at = "tags.assets[" + std::to_string(i) + "]";
    AssetTagRecord a;
    int64_t type = 0, index = 0;
    if (!r.Int(assets[i], "type", at, &type) || !r.Int(assets[i], "index", at, &index) ||
        !r.Texts(assets[i], "tags", at, &a.tags))
      return false;
    a.type = int32_t(type);
    a.index = int32_t(index);
    tags.assets.push_back(std::move(a));
  }
  AddTags(w, tags);
  return true;
}

bool AddLanguagesFromManifest(Writer& w, const void* jsonObject, std::string* error) {
  auto* o = static_cast<json_object*>(const_cast<void*>(jsonObject));
  JsonReader r{error};
  if (!json_object_is_type(o, json_type_object)) return r.Fail("languages", "not an object");
  LanguageChunk languages;
  // INT64_MIN marks a count as not given. It lies outside the int32 range, so no count that fits
  // the field can be mistaken for it.
  int64_t unused = 0, languageCount = INT64_MIN, entryCount = INT64_MIN;
  std::vector<json_object*> list;
  if (!r.Int(o, "unused", "languages", &unused) || !r.Texts(o, "entries", "languages", &languages.entries) ||
      !r.Objects(o, "list", "languages", &list) || !r.Int(o, "language_count", "languages", &languageCount) ||
      !r.Int(o, "entry_count", "languages", &entryCount))
    return false;
  languages.unused = uint32_t(unused);
  // Left unset, the optional makes AddLanguages write the real number of languages.
  if (languageCount != INT64_MIN) languages.languageCount = int32_t(languageCount);
  if (entryCount != INT64_MIN) languages.entryCount = int32_t(entryCount);
  for (size_t i = 0; i < list.size(); ++i) {
    const std::string at = "languages.list[" + std::to_string(i) + "]";
    LanguageTexts l;
    if (!r.Text(list[i], "name", at, &l.name) || !r.Text(list[i], "region", at, &l.region) ||
        !r.Texts(list[i], "texts", at, &l.texts))
      return false;
    languages.languages.push_back(std::move(l));
  }
  AddLanguages(w, languages);
  return true;
}

}  // namespace twdata
