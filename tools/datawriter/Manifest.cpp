// Reads a JSON manifest into a Writer, builds the file and applies the
// requested post-build edits.
#include <json-c/json.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "datawriter/Assembler.h"
#include "datawriter/DataWriter.h"

namespace twdata {

namespace {

// Walks the parsed manifest and fills a Writer section by section. A method returns false as soon
// as something does not fit, and its callers pass that straight up to Run. The other fields carry
// results from one section to a later one, such as the page mark from Textures to Sprites, so the
// order of the calls in Run matters.
struct Reader {
  // Holds the first failure, as a place in the manifest, a colon and the reason. The readers for
  // shaders, effects, tags and languages are given its address and write to it directly.
  std::string error;
  std::string baseDir;  // texture files are read relative to it
  uint32_t generation = twdata::General{}.generation;  // the header's; 2 and up: layer-based layouts
  Mark firstPage;                                      // of the "pages" written
  // Upper bound for the page indexes in backgrounds, sprites and fonts. It stays 0 until Textures
  // has run, and until then -1 is the one index those checks let through.
  size_t pageCount = 0;
  BytecodeRefs asmRefs;  // references of "asm" code entries

  // Returns false so that a caller can write "return Fail(...)". A later call does not replace the
  // first message, which keeps the innermost and most exact place when an outer method fails too.
  bool Fail(const std::string& where, const std::string& what) {
    if (error.empty()) error = where + ": " + what;
    return false;
  }

  // Integers: JSON numbers or texts ("0x1F", "-6", "123").
  bool Int(json_object* o, const std::string& where, int64_t lo, uint64_t hi, uint64_t* bits) {
    // lo bounds negative input and hi bounds the rest, so one call can take both -1 and 0xFFFFFFFF
    // for a 32-bit word. The result is a 64-bit two's complement pattern: -6 gives
    // 0xFFFFFFFFFFFFFFFA, and the caller's cast keeps the low bits. A JSON null is a null pointer
    // in json-c and ends here as "missing".
    if (!o) return Fail(where, "missing");
    bool neg = false;
    uint64_t mag = 0;
    if (json_object_is_type(o, json_type_int)) {
      errno = 0;
      int64_t v = json_object_get_int64(o);
      // json-c caps a larger unsigned value at this maximum when it is read as signed, so the
      // value is read again as unsigned. 9223372036854775808 would otherwise come out one too
      // small; the maximum itself gives the same number both ways.
      if (v == std::numeric_limits<int64_t>::max()) {
        uint64_t u = json_object_get_uint64(o);
        mag = u;
      } else if (v < 0) {
        neg = true;
        // Negating in unsigned arithmetic also works for the lowest int64_t, whose positive
        // counterpart does not fit a signed 64-bit integer.
        mag = uint64_t(0) - uint64_t(v);
      } else {
        mag = uint64_t(v);
      }
    } else if (json_object_is_type(o, json_type_string)) {
      const char* s = json_object_get_string(o);
      const char* p = s;
      // The sign is taken off before the base is looked at, so "-0x10" is read as minus sixteen.
      if (*p == '-') neg = true, ++p;
      else if (*p == '+') ++p;
      // The base is hexadecimal with a 0x prefix and decimal otherwise. A leading zero does not
      // mean octal: "010" is ten.
      int base = 10;
      if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) base = 16, p += 2;
      // Catches texts with no digits after the sign or prefix: "", "-" and "0x".
      if (!*p) return Fail(where, "\"" + std::string(s) + "\" is not a number");
      // strtoull reports overflow through errno and does not reset it on success, so an old value
      // has to be cleared first.
      errno = 0;
      char* end = nullptr;
      mag = std::strtoull(p, &end, base);
      // end must have reached the terminator, which turns down "12px". strtoull takes a sign of
      // its own, so a second one directly after the first, as in "--5", has to be refused here.
      if (errno || *end || *p == '-' || *p == '+')
        return Fail(where, "\"" + std::string(s) + "\" is not a number");
    } else if (json_object_is_type(o, json_type_double)) {
      double d = json_object_get_double(o);
      // 3.0 passes and 3.5 does not. The limit of 9.0e18 lies below 2^63, so the conversion to an
      // integer stays in range; NaN fails the first test and infinity the second.
      if (d != std::floor(d) || std::fabs(d) > 9.0e18) return Fail(where, "not an integer");
      neg = d < 0;
      mag = uint64_t(std::fabs(d));
    } else {
      return Fail(where, "not a number");
    }
    // The bound is compared as a magnitude. With lo at INT32_MIN the largest magnitude is
    // 2147483648, which could not be had by negating lo as a 32-bit integer. With lo at 0 or
    // above, a minus sign is out of range whatever follows it.
    if (neg) {
      if (lo >= 0 || mag > uint64_t(0) - uint64_t(lo)) return Fail(where, "out of range");
      *bits = uint64_t(0) - mag;
    } else {
      if (mag > hi) return Fail(where, "out of range");
      *bits = mag;
    }
    return true;
  }

  // Reads an integer field whose range follows from the type of out. An absent key is a success
  // that leaves out alone, so the initial values in the asset structs serve as the manifest's
  // defaults. A key that is present with null fails instead.
  template <class T>
  bool Get(json_object* obj, const char* key, const std::string& where, T* out) {
    json_object* v = nullptr;
    if (!json_object_object_get_ex(obj, key, &v)) return true;  // keep the default
    uint64_t bits;
    // A 32-bit unsigned field also takes negative numbers down to INT32_MIN, so a manifest can
    // write -1 for 0xFFFFFFFF. Other unsigned widths start at 0: a uint16_t takes 0 to 65535.
    // Signed types have exactly their own range, so 0xFFFFFFFF does not fit an int32_t.
    int64_t lo = std::numeric_limits<T>::is_signed ? int64_t(std::numeric_limits<T>::min())
                                                   : (std::numeric_limits<T>::max() == 0xFFFFFFFFu ? INT32_MIN : 0);
    uint64_t hi = std::numeric_limits<T>::max();
    if (!Int(v, where + "." + key, lo, hi, &bits)) return false;
    *out = static_cast<T>(bits);
    return true;
  }

  bool Text(json_object* obj, const char* key, const std::string& where, std::string* out) {
    json_object* v = nullptr;
    if (!json_object_object_get_ex(obj, key, &v)) return true;
    if (!json_object_is_type(v, json_type_string)) return Fail(where + "." + key, "not a text");
    out->assign(json_object_get_string(v), size_t(json_object_get_string_len(v)));
    return true;
  }

  // A sprite's skeleton: its JSON text, or the skeleton itself as an object
  // (written out as its JSON text).
  bool SkeletonText(json_object* obj, const std::string& where, std::string* out) {
    json_object* v = nullptr;
    // An object is turned into compact JSON without added spaces. Anything else under the key goes
    // on to Text, which takes a string as it stands and reports other types.
    if (json_object_object_get_ex(obj, "json", &v) && json_object_is_type(v, json_type_object)) {
      out->assign(json_object_to_json_string_ext(v, JSON_C_TO_STRING_PLAIN));
      return true;
    }
    return Text(obj, "json", where, out);
  }

  // Adds the bytes to the end of out and does not clear it first. Blanks, line feeds and tabs may
  // stand anywhere, even between the two digits of a byte: "1F a 0" gives 0x1F and 0xA0. An empty
  // text succeeds and adds nothing.
  bool Hex(json_object* v, const std::string& where, std::vector<uint8_t>* out) {
    if (!json_object_is_type(v, json_type_string)) return Fail(where, "not a hex text");
    const char* s = json_object_get_string(v);
    // The high digit waiting for its partner, or -1 when none is. Zero cannot mark the idle state
    // because it is a digit itself.
    int half = -1;
    for (; *s; ++s) {
      if (*s == ' ' || *s == '\n' || *s == '\t') continue;
      int d;
      if (*s >= '0' && *s <= '9') d = *s - '0';
      else if (*s >= 'a' && *s <= 'f') d = *s - 'a' + 10;
      else if (*s >= 'A' && *s <= 'F') d = *s - 'A' + 10;
      else return Fail(where, std::string("bad hex digit '") + *s + "'");
      if (half < 0) half = d;
      else out->push_back(uint8_t(half << 4 | d)), half = -1;
    }
    if (half >= 0) return Fail(where, "odd number of hex digits");
    return true;
  }

  // Success does not mean that there is an array: an absent key gives true with out set to null.
  // Callers therefore test the pointer before they loop, and some use it to tell an empty list
  // from no list. A null under the key is an error.
  bool Array(json_object* obj, const char* key, const std::string& where, json_object** out) {
    *out = nullptr;
    json_object* v = nullptr;
    if (!json_object_object_get_ex(obj, key, &v)) return true;
    if (!json_object_is_type(v, json_type_array)) return Fail(where + "." + key, "not an array");
    *out = v;
    return true;
  }

  // Within Reader this name hides the type twdata::Object, as General and Options hide the types
  // of those names; that is why the methods below write these types with their namespace.
  bool Object(json_object* v, const std::string& where) {
    return json_object_is_type(v, json_type_object) ? true : Fail(where, "not an object");
  }

  // Reads pairs such as [2, 16] and appends them to refs. Neither number may be negative, and the
  // first must also fit an int.
  bool Refs(json_object* obj, const std::string& where, std::vector<Ref>* refs) {
    json_object* arr;
    if (!Array(obj, "refs", where, &arr)) return false;
    if (!arr) return true;
    for (size_t i = 0; i < json_object_array_length(arr); ++i) {
      json_object* r = json_object_array_get_idx(arr, i);
      std::string w = where + ".refs[" + std::to_string(i) + "]";
      if (!json_object_is_type(r, json_type_array) || json_object_array_length(r) != 2)
        return Fail(w, "not a [code, at] pair");
      uint64_t c, at;
      if (!Int(json_object_array_get_idx(r, 0), w, 0, INT32_MAX, &c)) return false;
      if (!Int(json_object_array_get_idx(r, 1), w, 0, UINT32_MAX, &at)) return false;
      refs->push_back(Ref{int(c), uint32_t(at)});
    }
    return true;
  }

  // Fills a header record that starts with its default values, hands it to the Writer, and keeps
  // the generation for the sections that follow. Nothing reaches the Writer unless the whole
  // object was read.
  bool General(json_object* o, Writer& w) {
    const std::string at = "general";
    if (!Object(o, at)) return false;
    twdata::General g;
    std::string guid, tail;
    json_object* v = nullptr;
    double fps = g.fps;
    // Read by hand because Get takes integers only and a rate may have a fraction. The value goes
    // through a double and is narrowed to float below.
    if (json_object_object_get_ex(o, "fps", &v)) {
      if (!json_object_is_type(v, json_type_double) && !json_object_is_type(v, json_type_int))
        return Fail(at + ".fps", "not a number");
      fps = json_object_get_double(v);
    }
    g.fps = float(fps);
    if (!(Text(o, "tag", at, &g.tag) && Get(o, "debugger_off", at, &g.debuggerOff) &&
          Get(o, "version", at, &g.version) && Get(o, "unused2", at, &g.unused2) &&
          Text(o, "file_name", at, &g.fileName) && Text(o, "config", at, &g.configName) &&
          Get(o, "last_instance_id", at, &g.lastInstanceId) && Get(o, "last_tile_id", at, &g.lastTileId) &&
          Get(o, "game_id", at, &g.gameId) && Text(o, "game_name", at, &g.gameName) &&
          Get(o, "generation", at, &g.generation) && Get(o, "window_width", at, &g.windowWidth) &&
          Get(o, "window_height", at, &g.windowHeight) && Get(o, "display_flags", at, &g.displayFlags) &&
          Text(o, "display_name", at, &g.displayName) && Get(o, "u104", at, &g.unused104) &&
          Get(o, "function_usage", at, &g.functionUsage) && Get(o, "u120", at, &g.unused120) &&
          Get(o, "u124", at, &g.unused124)))
      return false;
    // Counts bytes, not characters. The default tag also passes through this check when the
    // manifest gives none.
    if (g.tag.size() != 4) return Fail(at + ".tag", "not 4 characters");
    if (json_object_object_get_ex(o, "guid", &v)) {
      std::vector<uint8_t> b;
      if (!Hex(v, at + ".guid", &b)) return false;
      // Exactly 16 bytes are needed because the copy below takes that many out of the vector
      // without looking at its size.
      if (b.size() != 16) return Fail(at + ".guid", "not 16 bytes");
      std::memcpy(g.guid, b.data(), 16);
    }
    if (json_object_object_get_ex(o, "tail", &v) && !Hex(v, at + ".tail", &g.tail)) return false;
    json_object* rooms;
    if (!Array(o, "room_order", at, &rooms)) return false;
    for (size_t i = 0; rooms && i < json_object_array_length(rooms); ++i) {
      uint64_t r;
      // Entries are raw 32-bit words, so -1 and 4294967295 store the same value.
      if (!Int(json_object_array_get_idx(rooms, i), at + ".room_order", INT32_MIN, UINT32_MAX, &r)) return false;
      g.roomOrder.push_back(uint32_t(r));
    }
    w.SetGeneral(g);
    // Backgrounds and Sprites choose their layout from this number, so "general" has to be read
    // before them. Without a "general" object the default of the header struct stays in force.
    generation = g.generation;
    return true;
  }

