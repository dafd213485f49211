#include "harness/GameHarness.h"

#include "platform/GpuDraw.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

#include "audio/Audio_System.h"
#include "audio/Audio_Voice.h"
#include "audio/al/OggAudio.h"
#include "audio/al/AL.h"
#include "audio/al/Device.h"
#include "audio/al/EndOfPlayback.h"
#include "core/Array.h"
#include "core/ErrorReport.h"
#include "core/ValueText.h"
#include "core/GC.h"
#include "core/Method.h"
#include "core/ObjectBase.h"
#include "graphics/text/Text.h"
#include "script/Exception.h"
#include "world/Event.h"
#include "graphics/room/Layer.h"
#include "graphics/shader/Shader.h"
#include "graphics/view/Matrix.h"
#include "script/Code_Function.h"
#include "script/Variable_BuiltIn.h"
#include "shell/Runner.h"
#include "core/MemoryManager.h"
#include "core/Random.h"
#include "core/Timing.h"
#include "graphics/device/GR_D3D.h"
#include "graphics/device/RenderStateManager.h"
#include "graphics/device/Surface.h"
#include "graphics/sprites/Sprite.h"
#include "graphics/sprites/SpriteDrawObserver.h"
#include "graphics/sprites/SpriteTable.h"
#include "graphics/textures/TextureTable.h"
#include "graphics/view/AppSurface.h"
#include "platform/Files.h"
#include "platform/Clock.h"
#include "platform/Thread.h"
#include "platform/Window.h"
#include "script/Code_Variable.h"
#include "shell/GameData.h"
#include "support/LoadReset.h"
#include "shell/GameOptions.h"
#include "shell/Window.h"
#include "shell/input/Gamepad.h"
#include "shell/input/IO_Input.h"
#include "shell/input/IO_Record.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"
#include "world/MainLoop.h"
#include "world/Object_Main.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"
#include "world/Run_Command.h"
#include "world/Run_Main.h"
#include "world/Timeline.h"
#include "world/World_Hooks.h"

namespace {

GameHarness* g_current = nullptr;

// Thrown by the uncaught-error hook: it passes out of the frame loop (past the
// runtime's own handlers, which take only script exceptions) to the harness.
struct ScriptFailure {};

// The own member of an error struct by name; null when absent or unset.
const RValue* Member(ZVObjectBase* object, const char* name) {
    if (object == nullptr) return nullptr;
    const int id = Variable_LookupId(name);
    if (id < 0) return nullptr;
    const RValue* v = object->slots != nullptr && static_cast<uint32_t>(id) < object->slotCount
                          ? &object->slots[id]
                          : object->FindVariable(id);
    return v != nullptr && v->Kind() != VALUE_UNSET ? v : nullptr;
}

std::string TextOf(const RValue* v) {
    if (v == nullptr) return {};
    if (v->Kind() == VALUE_STRING) return v->AsString() != nullptr ? v->AsString() : "";
    char* text = RValue_TextDup(v);
    std::string out = text != nullptr ? text : "";
    MemFree(text);
    return out;
}

// A number (a reference, such as an instance's, reads as its id), or NaN
// for every other kind of value.
double NumberOf(const RValue& v) {
    switch (v.Kind()) {
    case VALUE_REF: return static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(v.bits)));
    case VALUE_NUMBER:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL: return v.AsReal();
    default: return std::numeric_limits<double>::quiet_NaN();
    }
}

}  // namespace

// A pad the harness drives: its record in the pad table and the raw values
// its next frame takes.
struct GameHarness::Pad {
    GamepadDevice device{GAMEPAD_SLOT_BUTTONS, GAMEPAD_SLOT_AXES};
    float buttons[GAMEPAD_SLOT_BUTTONS] = {};
    float axes[GAMEPAD_SLOT_AXES] = {};
    GamepadDevice* replaced = nullptr;  // the table's record before, put back when the pad goes
};

namespace {
bool g_pixelsDrawn = false;  // SetPixelsDrawn
}  // namespace

GameHarness::GameHarness() : m_clock(std::make_unique<ManualClock>(5000000)) {
    GpuDraw_SetRasterSkipped(!g_pixelsDrawn);
}

