/*
 * Serves one remote debugger over a TCP server: takes its connection, decodes its command packets
 * and holds, steps or resumes the game. Packets reach ProcessDebugPacket through the socket-layer
 * hooks that Debug_OpenServer installs, and replies go back on the same connection. The server is
 * polled by Debug_Update, by Debug_PausedLoop while the game is held, and by an optional thread.
 * Debug_Update takes the break words out of the bytecode before it polls and puts them back
 * afterwards. Frame rates, console lines and a pending error gather in shared state until the
 * Debug_Write functions drain them.
 */
#include "script/Debug_NetworkInterface.h"

#include <cstdarg>
#include <cstdio>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "core/Console.h"
#include "core/ErrorReport.h"
#include "core/Timing.h"
#include "core/GC.h"
#include "core/ObjectBase.h"
#include "core/Profiler.h"
#include "network/Network_Hooks.h"
#include "network/Server.h"
#include "network/Socket.h"
#include "script/Code_Class.h"
#include "shell/Debug_Internal.h"
#include "script/Debug_SourceLines.h"
#include "script/VMBuffer.h"
#include "world/Instance.h"
#include "world/MainLoop.h"
#include "world/Room_Main.h"
#include "world/Run_Command.h"

DebugVMHooks g_debugVMHooks;
DebugShellHooks g_debugShellHooks;

// 0 or more means that a step has been asked for, which also makes Debug_PausedLoop return; -1
// means none.
int32_t g_debugStepMode = -1;
int32_t g_debugStepLine = -1;
// Borrowed from the VM run that the step started in, together with its line and depth; null when
// no run was active.
const char* g_debugStepSource = nullptr;
int32_t g_debugStepDepth = 0;
bool g_debugBreakRequest = false;
// While set, Breakpoint_ApplyAll writes nothing. A restart command sets it and
// Debug_ApplyPendingBreakpoints lifts it.
bool g_debugBreakpointsSuspended = false;
bool g_debugBreakpointsReceived = false;
// Goes back to -1 with each accepted connection, so a limit from one session does not carry over
// to the next.
int64_t g_debugNameLimit = -1;

