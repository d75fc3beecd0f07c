#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/quality/graphics_resolution.hpp"
#include "app/settings.hpp"
#include "ui/painter.hpp"
#include "ui/resources.hpp"
#include "ui/ui_frame.hpp"

namespace vrel::ui {

// The in-game graphics overlay. The player edits a working copy of the run's
// settings within what the running backend reports it can do; APPLY turns the
// copy into a request that the run loop takes and carries out, and the run
// loop's next report says what actually happened. The panel never touches the
// renderer and never assumes a request succeeded.
class GraphicsPanel {
public:
    enum class Control : std::uint8_t {
        Profile = 0,
        Renderer = 1,
        TextureFiltering = 2,
        MsaaSamples = 3,
        PostAA = 4,
        AmbientOcclusion = 5,
        RasterShadows = 6,
        PbrMaterials = 7,
        InternalHdr = 8,
        Bloom = 9,
        ExposureEv = 10,
        ToneMapping = 11,
        RtReflections = 12,
        RtShadows = 13,
        RtGlobalIllumination = 14,
        RtDenoising = 15,
        Resolution = 16,
        Fullscreen = 17,
        VSync = 18,
        FrameLimit = 19,
        StatusPage = 20,
    };

    // One displayed row; fixed buffers so that rebuilding allocates nothing.
    struct Row {
        std::uint8_t control = 0;
        std::string_view label;
        char requested[32]{};
        char applied[32]{};
        bool enabled = true;  // false marks a limit of the running backend
    };

    struct Size {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
    };

    // What a canvas position lands on: an item (-1 for none) and the step a
    // click there makes.
    struct Hit {
        std::int32_t item = -1;
        std::int32_t step = 1;
    };

    explicit GraphicsPanel(Resources& resources);

    // The run loop's report: the settings in effect, the running backend's
    // capabilities and graphics in effect, the supported and active ray-effect
    // masks, its name, its reasons for limits, the last Apply's error (empty
    // on success) and v-sync as the backend reports it.
    void configure(const Settings& settings, const rendering::quality::GraphicsCapabilities& capabilities,
                   const rendering::quality::ResolvedGraphics& resolved, std::uint32_t rt_supported,
                   std::uint32_t rt_active, std::string_view backend, std::string_view detail,
                   std::string_view apply_error, std::optional<bool> vsync);
    void open();
    void close();
    void input(const MenuInput& in);
    Hit hit(float x, float y) const;
    void activate(int item, int step);
    void change(Control control, int step);
    void set_profile(rendering::quality::Preset preset);
    void custom();
    void apply();
    std::optional<Settings> take_request();
    void refresh_rows();

    void refresh_status();
    int status_rows() const;
    void text(Painter& painter, std::string_view text, float x, float y, float alpha) const;
    void draw(Painter& painter);

    Resources& resources;
    std::uint32_t font_image = 0;
    std::uint32_t solid_image = 0;
    Settings live;
    Settings working;
    rendering::quality::GraphicsCapabilities capabilities;
    rendering::quality::ResolvedGraphics resolved;
    std::optional<bool> vsync_state;
    std::uint32_t rt_supported = 0;
    std::uint32_t rt_active = 0;
    std::string backend;
    std::string detail;
    std::string apply_error;
    std::string status;
    std::optional<Settings> request;
    std::array<Row, 12> rows{};
    std::array<Size, 7> resolutions{};
    char header[112]{};
    char help[112]{};
    std::uint32_t row_count = 0;
    std::int32_t current_tab = 0;
    std::int32_t status_page = 0;
    std::int32_t status_pages = 1;
    std::int32_t focus = 0;
    std::int32_t pressed_item = -1;
    std::int32_t pressed_step = 1;
    std::vector<std::uint64_t> status_lines;
    bool configured = false;
    bool visible = false;
    bool pending = false;

private:
    // Item numbers of the three buttons after the current tab's rows.
    std::int32_t apply_item() const { return static_cast<std::int32_t>(row_count) + 4; }
    void split_status();
};

}  // namespace vrel::ui
