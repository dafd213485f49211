// The builtin families' registrars, added in their fixed order when the
// runner asks for them (Runner_AddBuiltinRegistrars, through g_runnerHooks),
// and the other hooks of the runner, the global builtin variables and the
// layer builtins into the functions layer.
#include "functions/Function/Function_Registrars.h"

#include "data/Function_DS.h"
#include "data/Json.h"
#include "data/buffer/Buffer_Table.h"
#include "functions/Function/Function_Assets.h"
#include "functions/Function/Function_Date.h"
#include "functions/Function/Function_DrawSprite.h"
#include "functions/Function/Function_DrawState.h"
#include "functions/Function/Function_File.h"
#include "functions/Function/Function_Game.h"
#include "functions/Function/Function_Gamepad.h"
#include "functions/Function/Function_Interaction.h"
#include "functions/Function/Function_Math.h"
#include "functions/Function/Function_Misc.h"
#include "functions/Function/Function_Network.h"
#include "functions/Function/Function_Particles.h"
#include "functions/Function/Function_Resource.h"
#include "functions/Function/Function_Rollback.h"
#include "functions/Function/Function_Runtime.h"
#include "functions/Function/Function_Sequence.h"
#include "functions/Function/Function_Shapes.h"
#include "functions/Function/Function_Skeleton.h"
#include "functions/Function/Function_Sound.h"
#include "functions/Function/Function_Surface.h"
#include "functions/Function/Function_Tags.h"
#include "functions/Function/Function_TextureQuery.h"
#include "functions/Function/Function_Time.h"
#include "functions/Function/Function_Window.h"
#include "functions/Function/Osprel_Functions.h"
#include "graphics/room/Room_LayerBuiltins.h"
#include "graphics/room/Room_SequenceBuiltins.h"
#include "graphics/shader/ShaderBuiltins.h"
#include "graphics/view/CameraBuiltins.h"
#include "graphics/view/Matrix.h"
#include "graphics/view/VertexBuffer.h"
#include "script/Code_Function.h"
#include "script/LanguageSupport.h"
#include "shell/PlatformStubs.h"
#include "shell/Runner.h"
#include "shell/input/IO_Input.h"
#include "shell/wallpaper/Wallpaper.h"
#include "world/BuiltinVars.h"
#include "functions/Physics_Hooks.h"

