// The scene upload: shared vertex, index, second-UV and tangent buffers, every
// referenced texture, the sky faces and the services the draw uses per mesh
// and texture stage.
#include "rendering/opengl/inspection_scene.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

namespace vrel::rendering::opengl {
namespace {

// Limits that the constructor checks the batch, texture and GPU image record counts against before
// it allocates anything.
constexpr std::uint64_t max_geometry_records = 536870911;
constexpr std::uint64_t max_texture_records = 2147483647;

// A source array already in a buffer, keyed by its address; reused only for the same byte size.
template <typename Value>
struct BufferCache {
    // The byte size is kept so that a lookup at the same address with a different length misses
    // and gets its own buffer.
    struct Entry {
        std::uint64_t bytes;
        Value value;
    };
    std::unordered_map<const void*, Entry> entries;

    // Returns a pointer into the map, or null when the address is unknown or was cached with
    // another size; vertices cached at 96 bytes (3 × 32) do not match a lookup of 128 bytes.
    const Value* find(const void* address, std::uint64_t bytes) const {
        const auto it = entries.find(address);
        return it != entries.end() && it->second.bytes == bytes ? &it->second.value : nullptr;
    }
    // The first entry for an address is kept.
    void add(const void* address, std::uint64_t bytes, Value value) { entries.emplace(address, Entry{bytes, value}); }
};

// Maps a sampler address byte to a GL wrap enum; 0, returned for any value above 2, is falsy, so
// texture() then leaves that wrap parameter unchanged.
GLint wrap_mode(std::uint8_t mode) {
    switch (mode) {
        case 0:
            return GL_REPEAT;
        case 1:
            return GL_CLAMP_TO_EDGE;
        case 2:
            return GL_MIRRORED_REPEAT;
        default:
            return 0;  // the texture's own setting stays
    }
}

}  // namespace

// Geometry is uploaded first, then device limits are queried, the material program is given the
// device state, referenced textures and the sky are uploaded, and only then, with a quality
// object, are the enhanced filtering copies built; any GL error left after the uploads aborts
// construction.
InspectionScene::InspectionScene(const RenderScene& scene, InspectionGL& gl, quality::OpenGLQuality* quality)
    : scene_(scene), gl_(gl), resources_(gl), material_program_(gl), effects_(gl), quality_(quality) {
    // Probed before any texture upload because each upload_bound_gpu_image call receives
    // compression_.
    compression_ = probe_texture_compression();
    if (scene.batches.size() > max_geometry_records || scene.textures.size() > max_texture_records ||
        scene.gpu_images.size() > max_texture_records)
        throw std::runtime_error("Too many source mesh/image resources for OpenGL");
    // Entry g of these tables belongs to batch g; resize fills them with 0, which for the uv2
    // table means the batch has no second-UV buffer.
    geometry_vertex_buffer_.resize(scene.batches.size());
    geometry_index_buffer_.resize(scene.batches.size());
    geometry_uv2_buffer_.resize(scene.batches.size());
    // upload_geometry allocates at most four buffers per batch: vertex, index, second UV and
    // tangent.
    resources_.buffers.reserve(scene.batches.size() * 4);
    upload_geometry();

    GLint max_texture = 0;
    GLint max_cube = 0;
    GLint image_units = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_texture);
    glGetIntegerv(GL_MAX_CUBE_MAP_TEXTURE_SIZE, &max_cube);
    glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &image_units);
    // Fewer than six units throws before any texture is created.
    if (image_units < 6) throw std::runtime_error("Original material shader requires six texture image units");

    SourceLightingDeviceState device;
    const bool has_program = material_program_.program() != 0;
    // A negative query result becomes 0 instead of wrapping to a huge unsigned size.
    device.max_texture_size = max_texture < 0 ? 0u : static_cast<std::uint32_t>(max_texture);
    device.direct_ambient_a = has_program;
    device.direct_ambient_b = has_program;
    // Capabilities count as known only when the program exists and the size query returned a
    // positive limit.
    device.capabilities_known = has_program && max_texture > 0;
    material_program_.set_device_state(device);

    // One texture name per scene texture record; 0 until uploaded.
    resources_.textures.assign(scene.textures.size(), 0);
    gl.glActiveTexture(GL_TEXTURE0);
    // Checked here because upload_texture indexes gpu_images with the same indices that size
    // resources_.textures.
    if (scene.gpu_images.size() != scene.textures.size())
        throw std::runtime_error("Source GPU image records must match scene texture identities");
    // Only referenced textures get a GL name; the rest stay 0, and an index that appears twice
    // throws inside upload_texture.
    for (const std::uint32_t index : scene.referenced_textures) upload_texture(index, max_texture, max_cube);
    if (scene.sky) prepare_sky(max_texture, max_cube);
    // Bad instance mesh indices fail here, at construction, instead of during a draw.
    for (const Instance& instance : scene.instances)
        if (instance.batch >= scene.batches.size())
            throw std::runtime_error("Source scene instance mesh index out of range");
    // glGetError reports one recorded error flag; any flag still set after all uploads is treated
    // as a failure.
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR)
        throw std::runtime_error("Upload source scene: OpenGL error " + std::to_string(static_cast<unsigned>(error)));

    if (quality_ != nullptr) {
        quality_->set_material_support(has_program, has_program);
        if (SDL_GL_GetCurrentContext() == nullptr)
            throw std::runtime_error("Enhanced texture cache requires its owning OpenGL context");
        if (scene.gpu_images.size() != resources_.textures.size())
            throw std::runtime_error("Enhanced texture image/handle span mismatch");
        // The filter cache receives both the image records and the name table, which is why their
        // sizes are compared just above.
        texture_filtering_ = std::make_unique<EnhancedTextureFiltering>(gl, scene.gpu_images, resources_.textures);
        texture_filtering_->probe();
        check_gl("Restore texture capability probe state");
        quality_->set_texture_support(texture_filtering_->trilinear_supported(), texture_filtering_->max_anisotropy());
        // With original filtering no copies are built, and the draw binds the uploaded names
        // directly.
        if (quality_->resolved().texture_filtering != quality::TextureFiltering::original) {
            // Every copy is built once here, so no frame pays for one.
            glPushAttrib(GL_TEXTURE_BIT);
            gl.glActiveTexture(GL_TEXTURE0);
            for (std::uint32_t index = 0; index < resources_.textures.size(); ++index) {
                // Textures that were never uploaded have no copy to build.
                if (resources_.textures[index] == 0) continue;
                const bool cube = scene.gpu_images[index].faces == 6;
                glBindTexture(cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D,
                              texture_filtering_->texture(index, quality_->resolved()));
                // apply_anisotropy requires the copy to be the texture currently bound on the
                // target, which the glBindTexture above ensures.
                apply_anisotropy(index, cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D);
            }
            glPopAttrib();
        }
        // The extent is the bounding box diagonal; bounds from (0,0,0) to (3,4,12) give
        // sqrt(9+16+144) = 13.
        if (scene.bounds_valid && scene.source_profile[assets::SourceSelector::stq] == 0) {
            double sum = 0.0;
            for (std::size_t i = 0; i < 3; ++i) {
                // Both ends are widened to double before subtracting, so the squares and the sum
                // are computed in double precision.
                const double d = static_cast<double>(scene.bounds_max[i]) - scene.bounds_min[i];
                sum += d * d;
            }
            scene_extent_ = static_cast<float>(std::sqrt(sum));
        }
    }
}

