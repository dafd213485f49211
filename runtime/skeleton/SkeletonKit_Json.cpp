// The JSON skeleton reader (json-c): bones, slots, IK, transform and path
// constraints, skins with region, mesh, linked mesh, bounding-box,
// clipping, point and path attachments, events, and animations with bone,
// slot colour, attachment, deform, constraint, draw-order and event
// timelines. A key the kit does not know is an error naming the key (only
// editor data is read past: bone colours, image and audio folders, the
// hash), as is everything else that does not fit: never a partial skeleton.
#include <json-c/json.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "skeleton/SkeletonKit.h"

namespace {

// Nesting deeper than any skeleton needs is refused by the tokenizer.
constexpr int kJsonDepth = 64;
// Upper bounds that keep a broken file from asking for huge allocations.
constexpr size_t kMaxVertices = 1u << 20;

// Carries the message of a refused file from wherever Fail was called up to
// spSkeletonJson_readSkeletonDataLength, which catches this type, copies the text into json->error
// and disposes the half-filled skeleton.
struct ReadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Marked noreturn so that code after a null check ending in Fail may use the pointer, and so that
// IndexOf can end without returning a value.
[[noreturn]] void Fail(const std::string& what) { throw ReadError(what); }

// json-c represents a JSON null as a null pointer, so a missing key, a key set to null and a
// container that is not an object all come back as nullptr. The readers below therefore treat "x":
// null as if x had been left out and use its default. No reference is taken: the value stays owned
// by the tree.
json_object* Get(json_object* o, const char* key) {
    json_object* v = nullptr;
    if (o == nullptr || !json_object_is_type(o, json_type_object) || !json_object_object_get_ex(o, key, &v))
        return nullptr;
    return v;
}

// json-c gives 1 and 1.0 different types, so both have to be accepted. A number written as a
// string is refused here, not converted.
bool IsNumber(json_object* v) {
    return v != nullptr && (json_object_is_type(v, json_type_double) || json_object_is_type(v, json_type_int));
}

// A missing or null value gives def; a value of another type is an error, so a mistyped field is
// not silently defaulted. The 1e30 limit is tested on the double, before the cast, and lies well
// inside what a float can hold (about 3.4e38), so the result is finite.
float Num(json_object* o, const char* key, float def) {
    json_object* v = Get(o, key);
    if (v == nullptr || json_object_is_type(v, json_type_null)) return def;
    if (!IsNumber(v)) Fail(std::string("\"") + key + "\" is not a number");
    const double d = json_object_get_double(v);
    if (!std::isfinite(d) || std::fabs(d) > 1e30) Fail(std::string("\"") + key + "\" is out of range");
    return float(d);
}

// Goes through Num, so a fraction is cut toward zero: 2.7 gives 2 and -2.7 gives -2. The bound
// 2147483520 is the largest float below 2^31; the next float up is 2^31 itself, which an int
// cannot hold, so the check must come before the cast.
int Int(json_object* o, const char* key, int def) {
    const float f = Num(o, key, float(def));
    if (f < -2147483520.0f || f > 2147483520.0f) Fail(std::string("\"") + key + "\" is out of range");
    return int(f);
}

// Does not refuse other types as Num and Str do: json-c converts them, so a non-zero number or a
// non-empty string counts as true, and an array or object as false.
bool Bool(json_object* o, const char* key, bool def) {
    json_object* v = Get(o, key);
    if (v == nullptr) return def;
    return json_object_get_boolean(v) != 0;
}

// The returned text belongs to the JSON tree and lives as long as the tree does. nullptr means
// missing or null; an empty string is a present value, and callers such as the attachment keys
// tell the two apart.
const char* Str(json_object* o, const char* key) {
    json_object* v = Get(o, key);
    if (v == nullptr || json_object_is_type(v, json_type_null)) return nullptr;
    if (!json_object_is_type(v, json_type_string)) Fail(std::string("\"") + key + "\" is not a string");
    return json_object_get_string(v);
}

// For keys without a default. The argument what names the owner in the message, so a bone without
// a name reports: a bone has no "name".
const char* NeedStr(json_object* o, const char* key, const char* what) {
    const char* s = Str(o, key);
    if (s == nullptr) Fail(std::string(what) + " has no \"" + key + "\"");
    return s;
}

// Together with Object this guards the later calls: Length needs null or a real array, because
// json_object_array_length may not be called on another type. An optional list that is absent
// gives nullptr, which Length turns into zero turns of the loop.
json_object* Array(json_object* o, const char* key) {
    json_object* v = Get(o, key);
    if (v == nullptr || json_object_is_type(v, json_type_null)) return nullptr;
    if (!json_object_is_type(v, json_type_array)) Fail(std::string("\"") + key + "\" is not an array");
    return v;
}

json_object* Object(json_object* o, const char* key) {
    json_object* v = Get(o, key);
    if (v == nullptr || json_object_is_type(v, json_type_null)) return nullptr;
    if (!json_object_is_type(v, json_type_object)) Fail(std::string("\"") + key + "\" is not an object");
    return v;
}

// Every key of the object must be one of known: a key of the format the kit
// does not apply would change the pose, so it is refused by name.
void CheckKeys(json_object* o, std::initializer_list<const char*> known, const char* what,
               std::initializer_list<const char*> more = {}) {
    // A value that is not an object passes here without an error, so the caller's next read has to
    // deal with it: a bone written as a number goes on to fail in NeedStr for want of a "name",
    // while optional fields take their defaults.
    if (o == nullptr || !json_object_is_type(o, json_type_object)) return;
    // The json-c macro declares both key and value itself; the cast to void below keeps the
    // unneeded value from raising a warning.
    json_object_object_foreach(o, key, value) {
        (void)value;
        bool found = false;
        for (const char* k : known) found = found || std::strcmp(k, key) == 0;
        for (const char* k : more) found = found || std::strcmp(k, key) == 0;
        if (!found) Fail(std::string("Unsupported key \"") + key + "\" in " + what);
    }
}

// The object's value for the first of the keys present.
float NumOf(json_object* o, std::initializer_list<const char*> keys, float def) {
    // The order of the keys is their precedence: with {"mixX", "translateMix"} and both present,
    // mixX is used. A key set to null counts as absent, so the search moves on to the next name.
    for (const char* k : keys)
        if (Get(o, k) != nullptr) return Num(o, k, def);
    return def;
}

// Accepts null so that loops over optional lists need no check of their own. Anything else passed
// in must already be known to be an array.
size_t Length(json_object* array) { return array != nullptr ? json_object_array_length(array) : 0; }

// Yields nullptr for an index past the end as well as for a JSON null element; NumAt and the type
// checks in the callers turn either into an error.
json_object* At(json_object* array, size_t i) {
    json_object* v = json_object_array_get_idx(array, i);
    return v;
}

// The array counterpart of Num, with the same range limit but no default: a null, a string or an
// index past the end is an error, since a gap in a list of vertices or curve values would shift
// what follows.
float NumAt(json_object* array, size_t i) {
    json_object* v = At(array, i);
    if (!IsNumber(v)) Fail("an array holds a value that is not a number");
    const double d = json_object_get_double(v);
    if (!std::isfinite(d) || std::fabs(d) > 1e30) Fail("an array holds a number out of range");
    return float(d);
}

// Reads exactly two characters, so the caller must have checked the length first, as ParseColor
// does. Both cases of the letters are taken: "8f" gives 8 * 16 + 15 = 143.
int HexByte(const char* s) {
    auto digit = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    const int hi = digit(s[0]), lo = digit(s[1]);
    if (hi < 0 || lo < 0) Fail(std::string("bad colour \"") + s + "\"");
    return hi * 16 + lo;
}

// "RRGGBBAA" (or "RRGGBB" when hasAlpha is false).
spColor ParseColor(const char* text, bool hasAlpha) {
    const size_t need = hasAlpha ? 8 : 6;
    // The exact length is required, so a colour with alpha where none is expected is refused too.
    // This check also makes the fixed offsets below valid. "ff8000ff" gives r = 1, g = 128 / 255
    // (about 0.502), b = 0 and a = 1.
    if (text == nullptr || std::strlen(text) != need) Fail(std::string("bad colour \"") + (text ? text : "") + "\"");
    spColor c;
    c.r = float(HexByte(text)) / 255.0f;
    c.g = float(HexByte(text + 2)) / 255.0f;
    c.b = float(HexByte(text + 4)) / 255.0f;
    c.a = hasAlpha ? float(HexByte(text + 6)) / 255.0f : 1.0f;
    return c;
}

// How the values of a curve timeline's keys are read beyond their names
// and defaults: a scale per value (else the one given), the value whose
// key value is the default (-1: the fixed default), other names a key
// may hold (older names of a value, stepped flags), and the timeline to fill.
struct CurveForm {
    // One factor for each value, indexed like the timeline's names; it takes the place of the
    // single valueScale for both the values and the y parts of their curves. Needed where only
    // some values are lengths, as with IK mix and softness.
    const float* scales = nullptr;
    // An entry must name a value with a lower index than its own, because ReadCurves fills its
    // list of read values from left to right.
    const int* defaultFrom = nullptr;
    // Indexed like names; an entry may be null for a value that has no older name. The newer name
    // wins when a key holds both.
    const char* const* olderNames = nullptr;
    // Names listed here are only let through the key check. ReadCurves does not read them; the
    // caller does that in its own pass over the keys.
    std::vector<const char*> extraKeys;
    // Lets a caller supply a derived timeline with further fields. ReadCurves takes it over: it
    // hands the same pointer back on success and deletes it when a key is refused. When null, a
    // plain spCurveTimeline is made.
    spCurveTimeline* timeline = nullptr;
};

// Fills one spSkeletonData from one parsed tree. Most new objects go into a list of the skeleton
// before their fields are read, so a Fail halfway leaves them to spSkeletonData_dispose.
// Attachments, curve timelines and deform timelines are the exception: they join a skin or an
// animation only once complete, so ReadAttachment, ReadCurves and ReadDeform free them in their
// own catch blocks. Keep one of the two patterns when adding a kind.
class Reader {
public:
    // The scale is copied once here, so the whole skeleton is read with the same factor.
    Reader(spSkeletonJson* json, spSkeletonData* data) : m_json(json), m_data(data), m_scale(json->scale) {}