  // Collects the fields in a local record and sets it on the Writer at the end. The layout is
  // picked by name: "current" is assumed when the key is absent, and a name other than the two
  // known ones is an error, not a fallback.
  bool Options(json_object* o, Writer& w) {
    const std::string at = "options";
    if (!Object(o, at)) return false;
    twdata::Options op;
    std::string layout = "current";
    if (!(Text(o, "layout", at, &layout) && Get(o, "marker", at, &op.marker) &&
          Get(o, "layout_version", at, &op.layoutVersion) && Get(o, "bits", at, &op.bits) &&
          Get(o, "value_a", at, &op.valueA) && Get(o, "window_colour", at, &op.windowColour) &&
          Get(o, "value_b", at, &op.valueB) && Get(o, "value_c", at, &op.valueC) &&
          Text(o, "text", at, &op.text) && Get(o, "value_d", at, &op.valueD)))
      return false;
    if (layout == "old") op.layout = twdata::Options::Layout::Old;
    else if (layout != "current") return Fail(at + ".layout", "must be \"current\" or \"old\"");
    json_object* cs;
    if (!Array(o, "constants", at, &cs)) return false;
    for (size_t i = 0; cs && i < json_object_array_length(cs); ++i) {
      json_object* c = json_object_array_get_idx(cs, i);
      std::string wh = at + ".constants[" + std::to_string(i) + "]";
      // Both halves must be texts, so a numeric constant has to be quoted: ["LIMIT", "10"] is
      // taken and ["LIMIT", 10] is not.
      if (!json_object_is_type(c, json_type_array) || json_object_array_length(c) != 2 ||
          !json_object_is_type(json_object_array_get_idx(c, 0), json_type_string) ||
          !json_object_is_type(json_object_array_get_idx(c, 1), json_type_string))
        return Fail(wh, "not a [name, value] pair of texts");
      op.constants.emplace_back(json_object_get_string(json_object_array_get_idx(c, 0)),
                                json_object_get_string(json_object_array_get_idx(c, 1)));
    }
    json_object* words = nullptr;
    if (json_object_object_get_ex(o, "words", &words)) {
      if (!Object(words, at + ".words")) return false;
      json_object_object_foreach(words, key, val) {
        char* end = nullptr;
        // The key of each entry is a byte offset and the value is the word for it. Base 0 lets the
        // prefix decide, so "16" and "0x10" name the same word. Unlike in Int, a leading zero
        // means octal here: "010" is offset 8.
        unsigned long off = std::strtoul(key, &end, 0);
        // Refuses an empty key, characters left after the number, and offsets that are not a
        // multiple of four: 8 is fine, 10 is not.
        if (!*key || *end || off % 4) return Fail(at + ".words." + key, "not a word offset");
        uint64_t value;
        if (!Int(val, at + ".words." + key, INT32_MIN, UINT32_MAX, &value)) return false;
        op.words[uint32_t(off)] = uint32_t(value);
      }
    }
    w.SetOptions(op);
    return true;
  }

  // Writes one piece of a raw chunk at the payload's current end. The single key names the kind
  // and its value is the content, as in {"u16": 7}. Because items are appended in turn, "align"
  // pads from wherever the earlier items left off.
  bool Item(json_object* it, const std::string& where, Payload& p, Writer& w) {
    // When the value is not an object at all, Object has already recorded that, and the message
    // here is dropped by Fail. Exactly one key is needed because two would leave their order in
    // the payload to the order of keys in the object.
    if (!Object(it, where) || json_object_object_length(it) != 1) return Fail(where, "an item has exactly one key");
    json_object_object_foreach(it, key, val) {
      std::string k = key, wh = where + "." + k;
      uint64_t b = 0;
      // The integer kinds take the signed and the unsigned range of their width together: for
      // "u8", -1 and 255 both write 0xFF, while 256 and -129 fail. Further down, "zeros" is held
      // to at most 2^30 bytes and "align" to 1 through 65536, so it cannot be zero.
      if (k == "u8") { if (!Int(val, wh, INT8_MIN, UINT8_MAX, &b)) return false; p.U8(uint8_t(b)); }
      else if (k == "u16") { if (!Int(val, wh, INT16_MIN, UINT16_MAX, &b)) return false; p.U16(uint16_t(b)); }
      else if (k == "u32" || k == "i32") { if (!Int(val, wh, INT32_MIN, UINT32_MAX, &b)) return false; p.U32(uint32_t(b)); }
      else if (k == "u64") { if (!Int(val, wh, INT64_MIN, UINT64_MAX, &b)) return false; p.U64(b); }
      else if (k == "f32" || k == "f64") {
        if (!json_object_is_type(val, json_type_double) && !json_object_is_type(val, json_type_int))
          return Fail(wh, "not a number");
        double d = json_object_get_double(val);
        if (k == "f32") p.F32(float(d)); else p.F64(d);
      }
      else if (k == "string" || k == "inline") {
        if (!json_object_is_type(val, json_type_string)) return Fail(wh, "not a text");
        std::string s(json_object_get_string(val), size_t(json_object_get_string_len(val)));
        // "string" puts the text among the Writer's strings and writes a reference to it, whereas
        // "inline" hands the text to the payload itself and leaves the string list alone.
        if (k == "string") p.Text(w.AddString(s)); else p.InlineString(s);
      }
      else if (k == "hex") { std::vector<uint8_t> bytes; if (!Hex(val, wh, &bytes)) return false; p.Bytes(bytes); }
      else if (k == "zeros") { if (!Int(val, wh, 0, 1u << 30, &b)) return false; p.Zeros(size_t(b)); }
      else if (k == "align") { if (!Int(val, wh, 1, 1u << 16, &b)) return false; p.Align(uint32_t(b)); }
      else return Fail(wh, "unknown item kind");
    }
    return true;
  }

  // Adds chunks whose content the manifest spells out byte by byte or item by item. A chunk may
  // have both forms or neither; with neither its payload gets no content from here.
  bool Chunks(json_object* arr, Writer& w) {
    for (size_t i = 0; i < json_object_array_length(arr); ++i) {
      json_object* c = json_object_array_get_idx(arr, i);
      std::string at = "chunks[" + std::to_string(i) + "]";
      std::string tag;
      if (!Object(c, at) || !Text(c, "tag", at, &tag)) return false;
      // An absent tag leaves the text empty and so fails here as well.
      if (tag.size() != 4) return Fail(at + ".tag", "not 4 characters");
      Payload& p = w.AddRawChunk(tag);
      json_object* v = nullptr;
      // The hex bytes go in first and the items follow them, whichever key comes first in the
      // manifest.
      if (json_object_object_get_ex(c, "hex", &v)) {
        std::vector<uint8_t> bytes;
        if (!Hex(v, at + ".hex", &bytes)) return false;
        p.Bytes(bytes);
      }
      json_object* items;
      if (!Array(c, "items", at, &items)) return false;
      for (size_t k = 0; items && k < json_object_array_length(items); ++k)
        if (!Item(json_object_array_get_idx(items, k), at + ".items[" + std::to_string(k) + "]", p, w))
          return false;
    }
    return true;
  }

  // Handles two kinds of entry: bytecode given as bytes and words, which goes straight to the
  // Writer, and assembly text, which goes through asmRefs so that its references can be joined to
  // variables and functions later. Run therefore calls this before Variables and Functions.
  bool Code(json_object* arr, Writer& w) {
    // Stands before the loop so that an empty "code" array asks for the chunk too.
    w.IncludeEmpty("CODE");
    for (size_t i = 0; i < json_object_array_length(arr); ++i) {
      json_object* c = json_object_array_get_idx(arr, i);
      std::string at = "code[" + std::to_string(i) + "]";
      CodeEntry e;
      if (!Object(c, at) || !Text(c, "name", at, &e.name) || !Get(c, "locals", at, &e.locals) ||
          !Get(c, "args", at, &e.args) || !Get(c, "share_of", at, &e.shareOf) ||
          !Get(c, "script_offset", at, &e.scriptOffset))
        return false;
      json_object* v = nullptr;
      // An entry with "asm" is finished inside this branch: the continue below skips "hex" and
      // "words". Only its name, locals and args are passed on with the assembled code.
      if (json_object_object_get_ex(c, "asm", &v)) {
        // Assembled code: its references join the variable and function
        // records (made for names the manifest does not list).
        if (!json_object_is_type(v, json_type_string)) return Fail(at + ".asm", "not a text");
        Assembly a;
        std::string asmError;
        // The assembler's own message becomes the reason, behind the place of the entry in the
        // manifest.
        if (!Assemble(json_object_get_string(v), &a, &asmError)) return Fail(at + ".asm", asmError);
        asmRefs.AddCode(w, e.name, a, e.locals, e.args);
        continue;
      }
      if (json_object_object_get_ex(c, "hex", &v) && !Hex(v, at + ".hex", &e.bytecode)) return false;
      json_object* words;
      if (!Array(c, "words", at, &words)) return false;
      std::vector<uint32_t> ws;
      for (size_t k = 0; words && k < json_object_array_length(words); ++k) {
        uint64_t b;
        if (!Int(json_object_array_get_idx(words, k), at + ".words", INT32_MIN, UINT32_MAX, &b)) return false;
        ws.push_back(uint32_t(b));
      }
      // Words are turned into bytes and put behind those from "hex". An entry with 4 hex bytes and
      // two words has 12 bytes of code.
      std::vector<uint8_t> wb = Words(ws);
      e.bytecode.insert(e.bytecode.end(), wb.begin(), wb.end());
      w.AddCode(e);
    }
    return true;
  }

  // Sets the three head values first and then adds the listed variables in order. An object
  // without "list" is enough to set the head.
  bool Variables(json_object* o, Writer& w) {
    const std::string at = "variables";
    if (!Object(o, at)) return false;
    VariableHead h;
    if (!Get(o, "globals", at, &h.globals) || !Get(o, "instances", at, &h.instances) ||
        !Get(o, "max_locals", at, &h.maxLocals))
      return false;
    w.SetVariableHead(h);
    json_object* list;
    if (!Array(o, "list", at, &list)) return false;
    for (size_t i = 0; list && i < json_object_array_length(list); ++i) {
      json_object* e = json_object_array_get_idx(list, i);
      std::string wh = at + ".list[" + std::to_string(i) + "]";
      Variable v;
      if (!Object(e, wh) || !Text(e, "name", wh, &v.name) || !Get(e, "kind", wh, &v.instanceKind) ||
          !Get(e, "id", wh, &v.id) || !Refs(e, wh, &v.refs) || !CountFirst(e, wh, &v.count, &v.first))
        return false;
      // References found by the assembler follow the ones listed by hand. The name is the link
      // between the two, so it must match the spelling in the assembly text. Names that are not
      // listed here are left for the Flush call in Run.
      for (const Ref& r : asmRefs.TakeVariable(v.name)) v.refs.push_back(r);
      w.AddVariable(v);
    }
    return true;
  }

