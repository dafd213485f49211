/*
 * Keeps the game's wallpaper settings as a script struct and exchanges them as JSON with a host
 * over a socket. Wallpaper_SetConfig turns a definition array into the struct and stores two
 * texts: the definition for the host and the initial values for a reset. Wallpaper_Process runs
 * the link: it pings, reconnects and reads, then passes bytes to Wallpaper_Receive, which cuts out
 * whole messages for Wallpaper_HandleMessage. Updates are merged into the same struct that scripts
 * read, and the wallpaper event follows. The link in g_link and the configuration in g_config and
 * g_values live apart, so either can exist without the other.
 */
#include "shell/wallpaper/Wallpaper.h"

#include <json-c/json.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "core/Accessor.h"
#include "core/Array.h"
#include "core/Code_Main.h"
#include "core/Console.h"
#include "core/Error.h"
#include "core/ObjectBase.h"
#include "core/ScriptRef.h"
#include "core/Timing.h"
#include "data/Json.h"
#include "network/Socket.h"
#include "script/Code_Function.h"
#include "world/Event.h"

namespace {

// ---- configuration ----

ZVObjectBase* g_config = nullptr;  // {"type": "config", "value": values}
// The struct stored under "value" in g_config, not a copy: a merge into it shows up in the next
// SendConfig. Both objects are rooted on their own and are replaced or released together.
ZVObjectBase* g_values = nullptr;
// The complete "config_definition" message, kept as text so that it can be sent again whenever the
// host reports "connected".
std::string g_definitionText;
// JSON of the values as they stood when the definition was set; Wallpaper_ResetConfig merges it
// back.
std::string g_initialText;
// Gates what SendDefinition and SendConfig send. Parsing, merging and the event work the same
// whether it is set or not.
bool g_mode = false;

void Keep(ZVObjectBase* object) { GC_AddRoot(object); }
void Release(ZVObjectBase* object) {
    if (object != nullptr) GC_RemoveRoot(object);
}

// Treats an unset slot like a missing one, so callers need a single null test.
const RValue* Member(ZVObjectBase* object, const char* name) {
    RValue* v = ZVObjectBase::FindSlotByName(object, name);
    return v != nullptr && v->Kind() != VALUE_UNSET ? v : nullptr;
}

// Returns a copy because the serialized text belongs to the json object and goes away with
// json_object_put.
std::string JsonText(json_object* json) {
    if (json == nullptr) return "";
    const char* text = json_object_to_json_string_ext(json, JSON_C_TO_STRING_PLAIN);
    return text != nullptr ? text : "";
}

// A values struct built from a definition array; false (the error raised) when
// an element is not of the accepted form.
bool ParseDefinition(ZVObjectBase* values, const RValue* array) {
    RefDynamicArrayOfRValue* arr = array->arr;
    const int count = arr != nullptr ? arr->GetLength() : 0;
    for (int i = 0; i < count; ++i) {
        const RValue* element = arr->GetItem(i);
        if (element == nullptr || element->Kind() != VALUE_STRUCT || element->obj == nullptr) {
            Error_Raise("Error in LiveWallpaper config definition. Array members should be objects.");
            return false;
        }
        ZVObjectBase* e = element->obj;
        const RValue* type = Member(e, "type");
        const RValue* name = Member(e, "name");
        const RValue* value = Member(e, "value");
        const RValue* children = Member(e, "children");
        // Only a section that has children is nested. A section without them falls through to the
        // plain name and value handling below.
        const bool section = type != nullptr && type->Kind() == VALUE_STRING && type->AsString() != nullptr &&
                             std::strcmp(type->AsString(), "section") == 0;
        const char* key = name != nullptr && name->Kind() == VALUE_STRING ? name->AsString() : nullptr;
        if (section && children != nullptr) {
            if (children->Kind() != VALUE_ARRAY) {
                Error_Raise("Error in LiveWallpaper config definition. Expected array in children property in section.");
                return false;
            }
            // The children become a struct of their own: a section "look" holding an entry "size"
            // of 3 is stored as look.size = 3, and Merge later expects the same nesting in
            // updates.
            ZVObjectBase* child = Struct_Create(nullptr);
            if (!ParseDefinition(child, children)) return false;
            if (key != nullptr) values->AddObject(key, child);
            continue;
        }
        // An entry with no string name or no value adds nothing and raises no error.
        if (key == nullptr || value == nullptr) continue;
        switch (value->Kind()) {
            case VALUE_NUMBER: values->AddReal(key, value->real); break;
            // A bool is stored as the real 1 or 0, whereas Merge stores a JSON boolean through
            // AddBool.
            case VALUE_BOOL: values->AddReal(key, value->real != 0.0 ? 1.0 : 0.0); break;
            case VALUE_STRING: values->AddString(key, value->AsString() ? value->AsString() : ""); break;
            case VALUE_INT32: values->AddInt(key, value->i32); break;
            case VALUE_INT64: values->AddInt64(key, value->i64); break;
            default:
                Error_Raise("Error in LiveWallpaper config definition. Unsupported value of property '%s' of kind '%i'.",
                            key, static_cast<int>(value->Kind()));
                return false;
        }
    }
    return true;
}

// Merges a JSON object's members into the struct, in their order. A nested
// object needs a struct under its name (else the merge stops there); other
// kinds raise the error and stop it.
bool Merge(json_object* source, ZVObjectBase* target) {
    // Members are stored as they are met and nothing is rolled back: {"a": 1, "b": [2], "c": 3}
    // sets a, raises the error at b and does not reach c.
    json_object_object_foreach(source, key, value) {
        switch (json_object_get_type(value)) {
            case json_type_double:
            case json_type_int: target->AddReal(key, json_object_get_double(value)); break;
            case json_type_string: target->AddString(key, json_object_get_string(value)); break;
            case json_type_boolean: target->AddBool(key, json_object_get_boolean(value) ? 1 : 0); break;
            case json_type_object: {
                const RValue* held = Member(target, key);
                if (held == nullptr || held->Kind() != VALUE_STRUCT || held->obj == nullptr) return false;
                if (!Merge(value, held->obj)) return false;
                break;
            }
            default: {
                // JSON null also lands here and is reported as VALUE_UNDEFINED, since json-c gives
                // a null member the type json_type_null.
                const int kind = json_object_get_type(value) == json_type_array ? VALUE_ARRAY : VALUE_UNDEFINED;
                Error_Raise("Error in LiveWallpaper config update. Unsupported value of property '%s' of kind '%i'.", key,
                            kind);
                return false;
            }
        }
    }
    return true;
}

void RaiseWallpaperEvent() { Event_PerformAll(EVENT_OTHER, WALLPAPER_EVENT_SUBTYPE); }

// The result is dropped. A failed send is logged by Wallpaper_Send, and the link itself is given
// up when a ping fails in Wallpaper_Process.
void SendText(const std::string& text) { Wallpaper_Send(text.data(), static_cast<int32_t>(text.size())); }

void SendConfig() {
    if (!g_mode || g_config == nullptr) return;
    json_object* json = Struct_ToJsonObject(g_config);
    SendText(JsonText(json));
    json_object_put(json);
}

void SendDefinition() {
    if (g_mode && !g_definitionText.empty()) SendText(g_definitionText);
}

// Borrows value; the caller still owns the parsed message. Without a configuration the update is
// ignored before its form is even checked.
void ApplyUpdate(json_object* value) {
    if (g_config == nullptr) return;
    if (value == nullptr || json_object_get_type(value) != json_type_object) {
        Error_Raise("Error in LiveWallpaper config update. Expected object as argument.");
        return;
    }
    if (g_values == nullptr) return;
    Merge(value, g_values);
    // Raised even if Merge stopped early, because the members before the stop have already
    // changed.
    RaiseWallpaperEvent();
}

// The counterpart of ApplyUpdate for text: it parses and frees its own tree, so its single
// json_object_put must be reached after the merge.
void ApplyConfigText(const std::string& text) {
    json_object* parsed = Json_Parse(text.c_str());
    if (parsed == nullptr) {
        Error_Raise("JSON parse error of LiveWallpaper config update.");
        return;
    }
    if (g_config != nullptr) {
        if (json_object_get_type(parsed) != json_type_object) {
            Error_Raise("Error in LiveWallpaper config update. Expected object as argument.");
        } else if (g_values != nullptr) {
            Merge(parsed, g_values);
            RaiseWallpaperEvent();
        }
    }
    json_object_put(parsed);
}

// ---- the link ----

constexpr const char* kPing = "{\"type\": \"ping\"}";

struct NetworkManager {
    std::unique_ptr<zvSocket> socket;
    std::vector<uint8_t> receive = std::vector<uint8_t>(WALLPAPER_MESSAGE_LIMIT + 1);
    std::vector<uint8_t> pending;  // bytes of a message still incomplete
    // Starts at 0, so the first Wallpaper_Process pings at once if the clock already reads
    // 10000000 or more.
    int64_t lastPing = 0;
    std::string host = "127.0.0.1";
    int port = WALLPAPER_PORT;

