// A native extension library with C++ entry points: a function of the
// builtin signature and an initialiser found under its mangled name.
#include <cstddef>

struct RValue {
    double real;
    unsigned flags;
    unsigned kind;
};
class CInstance;
struct ZVRunnerInterface;

static int g_argc = -1;
static size_t g_tableSize;

// Called like a builtin: the result becomes the argument count times 10 plus
// the first argument's number.
void ext_builtin(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    g_argc = argc;
    result.real = argc * 10 + (argc > 0 ? args[0].real : 0.0);
}

void ZVExtensionInitialise(const ZVRunnerInterface*, size_t size) { g_tableSize = size; }

extern "C" int cpp_builtin_argc() { return g_argc; }
extern "C" size_t cpp_table_size() { return g_tableSize; }