namespace {

zvServer* g_server = nullptr;
zvSocket* g_connection = nullptr;  // the one debugger connection
// Reused for each packet from the socket layer: clearing it keeps the capacity reserved in
// Debug_OpenServer.
std::vector<uint8_t> g_reply;
bool g_connected = false;
bool g_quitRequested = false;
bool g_paused = false;
// -1 leaves the choice to Run_GetGameSpeedMode; 0 forces the mode off and a larger value forces it
// on.
int g_gameSpeedOverride = -1;

int32_t g_pingSocket = -1;
bool g_pinging = false;
int64_t g_lastService = 0;

float g_frameRate = 0.0f;
std::vector<float> g_samples;  // game-speed mode
// Outside game-speed mode only this sum and the count are kept, which is enough for the average
// that Debug_WriteLinkStatus sends.
float g_sampleSum = 0.0f;
int g_sampleCount = 0;

struct ConsoleLine {
    uint16_t kind;
    std::string text;
};
// Holds at most DEBUG_MAX_CONSOLE_LINES entries; lines added to a full queue are dropped and noted
// in g_linesLost.
std::vector<ConsoleLine> g_lines;
bool g_linesLost = false;
std::mutex g_textMutex;  // console text: appended by any thread's console output
std::string g_consoleText;
bool g_consoleTextMade = false;

std::string g_pendingError;
bool g_pendingErrorSet = false;

// The button state seen by the last probe, so that MouseProbe acts once per press and not for as
// long as the button is down.
bool g_lastMouseDown = false;
int32_t g_mouseInstance = -1;

// The "Debugger Thread" and its quit flag (read under its "TermMutex").
struct DebuggerThread {
    std::thread thread;
    std::mutex termMutex;
    bool quit = false;
};
// Null when no thread runs. The record has to outlive the thread, which reads the quit flag from
// it.
DebuggerThread* g_thread = nullptr;

// One slot of the breakpoint table. A null address marks a free slot, and an empty condition means
// that the breakpoint stops unconditionally.
struct Breakpoint {
    // The instruction word that stood at the address when the breakpoint was added; it is what
    // Breakpoint_RestoreAll writes back.
    uint32_t saved = 0;
    uint32_t* address = nullptr;
    std::vector<uint8_t> condition;
};
Breakpoint g_breakpoints[DEBUG_MAX_BREAKPOINTS];
// Whether the break words are in the code now (between services).
bool g_breakpointsApplied = false;

// ---- handed-out addresses ----
struct Handout {
    DebugHandoutKind kind;
    int32_t tableIndex;  // objects: the collector table index it had
    int32_t size;        // code: the body's size in bytes
};
// Keyed by address. An address sent by the debugger is looked up here first, so that one never
// handed out is refused without being read.
std::unordered_map<uint64_t, Handout> g_handouts;
constexpr size_t kMaxHandouts = 1u << 20;

void Send(zvSocket* connection, const std::vector<uint8_t>& bytes) {
    if (connection == nullptr || bytes.empty()) return;
    // A reply the socket cannot take completely is not retried.
    connection->Send(bytes.data(), static_cast<int>(bytes.size()));
}

// ---- socket-layer hooks ----
void OnConnected(zvSocket* client) {
    // The test for the same client lets a repeated call for the accepted connection through; only
    // a different socket is turned away.
    if (g_connection != nullptr && g_connection != client) {
        // One debugger at a time: a second one is turned away.
        DebugConsole->Output("Debugger: a second debugger connection was refused\n");
        client->Close();
        return;
    }
    g_connection = client;
    Debug_ForgetHandouts();
    g_debugNameLimit = -1;
    Debug_DestroyPingSocket();
    Debug_SetConnected(true);
}

void OnDisconnected(zvSocket* client) {
    // A client that was turned away can be reported here too, and its end must not tear down the
    // live session.
    if (client != g_connection) return;
    g_connection = nullptr;
    Debug_ForgetHandouts();
    // The original words go back into the code before the hold is lifted, so the game does not
    // resume into breakpoints that nobody is left to serve.
    Debug_ClearBreakpoints();
    Debug_SetPaused(false);
    Debug_SetConnected(false);
}

void OnPacket(zvSocket* client, const uint8_t* bytes, int32_t length) {
    if (client != g_connection) return;
    g_reply.clear();
    ProcessDebugPacket(client, g_reply, bytes, length);
}

// The error dialog's path while a debugger is connected: the text becomes
// the pending error and the game is held until the debugger resumes it.
bool TakeError(const char* text) {
    // False tells the caller that no debugger took the error, so it has to be shown some other
    // way.
    if (!g_connected) return false;
    g_pendingError = text != nullptr ? text : "";
    g_pendingErrorSet = true;
    Debug_AddConsoleLine(1, "Show error");
    // Blocks inside the error report until the debugger resumes or steps, the window asks to quit
    // or the server is gone.
    Debug_PausedLoop();
    return true;
}

void PollServer() {
    if (g_server != nullptr) g_server->Process();
}

void ThreadBody(DebuggerThread* record) {
    for (;;) {
        PollServer();
        {
            // The lock covers only the flag test and ends before the sleep, so Debug_StopThread
            // need not wait out the 16 ms to set the flag.
            std::lock_guard<std::mutex> hold(record->termMutex);
            if (record->quit) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
}

// Walks the word lengths of a body to see whether offset starts an instruction.
bool IsInstructionStart(const uint32_t* words, int32_t size, int32_t offset) {
    // Extra bytes after the instruction word, indexed by bits 16 to 19 and used only when bit 30
    // is set. Index 0 makes an instruction of 4 + 8 = 12 bytes, index 2 one of 8.
    static constexpr uint8_t kOperand[16] = {8, 4, 4, 8, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int32_t at = 0; at < size;) {
        if (at == offset) return true;
        // Stepping past the offset means that it points into an operand: after a 12-byte
        // instruction at 0 the walk goes to 12, so offset 4 is refused.
        if (at > offset) return false;
        uint32_t w = words[at / 4];
        // A patched-in break word does not tell the length of the instruction it covers, so the
        // saved word is measured instead.
        if (w == DEBUG_BREAK_WORD) Breakpoint_SavedWord(words + at / 4, &w);
        at += 4 + ((w & 0x40000000u) != 0 ? kOperand[(w >> 16) & 0xFu] : 0);
    }
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Handed-out addresses

void Debug_HandOut(const void* address, DebugHandoutKind kind) {
    if (address == nullptr) return;
    const auto key = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(address));
    // At the limit a new address is not recorded and will be refused when it comes back, but an
    // address already in the table can still be refreshed.
    if (g_handouts.size() >= kMaxHandouts && g_handouts.find(key) == g_handouts.end()) return;
    Handout h{kind, -1, 0};
    if (kind == HANDOUT_CODE) {
        // The size is taken from the loaded body that starts at this address. Without such a body
        // it stays 0, and Debug_TakeBackCodeWord then matches no address in it.
        for (CCode* c = Code_GetListHead(); c != nullptr; c = c->next)
            if (c->code != nullptr && c->code->code == address) h.size = c->code->size;
    } else {
        h.tableIndex = static_cast<const ZVObjectBase*>(address)->tableIndex;
    }
    g_handouts[key] = h;
}

// Turns an address from the debugger back into an object without reading through it. The collector
// slot recorded at hand-out must still hold an object at that very address; an empty slot or
// another object gives null.
ZVObjectBase* Debug_TakeBackObject(uint64_t address, DebugHandoutKind kind) {
    const auto it = g_handouts.find(address);
    if (it == g_handouts.end() || it->second.kind != kind || it->second.tableIndex < 0) return nullptr;
    ZVObjectBase* object = GC_TableSlot(it->second.tableIndex);
    if (object == nullptr || static_cast<uint64_t>(reinterpret_cast<uintptr_t>(object)) != address) return nullptr;
    // The address and slot may have been taken by a new object since, so its present kind is
    // compared with the kind that was handed out.
    const bool isArray = object->objectKind == OBJECT_KIND_ARRAY;
    if (isArray != (kind == HANDOUT_ARRAY)) return nullptr;
    return object;
}

uint32_t* Debug_TakeBackCodeWord(uint64_t address) {
    if ((address & 3) != 0) return nullptr;
    // The address may lie anywhere inside a body and not just at a key, so the bodies are searched
    // by range. With base 0x1000 and size 12, 0x1008 matches and 0x100C does not.
    for (const auto& [base, h] : g_handouts) {
        if (h.kind != HANDOUT_CODE || address < base || address >= base + static_cast<uint64_t>(h.size)) continue;
        // The code must still be loaded with the same words.
        for (CCode* c = Code_GetListHead(); c != nullptr; c = c->next) {
            if (c->code == nullptr || static_cast<uint64_t>(reinterpret_cast<uintptr_t>(c->code->code)) != base)
                continue;
            const auto offset = static_cast<int32_t>(address - base);
            // The body may have another size now than at hand-out, so the offset is tested against
            // the current one. Only the first word of an instruction is accepted, as a break word
            // over an operand would corrupt it.
            if (offset >= c->code->size || !IsInstructionStart(c->code->code, c->code->size, offset)) return nullptr;
            return const_cast<uint32_t*>(c->code->code) + offset / 4;
        }
        // The range matched, but no loaded body starts at that base any more.
        return nullptr;
    }
    return nullptr;
}

void Debug_ForgetHandouts() { g_handouts.clear(); }
int Debug_HandoutCount() { return static_cast<int>(g_handouts.size()); }

void Debug_Refuse(const char* what, uint64_t value) {
    DebugConsole->Output("Debugger: refused %s 0x%llx\n", what, static_cast<unsigned long long>(value));
}

namespace {
int g_droppedPackets = 0;
// Counts packets that were refused. Command 0 stands for a packet whose header was too short or
// did not match.
void Dropped(uint32_t command) {
    ++g_droppedPackets;
    DebugConsole->Output("Debugger: packet of command %u dropped\n", command);
}
}  // namespace

// ---------------------------------------------------------------------------
// The server

int Debug_OpenServer(int port) {
    // A second call opens nothing and ignores its argument: it returns the port already in use.
    if (g_server != nullptr) return g_server->listening != nullptr ? g_server->listening->port : -1;
    auto* server = new zvServer(false);
    if (server->Open(eSocketType_tcp, port, 1, true) != 0) {
        delete server;
        NormalConsole->Output("Debugger: cannot listen on 127.0.0.1 port %d\n", port);
        return -1;
    }
    g_server = server;
    // The hooks are set only after the port is open, so a failed attempt leaves them as they were
    // and can be repeated.
    g_networkHooks.debuggerConnected = OnConnected;
    g_networkHooks.debuggerDisconnected = OnDisconnected;
    g_networkHooks.debuggerPacket = OnPacket;
    g_pfnErrorDebugger = TakeError;
    g_reply.reserve(131072);
    NormalConsole->Output("Debugger listening on 127.0.0.1:%d\n", server->listening->port);
    return server->listening->port;
}

void Debug_CloseServer() {
    // The thread polls g_server, so it has to be finished before the server is deleted below. It
    // is stopped even when there is no server.
    Debug_StopThread();
    if (g_server == nullptr) return;
    if (g_connection != nullptr) {
        Breakpoint_RestoreAll();
        Breakpoint_ClearAll();
        // Cleared before the sockets are closed: a disconnect reported for this client then
        // returns early in OnDisconnected, as the session is already wound up here.
        g_connection = nullptr;
        g_connected = false;
        g_paused = false;
        Run_SetDebuggerWait(false);
    }
    for (zvSocket* member : g_server->clients.members)
        if (member != nullptr && member != g_server->listening) {
            member->Close();
            delete member;
        }
    // The list still holds pointers to the sockets deleted above, so it is emptied before the
    // server itself goes.
    g_server->clients.members.clear();
    delete g_server;
    g_server = nullptr;
    Debug_ForgetHandouts();
}

bool Debug_HasServer() { return g_server != nullptr; }
int Debug_ServerPort() {
    return g_server != nullptr && g_server->listening != nullptr ? g_server->listening->port : -1;
}

bool Debug_GameSpeedMode() { return g_gameSpeedOverride >= 0 ? g_gameSpeedOverride != 0 : Run_GetGameSpeedMode(); }
void Debug_SetGameSpeedOverride(int mode) { g_gameSpeedOverride = mode; }

// ---------------------------------------------------------------------------
// Dispatch

void ProcessDebugPacket(zvSocket* connection, std::vector<uint8_t>& reply, const uint8_t* packet, int32_t length) {
    // The header takes 16 bytes: the magic word at 0, the value 44 at 4 and the command at 12; a
    // payload starts at 16. A command with an answer builds it in reply, which is sent only when
    // its handler succeeds.
    reply.clear();
    if (packet == nullptr || length < 16) {
        Debug_Refuse("a packet shorter than its header, length", static_cast<uint64_t>(length < 0 ? 0 : length));
        Dropped(0);
        return;
    }
    uint32_t magic, second, command;
    // Copied out byte by byte, so the packet need not be aligned for 32-bit reads.
    std::memcpy(&magic, packet, 4);
    std::memcpy(&second, packet + 4, 4);
    std::memcpy(&command, packet + 12, 4);
    if (magic != DEBUG_MAGIC || second != 44) {
        Debug_Refuse("a packet with the header word", magic);
        Dropped(0);
        return;
    }
    DebugWriter w(reply);
    switch (static_cast<int32_t>(command)) {
        case DEBUG_CMD_GAME_DATA:
            if (Debug_SendGameData(reply)) Send(connection, reply);
            break;
        case DEBUG_CMD_PAUSE:
            // Only marks the game as held and returns. Waiting here would block the poll that has
            // to deliver the resume command.
            g_Profiler.SetPaused(true);
            g_paused = true;
            Run_SetDebuggerWait(true);
            g_debugStepSource = nullptr;
            g_debugStepLine = -1;
            break;
        case DEBUG_CMD_RESUME: Debug_SetPaused(false); break;
        case DEBUG_CMD_STEP: {
            DebugReader r(packet + 16, length - 16);
            const int32_t mode = r.S32();
            // Tested before any state changes, so a step packet without its mode leaves the game
            // held as it was.
            if (r.bad) {
                Debug_Refuse("a step without its mode, length", static_cast<uint64_t>(length));
                Dropped(command);
                return;
            }
            DebugVMRun run;
            if (g_debugVMHooks.current != nullptr && g_debugVMHooks.current(&run)) {
                // The line, source and call depth where the step starts are recorded before the
                // game is released, so they describe the held position.
                const LineTableEntry* entry = Debug_FindLineEntry(run.lineTable, run.position);
                g_debugStepLine = Debug_MapSourceLine(entry, run.source, nullptr);
                g_debugStepSource = run.source;
                g_debugStepDepth = run.totalDepth;
            } else {
                g_debugStepLine = -1;
                g_debugStepSource = nullptr;
                g_debugStepDepth = 0;
            }
            // Released by hand because Debug_SetPaused would clear the step line and source that
            // were just recorded.
            g_paused = false;
            Run_SetDebuggerWait(false);
            g_debugStepMode = mode;
            break;
        }
        case DEBUG_CMD_BREAKPOINTS:
            if (!Debug_SetBreakpoints(packet, length)) Dropped(command);
            break;
        case DEBUG_CMD_RESTART: {
            // Set first: Debug_Update applies the breakpoints right after this poll, and the flag
            // keeps them out until Debug_ApplyPendingBreakpoints runs.
            g_debugBreakpointsSuspended = true;
            Breakpoint_RestoreAll();
            Run_SetNewRoom(-200);
            const bool quiet = g_debugShellHooks.quiet != nullptr && g_debugShellHooks.quiet() != 0;
            if (Debug_GameSpeedMode() && !quiet) Debug_AddConsoleLine(2, "Game restarted");
            // A held game is let go, since the room change asked for above could not happen while
            // it waits.
            if (g_paused) Debug_SetPaused(false);
            break;
        }
        case DEBUG_CMD_MOUSE_INSTANCE:
            w.Header(DEBUG_CMD_MOUSE_INSTANCE);
            w.S32(g_mouseInstance);
            w.PatchLength();
            Send(connection, reply);
            break;
        case DEBUG_CMD_QUIT:
            // Only noted here. Debug_Update closes the server later, once the debugger has
            // disconnected.
            g_quitRequested = true;
            NormalConsole->Output("Got Debugger quit command\n");
            break;
        case DEBUG_CMD_DEBUG_INFO:
            if (Debug_SendZVDebug(reply)) Send(connection, reply);
            break;
        case DEBUG_CMD_STATUS:
        case DEBUG_CMD_INSTANCES:
        case DEBUG_CMD_STRUCTS:
        case DEBUG_CMD_WATCHES:
        case DEBUG_CMD_GAME_STATE:
        case DEBUG_CMD_ARRAYS:
        case DEBUG_CMD_DS_PAGES:
        case DEBUG_CMD_BUFFERS:
        case DEBUG_CMD_DS_SET:
        case DEBUG_CMD_PIXELS:
        case DEBUG_CMD_BATCH:
            if (Debug_ProcessReadPacket(static_cast<int32_t>(command), reply, packet, length)) {
                Send(connection, reply);
            } else {
                // The handler may have written part of an answer before it refused the packet;
                // that part is discarded.
                reply.clear();
                Dropped(command);
            }
            break;
        default:
            NormalConsole->Output("ProcessDebugPacket called with unknown command %d\n", static_cast<int32_t>(command));
            break;
    }
}

// ---------------------------------------------------------------------------
// Service

namespace {
// Records which instance was clicked. Only the change from up to down counts, the first hit in
// list order wins, and a press that hits nothing leaves -1.
void MouseProbe() {
    if (g_debugShellHooks.mouseLeftDown == nullptr) return;
    float x = 0, y = 0;
    const bool down = g_debugShellHooks.mouseLeftDown(&x, &y);
    if (down == g_lastMouseDown) return;
    g_lastMouseDown = down;
    if (!down) return;
    g_mouseInstance = -1;
    const InstanceArray& list = Instance_GetActiveList();
    for (int i = 0; i < list.count; ++i) {
        CInstance* inst = list.items[i];
        // Instances with bit 0, 1 or 20 of the flags set are passed over, as are empty list items.
        if (inst == nullptr || (inst->instanceFlags & 0x100003u) != 0) continue;
        if (inst->CollisionPoint(x, y, true)) {
            g_mouseInstance = inst->id;
            return;
        }
    }
}
}  // namespace

int32_t Debug_MouseInstance() { return g_mouseInstance; }

void Debug_Update() {
    if (g_server == nullptr) return;
    g_lastService = Timing_Time();
    // Packet handlers read and write the code, so the words are restored, the server is polled and
    // only then are the breakpoints applied again.
    Breakpoint_RestoreAll();
    PollServer();
    Breakpoint_ApplyAll();
    // (The start-up wait for a debugger is never set in this runtime.)
    if (g_paused) MouseProbe();
    if (!g_paused) {
        if (Debug_GameSpeedMode()) {
            // Once DEBUG_MAX_FRAME_SAMPLES are stored, later samples are dropped until
            // Debug_WriteLinkStatus empties the list.
            if (static_cast<int>(g_samples.size()) < DEBUG_MAX_FRAME_SAMPLES) g_samples.push_back(g_frameRate);
        } else {
            g_sampleSum += g_frameRate;
            ++g_sampleCount;
        }
    }
    // Waits for the disconnect, so the session that sent the quit command ends before its server
    // is removed.
    if (!g_connected && g_quitRequested) {
        NormalConsole->Output("Killing debug server\n");
        g_quitRequested = false;
        Debug_CloseServer();
    }
}

// Keeps the caller here and serves the debugger until the game may go on. Returns 1 when a step
// was asked for and 0 after a resume, a window quit or the loss of the server.
int Debug_PausedLoop() {
    g_debugBreakRequest = false;
    g_paused = true;
    Run_SetDebuggerWait(true);
    g_Profiler.SetPaused(true);
    bool quit = false;
    do {
        MouseProbe();
        g_lastService = Timing_Time();
        if (g_debugShellHooks.pumpMessages != nullptr && g_debugShellHooks.pumpMessages()) quit = true;
        PollServer();
        // Tested straight after the poll that may have delivered the step, before another wait.
        if (g_debugStepMode >= 0) return 1;
        // Without a server no resume command can arrive, so waiting on would never end.
        if (g_server == nullptr) break;
        // Waits briefly for the debugger instead of spinning.
        if (g_paused && !quit) Timing_Sleep(1000, false);
    } while (g_paused && !quit);
    return 0;
}

// Either direction forgets the position a step started from, so a later step has to record it
// anew.
void Debug_SetPaused(bool paused) {
    g_Profiler.SetPaused(paused);
    g_paused = paused;
    Run_SetDebuggerWait(paused);
    g_debugStepLine = -1;
    g_debugStepSource = nullptr;
    if (!paused && g_debugShellHooks.bringToFront != nullptr) g_debugShellHooks.bringToFront();
}
bool Debug_IsPaused() { return g_paused; }

void Debug_SetConnected(bool connected) {
    g_connected = connected;
    if (connected) {
        NormalConsole->Output("Debugger connected\n");
    } else {
        NormalConsole->Output("Debugger disconnected\n");
        // Disconnecting turns frame limiting on and the profiler off, whatever the session had
        // left them at.
        Run_Pacing().frameLimiting = true;
        g_Profiler.Enable(false);
    }
}
bool Debug_IsConnected() { return g_connected; }

void Debug_StartThread() {
    // Done before the test for a running thread, so a repeated call still pauses the profiler but
    // starts no second thread.
    g_Profiler.SetPaused(true);
    if (g_thread != nullptr) return;
    g_debugBreakRequest = false;
    g_thread = new DebuggerThread();
    g_thread->thread = std::thread(ThreadBody, g_thread);
}

void Debug_StopThread() {
    if (g_thread != nullptr) {
        {
            // The lock is released before the join: ThreadBody takes the same mutex to read the
            // flag, and holding it here would leave both waiting.
            std::lock_guard<std::mutex> hold(g_thread->termMutex);
            g_thread->quit = true;
        }
        // Joined first: the thread's disconnect handling touches the profiler too.
        g_thread->thread.join();
        delete g_thread;
        g_thread = nullptr;
    }
    // Reached with or without a thread, so each call leaves the profiler running.
    g_Profiler.SetPaused(false);
}
bool Debug_ThreadRunning() { return g_thread != nullptr; }

void Debug_AddConsoleLine(int kind, const char* format, ...) {
    // Without a debugger server nothing will ever read the queue.
    if (g_server == nullptr) return;
    if (static_cast<int>(g_lines.size()) >= DEBUG_MAX_CONSOLE_LINES) {
        g_linesLost = true;
        return;
    }
    // Text longer than 511 characters is cut there by vsnprintf, which keeps the last byte for the
    // terminator.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (g_lines.capacity() == 0) g_lines.reserve(64);
    g_lines.push_back({static_cast<uint16_t>(kind), text});
}

void Debug_AppendConsoleText(const char* text) {
    if (text == nullptr) return;
    std::lock_guard<std::mutex> hold(g_textMutex);
    g_consoleTextMade = true;
    // A text that does not fit is dropped whole; what was gathered before it stays, and a shorter
    // one may still fit later.
    if (g_consoleText.size() + std::strlen(text) > DEBUG_CONSOLE_TEXT_SIZE - 2) return;
    g_consoleText += text;
}

void Debug_DestroyPingSocket() {
    // The ping is never set up in this runtime; the index stays -1.
    if (g_pingSocket >= 0) {
        NormalConsole->Output("DebuggerDestroyIPSocket %d\n", g_pingSocket);
        g_pingSocket = -1;
    }
    g_pinging = false;
}

void Debug_ApplyPendingBreakpoints() {
    if (g_server != nullptr && g_debugBreakpointsSuspended) {
        // Cleared first, because Breakpoint_ApplyAll returns at once while the flag is set.
        g_debugBreakpointsSuspended = false;
        Breakpoint_ApplyAll();
    }
}

void Debug_ClearBreakpoints() { Breakpoint_ClearAll(); }

void Debug_SetFrameRate(float fps) { g_frameRate = fps; }

// Writes the frame rates in the form of the current mode and starts the next measuring period, so
// each sample is reported once.
void Debug_WriteLinkStatus(DebugWriter& w) {
    if (Debug_GameSpeedMode()) {
        w.U32(static_cast<uint32_t>(g_samples.size()));
        for (float s : g_samples) w.F32(s);
        w.S32(Run_GetMeasuredFps());
        g_samples.clear();
    } else {
        // The average is cut to a whole number: a sum of 119.5 over 2 frames is 59.75 and goes out
        // as 59. No frames give 0 instead of a division by zero.
        w.S32(g_sampleCount > 0 ? static_cast<int32_t>(g_sampleSum / static_cast<float>(g_sampleCount)) : 0);
        g_sampleSum = 0;
        g_sampleCount = 0;
    }
}

void Debug_WriteConsoleLines(DebugWriter& w) {
    w.U16(static_cast<uint16_t>(g_lines.size()));
    for (const ConsoleLine& line : g_lines) {
        w.U16(line.kind);
        w.String(line.text.c_str());
    }
    g_lines.clear();
    g_linesLost = false;
}

void Debug_WritePendingError(DebugWriter& w) {
    w.String(g_pendingErrorSet ? g_pendingError.c_str() : "");
    g_pendingError.clear();
    g_pendingErrorSet = false;
}

void Debug_WriteConsoleText(DebugWriter& w) {
    // One lock covers both the write and the clear, so text that another thread appends in between
    // cannot be lost.
    std::lock_guard<std::mutex> hold(g_textMutex);
    w.String(g_consoleText.c_str());
    g_consoleText.clear();
}

// ---------------------------------------------------------------------------
// Breakpoints

void Breakpoint_ResetTable() {
    // Forgets the slots without writing the saved words back, so words that are patched in must be
    // restored first, as Breakpoint_ClearAll does.
    for (Breakpoint& b : g_breakpoints) b = Breakpoint{};
    g_breakpointsApplied = false;
}
// A breakpoint leaves the code as it was, even when it goes while its word
// is patched in (a disconnect served by the debugger thread).
void Breakpoint_ClearAll() {
    Breakpoint_RestoreAll();
    Breakpoint_ResetTable();
}

// Returns true when the address has a breakpoint afterwards. An address already in the table keeps
// its first entry: a second one could save the break word as if it were the original.
bool Breakpoint_Add(uint32_t* address, int32_t conditionSize, const uint8_t* condition) {
    for (const Breakpoint& b : g_breakpoints)
        if (b.address == address) return true;
    for (Breakpoint& b : g_breakpoints) {
        if (b.address != nullptr) continue;
        b.address = address;
        // Saved before the break word is written over it; the other order would lose the
        // instruction.
        b.saved = *address;
        if (g_breakpointsApplied) *address = DEBUG_BREAK_WORD;
        // A size of 0 or less stores an empty condition, which stops each time.
        b.condition.assign(condition, condition + (conditionSize > 0 ? conditionSize : 0));
        return true;
    }
    return false;  // the table is full: dropped
}

void Breakpoint_Remove(uint32_t* address) {
    for (Breakpoint& b : g_breakpoints)
        if (b.address == address) {
            if (g_breakpointsApplied) *b.address = b.saved;
            b = Breakpoint{};
        }
}

// May be repeated: the originals were saved when the breakpoints were added, so writing the break
// word again loses nothing.
void Breakpoint_ApplyAll() {
    if (g_debugBreakpointsSuspended) return;
    for (Breakpoint& b : g_breakpoints)
        if (b.address != nullptr) *b.address = DEBUG_BREAK_WORD;
    g_breakpointsApplied = true;
}

void Breakpoint_RestoreAll() {
    for (int i = DEBUG_MAX_BREAKPOINTS - 1; i >= 0; --i)
        if (g_breakpoints[i].address != nullptr) *g_breakpoints[i].address = g_breakpoints[i].saved;
    g_breakpointsApplied = false;
}

bool Breakpoint_AreApplied() { return g_breakpointsApplied; }

int Breakpoint_Count() {
    int n = 0;
    for (const Breakpoint& b : g_breakpoints) n += b.address != nullptr ? 1 : 0;
    return n;
}

// Lets code that meets a break word see the instruction under it. When the address has no
// breakpoint the caller's word is left alone.
bool Breakpoint_SavedWord(const uint32_t* address, uint32_t* word) {
    for (const Breakpoint& b : g_breakpoints)
        if (b.address == address) {
            *word = b.saved;
            return true;
        }
    return false;
}

bool Debug_EvaluateCondition(const std::vector<uint8_t>& condition);

// Handles a hit and returns the word that belongs at the address, for the caller to go on with.
uint32_t Debug_AtBreakpoint(const uint32_t* address) {
    uint32_t original = 0;
    const Breakpoint* entry = nullptr;
    for (const Breakpoint& b : g_breakpoints)
        if (b.address == address) entry = &b;
    if (entry == nullptr) return *address;  // not ours: the word as it stands
    original = entry->saved;
    // Copied, as the original word is, because packets served while the game is held may remove or
    // replace this table entry.
    const std::vector<uint8_t> condition = entry->condition;
    // The condition is evaluated and the debugger served with the original words in the code.
    Breakpoint_RestoreAll();
    const bool stop = condition.empty() || Debug_EvaluateCondition(condition);
    if (stop && g_connected) {
        // A step mode left from before would make Debug_PausedLoop return after its first poll.
        g_debugStepMode = -1;
        Debug_PausedLoop();
    }
    Breakpoint_ApplyAll();
    return original;
}

// ---------------------------------------------------------------------------

DebugLinkState Debug_GetState() {
    DebugLinkState s{};
    s.frameSamples = static_cast<int>(g_samples.size());
    s.frameSum = g_sampleSum;
    s.frameCount = g_sampleCount;
    s.consoleLines = static_cast<int>(g_lines.size());
    s.linesLost = g_linesLost;
    {
        std::lock_guard<std::mutex> hold(g_textMutex);
        s.consoleTextLength = static_cast<int>(g_consoleText.size());
    }
    s.quitRequested = g_quitRequested;
    s.handouts = Debug_HandoutCount();
    s.droppedPackets = g_droppedPackets;
    return s;
}

// Puts the session's counters, queues, step state and breakpoints back to their start values. It
// leaves the server, the connection and the thread alone.
void Debug_ResetForTest() {
    // Restored before the table is emptied, as the saved words are gone after that.
    Breakpoint_RestoreAll();
    Breakpoint_ResetTable();
    Debug_ForgetHandouts();
    g_samples.clear();
    g_sampleSum = 0;
    g_sampleCount = 0;
    g_lines.clear();
    g_linesLost = false;
    {
        std::lock_guard<std::mutex> hold(g_textMutex);
        g_consoleText.clear();
    }
    g_quitRequested = false;
    g_droppedPackets = 0;
    g_paused = false;
    g_debugStepMode = -1;
    g_debugStepLine = -1;
    g_debugStepSource = nullptr;
    g_debugStepDepth = 0;
    g_debugBreakpointsSuspended = false;
    g_debugBreakpointsReceived = false;
    g_debugNameLimit = -1;
    g_mouseInstance = -1;
    g_lastMouseDown = false;
}