GameHarness::~GameHarness() { Close(); }

GameHarness* GameHarness::Current() { return g_current; }

namespace {
constexpr int32_t kAudioRate = 48000;
ALCdevice_struct* OfflineSoundDevice() { return Device_OpenOffline(AL_FORMAT_STEREO_FLOAT32, kAudioRate); }
}  // namespace

void GameHarness::RenderAudio() {
    ALCcontext* context = alcGetCurrentContext();
    if (context == nullptr || context->device == nullptr) return;
    // Whole frames up to the clock's time now, counted from the load, so the
    // rounding never drifts.
    const int64_t due = (Now() - m_audioStart) * kAudioRate / 1000000;
    const int frames = static_cast<int>(due - m_audioFrames);
    if (frames <= 0) return;
    std::vector<float> out(static_cast<size_t>(frames) * 2);
    Device_Render(context->device, out.data(), frames);
    m_audioFrames = due;
}

void GameHarness::OnSoundPlayed(int32_t voice, int32_t sound, bool loop) {
    if (g_current == nullptr) return;
    g_current->m_sounds.push_back({g_current->m_frame, sound, loop, voice});
}

void GameHarness::OnSoundEnded(const EndOfPlaybackEntry& entry) {
    if (g_current == nullptr) return;
    g_current->m_soundEnds.push_back({g_current->m_frame, entry.soundId, entry.voiceId, entry.wasStopped != 0});
}

bool GameHarness::Fail(const std::string& why) {
    m_error = why;
    return false;
}

namespace {
int g_windowWidth = GameHarness::kWindowWidth, g_windowHeight = GameHarness::kWindowHeight;
bool g_windowOpened = false;
}  // namespace

void GameHarness::SetPixelsDrawn(bool drawn) {
    g_pixelsDrawn = drawn;
    GpuDraw_SetRasterSkipped(!drawn);
}

bool GameHarness::SetWindowSize(int width, int height) {
    if (g_windowOpened || width < 1 || height < 1) return false;
    g_windowWidth = width;
    g_windowHeight = height;
    return true;
}

// The hidden window and its device, made once per process: a GL context
// made and destroyed per test costs more than the test and gains nothing.
bool GameHarness::OpenWindow() {
    static std::string why;
    static const bool open = [] {
        g_windowOpened = true;
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        Thread_MarkMainThread();
        if (!PlatformWindow_VideoAvailable(&why)) return false;
        GR_DisplayFlags = 0;
        if (!Window_Create(g_windowWidth, g_windowHeight)) {
            why = "the window could not be made";
            return false;
        }
        if (!GR_D3D_Init(Window_Get(), g_windowWidth, g_windowHeight, 0)) {
            why = std::string("no device: ") + GR_D3D_GetLastReport();
            return false;
        }
        return true;
    }();
    if (!open) return Fail("no offscreen video: " + why);
    return true;
}

bool GameHarness::Load(const std::string& path, CompiledLinkageFunction link) {
    // Read whole in one call: every test of a game loads the data file again.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return Fail("cannot read the data file " + path);
    const std::streamoff size = in.tellg();
    if (size <= 0) return Fail("the data file " + path + " is empty");
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return Fail("cannot read the data file " + path);
    if (!LoadBytes(bytes, link)) return false;
    // As the runner does: the game folder (included files such as fonts) is
    // the data file's folder.
    const size_t slash = path.find_last_of('/');
    File_SetGameFolder(slash == std::string::npos ? "./" : path.substr(0, slash + 1).c_str());
    return true;
}

