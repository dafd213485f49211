// A fixture for the surface, sprite-asset, font and texture builtins: the
// sprite fixture (job workers, the offscreen device, a temporary game folder
// and save area), a clean drawing state, and only the builtin families these
// tests call registered, called by name as compiled code calls them.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/ErrorReport.h"
#include "functions/Function/Function_DrawSprite.h"
#include "functions/Function/Function_DrawState.h"
#include "functions/Function/Function_Resource.h"
#include "functions/Function/Function_Shapes.h"
#include "functions/Function/Function_Surface.h"
#include "functions/Function/Osprel_Functions.h"
#include "script/Code_Function.h"
#include "support/BuiltinCalls.h"
#include "support/SpriteFixture.h"
#include "support/SurfaceFixture.h"

// Every builtin a registrar adds, in order, with its registered argument count.
inline std::vector<std::pair<std::string, int>> RegisteredBy(void (*registrar)()) {
    Function_FreeAll();
    registrar();
    std::vector<std::pair<std::string, int>> out;
    for (int i = 0; i < g_BuiltinFunctionTable.count; ++i)
        out.emplace_back(g_BuiltinFunctionTable.entries[i].name, g_BuiltinFunctionTable.entries[i].argc);
    return out;
}

class ResourceBuiltinsTest : public SpriteFixture, public BuiltinCalls {
protected:
    void SetUp() override {
        SpriteFixture::SetUp();
        if (HasFatalFailure()) return;
        gpu_test::ResetSurfaceDrawing();
        RegisterAll();
    }
    void TearDown() override {
        Error_SetSuppressed(false);
        GR_Surface_ResetForTest();
        // Textures go while the data file they may point into is still loaded.
        Sprite_Init();
        gpu_test::ReleaseDrawing();
        SpriteFixture::TearDown();
        Function_FreeAll();
        g_GameDataFile.layerMode = false;
    }
    // The families again (after the layer format changed, say).
    static void RegisterAll() {
        Function_FreeAll();
        InitDrawStateFunctions();
        InitShapeFunctions();
        InitDrawSpriteFunctions();
        InitSurfaceFunctions();
        InitResourceFunctions();
        InitTilesetFunctions();
        InitPlatformFunctions();
    }
    double N(const RValue& v) { return v.Kind() == VALUE_NUMBER ? v.real : -12345.0; }
    double CallN(const char* name, std::initializer_list<RValue> args = {}) { return N(Call(name, args)); }
    static std::string TextOf(const RValue& v) {
        return v.Kind() == VALUE_STRING && v.str != nullptr && v.str->text != nullptr ? v.str->text : "<not text>";
    }
    const std::string& Log() const { return log_.text; }
    void ClearLog() { log_.text.clear(); }
};
