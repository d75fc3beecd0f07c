/*
 * Writes and reads the ghost text, and checks the track it holds. serialize_ghost validates the
 * track, then emits three padding tokens, the key character, the name shifted per position, and
 * every number through a Writer. parse_ghost_impl walks the same tokens with a Reader, undoing
 * each shift. The key and the name's byte sum give a base that every number shift shares. Writer
 * and reader each count numbers with their own ordinal, so the numbers must be read in exactly the
 * written order: signature, total time, nine checkpoints, the samples, then a sentinel sample that
 * ends the list.
 */
#include "game/ghost_text.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

#include "game/ghost_text_format.hpp"
#include "game/race_text.hpp"

namespace vrel::game {

using physics::Var;
namespace fmt = ghost_format;

namespace {

[[noreturn]] void invalid(const char* message) {
    throw std::invalid_argument(message);
}

constexpr const char* truncated = "Invalid or truncated ghost token";
constexpr const char* encoded = "Invalid ghost encoded character";

bool in_alphabet(char c) {
    const int code = static_cast<unsigned char>(c);
    return code >= fmt::alphabet_first && code < fmt::alphabet_first + fmt::alphabet_size;
}

// Rotates c within the alphabet, moving a negative remainder back into range; '$' shifted by -1
// becomes '}'.
char shifted(char c, std::int64_t shift) {
    const std::int64_t position = (static_cast<unsigned char>(c) - fmt::alphabet_first + shift) % fmt::alphabet_size;
    return static_cast<char>(fmt::alphabet_first + (position < 0 ? position + fmt::alphabet_size : position));
}

Var whole(int value) {
    return Var::from_float(static_cast<float>(value));
}

// Mixes key and name sum with the engine's Var product and modulo, so writer and reader reach the
// same base; only the whole part is returned.
int number_base(int key, int sum) {
    const Var k = whole(key);
    const Var s = whole(sum);
    const Var p = physics::var_modulo(s * whole(fmt::base_sum_mix_multiplier), whole(fmt::base_sum_modulus));
    const Var q = physics::var_modulo(k * whole(fmt::base_key_multiplier), whole(fmt::base_key_modulus));
    const Var t = s * whole(fmt::base_sum_multiplier) + p + q + k + whole(fmt::base_addend);
    return t.raw() / 1024;
}

std::int64_t name_shift(int key, std::size_t position) {
    return key + (fmt::name_key_multiplier * key) % fmt::name_key_modulus + fmt::name_offset +
           fmt::name_step * static_cast<std::int64_t>(position);
}

// The product wraps in unsigned 32-bit arithmetic instead of overflowing a signed int. Its
// remainder may be negative, which shifted handles.
std::int64_t number_shift(int base, std::int32_t ordinal, std::size_t position) {
    const auto product = static_cast<std::int32_t>(static_cast<std::uint32_t>(fmt::ordinal_multiplier) *
                                                   static_cast<std::uint32_t>(ordinal));
    return static_cast<std::int64_t>(base) + product % fmt::ordinal_modulus +
           fmt::number_step * static_cast<std::int64_t>(position);
}

class Writer {
public:
    explicit Writer(std::string& out) : out_(out) {}

    void number(Var value, int base) {
        // The ordinal counts every number written, starting at 1, exactly as Reader::number
        // counts. Character positions start at 1 too.
        ++ordinal_;
        const std::string text = source_str_for_num(value);
        for (std::size_t j = 0; j < text.size(); ++j)
            out_.push_back(shifted(text[j], number_shift(base, ordinal_, j + 1)));
        out_.push_back(fmt::terminator);
    }

    // Time is passed apart from the sample so the sentinel can repeat the last sample's fields
    // under its own time.
    void sample(const GhostSample& s, Var time, int base) {
        number(time, base);
        number(s.x, base);
        number(s.y, base);
        number(s.z, base);
        number(s.pan, base);
        number(s.tilt, base);
        number(s.roll, base);
        number(whole(s.action), base);
        number(s.percent, base);
        number(whole(s.form), base);
    }

private:
    std::string& out_;
    std::int32_t ordinal_ = 0;
};

// One pass over the text; each token is bounded before it is read.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    bool at_end() const { return pos_ >= text_.size(); }

