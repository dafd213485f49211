// The interpreter's side of the remote debugger: the running context as the
// debugger reads it, watch evaluation, breakpoint words met by the run loop,
// and stepping.
#include <cstring>
#include <vector>

#include "core/ErrorReport.h"
#include "core/VariableNames.h"
#include "platform/Clock.h"
#include "script/Code_Class.h"
#include "script/Debug_NetworkInterface.h"
#include "script/Debug_SourceLines.h"
#include "script/Exception.h"
#include "script/Script_Main.h"
#include "vm/VM_Debug.h"
#include "vm/VM_Exec.h"

namespace {

int32_t TotalDepth() {
    int32_t total = 0;
    for (VMContext* c = g_pVMContext; c != nullptr; c = c->outer) total += c->depth + 1;
    return total;
}

bool Current(DebugVMRun* out) {
    VMContext* ctx = g_pVMContext;
    if (ctx == nullptr || ctx->buffer == nullptr) return false;
    out->words = ctx->buffer->code;
    out->position = ctx->instructionPosition;
    out->self = ctx->self;
    out->other = ctx->other;
    out->locals = ctx->locals;
    out->lineTable = ctx->lineTable;
    out->source = ctx->source;
    out->totalDepth = TotalDepth();
    out->args = g_pCurrentArguments;
    out->argc = g_pCurrentArguments != nullptr ? g_CurrentArgumentCount : 0;
    return true;
}

// The call frame at a distance from the end of the run's VM stack; null
// when it does not lie inside the stack or lacks the frame tag.
const VMFrame* FrameAt(const VMContext* ctx, int32_t distance) {
    if (distance < static_cast<int32_t>(sizeof(VMFrame)) || distance > ctx->stackSize) return nullptr;
    const auto* frame = reinterpret_cast<const VMFrame*>(ctx->StackEnd() - distance);
    return frame->tag == VM_FRAME_TAG ? frame : nullptr;
}

// Arguments saved as a distance from the end of the stack: null unless the
// whole array lies inside it.
const RValue* ArgsAt(const VMContext* ctx, int32_t distance, int32_t argc) {
    if (argc <= 0 || distance <= 0 || distance > ctx->stackSize ||
        static_cast<int64_t>(argc) * static_cast<int64_t>(sizeof(RValue)) > distance)
        return nullptr;
    return reinterpret_cast<const RValue*>(ctx->StackEnd() - distance);
}

void CallStack(std::vector<DebugVMFrameInfo>* out) {
    for (const VMContext* ctx = g_pVMContext; ctx != nullptr; ctx = ctx->outer) {
        if (ctx->buffer == nullptr) continue;
        if (ctx != g_pVMContext) {
            DebugVMFrameInfo record;
            record.contextRecord = true;
            record.words = ctx->buffer->code;
            record.position = ctx->instructionPosition;
            record.self = ctx->self;
            record.other = ctx->other;
            record.args = ctx->args;
            record.argc = ctx->args != nullptr ? ctx->argc : 0;
            record.locals = ctx->locals;
            out->push_back(record);
        }
        // Each call frame holds what its caller was doing; the base frame
        // (no saved body) ends the run's calls.
        const VMFrame* frame = ctx->frame;
        if (frame != nullptr && frame->tag != VM_FRAME_TAG) frame = nullptr;
        const int32_t limit = ctx->depth < DEBUG_MAX_CALL_FRAMES ? ctx->depth : DEBUG_MAX_CALL_FRAMES;
        for (int32_t d = 0; d < limit && frame != nullptr && frame->savedBuffer != nullptr; ++d) {
            DebugVMFrameInfo f;
            f.words = frame->savedBuffer->code;
            f.position = frame->savedPosition;
            f.self = frame->savedSelf;
            f.other = frame->savedOther;
            f.args = ArgsAt(ctx, frame->callerArgs, frame->savedArgc);
            f.argc = f.args != nullptr ? frame->savedArgc : 0;
            f.locals = frame->savedLocals;
            out->push_back(f);
            frame = FrameAt(ctx, frame->callerFrame);
        }
    }
}

// The scratch self of watches evaluated while no code runs.
ZVObjectBase* ScratchSelf() {
    static ZVObjectBase* scratch = nullptr;
    if (scratch == nullptr) scratch = g_pGlobal;
    return scratch;
}

bool Evaluate(const uint32_t* words, int32_t size, RValue* result) {
    char error[256];
    if (words == nullptr || size <= 0 || !VM_CheckCode(words, size, error, sizeof error)) return false;
    // A private copy of the checked words: the code object owns nothing.
    VMBuffer buffer(words, size, 0, 0);
    CCode code(-1, 0);
    code.name = "watch";
    code.code = &buffer;
    VMContext* running = g_pVMContext;
    ZVObjectBase* self = running != nullptr ? running->self : ScratchSelf();
    ZVObjectBase* other = running != nullptr ? running->other : ScratchSelf();
    ZVObjectBase* locals = running != nullptr ? running->locals : nullptr;
    const bool suppressed = Error_IsSuppressed();
    const bool display = Error_GetDisplayErrors();
    Error_SetSuppressed(true);
    Error_SetDisplayErrors(false);
    Error_SetHappened(false);
    bool ok = true;
    try {
        VM_ExecCodeBudgetLocals(&code, self, other, result, locals, 1000000);
    } catch (...) {
        ok = false;
    }
    Exception_ClearPending();
    if (Error_GetHappened()) ok = false;
    Error_SetSuppressed(suppressed);
    Error_SetDisplayErrors(display);
    code.code = nullptr;
    return ok;
}

uint32_t g_instructionCount = 0;

}  // namespace

uint32_t VM_DebugBreakWord(VMContext* ctx, const uint32_t* address) {
    (void)ctx;
    return Debug_AtBreakpoint(address);
}

void VM_DebugStep(VMContext* ctx, int32_t at) {
    if (Debug_IsConnected() && ++g_instructionCount >= 20000) {
        g_instructionCount = 0;
        // A long run keeps the link served.
        static int64_t last = 0;
        const int64_t now = Clock_NowMicros();
        if (now - last > 500000) {
            last = now;
            Debug_Update();
        }
    }
    bool stop = false;
    if (g_debugStepMode >= 0) {
        const LineTableEntry* entry = Debug_FindLineEntry(ctx->lineTable, at);
        const int32_t line = Debug_MapSourceLine(entry, ctx->source, nullptr);
        const bool moved = ctx->source != nullptr && !(ctx->source == g_debugStepSource && line == g_debugStepLine);
        if (moved) {
            const int32_t depth = TotalDepth();
            if (g_debugStepMode == 0)
                stop = true;
            else if (depth <= g_debugStepDepth)
                stop = g_debugStepMode == 1 || ctx->source != g_debugStepSource;
        }
    }
    if (!stop && g_debugBreakRequest) stop = true;
    if (!stop) return;
    g_debugBreakRequest = false;
    g_debugStepMode = -1;
    if (Debug_IsConnected()) Debug_PausedLoop();
}

void VM_InstallDebugHooks() {
    g_debugVMHooks.current = Current;
    g_debugVMHooks.evaluate = Evaluate;
    g_debugVMHooks.callStack = CallStack;
}
