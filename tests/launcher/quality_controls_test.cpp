/*
 * Tests QualityControls, the Graphics page's quality form, in three groups. The first covers how a
 * stored configuration maps to the widgets, the runtime arguments and the saved JSON. The second
 * covers how picks on the preset and renderer combos change them. The third covers how a
 * capability report from the graphics probe enables or locks each combo item, check box and label.
 * Each test builds a Controls fixture that places the controls in a fresh form on the shared
 * offscreen QApplication and counts change callbacks. Widgets are found by object name, and combo
 * items are checked through the QStandardItemModel behind each combo.
 */
#include "core/quality_controls.hpp"

#include "qt_application.hpp"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QStandardItemModel>
#include <QWidget>

#include <memory>

namespace quality = vrel::rendering::quality;

namespace {

// Invalid or non-object JSON yields an empty object, which the tests use as "no configuration".
QJsonObject json(const char* text) {
    return QJsonDocument::fromJson(text).object();
}

// The Graphics page's form with the controls built into it.
struct Controls {
    // Declared first so the QApplication exists before the page widget is constructed.
    QApplication& app = vrel::test::launcher::application();
    QWidget page;
    QFormLayout* form = new QFormLayout(&page);
    // Built in the constructor body once the form exists. Declared after the page, it is destroyed
    // before the page and its form.
    std::unique_ptr<QualityControls> controls;
    // Number of times the controls invoked their change callback.
    int changes = 0;