    void Read(json_object* root) {
        if (!json_object_is_type(root, json_type_object)) Fail("the skeleton is not a JSON object");
        CheckKeys(root, {"skeleton", "bones", "slots", "ik", "transform", "path", "skins", "events", "animations"},
                  "the skeleton");
        if (json_object* s = Object(root, "skeleton")) {
            CheckKeys(s, {"hash", "spine", "x", "y", "width", "height", "fps", "images", "audio"}, "\"skeleton\"");
            if (const char* h = Str(s, "hash")) m_data->hash = h;
            if (const char* v = Str(s, "spine")) m_data->version = v;
            m_data->x = Num(s, "x", 0);
            m_data->y = Num(s, "y", 0);
            m_data->width = Num(s, "width", 0);
            m_data->height = Num(s, "height", 0);
        }
        // The order of these calls matters, because names are resolved to pointers or indices at
        // once. Slots look up bones, path constraints look up slots, skins look up bones, slots
        // and the constraints of three kinds, and animations look up nearly everything before
        // them. A section moved ahead of what it refers to would fail with a "not found" error.
        ReadBones(Array(root, "bones"));
        ReadSlots(Array(root, "slots"));
        ReadIk(Array(root, "ik"));
        ReadTransform(Array(root, "transform"));
        ReadPath(Array(root, "path"));
        // Fetched with Get and not Array, because skins come either as an array or as an object;
        // ReadSkins sorts out which.
        ReadSkins(Get(root, "skins"));
        // Must follow the whole of ReadSkins, since a parent may sit in a later skin, and must
        // precede the animations, since ReadDeform needs the vertex count that a linked mesh takes
        // from its parent.
        ResolveLinkedMeshes();
        // Read before the animations: an event key copies the int, float, string, volume and
        // balance it lacks from the event data made here.
        ReadEvents(Object(root, "events"));
        if (json_object* animations = Object(root, "animations")) {
            json_object_object_foreach(animations, name, value) ReadAnimation(name, value);
        }
    }

private:
    void ReadBones(json_object* bones) {
        for (size_t i = 0; i < Length(bones); ++i) {
            json_object* b = At(bones, i);
            CheckKeys(b, {"name", "parent", "length", "x", "y", "rotation", "scaleX", "scaleY", "shearX", "shearY",
                          "transform", "skin", "color", "icon", "visible"},
                      "a bone");
            auto* bd = new spBoneData;
            // Listed before it is filled, so that a refused field leaves the bone where the
            // skeleton's disposal reaches it.
            m_data->bones.push_back(bd);
            // The index is the position in the list. Bone timelines store it, and weighted
            // vertices in the file refer to bones by this same number.
            bd->index = int(i);
            // Set before the parent lookup. As the bone is already in the list, a bone that names
            // itself as parent can find itself, which is why the check below compares with bd as
            // well as with null.
            bd->name = NeedStr(b, "name", "a bone");
            if (const char* parent = Str(b, "parent")) {
                bd->parent = spSkeletonData_findBone(m_data, parent);
                // Parents come before their children, so a later bone is not found either.
                if (bd->parent == nullptr || bd->parent == bd) Fail(std::string("Parent bone not found: ") + parent);
            }
            // The scale applies to lengths and positions only. Rotation and shear are angles and
            // the scale fields are factors, so they are stored as written. With a scale of 0.5, a
            // bone at x 100 with scaleX 2 gets x 50 and keeps scaleX 2.
            bd->length = Num(b, "length", 0) * m_scale;
            bd->x = Num(b, "x", 0) * m_scale;
            bd->y = Num(b, "y", 0) * m_scale;
            bd->rotation = Num(b, "rotation", 0);
            bd->scaleX = Num(b, "scaleX", 1);
            bd->scaleY = Num(b, "scaleY", 1);
            bd->shearX = Num(b, "shearX", 0);
            bd->shearY = Num(b, "shearY", 0);
            bd->skinRequired = Bool(b, "skin", false);
            const char* mode = Str(b, "transform");
            if (mode == nullptr || std::strcmp(mode, "normal") == 0) bd->transformMode = SP_TRANSFORMMODE_NORMAL;
            else if (std::strcmp(mode, "onlyTranslation") == 0) bd->transformMode = SP_TRANSFORMMODE_ONLYTRANSLATION;
            else if (std::strcmp(mode, "noRotationOrReflection") == 0)
                bd->transformMode = SP_TRANSFORMMODE_NOROTATIONORREFLECTION;
            else if (std::strcmp(mode, "noScale") == 0) bd->transformMode = SP_TRANSFORMMODE_NOSCALE;
            else if (std::strcmp(mode, "noScaleOrReflection") == 0)
                bd->transformMode = SP_TRANSFORMMODE_NOSCALEORREFLECTION;
            else Fail(std::string("Unknown transform mode: ") + mode);
        }
    }

    void ReadSlots(json_object* slots) {
        for (size_t i = 0; i < Length(slots); ++i) {
            json_object* s = At(slots, i);
            CheckKeys(s, {"name", "bone", "color", "dark", "attachment", "blend"}, "a slot");
            auto* sd = new spSlotData;
            m_data->slots.push_back(sd);
            // This position is what attachments in skins, slot timelines and draw orders use to
            // name the slot.
            sd->index = int(i);
            sd->name = NeedStr(s, "name", "a slot");
            const char* bone = NeedStr(s, "bone", "a slot");
            sd->boneData = spSkeletonData_findBone(m_data, bone);
            if (sd->boneData == nullptr) Fail(std::string("Slot bone not found: ") + bone);
            if (const char* c = Str(s, "color")) sd->color = ParseColor(c, true);
            if (const char* d = Str(s, "dark")) {
                sd->darkColor = ParseColor(d, false);
                // The flag records that a dark colour was given at all: "000000" is a valid dark
                // colour, so the colour itself cannot tell the difference.
                sd->hasDarkColor = true;
            }
            if (const char* a = Str(s, "attachment")) {
                sd->attachmentName = a;
                // Separates a slot that starts with an attachment from one that starts with none.
                // The name is not looked up here, as the skins have not been read yet.
                sd->hasAttachmentName = true;
            }
            const char* blend = Str(s, "blend");
            if (blend == nullptr || std::strcmp(blend, "normal") == 0) sd->blendMode = SP_BLEND_MODE_NORMAL;
            else if (std::strcmp(blend, "additive") == 0) sd->blendMode = SP_BLEND_MODE_ADDITIVE;
            else if (std::strcmp(blend, "multiply") == 0) sd->blendMode = SP_BLEND_MODE_MULTIPLY;
            else if (std::strcmp(blend, "screen") == 0) sd->blendMode = SP_BLEND_MODE_SCREEN;
            else Fail(std::string("Unknown blend mode: ") + blend);
        }
    }

    // Turns the names under "bones" into pointers to bones the skeleton owns, in file order. A
    // missing list gives an empty result, and callers that need bones check the size themselves,
    // as ReadIk does.
    std::vector<spBoneData*> ReadBoneList(json_object* o, const char* what) {
        std::vector<spBoneData*> out;
        json_object* bones = Array(o, "bones");
        for (size_t i = 0; i < Length(bones); ++i) {
            json_object* b = At(bones, i);
            const char* name = json_object_is_type(b, json_type_string) ? json_object_get_string(b) : "";
            spBoneData* bd = spSkeletonData_findBone(m_data, name);
            if (bd == nullptr) Fail(std::string(what) + " bone not found: " + name);
            out.push_back(bd);
        }
        return out;
    }

    // A new constraint of the kind, kept in the skeleton's list (which frees
    // it), with what every kind reads: its name, order, skin flag and bones
    // (what: the constraint for the messages, bonesWhat: its bones').
    template <typename T>
    T* NewConstraint(json_object* o, std::vector<T*>& list, const char* what, const char* bonesWhat) {
        // T must offer name, order, skinRequired and bones. The constraint is listed before
        // anything is read, so a missing name or unknown bone does not leave it without an owner.
        auto* c = new T;
        list.push_back(c);
        c->name = NeedStr(o, "name", what);
        c->order = Int(o, "order", 0);
        c->skinRequired = Bool(o, "skin", false);
        c->bones = ReadBoneList(o, bonesWhat);
        return c;
    }

    // The rotate and translate mixes; an older single translate mix stands
    // for both axes.
    template <typename T>
    void ReadRotateTranslateMixes(json_object* o, T* c) {
        // Without either name the mix is 1, that is full effect.
        c->mixRotate = NumOf(o, {"mixRotate", "rotateMix"}, 1);
        c->mixX = NumOf(o, {"mixX", "translateMix"}, 1);
        // Falls back in three steps: mixY, then translateMix, then the mixX just read, so this
        // line must stay after the one above. {"mixX": 0.5} gives 0.5 on both axes,
        // {"translateMix": 0.3} gives 0.3 on both, and {"mixX": 0.5, "mixY": 0} gives 0.5 and 0.
        c->mixY = NumOf(o, {"mixY", "translateMix"}, c->mixX);
    }

    void ReadIk(json_object* list) {
        for (size_t i = 0; i < Length(list); ++i) {
            json_object* o = At(list, i);
            CheckKeys(o, {"name", "order", "skin", "bones", "target", "mix", "softness", "bendPositive", "compress",
                          "stretch", "uniform"},
                      "an IK constraint");
            auto* c = NewConstraint(o, m_data->ikConstraints, "an IK constraint", "IK");
            // The size is checked first, as the next test reads bones[0] and bones[1].
            if (c->bones.empty() || c->bones.size() > 2) Fail("IK constraint " + c->name + " needs one or two bones");
            // The listed order is parent then child. Only a direct child passes: a pair with
            // another bone between them is refused, as is the same pair in reverse.
            if (c->bones.size() == 2 && c->bones[1]->parent != c->bones[0])
                Fail("IK constraint " + c->name + ": the second bone is not a child of the first");
            const char* target = NeedStr(o, "target", "an IK constraint");
            c->target = spSkeletonData_findBone(m_data, target);
            if (c->target == nullptr) Fail(std::string("IK target bone not found: ") + target);
            c->mix = Num(o, "mix", 1);
            // A distance, so it is scaled like a position, and so are the softness values of the
            // IK timeline.
            c->softness = Num(o, "softness", 0) * m_scale;
            // Stored as a sign, 1 or -1; the IK timeline reader maps its keys the same way.
            c->bendDirection = Bool(o, "bendPositive", true) ? 1 : -1;
            c->compress = Bool(o, "compress", false);
            c->stretch = Bool(o, "stretch", false);
            c->uniform = Bool(o, "uniform", false);
        }
    }

    void ReadTransform(json_object* list) {
        for (size_t i = 0; i < Length(list); ++i) {
            json_object* o = At(list, i);
            CheckKeys(o, {"name", "order", "skin", "bones", "target", "rotation", "x", "y", "scaleX", "scaleY",
                          "shearY", "mixRotate", "mixX", "mixY", "mixScaleX", "mixScaleY", "mixShearY", "local",
                          "relative", "rotateMix", "translateMix", "scaleMix", "shearMix"},
                      "a transform constraint");
            auto* c = NewConstraint(o, m_data->transformConstraints, "a transform constraint", "Transform constraint");
            const char* target = NeedStr(o, "target", "a transform constraint");
            c->target = spSkeletonData_findBone(m_data, target);
            if (c->target == nullptr) Fail(std::string("Transform constraint target bone not found: ") + target);
            c->local = Bool(o, "local", false);
            c->relative = Bool(o, "relative", false);
            c->offsetRotation = Num(o, "rotation", 0);
            c->offsetX = Num(o, "x", 0) * m_scale;
            c->offsetY = Num(o, "y", 0) * m_scale;
            // The scale offsets default to 0, not to 1 as a bone's own scale does, because they
            // are offsets and not factors. They are also left unscaled.
            c->offsetScaleX = Num(o, "scaleX", 0);
            c->offsetScaleY = Num(o, "scaleY", 0);
            c->offsetShearY = Num(o, "shearY", 0);
            // The older single mixes stand for both axes.
            ReadRotateTranslateMixes(o, c);
            c->mixScaleX = NumOf(o, {"mixScaleX", "scaleMix"}, 1);
            // Comes after mixScaleX because it uses that value as its last fallback, in the same
            // way as mixY follows mixX.
            c->mixScaleY = NumOf(o, {"mixScaleY", "scaleMix"}, c->mixScaleX);
            c->mixShearY = NumOf(o, {"mixShearY", "shearMix"}, 1);
        }
    }