bool GameHarness::LoadBytes(const std::vector<uint8_t>& bytes, CompiledLinkageFunction link) {
    if (m_loaded) return Fail("a game is already loaded");
    if (g_current != nullptr) return Fail("another harness is running");
    if (bytes.empty()) return Fail("no data");
    if (!OpenWindow()) return false;
    g_current = this;
    m_loaded = true;  // from here on Close() undoes whatever was done (also after a failure)
    m_failed = false;
    m_scriptError = {};
    m_error.clear();

    // Errors as the headless program has them (no dialog); one that nothing
    // catches fails the step instead of ending the process.
    m_savedHeadless = Error_GetHeadless();
    Error_SetHeadless(true);
    Error_ClearAborting();
    Error_SetSuppressed(false);
    Error_SetHappened(false);
    Error_SetOccurred(false);
    Error_SetLastText(nullptr);
    Exception_ClearPending();
    Exception_SetUncaughtHook(OnUncaught);

    // Frames run on the fake clock, paced by sleeping on it; no frame loop
    // runs and no game is loaded.
    World_ResetForLoad(m_clock.get());
    if (m_realClock) {
        Clock_SetSource(nullptr);
        Timing_SetSleepMargin(10);
    }
    IO_Init();
    m_savedExitCode = Runner_GetExitCode();
    Runner_SetExitCode(0);
    // The builtin variables and functions, registered afresh as the runner
    // does before any name is resolved.
    BuiltinVar_Reset();
    BuiltinVar_Init();
    Function_FreeAll();
    Runner_AddBuiltinRegistrars();

    // The image belongs to the load state from here on, as the runner's does.
    auto* image = static_cast<uint8_t*>(MemAllocNoClear(bytes.size()));
    std::memcpy(image, bytes.data(), bytes.size());
    GameData_SetImage(image, bytes.size());
    // Sound plays on an offline device that the harness mixes on the fake
    // clock: no device thread runs beside the game.
    Audio_SetDeviceFactory(OfflineSoundDevice);
    // Streamed (Ogg) sounds decode on the main thread at each audio tick
    // instead of on their own threads, so what they play follows the fake
    // clock as the other sounds' does.
    COggAudio::Get().SetPolling(true);
    CompiledLinkage_Load(link);
    if (!Code_Load(image, bytes.size()) || !LoadGameData(image, bytes.size()) || !PrepareGame()) {
        const std::string why = std::string("the game did not load: ") + GameData_GetLoadError();
        Close();  // a half-loaded game is not kept
        return Fail(why);
    }
    World_InstallHooks();
    UpdateActiveLists_AddHook(OnListsUpdated);
    Sprite_SetDrawObserver(OnSpriteDraw);
    Audio_SetPlayObserver(OnSoundPlayed);
    EndOfPlayback_SetObserver(OnSoundEnded);
    m_audioStart = Now();
    m_audioFrames = 0;
    GR_Text_SetDrawObserver(OnTextDraw);
    return true;
}

bool GameHarness::StartIn(int room, int firstRoom, uint32_t seed) {
    if (!m_loaded) return Fail("no game is loaded");
    if (m_started) return Fail("the game is already started");
    if (!Room_Exists(room)) return Fail("there is no room " + std::to_string(room));
    m_started = true;
    m_frame = 0;
    Random_SetSeed(seed);
    // A room asked for before the start is the one the game starts in.
    Run_SetNewRoom(firstRoom);
    return Guard([] { Run_Start(); });
}

bool GameHarness::Start(int room, uint32_t seed) {
    if (!StartIn(room, room, seed)) return false;
    TrackInstances();
    if (!Run_IsRunning()) return Ended("the game ended while starting");
    return true;
}

bool GameHarness::EnterRoomWithControllers(int room, uint32_t seed) {
    // The game starts in the first room of the room order, as the program
    // does; then it goes on to the room before any frame.
    if (!StartIn(room, -1, seed)) return false;
    if (!Run_IsRunning()) return Ended("the game ended in its first room");
    if (Room() != room) {
        // The set-up may have seeded from the clock (the logo's randomize):
        // the room starts from the test's seed.
        Random_SetSeed(seed);
        Run_SetNewRoom(room);
        if (!Guard([] { Run_HandleRoomChange(); })) return false;
    }
    TrackInstances();
    if (!Run_IsRunning()) return Ended("the game ended while entering room " + std::to_string(room));
    return true;
}

bool GameHarness::Running() const { return m_started && Run_IsRunning(); }

int GameHarness::Room() const { return Room_GetCurrent() != nullptr ? Room_GetCurrentIndex() : -1; }

int64_t GameHarness::Now() const { return m_realClock ? Clock_NowMicros() : m_clock->Peek(); }

int64_t GameHarness::ClockMicros() const { return Now(); }

