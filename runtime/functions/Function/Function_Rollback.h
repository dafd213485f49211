// The rollback_ builtins and variables: a game declares its inputs, player
// object and preferences, creates a single-player or sync-test game, reads
// each player's input and information, and leaves the game. Networked games
// are refused here. Main thread only.
#pragma once
#include <cstdint>
#include <string>

#include "core/Code_Main.h"

// Registers the rollback_ builtins (the multiplayer family).
void Rollback_RegisterFunctions();
// Registers the six read-only rollback_ variables.
void Rollback_RegisterVariables();

// The text after the first "=" of the first command-line parameter (from the
// second on) that begins with the key and holds "="; empty when none does.
std::string CommandLine_GetValue(const char* key);
// The host rollback_api_server names (the "api_env" value once a game was
// created with one on the command line).
const std::string& Rollback_ApiHost();
// A local player's record: "player N", status "JOINED", the guest flag and a
// placeholder avatar sprite (a filled circle, 64 x 64).
void Rollback_AddLocalPlayerInfo(int32_t player, bool guest);
// The struct rollback_get_info gives for the player.
void Rollback_GetPlayerInfo(int32_t player, RValue* out);
