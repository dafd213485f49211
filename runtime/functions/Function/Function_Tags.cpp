// The asset tag builtins of the "Resource.." family: adding, removing,
// clearing, testing and listing an asset's tags, and finding the assets that
// carry given tags (shell/TagManager.h).
#include "functions/Function/Function_Tags.h"

#include <cstdint>
#include <vector>

#include "core/Array.h"
#include "core/Console.h"
#include "core/Fetch.h"
#include "functions/Function/Function_Assets.h"
#include "functions/Function/Function_Window.h"
#include "shell/TagManager.h"
#include "script/Code_Function.h"
#include "script/Error.h"

namespace {

bool IsString(const RValue& v) { return (v.kind & VALUE_KIND_MASK) == VALUE_STRING; }

// The asset of a tag builtin: a name (looked up among every kind), or an
// index with the type argument at typeArg. A number without the type raises
// "<label>() - asset type argument is required".
bool AssetArg(int argc, const RValue* args, int typeArg, const char* label, int32_t* index, int32_t* type) {
    if (IsString(args[0])) {
        AssetType found = ASSET_NONE;
        *index = Asset_FindByName(ZVGS(args, 0), &found);
        *type = *index >= 0 ? static_cast<int32_t>(found) : -1;
        return true;
    }
    if (argc <= typeArg) {
        Error_Raise("%s() - asset type argument is required", label);
        return false;
    }
    *index = ZVGI32(args, 0);
    *type = ZVGI32(args, typeArg);
    return true;
}

// The texts of a tags argument: one string, or the string elements of an
// array (other elements skipped). Anything else writes its line on the debug
// console and ends the builtin.
bool TagArgs(const RValue* args, int arg, const char* label, std::vector<const char*>* out) {
    const RValue& v = args[arg];
    if (IsString(v)) {
        out->push_back(ZVGS(args, arg));
        return true;
    }
    if ((v.kind & VALUE_KIND_MASK) == VALUE_ARRAY) {
        const RefDynamicArrayOfRValue* array = v.arr;
        if (array == nullptr || array->items == nullptr) {
            DebugConsole->Output("%s: array parameter %d invalid\n", label, arg + 1);
            return false;
        }
        for (int32_t i = 0; i < array->length; ++i)
            if (array->items[i].kind == VALUE_STRING) out->push_back(ZVGS(array->items, i));
        return true;
    }
    DebugConsole->Output("%s: parameter %d should be string or array of strings\n", label, arg + 1);
    return false;
}

bool CountIn(int argc, int low, int high, const char* label) {
    if (argc >= low && argc <= high) return true;
    Error_Raise("%s() - wrong number of arguments", label);
    return false;
}

void SetYesNo(RValue& result, bool yes) { Builtin_SetNumber(result, yes ? 1.0 : 0.0); }

void SetTextArray(RValue& result, const std::vector<const char*>& texts) {
    const std::vector<double> zeros(texts.size(), 0.0);
    RValue_SetMixedArray(&result, static_cast<int>(texts.size()), zeros.data(), texts.data());
}

// The add, remove and two has builtins: (asset, tags[, type]).
template <class Operation>
void AssetAndTags(RValue& result, int argc, RValue* args, const char* label, const char* listLabel, Operation op) {
    Builtin_SetNumber(result, 0.0);
    if (!CountIn(argc, 2, 3, label)) return;
    int32_t index = -1, type = -1;
    if (!AssetArg(argc, args, 2, label, &index, &type)) return;
    std::vector<const char*> tags;
    if (!TagArgs(args, 1, listLabel, &tags)) return;
    SetYesNo(result, op(index, type, std::move(tags)));
}

TW_BUILTIN(F_asset_add_tags) {
    AssetAndTags(result, argc, args, "asset_add_tags", "asset_add_tags", TagManager::AddAssetTags);
}
TW_BUILTIN(F_asset_remove_tags) {
    AssetAndTags(result, argc, args, "asset_remove_tags", "asset_remove_tags", TagManager::RemoveAssetTags);
}
TW_BUILTIN(F_asset_has_tags) {
    AssetAndTags(result, argc, args, "asset_has_tag", "asset_has_tag",
                 [](int32_t index, int32_t type, std::vector<const char*> tags) {
                     return TagManager::AssetHasTags(index, type, std::move(tags), true);
                 });
}
TW_BUILTIN(F_asset_has_any_tag) {
    AssetAndTags(result, argc, args, "asset_has_any_tag", "asset_has_tag",
                 [](int32_t index, int32_t type, std::vector<const char*> tags) {
                     return TagManager::AssetHasTags(index, type, std::move(tags), false);
                 });
}

TW_BUILTIN(F_asset_clear_tags) {
    Builtin_SetNumber(result, 0.0);
    if (!CountIn(argc, 1, 2, "asset_clear_tags")) return;
    int32_t index = -1, type = -1;
    if (!AssetArg(argc, args, 1, "asset_clear_tags", &index, &type)) return;
    SetYesNo(result, TagManager::ClearAssetTags(index, type));
}

TW_BUILTIN(F_asset_get_tags) {
    SetTextArray(result, std::vector<const char*>());
    if (!CountIn(argc, 1, 2, "asset_get_tags")) return;
    int32_t index = -1, type = -1;
    if (!AssetArg(argc, args, 1, "asset_get_tags", &index, &type)) return;
    SetTextArray(result, TagManager::GetAssetTags(index, type));
}

TW_BUILTIN(F_tag_get_asset_ids) {
    SetTextArray(result, std::vector<const char*>());
    if (!CountIn(argc, 2, 2, "tag_get_asset_ids")) return;
    std::vector<const char*> tags;
    if (!TagArgs(args, 0, "tag_get_asset_ids", &tags)) return;
    std::vector<double> ids;
    for (const TagManager::TaggedAsset& a : TagManager::FindAssetsWithTags(std::move(tags), ZVGI32(args, 1)))
        ids.push_back(a.index);
    RValue_SetRealArray(&result, static_cast<int>(ids.size()), ids.data());
}

TW_BUILTIN(F_tag_get_assets) {
    SetTextArray(result, std::vector<const char*>());
    if (!CountIn(argc, 1, 1, "tag_get_assets")) return;
    std::vector<const char*> tags;
    if (!TagArgs(args, 0, "tag_get_assets", &tags)) return;
    // Assets without a name here (gone, or a kind with no names) are left out.
    std::vector<const char*> names;
    for (const TagManager::TaggedAsset& a : TagManager::FindAssetsWithTags(std::move(tags), -1))
        if (const char* name = Asset_GetName(a.index, a.type)) names.push_back(name);
    SetTextArray(result, names);
}

}  // namespace

void InitTagFunctions() {
    Function_Add("asset_add_tags", F_asset_add_tags, 2, 0);
    Function_Add("asset_remove_tags", F_asset_remove_tags, 2, 0);
    Function_Add("asset_has_tags", F_asset_has_tags, 2, 0);
    Function_Add("asset_has_any_tag", F_asset_has_any_tag, 2, 0);
    Function_Add("asset_clear_tags", F_asset_clear_tags, 1, 0);
    Function_Add("asset_get_tags", F_asset_get_tags, 1, 0);
    Function_Add("tag_get_asset_ids", F_tag_get_asset_ids, 2, 0);
    Function_Add("tag_get_assets", F_tag_get_assets, 1, 0);
}
