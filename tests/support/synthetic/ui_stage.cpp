/*
 * Builds the user-interface stage: each distinct image name from every canvas tier becomes a
 * generated image resource, the gauge fill model joins them, and the default settings text and a
 * menu video go loose beside the application.
 */
#include "support/synthetic/ui_stage.hpp"

#include <set>
#include <string>

#include "support/synthetic/ui_gauge_model.hpp"
#include "support/synthetic/ui_images.hpp"
#include "support/synthetic/ui_video.hpp"
#include "ui/menu_settings.hpp"
#include "ui/resource_names.hpp"

namespace vrel::test::synthetic {

namespace names = vrel::ui::names;

Stage ui_stage() {
    Stage stage;
    // Tier 0's names first in registration order, then the other tiers' own
    // fonts and cursors: a fixed order, each name once.
    std::set<std::string> added;
    for (std::size_t tier = 0; tier < vrel::ui::canvas_tier_count; ++tier)
        for (std::string& name : names::image_names(tier))
            if (added.insert(name).second) {
                Bytes bytes = ui_image(name);
                stage.resources.push_back(Resource{std::move(name), std::move(bytes)});
            }
    stage.resources.push_back(Resource{std::string(names::gauge_fill_model), ui_gauge_fill_model()});

    // The video is encoded at the surface image's size so the two match.
    const UiImageSize surface = ui_image_size(names::video_surface);
    stage.loose_files.push_back(
        AppFile{std::string(names::settings_file), to_bytes(vrel::ui::format_settings(vrel::ui::UiSettings{}))});
    stage.loose_files.push_back(AppFile{
        std::string(names::menu_video),
        write_ui_video({surface.width, surface.height, ui_video_frame_rate, ui_video_frames}),
    });
    return stage;
}

}  // namespace vrel::test::synthetic
