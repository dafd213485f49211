// JSON texts from outside through json_decode: any bytes make a map (the
// text itself under "default" when it is no object) without harm, and from
// the third round on writing (json_encode) and decoding again keeps the text.
// A round turns ints and tagged int64 values into reals; a text that is no
// object is first kept whole as a string, so a tag in it is read only by the
// second round.
#include <json-c/json.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "data/DsMap.h"
#include "data/DsShared.h"
#include "data/DsTable.h"
#include "data/Json.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::QuietRecordTarget();
    return 0;
}

namespace {
std::string Encode(int32_t index) {
    CDS_Map* map = g_DsMaps.Get(index);
    if (map == nullptr) {
        std::fprintf(stderr, "json_decode: no map at %d\n", index);
        std::abort();
    }
    json_object* json = map->ToJson();
    std::string text = json_object_to_json_string_ext(json, JSON_C_TO_STRING_PLAIN);
    json_object_put(json);
    return text;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const int32_t first = Json_DecodeText(text.c_str());
    const int32_t second = Json_DecodeText(Encode(first).c_str());
    const int32_t third = Json_DecodeText(Encode(second).c_str());
    const std::string written = Encode(third);
    const int32_t fourth = Json_DecodeText(written.c_str());
    if (Encode(fourth) != written) {
        std::fprintf(stderr, "json_decode: the written text does not decode to itself\n%s\n", written.c_str());
        std::abort();
    }
    DS_DestroyMapAt(first);
    DS_DestroyMapAt(second);
    DS_DestroyMapAt(third);
    DS_DestroyMapAt(fourth);
    return 0;
}
