// Stand-in until the garbage collector is built: the write barrier does nothing yet; the protect stack is complete.
#pragma once

class ZVObjectBase;

// Reports that holder starts to reference referenced; nothing when either is null.
void GC_WriteBarrier(ZVObjectBase* holder, ZVObjectBase* referenced);

// The protect stack: objects that native and compiled code are filling. Its
// top is the holder that value copies report to the write barrier. Null
// entries are allowed (a pushed null makes copies report no holder).
void GC_PushProtected(ZVObjectBase* object);
// Removes count entries; the stack never goes below empty.
void GC_PopProtected(int count);
// The top entry, or null when the stack is empty.
ZVObjectBase* GC_TopProtected();
int GC_ProtectedCount();
