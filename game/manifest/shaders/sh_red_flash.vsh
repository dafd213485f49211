#version 450 core
// Sprite vertex: texture coordinate and colour passed on, the position moved
// by the world-view-projection matrix the draw pipeline supplies (row-major,
// so the position multiplies as a row vector).
layout(std140, binding = 0) uniform Matrices { mat4 tw_Matrices[5]; };
layout(location = 0) in vec3 in_Position;
layout(location = 1) in vec4 in_Colour;
layout(location = 2) in vec2 in_TextureCoord;
out vec4 v_colour;
out vec2 v_texcoord;
void main() {
    v_colour = in_Colour;
    v_texcoord = in_TextureCoord;
    gl_Position = vec4(in_Position, 1.0) * tw_Matrices[4];
}