    void ReadPath(json_object* list) {
        for (size_t i = 0; i < Length(list); ++i) {
            json_object* o = At(list, i);
            CheckKeys(o, {"name", "order", "skin", "bones", "target", "positionMode", "spacingMode", "rotateMode",
                          "rotation", "position", "spacing", "mixRotate", "mixX", "mixY", "rotateMix", "translateMix"},
                      "a path constraint");
            auto* c = NewConstraint(o, m_data->pathConstraints, "a path constraint", "Path constraint");
            const char* target = NeedStr(o, "target", "a path constraint");
            // Unlike the IK and transform constraints, a path constraint targets a slot and not a
            // bone, so it depends on ReadSlots having run.
            c->target = spSkeletonData_findSlot(m_data, target);
            if (c->target == nullptr) Fail(std::string("Path target slot not found: ") + target);
            const char* pm = Str(o, "positionMode");
            if (pm == nullptr || std::strcmp(pm, "percent") == 0) c->positionMode = SP_POSITION_MODE_PERCENT;
            else if (std::strcmp(pm, "fixed") == 0) c->positionMode = SP_POSITION_MODE_FIXED;
            else Fail(std::string("Unknown position mode: ") + pm);
            const char* sm = Str(o, "spacingMode");
            if (sm == nullptr || std::strcmp(sm, "length") == 0) c->spacingMode = SP_SPACING_MODE_LENGTH;
            else if (std::strcmp(sm, "fixed") == 0) c->spacingMode = SP_SPACING_MODE_FIXED;
            else if (std::strcmp(sm, "percent") == 0) c->spacingMode = SP_SPACING_MODE_PERCENT;
            else if (std::strcmp(sm, "proportional") == 0) c->spacingMode = SP_SPACING_MODE_PROPORTIONAL;
            else Fail(std::string("Unknown spacing mode: ") + sm);
            const char* rm = Str(o, "rotateMode");
            if (rm == nullptr || std::strcmp(rm, "tangent") == 0) c->rotateMode = SP_ROTATE_MODE_TANGENT;
            else if (std::strcmp(rm, "chain") == 0) c->rotateMode = SP_ROTATE_MODE_CHAIN;
            else if (std::strcmp(rm, "chainScale") == 0) c->rotateMode = SP_ROTATE_MODE_CHAIN_SCALE;
            else Fail(std::string("Unknown rotate mode: ") + rm);
            c->offsetRotation = Num(o, "rotation", 0);
            c->position = Num(o, "position", 0);
            // Only a fixed position is a distance; a percentage must not change with the scale.
            // The mode therefore has to be known before this line, and the position timeline makes
            // the same choice. With a scale of 0.5, a fixed 200 becomes 100, while a percent
            // position of 0.25 stays 0.25.
            if (c->positionMode == SP_POSITION_MODE_FIXED) c->position *= m_scale;
            c->spacing = Num(o, "spacing", 0);
            // Spacing is a distance in two of the four modes, length and fixed. In the percent and
            // proportional modes the number is left as written. The spacing timeline repeats this
            // test and has to be changed along with it.
            if (c->spacingMode == SP_SPACING_MODE_LENGTH || c->spacingMode == SP_SPACING_MODE_FIXED)
                c->spacing *= m_scale;
            ReadRotateTranslateMixes(o, c);
        }
    }

    // The constraints a skin names, by kind.
    template <typename T>
    void ReadSkinConstraints(json_object* skinObject, const char* key, const std::vector<T*>& all,
                             std::vector<T*>& into) {
        // The pointers put into the skin refer to constraints owned by the skeleton, so the
        // constraint sections must have been read before. An absent list leaves the skin's list
        // empty.
        json_object* names = Array(skinObject, key);
        for (size_t i = 0; i < Length(names); ++i) {
            json_object* n = At(names, i);
            const char* name = json_object_is_type(n, json_type_string) ? json_object_get_string(n) : "";
            T* found = nullptr;
            for (T* c : all)
                if (c->name == name) found = c;
            if (found == nullptr) Fail(std::string("Skin constraint not found: ") + name);
            into.push_back(found);
        }
    }

    void ResolveLinkedMeshes() {
        // A linked mesh may name another linked mesh as its parent, read
        // before or after it: each waits until its parent has its vertices.
        // Whatever is left when a pass resolves nothing more waits on a loop
        // of linked meshes and can never have any.
        // The mesh a linked mesh names as its parent (a load error when there is none).
        auto parentMesh = [this](const LinkedMesh& l) {
            // An empty skin name stands for a linked mesh without a "skin" key, and then the
            // default skin is searched. That skin may still be null when the file defines none,
            // hence the check that follows.
            spSkin* skin = l.skin.empty() ? m_data->defaultSkin : spSkeletonData_findSkin(m_data, l.skin.c_str());
            if (skin == nullptr) Fail("Skin not found: " + (l.skin.empty() ? std::string("default") : l.skin));
            // The parent is looked up in the linked mesh's own slot and under the key it has in
            // the skin's slot map, which can differ from its "name" field.
            spAttachment* parent = spSkin_getAttachment(skin, l.slotIndex, l.parent.c_str());
            // Linked meshes pass this test as well, because the atlas loader gives them the type
            // SP_ATTACHMENT_MESH. This is what makes a chain of linked meshes possible.
            if (parent == nullptr || parent->type != SP_ATTACHMENT_MESH) Fail("Parent mesh not found: " + l.parent);
            return static_cast<spMeshAttachment*>(parent);
        };
        std::vector<LinkedMesh> waiting;
        // Moves the collected entries out and leaves m_linked empty; from here on, waiting shrinks
        // from pass to pass.
        waiting.swap(m_linked);
        while (!waiting.empty()) {
            std::vector<LinkedMesh> later;
            for (const LinkedMesh& l : waiting) {
                spMeshAttachment* p = parentMesh(l);
                bool parentWaits = false;
                // Looks through the whole list of this pass, including meshes already resolved in
                // it, so a child is done one pass after its parent at the earliest. With A a plain
                // mesh, B linked to A and C linked to B, the first pass resolves B and puts C
                // back, and the second resolves C. A mesh's own entry is left out, so that one
                // naming itself reaches the direct check below and not the loop error.
                for (const LinkedMesh& w : waiting) parentWaits = parentWaits || (w.mesh == p && w.mesh != l.mesh);
                if (parentWaits) {
                    later.push_back(l);
                    continue;
                }
                // Keeps the links one level deep: for C linked to B linked to A, C is tied to A
                // itself. This works because B was resolved in an earlier pass and already has its
                // parentMesh set.
                if (p->parentMesh != nullptr) p = p->parentMesh;  // a linked mesh's parent is the mesh it shares
                if (p == l.mesh) Fail("A linked mesh is its own parent: " + l.parent);
                spMeshAttachment_setParentMesh(l.mesh, p);
                l.mesh->deformAttachment = l.inheritDeform ? p->deformAttachment : l.mesh;
                // Has to follow spMeshAttachment_setParentMesh, as until then the mesh has no
                // vertices or UVs to work from.
                spMeshAttachment_updateUVs(l.mesh);
            }
            // Without this test, two meshes that name each other would be put back on every pass
            // and the loop would never end. Since each pass must resolve at least one entry, there
            // are at most as many passes as linked meshes.
            if (later.size() == waiting.size())
                Fail("Parent mesh cannot be resolved: " + later.front().parent + " (linked meshes name each other)");
            waiting.swap(later);
        }
    }

    void ReadSkins(json_object* skins) {
        if (skins == nullptr || json_object_is_type(skins, json_type_null)) return;
        if (json_object_is_type(skins, json_type_object)) {
            // The older form: skin name -> slot map.
            json_object_object_foreach(skins, name, value) ReadSkin(name, value, nullptr);
            return;
        }
        if (!json_object_is_type(skins, json_type_array)) Fail("\"skins\" is neither an array nor an object");
        for (size_t i = 0; i < Length(skins); ++i) {
            json_object* s = At(skins, i);
            // In the array form the whole skin object is passed as well, for its bones and
            // constraints. The object form above has no place for them and passes nullptr.
            ReadSkin(NeedStr(s, "name", "a skin"), Object(s, "attachments"), s);
        }
    }

    void ReadSkin(const char* name, json_object* attachments, json_object* skinObject) {
        // Checked before the skin is created, so that a later lookup by name has a single answer.
        // In the array form two entries can carry the same name.
        if (spSkeletonData_findSkin(m_data, name) != nullptr) Fail(std::string("Duplicate skin: ") + name);
        spSkin* skin = spSkin_create(name);
        m_data->skins.push_back(skin);
        // The default skin is recognised by its name alone; its position in the list does not
        // matter.
        if (std::strcmp(name, "default") == 0) m_data->defaultSkin = skin;
        if (skinObject != nullptr) {
            CheckKeys(skinObject, {"name", "attachments", "bones", "ik", "transform", "path", "color"}, "a skin");
            skin->bones = ReadBoneList(skinObject, "Skin");
            ReadSkinConstraints(skinObject, "ik", m_data->ikConstraints, skin->ikConstraints);
            ReadSkinConstraints(skinObject, "transform", m_data->transformConstraints, skin->transformConstraints);
            ReadSkinConstraints(skinObject, "path", m_data->pathConstraints, skin->pathConstraints);
        }
        // A skin may consist of bones and constraints alone, so missing attachments are no error;
        // the skin simply stays empty.
        if (attachments == nullptr) return;
        if (!json_object_is_type(attachments, json_type_object)) Fail("a skin's attachments are not an object");
        json_object_object_foreach(attachments, slotName, slotMap) {
            const int slotIndex = spSkeletonData_findSlotIndex(m_data, slotName);
            if (slotIndex < 0) Fail(std::string("Slot not found: ") + slotName);
            if (!json_object_is_type(slotMap, json_type_object)) Fail("a skin's slot entry is not an object");
            json_object_object_foreach(slotMap, attachmentName, map) {
                // The slot map's key is passed as the attachment's name, and the attachment may
                // override it with its own "name". The skin still files it under the key, which is
                // the name that linked meshes and deform timelines look up.
                spAttachment* a = ReadAttachment(map, skin, slotIndex, attachmentName);
                // Takes a reference of its own, so the one obtained from ReadAttachment must be
                // released right after, or the attachment would outlive its skin.
                spSkin_setAttachment(skin, slotIndex, attachmentName, a);
                spAttachment_dispose(a);  // the skin holds the one reference
            }
        }
    }

