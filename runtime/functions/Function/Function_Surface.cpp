/*
 * Gives scripts the builtins that create, resize, free, query, target, copy and save render
 * surfaces, and that save the window as a PNG. InitSurfaceFunctions binds the script names to
 * handlers, which fetch their arguments by index, check them and pass surface ids on to the
 * GR_Surface layer. Pixel reads and saves resolve an id to its native texture, flush queued
 * vertices, read a block of memory and release it again. The surfaces and the target stack live in
 * the graphics layer, so a target pushed by one call stays until a later call pops it.
 */
#include "functions/Function/Function_Surface.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/Array.h"
#include "core/Code_Main.h"
#include "core/Console.h"
#include "core/Fetch.h"
#include "core/MemoryManager.h"
#include "functions/Function/Function_Window.h"
#include "graphics/device/GR_D3D.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/device/RenderStateManager.h"
#include "graphics/device/Surface.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/textures/ImageDecode.h"
#include "graphics/textures/TextureCopy.h"
#include "graphics/textures/TextureTable.h"
#include "graphics/view/AppSurface.h"
#include "graphics/view/Views.h"
#include "script/Code_Function.h"
#include "script/Debug_NetworkInterface.h"
#include "script/Error.h"
#include "shell/GameOptions.h"
#include "shell/WindowGeometry.h"
#include "world/MainLoop.h"

namespace {

// Largest width or height a script may give a surface.
constexpr int kMaxSurfaceSize = 8192;

const char kNoSurface[] = "Trying to use non-existing surface.";

// The surface lines of the debugger's console ("Create %ix%i surface (id %i)" ...),
// written in the layer format only.
void SurfaceLog(const char* format, int a, int b = 0, int c = 0) {
    // Nothing is logged unless the speed mode query is true and the game data leaves the debugger
    // on.
    if (!Run_GetGameSpeedMode() || g_GameDataFile.debuggerOff != 0) return;
    // All three numbers are passed every time; a format with fewer placeholders, such as the one
    // for freeing, uses just the first.
    Debug_AddConsoleLine(4, format, a, b, c);
}

// Makes no existence test of its own: callers ask GR_Surface_Exists first.
GRTexture* NativeOfSurface(int32_t id) { return Texture_GetNative(GR_Surface_GetTexture(id)); }

// A live surface with a texture, else the error and null.
GRTexture* LiveSurface(int32_t id) {
    // A surface that exists but has no native texture is treated like a missing one, so callers
    // need a single null test.
    GRTexture* native = GR_Surface_Exists(id) ? NativeOfSurface(id) : nullptr;
    if (native == nullptr) Error_RaiseText(kNoSurface);
    return native;
}

// The 0 stored up front is what result holds after a rejected size or format; it is replaced once
// GR_Surface_Create has run.
void F_SurfaceCreate(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 2)) return;
    Builtin_SetNumber(result, 0.0);
    const int w = ZVGI32(args, 0), h = ZVGI32(args, 1);
    if (w <= 0 || h <= 0) {
        Error_RaiseText(
            "Can't create a surface with either a width or height with a value less than or equal to zero");
        return;
    }
    // The limit surface_resize holds; a larger render target would only
    // fail on the device after a huge allocation.
    if (w > kMaxSurfaceSize || h > kMaxSurfaceSize) {
        Error_RaiseText("Invalid surface dimensions");
        return;
    }
    // The format used when the script passes just a width and a height.
    uint32_t format = eSurface_RGBA8;
    if (argc >= 3) {
        const int32_t asked = ZVGI32(args, 2);
        // The cast turns a negative request into a large unsigned value, -1 into 4294967295, for
        // the validity test; the errors print the signed number the script passed.
        format = static_cast<uint32_t>(asked);
        if (!GR_Surface_IsFormatValid(format)) {
            Error_Raise("Surface can't be created with format %d\n", asked);
            return;
        }
        // Asked only for a format already known to be valid, so the two errors tell an unknown
        // format from one the platform lacks.
        if (!Surface_FormatIsSupported(format)) {
            Error_Raise("Platform doesn't support surface created with format %d\n", asked);
            return;
        }
    }
    const int32_t id = GR_Surface_Create(w, h, -1, format);
    // A negative id is handed to the script as it is and marks a failed creation, which is not
    // logged.
    Builtin_SetNumber(result, id);
    if (id >= 0) SurfaceLog("Create %ix%i surface (id %i)", w, h, id);
}

