// A hand-written skeleton for the skeleton tests: three bones, three slots,
// two skins, a region with whitespace offsets on a turned region, a weighted
// mesh, a bounding box, an event and animations with stepped, linear and
// bezier keys.
#pragma once
#include <string>

inline const char* kFixtureAtlas =
    "hero.png\n"
    "size: 64,32\n"
    "format: RGBA8888\n"
    "filter: Linear,Linear\n"
    "repeat: none\n"
    "pma: true\n"
    "head\n"
    "  bounds: 0,0,16,8\n"
    "body\n"
    "  bounds: 16,0,8,16\n"
    "  offsets: 1,2,10,20\n"
    "  rotate: 90\n"
    "\n"
    "hero2.png\n"
    "size: 32,32\n"
    "big\n"
    "  xy: 0, 0\n"
    "  size: 32, 16\n";

// armMode: the transform mode of the third bone.
inline std::string FixtureJson(const char* armMode = "normal", const char* torsoShear = "\"shearX\":10,\"shearY\":-5") {
    return std::string(R"({"skeleton":{"width":40,"height":60,"spine":"4.0.64"},
 "bones":[{"name":"root"},
   {"name":"torso","parent":"root","x":10,"y":5,"rotation":30,"scaleX":2,"scaleY":0.5,)") + torsoShear + R"(},
   {"name":"arm","parent":"torso","x":4,"y":0,"rotation":45,"transform":")" + armMode + R"("}],
 "slots":[{"name":"s_body","bone":"torso","attachment":"body"},
   {"name":"s_head","bone":"root","attachment":"head","color":"ff000080"},
   {"name":"s_box","bone":"arm","attachment":"box"}],
 "skins":[{"name":"default","attachments":{
     "s_body":{"body":{"x":1,"y":2,"width":10,"height":20}},
     "s_head":{"head":{"width":16,"height":8},
               "mesh":{"type":"mesh","path":"head","uvs":[0,0,1,0,1,1],"triangles":[0,1,2],"hull":3,
                       "vertices":[2, 0,2,3,0.5, 1,4,0,0.5, 1, 1,-1,1,1, 1, 2,0,4,1]}},
     "s_box":{"box":{"type":"boundingbox","vertexCount":3,"vertices":[0,0,10,0,0,10]}}}},
   {"name":"alt","attachments":{"s_head":{"head":{"name":"big","width":32,"height":16}}}}],
 "events":{"step":{"int":3,"float":0.5,"string":"left"}},
 "animations":{
   "walk":{"bones":{"torso":{"rotate":[{"time":0,"value":0,"curve":"stepped"},{"time":0.5,"value":90},{"time":1,"value":0}]}},
           "events":[{"time":0.25,"name":"step"},{"time":0.75,"name":"step","int":7}]},
   "idle":{"bones":{"root":{"translate":[{"time":0,"x":0,"y":0,"curve":[0.3333333,0,0.6666667,0, 0.3333333,20,0.6666667,20]},{"time":1,"x":10,"y":20}]}}},
   "jump":{"bones":{"root":{"translate":[{"time":0,"x":100},{"time":1,"x":100}]}},
           "slots":{"s_head":{"rgba2":[{"time":0,"light":"ffffffff","dark":"000000"}]}}}}})";
}