    // The pending bytes must go with the socket: half a message from the old connection would
    // otherwise be read as the start of the new stream.
    void Drop() {
        if (socket) socket->Close();
        socket.reset();
        pending.clear();
    }

    // Does nothing while a socket is held. After a failure the socket is cleared again, so a null
    // socket means "not connected" and the next ping time tries anew.
    void Connect() {
        if (socket) return;
        socket = std::make_unique<zvSocket>(0);
        socket->AllocReceiveBuffer(WALLPAPER_MESSAGE_LIMIT);
        DebugConsole->Output("Connecting to %s:%i...\n", host.c_str(), port);
        const int result = socket->Connect(host.c_str(), port);
        if (result < 0) {
            DebugConsole->Output("Error connecting socket to %s:%i. Error code: %i, errno: %i!\n", host.c_str(), port,
                                 result, errno);
            socket.reset();
        }
    }
};

std::unique_ptr<NetworkManager> g_link;
int64_t (*g_clock)() = nullptr;
// Copied into the link when Wallpaper_StartNetwork makes it; a change after that does not reach
// the existing link.
std::string g_host = "127.0.0.1";
int g_port = WALLPAPER_PORT;

int64_t Now() { return g_clock ? g_clock() : Timing_Time(); }

}  // namespace

// ---- the link ----

