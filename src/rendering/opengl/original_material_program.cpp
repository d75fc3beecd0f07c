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
constexpr std::size_t first_sampler = 24;

constexpr std::array<const char*, 7> light_member_names{
    "diffuse", "specular", "ambient", "positionRange", "directionType", "attenuationFalloff", "coneEnabled"};
constexpr std::array<const char*, 13> lighting_member_names{
    "worldToView", "viewPosition", "globalAmbient",  "fogColor", "fogParams", "diffuse", "ambient",
    "specular",    "emissive",     "materialParams", "controls", "status",    "options"};

constexpr std::array<const char*, QualityMaterialUniforms::qm_first_cascade> quality_uniform_names{
    "qmEnhanced",        "qmHdr",          "qmPbr",       "qmNormal",       "qmDirectKnown",  "qmViewKnown",
    "qmNormalAlphaMask", "qmMetallic",     "qmRoughness", "qmReflectivity", "qmViewPosition", "qmSunDirection",
    "qmShadowAtlas",     "qmCascadeCount", "qmSplits",    "qmViewDepthRow", "qmAtlasTexel"};

// The five attribute locations the scene's vertex buffers are bound to.
constexpr std::array<const char*, 5> attribute_names{"position", "uv", "normal", "secondaryUV", "tertiaryUV"};

struct ShaderGuard {
    InspectionGL& gl;
    GLuint shader = 0;
    ~ShaderGuard() {
        if (shader != 0) gl.glDeleteShader(shader);
    }
};

}  // namespace

const std::string& quality_material_glsl() {
    static const std::string text =
        std::string(quality::pbr_shader) + quality::shadow_shader + quality_material_adapter;
    return text;
}

OriginalMaterialProgram::OriginalMaterialProgram(InspectionGL& gl) : gl_(gl) {
    const std::string libraries = std::string("#version 120\n") + normal_shader + fixed_shader + source_lighting_shader;
    const std::string vertex_source = libraries + original_material_vertex_main;
    const std::string fragment_source = libraries + quality_material_glsl() + original_material_fragment_main;
    ShaderGuard vertex{gl, 0};
    ShaderGuard fragment{gl, 0};
    vertex.shader = compile_inspection_shader(gl, GL_VERTEX_SHADER, vertex_source.c_str());
    fragment.shader = compile_inspection_shader(gl, GL_FRAGMENT_SHADER, fragment_source.c_str());
    program_ = gl.glCreateProgram();
    if (program_ == 0) throw std::runtime_error("OpenGL could not allocate original material program");
    try {
        link_inspection_program(gl, program_, vertex.shader, fragment.shader, attribute_names,
                                "Original OpenGL material shader link");
        for (std::size_t i = 0; i < plain_uniform_names.size(); ++i)
            uniforms_[i] = gl.glGetUniformLocation(program_, plain_uniform_names[i]);
        for (std::size_t light = 0; light < 8; ++light)
            for (std::size_t member = 0; member < light_member_names.size(); ++member) {
                const std::string name =
                    "sourceLighting.lights[" + std::to_string(light) + "]." + light_member_names[member];
                light_members_[light * light_member_names.size() + member] =
                    gl.glGetUniformLocation(program_, name.c_str());
            }
        for (std::size_t i = 0; i < lighting_member_names.size(); ++i)
            lighting_members_[i] =
                gl.glGetUniformLocation(program_, (std::string("sourceLighting.") + lighting_member_names[i]).c_str());
        for (std::size_t i = 0; i < quality_uniform_names.size(); ++i)
            quality_.locations[i] = gl.glGetUniformLocation(program_, quality_uniform_names[i]);
        for (std::size_t cascade = 0; cascade < 4; ++cascade) {
            const std::string index = std::to_string(cascade);
            const std::size_t base = QualityMaterialUniforms::qm_first_cascade + cascade * 3;
            quality_.locations[base] = gl.glGetUniformLocation(program_, ("qmLight" + index).c_str());
            quality_.locations[base + 1] = gl.glGetUniformLocation(program_, ("qmTile" + index).c_str());
            quality_.locations[base + 2] = gl.glGetUniformLocation(program_, ("qmShadowBias" + index).c_str());
        }
        quality_.available = true;
        gl.glUseProgram(program_);
        for (GLint unit = 0; unit < 6; ++unit) gl.glUniform1i(uniforms_[first_sampler + unit], unit);
    } catch (...) {
        gl.glDeleteProgram(program_);
        program_ = 0;
        throw;
    }
}

OriginalMaterialProgram::~OriginalMaterialProgram() {
    if (program_ != 0) gl_.glDeleteProgram(program_);
}

}  // namespace vrel::rendering::opengl