    // Two layouts share the "vertices" key. Plain vertices are x, y pairs. Weighted ones are a run
    // for each vertex: a bone count, then bone index, x, y and weight for each bone. The latter
    // are split into bones (count, then indices) and vertices (x, y, weight), so an empty a->bones
    // marks an unweighted attachment, which ReadDeform relies on.
    void ReadVertices(json_object* map, spVertexAttachment* a, size_t vertexCount) {
        json_object* vertices = Array(map, "vertices");
        const size_t n = Length(vertices);
        // Comes before the arithmetic and the allocations below: with at most 1048576 vertices,
        // twice the count fits an int easily.
        if (vertexCount > kMaxVertices || n > kMaxVertices * 8) Fail("too many vertices");
        // Two floats, x and y, for each vertex in the world, however many bones the vertex is
        // weighted to.
        a->worldVerticesLength = int(vertexCount * 2);
        // The length alone tells the layouts apart. A weighted vertex with at least one bone takes
        // 1 + 4 numbers or more, so such a list is longer than two numbers a vertex: for 4
        // vertices, 8 numbers are plain, while a weighted list has at least 20.
        if (n == vertexCount * 2) {
            a->vertices.resize(n);
            for (size_t i = 0; i < n; ++i) a->vertices[i] = NumAt(vertices, i) * m_scale;
            return;
        }
        const int boneCount = int(m_data->bones.size());
        size_t i = 0;
        for (size_t v = 0; v < vertexCount; ++v) {
            if (i >= n) Fail("weighted vertices end early");
            const float countValue = NumAt(vertices, i++);
            // Checked while still a float, since a huge or negative number must not reach the cast
            // to int. The upper bound is the number of bones in the skeleton.
            if (countValue < 0 || countValue > float(boneCount)) Fail("bad weighted vertex bone count");
            const int count = int(countValue);
            // As an example, [2, 0, 10, 20, 0.5, 1, 5, 6, 0.5] with a scale of 2 is one vertex on
            // bones 0 and 1. It adds 2, 0, 1 to bones and 20, 40, 0.5, 10, 12, 0.5 to vertices.
            a->bones.push_back(count);
            for (int k = 0; k < count; ++k) {
                // One test covers the four reads of this bone, so that a cut-off list is reported
                // as ending early.
                if (i + 4 > n) Fail("weighted vertices end early");
                const float bone = NumAt(vertices, i++);
                if (bone < 0 || bone >= float(boneCount)) Fail("weighted vertex names a missing bone");
                a->bones.push_back(int(bone));
                a->vertices.push_back(NumAt(vertices, i++) * m_scale);
                a->vertices.push_back(NumAt(vertices, i++) * m_scale);
                // The weight is a share and not a length, so it is the one number of the three
                // that is not scaled.
                a->vertices.push_back(NumAt(vertices, i++));
            }
        }
        // Numbers left over mean that vertexCount and the list disagree; accepting them would hide
        // a list that was read out of step.
        if (i != n) Fail("weighted vertices do not match the vertex count");
    }

    // Works in three stages: find the type, check the keys allowed for that type, then let the
    // loader create the object and fill it in. The caller receives the one reference. Errors
    // before the creation need no cleanup, and those after it go through the catch block at the
    // end.
    spAttachment* ReadAttachment(json_object* map, spSkin* skin, int slotIndex, const char* name) {
        if (!json_object_is_type(map, json_type_object)) Fail("an attachment is not an object");
        if (const char* n = Str(map, "name")) name = n;
        const char* typeName = Str(map, "type");
        spAttachmentType type = SP_ATTACHMENT_REGION;
        if (typeName == nullptr || std::strcmp(typeName, "region") == 0) type = SP_ATTACHMENT_REGION;
        else if (std::strcmp(typeName, "mesh") == 0) type = SP_ATTACHMENT_MESH;
        else if (std::strcmp(typeName, "linkedmesh") == 0) type = SP_ATTACHMENT_LINKED_MESH;
        else if (std::strcmp(typeName, "boundingbox") == 0) type = SP_ATTACHMENT_BOUNDING_BOX;
        else if (std::strcmp(typeName, "path") == 0) type = SP_ATTACHMENT_PATH;
        else if (std::strcmp(typeName, "point") == 0) type = SP_ATTACHMENT_POINT;
        else if (std::strcmp(typeName, "clipping") == 0) type = SP_ATTACHMENT_CLIPPING;
        else Fail(std::string("Unknown attachment type: ") + typeName);
        // Indexed by the spAttachmentType value, so the entries must stay in the order of that
        // enum. A new type needs an entry here, a branch in the name chain and a case in both
        // switches.
        static const char* const kWhat[] = {"a region attachment", "a bounding-box attachment", "a mesh attachment",
                                            "a linked mesh", "a path attachment", "a point attachment",
                                            "a clipping attachment"};
        const char* what = kWhat[type];
        switch (type) {
        case SP_ATTACHMENT_REGION:
            CheckKeys(map, {"name", "type", "path", "x", "y", "scaleX", "scaleY", "rotation", "width", "height", "color"},
                      what);
            break;
        case SP_ATTACHMENT_MESH:
            CheckKeys(map, {"name", "type", "path", "color", "width", "height", "uvs", "triangles", "vertices", "hull",
                            "edges"},
                      what);
            break;
        case SP_ATTACHMENT_LINKED_MESH:
            CheckKeys(map, {"name", "type", "path", "color", "width", "height", "parent", "skin", "deform"}, what);
            break;
        case SP_ATTACHMENT_BOUNDING_BOX:
            CheckKeys(map, {"name", "type", "vertexCount", "vertices", "color"}, what);
            break;
        case SP_ATTACHMENT_CLIPPING:
            CheckKeys(map, {"name", "type", "vertexCount", "vertices", "color", "end"}, what);
            break;
        case SP_ATTACHMENT_PATH:
            CheckKeys(map, {"name", "type", "vertexCount", "vertices", "color", "closed", "constantSpeed", "lengths"},
                      what);
            break;
        case SP_ATTACHMENT_POINT: CheckKeys(map, {"name", "type", "x", "y", "rotation", "color"}, what); break;
        }
        const char* path = Str(map, "path");
        // The atlas region is looked up by path; without one, the attachment's name is used, after
        // "name" has had its chance to replace the skin's key.
        if (path == nullptr) path = name;
        // For a linked mesh the returned object already has the plain mesh type, so the switch
        // below goes by the local variable type and not by a->type.
        spAttachment* a = spAttachmentLoader_createAttachment(m_json->attachmentLoader, skin, type, name, path);
        if (a == nullptr) Fail(m_json->attachmentLoader->error);
        // Until the function returns, nothing else holds the attachment, so a field refused
        // anywhere below has to release it here.
        try {
            switch (type) {
            case SP_ATTACHMENT_REGION: {
                auto* r = static_cast<spRegionAttachment*>(a);
                r->path = path;
                r->x = Num(map, "x", 0) * m_scale;
                r->y = Num(map, "y", 0) * m_scale;
                r->scaleX = Num(map, "scaleX", 1);
                r->scaleY = Num(map, "scaleY", 1);
                r->rotation = Num(map, "rotation", 0);
                // A region without a size is 32 by 32 before scaling, while a mesh without one
                // gets 0.
                r->width = Num(map, "width", 32) * m_scale;
                r->height = Num(map, "height", 32) * m_scale;
                if (const char* c = Str(map, "color")) r->color = ParseColor(c, true);
                // Derives the corner offsets from position, scale, rotation and size, so it must
                // come after all of them have been set.
                spRegionAttachment_updateOffset(r);
                break;
            }
            case SP_ATTACHMENT_MESH: {
                auto* m = static_cast<spMeshAttachment*>(a);
                m->path = path;
                if (const char* c = Str(map, "color")) m->color = ParseColor(c, true);
                m->width = Num(map, "width", 0) * m_scale;
                m->height = Num(map, "height", 0) * m_scale;
                json_object* uvs = Array(map, "uvs");
                const size_t uvCount = Length(uvs);
                if (uvCount % 2 != 0 || uvCount > kMaxVertices * 2) Fail("bad mesh uvs");
                m->regionUVs.resize(uvCount);
                for (size_t i = 0; i < uvCount; ++i) m->regionUVs[i] = NumAt(uvs, i);
                // A mesh has no vertexCount key: the number of u, v pairs gives it. Eight uv
                // numbers mean four vertices, and the vertex list must then fit that count in one
                // of its two layouts.
                ReadVertices(map, m, uvCount / 2);
                json_object* triangles = Array(map, "triangles");
                for (size_t i = 0; i < Length(triangles); ++i) {
                    const float t = NumAt(triangles, i);
                    if (t < 0 || t >= float(uvCount / 2)) Fail("a mesh triangle names a missing vertex");
                    m->triangles.push_back((unsigned short)t);
                }
                if (m->triangles.size() % 3 != 0) Fail("a mesh's triangle list is not in threes");
                m->hullLength = Int(map, "hull", 0) * 2;
                json_object* edges = Array(map, "edges");
                for (size_t i = 0; i < Length(edges); ++i) m->edges.push_back(int(NumAt(edges, i)));
                // Kept for after the region UVs are in place, as it maps them to the atlas region
                // the loader set.
                spMeshAttachment_updateUVs(m);
                break;
            }
            case SP_ATTACHMENT_BOUNDING_BOX:
            case SP_ATTACHMENT_CLIPPING:
            case SP_ATTACHMENT_PATH: {
                // The three kinds without UVs state their vertex count outright. It is checked for
                // a negative value before the cast to size_t, which would turn -1 into a huge
                // number.
                const int count = Int(map, "vertexCount", 0);
                if (count < 0) Fail("negative vertex count");
                ReadVertices(map, static_cast<spVertexAttachment*>(a), size_t(count));
                if (type == SP_ATTACHMENT_BOUNDING_BOX) {
                    if (const char* c = Str(map, "color")) static_cast<spBoundingBoxAttachment*>(a)->color = ParseColor(c, true);
                } else if (type == SP_ATTACHMENT_CLIPPING) {
                    auto* c = static_cast<spClippingAttachment*>(a);
                    if (const char* end = Str(map, "end")) {
                        // The slots are complete by the time skins are read, so a later slot is
                        // found as well. Without an "end" key, endSlot is left as the loader's
                        // object had it.
                        c->endSlot = spSkeletonData_findSlot(m_data, end);
                        if (c->endSlot == nullptr) Fail(std::string("Clipping end slot not found: ") + end);
                    }
                    if (const char* col = Str(map, "color")) c->color = ParseColor(col, true);
                } else {
                    auto* p = static_cast<spPathAttachment*>(a);
                    p->closed = Bool(map, "closed", false);
                    p->constantSpeed = Bool(map, "constantSpeed", true);
                    json_object* lengths = Array(map, "lengths");
                    // The lengths are distances along the path and have to follow the scale just
                    // as the vertices do.
                    for (size_t i = 0; i < Length(lengths); ++i) p->lengths.push_back(NumAt(lengths, i) * m_scale);
                }
                break;
            }
            case SP_ATTACHMENT_POINT: {
                auto* p = static_cast<spPointAttachment*>(a);
                p->x = Num(map, "x", 0) * m_scale;
                p->y = Num(map, "y", 0) * m_scale;
                p->rotation = Num(map, "rotation", 0);
                if (const char* c = Str(map, "color")) p->color = ParseColor(c, true);
                break;
            }
            case SP_ATTACHMENT_LINKED_MESH: {
                // Vertices and triangles come from the parent once every skin is read.
                auto* m = static_cast<spMeshAttachment*>(a);
                m->path = path;
                if (const char* c = Str(map, "color")) m->color = ParseColor(c, true);
                m->width = Num(map, "width", 0) * m_scale;
                m->height = Num(map, "height", 0) * m_scale;
                // Only names are noted here; the parent may not have been read yet.
                // ResolveLinkedMeshes follows them up, and the raw mesh pointer stays valid until
                // then because the skin takes the attachment.
                LinkedMesh l;
                l.mesh = m;
                const char* s = Str(map, "skin");
                l.skin = s != nullptr ? s : "";
                // The parent is searched in this same slot, even when it lives in another skin.
                l.slotIndex = slotIndex;
                l.parent = NeedStr(map, "parent", "a linked mesh");
                l.inheritDeform = Bool(map, "deform", true);
                // Kept last in this case, so that an entry refused for want of a "parent" never
                // leaves a pointer to a disposed mesh in the list.
                m_linked.push_back(l);
                break;
            }
            }
        } catch (...) {
            spAttachment_dispose(a);
            throw;
        }
        return a;
    }