int64_t GameHarness::DeltaTime() const { return Run_GetDeltaTime(); }

bool GameHarness::Step(int frames, const std::function<void(int64_t frame)>& before) {
    if (m_failed) return false;  // Error() still holds the script error
    if (!m_started) return Fail("the game is not started");
    for (int i = 0; i < frames; ++i) {
        if (!Run_IsRunning()) return Ended("the game has ended");
        if (before) before(m_frame + 1);
        ++m_frame;
        ApplyInput();
        // The loop paces the frame by sleeping on the clock: on the fake one,
        // the frame's period, since no time passed on it since the last frame.
        if (!Guard([] { MainLoop_Iterate(); })) return false;
        RenderAudio();
        TrackInstances();
    }
    return Run_IsRunning() || Ended("the game has ended");
}

// The game ended by itself: the reason, with the error that ended it when an
// error was shown.
bool GameHarness::Ended(const std::string& why) {
    RefString* last = Error_GetOccurred() ? Error_GetLastText() : nullptr;
    if (last != nullptr && last->text != nullptr && last->text[0] != '\0')
        return Fail(why + " after an error: " + last->text);
    return Fail(why);
}

// ---- script errors ----

template <class Body>
bool GameHarness::Guard(Body&& body) {
    try {
        body();
        return true;
    } catch (const ScriptFailure&) {
        // The hook kept the error.
    } catch (const ZVTWLException& e) {
        // Out of a runtime entry that lets script exceptions pass.
        KeepScriptError(e.value);
    }
    return AbandonAfterError();
}

void GameHarness::OnUncaught(const RValue& exception) {
    if (g_current != nullptr) g_current->KeepScriptError(exception);
    throw ScriptFailure{};
}

void GameHarness::KeepScriptError(const RValue& exception) {
    m_scriptError = {};
    char* report = Exception_ReportText(exception);
    m_error = report != nullptr ? report : "";
    MemFree(report);
    if (exception.Kind() == VALUE_STRUCT && exception.obj != nullptr) {
        m_scriptError.message = TextOf(Member(exception.obj, "message"));
        m_scriptError.longMessage = TextOf(Member(exception.obj, "longMessage"));
        const RValue* trace = Member(exception.obj, "stacktrace");
        if (trace != nullptr && trace->Kind() == VALUE_ARRAY && trace->arr != nullptr)
            for (int i = 0; i < trace->arr->GetLength(); ++i) m_scriptError.stack.push_back(TextOf(trace->arr->GetItem(i)));
    }
    if (m_scriptError.message.empty()) m_scriptError.message = m_error;
}

// After a script error nothing caught: the game ends at once, as the program
// does, without running more of its code; the records and the error stay.
bool GameHarness::AbandonAfterError() {
    m_failed = true;
    const std::string report = m_error;
    Close();
    m_error = report;
    return false;
}

// ---- input ----

void GameHarness::SetKey(int key, bool down) {
    if (key < 0 || key > 255) return;
    m_keyWanted[key] = down ? 1 : 0;
}

void GameHarness::ReleaseAllKeys() { std::memset(m_keyWanted, 0, sizeof m_keyWanted); }

bool GameHarness::RecordInput(const std::string& path) {
    InputFile_Open(true, false, path.c_str());
    std::error_code ec;
    return InputFile_IsRecording() && std::filesystem::is_regular_file(path, ec);
}

void GameHarness::StopRecordingInput() { InputFile_Close(); }

bool GameHarness::SetPadConnected(int pad, bool connected) {
    if (pad < 0 || pad >= kHarnessPads) return false;
    if (!connected) {
        if (m_pads[pad]) {
            m_pads[pad]->device.SetConnected(false);
            if (Gamepad_Get(pad) == &m_pads[pad]->device) Gamepad_Set(pad, m_pads[pad]->replaced);
            m_pads[pad].reset();
        }
        return true;
    }
    if (!m_pads[pad]) {
        m_pads[pad] = std::make_unique<Pad>();
        if (Gamepad_GetCount() < GAMEPAD_SLOT_COUNT) Gamepad_SetCount(GAMEPAD_SLOT_COUNT);
        if (Gamepad_GetCount() <= pad) Gamepad_SetCount(pad + 1);
        m_pads[pad]->replaced = Gamepad_Get(pad);
        Gamepad_Set(pad, &m_pads[pad]->device);
        m_pads[pad]->device.SetDescription("Harness Pad");
        m_pads[pad]->device.SetConnected(true);
    }
    return true;
}

