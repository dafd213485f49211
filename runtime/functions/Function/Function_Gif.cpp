/*
 * Builds animated GIFs in memory for scripts and hands them out as a file or a buffer. Gif_Open
 * reserves a slot whose number is the id, Gif_AddFrame reduces each picture to 256 colours and
 * stores it, and Gif_Finish encodes all stored frames at once and frees the slot. Colours come
 * either from a fixed palette or from NeuQuant, a small neural network trained on the frame
 * itself. NeuQuant must be run in the order Learn, BuildIndex, then Colour and Search. The encoder
 * writes through a callback into the byte vector of its own GIF.
 */
#include "functions/Function/Function_Gif.h"

#include <gif_lib.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/Code_Main.h"
#include "core/Console.h"
#include "core/Fetch.h"
#include "core/MemoryManager.h"
#include "data/buffer/Buffer_Table.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/device/Surface.h"
#include "graphics/textures/TextureCopy.h"
#include "graphics/textures/TextureTable.h"
#include "platform/Files.h"
#include "script/Code_Function.h"
#include "script/Error.h"

// ---- the fixed palette ----

int Gif_FixedIndex(int red, int green, int blue) { return (red >> 5) * 32 + (green >> 5) * 4 + (blue >> 6); }

// Undoes Gif_FixedIndex, whose layout is three bits of red, three of green and two of blue, by
// giving the middle of each colour step. For example red 255, green 128, blue 64 packs to 7*32 +
// 4*4 + 1 = 241, which comes back as 239, 143, 95. Index 0 is therefore 15, 15, 31 and not pure
// black.
void Gif_FixedColour(int index, uint8_t* red, uint8_t* green, uint8_t* blue) {
    const int r = (index >> 5) & 7, g = (index >> 2) & 7, b = index & 3;
    *red = static_cast<uint8_t>(std::floor((r + 0.5) * 31.875));
    *green = static_cast<uint8_t>(std::floor((g + 0.5) * 31.875));
    *blue = static_cast<uint8_t>(std::floor((b + 0.5) * 63.75));
}

// ---- NeuQuant ----

namespace {
// Entries 0 to 2 are held back from training: black, white and the background. Contest and
// AlterNeighbours touch only entries 3 to 255.
constexpr int kReserved = 3;
constexpr int kBackgroundEntry = 2;
constexpr double kBeta = 1.0 / 1024.0;
constexpr double kGamma = 1024.0;
// Has to stay equal to kBeta * kGamma, or the bias taken from a winner no longer balances what the
// others gain.
constexpr double kBetaGamma = 1.0;
}  // namespace

// Keeps the pixel pointer, so the caller's array must outlive Learn. A factor below 1 becomes 1,
// as Learn divides by it.
NeuQuant::NeuQuant(const uint32_t* pixels, int count, int samplingFactor)
    : m_pixels(pixels), m_count(count), m_factor(samplingFactor < 1 ? 1 : samplingFactor) {
    for (int i = 0; i < 256; ++i) {
        double v = 0.0;
        if (i == 1) v = 255.0;
        // Spreads the trainable entries along a grey ramp, from 0 at entry 3 to about 254 at entry
        // 255. Entry 2 stays black until Learn sets it.
        if (i >= kReserved) v = (i - 3) * 255.0 / 253.0;
        m_network[i][0] = m_network[i][1] = m_network[i][2] = v;
        m_freq[i] = 1.0 / 256.0;
        m_bias[i] = 0.0;
    }
    std::memset(m_map, 0, sizeof m_map);
    std::memset(m_netIndex, 0, sizeof m_netIndex);
}