  // Reads the optional "count" and "first" for a variable or function. They are read as 32-bit
  // words and then widened, so -1 in the manifest arrives as 4294967295 and not as -1. A field
  // whose key is absent keeps its initial value, which a given number does not have to share.
  bool CountFirst(json_object* e, const std::string& wh, int64_t* count, int64_t* first) {
    uint32_t c = 0, f = 0;
    json_object* v;
    // Get reports success for an absent key too, so presence is tested separately; otherwise the
    // zero in the local variable would be stored as if it had been given.
    if (json_object_object_get_ex(e, "count", &v)) {
      if (!Get(e, "count", wh, &c)) return false;
      *count = c;
    }
    if (json_object_object_get_ex(e, "first", &v)) {
      if (!Get(e, "first", wh, &f)) return false;
      *first = f;
    }
    return true;
  }

  // Works like Variables for the function list, then reads "locals", the names of local variables
  // grouped by code entry. Either part may be missing.
  bool Functions(json_object* o, Writer& w) {
    const std::string at = "functions";
    if (!Object(o, at)) return false;
    w.IncludeEmpty("FUNC");
    json_object* list;
    if (!Array(o, "list", at, &list)) return false;
    for (size_t i = 0; list && i < json_object_array_length(list); ++i) {
      json_object* e = json_object_array_get_idx(list, i);
      std::string wh = at + ".list[" + std::to_string(i) + "]";
      Function f;
      if (!Object(e, wh) || !Text(e, "name", wh, &f.name) || !Refs(e, wh, &f.refs) ||
          !CountFirst(e, wh, &f.count, &f.first))
        return false;
      // Same joining by name as for variables: listed references first, assembled ones after them.
      for (const Ref& r : asmRefs.TakeFunction(f.name)) f.refs.push_back(r);
      w.AddFunction(f);
    }
    json_object* locals;
    if (!Array(o, "locals", at, &locals)) return false;
    for (size_t i = 0; locals && i < json_object_array_length(locals); ++i) {
      json_object* e = json_object_array_get_idx(locals, i);
      std::string wh = at + ".locals[" + std::to_string(i) + "]";
      CodeLocals l;
      json_object* names;
      // The group refers to its code entry by name and not by index.
      if (!Object(e, wh) || !Text(e, "code", wh, &l.codeName) || !Array(e, "names", wh, &names)) return false;
      for (size_t k = 0; names && k < json_object_array_length(names); ++k) {
        json_object* n = json_object_array_get_idx(names, k);
        if (!json_object_is_type(n, json_type_string)) return Fail(wh + ".names", "not a text");
        l.names.emplace_back(json_object_get_string(n));
      }
      w.AddCodeLocals(l);
    }
    return true;
  }

  // Takes true and false, or a number in which anything but zero is true, so 5 counts as true. The
  // number goes through Get and may therefore be a text such as "0", which is false. An absent key
  // keeps the default.
  bool Flag(json_object* obj, const char* key, const std::string& where, bool* out) {
    json_object* v = nullptr;
    if (!json_object_object_get_ex(obj, key, &v)) return true;
    if (json_object_is_type(v, json_type_boolean)) {
      *out = json_object_get_boolean(v);
      return true;
    }
    int64_t n = 0;
    if (!Get(obj, key, where, &n)) return false;
    *out = n != 0;
    return true;
  }

  // Takes JSON numbers only: a quoted number that Get would accept is refused here. The double is
  // narrowed to float, so 0.1 is stored as the nearest float.
  bool Float(json_object* obj, const char* key, const std::string& where, float* out) {
    json_object* v = nullptr;
    if (!json_object_object_get_ex(obj, key, &v)) return true;
    if (!json_object_is_type(v, json_type_double) && !json_object_is_type(v, json_type_int))
      return Fail(where + "." + key, "not a number");
    *out = float(json_object_get_double(v));
    return true;
  }

  // Each element of the array under key is read by item into a new T.
  template <class T, class F>
  bool Items(json_object* obj, const char* key, const std::string& where, std::vector<T>* out, F item) {
    // The item callback gets the element, its full path for messages, and a value with default
    // fields to fill. Elements are added to the end of out in array order, and the first failure
    // stops the loop; those already added stay, but the callers give up on the whole manifest
    // then.
    json_object* arr;
    if (!Array(obj, key, where, &arr)) return false;
    for (size_t i = 0; arr && i < json_object_array_length(arr); ++i) {
      json_object* e = json_object_array_get_idx(arr, i);
      std::string at = where + "." + key + "[" + std::to_string(i) + "]";
      T t;
      // Object turns down null elements, so lists in which null marks an empty slot, such as
      // objects, rooms and sprites, have loops of their own and do not come through here.
      if (!Object(e, at) || !item(e, at, t)) return false;
      out->push_back(t);
    }
    return true;
  }

  // ---- particle emitters and systems ----

  // An array of exactly n numbers under key (absent: the defaults stay).
  bool Floats(json_object* obj, const char* key, const std::string& where, float* out, size_t n) {
    json_object* arr;
    if (!Array(obj, key, where, &arr)) return false;
    if (arr == nullptr) return true;
    // A shorter list is an error and does not mean that the rest keeps its defaults. With n at 4,
    // [1, 2, 3] fails.
    if (json_object_array_length(arr) != n) return Fail(where + "." + key, "not " + std::to_string(n) + " numbers");
    for (size_t i = 0; i < n; ++i) {
      json_object* v = json_object_array_get_idx(arr, i);
      if (!json_object_is_type(v, json_type_double) && !json_object_is_type(v, json_type_int))
        return Fail(where + "." + key, "not a number");
      out[i] = float(json_object_get_double(v));
    }
    return true;
  }

  // Fills one emitter in place. The long condition stops at the first field that fails, and that
  // field's message is the one reported.
  bool Emitter(json_object* o, const std::string& at, ParticleEmitterAsset& e) {
    json_object* arr;
    if (!Array(o, "colours", at, &arr)) return false;
    // At most three colours are used and further entries are passed over unread. With fewer, the
    // remaining colours keep their defaults, unlike the exact lengths that Floats asks for.
    for (size_t i = 0; arr && i < json_object_array_length(arr) && i < 3; ++i) {
      uint64_t b;
      if (!Int(json_object_array_get_idx(arr, i), at + ".colours", INT32_MIN, UINT32_MAX, &b)) return false;
      e.colours[i] = uint32_t(b);
    }
    return Text(o, "name", at, &e.name) && Get(o, "mode", at, &e.mode) && Get(o, "number", at, &e.number) &&
           Get(o, "distribution", at, &e.distribution) && Get(o, "region_shape", at, &e.regionShape) &&
           Float(o, "x", at, &e.x) && Float(o, "y", at, &e.y) && Float(o, "width", at, &e.width) &&
           Float(o, "height", at, &e.height) && Get(o, "sprite", at, &e.sprite) && Get(o, "shape", at, &e.shape) &&
           Float(o, "frame", at, &e.frame) && Get(o, "animate", at, &e.animate) && Get(o, "stretch", at, &e.stretch) &&
           Get(o, "random", at, &e.random) && Get(o, "additive", at, &e.additive) &&
           Float(o, "life_min", at, &e.lifeMin) && Float(o, "life_max", at, &e.lifeMax) &&
           Float(o, "xscale", at, &e.xscale) && Float(o, "yscale", at, &e.yscale) && Floats(o, "size", at, e.size, 4) &&
           Floats(o, "speed", at, e.speed, 4) && Float(o, "gravity", at, &e.gravity) &&
           Float(o, "gravity_direction", at, &e.gravityDirection) && Floats(o, "direction", at, e.direction, 4) &&
           Floats(o, "orientation", at, e.orientation, 4) &&
           Get(o, "orientation_relative", at, &e.orientationRelative) && Get(o, "death_type", at, &e.deathType) &&
           Get(o, "death_number", at, &e.deathNumber) && Get(o, "step_type", at, &e.stepType) &&
           Get(o, "step_number", at, &e.stepNumber);
  }

  // The emitters are listed by number. A value under "emitter_count" is passed on beside the list
  // and does not change it.
  bool ParticleSystemEntry(json_object* o, const std::string& at, ParticleSystemAsset& s) {
    return Text(o, "name", at, &s.name) && Get(o, "origin_x", at, &s.originX) && Get(o, "origin_y", at, &s.originY) &&
           Get(o, "draw_order", at, &s.drawOrder) && IdList(o, "emitters", at, &s.emitters) &&
           Get(o, "emitter_count", at, &s.emitterCount);
  }

  // ---- animation curves and sequences ----

  bool Curve(json_object* o, const std::string& at, AnimCurve& c) {
    // Shared by the top-level "curves", the curves that a sequence track owns and the one embedded
    // in a keyframe channel, so a change here affects all three.
    return Text(o, "name", at, &c.name) &&
           Items(o, "channels", at, &c.channels, [&](json_object* e, const std::string& ea, CurveChannel& ch) {
             json_object* pts;
             if (!Text(e, "name", ea, &ch.name) || !Get(e, "type", ea, &ch.type) ||
                 !Get(e, "iterations", ea, &ch.iterations) || !Array(e, "points", ea, &pts))
               return false;
             // Each point: [x, value] or [x, value, inX, inY, outX, outY].
             for (size_t i = 0; pts && i < json_object_array_length(pts); ++i) {
               json_object* pt = json_object_array_get_idx(pts, i);
               const std::string pa = ea + ".points[" + std::to_string(i) + "]";
               // Three to five numbers are allowed too and fill the tangent values from the left.
               if (!json_object_is_type(pt, json_type_array) || json_object_array_length(pt) < 2 ||
                   json_object_array_length(pt) > 6)
                 return Fail(pa, "not an array of 2 to 6 numbers");
               // Starts as zeros, so the short form needs no case of its own: [0.5, 2] is stored
               // as 0.5, 2, 0, 0, 0, 0.
               float f[6] = {};
               for (size_t k = 0; k < json_object_array_length(pt); ++k) {
                 json_object* n = json_object_array_get_idx(pt, k);
                 if (!json_object_is_type(n, json_type_double) && !json_object_is_type(n, json_type_int))
                   return Fail(pa, "not a number");
                 f[k] = float(json_object_get_double(n));
               }
               ch.points.push_back({f[0], f[1], f[2], f[3], f[4], f[5]});
             }
             return true;
           });
  }

