// What the network tests share: local peer processes (started on 127.0.0.1
// with a port the system picks, read back from their first output line), a
// console that keeps what every thread logs, a world that records the
// asynchronous events it runs, and pumping frames (the network poll, then
// the dispatch) until something holds or a generous deadline passes.
#pragma once
#include <gtest/gtest.h>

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
#include "network/PeerProcess.h"
#include "world/MainLoop.h"

namespace nettest {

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