// Creates nothing whatever the arguments are: result is -1, which the handlers here treat as no
// surface, and the error follows.
void F_SurfaceCreateExt(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Builtin_SetNumber(result, -1.0);
    Error_RaiseText("surface_create_ext() not supported");
}

void F_SurfaceFormatIsSupported(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    const uint32_t format = static_cast<uint32_t>(ZVGI32(args, 0));
    // The && stops at an invalid format, so the platform test never sees one and the answer is 0.
    Builtin_SetNumber(result, GR_Surface_IsFormatValid(format) && Surface_FormatIsSupported(format) ? 1.0 : 0.0);
}

void F_SurfaceGetFormat(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    Builtin_SetNumber(result, GR_Surface_GetFormat(ZVGI32(args, 0)));
}

// Stores 1 for a resize that was done or requested; the error paths and a failed resize leave
// result as it came in.
void F_SurfaceResize(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 3)) return;
    const int32_t id = ZVGI32(args, 0);
    const int w = ZVGI32(args, 1), h = ZVGI32(args, 2);
    // Both sides must lie in 1 to 8192: 8192 passes, 8193 is refused. The test precedes the split
    // below, so it also covers the application surface.
    if (w < 1 || h < 1 || w > kMaxSurfaceSize || h > kMaxSurfaceSize) {
        Error_RaiseText("Invalid surface dimensions");
        return;
    }
    // Compared before the existence test, so this id never reaches the immediate GR_Surface_Resize
    // below.
    if (id == AppSurface_GetId()) {
        // The room draw applies it at the start of the next frame.
        AppSurface_RequestResize(w, h);
        // Here 1 means that the request was taken; the surface still has its old size when the
        // script goes on.
        Builtin_SetNumber(result, 1.0);
        return;
    }
    if (!GR_Surface_Exists(id)) {
        Error_RaiseText("Surface does not exist");
        return;
    }
    if (GR_Surface_Resize(id, w, h)) {
        Builtin_SetNumber(result, 1.0);
        SurfaceLog("Resize surface to %ix%i (id %i)", w, h, id);
    }
}

void F_SurfaceFree(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    const int32_t id = ZVGI32(args, 0);
    // A negative id is ignored without an error.
    if (id < 0) return;
    // A surface on the target stack is still being drawn to or will be returned to, so it has to
    // be popped before it can be freed.
    if (GR_Surface_IsInStack(id)) {
        Error_RaiseText(
            "Surface in use via surface_set_target(). It can not be freed until it has been removed from the surface "
            "stack.");
        return;
    }
    // Must be worked out before the free, after which the id may no longer exist. The application
    // surface is still passed to GR_Surface_Free but gets no log line.
    const bool existed = GR_Surface_Exists(id) && id != GR_Surface_GetApplicationSurface();
    GR_Surface_Free(id, false);
    if (existed) SurfaceLog("Free surface (id %i)", id);
}

void F_SurfaceExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    Builtin_SetNumber(result, GR_Surface_Exists(ZVGI32(args, 0)) ? 1.0 : 0.0);
}

void F_SurfaceGetWidth(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    Builtin_SetNumber(result, GR_Surface_GetWidth(ZVGI32(args, 0)));
}

void F_SurfaceGetHeight(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    Builtin_SetNumber(result, GR_Surface_GetHeight(ZVGI32(args, 0)));
}

// The pointer result carries the texture id that Texture_GetNative looks up, not an address to
// read through; a missing surface gives -1.
void F_SurfaceGetTexture(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    const int32_t id = ZVGI32(args, 0);
    const intptr_t texture = GR_Surface_Exists(id) ? GR_Surface_GetTexture(id) : -1;
    // Releases what result held while its kind still describes it; the fields are overwritten
    // directly below.
    RValue_Destroy(&result);
    result.ptr = reinterpret_cast<void*>(texture);
    result.flags = 0;
    result.kind = VALUE_PTR;
}

void F_SurfaceGetTarget(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Builtin_SetNumber(result, GR_Surface_GetTarget());
}

void F_SurfaceGetTargetExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    Builtin_SetNumber(result, GR_Surface_GetTargetExt(ZVGI32(args, 0)));
}

