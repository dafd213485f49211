// The remote debugger link: a debugger on this machine connects over TCP to
// a debugger server (a socket-layer server opened with the debugger flag,
// listening on 127.0.0.1 only, and only when the command line asks for one),
// asks for the game's state, sets breakpoints and watches, pauses, steps,
// resumes and restarts the game. Without a server nothing listens, the
// per-frame service returns at once and no debugger is ever connected.
//
// Packets: u32 0xBE11C0DE, u32 44, u32 total length, u32 command, payload;
// replies: u32 0xBE11C0DE, u32 total length, u32 command, body (little-endian).
// Every address, offset, index and size a packet carries is checked before it
// is used: struct, array and code addresses are accepted only when this
// connection was sent them and the object or code is still there; anything
// else drops the packet with a console line.
#pragma once
#include <cstdint>
#include <vector>

#include "core/Code_Main.h"

class zvSocket;
class ZVObjectBase;
struct VMBuffer;

enum DebugCommand : int32_t {
    DEBUG_CMD_STATUS = 1,
    DEBUG_CMD_GAME_DATA = 2,
    DEBUG_CMD_PAUSE = 3,
    DEBUG_CMD_RESUME = 4,
    DEBUG_CMD_STEP = 6,
    DEBUG_CMD_INSTANCES = 7,
    DEBUG_CMD_STRUCTS = 8,
    DEBUG_CMD_BREAKPOINTS = 9,
    DEBUG_CMD_WATCHES = 10,
    DEBUG_CMD_GAME_STATE = 11,
    DEBUG_CMD_ARRAYS = 12,
    DEBUG_CMD_DS_PAGES = 13,
    DEBUG_CMD_RESTART = 14,
    DEBUG_CMD_MOUSE_INSTANCE = 15,
    DEBUG_CMD_BUFFERS = 16,
    DEBUG_CMD_DS_SET = 17,
    DEBUG_CMD_PIXELS = 18,
    DEBUG_CMD_BATCH = 19,
    DEBUG_CMD_QUIT = 20,
    DEBUG_CMD_DEBUG_INFO = 21,
};

constexpr uint32_t DEBUG_MAGIC = 0xBE11C0DEu;
constexpr uint32_t DEBUG_BREAK_WORD = 0xFFFF0000u;
constexpr int DEBUG_MAX_BREAKPOINTS = 256;
constexpr int DEBUG_MAX_FRAME_SAMPLES = 128;
constexpr int DEBUG_MAX_CONSOLE_LINES = 4096;
constexpr int DEBUG_CONSOLE_TEXT_SIZE = 32768;
constexpr int DEBUG_RENDER_STATE_WORDS = 38;

// ---- what the link asks of the layers above and beside it ----
// The running bytecode (filled in by the interpreter when it is linked).
struct DebugVMRun {
    const uint32_t* words = nullptr;  // the code's instruction words
    int32_t position = 0;             // byte position of the current instruction
    ZVObjectBase* self = nullptr;
    ZVObjectBase* other = nullptr;
    ZVObjectBase* locals = nullptr;
    VMBuffer* lineTable = nullptr;
    const char* source = nullptr;
    int32_t totalDepth = 0;  // sum over the run chain of (call depth + 1)
    RValue* args = nullptr;
    int32_t argc = 0;
};
// One record of the call stack: a call frame of a run (the caller's state
// it saved), or, for the runs outside the current one, the run's own state
// (a context record).
struct DebugVMFrameInfo {
    bool contextRecord = false;
    const uint32_t* words = nullptr;  // the body's instruction words
    int32_t position = 0;             // byte position in the body
    ZVObjectBase* self = nullptr;
    ZVObjectBase* other = nullptr;
    const RValue* args = nullptr;  // on the run's VM stack
    int32_t argc = 0;
    ZVObjectBase* locals = nullptr;
};
constexpr int DEBUG_MAX_CALL_FRAMES = 100;  // call frames listed per run
struct DebugVMHooks {
    // The innermost run; false when no bytecode runs. Unset: false.
    bool (*current)(DebugVMRun* out) = nullptr;
    // Runs checked watch code with the current run's self, other and locals
    // (or a scratch instance), errors suppressed. False when an error
    // happened. Unset: false.
    bool (*evaluate)(const uint32_t* words, int32_t size, RValue* result) = nullptr;
    // The run chain from the current run outwards: for every run but the
    // current one its context record, then up to DEBUG_MAX_CALL_FRAMES of
    // its call frames from the innermost. Unset: none.
    void (*callStack)(std::vector<DebugVMFrameInfo>* out) = nullptr;
};
extern DebugVMHooks g_debugVMHooks;

