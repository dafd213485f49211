// What the network tests share: local peer processes (started on 127.0.0.1
// with a port the system picks, read back from their first output line), a
// console that keeps what every thread logs, a world that records the
// asynchronous events it runs, and pumping frames (the network poll, then
// the dispatch) until something holds or a generous deadline passes.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/Console.h"
#include "data/DsShared.h"
#include "data/DsTable.h"
#include "data/buffer/Buffer_Table.h"
#include "network/Async_Events.h"
#include "network/Network.h"
#include "script/Variable_BuiltIn.h"
#include "support/AsyncCapture.h"
#include "world/MainLoop.h"

extern char** environ;

namespace nettest {

// The system's Python (where Debian installs python3-websockets), else the first on the path.
inline std::string Python() { return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

inline std::string PeersDir() { return (std::filesystem::path(__FILE__).parent_path() / "peers").string(); }

// A child process; its standard input is a pipe that the destructor closes
// (the peers end on it), then it is waited for and killed when it lingers.
class Process {
public:
    Process() = default;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process() { Stop(); }

    // Starts argv; with readPort, waits (deadline) for the first line, a port.
    bool Start(const std::vector<std::string>& argv, bool readPort = true, int deadlineMs = 30000) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        const int r = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        stdin_ = in[1];
        stdout_ = out[0];
        if (r != 0) {
            pid_ = -1;
            return false;
        }
        if (!readPort) return true;
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
        while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{stdout_, POLLIN, 0};
            if (::poll(&p, 1, 100) != 1) continue;
            char c[64];
            const ssize_t n = read(stdout_, c, sizeof c);
            if (n <= 0) break;
            line.append(c, static_cast<size_t>(n));
        }
        port = std::atoi(line.c_str());
        return port > 0;
    }
    // Everything the process wrote until it ended (for commands).
    std::string ReadAll(int deadlineMs = 30000) {
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{stdout_, POLLIN, 0};
            if (::poll(&p, 1, 50) != 1) continue;
            char c[4096];
            const ssize_t n = read(stdout_, c, sizeof c);
            if (n <= 0) break;
            text.append(c, static_cast<size_t>(n));
        }
        return text;
    }
    // Whether the process has ended (its status in *status).
    bool Ended(int* status) {
        if (pid_ < 0) return true;
        if (waitpid(pid_, status, WNOHANG) == pid_) {
            pid_ = -1;
            return true;
        }
        return false;
    }
    void Stop() {
        if (stdin_ >= 0) close(stdin_);
        stdin_ = -1;
        if (pid_ > 0) {
            int status = 0;
            for (int i = 0; i < 100; ++i) {
                if (waitpid(pid_, &status, WNOHANG) == pid_) {
                    pid_ = -1;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (pid_ > 0) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                pid_ = -1;
            }
        }
        if (stdout_ >= 0) close(stdout_);
        stdout_ = -1;
    }
    int port = 0;

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
};

// Runs a command to its end; its exit status (-1 when it could not start).
inline int Run(const std::vector<std::string>& argv) {
    Process p;
    if (!p.Start(argv, false)) return -1;
    p.ReadAll();
    int status = 0;
    for (int i = 0; i < 3000 && !p.Ended(&status); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A self-signed certificate for localhost and 127.0.0.1 (its own CA) in dir.
inline bool MakeCertificate(const std::string& dir) {
    std::filesystem::create_directories(dir);
    return Run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", dir + "/key.pem", "-out",
                dir + "/cert.pem", "-days", "2", "-subj", "/CN=localhost", "-addext",
                "subjectAltName=DNS:localhost,IP:127.0.0.1"}) == 0;
}

// A console that keeps everything written to it, from any thread.
class LockedConsole : public tagIConsole {
public:
    int Output(const char* format, ...) override __attribute__((format(printf, 2, 3))) {
        char buffer[2048];
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
        va_end(args);
        std::lock_guard<std::mutex> lock(m_);
        text_ += buffer;
        return n;
    }
    std::string Text() {
        std::lock_guard<std::mutex> lock(m_);
        return text_;
    }
    bool Has(const std::string& part) { return Text().find(part) != std::string::npos; }
    void Clear() {
        std::lock_guard<std::mutex> lock(m_);
        text_.clear();
    }

private:
    std::mutex m_;
    std::string text_;
};

// One event a handler ran.
struct Seen {
    int subtype = 0;
    async_test::Captured map;
    bool bufferLive = false;  // whether the "buffer" of the map named a buffer during the event
    async_test::Captured headers;  // the map named by "response_headers" during the event
    std::string bufferBytes;
    double Real(const char* key) const {
        const async_test::Value* v = map.Find(key);
        return v != nullptr ? v->real : -12345.0;
    }
    std::string Text(const char* key) const {
        const async_test::Value* v = map.Find(key);
        return v != nullptr ? v->text : "<none>";
    }
    bool Has(const char* key) const { return map.Find(key) != nullptr; }
};

// Installs a world with one instance that records every asynchronous event,
// and the capturing debug console; undoes both and shuts networking down.
class NetTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = Run_GetWorld();
        FrameWorld w;
        w.forEachListed = [](int, int, InstanceVisitor visit, void* ctx) {
            static int token = 0;
            visit(reinterpret_cast<CInstance*>(&token), ctx);
        };
        w.performUngated = [](CInstance*, CInstance*, int, int subtype) {
            Seen s;
            s.subtype = subtype;
            s.map = async_test::ReadMap(BuiltinVar_GetAsyncLoad());
            if (const async_test::Value* b = s.map.Find("buffer")) {
                if (IBuffer* buffer = Buffer_Get(static_cast<int32_t>(b->real))) {
                    s.bufferLive = true;
                    s.bufferBytes.assign(reinterpret_cast<const char*>(buffer->Data()),
                                         static_cast<size_t>(buffer->Size()));
                }
            }
            if (const async_test::Value* h = s.map.Find("response_headers"))
                s.headers = async_test::ReadMap(static_cast<int>(h->real));
            Events().push_back(s);
        };
        Run_SetWorld(w);
        Events().clear();
        previous_ = DebugConsole;
        DebugConsole = &console;
    }
    void TearDown() override {
        Network_Shutdown();
        Async_FreeAll();
        DS_FreeAll();
        Buffer_DeleteAll();
        DebugConsole = previous_;
        Run_SetWorld(saved_);
        Events().clear();
    }
    static std::vector<Seen>& Events() {
        static std::vector<Seen> events;
        return events;
    }
    // One frame: the network poll, then the dispatch.
    static void Frame() {
        Network_Poll();
        HandleAsyncEvents();
    }
    // Frames until pred holds or the deadline passes (generous: only a broken
    // build waits it out).
    template <class Pred>
    static bool FramesUntil(Pred pred, int deadlineMs = 30000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
        while (std::chrono::steady_clock::now() < deadline) {
            Frame();
            if (pred()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return pred();
    }
    // The events of Other/subtype whose "type" is type (0: any).
    static std::vector<Seen> Of(int subtype, int type = 0) {
        std::vector<Seen> out;
        for (const Seen& s : Events())
            if (s.subtype == subtype && (type == 0 || s.Real("type") == type)) out.push_back(s);
        return out;
    }
    LockedConsole console;

private:
    FrameWorld saved_;
    tagIConsole* previous_ = nullptr;
};

}  // namespace nettest