// Makes the surface the target of slot 0 and gives 1 when the push succeeded. Each successful push
// needs its own surface_reset_target.
void F_SurfaceSetTarget(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    Builtin_SetNumber(result, GR_Surface_PushTarget(0, ZVGI32(args, 0)) ? 1.0 : 0.0);
}

// Like surface_set_target, but the slot comes first and the surface id second.
void F_SurfaceSetTargetExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 2)) return;
    const int slot = ZVGI32(args, 0);
    const int32_t id = ZVGI32(args, 1);
    Builtin_SetNumber(result, GR_Surface_PushTarget(slot, id) ? 1.0 : 0.0);
}

void F_SurfaceResetTarget(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Builtin_SetNumber(result, GR_Surface_PopTarget() ? 1.0 : 0.0);
}

// The script passes "disable" while the texture layer keeps "enabled", so the flag is inverted
// here and inverted back in F_SurfaceGetDepthDisable.
void F_SurfaceDepthDisable(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    Texture_SetSurfaceDepth(!ZVGB(args, 0));
}

void F_SurfaceGetDepthDisable(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Builtin_SetNumber(result, Texture_GetSurfaceDepth() ? 0.0 : 1.0);
}

// The pixel at (x, y) as surface_getpixel_ext gives it; false after an error.
bool ReadPixelValue(RValue& result, RValue* args) {
    // This 0 remains when the surface is missing or no pixel could be read.
    Builtin_SetNumber(result, 0.0);
    const int32_t id = ZVGI32(args, 0);
    const int x = ZVGI32(args, 1), y = ZVGI32(args, 2);
    GRTexture* native = LiveSurface(id);
    if (native == nullptr) return false;
    // Queued vertices have to reach the surface first, or the pixel read back would lack the
    // latest drawing.
    VertexBuilder_Flush();
    void* block = GR_Texture_GetPixels(native, x, y, 1, 1);
    // No pixel is not an error: the caller goes on with the number 0.
    if (block == nullptr) return true;
    const bool converted = Surface_PixelToValue(&result, block, static_cast<int>(native->format)) != -1;
    // Freed before the conversion result is tested, so neither outcome leaves the block behind.
    MemFree(block);
    if (!converted) {
        Error_Raise("F_SurfaceGetPixelExt trying to get pixel from surface with unsupported format %s",
                    GR_Surface_FormatName(native->format));
        return false;
    }
    return true;
}

void F_SurfaceGetPixelExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 3)) return;
    ReadPixelValue(result, args);
}

// Reduces the value of surface_getpixel_ext to its colour part: the low 24 bits of a packed
// number, or the first three elements of an array.
void F_SurfaceGetPixel(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 3)) return;
    if (!ReadPixelValue(result, args)) return;
    if (result.Kind() == VALUE_NUMBER) {
        // Goes through int64_t because a packed value can exceed the int32_t range: 4279312947
        // (0xFF112233) is masked to 1122867 (0x112233).
        const uint32_t packed = static_cast<uint32_t>(static_cast<int64_t>(result.real));
        Builtin_SetNumber(result, packed & 0xFFFFFFu);
    } else if (result.Kind() == VALUE_ARRAY && result.arr != nullptr) {
        // Copied out first because the array being read belongs to result, which is about to be
        // overwritten. A shorter array is filled up with zeros: one element r gives r, 0, 0.
        double first[3] = {0.0, 0.0, 0.0};
        for (int i = 0; i < 3 && i < result.arr->length; ++i) first[i] = result.arr->items[i].real;
        RValue_SetRealArray(&result, 3, first);
    }
}

// Writes the rectangle of a live rgba8unorm surface as a PNG file.
void SaveSurface(RValue* args, int x, int y, int w, int h, const char* message) {
    // Shared by both save builtins, which pass args on for the id and file name. The message needs
    // two %s: the actual format, then the required one.
    const int32_t id = ZVGI32(args, 0);
    const char* name = ZVGS(args, 1);
    GRTexture* native = LiveSurface(id);
    if (native == nullptr) return;
    if (native->format != eSurface_RGBA8) {
        Error_Raise(message, GR_Surface_FormatName(native->format), "surface_rgba8unorm");
        return;
    }
    // An empty rectangle writes no file and raises no error; a missing surface or wrong format has
    // been reported by now.
    if (w <= 0 || h <= 0) return;
    VertexBuilder_Flush();
    void* block = GR_Texture_GetPixels(native, x, y, w, h);
    if (block == nullptr) return;
    write_png_file(name, block, w, h);
    MemFree(block);
}

