// Stand-in for the event globals and event names; the event dispatch module replaces it.
#pragma once

// Event types with a meaning of their own in error reports.
constexpr int EVENT_ROOM_CREATION_CODE = -2;
constexpr int EVENT_SHADER_COMPILE = -1;
constexpr int EVENT_TIMELINE_MOMENT = 100000;

// The event being performed: type, number (subtype; the moment for a
// timeline), the running object's name (null when none) and, for a timeline
// moment, the timeline's name. Saved and restored around every event.
extern int g_currentEventType;
extern int g_currentEventNumber;
extern const char* g_pCurrentEventObjectName;
extern const char* g_pCurrentTimelineName;
// The shader being compiled while the event type is EVENT_SHADER_COMPILE.
extern const char* g_pCurrentShaderName;
extern bool g_currentShaderIsFragment;

// The display name of an event for messages (shared buffer: each call
// overwrites the previous text).
const char* Event_GetName(int type, int subtype);