InspectionScene::~InspectionScene() = default;

// Every name is recorded in resources_.buffers; a name of 0 means generation failed, and it
// throws.
GLuint InspectionScene::allocate_buffer() {
    GLuint buffer = 0;
    gl_.glGenBuffers(1, &buffer);
    if (buffer == 0) throw std::runtime_error("OpenGL could not allocate source mesh buffer");
    resources_.buffers.push_back(buffer);
    return buffer;
}

// Validates each batch and uploads its arrays. Batches that point at the same source array of the
// same size share one GL buffer. Vertex buffers are shared through an index into vertex_buffers_,
// so the revision, dynamic flag and tangent buffer belong to the array and not to each batch.
void InspectionScene::upload_geometry() {
    // Arrays that animation rewrites are uploaded for dynamic drawing.
    std::unordered_map<const void*, std::uint64_t> dynamic_arrays;
    // Pose arrays are keyed by data pointer with their element count; emplace keeps the first
    // count seen for an address.
    for (const auto& pose : scene_.pose_vertices) dynamic_arrays.emplace(pose.data(), pose.size());
    for (const TangentBinding& binding : scene_.tangent_bindings)
        for (const std::uint32_t geometry : binding.batches) {
            if (geometry >= scene_.batches.size())
                throw std::runtime_error("Source tangent binding mesh index out of range");
            const SceneBatch& bound = scene_.batches[geometry];
            dynamic_arrays.emplace(bound.vertices, bound.vertex_count);
        }

    BufferCache<std::uint32_t> vertex_cache;  // index into vertex_buffers_
    BufferCache<GLuint> index_cache;
    BufferCache<GLuint> uv2_cache;
    BufferCache<GLuint> tangent_cache;
    for (std::size_t g = 0; g < scene_.batches.size(); ++g) {
        const SceneBatch& batch = scene_.batches[g];
        // The vertex_count bound keeps vertex_count * 32 from overflowing. Indices must come in
        // whole triples. Second-UV and tangent spans are either empty or exactly one per vertex,
        // with a non-null pointer.
        if (batch.vertex_count == 0 || batch.index_count == 0 || batch.index_count > 2147483647u ||
            batch.index_count % 3 != 0 || batch.vertex_count > UINT64_MAX / 32 || batch.vertices == nullptr ||
            batch.indices == nullptr || (batch.uv1_count != 0 && batch.uv1_count != batch.vertex_count) ||
            (batch.tangent_count != 0 && batch.tangent_count != batch.vertex_count) ||
            (batch.uv1_count != 0 && batch.uv1 == nullptr) || (batch.tangent_count != 0 && batch.tangents == nullptr))
            throw std::runtime_error("Invalid original source mesh/attribute span");
        // Every index is checked against this batch's vertex_count, even when the index buffer is
        // reused from the cache.
        for (std::uint64_t i = 0; i < batch.index_count; ++i)
            if (batch.indices[i] >= batch.vertex_count) throw std::runtime_error("Source mesh index out of range");

        // 32 bytes per vertex, matching the three attribute pointers in bind_mesh: 3 floats at
        // offset 0, 2 at 12 and 3 at 20.
        const std::uint64_t vertex_bytes = batch.vertex_count * 32;
        if (const std::uint32_t* cached = vertex_cache.find(batch.vertices, vertex_bytes)) {
            geometry_vertex_buffer_[g] = *cached;
        } else {
            VertexBufferRecord record;
            record.buffer = allocate_buffer();
            const auto dynamic = dynamic_arrays.find(batch.vertices);
            // An array counts as dynamic only when its recorded count equals vertex_count; the
            // same address with another count is uploaded as static.
            record.dynamic = dynamic != dynamic_arrays.end() && dynamic->second == batch.vertex_count;
            // The revision stored here is what bind_mesh compares against to detect that the
            // source changed.
            record.revision = batch.revision;
            gl_.glBindBuffer(GL_ARRAY_BUFFER, record.buffer);
            gl_.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertex_bytes), batch.vertices,
                             record.dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
            // The cache stores this record index rather than the GL name, so batches that share
            // vertices also share one record.
            const auto index = static_cast<std::uint32_t>(vertex_buffers_.size());
            vertex_buffers_.push_back(record);
            vertex_cache.add(batch.vertices, vertex_bytes, index);
            geometry_vertex_buffer_[g] = index;
        }

        // 4 bytes per index, so the indices are 32-bit.
        const std::uint64_t index_bytes = batch.index_count * 4;
        if (const GLuint* cached = index_cache.find(batch.indices, index_bytes)) {
            geometry_index_buffer_[g] = *cached;
        } else {
            const GLuint buffer = allocate_buffer();
            gl_.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
            gl_.glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(index_bytes), batch.indices,
                             GL_STATIC_DRAW);
            index_cache.add(batch.indices, index_bytes, buffer);
            geometry_index_buffer_[g] = buffer;
        }

        if (batch.uv1_count != 0) {
            // 8 bytes per vertex: two floats, matching attribute 3 in bind_mesh.
            const std::uint64_t bytes = batch.uv1_count * 8;
            if (const GLuint* cached = uv2_cache.find(batch.uv1, bytes)) {
                geometry_uv2_buffer_[g] = *cached;
            } else {
                const GLuint buffer = allocate_buffer();
                gl_.glBindBuffer(GL_ARRAY_BUFFER, buffer);
                gl_.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), batch.uv1, GL_STATIC_DRAW);
                uv2_cache.add(batch.uv1, bytes, buffer);
                geometry_uv2_buffer_[g] = buffer;
            }
        }

        // Taken after any push_back for this batch, so the reference stays valid for the rest of
        // the iteration.
        VertexBufferRecord& record = vertex_buffers_[geometry_vertex_buffer_[g]];
        // The tangent buffer hangs off the shared vertex record; the first batch with tangents
        // sets it, and later batches that share the vertices keep it.
        if (record.tangent_buffer == 0 && batch.tangent_count != 0) {
            // 16 bytes per vertex: four floats for attribute 4. The buffer is marked dynamic
            // because bind_mesh rewrites it.
            const std::uint64_t bytes = batch.tangent_count * 16;
            if (const GLuint* cached = tangent_cache.find(batch.tangents, bytes)) {
                record.tangent_buffer = *cached;
            } else {
                const GLuint buffer = allocate_buffer();
                gl_.glBindBuffer(GL_ARRAY_BUFFER, buffer);
                gl_.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), batch.tangents, GL_DYNAMIC_DRAW);
                tangent_cache.add(batch.tangents, bytes, buffer);
                record.tangent_buffer = buffer;
            }
        }
    }
    // Unbinding leaves no buffer bound, so later GL buffer calls cannot change these buffers by
    // accident.
    gl_.glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl_.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

