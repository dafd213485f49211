#include "world/Event.h"

#include <cstdint>
#include <cstdio>

#include "core/ErrorReport.h"
#include "core/ObjectBase.h"
#include "script/Code_Class.h"
#include "script/CompiledLinkage.h"
#include "script/Error.h"
#include "script/Exception.h"
#include "data/io/GameDataReads.h"
#include "world/Instance.h"
#include "world/MainLoop.h"
#include "world/Object_Class.h"
#include "world/Object_Main.h"
#include "world/Room_Class.h"
#include "world/Room_Current.h"
#include "world/Room_Main.h"

int g_currentEventObject = -1;
int g_currentEventType = -1;
int g_currentEventNumber = 0;
const char* g_pCurrentEventObjectName = nullptr;
const char* g_pCurrentTimelineName = nullptr;
const char* g_pCurrentShaderName = nullptr;
bool g_currentShaderIsFragment = false;
int g_eventRecursionDepth = 0;
bool g_argumentRelative = false;

namespace {

// The header of an error report, by the event being performed.
void ErrorHeader(char* header, size_t size, const char* message, int actionNumber) {
    switch (g_currentEventType) {
    case EVENT_ROOM_CREATION_CODE:
        std::snprintf(header, size, "%sFATAL ERROR in Room Creation Code for room %s\n\n\n%s\n", "",
                      Room_GetCurrentName(), message);
        break;
    case EVENT_SHADER_COMPILE:
        // -1 is also the event type while no event runs (start-up, global
        // initialisation, between events): the shader header only names a
        // shader that is being compiled; otherwise the message stands alone.
        if (g_pCurrentShaderName != nullptr) {
            std::snprintf(header, size, "%s%s\n\n\n%s\n",
                          g_currentShaderIsFragment ? "FATAL ERROR in Fragment Shader compilation\n\nShaderName: "
                                                    : "FATAL ERROR in Vertex Shader compilation\n\nShaderName: ",
                          g_pCurrentShaderName, message);
        } else {
            std::snprintf(header, size, "%s", message);
        }
        break;
    case EVENT_TIMELINE_MOMENT:
        std::snprintf(header, size, "%sERROR in\naction number %d\nat time step%d\nof time line %s:\n\n\n%s", "",
                      actionNumber, g_currentEventNumber,
                      g_pCurrentTimelineName ? g_pCurrentTimelineName : "<undefined>", message);
        break;
    default:
        std::snprintf(header, size, "%sERROR in\naction number %d\nof %s\nfor object %s:\n\n\n%s", "",
                      actionNumber, Event_GetName(g_currentEventType, g_currentEventNumber),
                      g_pCurrentEventObjectName ? g_pCurrentEventObjectName : "<undefined>", message);
        break;
    }
}

// Installed for the error report whenever the world is linked in.
const bool g_errorHeaderInstalled = (g_errorReportHooks.header = ErrorHeader, true);

}  // namespace

