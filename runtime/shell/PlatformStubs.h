// Builtins of other platforms' store shells (Windows 8 live tiles, app bar,
// sharing, settings charm and search; the universal platform's tiles and app
// bar): registered so that scripts calling them resolve; each returns 0 and
// writes one line to the debug console.
#pragma once

class CInstance;
struct RValue;

void Platform_Win8Stub(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void Platform_UwpStub(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Registers every stub name (the platform family's registrar).
void Platform_RegisterStubs();