  // Reads one track with its tags, curves, resource names, child tracks and keyframes. It calls
  // itself for the children, so a group of tracks can be nested; the recursion ends where the JSON
  // nesting ends.
  bool SeqTrack(json_object* o, const std::string& at, SequenceTrack& t) {
    json_object* v = nullptr;
    if (!Text(o, "kind", at, &t.kind) || !Flag(o, "raw_kind", at, &t.rawKind) || !Text(o, "name", at, &t.name) ||
        !Get(o, "sub_type", at, &t.subType) || !Get(o, "traits", at, &t.traits) ||
        !Get(o, "set_once", at, &t.setOnce) || !Get(o, "interpolation", at, &t.interpolation) ||
        !Get(o, "key_count", at, &t.keyCount) || !Flag(o, "key_list", at, &t.hasKeyList))
      return false;
    if (!Items(o, "tags", at, &t.tags, [&](json_object* e, const std::string& ea, SequenceTrackTag& g) {
          return Get(e, "kind", ea, &g.kind) && Get(e, "link", ea, &g.linkId);
        }))
      return false;
    if (!Items(o, "curves", at, &t.ownedCurves,
               [&](json_object* e, const std::string& ea, AnimCurve& c) { return Curve(e, ea, c); }))
      return false;
    // These are plain texts, which Items cannot read since it asks for objects, hence the separate
    // loop.
    if (json_object_object_get_ex(o, "resources", &v)) {
      if (!json_object_is_type(v, json_type_array)) return Fail(at + ".resources", "not an array");
      for (size_t i = 0; i < json_object_array_length(v); ++i) {
        json_object* r = json_object_array_get_idx(v, i);
        if (!json_object_is_type(r, json_type_string)) return Fail(at + ".resources", "not a text");
        t.otherResources.emplace_back(json_object_get_string(r));
      }
    }
    // Children are read by the same method into a list of the same type, so each key allowed on a
    // track is allowed at each depth. The path grows with it, as in ".tracks[0].tracks[2]".
    if (!Items(o, "tracks", at, &t.children,
               [&](json_object* e, const std::string& ea, SequenceTrack& c) { return SeqTrack(e, ea, c); }))
      return false;
    // Keyframes hold channels, and a channel can hold values of several kinds side by side. No
    // kind is checked against the track: the keys that are present are read and the others keep
    // their defaults.
    return Items(o, "keys", at, &t.keys, [&](json_object* e, const std::string& ea, SequenceKeyframe& k) {
      return Float(e, "frame", ea, &k.frame) && Float(e, "length", ea, &k.length) &&
             Get(e, "stretch", ea, &k.stretch) && Get(e, "disabled", ea, &k.disabled) &&
             Get(e, "channel_count", ea, &k.channelCount) &&
             Items(e, "channels", ea, &k.channels, [&](json_object* c, const std::string& ca, SequenceChannel& ch) {
               json_object* emb = nullptr;
               // The list stands for an optional curve: it stays empty without the key and gets
               // one element with it. The element is added first and filled in place. A curve
               // given by number under "curve" is read separately below.
               if (json_object_object_get_ex(c, "embedded", &emb)) {
                 ch.embedded.emplace_back();
                 if (!Object(emb, ca + ".embedded") || !Curve(emb, ca + ".embedded", ch.embedded.back()))
                   return false;
               }
               return Get(c, "channel", ca, &ch.channel) && Get(c, "index", ca, &ch.index) &&
                      Get(c, "emitter", ca, &ch.emitter) && Get(c, "playback_mode", ca, &ch.playbackMode) &&
                      Float(c, "value", ca, &ch.value) && Get(c, "colour", ca, &ch.colour) &&
                      Get(c, "curve", ca, &ch.curve) && Get(c, "bool_word", ca, &ch.boolWord) &&
                      Text(c, "text", ca, &ch.text) && Get(c, "wrap", ca, &ch.wrap) &&
                      Get(c, "alignment", ca, &ch.alignment) && Get(c, "font", ca, &ch.font);
             });
    });
  }

  // Reads a whole sequence. It serves the entries of "sequences" and also a sprite whose
  // "sequence" is written as an object, so both accept the same keys.
  bool SeqRecord(json_object* o, const std::string& at, Sequence& q) {
    if (!Text(o, "name", at, &q.name) || !Get(o, "loopmode", at, &q.loopmode) ||
        !Float(o, "playback_speed", at, &q.playbackSpeed) ||
        !Get(o, "playback_speed_type", at, &q.playbackSpeedType) || !Float(o, "length", at, &q.length) ||
        !Get(o, "xorigin", at, &q.xorigin) || !Get(o, "yorigin", at, &q.yorigin) || !Float(o, "volume", at, &q.volume))
      return false;
    // Messages and moments begin with the same four fields, though their structs are different
    // types. Passing pointers to the fields lets one reader serve both.
    auto head = [&](json_object* e, const std::string& ea, float* frame, float* length, uint32_t* stretch,
                    uint32_t* disabled) {
      return Float(e, "frame", ea, frame) && Float(e, "length", ea, length) && Get(e, "stretch", ea, stretch) &&
             Get(e, "disabled", ea, disabled);
    };
    if (!Items(o, "messages", at, &q.messages, [&](json_object* e, const std::string& ea, SequenceMessage& m) {
          return head(e, ea, &m.frame, &m.length, &m.stretch, &m.disabled) &&
                 Items(e, "channels", ea, &m.channels,
                       [&](json_object* c, const std::string& ca, SequenceMessageChannel& mc) {
                         // A message channel carries a list of texts, while a moment channel
                         // further down has a single event name.
                         json_object* texts;
                         if (!Get(c, "channel", ca, &mc.channel) || !Array(c, "messages", ca, &texts)) return false;
                         for (size_t i = 0; texts && i < json_object_array_length(texts); ++i) {
                           json_object* t = json_object_array_get_idx(texts, i);
                           if (!json_object_is_type(t, json_type_string)) return Fail(ca + ".messages", "not a text");
                           mc.messages.emplace_back(json_object_get_string(t));
                         }
                         return true;
                       });
        }))
      return false;
    if (!Items(o, "tracks", at, &q.tracks,
               [&](json_object* e, const std::string& ea, SequenceTrack& t) { return SeqTrack(e, ea, t); }))
      return false;
    json_object* fns;
    if (!Array(o, "event_functions", at, &fns)) return false;
    for (size_t i = 0; fns && i < json_object_array_length(fns); ++i) {
      json_object* f = json_object_array_get_idx(fns, i);
      const std::string fa = at + ".event_functions[" + std::to_string(i) + "]";
      // Used when an entry has no "event" key; the fresh variable in each round keeps the number
      // of the previous entry from carrying over.
      int32_t event = -1;
      std::string name;
      if (!Object(f, fa) || !Get(f, "event", fa, &event) || !Text(f, "function", fa, &name)) return false;
      q.eventFunctions.emplace_back(event, name);
    }
    return Items(o, "moments", at, &q.moments, [&](json_object* e, const std::string& ea, SequenceMoment& m) {
      return head(e, ea, &m.frame, &m.length, &m.stretch, &m.disabled) &&
             Items(e, "channels", ea, &m.channels, [&](json_object* c, const std::string& ca, SequenceMomentChannel& mc) {
               return Get(c, "channel", ca, &mc.channel) && Text(c, "event", ca, &mc.event);
             });
    });
  }

  // Reads all objects into a list and hands them over in one call, so an error in a late entry
  // means that none of them reaches the Writer.
  bool Objects(json_object* arr, Writer& w) {
    std::vector<twdata::Object> list;
    for (size_t i = 0; i < json_object_array_length(arr); ++i) {
      json_object* o = json_object_array_get_idx(arr, i);
      std::string at = "objects[" + std::to_string(i) + "]";
      twdata::Object ob;
      // json-c gives a JSON null as a null pointer. Such an entry still takes a place in the list,
      // so [a, null, b] leaves b at index 2. The test has to come before Object, which would
      // report null as an error.
      if (!o) {
        ob.empty = true;
        list.push_back(ob);
        continue;
      }
      if (!(Object(o, at) && Text(o, "name", at, &ob.name) && Get(o, "sprite", at, &ob.sprite) &&
            Flag(o, "visible", at, &ob.visible) && Flag(o, "managed", at, &ob.managed) &&
            Flag(o, "solid", at, &ob.solid) && Get(o, "depth", at, &ob.depth) &&
            Flag(o, "persistent", at, &ob.persistent) && Get(o, "parent", at, &ob.parent) &&
            Get(o, "mask", at, &ob.mask) && Flag(o, "physics", at, &ob.usesPhysics) &&
            Flag(o, "sensor", at, &ob.sensor) && Get(o, "shape", at, &ob.shape) &&
            Float(o, "density", at, &ob.density) && Float(o, "restitution", at, &ob.restitution) &&
            Get(o, "group", at, &ob.group) && Float(o, "linear_damping", at, &ob.linearDamping) &&
            Float(o, "angular_damping", at, &ob.angularDamping) && Float(o, "friction", at, &ob.friction) &&
            Flag(o, "awake", at, &ob.awake) && Flag(o, "kinematic", at, &ob.kinematic) &&
            Get(o, "event_types", at, &ob.eventTypes)))
        return false;
      json_object* pts;
      if (!Array(o, "points", at, &pts)) return false;
      for (size_t k = 0; pts && k < json_object_array_length(pts); ++k) {
        json_object* pt = json_object_array_get_idx(pts, k);
        // Each point is written as [x, y], and the list may be empty. A longer or shorter entry is
        // refused under its own index.
        if (!json_object_is_type(pt, json_type_array) || json_object_array_length(pt) != 2)
          return Fail(at + ".points[" + std::to_string(k) + "]", "not an [x, y] pair");
        ob.points.emplace_back(float(json_object_get_double(json_object_array_get_idx(pt, 0))),
                               float(json_object_get_double(json_object_array_get_idx(pt, 1))));
      }
      // Events form a flat list of type, subtype and code number, kept in the order of the
      // manifest.
      if (!Items(o, "events", at, &ob.events, [&](json_object* e, const std::string& ea, ObjectEvent& ev) {
            return Get(e, "type", ea, &ev.type) && Get(e, "subtype", ea, &ev.subtype) &&
                   Get(e, "code", ea, &ev.codeIndex);
          }))
        return false;
      list.push_back(ob);
    }
    AddObjects(w, list);
    return true;
  }

  // Works as Objects does: null entries hold their place, and AddRooms is called once when the
  // whole array has been read.
  bool Rooms(json_object* arr, Writer& w) {
    std::vector<twdata::Room> list;
    for (size_t i = 0; i < json_object_array_length(arr); ++i) {
      json_object* o = json_object_array_get_idx(arr, i);
      std::string at = "rooms[" + std::to_string(i) + "]";
      twdata::Room r;
      if (!o) {
        r.empty = true;
        list.push_back(r);
        continue;
      }
      // The simple fields come first because RoomLayers, at the end of the next condition, may
      // change the record version that is read here.
      if (!(Object(o, at) && Text(o, "name", at, &r.name) && Text(o, "caption", at, &r.caption) &&
            Get(o, "width", at, &r.width) && Get(o, "height", at, &r.height) && Get(o, "speed", at, &r.speed) &&
            Flag(o, "persistent", at, &r.persistent) && Get(o, "colour", at, &r.colour) &&
            Flag(o, "show_colour", at, &r.showColour) && Get(o, "code", at, &r.creationCode) &&
            Get(o, "flags", at, &r.flags) && Get(o, "record_version", at, &r.recordVersion) &&
            IdList(o, "sequences", at, &r.sequences) &&
            Flag(o, "physics", at, &r.physics) && Float(o, "gravity_x", at, &r.gravityX) &&
            Float(o, "gravity_y", at, &r.gravityY) && Float(o, "pixels_to_metres", at, &r.pixelsToMetres)))
        return false;
      // One chain of lists in which a failure skips the rest. Older-style lists such as
      // backgrounds, views and tiles may appear together with layers; nothing here makes them
      // exclude each other.
      bool ok =
          Items(o, "backgrounds", at, &r.backgrounds,
                [&](json_object* e, const std::string& ea, RoomBackground& b) {
                  return Get(e, "visible", ea, &b.visible) && Get(e, "foreground", ea, &b.foreground) &&
                         Get(e, "index", ea, &b.index) && Get(e, "x", ea, &b.x) && Get(e, "y", ea, &b.y) &&
                         Get(e, "htiled", ea, &b.htiled) && Get(e, "vtiled", ea, &b.vtiled) &&
                         Get(e, "hspeed", ea, &b.hspeed) && Get(e, "vspeed", ea, &b.vspeed) &&
                         Get(e, "stretch", ea, &b.stretch);
                }) &&
          Items(o, "views", at, &r.views,
                [&](json_object* e, const std::string& ea, RoomView& v) {
                  return Get(e, "enabled", ea, &v.enabled) && Get(e, "x", ea, &v.x) && Get(e, "y", ea, &v.y) &&
                         Get(e, "w", ea, &v.w) && Get(e, "h", ea, &v.h) && Get(e, "port_x", ea, &v.portX) &&
                         Get(e, "port_y", ea, &v.portY) && Get(e, "port_w", ea, &v.portW) &&
                         Get(e, "port_h", ea, &v.portH) && Get(e, "border_h", ea, &v.borderH) &&
                         Get(e, "border_v", ea, &v.borderV) && Get(e, "speed_h", ea, &v.speedH) &&
                         Get(e, "speed_v", ea, &v.speedV) && Get(e, "follow", ea, &v.follow);
                }) &&
          Items(o, "instances", at, &r.instances,
                [&](json_object* e, const std::string& ea, RoomInstance& n) {
                  return Get(e, "x", ea, &n.x) && Get(e, "y", ea, &n.y) && Get(e, "object", ea, &n.object) &&
                         Get(e, "id", ea, &n.id) && Get(e, "code", ea, &n.creationCode) &&
                         Float(e, "xscale", ea, &n.xscale) && Float(e, "yscale", ea, &n.yscale) &&
                         Float(e, "image_speed", ea, &n.imageSpeed) && Get(e, "image_index", ea, &n.imageIndex) &&
                         Get(e, "colour", ea, &n.colour) && Float(e, "rotation", ea, &n.rotation) &&
                         Get(e, "pre_code", ea, &n.preCreationCode);
                }) &&
          Items(o, "tiles", at, &r.tiles, [&](json_object* e, const std::string& ea, RoomTile& t) {
            return Get(e, "x", ea, &t.x) && Get(e, "y", ea, &t.y) && Get(e, "background", ea, &t.background) &&
                   Get(e, "left", ea, &t.left) && Get(e, "top", ea, &t.top) && Get(e, "width", ea, &t.width) &&
                   Get(e, "height", ea, &t.height) && Get(e, "depth", ea, &t.depth) && Get(e, "id", ea, &t.id) &&
                   Float(e, "xscale", ea, &t.xscale) && Float(e, "yscale", ea, &t.yscale) &&
                   Get(e, "colour", ea, &t.colour);
          }) &&
          RoomLayers(o, at, &r);
      if (!ok) return false;
      list.push_back(r);
    }
    AddRooms(w, list);
    return true;
  }

