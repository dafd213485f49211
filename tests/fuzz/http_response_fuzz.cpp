// HTTP responses through the request callbacks: a request (GET, form POST or
// a custom method, chosen by the first byte) to a loopback peer that answers
// every connection with the other bytes and closes. Whatever the response,
// the request ends in exactly one final event, its body lies within the
// buffer and within what was sent, and every response header in the map came
// from the response with ": ".
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "data/DsMap.h"
#include "data/DsShared.h"
#include "data/DsTable.h"
#include "data/buffer/Buffer_Table.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/NetFuzz.h"
#include "network/Async_Events.h"
#include "network/HTTP.h"

namespace {

int g_listener = -1;
int g_port = 0;

struct Outcome {
    int finals = 0;
    size_t sent = 0;  // bytes of every answer written so far
    const std::string* response = nullptr;
};

int32_t CheckFinal(HTTP_REQ_CONTEXT* c, void* userData, int32_t* mapOut) {
    auto* outcome = static_cast<Outcome*>(userData);
    ++outcome->finals;
    if (c->received < 0 || c->received > c->bufferSize || static_cast<size_t>(c->received) > outcome->sent)
        fuzz::Fail("a body larger than its buffer or than what was sent");
    if (c->received > 0 && c->buffer == nullptr) fuzz::Fail("a body without a buffer");
    if (c->contentLength < -1) fuzz::Fail("a content length below -1");
    DsMutexLock lock;
    if (CDS_Map* map = g_DsMaps.Get(c->headerMap)) {
        map->ForEach([&](const CDS_MapEntry& entry) {
            const char* key = (entry.key.kind & VALUE_KIND_MASK) == VALUE_STRING && entry.key.str != nullptr
                                  ? entry.key.str->text
                                  : nullptr;
            if (key == nullptr || outcome->response->find(std::string(key) + ": ") == std::string::npos)
                fuzz::Fail("a header key that the response does not hold");
        });
    }
    *mapOut = -1;
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::QuietRecordTarget();
    // The requests go to the loopback peer only, never through a proxy.
    setenv("no_proxy", "*", 1);
    HTTP_Settings().maxBodyBytes = 1 << 20;
    // A redirect could lead off this machine: none is followed.
    HTTP_Settings().maxRedirects = 0;
    HTTP_Settings().connectTimeoutMs = 5000;
    HTTP_Settings().progressTimeoutMs = 5000;
    g_listener = fuzz::Listen(&g_port, true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 16)) return 0;
    const std::string response(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string url = "http://127.0.0.1:" + std::to_string(g_port) + "/fuzz";
    Outcome outcome;
    outcome.response = &response;
    static const char* const kMethods[] = {"GET", "POST", "PUT", "DELETE"};
    int32_t id;
    switch (data[0] % 3) {
        case 0: id = HTTP_Get(url.c_str(), CheckFinal, nullptr, &outcome); break;
        case 1: id = HTTP_Post(url.c_str(), "a=1&b=2", CheckFinal, nullptr, &outcome); break;
        default:
            id = HTTP_Request(url.c_str(), kMethods[(data[0] >> 2) & 3], "X-Fuzz: 1\r\n",
                              reinterpret_cast<const uint8_t*>("body"), CheckFinal, nullptr, &outcome, 4, false);
            break;
    }
    if (id < 0) return 0;  // the HTTP library is missing: nothing runs
    // The connection gets the response and then the end of the stream; what
    // the client sends is read and dropped until it closes.
    std::vector<int> open;
    while (outcome.finals == 0 || !open.empty()) {
        for (;;) {
            const int peer = ::accept4(g_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0) break;
            fuzz::ReadHead(peer, 1000);
            fuzz::WriteAll(peer, data + 1, size - 1);
            outcome.sent += size - 1;
            ::shutdown(peer, SHUT_WR);
            open.push_back(peer);
        }
        for (size_t i = 0; i < open.size();) {
            if (!fuzz::Drain(open[i])) {
                ::close(open[i]);
                open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
        HandleAsyncEvents();
        if (outcome.finals > 1) fuzz::Fail("a request with more than one final event");
        if (outcome.finals == 1 && !open.empty() && HTTP_RunningThreads() == 0) {
            // The request is over: connections it left open are closed here.
            for (int fd : open) ::close(fd);
            open.clear();
        }
        fuzz::Readable(g_listener, 1);
    }
    Async_FreeAll();
    Buffer_DeleteAll();
    return 0;
}