    void ReadEvents(json_object* events) {
        if (events == nullptr) return;
        json_object_object_foreach(events, name, map) {
            CheckKeys(map, {"int", "float", "string", "audio", "volume", "balance"}, "an event");
            auto* e = new spEventData;
            m_data->events.push_back(e);
            e->name = name;
            e->intValue = Int(map, "int", 0);
            e->floatValue = Num(map, "float", 0);
            if (const char* s = Str(map, "string")) {
                e->stringValue = s;
                // Lets an event key tell an event without a string from one whose string is empty.
                e->hasString = true;
            }
            if (const char* audio = Str(map, "audio")) e->audioPath = audio;
            e->volume = Num(map, "volume", 1);
            e->balance = Num(map, "balance", 0);
        }
    }

    // Sizes the fixed arrays in ReadKeyCurve and ReadCurves. The largest user is the two-colour
    // timeline with alpha, with 4 + 3 = 7 values.
    static constexpr int kMaxValues = 8;  // of a curve timeline's key

    // The curve of a key of valueCount values, its kind into curves and
    // 4 x valueCount control values (cx1, cy1, cx2, cy2 each) into beziers:
    // "curve" as "stepped", as the control values (the y ones times the
    // value's scale: scales[v], or valueScale without scales), or in the older
    // form of one curve for all values, cx1 as "curve" then "c2", "c3", "c4",
    // in 0..1 of the key's span (kind SP_CURVE_BEZIER + 10 until the next key
    // is known); linear without.
    void ReadKeyCurve(json_object* key, int valueCount, const float* scales, float valueScale,
                      std::vector<uint8_t>& curves, std::vector<float>& beziers) {
        // The type of "curve" picks the form: a string, an array or a number. A string other than
        // "stepped" leaves the key linear, like a missing one.
        json_object* curve = Get(key, "curve");
        uint8_t kind = SP_CURVE_LINEAR;
        float bez[4 * kMaxValues] = {};
        if (curve != nullptr && json_object_is_type(curve, json_type_string)) {
            if (std::strcmp(json_object_get_string(curve), "stepped") == 0) kind = SP_CURVE_STEPPED;
        } else if (curve != nullptr && json_object_is_type(curve, json_type_array)) {
            // Four numbers for each value are needed: a translate key with x and y takes eight.
            // Numbers beyond that are not looked at.
            if (Length(curve) < size_t(4 * valueCount)) Fail("a bezier curve has too few values");
            kind = SP_CURVE_BEZIER;
            for (int i = 0; i < 4 * valueCount; ++i) {
                bez[i] = NumAt(curve, size_t(i));
                // The control points' values.
                if (i % 2 == 1) bez[i] *= scales != nullptr ? scales[i / 4] : valueScale;
            }
        } else if (curve != nullptr && IsNumber(curve)) {
            // A marker and not a real curve kind; MakeOlderCurvesAbsolute must run once the keys
            // are read and replaces it. The control values are not scaled here, as they are
            // fractions of a span whose ends already carry the scale.
            kind = SP_CURVE_BEZIER + 10;
            bez[0] = float(json_object_get_double(curve));
            bez[1] = Num(key, "c2", 0);
            bez[2] = Num(key, "c3", 1);
            bez[3] = Num(key, "c4", 1);
        }
        // A key adds one kind and 4 * valueCount control values whatever its form, with zeros for
        // linear and stepped keys. This keeps value v of key k at (k * valueCount + v) * 4. In the
        // older form, i % 4 repeats the single curve for each value.
        curves.push_back(kind);
        for (int i = 0; i < 4 * valueCount; ++i) beziers.push_back(bez[kind == SP_CURVE_BEZIER + 10 ? i % 4 : i]);
    }

    // Older relative curves become absolute once every key is read: x in the
    // keys' times, y in their values (valueCount a key; without values the y
    // stay in 0..1). The last key's older curve becomes linear.
    static void MakeOlderCurvesAbsolute(const std::vector<float>& times, const float* values, int valueCount,
                                        std::vector<uint8_t>& curves, std::vector<float>& beziers) {
        for (size_t k = 0; k < curves.size(); ++k) {
            if (curves[k] != SP_CURVE_BEZIER + 10) continue;
            // A curve describes the way to the next key, and the last key has none, so there is no
            // span to stretch the fractions over.
            if (k + 1 >= times.size()) {
                curves[k] = SP_CURVE_LINEAR;
                continue;
            }
            curves[k] = SP_CURVE_BEZIER;
            const float t1 = times[k], t2 = times[k + 1];
            for (int v = 0; v < valueCount; ++v) {
                // The same index serves both arrays: the value itself in values, and four times it
                // in beziers. With two values a key, key 3's second value is at 7 and its curve
                // starts at 28.
                const size_t at = k * size_t(valueCount) + size_t(v);
                float* c = &beziers[at * 4];
                // With keys at times 1 and 3, a cx1 of 0.25 becomes 1 + 2 * 0.25 = 1.5. If the
                // values go from 10 to 30, a cy1 of 0.5 becomes 10 + 20 * 0.5 = 20.
                c[0] = t1 + (t2 - t1) * c[0];
                c[2] = t1 + (t2 - t1) * c[2];
                if (values == nullptr) continue;
                const float v1 = values[at], v2 = values[at + size_t(valueCount)];
                c[1] = v1 + (v2 - v1) * c[1];
                c[3] = v1 + (v2 - v1) * c[3];
            }
        }
    }

    // Keys of a curve timeline: "time", the values under their names, "curve".
    spCurveTimeline* ReadCurves(json_object* keys, spTimelineType type, int index, int valueCount,
                                const char* const* names, const float* defaults, float valueScale,
                                float* duration, const CurveForm& form = CurveForm()) {
        // The timeline belongs to this function until it returns; the caller then adds it to the
        // animation, whose data frees it.
        spCurveTimeline* t = form.timeline != nullptr ? form.timeline : new spCurveTimeline;
        t->type = type;
        t->index = index;
        t->valueCount = valueCount;
        const size_t n = Length(keys);
        try {
            // Protects the fixed arrays here and in ReadKeyCurve, so it must stay ahead of the
            // loop.
            if (valueCount > kMaxValues) Fail("a timeline with too many values");
            for (size_t k = 0; k < n; ++k) {
                json_object* key = At(keys, k);
                if (!json_object_is_type(key, json_type_object)) Fail("a key is not an object");
                std::vector<const char*> known = {"time", "curve", "c2", "c3", "c4"};
                for (int v = 0; v < valueCount; ++v) {
                    known.push_back(names[v]);
                    if (form.olderNames != nullptr && form.olderNames[v] != nullptr) known.push_back(form.olderNames[v]);
                }
                // Rotate keys may hold "angle" in place of "value"; for other kinds the name is
                // refused.
                if (type == SP_TIMELINE_ROTATE) known.push_back("angle");
                for (const char* e : form.extraKeys) known.push_back(e);
                json_object_object_foreach(key, keyName, keyValue) {
                    (void)keyValue;
                    if (std::none_of(known.begin(), known.end(),
                                     [&](const char* k) { return std::strcmp(k, keyName) == 0; }))
                        Fail(std::string("Unsupported key \"") + keyName + "\" in a timeline key");
                }
                const float time = Num(key, "time", 0);
                // Equal times are allowed, which gives a jump between two keys; only a step back
                // is an error. The order is also what lets the last key's time stand for the
                // timeline's end.
                if (!t->times.empty() && time < t->times.back()) Fail("keys are out of time order");
                t->times.push_back(time);
                // Holds the values as read, before scaling, so that one used as another's default
                // is not scaled twice.
                float read[kMaxValues] = {};
                for (int v = 0; v < valueCount; ++v) {
                    // The sources are applied from weakest to strongest: the fixed default, an
                    // earlier value of the same key, the older name, and last the proper name. A
                    // transform key {"mixX": 0.5} thus gives mixY 0.5 through defaultFrom, while
                    // its mixRotate stays at the default 1. Each read passes the value so far as
                    // its own default.
                    float value = defaults[v];
                    if (form.defaultFrom != nullptr && form.defaultFrom[v] >= 0) value = read[form.defaultFrom[v]];
                    if (type == SP_TIMELINE_ROTATE && Get(key, "value") == nullptr) value = Num(key, "angle", value);
                    if (form.olderNames != nullptr && form.olderNames[v] != nullptr && Get(key, names[v]) == nullptr)
                        value = Num(key, form.olderNames[v], value);
                    value = Num(key, names[v], value);
                    read[v] = value;
                    t->values.push_back(value * (form.scales != nullptr ? form.scales[v] : valueScale));
                }
                // Gets the same scales as the values, so that a curve's control points and its
                // keys are in the same units.
                ReadKeyCurve(key, valueCount, form.scales, valueScale, t->curves, t->beziers);
            }
            // Needs the finished and already scaled values, so it cannot run inside the loop.
            MakeOlderCurvesAbsolute(t->times, t->values.data(), valueCount, t->curves, t->beziers);
        } catch (...) {
            delete t;
            throw;
        }
        // The maximum is kept across the timelines of an animation. Without keys the timeline adds
        // nothing to the duration.
        if (!t->times.empty()) *duration = std::max(*duration, t->times.back());
        return t;
    }

