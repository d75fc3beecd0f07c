// Start-up of the game runtime to its first presented menu frame on the
// synthetic game, beside the floor of this driver: a minimal SDL3 + OpenGL
// program that opens the same 1280x720 window and presents one cleared frame.
// Every start is a fresh process with fresh per-user directories, and the
// programs take turns within each round (the order rotating from round to
// round), so the load of a shared machine falls on all of them alike.
//
//   startup_bench [--runs N] [--detail-runs N] [--opengl-only]
//                 [--baseline PROGRAM [--baseline-bench BENCH]]
//
// Variants: the floor; the runtime on OpenGL and on Vulkan, each with empty
// per-user caches (cold: the first start, Mesa's shader cache and the
// Vulkan pipeline cache empty) and with the caches its earlier starts left
// (warm: a player's next start). --baseline adds the same runtime variants
// of another build (e.g. main's before a change) to the same rounds;
// --baseline-bench is that build's own startup_bench, whose set-up replica
// and apply then run beside this one's. --opengl-only leaves the Vulkan
// variants out (a quicker run while working on the OpenGL start).
//
// Printed: the median of N starts of each variant, to the frame (the
// "Rendered frames" line the program writes right after presenting it) and
// to the exit; the ratio to the floor; the real program's own milestones
// (its first line, the end of set-up); and, over the first --detail-runs
// rounds (default 3), a replica of the run's set-up in a fresh process of
// the bench timing each step, and the time of one graphics apply that
// rebuilds the backend (F5 in the game), both with warm caches.
//
// Google Benchmark runs one benchmark after another; the alternation that
// keeps this comparison fair on a busy machine needs its own loop.
#include "app/backend.hpp"
#include "app/command_line.hpp"
#include "app/run_loop.hpp"
#include "app/run_paths.hpp"
#include "app/window_run.hpp"
#include "assets/gpu_image_runtime_context.hpp"
#include "rendering/game_session.hpp"

#include "support/bench_game.hpp"

#include <SDL3/SDL.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::uint64_t now_ns() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

double ms(std::uint64_t ns) {
    return static_cast<double>(ns) / 1e6;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// What one started process showed: when each marker line arrived and when it
// ended, in nanoseconds after the spawn.
struct Started {
    std::map<std::string, std::uint64_t> marks;
    std::uint64_t exit_ns = 0;
    int status = -1;
    std::string out;
    std::string err;
};

// Starts `argv` with `env` added to this process's environment, watches its
// standard error for the marker texts line by line, and waits for its end.
Started start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
              const std::vector<std::string>& markers) {
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        if (!env.contains(entry.substr(0, entry.find('=')))) environment.push_back(entry);
    }
    for (const auto& [key, value] : env) environment.push_back(key + "=" + value);
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (auto& arg : args) argp.push_back(arg.data());
    argp.push_back(nullptr);

    int out_pipe[2];
    int err_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    Started result;
    pid_t pid = 0;
    const std::uint64_t spawned = now_ns();
    const int spawn_error = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (spawn_error != 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(spawn_error));
    }
    std::string pending;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int open_pipes = 2;
    char buffer[4096];
    while (open_pipes > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("poll");
        }
        const std::uint64_t at = now_ns() - spawned;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_pipes;
                continue;
            }
            if (i == 0) {
                result.out.append(buffer, static_cast<std::size_t>(got));
                continue;
            }
            result.err.append(buffer, static_cast<std::size_t>(got));
            pending.append(buffer, static_cast<std::size_t>(got));
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
                const std::string line = pending.substr(0, end);
                for (const auto& marker : markers)
                    if (line.find(marker) != std::string::npos && !result.marks.contains(marker))
                        result.marks[marker] = at;
            }
        }
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exit_ns = now_ns() - spawned;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// Fresh per-user directories for one start; a warm pipeline cache is kept
// in `cache` across the starts that share it.
std::map<std::string, std::string> user_dirs(const fs::path& root, const std::optional<fs::path>& cache) {
    fs::remove_all(root);
    fs::create_directories(root);
    const fs::path cache_dir = cache ? *cache : root / "cache";
    fs::create_directories(cache_dir);
    return {{"XDG_CONFIG_HOME", (root / "config").string()},
            {"XDG_STATE_HOME", (root / "state").string()},
            {"XDG_DATA_HOME", (root / "data").string()},
            {"XDG_CACHE_HOME", cache_dir.string()},
            {"SDL_AUDIO_DRIVER", "dummy"}};
}

