// The nine fullscreen post programs: their entries over the post library and
// how each is assembled, linked and given its sampler units.
#include "rendering/opengl/quality/quality_impl.hpp"

#include <string>

namespace vrel::rendering::quality {

// The caller draws a quad already in clip space.
const char* const post_vertex = R"GLSL(#version 120
varying vec2 uv;
void main() {
    uv = gl_MultiTexCoord0.xy;
    gl_Position = gl_Vertex;
}
)GLSL";

// Samples unit 0 (`image`) and writes it unchanged; end_scene uses this program for the last pass,
// into the caller's saved framebuffer.
const char* const copy_main = "void main() { gl_FragColor = texture2D(image, uv); }\n";

// Adds the bloom texture on unit 4, scaled by bloomStrength, to the scene colour before tone
// mapping, and keeps the scene alpha; draw_pass sends a strength of 0 when bloom is off, so the
// sum reduces to the scene colour.
const char* const tone_map_main = R"GLSL(
void main() {
    vec4 c = texture2D(image, uv);
    vec4 b = texture2D(bloomImage, uv);
    gl_FragColor = vec4(vrel_quality_tone_map(c.rgb + b.rgb * bloomStrength, exposure, aces), c.a);
}
)GLSL";

// texel arrives from draw_pass as one over the drawable size; the source alpha is kept.
const char* const fxaa_main = R"GLSL(
void main() { gl_FragColor = vec4(vrel_quality_fxaa(image, uv, texel), texture2D(image, uv).a); }
)GLSL";

// The result is written fully opaque whatever the source alpha.
const char* const bright_main = R"GLSL(
void main() { gl_FragColor = vec4(vrel_quality_bloom_bright(texture2D(image, uv).rgb, 1.0), 1.0); }
)GLSL";

// axis is (1, 0) or (0, 1), chosen by end_scene for the two halves of the separable blur.
const char* const gaussian_main = R"GLSL(
void main() { gl_FragColor = vec4(vrel_quality_gaussian(image, uv, texel, axis), 1.0); }
)GLSL";

// The view-space normal of the depth surface from its nearer neighbours on
// each axis, so silhouettes do not bend it; encoded as n * 0.5 + 0.5.
const char* const normal_fragment = R"GLSL(
#version 120
varying vec2 uv;
uniform sampler2D depthImage;
uniform vec2 texel;
uniform mat4 inverseProjection;
vec3 vrel_normal_point(vec2 q) {
    float d = texture2D(depthImage, q).r;
    vec4 h = inverseProjection * vec4(q * 2.0 - 1.0, d * 2.0 - 1.0, 1.0);
    return h.xyz / h.w;
}
void main() {
    if (texture2D(depthImage, uv).r >= 0.999999) {
        gl_FragColor = vec4(0.5, 0.5, 1.0, 1.0);
        return;
    }
    vec3 p = vrel_normal_point(uv);
    vec3 right = vrel_normal_point(uv + vec2(texel.x, 0.0)) - p;
    vec3 left = p - vrel_normal_point(uv - vec2(texel.x, 0.0));
    vec3 up = vrel_normal_point(uv + vec2(0.0, texel.y)) - p;
    vec3 down = p - vrel_normal_point(uv - vec2(0.0, texel.y));
    vec3 dx = dot(right, right) < dot(left, left) ? right : left;
    vec3 dy = dot(up, up) < dot(down, down) ? up : down;
    vec3 n = cross(dx, dy);
    if (dot(n, n) <= 1.0e-20) {
        gl_FragColor = vec4(0.5, 0.5, 0.5, 1.0);
        return;
    }
    n = normalize(n);
    if (dot(n, -p) < 0.0) n = -n;
    gl_FragColor = vec4(n * 0.5 + 0.5, 1.0);
}
)GLSL";

