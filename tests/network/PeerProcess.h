// Local peer processes of the network tests and benchmarks: started on
// 127.0.0.1 with a port the system picks (read back from their first output
// line), stopped by closing their standard input, killed when they linger.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace nettest {

// The system's Python (where Debian installs python3-websockets), else the first on the path.
inline std::string Python() { return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

// __FILE__ is relative to the build folder when the build lies inside the
// source tree; tests that change their working folder still find the peers
// from the program's place (<build>/tests/<program>).
inline std::string PeersDir() {
    std::filesystem::path here = std::filesystem::path(__FILE__).parent_path();
    if (here.is_relative()) {
        std::error_code error;
        const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
        if (!error) here = exe.parent_path().parent_path() / here;
    }
    return (here / "peers").lexically_normal().string();
}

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
    // Reads what the process writes until it has written text (true) or the
    // deadline has passed.
    bool WaitForText(const std::string& text, int deadlineMs = 30000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
        while (seen_.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{stdout_, POLLIN, 0};
            if (::poll(&p, 1, 50) != 1) continue;
            char c[4096];
            const ssize_t n = read(stdout_, c, sizeof c);
            if (n <= 0) break;
            seen_.append(c, static_cast<size_t>(n));
        }
        return seen_.find(text) != std::string::npos;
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
    std::string seen_;  // what WaitForText has read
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

}  // namespace nettest