void F_SurfaceSave(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 2)) return;
    const int32_t id = ZVGI32(args, 0);
    // The size is queried before the surface is checked, but SaveSurface stops at a missing
    // surface before it uses the numbers.
    SaveSurface(args, 0, 0, GR_Surface_GetWidth(id), GR_Surface_GetHeight(id),
                "F_SurfaceSave: surface format is %s but must be %s");
}

void F_SurfaceSavePart(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 6)) return;
    SaveSurface(args, ZVGI32(args, 2), ZVGI32(args, 3), ZVGI32(args, 4), ZVGI32(args, 5),
                "F_SurfaceSavePart: surface format is %s but must be %s");
}

// Copies the source rectangle into dest at (x, y), replacing the pixels there.
void CopySurface(int32_t dest, int x, int y, int32_t source, int xs, int ys, int ws, int hs) {
    // Both ends are checked before the rectangle, so a missing surface raises the error even when
    // the size is empty.
    GRTexture* to = GR_Surface_Exists(dest) ? NativeOfSurface(dest) : nullptr;
    GRTexture* from = GR_Surface_Exists(source) ? NativeOfSurface(source) : nullptr;
    if (to == nullptr || from == nullptr) {
        Error_RaiseText(kNoSurface);
        return;
    }
    if (ws <= 0 || hs <= 0) return;
    if (to == from) {
        // A texture cannot be sampled while it is drawn into: the rectangle
        // goes through memory instead.
        void* block = GR_Texture_GetPixels(from, xs, ys, ws, hs);
        if (block == nullptr) return;
        // The block is a separate copy, so overlapping source and destination rectangles do not
        // disturb each other.
        GR_Texture_SetPixels(block, to, x, y, ws, hs);
        MemFree(block);
        return;
    }
    // A failed push leaves before any state is saved, which keeps the pushes and pops below
    // balanced.
    if (!GR_Surface_PushTarget(0, dest)) return;
    RenderStateManager::PushStates();
    // A copy replaces the pixels: no blending, no depth test.
    RenderStateManager::SetRenderState(eRenderState_AlphaBlendEnable, 0);
    RenderStateManager::SetRenderState(eRenderState_ZEnable, 0);
    GR_Texture_CopyRegion(to, x, y, from, xs, ys, ws, hs);
    // Undone in reverse order: the render states first, then the target, so later drawing finds
    // both as they were.
    RenderStateManager::PopStates(true);
    GR_Surface_PopTarget();
}

void F_SurfaceCopy(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 4)) return;
    const int32_t dest = ZVGI32(args, 0);
    const int x = ZVGI32(args, 1), y = ZVGI32(args, 2);
    const int32_t source = ZVGI32(args, 3);
    // A missing source makes these sizes meaningless, but CopySurface reports it before looking at
    // them.
    CopySurface(dest, x, y, source, 0, 0, GR_Surface_GetWidth(source), GR_Surface_GetHeight(source));
}

void F_SurfaceCopyPart(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 8)) return;
    const int32_t dest = ZVGI32(args, 0);
    const int x = ZVGI32(args, 1), y = ZVGI32(args, 2);
    const int32_t source = ZVGI32(args, 3);
    const int xs = ZVGI32(args, 4), ys = ZVGI32(args, 5), ws = ZVGI32(args, 6), hs = ZVGI32(args, 7);
    CopySurface(dest, x, y, source, xs, ys, ws, hs);
}

// Saves a rectangle of the window (the main render target) as an opaque PNG.
void SaveScreen(const char* name, int x, int y, int w, int h, const char* message) {
    VertexBuilder_Flush();
    int format = 0;
    // Width and height go in by address, so the loop and the PNG writer below use whatever values
    // the read leaves in them.
    uint8_t* block = GR_ReadPixels(x, y, &w, &h, &format);
    if (block == nullptr) return;
    if (format == eSurface_RGBA8) {
        const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
        // The fourth byte of each 4-byte pixel is its alpha: pixel 0 sets byte 3, pixel 1 sets
        // byte 7.
        for (size_t i = 0; i < count; ++i) block[i * 4 + 3] = 255;
        write_png_file(name, block, w, h);
    } else {
        Error_Raise(message, GR_Surface_FormatName(static_cast<uint32_t>(format)));
    }
    // This block goes back through std::free, unlike those of GR_Texture_GetPixels, which go to
    // MemFree; the two must not be swapped.
    std::free(block);
}