void Wallpaper_StartNetwork() {
    if (g_link) return;
    g_link = std::make_unique<NetworkManager>();
    g_link->host = g_host;
    g_link->port = g_port;
    g_link->Connect();
}

int32_t Wallpaper_Send(const char* bytes, int32_t length) {
    if (!g_link || !g_link->socket) return -1;
    // The length is held within 0 to 65532, so that the four header bytes and the text together
    // stay within 65536. Longer text is cut, not refused.
    if (length < 0 || length > WALLPAPER_MESSAGE_LIMIT - 4) length = length < 0 ? 0 : WALLPAPER_MESSAGE_LIMIT - 4;
    std::vector<uint8_t> framed(static_cast<size_t>(length) + 4);
    const uint32_t n = static_cast<uint32_t>(length);
    // Low byte first: the 16-byte ping gets the header 16, 0, 0, 0 and goes out as 20 bytes.
    for (int i = 0; i < 4; ++i) framed[size_t(i)] = static_cast<uint8_t>(n >> (8 * i));
    if (length > 0) std::memcpy(framed.data() + 4, bytes, static_cast<size_t>(length));
    const int result = g_link->socket->Send(framed.data(), static_cast<int>(framed.size()));
    if (result < 0) {
        DebugConsole->Output("Error sending packet. Error code: %i!\n", result);
        return result;
    }
    return result;
}

bool Wallpaper_Receive(const uint8_t* bytes, int32_t count) {
    if (!g_link) return false;
    std::vector<uint8_t>& p = g_link->pending;
    // Bytes are appended first because a message may be split across reads, even inside its
    // four-byte header.
    p.insert(p.end(), bytes, bytes + count);
    size_t at = 0;
    bool ok = true;
    while (p.size() - at >= 4) {
        const uint32_t n = uint32_t(p[at]) | uint32_t(p[at + 1]) << 8 | uint32_t(p[at + 2]) << 16 | uint32_t(p[at + 3]) << 24;
        if (n > static_cast<uint32_t>(WALLPAPER_MESSAGE_LIMIT)) {
            ok = false;  // a length no message may have: the stream cannot be followed
            break;
        }
        // With a header saying 16 and only 10 bytes behind it, the loop stops and the header stays
        // in pending for the next call.
        if (p.size() - at - 4 < n) break;  // the rest has not arrived yet
        const std::string text(reinterpret_cast<const char*>(p.data() + at + 4), n);
        at += 4 + n;
        DebugConsole->Output("NetworkManager::Process, processing message of %i bytes: %s.\n", static_cast<int>(n),
                             text.c_str());
        Wallpaper_HandleMessage(text.c_str());
        // p refers into the link that was just destroyed, so nothing may touch it from here on.
        if (!g_link) return true;  // a handler reset the link
    }
    if (!ok) {
        p.clear();
        return false;
    }
    // Drops the handled messages in one go and keeps the unfinished tail.
    p.erase(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(at));
    return true;
}

void Wallpaper_Process() {
    if (!g_link) return;
    NetworkManager& link = *g_link;
    const int64_t now = Now();
    if (now - link.lastPing >= WALLPAPER_PING_INTERVAL) {
        // Stamped before connecting, so an unreachable host is tried once per interval and not on
        // each frame.
        link.lastPing = now;
        link.Connect();
        if (!link.socket) return;
        if (Wallpaper_Send(kPing, static_cast<int32_t>(std::strlen(kPing))) < 0) {
            link.Drop();
            return;
        }
    }
    if (!link.socket || link.socket->Available() <= 0) return;
    // One read per call, of at most 65536 bytes; whatever is left waits for the next frame.
    const int n = link.socket->Recv(link.receive.data(), WALLPAPER_MESSAGE_LIMIT, 0);
    if (n < 0) return;
    if (n == 0) {
        // The host closed the link: the next ping time connects again.
        link.Drop();
        return;
    }
    DebugConsole->Output("NetworkManager::Process, read %i bytes.\n", n);
    if (!Wallpaper_Receive(link.receive.data(), n)) {
        DebugConsole->Output("NetworkManager::Process, bad message length: closing the link.\n");
        if (g_link) g_link->Drop();
    }
}