    // The next token of 1..max characters, each in the alphabet.
    std::string_view token(std::size_t max) {
        if (pos_ >= text_.size()) invalid(truncated);
        // The search covers one character past max, so a token of exactly max characters still
        // finds its terminator. A longer token finds none and is refused as truncated, as is an
        // empty one.
        const std::size_t window = std::min(text_.size() - pos_, max + 1);
        const std::size_t end = text_.substr(pos_, window).find(fmt::terminator);
        if (end == std::string_view::npos || end == 0) invalid(truncated);
        const std::string_view token = text_.substr(pos_, end);
        pos_ += end + 1;
        for (const char c : token) {
            if (!in_alphabet(c)) invalid(encoded);
        }
        return token;
    }

    Var number(int base) {
        ++ordinal_;
        const std::string_view encoded_text = token(fmt::max_number);
        // A token holds at most max_number characters, so the characters and the closing NUL
        // always fit.
        char plain[fmt::max_number + 1];
        for (std::size_t j = 0; j < encoded_text.size(); ++j) {
            plain[j] = shifted(encoded_text[j], -number_shift(base, ordinal_, j + 1));
        }
        plain[encoded_text.size()] = '\0';
        // Only an optional minus, digits and an optional fraction pass the check. strtod then
        // reads the text whole, and only an overflow to infinity is refused here.
        check_number_syntax(plain);
        char* end = nullptr;
        const double read = std::strtod(plain, &end);
        if (end != plain + encoded_text.size() || !std::isfinite(read)) invalid("Ghost number out of range");
        return source_str_to_num(plain);
    }

private:
    static bool digit(char c) { return c >= '0' && c <= '9'; }

