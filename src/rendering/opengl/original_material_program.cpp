/*
 * Compiles and links one GLSL 1.20 program per technique, enhanced switch and overlay setting, and
 * caches the uniform locations that frame and draw binding use. build_variant joins a header of
 * defines, the shared shader libraries and the two mains, and links them with the five scene
 * attributes. It then looks up by name the plain uniforms, the eight lights, the lighting block
 * and the quality uniforms, storing each location in the variant's arrays. The constructor builds
 * only variant 0 (technique 0, both switches off), and the destructor deletes each variant that
 * holds a program.
 */
#include "rendering/opengl/original_material_program.hpp"

#include "rendering/opengl/inspection_shader.hpp"
#include "rendering/opengl/material_shader_library.hpp"
#include "rendering/opengl/original_material_shaders.hpp"

#include <stdexcept>
#include <string>

namespace vrel::rendering::opengl {
namespace {

// The plain uniforms in their lookup order; the samplers are the last six.
constexpr std::array<const char*, 30> plain_uniform_names{
    "technique",        "nativeModel",        "shaderWorld",   "shaderWvp",      "worldToView",     "viewPosition",
    "viewDirection",    "sunDirection",       "sourceAmbient", "skill1",         "skill5",          "reflectionWeight",
    "textureTransform", "textureFactorAlpha", "bumpMatrix",    "inspectionTint", "inspectionImage", "fixedNormalMatrix",
    "textured",         "fixedAlphaModulate", "passIndex",     "passScale",      "overlayMode",     "overlayReference",
    "baseImage",        "normalImage",        "lightImage",    "cubeImage",      "bumpImage",       "terrainImage",
};
// Index of baseImage; entries 24 to 29 are the six samplers that build_variant binds to texture
// units 0 to 5.
constexpr std::size_t first_sampler = 24;

// Members looked up for each of the eight lights, stored at light * 7 + member, so light 2's
// positionRange lands at 17 of the 56 slots.
constexpr std::array<const char*, 7> light_member_names{
    "diffuse", "specular", "ambient", "positionRange", "directionType", "attenuationFalloff", "coneEnabled"};
constexpr std::array<const char*, 13> lighting_member_names{
    "worldToView", "viewPosition", "globalAmbient",  "fogColor", "fogParams", "diffuse", "ambient",
    "specular",    "emissive",     "materialParams", "controls", "status",    "options"};

// Sized to qm_first_cascade (17), so these names fill quality locations 0 to 16 and the
// per-cascade names start at 17.
constexpr std::array<const char*, QualityMaterialUniforms::qm_first_cascade> quality_uniform_names{
    "qmEnhanced",        "qmHdr",          "qmPbr",       "qmNormal",       "qmDirectKnown",  "qmViewKnown",
    "qmNormalAlphaMask", "qmMetallic",     "qmRoughness", "qmReflectivity", "qmViewPosition", "qmSunDirection",
    "qmShadowAtlas",     "qmCascadeCount", "qmSplits",    "qmViewDepthRow", "qmAtlasTexel"};

// The five attribute locations the scene's vertex buffers are bound to.
constexpr std::array<const char*, 5> attribute_names{"position", "uv", "normal", "secondaryUV", "tertiaryUV"};

// Deletes its shader when build_variant leaves, either after a successful link or when a later
// compile, the program allocation or the link throws.
struct ShaderGuard {
    InspectionGL& gl;
    GLuint shader = 0;
    ~ShaderGuard() {
        if (shader != 0) gl.glDeleteShader(shader);
    }
};

}  // namespace

// Built once, on the first call, as a function-local static; the adapter comes after the two
// libraries because it calls their vrel_quality_ functions.
const std::string& quality_material_glsl() {
    static const std::string text =
        std::string(quality::pbr_shader) + quality::shadow_shader + quality_material_adapter;
    return text;
}

// Reserves 80 slots (20 techniques times the four enhanced and overlay combinations) but builds
// only technique 0 with both switches off.
OriginalMaterialProgram::OriginalMaterialProgram(InspectionGL& gl) : gl_(gl), variants_(technique_count * 4) {
    build_variant(variants_[0], 0, false, false);
    quality_.available = true;
}

void OriginalMaterialProgram::build_variant(Variant& variant, std::uint32_t technique, bool enhanced, bool overlay) {
    // VREL_ENHANCED expands to a GLSL bool literal and VREL_OVERLAY to an int, matching the const
    // declarations in the shader texts; technique 7, enhanced, no overlay gives the defines 7,
    // true and 0.
    const std::string header = "#version 120\n#define VREL_TECHNIQUE " + std::to_string(technique) +
                               "\n#define VREL_ENHANCED " + (enhanced ? "true" : "false") + "\n#define VREL_OVERLAY " +
                               (overlay ? "1" : "0") + "\n";
    const std::string libraries = header + normal_shader + fixed_shader + source_lighting_shader;
    const std::string vertex_source = libraries + original_material_vertex_main;
    // Only the fragment stage gets the quality text, placed before the fragment main that calls
    // vrel_apply_quality.
    const std::string fragment_source = libraries + quality_material_glsl() + original_material_fragment_main;
    ShaderGuard vertex{gl_, 0};
    ShaderGuard fragment{gl_, 0};
    vertex.shader = compile_inspection_shader(gl_, GL_VERTEX_SHADER, vertex_source.c_str());
    fragment.shader = compile_inspection_shader(gl_, GL_FRAGMENT_SHADER, fragment_source.c_str());
    // Created after both compiles, so the catch below only has the program to clean up.
    const GLuint program = gl_.glCreateProgram();
    if (program == 0) throw std::runtime_error("OpenGL could not allocate original material program");
    try {
        link_inspection_program(gl_, program, vertex.shader, fragment.shader, attribute_names,
                                "Original OpenGL material shader link");
        // Names the compiler drops for this technique come back as -1, which later glUniform calls
        // ignore.
        for (std::size_t i = 0; i < plain_uniform_names.size(); ++i)
            variant.uniforms[i] = gl_.glGetUniformLocation(program, plain_uniform_names[i]);
        for (std::size_t light = 0; light < 8; ++light)
            for (std::size_t member = 0; member < light_member_names.size(); ++member) {
                const std::string name =
                    "sourceLighting.lights[" + std::to_string(light) + "]." + light_member_names[member];
                variant.light_members[light * light_member_names.size() + member] =
                    gl_.glGetUniformLocation(program, name.c_str());
            }
        for (std::size_t i = 0; i < lighting_member_names.size(); ++i)
            variant.lighting_members[i] =
                gl_.glGetUniformLocation(program, (std::string("sourceLighting.") + lighting_member_names[i]).c_str());
        for (std::size_t i = 0; i < quality_uniform_names.size(); ++i)
            variant.quality[i] = gl_.glGetUniformLocation(program, quality_uniform_names[i]);
        for (std::size_t cascade = 0; cascade < 4; ++cascade) {
            const std::string index = std::to_string(cascade);
            // Each cascade takes three slots, so cascade 3 uses 26, 27 and 28, the last of count's
            // 29.
            const std::size_t base = QualityMaterialUniforms::qm_first_cascade + cascade * 3;
            variant.quality[base] = gl_.glGetUniformLocation(program, ("qmLight" + index).c_str());
            variant.quality[base + 1] = gl_.glGetUniformLocation(program, ("qmTile" + index).c_str());
            variant.quality[base + 2] = gl_.glGetUniformLocation(program, ("qmShadowBias" + index).c_str());
        }
        // Leaves the new program current; the sampler units are set only here because they stay
        // with the program object.
        gl_.glUseProgram(program);
        for (GLint unit = 0; unit < 6; ++unit) gl_.glUniform1i(variant.uniforms[first_sampler + unit], unit);
    } catch (...) {
        gl_.glDeleteProgram(program);
        throw;
    }
    // Assigned last, so a nonzero program always comes with all of its locations filled.
    variant.program = program;
}

OriginalMaterialProgram::~OriginalMaterialProgram() {
    for (const Variant& variant : variants_)
        if (variant.program != 0) gl_.glDeleteProgram(variant.program);
}

}  // namespace vrel::rendering::opengl
