// Asynchronous events posted to scripts (Image Loaded, HTTP, ...).
// Stand-in until the asynchronous event queue and ds_map exist: events are kept in a main-thread queue that nothing dispatches.
#pragma once
#include <string>
#include <vector>

// One key/value pair of an event's map: a string or a real.
struct AsyncEventValue {
    std::string key;
    bool isString = false;
    std::string text;
    double real = 0.0;
};

struct AsyncEvent {
    int subtype = 0;
    std::vector<AsyncEventValue> values;
    // The value of a key, or null.
    const AsyncEventValue* Find(const char* key) const;
};

// Convenience builders of the pairs.
AsyncEventValue Async_String(const char* key, const char* text);
AsyncEventValue Async_Real(const char* key, double value);

// Posts an event of the given Other subtype with its map's pairs (main thread).
void Async_PostMapEvent(int subtype, std::vector<AsyncEventValue> values);
// The events posted since the last drop (tests read them).
const std::vector<AsyncEvent>& Async_PendingEvents();
// Drops the pending events (the frame does this once per frame).
void Async_DropEvents();
