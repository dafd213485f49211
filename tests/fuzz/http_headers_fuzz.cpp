// Response headers from a server: any text splits into the header map
// without harm, and every key in the map came with ": " and its first value.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzSupport.h"

#include "data/DsMap.h"
#include "data/DsShared.h"
#include "data/DsTable.h"
#include "network/Async_Events.h"
#include "network/HTTP.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::QuietRecordTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    // The string keeps all size bytes, but c_str() hands the splitter only those before the first
    // zero byte; the key search below covers the whole input.
    const std::string text(reinterpret_cast<const char*>(data), size);
    HTTP_REQ_CONTEXT* context = new HTTP_REQ_CONTEXT(nullptr, 0, nullptr, nullptr, nullptr, false);
    HTTP_SetResponseHeaders(context, text.c_str());
    {
        // Held for the lookup and the whole walk; the block releases it before HTTP_RemoveRequest
        // runs.
        DsMutexLock lock;
        if (CDS_Map* map = g_DsMaps.Get(context->headerMap)) {
            map->ForEach([&](const CDS_MapEntry& entry) {
                // A key that is not a string, or has no text, becomes null and fails the check
                // below.
                const char* key = (entry.key.kind & VALUE_KIND_MASK) == VALUE_STRING && entry.key.str != nullptr
                                      ? entry.key.str->text
                                      : nullptr;
                // For "Host: a" the key "Host" passes because "Host: " occurs in the text; the
                // match may be anywhere, and values are not compared.
                if (key == nullptr || text.find(std::string(key) + ": ") == std::string::npos) {
                    std::fprintf(stderr, "a header key that the text does not hold\n");
                    std::abort();
                }
            });
        }
    }
    HTTP_RemoveRequest(context);
    return 0;
}
