/*
 * Reads and writes runtime.conf, a whitespace-separated text of key and value pairs. load_settings
 * reads the whole file and hands it to parse_settings_text, which walks tokens with TokenReader:
 * game_dir, renderer and material_override take a quoted string, and every other known key takes
 * one bare token applied by apply_plain. settings_text produces the reverse, writing optional
 * graphics fields only when set and source options only when they differ from the original profile
 * or were set explicitly. save_settings writes that text to a temporary file, syncs it and renames
 * it over the target through a ConfigFileCalls table.
 */
#include "app/runtime_config.hpp"

#include "app/settings_values.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

namespace vrel {

namespace {

using namespace settings_detail;
using namespace rendering::quality;

// A path with an embedded NUL would be cut short at c_str, so open would reach a different file.
bool has_nul(const std::filesystem::path& path) {
    return path.native().find('\0') != std::string::npos;
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Whitespace-separated tokens over the file's bytes.
class TokenReader {
public:
    explicit TokenReader(std::string text) : text_(std::move(text)) {}

    // Returns false only at the end of the text; a token is the longest run of non-space bytes, so
    // "  width 640" yields "width", then "640".
    bool next_token(std::string& token) {
        skip_space();
        if (pos_ == text_.size()) return false;
        const std::size_t start = pos_;
        while (pos_ < text_.size() && !is_space(text_[pos_])) ++pos_;
        token.assign(text_, start, pos_ - start);
        return true;
    }

    // A backslash takes the next byte literally, so "a\"b" gives a"b and "a\nb" gives anb; the
    // closing quote must be followed by whitespace or the end of the text.
    std::string quoted_value(std::string_view key) {
        skip_space();
        if (pos_ == text_.size() || text_[pos_] != '"') invalid(key, "expected a quoted string");
        ++pos_;
        std::string value;
        for (;;) {
            if (pos_ == text_.size()) invalid(key, "unterminated quoted string");
            char c = text_[pos_++];
            if (c == '"') break;
            if (c == '\\') {
                if (pos_ == text_.size()) invalid(key, "unterminated quoted string");
                c = text_[pos_++];
            }
            value += c;
        }
        if (pos_ < text_.size() && !is_space(text_[pos_])) invalid(key, "expected whitespace after quoted string");
        return value;
    }

private:
    void skip_space() {
        while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
    }

    std::string text_;
    std::size_t pos_ = 0;
};

// Each key may appear once; material_override is handled before this list is consulted and may
// repeat.
constexpr std::string_view known_keys[] = {
    "version",        "game_dir",   "renderer",    "width",        "height",
    "fullscreen",     "vsync",      "frame_limit", "rt_effects",   "quality",
    "msaa",           "post_aa",    "ssao",        "shadows",      "pbr",
    "internal_hdr",   "bloom",      "exposure_ev", "tone_map",     "backend_override",
    "texture_filter", "denoising",  "source_atq",  "source_mtq",   "source_stq",
    "source_cgm",     "source_shq", "source_ano",  "source_bloom",
};

bool known_key(std::string_view key) {
    for (std::string_view name : known_keys)
        if (name == key) return true;
    return false;
}

enum class ReadResult { missing, read };

// Reads the whole file; ENOENT means there is no file yet.
ReadResult read_config_file(const std::filesystem::path& path, std::string& text) {
    // Cleared so that a failed open which set no errno is reported as EIO rather than a stale
    // code.
    errno = 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT) return ReadResult::missing;
        file_error("open config", path, error != 0 ? error : EIO);
    }
    char buffer[8192];
    for (;;) {
        // Reads in 8 KiB chunks until end of file; EINTR retries the read.
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            text.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0) {
            break;
        } else if (errno != EINTR) {
            ::close(fd);
            invalid("config", "read failure");
        }
    }
    ::close(fd);
    return ReadResult::read;
}

