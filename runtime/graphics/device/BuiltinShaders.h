// The four built-in programs in GLSL 4.50: stride 16 (position, colour),
// stride 24 (with texture coordinates), stride 36 unlit and stride 36 lit
// (with normals). They read the state cache's uniform blocks: the transforms
// at binding 0, the vertex material at 1, the lights at 2 and the pixel
// material at 8; the textured ones sample unit 0. Each has a second, plain
// form whose pixel stage leaves out the alpha test and the fog.
#pragma once

enum BuiltinProgram : int {
    eBuiltin_Stride16 = 0,
    eBuiltin_Stride24 = 1,
    eBuiltin_Stride36 = 2,
    eBuiltin_Stride36Lit = 3,
    eBuiltin_Count = 4,
};

// Attribute locations shared by the built-in programs and their layouts.
enum : int {
    eAttrib_Position = 0,
    eAttrib_Colour = 1,
    eAttrib_TexCoord = 2,
    eAttrib_Normal = 3,
};

// GLSL 4.50 sources of one program.
const char* BuiltinShader_VertexSource(int program);
const char* BuiltinShader_PixelSource(int program);
// The program's pixel stage for draws with neither the alpha test nor fog:
// the same colour without the test and the blend those states switch on.
const char* BuiltinShader_PixelSourcePlain(int program);
// The program's name ("stride16", "stride24", "stride36", "stride36lit").
const char* BuiltinShader_Name(int program);
