// The global-scope builtin variables, registered in id order after the
// instance-scoped ones: the current script's arguments, constants, the game
// globals (score, lives, captions, ...), the current room with its legacy
// backgrounds and views, input, clocks, the event being performed, the error
// state, and the platform, rollback and live-wallpaper names that follow them.
//
// Setters take a number as it is and convert any other kind with the number
// conversion; "rounded" is to the nearest integer with halves to even, and a
// flag is on when the rounded value is at least 1. Getters never rely on self
// being an instance: compiled code passes whatever object the access names.
#include "shell/wallpaper/Wallpaper.h"
#include <cmath>
#include <cstdint>
#include <ctime>
#include <limits>
#include <string>
#include <utility>

#include "audio/effects/Audio_Bus.h"
#include "core/ArrayAccess.h"
#include "core/Code_Main.h"
#include "core/Console.h"
#include "core/Convert.h"
#include "core/ErrorReport.h"
#include "core/Fetch.h"
#include "core/MemoryManager.h"
#include "core/Timing.h"
#include "core/Utf8.h"
#include "platform/System.h"
#include "core/ValueSet.h"
#include "graphics/Draw_Frame.h"
#include "graphics/device/GR_D3D.h"
#include "graphics/text/FontFreeType.h"
#include "graphics/textures/Background.h"
#include "graphics/view/AppSurface.h"
#include "graphics/view/CameraBuiltins.h"
#include "graphics/view/Views.h"
#include "platform/Files.h"
#include "script/Debug_Overlay.h"
#include "script/Error.h"
#include "script/Script_Main.h"
#include "script/Variable_BuiltIn.h"
#include "data/io/GameHeader.h"
#include "shell/Runner.h"
#include "shell/input/IO_Input.h"
#include "world/BuiltinVars.h"
#include "world/Event.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"
#include "world/MainLoop.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"
#include "world/Run_Command.h"