    static void check_number_syntax(const char* p) {
        if (*p == '-') ++p;
        if (!digit(*p)) invalid("Invalid ghost number");
        while (digit(*p)) ++p;
        if (*p == '.') {
            ++p;
            if (!digit(*p)) invalid("Invalid ghost decimal");
            while (digit(*p)) ++p;
        }
        if (*p != '\0') invalid("Invalid ghost numeric suffix");
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::int32_t ordinal_ = 0;
};

// Action and form are stored as whole numbers times 1024.
std::int32_t integer_field(Var value) {
    // Raw 2048 gives 2; raw 1536, a negative value, or anything above 11 whole is refused.
    if (value.raw() < 0 || value.raw() > 11 * 1024 || (value.raw() & 1023) != 0) {
        invalid("Invalid ghost integer field");
    }
    return value.raw() / 1024;
}

}  // namespace

void validate_track(const GhostTrack& track) {
    if (track.name.empty() || track.name.size() > ghost_max_name) invalid("Invalid ghost name length");
    if (!std::all_of(track.name.begin(), track.name.end(), in_alphabet)) {
        invalid("Ghost name is not original-codec representable");
    }
    if (track.total_time.raw() <= 0 || track.samples.empty() || track.samples.size() > ghost_max_samples ||
        track.samples.front().time.raw() != 0) {
        invalid("Invalid ghost record metadata");
    }
    Var previous(0);
    // Checkpoints may repeat but never decrease, and must lie within 0..total_time.
    for (const Var checkpoint : track.checkpoints) {
        if (checkpoint.raw() < 0 || checkpoint > track.total_time || checkpoint < previous) {
            invalid("Invalid ghost checkpoint times");
        }
        previous = checkpoint;
    }
    previous = Var(-1024);
    for (const GhostSample& s : track.samples) {
        // The unsigned casts make a negative action, percent or form fail the upper bound as well.
        if (s.time.raw() < 0 || static_cast<std::uint32_t>(s.action) > 11 ||
            static_cast<std::uint32_t>(s.percent.raw()) > 102400 || static_cast<std::uint32_t>(s.form) > 1) {
            invalid("Invalid ghost record fields");
        }
        if (s.time <= previous || s.time > track.total_time) invalid("Ghost timestamps are not strictly increasing");
        previous = s.time;
    }
}

std::string serialize_ghost(const GhostTrack& track) {
    validate_track(track);
    std::string out;
    out.reserve(376 + 120 * track.samples.size());
    for (const char* padding : fmt::padding_tokens) {
        out += padding;
        out.push_back(fmt::terminator);
    }
    const int key = fmt::writer_key;
    out.push_back(fmt::writer_key);
    out.push_back(fmt::terminator);

    // The base comes from the plain name's bytes; the reader sums the decoded bytes to reach the
    // same base.
    int sum = 0;
    for (std::size_t i = 0; i < track.name.size(); ++i) {
        sum += static_cast<unsigned char>(track.name[i]);
        out.push_back(shifted(track.name[i], name_shift(key, i + 1)));
    }
    out.push_back(fmt::terminator);
    const int base = number_base(key, sum);

    Writer writer(out);
    writer.number(whole(fmt::signature_value), base);
    writer.number(track.total_time, base);
    for (const Var checkpoint : track.checkpoints) writer.number(checkpoint, base);
    for (const GhostSample& s : track.samples) writer.sample(s, s.time, base);
    // The sentinel repeats the last sample under sentinel_time; the reader stops at it without
    // storing it.
    writer.sample(track.samples.back(), whole(fmt::sentinel_time), base);
    return out;
}

GhostTrack parse_ghost_impl(std::string_view text, std::size_t capacity) {
    // The size is bounded before any token is read.
    if (text.empty() || text.size() > fmt::max_text) invalid("Invalid ghost file size");
    Reader reader(text);
    for (int i = 0; i < 3; ++i) {
        // Each padding token needs min_padding..max_padding characters; its content is never
        // compared.
        if (reader.token(fmt::max_padding).size() < fmt::min_padding) invalid("Invalid original ghost padding");
        if (reader.at_end()) invalid(truncated);
    }
    // The key is whatever single character the text holds, not necessarily writer_key.
    const std::string_view key_token = reader.token(1);
    const int key = static_cast<unsigned char>(key_token[0]);
    if (reader.at_end()) invalid(truncated);

    GhostTrack track;
    const std::string_view name = reader.token(ghost_max_name);
    track.name.resize(name.size());
    int sum = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        track.name[i] = shifted(name[i], -name_shift(key, i + 1));
        sum += static_cast<unsigned char>(track.name[i]);
    }
    const int base = number_base(key, sum);

    if (reader.number(base) != whole(fmt::signature_value)) invalid("Invalid original local ghost signature");
    track.total_time = reader.number(base);
    for (Var& checkpoint : track.checkpoints) checkpoint = reader.number(base);

    // At most one sample is reserved per 20 bytes, so the allocation stays tied to the input's
    // length.
    track.samples.reserve(std::min(ghost_max_samples, text.size() / 20));
    const Var sentinel = whole(fmt::sentinel_time);
    for (;;) {
        if (reader.at_end()) invalid(truncated);
        GhostSample s;
        s.time = reader.number(base);
        s.x = reader.number(base);
        s.y = reader.number(base);
        s.z = reader.number(base);
        s.pan = reader.number(base);
        s.tilt = reader.number(base);
        s.roll = reader.number(base);
        s.action = integer_field(reader.number(base));
        s.percent = reader.number(base);
        s.form = integer_field(reader.number(base));
        // Beyond the integer fields, only the sentinel's percent is range-checked here. Trailing
        // data is refused, and the whole track is validated before it is returned.
        if (s.time == sentinel) {
            if (s.percent.raw() < 0 || s.percent.raw() > 102400 || s.form > 1) invalid("Invalid ghost record fields");
            if (!reader.at_end()) invalid("Trailing ghost data after sentinel");
            validate_track(track);
            return track;
        }
        // The check comes before the push, so a text with too many samples fails instead of being
        // cut short.
        if (track.samples.size() >= capacity) invalid("Ghost loader capacity exceeded");
        track.samples.push_back(s);
    }
}

}  // namespace vrel::game
