/*
 * Builds the Graphics page's quality rows into a caller's form and keeps their widgets in Impl. It
 * turns the widget state into a GraphicSettings request, a saved JSON object or the runtime's
 * command-line options. The constructor fills every row from the stored config and locks the rows
 * with an empty capability report. Only then does it wire the signals, so that loading values
 * never triggers the preset reset. Preset changes go through applyPreset, which clears the
 * overrides and applies the preset's defaults, while the effective-preset label is recomputed from
 * settings() after each change.
 */
#include "core/quality_controls.hpp"

#include "app/quality/quality_names.hpp"
#include "core/quality_controls_impl.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QJsonValue>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cmath>

namespace quality = vrel::rendering::quality;

namespace {

// Bounds the exposure spin box and the stored "exposure_ev" that load accepts, so that only values
// in -10..+10 EV are taken.
constexpr double MaxExposureEv = 10.0;

// Plain-text format keeps texts that come from translations or native reports from being read as
// rich text.
QLabel* descriptionLabel(const QString& objectName, const QString& text) {
    auto* label = new QLabel(text);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Stacks the field above its description in one container, and makes the label the field's buddy
// so that its mnemonic focuses the field.
void addRow(QFormLayout& form, const QString& labelText, QWidget* field, QLabel* description) {
    auto* container = new QWidget;
    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(field);
    layout->addWidget(description);
    auto* label = new QLabel(labelText);
    label->setBuddy(field);
    field->setAccessibleName(labelText);
    form.addRow(label, container);
}

// The string_view need not end in a null, so its size is passed explicitly instead of relying on a
// terminator.
QString optionText(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// Selects the item whose data equals a stored value of the row's type.
int storedChoice(const RowDescription& row, const QJsonValue& value) {
    for (int i = 0; i < row.choiceCount; ++i) {
        const RowChoice& choice = row.choices[static_cast<std::size_t>(i)];
        const bool equal = row.value == RowValue::Number ? value.isDouble() && value.toDouble() == choice.number
                           : row.value == RowValue::Toggle
                               ? value.isBool() && value.toBool() == (choice.number != 0)
                               : value.isString() && value.toString() == QLatin1StringView(choice.word);
        if (equal) return i + 1;
    }
    return 0;
}

}  // namespace

// Bit k stands for ray-tracing checkbox k (reflections 1, shadows 2, GI 4), so all three checked
// gives 7.
std::uint32_t QualityControls::Impl::requestMask() const {
    std::uint32_t mask = 0;
    for (std::size_t k = 0; k < rayTracing.size(); ++k)
        if (rayTracing[k]->isChecked()) mask |= 1U << k;
    return mask;
}

QualityControls::QualityControls(QFormLayout& form, const QJsonObject& config, bool turkish,
                                 std::function<void()> onChange)
    : d(std::make_unique<Impl>()) {
    // The language flag must be set before buildRows, because every text() call there reads it.
    d->turkish = turkish;
    buildRows(form, config);
    // An empty report locks every capability-gated item until a real report arrives.
    setCapabilities(QJsonObject());
    updateEffectivePreset();
    // Connecting after buildRows keeps the preset index set during loading from firing
    // applyPreset, which would wipe the loaded overrides.
    connectRows();
    // onChange is stored last, and the renderer handler skips it while it is empty.
    d->onChange = std::move(onChange);

    const auto preset = static_cast<quality::Preset>(d->preset->currentData().toInt());
    const auto defaults = quality::profile_defaults(preset);
    // A stored backend_override of true wins. Otherwise the override is inferred when the loaded
    // renderer index or RT mask differs from the preset's defaults. Without defaults it stays
    // false.
    if (config.value(u"graphics").toObject().value(u"backend_override") == QJsonValue(true))
        d->backendOverride = true;
    else if (defaults)
        d->backendOverride =
            d->renderer->currentIndex() != static_cast<int>(defaults->first) || d->requestMask() != defaults->second;
    // Runs again because the label's "custom" state depends on backendOverride, which was only
    // settled above.
    updateEffectivePreset();
}

QualityControls::~QualityControls() = default;

QString QualityControls::text(const char* english, const char* turkish) const {
    // UTF-8 decoding is needed because the Turkish literals contain non-ASCII letters.
    return QString::fromUtf8(d->turkish ? turkish : english);
}

QString QualityControls::renderer() const {
    // Returns the item data ("opengl" or "vulkan"), not the shown name.
    return d->renderer->currentData().toString();
}

void QualityControls::buildRows(QFormLayout& form, const QJsonObject& config) {
    const QJsonObject graphics = config.value(u"graphics").toObject();

    d->renderer = new QComboBox;
    d->renderer->setObjectName(QStringLiteral("qualityRenderer"));
    d->renderer->addItem(QStringLiteral("OpenGL"), QStringLiteral("opengl"));
    d->renderer->addItem(QStringLiteral("Vulkan"), QStringLiteral("vulkan"));
    // Any stored renderer other than "vulkan" leaves OpenGL, the first item, selected.
    if (config.value(u"renderer").toString() == u"vulkan") d->renderer->setCurrentIndex(1);
    d->capabilities = descriptionLabel(QStringLiteral("qualityCapabilities"), QString());
    addRow(form, text("Renderer", "İşleyici"), d->renderer, d->capabilities);

    d->preset = new QComboBox;
    d->preset->setObjectName(QStringLiteral("qualityPreset"));
    // Each item's data is its index. settings() casts it to quality::Preset, and save() uses it to
    // index PresetNames.
    d->preset->addItem(text("Original", "Orijinal"), 0);
    d->preset->addItem(text("Enhanced", "Geliştirilmiş"), 1);
    d->preset->addItem(QStringLiteral("Ultra"), 2);
    d->preset->addItem(text("Custom", "Özel"), 3);
    const QJsonValue presetValue = graphics.value(u"preset");
    // A missing or non-string preset reads as "original". The loop matches by position in
    // PresetNames, so a name that is not found leaves the first item selected.
    const QString presetName = presetValue.isString() ? presetValue.toString() : QStringLiteral("original");
    for (std::size_t i = 0; i < PresetNames.size(); ++i)
        if (presetName == QLatin1StringView(PresetNames[i])) d->preset->setCurrentIndex(static_cast<int>(i));
    // Uses currentIndex where other code uses currentData; the two agree because each item's data
    // equals its index.
    const auto defaults = quality::profile_defaults(static_cast<quality::Preset>(d->preset->currentIndex()));
    // The preset's default renderer is applied only when the config has no "renderer" member, so a
    // stored renderer always wins.
    if (!config.contains(u"renderer") && defaults) d->renderer->setCurrentIndex(static_cast<int>(defaults->first));
    d->effectivePreset = descriptionLabel(QStringLiteral("qualityEffectivePreset"), QString());
    addRow(form, text("Requested quality preset", "İstenen kalite önayarı"), d->preset, d->effectivePreset);
    form.addRow(descriptionLabel(
        QStringLiteral("qualityPresetDescription"),
        text("Original uses OpenGL with RT off and original effects. Enhanced uses Vulkan raster with anisotropic "
             "filtering, 4× MSAA, FXAA, SSAO, low shadows, PBR, internal HDR and bloom. Ultra uses Vulkan with all "
             "three RT requests, high denoising, 8× MSAA, denser SSAO and high shadows. Custom preserves the renderer "
             "and RT requests. Full presets require initialized native capabilities; native rendering reports actual "
             "fallbacks.",
             "Orijinal, OpenGL ve orijinal efektleri kullanır; ışın izleme kapalıdır. Geliştirilmiş; Vulkan raster, "
             "anizotropik süzme, 4× MSAA, FXAA, SSAO, düşük gölgeler, PBR, dahili HDR ve parlama kullanır. Ultra; üç "
             "ışın izleme isteği, yüksek gürültü giderme, 8× MSAA, daha yoğun SSAO ve yüksek gölgelerle Vulkan "
             "kullanır. Özel, işleyiciyi ve ışın izleme isteklerini korur. Tam önayarlar, başlatılmış yerel yetenekler "
             "gerektirir; yerel işleyici gerçek geri dönüşleri bildirir.")));

    // Item 0 of each override combo carries no data, and settings() and save() treat that invalid
    // QVariant as "inherit from the preset".
    auto addOverride = [&](int index) {
        const RowDescription& rowDescription = OverrideRows[static_cast<std::size_t>(index)];
        OverrideRowWidgets& row = d->rows[static_cast<std::size_t>(index)];
        row.key = QString::fromLatin1(rowDescription.key);
        row.combo = new QComboBox;
        row.combo->setObjectName(QStringLiteral("quality_") + row.key);
        row.combo->addItem(text("Preset / inherit", "Önayar / devral"));
        for (int i = 0; i < rowDescription.choiceCount; ++i) {
            const RowChoice& choice = rowDescription.choices[static_cast<std::size_t>(i)];
            row.combo->addItem(text(choice.english, choice.turkish), choiceData(rowDescription, choice));
        }
        if (graphics.contains(row.key))
            row.combo->setCurrentIndex(storedChoice(rowDescription, graphics.value(row.key)));
        row.descriptionText = text(rowDescription.descriptionEnglish, rowDescription.descriptionTurkish);
        row.description =
            descriptionLabel(row.combo->objectName() + QStringLiteral("Description"), row.descriptionText);
        addRow(form, text(rowDescription.english, rowDescription.turkish), row.combo, row.description);
    };
    // Adds the rows Samples through ToneMap in enum order. TextureFilter and Denoise are added
    // after the upscaling row, so their form order differs from their enum order.
    for (int index = Samples; index <= ToneMap; ++index) addOverride(index);

    // Upscaling is shown as unavailable and never saved nor passed on.
    auto* upscaling = new QComboBox;
    upscaling->setObjectName(QStringLiteral("quality_upscaling"));
    upscaling->addItem(text("Unavailable", "Kullanılamıyor"));
    upscaling->setEnabled(false);
    const QString upscalingText = text(
        "Unavailable: no native upscaling pipeline is implemented. MSAA and FXAA are antialiasing, not upscaling; "
        "no upscaling setting or argument is emitted.",
        "Kullanılamıyor: yerel görüntü yükseltme hattı uygulanmadı. MSAA ve FXAA kenar yumuşatmadır, görüntü "
        "yükseltme değildir; yükseltme ayarı veya argümanı üretilmez.");
    upscaling->setToolTip(upscalingText);
    addRow(form, text("Upscaling", "Görüntü yükseltme"), upscaling,
           descriptionLabel(QStringLiteral("qualityUpscalingDescription"), upscalingText));
    addOverride(TextureFilter);
    addOverride(Denoise);

    auto* exposureRow = new QWidget;
    auto* exposureLayout = new QHBoxLayout(exposureRow);
    exposureLayout->setContentsMargins(0, 0, 0, 0);
    d->exposureOverride = new QCheckBox(text("Override preset", "Önayarı geçersiz kıl"));
    d->exposureOverride->setObjectName(QStringLiteral("quality_exposure_override"));
    d->exposureOverride->setAccessibleName(text("Override exposure", "Pozlamayı geçersiz kıl"));
    d->exposure = new QDoubleSpinBox;
    d->exposure->setObjectName(QStringLiteral("quality_exposure_ev"));
    d->exposure->setAccessibleName(text("Exposure EV", "Pozlama EV"));
    // Nine decimals let a stored fractional EV survive loading, where the spin box's default of
    // two would round it.
    d->exposure->setDecimals(9);
    d->exposure->setRange(-MaxExposureEv, MaxExposureEv);
    d->exposure->setSingleStep(0.25);
    d->exposure->setSuffix(QStringLiteral(" EV"));
    exposureLayout->addWidget(d->exposureOverride);
    exposureLayout->addWidget(d->exposure, 1);
    const QJsonValue exposure = graphics.value(u"exposure_ev");
    // A stored exposure is accepted only if it is a finite number within ±10 EV. Otherwise the
    // override stays unchecked.
    if (exposure.isDouble() && std::isfinite(exposure.toDouble()) && std::fabs(exposure.toDouble()) <= MaxExposureEv) {
        d->exposureOverride->setChecked(true);
        d->exposure->setValue(exposure.toDouble());
    }
    d->exposureDescription = descriptionLabel(QStringLiteral("qualityExposureDescription"), QString());
    addRow(form, text("Exposure", "Pozlama"), exposureRow, d->exposureDescription);

    auto* rayRow = new QWidget;
    auto* rayLayout = new QHBoxLayout(rayRow);
    rayLayout->setContentsMargins(0, 0, 0, 0);
    const std::array<std::pair<const char*, const char*>, 3> effects{
        {{"Reflections", "Yansımalar"}, {"Shadows", "Gölgeler"}, {"Global illumination", "Küresel aydınlatma"}}};
    // Entry k names the checkbox for mask bit k, in the same order as effects.
    const std::array<const char*, 3> effectNames{"rt_reflections", "rt_shadows", "rt_gi"};
    // The RT mask is read from the top-level "rt_effects", not from "graphics". It starts from the
    // preset's defaults, or 0 without them.
    const QJsonValue storedMask = config.value(u"rt_effects");
    std::uint32_t mask = defaults ? defaults->second : 0;
    // Only an integral number replaces the defaults, and one outside 0..rt_all becomes 0.
    // Examples: 5 checks reflections and GI, 3.5 is ignored and keeps the defaults, and -1 clears
    // all three.
    if (storedMask.isDouble() && storedMask.toDouble() == std::floor(storedMask.toDouble())) {
        const double value = storedMask.toDouble();
        mask = value >= 0 && value <= quality::rt_all ? static_cast<std::uint32_t>(value) : 0;
    }
    for (std::size_t k = 0; k < effects.size(); ++k) {
        const QString effect = text(effects[k].first, effects[k].second);
        d->rayTracing[k] = new QCheckBox(effect);
        d->rayTracing[k]->setObjectName(QString::fromLatin1(effectNames[k]));
        d->rayTracing[k]->setAccessibleName(text("Ray tracing: ", "Işın izleme: ") + effect);
        d->rayTracing[k]->setChecked((mask >> k) & 1U);
        rayLayout->addWidget(d->rayTracing[k]);
    }
    rayLayout->addStretch();
    d->rayTracingDescription = descriptionLabel(QStringLiteral("qualityRTDescription"), QString());
    addRow(form, text("Ray tracing (independent)", "Işın izleme (bağımsız)"), rayRow, d->rayTracingDescription);
}

void QualityControls::connectRows() {
    // Any index change resets the overrides. activated also fires when the user re-picks the
    // current item, and reapplyPreset then resets only if something is overridden.
    connect(d->preset, &QComboBox::currentIndexChanged, this, [this] { applyPreset(); });
    connect(d->preset, &QComboBox::activated, this, [this] { reapplyPreset(); });
    for (const OverrideRowWidgets& row : d->rows)
        connect(row.combo, &QComboBox::currentIndexChanged, this, [this] { updateEffectivePreset(); });
    connect(d->exposureOverride, &QCheckBox::toggled, this, [this](bool checked) {
        // The spin box is enabled only while the override is checked and the checkbox itself is
        // not capability-locked.
        d->exposure->setEnabled(checked && d->exposureOverride->isEnabled());
        updateEffectivePreset();
    });
    for (QCheckBox* box : d->rayTracing)
        connect(box, &QCheckBox::toggled, this, [this] {
            // Checkbox changes made by applyPreset are not user overrides. The denoise row depends
            // on the RT mask, so it is re-gated here.
            if (!d->applyingPreset) d->backendOverride = true;
            updateDenoisingAvailability();
            updateEffectivePreset();
        });
    connect(d->renderer, &QComboBox::currentIndexChanged, this, [this] {
        if (!d->applyingPreset) d->backendOverride = true;
        // The current report describes the previously selected renderer, so everything is locked
        // until a report for the new one is applied.
        setCapabilities(QJsonObject());
        if (d->onChange) d->onChange();
    });
}

// Each override is set only when its row holds an explicit choice. An unmatched word falls to the
// last alternative of its ternary; for example, any Shadows word other than "high" or "low" reads
// as off.
quality::GraphicSettings QualityControls::settings() const {
    quality::GraphicSettings settings;
    settings.preset = static_cast<quality::Preset>(d->preset->currentData().toInt());
    settings.backend_override = d->backendOverride;
    auto data = [&](OverrideRow row) { return d->rows[row].combo->currentData(); };
    auto word = [&](OverrideRow row) { return data(row).toString(); };
    if (data(Samples).isValid()) settings.msaa = static_cast<std::uint32_t>(data(Samples).toUInt());
    if (data(PostAa).isValid())
        settings.post_aa = word(PostAa) == u"fxaa" ? quality::PostAA::fxaa : quality::PostAA::off;
    if (data(Ssao).isValid()) settings.ssao = data(Ssao).toBool();
    if (data(Shadows).isValid())
        settings.shadows = word(Shadows) == u"high"  ? quality::ShadowQuality::high
                           : word(Shadows) == u"low" ? quality::ShadowQuality::low
                                                     : quality::ShadowQuality::off;
    if (data(Pbr).isValid()) settings.pbr = data(Pbr).toBool();
    if (data(InternalHdr).isValid()) settings.internal_hdr = data(InternalHdr).toBool();
    if (data(Bloom).isValid()) settings.bloom = data(Bloom).toBool();
    if (data(ToneMap).isValid())
        settings.tone_map = word(ToneMap) == u"aces" ? quality::ToneMapping::aces : quality::ToneMapping::reinhard;
    if (data(TextureFilter).isValid())
        settings.texture_filter = word(TextureFilter) == u"anisotropic" ? quality::TextureFiltering::anisotropic
                                  : word(TextureFilter) == u"trilinear" ? quality::TextureFiltering::trilinear
                                                                        : quality::TextureFiltering::original;
    if (data(Denoise).isValid())
        settings.denoising = word(Denoise) == u"high"       ? quality::Denoising::high
                             : word(Denoise) == u"standard" ? quality::Denoising::standard
                                                            : quality::Denoising::off;
    // The exposure is requested whenever the box is checked, even if the box is currently
    // disabled.
    if (d->exposureOverride->isChecked()) settings.exposure_ev = static_cast<float>(d->exposure->value());
    return settings;
}

// Only explicitly chosen rows and a checked exposure are written, so an inherited row stays absent
// and reloads as inherit. backend_override is written only when true; when it is absent, loading
// infers it again.
QJsonObject QualityControls::save() const {
    QJsonObject graphics{
        {QStringLiteral("preset"),
         QString::fromLatin1(PresetNames[static_cast<std::size_t>(d->preset->currentData().toInt())])}};
    for (const OverrideRowWidgets& row : d->rows) {
        const QVariant data = row.combo->currentData();
        if (data.isValid()) graphics.insert(row.key, QJsonValue::fromVariant(data));
    }
    if (d->exposureOverride->isChecked()) graphics.insert(QStringLiteral("exposure_ev"), d->exposure->value());
    if (d->backendOverride) graphics.insert(QStringLiteral("backend_override"), true);
    return QJsonObject{{QStringLiteral("renderer"), renderer()},
                       {QStringLiteral("graphics"), graphics},
                       {QStringLiteral("rt_effects"), static_cast<int>(d->requestMask())}};
}

QStringList QualityControls::arguments() const {
    const quality::GraphicSettings request = settings();
    // The command line always starts with the quality option and the preset name; the overrides
    // follow.
    QStringList out{optionText(quality::quality_option), optionText(quality::preset_name(request.preset))};
    auto option = [&](std::size_t index, const QString& value) {
        out << optionText(quality::graphics_options[index].option) << value;
    };
    auto onOff = [](bool value) { return value ? QStringLiteral("on") : QStringLiteral("off"); };
    // graphics_options lists the overrides in the order they are passed.
    if (request.msaa) option(0, QString::number(*request.msaa));
    if (request.post_aa) option(1, optionText(quality::post_aa_name(*request.post_aa)));
    if (request.ssao) option(2, onOff(*request.ssao));
    if (request.shadows) option(3, optionText(quality::shadow_quality_name(*request.shadows)));
    if (request.pbr) option(4, onOff(*request.pbr));
    if (request.internal_hdr) option(5, onOff(*request.internal_hdr));
    if (request.bloom) option(6, onOff(*request.bloom));
    // Formats the double from the spin box, not the float in settings. A float of 0.1 printed with
    // 12 digits would give 0.100000001490 instead of 0.1.
    if (request.exposure_ev) option(7, QString::number(d->exposure->value(), 'g', 12));
    if (request.tone_map) option(8, optionText(quality::tone_mapping_name(*request.tone_map)));
    if (request.texture_filter) option(9, optionText(quality::texture_filtering_name(*request.texture_filter)));
    if (request.denoising) option(10, optionText(quality::denoising_name(*request.denoising)));
    // The renderer and all three RT flags are passed only when the backend was overridden or the
    // preset is Custom; otherwise the runtime takes them from the preset. Under OpenGL every RT
    // flag is "off", whatever the checkboxes hold.
    if (request.backend_override || request.preset == quality::Preset::custom) {
        const bool vulkan = renderer() == u"vulkan";
        out << optionText(quality::renderer_option) << renderer();
        const std::array<std::string_view, 3> effects{quality::rt_reflections_option, quality::rt_shadows_option,
                                                      quality::rt_gi_option};
        for (std::size_t k = 0; k < effects.size(); ++k)
            out << optionText(effects[k]) << onOff(vulkan && d->rayTracing[k]->isChecked());
    }
    return out;
}

void QualityControls::applyPreset() {
    // The flag keeps the checkbox and renderer handlers from marking these programmatic changes as
    // a backend override.
    d->applyingPreset = true;
    clearOverrides();
    const auto defaults = quality::profile_defaults(static_cast<quality::Preset>(d->preset->currentData().toInt()));
    // When the preset has no defaults, the renderer and RT checkboxes keep their current state.
    if (defaults) {
        for (std::size_t k = 0; k < d->rayTracing.size(); ++k)
            d->rayTracing[k]->setChecked((defaults->second >> k) & 1U);
        // If this changes the index, the renderer handler resets the capabilities and runs
        // onChange.
        d->renderer->setCurrentIndex(static_cast<int>(defaults->first));
    }
    d->backendOverride = false;
    d->applyingPreset = false;
    updateEffectivePreset();
}

void QualityControls::reapplyPreset() {
    const quality::GraphicSettings request = settings();
    // Anything overridden, including the backend, counts; re-picking an untouched preset then
    // changes nothing.
    const bool overridden = request.backend_override || request.msaa || request.post_aa || request.ssao ||
                            request.shadows || request.pbr || request.internal_hdr || request.bloom ||
                            request.exposure_ev || request.tone_map || request.texture_filter || request.denoising;
    if (overridden) applyPreset();
}

void QualityControls::clearOverrides() {
    for (const OverrideRowWidgets& row : d->rows) {
        // Blocking the combos' signals avoids one label update per row; the single update follows
        // below. The exposure checkbox is not blocked, so its handler still disables the spin box.
        const QSignalBlocker blocker(row.combo);
        row.combo->setCurrentIndex(0);
    }
    d->exposureOverride->setChecked(false);
    updateEffectivePreset();
}

void QualityControls::updateEffectivePreset() {
    const quality::GraphicSettings request = settings();
    // "Custom" is shown whenever any field or the backend is overridden. Example: Ultra with no
    // overrides and an unconfirmed capability set gives effective "unconfirmed".
    const bool overridden = request.backend_override || request.msaa || request.post_aa || request.ssao ||
                            request.shadows || request.pbr || request.internal_hdr || request.bloom ||
                            request.exposure_ev || request.tone_map || request.texture_filter || request.denoising;
    const quality::Preset preset = request.preset;
    const bool confirmed = preset == quality::Preset::enhanced ? d->enhancedConfirmed
                           : preset == quality::Preset::ultra  ? d->ultraConfirmed
                                                               : true;
    const QString name = optionText(quality::preset_name(preset));
    const QString effective = overridden ? QStringLiteral("custom") : confirmed ? name : QStringLiteral("unconfirmed");
    d->effectivePreset->setProperty("requestedPreset", name);
    d->effectivePreset->setProperty("effectivePreset", effective);
    d->effectivePreset->setProperty("capabilityConfirmed", confirmed);
    // The message shows the combo's translated text, while the properties hold the runtime's
    // preset names.
    const QString shown = d->preset->currentText();
    if (overridden)
        d->effectivePreset->setText(
            text("Configured preset: Custom. Unspecified quality fields inherit from %1; renderer and RT overrides are "
                 "retained. Native rendering reports actual fallbacks.",
                 "Yapılandırılan önayar: Özel. Belirtilmeyen kalite alanları %1 önayarından devralınır; işleyici ve "
                 "ışın izleme geçersiz kılmaları korunur. Yerel işleyici gerçek geri dönüşleri bildirir.")
                .arg(shown));
    else if (confirmed)
        d->effectivePreset->setText(text("Configured preset: %1. Native rendering reports the actual effective profile "
                                         "and any capability fallback.",
                                         "Yapılandırılan önayar: %1. Yerel işleyici gerçek etkin profili ve olası "
                                         "yetenek geri dönüşlerini bildirir.")
                                        .arg(shown));
    else
        d->effectivePreset->setText(text("Requested preset: %1. Full bundle capabilities are unavailable or "
                                         "unconfirmed; native rendering will report the actual fallback.",
                                         "İstenen önayar: %1. Tam paket yetenekleri kullanılamıyor veya doğrulanmadı; "
                                         "yerel işleyici gerçek geri dönüşü bildirecek.")
                                        .arg(shown));
}

void QualityControls::updateDenoisingAvailability() {
    const OverrideRowWidgets& row = d->rows[Denoise];
    QString reason;
    bool standard = false;
    bool high = false;
    // Denoising is considered only under Vulkan with at least one RT effect requested. Otherwise
    // all three items stay disabled.
    if (renderer() == u"vulkan" && d->requestMask() != 0) {
        reason = text("Unavailable: the native query has not confirmed this RT denoising pipeline.",
                      "Kullanılamıyor: yerel sorgu, bu ışın izleme gürültü giderme hattını doğrulamadı.");
        standard = d->temporalDenoiseConfirmed;
        high = d->highDenoiseConfirmed;
    } else {
        reason = text(
            "Unavailable: denoising requires a nonzero Vulkan RT request; it does not denoise raster "
            "rendering.",
            "Kullanılamıyor: gürültü giderme, sıfır dışı bir Vulkan ışın izleme isteği gerektirir; raster "
            "işleme gürültüsünü gidermez.");
    }
    // Items 1-3 are gated by off, standard and high. Off is offered only when some denoising level
    // is confirmed, and the row's availability follows it.
    const bool off = standard || high;
    enableItem(row.combo, 1, off, reason);
    enableItem(row.combo, 2, standard, reason);
    enableItem(row.combo, 3, high, reason);
    showRowAvailability(row, off, reason);
}
