// Writes the FEDS chunk: one record per effect, the offsets of its name and
// of its description's JSON text, and reads the manifest's "effects" array.
#include <json-c/json.h>

#include "datawriter/DataWriter.h"

namespace twdata {

void AddEffects(Writer& w, const std::vector<Effect>& effects) {
  Payload& p = w.AddRawChunk("FEDS");
  const uint32_t count = uint32_t(effects.size());
  p.U32(1).U32(count);
  const Mark start = p.Here();
  for (uint32_t i = 0; i < count; ++i) p.Offset(Mark{start.payload, start.pos + 4 * count + 8 * i});
  for (const Effect& e : effects) {
    p.Text(w.AddUnlistedString(e.name));
    p.Text(w.AddUnlistedString(e.json));
  }
}

bool AddEffectsFromManifest(Writer& w, const void* jsonArray, std::string* error) {
  auto* arr = static_cast<json_object*>(const_cast<void*>(jsonArray));
  auto fail = [&](const std::string& at, const std::string& why) {
    if (error) *error = at + ": " + why;
    return false;
  };
  if (!json_object_is_type(arr, json_type_array)) return fail("effects", "not an array");
  std::vector<Effect> effects;
  for (size_t i = 0; i < json_object_array_length(arr); ++i) {
    const std::string at = "effects[" + std::to_string(i) + "]";
    json_object* e = json_object_array_get_idx(arr, i);
    json_object* name = nullptr;
    json_object* info = nullptr;
    if (!json_object_is_type(e, json_type_object)) return fail(at, "not an object");
    if (!json_object_object_get_ex(e, "name", &name) || !json_object_is_type(name, json_type_string))
      return fail(at + ".name", "not a text");
    if (!json_object_object_get_ex(e, "info", &info)) return fail(at + ".info", "missing");
    Effect effect;
    effect.name = json_object_get_string(name);
    // A text is written as it stands (it need not be valid JSON); anything
    // else is written as its JSON form.
    if (json_object_is_type(info, json_type_string))
      effect.json.assign(json_object_get_string(info), size_t(json_object_get_string_len(info)));
    else
      effect.json = json_object_to_json_string_ext(info, JSON_C_TO_STRING_PLAIN);
    effects.push_back(std::move(effect));
  }
  AddEffects(w, effects);
  return true;
}

}  // namespace twdata