    template <typename Add>
    void ReadConstraintTimelines(json_object* map, Add& add, float* duration) {
        if (json_object* ik = Object(map, "ik")) {
            json_object_object_foreach(ik, name, keys) {
                const int index = IndexOf(m_data->ikConstraints, name, "IK constraint");
                if (!json_object_is_type(keys, json_type_array)) Fail("a timeline is not an array");
                static const char* const kNames[] = {"mix", "softness"};
                static const float kDefaults[] = {1, 0};
                // Not static like its neighbours, since the second factor depends on this reader:
                // the mix is left alone and the softness is scaled as a distance. ReadCurves uses
                // the array only during the call.
                const float scales[] = {1, m_scale};
                auto* t = new spIkConstraintTimeline;
                CurveForm form;
                form.scales = scales;
                form.extraKeys = {"bendPositive", "compress", "stretch"};
                // Kept in t as well, so that the bend and stretch flags can be added once
                // ReadCurves has read the shared part.
                form.timeline = t;
                add(ReadCurves(keys, SP_TIMELINE_IKCONSTRAINT, index, 2, kNames, kDefaults, 1, duration, form));
                // A second pass over the same keys; it adds one entry to each of the three lists
                // for each key, so they share their index with times. ReadCurves has already made
                // sure that the keys are objects.
                for (size_t k = 0; k < Length(keys); ++k) {
                    json_object* key = At(keys, k);
                    t->bendDirections.push_back(Bool(key, "bendPositive", true) ? 1 : -1);
                    t->compress.push_back(Bool(key, "compress", false));
                    t->stretch.push_back(Bool(key, "stretch", false));
                }
            }
        }
        if (json_object* transform = Object(map, "transform")) {
            json_object_object_foreach(transform, name, keys) {
                const int index = IndexOf(m_data->transformConstraints, name, "Transform constraint");
                if (!json_object_is_type(keys, json_type_array)) Fail("a timeline is not an array");
                static const char* const kNames[] = {"mixRotate", "mixX", "mixY", "mixScaleX", "mixScaleY", "mixShearY"};
                static const char* const kOlder[] = {"rotateMix", "translateMix", "translateMix",
                                                     "scaleMix",  "scaleMix",     "shearMix"};
                static const float kDefaults[] = {1, 1, 1, 1, 1, 1};
                static const int kFrom[] = {-1, -1, 1, -1, 3, -1};  // mixY defaults to mixX, mixScaleY to mixScaleX
                CurveForm form;
                form.defaultFrom = kFrom;
                form.olderNames = kOlder;
                add(ReadCurves(keys, SP_TIMELINE_TRANSFORMCONSTRAINT, index, 6, kNames, kDefaults, 1, duration, form));
            }
        }
        if (json_object* path = Object(map, "path")) {
            json_object_object_foreach(path, name, timelines) {
                const int index = IndexOf(m_data->pathConstraints, name, "Path constraint");
                // The constraint's own modes decide whether its timeline values are distances.
                const spPathConstraintData* data = m_data->pathConstraints[size_t(index)];
                if (!json_object_is_type(timelines, json_type_object)) Fail("a path constraint's timelines are not an object");
                json_object_object_foreach(timelines, kind, keys) {
                    if (!json_object_is_type(keys, json_type_array)) Fail("a timeline is not an array");
                    static const char* const kValue[] = {"value"};
                    static const float kZero[] = {0};
                    const std::string k = kind;
                    if (k == "position") {
                        // Mirrors ReadPath: a fixed position is scaled and a percentage is not.
                        const float scale = data->positionMode == SP_POSITION_MODE_FIXED ? m_scale : 1;
                        add(ReadCurves(keys, SP_TIMELINE_PATHCONSTRAINTPOSITION, index, 1, kValue, kZero, scale, duration));
                    } else if (k == "spacing") {
                        const float scale = data->spacingMode == SP_SPACING_MODE_LENGTH ||
                                                    data->spacingMode == SP_SPACING_MODE_FIXED
                                                ? m_scale
                                                : 1;
                        add(ReadCurves(keys, SP_TIMELINE_PATHCONSTRAINTSPACING, index, 1, kValue, kZero, scale, duration));
                    } else if (k == "mix") {
                        static const char* const kNames[] = {"mixRotate", "mixX", "mixY"};
                        static const char* const kOlder[] = {"rotateMix", "translateMix", "translateMix"};
                        static const float kDefaults[] = {1, 1, 1};
                        // Only mixY borrows, from mixX at index 1, as in the transform timeline.
                        static const int kFrom[] = {-1, -1, 1};
                        CurveForm form;
                        form.defaultFrom = kFrom;
                        form.olderNames = kOlder;
                        add(ReadCurves(keys, SP_TIMELINE_PATHCONSTRAINTMIX, index, 3, kNames, kDefaults, 1, duration, form));
                    } else {
                        Fail("Invalid timeline type for a path constraint: " + k);
                    }
                }
            }
        }
    }