    explicit Controls(const QJsonObject& config, bool turkish = false) {
        controls = std::make_unique<QualityControls>(*form, config, turkish, [this] { ++changes; });
    }
    template <typename T>
    T* find(const char* name) const {
        // A missing widget is recorded as a test failure that names it, and nullptr is returned.
        T* widget = page.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QComboBox* combo(const char* name) const { return find<QComboBox>(name); }
    QCheckBox* check(const char* name) const { return find<QCheckBox>(name); }
    // Relies on QComboBox's default QStandardItemModel to read the per-item enabled flag that
    // gating sets.
    bool itemEnabled(const char* comboName, int index) const {
        auto* model = qobject_cast<QStandardItemModel*>(combo(comboName)->model());
        return model->item(index)->isEnabled();
    }
    // Per-item tooltips carry the reason an item is locked.
    QString itemToolTip(const char* comboName, int index) const {
        return combo(comboName)->itemData(index, Qt::ToolTipRole).toString();
    }
    QStringList arguments() const { return controls->arguments(); }
};

// Splits on single spaces, so an expected argument list can be written as one string.
QStringList words(const char* text) {
    return QString::fromLatin1(text).split(u' ');
}

// With nothing stored, the controls fall back to OpenGL and the original preset. Only the preset
// is passed, and saving writes rt_effects 0 explicitly.
TEST(QualityControlsConfig, EmptyConfigurationIsOriginalOnOpenGl) {
    const Controls c{QJsonObject()};
    EXPECT_EQ(c.controls->renderer(), "opengl");
    EXPECT_EQ(c.arguments(), words("--quality original"));
    EXPECT_EQ(c.controls->settings(), quality::GraphicSettings{});
    EXPECT_EQ(c.controls->save(),
              json(R"({"renderer": "opengl", "graphics": {"preset": "original"}, "rt_effects": 0})"));
    for (const char* name : {"rt_reflections", "rt_shadows", "rt_gi"}) EXPECT_FALSE(c.check(name)->isChecked());
}

// "ULTRA" matches no preset, so the original preset is used.
TEST(QualityControlsConfig, PresetNamesAreCaseSensitive) {
    const Controls c{json(R"({"graphics": {"preset": "ULTRA"}})")};
    EXPECT_EQ(c.arguments(), words("--quality original"));
}

// Ultra alone picks Vulkan and checks every ray-tracing request without marking a backend
// override, so only --quality is passed. A stored rt_effects of 3 (bits 0 and 1) marks the
// override and passes the renderer and each request: reflections on, shadows on, GI off.
TEST(QualityControlsConfig, UltraTakesItsRendererAndRequestsUnlessGiven) {
    const Controls plain{json(R"({"graphics": {"preset": "ultra"}})")};
    EXPECT_EQ(plain.controls->renderer(), "vulkan");
    for (const char* name : {"rt_reflections", "rt_shadows", "rt_gi"}) EXPECT_TRUE(plain.check(name)->isChecked());
    EXPECT_FALSE(plain.controls->settings().backend_override);
    EXPECT_EQ(plain.arguments(), words("--quality ultra"));

    const Controls three{json(R"({"graphics": {"preset": "ultra"}, "rt_effects": 3})")};
    EXPECT_TRUE(three.controls->settings().backend_override);
    EXPECT_EQ(three.arguments(),
              words("--quality ultra --renderer vulkan --rt-reflections on --rt-shadows on --rt-gi off"));
}

// 9 lies above the three-bit range, -1 below it, and 2.5 is not an integer. Each is dropped, so
// saving writes 0.
TEST(QualityControlsConfig, OutOfRangeRequestMaskChecksNothing) {
    for (const char* config : {R"({"rt_effects": 9})", R"({"rt_effects": -1})", R"({"rt_effects": 2.5})"}) {
        SCOPED_TRACE(config);
        const Controls c{json(config)};
        EXPECT_EQ(c.controls->save().value(u"rt_effects").toInt(), 0);
    }
}

// Samples 3 matches no item, so the combo stays at item 0 (preset / inherit). The string "on" is
// not taken as a boolean for SSAO, while a boolean true for PBR is passed.
TEST(QualityControlsConfig, StoredOverridesSelectOnlyMatchingItems) {
    const Controls three{json(R"({"graphics": {"samples": 3}})")};
    EXPECT_EQ(three.combo("quality_samples")->currentIndex(), 0);
    const Controls four{json(R"({"graphics": {"samples": 4, "ssao": "on", "pbr": true}})")};
    EXPECT_EQ(four.combo("quality_samples")->currentText(), "4×");
    EXPECT_EQ(four.combo("quality_ssao")->currentIndex(), 0);  // a text is not the boolean
    EXPECT_EQ(four.arguments(), words("--quality original --msaa 4 --pbr on"));
}

// Only a number from -10 to 10 inclusive turns the exposure override on. 10.5, a string or a
// missing key leave it off. The value is passed in its shortest form, e.g. -10 or 0.25.
TEST(QualityControlsConfig, ExposureOverrideBoundsAndFormatting) {
    struct Case {
        const char* config;
        bool overridden;
        const char* value;
    };
    const Case cases[] = {
        {R"({"graphics": {"exposure_ev": 10.5}})", false, ""},
        {R"({"graphics": {"exposure_ev": "1"}})", false, ""},
        {R"({"graphics": {}})", false, ""},
        {R"({"graphics": {"exposure_ev": -10}})", true, "-10"},
        {R"({"graphics": {"exposure_ev": 10}})", true, "10"},
        {R"({"graphics": {"exposure_ev": 0.25}})", true, "0.25"},
        {R"({"graphics": {"exposure_ev": 1.5}})", true, "1.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        const Controls controls{json(c.config)};
        EXPECT_EQ(controls.check("quality_exposure_override")->isChecked(), c.overridden);
        const QStringList expected = c.overridden ? QStringList{"--quality", "original", "--exposure-ev", c.value}
                                                  : QStringList{"--quality", "original"};
        EXPECT_EQ(controls.arguments(), expected);
    }
}

// Graphics overrides come first in a fixed order, then the renderer and the three requests.
// rt_effects 5 (bits 0 and 2) gives reflections on, shadows off, GI on. The same configuration
// saves back unchanged.
TEST(QualityControlsConfig, EveryOverrideInItsFixedOrder) {
    const Controls c{json(R"({"renderer": "vulkan", "rt_effects": 5, "graphics": {"preset": "enhanced",
        "samples": 8, "post_aa": "fxaa", "ssao": false, "shadows": "high", "pbr": true, "internal_hdr": true,
        "bloom": false, "exposure_ev": -2.5, "tone_mapping": "aces", "texture_filtering": "anisotropic",
        "denoising": "standard", "backend_override": true}})")};
    EXPECT_EQ(c.arguments(),
              words("--quality enhanced --msaa 8 --post-aa fxaa --ssao off --shadows high --pbr on --internal-hdr on "
                    "--bloom off --exposure-ev -2.5 --tone-map aces --texture-filter anisotropic --denoising standard "
                    "--renderer vulkan --rt-reflections on --rt-shadows off --rt-gi on"));
    EXPECT_EQ(c.controls->save(), json(R"({"renderer": "vulkan", "rt_effects": 5, "graphics": {"preset": "enhanced",
        "samples": 8, "post_aa": "fxaa", "ssao": false, "shadows": "high", "pbr": true, "internal_hdr": true,
        "bloom": false, "exposure_ev": -2.5, "tone_mapping": "aces", "texture_filtering": "anisotropic",
        "denoising": "standard", "backend_override": true}})"));
}

// Custom always passes the renderer and all three requests. On OpenGL every request is passed as
// off, yet the stored mask of 7 is still saved.
TEST(QualityControlsConfig, CustomAlwaysPassesTheRendererAndRequests) {
    const Controls c{json(R"({"renderer": "opengl", "rt_effects": 7, "graphics": {"preset": "custom"}})")};
    EXPECT_EQ(c.arguments(),
              words("--quality custom --renderer opengl --rt-reflections off --rt-shadows off --rt-gi off"));
    EXPECT_EQ(c.controls->save().value(u"rt_effects").toInt(), 7);
}

// Vulkan differs from the original preset's OpenGL, so the stored renderer counts as a backend
// override here.
TEST(QualityControlsBehaviour, PickingTheCurrentPresetAgainDiscardsOverrides) {
    Controls c{json(R"({"renderer": "vulkan", "graphics": {"preset": "original", "samples": 2,
        "exposure_ev": 1}})")};
    QComboBox* preset = c.combo("qualityPreset");
    ASSERT_TRUE(c.controls->settings().backend_override);
    // activated is emitted directly because setCurrentIndex with the same index would not emit it,
    // and only this user signal reapplies the preset.
    emit preset->activated(preset->currentIndex());
    EXPECT_EQ(c.arguments(), words("--quality original"));
    EXPECT_EQ(c.controls->renderer(), "opengl");
    EXPECT_FALSE(c.check("quality_exposure_override")->isChecked());
    const int changes = c.changes;
    // Reapplying with no overrides left must not call the change callback.
    emit preset->activated(preset->currentIndex());  // nothing left to discard
    EXPECT_EQ(c.changes, changes);
}

