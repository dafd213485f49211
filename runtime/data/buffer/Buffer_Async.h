// Asynchronous buffer saves and loads, single or in named groups. Each
// request reports through asynchronous event 72 with a map holding "id",
// "status" (1 every file done, 0 some failed) and "error" (0).
//
// The builtins run on the main thread: a save copies its bytes at the call,
// a load raises its buffer's reference count until the event (so the buffer
// cannot be deleted meanwhile). File names are mapped on the main thread at
// submission; the file reads and writes then run as one job on the job
// workers (in submission order, so a load sees an earlier save's file), or at
// the next event step when there are no workers. At the first event step
// after the job has finished, loaded bytes are copied into their buffers and
// the event fires.
#pragma once
#include <cstdint>
#include <string>

#include "network/Async_Events.h"

// Group options kept by buffer_async_group_option. Only "temprloc" (a
// folder added to the write whitelist) and "accountindex" (reset by
// buffer_async_group_end) act on anything here.
struct BufferAsyncOptions {
    std::string subtitle, slotTitle;
    std::string ps4TitleId, ps4Fingerprint, ps5TitleId, ps5Fingerprint;
    bool showDialog = false, ps5NoSpaceDialog = false, ps5RetrySaveWhenNoSpace = false;
    int32_t savePadIndex = 0, saveSlotSize = 0, vitaOutOfSpaceMsg = 0, accountIndex = -1, psCreateBackup = 0;
};
const BufferAsyncOptions& BufferAsync_Options();

// Writes the files of every submitted save on the calling thread (waiting
// for a worker that has already started one), in submission order, so that
// no save is lost when the job workers stop. Shutdown.
void BufferAsync_Flush();

// Drops the pending lists (giving back the reference counts of pending
// loads), the open group and the options. Requests already submitted stay.
void BufferAsync_Reset();

// The "buffer_" builtins of asynchronous saves and loads (InitBufferFunctions
// registers them after the others).
void InitBufferAsyncFunctions();
