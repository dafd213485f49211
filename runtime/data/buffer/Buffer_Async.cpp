// Asynchronous buffer saves and loads: the five builtins, the pending lists,
// the request context and the file job.
#include "data/buffer/Buffer_Async.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "core/Console.h"
#include "core/Fetch.h"
#include "core/JobManager.h"
#include "core/MemoryManager.h"
#include "core/Timing.h"
#include "core/ValueText.h"
#include "data/DsMap.h"
#include "data/buffer/Buffer_Table.h"
#include "platform/Files.h"
#include "script/Code_Function.h"
#include "script/Error.h"

class CInstance;

namespace {

// The file work of one request: made on the main thread at submission, done
// on a job worker (or on the main thread without workers), read back by the
// main thread once `done` is set. The request holds it, and while a job may
// still reach it, so does the list of queued work (a job dropped unrun when
// the workers stop leaves it there, never dangling).
struct AsyncFileWork {
    struct Item {
        // Saves: the one mapped path (empty: refused), and the bytes.
        // Loads: the paths to try in order (none: every one refused).
        std::vector<std::string> paths;
        std::vector<uint8_t> data;
        std::vector<uint8_t> loaded;  // the file found

        bool ok = false;
        std::string failedPath;  // a save whose write failed
    };
    bool save = false;
    std::vector<Item> items;
    std::atomic<bool> started{false};  // taken by whoever runs the work: a worker, or a flush
    std::atomic<bool> done{false};
    std::atomic<bool> jobEnded{false};  // the job no longer touches the work

    // Does the work unless another thread has taken it.
    void Run() {
        if (started.exchange(true, std::memory_order_acq_rel)) return;
        for (Item& item : items) {
            if (save) {
                item.ok = !item.paths.empty() && File_WriteAtomic(item.paths[0].c_str(), item.data.data(), item.data.size());
                if (!item.ok && !item.paths.empty()) item.failedPath = item.paths[0];
                // The copy is written: its memory goes back at once.
                std::vector<uint8_t>().swap(item.data);
                continue;
            }
            for (const std::string& path : item.paths) {
                size_t size = 0;
                uint8_t* bytes = File_ReadWhole(path.c_str(), &size);
                if (bytes == nullptr) continue;
                item.loaded.assign(bytes, bytes + size);
                MemFree(bytes);
                item.ok = true;
                break;
            }
        }
        done.store(true, std::memory_order_release);
    }
};

void FileJob(void* argument) {
    auto* work = static_cast<AsyncFileWork*>(argument);
    work->Run();
    work->jobEnded.store(true, std::memory_order_release);
}

struct AsyncSaveLoadNode {
    int32_t bufferIndex = -1;
    std::string name;
    std::vector<uint8_t> data;  // saves: the bytes taken at the call
    int32_t size = -1;
    int32_t offset = 0;
};

int32_t AsyncSaveLoad_Finish(HTTP_REQ_CONTEXT* context, void* userData, int32_t* mapOut);
void AsyncSaveLoad_Run(HTTP_REQ_CONTEXT* context);

}  // namespace

// A request in the asynchronous request list (state 1 until its files are
// done, then 7).
struct ASYNC_SAVE_LOAD_REQ_CONTEXT : HTTP_REQ_CONTEXT {
    ASYNC_SAVE_LOAD_REQ_CONTEXT() : HTTP_REQ_CONTEXT(nullptr, 0, AsyncSaveLoad_Finish, nullptr, nullptr, false) {
        perFrame = AsyncSaveLoad_Run;
    }
    std::vector<AsyncSaveLoadNode> nodes;
    std::string groupName;
    uint8_t saveFlag = 0;
    int32_t saveStatus = 1;
    int32_t error = 0;
    int32_t groupFlag = 0;
    std::shared_ptr<AsyncFileWork> work;
    bool queued = false;  // the work went to a job worker
};

