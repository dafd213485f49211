// JSON texts from outside through json_parse: no text does harm, and from
// the second round on writing (json_stringify) and parsing again keeps the
// JSON (struct members may come in another order; the first round turns
// ints into reals). The structs and arrays read are the collector's: a full
// collection every few hundred inputs keeps the heap small, so that the run
// measures the reader and not the growth of garbage.
#include <json-c/json.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/Code_Main.h"
#include "core/GC.h"
#include "data/Json.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::QuietRecordTarget();
    return 0;
}

namespace {
constexpr unsigned kCollectEvery = 256;
unsigned g_inputs = 0;

std::string Stringify(const RValue& value) {
    json_object* json = Value_ToJson(&value);
    std::string text = json_object_to_json_string_ext(json, JSON_C_TO_STRING_PLAIN);
    json_object_put(json);
    return text;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Between inputs nothing of the last one is held: all of it is garbage.
    if (++g_inputs % kCollectEvery == 0) GC_CollectAll();
    if (size > (1u << 16)) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    RValue first, value;
    // The values read are those of json-c's tree, and a text fails where the
    // tree does (plain JSON is read without the tree).
    json_object* tree = Json_Parse(text.c_str());
    const bool parsed = JSON_ParseToValue(&first, text.c_str());
    if (parsed != (tree != nullptr)) {
        std::fprintf(stderr, "json_parse: %s where json-c's tree %s\n", parsed ? "read" : "failed",
                     tree != nullptr ? "reads" : "fails");
        std::abort();
    }
    if (tree != nullptr) {
        RValue fromTree;
        Json_ToValue(tree, &fromTree);
        json_object_put(tree);
        if (Stringify(first) != Stringify(fromTree)) {
            std::fprintf(stderr, "json_parse: another value than json-c's tree gives\n%s\n", text.c_str());
            std::abort();
        }
    }
    if (!parsed) return 0;
    if (!JSON_ParseToValue(&value, Stringify(first).c_str())) {
        std::fprintf(stderr, "json_parse: the written text does not parse\n");
        std::abort();
    }
    const std::string written = Stringify(value);
    RValue again;
    if (!JSON_ParseToValue(&again, written.c_str()) && written != "null") {
        std::fprintf(stderr, "json_parse: the written text does not parse\n%s\n", written.c_str());
        std::abort();
    }
    if (written == "null") return 0;
    json_object* a = json_tokener_parse(written.c_str());
    json_object* b = json_tokener_parse(Stringify(again).c_str());
    const bool same = json_object_equal(a, b) != 0;
    json_object_put(a);
    json_object_put(b);
    if (!same) {
        std::fprintf(stderr, "json_parse: the written text does not parse to itself\n%s\n", written.c_str());
        std::abort();
    }
    return 0;
}
