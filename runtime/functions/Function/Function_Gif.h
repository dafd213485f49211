// The GIF writer: animated GIF89a files built frame by frame from surfaces,
// each frame on the fixed 8-8-4 level palette or on its own palette made by
// a NeuQuant neural-net quantiser, encoded by giflib into memory and then
// saved to a file or handed over as a buffer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// The fixed palette's index of a colour (red, green and blue 0..255).
int Gif_FixedIndex(int red, int green, int blue);
// The fixed palette's colour of an index.
void Gif_FixedColour(int index, uint8_t* red, uint8_t* green, uint8_t* blue);

// A per-frame palette from NeuQuant: learn from the pixels (32-bit, red in the
// low byte) with a sampling factor, then map colours to positions of the
// sorted colour map.
class NeuQuant {
public:
    NeuQuant(const uint32_t* pixels, int count, int samplingFactor);
    void Learn();
    // Rounds the network into the colour map and sorts it by green.
    void BuildIndex();
    // The sorted position nearest the colour.
    int Search(int blue, int green, int red) const;
    // Entry i of the sorted colour map.
    void Colour(int i, uint8_t* red, uint8_t* green, uint8_t* blue) const;

private:
    int Contest(double b, double g, double r);
    void AlterNeighbours(double a, int rad, int j, double b, double g, double r);

    const uint32_t* m_pixels;
    int m_count;
    int m_factor;
    double m_network[256][3];  // blue, green, red
    double m_bias[256];
    double m_freq[256];
    int m_map[256][4];  // blue, green, red, index before sorting
    int m_netIndex[256];
};

// Opens a GIF of width x height (1..65535 each) with the background colour
// (a script colour, red in the low byte) or index 0 when hasBackground is
// false; its id, or -1.
int Gif_Open(int width, int height, bool hasBackground, uint32_t background);
// Appends a frame showing the pixels (pixelWidth x pixelHeight, 32-bit, red
// in the low byte) from (x, y) on. quality 0: the fixed palette; otherwise
// NeuQuant with a sampling factor of 30 (quality 1), 10 (2, and any other
// value) or 1 (3). 0 on success, -1 for a bad id.
int Gif_AddFrame(int gif, const uint32_t* pixels, int pixelWidth, int pixelHeight, int delay, int x, int y,
                 int quality);
// Encodes the GIF and closes it; its bytes in out. False for a bad id or a
// failed encode (the slot is emptied either way for a good id).
bool Gif_Finish(int gif, std::vector<uint8_t>* out);
// Closes every open GIF (shutdown, tests).
void Gif_CloseAll();

// A new grow buffer holding the bytes from offset 0, its position at their
// end (what gif_save_buffer hands the script): its index, or -1.
int Gif_BytesToBuffer(const uint8_t* bytes, size_t length);

// Registers gif_add_surface, gif_save, gif_save_buffer and gif_open.
void Gif_RegisterFunctions();
