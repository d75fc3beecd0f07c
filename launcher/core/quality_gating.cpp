// Which quality choices may be selected, decided only from the capability
// report the game runtime printed after really initialising a renderer.
#include "core/quality_controls_impl.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QJsonArray>
#include <QLabel>

#include <cmath>

namespace quality = vrel::rendering::quality;

namespace {

// A missing schema_version reads as 0, so a report without one is never valid. The renderer must
// equal the one being checked.
bool validFor(const QJsonObject& report, const QString& renderer) {
    return report.value(u"schema_version").toInteger() == 1 && report.value(u"renderer").toString() == renderer &&
           report.value(u"capabilities").isObject();
}

// The capabilities object as the gating reads it: missing or mistyped members
// read as their defaults and lock what depends on them.
struct Capabilities {
    // Bit value n is set for each reported count n of 1, 2, 4 or 8. For example [1, 4, 8] gives
    // 13; counts such as 3 and non-numbers are ignored.
    int sampleMask = 0;
    bool fxaa = false, ssao = false, pbr = false, internalHdr = false, bloom = false, trilinear = false;
    bool temporalDenoise = false, highQualityDenoise = false;
    qint64 maxShadowCascades = 0, maxShadowSize = 0;
    double maxAnisotropy = 1.0;

    explicit Capabilities(const QJsonObject& c) {
        for (const QJsonValue& count : c.value(u"sample_counts").toArray()) {
            const qint64 n = count.toInteger();
            if (count.isDouble() && (n == 1 || n == 2 || n == 4 || n == 8)) sampleMask |= static_cast<int>(n);
        }
        fxaa = c.value(u"fxaa").toBool();
        ssao = c.value(u"ssao").toBool();
        pbr = c.value(u"pbr").toBool();
        internalHdr = c.value(u"internal_hdr").toBool();
        bloom = c.value(u"bloom").toBool();
        trilinear = c.value(u"trilinear").toBool();
        temporalDenoise = c.value(u"temporal_denoise").toBool();
        highQualityDenoise = c.value(u"high_quality_denoise").toBool();
        maxShadowCascades = c.value(u"max_shadow_cascades").toInteger();
        maxShadowSize = c.value(u"max_shadow_size").toInteger();
        // A missing value reads as 1.0, which anisotropic() treats as not anisotropic.
        maxAnisotropy = c.value(u"max_anisotropy").toDouble(1.0);
    }
    bool anisotropic() const { return trilinear && std::isfinite(maxAnisotropy) && maxAnisotropy > 1.0; }
};

// Enhanced needs 4× samples, anisotropy ≥ 4, ≥ 2 cascades and shadow size ≥ 1024; Ultra needs 8×,
// 8, 4 and 2048; both need every feature flag. Example: samples [1, 4] with anisotropy 16 can
// confirm Enhanced but never Ultra.
bool supportsFullQuality(const QJsonObject& capabilities, quality::Preset preset) {
    const Capabilities c(capabilities);
    const bool ultra = preset == quality::Preset::ultra;
    return (c.sampleMask & (ultra ? 8 : 4)) != 0 && c.fxaa && c.ssao && c.pbr && c.internalHdr && c.bloom &&
           c.trilinear && c.maxAnisotropy >= (ultra ? 8 : 4) && c.maxShadowCascades >= (ultra ? 4 : 2) &&
           c.maxShadowSize >= (ultra ? 2048 : 1024);
}

}  // namespace

