// Stand-in for the event globals and event names; the event dispatch module replaces it.
#include "world/Event.h"

#include <cstdio>

int g_currentEventType = 0;
int g_currentEventNumber = 0;
const char* g_pCurrentEventObjectName = nullptr;
const char* g_pCurrentTimelineName = nullptr;
const char* g_pCurrentShaderName = nullptr;
bool g_currentShaderIsFragment = false;

// Names that need the key, mouse and object tables say "<unknown>" here.
const char* Event_GetName(int type, int subtype) {
    static char buffer[512];
    switch (type) {
    case 0: return "Create Event";
    case 1: return "Destroy Event";
    case 2: std::snprintf(buffer, sizeof buffer, "Alarm Event for alarm %d", subtype); return buffer;
    case 3: std::snprintf(buffer, sizeof buffer, " Step Event%d", subtype); return buffer;
    case 4: return " Step Event<undefined>";
    case 5: return "Keyboard Event for <unknown> Key";
    case 6: return "Mouse Event for <unknown>";
    case 7: return subtype > 59 ? "Async Event: <unknown>" : "Other Event: <unknown>";
    case 8: return "Draw Event";
    case 9: return "Key Press Event for <unknown> Key";
    case 10: return "Key Release Event for <unknown> Key";
    case 14: return "PreCreate Event";
    default: return "<Unknown Event>";
    }
}
