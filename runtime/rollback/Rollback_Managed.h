// Whether a rollback session exists, read by every variable write of the
// runtime: while one does, writes to instances of managed objects follow the
// session's rules (no writes while the world is held read-only, no references
// to unmanaged instances), so the writes' inline shortcuts step aside. Main
// thread only.
#pragma once

// The number of session holders alive (0 or 1).
extern int g_RollbackSessionCount;
inline bool Rollback_SessionExists() { return g_RollbackSessionCount != 0; }