TEST(QualityControlsBehaviour, OnlyAHandMadeRendererChoiceSetsTheBackendOverride) {
    Controls c{QJsonObject()};
    // Item 1 is Enhanced. Its renderer is set by the preset, so there is no override, but the
    // callback fires once.
    c.combo("qualityPreset")->setCurrentIndex(1);  // Enhanced selects Vulkan itself
    EXPECT_EQ(c.controls->renderer(), "vulkan");
    EXPECT_FALSE(c.controls->settings().backend_override);
    EXPECT_EQ(c.changes, 1);  // a new probe for the new renderer
    // Item 0 is OpenGL. Picking it by hand sets the override, passes the renderer and requests,
    // and reports the effective preset as custom.
    c.combo("qualityRenderer")->setCurrentIndex(0);
    EXPECT_TRUE(c.controls->settings().backend_override);
    EXPECT_EQ(c.arguments(),
              words("--quality enhanced --renderer opengl --rt-reflections off --rt-shadows off --rt-gi off"));
    EXPECT_EQ(c.find<QLabel>("qualityEffectivePreset")->property("effectivePreset").toString(), "custom");
}

// The upscaling combo stays disabled, and a stored value is neither saved back nor passed on.
TEST(QualityControlsBehaviour, UpscalingIsNeverSavedNorPassed) {
    const Controls c{json(R"({"graphics": {"upscaling": "fsr"}})")};
    EXPECT_FALSE(c.combo("quality_upscaling")->isEnabled());
    EXPECT_FALSE(c.controls->save().value(u"graphics").toObject().contains(u"upscaling"));
    EXPECT_EQ(c.arguments(), words("--quality original"));
}

