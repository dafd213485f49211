/*
 * Runs one rendered frame of a rollback game and, inside it, single simulated frames.
 * Rollback_Frame carries out a requested reset or else loads the simulation's random state, lets
 * the session idle, hands over local input, calls Rollback_Advance, and then draws on the outer
 * random state. Rollback_Advance steps the world on synchronised inputs, settles any room change
 * and only then tells the session that the frame advanced. Both work on g_rollback and reach the
 * world through hooks that may be unset.
 */
#include "rollback/Rollback_Frame.h"

#include <string>
#include <vector>

#include "core/Console.h"
#include "core/Error.h"
#include "core/Method.h"
#include "core/ObjectBase.h"
#include "core/Random.h"
#include "core/Timing.h"
#include "rollback/Rollback_Hooks.h"
#include "rollback/Rollback_Inputs.h"
#include "rollback/Rollback_Session.h"
#include "rollback/Rollback_State.h"

namespace {

// One-shot: Rollback_Advance clears it when it acts on it, so one request holds back one advance.
bool g_userSyncRequest = false;

RollbackHooks& H() { return g_rollbackHooks; }

int32_t NewRoom() { return H().newRoom != nullptr ? H().newRoom() : -1; }
void SetSeedReadOnly(bool on) {
    if (H().setSeedReadOnly != nullptr) H().setSeedReadOnly(on);
}

// The two generator states of one rendered frame: the simulation's is loaded
// while the step runs, the rest of the program's while the draw runs. An
// error that leaves the frame puts the outer state back, so the program goes
// on with its own numbers and a writable seed.
class GeneratorSwap {
public:
    // The outer state must be saved before the load overwrites it. The seed is locked while the
    // simulation's numbers are live, so a step cannot reseed them.
    void LoadSimulation() {
        Random_SaveState(&m_outer);
        Random_LoadState(&g_rollback.simRandom);
        m_simulation = true;
        SetSeedReadOnly(true);
    }
    // Writes the simulation's progress back to g_rollback.simRandom, so the next load continues
    // the sequence instead of repeating it.
    void LoadOuter() {
        SetSeedReadOnly(false);
        Random_SaveState(&g_rollback.simRandom);
        Random_LoadState(&m_outer);
        m_simulation = false;
    }
    // Does nothing after a normal frame, whose last LoadOuter cleared the flag; it acts when the
    // scope is left with the simulation's state still loaded.
    ~GeneratorSwap() {
        if (m_simulation) LoadOuter();
    }

private:
    RandomState m_outer = {};
    bool m_simulation = false;
};

// Raises the managed-object guard for the life of the scope.
class GuardScope {
public:
    explicit GuardScope(const char* reason) { Rollback_RaiseGuard(reason); }
    ~GuardScope() { Rollback_LowerGuard(); }
    // A copy would lower the guard a second time for a single raise.
    GuardScope(const GuardScope&) = delete;
    GuardScope& operator=(const GuardScope&) = delete;
};

// Rollback_Frame calls this before it builds its GeneratorSwap, so no swapped random state is
// outstanding when the session goes.
void Reset() {
    DebugConsole->Output("Resetting the game state\n");
    g_rollback.session.reset();
    Rollback_ResetSessionState();
    if (H().setFrameFunction != nullptr) H().setFrameFunction(nullptr);
    if (H().setRollbackMode != nullptr) H().setRollbackMode(0);
    Rollback_ClearInputs();
    SetSeedReadOnly(false);
}

// The player's record, or null.
const PlayerInfo* Record(int32_t player) {
    const auto found = g_rollback.playerInfo.find(player);
    return found != g_rollback.playerInfo.end() ? &found->second : nullptr;
}

}  // namespace

bool Rollback_LocalPlayerName(int32_t player, std::string* out) {
    if (g_rollback.playerCount != 1 && g_rollback.type != ROLLBACK_SESSION_SYNCTEST) return false;
    *out = "local player " + std::to_string(player);
    return true;
}

// Only sets flags, so it can be called from inside a step: the session object lives on until the
// next Rollback_Frame, and Rollback_Advance leaves early when it sees the flag.
void Rollback_RequestReset() {
    g_rollback.resetRequested = true;
    g_rollback.running = false;
}

void Rollback_SetUserSyncRequest(bool on) { g_userSyncRequest = on; }

void Rollback_FireStartEvent(bool firstStart, bool lateJoin) {
    RValue params;
    ZVObjectBase* p = JS_CreateObject(&params);
    p->AddInt("num_players", g_rollback.playerCount);
    p->AddInt("player_id", g_rollback.localPlayer);
    p->AddBool("first_start", firstStart ? 1 : 0);
    p->AddBool("late_join", lateJoin ? 1 : 0);
    g_rollback.eventCode = 0;
    // Stored before the event is performed, so that its handlers find the parameters.
    Rollback_SetEventParams(params);
    if (H().performOther != nullptr) H().performOther(77);
}