// Finds the entry to train for one colour. The nearest entry has its frequency raised and its bias
// lowered, but the entry returned is the one with the smallest distance minus bias. Entries that
// win often thus become harder to pick, and rarely used ones get their turn. Ties go to the lower
// index.
int NeuQuant::Contest(double b, double g, double r) {
    double bestd = 3.4028234663852886e38, bestBiasd = 3.4028234663852886e38;
    int bestPos = kReserved, bestBiasPos = kReserved;
    for (int i = kReserved; i < 256; ++i) {
        const double* n = m_network[i];
        const double dist = std::fabs(n[0] - b) + std::fabs(n[1] - g) + std::fabs(n[2] - r);
        if (dist < bestd) {
            bestd = dist;
            bestPos = i;
        }
        const double biasDist = dist - m_bias[i];
        if (biasDist < bestBiasd) {
            bestBiasd = biasDist;
            bestBiasPos = i;
        }
        // Every entry's frequency decays a little and its bias grows by the same amount times
        // 1024. At the start that is 1/256 of bias per call, while the nearest entry also loses a
        // whole 1 below.
        const double betaFreq = m_freq[i] * kBeta;
        m_freq[i] -= betaFreq;
        m_bias[i] += betaFreq * kGamma;
    }
    m_freq[bestPos] += kBeta;
    m_bias[bestPos] -= kBetaGamma;
    return bestBiasPos;
}

// Pulls the entries on both sides of j towards the colour, weaker with distance. With rad 32 the
// entry next to j moves by the full a, the second by a * 1023/1024 and the farthest, 31 away, by
// about 0.12 * a.
void NeuQuant::AlterNeighbours(double a, int rad, int j, double b, double g, double r) {
    const int lo = j - rad, hi = j + rad;
    const double rad2 = static_cast<double>(rad) * rad;
    for (int d = 1;; ++d) {
        const int up = j + d, down = j - d;
        // Both limits are exclusive of the radius, and each side also stops at its end of the
        // trainable range. The loop goes on until both sides have run out.
        const bool goUp = up < hi && up <= 255;
        const bool goDown = down > lo && down > 2;
        if (!goUp && !goDown) break;
        const double f = a * (rad2 - static_cast<double>(d - 1) * (d - 1)) / rad2;
        for (int k : {up, down}) {
            if ((k == up && !goUp) || (k == down && !goDown)) continue;
            double* n = m_network[k];
            n[0] -= (n[0] - b) * f;
            n[1] -= (n[1] - g) * f;
            n[2] -= (n[2] - r) * f;
        }
    }
}

// Trains the network on m_count / m_factor pixels. Rate and radius shrink about a hundred times on
// the way, so early samples move the palette broadly and late ones only refine it.
void NeuQuant::Learn() {
    if (m_count <= 0) return;
    const int samples = m_count / m_factor;
    int delta = samples / 100;
    // Keeps the modulo below from dividing by zero when there are fewer than 100 samples.
    if (delta < 1) delta = 1;
    // The stride is a prime that does not divide the pixel count, so the walk jumps around the
    // picture and visits every pixel before repeating one. A count of 499000 is a multiple of 499
    // and takes 491 instead.
    int step = 499;
    if (m_count % 499 == 0) {
        step = 491;
        if (m_count % 491 == 0) {
            step = 487;
            if (m_count % 487 == 0) step = 503;
        }
    }
    int alpha = 1024;
    int radius = 2048;
    int rad = radius >> 6;
    // A radius of 1 would reach no neighbour, so it is treated as none.
    if (rad <= 1) rad = 0;
    int64_t pos = 0;
    for (int i = 0; i < samples;) {
        const uint32_t p = m_pixels[pos];
        const double b = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, r = p & 0xFF;
        // The first pixel of the picture becomes the background entry. It then matches a reserved
        // entry at once, so it trains nothing.
        if (i == 0) {
            m_network[kBackgroundEntry][0] = b;
            m_network[kBackgroundEntry][1] = g;
            m_network[kBackgroundEntry][2] = r;
        }
        // A colour equal to a reserved entry is already exact in the palette, so it skips training
        // and leaves the other entries for the remaining colours.
        int j = -1;
        for (int k = 0; k < kReserved && j < 0; ++k)
            if (m_network[k][0] == b && m_network[k][1] == g && m_network[k][2] == r) j = k;
        if (j < 0) j = Contest(b, g, r);
        if (j >= kReserved) {
            const double a = alpha / 1024.0;
            double* n = m_network[j];
            n[0] -= (n[0] - b) * a;
            n[1] -= (n[1] - g) * a;
            n[2] -= (n[2] - r) * a;
            if (rad > 0) AlterNeighbours(a, rad, j, b, g, r);
        }
        // The wrap is a loop because the stride can exceed the pixel count several times over.
        // With 600 pixels the walk goes 0, 499, 398.
        pos += step;
        while (pos >= m_count) pos -= m_count;
        ++i;
        if (i % delta == 0) {
            // Integer decay: with factor 10 the rate falls from 1024 by 1024/33 = 31 to 993. The
            // radius falls from 2048 by 68 to 1980, which makes rad 30.
            alpha -= alpha / (30 + (m_factor - 1) / 3);
            radius -= radius / 30;
            rad = radius >> 6;
            if (rad <= 1) rad = 0;
        }
    }
}