namespace {

// Shared by the indexed argument getter and by both argument setters. The argumentN getters do not
// use it: they answer undefined for an argument that was not given.
constexpr const char* kArgumentNotProvided = "illegal access of argument, argument is not provided to script";
constexpr const char* kTransitionBug =
    "BUG: Room transitions don't function well - setting to 0 - look at Variable_BuiltIn SV_TransitionKind() .\n";
// Shown by game_display_name when the data file's name is null or empty.
constexpr const char* kDefaultDisplayName = "Made with Tarnwick";
// Used twice: it is how many argumentN names are registered (argument0 to argument15), and the
// bound above which an indexed write falls back to slot 0.
constexpr int kArgumentSlots = 16;
// Event number under EVENT_OTHER, performed when a write takes lives from above 0 to below 1.
constexpr int kOtherNoMoreLives = 6;
// Event number under EVENT_OTHER, performed when a write takes health from above 0 to 0 or less.
constexpr int kOtherNoMoreHealth = 9;

// ---- value helpers ----

using bv::Flag;
using bv::Rounded;

// NaN and values outside the int32 range become the lowest int32.
int32_t RoundedInt(const RValue* v) { return Real_TruncInt32(Rounded(v)); }


// A colour word: the rounded value taken modulo 2^32, so -1 is 0xFFFFFFFF.
uint32_t RoundedColour(const RValue* v) { return static_cast<uint32_t>(Real_TruncInt64(Rounded(v))); }

// The number a value carries where the payload is meant to be read directly:
// numbers and bools hold a double; other kinds would give meaningless bits
// and go through the number conversion instead.
double PayloadNumber(const RValue* v) {
    // Differs from bv::Number only for bools, whose double is read here without the conversion
    // call.
    const uint32_t kind = v->Kind();
    if (kind == VALUE_NUMBER || kind == VALUE_BOOL) return v->real;
    return RValue_ToReal(v);
}

// The old value is released before the new one is written, because the caller may pass an out that
// still holds a string or another counted value. out must therefore be a valid value on entry, not
// raw memory.
void SetReal(RValue* out, double value) {
    RValue_Destroy(out);
    out->InitReal(value);
}

// out is released before text is read, so text must not point into the string that out itself
// holds. A null text gives the empty string, which lets getters pass optional names straight in.
void SetText(RValue* out, const char* text) {
    RValue_Destroy(out);
    RValue_InitString(out, text != nullptr ? text : "");
}

// A string value sharing the record (a new counted reference); the empty text
// when no record is stored.
void SetRecord(RValue* out, RefString* record) {
    // A caption that was never set, or was cleared by a non-string write, has a null record;
    // scripts still get a string from it.
    if (record == nullptr) {
        SetText(out, "");
        return;
    }
    // out is released before the new reference is taken, so the record must be kept alive by
    // another holder meanwhile, as g_Game does for its captions. Otherwise an out already sharing
    // the record could free it here.
    RValue_Destroy(out);
    record->AddRef();
    out->str = record;
    out->kind = VALUE_STRING;
}

// A folder with a trailing separator.
void SetFolder(RValue* out, const char* folder) {
    std::string text = folder != nullptr ? folder : "";
    // An empty folder stays empty, since adding a separator would turn it into the root path "/".
    // Either separator counts as present: "save" becomes "save/", while "save/" and "save\" stay
    // as they are.
    if (!text.empty() && text.back() != '/' && text.back() != '\\') text += '/';
    SetText(out, text.c_str());
}

// Element of an indexed variable with a fixed bound: an index at or above the
// bound, negative, or absent selects element 0.
int Slot(int arrayIndex, int bound) {
    // The cast to unsigned folds two tests into one: a negative index becomes a huge number and
    // fails the same comparison. With a bound of 16, 15 stays 15, while 16 and -1 (4294967295 as
    // unsigned) both give 0.
    return static_cast<unsigned>(arrayIndex) >= static_cast<unsigned>(bound) ? 0 : arrayIndex;
}

// The array helpers take the base object type. A static_cast between class pointers keeps null as
// null, so an access without a self passes through here.
ZVObjectBase* ObjectOf(CInstance* self) { return static_cast<ZVObjectBase*>(self); }

// Keeps a caption record: a string value's record with a new reference,
// anything else clears it.
void StoreRecord(RefString** slot, const RValue* value) {
    // The new reference is taken before the old one is released. When a caption is assigned its
    // own record, the count goes up and then down, and never touches 0 in between.
    RefString* kept = nullptr;
    if (value->Kind() == VALUE_STRING && value->str != nullptr) {
        kept = value->str;
        kept->AddRef();
    }
    if (*slot != nullptr) (*slot)->Release();
    *slot = kept;
}

// ---- arguments ----

int ArgumentCount() { return g_pCurrentArguments != nullptr ? g_CurrentArgumentCount : 0; }

// Read-only for scripts: the name is registered without a setter.
bool GV_ArgumentRelative(CInstance*, int, RValue* out) {
    SetReal(out, g_argumentRelative ? 1.0 : 0.0);
    return true;
}

bool GV_Argument(CInstance*, int arrayIndex, RValue* out) {
    // Reads are strict and do not use Slot: with 3 arguments, indexes 0 to 2 are read, and -1 or 3
    // raises the error and returns false, leaving out untouched. Outside a script ArgumentCount is
    // 0, so every index fails and the null array is not reached.
    if (arrayIndex < 0 || arrayIndex >= ArgumentCount()) {
        Error_Raise("%s", kArgumentNotProvided);
        return false;
    }
    RValue_Assign(out, &g_pCurrentArguments[arrayIndex]);
    return true;
}

// Writes land only inside the argument array: an argument the script was not
// given cannot be written.
bool SV_Argument(CInstance*, int arrayIndex, const RValue* value) {
    // The index is first folded into 0 to 15 and then checked against the arguments given. With 2
    // arguments, index 1 is written, index 5 raises the error, and index 20 folds to slot 0 and
    // writes the first argument.
    const int slot = Slot(arrayIndex, kArgumentSlots);
    if (slot >= ArgumentCount()) {
        Error_Raise("%s", kArgumentNotProvided);
        return false;
    }
    RValue* target = &g_pCurrentArguments[slot];
    // A value that already is the target is left alone, so the assign never has to release a
    // target that is also its source.
    if (target != value) RValue_Assign(target, value);
    return true;
}

// One getter is instantiated per argument number, since a getter receives no number of its own.
// With 2 arguments given, argument1 reads its value and argument2 (K = 2, count 2) reads undefined
// without an error.
template <int K>
bool GV_ArgumentK(CInstance* self, int arrayIndex, RValue* out) {
    if (ArgumentCount() <= K) {
        RValue_Destroy(out);
        out->bits = 0;
        out->kind = VALUE_UNDEFINED;
        return true;
    }
    // out is released and marked unset first, so the element read starts from a value that owns
    // nothing. The array index here selects inside the argument's own value; which argument is
    // meant is fixed by K.
    RValue_Destroy(out);
    out->bits = 0;
    out->kind = VALUE_UNSET;
    return Array_GetElement(out, &g_pCurrentArguments[K], ObjectOf(self), arrayIndex, false, false);
}

// Writing is stricter than reading: a missing argument raises the error here, where the matching
// getter answers undefined. There is no slot behind it to store into, because the argument array
// ends at the count.
template <int K>
bool SV_ArgumentK(CInstance* self, int arrayIndex, const RValue* value) {
    if (ArgumentCount() <= K) {
        Error_Raise("%s", kArgumentNotProvided);
        return false;
    }
    Array_SetValue(&g_pCurrentArguments[K], value, ObjectOf(self), arrayIndex);
    return true;
}

// The fold over the comma operator runs left to right, so argument0 is registered first and
// argument15 last. That order matters because ids follow the order of registration.
template <int... K>
void AddArgumentVariables(std::integer_sequence<int, K...>) {
    (BuiltinVar_Add(("argument" + std::to_string(K)).c_str(), GV_ArgumentK<K>, SV_ArgumentK<K>, 0), ...);
}

// Goes through ArgumentCount, so it reads 0 when no argument array is current, even if the stored
// count still holds an older number.
bool GV_ArgumentCount(CInstance*, int, RValue* out) {
    SetReal(out, ArgumentCount());
    return true;
}

// ---- constants ----

bool GV_DebugMode(CInstance*, int, RValue* out) {
    // Only the lowest bit decides, and it is inverted: a debuggerOff of 1 gives 0, while 0 or 2
    // gives 1.
    SetReal(out, (g_GameDataFile.debuggerOff & 1) == 0 ? 1.0 : 0.0);
    return true;
}

// The address is a template constant and is only carried as a value, never followed here. P = 0
// gives the null pointer, and P = -1 gives a pointer with all its bits set.
template <intptr_t P>
bool GV_Pointer(CInstance*, int, RValue* out) {
    RValue_Destroy(out);
    out->ptr = reinterpret_cast<void*>(P);
    out->kind = VALUE_PTR;
    return true;
}

// Also called directly by the audio_bus_main getter for its case without a bus. The payload is
// cleared along with the kind, so no stale pointer stays behind in out.
bool GV_Undefined(CInstance*, int, RValue* out) {
    RValue_Destroy(out);
    out->bits = 0;
    out->kind = VALUE_UNDEFINED;
    return true;
}

bool GV_NaN(CInstance*, int, RValue* out) {
    SetReal(out, std::numeric_limits<double>::quiet_NaN());
    return true;
}

bool GV_Infinity(CInstance*, int, RValue* out) {
    SetReal(out, std::numeric_limits<double>::infinity());
    return true;
}

// ---- room and game ----

bool GV_Room(CInstance*, int, RValue* out) {
    SetReal(out, Room_GetCurrentIndex());
    return true;
}

// The result of Room_Goto becomes the result of the write, so a refused room change is reported as
// a failed assignment. Halves round to even: 2.5 asks for room 2 and 3.5 for room 4.
bool SV_Room(CInstance*, int, const RValue* value) {
    return Room_Goto(Real_TruncInt32(std::nearbyint(PayloadNumber(value))));
}

bool GV_RoomFirst(CInstance*, int, RValue* out) {
    SetReal(out, Room_First());
    return true;
}

bool GV_RoomLast(CInstance*, int, RValue* out) {
    SetReal(out, Room_Last());
    return true;
}

bool GV_TransitionKind(CInstance*, int, RValue* out) {
    SetReal(out, g_Game.transitionKind);
    return true;
}

// The assigned value is ignored. Each write prints the message and puts the kind back to 0, yet
// still succeeds, so a script that sets a transition keeps running.
bool SV_TransitionKind(CInstance*, int, const RValue*) {
    DebugConsole->Output("%s", kTransitionBug);
    g_Game.transitionKind = 0;
    return true;
}

// Steps are not stored anywhere: reads give 0, and the setter accepts a write and drops it without
// an error.
bool GV_TransitionSteps(CInstance*, int, RValue* out) {
    SetReal(out, 0.0);
    return true;
}

bool SV_TransitionSteps(CInstance*, int, const RValue*) { return true; }

bool GV_Score(CInstance*, int, RValue* out) {
    SetReal(out, g_Game.score);
    return true;
}

bool SV_Score(CInstance*, int, const RValue* value) {
    g_Game.score = RoundedInt(value);
    return true;
}

bool GV_Lives(CInstance*, int, RValue* out) {
    SetReal(out, g_Game.lives);
    return true;
}

// The event fires only on the crossing, not on each write below 1: from 3 to 0 performs it, from 0
// to -1 does not. The new number is stored before the event runs, so handlers read it, and a
// handler that writes lives while they are below 1 does not start the event again.
bool SV_Lives(CInstance*, int, const RValue* value) {
    const int32_t before = g_Game.lives;
    g_Game.lives = RoundedInt(value);
    if (before > 0 && g_Game.lives < 1) Event_PerformAll(EVENT_OTHER, kOtherNoMoreLives);
    return true;
}

bool GV_Health(CInstance*, int, RValue* out) {
    SetReal(out, g_Game.health);
    return true;
}

// Unlike lives, health is not rounded before the test: from 100 to 0.4 performs nothing, and a
// further write of -5 then performs the event. A NaN fails both comparisons, so neither writing it
// nor replacing it performs the event.
bool SV_Health(CInstance*, int, const RValue* value) {
    const double before = g_Game.health;
    g_Game.health = bv::Number(value);
    if (before > 0 && g_Game.health <= 0) Event_PerformAll(EVENT_OTHER, kOtherNoMoreHealth);
    return true;
}

bool GV_GameId(CInstance*, int, RValue* out) {
    SetReal(out, g_GameDataFile.gameId);
    return true;
}

bool GV_GameDisplayName(CInstance*, int, RValue* out) {
    const char* name = g_GameDataFile.displayName;
    SetText(out, name != nullptr && name[0] != '\0' ? name : kDefaultDisplayName);
    return true;
}

// A missing name reads as the empty string through SetText; there is no default title as there is
// for the display name.
bool GV_GameProjectName(CInstance*, int, RValue* out) {
    SetText(out, g_GameDataFile.gameName);
    return true;
}

// The save, working, temp and program folders all go through SetFolder, so scripts can append a
// file name to any of them without checking for a separator.
bool GV_GameSaveId(CInstance*, int, RValue* out) {
    SetFolder(out, File_GetSavePrePend());
    return true;
}

bool GV_WorkingDirectory(CInstance*, int, RValue* out) {
    SetFolder(out, BuiltinVar_GetWorkingDirectory());
    return true;
}

bool GV_TempDirectory(CInstance*, int, RValue* out) {
    SetFolder(out, File_GetTempFolder());
    return true;
}

// The folder string made from the executable's path lasts until the end of the statement, and
// SetFolder copies the text into its own string before that.
bool GV_ProgramDirectory(CInstance*, int, RValue* out) {
    SetFolder(out, File_FolderOf(File_GetExecutablePath()).c_str());
    return true;
}

// Counts the room's active list only. Without a room the answer is -1, which scripts can tell
// apart from an empty room's 0.
bool GV_InstanceCount(CInstance*, int, RValue* out) {
    const CRoom* room = Room_GetCurrent();
    SetReal(out, room != nullptr ? room->active.count : -1);
    return true;
}

// ---- the current room's fields ----

// A room field: -1 without a room.
template <typename Read>
bool RoomRead(RValue* out, Read read) {
    // The field arrives through a callback and is widened to double here, so integers, flags and
    // floats share one path and one answer for the case without a room.
    const CRoom* room = Room_GetCurrent();
    SetReal(out, room != nullptr ? static_cast<double>(read(*room)) : -1.0);
    return true;
}

// A room write: ignored without a room.
template <typename Write>
bool RoomWrite(Write write) {
    // The callback does not run without a room, so the assigned value is not even converted then.
    // The write still returns true: setting a room variable before a room exists is not a script
    // error.
    if (CRoom* room = Room_GetCurrent()) write(*room);
    return true;
}

// An int32 field of the room read as it is: registered with the field, so
// that the authoring layer reads it inline (BuiltinVariable::roomField).
template <int32_t CRoom::*Field>
bool GV_RoomField(CInstance*, int, RValue* out) {
    // The field is a template constant, so the lambda needs no capture and each field gets its own
    // plain function to register.
    return RoomRead(out, [](const CRoom& r) { return r.*Field; });
}
template <int32_t CRoom::*Field>
void AddRoomField(const char* name, BuiltinVarSetter setter) {
    // Getter and member pointer come from the same template argument, so the inline read and the
    // getter call cannot name different fields. This suits only fields whose script value is
    // exactly the stored int32.
    BuiltinVar_AddRoomField(name, GV_RoomField<Field>, setter, Field);
}

bool SV_RoomWidth(CInstance*, int, const RValue* v) {
    // The lambda captures the value's pointer, not a copy. That is enough because RoomWrite runs
    // it before returning and does not keep it.
    return RoomWrite([v](CRoom& r) { r.width = RoundedInt(v); });
}
bool SV_RoomHeight(CInstance*, int, const RValue* v) {
    return RoomWrite([v](CRoom& r) { r.height = RoundedInt(v); });
}

// Both a missing room and a room whose caption is null read as the empty string, the second
// through SetText's null case.
bool GV_RoomCaption(CInstance*, int, RValue* out) {
    const CRoom* room = Room_GetCurrent();
    SetText(out, room != nullptr ? room->caption : "");
    return true;
}

bool SV_RoomCaption(CInstance*, int, const RValue* value) {
    return RoomWrite([value](CRoom& r) {
        // The copy is made before the old caption is freed, so the assigned text may even point
        // into that caption. Any kind other than a string leaves the room with a null caption
        // instead of its text form.
        char* copy = value->Kind() == VALUE_STRING ? MemStrDup(value->AsString()) : nullptr;
        MemFree(r.caption);
        r.caption = copy;
    });
}

bool GV_RoomSpeed(CInstance*, int, RValue* out) {
    // In game speed mode the clock owns the rate, so the room's own speed is not consulted and a
    // rate is answered even without a room.
    if (Run_GetGameSpeedMode()) {
        SetReal(out, g_GameSpeedClock.GetFPS());
        return true;
    }
    return RoomRead(out, [](const CRoom& r) { return r.speed; });
}

bool SV_RoomSpeed(CInstance*, int, const RValue* value) {
    // The unrounded number is kept, because the check below only looks at its rounding while the
    // game clock receives it as given, fractions included. A speed of 0.5 rounds to 0 and is
    // refused.
    const double v = bv::Number(value);
    // NaN fails too: it names no speed.
    if (!(std::nearbyint(v) > 0)) {
        Error_Raise("Trying to set the room speed to a value <= 0.");
        return false;
    }
    if (Run_GetGameSpeedMode()) {
        g_GameSpeedClock.SetFPS(v);
        return true;
    }
    // A speed beyond the int32 range is held at its largest value rather than
    // wrapping to a negative one.
    const double truncated = std::trunc(v);
    // The check above has already turned away NaN and negative numbers, so only the upper end
    // needs a test before the cast, which C++ leaves undefined out of range. 59.94 is stored as
    // 59, and 3000000000 as 2147483647.
    const int32_t speed = truncated >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(truncated);
    return RoomWrite([speed](CRoom& r) { r.speed = speed; });
}

bool GV_RoomPersistent(CInstance*, int, RValue* out) {
    return RoomRead(out, [](const CRoom& r) { return r.persistent ? 1 : 0; });
}
bool SV_RoomPersistent(CInstance*, int, const RValue* v) {
    // Flag works on the rounded number: 0.6 rounds to 1 and turns the room persistent, while 0.5
    // rounds to 0 and -1 is negative, so both turn it off.
    return RoomWrite([v](CRoom& r) { r.persistent = Flag(v); });
}

bool GV_BackgroundColour(CInstance*, int, RValue* out) {
    return RoomRead(out, [](const CRoom& r) { return r.colour; });
}
bool SV_BackgroundColour(CInstance*, int, const RValue* v) {
    // The colour keeps the low 32 bits of the rounded number instead of clamping it, so a value
    // above the int32 range, such as 4294967295, still stores all its bits.
    return RoomWrite([v](CRoom& r) { r.colour = RoundedColour(v); });
}
bool GV_BackgroundShowColour(CInstance*, int, RValue* out) {
    return RoomRead(out, [](const CRoom& r) { return r.showColour ? 1 : 0; });
}
bool SV_BackgroundShowColour(CInstance*, int, const RValue* v) {
    return RoomWrite([v](CRoom& r) { r.showColour = Flag(v); });
}

// ---- legacy background slots ----

enum BackgroundField {
    // The fields up to BG_VTILED are flags: they read as 1 or 0 and are written through Flag.
    BG_VISIBLE,
    BG_FOREGROUND,
    BG_HTILED,
    BG_VTILED,
    // The image index and the blend colour are whole numbers, rounded on writing.
    BG_INDEX,
    BG_BLEND,
    // From here to BG_ALPHA the fields are floats, stored without rounding.
    BG_X,
    BG_Y,
    BG_XSCALE,
    BG_YSCALE,
    BG_HSPEED,
    BG_VSPEED,
    BG_ALPHA,
};

// The field is a constant in each getter that calls this. A new field needs a case here and one in
// BackgroundSet, as well as its own registration.
double BackgroundGet(const RoomBackground& b, BackgroundField f) {
    switch (f) {
    case BG_VISIBLE: return b.visible ? 1 : 0;
    case BG_FOREGROUND: return b.foreground ? 1 : 0;
    case BG_HTILED: return b.htiled ? 1 : 0;
    case BG_VTILED: return b.vtiled ? 1 : 0;
    case BG_INDEX: return b.index;
    case BG_BLEND: return b.blend;
    case BG_X: return b.x;
    case BG_Y: return b.y;
    case BG_XSCALE: return b.xscale;
    case BG_YSCALE: return b.yscale;
    case BG_HSPEED: return b.hspeed;
    case BG_VSPEED: return b.vspeed;
    case BG_ALPHA: return b.alpha;
    }
    // Reached only with a number outside the enum; each listed field returns from its own case.
    return -1;
}

// The kind of field picks the conversion, which is why the cases are not uniform: flags by
// threshold, the index clamped to int32, the blend as a 32-bit word, the rest as floats. An
// unknown field writes nothing.
void BackgroundSet(RoomBackground& b, BackgroundField f, const RValue* v) {
    switch (f) {
    case BG_VISIBLE: b.visible = Flag(v); break;
    case BG_FOREGROUND: b.foreground = Flag(v); break;
    case BG_HTILED: b.htiled = Flag(v); break;
    case BG_VTILED: b.vtiled = Flag(v); break;
    case BG_INDEX: b.index = RoundedInt(v); break;
    // Taken as a colour word first and then stored as int32, so -1 and 4294967295 end up as the
    // same bits. RoundedInt would turn the second into the lowest int32 instead.
    case BG_BLEND: b.blend = static_cast<int32_t>(RoundedColour(v)); break;
    // Narrowing to float loses digits, so a script that writes 0.1 reads back about 0.1000000015.
    // Comparing with the number that was written can fail for such fractions.
    case BG_X: b.x = static_cast<float>(bv::Number(v)); break;
    case BG_Y: b.y = static_cast<float>(bv::Number(v)); break;
    case BG_XSCALE: b.xscale = static_cast<float>(bv::Number(v)); break;
    case BG_YSCALE: b.yscale = static_cast<float>(bv::Number(v)); break;
    case BG_HSPEED: b.hspeed = static_cast<float>(bv::Number(v)); break;
    case BG_VSPEED: b.vspeed = static_cast<float>(bv::Number(v)); break;
    case BG_ALPHA: b.alpha = static_cast<float>(bv::Number(v)); break;
    }
}

template <BackgroundField F>
bool GV_Background(CInstance*, int arrayIndex, RValue* out) {
    // Folding the index first keeps the array access inside the room's slots, and makes a plain
    // background_x without an index mean slot 0.
    const int slot = Slot(arrayIndex, ROOM_BACKGROUND_COUNT);
    return RoomRead(out, [slot](const CRoom& r) { return BackgroundGet(r.backgrounds[slot], F); });
}

template <BackgroundField F>
bool SV_Background(CInstance*, int arrayIndex, const RValue* value) {
    // Uses the same folding as the getter, so a write with a given index and a later read with it
    // reach the same slot.
    const int slot = Slot(arrayIndex, ROOM_BACKGROUND_COUNT);
    return RoomWrite([slot, value](CRoom& r) { BackgroundSet(r.backgrounds[slot], F, value); });
}

// The size of a slot's image: 0 without a room or an image.
template <bool Width>
bool GV_BackgroundSize(CInstance*, int arrayIndex, RValue* out) {
    // The size comes from the image the slot names, not from the slot itself: changing
    // background_index changes it, and the slot's scale has no part in it.
    const CRoom* room = Room_GetCurrent();
    const CBackground* image =
        room != nullptr ? Background_Get(room->backgrounds[Slot(arrayIndex, ROOM_BACKGROUND_COUNT)].index) : nullptr;
    SetReal(out, image == nullptr ? 0.0 : Width ? image->GetWidth() : image->GetHeight());
    return true;
}

// ---- views ----

bool GV_ViewEnabled(CInstance*, int, RValue* out) {
    return RoomRead(out, [](const CRoom& r) { return r.viewsEnabled ? 1 : 0; });
}
bool SV_ViewEnabled(CInstance*, int, const RValue* v) {
    return RoomWrite([v](CRoom& r) { r.viewsEnabled = Flag(v); });
}

bool GV_ViewCurrent(CInstance*, int, RValue* out) {
    // Only the room's presence is tested here; the view number comes from the drawing code, not
    // from a field of the room.
    SetReal(out, Room_GetCurrent() != nullptr ? Draw_GetCurrentView() : -1);
    return true;
}

// The fields shared with the view builtins (camera, visible, port, surface).
template <ViewField F>
bool GV_ViewShared(CInstance*, int arrayIndex, RValue* out) {
    // The index is passed on as given, without Slot and without a room test: both cases are left
    // to the view code, so these variables and the view builtins treat them alike.
    SetReal(out, View_GetField(F, arrayIndex));
    return true;
}

template <ViewField F>
bool SV_ViewShared(CInstance*, int arrayIndex, const RValue* value) {
    // Hands over the plain number, with no rounding here even for whole-number fields such as the
    // camera. Whatever the view code does with it, the write counts as successful.
    View_SetField(F, arrayIndex, bv::Number(value));
    return true;
}

// The view area and angle (stored as given) and the follow settings (rounded).
enum ViewOwnField {
    // The fields up to VIEW_ANGLE are floats, stored without rounding.
    VIEW_X,
    VIEW_Y,
    VIEW_W,
    VIEW_H,
    VIEW_ANGLE,
    // From here on the fields are int32 values and are rounded on writing, halves to even: a
    // border of 32.5 is stored as 32, and 33.5 as 34.
    VIEW_HBORDER,
    VIEW_VBORDER,
    VIEW_HSPEED,
    VIEW_VSPEED,
    VIEW_OBJECT,
};

double ViewGet(const RoomView& v, ViewOwnField f) {
    switch (f) {
    case VIEW_X: return v.x;
    case VIEW_Y: return v.y;
    case VIEW_W: return v.w;
    case VIEW_H: return v.h;
    case VIEW_ANGLE: return v.angle;
    case VIEW_HBORDER: return v.borderH;
    case VIEW_VBORDER: return v.borderV;
    case VIEW_HSPEED: return v.speedH;
    case VIEW_VSPEED: return v.speedV;
    case VIEW_OBJECT: return v.follow;
    }
    // Not reached with the listed fields; it only gives the function a value for numbers outside
    // the enum.
    return -1;
}

// Mirrors ViewGet field by field; a field added to the enum needs a case in both, or its writes
// would be dropped without a sign.
void ViewSet(RoomView& v, ViewOwnField f, const RValue* value) {
    switch (f) {
    case VIEW_X: v.x = static_cast<float>(bv::Number(value)); break;
    case VIEW_Y: v.y = static_cast<float>(bv::Number(value)); break;
    case VIEW_W: v.w = static_cast<float>(bv::Number(value)); break;
    case VIEW_H: v.h = static_cast<float>(bv::Number(value)); break;
    case VIEW_ANGLE: v.angle = static_cast<float>(bv::Number(value)); break;
    case VIEW_HBORDER: v.borderH = RoundedInt(value); break;
    case VIEW_VBORDER: v.borderV = RoundedInt(value); break;
    case VIEW_HSPEED: v.speedH = RoundedInt(value); break;
    case VIEW_VSPEED: v.speedV = RoundedInt(value); break;
    case VIEW_OBJECT: v.follow = RoundedInt(value); break;
    }
}

template <ViewOwnField F>
bool GV_View(CInstance*, int arrayIndex, RValue* out) {
    const int slot = Slot(arrayIndex, ROOM_VIEW_COUNT);
    return RoomRead(out, [slot](const CRoom& r) { return ViewGet(r.views[slot], F); });
}

template <ViewOwnField F>
bool SV_View(CInstance*, int arrayIndex, const RValue* value) {
    // Views fold a bad or absent index to view 0 just as the background slots do, with their own
    // bound.
    const int slot = Slot(arrayIndex, ROOM_VIEW_COUNT);
    return RoomWrite([slot, value](CRoom& r) { ViewSet(r.views[slot], F, value); });
}

// ---- input ----

template <bool X>
bool GV_Mouse(CInstance*, int, RValue* out) {
    // Device 0 is the main pointer here, and the position is already in room coordinates. The axis
    // is fixed at compile time, so mouse_x and mouse_y share this body.
    SetReal(out, X ? GR_GetDeviceMouseRoomX(0) : GR_GetDeviceMouseRoomY(0));
    return true;
}

bool GV_MouseButton(CInstance*, int, RValue* out) {
    SetReal(out, IO_GetMouseButton(0));
    return true;
}
// Scripts may overwrite the button state, for instance to clear it after handling a click; the
// trailing 0 is the same device the getter reads.
bool SV_MouseButton(CInstance*, int, const RValue* v) {
    IO_SetMouseButton(RoundedInt(v), 0);
    return true;
}
bool GV_MouseLastButton(CInstance*, int, RValue* out) {
    SetReal(out, IO_GetMouseLastButton(0));
    return true;
}
bool SV_MouseLastButton(CInstance*, int, const RValue* v) {
    IO_SetMouseLastButton(RoundedInt(v), 0);
    return true;
}
bool GV_KeyboardKey(CInstance*, int, RValue* out) {
    SetReal(out, IO_GetKeyboardKey());
    return true;
}
bool SV_KeyboardKey(CInstance*, int, const RValue* v) {
    IO_SetKeyboardKey(RoundedInt(v));
    return true;
}
bool GV_KeyboardLastKey(CInstance*, int, RValue* out) {
    SetReal(out, IO_GetLastKey());
    return true;
}
bool SV_KeyboardLastKey(CInstance*, int, const RValue* v) {
    IO_SetLastKey(RoundedInt(v));
    return true;
}

// The last character as UTF-8; none gives the empty text. A stored byte that
// was widened from a negative one reads as that byte's own character.
bool GV_KeyboardLastChar(CInstance*, int, RValue* out) {
    uint32_t code = IO_GetLastChar();
    // The setter below stores a signed byte, so 0xE9 is kept as -23 and widens to 0xFFFFFFE9. That
    // is beyond the last Unicode code point, and masking brings back 0xE9, which is then encoded
    // as the two bytes C3 A9.
    if (code > 0x10FFFF) code &= 0xFF;
    // UTF-8 needs at most four bytes for a code point, and the zero fill supplies the terminator
    // after them. A code of 0 leaves the first byte zero, which is the empty text.
    char text[5] = {};
    // The encoder gets its own pointer, so text still names the start of the buffer afterwards.
    char* end = text;
    Utf8_Encode(end, code);
    SetText(out, text);
    return true;
}

bool SV_KeyboardLastChar(CInstance*, int, const RValue* value) {
    // Only the first byte of the string is stored. An empty string stores 0, which reads back as
    // the empty text, and a value of another kind leaves the last character as it was without an
    // error.
    if (value->Kind() == VALUE_STRING) IO_SetLastChar(static_cast<int8_t>(value->AsString()[0]));
    return true;
}

bool GV_KeyboardString(CInstance*, int, RValue* out) {
    SetText(out, IO_GetKeyboardString());
    return true;
}

bool SV_KeyboardString(CInstance*, int, const RValue* value) {
    // A value that is not a string is passed on as null and not converted to text, so assigning
    // the number 5 does not store "5".
    IO_SetKeyboardString(value->Kind() == VALUE_STRING ? value->AsString() : nullptr);
    return true;
}

// ---- game globals shown in the caption ----

bool GV_CursorSprite(CInstance*, int, RValue* out) {
    SetReal(out, g_Game.cursorSprite);
    return true;
}
bool SV_CursorSprite(CInstance*, int, const RValue* v) {
    g_Game.cursorSprite = RoundedInt(v);
    return true;
}

bool GV_ShowScore(CInstance*, int, RValue* out) {
    SetReal(out, g_Game.showScore ? 1 : 0);
    return true;
}
// The second flag tells the game save and reset that a script set it.
bool SV_ShowScore(CInstance*, int, const RValue* v) {
    g_Game.showScore = Flag(v);
    // Set on each write, even one that turns the score display off, because it records that a
    // choice was made and not what it was.
    g_Game.showScoreSet = true;
    return true;
}
bool GV_ShowLives(CInstance*, int, RValue* out) {
    SetReal(out, g_Game.showLives ? 1 : 0);
    return true;
}
// Lives and health have no companion flag like the one for the score: only the choice itself is
// stored.
bool SV_ShowLives(CInstance*, int, const RValue* v) {
    g_Game.showLives = Flag(v);
    return true;
}
bool GV_ShowHealth(CInstance*, int, RValue* out) {
    SetReal(out, g_Game.showHealth ? 1 : 0);
    return true;
}
bool SV_ShowHealth(CInstance*, int, const RValue* v) {
    g_Game.showHealth = Flag(v);
    return true;
}

// The caption is chosen by member pointer, so score, lives and health share one getter and one
// setter. The text is not copied: the script's value and the global hold the same counted record.
template <RefString* GameGlobals::*Caption>
bool GV_Caption(CInstance*, int, RValue* out) {
    SetRecord(out, g_Game.*Caption);
    return true;
}

template <RefString* GameGlobals::*Caption>
bool SV_Caption(CInstance*, int, const RValue* value) {
    // Assigning anything but a string clears the caption, which then reads as the empty text.
    StoreRecord(&(g_Game.*Caption), value);
    return true;
}

// ---- clocks ----

bool GV_Fps(CInstance*, int, RValue* out) {
    SetReal(out, Run_GetMeasuredFps());
    return true;
}

// The rate the debug overlay measured for the last drawn frame.
bool GV_FpsReal(CInstance*, int, RValue* out) {
    SetReal(out, DebugOverlay_FrameRate());
    return true;
}

bool GV_CurrentTime(CInstance*, int, RValue* out) {
    // The division comes before the conversion to double, so one step of current_time is 1000
    // steps of the timer.
    SetReal(out, static_cast<double>(Timing_Time() / 1000));
    return true;
}

// Picks the part at compile time; each current_ variable is its own instance of GV_Date.
enum DatePart { DATE_YEAR, DATE_MONTH, DATE_DAY, DATE_WEEKDAY, DATE_HOUR, DATE_MINUTE, DATE_SECOND };

template <DatePart P>
bool GV_Date(CInstance*, int, RValue* out) {
    // Split by the date builtins' local-or-UTC setting.
    const std::tm parts = g_builtinVarHooks.currentTime != nullptr ? g_builtinVarHooks.currentTime() : std::tm{};
    // The time is split anew for each read, so a script that reads several parts in a row can see
    // them straddle a change, such as minute 59 followed by the next hour.
    int value = 0;
    switch (P) {
    // The C library counts years from 1900, so a tm_year of 124 gives 2024. With no hook set, the
    // zeroed tm gives 1900 here.
    case DATE_YEAR: value = parts.tm_year + 1900; break;
    // tm_mon runs from 0 to 11, while scripts count months from 1.
    case DATE_MONTH: value = parts.tm_mon + 1; break;
    case DATE_DAY: value = parts.tm_mday; break;
    // Passed on as the C library has it: 0 is Sunday and 6 is Saturday.
    case DATE_WEEKDAY: value = parts.tm_wday; break;
    case DATE_HOUR: value = parts.tm_hour; break;
    case DATE_MINUTE: value = parts.tm_min; break;
    case DATE_SECOND: value = parts.tm_sec; break;
    }
    SetReal(out, value);
    return true;
}

// ---- the event being performed ----

bool GV_EventType(CInstance*, int, RValue* out) {
    // The type, number and object are read live from the event globals, so code run by a nested
    // event sees whatever those globals hold at that moment.
    SetReal(out, g_currentEventType);
    return true;
}
bool GV_EventNumber(CInstance*, int, RValue* out) {
    SetReal(out, g_currentEventNumber);
    return true;
}
bool GV_EventObject(CInstance*, int, RValue* out) {
    SetReal(out, g_currentEventObject);
    return true;
}
// No action number is tracked here, so the name exists for scripts but reads 0.
bool GV_EventAction(CInstance*, int, RValue* out) {
    SetReal(out, 0.0);
    return true;
}

// ---- error state ----

bool GV_ErrorOccurred(CInstance*, int, RValue* out) {
    SetReal(out, Error_GetOccurred() ? 1 : 0);
    return true;
}
bool SV_ErrorOccurred(CInstance*, int, const RValue* value) {
    // The threshold is applied without rounding, unlike Flag: 0.5 sets the state here, although
    // Flag would round it to 0 and read it as off. NaN fails the comparison and clears it.
    Error_SetOccurred(PayloadNumber(value) >= 0.5);
    return true;
}

bool GV_ErrorLast(CInstance*, int, RValue* out) {
    // Shares the stored record instead of copying its text; with no error text stored, the empty
    // string is returned.
    SetRecord(out, Error_GetLastText());
    return true;
}
bool SV_ErrorLast(CInstance*, int, const RValue* value) {
    // Any kind other than a string reaches the error state as a null text; the value is not
    // converted.
    Error_SetLastText(value->Kind() == VALUE_STRING && value->str != nullptr ? value->str->text : nullptr);
    return true;
}

// ---- graphics and audio ----

bool GV_ApplicationSurface(CInstance*, int, RValue* out) {
    SetReal(out, AppSurface_GetId());
    return true;
}

bool GV_FontTexturePageSize(CInstance*, int, RValue* out) {
    RValue_Destroy(out);
    // Answered as a 64-bit integer and not as a real, unlike most number getters here, so the
    // payload and kind are set by hand after the release.
    out->i64 = Font_GetTexturePageSize();
    out->kind = VALUE_INT64;
    return true;
}
bool SV_FontTexturePageSize(CInstance*, int, const RValue* value) {
    Font_SetTexturePageSize(ZVGI32(value, 0));
    return true;
}

// The bus mixer's main bus (a struct); undefined while audio is not started.
bool GV_AudioBusMain(CInstance* self, int arrayIndex, RValue* out) {
    AudioMixer* mixer = AudioMixer_Get();
    // Both steps can be missing: there may be no mixer, or a mixer without its main bus. Either
    // way scripts get undefined and can test for it.
    if (mixer == nullptr || mixer->GetMainBus() == nullptr) return GV_Undefined(self, arrayIndex, out);
    rv::SetStruct(out, mixer->GetMainBus());
    return true;
}

// ---- platform ----

// os_type answers the desktop platform code 0 (os_windows): the builtins keep
// that platform's behaviour here (file names, windows, input), so a script
// choosing code by platform picks the code this runtime serves.
constexpr double kOsTypeDesktop = 0;

bool GV_OsType(CInstance*, int, RValue* out) {
    SetReal(out, kOsTypeDesktop);
    return true;
}
// No device and no browser on this platform.
bool GV_MinusOne(CInstance*, int, RValue* out) {
    SetReal(out, -1.0);
    return true;
}
// The system's version as major * 65536 + minor (the kernel's), -1 when unknown.
bool GV_OsVersion(CInstance*, int, RValue* out) {
    SetReal(out, System_GetOsVersion());
    return true;
}
template <bool Width>
bool GV_BrowserSize(CInstance*, int, RValue* out) {
    // There is no browser window to measure, so the back buffer's size stands in for it. Starting
    // from 0 gives a defined answer if the call leaves the sizes alone.
    int w = 0, h = 0;
    GR_GetBackbufferSize(&w, &h);
    SetReal(out, Width ? w : h);
    return true;
}

// The wallpaper configuration's values; a failed read before any configuration.
bool GV_WallpaperConfig(CInstance*, int, RValue* out) { return Wallpaper_GetConfig(out); }

// All six are registered without a setter, so they are for reading only.
void AddPlatformVariables() {
    BuiltinVar_Add("os_type", GV_OsType, nullptr, 0);
    BuiltinVar_Add("os_device", GV_MinusOne, nullptr, 0);
    BuiltinVar_Add("os_version", GV_OsVersion, nullptr, 0);
    BuiltinVar_Add("os_browser", GV_MinusOne, nullptr, 0);
    BuiltinVar_Add("browser_width", GV_BrowserSize<true>, nullptr, 0);
    BuiltinVar_Add("browser_height", GV_BrowserSize<false>, nullptr, 0);
}

void AddRollbackVariables() {
    // Tested once, while the variables are being registered, so this hook must be set before
    // BuiltinVar_AddGlobalVariables runs. The time hook is different: it is looked up at each read
    // and may be set later.
    if (g_builtinVarHooks.addRollbackVariables != nullptr) g_builtinVarHooks.addRollbackVariables();
}

}  // namespace

