// Machine-bound map files and the four ds_map_secure_ builtins.
#include "data/DsSecure.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/Console.h"
#include "core/Digests.h"
#include "core/Fetch.h"
#include "core/MemoryManager.h"
#include "data/Function_DS.h"
#include "data/Json.h"
#include "data/buffer/Buffer_Table.h"
#include "platform/Files.h"
#include "platform/System.h"
#include "script/Code_Function.h"

namespace {

bool g_idOverridden = false;
std::string g_idOverride;

std::string MachineId() {
    if (g_idOverridden) return g_idOverride;
    char* id = OS_GetMachineGuid();
    std::string text = id != nullptr ? id : "NOT SUPPORTED";
    MemFree(id);
    return text;
}

// SHA-1 of the text together with its terminating zero byte.
void Digest(const std::string& text, SHA1Context* context) {
    SHA1_Reset(context);
    SHA1_Input(context, reinterpret_cast<const uint8_t*>(text.c_str()), static_cast<int32_t>(text.size() + 1));
    SHA1_Result(context);
}

// The key of an identifier. Where the three digits go and which three they
// are is a fixed function of the identifier's bytes (FNV-1a over them, mixed
// with its middle byte), so a machine keeps its key from run to run.
std::string KeyOf(std::string id) {
    // The digests read the text up to its zero byte.
    id = id.c_str();
    uint32_t hash = 2166136261u;
    for (unsigned char c : id) hash = (hash ^ c) * 16777619u;
    const uint32_t length = static_cast<uint32_t>(id.size());
    const uint32_t position = hash % (length + 1);
    const uint32_t middle = length > 0 ? static_cast<unsigned char>(id[length / 2]) : 0x5Au;
    const uint32_t number = ((hash >> 13) ^ (middle * 0x9Du)) % 1000u;
    char digits[16];
    std::snprintf(digits, sizeof digits, "%03u", number);
    std::string salted = id;
    salted.insert(position, digits);
    char place[16];
    std::snprintf(place, sizeof place, "%06u", position);
    SHA1Context a, b;
    Digest(salted, &a);
    Digest(place, &b);
    std::string key;
    key.reserve(DS_SECURE_KEY_LENGTH);
    for (int i = 0; i < 5; ++i) {
        char words[24];
        std::snprintf(words, sizeof words, "%08x%08x", a.digest[i], b.digest[i]);
        key += words;
    }
    return key;
}

// A new map from the base64 body of a text whose key has been checked.
int32_t MapFromBody(const uint8_t* body, size_t size) {
    // The body as a zero-terminated text (base64 stops at any other byte).
    std::vector<char> text(body, body + size);
    text.push_back('\0');
    const size_t capacity = size / 4 * 3 + 4;
    if (capacity > static_cast<size_t>(INT32_MAX) - 1) return -1;
    std::vector<uint8_t> decoded(capacity + 1, 0);
    Base64_Decode(text.data(), static_cast<int32_t>(capacity), decoded.data(), true);
    decoded[capacity] = 0;
    return DsMap_FromJsonString(reinterpret_cast<const char*>(decoded.data()), -1);
}

}  // namespace

char* DsSecure_MachineKey() {
    const std::string key = KeyOf(MachineId());
    char* out = static_cast<char*>(MemAlloc(DS_SECURE_KEY_LENGTH + 1));
    std::memcpy(out, key.c_str(), DS_SECURE_KEY_LENGTH + 1);
    return out;
}

bool DsSecure_CheckHeader(const char* header) {
    if (header == nullptr) return false;
    char* key = DsSecure_MachineKey();
    bool same = true;
    // Ten pieces of eight characters.
    for (int piece = 0; piece < 10 && same; ++piece) same = std::strncmp(header + piece * 8, key + piece * 8, 8) == 0;
    MemFree(key);
    return same;
}

void DsSecure_SetMachineId(const char* id) {
    g_idOverridden = id != nullptr;
    g_idOverride = id != nullptr ? id : "";
}

