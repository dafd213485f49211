// Stand-in for the rollback session layer; the rollback subsystem replaces it.
#pragma once

// Whether managed objects may not be changed now (without a session: never).
bool Rollback_ManagedObjectsLocked();
// The text of the session's last status (without a session: "No error").
const char* Rollback_StatusText();