// What the shell and graphics give the link (filled in when the server opens).
struct DebugShellHooks {
    // The loaded debug-information file, or null. Unset: null.
    const uint8_t* (*debugInfo)(int32_t* size) = nullptr;
    // The left mouse button's state and the mouse in room coordinates. Unset: up.
    bool (*mouseLeftDown)(float* roomX, float* roomY) = nullptr;
    // Pumps the main window's messages; true when a quit message arrived. Unset: false.
    bool (*pumpMessages)() = nullptr;
    // Brings the main window to the front (resume outside full screen). Unset: nothing.
    void (*bringToFront)() = nullptr;
    // Non-zero when the data file asks for quiet output. Unset: 0.
    int (*quiet)() = nullptr;
    // RGBA8 pixels of a texture (isTexture) or a surface; false when there is
    // none. Unset: false.
    bool (*readPixels)(int32_t id, bool isTexture, int32_t* textureIndex, int32_t* surfaceId, uint32_t* width,
                       uint32_t* height, std::vector<uint8_t>* pixels) = nullptr;
    // The render-state block of the game-state reply: the render-state
    // manager's 35 current values (ids 1 to 35), the draw colour, the draw
    // alpha (its byte, 0 to 255) and 0. Unset: no block.
    void (*renderState)(uint32_t words[DEBUG_RENDER_STATE_WORDS]) = nullptr;
    // The resources: the index of every texture slot in use, and every
    // surface as (id, texture index). Unset: none.
    void (*resources)(std::vector<int32_t>* textures, std::vector<int32_t>* surfaceIdsAndTextures) = nullptr;
};
extern DebugShellHooks g_debugShellHooks;

// ---- the link ----
// Opens the debugger server on 127.0.0.1 at port (0: a free port); returns
// the port, or -1 when it cannot listen. One debugger at a time.
int Debug_OpenServer(int port);
// Closes the server and its connection (shutdown, tests).
void Debug_CloseServer();
bool Debug_HasServer();
int Debug_ServerPort();

// Dispatches one received packet; the reply goes to the connection (none
// when it is null, as for the fuzzer) and stays in reply.
void ProcessDebugPacket(zvSocket* connection, std::vector<uint8_t>& reply, const uint8_t* packet, int32_t length);
// The per-frame service (end of every main-loop iteration).
void Debug_Update();
// Runs the link while the game is held: 1 when a step was requested, 0 when
// resumed or ended.
int Debug_PausedLoop();
void Debug_SetPaused(bool paused);
bool Debug_IsPaused();
void Debug_SetConnected(bool connected);
bool Debug_IsConnected();
// The "Debugger Thread" around modal dialogs (only when connected).
void Debug_StartThread();
void Debug_StopThread();
bool Debug_ThreadRunning();
void Debug_AddConsoleLine(int kind, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Debug_AppendConsoleText(const char* text);
void Debug_DestroyPingSocket();
void Debug_ApplyPendingBreakpoints();
void Debug_ClearBreakpoints();
// Records the frame rate sample of a frame (the overlay's measurement).
void Debug_SetFrameRate(float fps);

// ---- step and break state (read by the interpreter) ----
extern int32_t g_debugStepMode;  // -1 none, 0 in, 1 over, 2 out
extern int32_t g_debugStepLine;
extern const char* g_debugStepSource;
extern int32_t g_debugStepDepth;
extern bool g_debugBreakRequest;
extern bool g_debugBreakpointsSuspended;

// ---- breakpoints ----
void Breakpoint_ResetTable();
void Breakpoint_ClearAll();
// Address of an instruction word of loaded code (checked by the caller).
bool Breakpoint_Add(uint32_t* address, int32_t conditionSize, const uint8_t* condition);
void Breakpoint_Remove(uint32_t* address);
void Breakpoint_ApplyAll();
void Breakpoint_RestoreAll();
int Breakpoint_Count();
// Whether the break words are patched into the code right now.
bool Breakpoint_AreApplied();
// The word a breakpoint replaced at address, or false when none is set there.
bool Breakpoint_SavedWord(const uint32_t* address, uint32_t* word);
// The interpreter met the break word at address: decides whether to stop
// (the condition, if any), puts the code back, runs the paused loop when it
// stops and a debugger is connected, patches the breakpoints in again, and
// returns the instruction word to execute in place of the break word.
uint32_t Debug_AtBreakpoint(const uint32_t* address);

// The watch string table's entry while a watch is evaluated, else null.
const char* Debug_WatchString(int32_t index);

// ---- test and fuzzing access ----
struct DebugLinkState {
    int frameSamples;
    float frameSum;
    int frameCount;
    int consoleLines;
    bool linesLost;
    int consoleTextLength;
    bool quitRequested;
    int handouts;
    int droppedPackets;  // requests refused whole
};
DebugLinkState Debug_GetState();
// Forgets every buffer, breakpoint and handed-out address (tests, fuzzing).
void Debug_ResetForTest();
// Game-speed mode as the link sees it (tests set it without a game).
void Debug_SetGameSpeedOverride(int mode);  // -1: the frame loop's mode