std::string DsSecure_SaveText(int32_t mapIndex) {
    char* json = static_cast<char*>(MemAlloc(4));
    std::memcpy(json, "{ }", 4);
    DsMap_ToJsonString(mapIndex, &json);
    const int64_t length = static_cast<int64_t>(std::strlen(json)) + 1;  // with its zero byte
    const int64_t encoded = 4 * ((length + 2) / 3) + 1;
    std::string content = KeyOf(MachineId());
    if (encoded >= INT32_MAX) {
        MemFree(json);
        return content;
    }
    std::vector<char> base64(static_cast<size_t>(encoded));
    Base64_Encode(reinterpret_cast<const uint8_t*>(json), static_cast<int32_t>(length), base64.data(),
                  static_cast<int32_t>(encoded));
    MemFree(json);
    content += base64.data();
    return content;
}

int32_t DsSecure_LoadText(const uint8_t* bytes, size_t size) {
    char header[DS_SECURE_KEY_LENGTH + 1] = {};
    if (bytes != nullptr) std::memcpy(header, bytes, size < DS_SECURE_KEY_LENGTH ? size : DS_SECURE_KEY_LENGTH);
    if (size < DS_SECURE_KEY_LENGTH || !DsSecure_CheckHeader(header)) return -1;
    return MapFromBody(bytes + DS_SECURE_KEY_LENGTH, size - DS_SECURE_KEY_LENGTH);
}

TW_DS_BUILTIN(ds_map_secure_save) {
    (void)self, (void)other, (void)argc;
    Builtin_SetNumber(result, 0);
    const int32_t map = ZVGI32(args, 0);
    const char* name = ZVGS(args, 1);
    const std::string content = DsSecure_SaveText(map);
    // The result says nothing either way, so a failed save at least shows on the console.
    if (!File_SaveToSaveArea(name, content.data(), content.size()))
        DebugConsole->Output("ds_map_secure_save: could not save the map to \"%s\"\n", name);
}

TW_DS_BUILTIN(ds_map_secure_save_buffer) {
    (void)self, (void)other, (void)argc;
    Builtin_SetNumber(result, 0);
    const int32_t map = ZVGI32(args, 0);
    const int32_t buffer = ZVGI32(args, 1);
    const std::string content = DsSecure_SaveText(map);
    RValue text;
    RValue_InitString(&text, content.c_str());
    const int written = Buffer_WriteValue(buffer, eBuffer_Text, &text);
    RValue_Destroy(&text);
    Builtin_SetNumber(result, written);
}

TW_DS_BUILTIN(ds_map_secure_load) {
    (void)self, (void)other, (void)argc;
    Builtin_SetNumber(result, -1);
    const std::string path = File_MapWrite(ZVGS(args, 0));
    if (path.empty()) return;
    size_t size = 0;
    uint8_t* bytes = File_ReadWhole(path.c_str(), &size);
    if (bytes == nullptr) return;
    const int32_t map = DsSecure_LoadText(bytes, size);
    MemFree(bytes);
    Builtin_SetNumber(result, map);
}

TW_DS_BUILTIN(ds_map_secure_load_buffer) {
    (void)self, (void)other, (void)argc;
    Builtin_SetNumber(result, -1);
    IBuffer* buffer = Buffer_Get(ZVGI32(args, 0));
    if (buffer == nullptr) return;
    char header[DS_SECURE_KEY_LENGTH + 1] = {};
    buffer->ReadBytes(header, 1, DS_SECURE_KEY_LENGTH);
    if (!DsSecure_CheckHeader(header)) return;
    const int32_t rest = buffer->Size() - buffer->Tell();
    if (rest <= 0) {
        Builtin_SetNumber(result, MapFromBody(nullptr, 0));
        return;
    }
    std::vector<uint8_t> body(static_cast<size_t>(rest));
    const int32_t got = buffer->ReadBytes(body.data(), 1, rest);
    Builtin_SetNumber(result, MapFromBody(body.data(), static_cast<size_t>(got > 0 ? got : 0)));
}
