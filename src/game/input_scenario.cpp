/*
 * Turns a scripted input text into frame-stamped events and replays them as one InputSnapshot per
 * update. load reads the whole file within max_bytes and passes it to parse. parse splits each
 * line into frame, key and value, refuses frames that go back, and makes each line a held-key
 * event, a mouse-force event or a UI command. frame() needs non-decreasing frames: it consumes
 * events up to the asked frame through next_ and carries the held mask in held_ across calls. It
 * reports presses and one-frame values only for events stamped with exactly that frame.
 */
#include "game/input_scenario.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>
#include <system_error>

namespace vrel::game {

using physics::Var;

namespace {

// Positions of MouseRight, Esc and F1 in held_keys; they must stay in step with that array.
constexpr std::uint32_t mouse_right_key = 10;
constexpr std::uint32_t escape_key = 8;
constexpr std::uint32_t f1_key = 9;

[[noreturn]] void line_error(std::size_t line, std::string_view message) {
    throw std::runtime_error("input scenario line " + std::to_string(line) + ": " + std::string(message));
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

// Splits a line at whitespace into at most four fields (four means "too many").
std::size_t split_fields(std::string_view line, std::array<std::string_view, 4>& fields) {
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_blank(line[i])) ++i;
        if (i == line.size()) break;
        const std::size_t start = i;
        while (i < line.size() && !is_blank(line[i])) ++i;
        // A fifth field stops the scan and returns five. Any count other than three, more or
        // fewer, is then refused by parse.
        if (count == fields.size()) return count + 1;
        fields[count++] = line.substr(start, i - start);
    }
    return count;
}

std::uint64_t parse_frame(std::string_view text, std::size_t line) {
    // Signs fail here with the syntax message. Only a uint64 overflow or a value above max_frame
    // reaches the limit message.
    for (const char c : text)
        if (c < '0' || c > '9') line_error(line, "frame must be unsigned decimal");
    std::uint64_t frame = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), frame);
    if (ec != std::errc() || end != text.data() + text.size() || frame > InputScenario::max_frame)
        line_error(line, "frame exceeds limit");
    return frame;
}

Var parse_mouse_force(std::string_view text, std::size_t line) {
    // from_chars reads the general syntax except a leading plus sign, which the format allows once.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // '+1.5' is read as '1.5'; '+', '++1' and '+-1' are refused.
        if (text.empty() || text.front() == '+' || text.front() == '-') line_error(line, "invalid mouse force");
    }
    double value = 0.0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
    // A partial parse such as '1.5x' is refused. 'inf' and 'nan' parse, but fail the finiteness
    // check below.
    if (ec == std::errc::invalid_argument || end != last) line_error(line, "mouse force must be finite");
    if (ec == std::errc::result_out_of_range) {
        // Out of double range either way: strtod tells an overflow from an underflow.
        const std::string copy(text);
        // '1e999' comes back as infinity and is refused below; '1e-999' comes back at or near zero
        // and is kept.
        value = std::strtod(copy.c_str(), nullptr);
    } else if (!std::isfinite(value)) {
        line_error(line, "mouse force must be finite");
    }
    // Values beyond float range are refused before the narrowing cast. An out_of_range from the
    // Var conversion becomes the same line error.
    if (!std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max())
        line_error(line, "mouse force exceeds source Var range");
    try {
        return Var::from_float(static_cast<float>(value));
    } catch (const std::out_of_range&) {
        line_error(line, "mouse force exceeds source Var range");
    }
}

InputScenario::Event parse_event(const std::array<std::string_view, 4>& fields, std::uint64_t frame, std::size_t line) {
    InputScenario::Event event;
    event.frame = frame;
    const std::string_view key = fields[1];
    const std::string_view value = fields[2];
    // Held keys are matched first, then mouse_force_x, then command names. A held key's 0 or 1
    // becomes raw 0 or 1024.
    for (std::uint32_t i = 0; i < held_keys.size(); ++i) {
        if (held_keys[i] != key) continue;
        if (value != "0" && value != "1") line_error(line, "held input must be 0 or 1");
        event.key = i;
        event.bit = 1u << i;
        event.value = value == "1" ? Var{1024} : Var{0};
        return event;
    }
    if (key == "mouse_force_x") {
        event.value = parse_mouse_force(value, line);
        return event;
    }
    for (const auto& command : command_keys) {
        if (command.name != key) continue;
        if (value != "1") line_error(line, "UI command must be 1");
        // A command event keeps key at no_key; frame() tells it apart from a mouse force by its
        // command.
        event.command = command.command;
        return event;
    }
    line_error(line, "unknown input name");
}

