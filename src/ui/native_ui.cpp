// The facade's construction and the accessors the session and run loop use.
#include "ui/native_ui.hpp"

#include <span>
#include <stdexcept>

#include "ui/canvas_tier.hpp"
#include "ui/native_ui_impl.hpp"
#include "ui/resource_names.hpp"

namespace vrel::ui {
namespace {

// Quad capacity is set aside once, so early compositions do not reallocate.
constexpr std::size_t quad_reserve = 8192;
// The layer and sequence that compose hands to the painter for the black fade.
constexpr std::int32_t fade_layer = 99;
constexpr std::uint32_t fade_sequence = 201;

}  // namespace

// Members are built in declaration order, so resources exist before the panels take them. The
// video is opened from video.wmv, and its constructor throws if the file cannot be used.
NativeUi::Impl::Impl(const std::filesystem::path& game_dir, const assets::GpuImageRuntimeContext& context, int width,
                     int height)
    : resources(game_dir, context, width, height),
      menu(resources),
      hud(resources),
      gauges(resources),
      graphics(resources),
      video(game_dir / "video.wmv") {
    // The tier indexes both the cursor image names and the canvas sizes; at() throws if the tier
    // is out of range.
    const auto tier = static_cast<std::size_t>(resources.tier);
    // Registered before resources.load(), so the cursor is loaded with everything else.
    cursor_image = resources.add(names::cursor_images.at(tier), false, false, 0);
    resources.load();
    menu.set_hud_source_panels(std::span<const SourcePanelPickState>(hud.source_panels(), NativeHud::hud_panel_count));

    fade_image = resources.find(names::fade_image);
    const CanvasSize canvas = canvas_sizes.at(tier);
    // Scale factors by which compose stretches the fade image, derived from the tier's canvas
    // size.
    fade_pick.scale_x = physics::Var::from_float(static_cast<float>(canvas.width / 30));
    fade_pick.scale_y = physics::Var::from_float(static_cast<float>(canvas.height / 7));
    fade_pick.width = resources.images.at(fade_image).width;
    fade_pick.height = resources.images.at(fade_image).height;
    fade_pick.layer = fade_layer;
    fade_pick.sequence = fade_sequence;

    gauges.initialize();

    video_image = resources.find(names::video_surface);
    // Marked dynamic because update rewrites its pixels through MenuVideo and then bumps its
    // revision.
    resources.mark_dynamic(video_image);
    const assets::Image& surface = resources.images.at(video_image);
    // MenuVideo::update throws unless the bound image keeps the video's size, so a mismatch is
    // caught here at construction.
    if (static_cast<int>(surface.width) != video.width() || static_cast<int>(surface.height) != video.height())
        throw std::runtime_error("Original video surface and WMV dimensions disagree");

    if (quads.capacity() < quad_reserve) quads.reserve(quad_reserve);
    // Gives frame() valid contents before the first composition.
    fill_frame();
}

NativeUi::NativeUi(const std::filesystem::path& game_dir, const assets::GpuImageRuntimeContext& context, int width,
                   int height)
    : impl_(std::make_unique<Impl>(game_dir, context, width, height)) {}

NativeUi::~NativeUi() = default;

const UiFrame& NativeUi::frame() const {
    return impl_->frame;
}

bool NativeUi::cursor_visible() const {
    return impl_->cursor_shown;
}

bool NativeUi::captures_game_input() const {
    return impl_->graphics_open();
}

bool NativeUi::captures_game_input(const MenuInput& input) const {
    // Lets the caller withhold an input from the game in the same update that opens the panel.
    return impl_->graphics_open() || impl_->menu.would_open_graphics(input);
}

void NativeUi::set_selected_ghost(int ghost) {
    impl_->menu.set_selected_ghost(ghost);
}

void NativeUi::configure_graphics(const Settings& live, const rendering::quality::GraphicsCapabilities& capabilities,
                                  const rendering::quality::ResolvedGraphics& resolved, std::uint32_t rt_supported,
                                  std::uint32_t rt_active, std::string_view backend, std::string_view detail,
                                  std::string_view apply_error, std::optional<bool> vsync) {
    impl_->graphics.configure(live, capabilities, resolved, rt_supported, rt_active, backend, detail, apply_error,
                              vsync);
}

std::optional<Settings> NativeUi::take_graphics_request() {
    return impl_->graphics.take_request();
}

game::UiCommand NativeUi::advance_continuations(game::GameContext& context, game::FrameTiming timing) {
    return impl_->advance_continuations(context, timing);
}

void NativeUi::update(game::GameContext& context, game::FrameTiming timing) {
    impl_->update(context, timing);
}

game::UiCommand NativeUi::input(const MenuInput& input, UiPass pass) {
    return impl_->input(input, pass);
}

void NativeUi::apply_callbacks(game::GameContext& context) {
    impl_->apply_callbacks(context);
}

void NativeUi::compose(const game::SharedState& state) {
    impl_->compose(state);
}

}  // namespace vrel::ui
