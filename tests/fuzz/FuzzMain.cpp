// The fuzz program's entry points. Every target is linked into this one
// program, with its LLVMFuzzerInitialize and LLVMFuzzerTestOneInput renamed
// TwFuzz_<target>_Init and TwFuzz_<target>_Run when it is compiled; the name
// the program is run by (a link named <target>_fuzz) picks the target. One
// link of the runtime serves every target.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#define TW_FUZZ_TARGET(name)                                              \
    extern "C" int TwFuzz_##name##_Run(const uint8_t* data, size_t size); \
    extern "C" __attribute__((weak)) int TwFuzz_##name##_Init(int* argc, char*** argv);
#include "FuzzTargets.inc"
#undef TW_FUZZ_TARGET

namespace {

struct FuzzTarget {
    const char* name;
    int (*run)(const uint8_t*, size_t);
    int (*init)(int*, char***);  // null for a target without set-up
};

const FuzzTarget kTargets[] = {
#define TW_FUZZ_TARGET(name) {#name, TwFuzz_##name##_Run, TwFuzz_##name##_Init},
#include "FuzzTargets.inc"
#undef TW_FUZZ_TARGET
};

const FuzzTarget* g_target = nullptr;

// "dir/data_file_fuzz" names the target "data_file".
std::string_view TargetName(std::string_view program) {
    const size_t slash = program.rfind('/');
    if (slash != std::string_view::npos) program.remove_prefix(slash + 1);
    constexpr std::string_view kSuffix = "_fuzz";
    if (program.size() > kSuffix.size() && program.substr(program.size() - kSuffix.size()) == kSuffix)
        program.remove_suffix(kSuffix.size());
    return program;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    const std::string_view name = TargetName(*argc > 0 ? (*argv)[0] : "");
    for (const FuzzTarget& target : kTargets)
        if (name == target.name) g_target = &target;
    if (g_target == nullptr) {
        std::fprintf(stderr, "fuzz: no target named \"%.*s\"; run the program as <target>_fuzz, one of:\n",
                     static_cast<int>(name.size()), name.data());
        for (const FuzzTarget& target : kTargets) std::fprintf(stderr, "  %s_fuzz\n", target.name);
        std::exit(2);
    }
    return g_target->init != nullptr ? g_target->init(argc, argv) : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return g_target->run(data, size);
}