  // A room's "layers"; a room with layers and no record version gets 2.
  bool RoomLayers(json_object* o, const std::string& at, twdata::Room* r) {
    // The key alone counts, so an empty "layers" array raises the version too. Passing a null
    // pointer to json_object_object_get_ex asks just whether the key exists. An explicit
    // "record_version" was already read by Rooms and wins, even when it is 0.
    json_object* v = nullptr;
    if (json_object_object_get_ex(o, "layers", &v) && !json_object_object_get_ex(o, "record_version", nullptr))
      r->recordVersion = 2;
    return Items(o, "layers", at, &r->layers, [&](json_object* e, const std::string& la, RoomLayer& l) {
      // The kind: a number, or one of the names below.
      json_object* kind = nullptr;
      // Zero means that no name matched, which works because no named kind has the number 0.
      int named = 0;
      if (json_object_object_get_ex(e, "kind", &kind) && json_object_is_type(kind, json_type_string)) {
        // The position in the table is the kind's number: "tilemap" is 4 and "effect" is 6. The
        // blank entry at 5 keeps the later position right; that kind can be given as a number
        // only.
        static const char* const kNames[] = {"", "background", "instances", "assets", "tilemap", "", "effect"};
        for (int k = 1; k < 7; ++k)
          if (kNames[k][0] != 0 && std::strcmp(json_object_get_string(kind), kNames[k]) == 0) named = k;
      }
      // A text that is not in the table goes on to Get, so "4" still works as a number while a
      // misspelled name fails as not a number. Without a "kind" key the default stays.
      if (named != 0) l.kind = named;
      else if (!Get(e, "kind", la, &l.kind)) return false;
      json_object* bg = nullptr;
      RoomLayerBackground& b = l.background;
      // The nested object is optional and so is each of its fields. It is read whatever the kind
      // is, so a layer of another kind may have it too.
      if (json_object_object_get_ex(e, "background", &bg) &&
          !(Object(bg, la + ".background") && Get(bg, "visible", la + ".background", &b.visible) &&
            Get(bg, "foreground", la + ".background", &b.foreground) &&
            Get(bg, "sprite", la + ".background", &b.sprite) && Get(bg, "htiled", la + ".background", &b.htiled) &&
            Get(bg, "vtiled", la + ".background", &b.vtiled) && Get(bg, "stretch", la + ".background", &b.stretch) &&
            Get(bg, "colour", la + ".background", &b.colour) &&
            Float(bg, "image_index", la + ".background", &b.imageIndex) &&
            Float(bg, "image_speed", la + ".background", &b.imageSpeed) &&
            Get(bg, "speed_type", la + ".background", &b.speedType)))
        return false;
      json_object* cells;
      if (!Array(e, "cells", la, &cells)) return false;
      // Cells are full 32-bit words and, unlike most word lists here, may not be negative: -1
      // fails and 4294967295 is accepted.
      for (size_t i = 0; cells && i < json_object_array_length(cells); ++i) {
        uint64_t c;
        if (!Int(json_object_array_get_idx(cells, i), la + ".cells[" + std::to_string(i) + "]", 0, UINT32_MAX, &c))
          return false;
        l.cells.push_back(uint32_t(c));
      }
      // All element lists are read for each layer without regard to its kind. The kind is only
      // stored, so choosing what to write from it is left to the receiver of the room.
      return Text(e, "name", la, &l.name) && Get(e, "id", la, &l.id) && Get(e, "depth", la, &l.depth) &&
             Float(e, "x", la, &l.x) && Float(e, "y", la, &l.y) && Float(e, "hspeed", la, &l.hspeed) &&
             Float(e, "vspeed", la, &l.vspeed) && Flag(e, "visible", la, &l.visible) &&
             Flag(e, "effect_enabled", la, &l.effectEnabled) && Text(e, "effect_type", la, &l.effectType) &&
             Items(e, "effect_properties", la, &l.effectProperties,
                   [&](json_object* q, const std::string& qa, RoomLayerEffectProperty& p) {
                     return Get(q, "type", qa, &p.type) && Text(q, "name", qa, &p.name) &&
                            Text(q, "value", qa, &p.value);
                   }) &&
             IdList(e, "instances", la, &l.instances) &&
             Items(e, "tiles", la, &l.tiles,
                   [&](json_object* q, const std::string& qa, RoomLayerTile& t) {
                     return Get(q, "x", qa, &t.x) && Get(q, "y", qa, &t.y) && Get(q, "index", qa, &t.index) &&
                            Get(q, "left", qa, &t.left) && Get(q, "top", qa, &t.top) &&
                            Get(q, "width", qa, &t.width) && Get(q, "height", qa, &t.height) &&
                            Float(q, "xscale", qa, &t.xscale) && Float(q, "yscale", qa, &t.yscale) &&
                            Get(q, "colour", qa, &t.colour);
                   }) &&
             Items(e, "sprites", la, &l.sprites,
                   [&](json_object* q, const std::string& qa, RoomLayerSprite& t) {
                     return Text(q, "name", qa, &t.name) && Get(q, "sprite", qa, &t.sprite) &&
                            Get(q, "x", qa, &t.x) && Get(q, "y", qa, &t.y) && Float(q, "xscale", qa, &t.xscale) &&
                            Float(q, "yscale", qa, &t.yscale) && Get(q, "colour", qa, &t.colour) &&
                            Float(q, "image_speed", qa, &t.imageSpeed) && Get(q, "speed_type", qa, &t.speedType) &&
                            Float(q, "image_index", qa, &t.imageIndex) && Float(q, "angle", qa, &t.angle);
                   }) &&
             Items(e, "sequences", la, &l.sequences,
                   [&](json_object* q, const std::string& qa, RoomLayerSequence& t) {
                     return Text(q, "name", qa, &t.name) && Get(q, "sequence", qa, &t.sequence) &&
                            Get(q, "x", qa, &t.x) && Get(q, "y", qa, &t.y) && Float(q, "xscale", qa, &t.xscale) &&
                            Float(q, "yscale", qa, &t.yscale) && Get(q, "colour", qa, &t.colour) &&
                            Float(q, "speed_scale", qa, &t.speedScale) && Get(q, "speed_type", qa, &t.speedType) &&
                            Float(q, "head_position", qa, &t.headPosition) && Float(q, "angle", qa, &t.angle);
                   }) &&
             Items(e, "particles", la, &l.particles,
                   [&](json_object* q, const std::string& qa, RoomLayerParticles& t) {
                     return Text(q, "name", qa, &t.name) && Get(q, "system", qa, &t.system) &&
                            Get(q, "x", qa, &t.x) && Get(q, "y", qa, &t.y) && Float(q, "xscale", qa, &t.xscale) &&
                            Float(q, "yscale", qa, &t.yscale) && Get(q, "colour", qa, &t.colour) &&
                            Float(q, "angle", qa, &t.angle);
                   }) &&
             Get(e, "tileset", la, &l.tileset) && Get(e, "width", la, &l.tilemapWidth) &&
             Get(e, "height", la, &l.tilemapHeight);
    });
  }

  // Reads a list of signed ids and appends them to out. Int returns -1 as a pattern of 64 one
  // bits; the two casts keep the low 32 bits and read them as signed, which gives -1 again. Values
  // above 2147483647 fail, which is the difference from Ids. An absent key adds nothing.
  bool IdList(json_object* obj, const char* key, const std::string& where, std::vector<int32_t>* out) {
    json_object* arr;
    if (!Array(obj, key, where, &arr)) return false;
    for (size_t i = 0; arr && i < json_object_array_length(arr); ++i) {
      uint64_t b;
      if (!Int(json_object_array_get_idx(arr, i), where + "." + key + "[" + std::to_string(i) + "]", INT32_MIN,
               INT32_MAX, &b))
        return false;
      out->push_back(int32_t(uint32_t(b)));
    }
    return true;
  }