// Validates the image against its size limit, creates one GL name, sets default sampling and
// uploads all levels, counting uploads and fallbacks.
void InspectionScene::upload_texture(std::uint32_t index, GLint max_texture, GLint max_cube) {
    if (index >= scene_.gpu_images.size()) throw std::runtime_error("Source GPU texture reference out of range");
    const assets::GpuImage& image = scene_.gpu_images[index];
    const bool cube = image.faces == 6;
    const GLint limit = cube ? max_cube : max_texture;
    // Only 1 face (2D) or 6 faces (cube) are accepted; a cube must be square, and each dimension
    // must fit the limit for its target.
    if ((image.faces != 1 && !cube) || image.width == 0 || image.height == 0 || limit <= 0 ||
        image.width > static_cast<std::uint32_t>(limit) || image.height > static_cast<std::uint32_t>(limit) ||
        (cube && image.width != image.height))
        throw std::runtime_error("Invalid actual source image or GPU texture size limit");
    if (resources_.textures[index] != 0) throw std::runtime_error("Duplicate source GPU texture preparation reference");
    GLuint texture = 0;
    glGenTextures(1, &texture);
    if (texture == 0) throw std::runtime_error("OpenGL could not allocate source texture");
    // The name is stored before the upload, so it is already in resources_.textures if
    // upload_bound_gpu_image throws.
    resources_.textures[index] = texture;
    const GLenum target = cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    glBindTexture(target, texture);
    // A mipmapped min filter is used only when more than one level exists; with a single level it
    // would leave the texture incomplete.
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, image.levels.size() > 1 ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // These defaults stay in place until texture() applies a sampler's own wrap modes.
    const GLint wrap = cube ? GL_CLAMP_TO_EDGE : GL_REPEAT;
    glTexParameteri(target, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, wrap);
    if (cube) glTexParameteri(target, GL_TEXTURE_WRAP_R, wrap);
    const auto [fallback, reason] = upload_bound_gpu_image(gl_, target, image, compression_);
    ++uploaded_textures_;
    // Each distinct reason is kept once, in the order first seen.
    if (fallback) {
        ++fallback_textures_;
        if (std::find(fallback_reasons_.begin(), fallback_reasons_.end(), reason) == fallback_reasons_.end())
            fallback_reasons_.emplace_back(reason);
    }
}

