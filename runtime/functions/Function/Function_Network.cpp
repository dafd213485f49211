// The network_ builtins over the socket table (network/Network.h) and the
// http_ builtins over the request threads (network/HTTP.h). Buffers are
// looked up here; a send never reads past its buffer's end.
#include "functions/Function/Function_Network.h"

#include <cstring>
#include <string>

#include "core/Code_Main.h"
#include "core/Fetch.h"
#include "core/MemoryManager.h"
#include "core/ValueText.h"
#include "data/DsMap.h"
#include "data/DsShared.h"
#include "data/buffer/Buffer_Table.h"
#include "network/HTTP.h"
#include "network/Network.h"
#include "platform/Files.h"
#include "script/Code_Function.h"
#include "script/Error.h"

namespace {

// The bytes of a buffer argument and a size clamped to the buffer.
struct BufferBytes {
    const uint8_t* data = nullptr;
    int size = 0;
    // Tells a missing buffer apart from an existing one with nothing to send, since size is 0 in
    // both cases.
    bool exists = false;
};
BufferBytes ArgBytes(RValue* args, int bufferArg, int sizeArg) {
    BufferBytes out;
    IBuffer* buffer = Buffer_Get(ZVGI32(args, bufferArg));
    if (buffer == nullptr) return out;
    out.exists = true;
    // The pointer is borrowed from the buffer, not copied, so it must be used before the buffer is
    // resized or deleted.
    out.data = buffer->Data();
    const int32_t size = ZVGI32(args, sizeArg);
    // With a 100-byte buffer, a requested size of 250 becomes 100 and -1 becomes 0. Sending starts
    // at the first byte; there is no offset argument.
    out.size = size < 0 ? 0 : (size > buffer->Size() ? buffer->Size() : size);
    return out;
}

TW_BUILTIN(F_network_create_socket) {
    Builtin_SetNumber(result, Network_CreateSocket(ZVGI32(args, 0)));
}

TW_BUILTIN(F_network_create_socket_ext) {
    Builtin_SetNumber(result, Network_CreateSocketExt(ZVGI32(args, 0), ZVGI32(args, 1)));
}

TW_BUILTIN(F_network_create_server) {
    // The last argument is the raw flag, the only difference between the two server builtins.
    Builtin_SetNumber(result, Network_CreateServer(ZVGI32(args, 0), ZVGI32(args, 1), ZVGI32(args, 2), false));
}

TW_BUILTIN(F_network_create_server_raw) {
    Builtin_SetNumber(result, Network_CreateServer(ZVGI32(args, 0), ZVGI32(args, 1), ZVGI32(args, 2), true));
}

void Connect(RValue& result, int argc, RValue* args, bool raw, bool async, bool checkCount) {
    // The failure value goes in first, so the early returns below leave -1, and so does an error
    // that leaves the builtin as a script exception.
    Builtin_SetNumber(result, -1);
    // Only the two non-raw forms insist on exactly three arguments. The raw forms ignore extra
    // ones, and the separate test below keeps them from reading past a shorter list.
    if (checkCount && argc != 3) {
        Error_Raise("Illegal argument count");
        return;
    }
    if (argc < 3) return;
    Builtin_SetNumber(result, Network_Connect(ZVGI32(args, 0), ZVGS(args, 1), ZVGI32(args, 2), raw, async));
}

TW_BUILTIN(F_network_connect) { Connect(result, argc, args, false, false, true); }
TW_BUILTIN(F_network_connect_raw) { Connect(result, argc, args, true, false, false); }
TW_BUILTIN(F_network_connect_async) { Connect(result, argc, args, false, true, true); }
TW_BUILTIN(F_network_connect_raw_async) { Connect(result, argc, args, true, true, false); }

TW_BUILTIN(F_network_send_packet) {
    Builtin_SetNumber(result, -1);
    const BufferBytes b = ArgBytes(args, 1, 2);
    // A missing buffer quietly gives -1 here, as in the raw and UDP sends; only the broadcast form
    // raises an error for it.
    if (!b.exists) return;
    Builtin_SetNumber(result, Network_SendPacket(ZVGI32(args, 0), b.data, b.size));
}

TW_BUILTIN(F_network_send_raw) {
    Builtin_SetNumber(result, -1);
    int options = 0;
    if (argc >= 4) {
        options = ZVGI32(args, 3);
        // This mask test runs before the range test, so it also catches larger values with both
        // low bits set: 7 and -1 report the combined-use error, while 4 reports the invalid
        // parameter. Only 0, 1 and 2 get through, and 0 is the default when the argument is
        // absent.
        if ((options & 3) == 3) {
            Error_Raise("network_send_raw() - Invalid combined use of network_send_binary and network_send_text");
            return;
        }
        if (options > 3 || options < 0) {
            Error_Raise("network_send_raw() - Invalid 'options' parameter");
            return;
        }
    }
    const BufferBytes b = ArgBytes(args, 1, 2);
    if (!b.exists) return;
    Builtin_SetNumber(result, Network_SendRaw(ZVGI32(args, 0), b.data, b.size, options));
}

TW_BUILTIN(F_network_send_broadcast) {
    Builtin_SetNumber(result, -1);
    // Broadcast has no address argument, so the buffer and size sit at 2 and 3, against 3 and 4 in
    // the UDP sends.
    const BufferBytes b = ArgBytes(args, 2, 3);
    if (!b.exists) {
        Error_Raise("Illegal Buffer ID");
        return;
    }
    Builtin_SetNumber(result, Network_SendBroadcast(ZVGI32(args, 0), ZVGI32(args, 1), b.data, b.size));
}

// Shared by both UDP builtins; framed is true for the plain form and false for the raw one.
void SendUdp(RValue& result, RValue* args, bool framed) {
    Builtin_SetNumber(result, -1);
    const BufferBytes b = ArgBytes(args, 3, 4);
    if (!b.exists) return;
    Builtin_SetNumber(result, Network_SendUDP(ZVGI32(args, 0), ZVGS(args, 1), ZVGI32(args, 2), b.data, b.size, framed));
}
TW_BUILTIN(F_network_send_udp) { SendUdp(result, args, true); }
TW_BUILTIN(F_network_send_udp_raw) { SendUdp(result, args, false); }

// The returned string is a temporary that lives until the end of the statement, so its c_str
// pointer stays valid throughout the Builtin_SetString call.
TW_BUILTIN(F_network_resolve) { Builtin_SetString(result, Network_Resolve(ZVGS(args, 0)).c_str()); }

TW_BUILTIN(F_network_destroy) { Network_Destroy(ZVGI32(args, 0)); }

TW_BUILTIN(F_network_set_timeout) {
    Builtin_SetNumber(result, Network_SetTimeout(ZVGI32(args, 0), ZVGU32(args, 1), ZVGU32(args, 2)));
}

TW_BUILTIN(F_network_set_config) {
    Builtin_SetNumber(result, 0);
    if (argc < 1) return;
    const int parameter = ZVGI32(args, 0);
    const double value = argc >= 2 ? ZVGR(args, 1) : 0.0;
    // The third argument counts as text only if it really is a string; otherwise a null pointer
    // and false are passed. The second argument is read as a number whenever present, and is 0
    // when absent.
    const bool textGiven = argc >= 3 && args[2].Kind() == VALUE_STRING;
    Builtin_SetNumber(result, Network_SetConfig(parameter, value, textGiven ? ZVGS(args, 2) : nullptr, textGiven));
}

// ---- HTTP ----

std::string ValueText(const RValue& v) {
    // The duplicated text belongs to this function, so it is copied into a std::string and freed
    // here. A null duplicate becomes an empty string.
    char* text = RValue_TextDup(&v);
    std::string out = text != nullptr ? text : "";
    MemFree(text);
    return out;
}

bool IsHttpUrl(const char* url) {
    return url != nullptr && (std::strncmp(url, "http://", 7) == 0 || std::strncmp(url, "https://", 8) == 0);
}

// The body of a finished request as text.
std::string BodyText(const HTTP_REQ_CONTEXT* c) {
    if (c->buffer == nullptr || c->received <= 0) return "";
    const char* bytes = reinterpret_cast<const char*>(c->buffer);
    // The received bytes need not end in a zero, so the scan is bounded by the received count. It
    // stops at the first zero byte: five bytes holding "ab", a zero and "cd" give "ab".
    return std::string(bytes, strnlen(bytes, static_cast<size_t>(c->received)));
}

// Builds the result map shared by the three process callbacks. The "result" entry is text or a
// number depending on resultIsText. "status" is the 0 or -1 outcome chosen by the caller, while
// "http_status" comes from the request itself.
int32_t FinishMap(HTTP_REQ_CONTEXT* c, const char* resultText, double resultReal, bool resultIsText, double status) {
    const DsMapPair pairs[] = {
        {"id", static_cast<double>(c->id), nullptr},
        {"url", 0.0, c->url != nullptr ? c->url : ""},
        {"result", resultReal, resultIsText ? resultText : nullptr},
        {"http_status", static_cast<double>(c->status), nullptr},
        {"response_headers", static_cast<double>(c->headerMap), nullptr},
        {"status", status, nullptr},
    };
    // The count must equal the number of entries in pairs above; change both together.
    return DsMap_CreateFromPairs(pairs, 6);
}

int32_t ProcessText(HTTP_REQ_CONTEXT* c, void*, int32_t* mapOut) {
    // The string must stay alive while FinishMap reads its c_str pointer, hence the named local.
    // The status is 0 only when the request did not fail and at least one byte arrived; otherwise
    // it is -1.
    const std::string body = BodyText(c);
    *mapOut = FinishMap(c, body.c_str(), 0.0, true, !c->failed && c->received > 0 ? 0.0 : -1.0);
    return 62;
}

// Carried through the request as userData. It is allocated with MemAlloc, which runs no
// constructor, so the name is a plain owned pointer rather than a std::string.
struct FileTarget {
    char* name;
};
int32_t ProcessFile(HTTP_REQ_CONTEXT* c, void* userData, int32_t* mapOut) {
    const FileTarget* target = static_cast<const FileTarget*>(userData);
    // The tests short-circuit, so a failed or empty response never reaches the save call. The
    // result is the file name whether or not saving worked; only the status tells them apart.
    const bool saved = !c->failed && c->received > 0 && target != nullptr &&
                       File_SaveToSaveArea(target->name, c->buffer, static_cast<size_t>(c->received));
    *mapOut = FinishMap(c, target != nullptr ? target->name : "", 0.0, true, saved ? 0.0 : -1.0);
    return 62;
}
void CleanupFile(HTTP_REQ_CONTEXT* c) {
    FileTarget* target = static_cast<FileTarget*>(c->userData);
    if (target == nullptr) return;
    // The name is freed before the struct that holds it. Clearing userData at the end makes a
    // second cleanup return early.
    MemFree(target->name);
    MemFree(target);
    c->userData = nullptr;
}

struct RequestTarget {
    int32_t buffer;  // -1: the response is given as text
};
int32_t ProcessRequest(HTTP_REQ_CONTEXT* c, void* userData, int32_t* mapOut) {
    const RequestTarget* target = static_cast<const RequestTarget*>(userData);
    // Without a target buffer the response is handed over as text, and the two extra size entries
    // below are not added.
    if (target == nullptr || target->buffer < 0) return ProcessText(c, userData, mapOut);
    int32_t written = 0;
    // The buffer is looked up by index on completion rather than kept as a pointer, since it may
    // have been deleted while the request was running. In that case nothing is copied and the
    // result is 0.
    if (IBuffer* buffer = Buffer_Get(target->buffer)) {
        if (c->received > 0) {
            if (buffer->Size() < c->received) buffer->Resize(c->received);
            // The size is read again after Resize and the smaller figure is used, so the copy fits
            // even if the buffer did not grow. For 300 bytes into a 100-byte buffer, a successful
            // resize gives 300; if it stayed at 100, only 100 would be copied. Data is also
            // fetched after the resize, as the storage may have moved.
            written = buffer->Size() < c->received ? buffer->Size() : c->received;
            std::memcpy(buffer->Data(), c->buffer, static_cast<size_t>(written));
        }
    }
    *mapOut = FinishMap(c, nullptr, written, false, !c->failed && c->received > 0 ? 0.0 : -1.0);
    DsMap_AddReal(*mapOut, "contentLength", c->received);
    DsMap_AddReal(*mapOut, "sizeDownloaded", c->received);
    return 62;
}
void CleanupRequest(HTTP_REQ_CONTEXT* c) {
    MemFree(c->userData);
    c->userData = nullptr;
}

TW_BUILTIN(F_http_get) {
    Builtin_SetNumber(result, -1);
    const char* url = ZVGS(args, 0);
    // An unsuitable url returns -1 before any request is started. The response later goes through
    // ProcessText, which needs no userData and so no cleanup.
    if (!IsHttpUrl(url)) return;
    HTTP_SetReportErrors(true);
    Builtin_SetNumber(result, HTTP_Get(url, ProcessText, nullptr, nullptr));
}

TW_BUILTIN(F_http_get_file) {
    Builtin_SetNumber(result, -1);
    const char* url = ZVGS(args, 0);
    const char* file = ZVGS(args, 1);
    if (!IsHttpUrl(url) || file == nullptr) return;
    HTTP_SetReportErrors(true);
    FileTarget* target = static_cast<FileTarget*>(MemAlloc(sizeof(FileTarget)));
    // The name is duplicated because the request finishes after this builtin has returned, when
    // the argument's text may be gone.
    target->name = MemStrDup(file);
    const int32_t id = HTTP_Get(url, ProcessFile, CleanupFile, target);
    // A negative id means the request did not take the target, so it is released here. Otherwise
    // CleanupFile frees it later; freeing it here as well would be a double free.
    if (id < 0) {
        MemFree(target->name);
        MemFree(target);
    }
    Builtin_SetNumber(result, id);
}

TW_BUILTIN(F_http_post_string) {
    Builtin_SetNumber(result, -1);
    const char* url = ZVGS(args, 0);
    if (!IsHttpUrl(url)) return;
    HTTP_SetReportErrors(true);
    Builtin_SetNumber(result, HTTP_Post(url, ZVGS(args, 1), ProcessText, nullptr, nullptr));
}

TW_BUILTIN(F_http_request) {
    Builtin_SetNumber(result, -1);
    const char* url = ZVGS(args, 0);
    const char* method = ZVGS(args, 1);
    if (!IsHttpUrl(url) || method == nullptr) return;
    HTTP_SetReportErrors(true);
    // Header lines from the map; a script's own Cookie header turns the
    // library's cookies off.
    std::string headers;
    // Set only by a key spelled exactly "Cookie".
    bool noCookies = false;
    {
        // The lock covers the map lookup and the walk over its entries, and the enclosing block
        // releases it before the request is started. A missing map just leaves the headers empty.
        DsMutexLock lock;
        if (CDS_Map* map = DsMap_Get(ZVGI32(args, 2))) {
            map->ForEach([&](const CDS_MapEntry& entry) {
                const std::string key = ValueText(entry.key);
                const std::string value = ValueText(entry.value);
                // Header names and values never carry line breaks into the request.
                if (key.find_first_of("\r\n") != std::string::npos || value.find_first_of("\r\n") != std::string::npos)
                    return;
                // An entry dropped by the line-break test never gets here, so it cannot switch
                // cookies off either. The return above ends only that entry; the walk goes on with
                // the next one.
                if (key == "Cookie") noCookies = true;
                // A key "Accept" with the value "text/html" adds "Accept: text/html" and a line
                // ending.
                headers += key + ": " + value + "\r\n";
            });
        }
    }
    RequestTarget* target = static_cast<RequestTarget*>(MemAlloc(sizeof(RequestTarget)));
    // Text response is the default; only an existing buffer with no used bytes changes it below.
    target->buffer = -1;
    const uint8_t* body = nullptr;
    int64_t bodySize = 0;
    // Declared outside the branch so that body, which points into it, is still valid when
    // HTTP_Request is called.
    std::string bodyText;
    if (args[3].Kind() == VALUE_STRING) {
        bodyText = ZVGS(args, 3) != nullptr ? ZVGS(args, 3) : "";
        body = reinterpret_cast<const uint8_t*>(bodyText.c_str());
        // The -1 marks a zero-terminated text body whose length is not given, unlike the buffer
        // case, which passes an exact byte count.
        bodySize = -1;
    } else {
        const int32_t index = ZVGI32(args, 3);
        if (IBuffer* buffer = Buffer_Get(index)) {
            // One argument serves two directions. A buffer with 10 used bytes is sent as a 10-byte
            // body and the response comes back as text; one with no used bytes becomes the
            // destination for the response. An index that finds no buffer sends no body and also
            // gets text.
            if (buffer->UsedSize() > 0) {
                body = buffer->Data();
                bodySize = buffer->UsedSize();
            } else {
                target->buffer = index;
            }
        }
    }
    const int32_t id =
        HTTP_Request(url, method, headers.c_str(), body, ProcessRequest, CleanupRequest, target, bodySize, noCookies);
    // Same ownership rule as in http_get_file: the target is freed here only if the request was
    // refused, otherwise CleanupRequest does it.
    if (id < 0) MemFree(target);
    Builtin_SetNumber(result, id);
}

}  // namespace