// Rounds the trained colours to bytes, sorts them by green and records for each green value where
// Search should begin. Search and Colour both use positions in this sorted table, so their indices
// agree only after this has run.
void NeuQuant::BuildIndex() {
    for (int i = 0; i < 256; ++i) {
        for (int c = 0; c < 3; ++c) {
            int v = static_cast<int>(m_network[i][c] + 0.5);
            m_map[i][c] = v < 0 ? 0 : (v > 255 ? 255 : v);
        }
        m_map[i][3] = i;
    }
    int previous = 0, start = 0;
    for (int i = 0; i < 256; ++i) {
        int small = i, smallValue = m_map[i][1];
        for (int j = i + 1; j < 256; ++j)
            if (m_map[j][1] < smallValue) {
                small = j;
                smallValue = m_map[j][1];
            }
        if (small != i)
            for (int c = 0; c < 4; ++c) std::swap(m_map[i][c], m_map[small][c]);
        // A new green value closes the run before it. With greens 0, 0, 0, 0, 10, reaching
        // position 4 sets the start for green 0 to (0 + 4) >> 1 = 2 and the starts for greens 1 to
        // 9 to 4.
        if (smallValue != previous) {
            m_netIndex[previous] = (start + i) >> 1;
            for (int j = previous + 1; j < smallValue; ++j) m_netIndex[j] = i;
            previous = smallValue;
            start = i;
        }
    }
    const int last = (start + 255) >> 1;
    for (int j = previous; j < 256; ++j) m_netIndex[j] = last;
}

// Finds the nearest palette entry by the sum of channel differences. It starts near the wanted
// green and moves outwards both ways; the initial best of 1000 is above the largest possible sum
// of 765, so some entry is always taken.
int NeuQuant::Search(int b, int g, int r) const {
    int bestd = 1000, best = 0;
    int i = m_netIndex[g & 0xFF], j = i - 1;
    while (i < 256 || j >= 0) {
        if (i < 256) {
            const int* p = m_map[i];
            int dist = p[1] - g;
            // The table is sorted by green, so once the green difference alone reaches the best
            // distance, nothing further on this side can win. Setting i to 256 ends the side.
            if (dist >= bestd) {
                i = 256;
            } else {
                if (dist < 0) dist = -dist;
                // Blue is added first, and red only if the sum is still below the best, which
                // drops most candidates early.
                dist += std::abs(p[0] - b);
                if (dist < bestd) {
                    dist += std::abs(p[2] - r);
                    if (dist < bestd) {
                        bestd = dist;
                        best = i;
                    }
                }
                ++i;
            }
        }
        if (j >= 0) {
            const int* p = m_map[j];
            int dist = g - p[1];
            if (dist >= bestd) {
                j = -1;
            } else {
                if (dist < 0) dist = -dist;
                dist += std::abs(p[0] - b);
                if (dist < bestd) {
                    dist += std::abs(p[2] - r);
                    if (dist < bestd) {
                        bestd = dist;
                        best = j;
                    }
                }
                --j;
            }
        }
    }
    return best;
}

void NeuQuant::Colour(int i, uint8_t* red, uint8_t* green, uint8_t* blue) const {
    *blue = static_cast<uint8_t>(m_map[i][0]);
    *green = static_cast<uint8_t>(m_map[i][1]);
    *red = static_cast<uint8_t>(m_map[i][2]);
}

// ---- the table of open GIFs ----