namespace {
bool (*g_roomPersistent)() = nullptr;
bool g_eventsSuppressed = false;

// What keeps the walks' quick gate shut, one bit per reason; 0 opens it.
constexpr uint8_t kGateForeignAccess = 0x1;  // the installed access is not the room module's own
constexpr uint8_t kGateNoRoom = 0x2;         // no room is current
constexpr uint8_t kGateSuppressed = 0x4;     // events are suppressed
uint8_t g_gateShut = kGateForeignAccess | kGateNoRoom;
const InstanceWorldAccess* g_moduleAccess = nullptr;

void SetGateBit(uint8_t bit, bool shut) {
    g_gateShut = shut ? static_cast<uint8_t>(g_gateShut | bit) : static_cast<uint8_t>(g_gateShut & ~bit);
}

bool HasRoom() {
    const InstanceWorldAccess* w = Instance_GetWorldAccess();
    if (w == nullptr || w->roomExists == nullptr) return false;
    // The room module's own answer (the installed hooks) is read inline.
    if (w->roomExists == &Room_HasCurrent) return g_RoomCurrent != nullptr;
    return w->roomExists();
}
// The room and suppression gates together: a room is current and events are
// not suppressed. The quick gate answers both at once while it is open.
[[gnu::always_inline]] inline bool RoomAndEventsOpen() {
    return g_gateShut == 0 || (HasRoom() && !g_eventsSuppressed);
}
bool RoomPersistent() { return g_roomPersistent != nullptr && g_roomPersistent(); }
bool InstPersistent(CInstance* i) {
    return i->objectKind == OBJECT_KIND_INSTANCE && (i->instanceFlags & INSTANCE_FLAG_PERSISTENT) != 0;
}

// The compiled event function Code_Execute would call for the code object
// with no result and no arguments, or null when it runs the object some
// other way (as a script, a constant, nothing at all, or no code runs now).
inline CompiledEventFunction CompiledFunctionOf(const CCode* code) {
    if (code == nullptr || code->scriptFlag == 1 || (code->kind != CODE_KIND_CODE && code->kind != CODE_KIND_CODE_ALT) ||
        code->compiledEntry == nullptr)
        return nullptr;
    return reinterpret_cast<CompiledEventFunction>(code->compiledEntry->function);
}
inline CompiledEventFunction EventFunction(const CCode* code) {
    return Code_GetExecEnabled() ? CompiledFunctionOf(code) : nullptr;
}

// Runs a compiled event function as ExecuteEvent does.
[[gnu::always_inline]] inline void RunCompiledEvent(CompiledEventFunction function, CInstance* self,
                                                    CInstance* other) {
    // The flag is put back also when a script exception passes.
    struct Relative {
        bool saved = g_argumentRelative;
        Relative() { g_argumentRelative = false; }
        ~Relative() { g_argumentRelative = saved; }
    } relative;
    Error_SetHappened(false);
    function(self, other);
}

// Runs the event's code (CEvent::Execute), inlined into the dispatch.
[[gnu::always_inline]] inline bool ExecuteEvent(CEvent* ev, CInstance* self, CInstance* other) {
    CCode* code = ev->code;
    if (CompiledEventFunction function = EventFunction(code)) {
        // What Code_Execute does for it, without the result an event never sets.
        RunCompiledEvent(function, self, other);
        return true;
    }
    // The flag and the result are put back also when a script exception
    // passes through.
    struct Scope {
        bool savedRelative = g_argumentRelative;
        RValue result;
        Scope() {
            result.kind = VALUE_UNDEFINED;
            g_argumentRelative = false;
        }
        ~Scope() {
            if (RValue_IsManagedKind(result.kind)) RValue_Free(&result);
            g_argumentRelative = savedRelative;
        }
    } scope;
    return Code_ExecuteOrReport(self, other, code, &scope.result, 1);
}

// Runs a found event: depth limit and the event globals around its code.
// Inlined into both dispatch forms, as every event of a step comes through here.
[[gnu::always_inline]] inline void RunEvent(CInstance* self, CInstance* other, const CObjectDef* def, int objectIndex,
                                            CEvent* ev, int type, int subtype) {
    ++g_eventRecursionDepth;
    if (g_eventRecursionDepth > EVENT_MAX_DEPTH) {
        --g_eventRecursionDepth;
        Error_Raise("PerformEvent recursion depth failure - check for infinite loops, check objects for parenting");
        return;
    }
    // Restored on the way out, also when a script exception passes through.
    EventGlobalsScope restore;
    struct Depth {
        ~Depth() { --g_eventRecursionDepth; }
    } depth;
    g_currentEventObject = ev->owner;
    g_currentEventType = type;
    g_currentEventNumber = subtype;
    // The owner is the object itself for its own events: no second lookup then.
    const CObjectDef* owner = ev->owner == objectIndex ? def : Object_Get(ev->owner);
    g_pCurrentEventObjectName = owner == nullptr ? nullptr : owner->name != nullptr ? owner->name : "<undefined>";
    ExecuteEvent(ev, self, other);
}

// The event of (type, subtype) the object has or inherits, or null.
[[gnu::always_inline]] inline CEvent* FindEvent(int objectIndex, int type, int subtype, CObjectDef** def) {
    *def = Object_Get(objectIndex);
    return *def == nullptr ? nullptr : (*def)->GetEvent(type, subtype);
}

// Look-up, then the run.
[[gnu::always_inline]] inline void Dispatch(CInstance* self, CInstance* other, int objectIndex, int type, int subtype) {
    if (g_eventsSuppressed) return;
    CObjectDef* def = nullptr;
    CEvent* ev = FindEvent(objectIndex, type, subtype, &def);
    if (ev == nullptr) return;
    RunEvent(self, other, def, objectIndex, ev, type, subtype);
}
}  // namespace