// Outside the unnamed namespace because the header declares it for other files. Its null members
// are compile-time constants, so a start-up initialiser elsewhere that fills it in cannot be
// overwritten by this definition.
BuiltinVarHooks g_builtinVarHooks;

bool GV_InstanceId(CInstance*, int arrayIndex, RValue* out) {
    const CRoom* room = Room_GetCurrent();
    CInstance* found = nullptr;
    // An index below 0 or at the count skips the walk and answers noone. With 4 active instances,
    // 0 to 3 are accepted.
    if (room != nullptr && arrayIndex >= 0 && arrayIndex < room->active.count) {
        found = room->active.head;
        // The list has no random access: index 3 follows three links from the head, so looping
        // over all instances this way takes quadratic time. The null test ends the walk if the
        // list is shorter than its count.
        for (int i = 0; i < arrayIndex && found != nullptr; ++i) found = found->nextInRoom;
    }
    RValue_Destroy(out);
    if (found != nullptr) {
        // A found instance is returned as a reference value, while the missing case is the plain
        // number TARGET_NOONE; the two differ in kind as well as in value.
        out->InitRef(found->id);
    } else {
        out->InitReal(TARGET_NOONE);
    }
    return true;
}

// The calls must keep their order, because a name put in the middle moves the ids of all the names
// after it. A null third argument registers a name without a setter.
void BuiltinVar_AddGlobalVariables() {
    BuiltinVar_Add("argument_relative", GV_ArgumentRelative, nullptr, 0);
    BuiltinVar_Add("argument", GV_Argument, SV_Argument, 0);
    AddArgumentVariables(std::make_integer_sequence<int, kArgumentSlots>());
    BuiltinVar_Add("argument_count", GV_ArgumentCount, nullptr, 0);
    BuiltinVar_Add("debug_mode", GV_DebugMode, nullptr, 0);
    BuiltinVar_Add("pointer_invalid", GV_Pointer<-1>, nullptr, 0);
    BuiltinVar_Add("pointer_null", GV_Pointer<0>, nullptr, 0);
    BuiltinVar_Add("undefined", GV_Undefined, nullptr, 0);
    BuiltinVar_Add("NaN", GV_NaN, nullptr, 0);
    BuiltinVar_Add("infinity", GV_Infinity, nullptr, 0);
    BuiltinVar_Add("room", GV_Room, SV_Room, 0);
    BuiltinVar_Add("room_first", GV_RoomFirst, nullptr, 0);
    BuiltinVar_Add("room_last", GV_RoomLast, nullptr, 0);
    BuiltinVar_Add("transition_kind", GV_TransitionKind, SV_TransitionKind, 0);
    BuiltinVar_Add("transition_steps", GV_TransitionSteps, SV_TransitionSteps, 0);
    BuiltinVar_Add("score", GV_Score, SV_Score, 0);
    BuiltinVar_Add("lives", GV_Lives, SV_Lives, 0);
    BuiltinVar_Add("health", GV_Health, SV_Health, 0);
    BuiltinVar_Add("game_id", GV_GameId, nullptr, 0);
    BuiltinVar_Add("game_display_name", GV_GameDisplayName, nullptr, 0);
    BuiltinVar_Add("game_project_name", GV_GameProjectName, nullptr, 0);
    BuiltinVar_Add("game_save_id", GV_GameSaveId, nullptr, 0);
    BuiltinVar_Add("working_directory", GV_WorkingDirectory, nullptr, 0);
    BuiltinVar_Add("temp_directory", GV_TempDirectory, nullptr, 0);
    BuiltinVar_Add("program_directory", GV_ProgramDirectory, nullptr, 0);
    BuiltinVar_Add("instance_count", GV_InstanceCount, nullptr, 0);
    BuiltinVar_Add("instance_id", GV_InstanceId, nullptr, 0);
    // Width and height are the only two names registered with their field, since their getters
    // answer the stored int32 unchanged.
    AddRoomField<&CRoom::width>("room_width", SV_RoomWidth);
    AddRoomField<&CRoom::height>("room_height", SV_RoomHeight);
    BuiltinVar_Add("room_caption", GV_RoomCaption, SV_RoomCaption, 0);
    // Registered without a field on purpose of its getter: in game speed mode the answer comes
    // from the clock, which a direct read of the room's speed would miss.
    BuiltinVar_Add("room_speed", GV_RoomSpeed, SV_RoomSpeed, 0);
    BuiltinVar_Add("room_persistent", GV_RoomPersistent, SV_RoomPersistent, 0);
    // Both spellings are separate entries with the same functions, so a write through one is seen
    // through the other. The same holds for the showcolor pair.
    BuiltinVar_Add("background_color", GV_BackgroundColour, SV_BackgroundColour, 0);
    BuiltinVar_Add("background_colour", GV_BackgroundColour, SV_BackgroundColour, 0);
    BuiltinVar_Add("background_showcolor", GV_BackgroundShowColour, SV_BackgroundShowColour, 0);
    BuiltinVar_Add("background_showcolour", GV_BackgroundShowColour, SV_BackgroundShowColour, 0);
    // The field is named twice in each of these lines, once for reading and once for writing; the
    // two must agree, as the compiler does not compare them.
    BuiltinVar_Add("background_visible", GV_Background<BG_VISIBLE>, SV_Background<BG_VISIBLE>, 0);
    BuiltinVar_Add("background_foreground", GV_Background<BG_FOREGROUND>, SV_Background<BG_FOREGROUND>, 0);
    BuiltinVar_Add("background_htiled", GV_Background<BG_HTILED>, SV_Background<BG_HTILED>, 0);
    BuiltinVar_Add("background_vtiled", GV_Background<BG_VTILED>, SV_Background<BG_VTILED>, 0);
    BuiltinVar_Add("background_index", GV_Background<BG_INDEX>, SV_Background<BG_INDEX>, 0);
    BuiltinVar_Add("background_blend", GV_Background<BG_BLEND>, SV_Background<BG_BLEND>, 0);
    BuiltinVar_Add("background_x", GV_Background<BG_X>, SV_Background<BG_X>, 0);
    BuiltinVar_Add("background_y", GV_Background<BG_Y>, SV_Background<BG_Y>, 0);
    BuiltinVar_Add("background_xscale", GV_Background<BG_XSCALE>, SV_Background<BG_XSCALE>, 0);
    BuiltinVar_Add("background_yscale", GV_Background<BG_YSCALE>, SV_Background<BG_YSCALE>, 0);
    BuiltinVar_Add("background_hspeed", GV_Background<BG_HSPEED>, SV_Background<BG_HSPEED>, 0);
    BuiltinVar_Add("background_vspeed", GV_Background<BG_VSPEED>, SV_Background<BG_VSPEED>, 0);
    BuiltinVar_Add("background_alpha", GV_Background<BG_ALPHA>, SV_Background<BG_ALPHA>, 0);
    // No setter: the size belongs to the image, and a script changes it by choosing another
    // background_index.
    BuiltinVar_Add("background_width", GV_BackgroundSize<true>, nullptr, 0);
    BuiltinVar_Add("background_height", GV_BackgroundSize<false>, nullptr, 0);
    BuiltinVar_Add("view_enabled", GV_ViewEnabled, SV_ViewEnabled, 0);
    BuiltinVar_Add("view_current", GV_ViewCurrent, nullptr, 0);
    // The view names come from two sources: GV_ViewShared goes through the view code, while
    // GV_View reads the room's own view record. They are mixed here because the order of ids
    // decides, not the source.
    BuiltinVar_Add("view_visible", GV_ViewShared<VIEW_FIELD_VISIBLE>, SV_ViewShared<VIEW_FIELD_VISIBLE>, 0);
    BuiltinVar_Add("view_xview", GV_View<VIEW_X>, SV_View<VIEW_X>, 0);
    BuiltinVar_Add("view_yview", GV_View<VIEW_Y>, SV_View<VIEW_Y>, 0);
    BuiltinVar_Add("view_wview", GV_View<VIEW_W>, SV_View<VIEW_W>, 0);
    BuiltinVar_Add("view_hview", GV_View<VIEW_H>, SV_View<VIEW_H>, 0);
    BuiltinVar_Add("view_angle", GV_View<VIEW_ANGLE>, SV_View<VIEW_ANGLE>, 0);
    BuiltinVar_Add("view_xport", GV_ViewShared<VIEW_FIELD_XPORT>, SV_ViewShared<VIEW_FIELD_XPORT>, 0);
    BuiltinVar_Add("view_yport", GV_ViewShared<VIEW_FIELD_YPORT>, SV_ViewShared<VIEW_FIELD_YPORT>, 0);
    BuiltinVar_Add("view_wport", GV_ViewShared<VIEW_FIELD_WPORT>, SV_ViewShared<VIEW_FIELD_WPORT>, 0);
    BuiltinVar_Add("view_hport", GV_ViewShared<VIEW_FIELD_HPORT>, SV_ViewShared<VIEW_FIELD_HPORT>, 0);
    BuiltinVar_Add("view_hborder", GV_View<VIEW_HBORDER>, SV_View<VIEW_HBORDER>, 0);
    BuiltinVar_Add("view_vborder", GV_View<VIEW_VBORDER>, SV_View<VIEW_VBORDER>, 0);
    BuiltinVar_Add("view_hspeed", GV_View<VIEW_HSPEED>, SV_View<VIEW_HSPEED>, 0);
    BuiltinVar_Add("view_vspeed", GV_View<VIEW_VSPEED>, SV_View<VIEW_VSPEED>, 0);
    BuiltinVar_Add("view_object", GV_View<VIEW_OBJECT>, SV_View<VIEW_OBJECT>, 0);
    BuiltinVar_Add("view_surface_id", GV_ViewShared<VIEW_FIELD_SURFACE_ID>, SV_ViewShared<VIEW_FIELD_SURFACE_ID>, 0);
    BuiltinVar_Add("view_camera", GV_ViewShared<VIEW_FIELD_CAMERA>, SV_ViewShared<VIEW_FIELD_CAMERA>, 0);
    BuiltinVar_Add("mouse_x", GV_Mouse<true>, nullptr, 0);
    BuiltinVar_Add("mouse_y", GV_Mouse<false>, nullptr, 0);
    BuiltinVar_Add("mouse_button", GV_MouseButton, SV_MouseButton, 0);
    BuiltinVar_Add("mouse_lastbutton", GV_MouseLastButton, SV_MouseLastButton, 0);
    BuiltinVar_Add("keyboard_key", GV_KeyboardKey, SV_KeyboardKey, 0);
    BuiltinVar_Add("keyboard_lastkey", GV_KeyboardLastKey, SV_KeyboardLastKey, 0);
    BuiltinVar_Add("keyboard_lastchar", GV_KeyboardLastChar, SV_KeyboardLastChar, 0);
    BuiltinVar_Add("keyboard_string", GV_KeyboardString, SV_KeyboardString, 0);
    BuiltinVar_Add("cursor_sprite", GV_CursorSprite, SV_CursorSprite, 0);
    BuiltinVar_Add("show_score", GV_ShowScore, SV_ShowScore, 0);
    BuiltinVar_Add("show_lives", GV_ShowLives, SV_ShowLives, 0);
    BuiltinVar_Add("show_health", GV_ShowHealth, SV_ShowHealth, 0);
    BuiltinVar_Add("caption_score", GV_Caption<&GameGlobals::captionScore>, SV_Caption<&GameGlobals::captionScore>, 0);
    BuiltinVar_Add("caption_lives", GV_Caption<&GameGlobals::captionLives>, SV_Caption<&GameGlobals::captionLives>, 0);
    BuiltinVar_Add("caption_health", GV_Caption<&GameGlobals::captionHealth>,
                   SV_Caption<&GameGlobals::captionHealth>, 0);
    BuiltinVar_Add("fps", GV_Fps, nullptr, 0);
    BuiltinVar_Add("fps_real", GV_FpsReal, nullptr, 0);
    BuiltinVar_Add("current_time", GV_CurrentTime, nullptr, 0);
    BuiltinVar_Add("current_year", GV_Date<DATE_YEAR>, nullptr, 0);
    BuiltinVar_Add("current_month", GV_Date<DATE_MONTH>, nullptr, 0);
    BuiltinVar_Add("current_day", GV_Date<DATE_DAY>, nullptr, 0);
    BuiltinVar_Add("current_weekday", GV_Date<DATE_WEEKDAY>, nullptr, 0);
    BuiltinVar_Add("current_hour", GV_Date<DATE_HOUR>, nullptr, 0);
    BuiltinVar_Add("current_minute", GV_Date<DATE_MINUTE>, nullptr, 0);
    BuiltinVar_Add("current_second", GV_Date<DATE_SECOND>, nullptr, 0);
    BuiltinVar_Add("event_type", GV_EventType, nullptr, 0);
    BuiltinVar_Add("event_number", GV_EventNumber, nullptr, 0);
    BuiltinVar_Add("event_object", GV_EventObject, nullptr, 0);
    BuiltinVar_Add("event_action", GV_EventAction, nullptr, 0);
    BuiltinVar_Add("error_occurred", GV_ErrorOccurred, SV_ErrorOccurred, 0);
    BuiltinVar_Add("error_last", GV_ErrorLast, SV_ErrorLast, 0);
    BuiltinVar_Add("application_surface", GV_ApplicationSurface, nullptr, 0);
    BuiltinVar_Add("font_texture_page_size", GV_FontTexturePageSize, SV_FontTexturePageSize, 0);
    BuiltinVar_Add("audio_bus_main", GV_AudioBusMain, nullptr, 0);

    AddPlatformVariables();
    // Stands between the platform names and wallpaper_config, so when the hook adds names, the id
    // of wallpaper_config comes after them; without the hook it directly follows the platform
    // names.
    AddRollbackVariables();
    BuiltinVar_Add("wallpaper_config", GV_WallpaperConfig, nullptr, 0);
}