// Capability reports as the graphics probe hands them over.
QJsonObject capabilities(const char* renderer, const QJsonObject& overrides = {}) {
    // Starts from a report where every feature is present; each key in overrides replaces the
    // matching capability.
    QJsonObject c = json(R"({"sample_counts": [1, 2, 4, 8], "fxaa": true, "ssao": true, "pbr": true,
        "internal_hdr": true, "bloom": true, "hdr_display_output": false, "trilinear": true,
        "temporal_denoise": true, "high_quality_denoise": true, "max_shadow_cascades": 4,
        "max_shadow_size": 4096, "max_anisotropy": 16})");
    for (auto it = overrides.begin(); it != overrides.end(); ++it) c.insert(it.key(), it.value());
    // Vulkan reports all three ray-tracing bits (mask 7) with ready pipelines; OpenGL reports mask
    // 0 and a native fallback reason.
    const bool vulkan = QLatin1StringView(renderer) == u"vulkan";
    return QJsonObject{
        {"schema_version", 1},
        {"renderer", renderer},
        {"device", "llvmpipe"},
        {"capabilities", c},
        {"resolved", QJsonObject()},
        {"ray_tracing", vulkan ? json(R"({"supported_mask": 7, "pipelines_ready": true, "fallback_reason": null})")
                               : json(R"({"supported_mask": 0, "pipelines_ready": false,
                                   "fallback_reason": "OpenGL backend has no ray tracing implementation"})")},
    };
}

// The selected backend's report sits at the top level. Each backend is marked available exactly
// when its own report is non-empty.
QJsonObject combined(const QJsonObject& selected, const QJsonObject& opengl, const QJsonObject& vulkan) {
    QJsonObject report = selected;
    report.insert(
        "backends",
        QJsonObject{{"opengl", QJsonObject{{"available", !opengl.isEmpty()}, {"error", ""}, {"report", opengl}}},
                    {"vulkan", QJsonObject{{"available", !vulkan.isEmpty()}, {"error", ""}, {"report", vulkan}}}});
    return report;
}

// Label and tooltip text used whenever no valid report for the selected renderer is present.
const char* const Awaiting = "Unavailable: awaiting a successful native capability query.";

// Without a report, the Vulkan renderer item, presets 1 to 3, every feature row and every request
// are locked. SSAO stays usable only because a saved override must remain resettable.
TEST(QualityGating, EmptyReportLocksEverythingButSavedOverrides) {
    Controls c{json(R"({"graphics": {"ssao": true}})")};
    EXPECT_FALSE(c.itemEnabled("qualityRenderer", 1));
    for (int preset : {1, 2, 3}) EXPECT_FALSE(c.itemEnabled("qualityPreset", preset)) << preset;
    for (const char* row :
         {"quality_samples", "quality_post_aa", "quality_shadows", "quality_pbr", "quality_internal_hdr",
          "quality_bloom", "quality_tone_mapping", "quality_texture_filtering", "quality_denoising"})
        EXPECT_FALSE(c.combo(row)->isEnabled()) << row;
    EXPECT_TRUE(c.combo("quality_ssao")->isEnabled());  // holds an override that can be reset
    EXPECT_EQ(c.combo("quality_ssao")->toolTip(), Awaiting);
    EXPECT_FALSE(c.check("quality_exposure_override")->isEnabled());
    for (const char* name : {"rt_reflections", "rt_shadows", "rt_gi"}) EXPECT_FALSE(c.check(name)->isEnabled());
    EXPECT_EQ(c.find<QLabel>("qualityCapabilities")->text(), Awaiting);
}

// Sample counts 1, 2 and 4 enable items 1 to 3, while item 4 stays locked with the backend
// tooltip. OpenGL's mask of 0 locks every request, and each tooltip ends with the native fallback
// reason.
TEST(QualityGating, OpenGlReportEnablesWhatItReports) {
    Controls c{QJsonObject()};
    const QJsonObject gl = capabilities("opengl", json(R"({"sample_counts": [1, 2, 4]})"));
    c.controls->setCapabilities(combined(gl, gl, {}));
    EXPECT_TRUE(c.itemEnabled("quality_samples", 1));
    EXPECT_TRUE(c.itemEnabled("quality_samples", 2));
    EXPECT_TRUE(c.itemEnabled("quality_samples", 3));
    EXPECT_FALSE(c.itemEnabled("quality_samples", 4));
    EXPECT_EQ(c.itemToolTip("quality_samples", 4),
              "Unavailable: the initialized backend does not support this feature.");
    for (int item : {1, 2, 3}) EXPECT_TRUE(c.itemEnabled("quality_texture_filtering", item)) << item;
    for (const char* name : {"rt_reflections", "rt_shadows", "rt_gi"}) {
        EXPECT_FALSE(c.check(name)->isEnabled());
        EXPECT_TRUE(
            c.check(name)->toolTip().endsWith("\nNative reason: OpenGL backend has no ray tracing implementation"));
    }
    EXPECT_EQ(c.find<QLabel>("qualityCapabilities")->text(),
              "Capabilities below come from the initialized native OpenGL renderer, not an extension-only hardware "
              "probe.");
    EXPECT_TRUE(c.itemEnabled("qualityPreset", 3));
}