namespace {

// A frame kept until the GIF is written: its raster, palette and delay.
struct Frame {
    std::vector<GifByteType> raster;
    GifColorType colours[256];
    int delay = 0;
};

// giflib keeps this object's address as its user data, so the table holds pointers and the object
// must not move while the file is open.
struct OpenGif {
    GifFileType* file = nullptr;
    std::vector<uint8_t> bytes;  // every encoded byte, in order
    std::vector<Frame> frames;
    int width = 0, height = 0;
    int background = 0;
};

// Main thread only. A GIF's id is its slot; saving empties the slot.
std::vector<OpenGif*> g_gifs;

// Called by giflib for each piece of output. Returning the full length tells it that everything
// was taken.
int WriteToMemory(GifFileType* file, const GifByteType* bytes, int length) {
    auto* gif = static_cast<OpenGif*>(file->UserData);
    gif->bytes.insert(gif->bytes.end(), bytes, bytes + length);
    return length;
}

// Null for an id that was never given out or whose slot has been emptied. Slots are reused, so an
// old id can later name a different GIF.
OpenGif* Find(int id) {
    if (id < 0 || id >= static_cast<int>(g_gifs.size())) return nullptr;
    return g_gifs[static_cast<size_t>(id)];
}

void FixedColours(GifColorType* colours) {
    for (int i = 0; i < 256; ++i) Gif_FixedColour(i, &colours[i].Red, &colours[i].Green, &colours[i].Blue);
}

ColorMapObject* FixedPalette() {
    GifColorType colours[256];
    FixedColours(colours);
    return GifMakeMapObject(256, colours);
}

// Writes the screen, then every frame with its looping block, graphic
// control block, descriptor, palette and LZW data; closing writes the trailer.
bool WriteAll(OpenGif* gif) {
    GifFileType* f = gif->file;
    // Must come before the screen descriptor, since the version is written at the very start and
    // the extension blocks below need the newer one.
    EGifSetGifVersion(f, true);
    ColorMapObject* global = FixedPalette();
    bool ok = global != nullptr &&
              EGifPutScreenDesc(f, gif->width, gif->height, 8, gif->background, global) == GIF_OK;
    GifFreeMapObject(global);
    static const GifByteType kNetscape[11] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    static const GifByteType kLoop[3] = {1, 0, 0};
    for (Frame& frame : gif->frames) {
        if (!ok) break;
        // The delay is stored low byte first, so 300 becomes 0x2C, 0x01, and bits above 16 are
        // dropped. The first byte sets no transparency flag, so the last one has no effect.
        const GifByteType control[4] = {0, static_cast<GifByteType>(frame.delay & 0xFF),
                                        static_cast<GifByteType>((frame.delay >> 8) & 0xFF), 0xFF};
        ok = EGifPutExtensionLeader(f, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
             EGifPutExtensionBlock(f, 11, kNetscape) == GIF_OK && EGifPutExtensionBlock(f, 3, kLoop) == GIF_OK &&
             EGifPutExtensionTrailer(f) == GIF_OK && EGifPutExtension(f, GRAPHICS_EXT_FUNC_CODE, 4, control) == GIF_OK;
        ColorMapObject* local = GifMakeMapObject(256, frame.colours);
        ok = ok && local != nullptr && EGifPutImageDesc(f, 0, 0, gif->width, gif->height, false, local) == GIF_OK;
        for (int r = 0; ok && r < gif->height; ++r)
            ok = EGifPutLine(f, frame.raster.data() + static_cast<size_t>(r) * gif->width, gif->width) == GIF_OK;
        GifFreeMapObject(local);
    }
    int error = 0;
    // Closed even after a failed write, which is why the result is kept apart from ok.
    const bool closed = EGifCloseFile(f, &error) == GIF_OK;
    gif->file = nullptr;
    return ok && closed;
}

// The file is closed before the object is deleted, because closing still writes through
// WriteToMemory into its bytes.
void Close(OpenGif* gif) {
    if (gif->file != nullptr) {
        int error = 0;
        EGifCloseFile(gif->file, &error);
    }
    delete gif;
}

}  // namespace

int Gif_Open(int width, int height, bool hasBackground, uint32_t background) {
    // A size of 0 would hang the quantiser; a huge one cannot be allocated.
    if (width < 1 || height < 1 || width > 65535 || height > 65535) return -1;
    size_t slot = 0;
    while (slot < g_gifs.size() && g_gifs[slot] != nullptr) ++slot;
    auto* gif = new OpenGif;
    int error = 0;
    gif->file = EGifOpen(gif, WriteToMemory, &error);
    if (gif->file == nullptr) {
        delete gif;
        return -1;
    }
    gif->width = width;
    gif->height = height;
    // Red is in the low byte of the colour. The stored value is an index into the fixed palette,
    // not a colour.
    if (hasBackground)
        gif->background = Gif_FixedIndex(background & 0xFF, (background >> 8) & 0xFF, (background >> 16) & 0xFF);
    if (slot == g_gifs.size())
        g_gifs.push_back(gif);
    else
        g_gifs[slot] = gif;
    return static_cast<int>(slot);
}

// Stores one frame of the GIF's own size. Canvas pixel (c, r) is read from picture pixel (c + x, r
// + y), so x = 10 puts the picture's column 10 at the left edge. The pixels are reduced to indices
// here, so the caller keeps its array and may free it afterwards.
int Gif_AddFrame(int id, const uint32_t* pixels, int pixelWidth, int pixelHeight, int delay, int x, int y,
                 int quality) {
    OpenGif* gif = Find(id);
    if (gif == nullptr) return -1;
    const int w = gif->width, h = gif->height;
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    std::vector<GifByteType> raster(count, static_cast<GifByteType>(gif->background));
    Frame frame;
    frame.delay = delay;
    auto inside = [&](int c, int r) { return c + x >= 0 && c + x < pixelWidth && r + y >= 0 && r + y < pixelHeight; };
    auto at = [&](int c, int r) {
        return pixels[static_cast<size_t>(r + y) * static_cast<size_t>(pixelWidth) + static_cast<size_t>(c + x)];
    };
    if (quality == 0) {
        FixedColours(frame.colours);
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) {
                if (!inside(c, r)) continue;
                const uint32_t p = at(c, r);
                raster[static_cast<size_t>(r) * w + c] =
                    static_cast<GifByteType>(Gif_FixedIndex(p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF));
            }
    } else {
        // Quality 1 samples one pixel in 30, quality 3 uses all of them, and other non-zero values
        // use one in 10. For a 100 by 100 frame that is 333, 10000 and 1000 samples.
        const int factor = quality == 1 ? 30 : (quality == 3 ? 1 : 10);
        // Filled with zeros, so canvas pixels outside the picture are learned and mapped as black.
        std::vector<uint32_t> source(count, 0u);
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c)
                if (inside(c, r)) source[static_cast<size_t>(r) * w + c] = at(c, r);
        if (count < 503) Error_Raise("Gif too small");
        NeuQuant quant(source.data(), static_cast<int>(count), factor);
        quant.Learn();
        quant.BuildIndex();
        for (int i = 0; i < 256; ++i)
            quant.Colour(i, &frame.colours[i].Red, &frame.colours[i].Green, &frame.colours[i].Blue);
        for (size_t i = 0; i < count; ++i) {
            const uint32_t p = source[i];
            raster[i] = static_cast<GifByteType>(quant.Search((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
        }
    }
    frame.raster = std::move(raster);
    gif->frames.push_back(std::move(frame));
    return 0;
}

int Gif_BytesToBuffer(const uint8_t* bytes, size_t length) {
    // The length is narrowed to int32_t for the write, so larger data is refused beforehand.
    if (length > static_cast<size_t>(INT32_MAX - 16)) return -1;
    // A grow buffer, as the GIF is written into while it is encoded; the
    // script gets it with the position at the end of the data.
    const int32_t index = Buffer_New(16384, eBuffer_Grow, 1);
    if (index < 0) return -1;
    if (length > 0 && Buffer_WriteBytesAt(index, bytes, static_cast<int32_t>(length)) < 0) {
        Buffer_Delete(index);
        return -1;
    }
    return index;
}

// Ends the GIF whatever the outcome: the slot is emptied before encoding, so the id is spent even
// when this returns false. The bytes reach the caller only on success.
bool Gif_Finish(int id, std::vector<uint8_t>* out) {
    OpenGif* gif = Find(id);
    if (gif == nullptr) return false;
    g_gifs[static_cast<size_t>(id)] = nullptr;
    const bool ok = WriteAll(gif);
    if (ok && out != nullptr) out->swap(gif->bytes);
    delete gif;
    return ok;
}

// Drops unfinished GIFs without handing out their data. Ids start from 0 again afterwards.
void Gif_CloseAll() {
    for (OpenGif* gif : g_gifs)
        if (gif != nullptr) Close(gif);
    g_gifs.clear();
}

// ---- builtins ----

namespace {

#define BUILTIN(name) TW_BUILTIN(name)

BUILTIN(F_gif_open) {
    if (argc < 2) {
        Builtin_SetNumber(result, -1);
        Error_Raise("gif_open: must specify dimensions for gif");
        return;
    }
    const int w = ZVGI32(args, 0), h = ZVGI32(args, 1);
    const bool hasBackground = argc >= 3;
    const uint32_t colour = hasBackground ? static_cast<uint32_t>(ZVGI32(args, 2)) : 0u;
    Builtin_SetNumber(result, Gif_Open(w, h, hasBackground, colour));
}

BUILTIN(F_gif_add_surface) {
    // Failure is the preset answer, so each early return below reports -1.
    Builtin_SetNumber(result, -1);
    if (!Builtin_HasArgs(argc, 3)) return;
    const int gif = ZVGI32(args, 0), surface = ZVGI32(args, 1), delay = ZVGI32(args, 2);
    int x = 0, y = 0, quality = 2;
    // The offsets are read only as a pair; a call with four arguments keeps both at 0.
    if (argc >= 5) {
        x = ZVGI32(args, 3);
        y = ZVGI32(args, 4);
    }
    if (argc >= 6) quality = ZVGI32(args, 5);
    if (Find(gif) == nullptr || !GR_Surface_Exists(surface)) return;
    const uint32_t format = GR_Surface_GetFormat(surface);
    if (format != eSurface_RGBA8) {
        DebugConsole->Output("gif_add_surface - can't add surface with format %s, must be %s\n",
                             GR_Surface_FormatName(format), "surface_rgba8unorm");
        return;
    }
    const int w = GR_Surface_GetWidth(surface), h = GR_Surface_GetHeight(surface);
    GRTexture* texture = Texture_GetNative(GR_Surface_GetTexture(surface));
    void* pixels = texture != nullptr && w > 0 && h > 0 ? GR_Texture_GetPixels(texture, 0, 0, w, h) : nullptr;
    // A failed read-back adds nothing and is reported as a failure.
    if (pixels == nullptr) return;
    Builtin_SetNumber(result, Gif_AddFrame(gif, static_cast<const uint32_t*>(pixels), w, h, delay, x, y, quality));
    MemFree(pixels);
}

BUILTIN(F_gif_save) {
    Builtin_SetNumber(result, -1);
    if (!Builtin_HasArgs(argc, 2)) return;
    const int gif = ZVGI32(args, 0);
    const char* name = ZVGS(args, 1);
    std::vector<uint8_t> bytes;
    // From here the GIF is gone, even if the path or the write fails later.
    if (!Gif_Finish(gif, &bytes)) return;
    char path[2048];
    if (File_MapToSaveArea(path, sizeof path, name) != 0 || path[0] == 0) {
        DebugConsole->Output("gif_save: cannot write \"%s\"\n", name);
        return;
    }
    File_CreateParentDirectory(path);
    FILE* f = std::fopen(path, "wb");
    // A failed write is reported as a failure, not as success.
    if (f == nullptr) return;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Buffered data may fail to reach the disk only at closing, so success needs both results.
    const bool closed = std::fclose(f) == 0;
    if (written && closed) Builtin_SetNumber(result, 0);
}

BUILTIN(F_gif_save_buffer) {
    Builtin_SetNumber(result, -1);
    if (!Builtin_HasArgs(argc, 1)) return;
    std::vector<uint8_t> bytes;
    if (!Gif_Finish(ZVGI32(args, 0), &bytes)) return;
    Builtin_SetNumber(result, Gif_BytesToBuffer(bytes.data(), bytes.size()));
}

#undef BUILTIN

}  // namespace

void Gif_RegisterFunctions() {
    Function_Add("gif_add_surface", F_gif_add_surface, 3, 0);
    Function_Add("gif_save", F_gif_save, 2, 0);
    Function_Add("gif_save_buffer", F_gif_save_buffer, 1, 0);
    // Registered with -1 because the background colour is optional; the builtin checks for its two
    // sizes itself.
    Function_Add("gif_open", F_gif_open, -1, 0);
}
