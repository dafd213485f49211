// Stand-in: there is never a session.
#include "rollback/Rollback_Session.h"

bool Rollback_ManagedObjectsLocked() { return false; }
const char* Rollback_StatusText() { return "No error"; }
