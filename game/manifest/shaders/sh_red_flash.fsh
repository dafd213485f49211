#version 450 core
// Hit flash of an enemy: red at full strength, green and blue of the sprite
// kept at a quarter so its shading still shows. Alpha stays the sprite's own.
layout(binding = 0) uniform sampler2D tw_BaseTexture;
in vec4 v_colour;
in vec2 v_texcoord;
out vec4 frag;
void main() {
    vec4 c = v_colour * texture(tw_BaseTexture, v_texcoord);
    frag = vec4(1.0, c.g * 0.25, c.b * 0.25, c.a);
}