// Each sky face must draw a single-face image that is also its material's first texture, through
// the one-pass fixed-function branch. The face then becomes an image instance in sky_instances_[i]
// that reuses the face's batch.
void InspectionScene::prepare_sky(GLint max_texture, GLint max_cube) {
    const SourceSkyBinding& sky = *scene_.sky;
    for (std::size_t i = 0; i < sky.faces.size(); ++i) {
        const SourceSkyFace& face = sky.faces[i];
        if (face.batch >= scene_.batches.size() || face.texture >= scene_.gpu_images.size() ||
            scene_.gpu_images[face.texture].faces != 1 || face.material.textures[0] != face.texture)
            throw std::runtime_error("Invalid prepared original sky bitmap face");
        const OriginalMaterialDrawState draw = original_material_draw_state(face.material, false);
        if (draw.technique != MaterialTechnique::fixed_function || draw.pass_count != 1)
            throw std::runtime_error("Original sky requires the fixed bitmap material branch");
        // The texture may already be uploaded as a referenced texture; uploading it again would
        // throw as a duplicate.
        if (resources_.textures[face.texture] == 0) upload_texture(face.texture, max_texture, max_cube);
        Instance& instance = sky_instances_[i];
        instance.batch = face.batch;
        instance.base_texture = face.texture;
        instance.source = sky.resource;
        instance.material_name = "mat_sprite";
        instance.material = face.material;
        instance.flags = sky.flags;
        instance.lighting = &sky.lighting;
        instance.alpha_decision = face.alpha_decision;
        instance.kind = instance_kind::image;
    }
    sky_prepared_ = true;
}

