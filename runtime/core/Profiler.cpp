/*
 * Measures how long nested sections of a frame take and collects the figures in a call tree.
 * StartFrame makes profiling active, pairs of Begin and End walk down and up the tree by way of a
 * marker stack, and EndFrame adds up the frame. Time spent in Begin itself is gathered in overhead
 * and taken out of the measured times. The totals leave as a text table written to a file or as a
 * byte block for the debugger, after which the counts start afresh. Init must come before Begin
 * because it creates the root node.
 */
#include "core/Profiler.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/Console.h"
#include "core/Timing.h"

// Indexed by section number, so the order is fixed; RowName checks against the same 27 before it
// reads an entry.
const char* const ProfileSectionNames[27] = {
    "HandleCollision", "Collision_Instance", "Compute_BoundingBox", "PreciseCollision", "HandleStep",
    "HandleInstanceMovement", "PhysicsWorldUpdate", "UpdateActiveLists", "HandleAlarm", "HandleMouse",
    "HandleOther", "ParticleSystem_UpdateAll", "DrawRoom", "DrawTheRoom", "GraphicsFlush",
    "SpriteDraw", "SpriteDrawSimple", "SoundTick", "ProcessMessages", "Mainloop_Process",
    "RoomSpeedSync", "DoAStep", "RoundTrip", "ProfileCode", "TickDebugger",
    "Start_Frame", "End_Frame",
};

ProfilerHooks g_profilerHooks;
Profiler g_Profiler;
// Among the methods here only StartFrame turns this on; Enable and SetPaused can turn it off at
// once.
bool g_ProfilerActive = false;
int64_t g_ProfilerLastOverhead = 0;

