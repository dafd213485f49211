// The asset tag builtins (asset_add_tags, asset_remove_tags, asset_has_tags,
// asset_has_any_tag, asset_clear_tags, asset_get_tags, tag_get_asset_ids,
// tag_get_assets) and their registrar.
#pragma once

// Registers the tag builtins (the resource family, after the asset builtins).
void InitTagFunctions();
