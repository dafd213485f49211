// The live-wallpaper host link and the game's wallpaper configuration.
//
// In wallpaper mode ("-wallpaper") the game runs inside a host process that
// shows its settings: a local TCP connection (port 38183) carries JSON
// messages, each framed by a little-endian u32 byte count. The game describes
// its settings with wallpaper_set_config, reads their values through
// wallpaper_config, and hears of changes through the wallpaper event (Other
// 79). Outside wallpaper mode the function and the variable work but nothing
// is sent. Main thread only; the link is polled once per frame.
#pragma once
#include <cstdint>
#include <string>

struct RValue;

constexpr int WALLPAPER_PORT = 38183;
constexpr int32_t WALLPAPER_MESSAGE_LIMIT = 65536;  // bytes of one message
constexpr int64_t WALLPAPER_PING_INTERVAL = 10000000;  // µs
constexpr int WALLPAPER_EVENT_SUBTYPE = 79;

// Start-up, in wallpaper mode: makes the link and connects (once).
void Wallpaper_StartNetwork();
// Once per frame (no room change pending, wallpaper mode): ping, read, handle.
void Wallpaper_Process();
// Frames and sends one message: -1 without a connection, else the send result.
int32_t Wallpaper_Send(const char* bytes, int32_t length);
// Handles one message's JSON text (script errors for broken ones).
void Wallpaper_HandleMessage(const char* text);
// Feeds received bytes through the framing: whole messages are handled in
// order, a partial one waits for the rest; false (the link must close) for a
// length beyond the limit.
bool Wallpaper_Receive(const uint8_t* bytes, int32_t count);

// wallpaper_set_config (definition array).
void Wallpaper_SetConfig(const RValue* definition);
// The configuration values as a struct value; false before any configuration.
bool Wallpaper_GetConfig(RValue* out);
// Restores the initial values and sends the configuration.
void Wallpaper_ResetConfig();

// Wallpaper mode (the command line's switch; tests set it).
void Wallpaper_SetMode(bool on);
// The host (default the loopback address) and port, and the clock (µs) the
// ping interval runs on; null restores the runtime clock. Tests.
void Wallpaper_SetHost(const char* host, int port);
void Wallpaper_SetClock(int64_t (*clock)());
// Whether the link holds a socket now.
bool Wallpaper_Connected();
// Drops the link and the configuration (tests, shutdown).
void Wallpaper_Reset();

// The wallpaper_set_config builtin.
void Wallpaper_RegisterBuiltins();
