// Reads the posted asynchronous events that still wait for dispatch as
// {subtype, key/value pairs of their map}, so that tests of the posters can
// say what was posted without running a world.
#pragma once
#include <string>
#include <vector>

#include "core/Code_Main.h"
#include "data/DsMap.h"
#include "data/DsTable.h"
#include "network/Async_Events.h"

namespace async_test {

// One pair of an event's map: a string or a real.
struct Value {
    std::string key;
    bool isString = false;
    std::string text;
    double real = 0.0;
};

struct Captured {
    int subtype = 0;
    int mapIndex = -1;
    int bufferIndex = -1;
    bool mapLive = false;  // whether the map index names a live map
    std::vector<Value> values;
    // The value of a key, or null.
    const Value* Find(const char* key) const {
        for (const Value& v : values)
            if (v.key == key) return &v;
        return nullptr;
    }
};

inline std::string Text(const RValue& v) {
    if ((v.kind & VALUE_KIND_MASK) == VALUE_STRING && v.str != nullptr && v.str->text != nullptr) return v.str->text;
    return "";
}

// The pairs of the map at the index (mapLive false for a free slot).
inline Captured ReadMap(int mapIndex) {
    Captured c;
    c.mapIndex = mapIndex;
    DsMutexLock lock;
    if (const CDS_Map* map = g_DsMaps.Get(mapIndex)) {
        c.mapLive = true;
        map->ForEach([&](const CDS_MapEntry& entry) {
            Value v;
            v.key = Text(entry.key);
            const uint32_t kind = entry.value.kind & VALUE_KIND_MASK;
            v.isString = kind == VALUE_STRING;
            if (v.isString)
                v.text = Text(entry.value);
            else if (kind == VALUE_NUMBER)
                v.real = entry.value.real;
            c.values.push_back(v);
        });
    }
    return c;
}

// The waiting events in dispatch order, their maps read.
inline std::vector<Captured> Pending() {
    std::vector<Captured> out;
    // The list is read (HttpMutex) before the maps (DsMutex): never the other order.
    for (const AsyncPendingEvent& e : Async_PendingEvents()) {
        Captured c = ReadMap(e.mapIndex);
        c.subtype = e.subtype;
        c.bufferIndex = e.bufferIndex;
        out.push_back(std::move(c));
    }
    return out;
}

// Drops every waiting event (and its map and buffer) without running it.
inline void Drop() { Async_FreeAll(); }

}  // namespace async_test