void Rollback_CreatePlayerObject(int32_t layer, int32_t player) {
    DebugConsole->Output("Creating player object for player %d.\n", player);
    if (g_rollback.playerObject == -1) {
        DebugConsole->Output(
            "If player objects are created manually, make sure they are managed or multiplayer may not work "
            "correctly.\n");
        return;
    }
    if (H().objectExists == nullptr || !H().objectExists(g_rollback.playerObject)) {
        DebugConsole->Output("Could not find the provided player object: %d.\n", g_rollback.playerObject);
        return;
    }
    bool managed = false;
    const int32_t id = H().createOnLayer != nullptr ? H().createOnLayer(g_rollback.playerObject, layer, &managed) : -1;
    if (id < 0) return;
    // Recorded before the variables and events below, so the map already names the new instance
    // when its Create event runs. A failed creation returns above and leaves the map as it was.
    g_rollback.players[player] = id;
    if (!managed) Error_Raise("Player objects must be managed when running multiplayer games.");

    auto set = [id](const char* name, const RValue& value) {
        if (H().setVariable != nullptr) H().setVariable(id, name, value);
    };
    auto text = [](const std::string& s) {
        RValue v;
        RValue_InitString(&v, s.c_str());
        return v;
    };
    const PlayerInfo* record = Record(player);
    std::string name;
    if (record != nullptr)
        set("player_name", text(record->name));
    else if (Rollback_LocalPlayerName(player, &name))
        set("player_name", text(name));
    else
        Error_Raise("Failed to get user info for player_id %d.", player);
    set("player_id", RValue(static_cast<double>(player)));
    // Built by hand because the value must be a bool, not a number: with localPlayer 0, player 0
    // gets 1.0 and player 1 gets 0.0.
    RValue local;
    local.kind = VALUE_BOOL;
    local.real = player == g_rollback.localPlayer ? 1.0 : 0.0;
    set("player_local", local);
    set("player_avatar_url", text(record != nullptr ? record->avatarUrl : ""));
    set("player_avatar_sprite", RValue(static_cast<double>(record != nullptr ? record->avatarSprite : 0)));
    set("player_type", text(record != nullptr && record->guest ? "Guest" : "User"));
    set("player_user_id", text(record != nullptr ? record->userId : ""));
    // Stays undefined unless preferences were received for this player and are marked as set.
    RValue prefs;
    prefs.kind = VALUE_UNDEFINED;
    const auto received = g_rollback.receivedPrefs.find(player);
    if (received != g_rollback.receivedPrefs.end() && received->second.set != 0)
        Rollback_DeserializePrefs(received->second, &prefs);
    set("player_prefs", prefs);
    // Comes last so that PreCreate and Create can already read the player variables set above.
    if (H().createEvents != nullptr) H().createEvents(id);
}

namespace {

// The players' layer, or -1 after the error.
int32_t PlayersLayer() {
    const char* name = g_rollback.playerLayer.empty() ? "Instances" : g_rollback.playerLayer.c_str();
    const int32_t layer = H().findLayer != nullptr ? H().findLayer(name) : -1;
    if (layer < 0)
        Error_Raise(
            "Could not get the layer to create players. You should pass layer name to the rollback_define_player "
            "function or create Instances layer.");
    return layer;
}

}  // namespace

void Rollback_CreatePlayerObjects() {
    DebugConsole->Output("Creating %d player objects in room.\n", static_cast<int>(g_rollback.players.size()));
    const int32_t layer = PlayersLayer();
    if (layer < 0) return;
    // The ids are copied first because each creation writes to the players map and runs events,
    // which must not happen while the map is being walked.
    std::vector<int32_t> players;
    for (const auto& entry : g_rollback.players) players.push_back(entry.first);
    for (int32_t player : players) Rollback_CreatePlayerObject(layer, player);
}

void Rollback_CreatePlayerObjectOnLayer(int32_t player) {
    const int32_t layer = PlayersLayer();
    if (layer >= 0) Rollback_CreatePlayerObject(layer, player);
}

