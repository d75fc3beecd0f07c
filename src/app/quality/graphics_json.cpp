/*
 * Turns a renderer's capabilities and its resolved graphics settings into compact JSON text. The
 * key names come from the constant tables in quality_names. Each value is paired with its table
 * slot by index, so the member order here must track those tables. A small JsonObject builder
 * writes the separators and the value formats. Each float is checked for finiteness before any
 * text is written, so non-finite values throw instead of printing as non-JSON words like inf or
 * nan.
 */
#include "app/quality/graphics_json.hpp"

#include "app/quality/quality_names.hpp"

#include <cmath>
#include <locale>
#include <sstream>
#include <stdexcept>

namespace vrel::rendering::quality {

namespace {

// A stream in the classic locale writing floats as %.9g and bools as words.
class JsonObject {
public:
    // The classic locale keeps a '.' decimal point and no digit grouping whatever the global
    // locale is. Nine significant digits let each finite float read back to the same value; for
    // example, 0.025f prints as 0.0250000004.
    JsonObject() {
        out_.imbue(std::locale::classic());
        out_ << std::boolalpha;
        out_.precision(9);
        out_ << '{';
    }

    // first_ decides whether a comma is needed, so the first key gets none. Names and word values
    // are written between quotes as given, so callers pass the fixed table keys and enum names.
    JsonObject& key(std::string_view name) {
        if (!first_) out_ << ',';
        first_ = false;
        out_ << '"' << name << "\":";
        return *this;
    }
    void flag(std::string_view name, bool value) { key(name).out_ << value; }
    void count(std::string_view name, std::uint32_t value) { key(name).out_ << static_cast<std::uint64_t>(value); }
    // Widened to double, then printed with the stream's precision of 9; a whole value such as 4.0f
    // prints as 4.
    void real(std::string_view name, float value) { key(name).out_ << static_cast<double>(value); }
    void word(std::string_view name, std::string_view value) { key(name).out_ << '"' << value << '"'; }
    // Used for values the typed helpers cannot form, such as the sample-count array. The caller
    // must finish writing that value before the next key is added.
    std::ostream& raw(std::string_view name) { return key(name).out_; }

    // Closes the object and returns the whole text. One JsonObject produces one object.
    std::string finish() {
        out_ << '}';
        return out_.str();
    }

private:
    std::ostringstream out_;
    bool first_ = true;
};

}  // namespace

std::string capabilities_json(const GraphicsCapabilities& c) {
    // Checked before the builder exists, so a bad value throws and no partial object is produced.
    if (!std::isfinite(c.max_anisotropy))
        throw std::invalid_argument("graphics capability diagnostic float members must be finite");
    const auto& k = capability_keys;
    JsonObject json;
    // Count 1 is always listed, and the 2, 4 and 8 bits are tested in ascending order. For
    // example, sample_counts 12 (bits 4 and 8) gives [1,4,8].
    auto& counts = json.raw(k[0]);
    counts << "[1";
    for (std::uint32_t count : {2u, 4u, 8u})
        if ((c.sample_counts & count) != 0) counts << ',' << count;
    counts << ']';
    json.flag(k[1], c.fxaa);
    json.flag(k[2], c.ssao);
    json.flag(k[3], c.pbr);
    json.flag(k[4], c.internal_hdr);
    json.flag(k[5], c.bloom);
    json.count(k[6], c.max_shadow_cascades);
    json.count(k[7], c.max_shadow_size);
    json.flag(k[8], c.hdr_display_output);
    json.flag(k[9], c.trilinear);
    json.real(k[10], c.max_anisotropy);
    json.flag(k[11], c.temporal_denoise);
    json.flag(k[12], c.high_quality_denoise);
    return json.finish();
}

std::string resolved_graphics_json(const ResolvedGraphics& r) {
    // Every float member is checked up front, so a single non-finite value rejects the whole
    // object.
    for (float value : {r.ssao_radius, r.ssao_bias, r.exposure_ev, r.bloom_strength, r.anisotropy})
        if (!std::isfinite(value)) throw std::invalid_argument("graphics diagnostic float members must be finite");
    const auto& k = resolved_keys;
    JsonObject json;
    // Enums are written as quoted names from the name functions, not as numbers.
    json.word(k[0], preset_name(r.requested_preset));
    json.word(k[1], preset_name(r.effective_preset));
    json.count(k[2], r.samples);
    json.word(k[3], post_aa_name(r.post_aa));
    json.flag(k[4], r.ssao);
    json.count(k[5], r.ssao_samples);
    json.real(k[6], r.ssao_radius);
    json.real(k[7], r.ssao_bias);
    json.word(k[8], shadow_quality_name(r.shadows));
    json.count(k[9], r.shadow_cascades);
    json.count(k[10], r.shadow_size);
    json.flag(k[11], r.pbr);
    json.flag(k[12], r.internal_hdr);
    json.real(k[13], r.exposure_ev);
    json.flag(k[14], r.bloom);
    json.real(k[15], r.bloom_strength);
    json.word(k[16], tone_mapping_name(r.tone_mapping));
    json.flag(k[17], r.hdr_display_output);
    json.word(k[18], texture_filtering_name(r.texture_filtering));
    json.real(k[19], r.anisotropy);
    json.word(k[20], denoising_name(r.denoising));
    json.count(k[21], r.denoise_passes);
    json.count(k[22], r.fallbacks);
    return json.finish();
}

}  // namespace vrel::rendering::quality
