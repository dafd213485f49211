/*
 * Implements the operating system, GUI, mouse, virtual key, hashing, base64 and video builtins,
 * and registers them by name. InitPlatformFunctions hands the handler table to Function_Add, then
 * adds the stub names that answer -1 or 0. A handler typically checks its argument count, converts
 * its arguments with the ZVG helpers, calls a platform or graphics service and writes result.
 * State kept here between calls is small: the checking switch and the video frame target. Virtual
 * keys live in the shared g_virtualKeys table, where a script's handle is the slot number plus
 * one.
 */
#include "functions/Function/Osprel_Functions.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "audio/Video.h"
#include "core/Array.h"
#include "core/Console.h"
#include "core/Digests.h"
#include "core/Fetch.h"
#include "core/MemoryManager.h"
#include "core/Timing.h"
#include "data/DsMap.h"
#include "data/DsNative.h"
#include "functions/Function/Function_Window.h"
#include "graphics/view/VertexBuffer.h"
#include "graphics/device/GR_D3D.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/device/Surface.h"
#include "graphics/textures/TextureCopy.h"
#include "graphics/textures/TextureTable.h"
#include "graphics/view/AppSurface.h"
#include "graphics/view/GuiTransform.h"
#include "graphics/view/Views.h"
#include "network/Async_Events.h"
#include "platform/Files.h"
#include "platform/Gpu.h"
#include "platform/System.h"
#include "script/Code_Function.h"
#include "script/Error.h"
#include "shell/GameOptions.h"
#include "shell/Window.h"
#include "shell/WindowGeometry.h"
#include "shell/input/IO_Input.h"
#include "shell/input/IO_Record.h"
#include "shell/input/VirtualKeys.h"
#include "world/MainLoop.h"