  // "textures", "pages", "embedded", "texturegroups".
  bool Textures(json_object* root, Writer& w) {
    // The four lists go into one set because AddTextures takes them together. Each key may be
    // absent, and the method runs even when all are, leaving an empty set.
    TextureSet set;
    bool ok =
        Items(root, "textures", "manifest", &set.textures,
              [&](json_object* e, const std::string& ea, TextureRecord& t) {
                std::string file;
                json_object* hex = nullptr;
                if (!Text(e, "file", ea, &file)) return false;
                if (!file.empty()) {
                  // An absolute path is used as it is; others are joined to baseDir without a
                  // separator because WriteManifest has made sure that a base directory ends in
                  // one. "a.png" under "data/" becomes "data/a.png".
                  std::string path = file[0] == '/' || baseDir.empty() ? file : baseDir + file;
                  std::string why;
                  // A non-empty "file" wins over "hex", which is not looked at in that case.
                  // Reading fills the same record that the keys below may still change.
                  if (!ReadTextureFile(path, &t, &why)) return Fail(ea + ".file", why);
                } else if (json_object_object_get_ex(e, "hex", &hex)) {
                  if (!Hex(hex, ea + ".hex", &t.blob)) return false;
                  uint32_t pw, ph;
                  // Width and height are taken from the image when PngSize recognises it. Other
                  // data keeps the defaults unless the manifest gives the size.
                  if (PngSize(t.blob, &pw, &ph)) t.width = pw, t.height = ph;
                }
                // Read after the image so that numbers in the manifest override those found in it.
                // Moving this up would let the image undo an explicit "width".
                return Get(e, "flags", ea, &t.flags) && Get(e, "mips", ea, &t.mips) &&
                       Get(e, "width", ea, &t.width) && Get(e, "height", ea, &t.height) &&
                       Get(e, "index", ea, &t.indexInGroup);
              }) &&
        Items(root, "pages", "manifest", &set.pages,
              [&](json_object* e, const std::string& ea, TexturePage& p) {
                return Get(e, "x", ea, &p.x) && Get(e, "y", ea, &p.y) && Get(e, "w", ea, &p.w) &&
                       Get(e, "h", ea, &p.h) && Get(e, "x_offset", ea, &p.xOffset) &&
                       Get(e, "y_offset", ea, &p.yOffset) && Get(e, "crop_width", ea, &p.cropWidth) &&
                       Get(e, "crop_height", ea, &p.cropHeight) && Get(e, "original_width", ea, &p.originalWidth) &&
                       Get(e, "original_height", ea, &p.originalHeight) && Get(e, "texture", ea, &p.texture);
              }) &&
        Items(root, "embedded", "manifest", &set.embedded,
              [&](json_object* e, const std::string& ea, EmbeddedImageRecord& m) {
                return Text(e, "name", ea, &m.name) && Get(e, "page", ea, &m.page);
              }) &&
        Items(root, "texturegroups", "manifest", &set.groups,
              [&](json_object* e, const std::string& ea, TextureGroupRecord& g) {
                return Text(e, "name", ea, &g.name) && Text(e, "directory", ea, &g.directory) &&
                       Text(e, "extension", ea, &g.extension) && Get(e, "load_type", ea, &g.loadType) &&
                       IdList(e, "textures", ea, &g.textures) && IdList(e, "sprites", ea, &g.sprites) &&
                       IdList(e, "fonts", ea, &g.fonts) && IdList(e, "tilesets", ea, &g.tilesets);
              });
    if (!ok) return false;
    // Done after all four lists because "embedded" may only name pages that exist. With three
    // pages, -1 through 2 pass. The count is cast to int so that -1 is compared as a signed
    // number; against an unsigned size it would become a huge value.
    for (size_t i = 0; i < set.embedded.size(); ++i) {
      const int page = set.embedded[i].page;
      if (page < -1 || page >= int(set.pages.size()))
        return Fail("embedded[" + std::to_string(i) + "].page", "names no entry of \"pages\"");
    }
    // Backgrounds, sprites and fonts get this mark and turn their page numbers into positions from
    // it, so they cannot be written before this call.
    firstPage = AddTextures(w, set);
    pageCount = set.pages.size();
    return true;
  }

  // "extensions": packages, each with files (functions inside) and options;
  // null entries are empty slots.
  bool Extensions(json_object* arr, Writer& w) {
    // Three levels deep: packages hold files and options, and files hold functions. Packages,
    // files and options may be null; a null function is an error because Object refuses it.
    std::vector<ExtensionPackage> list;
    for (size_t i = 0; i < json_object_array_length(arr); ++i) {
      json_object* o = json_object_array_get_idx(arr, i);
      const std::string at = "extensions[" + std::to_string(i) + "]";
      ExtensionPackage pk;
      if (!o) {
        pk.empty = true;
        list.push_back(pk);
        continue;
      }
      json_object* files = nullptr;
      json_object* options = nullptr;
      if (!Object(o, at) || !Text(o, "internal_name", at, &pk.internalName) || !Text(o, "name", at, &pk.name) ||
          !Text(o, "version", at, &pk.version) || !Array(o, "files", at, &files) || !Array(o, "options", at, &options))
        return false;
      for (size_t f = 0; files && f < json_object_array_length(files); ++f) {
        json_object* fo = json_object_array_get_idx(files, f);
        const std::string fa = at + ".files[" + std::to_string(f) + "]";
        ExtensionFile file;
        json_object* functions = nullptr;
        // The functions pointer is still null here, so the loop below does nothing and the empty
        // slot is added like any other file. AddExtensions later writes a zero word for it.
        if (!fo) {
          file.empty = true;
        } else if (!Object(fo, fa) || !Text(fo, "file", fa, &file.fileName) || !Text(fo, "init", fa, &file.initName) ||
                   !Text(fo, "final", fa, &file.finalName) || !Get(fo, "kind", fa, &file.kind) ||
                   !Array(fo, "functions", fa, &functions)) {
          return false;
        }
        for (size_t k = 0; functions && k < json_object_array_length(functions); ++k) {
          json_object* fn = json_object_array_get_idx(functions, k);
          const std::string ka = fa + ".functions[" + std::to_string(k) + "]";
          ExtensionFunction function;
          json_object* args = nullptr;
          // The argument types are a list of 32-bit words in call order and go through Ids. Their
          // number is not given separately, since the writer takes it from the list.
          if (!Object(fn, ka) || !Text(fn, "name", ka, &function.name) || !Get(fn, "id", ka, &function.id) ||
              !Get(fn, "call_kind", ka, &function.callKind) || !Get(fn, "return_type", ka, &function.returnType) ||
              !Text(fn, "external", ka, &function.externalName) || !Array(fn, "args", ka, &args) ||
              (args && !Ids(args, "args", &function.argTypes)))
            return false;
          file.functions.push_back(function);
        }
        pk.files.push_back(file);
      }
      for (size_t k = 0; options && k < json_object_array_length(options); ++k) {
        json_object* oo = json_object_array_get_idx(options, k);
        const std::string oa = at + ".options[" + std::to_string(k) + "]";
        ExtensionOption option;
        // An empty option stays in the list, so the options behind it keep their positions.
        if (!oo) {
          option.empty = true;
        } else if (!Object(oo, oa) || !Text(oo, "name", oa, &option.name) || !Text(oo, "value", oa, &option.value) ||
                   !Get(oo, "kind", oa, &option.kind)) {
          return false;
        }
        pk.options.push_back(option);
      }
      list.push_back(pk);
    }
    AddExtensions(w, list);
    return true;
  }

  // "backgrounds": after the pages, which they name by index.
  bool Backgrounds(json_object* arr, Writer& w) {
    // Null entries become empty slots, so a background's index is its place in the array.
    std::vector<Background> list;
    for (size_t i = 0; i < json_object_array_length(arr); ++i) {
      json_object* o = json_object_array_get_idx(arr, i);
      const std::string at = "backgrounds[" + std::to_string(i) + "]";
      Background b;
      if (!o) {
        b.empty = true;
        list.push_back(b);
        continue;
      }
      if (!Object(o, at) || !Text(o, "name", at, &b.name) || !Flag(o, "transparent", at, &b.transparent) ||
          !Flag(o, "smooth", at, &b.smooth) || !Flag(o, "preload", at, &b.preload) || !Get(o, "page", at, &b.page) ||
          !Get(o, "version", at, &b.version) || !Get(o, "tile_width", at, &b.tileWidth) ||
          !Get(o, "tile_height", at, &b.tileHeight) ||
          !Get(o, "tile_horizontal_separator", at, &b.tileHorizontalSeparator) ||
          !Get(o, "tile_vertical_separator", at, &b.tileVerticalSeparator) ||
          !Get(o, "tile_columns", at, &b.tileColumns) || !Get(o, "frame_count", at, &b.frameCount) ||
          !Get(o, "tile_count", at, &b.tileCount) || !Get(o, "frame_length", at, &b.frameLength))
        return false;
      // -1 is accepted next to the real indexes. pageCount comes from Textures, so with no pages
      // each other value fails.
      if (b.page < -1 || b.page >= int(pageCount)) return Fail(at + ".page", "names no entry of \"pages\"");
      json_object* tiles;
      if (!Array(o, "tiles", at, &tiles)) return false;
      // Tile numbers are appended in the order given. The count fields read above are stored apart
      // from this list, so its length does not set them here.
      for (size_t t = 0; tiles && t < json_object_array_length(tiles); ++t) {
        uint64_t id;
        if (!Int(json_object_array_get_idx(tiles, t), at + ".tiles[" + std::to_string(t) + "]", 0, UINT32_MAX, &id))
          return false;
        b.tiles.push_back(uint32_t(id));
      }
      list.push_back(b);
    }
    // The last argument tells whether the header's generation is 2 or more and so selects the
    // layer-based layout, the same test as for sprites.
    AddBackgrounds(w, list, firstPage, generation >= 2);
    return true;
  }

  // "fonts": after the pages, which they name by index.
  bool Fonts(json_object* arr, Writer& w) {
    // Each font is read with its glyphs and their kerning pairs before AddFonts works out
    // positions, since the offsets there depend on the size of every record.
    std::vector<Font> list;
    for (size_t i = 0; i < json_object_array_length(arr); ++i) {
      json_object* o = json_object_array_get_idx(arr, i);
      const std::string at = "fonts[" + std::to_string(i) + "]";
      Font f;
      if (!o) {
        f.empty = true;
        list.push_back(f);
        continue;
      }
      // "glyph_count" changes only the number written: AddFonts takes it when it is 0 or more and
      // uses the length of the glyph list when it is negative. Offsets still follow the list.
      if (!Object(o, at) || !Text(o, "name", at, &f.name) || !Text(o, "family", at, &f.family) ||
          !Float(o, "size", at, &f.size) || !Flag(o, "bold", at, &f.bold) || !Flag(o, "italic", at, &f.italic) ||
          !Get(o, "first", at, &f.first) || !Get(o, "charset", at, &f.charset) ||
          !Get(o, "antialias_word", at, &f.antialiasWord) || !Get(o, "last", at, &f.last) ||
          !Get(o, "page", at, &f.page) || !Float(o, "scale_x", at, &f.scaleX) || !Float(o, "scale_y", at, &f.scaleY) ||
          !Get(o, "ascender_offset", at, &f.ascenderOffset) || !Get(o, "ascender", at, &f.ascender) ||
          !Get(o, "sdf_spread", at, &f.sdfSpread) || !Get(o, "glyph_count", at, &f.glyphCount))
        return false;
      if (f.page < -1 || f.page >= int(pageCount)) return Fail(at + ".page", "names no entry of \"pages\"");
      const bool ok = Items(o, "glyphs", at, &f.glyphs, [&](json_object* e, const std::string& ga, FontGlyphRecord& g) {
        // "pair_count" follows the same rule: AddFonts writes a negative one as the number of
        // pairs in "kerning".
        if (!Get(e, "char", ga, &g.ch) || !Get(e, "x", ga, &g.x) || !Get(e, "y", ga, &g.y) || !Get(e, "w", ga, &g.w) ||
            !Get(e, "h", ga, &g.h) || !Get(e, "shift", ga, &g.shift) || !Get(e, "offset", ga, &g.offset) ||
            !Get(e, "pair_count", ga, &g.pairCount))
          return false;
        json_object* pairs;
        if (!Array(e, "kerning", ga, &pairs)) return false;
        for (size_t k = 0; pairs && k < json_object_array_length(pairs); ++k) {
          json_object* pair = json_object_array_get_idx(pairs, k);
          const std::string pa = ga + ".kerning[" + std::to_string(k) + "]";
          if (!json_object_is_type(pair, json_type_array) || json_object_array_length(pair) != 2)
            return Fail(pa, "not a pair [other, amount]");
          uint64_t other, amount;
          // Both numbers must fit a signed 16-bit field, which is how AddFonts writes them. A pair
          // such as [65, -2] tightens the spacing by two, and the cast below brings the negative
          // number back from its 64-bit pattern.
          if (!Int(json_object_array_get_idx(pair, 0), pa, INT16_MIN, INT16_MAX, &other) ||
              !Int(json_object_array_get_idx(pair, 1), pa, INT16_MIN, INT16_MAX, &amount))
            return false;
          g.pairs.emplace_back(int16_t(other), int16_t(amount));
        }
        return true;
      });
      if (!ok) return false;
      list.push_back(f);
    }
    AddFonts(w, list, firstPage);
    return true;
  }