bool GameHarness::SetPadButton(int pad, int button, bool down) {
    if (button < GAMEPAD_FACE1 || button > GAMEPAD_PAD_RIGHT) return false;
    if (!SetPadConnected(pad, true)) return false;
    const int raw = Gamepad_MapButton(pad, button);
    if (raw < 0 || raw >= GAMEPAD_SLOT_BUTTONS) return false;
    m_pads[pad]->buttons[raw] = down ? 1.0f : 0.0f;
    return true;
}

bool GameHarness::SetPadAxis(int pad, int axis, float value) {
    if (axis < GAMEPAD_AXIS_LH || axis > GAMEPAD_AXIS_RV || !std::isfinite(value)) return false;
    if (!SetPadConnected(pad, true)) return false;
    const int mapped = Gamepad_MapAxis(pad, axis);
    const int raw = mapped & ~GAMEPAD_INDEX_INVERTED;
    if (raw < 0 || raw >= GAMEPAD_SLOT_AXES) return false;
    // An inverted axis is read negated: it stores the value negated.
    const float clamped = std::fmax(-1.0f, std::fmin(1.0f, value));
    m_pads[pad]->axes[raw] = (mapped & GAMEPAD_INDEX_INVERTED) ? -clamped : clamped;
    return true;
}

// Before a frame: key changes go through the key messages (so the frame sees
// them pressed or released), and every driven pad takes its values (its
// previous values the last frame's, so that presses last one frame).
void GameHarness::ApplyInput() {
    for (int key = 0; key < 256; ++key) {
        if (m_keyWanted[key] == m_keySent[key]) continue;
        if (m_keyWanted[key])
            IO_KeyDownMessage(key, false);
        else
            IO_KeyUpMessage(key);
        m_keySent[key] = m_keyWanted[key];
    }
    for (int pad = 0; pad < kHarnessPads; ++pad) {
        if (!m_pads[pad]) continue;
        // The table may have been rebuilt (a game restart): the pad goes back in.
        if (Gamepad_GetCount() < GAMEPAD_SLOT_COUNT) Gamepad_SetCount(GAMEPAD_SLOT_COUNT);
        if (Gamepad_GetCount() <= pad) Gamepad_SetCount(pad + 1);
        if (Gamepad_Get(pad) != &m_pads[pad]->device) Gamepad_Set(pad, &m_pads[pad]->device);
        m_pads[pad]->device.Update(m_pads[pad]->buttons, m_pads[pad]->axes);
    }
}

// ---- records ----

std::vector<DrawRecord> GameHarness::DrawsInFrame(int64_t frame) const {
    std::vector<DrawRecord> out;
    for (const DrawRecord& d : m_draws)
        if (d.frame == frame) out.push_back(d);
    return out;
}

std::vector<TextRecord> GameHarness::TextsInFrame(int64_t frame) const {
    // Texts are recorded in frame order: a frame's are one run of the list.
    const auto first = std::lower_bound(m_texts.begin(), m_texts.end(), frame,
                                        [](const TextRecord& t, int64_t f) { return t.frame < f; });
    const auto last = std::upper_bound(first, m_texts.end(), frame,
                                       [](int64_t f, const TextRecord& t) { return f < t.frame; });
    return std::vector<TextRecord>(first, last);
}

void GameHarness::ClearRecords() {
    m_draws.clear();
    m_texts.clear();
    m_created.clear();
    m_destroyed.clear();
    m_sounds.clear();
    m_soundEnds.clear();
}

void GameHarness::RecordDraw(int sprite, int subimage, float x, float y, float xscale, float yscale, float angle) {
    const CShader* shader = Shader_GetPending();
    m_draws.push_back(
        DrawRecord{m_frame, sprite, subimage, x, y, xscale, yscale, angle, shader != nullptr ? shader->index : -1});
}

