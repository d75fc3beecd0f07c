/*
 * Builds the synthetic interface stage once, lays it out in a temporary directory the way the
 * runtime finds it, and checks it against the interface's own names and shapes. The suite setup
 * writes each resource into one WRS3 container. A resource whose name holds the scrambling byte is
 * written as a loose file beside the container instead. The tests resolve names through
 * resolve_resources against that container path, then decode what comes back. Other tests check
 * image colours, the settings text, the menu video through ffprobe and ffmpeg, and that a second
 * ui_stage call yields identical bytes.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "assets/animation.hpp"
#include "assets/gpu_image.hpp"
#include "assets/gpu_image_construction.hpp"
#include "assets/model.hpp"
#include "assets/resource_catalog.hpp"
#include "assets/skin_image.hpp"
#include "assets/wrs3_container.hpp"
#include "support/assets/wrs3_writer.hpp"
#include "support/synthetic/ui_images.hpp"
#include "support/synthetic/ui_stage.hpp"
#include "support/temp_dir.hpp"
#include "ui/hud_gauge_shape.hpp"
#include "ui/menu_settings.hpp"
#include "ui/resource_names.hpp"

namespace vrel::test::synthetic {
namespace {

namespace names = vrel::ui::names;
namespace shape = vrel::ui::gauge_shape;

// Copies the bytes one for one into a string, embedded zero bytes included, so write_file and
// stream parsing can take them.
std::string text(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Searches by exact path and returns the first match; a missing path throws logic_error, so the
// test fails instead of reading through a bad reference.
const AppFile& loose_file(const Stage& stage, std::string_view path) {
    for (const AppFile& file : stage.loose_files)
        if (file.path == path) return file;
    throw std::logic_error("stage has no loose " + std::string(path));
}

// Runs a command and returns its exit status and everything it printed.
std::pair<int, std::string> run(const std::string& command) {
    std::string output;
    // Appending 2>&1 makes the shell merge stderr into the pipe, so warnings the tool prints land
    // in the returned text.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("cannot start " + command);
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    // pclose gives the child's wait status; it is 0 only when the command exited normally with
    // status 0, which is what the tests compare against.
    return {pclose(pipe), output};
}

// A name holding the scrambling byte cannot be stored in a container: its
// stored form would end at that byte.
bool container_can_hold(std::string_view name) {
    // The constant is cast to char so the search also matches when its value is above 127.
    return name.find(static_cast<char>(assets::wrs3_name_scramble)) == std::string_view::npos;
}

// The stage placed as the runtime finds it: the resources in the interface's
// container (loose beside it when a container cannot hold the name), the
// loose files beside it. Made once for the whole program.
class UiStageTest : public ::testing::Test {
protected:
    // Runs once before the first test, and every test reads stage_ and dir_ without changing them.
    // All members are collected first so the container is written by a single write_wrs3 call. The
    // loose files are written last.
    static void SetUpTestSuite() {
        stage_ = new Stage(ui_stage());
        dir_ = new TempDir("ui-stage");
        std::vector<ContainerMember> members;
        for (const Resource& r : stage_->resources) {
            if (container_can_hold(r.name))
                members.push_back({r.name, r.bytes, LzssPacking::literals});
            else
                write_file(*dir_ / r.name, text(r.bytes));
        }
        write_file(*dir_ / std::string(names::resource_container), text(write_wrs3(members)));
        for (const AppFile& f : stage_->loose_files) write_file(*dir_ / f.path, text(f.bytes));
    }
    static void TearDownTestSuite() {
        // Runs after the last test; both static pointers dangle afterwards.
        delete dir_;
        delete stage_;
    }
    // The container's path, which every resolve_resources call in these tests starts from.
    static std::filesystem::path container() { return *dir_ / std::string(names::resource_container); }

    static Stage* stage_;
    static TempDir* dir_;
};
Stage* UiStageTest::stage_ = nullptr;
TempDir* UiStageTest::dir_ = nullptr;

// For each tier, one call resolves that tier's images followed by all model names, and results
// line up by index: image i is paths[i], and the last path belongs to the last model name.
TEST_F(UiStageTest, EveryNameResolvesAndDecodesAtEachTierAsTheInterfaceLoadsIt) {
    for (std::size_t tier = 0; tier < vrel::ui::canvas_tier_count; ++tier) {
        SCOPED_TRACE("tier " + std::to_string(tier));
        const auto images = names::image_names(tier);
        std::vector<std::string_view> wanted(images.begin(), images.end());
        wanted.insert(wanted.end(), names::model_names.begin(), names::model_names.end());
        // One call for everything, with the default profile, as the interface does.
        const auto paths = assets::resolve_resources(container(), wanted, assets::SourceProfile{});
        ASSERT_EQ(paths.size(), wanted.size());
        for (std::size_t i = 0; i < images.size(); ++i) {
            // Only the needle and this tier's two fonts are loaded with the keyed flag set; every
            // other image is loaded unkeyed.
            const bool keyed = images[i] == names::gauge_needle || images[i] == names::time_fonts[tier] ||
                               images[i] == names::digital_fonts[tier];
            assets::Image image;
            assets::load_gpu_image(paths[i], image, {keyed, 16, 32, std::nullopt});
            const UiImageSize size = ui_image_size(images[i]);
            EXPECT_EQ(image.width, size.width) << images[i];
            EXPECT_EQ(image.height, size.height) << images[i];
        }
        // Only the last model is loaded here, and it must hold exactly one group.
        EXPECT_EQ(assets::load_model(paths.back()).groups.size(), 1u);
    }
}

// Each tier's time and digital font must be a whole grid of that tier's cells with at least 256
// cells. For example, 512 by 512 pixels with 32 by 32 cells gives 16 * 16 = 256 cells.
TEST_F(UiStageTest, FontsAreWholeGridsOfTheTierCellsWithEveryGlyphCode) {
    for (std::size_t tier = 0; tier < vrel::ui::canvas_tier_count; ++tier) {
        for (const auto& [font, cell] : {std::pair{names::time_fonts[tier], names::time_font_cells[tier]},
                                         std::pair{names::digital_fonts[tier], names::digital_font_cells[tier]}}) {
            // resolve_resources takes a sequence of names, so a one-element array wraps the single
            // font name.
            const std::string_view name[] = {font};
            const auto image = assets::load_image(assets::resolve_resources(container(), name, {}).at(0));
            // The cell size is cast to uint32_t so the remainder is computed in the same unsigned
            // type as the width.
            ASSERT_EQ(image.width % static_cast<std::uint32_t>(cell.width), 0u) << font;
            ASSERT_EQ(image.height % static_cast<std::uint32_t>(cell.height), 0u) << font;
            const auto cells = (image.width / cell.width) * (image.height / cell.height);
            EXPECT_GE(cells, 256u) << font;  // the Turkish letters use codes up to 254
        }
    }
}

// Compares the fill model's vertex, triangle, frame, scene and skin data with the gauge_shape
// constants, then checks the needle's TGA size and bit depth.
TEST_F(UiStageTest, GaugeResourcesHaveTheirAuthoredShape) {
    const std::string_view wanted[] = {names::gauge_fill_model, names::gauge_needle};
    const auto paths = assets::resolve_resources(container(), wanted, {});

    const assets::Model model = assets::load_model(paths[0]);
    ASSERT_EQ(model.groups.size(), 1u);
    const assets::ModelGroup& group = model.groups[0];
    EXPECT_EQ(group.source_vertices.size(), shape::fill_source_vertices);
    EXPECT_EQ(group.mesh.indices.size(), 3 * shape::fill_triangles);
    EXPECT_EQ(group.mesh_sources.size(), group.mesh.vertices.size());
    EXPECT_EQ(group.frames.size(), shape::fill_frames);
    ASSERT_EQ(group.scenes.size(), 1u);
    EXPECT_EQ(group.scenes[0].name, shape::fill_scene);
    EXPECT_EQ(group.scenes[0].first_frame, 0u);
    EXPECT_EQ(group.scenes[0].frame_count, shape::fill_frames);
    ASSERT_EQ(group.skins.size(), 1u);
    const assets::Skin& skin = group.skins[0];
    EXPECT_EQ(skin.flags, shape::fill_skin_type);
    EXPECT_EQ(skin.width, shape::fill_skin_width);
    EXPECT_EQ(skin.height, shape::fill_skin_height);
    EXPECT_TRUE(skin.material_text.empty());
    EXPECT_TRUE(skin.external_texture.empty());
    // Every one of the fill_triangles triangles must use skin 0.
    EXPECT_EQ(group.triangle_skins, std::vector<std::uint32_t>(shape::fill_triangles, 0));
    EXPECT_EQ(assets::decode_skin_image(skin, {}).width, 256u);

    // The fill sweeps: empty at 0 %, full at 100 %, and a full pose moves the band.
    std::vector<assets::Vertex> pose(group.mesh.vertices.size());
    // With AnimationCycle::once, position 0 must give the first frame and 100 the last,
    // fill_frames - 1.
    const auto empty = assets::animation_sample(group, shape::fill_scene, 0.0f, assets::AnimationCycle::once);
    const auto full = assets::animation_sample(group, shape::fill_scene, 100.0f, assets::AnimationCycle::once);
    EXPECT_EQ(empty.frame, 0u);
    EXPECT_EQ(full.frame, shape::fill_frames - 1);
    // The pose buffer is sized to the mesh vertices before either call; the empty sample's return
    // is ignored, and only the full sample must return true.
    assets::sample_pose(group, empty, pose);
    EXPECT_TRUE(assets::sample_pose(group, full, pose));

    const assets::Image needle = assets::load_image(paths[1]);
    EXPECT_EQ(needle.width, shape::needle_width);
    EXPECT_EQ(needle.height, shape::needle_height);
    EXPECT_EQ(needle.source_format, assets::ImageSourceFormat::tga);
    EXPECT_EQ(needle.source_bits, shape::needle_depth);
}

// Every resource except the fill model must get a colour no other resource has. seen keeps the
// first name for each colour, so a clash reports both names.
TEST_F(UiStageTest, ImagesCarryADistinctColourInsideAnInverseBorder) {
    std::map<std::tuple<int, int, int>, std::string> seen;
    for (const Resource& r : stage_->resources) {
        if (r.name == names::gauge_fill_model) continue;
        const UiColour c = ui_image_colour(r.name);
        const auto [it, fresh] = seen.emplace(std::tuple{c.red, c.green, c.blue}, r.name);
        EXPECT_TRUE(fresh) << r.name << " has the colour of " << it->second;
    }
    // Counts distinct colours, so the total drops below 182 on any clash and also changes when
    // resources are added or removed.
    EXPECT_EQ(seen.size(), 182u);

    const std::string_view name[] = {names::hud_turbo_bar};
    const auto bar = assets::load_image(assets::resolve_resources(container(), name, {}).at(0));
    const UiColour c = ui_image_colour(names::hud_turbo_bar);
    const auto pixel = [&](std::uint32_t x, std::uint32_t y) {
        // Pixels are row-major RGBA at 4 bytes each, and y is widened before multiplying. With
        // width 100, pixel (5,5) starts at (5 * 100 + 5) * 4 = 2020.
        const std::uint8_t* p = bar.pixels.data() + (std::size_t{y} * bar.width + x) * 4;
        return std::tuple{int{p[0]}, int{p[1]}, int{p[2]}, int{p[3]}};
    };
    EXPECT_EQ(pixel(5, 5), std::tuple(int{c.red}, int{c.green}, int{c.blue}, 255));
    // Column 0 is the border, so its channels are inverted; colour (10,200,30) gives (245,55,225),
    // and both pixels must be opaque.
    EXPECT_EQ(pixel(0, 5), std::tuple(255 - c.red, 255 - c.green, 255 - c.blue, 255));
}

TEST_F(UiStageTest, SettingsFileHoldsTheDefaultsAndTheCheckValue) {
    const std::string settings = text(loose_file(*stage_, names::settings_file).bytes);
    std::istringstream in(settings);
    std::vector<double> numbers;
    // Extraction stops at the first token that is not a number or at end of text, so the file must
    // hold exactly these six values.
    for (double v; in >> v;) numbers.push_back(v);
    EXPECT_EQ(numbers, (std::vector<double>{100, 0, 1, 0, 1, vrel::ui::settings_check_value}));
    EXPECT_EQ(settings.back(), ' ');
    EXPECT_EQ(settings.find('\n'), std::string::npos);
}

TEST_F(UiStageTest, MenuVideoDecodesStrictlyToTheSurfaceSizeAndFrameCount) {
    // native() gives the plain path string, which both commands embed between single quotes.
    const std::string video = (*dir_ / std::string(names::menu_video)).native();
    // -count_frames makes ffprobe decode the stream to count frames, and csv=p=0 prints only the
    // values. The expected output is one line such as "wmv2,width,height,frames".
    const auto [probe_status, probe] =
        run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
            "stream=codec_name,width,height,nb_read_frames -of csv=p=0 '" +
            video + "'");
    const UiImageSize surface = ui_image_size(names::video_surface);
    EXPECT_EQ(probe_status, 0);
    EXPECT_EQ(probe, "wmv2," + std::to_string(surface.width) + "," + std::to_string(surface.height) + "," +
                         std::to_string(ui_video_frames) + "\n");

    // crccheck+explode makes ffmpeg stop at the first decoding error; writing to the null muxer
    // decodes everything without output, and any warning fails the empty-message check.
    const auto [decode_status, messages] =
        run("ffmpeg -nostdin -hide_banner -loglevel warning -err_detect crccheck+explode -i '" + video + "' -f null -");
    EXPECT_EQ(decode_status, 0);
    EXPECT_EQ(messages, "");
}

// Regenerates the stage and compares it element by element in order. Bytes are compared with ==
// inside EXPECT_TRUE, so a mismatch prints only the name, not both byte vectors.
TEST_F(UiStageTest, TwoCallsGiveIdenticalBytes) {
    const Stage again = ui_stage();
    ASSERT_EQ(again.resources.size(), stage_->resources.size());
    for (std::size_t i = 0; i < again.resources.size(); ++i) {
        EXPECT_EQ(again.resources[i].name, stage_->resources[i].name);
        EXPECT_TRUE(again.resources[i].bytes == stage_->resources[i].bytes) << again.resources[i].name;
    }
    ASSERT_EQ(again.loose_files.size(), stage_->loose_files.size());
    for (std::size_t i = 0; i < again.loose_files.size(); ++i) {
        EXPECT_EQ(again.loose_files[i].path, stage_->loose_files[i].path);
        EXPECT_TRUE(again.loose_files[i].bytes == stage_->loose_files[i].bytes) << again.loose_files[i].path;
    }
}

}  // namespace
}  // namespace vrel::test::synthetic
