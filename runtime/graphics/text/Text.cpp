// Text layout and drawing: splitting, wrapping, alignment, measuring and the
// paragraph layout of laid-out text, all on one code-point buffer per call in
// which the lines are zero-terminated in place.
#include "graphics/text/Text.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/Console.h"
#include "core/Utf8.h"
#include "graphics/DrawState.h"
#include "graphics/text/Font.h"
#include "data/io/GameHeader.h"
#include "script/Debug_Overlay.h"

namespace {

// Alignment used by the draw_text family: 0 left, 1 centre, 2 right, and for the vertical one 0
// top, 1 middle, 2 bottom. The setters let no other value in.
int g_halign = 0;
int g_valign = 0;
TextDrawObserver g_textObserver = nullptr;

// Reports a draw call with its arguments as the caller gave them, before splitting and alignment,
// together with the font and alignment in force. A null text is reported as an empty one.
void Observe(float x, float y, const char* text, int separation, int wrapWidth, float xscale, float yscale,
             float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha) {
    if (g_textObserver == nullptr) return;
    TextDrawInfo info{text != nullptr ? text : "", x, y, Font_GetCurrent(), {c1, c2, c3, c4}, alpha, g_halign,
                      g_valign, separation, wrapWidth, xscale, yscale, angle};
    g_textObserver(info);
}

constexpr uint32_t kCR = 13, kLF = 10, kSpace = 32;

bool IsBreak(uint32_t c) { return c == kCR || c == kLF; }

// The product of an integer separation and a line count, as the int the
// alignment arithmetic works in (saturating: a script can pass any separation).
int64_t Clamp32(int64_t v) { return std::clamp<int64_t>(v, INT32_MIN, INT32_MAX); }

// Cuts the decoded text into lines by writing zeros over the break positions: d is the start of
// the current line, c the scan position. A negative W breaks at CR and LF only. The lines point
// into the list's buffer, so they live as long as it does. A break at the very end of the text
// adds no empty line after it.
void SplitWith(const CFontTW* font, const char* source, int W, TextLineList* list) {
    list->Clear();
    if (source == nullptr) return;
    const int n = list->Decode(source);
    if (n == 0) return;
    const bool wrap = W >= 0;
    if (!wrap) W = 10000000;
    uint32_t* p = list->buffer;
    int d = 0, c = 0;
    // Starting with the first character itself means a leading break is not taken for the second
    // half of a pair, so it yields an empty line.
    uint32_t ch = p[0];  // the last break character seen
    // The second half of a two-character break (CR LF or LF CR).
    auto secondHalf = [&](uint32_t now) { return (ch == kLF && now == kCR) || (ch == kCR && now == kLF); };
    while (d < n) {
        if (!wrap) {
            const int from = c;
            while (c < n && !IsBreak(p[c])) ++c;
            if (c != from) {
                // Remembering the character that ended the line lets the next round recognise its
                // partner. In "a", CR, LF, "b" the CR ends "a", the LF is then skipped, and the
                // lines are "a" and "b"; with two LFs there would be an empty line between them.
                ch = p[c];
            } else if (secondHalf(p[c])) {
                ++d;
                ++c;
                continue;
            }
            ch = p[c];
            // At the end of the text c equals n and this hits the terminator that Decode placed,
            // so the last line needs no special case.
            p[c] = 0;
            list->Add(d);
            d = c + 1;
            c = c + 1;
            continue;
        }
        // Spaces are kept in the line's text but not measured.
        while (c < n && p[c] == kSpace) ++c;
        const int from = c;
        int64_t sum = 0;
        // Stops at the first character that brings the sum to W or beyond. The sum is 64 bits wide
        // so that long lines cannot overflow it.
        while (c < n && sum < W && !IsBreak(p[c])) {
            sum += font != nullptr ? font->GetGlyphShift(p[c]) : 0;
            ++c;
        }
        if (c != from) {
            ch = p[c];
        } else if (secondHalf(p[c])) {
            ++d;
            ++c;
            continue;
        }
        // With W 25 and glyphs 10 wide the loop stops after three characters at 30, and stepping
        // back leaves two. A sum of exactly W is a fit and keeps its last character.
        if (sum > W) --c;  // the character that overflowed starts the next line
        // Also catches a line that fills the width exactly and is followed by a break: the break
        // ends it, and no empty line comes of it.
        if (IsBreak(p[c])) {
            p[c] = 0;
            list->Add(d);
            d = c + 1;
            c = c + 1;
            continue;
        }
        // Not even one character fits, so c would never move on. The split gives up here; lines
        // found earlier stay in the list.
        if (c == d) {
            NormalConsole->Output("string \"%s\" with width %d - unable to fit\ncallstack - %s\n", source, W, "");
            return;
        }
        if (c < n && !Text_IsBreakSpace(p[c])) {
            // The break falls inside a word: back to the last space, or, with
            // none, the whole word stays on this line and overflows it.
            int s = c - 1;
            while (s >= d + 1 && p[s] != kSpace) --s;
            // A space at d itself does not count, since breaking there would leave nothing on the
            // line. With W 80 and every glyph 10 wide, "hello world" stops at "r" (index 8), goes
            // back to the space at 5, and gives "hello" and "world".
            if (s >= d + 1) {
                c = s;
            } else {
                while (c < n && !Text_IsBreakSpace(p[c])) ++c;
            }
        }
        // White space before the break is trimmed off the line's end, and the zero takes the place
        // of one character, which the next line starts after. Further spaces there become leading
        // spaces of the next line.
        if (c > d) {
            while (c > d && Text_IsBreakSpace(p[c - 1])) --c;
            p[c] = 0;
            list->Add(d);
        }
        d = c + 1;
        c = c + 1;
    }
}

// Colour and alpha of the draw state for text.
uint32_t DrawColour() { return Draw_GetColour() & 0xFFFFFFu; }

// Horizontal offset of a line for the current alignment (integer halving).
int AlignOffset(const CFontTW* font, const uint32_t* line) {
    if (g_halign == 1) return -(font->TextWidth(line, 0.0f) / 2);
    if (g_halign == 2) return -font->TextWidth(line, 0.0f);
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// The line list

TextLineList::~TextLineList() { Clear(); }

// Lines and buffer go together because each line's text points into the buffer. The list is empty
// and usable again afterwards, and a second call does nothing.
void TextLineList::Clear() {
    for (TextLine* line = head; line != nullptr;) {
        TextLine* next = line->next;
        delete line;
        line = next;
    }
    head = tail = nullptr;
    count = 0;
    delete[] buffer;
    buffer = nullptr;
    length = 0;
}

// Replaces the buffer but leaves the lines alone, so the list must have been cleared first or old
// lines would point into freed memory. The text must not be null. Returns the number of code
// points without the terminator.
int TextLineList::Decode(const char* text) {
    delete[] buffer;
    // Never more code points than bytes.
    const size_t bytes = std::strlen(text);
    // One more than the byte count leaves room for the terminator, which the line splitting reads
    // and may write to at index n.
    buffer = new uint32_t[bytes + 1];
    int n = 0;
    for (auto p = reinterpret_cast<const unsigned char*>(text); *p != 0;) buffer[n++] = Utf8_NextCodePoint(p);
    buffer[n] = 0;
    length = n;
    return n;
}

// Appends a line starting at the given buffer index. The caller must have put, or still put, a
// zero where the line ends. The list owns the line; the returned pointer is for filling in its
// position and width.
TextLine* TextLineList::Add(int start) {
    auto* line = new TextLine;
    line->text = buffer + start;
    if (tail != nullptr) tail->next = line;
    else head = line;
    tail = line;
    ++count;
    return line;
}

// Zero counts as a break, so a scan for the end of a word stops at the terminator. The no-break
// spaces U+00A0 and U+2007 are left out on purpose of the ranges: a line must not be broken at
// them.
bool Text_IsBreakSpace(uint32_t c) {
    return c == 0 || (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0x1680 || c == 0x180E ||
           (c >= 0x2000 && c <= 0x2006) || (c >= 0x2008 && c <= 0x200D) || c == 0x2028 || c == 0x2029 ||
           c == 0x205F || c == 0x3000;
}

CFontTW* Text_FontInUse() { return Font_Resolve(); }

// The wrapping follows the glyph widths of the font in use now, so the lines suit later drawing
// only while that font stays the same.
void Text_SplitLines(const char* text, int wrapWidth, TextLineList* list) {
    SplitWith(Text_FontInUse(), text, wrapWidth, list);
}

// ---------------------------------------------------------------------------
// Paragraph layout

void Text_LayoutLines(const char* text, TextLineList* list, int frameWidth, int frameHeight, int align, bool wrap,
                      float cs, float ls, float ps, float* outWidth, float* outHeight) {
    // Cleared before anything else, so lines of an earlier layout are gone even when the text is
    // null or empty.
    list->Clear();
    float maxW = 0.0f, height = 0.0f;
    const int n = text != nullptr ? list->Decode(text) : 0;
    if (n == 0) {
        // Nothing to lay out: no lines and no height (not minus the spacings).
        if (outWidth != nullptr) *outWidth = 0.0f;
        if (outHeight != nullptr) *outHeight = 0.0f;
        return;
    }
    const CFontTW* font = Text_FontInUse();
    uint32_t* p = list->buffer;

    // Paragraphs: a run of CR and LF is one break; only the first paragraph can be empty.
    struct Paragraph {
        int start, end;
    };
    std::vector<Paragraph> paragraphs;
    for (int i = 0; i < n;) {
        const int start = i;
        while (i < n && !IsBreak(p[i])) ++i;
        // The breaks after a paragraph are zeroed next, so each one is terminated in place: "a",
        // CR, LF, LF, "b" gives the paragraphs 0 to 1 and 4 to 5.
        paragraphs.push_back({start, i});
        while (i < n && IsBreak(p[i])) p[i++] = 0;
    }

    const float lineH = static_cast<float>(font->maxGlyphHeight);
    // Distance between two words on a line: the space's own advance plus the character spacing.
    const float gap = static_cast<float>(font->GetGlyphShift(kSpace)) + cs;
    // Top of the next line. Each line adds its height and the line spacing, and paragraph spacing
    // is added where a paragraph ends.
    float sum = 0.0f;
    for (size_t k = 0; k < paragraphs.size(); ++k) {
        const bool lastParagraph = k + 1 == paragraphs.size();
        const int start = paragraphs[k].start;
        int end = paragraphs[k].end;  // index of the paragraph's terminator
        if (!wrap) {
            TextLine* line = list->Add(start);
            line->width = static_cast<float>(font->TextWidth(p + start, cs));
            line->y = sum;
            maxW = std::max(maxW, line->width);
            sum += lineH + ls;
            // Without wrapping the whole text counts as one paragraph: the breaks just start new
            // lines, and the paragraph spacing is added once, to be taken off again in the height.
            if (lastParagraph) {
                line->paragraphEnd = true;
                sum += ps;
            }
            continue;
        }
        int i = start;
        while (i < end && p[i] == kSpace) ++i;
        // A paragraph of nothing but spaces, or an empty first one, takes up the height of a line
        // but adds no line to the list.
        if (i == end) {
            sum += lineH + ls + ps;
            continue;
        }
        int lineStart = i;
        int previousEnd = -1;  // end of the last word on the current line
        // Width of the words gathered on the current line, with the gaps between them; m counts
        // those words. No line is added to the list until it is closed.
        float t = 0.0f;
        int m = 0;
        TextLine* last = nullptr;
        while (i < end) {
            const int ws = i;
            while (i < end && p[i] != kSpace) ++i;
            const int we = i;
            if (we == ws) break;
            const bool more = we < end;  // a space follows
            if (more) {
                // Words are separated by exactly one space: further ones go.
                int extra = 0;
                while (we + 1 + extra < end && p[we + 1 + extra] == kSpace) ++extra;
                if (extra > 0) {
                    // Shifts the rest of the paragraph left over the surplus spaces and zero-fills
                    // the tail, so later paragraphs keep their indices. "ab   cd" becomes "ab cd"
                    // and end goes from 7 to 5. Only text after the current word moves, so ws, we
                    // and lineStart stay right.
                    std::memmove(p + we + 1, p + we + 1 + extra, sizeof(uint32_t) * (end - (we + 1 + extra)));
                    std::fill(p + end - extra, p + end, 0u);
                    end -= extra;
                }
            }
            const float wd = font->RunWidth(p + ws, we - ws, cs);
            // The word does not fit behind those already there: with a frame of 100, 60 gathered
            // and a word of 50, the line closes at 60 and the word opens the next one.
            if (t + wd > frameWidth && m > 0) {
                // Overwrites the single space behind the last word that fitted, which ends the
                // line without losing a character of the next word.
                p[previousEnd] = 0;
                last = list->Add(lineStart);
                last->width = t;
                last->words = m;
                last->y = sum;
                maxW = std::max(maxW, t);
                sum += lineH + ls;
                lineStart = ws;
                t = wd;
                m = 1;
            } else if (t + wd > frameWidth) {
                // A word wider than the frame on an empty line gets a line of its own and sticks
                // out. The state is reset to an empty line that starts after the word's space.
                p[we] = 0;
                last = list->Add(ws);
                last->width = wd;
                last->words = 1;
                last->y = sum;
                maxW = std::max(maxW, wd);
                sum += lineH + ls;
                lineStart = we + 1;
                t = 0.0f;
                m = 0;
            } else {
                // The gap goes between words, so the first word on a line adds none: 60 gathered,
                // a gap of 10 and a word of 20 make 90.
                t += (m > 0 ? gap : 0.0f) + wd;
                m += 1;
            }
            previousEnd = we;
            i = more ? we + 1 : we;
        }
        // Words left over form the last line; it needs no zero, since the buffer already holds one
        // at end. With m at 0 an over-wide word closed the paragraph, and last still points to its
        // line.
        if (m > 0) {
            last = list->Add(lineStart);
            // Measured again as one run over the final text instead of taking the sum of the words
            // and gaps.
            last->width = font->RunWidth(p + lineStart, end - lineStart, cs);
            last->words = m;
            last->y = sum;
            maxW = std::max(maxW, last->width);
            sum += lineH + ls;
        }
        // Marks the line that justification must leave at its natural width.
        if (last != nullptr) last->paragraphEnd = true;
        sum += ps;
    }
    // Takes off the spacing added after the last line. Two one-line paragraphs with height 20,
    // line spacing 5 and paragraph spacing 10 sum to 70, and the height is 55: 20 + 5 + 10 + 20.
    height = sum - ls - ps;

    if (wrap) {
        const float free = static_cast<float>(frameHeight) - height;
        // The bits above the low byte choose the vertical place, 1 middle and 2 bottom, applied to
        // wrapped text only. Text taller than the frame has negative free space and moves up past
        // its top.
        const int vertical = align >> 8;
        const float shift = vertical == 1 ? free * 0.5f : vertical == 2 ? free : 0.0f;
        if (shift != 0.0f)
            for (TextLine* line = list->head; line != nullptr; line = line->next) line->y += shift;
    }
    const int horizontal = align & 0xFF;
    if (horizontal != 0) {
        // Wrapped lines are aligned within the frame, unwrapped ones against the widest line,
        // which itself therefore stays at x 0.
        const float ref = wrap ? static_cast<float>(frameWidth) : maxW;
        for (TextLine* line = list->head; line != nullptr; line = line->next) {
            const float free = ref - line->width;
            if (horizontal == 3) {
                if (!line->paragraphEnd && line->words > 1) line->spaceExtra = free / static_cast<float>(line->words - 1);
            } else if (horizontal == 2) {
                line->x = free;
            } else if (horizontal == 1) {
                line->x = free * 0.5f;
            }
        }
    }
    if (outWidth != nullptr) *outWidth = maxW;
    if (outHeight != nullptr) *outHeight = height;
}

// Adds the stored offsets to the given origin. Those offsets came from the font and character
// spacing of the layout, so both should be the same here for the lines to match.
void GR_Text_DrawLines(float x, float y, const TextLineList* list, float charSpacing) {
    if (list == nullptr) return;
    const CFontTW* font = Text_FontInUse();
    for (const TextLine* line = list->head; line != nullptr; line = line->next)
        if (line->text != nullptr && line->text[0] != 0)
            font->DrawLine(x + line->x, y + line->y, line->text, DrawColour(), Draw_GetAlpha(), charSpacing,
                           line->spaceExtra);
}

// ---------------------------------------------------------------------------
// The draw_text family

void GR_Text_SetDrawObserver(TextDrawObserver observer) { g_textObserver = observer; }

void GR_Text_Draw(float x, float y, const char* text, int separation, int wrapWidth) {
    Observe(x, y, text, separation, wrapWidth, 1.0f, 1.0f, 0.0f, DrawColour(), DrawColour(), DrawColour(),
            DrawColour(), Draw_GetAlpha());
    DebugOverlay_BeginTiming(0x00FFFF00u, "Text");
    // Ends the timing when the function is left. It is declared before the line list, so it is
    // destroyed after it and the time includes freeing the lines.
    struct Close {
        ~Close() { DebugOverlay_EndTiming(); }
    } close;
    const CFontTW* font = Font_Resolve();
    TextLineList list;
    SplitWith(font, text, wrapWidth, &list);
    const int h = font->LineHeight(nullptr);
    // Zero also stands for the font's line height here, while the coloured and transformed forms
    // take zero literally and draw all lines on top of each other.
    const int64_t sep = separation <= 0 ? h : separation;
    const int64_t n = list.count;
    // The block is one line height plus a separation for each further line. With height and
    // separation 20 and three lines, middle moves up by 10 + 20 = 30 and bottom by 60.
    if (g_valign == 1) {
        y -= static_cast<float>(h / 2);
        y -= static_cast<float>(Clamp32(sep * (n - 1)) / 2);
    } else if (g_valign == 2) {
        y -= static_cast<float>(Clamp32(h + sep * (n - 1)));
    }
    for (const TextLine* line = list.head; line != nullptr; line = line->next) {
        if (line->text[0] != 0)
            font->Draw(x + static_cast<float>(AlignOffset(font, line->text)), y, line->text, DrawColour(),
                       Draw_GetAlpha());
        // Empty lines draw nothing but still take their step, so blank lines in the text show as
        // space.
        y += static_cast<float>(sep);
    }
}

void GR_Text_DrawColour(float x, float y, const char* text, int separation, int wrapWidth, uint32_t c1, uint32_t c2,
                        uint32_t c3, uint32_t c4, float alpha) {
    Observe(x, y, text, separation, wrapWidth, 1.0f, 1.0f, 0.0f, c1, c2, c3, c4, alpha);
    const CFontTW* font = Font_Resolve();
    TextLineList list;
    SplitWith(font, text, wrapWidth, &list);
    const int h = font->LineHeight(nullptr);
    const int64_t sep = separation < 0 ? h : separation;
    const int64_t n = list.count;
    // This form counts a full separation for every line, the last included: two lines of height 20
    // at separation 30 move up by 60 for bottom, where GR_Text_Draw moves them by 50.
    if (g_valign == 1) {
        y -= static_cast<float>(Clamp32(sep * n) / 2);
    } else if (g_valign == 2) {
        y -= static_cast<float>(Clamp32(sep * n));
    }
    for (const TextLine* line = list.head; line != nullptr; line = line->next) {
        if (line->text[0] != 0)
            font->DrawColour(x + static_cast<float>(AlignOffset(font, line->text)), y, line->text, c1, c2, c3, c4,
                             alpha);
        y += static_cast<float>(sep);
    }
}

namespace {

// The transformed forms: lines stepped along the turned "down" direction.
template <typename DrawLineFn>
void DrawTurned(float x, float y, const char* text, int separation, int wrapWidth, float xscale, float yscale,
                float angle, DrawLineFn drawLine) {
    const CFontTW* font = Font_Resolve();
    TextLineList list;
    SplitWith(font, text, wrapWidth, &list);
    const float a = angle * 3.1415927f / 180.0f;
    const float s = std::sin(a), k = std::cos(a);
    const int h = font->LineHeight(nullptr);
    const float sep = static_cast<float>(separation < 0 ? h : separation);
    // Step from one line to the next. At angle 0 it is straight down by the scaled separation; at
    // 90 degrees it points right, as the text then runs upwards.
    const float downX = s * yscale * sep, downY = k * yscale * sep;
    const float n = static_cast<float>(list.count);
    // The block's origin moves back along the same step, by half of all lines or all of them, so
    // the alignment turns with the text.
    if (g_valign == 1) {
        x -= n * downX * 0.5f;
        y -= n * downY * 0.5f;
    } else if (g_valign == 2) {
        x -= n * downX;
        y -= n * downY;
    }
    const float xs = xscale * font->scaleX, ys = yscale * font->scaleY;
    for (const TextLine* line = list.head; line != nullptr; line = line->next) {
        if (line->text[0] != 0) {
            // Alignment offset along the line's own direction, which is (cos, -sin) on a screen
            // with y growing downwards. At 90 degrees an offset of -50 therefore moves the start
            // down by 50.
            float g = 0.0f;
            if (g_halign == 1) g = -(static_cast<float>(font->TextWidth(line->text, 0.0f)) * xscale * 0.5f);
            else if (g_halign == 2) g = -(static_cast<float>(font->TextWidth(line->text, 0.0f)) * xscale);
            drawLine(font, x + g * k, y - g * s, line->text, xs, ys);
        }
        x += downX;
        y += downY;
    }
}

}  // namespace

void GR_Text_DrawTransformed(float x, float y, const char* text, int separation, int wrapWidth, float xscale,
                             float yscale, float angle) {
    Observe(x, y, text, separation, wrapWidth, xscale, yscale, angle, DrawColour(), DrawColour(), DrawColour(),
            DrawColour(), Draw_GetAlpha());
    DebugOverlay_BeginTiming(0x00FFFF00u, "Text");
    struct Close {
        ~Close() { DebugOverlay_EndTiming(); }
    } close;
    // DrawTurned works out where each line starts and its scale; the callback only draws it, with
    // the same angle, in the current colour and alpha.
    DrawTurned(x, y, text, separation, wrapWidth, xscale, yscale, angle,
               [&](const CFontTW* font, float lx, float ly, const uint32_t* line, float xs, float ys) {
                   font->DrawTransformed(lx, ly, line, xs, ys, angle, DrawColour(), Draw_GetAlpha());
               });
}

void GR_Text_DrawTransformedColour(float x, float y, const char* text, int separation, int wrapWidth, float xscale,
                                   float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                                   float alpha) {
    Observe(x, y, text, separation, wrapWidth, xscale, yscale, angle, c1, c2, c3, c4, alpha);
    DrawTurned(x, y, text, separation, wrapWidth, xscale, yscale, angle,
               [&](const CFontTW* font, float lx, float ly, const uint32_t* line, float xs, float ys) {
                   font->DrawTransformedColour(lx, ly, line, xs, ys, angle, c1, c2, c3, c4, alpha);
               });
}

// The separation is accepted but not used, as it has no effect on width. The text is split as for
// drawing, so the widest line is the one that would be drawn; no lines give 0.
int GR_Text_Width(const char* text, int, int wrapWidth) {
    const CFontTW* font = Font_Resolve();
    TextLineList list;
    SplitWith(font, text, wrapWidth, &list);
    int widest = 0;
    for (const TextLine* line = list.head; line != nullptr; line = line->next)
        widest = std::max(widest, font->TextWidth(line->text, 0.0f));
    return widest;
}

int GR_Text_Height(const char* text, int separation, int wrapWidth) {
    const CFontTW* font = Font_Resolve();
    TextLineList list;
    SplitWith(font, text, wrapWidth, &list);
    if (list.count == 0) return 0;
    const int h = font->LineHeight(nullptr);
    const int64_t sep = separation < 0 ? h : separation;
    // The last line counts with the line height, not the separation: three lines of height 20 at
    // separation 30 are 20 + 60 = 80 high. The result is clamped to the range of int.
    return static_cast<int>(Clamp32(h + sep * (list.count - 1)));
}

// ---------------------------------------------------------------------------
// State

void GR_Text_SetHAlign(int align) { g_halign = align == 1 || align == 2 ? align : 0; }
// Values other than 1 and 2 become 0, so the drawing code needs no check of its own.
void GR_Text_SetVAlign(int align) { g_valign = align == 1 || align == 2 ? align : 0; }
int GR_Text_GetHAlign() { return g_halign; }
int GR_Text_GetVAlign() { return g_valign; }

// Puts font, alignment, alpha and colour back to their starting values. The colour comes from the
// game options when they set one, and is otherwise 0, black.
void GR_Text_ResetState() {
    Font_SetCurrent(-1);
    g_halign = 0;
    g_valign = 0;
    Draw_SetAlpha(1.0f);
    Draw_SetColour(g_GameOptions.drawColourSet ? static_cast<int32_t>(g_GameOptions.drawColour) : 0);
}

void GR_Text_Shutdown() {
    // The reset makes sure a default font exists; it goes last, so none is left.
    GR_Text_ResetState();
    Font_FreeDefault();
}