// Ranges: width 320 to 7680, height 240 to 4320, frame_limit 0 to 1000, rt_effects 0 to 7. version
// must be exactly 1 and stores nothing; every other key that is not a source_ key goes to
// graphic_option.
void apply_plain(Settings& s, std::string_view key, std::string_view value) {
    if (key == "width") {
        s.width = number<int>(value, 320, 7680, key);
    } else if (key == "height") {
        s.height = number<int>(value, 240, 4320, key);
    } else if (key == "frame_limit") {
        s.frame_limit = number<int>(value, 0, 1000, key);
    } else if (key == "version") {
        number<int>(value, 1, 1, key);
    } else if (key == "rt_effects") {
        s.rt_effects = number<std::uint32_t>(value, 0, 7, key);
    } else if (key == "fullscreen") {
        s.fullscreen = toggle(value, key);
    } else if (key == "vsync") {
        s.vsync = toggle(value, key);
    } else if (key == "backend_override") {
        s.graphics.backend_override = toggle(value, key);
    } else if (key.starts_with("source_")) {
        source_option(s, key, value);
    } else {
        graphic_option(s.graphics, key, value);
    }
}

// A quoted string: a backslash before every double quote and backslash.
std::string quoted_text(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

std::string on_off(bool value) {
    return value ? "on" : "off";
}

std::string float_text(float value) {
    char text[64];
    // Nine significant digits are enough for a float to read back as the same value.
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

const ConfigFileCalls posix_calls{::fchmod, ::write, ::fsync, ::close, ::rename};

}  // namespace

std::filesystem::path config_path() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::path base;
    // An empty XDG_CONFIG_HOME counts as unset, but a relative one is refused instead of falling
    // back to HOME.
    if (xdg != nullptr && *xdg != '\0') {
        if (*xdg != '/') invalid("XDG_CONFIG_HOME", "must be an absolute path");
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || *home != '/')
            invalid("HOME", "must be an absolute path when XDG_CONFIG_HOME is unset or empty");
        base = std::filesystem::path(home) / ".config";
    }
    return base / "dorsac-kestavo" / "runtime.conf";
}

Settings load_settings(const std::filesystem::path& path) {
    if (has_nul(path)) invalid("config path", "path contains a NUL byte");
    std::string text;
    // No file means defaults; a file that exists but cannot be opened or read fails instead.
    if (read_config_file(path, text) == ReadResult::missing) return Settings{};
    return parse_settings_text(std::move(text));
}

Settings parse_settings_text(std::string text) {
    Settings settings;
    // std::less<> lets contains take the string literal below without building a std::string.
    std::set<std::string, std::less<>> seen;
    TokenReader reader(std::move(text));
    std::string key;
    std::string value;
    while (reader.next_token(key)) {
        if (key == "material_override") {
            // Repeated lines merge into the overrides; the rule refuses a second override of the
            // same name.
            material_override(settings.graphics, reader.quoted_value(key), MergeRule::refuse_same_name);
            continue;
        }
        if (!known_key(key)) invalid(key, "unknown config field");
        if (!seen.insert(key).second) invalid(key, "duplicate config field");
        if (key == "game_dir") {
            std::string dir = reader.quoted_value(key);
            if (dir.find('\0') != std::string::npos) invalid("game_dir", "path contains a NUL byte");
            settings.game_dir = std::move(dir);
        } else if (key == "renderer") {
            std::string word = reader.quoted_value(key);
            // Checks the name before storing it, so an unknown renderer never reaches the
            // settings.
            renderer(word);
            settings.renderer = std::move(word);
        } else {
            if (!reader.next_token(value)) invalid(key, "missing config value");
            apply_plain(settings, key, value);
        }
    }
    // version may appear anywhere in the file but must appear.
    if (!seen.contains("version")) invalid("version", "missing config version");
    return settings;
}

