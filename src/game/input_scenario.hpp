#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "game/frame_input.hpp"
#include "physics/native_numeric.hpp"

namespace vrel::game {

// The held keys of a scripted input file, in InputSnapshot order.
inline constexpr std::array<std::string_view, 11> held_keys{"Up",    "Down", "Left", "Right", "D",         "S",
                                                            "Space", "C",    "Esc",  "F1",    "MouseRight"};

struct CommandKey {
    std::string_view name;
    UiCommand command;
};
inline constexpr std::array<CommandKey, 9> command_keys{{
    {"Play", UiCommand::Play},
    {"Resume", UiCommand::Resume},
    {"Restart", UiCommand::Restart},
    {"Menu", UiCommand::Menu},
    {"Help", UiCommand::Help},
    {"CloseHelp", UiCommand::CloseHelp},
    {"Quit", UiCommand::Quit},
    {"SelectLocal", UiCommand::SelectLocal},
    {"SelectWeb", UiCommand::SelectWeb},
}};

// A scripted input file: timed key, mouse and command events that replace
// the live input of a run ("frame key value" lines).
class InputScenario {
public:
    static constexpr std::uintmax_t max_bytes = 4194304;
    static constexpr std::size_t max_line_bytes = 256;
    static constexpr std::size_t max_lines = 100000;
    static constexpr std::uint64_t max_frame = 10000000;

    static InputScenario load(const std::filesystem::path& path);
    // Parses the content of a scripted input file.
    static InputScenario parse(std::string_view text);

    // The input of update `frame`; frames are asked for in non-decreasing order.
    InputSnapshot frame(std::uint64_t frame);

    std::size_t event_count() const { return events_.size(); }
    // The update number of the last event; a loaded scenario is never empty.
    std::uint64_t last_event_frame() const { return events_.back().frame; }

    struct Event {
        std::uint64_t frame = 0;
        std::uint32_t key = no_key;  // index into held_keys
        std::uint32_t bit = 0;
        physics::Var value;
        UiCommand command = UiCommand::None;
    };
    static constexpr std::uint32_t no_key = 0xFFFFFFFFu;

private:
    std::vector<Event> events_;
    std::size_t next_ = 0;
    std::uint64_t last_frame_ = 0;
    bool has_last_ = false;
    std::uint32_t held_ = 0;
    InputSnapshot snapshot_;
};

}  // namespace vrel::game