void GameHarness::OnSpriteDraw(const CSprite* sprite, int frame, float x, float y, float xscale, float yscale,
                               float angle) {
    if (g_current != nullptr && sprite != nullptr)
        g_current->RecordDraw(sprite->index, frame, x, y, xscale, yscale, angle);
}

void GameHarness::OnTextDraw(const TextDrawInfo& info) {
    if (g_current == nullptr) return;
    TextRecord r;
    r.frame = g_current->m_frame;
    r.font = info.font;
    r.text = info.text;
    r.x = info.x;
    r.y = info.y;
    r.colour = info.colours[0];
    std::copy(std::begin(info.colours), std::end(info.colours), std::begin(r.colours));
    r.alpha = info.alpha;
    r.halign = info.halign;
    r.valign = info.valign;
    r.xscale = info.xscale;
    r.yscale = info.yscale;
    r.angle = info.angle;
    g_current->m_texts.push_back(std::move(r));
}

void GameHarness::OnListsUpdated() {
    if (g_current != nullptr && g_current->m_started) g_current->TrackInstances();
}

// Compares the room's instances with those seen last time: new ids were
// created, ids no longer there (or marked for removal) were destroyed.
// Deactivated instances still count as present.
void GameHarness::TrackInstances() {
    // Runs after every event phase over every instance. m_seen keeps the
    // lists' order: most passes find the same ids in the same order, which
    // one comparison shows; only a pass with a change sorts and merges.
    m_now.clear();
    if (CRoom* room = Room_GetCurrent()) {
        for (const RoomInstanceList* list : {&room->active, &room->deactivated})
            for (CInstance* inst = list->head; inst != nullptr; inst = inst->nextInRoom) {
                if (inst->instanceFlags & INSTANCE_FLAGS_GONE) continue;
                m_now.push_back(InstanceRecord{m_frame, inst->object_index, inst->id, inst->x, inst->y});
            }
    }
    const bool same = m_now.size() == m_seen.size() &&
                      std::equal(m_now.begin(), m_now.end(), m_seen.begin(),
                                 [](const InstanceRecord& a, const InstanceRecord& b) { return a.id == b.id; });
    if (!same) {
        const auto byId = [](const InstanceRecord& a, const InstanceRecord& b) { return a.id < b.id; };
        m_sortedNow.assign(m_now.begin(), m_now.end());
        m_sortedSeen.assign(m_seen.begin(), m_seen.end());
        // Ids grow with creation and a room's list mostly keeps that order.
        for (std::vector<InstanceRecord>* v : {&m_sortedNow, &m_sortedSeen})
            if (!std::is_sorted(v->begin(), v->end(), byId)) std::sort(v->begin(), v->end(), byId);
        auto seen = m_sortedSeen.begin();
        for (const InstanceRecord& record : m_sortedNow) {
            for (; seen != m_sortedSeen.end() && seen->id < record.id; ++seen) {
                InstanceRecord gone = *seen;
                gone.frame = m_frame;
                m_destroyed.push_back(gone);
            }
            if (seen != m_sortedSeen.end() && seen->id == record.id)
                ++seen;
            else
                m_created.push_back(record);
        }
        for (; seen != m_sortedSeen.end(); ++seen) {
            InstanceRecord gone = *seen;
            gone.frame = m_frame;
            m_destroyed.push_back(gone);
        }
    }
    std::swap(m_seen, m_now);
}

// ---- variables ----

std::vector<int> GameHarness::InstancesOf(int object) const {
    std::vector<int> ids;
    if (CRoom* room = Room_GetCurrent())
        for (CInstance* inst = room->active.head; inst != nullptr; inst = inst->nextInRoom)
            if (inst->object_index == object && !(inst->instanceFlags & INSTANCE_FLAGS_INACTIVE))
                ids.push_back(inst->id);
    return ids;
}

bool GameHarness::ReadInstance(int id, const char* name, RValue* out) const {
    if (!m_loaded || name == nullptr) return false;
    CInstance* inst = Instance_FindById(id);
    if (inst == nullptr || (inst->instanceFlags & INSTANCE_FLAGS_GONE)) return false;
    const int variable = Variable_FindIdOfKind(name, 0);
    if (variable < 0) return false;
    return Variable_GetValue(inst, variable, VARIABLE_ARRAY_INDEX_NONE, out);
}

