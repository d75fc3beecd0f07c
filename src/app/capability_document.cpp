/*
 * Writes the graphics capability record to a stream as one JSON object: schema version, renderer,
 * device, the capability and resolved-graphics documents, and a ray_tracing block. An OpenGL run
 * passes no RayTracingSupport, so its record shows no supported effects and a fixed reason.
 */
#include "app/diagnostics_json_writer.hpp"
#include "app/quality/graphics_json.hpp"
#include "app/runtime_diagnostics.hpp"

#include <cerrno>
#include <system_error>

namespace vrel {

using namespace diagnostics_detail;
using namespace rendering::quality;

void write_graphics_capabilities(std::FILE* out, std::string_view renderer, std::string_view device,
                                 const GraphicsCapabilities& capabilities, const ResolvedGraphics& resolved,
                                 const RayTracingSupport* vulkan, std::uint32_t requested_mask) {
    // Both objects are made before anything is written, so a record that
    // cannot be written leaves standard output empty.
    const RendererBackend backend = renderer == "vulkan" ? RendererBackend::vulkan : RendererBackend::opengl;
    ResolvedGraphics reported = resolved;
    // The effective preset is recomputed for the renderer in use before it is serialized.
    reported.effective_preset = effective_profile(resolved, backend, 0);
    const std::string capabilities_text = capabilities_json(capabilities);
    const std::string resolved_text = resolved_graphics_json(reported);

    RuntimeDiagnosticsJSON json(out);
    json.write("{\n");
    json.field("schema_version", std::uint64_t{1});
    json.field("renderer", renderer);
    json.field("device", device);
    json.key("capabilities");
    json.write(capabilities_text);
    json.end(Last::no);
    json.key("resolved");
    json.write(resolved_text);
    json.end(Last::no);
    json.open_object("ray_tracing");
    // Without Vulkan support the supported mask is 0; active_mask is always 0 in this record, and
    // pipelines_ready is true exactly when some effect is supported.
    const std::uint32_t supported = vulkan != nullptr ? vulkan->supported_mask : 0;
    json.field("requested_mask", requested_mask);
    json.field("supported_mask", supported);
    json.field("active_mask", std::uint32_t{0});
    json.field("pipelines_ready", supported != 0);
    if (vulkan != nullptr)
        json.nullable_field("fallback_reason", vulkan->fallback_reason, Last::yes);
    else
        json.field("fallback_reason", "OpenGL backend has no ray tracing implementation", Last::yes);
    json.write("}\n}\n");
    // errno is cleared so only fflush's own error is reported, with EIO used when fflush sets
    // none.
    errno = 0;
    if (std::fflush(out) != 0)
        throw std::system_error(errno != 0 ? errno : EIO, std::generic_category(),
                                "cannot flush graphics capabilities");
}

}  // namespace vrel
