// Per-frame scratch memory for texts and temporary values handed out by the
// argument fetchers and property getters. Blocks handed out are not cleared
// and are aligned only as far as the requested sizes keep them; every one of
// them dies at the next reset, which the frame loop runs once a frame. Main
// thread only.
#pragma once
#include <cstdint>

struct RValue;

// n bytes valid until the next reset; null when n is negative or memory runs out.
void* ScratchArena_Alloc(int32_t n);
// An undefined value, aligned, valid until the next reset; null when memory
// runs out. Until then the collector treats what it holds as a root; the
// reset (and ScratchArena_Free) releases it.
RValue* ScratchArena_AllocValue();
// Calls visit for every value handed out since the last reset (the collector's
// roots).
void ScratchArena_ForEachValue(void (*visit)(RValue* value));
// Releases what those values hold and forgets them, leaving the memory as it
// is (shutdown: the collector's roots are let go).
void ScratchArena_ReleaseValues();
// Frees the overflow blocks and rewinds the main block, grown to the largest
// size the last frame needed.
void ScratchArena_Reset();

// Figures for memory reports and tests.
struct ScratchArenaStats {
    int32_t mainSize;       // bytes of the main block
    int32_t remaining;      // bytes left where the cursor is
    int32_t growthSize;     // size the next main block will have
    int32_t overflowCount;  // overflow blocks alive
    int64_t blocksMade;     // overflow blocks allocated since start-up
};
ScratchArenaStats ScratchArena_GetStats();
// Frees every block and clears every field (shutdown, tests).
void ScratchArena_Free();
