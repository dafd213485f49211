// The window's message pump.
#pragma once
#include <cstdint>

// Handles the main thread's waiting window messages; does nothing on any other thread.
void Window_ProcessMessages();

// How many times the pump ran on the main thread (read by tests).
int64_t Window_ProcessMessagesCount();

// The system cursor: 0 the arrow, -1 none (window_set_cursor's values).
void Window_SetCursor(int cursor);
int Window_GetCursor();