constexpr const char* mark_entry = "runtime; source compatibility remains under validation";
constexpr const char* mark_setup = "Source-native game: 32 Hz source frames";
constexpr const char* mark_frame = "Rendered frames:";

struct Variant {
    std::string name;
    std::vector<std::string> argv;
    std::optional<fs::path> warm_cache;
    bool runtime = true;
    std::vector<double> frame_ms, exit_ms, entry_ms, setup_ms;
};

// The settings of a game run from its options, with the checks the entry
// point makes before the run.
vrel::Settings checked_settings(const std::vector<std::string>& args) {
    std::vector<const char*> argv{"dorsac-kestavo"};
    for (const auto& arg : args) argv.push_back(arg.c_str());
    vrel::Settings settings = vrel::parse_arguments(static_cast<int>(argv.size()), argv.data()).settings;
    vrel::check_game_directory(settings, stderr);
    vrel::resolve_asset_selections(settings);
    vrel::check_input_script(settings);
    vrel::check_output_paths(settings);
    return settings;
}

// One replica of the run's set-up, step by step, in this process: what the
// entry point and the run loop do before the loop starts, with the calls
// they make.
int phases_child(const std::string& renderer, const std::string& game) {
    std::vector<std::pair<std::string, std::uint64_t>> marks{{"main", now_ns()}};
    auto mark = [&](const char* name) { marks.emplace_back(name, now_ns()); };
    vrel::Settings settings = checked_settings({"--game-dir", game, "--renderer", renderer, "--frames", "1"});
    mark("settings and game directory");
    SDL_SetHintWithPriority(SDL_HINT_MOUSE_RELATIVE_SYSTEM_SCALE, "0", SDL_HINT_OVERRIDE);
    SDL_SetHintWithPriority(SDL_HINT_MOUSE_RELATIVE_SPEED_SCALE, "1", SDL_HINT_OVERRIDE);
    if (!SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) return 1;
    mark("SDL init");
    {
        auto backend = std::make_unique<vrel::Backend>(settings, vrel::BackendUse::game, vrel::BackendApply::no,
                                                       vrel::VsyncCheck::strict);
        mark("window and renderer");
        const auto limit = static_cast<std::uint32_t>(backend->max_texture_dimension);
        const auto context = vrel::assets::cold_gpu_image_context(limit, limit, backend->mip_storage);
        vrel::Settings copy = settings;
        SDL_GetWindowSizeInPixels(backend->window.get(), &copy.width, &copy.height);
        auto session = std::make_unique<vrel::GameSession>(copy, context);
        mark("game session");
        backend->initialize_scene(settings, session->scene(), vrel::BackendUse::game);
        SDL_HideCursor();
        mark("scene upload");
        backend.reset();
        session.reset();
    }
    SDL_Quit();
    mark("teardown");
    for (const auto& [name, at] : marks)
        std::printf("mark %s\t%llu\n", name.c_str(), static_cast<unsigned long long>(at));
    return 0;
}

// One game run on `renderer` in this process that presses F5 at its third
// update and prints how long the rebuild took: from the update that took it
// to the line the run logs once the new backend is in place.
int apply_child(const std::string& renderer, const std::string& game) {
    vrel::Settings settings =
        checked_settings({"--game-dir", game, "--renderer", renderer, "--source-frames", "16", "--frame-limit", "0"});
    struct Clock {
        std::uint64_t last_update = 0;
        std::uint64_t applied = 0;
        std::uint64_t update_before_apply = 0;
    } clock;
    int updates = 0;
    vrel::GraphicsPanelLink link;
    link.take_request = [&]() -> std::optional<vrel::Settings> {
        clock.last_update = now_ns();
        if (++updates == 3) {
            int count = 0;
            SDL_Window** windows = SDL_GetWindows(&count);
            const SDL_WindowID window = count == 1 ? SDL_GetWindowID(windows[0]) : 0;
            SDL_free(windows);
            for (const bool down : {true, false}) {
                SDL_Event event{};
                event.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
                event.key.windowID = window;
                event.key.scancode = SDL_SCANCODE_F5;
                event.key.down = down;
                SDL_PushEvent(&event);
            }
        }
        return std::nullopt;
    };
    link.configure = [](const vrel::GraphicsPanelStatus&) {};
    SDL_SetLogOutputFunction(
        [](void* user, int, SDL_LogPriority, const char* message) {
            auto* c = static_cast<Clock*>(user);
            if (std::strncmp(message, "Graphics applied:", 17) == 0 && c->applied == 0) {
                c->applied = now_ns();
                c->update_before_apply = c->last_update;
            }
        },
        &clock);
    const int status = vrel::run_runtime(settings, link);
    if (status != 0 || clock.applied == 0) return 1;
    std::printf("apply\t%llu\n", static_cast<unsigned long long>(clock.applied - clock.update_before_apply));
    return 0;
}

