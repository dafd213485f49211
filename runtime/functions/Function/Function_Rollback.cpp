/*
 * Implements the script side of rollback play over one shared record, g_rollback, and the session
 * object it holds. Setup builtins store their choices in that record, and several of them raise an
 * error once a create or join call has set its created flag. Creating a game resets the
 * simulation's generator, makes the session, installs Rollback_Frame as the frame function and
 * adds the local players; input and information reads then wait for the running flag. Some
 * settings may still change later and are passed on to an existing session. A multiplayer request
 * ends in an error before a session is made.
 */
#include "functions/Function/Function_Rollback.h"

#include <cstring>
#include <memory>

#include "core/Console.h"
#include "core/Fetch.h"
#include "core/MemoryManager.h"
#include "core/Method.h"
#include "core/ObjectBase.h"
#include "core/Random.h"
#include "functions/Function/Function_File.h"
#include "functions/Function/Function_MathEntries.h"
#include "graphics/sprites/SpriteTable.h"
#include "rollback/Rollback_Frame.h"
#include "rollback/Rollback_Inputs.h"
#include "rollback/Rollback_Session.h"
#include "script/Code_Function.h"
#include "script/Error.h"
#include "script/Variable_BuiltIn.h"
#include "world/Collision.h"
#include "world/Instance.h"
#include "world/MainLoop.h"

