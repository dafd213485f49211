// Text drawing: a plain draw and a draw with a one-pixel drop shadow, their
// English and Chinese forms (the fonts held by the first o_view, defaults
// filled in), and numbers padded with leading zeros for the HUD.
#include "library/Library.h"

namespace {
constexpr int kWhite = 16777215;
constexpr int kBlack = 0;
}  // namespace

// show_text(x, y, text, halign, colour, xscale, yscale, angle)
GAME_SCRIPT(twl_Script_show_text) {
    Line(1); draw_set_halign(Arg(3));
    Line(2); draw_text_transformed_colour(Arg(0), Arg(1), Arg(2), Arg(5), Arg(6), Arg(7), Arg(4), Arg(4), Arg(4), Arg(4), 1);
    return {};
}

namespace game {
namespace {
// show_text in the font of o_view's variable, with the defaults: left, white,
// scale 1, angle 0.
Value text_in_font(ScriptCode& code, const Variable& font) {
    Line(1); const Value halign = code.Arg(3, 0);
    const Value colour = code.Arg(4, kWhite);
    const Value xscale = code.Arg(5, 1);
    const Value yscale = code.Arg(6, 1);
    const Value angle = code.Arg(7, 0);
    Line(2); draw_set_font(obj(o_view)[font]);
    Line(3); Call(twl_Script_show_text, code.Arg(0), code.Arg(1), code.Arg(2), halign, colour, xscale, yscale, angle);
    return {};
}
// show_shadow_text in the font of o_view's variable, with the defaults: left,
// white on a black shadow, scale 1, angle 0.
Value shadow_text_in_font(ScriptCode& code, const Variable& font) {
    Line(1); const Value halign = code.Arg(3, 0);
    const Value colour = code.Arg(4, kWhite);
    const Value shadow = code.Arg(5, kBlack);
    const Value xscale = code.Arg(6, 1);
    const Value yscale = code.Arg(7, 1);
    const Value angle = code.Arg(8, 0);
    Line(2); draw_set_font(obj(o_view)[font]);
    Line(3);
    Call(twl_Script_show_shadow_text, code.Arg(0), code.Arg(1), code.Arg(2), halign, colour, shadow, xscale, yscale,
         angle);
    return {};
}
}  // namespace
}  // namespace game

// show_en_text(x, y, text, [halign, colour, xscale, yscale, angle])
GAME_SCRIPT(twl_Script_show_en_text) { return text_in_font(*this, en); }

// show_zh_text(x, y, text, [halign, colour, xscale, yscale, angle])
GAME_SCRIPT(twl_Script_show_zh_text) { return text_in_font(*this, zh); }

// show_shadow_text(x, y, text, halign, colour, shadow colour, xscale, yscale,
// angle): the shadow one font pixel right, below and diagonally (the offsets
// are the scales), then the text itself.
GAME_SCRIPT(twl_Script_show_shadow_text) {
    Line(1); draw_set_halign(Arg(3));
    const Value x0 = Arg(0), y0 = Arg(1), text = Arg(2), colour = Arg(4), shadow = Arg(5);
    const Value xscale = Arg(6), yscale = Arg(7), angle = Arg(8);
    Line(2); draw_text_transformed_colour(x0 + xscale, y0, text, xscale, yscale, angle, shadow, shadow, shadow, shadow, 1);
    Line(3); draw_text_transformed_colour(x0, y0 + yscale, text, xscale, yscale, angle, shadow, shadow, shadow, shadow, 1);
    Line(4);
    draw_text_transformed_colour(x0 + xscale, y0 + yscale, text, xscale, yscale, angle, shadow, shadow, shadow, shadow, 1);
    Line(5); draw_text_transformed_colour(x0, y0, text, xscale, yscale, angle, colour, colour, colour, colour, 1);
    return {};
}

// show_en_shadow_text(x, y, text, [halign, colour, shadow, xscale, yscale, angle])
GAME_SCRIPT(twl_Script_show_en_shadow_text) { return shadow_text_in_font(*this, en); }

// show_zh_shadow_text(x, y, text, [halign, colour, shadow, xscale, yscale, angle])
GAME_SCRIPT(twl_Script_show_zh_shadow_text) { return shadow_text_in_font(*this, zh); }

// num_string(value, digits): the value's text left-padded with "0" to digits
// characters; a longer text comes back as it is.
GAME_SCRIPT(twl_Script_num_string) {
    Line(1); const Value s = string(Arg(0));
    Line(2); Value pad = "";
    Line(3); const Value n = Arg(1) - string_length(s);
    Line(4); if (n > 0) pad = string_repeat("0", n);
    Line(5); return pad + s;
}
