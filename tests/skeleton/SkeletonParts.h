// A hand-written skeleton of three coloured rectangles for the drawing,
// bounds and builtin tests: a green part on a bone turned by 90 degrees, a
// red part clipped by the clipping slot before it, and a blue part drawn
// additively over the green one; two bounding boxes, two skins, two events
// (one never keyed) and three animations of one second. All its regions lie
// on one 24 x 8 page of three solid 8 x 8 cells (green, red, blue).
//
// With the skeleton at (X, Y) on a y-down screen:
//   green  x in [X - 22, X - 18), y in [Y - 16, Y)
//   red    x in [X + 30, X + 40), y in [Y - 5, Y + 5) (its 20 x 20 square clipped)
//   blue   x in [X - 25, X - 15), y in [Y - 15, Y - 5)
//   box    x in [X - 30, X + 50], y in [Y - 20, Y + 20]; box2 (inside it) x in [X + 60, X + 70], y in [Y - 5, Y + 5]
#pragma once
#include <string>

inline const char* kPartsAtlas =
    "parts.png\n"
    "size: 24,8\n"
    "format: RGBA8888\n"
    "filter: Nearest,Nearest\n"
    "repeat: none\n"
    "green\n"
    "  bounds: 2,2,4,4\n"
    "red\n"
    "  bounds: 10,2,4,4\n"
    "blue\n"
    "  bounds: 18,2,4,4\n";

// The page's pixel (RGBA bytes) at x, y.
inline uint32_t PartsPagePixel(int x, int) {
    if (x < 8) return 0xFF00FF00u;   // green (0xAABBGGRR)
    if (x < 16) return 0xFF0000FFu;  // red
    return 0xFFFF0000u;              // blue
}

inline const char* kPartsJson = R"({"skeleton":{"spine":"4.0.64"},
 "bones":[{"name":"root"},{"name":"arm","parent":"root","x":-20,"y":0,"rotation":90}],
 "slots":[{"name":"arm","bone":"arm","attachment":"green"},
   {"name":"clip","bone":"root","attachment":"clip"},
   {"name":"glow","bone":"root","attachment":"red","dark":"336699"},
   {"name":"add","bone":"root","attachment":"blue","blend":"additive","dark":"336699"},
   {"name":"hitbox","bone":"root","attachment":"box"},
   {"name":"hitbox2","bone":"root","attachment":"box2"}],
 "skins":[{"name":"default","attachments":{
     "arm":{"green":{"x":8,"width":16,"height":4}},
     "clip":{"clip":{"type":"clipping","end":"glow","vertexCount":4,"vertices":[30,5, 40,5, 40,-5, 30,-5]}},
     "glow":{"red":{"x":35,"width":20,"height":20}},
     "add":{"blue":{"x":-20,"y":10,"width":10,"height":10}},
     "hitbox":{"box":{"type":"boundingbox","vertexCount":4,"vertices":[50,20, -30,20, -30,-20, 50,-20]}},
     "hitbox2":{"box2":{"type":"boundingbox","vertexCount":4,"vertices":[70,5, 60,5, 60,-5, 70,-5]}}}},
   {"name":"alt","attachments":{"arm":{"green":{"path":"red","x":8,"width":16,"height":4}}}}],
 "events":{"step":{"int":1},"never":{}},
 "animations":{
   "idle":{"bones":{"arm":{"rotate":[{"time":0,"value":0},{"time":1,"value":0}]}}},
   "walk":{"bones":{"arm":{"rotate":[{"time":0,"value":0},{"time":1,"value":90}]}},
           "events":[{"time":0.5,"name":"step"}]},
   "still":{}}})";
