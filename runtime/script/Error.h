// Raising runtime errors from builtins and the runtime's services.
#pragma once

// Formats the message (at most 1024 bytes) and reports it as a runtime error.
void Error_Raise(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The most recent text given to Error_Raise, and how many errors were raised;
// read by tests and by the error reporter.
const char* Error_LastRaised();
int Error_RaisedCount();
