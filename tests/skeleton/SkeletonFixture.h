// A hand-written skeleton for the skeleton tests: three bones, three slots,
// two skins, a region with whitespace offsets on a turned region, a weighted
// mesh, a bounding box, an event and animations with stepped, linear and
// bezier keys.
#pragma once
#include <cstring>
#include <string>

#include "skeleton/SkeletonKit.h"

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

// Every kind of constraint, deform keys in both forms, linked meshes, skin
// bones and constraints and the constraint timelines with their curves, on
// the atlas above (also a seed of the JSON fuzz target).
inline std::string FeatureJson() {
    return R"({"skeleton":{"spine":"4.0.64","hash":"h","images":"./","audio":"./"},
 "bones":[{"name":"root"},
   {"name":"upper","parent":"root","length":10,"color":"ff0000ff"},
   {"name":"lower","parent":"upper","x":10,"length":10},
   {"name":"hand","parent":"root","x":12,"y":9},
   {"name":"aim","parent":"root","x":-30,"length":10,"transform":"noScale"},
   {"name":"dot","parent":"root","x":-27,"y":4},
   {"name":"follow","parent":"root","x":5,"y":-5},
   {"name":"b0","parent":"root","length":5},{"name":"b1","parent":"b0","x":5,"length":5},
   {"name":"extra","parent":"root","skin":true}],
 "slots":[{"name":"mesh","bone":"upper","attachment":"tri"},
   {"name":"rail","bone":"root","attachment":"rail"},
   {"name":"web","bone":"root","attachment":"web"}],
 "ik":[{"name":"arm","bones":["upper","lower"],"target":"hand","bendPositive":false,"stretch":true,"softness":2,"mix":0.8},
   {"name":"point","order":1,"bones":["aim"],"target":"dot","compress":true,"uniform":true}],
 "transform":[{"name":"copy","order":2,"bones":["follow"],"target":"lower","local":true,"relative":true,"rotation":15,
     "x":1,"scaleX":0.5,"shearY":5,"mixRotate":0.5,"mixX":0.5,"mixScaleX":0.5,"mixShearY":0.5},
   {"name":"world","order":3,"skin":true,"bones":["b1"],"target":"follow","mixRotate":1}],
 "path":[{"name":"ride","order":4,"bones":["b0","b1"],"target":"rail","positionMode":"percent","position":0.1,
     "spacingMode":"proportional","spacing":0.5,"rotateMode":"chainScale","rotation":10}],
 "skins":[{"name":"default","attachments":{
   "mesh":{"tri":{"type":"mesh","path":"head","uvs":[0,0,1,0,0,1],"triangles":[0,1,2],"hull":3,"vertices":[0,0,10,0,0,10],
                  "edges":[0,2,2,4],"width":16,"height":8}},
   "rail":{"rail":{"type":"path","closed":true,"vertexCount":6,"lengths":[40,80],"vertices":[-5,0,0,0,5,0, 20,15,20,20,20,25]},
           "open":{"type":"path","constantSpeed":false,"vertexCount":6,"lengths":[30],"vertices":[-5,0,0,0,5,0,20,15,20,20,20,25]}},
   "web":{"web":{"type":"mesh","path":"head","uvs":[0,0,1,0,0,1],"triangles":[0,1,2],"hull":3,
                 "vertices":[1,0,0,0,1, 2,0,10,0,0.5,1,0,-10,0.5, 1,1,5,5,1]}}}},
  {"name":"alt","bones":["extra"],"transform":["world"],"attachments":{
   "mesh":{"tri":{"type":"linkedmesh","path":"big","parent":"tri","skin":"default"},
           "flat":{"type":"linkedmesh","path":"body","parent":"tri","skin":"default","deform":false}}}}],
 "animations":{
  "move":{
   "ik":{"arm":[{"time":0,"mix":0,"softness":1,"curve":[0.25,0,0.75,1,0.25,1,0.75,3]},
                {"time":1,"mix":1,"bendPositive":true,"compress":true,"stretch":false}]},
   "transform":{"copy":[{"time":0,"mixRotate":0,"mixX":0,"curve":"stepped"},
                        {"time":0.5,"mixRotate":1,"mixX":1,"mixY":0.5,"mixScaleX":1,"mixScaleY":0,"mixShearY":1}]},
   "path":{"ride":{"position":[{"time":0,"value":0},{"time":1,"value":1}],"spacing":[{"time":0,"value":0.2}],
                   "mix":[{"time":0,"mixRotate":0.5,"mixX":1},{"time":1}]}},
   "attachments":{"default":{
     "mesh":{"tri":{"deform":[{"time":0},{"time":1,"offset":2,"vertices":[4,2],"curve":"stepped"},{"time":2,"vertices":[1,1,0,0,-1,-1]}]}},
     "web":{"web":{"deform":[{"time":0,"curve":[0.3,0,0.6,1]},{"time":1,"vertices":[1,1,2,0,0,2,3,-1]}]}}}},
   "slots":{"mesh":{"attachment":[{"time":0.5,"name":"tri"}]}}},
  "old":{
   "deform":{"default":{"mesh":{"tri":[{"time":0,"vertices":[1,1]},{"time":1,"curve":0.25,"c2":0,"c3":0.75,"c4":1},{"time":2}]}}},
   "transform":{"copy":[{"time":0,"rotateMix":0,"translateMix":1,"scaleMix":0.5,"shearMix":0}]},
   "path":{"ride":{"mix":[{"time":0,"rotateMix":1,"translateMix":0.5}]}}}}})";
}

// A skeleton read from JSON text over the fixture atlas, with one instance
// of it (null data and skeleton when the read failed: json->error says why).
// Its world transforms are worked out y-up, the kit's own frame: the skeleton
// sprites turn the process-wide flag to y-down whenever they draw or collide.
struct Loaded {
    spAtlas* atlas = nullptr;
    spSkeletonJson* json = nullptr;
    spSkeletonData* data = nullptr;
    spSkeleton* skeleton = nullptr;
    explicit Loaded(const std::string& text) {
        spBone_setYDown(0);
        atlas = spAtlas_create(kFixtureAtlas, int(std::strlen(kFixtureAtlas)), "", nullptr);
        json = spSkeletonJson_create(atlas);
        data = spSkeletonJson_readSkeletonData(json, text.c_str());
        if (data != nullptr) skeleton = spSkeleton_create(data);
    }
    ~Loaded() {
        spSkeleton_dispose(skeleton);
        spSkeletonData_dispose(data);
        spSkeletonJson_dispose(json);
        spAtlas_dispose(atlas);
    }
    Loaded(const Loaded&) = delete;
    Loaded& operator=(const Loaded&) = delete;
    spBone* Bone(const char* name) const { return spSkeleton_findBone(skeleton, name); }
    // The pose of the animation at time (from the setup pose), then the world transforms.
    void PoseAt(const char* animation, float time, float alpha = 1) {
        spSkeleton_setToSetupPose(skeleton);
        if (animation != nullptr)
            spAnimation_apply(spSkeletonData_findAnimation(data, animation), skeleton, -1, time, 0, nullptr, alpha,
                              SP_MIX_BLEND_SETUP, SP_MIX_DIRECTION_IN);
        spSkeleton_updateWorldTransform(skeleton);
    }
};