void F_ScreenSave(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    const char* name = ZVGS(args, 0);
    int left = 0, top = 0, right = 0, bottom = 0;
    GR_GetAppSurfaceRect(&left, &top, &right, &bottom);
    // An empty application surface rectangle saves nothing and raises no error.
    if (right <= left || bottom <= top) return;
    SaveScreen(name, left, top, right - left, bottom - top,
               "screen_save() trying to save screen from surface with unsupported format %s");
}

void F_ScreenSavePart(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 5)) return;
    const char* name = ZVGS(args, 0);
    int x = ZVGI32(args, 1), y = ZVGI32(args, 2), w = ZVGI32(args, 3), h = ZVGI32(args, 4);
    // Cuts off the part left of the window and keeps the right edge in place: x = -10 with w = 100
    // becomes x = 0 with w = 90. The top is treated alike.
    if (x < 0) {
        w += x;
        x = 0;
    }
    if (y < 0) {
        h += y;
        y = 0;
    }
    const int ww = GR_Window_GetWidth(), wh = GR_Window_GetHeight();
    // Runs after x and y are at least 0. In a window 640 wide, x = 600 with w = 100 leaves 40; x =
    // 700 leaves -60, which the test below drops.
    if (w > ww - x) w = ww - x;
    if (h > wh - y) h = wh - y;
    if (w <= 0 || h <= 0) return;
    SaveScreen(name, x, y, w, h, "screen_save_part() trying to save screen from surface with unsupported format %s");
}

}  // namespace

// Binds each script name to its handler. The number after the handler is the argument count and
// has to agree with the indices the handler reads.
void InitSurfaceFunctions() {
    // Takes -1 instead of a fixed count because the format argument is optional; the handler
    // itself checks for at least two.
    Function_Add("surface_create", F_SurfaceCreate, -1, 0);
    Function_Add("surface_create_ext", F_SurfaceCreateExt, 3, 0);
    Function_Add("surface_format_is_supported", F_SurfaceFormatIsSupported, 1, 0);
    Function_Add("surface_get_format", F_SurfaceGetFormat, 1, 0);
    Function_Add("surface_resize", F_SurfaceResize, 3, 0);
    Function_Add("surface_free", F_SurfaceFree, 1, 0);
    Function_Add("surface_exists", F_SurfaceExists, 1, 0);
    Function_Add("surface_get_width", F_SurfaceGetWidth, 1, 0);
    Function_Add("surface_get_height", F_SurfaceGetHeight, 1, 0);
    Function_Add("surface_get_texture", F_SurfaceGetTexture, 1, 0);
    Function_Add("surface_get_target", F_SurfaceGetTarget, 0, 0);
    Function_Add("surface_get_target_ext", F_SurfaceGetTargetExt, 1, 0);
    Function_Add("surface_set_target", F_SurfaceSetTarget, 1, 0);
    Function_Add("surface_set_target_ext", F_SurfaceSetTargetExt, 2, 0);
    Function_Add("surface_reset_target", F_SurfaceResetTarget, 0, 0);
    Function_Add("surface_depth_disable", F_SurfaceDepthDisable, 1, 0);
    Function_Add("surface_get_depth_disable", F_SurfaceGetDepthDisable, 0, 0);
    Function_Add("surface_getpixel_ext", F_SurfaceGetPixelExt, 3, 0);
    Function_Add("surface_getpixel", F_SurfaceGetPixel, 3, 0);
    Function_Add("surface_save", F_SurfaceSave, 2, 0);
    Function_Add("surface_save_part", F_SurfaceSavePart, 6, 0);
    Function_Add("surface_copy", F_SurfaceCopy, 4, 0);
    Function_Add("surface_copy_part", F_SurfaceCopyPart, 8, 0);
    Function_Add("screen_save", F_ScreenSave, 1, 0);
    Function_Add("screen_save_part", F_ScreenSavePart, 5, 0);
}