namespace {

// No rollback service exists for this system: the host is a local one until
// the command line names another.
std::string g_apiHost = "localhost";

// The old value is destroyed first, because the fields are then overwritten directly and what the
// result held would not be released. The truth value is kept in the real field as 1.0 or 0.0; only
// the kind tells it from a number.
void SetBool(RValue& result, bool on) {
    RValue_Destroy(&result);
    result.real = on ? 1.0 : 0.0;
    result.kind = VALUE_BOOL;
    result.flags = 0;
}

// The count is tested before the element is touched, so a missing argument gives false and is not
// read. A struct value with a null object also gives false, which lets callers pass args[i].obj on
// without a test of their own.
bool IsStructArg(int argc, RValue* args, int i) {
    return argc > i && args[i].Kind() == VALUE_STRUCT && args[i].obj != nullptr;
}

// The builtins marked refused after creation: the error names the builtin.
bool RefusedAfterCreation(const char* name) {
    // EnterSessionMode sets this flag for both create and join. The caller must stop on true,
    // because Error_Raise can come back when errors are suppressed.
    if (!g_rollback.created) return false;
    Error_Raise("%s must be called before rollback_create_game and rollback_join_game.", name);
    return true;
}

// Single-player and sync-test sessions give false here whatever the connected flag holds, so only
// a multiplayer type can be held back by it.
bool MultiplayerNotConnected() {
    return g_rollback.type == ROLLBACK_SESSION_MULTIPLAYER && !g_rollback.connected;
}

// The world enters session mode: managed instances leave the collision tree
// and the random seed becomes read-only.
void EnterSessionMode() {
    Collision_SetRollbackExclusion(true);
    // From here on the setup builtins that ask RefusedAfterCreation are closed, and
    // rollback_define_player accepts only the object already set.
    g_rollback.created = true;
    RandomSeedReadOnly = true;
}

// The preference value as a record; a value whose encoding does not fit the
// record's 800 bytes is refused.
bool SerializeOrRefuse(const RValue& value, PrefsRecord* record, const char* builtin) {
    // Callers serialize into a local record and copy it to the shared state only on true, so a
    // refused value leaves the earlier preferences in place.
    if (Rollback_SerializePrefs(value, record)) return true;
    Error_Raise("%s: the preferences do not fit in %u bytes.", builtin, static_cast<unsigned>(kRollbackPrefsBytes));
    return false;
}

// The player a read builtin is about: the argument, else the calling
// instance's player_id (0 after the error when it has none).
int32_t PlayerArgument(CInstance* self, int argc, RValue* args, const char* missing) {
    // An explicit argument wins and is passed on without a range check. Otherwise the instance
    // must hold a player_id; a slot that exists but was left unset counts as missing.
    if (argc >= 1) return ZVGI32(args, 0);
    RValue* slot = self != nullptr ? ZVObjectBase::FindSlotByName(self, "player_id") : nullptr;
    if (slot == nullptr || slot->Kind() == VALUE_UNSET) {
        Error_Raise("%s", missing);
        return 0;
    }
    // The cast cuts toward zero, so a player_id of 1.9 names player 1.
    return static_cast<int32_t>(slot->AsReal());
}

TW_BUILTIN(F_rollback_use_manual_start) {
    if (RefusedAfterCreation("rollback_use_manual_start")) return;
    // Only recorded here. The session takes the flag as an argument when rollback_create_game
    // makes it, so the choice has to be in place by then.
    g_rollback.manualStart = true;
}

TW_BUILTIN(F_rollback_use_late_join) {
    if (RefusedAfterCreation("rollback_use_late_join")) return;
    g_rollback.allowLateJoin = true;
}

TW_BUILTIN(F_rollback_chat) {
    if (MultiplayerNotConnected()) {
        Error_Raise(
            "Could not call rollback_chat before fully connected to the game. Try waiting for the rollback_game_info "
            "event.");
        return;
    }
    // The message and its recipient are read; nothing is sent in this system.
    if (argc >= 1) (void)ZVGS(args, 0);
    if (argc >= 2) (void)ZVGI32(args, 1);
}

TW_BUILTIN(F_rollback_use_player_prefs) {
    if (RefusedAfterCreation("rollback_use_player_prefs")) return;
    // Set even when no value is passed or the value does not fit, so preferences can be switched
    // on here and supplied later with rollback_set_player_prefs.
    g_rollback.usePrefs = true;
    if (argc >= 1) {
        PrefsRecord record;
        if (SerializeOrRefuse(args[0], &record, "rollback_use_player_prefs")) g_rollback.localPrefs = record;
    }
}

TW_BUILTIN(F_rollback_set_player_prefs) {
    if (!g_rollback.usePrefs) Error_Raise("rollback_use_player_prefs must be called before rollback_set_player_prefs.");
    if (g_rollback.running) {
        Error_Raise("rollback_set_player_prefs has to be called before rollback_start_game.");
        return;
    }
    if (argc < 1) return;
    PrefsRecord record;
    if (!SerializeOrRefuse(args[0], &record, "rollback_set_player_prefs")) return;
    // Without a session the record waits in localPrefs, and AddPlayerAndPrefs hands it over when a
    // game is created. With a usable session it goes straight there, and localPrefs keeps its
    // earlier value.
    if (g_rollback.session == nullptr || MultiplayerNotConnected()) {
        g_rollback.localPrefs = record;
        return;
    }
    if (g_rollback.session->SetPlayerPrefs(record.data, record.size) != ROLLBACK_OK)
        Error_Raise("rollback_set_player_prefs failed to set the preferences.");
}

TW_BUILTIN(F_rollback_get_player_prefs) {
    if (!g_rollback.usePrefs) Error_Raise("rollback_use_player_prefs must be called before rollback_get_player_prefs.");
    // The result is undefined from the start, so a path that finds no preferences can simply
    // return.
    RValue_Destroy(&result);
    result.kind = VALUE_UNDEFINED;
    const int32_t player = argc >= 1 ? ZVGI32(args, 0) : g_rollback.localPlayer;
    // While a multiplayer game is still connecting, the local player's own preferences are
    // answered from the local copy. In other cases only receivedPrefs counts, and a record that is
    // present but not set reads as undefined.
    if (MultiplayerNotConnected() && player == g_rollback.localPlayer && g_rollback.localPrefs.set != 0) {
        Rollback_DeserializePrefs(g_rollback.localPrefs, &result);
        return;
    }
    const auto found = g_rollback.receivedPrefs.find(player);
    if (found == g_rollback.receivedPrefs.end() || found->second.set == 0) return;
    Rollback_DeserializePrefs(found->second, &result);
}

TW_BUILTIN(F_rollback_define_player) {
    if (argc < 1) return;
    const int32_t object = ZVGI32(args, 0);
    // After creation a call with the same object still passes, so it can change the layer; only a
    // different object is refused.
    if (g_rollback.created && object != g_rollback.playerObject) {
        Error_Raise("rollback_define_player must be called before rollback_create_game and rollback_join_game.");
        return;
    }
    // A second argument that is not a string is ignored, and the layer set earlier stays.
    if (argc >= 2 && args[1].Kind() == VALUE_STRING) g_rollback.playerLayer = args[1].AsString();
    g_rollback.playerObject = object;
}

TW_BUILTIN(F_rollback_define_input) {
    if (RefusedAfterCreation("rollback_define_input")) return;
    // An argument that is not a struct is dropped without an error.
    if (IsStructArg(argc, args, 0)) Rollback_DefineInput(args[0].obj);
}

TW_BUILTIN(F_rollback_define_mock_input) {
    if (RefusedAfterCreation("rollback_define_mock_input")) return;
    // The struct is the second argument here, and the number before it is read only when the
    // struct is present.
    if (IsStructArg(argc, args, 1)) Rollback_DefineMockInput(ZVGI32(args, 0), args[1].obj);
}

TW_BUILTIN(F_rollback_define_input_frame_delay) {
    if (argc < 1) return;
    // Unlike the input definitions, this is accepted after creation: the value is stored, and an
    // existing session is told at once.
    g_rollback.inputFrameDelay = ZVGI32(args, 0);
    if (g_rollback.session != nullptr) g_rollback.session->SetFrameDelay(g_rollback.inputFrameDelay);
}

TW_BUILTIN(F_rollback_define_extra_network_latency) {
    if (argc < 1) return;
    g_rollback.extraLatency = ZVGI32(args, 0);
    if (g_rollback.session != nullptr) g_rollback.session->SetExtraLatency(g_rollback.extraLatency);
}

// Both kinds of game start with the simulation's generator seeded with 0.
void ResetSimulationRandom() {
    // Seeding acts on the one current generator, so its state is set aside, the state seeded with
    // 0 is copied to simRandom, and the outer state is put back. Without the last step, creating a
    // game would also restart the random sequence used outside the simulation.
    RandomState outer;
    Random_SaveState(&outer);
    Random_SetSeed(0);
    Random_SaveState(&g_rollback.simRandom);
    Random_LoadState(&outer);
}

// Requires g_rollback.session to exist. With no local preferences set, the player is added and
// nothing more happens.
void AddPlayerAndPrefs(int32_t player, bool syncTest) {
    int32_t handle = -1;
    // The first field is 0 for player 0 and 1 for the others, and the second counts from 1: player
    // 0 is added as {0, 1} and player 2 as {1, 3}. The handle is not used further.
    g_rollback.session->AddPlayer({player == 0 ? 0 : 1, player + 1}, &handle);
    if (g_rollback.localPrefs.set == 0) return;
    const PrefsRecord& prefs = g_rollback.localPrefs;
    // A sync test can hold several players on one machine, so the same local preferences are set
    // for each of them by number. A single-player session needs no number.
    const int32_t rc = syncTest ? g_rollback.session->SetPlayerPrefsFor(prefs.data, prefs.size, player)
                                : g_rollback.session->SetPlayerPrefs(prefs.data, prefs.size);
    if (rc != ROLLBACK_OK) Error_Raise("rollback_create_game failed to set the default player preferences.");
}

TW_BUILTIN(F_rollback_create_game) {
    EnterSessionMode();
    // The tests run in this order so that the flags are read only from a real instance. An
    // unmanaged caller gets a warning, and creation goes on.
    if (self == nullptr || self->objectKind != OBJECT_KIND_INSTANCE || (self->instanceFlags & INSTANCE_FLAG_MANAGED) == 0)
        DebugConsole->Output("Warning: Function rollback_create_game is called from an unmanaged instance.\n");
    CommandLine_GetValue("game");
    CommandLine_GetValue("track");
    CommandLine_GetValue("frontend_env");
    const std::string api = CommandLine_GetValue("api_env");
    // An absent or empty api_env leaves the host as it was.
    if (!api.empty()) g_apiHost = api;

    // A missing count is taken as 0, which lies outside 1 to 4 and so raises the same error.
    const int32_t asked = argc >= 1 ? ZVGI32(args, 0) : 0;
    if (asked < 1 || asked > 4)
        Error_Raise("rollback_create_game, number of players set to %d but must be in the range 1 to 4.", asked);
    // Going on after the error (errors suppressed), the game has the nearest
    // count it can hold: a count of thousands would make thousands of players.
    const int32_t players = asked < 1 ? 1 : (asked > 4 ? 4 : asked);
    // The clamped count is kept: 0 becomes 1, 9 becomes 4 and 3 stays 3.
    g_rollback.playerCount = players;
    int32_t type = ROLLBACK_SESSION_SYNCTEST;
    // The sync test is the default. Only an explicit false as second argument turns it off, and
    // then the count decides: 1 gives a single-player game, 2 to 4 give multiplayer.
    if (argc >= 2 && !ZVGB(args, 1)) type = players == 1 ? ROLLBACK_SESSION_SINGLE : ROLLBACK_SESSION_MULTIPLAYER;
    if (argc >= 3) (void)ZVGS(args, 2);  // the game's name is not used
    // Done before the session is made, since the sync test is handed the input size at that
    // moment.
    Rollback_SetDefaultInputs();

    if (type == ROLLBACK_SESSION_MULTIPLAYER) {
        Error_Raise("Multiplayer rollback is only supported in the nimbrel target.");
        return;
    }
    // Type and session are stored only past the multiplayer refusal, so a refused request leaves
    // both as they were.
    g_rollback.type = type;
    g_rollback.session = std::make_unique<RollbackSession>();
    ResetSimulationRandom();
    g_rollback.localPlayer = 0;
    if (type == ROLLBACK_SESSION_SYNCTEST) {
        DebugConsole->Output("Starting in local synctest mode, all events will fire twice.\n");
        g_rollback.session->CreateSyncTest(Rollback_GetListener(), "tarnwick", players, Rollback_GetInputSize(),
                                           g_rollback.manualStart, g_rollback.usePrefs);
        // An earlier rollback_use_random_input call could only store its flag while there was no
        // session; the new session receives it here.
        g_rollback.session->SetRandomInputs(g_rollback.randomInputs ? 1 : 0);
        Run_SetFrameFunction(Rollback_Frame);
        // Only the sync test switches this mode on; the single-player branch replaces the frame
        // function and nothing else.
        Run_SetRollbackMode(1);
        for (int32_t i = 0; i < players; ++i) {
            // Player 0 is the user and the others are guests. The information record is written
            // first, so it is in place by the time the session learns of the player.
            Rollback_AddLocalPlayerInfo(i, i != 0);
            AddPlayerAndPrefs(i, true);
        }
    } else {
        DebugConsole->Output("Starting in single player mode.\n");
        g_rollback.session->CreateSinglePlayer(Rollback_GetListener(), g_rollback.manualStart, g_rollback.usePrefs);
        Run_SetFrameFunction(Rollback_Frame);
        Rollback_AddLocalPlayerInfo(0, false);
        AddPlayerAndPrefs(0, false);
    }
}

TW_BUILTIN(F_rollback_join_game) {
    // Joining ends in a warning here, so the answer stays false. Session mode is entered all the
    // same, which closes the setup builtins as a create does.
    SetBool(result, false);
    EnterSessionMode();
    DebugConsole->Output("Warning: You can only join multiplayer games in the nimbrel target.\n");
}

TW_BUILTIN(F_rollback_start_game) {
    // Without a session nothing happens, and a game that already runs is not started a second
    // time.
    if (g_rollback.session != nullptr && !g_rollback.running) g_rollback.session->StartGame();
}

TW_BUILTIN(F_rollback_leave_game) {
    // The collision exclusion set by EnterSessionMode is lifted directly; the rest is left to the
    // requested reset.
    Collision_SetRollbackExclusion(false);
    Rollback_RequestReset();
}

TW_BUILTIN(F_rollback_get_input) {
    RValue_Destroy(&result);
    // Until the input is found the result is a struct value with a null object, and a script that
    // goes on after a suppressed error gets that.
    result.obj = nullptr;
    result.kind = VALUE_STRUCT;
    if (!g_rollback.running) {
        Error_Raise("Do not read player input before the game has started. Call to rollback_get_input().");
        return;
    }
    const int32_t player = PlayerArgument(
        self, argc, args, "Could not find player_id on this instance, you need to pass it in to rollback_get_input().");
    RValue_Destroy(&result);
    Rollback_GetInputStruct(player, g_rollback.type == ROLLBACK_SESSION_SYNCTEST, &result);
}

TW_BUILTIN(F_rollback_get_info) {
    RValue_Destroy(&result);
    result.obj = nullptr;
    result.kind = VALUE_STRUCT;
    if (!g_rollback.running) {
        Error_Raise("Do not read player info before the game has started. Call to rollback_get_info().");
        return;
    }
    // After a suppressed error PlayerArgument gives 0, so the information is then player 0's.
    const int32_t player = PlayerArgument(
        self, argc, args, "Could not find player_id on this instance, you need to pass it in to rollback_get_info().");
    RValue_Destroy(&result);
    Rollback_GetPlayerInfo(player, &result);
}

TW_BUILTIN(F_rollback_use_random_input) {
    if (argc < 1) return;
    g_rollback.randomInputs = ZVGB(args, 0);
    if (g_rollback.session != nullptr) g_rollback.session->SetRandomInputs(g_rollback.randomInputs ? 1 : 0);
}

// Called without an argument, this switches the display on.
TW_BUILTIN(F_rollback_display_events) { g_rollback.showEvents = argc >= 1 ? ZVGB(args, 0) : true; }

TW_BUILTIN(F_rollback_sync_on_frame) {
    SetBool(result, false);
    if (g_rollback.session == nullptr) return;
    const int32_t rc = g_rollback.session->SyncOnFrame(0);
    // Cleared whether or not the session reported success.
    Rollback_SetUserSyncRequest(false);
    SetBool(result, rc == ROLLBACK_OK);
}

// ---- variables ----

bool SetInt64(RValue* out, int64_t v) {
    // Returns true so that a getter can end with this call.
    RValue_Destroy(out);
    out->i64 = v;
    out->kind = VALUE_INT64;
    out->flags = 0;
    return true;
}

bool GV_CurrentFrame(CInstance*, int, RValue* out) { return SetInt64(out, static_cast<int64_t>(g_rollback.frame)); }
bool GV_ConfirmedFrame(CInstance*, int, RValue* out) {
    // Without a session there is no confirmed frame, and -1 says so.
    return SetInt64(out, g_rollback.session != nullptr ? g_rollback.session->GetConfirmedFrame() : -1);
}
bool GV_EventId(CInstance*, int, RValue* out) { return SetInt64(out, g_rollback.eventCode); }
bool GV_EventParam(CInstance*, int, RValue* out) {
    const RValue& params = Rollback_GetEventParams();
    RValue_Destroy(out);
    // The parameters are copied only when they form a struct; otherwise the script reads null.
    // InitCopy fits because out was just destroyed and holds nothing to release.
    if (params.Kind() == VALUE_STRUCT) {
        out->InitCopy(params);
    } else {
        out->bits = 0;
        out->kind = VALUE_NULL;
        out->flags = 0;
    }
    return true;
}
bool GV_GameRunning(CInstance*, int, RValue* out) {
    SetBool(*out, g_rollback.running);
    return true;
}
bool GV_ApiServer(CInstance*, int, RValue* out) {
    // The command line is read again at each access and wins over g_apiHost, so an api_env value
    // shows even before a game is created.
    const std::string api = CommandLine_GetValue("api_env");
    const std::string url = "https://" + (api.empty() ? g_apiHost : api);
    RValue_Destroy(out);
    RValue_InitString(out, url.c_str());
    return true;
}

}  // namespace