void InitNetworkingFunctions() {
    // The socket table is set up before any builtin that works on it is registered.
    Network_InitTable();
    Function_Add("network_create_socket", F_network_create_socket, 1, -1);
    Function_Add("network_create_socket_ext", F_network_create_socket_ext, 2, -1);
    Function_Add("network_create_server", F_network_create_server, 3, -1);
    Function_Add("network_create_server_raw", F_network_create_server_raw, 3, -1);
    Function_Add("network_connect", F_network_connect, 3, -1);
    Function_Add("network_connect_raw", F_network_connect_raw, 3, -1);
    Function_Add("network_connect_async", F_network_connect_async, 3, -1);
    Function_Add("network_connect_raw_async", F_network_connect_raw_async, 3, -1);
    Function_Add("network_send_packet", F_network_send_packet, 3, -1);
    Function_Add("network_send_raw", F_network_send_raw, 3, -1);
    Function_Add("network_send_broadcast", F_network_send_broadcast, 4, -1);
    Function_Add("network_send_udp", F_network_send_udp, 5, -1);
    Function_Add("network_send_udp_raw", F_network_send_udp_raw, 5, -1);
    Function_Add("network_resolve", F_network_resolve, 1, -1);
    Function_Add("network_destroy", F_network_destroy, 1, -1);
    Function_Add("network_set_timeout", F_network_set_timeout, 3, -1);
    // Registered with -1 instead of a count, because the builtin checks argc itself and treats its
    // later arguments as optional.
    Function_Add("network_set_config", F_network_set_config, -1, -1);
}

void InitHttpFunctions() {
    Function_Add("http_get", F_http_get, 1, -1);
    Function_Add("http_get_file", F_http_get_file, 2, -1);
    Function_Add("http_post_string", F_http_post_string, 2, -1);
    Function_Add("http_request", F_http_request, 4, -1);
}
