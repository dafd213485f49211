// The runner-interface table handed to each extension library's initialiser:
// 99 entry points in a fixed order (libraries index it by position), 792
// bytes. Entry 31 is null; 54 and 55 are addresses of runner data. The
// entries that lock (maps and lists under DsMutex, buffer content under the
// buffer lock, the mutex services) may be called from a library's threads;
// every other entry belongs to the main thread.
#pragma once
#include <cstdint>

struct ZVRunnerInterface {
    void* entries[99];
};
static_assert(sizeof(ZVRunnerInterface) == 792, "libraries index the table by position");

void Extension_FillRunnerInterface(ZVRunnerInterface* table);

// The adapters defined for the table (the others are runner services as they stand).
struct RValue;
int32_t Extension_MapCreateFromPairs(int count, ...);
void Extension_ConsoleOutput(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Extension_DebugConsolePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Extension_RealArray(RValue* result, int count, const double* reals);
bool Extension_BufferGetContent(int32_t buffer, void** data, int32_t* size);
int32_t Extension_BufferSetContent(int32_t buffer, int32_t offset, const void* source, int32_t size, bool grow,
                                   bool wrap);
bool Extension_Base64Encode(const void* source, int32_t length, char* out, int32_t size);
int32_t Extension_StructGetMemberNames(RValue* value, const char** names, int32_t* count);
RValue* Extension_GetStructArg(RValue* args, int index);
int32_t Extension_ArrayLength(RValue* value);
// The runner word reserved for extensions (entry 54).
extern int32_t g_extensionReservedWord;