double GameHarness::InstanceNumber(int id, const char* name) const {
    RValue v;
    return ReadInstance(id, name, &v) ? NumberOf(v) : std::numeric_limits<double>::quiet_NaN();
}

bool GameHarness::ReadGlobal(const char* name, RValue* out) const {
    if (!m_loaded || name == nullptr || g_pGlobal == nullptr) return false;
    for (int slot = 0; slot < Variable_GlobalCount(); ++slot) {
        const char* global = Variable_GetGlobalName(slot);
        if (global != nullptr && std::strcmp(global, name) == 0) return Variable_GetGlobal(slot, VARIABLE_ARRAY_INDEX_NONE, out);
    }
    const int variable = Variable_LookupId(name);
    if (variable < VARIABLE_ID_BASE) return false;
    return Variable_GetValue(g_pGlobal, variable, VARIABLE_ARRAY_INDEX_NONE, out);
}

double GameHarness::GlobalNumber(const char* name) const {
    RValue v;
    return ReadGlobal(name, &v) ? NumberOf(v) : std::numeric_limits<double>::quiet_NaN();
}

std::string GameHarness::InstanceText(int id, const char* name) const {
    RValue v;
    return ReadInstance(id, name, &v) && v.Kind() == VALUE_STRING ? TextOf(&v) : std::string();
}

std::string GameHarness::GlobalText(const char* name) const {
    RValue v;
    return ReadGlobal(name, &v) && v.Kind() == VALUE_STRING ? TextOf(&v) : std::string();
}

bool GameHarness::SetVariable(int id, const char* name, const RValue& value) {
    if (!m_loaded || name == nullptr) return Fail("no game is loaded");
    CInstance* inst = Instance_FindById(id);
    if (inst == nullptr || (inst->instanceFlags & INSTANCE_FLAGS_GONE))
        return Fail("there is no instance " + std::to_string(id));
    const int variable = Variable_GetOrAddId(name);
    bool written = false;
    // A builtin's setter may raise (a value of the wrong kind): that is the
    // test's mistake, reported without ending the game.
    try {
        written = Variable_SetValue(inst, variable, VARIABLE_ARRAY_INDEX_NONE, &value);
    } catch (const ZVTWLException& e) {
        char* report = Exception_ReportText(e.value);
        const std::string why = report != nullptr ? report : "";
        MemFree(report);
        return Fail(std::string("writing ") + name + " failed: " + why);
    }
    return written || Fail(std::string("writing ") + name + " was refused");
}

bool GameHarness::SetVariable(int id, const char* name, double value) { return SetVariable(id, name, RValue(value)); }

bool GameHarness::SetVariableText(int id, const char* name, const std::string& value) {
    RValue v;
    RValue_InitString(&v, value.c_str());
    return SetVariable(id, name, v);
}

bool GameHarness::SetGlobal(const char* name, const RValue& value) {
    if (!m_loaded || name == nullptr || g_pGlobal == nullptr) return Fail("no game is loaded");
    for (int slot = 0; slot < Variable_GlobalCount(); ++slot) {
        const char* global = Variable_GetGlobalName(slot);
        if (global != nullptr && std::strcmp(global, name) == 0) {
            Variable_SetGlobal(slot, VARIABLE_ARRAY_INDEX_NONE, &value);
            return true;
        }
    }
    const int variable = Variable_GetOrAddId(name);
    if (variable < VARIABLE_ID_BASE) return Fail(std::string(name) + " is a builtin variable, not a global");
    return Variable_SetValue(g_pGlobal, variable, VARIABLE_ARRAY_INDEX_NONE, &value) ||
           Fail(std::string("writing global ") + name + " was refused");
}

bool GameHarness::SetGlobal(const char* name, double value) { return SetGlobal(name, RValue(value)); }

bool GameHarness::SetGlobalText(const char* name, const std::string& value) {
    RValue v;
    RValue_InitString(&v, value.c_str());
    return SetGlobal(name, v);
}

// ---- instances ----