void set_held_keys(InputSnapshot& snapshot, std::uint32_t mask) {
    // The pointers follow held_keys order, so bit i of the mask sets the field of the i-th name.
    bool* const keys[] = {&snapshot.up,     &snapshot.down, &snapshot.left,       &snapshot.right,
                          &snapshot.d,      &snapshot.s,    &snapshot.space,      &snapshot.c,
                          &snapshot.escape, &snapshot.f1,   &snapshot.mouse_right};
    for (std::uint32_t i = 0; i < held_keys.size(); ++i) *keys[i] = (mask & (1u << i)) != 0;
}

}  // namespace

InputScenario InputScenario::load(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open input scenario: " + path.string());
    // The size is found by seeking to the end, and is checked against max_bytes before the buffer
    // is allocated.
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (!in || size < 0 || static_cast<std::uintmax_t>(size) > max_bytes)
        throw std::runtime_error("input scenario exceeds byte limit or is not seekable");
    in.seekg(0, std::ios::beg);
    std::string text(static_cast<std::size_t>(size), '\0');
    in.read(text.data(), size);
    if (in.bad()) throw std::runtime_error("input scenario I/O error: " + path.string());
    // A short read, or any byte left past the measured size, is refused, so exactly the checked
    // size is parsed.
    if (!in || in.gcount() != size || in.peek() != std::char_traits<char>::eof())
        throw std::runtime_error("cannot read complete input scenario: " + path.string());
    return parse(text);
}

InputScenario InputScenario::parse(std::string_view text) {
    InputScenario scenario;
    std::uint64_t previous_frame = 0;
    std::size_t line_number = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        // A line feed ends a line; the one after the last line adds no empty line.
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++line_number;
        if (line_number > max_lines) line_error(line_number, "too many lines");
        if (line.size() > max_line_bytes) line_error(line_number, "line too long");
        std::array<std::string_view, 4> fields;
        const std::size_t count = split_fields(line, fields);
        if (count == 0) continue;
        if (count != 3) line_error(line_number, "expected frame key value");
        const std::uint64_t frame = parse_frame(fields[0], line_number);
        // Equal frames are allowed; within a frame, events keep file order.
        if (!scenario.events_.empty() && frame < previous_frame) line_error(line_number, "frame regression");
        scenario.events_.push_back(parse_event(fields, frame, line_number));
        previous_frame = frame;
    }
    // An empty scenario is refused, which keeps events_.back() in last_event_frame valid.
    if (scenario.events_.empty()) throw std::runtime_error("input scenario has no events");
    return scenario;
}

InputSnapshot InputScenario::frame(std::uint64_t frame) {
    if (frame > max_frame || (has_last_ && frame < last_frame_))
        throw std::invalid_argument("input scenario playback frame must be bounded and nondecreasing");
    // Asking for the same frame again returns the stored snapshot, so its presses and command are
    // not applied twice.
    if (has_last_ && frame == last_frame_) return snapshot_;

    snapshot_.escape_pressed = false;
    snapshot_.f1_pressed = false;
    snapshot_.mouse_force_x = Var{0};
    snapshot_.command = UiCommand::None;
    std::uint32_t pressed = 0;
    // Events of skipped frames still update held_. Only those stamped with this frame set pressed
    // bits, escape_pressed, f1_pressed, the mouse force or a command; a later one overwrites an
    // earlier one.
    for (; next_ < events_.size() && events_[next_].frame <= frame; ++next_) {
        const Event& event = events_[next_];
        const bool now = event.frame == frame;
        if (event.key != no_key) {
            if (event.value.raw() != 0) {
                // A press counts only if the key was up. MouseRight never gets a pressed bit, so
                // it shows only while held.
                if (now && (held_ & event.bit) == 0 && event.key != mouse_right_key) {
                    pressed |= event.bit;
                    if (event.key == escape_key) snapshot_.escape_pressed = true;
                    if (event.key == f1_key) snapshot_.f1_pressed = true;
                }
                held_ |= event.bit;
            } else {
                held_ &= ~event.bit;
            }
        } else if (now) {
            // Mouse force and commands of skipped frames are dropped.
            if (event.command == UiCommand::None)
                snapshot_.mouse_force_x = event.value;
            else
                snapshot_.command = event.command;
        }
    }
    // Adding pressed keeps a key that was pressed and released in one frame down for that frame.
    // With Space 1 and Space 0 both at frame 5, space shows at 5 but not at 6.
    set_held_keys(snapshot_, held_ | pressed);
    last_frame_ = frame;
    has_last_ = true;
    return snapshot_;
}

}  // namespace vrel::game