  // One sprite mask: a hex text, or rows of '#' (solid) and '.' (clear).
  bool SpriteMask(json_object* v, const std::string& where, int32_t width, std::vector<uint8_t>* out) {
    // A hex text is taken as finished mask data, with no regard to the width. Only the row form is
    // checked against it.
    if (json_object_is_type(v, json_type_string)) return Hex(v, where, out);
    if (!json_object_is_type(v, json_type_array)) return Fail(where, "not a hex text or a list of rows");
    // Bytes per row, rounded up: a width of 8 needs one byte and 9 needs two. A width of zero or
    // less gives empty rows.
    const size_t stride = width > 0 ? (size_t(width) + 7) / 8 : 0;
    for (size_t y = 0; y < json_object_array_length(v); ++y) {
      json_object* row = json_object_array_get_idx(v, y);
      const std::string ra = where + "[" + std::to_string(y) + "]";
      if (!json_object_is_type(row, json_type_string)) return Fail(ra, "not a text");
      const std::string text = json_object_get_string(row);
      // Each row must cover the full width, so clear pixels at the right end have to be written as
      // dots as well.
      if (text.size() != size_t(width > 0 ? width : 0)) return Fail(ra, "is not \"width\" characters long");
      std::vector<uint8_t> bytes(stride, 0);
      for (size_t x = 0; x < text.size(); ++x) {
        // The leftmost pixel is the highest bit. The row "#..#" gives 0x80 | 0x10 = 0x90, and
        // pixel 9 of a wider row is bit 0x40 of the second byte. Unused bits at the end of a row
        // stay zero.
        if (text[x] == '#') bytes[x / 8] |= uint8_t(0x80 >> (x % 8));
        else if (text[x] != '.') return Fail(ra, "rows use '#' and '.'");
      }
      out->insert(out->end(), bytes.begin(), bytes.end());
    }
    return true;
  }

  // "sprites": after the pages, which their frames name by index.
  bool Sprites(json_object* arr, Writer& w) {
    // Collects the sprites in a set that also carries the layout choice, then writes them in one
    // call. Each sprite can come in several forms, and most keys below matter for just some of
    // them; they are read whenever they are present.
    SpriteSet set;
    set.layerFormat = generation >= 2;
    for (size_t i = 0; i < json_object_array_length(arr); ++i) {
      json_object* o = json_object_array_get_idx(arr, i);
      const std::string at = "sprites[" + std::to_string(i) + "]";
      twdata::Sprite s;
      if (!o) {
        s.empty = true;
        set.sprites.push_back(s);
        continue;
      }
      // Assumed when the manifest does not name a layout. The text is turned into the versioned
      // flag once it is known to be one of the two names.
      std::string layout = "versioned";
      json_object* v = nullptr;
      if (!Object(o, at) || !Text(o, "name", at, &s.name) || !Get(o, "width", at, &s.width) ||
          !Get(o, "height", at, &s.height) || !Get(o, "bbox_left", at, &s.bboxLeft) ||
          !Get(o, "bbox_right", at, &s.bboxRight) || !Get(o, "bbox_bottom", at, &s.bboxBottom) ||
          !Get(o, "bbox_top", at, &s.bboxTop) || !Get(o, "transparent", at, &s.transparent) ||
          !Get(o, "smooth", at, &s.smooth) || !Get(o, "preload", at, &s.preload) ||
          !Get(o, "bbox_mode", at, &s.bboxMode) || !Get(o, "collision_kind", at, &s.collisionKind) ||
          !Get(o, "xoffset", at, &s.xoffset) || !Get(o, "yoffset", at, &s.yoffset) ||
          !Text(o, "layout", at, &layout) || !Flag(o, "count_in_body", at, &s.countInBody) ||
          !Get(o, "version", at, &s.version) || !Get(o, "type", at, &s.type) ||
          !Float(o, "playback_speed", at, &s.playbackSpeed) ||
          !Get(o, "playback_speed_type", at, &s.playbackSpeedType) || !IdList(o, "frames", at, &s.frames) ||
          !Get(o, "frame_count", at, &s.frameCount) || !Get(o, "mask_count", at, &s.maskCount) ||
          !Get(o, "vector_format", at, &s.vectorFormat) || !Get(o, "skeleton_version", at, &s.skeletonVersion) ||
          !SkeletonText(o, at, &s.json) || !Text(o, "atlas", at, &s.atlas))
        return false;
      if (layout != "versioned" && layout != "legacy") return Fail(at + ".layout", "not \"legacy\" or \"versioned\"");
      s.versioned = layout == "versioned";
      // Frame numbers are page indexes and follow the same rule as elsewhere: -1, or an entry that
      // exists. With two pages, 2 is refused.
      for (size_t f = 0; f < s.frames.size(); ++f)
        if (s.frames[f] < -1 || s.frames[f] >= int(pageCount))
          return Fail(at + ".frames[" + std::to_string(f) + "]", "names no entry of \"pages\"");
      json_object* masks;
      if (!Array(o, "masks", at, &masks)) return false;
      for (size_t m = 0; masks && m < json_object_array_length(masks); ++m) {
        // The mask is added empty and then filled in place. The width it is checked against was
        // read above, so this loop cannot move before the simple fields.
        s.masks.emplace_back();
        if (!SpriteMask(json_object_array_get_idx(masks, m), at + ".masks[" + std::to_string(m) + "]", s.width,
                        &s.masks.back()))
          return false;
      }
      // The sequence is either an object, read like an entry of "sequences", or a hex text with
      // the finished bytes. The presence of the key sets the flag, so an empty hex text still
      // counts as having a sequence.
      if (json_object_object_get_ex(o, "sequence", &v)) {
        s.hasSequence = true;
        if (json_object_is_type(v, json_type_object)) {
          s.sequenceRecord.emplace_back();
          if (!SeqRecord(v, at + ".sequence", s.sequenceRecord.back())) return false;
        } else if (!Hex(v, at + ".sequence", &s.sequence)) {
          return false;
        }
      }
      if (json_object_object_get_ex(o, "nine_slice", &v)) {
        const std::string na = at + ".nine_slice";
        std::vector<int32_t> modes;
        s.hasNineSlice = true;
        if (!Object(v, na) || !Get(v, "left", na, &s.nineSlice.left) || !Get(v, "top", na, &s.nineSlice.top) ||
            !Get(v, "right", na, &s.nineSlice.right) || !Get(v, "bottom", na, &s.nineSlice.bottom) ||
            !Get(v, "enabled", na, &s.nineSlice.enabled) || !IdList(v, "tile_modes", na, &modes))
          return false;
        // The limit keeps the copy below within the five modes. Fewer entries are fine: the modes
        // that are not named keep their defaults.
        if (modes.size() > 5) return Fail(na + ".tile_modes", "more than 5 entries");
        for (size_t m = 0; m < modes.size(); ++m) s.nineSlice.tileModes[m] = modes[m];
      }
      if (json_object_object_get_ex(o, "vector_data", &v) && !Hex(v, at + ".vector_data", &s.vectorData)) return false;
      if (json_object_object_get_ex(o, "tail", &v) && !Hex(v, at + ".tail", &s.tail)) return false;
      // Read through IdList, so a word is given as a signed number; -1 becomes 0xFFFFFFFF in the
      // cast below. Up to three are taken from the front, and the others keep their defaults.
      std::vector<int32_t> words;
      if (!IdList(o, "single_page", at, &words)) return false;
      if (words.size() > 3) return Fail(at + ".single_page", "more than 3 words");
      for (size_t k = 0; k < words.size(); ++k) s.singlePage[k] = uint32_t(words[k]);
      json_object* records;
      if (!Array(o, "page_records", at, &records)) return false;
      for (size_t r = 0; records && r < json_object_array_length(records); ++r) {
        std::vector<int32_t> rec;
        // IdList looks its array up by key, but a record is a bare array inside another array. A
        // temporary object with the single key "r" gives it the form that IdList expects.
        json_object* holder = json_object_new_object();
        // json_object_object_add takes over one reference, so json_object_get adds one first.
        // Without it, releasing the holder would also release a record that still belongs to the
        // manifest.
        json_object_object_add(holder, "r", json_object_get(json_object_array_get_idx(records, r)));
        const bool ok = IdList(holder, "r", at + ".page_records[" + std::to_string(r) + "]", &rec);
        // Released before the result is tested, so a bad record does not leave the holder behind.
        json_object_put(holder);
        if (!ok) return false;
        s.pageRecords.emplace_back(rec.begin(), rec.end());
      }
      set.sprites.push_back(s);
    }
    AddSprites(w, set, firstPage);
    return true;
  }

  // Like IdList, but the caller has already found the array, and the values are unsigned words: -1
  // is stored as 0xFFFFFFFF and 4294967295 is allowed. key serves only as the place in messages.
  // Values are appended, so a vector that is used again must be cleared first.
  bool Ids(json_object* arr, const char* key, std::vector<uint32_t>* out) {
    for (size_t i = 0; i < json_object_array_length(arr); ++i) {
      uint64_t b;
      if (!Int(json_object_array_get_idx(arr, i), key, INT32_MIN, UINT32_MAX, &b)) return false;
      out->push_back(uint32_t(b));
    }
    return true;
  }

  // Applies the listed edits to the finished bytes one after another. Each works on what the one
  // before it left, so a "truncate" placed early moves the end that later edits see.
  bool Corrupt(json_object* arr, std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < json_object_array_length(arr); ++i) {
      json_object* c = json_object_array_get_idx(arr, i);
      std::string at = "corrupt[" + std::to_string(i) + "]";
      std::string op, tag;
      uint32_t value = 0, at32 = 0;
      int32_t nth = 0;
      if (!Object(c, at) || !Text(c, "op", at, &op) || !Text(c, "tag", at, &tag) || !Get(c, "nth", at, &nth))
        return false;
      json_object* v = nullptr;
      // Handled before the numeric edits because its "value" is a text of four characters, whereas
      // theirs is a 32-bit number.
      if (op == "form_tag") {
        std::string t;
        if (!Text(c, "value", at, &t)) return false;
        if (t.size() != 4) return Fail(at + ".value", "not 4 characters");
        SetFormTag(bytes, t);
        continue;
      }
      if (op == "truncate") {
        int64_t size = 0;
        // The key is required: with the default of 0, a forgotten size would cut the file down to
        // nothing.
        if (!json_object_object_get_ex(c, "size", &v)) return Fail(at + ".size", "missing");
        if (!Get(c, "size", at, &size)) return false;
        // A negative size counts from the end: -10 on a file of 100 bytes keeps 90. If the result
        // is still negative, more was to be removed than there is.
        if (size < 0) size += int64_t(bytes.size());
        if (size < 0) return Fail(at + ".size", "removes more than the file");
        Truncate(bytes, size_t(size));
        continue;
      }
      // Unknown names are refused before "value" is asked for, so a misspelled edit is reported as
      // such and not as a missing value.
      if (op != "size_word" && op != "chunk_length" && op != "put_u32")
        return Fail(at + ".op", "unknown edit \"" + op + "\"");
      if (!json_object_object_get_ex(c, "value", &v)) return Fail(at + ".value", "missing");
      if (!Get(c, "value", at, &value)) return false;
      if (op == "size_word") {
        SetSizeWord(bytes, value);
      } else if (op == "chunk_length") {
        // The tag and nth together pick the chunk, and a pair that matches none is an error.
        if (!SetChunkLength(bytes, tag, value, nth)) return Fail(at, "no chunk \"" + tag + "\"");
      } else if (op == "put_u32") {
        // With a tag, "at" is a position within that chunk; without one, "pos" is a position in
        // the whole file. Both start at 0 when absent, and a place that does not exist is an
        // error.
        if (!tag.empty()) {
          if (!Get(c, "at", at, &at32)) return false;
          if (!PutU32InChunk(bytes, tag, at32, value, nth)) return Fail(at, "no such place in chunk \"" + tag + "\"");
        } else {
          uint32_t pos = 0;
          if (!Get(c, "pos", at, &pos)) return false;
          if (!PutU32(bytes, pos, value)) return Fail(at + ".pos", "past the end of the file");
        }
      } else {
        return Fail(at + ".op", "unknown edit \"" + op + "\"");
      }
    }
    return true;
  }