struct Phases {
    std::string name;
    std::string bench;
    std::string renderer;
    std::optional<fs::path> warm_cache;
    std::map<std::string, std::vector<double>> steps;
    std::vector<std::string> order;
};

struct Apply {
    std::string name;
    std::string bench;
    std::string renderer;
    std::optional<fs::path> warm_cache;
    std::vector<double> apply_ms;
};

void run_phases(Phases& phases, const fs::path& dirs, const std::string& game) {
    const std::uint64_t spawned = now_ns();
    const Started s =
        start({phases.bench, "--phases-child", phases.renderer, game}, user_dirs(dirs, phases.warm_cache), {});
    if (s.status != 0) throw std::runtime_error(phases.name + " phase replica failed:\n" + s.err);
    std::uint64_t previous = spawned;
    std::size_t at = 0;
    while ((at = s.out.find("mark ", at)) != std::string::npos) {
        const std::size_t tab = s.out.find('\t', at);
        const std::string name = s.out.substr(at + 5, tab - at - 5);
        const std::uint64_t when = std::stoull(s.out.substr(tab + 1));
        const std::string step = name == "main" ? "exec to main" : name;
        if (!phases.steps.contains(step)) phases.order.push_back(step);
        phases.steps[step].push_back(ms(when - previous));
        previous = when;
        at = tab;
    }
}

void run_apply(Apply& apply, const fs::path& dirs, const std::string& game) {
    const Started s =
        start({apply.bench, "--apply-child", apply.renderer, game}, user_dirs(dirs, apply.warm_cache), {});
    const std::size_t at = s.out.find("apply\t");
    if (s.status != 0 || at == std::string::npos) throw std::runtime_error(apply.name + " apply run failed:\n" + s.err);
    apply.apply_ms.push_back(ms(std::stoull(s.out.substr(at + 6))));
}

void run_variant(Variant& v, const fs::path& dirs, bool counted) {
    const Started s = start(v.argv, user_dirs(dirs, v.warm_cache), {mark_entry, mark_setup, mark_frame});
    if (s.status != 0 || !s.marks.contains(mark_frame))
        throw std::runtime_error(v.name + " did not present its frame (status " + std::to_string(s.status) + "):\n" +
                                 s.err);
    if (!counted) return;
    v.frame_ms.push_back(ms(s.marks.at(mark_frame)));
    v.exit_ms.push_back(ms(s.exit_ns));
    if (s.marks.contains(mark_entry)) v.entry_ms.push_back(ms(s.marks.at(mark_entry)));
    if (s.marks.contains(mark_setup)) v.setup_ms.push_back(ms(s.marks.at(mark_setup)));
}

