/*
 * Turns fatal signals into one call of an installed handler and gives that handler the pieces to
 * build a report: descriptors to write to, a backtrace, the module list, a UUID and an immediate
 * exit. Crash_InstallSignalHandler stores the handler in g_handler and registers OnSignal, which
 * calls it. Report text goes through Crash_Write straight to a descriptor, with no stdio buffer,
 * so what has been written is not lost when the process ends by _exit.
 */
#include "platform/Crash.h"

#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <limits.h>
#include <link.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>

namespace {

CrashHandler g_handler = nullptr;
// Installing and resetting both loop over this list, so the two cover the same signals.
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

void OnSignal(int signal, siginfo_t* info, void*) {
    // Back to the default first: a second fault inside the report ends the
    // process the ordinary way instead of looping.
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    for (int s : kSignals) sigaction(s, &plain, nullptr);
    if (g_handler != nullptr) g_handler(signal, info != nullptr ? info->si_addr : nullptr);
    // Reached when the handler is null or returns. _exit runs no atexit handlers or static
    // destructors, which could trip over the state that just faulted.
    _exit(1);
}

}  // namespace

void Crash_InstallSignalHandler(CrashHandler handler) {
    // Stored before the sigaction calls, so that a signal arriving right after them finds the new
    // handler.
    g_handler = handler;
    struct sigaction action {};
    if (handler == nullptr) {
        action.sa_handler = SIG_DFL;
    } else {
        // A stack of its own, so that a stack overflow can be reported too.
        static void* altStack = nullptr;
        // Allocated once and kept for the life of the process; later installs reuse it.
        // sigaltstack applies to the calling thread only.
        if (altStack == nullptr) {
            const size_t size = 256 * 1024;
            altStack = malloc(size);
            if (altStack != nullptr) {
                stack_t st{};
                st.ss_sp = altStack;
                st.ss_size = size;
                sigaltstack(&st, nullptr);
            }
        }
        action.sa_sigaction = OnSignal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
    }
    for (int s : kSignals) sigaction(s, &action, nullptr);
}

void Crash_NewUuid(char out[37]) {
    char text[64] = {};
    bool ok = false;
    const int fd = open("/proc/sys/kernel/random/uuid", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        const ssize_t n = read(fd, text, sizeof text - 1);
        close(fd);
        // The kernel gives 36 characters and a newline; the copy below takes the first 36. A
        // shorter read falls through to the random bytes.
        ok = n >= 36;
    }
    if (!ok) {
        std::random_device rd;
        uint8_t b[16];
        for (uint8_t& x : b) x = static_cast<uint8_t>(rd());
        // Marks the bytes as a version 4 UUID: the high half of byte 6 becomes 4 and the top two
        // bits of byte 8 become 10, so 0xFF turns into 0x4F and 0xBF.
        b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
        b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
        std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0],
                      b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    }
    std::memcpy(out, text, 36);
    out[36] = '\0';
}

int Crash_CreateFile(const char* path, int* error) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 && error != nullptr) *error = errno;
    return fd;
}

void Crash_MakeFolder(const char* path) { mkdir(path, 0755); }

void Crash_Write(int fd, const char* text) {
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = write(fd, text, left);
        // write may take only part of the text, so the loop goes on from where it stopped. A
        // signal's interruption is retried; other errors end the writing without a report.
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return;
        }
        text += n;
        left -= static_cast<size_t>(n);
    }
}

void Crash_Close(int fd) { close(fd); }

void Crash_WriteBacktrace(int fd) {
    void* frames[128];
    const int n = backtrace(frames, 128);
    // Writes to the descriptor without calling malloc, whose heap may be damaged after a crash.
    backtrace_symbols_fd(frames, n, fd);
}

void Crash_WriteLoadedLibraries(int fd) {
    dl_iterate_phdr(
        [](struct dl_phdr_info* info, size_t, void* data) {
            const int out = *static_cast<int*>(data);
            const char* name = info->dlpi_name != nullptr && info->dlpi_name[0] != '\0' ? info->dlpi_name : "(program)";
            char line[64];
            std::snprintf(line, sizeof line, "%016llx ", static_cast<unsigned long long>(info->dlpi_addr));
            Crash_Write(out, line);
            Crash_Write(out, name);
            Crash_Write(out, "\n");
            return 0;
        },
        &fd);
}

void Crash_FullPath(const char* path, char* out, size_t size) {
    char resolved[PATH_MAX];
    const char* p = realpath(path, resolved) != nullptr ? resolved : path;
    std::snprintf(out, size, "%s", p);
}

bool Crash_DebuggerAttached() {
    FILE* f = std::fopen("/proc/self/status", "r");
    // Without a readable /proc the answer is no debugger; a TracerPid of 0 means the same.
    if (f == nullptr) return false;
    char line[256];
    int tracer = 0;
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::sscanf(line, "TracerPid: %d", &tracer) == 1) break;
    std::fclose(f);
    return tracer != 0;
}

void Crash_Breakpoint() { raise(SIGTRAP); }

void Crash_Exit(int code) { _exit(code); }
