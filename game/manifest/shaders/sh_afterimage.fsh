#version 450 core
// After-image of a dashing player: a flat light-blue silhouette in the
// sprite's shape; the texel alpha times the draw alpha lets it fade out.
layout(binding = 0) uniform sampler2D tw_BaseTexture;
in vec4 v_colour;
in vec2 v_texcoord;
out vec4 frag;
void main() {
    float a = v_colour.a * texture(tw_BaseTexture, v_texcoord).a;
    frag = vec4(0.45, 0.65, 1.0, a);
}