int bench_main(int argc, char** argv) {
    int runs = 10;
    int detail_runs = 3;
    std::string baseline;
    std::string baseline_bench;
    std::vector<std::string> renderers{"opengl", "vulkan"};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--detail-runs" && i + 1 < argc)
            detail_runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--baseline" && i + 1 < argc)
            baseline = argv[++i];
        else if (arg == "--baseline-bench" && i + 1 < argc)
            baseline_bench = argv[++i];
        else if (arg == "--opengl-only")
            renderers = {"opengl"};
        else {
            std::fprintf(stderr,
                         "usage: startup_bench [--runs N] [--detail-runs N] [--opengl-only] [--baseline PROGRAM "
                         "[--baseline-bench BENCH]]\n");
            return 2;
        }
    }
    if (std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr, "startup_bench: needs a display with OpenGL and Vulkan (DISPLAY is not set)\n");
        return 2;
    }
    const std::string game = vrel::bench::game_dir(VREL_SYNTHETIC_IMPORTED_DIR).string();
    const std::string self = fs::canonical("/proc/self/exe").string();
    const fs::path work = fs::temp_directory_path() / ("startup-bench-" + std::to_string(getpid()));
    fs::create_directories(work);

    std::vector<Variant> variants;
    variants.push_back({"floor (SDL3 + OpenGL)", {VREL_BENCH_FLOOR}, std::nullopt, false, {}, {}, {}, {}});
    auto add_runtime = [&](const std::string& label, const std::string& program) {
        for (const std::string& renderer : renderers) {
            const std::vector<std::string> command{program, "--game-dir", game,    "--frames",
                                                   "1",     "--renderer", renderer};
            variants.push_back({label + " " + renderer + " cold", command, std::nullopt, true, {}, {}, {}, {}});
            variants.push_back(
                {label + " " + renderer + " warm", command, work / (label + "-" + renderer), true, {}, {}, {}, {}});
        }
    };
    add_runtime("runtime", VREL_BENCH_PROGRAM);
    if (!baseline.empty()) add_runtime("baseline", baseline);

    std::vector<Phases> phases;
    std::vector<Apply> applies;
    auto add_replica = [&](const std::string& label, const std::string& bench) {
        for (const std::string& renderer : renderers) {
            const fs::path cache = work / (label + "-replica-" + renderer);
            phases.push_back({label + " " + renderer + " warm", bench, renderer, cache, {}, {}});
            applies.push_back({label + " " + renderer + " warm", bench, renderer, cache, {}});
        }
    };
    add_replica("runtime", self);
    if (!baseline_bench.empty()) add_replica("baseline", baseline_bench);

    const std::string load_before = load_average();
    const fs::path dirs = work / "run";
    // One round first that is not counted: it fills the page cache and the
    // warm pipeline caches.
    for (auto& v : variants) run_variant(v, dirs, false);
    for (auto& p : phases) run_phases(p, dirs, game);
    for (auto& p : phases) p.steps.clear(), p.order.clear();
    for (int round = 0; round < runs; ++round) {
        const std::size_t n = variants.size();
        for (std::size_t k = 0; k < n; ++k) run_variant(variants[(k + round) % n], dirs, true);
        if (round >= detail_runs) continue;
        for (std::size_t k = 0; k < phases.size(); ++k) run_phases(phases[(k + round) % phases.size()], dirs, game);
        for (std::size_t k = 0; k < applies.size(); ++k) run_apply(applies[(k + round) % applies.size()], dirs, game);
    }
    const std::string load_after = load_average();
    fs::remove_all(work);

    std::printf("Start-up to the first presented menu frame, 1280x720, synthetic game %s\n", game.c_str());
    std::printf("median of %d fresh starts each, programs alternating; load average before %s, after %s\n\n", runs,
                load_before.c_str(), load_after.c_str());
    const double floor_frame = median(variants[0].frame_ms);
    const double floor_exit = median(variants[0].exit_ms);
    std::printf("%-32s %10s %10s %8s %8s   %s\n", "program", "frame ms", "exit ms", "frame/", "exit/",
                "its own milestones: first line, set-up done (ms)");
    std::printf("%-32s %10s %10s %8s %8s\n", "", "", "", "floor", "floor");
    for (const auto& v : variants) {
        std::printf("%-32s %10.1f %10.1f %8.2f %8.2f", v.name.c_str(), median(v.frame_ms), median(v.exit_ms),
                    median(v.frame_ms) / floor_frame, median(v.exit_ms) / floor_exit);
        if (v.runtime) std::printf("   %.1f, %.1f", median(v.entry_ms), median(v.setup_ms));
        std::printf("\n");
    }
    std::printf("\ngoal: runtime opengl frame/floor at most 1.5\n");
    const int details = std::min(runs, detail_runs);
    for (const auto& p : phases) {
        std::printf("\nset-up replica, %s (median ms of %d):\n", p.name.c_str(), details);
        double total = 0.0;
        for (const auto& step : p.order) {
            const double value = median(p.steps.at(step));
            total += value;
            std::printf("  %-30s %8.1f\n", step.c_str(), value);
        }
        std::printf("  %-30s %8.1f\n", "sum", total);
    }
    std::printf("\ngraphics apply rebuilding the backend (F5 in the game), median ms of %d:\n", details);
    for (const auto& a : applies) std::printf("  %-30s %8.1f\n", a.name.c_str(), median(a.apply_ms));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 4 && std::strcmp(argv[1], "--phases-child") == 0) return phases_child(argv[2], argv[3]);
        if (argc == 4 && std::strcmp(argv[1], "--apply-child") == 0) return apply_child(argv[2], argv[3]);
        return bench_main(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "startup_bench: %s\n", error.what());
        return 1;
    }
}