void Event_SetRoomPersistentQuery(bool (*query)()) { g_roomPersistent = query; }

void Event_SetSuppressed(bool on) {
    g_eventsSuppressed = on;
    SetGateBit(kGateSuppressed, on);
}
bool Event_IsSuppressed() { return g_eventsSuppressed; }

void Event_SetModuleAccess(const InstanceWorldAccess* access) {
    // Only an access that answers the room from the room module qualifies.
    g_moduleAccess = access != nullptr && access->roomExists == &Room_HasCurrent ? access : nullptr;
    Event_NoteWorldAccess(Instance_GetWorldAccess());
}
void Event_NoteWorldAccess(const InstanceWorldAccess* access) {
    SetGateBit(kGateForeignAccess, access == nullptr || access != g_moduleAccess);
}
void Event_NoteRoomCurrent(bool current) { SetGateBit(kGateNoRoom, !current); }
bool Event_QuickGateOpen() { return g_gateShut == 0; }

bool CEvent::Load(const uint8_t* image, size_t imageSize, size_t actionList) {
    uint32_t count = 0;
    if (!GameData_ReadU32(image, imageSize, actionList, &count)) return false;
    if (count == 0) return true;
    uint32_t first = 0;
    if (!GameData_ReadU32(image, imageSize, actionList + 4, &first)) return false;
    int32_t codeIndex = 0;
    if (!GameData_ReadI32(image, imageSize, static_cast<size_t>(first) + 32, &codeIndex)) return false;
    if (Code_GetCodeChunkSeen() || Code_IsCompiledMode()) code = new CCode(codeIndex, 0);
    return true;
}

bool CEvent::Execute(CInstance* self, CInstance* other) { return ExecuteEvent(this, self, other); }

CEvent::~CEvent() { delete code; }

namespace {
// Clean-up events stop once an error has happened; while a room change is
// pending only persistent instances (or any in a persistent room) run, and
// only their create, destroy, alarm, other and pre-create events.
[[gnu::always_inline]] inline bool EventMayRunNow(CInstance* self, int type) {
    if (type == EVENT_CLEANUP) return !Error_GetHappened();
    if (Run_GetNewRoom() == -1) return true;
    const bool persistent = InstPersistent(self) || RoomPersistent();
    const bool allowedType = type == EVENT_CREATE || type == EVENT_DESTROY || type == EVENT_ALARM ||
                             type == EVENT_OTHER || type == EVENT_PRECREATE;
    return persistent && allowedType;
}

[[gnu::always_inline]] inline void PerformGated(CInstance* self, CInstance* other, int objectIndex, int type,
                                                int subtype) {
    if (self == nullptr || self->objectKind != OBJECT_KIND_INSTANCE) {
        Error_Raise("Attempt to dispatch event on non-instance object");
        // Event code dereferences its self: with none there is nothing to run.
        if (self == nullptr) return;
    }
    // The event first: every gate below ends the dispatch as silently as a
    // missing event does, and walks meet many instances whose object has no
    // event of the kind (an animation's end, an alarm) - those stop here.
    CObjectDef* def = nullptr;
    CEvent* ev = FindEvent(objectIndex, type, subtype, &def);
    if (ev == nullptr) return;
    if (!RoomAndEventsOpen()) return;
    if (!EventMayRunNow(self, type)) return;
    RunEvent(self, other, def, objectIndex, ev, type, subtype);
}
}  // namespace

void PerformEvent(CInstance* self, CInstance* other, int objectIndex, int type, int subtype) {
    PerformGated(self, other, objectIndex, type, subtype);
}

void PerformEventUngated(CInstance* self, CInstance* other, int objectIndex, int type, int subtype) {
    Dispatch(self, other, objectIndex, type, subtype);
}