    template <typename T>
    int IndexOf(const std::vector<T*>& list, const char* name, const char* what) {
        // A linear search, run once for each constraint timeline section. Timelines keep the index
        // and not a pointer, so the lists must not be reordered afterwards.
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i]->name == name) return int(i);
        Fail(std::string(what) + " not found: " + name);
    }

    // Deform keys by skin, slot and attachment: the older "deform" form holds
    // the keys there, the newer "attachments" form an object with "deform".
    template <typename Add>
    void ReadDeforms(json_object* bySkin, bool newer, Add& add, float* duration) {
        json_object_object_foreach(bySkin, skinName, bySlot) {
            // A lookup by name in the finished list of skins, so deforms can refer to the default
            // skin as well.
            spSkin* skin = spSkeletonData_findSkin(m_data, skinName);
            if (skin == nullptr) Fail(std::string("Skin not found: ") + skinName);
            if (!json_object_is_type(bySlot, json_type_object)) Fail("a deform skin entry is not an object");
            json_object_object_foreach(bySlot, slotName, byAttachment) {
                const int slot = spSkeletonData_findSlotIndex(m_data, slotName);
                if (slot < 0) Fail(std::string("Slot not found: ") + slotName);
                if (!json_object_is_type(byAttachment, json_type_object)) Fail("a deform slot entry is not an object");
                json_object_object_foreach(byAttachment, attachmentName, entry) {
                    json_object* keys = entry;
                    if (newer) {
                        if (!json_object_is_type(entry, json_type_object)) Fail("an attachment's timelines are not an object");
                        CheckKeys(entry, {"deform"}, "an attachment's timelines");
                        keys = Array(entry, "deform");
                        // An attachment entry without deform keys is allowed in the newer form and
                        // gives no timeline.
                        if (keys == nullptr) continue;
                    }
                    if (!json_object_is_type(keys, json_type_array)) Fail("a timeline is not an array");
                    spAttachment* a = spSkin_getAttachment(skin, slot, attachmentName);
                    // Regions and points have no vertex list, so refusing them is what makes the
                    // cast to spVertexAttachment below valid. Linked meshes pass as meshes and
                    // have had their vertices filled in by ResolveLinkedMeshes.
                    if (a == nullptr || a->type == SP_ATTACHMENT_REGION || a->type == SP_ATTACHMENT_POINT)
                        Fail(std::string("Deform attachment not found: ") + attachmentName);
                    add(ReadDeform(keys, slot, static_cast<spVertexAttachment*>(a), duration));
                }
            }
        }
    }

    spDeformTimeline* ReadDeform(json_object* keys, int slot, spVertexAttachment* attachment, float* duration) {
        auto* t = new spDeformTimeline;
        t->type = SP_TIMELINE_DEFORM;
        t->index = slot;
        t->attachment = attachment;
        try {
            // Decided by whether ReadVertices, or the parent of a linked mesh, left a bone list.
            const bool weighted = !attachment->bones.empty();
            const size_t deformLength = size_t(spVertexAttachment_deformLength(attachment));
            for (size_t k = 0; k < Length(keys); ++k) {
                json_object* key = At(keys, k);
                if (!json_object_is_type(key, json_type_object)) Fail("a key is not an object");
                CheckKeys(key, {"time", "offset", "vertices", "curve", "c2", "c3", "c4"}, "a deform key");
                const float time = Num(key, "time", 0);
                if (!t->times.empty() && time < t->times.back()) Fail("keys are out of time order");
                t->times.push_back(time);
                // A key stores only the part that moves, while a frame always has the full length.
                // With a deform length of 8, an offset of 2, vertices [1, 3] and a scale of 2, the
                // frame is 0, 0, 2, 6, 0, 0, 0, 0. For unweighted attachments the setup positions
                // are then added, so a key without "vertices" gives the setup shape.
                std::vector<float> frame(deformLength, 0.0f);
                if (json_object* vertices = Array(key, "vertices")) {
                    const int offset = Int(key, "offset", 0);
                    const size_t count = Length(vertices);
                    // The offset counts floats, not vertices. The sign is tested before the cast
                    // to size_t, and together the two tests keep each write inside the frame.
                    if (offset < 0 || size_t(offset) + count > deformLength)
                        Fail("deform vertices leave the attachment's vertices");
                    for (size_t i = 0; i < count; ++i) frame[size_t(offset) + i] = NumAt(vertices, i) * m_scale;
                }
                // Unweighted keys move from the setup positions; weighted ones are offsets.
                if (!weighted)
                    for (size_t i = 0; i < deformLength; ++i) frame[i] += attachment->vertices[i];
                t->frames.push_back(std::move(frame));
                // The deform's curve values are in 0..1 of the key's span.
                ReadKeyCurve(key, 1, nullptr, 1, t->curves, t->beziers);
            }
            // Passing no values leaves the y parts as fractions, since a deform moves between
            // whole frames and has no single value to stretch them over; just the x parts become
            // times.
            MakeOlderCurvesAbsolute(t->times, nullptr, 1, t->curves, t->beziers);
        } catch (...) {
            delete t;
            throw;
        }
        if (!t->times.empty()) *duration = std::max(*duration, t->times.back());
        return t;
    }

    void ReadAnimation(const char* name, json_object* map) {
        if (!json_object_is_type(map, json_type_object)) Fail(std::string("Animation is not an object: ") + name);
        CheckKeys(map, {"bones", "slots", "ik", "transform", "path", "deform", "attachments", "drawOrder", "draworder",
                        "events"},
                  "an animation");
        // Created with a duration of 0, as the true one is known only when the timelines have been
        // read; it is set at the end. Listing the animation at once gives it an owner.
        auto* animation = spAnimation_create(name, 0);
        m_data->animations.push_back(animation);
        float duration = 0;
        // Timelines are kept in the order they are added: slots, bones, constraints, deforms, draw
        // order, events. Within a section they follow the file.
        auto add = [&](spTimeline* t) { animation->timelines.push_back(t); };
        static const char* const kXY[] = {"x", "y"};
        static const char* const kValue[] = {"value"};
        // Two entries each, so that the same arrays serve the timelines with one value and those
        // with x and y.
        static const float kZero[] = {0, 0}, kOne[] = {1, 1};

        if (json_object* slots = Object(map, "slots")) {
            json_object_object_foreach(slots, slotName, timelines) {
                const int slot = spSkeletonData_findSlotIndex(m_data, slotName);
                if (slot < 0) Fail(std::string("Slot not found: ") + slotName);
                if (!json_object_is_type(timelines, json_type_object)) Fail("a slot's timelines are not an object");
                json_object_object_foreach(timelines, kind, keys) {
                    if (!json_object_is_type(keys, json_type_array)) Fail("a timeline is not an array");
                    if (std::strcmp(kind, "attachment") == 0) {
                        auto* t = new spAttachmentTimeline;
                        t->type = SP_TIMELINE_ATTACHMENT;
                        t->index = slot;
                        // Added before its keys are read, unlike the curve timelines, so a refused
                        // key leaves it to the animation and no catch block is needed here.
                        add(t);
                        for (size_t k = 0; k < Length(keys); ++k) {
                            json_object* key = At(keys, k);
                            CheckKeys(key, {"time", "name"}, "an attachment key");
                            const float time = Num(key, "time", 0);
                            if (!t->times.empty() && time < t->times.back()) Fail("keys are out of time order");
                            t->times.push_back(time);
                            // A key without a name, or with null, clears the slot's attachment.
                            // hasName records this next to the stored text, so the three lists
                            // stay the same length.
                            const char* n = Str(key, "name");
                            t->names.emplace_back(n != nullptr ? n : "");
                            t->hasName.push_back(n != nullptr);
                            duration = std::max(duration, time);
                        }
                    } else if (std::strcmp(kind, "rgba") == 0 || std::strcmp(kind, "color") == 0 ||
                               std::strcmp(kind, "rgb") == 0) {
                        // "color" is the older name of "rgba"; "rgb" holds six digits and leaves
                        // the alpha to its own "alpha" timeline.
                        const bool alpha = std::strcmp(kind, "rgb") != 0;
                        add(ReadColours(keys, alpha ? SP_TIMELINE_RGBA : SP_TIMELINE_RGB, slot, alpha, false,
                                        &duration));
                    } else if (std::strcmp(kind, "alpha") == 0) {
                        add(ReadCurves(keys, SP_TIMELINE_ALPHA, slot, 1, kValue, kZero, 1, &duration));
                    } else if (std::strcmp(kind, "rgba2") == 0 || std::strcmp(kind, "twoColor") == 0 ||
                               std::strcmp(kind, "rgb2") == 0) {
                        // "twoColor" is the older name of "rgba2". For "rgb2" the light colour has
                        // no alpha either, which makes six values in place of seven.
                        const bool alpha = std::strcmp(kind, "rgb2") != 0;
                        add(ReadColours(keys, alpha ? SP_TIMELINE_RGBA2 : SP_TIMELINE_RGB2, slot, alpha, true,
                                        &duration));
                    } else {
                        Fail(std::string("Invalid timeline type for a slot: ") + kind);
                    }
                }
            }
        }
        if (json_object* bones = Object(map, "bones")) {
            json_object_object_foreach(bones, boneName, timelines) {
                // The timelines keep the bone's index and not this pointer.
                const spBoneData* bone = spSkeletonData_findBone(m_data, boneName);
                if (bone == nullptr) Fail(std::string("Bone not found: ") + boneName);
                if (!json_object_is_type(timelines, json_type_object)) Fail("a bone's timelines are not an object");
                json_object_object_foreach(timelines, kind, keys) {
                    if (!json_object_is_type(keys, json_type_array)) Fail("a timeline is not an array");
                    const int b = bone->index;
                    const std::string k = kind;
                    // The defaults are the neutral values: 0 for rotation, translation and shear,
                    // 1 for scale. Only the translations get m_scale, because a bone's timeline
                    // must be in the same units as its setup position.
                    if (k == "rotate") add(ReadCurves(keys, SP_TIMELINE_ROTATE, b, 1, kValue, kZero, 1, &duration));
                    else if (k == "translate")
                        add(ReadCurves(keys, SP_TIMELINE_TRANSLATE, b, 2, kXY, kZero, m_scale, &duration));
                    else if (k == "translatex")
                        add(ReadCurves(keys, SP_TIMELINE_TRANSLATEX, b, 1, kValue, kZero, m_scale, &duration));
                    else if (k == "translatey")
                        add(ReadCurves(keys, SP_TIMELINE_TRANSLATEY, b, 1, kValue, kZero, m_scale, &duration));
                    else if (k == "scale") add(ReadCurves(keys, SP_TIMELINE_SCALE, b, 2, kXY, kOne, 1, &duration));
                    else if (k == "scalex") add(ReadCurves(keys, SP_TIMELINE_SCALEX, b, 1, kValue, kOne, 1, &duration));
                    else if (k == "scaley") add(ReadCurves(keys, SP_TIMELINE_SCALEY, b, 1, kValue, kOne, 1, &duration));
                    else if (k == "shear") add(ReadCurves(keys, SP_TIMELINE_SHEAR, b, 2, kXY, kZero, 1, &duration));
                    else if (k == "shearx") add(ReadCurves(keys, SP_TIMELINE_SHEARX, b, 1, kValue, kZero, 1, &duration));
                    else if (k == "sheary") add(ReadCurves(keys, SP_TIMELINE_SHEARY, b, 1, kValue, kZero, 1, &duration));
                    else Fail("Invalid timeline type for a bone: " + k);
                }
            }
        }
        ReadConstraintTimelines(map, add, &duration);
        if (json_object* deform = Object(map, "deform")) ReadDeforms(deform, false, add, &duration);
        if (json_object* attachments = Object(map, "attachments")) ReadDeforms(attachments, true, add, &duration);
        json_object* drawOrder = Array(map, "drawOrder");
        // Both spellings are accepted; the first is preferred when a file holds both.
        if (drawOrder == nullptr) drawOrder = Array(map, "draworder");
        if (drawOrder != nullptr) {
            auto* t = new spDrawOrderTimeline;
            t->type = SP_TIMELINE_DRAWORDER;
            add(t);
            const size_t slotCount = m_data->slots.size();
            for (size_t k = 0; k < Length(drawOrder); ++k) {
                json_object* key = At(drawOrder, k);
                CheckKeys(key, {"time", "offsets"}, "a draw-order key");
                const float time = Num(key, "time", 0);
                if (!t->times.empty() && time < t->times.back()) Fail("keys are out of time order");
                t->times.push_back(time);
                duration = std::max(duration, time);
                // Adds one order for each key, so orders and times share their index. An empty
                // order is a valid entry and stands for the setup order.
                t->orders.push_back(ReadDrawOrder(Array(key, "offsets"), slotCount));
            }
        }
        if (json_object* events = Array(map, "events")) {
            auto* t = new spEventTimeline;
            t->type = SP_TIMELINE_EVENT;
            add(t);
            for (size_t k = 0; k < Length(events); ++k) {
                json_object* key = At(events, k);
                CheckKeys(key, {"time", "name", "int", "float", "string", "volume", "balance"}, "an event key");
                const char* eventName = NeedStr(key, "name", "an event key");
                spEventData* data = spSkeletonData_findEvent(m_data, eventName);
                if (data == nullptr) Fail(std::string("Event not found: ") + eventName);
                auto* e = new spEvent;
                e->data = data;
                // Handed to the timeline before the other fields are read, so that a refused field
                // does not leave the event without an owner.
                t->events.push_back(e);
                e->time = Num(key, "time", 0);
                // What a key leaves out comes from the event's own data, which is why the defaults
                // here are not fixed numbers as they are in ReadEvents.
                e->intValue = Int(key, "int", data->intValue);
                e->floatValue = Num(key, "float", data->floatValue);
                if (const char* s = Str(key, "string")) {
                    e->stringValue = s;
                    e->hasString = true;
                } else {
                    // The flag is copied along with the text, so a key without a string is
                    // indistinguishable from one that repeats the event's.
                    e->stringValue = data->stringValue;
                    e->hasString = data->hasString;
                }
                e->volume = Num(key, "volume", data->volume);
                e->balance = Num(key, "balance", data->balance);
                // Taken for each event, since these keys need not be in time order and the last
                // one may not be the latest.
                duration = std::max(duration, e->time);
            }
            // Events are sorted here, where other timelines refuse keys out of order. The sort is
            // stable so that events at the same time keep their order in the file.
            std::stable_sort(t->events.begin(), t->events.end(),
                             [](const spEvent* a, const spEvent* b) { return a->time < b->time; });
        }
        animation->duration = duration;
    }

    // Builds a temporary array of keys whose colours are split into numbers v0, v1 and so on, then
    // passes it to ReadCurves. The time order, the curves and the duration are thereby handled in
    // one place for colours and plain values alike.
    spCurveTimeline* ReadColours(json_object* keys, spTimelineType type, int slot, bool alpha, bool twoColour,
                                 float* duration) {
        // Turned into the general curve form: the colour texts become values.
        const int light = alpha ? 4 : 3;
        // Gives 4 for rgba, 3 for rgb, 7 for rgba2 and 6 for rgb2. This is also the number of
        // curves a key with a bezier array must supply: 28 numbers for rgba2.
        const int count = twoColour ? light + 3 : light;
        static const char* const names[] = {"v0", "v1", "v2", "v3", "v4", "v5", "v6"};
        json_object* converted = json_object_new_array();
        // Released on every way out, a bad colour text included.
        struct Release {
            json_object* o;
            // Frees the temporary keys with everything added to them. The timeline returned by
            // ReadCurves holds copies of the numbers, so it does not depend on this tree.
            ~Release() { json_object_put(o); }
        } release{converted};
        for (size_t k = 0; k < Length(keys); ++k) {
            json_object* key = At(keys, k);
            CheckKeys(key, {"time", "curve", "c2", "c3", "c4", twoColour ? "light" : "color"}, "a colour key", {"dark"});
            // The check above lets "dark" through for both kinds, so the one-colour kind has to
            // refuse it separately.
            if (!twoColour && Get(key, "dark") != nullptr) Fail("Unsupported key \"dark\" in a colour key");
            json_object* c = json_object_new_object();
            json_object_array_add(converted, c);
            json_object_object_add(c, "time", json_object_new_double(Num(key, "time", 0)));
            const char* lightText = twoColour ? Str(key, "light") : Str(key, "color");
            spColor lc = lightText != nullptr ? ParseColor(lightText, alpha) : spColor{};
            const float values[7] = {lc.r, lc.g, lc.b, alpha ? lc.a : 0, 0, 0, 0};
            float all[7] = {};
            for (int v = 0; v < light; ++v) all[v] = values[v];
            if (twoColour) {
                const char* dark = Str(key, "dark");
                const spColor dc = dark != nullptr ? ParseColor(dark, false) : spColor{0, 0, 0, 1};
                // The dark colour follows straight after the light one, so it starts at index 4
                // with alpha and at 3 without. Its own alpha is not stored.
                all[light] = dc.r, all[light + 1] = dc.g, all[light + 2] = dc.b;
            }
            for (int v = 0; v < count; ++v) json_object_object_add(c, names[v], json_object_new_double(all[v]));
            // The curve, and the older form's other control values.
            for (const char* k : {"curve", "c2", "c3", "c4"})
                if (json_object* v = Get(key, k)) json_object_object_add(c, k, json_object_get(v));
        }
        // ReadCurves needs defaults, but the converted keys hold a number for each of their count
        // values, so these do not come into play.
        static const float defaults[7] = {1, 1, 1, 1, 0, 0, 0};
        return ReadCurves(converted, type, slot, count, names, defaults, 1, duration);
    }

    std::vector<int> ReadDrawOrder(json_object* offsets, size_t slotCount) {
        std::vector<int> order;
        if (offsets == nullptr) return order;  // the setup order
        // -1 marks a position that has not been given to a slot yet.
        order.assign(slotCount, -1);
        std::vector<int> unchanged;
        size_t original = 0;
        return FillDrawOrder(offsets, slotCount, order, unchanged, original);
    }

    std::vector<int> FillDrawOrder(json_object* offsets, size_t slotCount, std::vector<int>& order,
                                   std::vector<int>& unchanged, size_t& original);

    // Linked meshes wait for every skin before they take their parent's vertices.
    struct LinkedMesh {
        // Not owned: the skin that received the mesh keeps it alive.
        spMeshAttachment* mesh = nullptr;
        // parent is a key in the skin's slot map; an empty skin means the default skin.
        std::string skin, parent;
        int slotIndex = 0;
        // When false, the mesh is its own deform attachment and does not follow deforms made for
        // its parent.
        bool inheritDeform = true;
    };
    // Filled by ReadAttachment while the skins are read and emptied by ResolveLinkedMeshes.
    std::vector<LinkedMesh> m_linked;

    // Used for its attachment loader and the loader's error text; the Reader owns neither this nor
    // the skeleton data.
    spSkeletonJson* m_json;
    spSkeletonData* m_data;
    float m_scale;
};