std::string CommandLine_GetValue(const char* key) {
    const size_t keyLength = std::strlen(key);
    const int count = Param_GetCount();
    for (int i = 1; i < count; ++i) {
        char* param = Param_GetString(i);
        if (param == nullptr) continue;
        // Param_GetString hands over a buffer that must be freed here, so the text is copied
        // before the release.
        std::string text = param;
        MemFree(param);
        // This is a prefix test and not a full match: the key "game" also accepts "game_id=7" and
        // then gives "7".
        if (text.empty() || text.compare(0, keyLength, key) != 0) continue;
        const size_t equals = text.find('=');
        // A match without "=" does not end the search; a later parameter can still supply the
        // value.
        if (equals == std::string::npos) continue;
        return text.substr(equals + 1);
    }
    return "";
}

const std::string& Rollback_ApiHost() { return g_apiHost; }

void Rollback_AddLocalPlayerInfo(int32_t player, bool guest) {
    // Indexing adds a record for a new player and reuses the one of a known player, whose old
    // texts are then replaced or cleared.
    PlayerInfo& record = g_rollback.playerInfo[player];
    record.id = player;
    record.name = "player " + std::to_string(player);
    record.avatarUrl.clear();
    record.status = "JOINED";
    record.guest = guest;
    record.userId.clear();
    record.avatarSprite = Sprite_AddEmpty();
    // A negative index means no sprite was added; it stays in the record and no placeholder is
    // drawn.
    if (record.avatarSprite >= 0) Sprite_MakePlaceholder(record.avatarSprite);
}