// Each case starts from the full OpenGL report with one change and lists the expected enabled
// state of combo items 1 onward. A 1024 shadow map locks item 3; zero cascades lock every item. An
// anisotropy of 1 or a non-number locks item 3. Without internal HDR, bloom and tone mapping are
// locked even when bloom is reported. Counts 3 and 16 match no item, so only items 1 and 2 open.
TEST(QualityGating, FeatureThresholdsTable) {
    struct Case {
        const char* name;
        const char* overrides;
        const char* combo;
        std::vector<bool> items;  // items 1.. enabled
    };
    const Case cases[] = {
        {"shadow maps too small for High",
         R"({"max_shadow_cascades": 4, "max_shadow_size": 1024})",
         "quality_shadows",
         {true, true, false}},
        {"no shadow maps",
         R"({"max_shadow_cascades": 0, "max_shadow_size": 4096})",
         "quality_shadows",
         {false, false, false}},
        {"anisotropy exactly 1", R"({"max_anisotropy": 1.0})", "quality_texture_filtering", {true, true, false}},
        {"anisotropy not a number", R"({"max_anisotropy": "16"})", "quality_texture_filtering", {true, true, false}},
        {"no internal HDR: bloom locked", R"({"internal_hdr": false, "bloom": true})", "quality_bloom", {false, false}},
        {"no internal HDR: tone mapping locked", R"({"internal_hdr": false})", "quality_tone_mapping", {false, false}},
        {"odd sample counts ignored",
         R"({"sample_counts": [1, 2, 3, 16]})",
         "quality_samples",
         {true, true, false, false}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        Controls c{QJsonObject()};
        c.controls->setCapabilities(capabilities("opengl", json(t.overrides)));
        for (std::size_t i = 0; i < t.items.size(); ++i)
            EXPECT_EQ(c.itemEnabled(t.combo, static_cast<int>(i) + 1), t.items[i]) << "item " << i + 1;
    }
    // Without internal HDR, the HDR row and the exposure override are locked as well.
    Controls c{QJsonObject()};
    c.controls->setCapabilities(capabilities("opengl", json(R"({"internal_hdr": false, "bloom": true})")));
    EXPECT_FALSE(c.combo("quality_internal_hdr")->isEnabled());
    EXPECT_FALSE(c.check("quality_exposure_override")->isEnabled());
}

// Requests open only with ready pipelines and a mask within three bits. Mask 8 locks all three,
// while mask 5 (bits 0 and 2) opens reflections and GI but not shadows.
TEST(QualityGating, RayTracingNeedsReadyPipelinesAndAValidMask) {
    Controls c{json(R"({"renderer": "vulkan"})")};
    QJsonObject report = capabilities("vulkan");
    report.insert("ray_tracing", json(R"({"supported_mask": 7, "pipelines_ready": false})"));
    c.controls->setCapabilities(report);
    for (const char* name : {"rt_reflections", "rt_shadows", "rt_gi"}) EXPECT_FALSE(c.check(name)->isEnabled());
    report.insert("ray_tracing", json(R"({"supported_mask": 8, "pipelines_ready": true})"));
    c.controls->setCapabilities(report);
    for (const char* name : {"rt_reflections", "rt_shadows", "rt_gi"}) EXPECT_FALSE(c.check(name)->isEnabled());
    report.insert("ray_tracing", json(R"({"supported_mask": 5, "pipelines_ready": true})"));
    c.controls->setCapabilities(report);
    EXPECT_TRUE(c.check("rt_reflections")->isEnabled());
    EXPECT_FALSE(c.check("rt_shadows")->isEnabled());
    EXPECT_TRUE(c.check("rt_gi")->isEnabled());
}

// Ultra (item 2) needs high-quality denoising, while Enhanced (item 1) does not. A sample list of
// only 1 and 2 locks Enhanced.
TEST(QualityGating, UltraNeedsHighQualityDenoisingEnhancedDoesNot) {
    Controls c{json(R"({"renderer": "vulkan"})")};
    c.controls->setCapabilities(capabilities("vulkan"));
    EXPECT_TRUE(c.itemEnabled("qualityPreset", 1));
    EXPECT_TRUE(c.itemEnabled("qualityPreset", 2));
    c.controls->setCapabilities(capabilities("vulkan", json(R"({"high_quality_denoise": false})")));
    EXPECT_TRUE(c.itemEnabled("qualityPreset", 1));
    EXPECT_FALSE(c.itemEnabled("qualityPreset", 2));
    c.controls->setCapabilities(capabilities("vulkan", json(R"({"sample_counts": [1, 2]})")));
    EXPECT_FALSE(c.itemEnabled("qualityPreset", 1));
}

// rt_effects 1 requests reflections only. Denoising opens except item 3, which needs high-quality
// denoising. Unchecking the last request locks the whole combo with the raster tooltip.
TEST(QualityGating, DenoisingFollowsTheRequestsAndConfirmations) {
    Controls c{json(R"({"renderer": "vulkan", "rt_effects": 1})")};
    c.controls->setCapabilities(capabilities("vulkan", json(R"({"high_quality_denoise": false})")));
    EXPECT_TRUE(c.combo("quality_denoising")->isEnabled());
    EXPECT_TRUE(c.itemEnabled("quality_denoising", 1));
    EXPECT_TRUE(c.itemEnabled("quality_denoising", 2));
    EXPECT_FALSE(c.itemEnabled("quality_denoising", 3));
    c.check("rt_reflections")->setChecked(false);
    EXPECT_FALSE(c.combo("quality_denoising")->isEnabled());
    EXPECT_EQ(c.itemToolTip("quality_denoising", 1),
              "Unavailable: denoising requires a nonzero Vulkan RT request; it does not denoise raster rendering.");
}

// An error of the selected backend is appended to the awaiting text on its own line.
TEST(QualityGating, ProbeErrorOfTheSelectedRendererIsShown) {
    Controls c{QJsonObject()};
    c.controls->setCapabilities(json(R"({"error": "Native graphics initialization timed out.", "backends": {
        "opengl": {"available": false, "error": "Native graphics initialization timed out.", "report": {}}}})"));
    EXPECT_EQ(c.find<QLabel>("qualityCapabilities")->text(),
              QString(Awaiting) + "\nNative error: Native graphics initialization timed out.");
}