void Event_Perform(CInstance* self, CInstance* other, int type, int subtype) {
    if (self == nullptr) return;
    const int index = self->objectKind == OBJECT_KIND_INSTANCE ? self->object_index : -1;
    try {
        PerformGated(self, other, index, type, subtype);
    } catch (const ZVTWLException& e) {
        // Nothing caught it: the game ends with the report.
        Exception_ExitUncaught(e.value);
    }
}

namespace {
// Rooms of up to this many active instances are walked without prefetching.
constexpr int kSmallRoomInstances = 128;

inline int Room_ActiveCount(const CRoom* room) { return room->active.count; }

inline void PrefetchInstance(const CInstance* inst, int alarm) {
    // The variables and stamp; the creation stamp, flags, object index and
    // position; the motion terms and image transform most events read; the
    // alarms for an alarm walk (see the field order of CInstance).
    __builtin_prefetch(&inst->vars);
    __builtin_prefetch(&inst->creationStamp);
    if (alarm >= 0)
        __builtin_prefetch(&inst->alarm[alarm]);
    else
        __builtin_prefetch(&inst->hspeed);
}
}  // namespace

void Event_PerformOnInstanceList(ObjectInstanceNode* head, int type, int subtype, int64_t stamp, int alarm) {
    if (head == nullptr) return;
    // The event globals are saved once for the walk and put back after it
    // (also when an exception leaves it); each event sets them for itself.
    // Nothing runs between two events of the walk, so what every event and
    // everything it calls sees is what a dispatch per instance shows.
    EventGlobalsScope restore;
    // What the last event met resolves to: its object's name and its compiled
    // function (both fixed once the game is loaded). Instances of one object
    // meet one event, so each is worked out once per walk, not per instance.
    CEvent* lastEvent = nullptr;
    const char* lastName = nullptr;
    CompiledEventFunction lastFunction = nullptr;
    // The last object index's definition and event, used again for its next
    // instance while no object's events have changed and no object was made
    // or destroyed since (the generation counts both): the index then still
    // names the same definition.
    // The generation only counts up from 0: the first instance looks up.
    int foundIndex = 0;
    CObjectDef* foundDef = nullptr;
    CEvent* foundEvent = nullptr;
    uint64_t foundGeneration = UINT64_MAX;
    // The next instance's fields the walk and most events read are fetched
    // while this one's event runs when the room is large: its instances are
    // spread over more memory than the caches hold. A small room's stay in
    // the caches between steps, and the prefetches would only add their
    // instructions to every instance.
    const bool prefetch = g_RoomCurrent == nullptr || Room_ActiveCount(g_RoomCurrent) > kSmallRoomInstances;
    for (ObjectInstanceNode* node = head; node != nullptr;) {
        ObjectInstanceNode* next = node->next;
        CInstance* inst = node->instance;
        node = next;
        if (prefetch && next != nullptr && next->instance != nullptr) PrefetchInstance(next->instance, alarm);
        if (inst == nullptr || (inst->instanceFlags & INSTANCE_FLAGS_INACTIVE) != 0 || inst->creationStamp > stamp)
            continue;
        if (alarm >= 0 && !Alarm_Tick(&inst->alarm[alarm])) continue;
        if (inst->objectKind != OBJECT_KIND_INSTANCE) {
            Event_Perform(inst, inst, type, subtype);  // reports it
            continue;
        }
        try {
            // The gates of PerformGated, in its order, on every instance: an
            // event may change what they answer for the next one.
            const int objectIndex = inst->object_index;
            const uint64_t generation = CObjectDef::EventsGeneration();
            if (objectIndex != foundIndex || generation != foundGeneration) {
                foundDef = Object_Get(objectIndex);
                foundEvent = foundDef != nullptr ? foundDef->GetEvent(type, subtype) : nullptr;
                foundIndex = objectIndex;
                foundGeneration = generation;
            }
            CObjectDef* def = foundDef;
            CEvent* ev = foundEvent;
            if (ev == nullptr) continue;
            if (!RoomAndEventsOpen()) continue;
            if (!EventMayRunNow(inst, type)) continue;
            if (g_eventRecursionDepth >= EVENT_MAX_DEPTH) {
                Error_Raise(
                    "PerformEvent recursion depth failure - check for infinite loops, check objects for parenting");
                continue;
            }
            struct Depth {
                Depth() { ++g_eventRecursionDepth; }
                ~Depth() { --g_eventRecursionDepth; }
            } depth;
            g_currentEventObject = ev->owner;
            g_currentEventType = type;
            g_currentEventNumber = subtype;
            if (ev != lastEvent) {
                const CObjectDef* owner = ev->owner == objectIndex ? def : Object_Get(ev->owner);
                lastName = owner == nullptr ? nullptr : owner->name != nullptr ? owner->name : "<undefined>";
                lastFunction = CompiledFunctionOf(ev->code);
                lastEvent = ev;
            }
            g_pCurrentEventObjectName = lastName;
            if (lastFunction != nullptr && Code_GetExecEnabled())
                RunCompiledEvent(lastFunction, inst, inst);
            else
                ExecuteEvent(ev, inst, inst);
        } catch (const ZVTWLException& e) {
            // Nothing caught it: the game ends with the report.
            Exception_ExitUncaught(e.value);
        }
    }
}