void Rollback_GetPlayerInfo(int32_t player, RValue* out) {
    // The struct is made before the range test, so out holds an object even for a refused player.
    ZVObjectBase* info = JS_CreateObject(out);
    // The upper end is exclusive: with a count of 2, players 0 and 1 pass.
    if (player < 0 || player >= g_rollback.playerCount) {
        Error_Raise("Info player_id %d is out of range.", player);
        return;
    }
    const auto found = g_rollback.playerInfo.find(player);
    const PlayerInfo* record = found != g_rollback.playerInfo.end() ? &found->second : nullptr;
    std::string name;
    if (record != nullptr) {
        info->AddString("player_name", record->name.c_str());
    } else if (Rollback_LocalPlayerName(player, &name)) {
        info->AddString("player_name", name.c_str());
    } else {
        Error_Raise("Failed to get user info for player_id %d.", player);
    }
    info->AddString("player_avatar_url", record != nullptr ? record->avatarUrl.c_str() : "");
    info->AddInt("player_avatar_sprite", record != nullptr ? record->avatarSprite : 0);
    info->AddString("player_type", record != nullptr && record->guest ? "Guest" : "User");
    info->AddString("player_user_id", record != nullptr ? record->userId.c_str() : "");
}

void Rollback_RegisterFunctions() {
    Function_Add("rollback_use_manual_start", F_rollback_use_manual_start, 0, -1);
    Function_Add("rollback_use_late_join", F_rollback_use_late_join, 0, -1);
    Function_Add("rollback_chat", F_rollback_chat, 2, -1);
    Function_Add("rollback_use_player_prefs", F_rollback_use_player_prefs, 1, -1);
    Function_Add("rollback_set_player_prefs", F_rollback_set_player_prefs, 1, -1);
    Function_Add("rollback_get_player_prefs", F_rollback_get_player_prefs, 1, -1);
    Function_Add("rollback_define_player", F_rollback_define_player, 1, -1);
    Function_Add("rollback_define_input", F_rollback_define_input, 1, -1);
    Function_Add("rollback_define_mock_input", F_rollback_define_mock_input, 1, -1);
    Function_Add("rollback_define_input_frame_delay", F_rollback_define_input_frame_delay, 1, -1);
    Function_Add("rollback_define_extra_network_latency", F_rollback_define_extra_network_latency, 1, -1);
    Function_Add("rollback_create_game", F_rollback_create_game, 1, -1);
    Function_Add("rollback_join_game", F_rollback_join_game, 1, -1);
    Function_Add("rollback_start_game", F_rollback_start_game, 1, -1);
    Function_Add("rollback_leave_game", F_rollback_leave_game, 1, -1);
    Function_Add("rollback_get_input", F_rollback_get_input, 1, -1);
    Function_Add("rollback_get_info", F_rollback_get_info, 1, -1);
    Function_Add("rollback_use_random_input", F_rollback_use_random_input, 1, -1);
    Function_Add("rollback_display_events", F_rollback_display_events, 1, -1);
    Function_Add("rollback_sync_on_frame", F_rollback_sync_on_frame, 1, -1);
}

void Rollback_RegisterVariables() {
    // The null in third place leaves a variable without a setter, and its getter works out the
    // value at each read.
    BuiltinVar_Add("rollback_current_frame", GV_CurrentFrame, nullptr, 0);
    BuiltinVar_Add("rollback_confirmed_frame", GV_ConfirmedFrame, nullptr, 0);
    BuiltinVar_Add("rollback_event_id", GV_EventId, nullptr, 0);
    BuiltinVar_Add("rollback_event_param", GV_EventParam, nullptr, 0);
    BuiltinVar_Add("rollback_game_running", GV_GameRunning, nullptr, 0);
    BuiltinVar_Add("rollback_api_server", GV_ApiServer, nullptr, 0);
}