// Each false return leaves before session->AdvanceFrame, so the session does not count the frame
// as done.
bool Rollback_Advance() {
    RollbackSession* session = g_rollback.session.get();
    if (session == nullptr) return false;
    std::vector<uint8_t>& inputs = Rollback_GetCurrentInputs();
    int32_t disconnected = 0;
    if (session->SynchronizeInputs(inputs.data(), static_cast<int32_t>(inputs.size()), &disconnected) != ROLLBACK_OK)
        return false;
    Rollback_ShiftInputs();
    if (H().runUpdate != nullptr) H().runUpdate();
    // The step itself may have asked for the reset; the frame counter is then left alone.
    if (g_rollback.resetRequested) return false;
    if (g_userSyncRequest) {
        DebugConsole->Output("sync_on_frame called from user, so rerun frame: %d.\n", static_cast<int>(g_rollback.frame));
        g_userSyncRequest = false;
        // Drops a room change the step asked for, since the frame is to be run again.
        if (H().setNewRoom != nullptr) H().setNewRoom(-1);
        return false;
    }
    // Read once and kept, because the same answer decides both the sync here and the room change
    // after the counter has moved.
    const int32_t room = NewRoom();
    if (room != -1) {
        if (session->SyncOnFrame(1) != ROLLBACK_OK) {
            DebugConsole->Output("Failed sync_on_frame: %lld, skip changing rooms to %d and rerun the frame.\n",
                                 static_cast<long long>(g_rollback.frame), room);
            if (H().setNewRoom != nullptr) H().setNewRoom(-1);
            return false;
        }
        DebugConsole->Output("Success sync_on_frame: %lld, change room to %d.\n", static_cast<long long>(g_rollback.frame),
                             room);
    }
    // Raised before the room change, so events of the new room see the new number: a change asked
    // for in frame 41 is carried out as frame 42.
    ++g_rollback.frame;
    if (H().setFrameNumber != nullptr) H().setFrameNumber(static_cast<int64_t>(g_rollback.frame));
    if (H().setConfirmedFrame != nullptr) H().setConfirmedFrame(session->GetConfirmedFrame());
    if (room != -1) {
        if (H().handleRoomChange != nullptr && H().handleRoomChange()) return false;
        Rollback_CheckReferences();
        Rollback_CreatePlayerObjects();
        Rollback_FireStartEvent(false, false);
    }
    // The session may have been reset by an event of the room change.
    if (g_rollback.session.get() != session) return false;
    session->AdvanceFrame();
    return true;
}

void Rollback_Frame(void*) {
    if (g_rollback.resetRequested) {
        Reset();
        return;
    }
    if (g_rollback.session == nullptr) return;

    GeneratorSwap generators;
    generators.LoadSimulation();
    if (H().frameBegin != nullptr) H().frameBegin();
    // Runs with the simulation's state loaded, so a frame replayed from in here draws the
    // simulation's numbers.
    g_rollback.session->Idle();

    bool simulate = true;
    // Zero means no wait. With 5000 set, a frame at time 4990 skips input, step and draw but still
    // idles and collects; at 5000 the wait is cleared and that same frame simulates.
    if (g_rollback.timeSyncUntil != 0) {
        if (Timing_Time() < g_rollback.timeSyncUntil)
            simulate = false;
        else
            g_rollback.timeSyncUntil = 0;
    }
    if (simulate) {
        if (H().frameInput != nullptr) H().frameInput();
        if (!g_rollback.running) {
            GuardScope guard("Managed object can't be changed before the game has started");
            if (H().runUpdate != nullptr) H().runUpdate();
        } else {
            bool step = true;
            if (!g_rollback.startEventSent) {
                // Set before the event, so an error that leaves the frame does not fire it again.
                g_rollback.startEventSent = true;
                Rollback_FireStartEvent(true, g_rollback.lateJoin);
                // If the start event asked for a room change, the step is skipped and
                // playersPending stays set for a later frame.
                step = NewRoom() == -1;
            }
            if (step && g_rollback.playersPending) {
                g_rollback.playersPending = false;
                Rollback_CheckReferences();
                if (!g_rollback.lateJoin) Rollback_CreatePlayerObjects();
            }
            // Tested again because the events above may have ended the session.
            if (step && g_rollback.session != nullptr) {
                // Without a local player there is no input to add. Otherwise the session must
                // accept the input first; if it refuses, the frame is drawn but not stepped.
                if (g_rollback.localPlayer == -1) {
                    Rollback_Advance();
                } else {
                    const std::vector<uint8_t>& local = Rollback_GatherLocalInput();
                    if (g_rollback.session->AddLocalInput(g_rollback.localPlayer, local.data(),
                                                          static_cast<int32_t>(local.size())) == ROLLBACK_OK)
                        Rollback_Advance();
                }
            }
        }
        // The draw, on the rest of the program's numbers.
        generators.LoadOuter();
        {
            GuardScope guard("Managed object can't be changed during the draw event");
            if (H().frameDraw != nullptr) H().frameDraw();
        }
        // The final LoadOuter saves whatever is live as the simulation's state, so that state must
        // be loaded again here, or the draw's numbers would overwrite it.
        generators.LoadSimulation();
    }
    if (H().frameCollect != nullptr) H().frameCollect();
    generators.LoadOuter();
}