std::string settings_text(const Settings& s) {
    std::string text;
    auto line = [&text](std::string_view key, std::string_view value) {
        text.append(key).append(" ").append(value).append("\n");
    };
    // version comes first and quality is always written; backend_override appears only when on,
    // since off is the default.
    line("version", "1");
    line("game_dir", quoted_text(s.game_dir.native()));
    line("renderer", quoted_text(s.renderer));
    line("width", std::to_string(s.width));
    line("height", std::to_string(s.height));
    line("fullscreen", on_off(s.fullscreen));
    line("vsync", on_off(s.vsync));
    line("frame_limit", std::to_string(s.frame_limit));
    line("rt_effects", std::to_string(s.rt_effects));
    const GraphicSettings& g = s.graphics;
    line("quality", preset_name(g.preset));
    if (g.backend_override) line("backend_override", "on");
    if (g.msaa) line("msaa", std::to_string(*g.msaa));
    if (g.post_aa) line("post_aa", post_aa_name(*g.post_aa));
    if (g.ssao) line("ssao", on_off(*g.ssao));
    if (g.shadows) line("shadows", shadow_quality_name(*g.shadows));
    if (g.pbr) line("pbr", on_off(*g.pbr));
    if (g.internal_hdr) line("internal_hdr", on_off(*g.internal_hdr));
    if (g.bloom) line("bloom", on_off(*g.bloom));
    if (g.exposure_ev) line("exposure_ev", float_text(*g.exposure_ev));
    if (g.tone_map) line("tone_map", tone_mapping_name(*g.tone_map));
    if (g.texture_filter) line("texture_filter", texture_filtering_name(*g.texture_filter));
    if (g.denoising) line("denoising", denoising_name(*g.denoising));
    // Quoted and escaped like game_dir, so a name holding a quote or a
    // backslash reads back unchanged instead of breaking every later start.
    for (const auto& entry : g.material_overrides)
        line("material_override", quoted_text(material_override_text(entry)));
    for (const SourceOption& option : source_options) {
        const std::uint8_t value = s.source_profile[option.selector];
        const bool explicit_flag = (option.selector == assets::SourceSelector::stq && s.source_stq_explicit) ||
                                   (option.selector == assets::SourceSelector::cgm && s.source_cgm_explicit);
        // Example: an stq value equal to the original profile is still written when
        // source_stq_explicit is set, so the explicit choice survives the next load.
        if (value != assets::original_source_profile[option.selector] || explicit_flag)
            line(option.key, std::to_string(value));
    }
    return text;
}

const ConfigFileCalls& posix_config_file_calls() {
    return posix_calls;
}

void save_settings(const std::filesystem::path& path, const Settings& settings) {
    save_settings(path, settings, posix_calls);
}

void save_settings(const std::filesystem::path& path, const Settings& settings, const ConfigFileCalls& calls) {
    // Validation comes before any file is created, so invalid settings never touch the disk.
    validate_persistent(settings);
    if (has_nul(path)) invalid("config path", "path contains a NUL byte");
    const std::string text = settings_text(settings);
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());

    // mkstemp replaces the XXXXXX in place and creates a new file; keeping it beside the target
    // lets rename replace the target on one file system.
    std::string temporary = path.native() + ".tmp.XXXXXX";
    int fd = ::mkstemp(temporary.data());
    if (fd < 0) file_error("create temporary config for", path, errno);

    // Every failure from here on closes and removes the temporary file, so
    // the previous runtime.conf stays as it was.
    auto fail = [&](std::string_view action, int error) {
        if (fd >= 0) calls.close(fd);
        ::unlink(temporary.c_str());
        file_error(action, path, error);
    };
    // 0600 leaves the file readable and writable by its owner only.
    if (calls.fchmod(fd, 0600) != 0) fail("set config permissions for", errno);
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = calls.write(fd, text.data() + written, text.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("write config", errno);
        }
        // A write of zero bytes would loop forever, so it counts as EIO.
        if (n == 0) fail("write config", EIO);
        written += static_cast<std::size_t>(n);
    }
    // Synced before the rename, so the new name never refers to content that has not reached the
    // disk.
    if (calls.fsync(fd) != 0) fail("sync config", errno);
    const int closed = calls.close(fd);
    // errno is taken at once, and fd set to -1 stops fail from closing the descriptor a second
    // time.
    const int close_error = errno;
    fd = -1;
    if (closed != 0) fail("close config", close_error);
    if (calls.rename(temporary.c_str(), path.c_str()) != 0) fail("replace config", errno);
}

}  // namespace vrel