void QualityControls::setCapabilities(const QJsonObject& report) {
    // Accepts either a Vulkan report itself or an object whose backends.vulkan member holds an
    // availability flag and a nested report.
    const QJsonObject vk = report.value(u"backends").toObject().value(u"vulkan").toObject();
    const QString vulkanName = QStringLiteral("vulkan");
    const bool reportIsVulkan = validFor(report, vulkanName);
    const bool vulkanAvailable =
        reportIsVulkan || (vk.value(u"available").toBool() && validFor(vk.value(u"report").toObject(), vulkanName));
    const QJsonObject vulkanReport = reportIsVulkan ? report : vk.value(u"report").toObject();

    // Both flags are cleared first, so an empty or invalid report withdraws any earlier
    // confirmation.
    d->enhancedConfirmed = false;
    d->ultraConfirmed = false;
    if (vulkanAvailable) {
        const QJsonObject c = vulkanReport.value(u"capabilities").toObject();
        const QJsonObject r = vulkanReport.value(u"ray_tracing").toObject();
        d->enhancedConfirmed = supportsFullQuality(c, quality::Preset::enhanced);
        // Ultra also needs ready RT pipelines for all three effects (mask 7) and both denoising
        // levels.
        d->ultraConfirmed = supportsFullQuality(c, quality::Preset::ultra) && r.value(u"pipelines_ready").toBool() &&
                            r.value(u"supported_mask").toInteger() == 7 && c.value(u"temporal_denoise").toBool() &&
                            c.value(u"high_quality_denoise").toBool();
    }

    const QString nativeError = text("Native error: ", "Yerel hata: ");
    QString vulkanReason = text("Vulkan is unavailable until its native backend initializes successfully.",
                                "Vulkan, yerel işleyicisi başarıyla başlatılana kadar kullanılamaz.");
    if (!vk.value(u"error").toString().isEmpty()) vulkanReason += u'\n' + nativeError + vk.value(u"error").toString();
    // OpenGL stays selectable whatever the report; Vulkan needs a valid report, with any native
    // error appended to the reason.
    enableItem(d->renderer, 0, true, QString());
    enableItem(d->renderer, 1, vulkanAvailable, vulkanReason);

    const QString selected = renderer();
    // Rows are gated only by a report for the selected renderer. With any other report the
    // capabilities object is empty, every Capabilities member keeps its default, and every row
    // locks.
    const bool valid = validFor(report, selected);
    const QJsonObject capabilitiesObject = valid ? report.value(u"capabilities").toObject() : QJsonObject();
    d->capabilities->setProperty("nativeCapabilities", report);
    const QString currentError =
        report.value(u"backends").toObject().value(selected).toObject().value(u"error").toString();

    QString reason;
    if (valid) {
        reason = text("Unavailable: the initialized backend does not support this feature.",
                      "Kullanılamıyor: başlatılmış işleyici bu özelliği desteklemiyor.");
        d->capabilities->setText(text("Capabilities below come from the initialized native %1 renderer, not an "
                                      "extension-only hardware probe.",
                                      "Aşağıdaki yetenekler, yalnızca donanım uzantı sorgusundan değil, başlatılmış "
                                      "yerel %1 işleyicisinden gelir.")
                                     .arg(d->renderer->currentText()));
    } else {
        reason = text("Unavailable: awaiting a successful native capability query.",
                      "Kullanılamıyor: başarılı bir yerel yetenek sorgusu bekleniyor.");
        d->capabilities->setText(currentError.isEmpty() ? reason : reason + u'\n' + nativeError + currentError);
    }

    const Capabilities c(capabilitiesObject);
    d->temporalDenoiseConfirmed = valid && c.temporalDenoise;
    d->highDenoiseConfirmed = valid && c.highQualityDenoise;
    // Entries follow the OverrideRow order. Samples need a count above 1, Shadows at least one
    // cascade of size 256, and Bloom and ToneMap depend on internal HDR.
    const std::array<bool, RowCount> available{
        (c.sampleMask & (2 | 4 | 8)) != 0,
        c.fxaa,
        c.ssao,
        c.maxShadowCascades >= 1 && c.maxShadowSize >= 256,
        c.pbr,
        c.internalHdr,
        c.internalHdr && c.bloom,
        c.internalHdr,
        c.trilinear,
        false,  // denoising: updateDenoisingAvailability
    };
    bool anyRow = false;
    // Denoise is left out here; updateDenoisingAvailability gates it below.
    for (int index = Samples; index < Denoise; ++index) {
        const OverrideRowWidgets& row = d->rows[static_cast<std::size_t>(index)];
        const bool rowAvailable = available[static_cast<std::size_t>(index)];
        anyRow = anyRow || rowAvailable;
        // Starts at 1, so "Preset / inherit" always stays selectable.
        for (int item = 1; item < row.combo->count(); ++item) {
            bool enabled = rowAvailable;
            // A Samples item's data is its count, tested against the mask. With mask 13, the 2×
            // item is disabled while 4× and 8× stay enabled.
            if (index == Samples) enabled = rowAvailable && (c.sampleMask & row.combo->itemData(item).toInt()) != 0;
            if (index == Shadows && row.combo->itemData(item).toString() == u"high")
                enabled = rowAvailable && c.maxShadowCascades >= 4 && c.maxShadowSize >= 2048;
            if (index == TextureFilter && row.combo->itemData(item).toString() == u"anisotropic")
                enabled = rowAvailable && c.anisotropic();
            enableItem(row.combo, item, enabled, reason);
        }
        showRowAvailability(row, rowAvailable, reason);
    }

    // Original is always selectable, Enhanced and Ultra need confirmation, and Custom needs at
    // least one usable row or RT effect.
    enableItem(d->preset, 0, true, QString());
    enableItem(d->preset, 1, d->enhancedConfirmed,
               text("Unavailable: Enhanced requires the full initialized Vulkan raster feature set, including 4× MSAA "
                    "and 4× anisotropic filtering.",
                    "Kullanılamıyor: Geliştirilmiş, 4× MSAA ve 4× anizotropik süzme dahil tam başlatılmış Vulkan "
                    "raster özelliklerini gerektirir."));
    enableItem(d->preset, 2, d->ultraConfirmed,
               text("Unavailable: Ultra requires the full Vulkan quality feature set, high denoising and initialized "
                    "support for all three RT effects.",
                    "Kullanılamıyor: Ultra, tam Vulkan kalite özelliklerini, yüksek gürültü gidermeyi ve üç ışın "
                    "izleme efektinin tümü için başlatılmış desteği gerektirir."));

    const QString exposureText = text(
        "Exposure compensation from −10 to +10 EV. A nonzero override requests internal "
        "HDR unless it is explicitly Off.",
        "−10 ile +10 EV arasında pozlama telafisi. Sıfır dışı bir geçersiz kılma, dahili "
        "HDR açıkça Kapalı değilse onu ister.");
    // The spin box is enabled only if internal HDR exists and the override is checked.
    d->exposureOverride->setEnabled(c.internalHdr);
    if (c.internalHdr) {
        d->exposureOverride->setToolTip(QString());
        d->exposure->setEnabled(d->exposureOverride->isChecked());
        d->exposureDescription->setText(exposureText);
    } else {
        d->exposureOverride->setToolTip(reason);
        d->exposure->setEnabled(false);
        d->exposureDescription->setText(exposureText + u'\n' + reason);
    }

    const QJsonObject rayTracing = valid ? report.value(u"ray_tracing").toObject() : QJsonObject();
    const qint64 supported = rayTracing.value(u"supported_mask").toInteger();
    // RT effects are usable only under Vulkan with a valid report, ready pipelines and a mask in
    // 0..7. Example: 5 enables reflections and GI but not shadows; disabling a box keeps its
    // checked state.
    const int usable =
        selected == u"vulkan" && supported >= 0 && supported <= 7 && rayTracing.value(u"pipelines_ready").toBool()
            ? static_cast<int>(supported)
            : 0;
    enableItem(d->preset, 3, anyRow || usable != 0, reason);
    QString rayReason =
        text("Unavailable: the native query has not confirmed an initialized RT pipeline for this effect.",
             "Kullanılamıyor: yerel sorgu, bu efekt için başlatılmış bir ışın izleme hattını "
             "doğrulamadı.");
    const QString fallback = rayTracing.value(u"fallback_reason").toString();
    if (!fallback.isEmpty()) rayReason += u'\n' + text("Native reason: ", "Yerel neden: ") + fallback;
    for (std::size_t k = 0; k < d->rayTracing.size(); ++k) {
        const bool enabled = (usable >> k) & 1;
        d->rayTracing[k]->setEnabled(enabled);
        d->rayTracing[k]->setToolTip(enabled ? QString() : rayReason);
    }
    QString rayText = text(
        "Presets set the default RT requests; each effect can also be overridden independently. "
        "Only native-query-confirmed initialized RT effects are selectable. Backend changes retain "
        "requests; OpenGL launches with RT off.",
        "Önayarlar, varsayılan ışın izleme isteklerini belirler; her efekt bağımsız olarak da "
        "geçersiz kılınabilir. Yalnızca yerel sorguyla başlatıldığı doğrulanan ışın izleme "
        "efektleri seçilebilir. İşleyici değişiklikleri istekleri korur; OpenGL, ışın izleme "
        "kapalı olarak başlar.");
    // The reason is added unless all three effects are usable.
    if (usable != 7) rayText += u'\n' + rayReason;
    d->rayTracingDescription->setText(rayText);

    // These run last because they read the renderer and the confirmation flags set above.
    updateDenoisingAvailability();
    updateEffectivePreset();
}