// An available Vulkan backend unlocks its renderer item and the Vulkan presets. The rows still
// follow the selected OpenGL report, so SSAO stays locked while PBR opens.
TEST(QualityGating, VulkanBackendUnlocksPresetsWhileOpenGlRowsFollowTheirOwnReport) {
    Controls c{QJsonObject()};
    const QJsonObject gl = capabilities("opengl", json(R"({"ssao": false})"));
    c.controls->setCapabilities(combined(gl, gl, capabilities("vulkan")));
    EXPECT_TRUE(c.itemEnabled("qualityRenderer", 1));
    EXPECT_TRUE(c.itemEnabled("qualityPreset", 1));
    EXPECT_TRUE(c.itemEnabled("qualityPreset", 2));
    EXPECT_FALSE(c.combo("quality_ssao")->isEnabled());
    EXPECT_TRUE(c.combo("quality_pbr")->isEnabled());
}

// A Vulkan report while OpenGL is selected is not used for the rows or the label. Only the Vulkan
// renderer item follows it.
TEST(QualityGating, ReportOfAnotherRendererCountsAsNotValid) {
    Controls c{QJsonObject()};
    c.controls->setCapabilities(capabilities("vulkan"));
    EXPECT_TRUE(c.itemEnabled("qualityRenderer", 1));  // the Vulkan entry still follows the report
    EXPECT_FALSE(c.combo("quality_pbr")->isEnabled());
    EXPECT_EQ(c.find<QLabel>("qualityCapabilities")->text(), Awaiting);
}

// true selects Turkish texts.
TEST(QualityGating, TurkishTextsComeFromThePairs) {
    Controls c{QJsonObject(), true};
    EXPECT_EQ(c.combo("quality_samples")->itemText(0), "Önayar / devral");
    EXPECT_EQ(c.find<QLabel>("qualityCapabilities")->text(),
              "Kullanılamıyor: başarılı bir yerel yetenek sorgusu bekleniyor.");
    EXPECT_EQ(c.find<QLabel>("qualityEffectivePreset")->text(),
              "Yapılandırılan önayar: Orijinal. Yerel işleyici gerçek etkin profili ve olası yetenek geri dönüşlerini "
              "bildirir.");
}

}  // namespace