// Hands over one function per group of builtins; the functions passed here do not run at this
// point. The number after the family is the place within that family, and it does not follow the
// order of the calls: MISC 1 is added before MISC 0, and GRAPHIC 5 before GRAPHIC 1. A new
// registrar needs a number that its family does not use yet.
void Function_AddBuiltinRegistrars() {
    // The platform family's own builtins come before the language-support ones.
    Function_AddRegistrar(FUNCTION_FAMILY_OSPREL, -1, InitPlatformFunctions);
    Function_AddRegistrar(FUNCTION_FAMILY_OSPREL, 0, InitLanguageSupportFunctions);
    Function_AddRegistrar(FUNCTION_FAMILY_OSPREL, 1, Platform_RegisterStubs);
    Function_AddRegistrar(FUNCTION_FAMILY_MISC, 1, Wallpaper_RegisterBuiltins);
    Function_AddRegistrar(FUNCTION_FAMILY_GAME, 0, InitGameFunctions);
    Function_AddRegistrar(FUNCTION_FAMILY_MATH, 0, InitMathFunctions);
    Function_AddRegistrar(FUNCTION_FAMILY_MISC, 0, InitMiscFunctions);
    Function_AddRegistrar(FUNCTION_FAMILY_TIME, 0, InitTimeSourceFunctions);
    Function_AddRegistrar(FUNCTION_FAMILY_DS, 0, InitDSFunctions);
    Function_AddRegistrar(FUNCTION_FAMILY_SOUND, 0, InitSoundFunctions);
    Function_AddRegistrar(FUNCTION_FAMILY_PHYSICS, 0, InitPhysicsFunctions);
    // This registrar and InitResourceFunctions ask GameData_IsLayerMode which builtins to add, so
    // the game's mode has to be settled before the registrars run.
    Function_AddRegistrar(FUNCTION_FAMILY_PARTICLE, 0, Particles_RegisterFunctions);
    Function_AddRegistrar(FUNCTION_FAMILY_FILE, 0, InitFileFunctions);
    Function_AddRegistrar(FUNCTION_FAMILY_FILE, 1, InitJsonFunctions);
    Function_AddRegistrar(FUNCTION_FAMILY_BUFFERS, 0, InitBufferFunctions);
    Function_AddRegistrar(FUNCTION_FAMILY_NETWORKING, 0, InitNetworkingFunctions);
    Function_AddRegistrar(FUNCTION_FAMILY_NETWORKING, 1, InitHttpFunctions);
    Function_AddRegistrar(FUNCTION_FAMILY_MULTIPLAYER, 0, Rollback_RegisterFunctions);
    Function_AddRegistrar(FUNCTION_FAMILY_BUFFERS, 1, InitVertexBufferFunctions);
    Function_AddRegistrar(FUNCTION_FAMILY_INTERACTION, 0, InitInteractionFunctions);
    // Unlike the lines around it, this is a direct call: the input code adds its own registrars at
    // this point in the sequence.
    IO_AddBuiltinRegistrars();
    Function_AddRegistrar(FUNCTION_FAMILY_3D, 0, InitMatrixFunctions);
    Function_AddRegistrar(FUNCTION_FAMILY_3D, 1, InitCameraFunctions);
    Function_AddRegistrar(FUNCTION_FAMILY_GRAPHIC, 0, InitDrawStateFunctions);
    Function_AddRegistrar(FUNCTION_FAMILY_GRAPHIC, 5, InitShapeFunctions);
    Function_AddRegistrar(FUNCTION_FAMILY_SHADERS, 0, InitShaderFunctions);
    Function_AddRegistrar(FUNCTION_FAMILY_GRAPHIC, 1, InitDrawSpriteFunctions);
    Function_AddRegistrar(FUNCTION_FAMILY_GRAPHIC, 2, InitSurfaceFunctions);
    Function_AddRegistrar(FUNCTION_FAMILY_GRAPHIC, 3, InitWindowFunctions);
    Function_AddRegistrar(FUNCTION_FAMILY_GRAPHIC, 4, InitTextureQueryFunctions);
    Function_AddRegistrar(FUNCTION_FAMILY_GRAPHIC, 6, InitSkeletonFunctions);
    Function_AddRegistrar(FUNCTION_FAMILY_RESOURCE, 0, InitResourceFunctions);
    Function_AddRegistrar(FUNCTION_FAMILY_GAMEPAD, 0, Gamepad_RegisterFunctions);
    Function_AddRegistrar(FUNCTION_FAMILY_OSPREL, 2, InitLayerFunctions);
    // After the sprite asset builtins of the family.
    Function_AddRegistrar(FUNCTION_FAMILY_RESOURCE, 1, InitAssetFunctions);
    // The sequence, curve and effect asset builtins follow the asset builtins;
    // the sequence element builtins follow the other layer builtins.
    Function_AddRegistrar(FUNCTION_FAMILY_RESOURCE, 2, InitSequenceAssetFunctions);
    Function_AddRegistrar(FUNCTION_FAMILY_RESOURCE, 3, InitTagFunctions);
    // Place 4 comes after InitLayerFunctions, which has place 2 in the same family.
    Function_AddRegistrar(FUNCTION_FAMILY_OSPREL, 4, InitSequenceElementFunctions);
}

namespace {

// The tileset queries, registered with the layer builtins.
void AddTilesetFunctions() {
    // The hook holds a single function pointer, so the two tileset initialisers are joined in one
    // function. They reach the function table through g_layerBuiltinHooks and have no registrar in
    // the list above.
    InitTilesetFunctions();
    InitTilesetTextureFunctions();
}

// Stores function pointers in the hook structures of lower layers, which can then call up into
// this one without including its headers. Nothing is registered here; that happens when the runner
// calls addBuiltinRegistrars. The return value exists so that the initialiser of a global can make
// the call.
bool InstallRunnerHooks() {
    g_runnerHooks.addBuiltinRegistrars = Function_AddBuiltinRegistrars;
    g_runnerHooks.shutdownFiles = File_ShutdownFiles;
    g_builtinVarHooks.currentTime = Date_CurrentTime;
    g_builtinVarHooks.addRollbackVariables = Rollback_RegisterVariables;
    g_layerBuiltinHooks.addTilesetFunctions = AddTilesetFunctions;
    return true;
}

}  // namespace

extern "C" {
// Named by the runtime library's link interface (-u) so this file is linked.
extern const bool tw_runner_registrar_hooks;
// Initialising this constant runs InstallRunnerHooks during program start, before main. A const at
// namespace scope would normally have internal linkage; the extern declaration above gives it
// external linkage, and extern "C" keeps its name plain, so the linker option can refer to it. If
// the object file were not linked, the hooks would stay unset.
const bool tw_runner_registrar_hooks = InstallRunnerHooks();
}
