#include "shell/Window.h"

#include <atomic>

#include "platform/Thread.h"

namespace {
std::atomic<int64_t> g_pumpCount{0};
int g_cursor = 0;  // main thread only
}  // namespace

// Stand-in until the SDL window exists; the window module replaces this pump.
void Window_ProcessMessages() {
    if (!Thread_IsMainThread()) return;
    g_pumpCount.fetch_add(1, std::memory_order_relaxed);
}

int64_t Window_ProcessMessagesCount() { return g_pumpCount.load(std::memory_order_relaxed); }

// Kept until there is a window to show it on.
void Window_SetCursor(int cursor) { g_cursor = cursor; }
int Window_GetCursor() { return g_cursor; }