namespace {

constexpr const char* kPlatformNames[19] = {
    "Win32", "MacOSX", "PSP", "iOS", "Android", "Symbian", "Linux", "WindowsPhone", "Tizen", "Windows8Native",
    "WiiU", "3DS", "PSVita", "BB10", "PS4", "XboxOne", "PS3", "Xbox360", "Windows UWP",
};
// The operating-system type this runtime reports.
constexpr int kPlatformType = 0;

// A link of -1 means no child or no sibling. FindOrAddNode also uses this as the blank for new
// nodes.
ProfileNode RootNode() { return ProfileNode{0, 0, 0, -1, -1, 0}; }

// Packs group and index into one decimal number: group 2, index 37 gives 200037.
uint32_t IdCode(uint32_t id) { return (id >> 28) * 100000u + (id & 0x0FFFFFFFu); }

template <class T>
void Put(std::vector<uint8_t>& out, T value) {
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

}  // namespace

void Profiler::ResetTree() {
    nodes.clear();
    nodes.reserve(128);
    nodes.push_back(RootNode());
    markers.clear();
    markers.reserve(10);
    currentNode = 0;
}

void Profiler::Init(const char* file, int intervalSeconds) {
    initialised = true;
    dumpToFile = file != nullptr;
    // Per-frame capture needs the absence of a dump file, and stays off when the gameSpeedMode
    // hook reports true.
    capture = file == nullptr && !(g_profilerHooks.gameSpeedMode != nullptr && g_profilerHooks.gameSpeedMode());
    frames = 0;
    overhead = 0;
    frameStart = totalFrameTime = intervalSum = 0;
    stepStart = totalStepTime = lastStepTime = 0;
    lastDump = -1;
    interval = intervalSeconds;
    ResetTree();
    g_ProfilerActive = false;
    captureBuffer.clear();
    if (capture) captureBuffer.reserve(0x8000);
    codeNames.clear();
    codeNamesBuilt = false;
    if (file != nullptr) {
        enabled = true;
        dumpFile = file;
        // Only a name without a slash is mapped; if the mapping fails, the name is used as given.
        if (std::strchr(file, '/') == nullptr && g_profilerHooks.mapToSaveArea != nullptr) {
            char mapped[1024];
            if (g_profilerHooks.mapToSaveArea(mapped, sizeof mapped, file)) dumpFile = mapped;
        }
    }
}

bool Profiler::Enable(bool on) {
    enabled = on;
    if (!on) g_ProfilerActive = false;
    // Enable(true) leaves the active flag as it is; the next StartFrame sets it.
    return g_ProfilerActive;
}

void Profiler::SetPaused(bool p) {
    paused = p;
    if (p) g_ProfilerActive = false;
}

void Profiler::StartFrame() {
    if (!enabled || paused) {
        g_ProfilerActive = false;
        // Zero marks that there is no previous frame, so time spent disabled or paused is not
        // counted in intervalSum.
        frameStart = 0;
        return;
    }
    g_ProfilerActive = true;
    g_ProfilerLastOverhead = overhead;
    inFrame = true;
    overhead = 0;
    markers.clear();
    currentNode = 0;
    const int64_t now = Timing_Time();
    if (frameStart != 0) intervalSum += now - frameStart;
    frameStart = now;
}

uint32_t Profiler::FindOrAddNode(uint32_t group, uint32_t index) {
    const uint32_t id = group << 28 | (index & 0x0FFFFFFFu);
    int32_t last = -1;
    // Only the children of the current node are searched, so the same id under two parents gets
    // two nodes.
    for (int32_t n = nodes[currentNode].firstChild; n >= 0; n = nodes[static_cast<size_t>(n)].nextSibling) {
        if (nodes[static_cast<size_t>(n)].id == id) return static_cast<uint32_t>(n);
        last = n;
    }
    // Links are indices, not pointers, so they stay valid when the vector moves its nodes.
    if (nodes.size() + 1 >= nodes.capacity()) nodes.reserve(nodes.capacity() * 2);
    ProfileNode node = RootNode();
    node.id = id;
    nodes.push_back(node);
    const int32_t added = static_cast<int32_t>(nodes.size() - 1);
    if (last < 0) nodes[currentNode].firstChild = added;
    else nodes[static_cast<size_t>(last)].nextSibling = added;
    return static_cast<uint32_t>(added);
}

void Profiler::Begin(uint32_t group, uint32_t index) {
    const int64_t t0 = Timing_Time();
    const uint32_t node = FindOrAddNode(group, index);
    currentNode = node;
    if (markers.size() == markers.capacity()) markers.reserve(markers.capacity() + 10);
    // The start is stored net of the overhead so far. With t0 = 1000, overhead 20 and t1 = 1003,
    // start is 980 and overhead becomes 23; an End at 1103 then gives 1103 - 23 - 980 = 100, the
    // time since t1.
    markers.push_back(ProfileMarker{group, index, node, t0 - overhead});
    const int64_t t1 = Timing_Time();
    overhead += t1 - t0;
}

void Profiler::End() {
    if (markers.empty()) return;
    const int64_t now = Timing_Time();
    const ProfileMarker m = markers.back();
    markers.pop_back();
    const uint32_t elapsed = static_cast<uint32_t>((now - overhead) - m.start);
    ProfileNode& node = nodes[m.node];
    node.calls += 1;
    node.total += elapsed;
    node.frameTime += elapsed;
    // Back to the parent: the marker below on the stack, or the root when none is left.
    currentNode = markers.empty() ? 0 : markers.back().node;
}

void Profiler::BeginStep() {
    stepStart = Timing_Time() - overhead;
    lastStepTime = 0;
    Begin(PROFILE_SECTION, PROFILE_DO_A_STEP);
}

void Profiler::EndStep() {
    // Pops the top marker, so sections opened since BeginStep must already be closed.
    End();
    const int64_t d = Timing_Time() - (overhead + stepStart);
    totalStepTime += d;
    lastStepTime = d;
}

void Profiler::EndFrame() {
    // Cleared even when profiling went off during the frame, because SendToDebugger sends no data
    // while it is set.
    inFrame = false;
    if (!g_ProfilerActive) return;
    const int64_t now = Timing_Time();
    ++frames;
    const int64_t frameTime = now - overhead - frameStart;
    totalFrameTime += frameTime;
    if (capture) {
        captureBuffer.push_back(static_cast<int32_t>(frameTime));
        captureBuffer.push_back(static_cast<int32_t>(lastStepTime));
        captureBuffer.push_back(static_cast<int32_t>(nodes.size()));
        if (nodes.size() > 1)
            for (ProfileNode& n : nodes) {
                captureBuffer.push_back(static_cast<int32_t>(IdCode(n.id)));
                captureBuffer.push_back(static_cast<int32_t>(n.frameTime));
                n.frameTime = 0;
                // Two 16-bit links share one word, with 0xFFFF for none: next sibling 2 and no
                // child give 0x0002FFFF.
                captureBuffer.push_back(static_cast<int32_t>((static_cast<uint32_t>(n.nextSibling) & 0xFFFFu) << 16 |
                                                             (static_cast<uint32_t>(n.firstChild) & 0xFFFFu)));
            }
    }
    if (dumpToFile && interval > 0) {
        // The first frame only starts the clock. Times are in microseconds, so an interval of 10
        // seconds is 10000000; an interval of 0 or less turns the periodic dump off.
        if (lastDump < 0) {
            lastDump = now;
        } else if (now - lastDump > static_cast<int64_t>(interval) * 1000000) {
            DumpToFile();
            lastDump = now;
        }
    }
}

std::string Profiler::RowName(uint32_t id) const {
    const uint32_t group = id >> 28, index = id & 0x0FFFFFFFu;
    const char* name = nullptr;
    if (group == PROFILE_BUILTIN) {
        if (g_profilerHooks.builtinName != nullptr) name = g_profilerHooks.builtinName(static_cast<int>(index));
    } else if (group == PROFILE_CODE) {
        if (index < codeNames.size() && !codeNames[index].empty()) name = codeNames[index].c_str();
    } else if (group == PROFILE_SECTION && index < 27) {
        return std::string("[") + ProfileSectionNames[index] + "]";
    }
    return name != nullptr ? name : "<?>";
}

void Profiler::DumpToFile() {
    DebugConsole->Output("Dumping profile data to %s\n", dumpFile.c_str());
    // Mode "w" replaces the previous dump. A dump does not reset the totals, so the next table
    // includes these figures again.
    FILE* f = std::fopen(dumpFile.c_str(), "w");
    if (f == nullptr) {
        DebugConsole->Output("...FAILED to open file\n");
        return;
    }
    if (!codeNamesBuilt) {
        codeNamesBuilt = true;
        codeNames.clear();
        if (g_profilerHooks.codeNames != nullptr) g_profilerHooks.codeNames(codeNames);
    }
    const double ms = static_cast<double>(totalFrameTime / 1000);
    const double perFrame = frames > 0 ? static_cast<double>(frames) : 1.0;
    struct Row {
        uint32_t id;
        uint64_t calls, total;
    };
    std::vector<Row> rows;
    for (size_t i = 1; i < nodes.size(); ++i) {
        // One id can have several nodes, one per parent, and they are merged into one row.
        auto it = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.id == nodes[i].id; });
        if (it == rows.end()) rows.push_back(Row{nodes[i].id, nodes[i].calls, nodes[i].total});
        else it->calls += nodes[i].calls, it->total += nodes[i].total;
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.total > b.total; });

    char line[1022];
    auto emit = [&]() { std::fprintf(f, "%s\n", line); };
    const char* path = g_profilerHooks.dataFilePath != nullptr ? g_profilerHooks.dataFilePath() : nullptr;
    std::snprintf(line, sizeof line, "%s (%s)", path != nullptr ? path : "",
                  kPlatformType >= 0 && kPlatformType <= 18 ? kPlatformNames[kPlatformType] : "?");
    emit();
    std::snprintf(line, sizeof line, "%-30s %d", "Frame Count:", frames);
    emit();
    std::snprintf(line, sizeof line, "%-30s %d", "Frame total ms:", static_cast<int>(ms));
    emit();
    std::snprintf(line, sizeof line, "%-30s %.2f", "Average frame time(ms):", ms / perFrame);
    emit();
    std::snprintf(line, sizeof line, "%-30s %.2f", "Average step time(ms):",
                  static_cast<double>(totalStepTime) / 1000.0 / perFrame);
    emit();
    line[0] = '\0';
    emit();
    std::snprintf(line, sizeof line, "%-50s %-12s %-12s %s", "CALL", "MS/FRAME", "MS/CALL", "CALLS/FRAME");
    emit();
    for (const Row& r : rows) {
        // A total of 6000 microseconds in 12 calls over 3 frames prints 2.000 ms per frame, 0.500
        // ms per call and 4.000 calls per frame.
        std::snprintf(line, sizeof line, "%-50s %-12.3f %-12.3f %.3f", RowName(r.id).c_str(),
                      static_cast<double>(r.total) / perFrame * 0.001,
                      r.calls > 0 ? static_cast<double>(r.total) / static_cast<double>(r.calls) * 0.001 : 0.0,
                      static_cast<double>(r.calls) / perFrame);
        emit();
    }
    std::fclose(f);
}