// Binds a batch's buffers for drawing. The vertex and tangent data are refreshed when the batch's
// revision moved past the record's, and attributes 0–4 are pointed at the buffers, with the state
// of 3 and 4 cached while attributes_.open is set.
void InspectionScene::bind_mesh(std::uint32_t geometry) {
    const SceneBatch& batch = scene_.batches.at(geometry);
    VertexBufferRecord& record = vertex_buffers_[geometry_vertex_buffer_[geometry]];
    gl_.glBindBuffer(GL_ARRAY_BUFFER, record.buffer);
    if (batch.revision != record.revision) {
        if (record.dynamic) {
            gl_.glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(batch.vertex_count * 32), batch.vertices);
        } else if (!batch.tangent_binding) {
            throw std::runtime_error("Unexpected pose revision for immutable source vertices");
        }
        if (batch.tangent_count != 0) {
            if (batch.tangent_count != batch.vertex_count || batch.tangents == nullptr)
                throw std::runtime_error("Invalid live original source tangent span");
            const auto bytes = static_cast<GLsizeiptr>(batch.tangent_count * 16);
            if (record.tangent_buffer != 0) {
                gl_.glBindBuffer(GL_ARRAY_BUFFER, record.tangent_buffer);
                gl_.glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, batch.tangents);
            } else {
                // A record without a tangent buffer gets one lazily the first time live tangents
                // appear.
                record.tangent_buffer = allocate_buffer();
                gl_.glBindBuffer(GL_ARRAY_BUFFER, record.tangent_buffer);
                gl_.glBufferData(GL_ARRAY_BUFFER, bytes, batch.tangents, GL_DYNAMIC_DRAW);
            }
            // The vertex buffer is rebound because the pointers for attributes 0–2 read from
            // whichever buffer is bound to GL_ARRAY_BUFFER.
            gl_.glBindBuffer(GL_ARRAY_BUFFER, record.buffer);
        }
        // Shared records update once; the other batches that share them then see a matching
        // revision.
        record.revision = batch.revision;
    }
    gl_.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, geometry_index_buffer_[geometry]);
    if (!attributes_.arrays_enabled) {
        for (GLuint attribute = 0; attribute < 3; ++attribute) gl_.glEnableVertexAttribArray(attribute);
        // The enabled flag sticks only while attributes_.open is set; otherwise the three arrays
        // are enabled again on every call.
        attributes_.arrays_enabled = attributes_.open;
    }
    gl_.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<const void*>(0));
    gl_.glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<const void*>(12));
    gl_.glVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<const void*>(20));
    // A constant attribute is set only when the attribute was not already that constant.
    std::uint8_t& uv2_state = attributes_.extra[0];
    // A state of 1 means the array is enabled and 2 means it is disabled with a constant zero; any
    // other value is unknown and forces the GL calls.
    if (const GLuint uv2 = geometry_uv2_buffer_[geometry]; uv2 != 0) {
        gl_.glBindBuffer(GL_ARRAY_BUFFER, uv2);
        if (uv2_state != 1) gl_.glEnableVertexAttribArray(3);
        // The pointer is set on every call because each batch may use a different uv2 buffer.
        gl_.glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, 8, nullptr);
        if (attributes_.open) uv2_state = 1;
    } else if (uv2_state != 2) {
        gl_.glDisableVertexAttribArray(3);
        gl_.glVertexAttrib2f(3, 0.0f, 0.0f);
        if (attributes_.open) uv2_state = 2;
    }
    std::uint8_t& tangent_state = attributes_.extra[1];
    // Both checks are needed: a shared record can hold a tangent buffer while this batch has no
    // tangents.
    if (record.tangent_buffer != 0 && batch.tangent_count != 0) {
        gl_.glBindBuffer(GL_ARRAY_BUFFER, record.tangent_buffer);
        if (tangent_state != 1) gl_.glEnableVertexAttribArray(4);
        gl_.glVertexAttribPointer(4, 4, GL_FLOAT, GL_FALSE, 16, nullptr);
        if (attributes_.open) tangent_state = 1;
    } else if (tangent_state != 2) {
        gl_.glDisableVertexAttribArray(4);
        gl_.glVertexAttrib4f(4, 0.0f, 0.0f, 0.0f, 0.0f);
        if (attributes_.open) tangent_state = 2;
    }
}

