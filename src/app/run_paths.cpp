/*
 * Checks and normalises the paths a run was started with, before any window opens.
 * check_game_directory makes game_dir canonical, logs how many files and directories sit directly
 * inside it, and for gameplay points world at the game container's world member.
 * resolve_asset_selections then turns each selection, which may be relative to game_dir, into a
 * canonical container path plus any '::member' suffix. check_output_paths compares against
 * game_dir as stored, so it matches the resolved paths once check_game_directory has already made
 * game_dir canonical.
 */
#include "app/run_paths.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace vrel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view container_name = "kaynak_kap.rvrel";
// Keeps its leading '::' so it can be appended straight to the container path, giving the
// archive::member form that resolve_asset_selections splits again.
constexpr std::string_view world_member = "::zovozevi.wmb";

// Example: a"b becomes "a\"b", so a quote inside a directory name cannot end the quoted text in
// the log line.
std::string quoted_text(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + '"';
}

// Probes access by really opening the file read-only, which an existence or type check does not
// prove; the descriptor is closed at once.
bool readable(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

void log_directory_counts(const fs::path& dir, std::FILE* log) {
    std::uintmax_t files = 0;
    std::uintmax_t directories = 0;
    // directory_iterator does not recurse, so only immediate entries are counted; it throws if the
    // directory cannot be listed.
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        // status() follows links, so a link counts by its target and a broken
        // link counts as neither.
        std::error_code ignored;
        const fs::file_status status = entry.status(ignored);
        if (fs::is_regular_file(status)) ++files;
        if (fs::is_directory(status)) ++directories;
    }
    const std::string line = "Read-only game directory: " + quoted_text(dir.string()) + " (" + std::to_string(files) +
                             " immediate files, " + std::to_string(directories) + " directories)\n";
    std::fputs(line.c_str(), log);
}

}  // namespace

void check_game_directory(Settings& s, std::FILE* log) {
    // An empty game_dir is accepted only for inspection; gameplay has nothing to load without it.
    if (s.game_dir.empty()) {
        if (!s.inspect)
            throw std::runtime_error(
                "Native gameplay requires an original game directory. Import your legally owned installer using the "
                "launcher or tools/import_assets.py, then pass --game-dir PATH; use --inspect for asset inspection.");
        return;
    }
    // canonical throws for a path that does not exist and resolves links and '..', so later
    // lexical comparisons against game_dir see one spelling.
    s.game_dir = fs::canonical(s.game_dir);
    if (!fs::is_directory(s.game_dir)) throw std::runtime_error("--game-dir must identify a readable directory");
    log_directory_counts(s.game_dir, log);
    if (s.inspect) return;

    fs::path container = s.game_dir / container_name;
    // The root of the directory is tried first, then its app subdirectory; if both hold the
    // container, the root one wins.
    if (!fs::is_regular_file(container)) container = s.game_dir / "app" / container_name;
    // A found container overwrites any world given before; when none is found, an earlier world
    // survives and the check below passes.
    if (fs::is_regular_file(container)) s.world = container.string() + std::string(world_member);
    if (s.world.empty())
        throw std::runtime_error(
            "Native gameplay requires kaynak_kap.rvrel::zovozevi.wmb in --game-dir or its app directory; use "
            "--inspect for an empty inspection window.");
}

void resolve_asset_selections(Settings& s) {
    for (fs::path* selection : {&s.mesh, &s.texture, &s.world, &s.audio, &s.inspect_audio}) {
        if (selection->empty()) continue;
        const std::string text = selection->string();
        // Splits at the first '::'. Example: "data/p.bin::a/b" with game_dir /g becomes container
        // /g/data/p.bin and member "::a/b", rejoined as "/g/data/p.bin::a/b"; text without '::'
        // leaves member empty.
        const auto split = text.find("::");
        fs::path container = text.substr(0, split);
        const std::string member = split == std::string::npos ? std::string() : text.substr(split);
        // Without a game directory a relative container stays relative and canonical resolves it
        // against the current directory.
        if (!container.has_root_directory() && !s.game_dir.empty()) container = s.game_dir / container;
        container = fs::canonical(container);
        if (!fs::is_regular_file(container))
            throw std::runtime_error("Selected asset container is not a regular file: " + container.string());
        if (!readable(container))
            throw std::runtime_error("Cannot read selected asset container: " + container.string());
        *selection = container.string() + member;
    }
}

void check_input_script(Settings& s) {
    if (s.input_script.empty()) return;
    // Rejected before canonical, which would otherwise fail on the whole string as a nonexistent
    // file.
    if (s.input_script.string().find("::") != std::string::npos)
        throw std::runtime_error("--input-script must identify a regular file, not an archive member");
    s.input_script = fs::canonical(s.input_script);
    if (!fs::is_regular_file(s.input_script))
        throw std::runtime_error("--input-script must identify a readable regular file");
    if (!readable(s.input_script)) throw std::runtime_error("Cannot read --input-script: " + s.input_script.string());
}

void check_output_paths(const Settings& s) {
    if (s.game_dir.empty()) return;
    for (const fs::path* output : {&s.capture, &s.diagnostics_json}) {
        if (output->empty()) continue;
        // weakly_canonical accepts a file that does not exist yet. With game_dir /g, /g/out.png
        // gives "out.png" and is refused, /g itself gives "." and is refused, /tmp/out.png gives
        // "../tmp/out.png" and passes.
        const fs::path relative = fs::weakly_canonical(*output).lexically_relative(s.game_dir);
        if (!relative.empty() && *relative.begin() != "..")
            throw std::runtime_error("Diagnostic output must be outside the read-only game directory");
    }
}

}  // namespace vrel