void Event_PerformAll(int type, int subtype) {
    if (Run_GetNewRoom() != -1 || !HasRoom()) return;
    const InstanceWorldAccess* w = Instance_GetWorldAccess();
    if (w->roomActiveHead == nullptr) return;
    CInstance* inst = w->roomActiveHead();
    while (inst != nullptr) {
        CInstance* next = inst->nextInRoom;
        if ((inst->instanceFlags & INSTANCE_FLAGS_INACTIVE) == 0)
            PerformEvent(inst, inst, inst->object_index, type, subtype);
        inst = next;
    }
}

// ---- names ----

namespace {
char g_nameBuffer[512];
char g_keyBuffer[64];
}  // namespace

const char* Event_GetKeyName(int key) {
    switch (key) {
    case 0: return "<no key>";
    case 1: return "<any key>";
    case 8: return "<Backspace>";
    case 9: return "<Tab>";
    case 13: return "<Enter>";
    case 16: return "<Shift>";
    case 17: return "<Ctrl>";
    case 18: return "<Alt>";
    case 27: return "<Escape>";
    case 32: return "<Space>";
    case 33: return "<Page Up>";
    case 34: return "<Page Down>";
    case 35: return "<End>";
    case 36: return "<Home>";
    case 37: return "<Left>";
    case 38: return "<Up>";
    case 39: return "<Right>";
    case 40: return "<Down>";
    case 45: return "<Insert>";
    case 46: return "<Delete>";
    case 106: return "Keypad *";
    case 107: return "Keypad +";
    case 109: return "Keypad -";
    case 110: return "Keypad .";
    case 111: return "Keypad /";
    default: break;
    }
    if ((key >= 48 && key <= 57) || (key >= 65 && key <= 90)) {
        std::snprintf(g_keyBuffer, sizeof g_keyBuffer, "%c-key", key);
        return g_keyBuffer;
    }
    if (key >= 96 && key <= 105) {
        std::snprintf(g_keyBuffer, sizeof g_keyBuffer, "Keypad-%d", key - 96);
        return g_keyBuffer;
    }
    if (key >= 112 && key <= 123) {
        std::snprintf(g_keyBuffer, sizeof g_keyBuffer, "F%d", key - 111);
        return g_keyBuffer;
    }
    return "<unknown>";
}

const char* Event_GetMouseName(int kind) {
    static const char* const kBasic[] = {"Left Button",    "Right Button",    "Middle Button",  "No Button",
                                         "Left Pressed",   "Right Pressed",   "Middle Pressed", "Left Released",
                                         "Right Released", "Middle Released", "Mouse Enter",    "Mouse Leave"};
    static const char* const kGlob[] = {"Glob Left Button",    "Glob Right Button",    "Glob Middle Button",
                                        "Glob Left Pressed",   "Glob Right Pressed",   "Glob Middle Pressed",
                                        "Glob Left Released",  "Glob Right Released",  "Glob Middle Released"};
    static const char* const kDir[] = {"Left", "Right", "Up", "Down"};
    static char buffer[64];
    if (kind >= 0 && kind <= 11) return kBasic[kind];
    if (kind >= 50 && kind <= 58) return kGlob[kind - 50];
    if (kind == 60) return "Mouse Wheel Up";
    if (kind == 61) return "Mouse Wheel Down";
    for (int pad = 0; pad < 2; ++pad) {
        const int base = pad == 0 ? 16 : 31;
        if (kind >= base && kind <= base + 3) {
            std::snprintf(buffer, sizeof buffer, "Joystick %d %s", pad + 1, kDir[kind - base]);
            return buffer;
        }
        if (kind >= base + 5 && kind <= base + 12) {
            std::snprintf(buffer, sizeof buffer, "Joystick %d Button %d", pad + 1, kind - base - 4);
            return buffer;
        }
    }
    return "<unknown>";
}