// Returns the sampler of the first material slot that holds this texture, or a default
// SamplerState when there is no texture or no slot matches.
SamplerState InspectionScene::sampler_for(const NativeMaterialState& material,
                                          std::optional<std::uint32_t> texture) const {
    if (!texture) return SamplerState{};
    for (std::size_t slot = 0; slot < material.textures.size(); ++slot)
        if (material.textures[slot] == texture) return material.samplers[slot];
    return SamplerState{};
}

// Binds a scene texture, or 0 when there is none, on a unit through stages_. It applies the
// sampler's wrap modes and, with original filtering, its filter modes; with enhanced filtering it
// binds the copy instead and sets that copy's anisotropy.
void InspectionScene::texture(GLuint unit, std::optional<std::uint32_t> index, const SamplerState& sampler, bool cube) {
    stages_.active_unit(gl_, unit);
    const GLenum target = cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    if (!index) {
        stages_.bind(unit, target, 0);
        return;
    }
    if (*index >= scene_.textures.size()) throw std::runtime_error("Source material texture index out of range");
    const assets::GpuImage& image = scene_.gpu_images[*index];
    // A cube sampler must get a 6-face image and a 2D sampler a single-face one.
    if ((image.faces == 6) != cube) throw std::runtime_error("Source material sampler/image dimensionality mismatch");
    const bool filtered = texture_filtering_ != nullptr && quality_ != nullptr;
    // A filtered copy is asked for only when the original was uploaded; otherwise the 0 name
    // reaches the throw below.
    const GLuint name = filtered && resources_.textures[*index] != 0
                            ? texture_filtering_->texture(*index, quality_->resolved())
                            : resources_.textures[*index];
    if (name == 0) throw std::runtime_error("Source material refers to an unprepared GPU texture");
    stages_.bind(unit, target, name);
    if (const GLint wrap = wrap_mode(sampler.address_u)) stages_.parameter(name, target, GL_TEXTURE_WRAP_S, wrap);
    if (const GLint wrap = wrap_mode(sampler.address_v)) stages_.parameter(name, target, GL_TEXTURE_WRAP_T, wrap);
    if (cube)
        if (const GLint wrap = wrap_mode(sampler.address_w)) stages_.parameter(name, target, GL_TEXTURE_WRAP_R, wrap);
    const bool original_filtering =
        quality_ == nullptr || quality_->resolved().texture_filtering == quality::TextureFiltering::original;
    // Sampler filters apply only with original filtering and when the sampler sets one; nearest
    // filtering on a mipmapped image uses GL_NEAREST_MIPMAP_NEAREST.
    if (original_filtering && sampler.filter_set != 0) {
        const bool linear = sampler.linear != 0;
        stages_.parameter(name, target, GL_TEXTURE_MAG_FILTER, linear ? GL_LINEAR : GL_NEAREST);
        const bool mipmapped = image.levels.size() > 1;
        stages_.parameter(name, target, GL_TEXTURE_MIN_FILTER,
                          mipmapped ? (linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST)
                                    : (linear ? GL_LINEAR : GL_NEAREST));
    }
    if (filtered && !original_filtering) {
        apply_anisotropy(*index, target);
        // Enhanced copies are made on first use, with texture state of their own.
        stages_.forget();
    }
}

