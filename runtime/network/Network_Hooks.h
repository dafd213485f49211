// What the networking layer asks of the layers above it: the ds_map table
// (the event maps and the requests' header maps), buffers (data events), the
// async_load variable and the dispatch of asynchronous events to instances.
// The runtime library fills them in when it is linked in
// (world/Network_Hooks.cpp), as the script layer fills in core's hooks.
// Unset (the networking layer on its own), each has the answer of a game
// with no data structures and no instances, as the comments say.
#pragma once
#include <cstdint>

class zvSocket;

// One key/value pair of an event map: the value is the text when it is not
// null, else the real.
struct NetworkMapPair {
    const char* key;
    double real;
    const char* text;
};

struct NetworkHooks {
    // Enter and leave "DsMutex". Unset: nothing.
    void (*lockMaps)() = nullptr;
    void (*unlockMaps)() = nullptr;
    // A new ds_map holding the pairs; its index. Unset: -1.
    int32_t (*mapFromPairs)(const NetworkMapPair* pairs, int count) = nullptr;
    // A new empty ds_map (DsMutex held); its index. Unset: -1.
    int32_t (*newMap)() = nullptr;
    // Adds key = text to the map unless the key is there (DsMutex held). Unset: nothing.
    void (*mapAddTextIfAbsent)(int32_t map, const char* key, const char* text) = nullptr;
    // Frees the map at the index (DsMutex held). Unset: nothing.
    void (*destroyMapAt)(int32_t index) = nullptr;
    // Destroys the map as ds_map_destroy does (a free slot is left alone). Unset: nothing.
    void (*destroyMap)(int32_t index) = nullptr;
    // Deletes the buffer at the index. Unset: nothing.
    void (*deleteBuffer)(int32_t index) = nullptr;
    // A new fixed buffer holding a copy of the bytes; its index. Unset: -1.
    int32_t (*newBufferFromBytes)(const uint8_t* bytes, int32_t size) = nullptr;
    // Writes and reads async_load. Unset: nothing is written, -1 is read.
    void (*setAsyncLoad)(int32_t map) = nullptr;
    int32_t (*getAsyncLoad)() = nullptr;
    // Fires the asynchronous Other event of that subtype. Unset: nothing.
    void (*dispatchAsync)(int subtype) = nullptr;
    // The debugger link, for the clients of a server opened with the debugger
    // flag: one finished its login, one went away, one sent a block that
    // starts with 0xBE11C0DE and 44. Unset: nothing (the block is dropped).
    void (*debuggerConnected)(zvSocket* client) = nullptr;
    void (*debuggerDisconnected)(zvSocket* client) = nullptr;
    void (*debuggerPacket)(zvSocket* client, const uint8_t* bytes, int32_t length) = nullptr;
};
extern NetworkHooks g_networkHooks;
