// The profiler: a call tree of timed sections (builtins, code objects and
// named runtime sections) with call counts and microsecond totals, the
// profiler's own time taken out of every figure. The tree is dumped to a text
// file ("-profiledump") or captured per frame for the remote debugger. One
// global instance; main thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

enum ProfileGroup : uint32_t {
    PROFILE_BUILTIN = 0,  // index: builtin-function table index
    PROFILE_CODE = 1,     // index: code index
    PROFILE_SECTION = 6,  // index: ProfileSectionNames
};

enum ProfileSection : uint32_t {
    PROFILE_HANDLE_COLLISION = 0,
    PROFILE_ROOM_SPEED_SYNC = 20,
    PROFILE_DO_A_STEP = 21,
};
extern const char* const ProfileSectionNames[27];

// What the profiler reads of the layers above core; the runtime library fills it in.
struct ProfilerHooks {
    const char* (*builtinName)(int index) = nullptr;  // null when out of range
    int (*builtinCount)() = nullptr;
    // The code objects' names by code index (empty where none); read at the first dump.
    void (*codeNames)(std::vector<std::string>& out) = nullptr;
    // Maps a bare file name into the save area; false keeps the name.
    bool (*mapToSaveArea)(char* out, size_t size, const char* name) = nullptr;
    const char* (*dataFilePath)() = nullptr;
    bool (*gameSpeedMode)() = nullptr;
};
extern ProfilerHooks g_profilerHooks;

struct ProfileNode {
    uint32_t id;  // group << 28 | index
    uint64_t calls;
    uint64_t total;
    int32_t firstChild;
    int32_t nextSibling;
    uint32_t frameTime;
};

struct ProfileMarker {
    uint32_t group, index, node;
    int64_t start;
};

class Profiler {
public:
    void Init(const char* dumpFile, int intervalSeconds);
    bool Enable(bool on);
    void SetPaused(bool paused);
    void StartFrame();
    void EndFrame();
    void BeginStep();
    void EndStep();
    void Begin(uint32_t group, uint32_t index);
    void End();
    void DumpToFile();
    void DumpOnExit();
    // Appends the profile packet (little-endian) to out.
    void SendToDebugger(std::vector<uint8_t>& out);
    void Shutdown();

    bool initialised = false, enabled = false, paused = false, inFrame = false, capture = false, dumpToFile = false;
    std::string dumpFile;
    int32_t interval = 0;
    int32_t frames = 0;
    int64_t overhead = 0;
    int64_t frameStart = 0, totalFrameTime = 0, intervalSum = 0;
    int64_t stepStart = 0, totalStepTime = 0, lastStepTime = 0;
    int64_t lastDump = -1;
    uint32_t currentNode = 0;
    std::vector<ProfileNode> nodes;
    std::vector<ProfileMarker> markers;
    std::vector<int32_t> captureBuffer;
    std::vector<std::string> codeNames;
    bool codeNamesBuilt = false;

private:
    uint32_t FindOrAddNode(uint32_t group, uint32_t index);
    void ResetTree();
    std::string RowName(uint32_t id) const;
};

extern Profiler g_Profiler;
// Whether Begin and End are to be called at all.
extern bool g_ProfilerActive;
// The profiler's overhead in the previous frame, for the frame limiter.
extern int64_t g_ProfilerLastOverhead;

// Closes the innermost section when its scope ends (normally or by an
// exception) and the profiler is active then. It does not remember whether
// its Begin ran: callers test g_ProfilerActive before Begin.
struct ProfileScope {
    ProfileScope() = default;
    ~ProfileScope() {
        if (g_ProfilerActive) g_Profiler.End();
    }
    ProfileScope(const ProfileScope&) = delete;
    ProfileScope& operator=(const ProfileScope&) = delete;
};