void Wallpaper_HandleMessage(const char* text) {
    json_object* parsed = Json_Parse(text != nullptr ? text : "");
    if (parsed == nullptr) {
        Error_Raise("JSON parse error of packet.");
        return;
    }
    if (json_object_get_type(parsed) != json_type_object) {
        json_object_put(parsed);
        Error_Raise("Unsupported structure of packet.");
        return;
    }
    // Both point into parsed, which therefore must outlive the handlers below. They are collected
    // first, so "value" may come before "type" in the message.
    const char* type = nullptr;
    json_object* value = nullptr;
    json_object_object_foreach(parsed, key, member) {
        if (std::strcmp(key, "type") == 0 && json_object_get_type(member) == json_type_string)
            type = json_object_get_string(member);
        else if (std::strcmp(key, "value") == 0)
            value = member;
    }
    if (type == nullptr) {
    } else if (std::strcmp(type, "config_update") == 0) {
        ApplyUpdate(value);
    } else if (std::strcmp(type, "config_reset") == 0) {
        Wallpaper_ResetConfig();
    } else if (std::strcmp(type, "connected") == 0) {
        // The host's values are merged first, so the configuration sent back already contains
        // them. The definition goes out ahead of the values.
        if (value != nullptr) ApplyUpdate(value);
        SendDefinition();
        SendConfig();
    }
    json_object_put(parsed);
}

// ---- configuration ----

void Wallpaper_SetConfig(const RValue* definition) {
    if (definition == nullptr || definition->Kind() != VALUE_ARRAY) {
        Error_Raise("Error in LiveWallpaper config definition. Expected array.");
        return;
    }
    ZVObjectBase* values = Struct_Create(nullptr);
    // Rooted before parsing so that a collection cannot take the struct. This same root passes on
    // to g_values below and is released with it. A bad definition releases it here and leaves the
    // previous configuration in force.
    Keep(values);
    if (!ParseDefinition(values, definition)) {
        Release(values);
        Error_Raise("Error parsing LiveWallpaper initial config.");
        return;
    }
    Release(g_config);
    Release(g_values);
    g_config = nullptr;
    g_values = nullptr;

    json_object* definitionJson = json_object_new_object();
    json_object_object_add(definitionJson, "type", json_object_new_string("config_definition"));
    json_object* array = Value_ToJson(definition);
    // json_object_object_add takes over its value, so one json_object_put on the outer object
    // frees the whole tree.
    json_object_object_add(definitionJson, "value", array != nullptr ? array : json_object_new_array());
    g_definitionText = JsonText(definitionJson);
    json_object_put(definitionJson);

    g_config = Struct_Create(nullptr);
    Keep(g_config);
    g_config->AddString("type", "config");
    g_config->AddObject("value", values);
    g_values = values;
    // Snapshotted before the event is raised, so changes a script makes in response are not part
    // of what a reset restores.
    json_object* initial = Struct_ToJsonObject(values);
    g_initialText = JsonText(initial);
    json_object_put(initial);

    RaiseWallpaperEvent();
    if (g_mode) {
        SendDefinition();
        SendConfig();
    }
}

// Hands out the live struct, so script writes change the configuration itself. On false, out is
// left as it was.
bool Wallpaper_GetConfig(RValue* out) {
    if (g_values == nullptr) return false;
    RValue_Destroy(out);
    out->obj = g_values;
    out->flags = 0;
    out->kind = VALUE_STRUCT;
    return true;
}

// Works by merging, so values added since the definition stay; members named in the initial text
// are overwritten.
void Wallpaper_ResetConfig() {
    ApplyConfigText(g_initialText);
    SendConfig();
}

void Wallpaper_SetMode(bool on) { g_mode = on; }
void Wallpaper_SetHost(const char* host, int port) {
    g_host = host != nullptr ? host : "127.0.0.1";
    g_port = port;
}
void Wallpaper_SetClock(int64_t (*clock)()) { g_clock = clock; }
bool Wallpaper_Connected() { return g_link && g_link->socket; }

// Mode, host, port and clock are left as they are.
void Wallpaper_Reset() {
    if (g_link) g_link->Drop();
    g_link.reset();
    Release(g_config);
    Release(g_values);
    g_config = g_values = nullptr;
    g_definitionText.clear();
    g_initialText.clear();
}

namespace {
void F_wallpaper_set_config(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) return;
    Wallpaper_SetConfig(&args[0]);
}
}  // namespace

void Wallpaper_RegisterBuiltins() { Function_Add("wallpaper_set_config", F_wallpaper_set_config, 1, 0); }