namespace {

#include "functions/Function/Osprel_Stubs.inc"

// Written by twl_release_mode and read from outside through Osprel_IsChecking.
bool g_checking = true;


// Handler bodies rely on the parameter names result, argc and args that this macro supplies. The
// short name is undefined again after the last handler.
#define BUILTIN(name) TW_BUILTIN(name)

BUILTIN(Builtin_ReturnMinusOne) { Builtin_SetNumber(result, -1); }
BUILTIN(Builtin_ReturnZero) { Builtin_SetNumber(result, 0); }

// ---- URLs ----

bool StartsWithNoCase(const char* text, const char* prefix) {
    // Only text is folded to lower case, and only for A to Z, so prefix must be given in lower
    // case. Text shorter than prefix fails at its terminator; an empty prefix matches.
    for (; *prefix != 0; ++text, ++prefix) {
        if (*text == 0) return false;
        char a = *text, b = *prefix;
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

// The whole of url_open once its one argument is known to be a string.
double OpenUrlText(const char* text) {
    const char* colon = std::strchr(text, ':');
    if (colon == nullptr || colon - text == 1) {
        char mapped[1024] = {0};
        bool found = false;
        // The save area is asked first, so a saved file hides an included file of the same name.
        if (File_ExistsInSaveArea(text)) {
            found = File_MapToSaveArea(mapped, sizeof mapped, text) == 0;
        } else if (File_ExistsInBundle(text)) {
            found = File_MapToBundle(mapped, sizeof mapped, text) == 0;
        } else {
            Error_Raise(
                "Protocol missing from URL. Should start with http, https, mailto etc or reference a saved or "
                "included file.");
            return 0.0;
        }
        // When mapping fails or gives an empty path, control falls through and the text goes to
        // OpenURL as the script wrote it.
        if (found && mapped[0] != 0) {
            const std::string url = std::string("file:/") + mapped;
            return OpenURL(url.c_str());
        }
    }
    // Saved and included files have already returned above with a file:/ URL built here, so this
    // refuses only such URLs written out by the script. Both prefixes are in lower case, as
    // StartsWithNoCase needs.
    if (StartsWithNoCase(text, "file:/") || StartsWithNoCase(text, "javascript:")) {
        Error_Raise("Requested URI protocol is not supported.");
        return 0.0;
    }
    return OpenURL(text);
}

// The result is set to 0 first, so both error exits leave a number behind. Of the values passed
// for expected, only 1 changes the test: url_open_ext and url_open_full also run with a single
// argument. Arguments after the first are not read.
void UrlOpen(RValue& result, int argc, RValue* args, int expected) {
    Builtin_SetNumber(result, 0);
    // The plain form takes exactly one argument; the others pass their first on.
    if (argc < 1 || (expected == 1 && argc != 1)) {
        Error_Raise("Illegal argument count");
        return;
    }
    if (args[0].kind != VALUE_STRING) {
        Error_Raise("Illegal argument type");
        return;
    }
    Builtin_SetNumber(result, OpenUrlText(args[0].AsString()));
}

BUILTIN(F_url_open) { UrlOpen(result, argc, args, 1); }
BUILTIN(F_url_open_ext) { UrlOpen(result, argc, args, 2); }
BUILTIN(F_url_open_full) { UrlOpen(result, argc, args, 3); }
BUILTIN(F_url_get_domain) { Builtin_SetString(result, "localhost"); }

// ---- system facts ----

BUILTIN(F_os_get_config) {
    // A null name and an empty one both give "Default", so scripts do not see an empty
    // configuration name.
    const char* name = g_GameDataFile.configName;
    Builtin_SetString(result, name != nullptr && *name != 0 ? name : "Default");
}
BUILTIN(F_os_get_language) { Builtin_SetString(result, System_GetLanguage().c_str()); }
BUILTIN(F_os_get_region) { Builtin_SetString(result, System_GetRegion().c_str()); }

BUILTIN(F_os_get_info) {
    const std::string adapter = Gpu_Renderer();
    // Each entry is a key, a number and a text. Only the description has a text, taken from
    // adapter, which must stay alive during the call because the entry holds a bare pointer into
    // it. The remaining keys are present with the number 0, so a script can look them up without
    // finding them missing.
    const int32_t map = DsMap_CreateFromPairs({
        {"video_adapter_description", 0, adapter.c_str()},
        {"video_adapter_vendorid", 0, nullptr},
        {"video_adapter_deviceid", 0, nullptr},
        {"video_adapter_subsysid", 0, nullptr},
        {"video_adapter_revision", 0, nullptr},
        {"video_adapter_dedicatedvideomemory", 0, nullptr},
        {"video_adapter_dedicatedsystemmemory", 0, nullptr},
        {"video_adapter_sharedsystemmemory", 0, nullptr},
    });
    // A negative map means creation failed; nothing is added then, and the negative value itself
    // becomes the result.
    if (map >= 0) {
        // The device, context and swap chain are all the window's GL context here.
        for (const char* key : {"video_d3d11_device", "video_d3d11_context", "video_d3d11_swapchain"}) {
            RValue k, v;
            RValue_InitString(&k, key);
            // The raw window pointer is stored as a pointer value, so the map entry is a handle to
            // pass on, not a number to calculate with.
            v.ptr = Window_Get();
            v.kind = VALUE_PTR;
            DsMap_Add(map, k, v);
        }
        char* id = OS_GetMachineGuid();
        // The identifier function can answer with the text "NOT SUPPORTED" instead of an
        // identifier. In that case, or on null, the map gets no "udid" key at all.
        if (id != nullptr && std::strcmp(id, "NOT SUPPORTED") != 0) {
            std::string udid = id;
            // Limits the text to 2047 bytes, which with a terminator makes 2048.
            if (udid.size() > 2047) udid.resize(2047);
            DsMap_AddStringLocked(map, "udid", udid.c_str());
        }
        // The identifier text is owned by this handler. It is released only here, after its copy
        // in udid has been used.
        MemFree(id);
        DsMap_AddRealLocked(map, "is64bit", 1);
    }
    Builtin_SetNumber(result, map);
}

BUILTIN(F_os_is_network_connected) {
    RValue_Destroy(&result);
    // The result is made a boolean false before the argument is checked, so the error exit below
    // still returns a valid value. The truth value is held in the real field as 0.0 or 1.0.
    result.i64 = 0;
    result.kind = VALUE_BOOL;
    result.real = 0;
    // A missing argument counts as 1. The value is checked against the range 0 to 3 but does not
    // alter how the connection is tested.
    const int attempt = argc >= 1 ? ZVGI32(args, 0) : 1;
    if (attempt < 0 || attempt > 3) {
        Error_Raise("os_is_network_connected called with unsupported attempt_connection parameter (%d)\n", attempt);
        return;
    }
    result.real = OS_IsInternetConnected() ? 1.0 : 0.0;
}

BUILTIN(F_os_is_paused) { Builtin_SetNumber(result, Run_PauseRegistered() ? 1 : 0); }
BUILTIN(F_window_has_focus) { Builtin_SetNumber(result, Window_HasFocus() ? 1 : 0); }
BUILTIN(F_get_timer) { Builtin_SetNumber(result, static_cast<double>(Timing_Time())); }
BUILTIN(F_code_is_compiled) { Builtin_SetNumber(result, 1); }

BUILTIN(F_twl_release_mode) {
    if (!Builtin_HasArgs(argc, 1)) return;
    // The checking and the quick handlers of the grid and vertex builtins keep
    // their bounds tests either way; the switch only silences the messages.
    g_checking = ZVGR(args, 0) < 0.5;
    // The vertex writers, vertex_submit and vertex_freeze swap handlers.
    VertexBuffer_SelectWriters(g_checking);
}

BUILTIN(F_tilt) { Builtin_SetNumber(result, 0); }
// The argument is converted and then dropped, and result is not written. The orientation builtins
// below treat their arguments the same way but answer 0.
BUILTIN(F_os_powersave_enable) {
    if (Builtin_HasArgs(argc, 1)) (void)ZVGB(args, 0);
}
BUILTIN(F_os_lock_orientation) {
    if (Builtin_HasArgs(argc, 1)) (void)ZVGI32(args, 0);
    Builtin_SetNumber(result, 0);
}
BUILTIN(F_os_set_orientation_lock) {
    if (Builtin_HasArgs(argc, 2)) {
        (void)ZVGB(args, 0);
        (void)ZVGB(args, 1);
    }
    Builtin_SetNumber(result, 0);
}
BUILTIN(F_analytics_event) {
    if (Builtin_HasArgs(argc, 1)) (void)ZVGS(args, 0);
}
BUILTIN(F_analytics_event_ext) {
    if (!Builtin_HasArgs(argc, 1)) return;
    (void)ZVGS(args, 0);
    // The flag is gathered over the pairs and tested once after the loop, so several bad pairs
    // raise a single message. With five arguments, i takes the values 1 and 3 and checks the pairs
    // (1, 2) and (3, 4); argument 0 is the event itself.
    bool malformed = false;
    for (int i = 1; i + 1 < argc; i += 2)
        if (args[i].Kind() != VALUE_STRING || args[i + 1].Kind() != VALUE_NUMBER) malformed = true;
    if (malformed) Error_Raise("malformed analytics parameter must be string, number pair");
}
BUILTIN(F_shop_leave_rating) {
    // The smaller of argc and 4 ends the loop, so a call with fewer arguments never reads beyond
    // those it was given.
    for (int i = 0; i < argc && i < 4; ++i) (void)ZVGS(args, i);
}

// The cloud service does nothing on this platform; the builtins return the
// asynchronous request counter's current value (the id the next request
// takes) without changing it.
double RequestCounter() { return HTTP_PeekNextRequestId(); }

// Sets the result to 0 before checking, so a caller that returns at once on false leaves 0 as its
// answer.
bool CloudArgs(RValue& result, int argc, RValue* args) {
    Builtin_SetNumber(result, 0);
    if (argc != 2) {
        Error_Raise("Illegal argument count");
        return false;
    }
    if (args[0].kind != VALUE_STRING && args[1].kind != VALUE_STRING) {
        Error_Raise("Illegal argument type");
        return false;
    }
    return true;
}
BUILTIN(F_cloud_file_save) {
    if (!CloudArgs(result, argc, args)) return;
    const char* name = args[0].AsString();
    char mapped[1024] = {0};
    if (File_ExistsInSaveArea(name)) {
        File_MapToSaveArea(mapped, sizeof mapped, name);
    } else if (File_ExistsInBundle(name)) {
        File_MapToBundle(mapped, sizeof mapped, name);
    } else {
        // Returning here keeps the 0 that CloudArgs stored; the request counter is given only when
        // the file could be opened.
        DebugConsole->Output("ERROR!!! :: Failed to open file: %s\n", name);
        return;
    }
    // The file is read for the service; with none here, opening it (a plain
    // file, not a folder) is all that can fail.
    std::FILE* file = std::fopen(mapped, "rb");
    struct stat info {};
    // The type test is needed because opening a folder for reading can succeed on POSIX systems.
    // The null test comes first so that fileno is not called without a file.
    const bool plain = file != nullptr && ::fstat(::fileno(file), &info) == 0 && S_ISREG(info.st_mode);
    // Closed before the result is examined, so a folder that did open is released on the failure
    // path too.
    if (file != nullptr) std::fclose(file);
    if (!plain) {
        DebugConsole->Output("ERROR!!! :: Failed to open file: %s\n", mapped);
        return;
    }
    Builtin_SetNumber(result, RequestCounter());
}
BUILTIN(F_cloud_string_save) {
    if (!CloudArgs(result, argc, args)) return;
    Builtin_SetNumber(result, RequestCounter());
}
BUILTIN(F_cloud_synchronise) { Builtin_SetNumber(result, RequestCounter()); }
BUILTIN(F_extension_stubfunc_string) {
    RValue_Destroy(&result);
    RValue_SetConstString(&result, "");
}

// Input recording and playback into a buffer.
BUILTIN(F_nbl_input_playback) {
    if (!Builtin_HasArgs(argc, 1)) return;
    // Loading has to come before the start: StartPlayback takes no argument and works on what the
    // recorder already holds.
    InputRecorder_Load(ZVGS(args, 0));
    InputRecorder_StartPlayback();
}
BUILTIN(F_nbl_record_input_playback) {
    if (Builtin_HasArgs(argc, 1)) InputRecorder_StartRecording(ZVGI32(args, 0));
}
BUILTIN(F_nbl_save_input_playback) {
    if (Builtin_HasArgs(argc, 1)) InputRecorder_Save(ZVGS(args, 0));
}

// ---- application surface, GUI and mouse devices ----

BUILTIN(F_application_surface_enable) {
    if (Builtin_HasArgs(argc, 1)) AppSurface_SetEnabled(ZVGR(args, 0) > 0.5);
}
BUILTIN(F_application_surface_is_enabled) { Builtin_SetNumber(result, AppSurface_GetState().enabled ? 1 : 0); }
BUILTIN(F_application_surface_draw_enable) {
    if (Builtin_HasArgs(argc, 1)) AppSurface_SetDrawEnabled(ZVGR(args, 0) > 0.5);
}
BUILTIN(F_application_get_position) {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    GR_GetAppSurfaceRect(&x0, &y0, &x1, &y1);
    // The array holds the two corners in the order x0, y0, x1, y1, not a position with a width and
    // height.
    const double values[4] = {double(x0), double(y0), double(x1), double(y1)};
    RValue_Destroy(&result);
    RValue_SetRealArray(&result, 4, values);
}
BUILTIN(F_display_get_dpi_x) { Builtin_SetNumber(result, Display_GetDpiX()); }
BUILTIN(F_display_get_dpi_y) { Builtin_SetNumber(result, Display_GetDpiY()); }
BUILTIN(F_display_get_gui_width) { Builtin_SetNumber(result, GR_GetGUIWidth()); }
BUILTIN(F_display_get_gui_height) { Builtin_SetNumber(result, GR_GetGUIHeight()); }
BUILTIN(F_display_set_gui_size) {
    if (!Builtin_HasArgs(argc, 2)) return;
    GR_SetGUISize(ZVGI32(args, 0), ZVGI32(args, 1));
    Builtin_SetNumber(result, 0);
}
BUILTIN(F_display_set_gui_maximise) {
    float xs = 1.0f, ys = 1.0f, xo = GUI_NO_OFFSET, yo = GUI_NO_OFFSET;
    // Exactly two arguments, both -1, keep the defaults: scale 1 on both axes and no offset. With
    // three or four arguments a -1 is passed on as an ordinary value.
    const bool bothMinusOne = argc == 2 && ZVGF(args, 0) == -1.0f && ZVGF(args, 1) == -1.0f;
    if (!bothMinusOne) {
        // Each argument replaces its default only when given, so a call with one argument sets the
        // horizontal scale and leaves ys at 1.
        if (argc >= 1) xs = ZVGF(args, 0);
        if (argc >= 2) ys = ZVGF(args, 1);
        if (argc >= 3) xo = ZVGF(args, 2);
        if (argc >= 4) yo = ZVGF(args, 3);
    }
    GR_SetGUIMaximise(xs, ys, xo, yo);
}

// One body serves both axes: X true answers the horizontal coordinate, false the vertical. Both
// are converted in either case, since Display_WindowToGui takes the point as a whole.
template <bool X>
BUILTIN(F_device_mouse_to_gui) {
    if (!Builtin_HasArgs(argc, 1)) return;
    const int device = ZVGI32(args, 0);
    // A device out of range leaves result as it was on entry, unlike the raw variant below, which
    // answers 0.
    if (device < 0 || device >= IO_DEVICE_COUNT) return;
    float gx, gy;
    Display_WindowToGui(static_cast<float>(IO_GetWindowX(device)), static_cast<float>(IO_GetWindowY(device)), &gx, &gy);
    // Floor rounds towards negative infinity, so a pointer just left of the GUI at -0.5 gives -1;
    // a plain cast would give 0 and place it inside.
    Builtin_SetNumber(result, std::floor(X ? gx : gy));
}
template <bool X>
BUILTIN(F_device_mouse_raw) {
    if (!Builtin_HasArgs(argc, 1)) return;
    const int device = ZVGI32(args, 0);
    // No range test is needed here, because the Input_GetDeviceMouse functions answer 0 for a
    // device out of range.
    Builtin_SetNumber(result, X ? Input_GetDeviceMouseX(device) : Input_GetDeviceMouseY(device));
}

// ---- virtual keys ----

BUILTIN(F_virtual_key_add) {
    // This -1 remains the answer when the argument count is wrong or no slot is free.
    Builtin_SetNumber(result, -1);
    if (!Builtin_HasArgs(argc, 5)) return;
    const int x = ZVGI32(args, 0), y = ZVGI32(args, 1), w = ZVGI32(args, 2), h = ZVGI32(args, 3),
              key = ZVGI32(args, 4);
    for (int i = 0; i < VIRTUAL_KEY_COUNT; ++i) {
        VirtualKey& k = g_virtualKeys[i];
        // Flags of 0 marks a free slot. The first free one is taken, so a deleted key's handle can
        // be given out again.
        if (k.flags != 0) continue;
        // Deleting a key clears only its flags, so the old fields are wiped here. This must come
        // before flags is set, or the new mark would be wiped as well.
        k = VirtualKey{};
        // Bit 1 marks the slot as taken. Bit 2, the one virtual_key_show sets, starts clear.
        k.flags = 1;
        k.slot = static_cast<int16_t>(i);
        k.left = x;
        k.top = y;
        k.width = w;
        k.height = h;
        // The far edges are stored beside the size: x 10 with w 20 gives right 30. Code that moves
        // or resizes a key must update both forms.
        k.right = x + w;
        k.bottom = y + h;
        k.key = key;
        // Handles start at 1, so slot 0 gives handle 1 and 0 is never a valid handle. KeyOfHandle
        // takes the 1 off again.
        Builtin_SetNumber(result, i + 1);
        return;
    }
}

// Checks only that the handle lies within the table and raises the script error itself, so callers
// just skip their work on nullptr.
VirtualKey* KeyOfHandle(RValue* args) {
    const int slot = ZVGI32(args, 0) - 1;
    if (slot < 0 || slot >= VIRTUAL_KEY_COUNT) {
        Error_Raise("Illegal virtual key handle");
        return nullptr;
    }
    return &g_virtualKeys[slot];
}
BUILTIN(F_virtual_key_delete) {
    if (!Builtin_HasArgs(argc, 1)) return;
    // Clears all the flags at once, the show bit included, which frees the slot for
    // virtual_key_add.
    if (VirtualKey* k = KeyOfHandle(args)) k->flags = 0;
}
BUILTIN(F_virtual_key_show) {
    if (!Builtin_HasArgs(argc, 1)) return;
    if (VirtualKey* k = KeyOfHandle(args)) k->flags |= 2;
}
BUILTIN(F_virtual_key_hide) {
    if (!Builtin_HasArgs(argc, 1)) return;
    // Clears only bit 2: flags 3 becomes 1, so the slot stays taken and the key can be shown again
    // with the same handle.
    if (VirtualKey* k = KeyOfHandle(args)) k->flags &= static_cast<uint16_t>(~2u);
}

// ---- hashing and base64 ----

// The string's code points as 16-bit little-endian units; a code point from
// U+10000 up as its low 16 bits, then its higher bits.
std::vector<uint8_t> UnicodeUnits(const char* text) {
    // Decodes by the lead byte and does not verify the continuation bytes. For example E2 82 AC
    // starts as 2, becomes 0x82 and then 0x20AC, and is written as the bytes AC 20. A stray byte
    // from 0x80 to 0xBF has no extra bytes and stands for its own value.
    std::vector<uint8_t> out;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    auto unit = [&](uint32_t u) {
        out.push_back(static_cast<uint8_t>(u & 0xFF));
        out.push_back(static_cast<uint8_t>((u >> 8) & 0xFF));
    };
    while (*p != 0) {
        uint32_t c = *p;
        int extra = 0;
        if (c >= 0xF0) {
            c &= 0x07;
            extra = 3;
        } else if (c >= 0xE0) {
            c &= 0x0F;
            extra = 2;
        } else if (c >= 0xC0) {
            c &= 0x1F;
            extra = 1;
        }
        ++p;
        // A character cut short by the terminator ends the text.
        for (int i = 0; i < extra; ++i) {
            if (*p == 0) return out;
            c = (c << 6) | (*p & 0x3F);
            ++p;
        }
        // The terminator has already ended the loop, so a zero here comes from a longer sequence
        // such as C0 80; it ends the text as well.
        if (c == 0) break;
        if (c < 0x10000) {
            unit(c);
        } else {
            unit(c & 0xFFFF);
            unit(c >> 16);
        }
    }
    return out;
}

template <bool Sha>
BUILTIN(F_hash_utf8) {
    if (!Builtin_HasArgs(argc, 1)) return;
    const char* text = ZVGS(args, 0);
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    // The digest covers the bytes as stored, without the terminator. An empty string gives the
    // digest of empty input, not an empty result.
    const size_t n = std::strlen(text);
    Builtin_SetString(result, (Sha ? SHA1_Hex(bytes, n) : MD5_Hex(bytes, n)).c_str());
}

template <bool Sha>
BUILTIN(F_hash_unicode) {
    if (!Builtin_HasArgs(argc, 1)) return;
    // The digest is taken over two-byte units with no byte order mark or terminator: "A" is hashed
    // as the bytes 41 00, so it differs from the utf8 variant even for plain ASCII.
    const std::vector<uint8_t> units = UnicodeUnits(ZVGS(args, 0));
    Builtin_SetString(result, (Sha ? SHA1_Hex(units.data(), units.size()) : MD5_Hex(units.data(), units.size())).c_str());
}

template <bool Sha>
BUILTIN(F_hash_file) {
    if (!Builtin_HasArgs(argc, 1)) return;
    const char* name = ZVGS(args, 0);
    // Zero-filled so that an empty path can stand for a file found in neither place; the open
    // below is then skipped.
    char path[2048] = {0};
    if (File_ExistsInSaveArea(name)) {
        File_MapToSaveArea(path, sizeof path, name);
    } else if (File_ExistsInBundle(name)) {
        File_MapToBundle(path, sizeof path, name);
    }
    FILE* f = path[0] != 0 ? std::fopen(path, "rb") : nullptr;
    if (f == nullptr) {
        // An empty string tells a missing or unreadable file from an empty one: the latter opens,
        // feeds nothing to the loop and gives the digest of empty input.
        Builtin_SetString(result, "");
        return;
    }
    MD5Context md5;
    SHA1Context sha;
    // Both contexts are prepared, but only the one chosen by Sha is fed and finished.
    MD5_Init(&md5);
    SHA1_Reset(&sha);
    uint8_t piece[2048];
    size_t n;
    // Reading in 2048-byte pieces keeps memory use fixed whatever the file size. The last piece is
    // usually shorter, so n and not the buffer size is passed on.
    while ((n = std::fread(piece, 1, sizeof piece, f)) > 0) {
        if (Sha)
            SHA1_Input(&sha, piece, static_cast<int32_t>(n));
        else
            MD5_Update(&md5, piece, static_cast<uint32_t>(n));
    }
    std::fclose(f);
    if (Sha) {
        // The digest must be completed before it is turned into hex text; the MD5 branch keeps the
        // same order.
        SHA1_Result(&sha);
        Builtin_SetString(result, SHA1_HexDigest(sha).c_str());
    } else {
        MD5_Final(&md5);
        Builtin_SetString(result, MD5_HexDigest(md5).c_str());
    }
}

BUILTIN(F_base64_encode) {
    if (!Builtin_HasArgs(argc, 1)) return;
    const char* text = ZVGS(args, 0);
    const size_t n = std::strlen(text);
    // Base64 turns each started group of 3 bytes into 4 characters. For n = 5 that is 8 characters
    // and a terminator, and the formula gives 6 + 4 + 1 = 11, so the rounding down of 4 * n / 3 is
    // covered.
    std::vector<char> out(4 * n / 3 + 4 + 1, 0);
    Base64_Encode(reinterpret_cast<const uint8_t*>(text), static_cast<int32_t>(n), out.data(),
                  static_cast<int32_t>(out.size()));
    Builtin_SetString(result, out.data());
}

BUILTIN(F_base64_decode) {
    if (!Builtin_HasArgs(argc, 1)) return;
    const char* text = ZVGS(args, 0);
    const size_t n = std::strlen(text);
    // Four characters decode to at most 3 bytes. For n = 8 the buffer has 6 + 4 = 10 bytes, of
    // which 6 can be data; an empty input still gets 4.
    std::vector<uint8_t> out(3 * n / 4 + 4, 0);
    Base64_Decode(text, static_cast<int32_t>(out.size()), out.data(), true);
    // The spare bytes make the last one free to serve as terminator. The result is then taken as a
    // C string, so decoded data ends at its first zero byte.
    out.back() = 0;
    Builtin_SetString(result, reinterpret_cast<const char*>(out.data()));
}

// ---- video ----

struct VideoTarget {
    // Negative means no surface. The start value -4 differs from the -1 stored once F_video_draw
    // finds no open video, but the tests treat the two alike.
    int32_t surface = -4;
    std::vector<uint8_t> buffer;  // the frame copy written into the surface
    // Read only to decide whether a log line is written; the buffer itself is handled by the
    // vector.
    bool hasBuffer = false;
    int width = -4, height = -4;
};
VideoTarget g_videoTarget;

// Builds the array that video_draw returns: a status, the surface or -1, and a third element fixed
// at -1.
void SetDrawResult(RValue& result, double a, double b) {
    const double values[3] = {a, b, -1};
    RValue_Destroy(&result);
    RValue_SetRealArray(&result, 3, values);
}

BUILTIN(F_video_open) {
    Builtin_SetNumber(result, 0);
    if (!Builtin_HasArgs(argc, 1)) return;
    const char* path = ZVGS(args, 0);
    char mapped[1024] = {0};
    // An included file is opened by its mapped path. Otherwise, or if mapping fails, the text is
    // passed on unchanged, which lets it be a path or address for the video layer to judge.
    if (File_ExistsInBundle(path) && File_MapToBundle(mapped, sizeof mapped, path) == 0 && mapped[0] != 0)
        Video_Open(mapped);
    else
        Video_Open(path);
}
BUILTIN(F_video_close) {
    Builtin_SetNumber(result, 0);
    Video_Close();
}

BUILTIN(F_video_draw) {
    VideoTarget& t = g_videoTarget;
    const int open = Video_GetOpenState();
    // A state other than 0 means there is no frame to show. The target is torn down and the state
    // is returned in the first element, so a script sees why no surface came back.
    if (open != 0) {
        // The existence test matters because a surface can be freed elsewhere while its number is
        // still held here.
        if (t.surface >= 0 && GR_Surface_Exists(t.surface)) GR_Surface_Free(t.surface, true);
        t.buffer.clear();
        // Clearing a vector keeps its memory; this asks for it to be given back, which matters for
        // a frame-sized buffer.
        t.buffer.shrink_to_fit();
        t.hasBuffer = false;
        t.surface = t.width = t.height = -1;
        SetDrawResult(result, open, -1);
        return;
    }
    if (t.surface < 0 || !GR_Surface_Exists(t.surface)) {
        t.width = t.height = 1;
        t.surface = GR_Surface_Create(1, 1, -1, eSurface_RGBA8);
        DebugConsole->Output("Surface Created!!! %d", t.surface);
        t.buffer.assign(4, 0);
        t.hasBuffer = true;
        DebugConsole->Output("CreateBuffer!!! %d", 0);
    }
    const int w = Video_GetWidth(), h = Video_GetHeight();
    // A size of 0 is ignored, so the present target stays in use. Equal sizes skip the block,
    // which avoids creating a surface on each draw.
    if (w != 0 && h != 0 && (w != t.width || h != t.height)) {
        t.width = w;
        t.height = h;
        if (t.surface >= 0 && GR_Surface_Exists(t.surface)) {
            DebugConsole->Output("Surface Free");
            GR_Surface_Free(t.surface, true);
        }
        if (t.hasBuffer) DebugConsole->Output("Buffer delete");
        t.surface = GR_Surface_Create(w, h, -1, eSurface_RGBA8);
        // Four bytes per pixel: 640 by 480 needs 1228800 bytes. The factors are widened before
        // multiplying so that a large frame does not overflow int.
        t.buffer.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0);
        t.hasBuffer = true;
        DebugConsole->Output("Surface Created!!! %d; W: %d H: %d\n", t.surface, w, h);
        DebugConsole->Output("CreateBuffer!!! %d; size: %d\n", 0, static_cast<int>(t.buffer.size()));
    }
    // The frame goes through buffer and then into the surface's texture. Without a native texture
    // the upload is skipped, yet the surface is still returned. When no frame could be copied, the
    // answer is -1 in all three elements.
    if (t.surface >= 0 && Video_CopyFrame(t.buffer.data(), t.width, t.height)) {
        GRTexture* texture = Texture_GetNative(GR_Surface_GetTexture(t.surface));
        if (texture != nullptr) GR_Texture_SetPixels(t.buffer.data(), texture, 0, 0, t.width, t.height);
        // Here open is 0, since other states have returned already.
        SetDrawResult(result, open, t.surface);
        return;
    }
    SetDrawResult(result, -1, -1);
}

BUILTIN(F_video_pause) {
    Builtin_SetNumber(result, 0);
    Video_Pause();
}
BUILTIN(F_video_resume) {
    Builtin_SetNumber(result, 0);
    Video_Resume();
}
BUILTIN(F_video_seek_to) {
    Builtin_SetNumber(result, 0);
    if (Builtin_HasArgs(argc, 1)) Video_SeekTo(ZVGR(args, 0));
}
BUILTIN(F_video_enable_loop) {
    Builtin_SetNumber(result, 0);
    if (Builtin_HasArgs(argc, 1)) Video_SetLoop(ZVGR(args, 0) > 0.5);
}
BUILTIN(F_video_is_looping) { Builtin_SetNumber(result, Video_IsLooping() ? 1 : 0); }
BUILTIN(F_video_get_duration) { Builtin_SetNumber(result, Video_GetDuration()); }
BUILTIN(F_video_get_position) { Builtin_SetNumber(result, Video_GetPosition()); }
BUILTIN(F_video_get_status) { Builtin_SetNumber(result, Video_GetStatus()); }
BUILTIN(F_video_get_format) { Builtin_SetNumber(result, 0); }
BUILTIN(F_video_get_volume) { Builtin_SetNumber(result, Video_GetVolume()); }
BUILTIN(F_video_set_volume) {
    Builtin_SetNumber(result, 0);
    if (Builtin_HasArgs(argc, 1)) Video_SetVolume(ZVGR(args, 0));
}

#undef BUILTIN

// A row of the registration table. An argc of -1 is used for analytics_event_ext, whose handler
// counts its own arguments.
struct Entry {
    const char* name;
    BuiltinHandler handler;
    int argc;
};

}  // namespace

int32_t Input_GetDeviceMouseX(int32_t device) {
    // The range is tested before the input layer is asked, so callers may pass a script's device
    // number unchecked.
    return device >= 0 && device < IO_DEVICE_COUNT ? IO_GetWindowX(device) : 0;
}
int32_t Input_GetDeviceMouseY(int32_t device) {
    return device >= 0 && device < IO_DEVICE_COUNT ? IO_GetWindowY(device) : 0;
}

bool OS_IsInternetConnected() { return System_HasInternetRoute(); }
bool Osprel_IsChecking() { return g_checking; }


void Video_ResetDrawTarget() {
    // Must come before the assignment below, which overwrites the only record of the surface
    // number kept here. The assignment then drops the buffer too.
    if (g_videoTarget.surface >= 0 && GR_Surface_Exists(g_videoTarget.surface))
        GR_Surface_Free(g_videoTarget.surface, true);
    g_videoTarget = VideoTarget{};
}

void InitPlatformFunctions() {
    // Several names share one handler, so a change to a handler affects its aliases too. Template
    // handlers appear once per variant, for example true for the horizontal axis or for SHA1.
    static const Entry kTable[] = {
        {"url_open", F_url_open, 1},
        {"Osprel_OpenURL", F_url_open, 1},
        {"url_open_ext", F_url_open_ext, 2},
        {"Osprel_OpenURL_ext", F_url_open_ext, 2},
        {"url_open_full", F_url_open_full, 3},
        {"Osprel_OpenURL_full", F_url_open_full, 3},
        {"url_get_domain", F_url_get_domain, 1},
        {"os_get_config", F_os_get_config, 0},
        {"Osprel_GetConfig", F_os_get_config, 0},
        {"os_get_language", F_os_get_language, 0},
        {"os_get_region", F_os_get_region, 0},
        {"os_get_info", F_os_get_info, 0},
        {"os_is_network_connected", F_os_is_network_connected, 0},
        {"os_is_paused", F_os_is_paused, 0},
        {"window_has_focus", F_window_has_focus, 0},
        {"get_timer", F_get_timer, 0},
        {"Osprel_GetTimer", F_get_timer, 0},
        {"code_is_compiled", F_code_is_compiled, 0},
        {"twl_release_mode", F_twl_release_mode, 1},
        {"device_get_tilt_x", F_tilt, 0},
        {"device_get_tilt_y", F_tilt, 0},
        {"device_get_tilt_z", F_tilt, 0},
        {"Osprel_GetTiltX", F_tilt, 0},
        {"Osprel_GetTiltY", F_tilt, 0},
        {"Osprel_GetTiltZ", F_tilt, 0},
        {"device_is_keypad_open", Builtin_ReturnZero, 0},
        {"Osprel_IsKeypadOpen", Builtin_ReturnZero, 0},
        {"Osprel_GetDevice", Builtin_ReturnMinusOne, 0},
        {"Osprel_GetCPUDetails", Builtin_ReturnZero, 0},
        {"os_powersave_enable", F_os_powersave_enable, 1},
        {"os_lock_orientation", F_os_lock_orientation, 1},
        {"os_set_orientation_lock", F_os_set_orientation_lock, 2},
        {"analytics_event", F_analytics_event, 1},
        {"analytics_event_ext", F_analytics_event_ext, -1},
        {"shop_leave_rating", F_shop_leave_rating, 4},
        {"cloud_file_save", F_cloud_file_save, 2},
        {"cloud_string_save", F_cloud_string_save, 2},
        {"cloud_synchronise", F_cloud_synchronise, 0},
        {"extension_stubfunc_string", F_extension_stubfunc_string, 0},
        {"nbl_input_playback", F_nbl_input_playback, 1},
        {"nbl_record_input_playback", F_nbl_record_input_playback, 1},
        {"nbl_save_input_playback", F_nbl_save_input_playback, 1},
        {"application_surface_enable", F_application_surface_enable, 1},
        {"application_surface_is_enabled", F_application_surface_is_enabled, 0},
        {"application_surface_draw_enable", F_application_surface_draw_enable, 1},
        {"application_get_position", F_application_get_position, 0},
        {"display_get_dpi_x", F_display_get_dpi_x, 0},
        {"display_get_dpi_y", F_display_get_dpi_y, 0},
        {"display_get_gui_width", F_display_get_gui_width, 0},
        {"display_get_gui_height", F_display_get_gui_height, 0},
        {"display_set_gui_size", F_display_set_gui_size, 2},
        {"display_set_gui_maximise", F_display_set_gui_maximise, 2},
        {"display_set_gui_maximize", F_display_set_gui_maximise, 2},
        {"device_mouse_x_to_gui", F_device_mouse_to_gui<true>, 1},
        {"device_mouse_y_to_gui", F_device_mouse_to_gui<false>, 1},
        {"device_mouse_raw_x", F_device_mouse_raw<true>, 1},
        {"device_mouse_raw_y", F_device_mouse_raw<false>, 1},
        {"Osprel_MouseXRaw", F_device_mouse_raw<true>, 1},
        {"Osprel_MouseYRaw", F_device_mouse_raw<false>, 1},
        {"virtual_key_add", F_virtual_key_add, 5},
        {"Osprel_AddVirtualKey", F_virtual_key_add, 5},
        {"virtual_key_delete", F_virtual_key_delete, 1},
        {"Osprel_DeleteVirtualKey", F_virtual_key_delete, 1},
        {"virtual_key_show", F_virtual_key_show, 1},
        {"Osprel_ShowVirtualKey", F_virtual_key_show, 1},
        {"virtual_key_hide", F_virtual_key_hide, 1},
        {"Osprel_HideVirtualKey", F_virtual_key_hide, 1},
        {"md5_string_utf8", F_hash_utf8<false>, 1},
        {"md5_string_unicode", F_hash_unicode<false>, 1},
        {"md5_file", F_hash_file<false>, 1},
        {"sha1_string_utf8", F_hash_utf8<true>, 1},
        {"sha1_string_unicode", F_hash_unicode<true>, 1},
        {"sha1_file", F_hash_file<true>, 1},
        {"base64_encode", F_base64_encode, 1},
        {"base64_decode", F_base64_decode, 1},
        {"video_open", F_video_open, 1},
        {"video_close", F_video_close, 0},
        {"video_draw", F_video_draw, 0},
        {"video_pause", F_video_pause, 0},
        {"video_resume", F_video_resume, 0},
        {"video_seek_to", F_video_seek_to, 1},
        {"video_enable_loop", F_video_enable_loop, 1},
        {"video_is_looping", F_video_is_looping, 0},
        {"video_get_duration", F_video_get_duration, 0},
        {"video_get_position", F_video_get_position, 0},
        {"video_get_status", F_video_get_status, 0},
        {"video_get_format", F_video_get_format, 0},
        {"video_get_volume", F_video_get_volume, 0},
        {"video_set_volume", F_video_set_volume, 1},
    };
    for (const Entry& e : kTable) Function_Add(e.name, e.handler, e.argc, 0);
    // A name longer than a table entry holds cannot be called by name anyway; it is left out.
    for (const char* name : kStubMinusOne)
        if (std::strlen(name) < FUNCTION_NAME_SIZE) Function_Add(name, Builtin_ReturnMinusOne, -1, 0);
    // The strict comparison leaves room for the terminator. Stubs are registered with -1 because
    // their handlers ignore the arguments.
    for (const char* name : kStubZero)
        if (std::strlen(name) < FUNCTION_NAME_SIZE) Function_Add(name, Builtin_ReturnZero, -1, 0);
}
