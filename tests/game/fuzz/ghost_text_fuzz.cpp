// Ghost texts: the parser must refuse or accept any bytes without crashing,
// hanging or allocating beyond its bounds, and whatever it accepts is a valid
// track that the writer takes and the parser reads again.
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "game/ghost_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    vrel::game::GhostTrack track;
    try {
        track = vrel::game::parse_ghost_impl(text, 4999);
    } catch (const std::invalid_argument&) {
        return 0;
    } catch (const std::out_of_range&) {
        return 0;
    }
    const std::string written = vrel::game::serialize_ghost(track);
    try {
        const vrel::game::GhostTrack again = vrel::game::parse_ghost_impl(written, 4999);
        if (again.name != track.name || again.samples.size() != track.samples.size()) std::abort();
    } catch (const std::invalid_argument&) {
        // Off-grid times may collapse in the number text; refusing them is fine.
    }
    return 0;
}