// Sets the maximum anisotropy on the bound enhanced copy and caches it in its entry: 1 for
// non-anisotropic modes, otherwise the resolved value clamped to the device maximum; a resolved 16
// with a maximum of 8 gives 8.
void InspectionScene::apply_anisotropy(std::uint32_t index, GLenum target) {
    EnhancedTextureEntry& entry = texture_filtering_->entry(index);
    GLint bound = 0;
    glGetIntegerv(target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_BINDING_CUBE_MAP : GL_TEXTURE_BINDING_2D, &bound);
    // The copy must be the texture bound on the target, because glTexParameterf below acts on the
    // bound texture.
    if (entry.texture == 0 || static_cast<GLuint>(bound) != entry.texture)
        throw std::runtime_error("Enhanced sampler has no matching cached texture");
    const quality::ResolvedGraphics& resolved = quality_->resolved();
    float anisotropy = 1.0f;
    if (resolved.texture_filtering == quality::TextureFiltering::anisotropic) {
        const float maximum = texture_filtering_->max_anisotropy();
        if (!std::isfinite(resolved.anisotropy) || resolved.anisotropy < 1.0f || !(maximum > 1.0f))
            throw std::runtime_error("Resolved anisotropic texture filtering is unsupported");
        anisotropy = std::min(resolved.anisotropy, maximum);
    }
    // An unchanged value skips the GL call and the context checks.
    if (anisotropy == entry.anisotropy) return;
    if (!texture_filtering_->owning_context_current())
        throw std::runtime_error("Enhanced texture cache requires its owning OpenGL context");
    // Checking before the call keeps an earlier GL error from being blamed on the parameter
    // change.
    EnhancedTextureFiltering::check("Before enhanced texture anisotropy change");
    glTexParameterf(target, 0x84FE, anisotropy);  // GL_TEXTURE_MAX_ANISOTROPY_EXT
    EnhancedTextureFiltering::check("Set enhanced texture anisotropy");
    entry.anisotropy = anisotropy;
}

}  // namespace vrel::rendering::opengl