  // Reads the sections in a fixed order that does not depend on the order of keys in the manifest.
  // Texts come first, code comes before variables and functions, and texture pages come before
  // what refers to them; then the file is built and edited. The first failure ends the run.
  bool Run(json_object* root, std::vector<uint8_t>* bytes) {
    if (!Object(root, "manifest")) return false;
    static const char* const kKeys[] = {"general", "options", "strings", "unlisted_strings", "scripts",
                                        "global_init", "game_end", "code", "variables", "functions",
                                        "chunks", "order", "corrupt", "objects", "rooms",
                                        "textures", "pages", "embedded", "texturegroups",
                                        "backgrounds", "sprites", "fonts", "shaders", "effects",
                                        "curves", "sequences", "extensions", "particle_emitters",
                                        "particle_systems", "tags", "languages"};
    // Checks all keys before anything is read. Since absent keys are not errors, a misspelled one
    // would otherwise be skipped without a word; a new section must be added to the table above
    // too.
    json_object_object_foreach(root, key, unused) {
      (void)unused;
      bool known = false;
      for (const char* k : kKeys) known = known || std::strcmp(k, key) == 0;
      if (!known) return Fail(key, "unknown manifest key");
    }
    Writer w;
    json_object* v = nullptr;
    json_object* arr = nullptr;
    // Listed texts come first so that their STRG positions are as given.
    if (!Array(root, "strings", "manifest", &arr)) return false;
    // Tests that the key was given, not that the list has entries: an empty "strings" array still
    // asks for the chunk, while leaving the key out does not.
    if (arr) w.IncludeEmpty("STRG");
    for (size_t i = 0; arr && i < json_object_array_length(arr); ++i) {
      json_object* s = json_object_array_get_idx(arr, i);
      if (!json_object_is_type(s, json_type_string)) return Fail("strings[" + std::to_string(i) + "]", "not a text");
      w.AddString(std::string(json_object_get_string(s), size_t(json_object_get_string_len(s))));
    }
    // These texts follow the listed ones and go in by the separate call that AddEffects also uses
    // for names and descriptions.
    if (!Array(root, "unlisted_strings", "manifest", &arr)) return false;
    for (size_t i = 0; arr && i < json_object_array_length(arr); ++i) {
      json_object* s = json_object_array_get_idx(arr, i);
      if (!json_object_is_type(s, json_type_string))
        return Fail("unlisted_strings[" + std::to_string(i) + "]", "not a text");
      w.AddUnlistedString(std::string(json_object_get_string(s), size_t(json_object_get_string_len(s))));
    }
    // Ahead of the asset sections because it sets the generation that backgrounds and sprites are
    // laid out by.
    if (json_object_object_get_ex(root, "general", &v) && !General(v, w)) return false;
    if (json_object_object_get_ex(root, "options", &v) && !Options(v, w)) return false;
    if (!Array(root, "scripts", "manifest", &arr)) return false;
    if (arr) w.IncludeEmpty("SCPT");
    for (size_t i = 0; arr && i < json_object_array_length(arr); ++i) {
      json_object* s = json_object_array_get_idx(arr, i);
      std::string at = "scripts[" + std::to_string(i) + "]";
      // A null keeps the place of a script, so the scripts behind it keep their numbers.
      if (!s) {
        w.AddEmptyScript();
        continue;
      }
      Script sc;
      if (!Object(s, at) || !Text(s, "name", at, &sc.name) || !Get(s, "code", at, &sc.codeIndex)) return false;
      w.AddScript(sc);
    }
    std::vector<uint32_t> ids;
    if (!Array(root, "global_init", "manifest", &arr)) return false;
    if (arr) {
      w.IncludeEmpty("GLOB");
      if (!Ids(arr, "global_init", &ids)) return false;
      for (uint32_t id : ids) w.AddGlobalInit(id);
    }
    // Ids appends, so without this the global_init numbers would be added again as game_end
    // entries.
    ids.clear();
    if (!Array(root, "game_end", "manifest", &arr)) return false;
    if (arr) {
      w.IncludeEmpty("QEND");
      if (!Ids(arr, "game_end", &ids)) return false;
      for (uint32_t id : ids) w.AddGameEnd(id);
    }
    // Must precede the next two steps: assembling fills asmRefs, and Variables and Functions take
    // from it the references to the names they list.
    if (!Array(root, "code", "manifest", &arr)) return false;
    if (arr && !Code(arr, w)) return false;
    if (json_object_object_get_ex(root, "variables", &v) && !Variables(v, w)) return false;
    if (json_object_object_get_ex(root, "functions", &v) && !Functions(v, w)) return false;
    // Runs after both lists have taken their share and makes records for the names that are left.
    // Earlier, it would do so for names that the manifest lists itself.
    asmRefs.Flush(w);
    if (!Array(root, "objects", "manifest", &arr)) return false;
    if (arr && !Objects(arr, w)) return false;
    if (!Array(root, "rooms", "manifest", &arr)) return false;
    if (arr && !Rooms(arr, w)) return false;
    // Called without looking for a key, since it reads four of them from the root. It has to stay
    // above backgrounds, sprites and fonts, which use the page mark and page count it stores.
    if (!Textures(root, w)) return false;
    if (!Array(root, "extensions", "manifest", &arr)) return false;
    if (arr && !Extensions(arr, w)) return false;
    if (!Array(root, "backgrounds", "manifest", &arr)) return false;
    if (arr && !Backgrounds(arr, w)) return false;
    if (!Array(root, "sprites", "manifest", &arr)) return false;
    if (arr && !Sprites(arr, w)) return false;
    if (!Array(root, "fonts", "manifest", &arr)) return false;
    if (arr && !Fonts(arr, w)) return false;
    // The readers from other files get the raw JSON value and the address of error, so their
    // message is stored without passing through Fail. Shaders also get the base directory.
    if (json_object_object_get_ex(root, "shaders", &v) && !AddShadersFromManifest(w, v, baseDir, &error)) return false;
    if (json_object_object_get_ex(root, "effects", &v) && !AddEffectsFromManifest(w, v, &error)) return false;
    if (json_object_object_get_ex(root, "tags", &v) && !AddTagsFromManifest(w, v, &error)) return false;
    if (json_object_object_get_ex(root, "languages", &v) && !AddLanguagesFromManifest(w, v, &error)) return false;
    // The loop is written out, unlike in Items, so that a message says "curves[0]" without a
    // leading "manifest.". The same holds for the sections that follow.
    if (!Array(root, "curves", "manifest", &arr)) return false;
    if (arr) {
      std::vector<AnimCurve> curves;
      for (size_t i = 0; i < json_object_array_length(arr); ++i) {
        const std::string at = "curves[" + std::to_string(i) + "]";
        // The curve is added first and filled in place, which avoids copying its channels and
        // points. If reading fails, the list is dropped with the function.
        curves.emplace_back();
        if (!Object(json_object_array_get_idx(arr, i), at) ||
            !Curve(json_object_array_get_idx(arr, i), at, curves.back()))
          return false;
      }
      AddAnimCurves(w, curves);
    }
    if (!Array(root, "sequences", "manifest", &arr)) return false;
    if (arr) {
      std::vector<Sequence> sequences;
      for (size_t i = 0; i < json_object_array_length(arr); ++i) {
        const std::string at = "sequences[" + std::to_string(i) + "]";
        sequences.emplace_back();
        // A null entry is an error here: sequences, curves, emitters and particle systems have no
        // empty slots.
        if (!Object(json_object_array_get_idx(arr, i), at) ||
            !SeqRecord(json_object_array_get_idx(arr, i), at, sequences.back()))
          return false;
      }
      AddSequences(w, sequences);
    }
    if (!Array(root, "particle_emitters", "manifest", &arr)) return false;
    if (arr) {
      std::vector<ParticleEmitterAsset> emitters;
      for (size_t i = 0; i < json_object_array_length(arr); ++i) {
        const std::string at = "particle_emitters[" + std::to_string(i) + "]";
        emitters.emplace_back();
        if (!Object(json_object_array_get_idx(arr, i), at) || !Emitter(json_object_array_get_idx(arr, i), at, emitters.back()))
          return false;
      }
      AddParticleEmitters(w, emitters);
    }
    // Read after the emitters, whose numbers the systems list.
    if (!Array(root, "particle_systems", "manifest", &arr)) return false;
    if (arr) {
      std::vector<ParticleSystemAsset> systems;
      for (size_t i = 0; i < json_object_array_length(arr); ++i) {
        const std::string at = "particle_systems[" + std::to_string(i) + "]";
        systems.emplace_back();
        if (!Object(json_object_array_get_idx(arr, i), at) ||
            !ParticleSystemEntry(json_object_array_get_idx(arr, i), at, systems.back()))
          return false;
      }
      AddParticleSystems(w, systems);
    }
    // Hand-written chunks are added after all the typed ones.
    if (!Array(root, "chunks", "manifest", &arr)) return false;
    if (arr && !Chunks(arr, w)) return false;
    if (!Array(root, "order", "manifest", &arr)) return false;
    if (arr) {
      std::vector<std::string> order;
      for (size_t i = 0; i < json_object_array_length(arr); ++i) {
        json_object* t = json_object_array_get_idx(arr, i);
        // The length is counted in bytes. A null or a number in the list fails the type test
        // before its length matters.
        if (!json_object_is_type(t, json_type_string) || json_object_get_string_len(t) != 4)
          return Fail("order[" + std::to_string(i) + "]", "not a 4-character tag");
        order.emplace_back(json_object_get_string(t));
      }
      // Only a given list is passed on; without "order" the Writer keeps its own arrangement.
      w.SetChunkOrder(order);
    }
    std::string buildError;
    if (!w.Build(bytes, &buildError)) return Fail("manifest", buildError);
    // Comes after Build because the edits change finished bytes: lengths and offsets have been
    // worked out by then, and nothing recomputes them afterwards.
    if (!Array(root, "corrupt", "manifest", &arr)) return false;
    if (arr && !Corrupt(arr, *bytes)) return false;
    return true;
  }
};

}  // namespace

// Parses the text, runs a Reader over it and returns the finished file. On failure bytes is left
// as it was, and error, which may be null, gets the reason.
bool WriteManifest(std::string_view jsonText, std::vector<uint8_t>* bytes, std::string* error,
                   std::string_view baseDir) {
  json_tokener* tok = json_tokener_new();
  if (!tok) {
    if (error) *error = "out of memory";
    return false;
  }
  // The length is passed along, so the view does not have to end in a zero byte.
  json_object* root = json_tokener_parse_ex(tok, jsonText.data(), int(jsonText.size()));
  json_tokener_error jerr = json_tokener_get_error(tok);
  // json_tokener_continue means that the text ended while a value was still open, as with a
  // missing closing brace; it is reported in plain words in place of the library's own.
  if (!root || jerr != json_tokener_success) {
    if (error)
      *error = std::string("manifest is not valid JSON: ") +
               (jerr == json_tokener_continue ? "unexpected end" : json_tokener_error_desc(jerr));
    if (root) json_object_put(root);
    json_tokener_free(tok);
    return false;
  }
  json_tokener_free(tok);
  Reader r;
  r.baseDir = std::string(baseDir);
  // Lets file names be joined by simple appending. An empty base directory stays empty: a slash
  // there would turn relative names into absolute ones.
  if (!r.baseDir.empty() && r.baseDir.back() != '/') r.baseDir += '/';
  std::vector<uint8_t> out;
  bool ok = r.Run(root, &out);
  // The tree is released on success and failure alike, and only after Run, which reads from it
  // until the last edit has been applied.
  json_object_put(root);
  // Returns before the assignment below, so a file that was built but could not be edited is not
  // handed out half finished.
  if (!ok) {
    if (error) *error = r.error;
    return false;
  }
  *bytes = std::move(out);
  return true;
}

}  // namespace twdata
