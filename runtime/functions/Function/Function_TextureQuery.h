// The texture, sprite, tileset and font query builtins: texture handles and
// UV rectangles, information structs of sprites (with their frames, skeleton
// data and sequence keys) and fonts (with their glyphs and kerning), glyph
// caching, signed-distance-field settings of run-time fonts, the global
// texture scale, texture preloading, and text measuring with the current
// font. Texture handles that are not table indices are looked up among the
// page entries the runtime holds before they are read. Main thread only.
#pragma once

// Registers them in the graphics family (after the window builtins).
void InitTextureQueryFunctions();
// tileset_get_texture and tileset_get_uvs, which the layer family registers.
void InitTilesetTextureFunctions();