int GameHarness::CreateInstance(int object, float x, float y, float depth) {
    if (!m_started || Room_GetCurrent() == nullptr) return Fail("no room is running"), -1;
    if (!Object_Exists(object)) return Fail("there is no object " + std::to_string(object)), -1;
    CInstance* made = nullptr;
    if (!Guard([&] { made = Instance_CreateDepth(object, x, y, depth, nullptr, nullptr); })) return -1;
    if (made == nullptr) return Fail("the instance was not made"), -1;
    const int id = made->id;
    TrackInstances();
    return id;
}

int GameHarness::CreateInstanceOnLayer(int object, float x, float y, const char* layer) {
    if (!m_started || Room_GetCurrent() == nullptr) return Fail("no room is running"), -1;
    if (!Object_Exists(object)) return Fail("there is no object " + std::to_string(object)), -1;
    if (layer == nullptr || Layer_FindByName(Room_GetCurrent(), layer) == nullptr)
        return Fail(std::string("there is no layer ") + (layer != nullptr ? layer : "(null)")), -1;
    CInstance* made = nullptr;
    if (!Guard([&] { made = Instance_CreateLayerByName(object, x, y, layer, nullptr, nullptr); })) return -1;
    if (made == nullptr) return Fail("the instance was not made"), -1;
    const int id = made->id;
    TrackInstances();
    return id;
}

// ---- teardown ----

void GameHarness::Close() {
    if (!m_loaded) return;
    InputFile_Close();
    // Nothing is recorded while the game ends.
    Sprite_SetDrawObserver(nullptr);
    GR_Text_SetDrawObserver(nullptr);
    Audio_SetPlayObserver(nullptr);
    EndOfPlayback_SetObserver(nullptr);
    m_started = false;
    if (Run_IsRunning() || Room_GetCurrent() != nullptr) {
        // After a script error no more of the game's code runs (the program
        // would have ended); an error while ending ends only the ending.
        Event_SetSuppressed(m_failed);
        try {
            EndGame();
        } catch (const ScriptFailure&) {
        } catch (const ZVTWLException&) {
        }
        Event_SetSuppressed(false);
    }
    // The pads leave the table (the records they took the place of go back)
    // before their records go.
    for (int pad = 0; pad < kHarnessPads; ++pad) {
        if (m_pads[pad] && Gamepad_Get(pad) == &m_pads[pad]->device) Gamepad_Set(pad, m_pads[pad]->replaced);
        m_pads[pad].reset();
    }
    while (GR_Surface_GetStackDepth() > 0) GR_Surface_PopTarget();
    // The states the game's preparation saved go, so game after game does not
    // fill the device's state stack.
    while (RenderStateManager::StackDepth() > 0) RenderStateManager::PopStates(false);
    AppSurface_Reset();
    GR_Surface_ResetForTest();
    // The sound system goes as the runner's shutdown takes it: voices, device
    // and the sound records read from the data file.
    Audio_Quit();
    Audio_SetDeviceFactory(nullptr);
    World_FreeAfterGame();
    // The game's shaders and their programs (the device's own stay).
    Shader_Shutdown();
    // Nothing of the game runs now: protections a failed frame left behind go.
    if (GC_ProtectedCount() > 0) GC_PopProtected(GC_ProtectedCount());
    // The global object and every root go, as when the program ends or
    // restarts: the next game makes its own (and starts the collector's
    // thread again).
    Exception_SetUnhandledHandler(nullptr, nullptr);
    GC_ReleaseRoots();
    GC_CollectAll();
    GC_Reset();
    Function_FreeAll();
    BuiltinVar_Reset();
    Runner_SetExitCode(m_savedExitCode);
    IO_Init();
    Exception_SetUncaughtHook(nullptr);
    Exception_ClearPending();
    Error_ClearAborting();
    Error_SetSuppressed(false);
    Error_SetHeadless(m_savedHeadless);
    m_seen.clear();
    m_loaded = m_started = false;
    if (g_current == this) g_current = nullptr;
}

template class std::vector<DrawRecord>;
template class std::vector<InstanceRecord>;
template class std::vector<TextRecord>;
template class std::vector<SoundRecord>;
template class std::vector<SoundEndRecord>;
