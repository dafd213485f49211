// keyboard_set_numlock and keyboard_get_numlock: on an X server (a private
// Xvfb, in a process of this program run with SDL's x11 driver) the set locks
// and unlocks the server's Num Lock, as the server itself then reports it;
// where the display server allows no client to set it (SDL's offscreen
// driver here) the set writes its console line and changes nothing.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/Console.h"
#include "functions/Function/Function_Interaction.h"
#include "platform/Input.h"
#include "platform/Window.h"
#include "script/Code_Function.h"
#include "support/BuiltinCalls.h"
#include "support/CaptureConsole.h"
#include "support/Values.h"

extern char** environ;

namespace NumLock_test {

namespace {

using testvalues::Num;

constexpr const char* kChildVariable = "ZNUMLOCK_ON_X_SERVER";
const char kRefused[] = "keyboard_set_numlock: Num Lock cannot be set on this platform\n";

// The server's own answer, through a connection of the test's: whether the
// core keyboard has Num Lock locked (-1 when it cannot be asked).
int ServerNumLock() {
    // Kept loaded: what the library holds after a connection closes stays reachable.
    static void* const x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (x11 == nullptr) return -1;
    using Open = void* (*)(const char*);
    using Close = int (*)(void*);
    using ToModifiers = unsigned (*)(void*, unsigned long);
    // XkbStateRec: locked_mods is its byte 9 (after u8 group, u8 locked
    // group, u16 base group, u16 latched group, u8 mods, base and latched mods).
    using GetState = int (*)(void*, unsigned, unsigned char*);
    auto open = reinterpret_cast<Open>(dlsym(x11, "XOpenDisplay"));
    auto close = reinterpret_cast<Close>(dlsym(x11, "XCloseDisplay"));
    auto toModifiers = reinterpret_cast<ToModifiers>(dlsym(x11, "XkbKeysymToModifiers"));
    auto getState = reinterpret_cast<GetState>(dlsym(x11, "XkbGetState"));
    int answer = -1;
    if (open && close && toModifiers && getState) {
        if (void* display = open(nullptr)) {
            unsigned char state[64] = {};
            const unsigned mask = toModifiers(display, 0xff7f);  // XK_Num_Lock
            if (mask != 0 && getState(display, 0x0100 /* XkbUseCoreKbd */, state) == 0)
                answer = (state[9] & mask) != 0 ? 1 : 0;
            close(display);
        }
    }
    return answer;
}

class NumLockTest : public ::testing::Test, protected BuiltinCalls {
protected:
    void SetUp() override {
        Function_FreeAll();
        InitInteractionFunctions();
        saved_ = DebugConsole;
        DebugConsole = &log_;
    }
    void TearDown() override {
        DebugConsole = saved_;
        Function_FreeAll();
    }
    double Get() { return Call("keyboard_get_numlock").real; }
    void Set(bool on) { Call("keyboard_set_numlock", {Num(on ? 1 : 0)}); }

    CaptureConsole log_;
    tagIConsole* saved_ = nullptr;
};

// The writer the test below runs on its Xvfb (skipped in any other run).
TEST_F(NumLockTest, OnTheXServerItIsGiven) {
    if (std::getenv(kChildVariable) == nullptr) GTEST_SKIP() << "run by LocksTheXServersKeyboard";
    std::string why;
    ASSERT_TRUE(PlatformWindow_VideoAvailable(&why)) << why;
    for (bool on : {true, false, true, false}) {
        Set(on);
        EXPECT_EQ(ServerNumLock(), on ? 1 : 0);
        EXPECT_EQ(Get(), on ? 1 : 0);
    }
    // Asked for the state it is in: nothing to do.
    Set(false);
    EXPECT_EQ(ServerNumLock(), 0);
    EXPECT_EQ(log_.text, "");
}

TEST_F(NumLockTest, LocksTheXServersKeyboard) {
    // A private server: its display number comes back through a pipe once it listens.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    std::string fd = std::to_string(ready[1]);
    const char* xvfb = "/usr/bin/Xvfb";
    if (access(xvfb, X_OK) != 0) GTEST_SKIP() << "no Xvfb";
    char arg0[] = "Xvfb", displayfd[] = "-displayfd", nolisten[] = "-nolisten", tcp[] = "tcp";
    char* serverArgs[] = {arg0, displayfd, fd.data(), nolisten, tcp, nullptr};
    pid_t server = 0;
    ASSERT_EQ(posix_spawn(&server, xvfb, nullptr, nullptr, serverArgs, environ), 0);
    close(ready[1]);
    std::string number;
    char c = 0;
    while (read(ready[0], &c, 1) == 1 && c != '\n') number += c;
    close(ready[0]);
    if (number.empty()) {
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
        FAIL() << "Xvfb did not start";
    }

    std::string self(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", self.data(), self.size() - 1);
    ASSERT_GT(n, 0);
    self.resize(static_cast<size_t>(n));
    // SDL's x11 driver starts D-Bus (input methods), which keeps a block the
    // leak checker cannot see a pointer to: a leak of that library's, not
    // ours, left out of the child's check.
    const std::string suppressions = ::testing::TempDir() + "numlock_lsan.supp";
    std::ofstream(suppressions) << "leak:libdbus-1.so\n";
    std::string lsan = "LSAN_OPTIONS=suppressions=" + suppressions;
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (entry.rfind("LSAN_OPTIONS=", 0) == 0) {
            lsan = entry + ":suppressions=" + suppressions;
        } else if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("SDL_VIDEODRIVER=", 0) != 0) {
            env.push_back(entry);
        }
    }
    env.push_back(lsan);
    env.push_back("DISPLAY=:" + number);
    env.push_back("SDL_VIDEODRIVER=x11");
    env.push_back(std::string(kChildVariable) + "=1");
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string filter = "--gtest_filter=NumLockTest.OnTheXServerItIsGiven";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the process on the X server failed: " << status;
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
}

// Without an X server (SDL's offscreen driver, or no video at all) nothing
// can set the lock: a change asked for is refused with the console line,
// and asking for the state already reported writes nothing.
TEST_F(NumLockTest, ElsewhereASetIsRefusedWithItsLine) {
    if (std::getenv(kChildVariable) != nullptr) GTEST_SKIP();
    const bool on = Get() == 1;
    Set(on);
    EXPECT_EQ(log_.text, "");
    Set(!on);
    EXPECT_EQ(log_.text, kRefused);
    EXPECT_EQ(Get(), on ? 1 : 0);
}

}  // namespace

}  // namespace NumLock_test
