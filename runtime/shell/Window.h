// The window's message pump.
#pragma once
#include <cstdint>

// Handles the main thread's waiting window messages; does nothing on any other thread.
void Window_ProcessMessages();

// How many times the pump ran on the main thread (read by tests).
int64_t Window_ProcessMessagesCount();