std::vector<int> Reader::FillDrawOrder(json_object* offsets, size_t slotCount, std::vector<int>& order,
                                       std::vector<int>& unchanged, size_t& original) {
    // Places the moved slots first, then fills the gaps with the rest in setup order; order[i] is
    // the slot drawn at position i. Example with 4 slots and slot 1 moved by +2: slot 0 goes to
    // unchanged, order[3] becomes 1, slots 2 and 3 go to unchanged, and the fill gives 0, 2, 3, 1.
    for (size_t i = 0; i < Length(offsets); ++i) {
        json_object* o = At(offsets, i);
        CheckKeys(o, {"slot", "offset"}, "a draw-order offset");
        const char* slotName = NeedStr(o, "slot", "a draw-order offset");
        const int slot = spSkeletonData_findSlotIndex(m_data, slotName);
        // The offsets must list slots in rising setup order, as original only moves forward. A
        // slot named twice or out of order is below original and refused; otherwise the loop that
        // follows could not reach it.
        if (slot < 0 || size_t(slot) < original) Fail(std::string("Draw-order slot not found: ") + slotName);
        while (original != size_t(slot)) unchanged.push_back(int(original++));
        // Added as long long because an offset near the limit of int could overflow an int sum.
        // The result is then checked against both ends and against positions already taken, before
        // it is used as an index.
        const long long target = (long long)original + Int(o, "offset", 0);
        if (target < 0 || size_t(target) >= slotCount || order[size_t(target)] != -1)
            Fail("a draw-order offset leaves the slots");
        // Stepping past the moved slot keeps it out of unchanged, so each slot ends up in exactly
        // one of the two places.
        order[size_t(target)] = int(original++);
    }
    while (original < slotCount) unchanged.push_back(int(original++));
    // Runs from the last position to the first because unchanged is emptied from its back; this
    // keeps the unmoved slots in their relative order. As many positions are still free as there
    // are unmoved slots.
    for (size_t i = slotCount; i-- > 0;) {
        if (order[i] != -1) continue;
        if (unchanged.empty()) Fail("a draw order that does not hold every slot");
        order[i] = unchanged.back();
        unchanged.pop_back();
    }
    return order;
}

}  // namespace

// ---- the atlas attachment loader ----

spAttachment* spAtlasAttachmentLoader::createAttachment(spSkin*, spAttachmentType type, const char* name,
                                                        const char* path) {
    // Makes an empty attachment of the given type with its name and, for the kinds that draw an
    // image, its atlas region. ReadAttachment fills in the rest. On failure the reason is left in
    // error and nullptr is returned; nothing has been allocated at that point.
    switch (type) {
    case SP_ATTACHMENT_REGION: {
        spAtlasRegion* region = spAtlas_findRegion(atlas, path);
        if (region == nullptr) {
            error = std::string("Region not found: ") + path;
            return nullptr;
        }
        auto* a = new spRegionAttachment;
        a->name = name;
        a->type = type;
        // The region pointer is borrowed from the atlas, so the atlas has to outlive the
        // attachments made from it.
        a->rendererObject = region;
        spRegionAttachment_setRegion(a, region);
        return a;
    }
    case SP_ATTACHMENT_MESH:
    case SP_ATTACHMENT_LINKED_MESH: {
        spAtlasRegion* region = spAtlas_findRegion(atlas, path);
        if (region == nullptr) {
            error = std::string("Region not found: ") + path;
            return nullptr;
        }
        auto* a = new spMeshAttachment;
        a->name = name;
        // Linked meshes become plain meshes here, whatever type was asked for. The parent lookup
        // and the deform check in the reader compare with this type.
        a->type = SP_ATTACHMENT_MESH;
        a->region = region;
        a->rendererObject = region;
        return a;
    }
    case SP_ATTACHMENT_BOUNDING_BOX: {
        auto* a = new spBoundingBoxAttachment;
        a->name = name;
        a->type = type;
        return a;
    }
    case SP_ATTACHMENT_CLIPPING: {
        auto* a = new spClippingAttachment;
        a->name = name;
        a->type = type;
        return a;
    }
    case SP_ATTACHMENT_POINT: {
        auto* a = new spPointAttachment;
        a->name = name;
        a->type = type;
        return a;
    }
    case SP_ATTACHMENT_PATH: {
        auto* a = new spPathAttachment;
        a->name = name;
        a->type = type;
        return a;
    }
    }
    error = "Unknown attachment type";
    return nullptr;
}

spAtlasAttachmentLoader* spAtlasAttachmentLoader_create(spAtlas* atlas) { return new spAtlasAttachmentLoader(atlas); }

// Replaces null texts with empty ones, so that createAttachment can build strings from both
// without a check.
spAttachment* spAttachmentLoader_createAttachment(spAttachmentLoader* loader, spSkin* skin, spAttachmentType type,
                                                  const char* name, const char* path) {
    if (loader == nullptr) return nullptr;
    return loader->createAttachment(skin, type, name != nullptr ? name : "", path != nullptr ? path : "");
}

void spAttachmentLoader_dispose(spAttachmentLoader* loader) { delete loader; }

// ---- the JSON reader ----

spSkeletonJson* spSkeletonJson_create(spAtlas* atlas) {
    // The loader made here belongs to the reader and is freed with it by spSkeletonJson_dispose.
    auto* json = new spSkeletonJson;
    json->attachmentLoader = spAtlasAttachmentLoader_create(atlas);
    return json;
}

void spSkeletonJson_dispose(spSkeletonJson* json) {
    if (json == nullptr) return;
    // The loader goes first, while the pointer to it can still be read from json.
    spAttachmentLoader_dispose(json->attachmentLoader);
    delete json;
}

// Parses the text into a json-c tree, runs a Reader over it and returns a finished skeleton owned
// by the caller, or nullptr with the reason in json->error. A null json has no place for a message
// and just gives nullptr. The text needs no terminating zero, as its length is passed on.
spSkeletonData* spSkeletonJson_readSkeletonDataLength(spSkeletonJson* json, const char* text, size_t length) {
    if (json == nullptr) return nullptr;
    // Cleared at the start, so that a message left from an earlier file is not taken for this
    // one's after a success.
    json->error.clear();
    // json_tokener_parse_ex takes the length as an int, so a longer text has to be refused before
    // the cast.
    if (text == nullptr || length > 0x7fffffff) {
        json->error = "No skeleton text";
        return nullptr;
    }
    json_tokener* tok = json_tokener_new_ex(kJsonDepth);
    if (tok == nullptr) {
        json->error = "Out of memory";
        return nullptr;
    }
    json_object* root = json_tokener_parse_ex(tok, text, int(length));
    // Read before the tokenizer is freed, because the error state lives in it.
    enum json_tokener_error err = json_tokener_get_error(tok);
    if (err == json_tokener_continue) {
        // The whole text was read without completing a value: ends early.
        err = json_tokener_error_parse_eof;
    }
    // Both tests are needed: a text that is just null parses successfully yet gives a null root,
    // and a failed parse reports its reason through err.
    if (root == nullptr || err != json_tokener_success) {
        json->error = std::string("Invalid skeleton JSON: ") + json_tokener_error_desc(err);
        if (root != nullptr) json_object_put(root);
        json_tokener_free(tok);
        return nullptr;
    }
    json_tokener_free(tok);
    // Made only after a good parse, so the failures above have no skeleton to clean up.
    auto* data = new spSkeletonData;
    try {
        Reader reader(json, data);
        reader.Read(root);
    } catch (const ReadError& e) {
        json->error = e.what();
        // Frees what was built up to the error: bones, slots, skins, animations and the objects
        // already handed to them. The pointer is then cleared, so the function falls through to
        // the shared release of the tree and returns nullptr.
        spSkeletonData_dispose(data);
        data = nullptr;
    }
    // The tree must last until the Reader is done, because Str hands out pointers into it. It is
    // released on success and failure alike.
    json_object_put(root);
    return data;
}

spSkeletonData* spSkeletonJson_readSkeletonData(spSkeletonJson* json, const char* text) {
    // For zero-terminated text. A null text is passed on with length 0, so that the function above
    // reports it and strlen is not called on null.
    return spSkeletonJson_readSkeletonDataLength(json, text, text != nullptr ? std::strlen(text) : 0);
}
