// Events: the event record, the one routine every event is performed through
// (gates, recursion limit, event globals), and the names of events for
// messages.
#pragma once
#include <cstddef>
#include <cstdint>

class CInstance;
class CCode;
struct ObjectInstanceNode;
struct InstanceWorldAccess;

// Event types with a meaning of their own in error reports.
constexpr int EVENT_ROOM_CREATION_CODE = -2;
constexpr int EVENT_SHADER_COMPILE = -1;
constexpr int EVENT_TIMELINE_MOMENT = 100000;

enum EventType {
    EVENT_CREATE = 0,
    EVENT_DESTROY = 1,
    EVENT_ALARM = 2,
    EVENT_STEP = 3,
    EVENT_COLLISION = 4,
    EVENT_KEYBOARD = 5,
    EVENT_MOUSE = 6,
    EVENT_OTHER = 7,
    EVENT_DRAW = 8,
    EVENT_KEYPRESS = 9,
    EVENT_KEYRELEASE = 10,
    EVENT_CLEANUP = 12,
    EVENT_GESTURE = 13,
    EVENT_PRECREATE = 14,
    EVENT_TYPE_COUNT = 15,
};

// Most nested events allowed at once.
constexpr int EVENT_MAX_DEPTH = 32;

// Event map key: type in the high 32 bits, subtype widened with its sign.
constexpr int64_t Event_Key(int type, int subtype) {
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(type)) << 32) |
                                static_cast<uint64_t>(static_cast<int64_t>(subtype)));
}

// An event: its code (null when the program has no code) and the index of the
// object whose data declared it; inherited entries share the record.
class CEvent {
public:
    CCode* code = nullptr;
    int32_t owner = -1;

    // Makes the code object from the first action record of the action list
    // at offset actionList of the image. False when the list lies outside it.
    bool Load(const uint8_t* image, size_t imageSize, size_t actionList);
    // Runs the code; the result of the run.
    bool Execute(CInstance* self, CInstance* other);
    ~CEvent();
};

// The event being performed: object (-1 none), type (-1 none), number
// (subtype; the moment for a timeline), the running object's name (null when
// none) and, for a timeline moment, the timeline's name. Saved and restored
// around every event.
extern int g_currentEventObject;
extern int g_currentEventType;
extern int g_currentEventNumber;
extern const char* g_pCurrentEventObjectName;
extern const char* g_pCurrentTimelineName;

// Saves the event globals (object, type, number, the object's name) and puts
// them back when it goes out of scope, also when a script exception passes
// through.
struct EventGlobalsScope {
    int object = g_currentEventObject;
    int type = g_currentEventType;
    int number = g_currentEventNumber;
    const char* name = g_pCurrentEventObjectName;
    ~EventGlobalsScope() {
        g_currentEventObject = object;
        g_currentEventType = type;
        g_currentEventNumber = number;
        g_pCurrentEventObjectName = name;
    }
};
// The shader being compiled while the event type is EVENT_SHADER_COMPILE.
extern const char* g_pCurrentShaderName;
extern bool g_currentShaderIsFragment;
// Nesting depth of PerformEvent.
extern int g_eventRecursionDepth;
// The relative flag of the current action, read through the builtin variable
// argument_relative. Event code runs with it cleared; the outer value comes
// back afterwards.
extern bool g_argumentRelative;

// Whether the current room is persistent, answered by the room module (unset:
// not persistent). Whether there is a current room and its active list come
// from the instances' world access.
void Event_SetRoomPersistentQuery(bool (*query)());

// While set, no event runs: a game abandoned after an uncaught script error
// (by a host that keeps running) is ended without running more of its code.
// Main thread only.
void Event_SetSuppressed(bool on);
bool Event_IsSuppressed();

// The walks' quick gate. The room module registers its own world access: a
// constant one whose room query is Room_HasCurrent. While that access is
// installed, a room is current and events are not suppressed, every event of
// a walk gets past the room and suppression gates without asking them. The
// writers of what it sums up report each change (main thread only).
void Event_SetModuleAccess(const InstanceWorldAccess* access);
void Event_NoteWorldAccess(const InstanceWorldAccess* access);
void Event_NoteRoomCurrent(bool current);
// Whether the quick gate is open now (tests).
bool Event_QuickGateOpen();

// Performs the event (type, subtype) of object objectIndex on self, subject to
// the gates: no room, a pending room change, a failed CleanUp. A self that is
// not an instance is reported; a null self is reported and runs nothing.
void PerformEvent(CInstance* self, CInstance* other, int objectIndex, int type, int subtype);
// The same without the instance check and the gates.
void PerformEventUngated(CInstance* self, CInstance* other, int objectIndex, int type, int subtype);
// PerformEvent with self's object index; a script exception that nothing
// caught is reported and ends the process.
void Event_Perform(CInstance* self, CInstance* other, int type, int subtype);
// Performs (type, subtype) on every active instance of the current room that
// takes part, while no room change is pending. Exceptions pass through.
void Event_PerformAll(int type, int subtype);
// Performs (type, subtype) on the instances of one object's list of live
// instances, in list order, exactly as Event_Perform on each would: an
// instance that is deactivated or was made after stamp is passed by, and with
// alarm >= 0 each instance's alarm of that number is counted down first and
// the event runs only when it fires. The next node is taken before each
// event, as the event may take its instance out.
void Event_PerformOnInstanceList(ObjectInstanceNode* head, int type, int subtype, int64_t stamp, int alarm);

// The display names of events and keys for messages (shared buffer: each
// call overwrites the previous text).
const char* Event_GetName(int type, int subtype);
const char* Event_GetKeyName(int key);
const char* Event_GetMouseName(int kind);
const char* Event_GetOtherName(int kind);
const char* Event_GetAsyncName(int kind);
