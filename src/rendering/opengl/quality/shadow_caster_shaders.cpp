// The shadow-caster program: depth only, with the source alpha computed only
// for alpha-tested casters so cut-out texels cast no shadow.
#include "rendering/opengl/material_shader_library.hpp"
#include "rendering/opengl/quality/quality_impl.hpp"

#include <string>

namespace vrel::rendering::quality {
namespace {

// Vertex data stays in its stored X, Z, Y order; the caster exchanges it.
const char* const caster_vertex_body = R"GLSL(
attribute vec3 position;
attribute vec3 normal;
attribute vec2 uv;
attribute vec2 secondaryUV;
attribute vec4 tertiaryUV;
uniform mat4 camera;
uniform mat4 model;
uniform bool alphaTest;
uniform int technique;
uniform vec3 viewPosition;
uniform vec3 sunDirection;
uniform vec3 viewDirection;
uniform vec3 skill5;
varying vec2 uv0;
varying vec2 uv1;
varying vec3 tangentView;
varying vec3 tangentSun;
varying vec3 cubeDirection;
void main() {
    vec4 p = vec4(position.xzy, 1.0);
    gl_Position = camera * model * p;
    uv0 = uv;
    uv1 = secondaryUV;
    tangentView = vec3(0.0);
    tangentSun = vec3(0.0);
    cubeDirection = vec3(0.0);
    if (alphaTest && technique >= 1 && technique <= 9) {
        mat4 world = mat4(model[0].xzyw, model[1].xzyw, model[2].xzyw, model[3].xzyw);
        vec3 n = normal.xzy;
        vec4 unusedClip;
        vrel_normal_vertex(world, mat4(1.0), p, n, tertiaryUV.xyz, viewPosition, sunDirection, skill5, unusedClip,
                           tangentView, tangentSun);
        if (technique >= 7)
            cubeDirection = reflect(normalize(viewDirection), normalize((world * vec4(n, 0.0)).xyz));
    }
}
)GLSL";

// Computes only the alpha the colour program would produce, so a cut-out caster discards the
// texels it hides. Techniques 1 to 9 read the normal image, using its alpha as mask only for 3 and
// 6; 5 and 6 add the light image at uv1, 7 to 9 the cube image along the vertex stage's reflected
// direction, with 8 taking the car variant. Others take base alpha, the light image's alpha for 12
// and 19 (19 through textureTransform), or base at uv1 times passScale for 13 to 18, which skip
// vrelFixedTextureAlpha. Since && short-circuits, nothing is sampled when alphaTest is off.
const char* const caster_fragment_body = R"GLSL(
uniform bool alphaTest;
uniform bool textured;
uniform bool modulateDiffuse;
uniform int technique;
uniform float diffuseAlpha;
uniform float alphaReference;
uniform float reflectionWeight;
uniform vec4 sourceAmbient;
uniform vec4 skills;
uniform vec2 passScale;
uniform mat4 textureTransform;
uniform sampler2D baseImage;
uniform sampler2D normalImage;
uniform sampler2D lightImage;
uniform samplerCube cubeImage;
varying vec2 uv0;
varying vec2 uv1;
varying vec3 tangentView;
varying vec3 tangentSun;
varying vec3 cubeDirection;
float vrel_caster_alpha() {
    vec4 base = textured ? texture2D(baseImage, uv0) : vec4(1.0);
    if (technique >= 1 && technique <= 9) {
        vec4 bump = texture2D(normalImage, uv0);
        float mask = (technique == 3 || technique == 6) ? bump.a : 1.0;
        if (technique == 5 || technique == 6)
            return vrel_normal_shadow_shade(base, bump, texture2D(lightImage, uv1), tangentView, tangentSun, skills,
                                            sourceAmbient, mask).a;
        if (technique >= 7) {
            vec4 cube = textureCube(cubeImage, cubeDirection);
            if (technique == 8)
                return vrel_cube_normal_car_shade(base, cube, bump, tangentView, tangentSun, skills, sourceAmbient,
                                                  reflectionWeight).a;
            return vrel_cube_normal_shade(base, cube, bump, tangentView, tangentSun, skills, sourceAmbient,
                                          reflectionWeight).a;
        }
        return vrel_normal_shade(base, bump, tangentView, tangentSun, skills, sourceAmbient, mask).a;
    }
    float stage0 = base.a;
    if (technique == 12)
        stage0 = texture2D(lightImage, uv1).a;
    else if (technique == 19)
        stage0 = texture2D(lightImage, vrelTextureTransform(textureTransform, uv1)).a;
    else if (technique >= 13 && technique <= 18)
        stage0 = texture2D(baseImage, uv1 * passScale).a;
    if (technique >= 13 && technique <= 18) return stage0;
    return vrelFixedTextureAlpha(stage0, diffuseAlpha, modulateDiffuse);
}
void main() {
    // Equal to the reference passes, as does authored alpha above 1.
    if (alphaTest && vrel_caster_alpha() < alphaReference) discard;
    gl_FragColor = vec4(1.0);
}
)GLSL";

// The library text comes between the version line and the body because GLSL needs each helper
// declared before caster_vertex_body calls it.
const std::string shadow_vertex_text =
    std::string("#version 120\n") + vrel::rendering::normal_shader + caster_vertex_body;
// The fragment body calls helpers from both libraries, so both precede it after the version line.
const std::string shadow_fragment_text = std::string("#version 120\n") + vrel::rendering::normal_shader +
                                         vrel::rendering::fixed_shader + caster_fragment_body;

}  // namespace

// Both texts are built once during static initialization, so every call returns the same string
// and the reference stays valid for the life of the program.
const std::string& shadow_vertex() {
    return shadow_vertex_text;
}

// Pairs with shadow_vertex(): uv0, uv1, tangentView, tangentSun and cubeDirection must be declared
// alike in the two texts for the program to link.
const std::string& shadow_fragment() {
    return shadow_fragment_text;
}

}  // namespace vrel::rendering::quality