const char* Event_GetOtherName(int kind) {
    static const char* const kFirst[] = {"Outside Room", "Intersect Boundary", "Game Start",  "Game End",
                                         "Room Start",   "Room End",           "No More Lives", "Animation End",
                                         "End Of Path",  "No More Health"};
    static char buffer[64];
    if (kind >= 0 && kind <= 9) return kFirst[kind];
    if (kind >= 10 && kind <= 25) {
        std::snprintf(buffer, sizeof buffer, "User Defined %d", kind - 10);
        return buffer;
    }
    if (kind == 30) return "Close Button";
    if (kind >= 40 && kind <= 47) {
        std::snprintf(buffer, sizeof buffer, "Outside View %d", kind - 40);
        return buffer;
    }
    if (kind >= 50 && kind <= 57) {
        std::snprintf(buffer, sizeof buffer, "Boundary View %d", kind - 50);
        return buffer;
    }
    if (kind == 58) return "Animation Update";
    return "<unknown>";
}

const char* Event_GetAsyncName(int kind) {
    switch (kind) {
    case 60: return "Image Loaded";
    case 61: return "Sound Loaded";
    case 62: return "HTTP";
    case 63: return "Dialog";
    case 67: return "Cloud";
    case 68: return "Networking";
    case 69: return "Steam";
    case 70: return "Social";
    case 71: return "Push";
    case 72: return "Save-Load";
    case 73: return "Audio Recording";
    case 74: return "Audio Playback";
    case 75: return "System Event";
    case 80: return "Audio Playback Ended";
    default: return "<unknown>";
    }
}

const char* Event_GetName(int type, int subtype) {
    switch (type) {
    case 0: return "Create Event";
    case 1: return "Destroy Event";
    case 2: std::snprintf(g_nameBuffer, sizeof g_nameBuffer, "Alarm Event for alarm %d", subtype); return g_nameBuffer;
    case 3: std::snprintf(g_nameBuffer, sizeof g_nameBuffer, " Step Event%d", subtype); return g_nameBuffer;
    case 4:
        // A collision names the other object; it is no step event.
        std::snprintf(g_nameBuffer, sizeof g_nameBuffer, "Collision Event with object %s", Object_GetName(subtype));
        return g_nameBuffer;
    case 5:
        std::snprintf(g_nameBuffer, sizeof g_nameBuffer, "Keyboard Event for %s Key", Event_GetKeyName(subtype));
        return g_nameBuffer;
    case 6:
        std::snprintf(g_nameBuffer, sizeof g_nameBuffer, "Mouse Event for %s", Event_GetMouseName(subtype));
        return g_nameBuffer;
    case 7:
        if (subtype > 59)
            std::snprintf(g_nameBuffer, sizeof g_nameBuffer, "Async Event: %s", Event_GetAsyncName(subtype));
        else
            std::snprintf(g_nameBuffer, sizeof g_nameBuffer, "Other Event: %s", Event_GetOtherName(subtype));
        return g_nameBuffer;
    case 8: return "Draw Event";
    case 9:
        std::snprintf(g_nameBuffer, sizeof g_nameBuffer, "Key Press Event for %s Key", Event_GetKeyName(subtype));
        return g_nameBuffer;
    case 10:
        std::snprintf(g_nameBuffer, sizeof g_nameBuffer, "Key Release Event for %s Key", Event_GetKeyName(subtype));
        return g_nameBuffer;
    case 14: return "PreCreate Event";
    default: return "<Unknown Event>";
    }
}
