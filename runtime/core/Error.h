// Raising runtime errors from builtins and the runtime's services.
#pragma once

// Formats the message (at most 1024 bytes) and reports it as a runtime error
// that ends the game unless a script catches it. While errors are suppressed
// only the error-happened flag is set.
void Error_Raise(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Raises text as it is: it is never read as a format.
void Error_RaiseText(const char* text);

// The most recent text given to Error_Raise, and how many errors were raised
// (suppressed ones included); read by tests.
const char* Error_LastRaised();
int Error_RaisedCount();
