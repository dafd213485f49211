// WebSocket upgrade requests and WebSocket URLs from outside: any bytes parse
// without harm; an accepted request has its key, a parsed URL a host, a port
// of 0 to 65535 and a path that starts with "/".
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzSupport.h"

#include "network/Server.h"
#include "network/WebSocket.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::QuietRecordTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    std::string key, failure;
    const bool ok = WebSocket_ParseUpgrade(data, static_cast<int32_t>(size), &key, &failure);
    if (!ok && failure.empty()) std::abort();
    if (ok) WebSocket_AcceptKey(key);
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    WebSocketURL* url = WebSocketURL_Parse(text.c_str(), (size & 1) != 0, &error);
    if (url != nullptr) {
        if (url->host.empty() || url->port < 0 || url->port > 65535 || url->path.empty() || url->path[0] != '/') {
            std::fprintf(stderr, "a URL parsed into parts that cannot be\n");
            std::abort();
        }
        delete url;
    } else if (error.empty()) {
        std::abort();
    }
    WebSocket_ValidProtocol(text.c_str());
    return 0;
}