void Profiler::DumpOnExit() {
    if (initialised && dumpToFile) DumpToFile();
}

void Profiler::SendToDebugger(std::vector<uint8_t>& out) {
    // A lone 0 says that there is nothing to read. Stopping here inside a frame also keeps
    // ResetTree below from dropping markers that are still open.
    if (inFrame || frames < 1) {
        Put<int32_t>(out, 0);
        return;
    }
    Put<int32_t>(out, frames);
    Put<float>(out, static_cast<float>(static_cast<double>(totalFrameTime) / 1000.0));
    Put<float>(out, static_cast<float>(static_cast<double>(totalStepTime) / 1000.0));
    Put<float>(out, static_cast<float>(static_cast<double>(intervalSum) / 1000.0));
    Put<int32_t>(out, static_cast<int32_t>(nodes.size()));
    if (nodes.size() > 1)
        for (const ProfileNode& n : nodes) {
            Put<uint32_t>(out, IdCode(n.id));
            Put<uint32_t>(out, static_cast<uint32_t>(n.calls));
            Put<uint32_t>(out, static_cast<uint32_t>(n.total));
            Put<int32_t>(out, n.firstChild);
            Put<int32_t>(out, n.nextSibling);
        }
    if (capture) {
        Put<uint32_t>(out, 1);
        const auto* bytes = reinterpret_cast<const uint8_t*>(captureBuffer.data());
        // No length is sent: EndFrame adds one record for each counted frame, so the frame count
        // sent first says how many follow.
        out.insert(out.end(), bytes, bytes + captureBuffer.size() * sizeof(int32_t));
        captureBuffer.clear();
    } else {
        Put<uint32_t>(out, 0);
    }
    frames = 0;
    totalFrameTime = totalStepTime = intervalSum = 0;
    ResetTree();
}

void Profiler::Shutdown() {
    *this = Profiler();
    // The flag lives outside the object, so resetting the object does not clear it.
    g_ProfilerActive = false;
}