// sampleCount arrives as a float uniform and is converted here with int(); the occlusion is
// written to all three channels, and later passes read its red channel.
const char* const ssao_main = R"GLSL(
void main() {
    float a = vrel_quality_ssao(depthImage, normalImage, uv, texel, projection, inverseProjection, vec2(2.0, -1.0),
                                1.0, radius, bias, int(sampleCount));
    gl_FragColor = vec4(a, a, a, 1.0);
}
)GLSL";

// The sixth-from-last argument is max(radius * 0.1, 0.001), so a radius of 0.5 gives 0.05 and a
// zero radius still gives 0.001.
const char* const bilateral_main = R"GLSL(
void main() {
    float a = vrel_quality_ao_bilateral(image, depthImage, normalImage, uv, texel, axis, inverseProjection,
                                        vec2(2.0, -1.0), 1.0, max(radius * 0.1, 0.001), 0.8);
    gl_FragColor = vec4(a, a, a, 1.0);
}
)GLSL";

// Darkens the colour by the red channel of the occlusion on unit 3 and keeps its alpha.
const char* const ao_apply_main = R"GLSL(
void main() {
    vec4 c = texture2D(image, uv);
    gl_FragColor = vec4(c.rgb * texture2D(aoImage, uv).r, c.a);
}
)GLSL";

namespace {

// Every entry assembled by post() sees all these uniforms; one its code does not use can be
// inactive, and then its location comes back -1, which draw_pass checks before setting it.
constexpr const char* post_declarations =
    "varying vec2 uv; uniform sampler2D image; uniform sampler2D depthImage; uniform sampler2D normalImage; "
    "uniform sampler2D aoImage; uniform sampler2D bloomImage; uniform vec2 texel; uniform vec2 axis; "
    "uniform mat4 projection; uniform mat4 inverseProjection; uniform float exposure; uniform float aces; "
    "uniform float bloomStrength; uniform float radius; uniform float bias; uniform float sampleCount;\n";

// The index of each name is its texture unit; end_scene binds depth on unit 1, normals on 2,
// occlusion on 3 and bloom on 4 to match.
constexpr const char* sampler_names[5] = {"image", "depthImage", "normalImage", "aoImage", "bloomImage"};

}  // namespace

// The fragment source is the version line, then the library when asked for, then the shared
// declarations, then the entry, which needs both of the parts before it.
PostProgram OpenGLQuality::Impl::post(const char* fragment_main, bool with_library) {
    std::string fragment = "#version 120\n";
    if (with_library) fragment += post_shader;
    fragment += post_declarations;
    fragment += fragment_main;
    PostProgram p;
    p.program = link(post_vertex, fragment.c_str());
    // A failed link returns program 0 with every location still -1; callers test `program` to
    // tell.
    if (p.program == 0) return p;
    p.texel = gl.glGetUniformLocation(p.program, "texel");
    p.axis = gl.glGetUniformLocation(p.program, "axis");
    p.projection = gl.glGetUniformLocation(p.program, "projection");
    p.inverse_projection = gl.glGetUniformLocation(p.program, "inverseProjection");
    p.exposure = gl.glGetUniformLocation(p.program, "exposure");
    p.aces = gl.glGetUniformLocation(p.program, "aces");
    p.bloom_strength = gl.glGetUniformLocation(p.program, "bloomStrength");
    p.radius = gl.glGetUniformLocation(p.program, "radius");
    p.bias = gl.glGetUniformLocation(p.program, "bias");
    p.sample_count = gl.glGetUniformLocation(p.program, "sampleCount");
    // glUniform1i sets the program in use, so the program is bound first and stays bound
    // afterwards; a sampler the program does not use has location -1, and setting it is ignored.
    gl.glUseProgram(p.program);
    for (GLint unit = 0; unit < 5; ++unit)
        gl.glUniform1i(gl.glGetUniformLocation(p.program, sampler_names[unit]), unit);
    return p;
}

}  // namespace vrel::rendering::quality
