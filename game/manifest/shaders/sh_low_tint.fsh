#version 450 core
// Low-phase tint of a weakened boss: the sprite's colour with green at 55 %
// and blue at 35 %, an angry orange cast. Alpha stays the sprite's own.
layout(binding = 0) uniform sampler2D tw_BaseTexture;
in vec4 v_colour;
in vec2 v_texcoord;
out vec4 frag;
void main() {
    vec4 c = v_colour * texture(tw_BaseTexture, v_texcoord);
    frag = vec4(c.r, c.g * 0.55, c.b * 0.35, c.a);
}