namespace {

std::vector<AsyncSaveLoadNode> g_saves, g_loads;
bool g_groupOpen = false;
std::string g_groupName;
BufferAsyncOptions g_options;
// The hold token of the last queued file job: the next one waits for it.
int32_t g_lastToken = -1;
// Work handed to the workers whose job has not ended, in submission order.
std::vector<std::shared_ptr<AsyncFileWork>> g_outstanding;

void PruneOutstanding() {
    std::erase_if(g_outstanding,
                  [](const std::shared_ptr<AsyncFileWork>& w) { return w->jobEnded.load(std::memory_order_acquire); });
}

void GiveBackRefCounts(const std::vector<AsyncSaveLoadNode>& nodes) {
    for (const AsyncSaveLoadNode& node : nodes)
        if (IBuffer* buffer = Buffer_Get(node.bufferIndex))
            if (buffer->refCount > 0) --buffer->refCount;
}

// A name is used as it is when it is a full path (a leading separator, the
// long-path prefix or a drive letter); otherwise it goes into the folder.
std::string Joined(const std::string& folder, const std::string& name) {
    const bool full = (!name.empty() && (name[0] == '/' || name[0] == '\\')) || name.rfind("\\\\?\\", 0) == 0 ||
                      (name.size() > 2 && name[1] == ':' && (name[2] == '\\' || name[2] == '/'));
    return full ? name : folder + "/" + name;
}

// The mapped path of a save, with its folders made; empty when refused.
std::string SavePath(const std::string& joined) {
    std::string path = File_MapWrite(joined.c_str());
    if (path.empty()) return path;
    if (!File_CreateParentDirectory(path.c_str())) return std::string();
    // The folders just made must not have let a link lead elsewhere, and a
    // folder in the way is never replaced.
    if (File_MapWrite(joined.c_str()) != path || File_IsFolder(path.c_str())) return std::string();
    return path;
}

// The work of the nodes (a save's bytes move into it).
std::shared_ptr<AsyncFileWork> MakeWork(bool save, std::vector<AsyncSaveLoadNode>& nodes, const std::string& groupName) {
    auto work = std::make_shared<AsyncFileWork>();
    work->save = save;
    work->items.resize(nodes.size());
    const std::string saveFolder = save ? File_MapWrite(groupName.c_str()) : std::string();
    for (size_t i = 0; i < nodes.size(); ++i) {
        AsyncFileWork::Item& item = work->items[i];
        if (save) {
            if (!saveFolder.empty()) {
                std::string path = SavePath(Joined(saveFolder, nodes[i].name));
                if (!path.empty()) item.paths.push_back(path);
            }
            item.data = std::move(nodes[i].data);
        } else {
            // The name in the group's folder, then the plain name: each in the
            // save area first, then in the game folder.
            for (const std::string& name : {Joined(groupName, nodes[i].name), nodes[i].name})
                for (std::string& path : File_ReadCandidates(name.c_str())) item.paths.push_back(std::move(path));
        }
    }
    return work;
}

// Hands the work to a job worker behind the previous file job; false when
// there are no workers.
bool QueueWork(const std::shared_ptr<AsyncFileWork>& work) {
    if (g_JobManager == nullptr || g_JobManager->workerCount <= 0) return false;
    const int32_t token = g_JobManager->CreateTaskToken();
    const bool waits = g_lastToken >= 0 && g_JobManager->TaskTokenExists(g_lastToken);
    PruneOutstanding();
    g_outstanding.push_back(work);
    const int64_t id = g_JobManager->AddJob(FileJob, work.get(), token, waits ? &g_lastToken : nullptr, waits ? 1 : 0);
    // The job holds the token now (until it has run); this reference goes.
    g_JobManager->ReleaseTaskToken(token);
    if (id < 0) {
        g_outstanding.pop_back();
        return false;
    }
    g_lastToken = token;
    return true;
}

// Submits the nodes as one request; its id, or -1 when a group of loads mixes
// the game folder and the save area (the group is dropped).
int32_t Buffer_SubmitAsync(bool save, std::vector<AsyncSaveLoadNode> nodes, const std::string& groupName,
                           bool groupFlag) {
    if (!save) {
        const int count = static_cast<int>(nodes.size());
        if (count >= 2) {
            for (const AsyncSaveLoadNode& node : nodes) {
                DebugConsole->Output("LOAD: checking file %s\n", node.name.c_str());
                if (File_ExistsInBundle(node.name.c_str())) {
                    DebugConsole->Output("LOAD: numFiles %d, numBundleFiles %d\n", count, 1);
                    // The dropped loads no longer hold their buffers.
                    GiveBackRefCounts(nodes);
                    Error_Raise("Do not mix buffer loads from bundle and savedata in one group.");
                    return -1;
                }
            }
        }
        DebugConsole->Output("LOAD: numFiles %d, numBundleFiles %d\n", count, 0);
    }
    auto* context = new ASYNC_SAVE_LOAD_REQ_CONTEXT();
    context->work = MakeWork(save, nodes, groupName);
    context->nodes = std::move(nodes);
    context->groupName = groupName;
    context->saveFlag = save ? 1 : 0;
    context->groupFlag = groupFlag ? 1 : 0;
    context->queued = QueueWork(context->work);
    return context->id;
}

void AsyncSaveLoad_Run(HTTP_REQ_CONTEXT* base) {
    auto* context = static_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT*>(base);
    if (context->state == HTTP_STATE_COMPLETE) return;
    AsyncFileWork& work = *context->work;
    if (!context->queued) work.Run();
    if (!work.done.load(std::memory_order_acquire)) return;
    for (size_t i = 0; i < work.items.size(); ++i) {
        AsyncFileWork::Item& item = work.items[i];
        if (!item.ok) {
            context->saveStatus = 0;
            if (!item.failedPath.empty())
                DebugConsole->Output("Error! could not write file '%s'.\n", item.failedPath.c_str());
            continue;
        }
        if (work.save) continue;
        const AsyncSaveLoadNode& node = context->nodes[i];
        if (item.loaded.size() > static_cast<size_t>(BUFFER_MAX_SIZE)) {
            context->saveStatus = 0;
        } else if (IBuffer* buffer = Buffer_Get(node.bufferIndex)) {
            Buffer_CopyFromMemory(buffer, item.loaded.data(), static_cast<int32_t>(item.loaded.size()), 0, node.size,
                                  node.offset, true, false, false);
        }
        std::vector<uint8_t>().swap(item.loaded);
    }
    context->state = HTTP_STATE_COMPLETE;
}

int32_t AsyncSaveLoad_Finish(HTTP_REQ_CONTEXT* base, void*, int32_t* mapOut) {
    auto* context = static_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT*>(base);
    if (context->saveFlag == 0) {
        for (const AsyncSaveLoadNode& node : context->nodes) {
            int32_t capacity = 0;
            Buffer_Count(nullptr, &capacity);
            if (node.bufferIndex < 0 || node.bufferIndex >= capacity) {
                DebugConsole->Output("Attempting to dec buffer ref count on buffer with invalid index %d\n",
                                     node.bufferIndex);
                continue;
            }
            IBuffer* buffer = Buffer_Get(node.bufferIndex);
            if (buffer == nullptr) {
                DebugConsole->Output("Attempting to dec buffer ref count on buffer that doesn't exist index: %d\n",
                                     node.bufferIndex);
                continue;
            }
            if (--buffer->refCount < 0) {
                DebugConsole->Output("Decrementing buffer ref count to less than zero\n");
                buffer->refCount = 0;
            }
        }
    }
    *mapOut = DsMap_CreateFromPairs({{"id", static_cast<double>(context->id), nullptr},
                                     {"status", static_cast<double>(context->saveStatus), nullptr},
                                     {"error", static_cast<double>(context->error), nullptr}});
    return 72;
}

#define TW_ASYNC_BUILTIN(name) \
    void F_##name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
#define UNUSED_ARGS (void)self, (void)other, (void)argc

// The node of a save or load call; false after raising an error.
bool MakeNode(RValue* args, bool save, AsyncSaveLoadNode* node) {
    if (!(save ? g_loads : g_saves).empty()) {
        Error_Raise("mixing async save and loads in the same group");
        return false;
    }
    node->bufferIndex = ZVGI32(args, 0);
    IBuffer* buffer = Buffer_Get(node->bufferIndex);
    if (buffer == nullptr) {
        Error_Raise("Illegal Buffer Index %d", node->bufferIndex);
        return false;
    }
    node->name = ZVGS(args, 1);
    node->offset = ZVGI32(args, 2);
    node->size = ZVGI32(args, 3);
    if (save) {
        const int32_t used = buffer->UsedSize();
        if (node->offset < 0) node->offset = 0;
        if (node->offset > used) node->offset = used;
        if (node->size < 0 || node->size > used - node->offset) node->size = used - node->offset;
        node->data.assign(buffer->Data() + node->offset, buffer->Data() + node->offset + node->size);
    } else {
        ++buffer->refCount;
    }
    return true;
}

TW_ASYNC_BUILTIN(buffer_save_async) {
    UNUSED_ARGS;
    Builtin_SetNumber(result, -1);
    AsyncSaveLoadNode node;
    if (!MakeNode(args, true, &node)) return;
    g_saves.push_back(std::move(node));
    if (g_groupOpen) return;
    std::vector<AsyncSaveLoadNode> nodes;
    nodes.swap(g_saves);
    Builtin_SetNumber(result, Buffer_SubmitAsync(true, std::move(nodes), "default", false));
}

TW_ASYNC_BUILTIN(buffer_load_async) {
    UNUSED_ARGS;
    Builtin_SetNumber(result, -1);
    AsyncSaveLoadNode node;
    if (!MakeNode(args, false, &node)) return;
    g_loads.push_back(std::move(node));
    if (g_groupOpen) return;
    std::vector<AsyncSaveLoadNode> nodes;
    nodes.swap(g_loads);
    Builtin_SetNumber(result, Buffer_SubmitAsync(false, std::move(nodes), "default", false));
}

TW_ASYNC_BUILTIN(buffer_async_group_begin) {
    UNUSED_ARGS;
    (void)result;
    if (g_groupOpen) {
        Error_Raise("only one buffer group at a time");
        return;
    }
    const char* name = ZVGS(args, 0);
    if (std::strpbrk(name, " \t\r\n\\/") != nullptr) {
        Error_Raise("Group name should not contain whitespace or slash characters.");
        return;
    }
    g_groupName = name;
    g_groupOpen = true;
}

TW_ASYNC_BUILTIN(buffer_async_group_end) {
    UNUSED_ARGS, (void)args;
    Builtin_SetNumber(result, -1);
    if (!g_groupOpen) {
        Error_Raise("no matching buffer_group_begin");
        return;
    }
    const std::string group = g_groupName;
    g_groupOpen = false;
    g_groupName.clear();
    g_options.accountIndex = -1;
    std::vector<AsyncSaveLoadNode> nodes;
    const bool save = g_loads.empty();
    nodes.swap(save ? g_saves : g_loads);
    if (nodes.empty()) {
        Error_Raise("no content in group to save");
        return;
    }
    Builtin_SetNumber(result, Buffer_SubmitAsync(save, std::move(nodes), group, true));
}

TW_ASYNC_BUILTIN(buffer_async_group_option) {
    UNUSED_ARGS;
    Builtin_SetNumber(result, 0);
    const std::string option = ZVGS(args, 0);
    const RValue* value = &args[1];
    auto text = [value] {
        char* copy = RValue_TextDup(value);
        std::string out = copy != nullptr ? copy : "";
        MemFree(copy);
        return out;
    };
    struct TextOption {
        const char* name;
        std::string* kept;
        bool emptyClears;
    } const texts[] = {
        {"subtitle", &g_options.subtitle, false},          {"slottitle", &g_options.slotTitle, false},
        {"ps4_titleid", &g_options.ps4TitleId, true},      {"ps4_fingerprint", &g_options.ps4Fingerprint, true},
        {"ps5_titleid", &g_options.ps5TitleId, true},      {"ps5_fingerprint", &g_options.ps5Fingerprint, true},
    };
    for (const TextOption& t : texts) {
        if (option != t.name) continue;
        *t.kept = text();
        Builtin_SetNumber(result, 1);
        return;
    }
    struct FlagOption {
        const char* name;
        bool* kept;
    } const flags[] = {{"showdialog", &g_options.showDialog},
                       {"ps5_nospace_dialog", &g_options.ps5NoSpaceDialog},
                       {"ps5_retrysavewhennospace", &g_options.ps5RetrySaveWhenNoSpace}};
    for (const FlagOption& f : flags) {
        if (option != f.name) continue;
        *f.kept = ZVGB(args, 1);
        if (option == "showdialog") Builtin_SetNumber(result, 1);
        return;
    }
    struct IntOption {
        const char* name;
        int32_t* kept;
    } const ints[] = {{"savepadindex", &g_options.savePadIndex},
                      {"saveslotsize", &g_options.saveSlotSize},
                      {"vita_outofspace_msg", &g_options.vitaOutOfSpaceMsg},
                      {"accountindex", &g_options.accountIndex},
                      {"ps_create_backup", &g_options.psCreateBackup}};
    for (const IntOption& o : ints) {
        if (option != o.name) continue;
        *o.kept = ZVGI32(args, 1);
        return;
    }
    if (option == "temprloc") {
        Whitelist_Add(FILE_WHITELIST_WRITE, text().c_str(), true);
        return;
    }
    DebugConsole->Output("unknown option %s passed to F_BUFFER_Async_Group_Option\n", option.c_str());
}

}  // namespace

const BufferAsyncOptions& BufferAsync_Options() { return g_options; }

void BufferAsync_Flush() {
    for (const std::shared_ptr<AsyncFileWork>& work : g_outstanding) {
        // Loads are of no use any more; saves are written here unless a
        // worker has one already, which is waited for.
        if (work->save) work->Run();
        while (work->started.load(std::memory_order_acquire) && !work->done.load(std::memory_order_acquire))
            Timing_Sleep(500, false);
    }
    PruneOutstanding();
}

void BufferAsync_Reset() {
    GiveBackRefCounts(g_loads);
    g_loads.clear();
    g_saves.clear();
    g_groupOpen = false;
    g_groupName.clear();
    g_options = BufferAsyncOptions();
    g_lastToken = -1;
    PruneOutstanding();
}

void InitBufferAsyncFunctions() {
    Function_Add("buffer_save_async", F_buffer_save_async, 4, 0);
    Function_Add("buffer_load_async", F_buffer_load_async, 4, 0);
    Function_Add("buffer_async_group_begin", F_buffer_async_group_begin, 1, 0);
    Function_Add("buffer_async_group_end", F_buffer_async_group_end, 0, 0);
    Function_Add("buffer_async_group_option", F_buffer_async_group_option, 2, 0);
}
