// Text layout and drawing with the current font: UTF-8 text split into lines
// (line breaks, wrapping at spaces), the horizontal and vertical alignment
// state, the draw_text family's back ends, text measuring, and the paragraph
// layout (character, line and paragraph spacing, wrapping, justification,
// vertical placement) of laid-out text.
#pragma once
#include <cstdint>

class CFontTW;

// One line; its text is zero-terminated in place in the list's buffer.
struct TextLine {
    TextLine* next = nullptr;
    uint32_t* text = nullptr;
    float x = 0.0f;           // horizontal offset from alignment (laid-out text)
    float y = 0.0f;           // vertical position (laid-out text)
    float spaceExtra = 0.0f;  // extra width after each space (justified text)
    float width = 0.0f;
    bool paragraphEnd = false;
    int32_t words = 0;
};

// The lines of one text and the code-point buffer they point into; the list
// owns both.
class TextLineList {
public:
    TextLineList() = default;
    ~TextLineList();
    TextLineList(const TextLineList&) = delete;
    TextLineList& operator=(const TextLineList&) = delete;

    // Frees the lines and the buffer.
    void Clear();
    // Decodes UTF-8 text into the buffer (zero-terminated); the number of code points.
    int Decode(const char* text);
    // Appends a line starting at the buffer index.
    TextLine* Add(int start);

    TextLine* head = nullptr;
    TextLine* tail = nullptr;
    int32_t count = 0;
    uint32_t* buffer = nullptr;  // code points, zero-terminated
    int32_t length = 0;          // code points in the buffer, without the terminator
};

// 0, U+0009 to U+000D, U+0020, U+0085, U+1680, U+180E, U+2000 to U+2006,
// U+2008 to U+200D, U+2028, U+2029, U+205F, U+3000 (not the no-break spaces).
bool Text_IsBreakSpace(uint32_t c);

// Splits text into lines at CR, LF, CR LF and LF CR, and, with a wrap width
// of 0 or more, at spaces so that each line's advances (the font in use's)
// stay within it. A null or empty text gives no lines; a text that cannot be
// fitted logs "unable to fit" and keeps the lines made before.
void Text_SplitLines(const char* text, int wrapWidth, TextLineList* list);
// Lays out paragraphs into positioned lines in a frame. align: low byte 0 none,
// 1 centre, 2 right, 3 justify; bits 8 and up the vertical placement when
// wrapping (1 middle, 2 bottom). Outputs the widest line and the height.
void Text_LayoutLines(const char* text, TextLineList* list, int frameWidth, int frameHeight, int align, bool wrap,
                      float charSpacing, float lineSpacing, float paragraphSpacing, float* outWidth,
                      float* outHeight);
// The font the splitter and the layout measure with (the current font, or the default one).
CFontTW* Text_FontInUse();

// Draws laid-out lines at (x, y) with the draw colour and alpha.
void GR_Text_DrawLines(float x, float y, const TextLineList* list, float charSpacing);
// The draw_text family: separation -1 (or 0 for the plain form) is the font's
// line height, wrap width -1 no wrapping. Colours 0xBBGGRR, alpha 0..1, angle in degrees.
void GR_Text_Draw(float x, float y, const char* text, int separation, int wrapWidth);
void GR_Text_DrawColour(float x, float y, const char* text, int separation, int wrapWidth, uint32_t c1, uint32_t c2,
                        uint32_t c3, uint32_t c4, float alpha);
void GR_Text_DrawTransformed(float x, float y, const char* text, int separation, int wrapWidth, float xscale,
                             float yscale, float angle);
void GR_Text_DrawTransformedColour(float x, float y, const char* text, int separation, int wrapWidth, float xscale,
                                   float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                                   float alpha);

// An observer of the draw_text family: told of every text draw as it was
// asked for (before the text is split, aligned or culled). colours: the four
// corner colours 0xBBGGRR (the draw colour for the forms without colours).
// Tests and tools record what a game writes through it. Main thread only.
struct TextDrawInfo {
    const char* text;
    float x, y;
    int font;  // the current font's index (-1: the default font)
    uint32_t colours[4];
    float alpha;
    int halign, valign;
    int separation, wrapWidth;
    float xscale, yscale, angle;
};
using TextDrawObserver = void (*)(const TextDrawInfo& info);
// Null: no observer (the default).
void GR_Text_SetDrawObserver(TextDrawObserver observer);

// string_width(_ext) and string_height(_ext); the separation of the width is unused.
int GR_Text_Width(const char* text, int separation, int wrapWidth);
int GR_Text_Height(const char* text, int separation, int wrapWidth);

// 0 left/top, 1 centre/middle, 2 right/bottom; anything else becomes 0.
void GR_Text_SetHAlign(int align);
void GR_Text_SetVAlign(int align);
int GR_Text_GetHAlign();
int GR_Text_GetVAlign();
// Game end: default font, left and top, the game's default draw colour, alpha 1.
void GR_Text_ResetState();
// Process end: destroys the default font, then resets as above.
void GR_Text_Shutdown();
